// The currency editor as a user meets it: the defaults of a new currency, decimals above 12,
// cancel, the star, and a user without the create right.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "CurrencyFixture.h"
#include "book/Users.h"
#include "kit/RunModal.h"
#include "store/AccessRights.h"
#include "ui/currencies/EditCurrencyForm.h"

// Each test opens the real editor through run(), where a modal handler lets a lambda type and
// click as the user would, and then checks what Execute returned and what the book holds. Execute
// gives 0 for a cancelled dialog, 1 for a changed currency and the new id for an added one. open()
// clears the undo history, so a step found afterwards comes from the test itself.
class EditCurrencyFormTest : public QObject {
    Q_OBJECT
    CurrencyBook book;

    // Runs the editor for `id`; `play` acts as the user and returns the dialog's result.
    int64_t run(int64_t id, std::function<void(TFormEditCurrency&)> play) {
        TFormEditCurrency editor(nullptr);
        // Set before Execute, which hands its dialog to this handler. The cast holds because the
        // editor is the dialog being run, and returning dialog.result() passes on whatever the
        // lambda clicked, OK or Cancel.
        kit::setNextModalHandler([&](QDialog& dialog) {
            play(static_cast<TFormEditCurrency&>(dialog));
            return dialog.result();
        });
        return editor.Execute(book.doc, id);
    }

  private slots:
    void initTestCase() { static TFormResources resources; }
    void init() { book.open(); }
    void cleanup() { book.close(); }

    void newCurrencyOpensWithItsDefaultsAndIsStoredAsOneStep() {
        int64_t id = run(0, [](TFormEditCurrency& e) {
            QCOMPARE(e.EdName->text(), QString());
            QCOMPARE(e.CBAlign->currentText(), QString("Left ($100.00)"));
            QCOMPARE(e.CBDecimals->currentText(), QString("2"));
            QVERIFY(e.BtFavorites->isChecked());  // the filled star
            QVERIFY(!e.BtActionLog->isEnabled());
            QVERIFY(e.BtOk->isEnabled());
            e.EdName->setText("Swiss Franc");
            e.EdCode->setText("CHF");
            // The second entry is the one stored as rightAlign, checked below; the dialog opened
            // on the left-aligned one.
            e.CBAlign->setCurrentIndex(1);
            e.BtOk->click();
        });
        // Above 1, so the result is neither the 0 of a cancel nor the 1 of an edit.
        QVERIFY(id > 1);
        const moxel::Currency stored = book.doc->currencies->get(id);
        QCOMPARE(stored.displayName, std::string("Swiss Franc"));
        QCOMPARE(stored.code, std::string("CHF"));
        QVERIFY(stored.options.rightAlign);
        QCOMPARE(int(stored.options.decimals), 2);
        QVERIFY(stored.options.favorite);
        QCOMPARE(book.undoSteps(), size_t(1));
    }

    void decimalsAboveTwelveShowAndStoreTwelve() {
        moxel::Currency c = book.doc->currencies->get(book.dollar);
        // Written through the model, which accepts 14. The editor then shows 12, and OK stores 12
        // even though the user touched nothing.
        c.options.decimals = 14;
        QVERIFY(book.doc->currencies->update(c));
        const int64_t result = run(book.dollar, [](TFormEditCurrency& e) {
            QCOMPARE(e.CBDecimals->currentText(), QString("12"));
            e.BtOk->click();
        });
        QCOMPARE(result, int64_t(1));
        QCOMPARE(int(book.doc->currencies->get(book.dollar).options.decimals), 12);
    }

