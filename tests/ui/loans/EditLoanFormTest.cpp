// The loan editor over a real book, as a user sees it: the defaults of a new loan, the total to
// repay and the amount per month computed while typing, the bounds of the months, refused
// numbers, the account choosing the currency, and the one undo step of OK.

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "../calendar/SampleBook.h"
#include "kit/ButtonedEdit.h"
#include "kit/MessageBox.h"
#include "kit/NotificationCenter.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "plans/Loans.h"
#include "store/VersionHistory.h"
#include "ui/common/ResourcesForm.h"
#include "ui/loans/EditLoanForm.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/pickers/CurrencySearchController.h"

// Each test opens the editor through run(), whose queued handler hands the form to a function that
// types and clicks in it and returns the dialog's result. What the form shows is checked while it
// is open, what the book holds after run() has returned. Checks on the open form sit in an inner
// lambda called on the spot: a failing QVERIFY or QCOMPARE returns without a value, which the
// outer function, having to return an int, could not do. Every test gets a fresh book, and helpers
// that store something clear the undo history so that actions() counts the editor's steps alone.
class EditLoanFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SampleBook> book;

    // Opens the editor on loan `id` and lets `work` drive it; the dialog's result is what work
    // returns. The stored id (0 when cancelled).
    int64_t run(int64_t id, const std::function<int(TFormEditLoan&)>& work) {
        // Has to be queued before Execute, which blocks until the dialog is answered. Holding
        // `work` by reference is enough because the handler runs inside this call.
        kit::setNextModalHandler([&work](QDialog& shown) {
            auto* form = qobject_cast<TFormEditLoan*>(&shown);
            // A dialog of another kind gives a null cast and is rejected instead of being driven
            // as a loan editor.
            return form ? work(*form) : int(QDialog::Rejected);
        });
        TFormEditLoan editor(nullptr);
        return editor.Execute(book->doc, id);
    }
    // Types into a number edit and leaves it, as the user's Tab would.
    static void type(kit::ButtonedEdit* edit, const QString& text) {
        // keyClicks() inserts at the cursor, so the old text has to go first: typing 1200 behind a
        // default of 12 would give 121200.
        edit->selectAll();
        edit->del();
        QTest::keyClicks(edit, text);
        // Key clicks do not move the focus, so the signal is emitted by hand; without it nothing
        // the form does on leaving a field would run.
        emit edit->left();
    }
    QString money(double amount, moxel::Currencies::Symbol symbol) {
        return book->doc->FormatMoney(amount, book->currency, symbol);
    }
    // The kind of repayment is set in the stored loan because the tests use no control of the form
    // for it. Amount, rate and months keep the defaults of moxel::Loan.
    int64_t storedLoan(uint8_t annuity) {
        moxel::Loan loan;
        loan.title = "Car";
        loan.currencyId = book->currency;
        loan.isAnnuity = annuity;
        loan.isOnceInterest = 0;
        const int64_t id = book->doc->loans->add(loan);
        // Forgets the step that stored the loan, so a later actions() of 0 means the editor itself
        // stored nothing.
        book->doc->storage->clearUndoRedo();
        return id;
    }

  private slots:
    void initTestCase() { static TFormResources resources; }
    void init() {
        kit::setTestMode(true);
        // The center is one instance for the whole program, so handlers set by an earlier test
        // would otherwise still be there.
        kit::NotificationCenter::instance().reset();
        book = std::make_unique<SampleBook>();
        QVERIFY(book->make());
    }
    void cleanup() {
        book.reset();
        QVERIFY(kit::takeUnansweredDialogs().isEmpty());
    }

    void newLoanShowsItsDefaults() {
        run(0, [this](TFormEditLoan& form) {
            [&] {
                QVERIFY(form.BtBorrow->isChecked());
                QVERIFY(form.BtOnce->isChecked());
                // isVisibleTo() asks whether the panel would show if the form did, so the answer
                // does not depend on the form being on screen.
                QVERIFY(!form.PanelPeriod->isVisibleTo(&form));
                QVERIFY(form.PanelCurrency->isVisibleTo(&form));
                // The months have their default even while their panel is hidden, ready for a
                // switch to annual interest.
                QCOMPARE(form.EdPeriod->text(), QString("12"));
                QCOMPARE(form.EdDate->date(), QDate::currentDate());
                QCOMPARE(form.EdPayDate->date(), QDate::currentDate().addDays(30));
                QCOMPARE(form.LbAccount->text(), QString("Target account"));
                QVERIFY(!form.BtActionLog->isEnabled());
                QVERIFY(form.BtOk->isEnabled());
                QCOMPARE(form.Entry().currencyId, book->doc->currencies->defaultCurrency());
                QCOMPARE(form.windowTitle(), QString("Loan"));
                // Lend names the account money leaves and recomputes nothing.
                form.BtLend->click();
                QCOMPARE(form.LbAccount->text(), QString("Withdraw from"));
                QCOMPARE(form.Entry().isBorrowed, uint8_t(0));
            }();
            return int(QDialog::Rejected);
        });
        // The editor was rejected, so the root of the loan rows has no children.
        QCOMPARE(book->doc->loans->buildLoanRows()->children.size(), size_t(0));
    }

    void totalsFollowTheTerms_data() {
        QTest::addColumn<bool>("annual");
        QTest::addColumn<int>("annuity");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("perMonth");
        // For 1200 at 12 % a year over 12 months, the rate is 1 % a month. An annuity pays 1200 *
        // 0.01 / (1 - 1.01^-12) = 106.62 each month, 1279.42 in all.
        QTest::newRow("annual annuity") << true << 1 << "12" << 1279.42 << 106.62;
        // Equal parts of 100 are paid off, with interest on what is still owed: 1 % of 1200 + 1100
        // + ... + 100 = 7800 is 78, so 1278 in all and 106.50 a month on average.
        QTest::newRow("annual differentiated") << true << 0 << "12" << 1278.00 << 106.50;
        // Interest is charged a single time: 1200 * 1.12 = 1344. The amount per month is not
        // compared in this row, so its 0 is only a filler.
        QTest::newRow("once") << false << 1 << "12" << 1344.0 << 0.0;
        QTest::newRow("no interest") << true << 1 << "0" << 1200.0 << 100.0;
    }
    void totalsFollowTheTerms() {
        QFETCH(bool, annual);
        QFETCH(int, annuity);
        QFETCH(QString, rate);
        QFETCH(double, total);
        QFETCH(double, perMonth);
        const int64_t id = storedLoan(static_cast<uint8_t>(annuity));
        run(id, [&](TFormEditLoan& form) {
            [&] {
                (annual ? form.BtAnnual : form.BtOnce)->click();
                QCOMPARE(form.PanelPeriod->isVisibleTo(&form), annual);
                type(form.EdAmount, "1200");
                type(form.EdPercent, rate);
                type(form.EdPeriod, "12");
                QCOMPARE(form.EdPayAmount->text(),
                         money(total, moxel::Currencies::Symbol::kLeftOut));
                if (annual)
                    QCOMPARE(form.LbMonths->text(),
                             "Months (" + money(perMonth, moxel::Currencies::Symbol::kShown) +
                                 " / Month)");
            }();
            return int(QDialog::Rejected);
        });
    }

    void monthsStayWithinBounds_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // 70000 does not fit into 16 bits and would turn into 70000 - 65536 = 4464; the months
        // have to stop at 1200 instead.
        QTest::newRow("wraps no more") << "70000" << "1200";
        QTest::newRow("zero") << "0" << "1";
        QTest::newRow("negative") << "-5" << "1";
        // The fraction is cut off, not rounded: 7.9 would otherwise become 8.
        QTest::newRow("fraction") << "7.9" << "7";
        QTest::newRow("upper bound") << "1200" << "1200";
    }
    void monthsStayWithinBounds() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        run(0, [&](TFormEditLoan& form) {
            [&] {
                form.BtAnnual->click();
                type(form.EdPeriod, typed);
                QCOMPARE(form.EdPeriod->text(), shown);
                // The loan behind the form has to agree with the text, so a value corrected only
                // on screen would fail here.
                QCOMPARE(form.Entry().paymentCount, shown.toUShort());
            }();
            return int(QDialog::Rejected);
        });
    }

    void periodButtonsStopAtTheBounds() {
        run(0, [](TFormEditLoan& form) {
            [&] {
                form.BtAnnual->click();
                type(form.EdPeriod, "1");
                form.EdPeriodLeftButtonClick();
                QCOMPARE(form.EdPeriod->text(), QString("1"));
                // One month: nothing stands between " (" and " / ".
                QCOMPARE(form.LbMonths->text(), QString("Months ( / Month)"));
                form.EdPeriodRightButtonClick();
                QCOMPARE(form.EdPeriod->text(), QString("2"));
                type(form.EdPeriod, "1200");
                form.EdPeriodRightButtonClick();
                QCOMPARE(form.EdPeriod->text(), QString("1200"));
            }();
            return int(QDialog::Rejected);
        });
    }

    // A text that is no number is never read as 0: OK says so and the dialog stays open.
    void unparsableNumbersAreRefused_data() {
        QTest::addColumn<QString>("edit");
        // These are object names, looked up with findChild() below, so they have to match the
        // names the form gives its edits.
        QTest::newRow("amount") << "EdAmount";
        QTest::newRow("rate") << "EdPercent";
        QTest::newRow("months") << "EdPeriod";
        QTest::newRow("amount to pay") << "EdPayAmount";
    }
    void unparsableNumbersAreRefused() {
        QFETCH(QString, edit);
        const int64_t id = storedLoan(1);
        run(id, [&](TFormEditLoan& form) {
            [&] {
                form.BtAnnual->click();
                type(form.EdAmount, "500");
                auto* field = form.findChild<kit::ButtonedEdit*>(edit);
                QVERIFY(field);
                type(field, "abc");
                // The wrong text stays in the field for the user to correct, and the tool tip
                // quotes it.
                QCOMPARE(field->text(), QString("abc"));
                QVERIFY(field->toolTip().contains("abc"));
                // The answer is queued before the click because the message box opens within it
                // and would otherwise find none.
                kit::MessageBox::setNextAnswer(kit::Ok);
                form.BtOk->click();
                QVERIFY(kit::MessageBox::shown().back().text.contains("abc"));
                QVERIFY(form.isVisible());
            }();
            return int(QDialog::Rejected);
        });
        // The valid 500 typed beside a wrong rate, month count or amount to pay must not be stored
        // either: the loan keeps its amount of 0, with no undo step.
        const moxel::Loan stored = book->doc->loans->get(id);
        QCOMPARE(stored.amount, 0.0);
        QCOMPARE(book->actions(), size_t(0));
    }

    void accountChoosesTheCurrency() {
        const auto currencies = book->doc->storage->listAllEntries(moxel::EntryType::kCurrency);
        // Guards the index below: the test needs a second currency to tell the account's choice
        // from the first one.
        QVERIFY(currencies.size() > 1);
        const int64_t other = currencies[1]->id();
        moxel::Account account;
        account.accountName = "Abroad";
        account.currencyId = other;
        const int64_t abroad = book->doc->accounts->add(account);
        book->doc->storage->clearUndoRedo();
        const int64_t id = run(0, [&](TFormEditLoan& form) {
            [&] {
                form.AccountPicker->Account = book->doc->accounts->GetAccount(abroad);
                form.AccountPicker->UpdateText();
                // Assigning Account only changes the picker; OnSelect is called as well so that
                // the form learns of the choice.
                form.AccountPicker->OnSelect(abroad);
                QVERIFY(!form.PanelCurrency->isVisibleTo(&form));
                QCOMPARE(form.Entry().currencyId, other);
                QCOMPARE(form.CurrencyPicker->Currency.id(), other);
                // Clearing the account shows the picker's currency again.
                form.AccountPicker->Account = moxel::Account();
                form.AccountPicker->OnSelect(0);
                QVERIFY(form.PanelCurrency->isVisibleTo(&form));
                // Clearing the account does not bring back the default currency: the one taken
                // over from the account stays chosen.
                QCOMPARE(form.Entry().currencyId, other);
                form.AccountPicker->Account = book->doc->accounts->GetAccount(abroad);
                form.AccountPicker->OnSelect(abroad);
                form.EdName->setText("Flat");
                type(form.EdAmount, "1000");
            }();
            // Outside the inner lambda, so OK is pressed even after a failed check. form.result()
            // then tells whether the form accepted; a refused OK leaves it at Rejected.
            form.BtOk->click();
            return form.result();
        });
        QVERIFY(id != 0);
        const moxel::Loan stored = book->doc->loans->get(id);
        QCOMPARE(stored.accountId, abroad);
        QCOMPARE(stored.currencyId, other);
        QVERIFY(stored.openingTransactionId != 0);
    }

    void okStoresOneUndoStep() {
        int notified = 0;
        kit::NotificationCenter::instance().setHandler(1, this, [&notified] { ++notified; });
        const int64_t id = run(0, [](TFormEditLoan& form) {
            form.EdName->setText("Bike");
            form.BtLend->click();
            form.BtAnnual->click();
            type(form.EdAmount, "1200");
            type(form.EdPercent, "12");
            form.CBPaid->setChecked(true);
            form.BtFavorites->click();
            form.BtOk->click();
            return form.result();
        });
        QVERIFY(id != 0);
        const moxel::Loan stored = book->doc->loans->get(id);
        QCOMPARE(stored.title, std::string("Bike"));
        QCOMPARE(stored.isBorrowed, uint8_t(0));
        QCOMPARE(stored.isPaid, uint8_t(1));
        QCOMPARE(stored.isFavourite, uint8_t(1));
        QCOMPARE(stored.isOnceInterest, uint8_t(0));
        QCOMPARE(stored.amount, 1200.0);
        QCOMPARE(stored.interestRate, 12.0f);
        // No months are typed, so the default 12 counts, and the total is that of the "annual
        // annuity" row above. The tolerance of a cent allows for a sum stored with more decimals.
        QVERIFY(std::abs(stored.amountToPay - 1279.42) < 0.01);
        QCOMPARE(book->actions(), size_t(1));
        // The notification may arrive only through the event loop, so the count is awaited rather
        // than read at once.
        QTRY_COMPARE(notified, 1);
        // Taken away because the handler refers to `notified`, which ends with this function.
        kit::NotificationCenter::instance().setHandler(1, this, {});
        // Editing it again opens its values; Cancel stores nothing.
        run(id, [](TFormEditLoan& form) {
            [&] {
                QCOMPARE(form.EdName->text(), QString("Bike"));
                QVERIFY(form.BtLend->isChecked());
                QVERIFY(form.BtActionLog->isEnabled());
                QVERIFY(form.CBPaid->isChecked());
            }();
            form.EdName->setText("Other");
            return int(QDialog::Rejected);
        });
        QCOMPARE(book->doc->loans->get(id).title, std::string("Bike"));
        QCOMPARE(book->actions(), size_t(1));
    }
};

// The moc output is included below because the Q_OBJECT class is declared in this .cpp and not in
// a header.
QTEST_MAIN(EditLoanFormTest)
#include "EditLoanFormTest.moc"