    void cancelStoresNothingAndPostsNothing() {
        int posted = 0;
        kit::NotificationCenter::instance().setHandler(1, this, [&] { ++posted; });
        const size_t steps = book.undoSteps();
        const int64_t result = run(book.euro, [](TFormEditCurrency& e) {
            // The new name and the switched star live in the dialog until OK, so Cancel has both
            // to discard.
            e.EdName->setText("Changed");
            e.BtFavorites->click();
            e.BtCancel->click();
        });
        QCOMPARE(result, int64_t(0));
        // A notification may be waiting in the event queue, so the queue is emptied before the
        // count is read.
        QCoreApplication::processEvents();
        QCOMPARE(posted, 0);
        QCOMPARE(book.undoSteps(), steps);
        QCOMPARE(book.doc->currencies->get(book.euro).displayName, std::string("Euro"));
    }

    void theStarStoresTheEnabledFlag() {
        run(book.yen, [](TFormEditCurrency& e) {
            QVERIFY(e.BtFavorites->isChecked());
            e.BtFavorites->click();
            QVERIFY(!e.BtFavorites->isChecked());
            e.BtOk->click();
        });
        QVERIFY(!book.doc->currencies->get(book.yen).options.favorite);
    }

    void withoutTheCreateRightOkIsDisabledWhenAdding() {
        moxel::User clerk;
        clerk.userName = "clerk";
        // May look at currencies only.
        clerk.setAccessRow(moxel::Permission::kCurrencies,
                           moxel::AccessRow{1, 0, 0, 0, 0, 0, 0, 0});
        const int64_t clerkId = book.doc->users->add(clerk);
        QVERIFY(clerkId);
        QVERIFY(book.doc->setCurrentUser(clerkId));
        run(0, [](TFormEditCurrency& e) {
            QVERIFY(!e.BtOk->isEnabled());
            e.BtCancel->click();
        });
        // An existing currency is covered as well: looking is allowed, so the editor opens, but OK
        // stays disabled.
        run(book.euro, [](TFormEditCurrency& e) {
            QVERIFY(!e.BtOk->isEnabled());
            e.BtCancel->click();
        });
        // Back to the administrator, so that the read-only book alone is the reason OK is disabled
        // in the next run.
        QVERIFY(book.doc->setCurrentUser(moxel::FixedId::kAdministrator));
        book.doc->storage->setReadOnly(true);
        run(0, [](TFormEditCurrency& e) {
            QVERIFY(!e.BtOk->isEnabled());
            e.BtCancel->click();
        });
        book.doc->storage->setReadOnly(false);
    }

    void aRefusalIsShownAndTheDialogStaysOpen() {
        // The model refuses once the dialog is open: the user reads why, the text stays.
        moxel::User clerk;
        clerk.userName = "clerk";
        clerk.setAccessRow(moxel::Permission::kCurrencies,
                           moxel::AccessRow{1, 0, 0, 0, 0, 0, 0, 0});
        const int64_t clerkId = book.doc->users->add(clerk);
        QVERIFY(clerkId);
        // Clears any step left by adding the clerk, so the 0 expected at the end speaks for the
        // editor alone.
        book.doc->storage->clearUndoRedo();
        const int64_t result = run(book.euro, [&](TFormEditCurrency& e) {
            e.EdName->setText("Typed");
            // Another user takes over while the dialog is open.
            QVERIFY(book.doc->setCurrentUser(clerkId));
            // The refusal opens its box during the click, so the answer has to be queued first.
            kit::MessageBox::setNextAnswer(kit::Ok);
            e.BtOk->click();
            QVERIFY(e.result() != QDialog::Accepted);
            QCOMPARE(e.EdName->text(), QString("Typed"));
            QCOMPARE(kit::MessageBox::shown().size(), size_t(1));
            // The refused OK left the dialog open, so it takes a Cancel to end it, and Execute
            // returns 0.
            e.BtCancel->click();
        });
        // Restored after the dialog has closed, so that the clerk's missing right applied
        // throughout the attempt to store.
        QVERIFY(book.doc->setCurrentUser(moxel::FixedId::kAdministrator));
        QCOMPARE(result, int64_t(0));
        QCOMPARE(book.undoSteps(), size_t(0));
    }
};

QTEST_MAIN(EditCurrencyFormTest)
#include "EditCurrencyFormTest.moc"
