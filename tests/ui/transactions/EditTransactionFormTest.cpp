/*
 * Runs the transaction editor over a real book through its own widgets and checks the stored
 * transaction, the undo list, the messages and the notifications. A test prepares data and calls
 * run(), which queues its callback as the next modal handler and opens the editor; the callback
 * types and clicks, and the outcome is read from run()'s result and lastStored. Answers to message
 * boxes are queued before the click that raises them. Text goes in by two ways: type() sends keys
 * to one given field and reports it left, while the typist functions send them to whatever has the
 * keyboard, for tests about focus and open lists.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QDateTimeEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <semaphore>
#include <utility>

#include "EditorBook.h"
#include "Typist.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "base/Clock.h"
#include "base/DayTime.h"
#include "kit/ButtonedEdit.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/Worker.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "store/VersionHistory.h"
#include "transactions/Transactions.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/pickers/CategorySearchController.h"
#include "ui/pickers/LoanSearchController.h"
#include "ui/pickers/PickerRows.h"
#include "ui/pickers/TransactionSearchController.h"
#include "ui/transactions/EditTransactionForm.h"
#include "ui/transactions/FrameAdvancedSettings.h"

using Form = TFormEditTransaction;

// The transaction editor over a real book, driven as a user drives it.
class EditTransactionFormTest : public QObject, public EditorBook {
    Q_OBJECT

    int notified = 0;
    QObject probe;

    // Stores an account and keeps its number in `id` under its name, so that tests can write
    // id["Cash"]. A currency of 0 means the book's default; Cash and Card are both made that way,
    // so a transfer between them has one currency and needs no rate.
    int64_t account(const std::string& name, int64_t currency = 0) {
        moxel::Account a;
        a.accountName = name;
        a.currencyId = currency ? currency : doc->currencies->defaultCurrency();
        return id[name] = doc->accounts->add(a);
    }

    // Runs the editor on entry `entry` with `play` acting as the user; what the dialog ended with.
    int run(int64_t entry, const std::function<void(Form&)>& play, bool copy = false,
            const std::function<void(Form&)>& preset = {}) {
        // A new form for each run, so nothing carries over from one opening to the next except
        // through the document and the settings. `preset` changes the form before it opens, as a
        // caller would do with PresetDate.
        Form form(nullptr);
        if (preset)
            preset(form);
        // Stays -1 if the handler never ran, that is, if the editor did not open at all.
        int result = -1;
        kit::setNextModalHandler([&](QDialog& dialog) {
            play(static_cast<Form&>(dialog));
            result = dialog.result();
            // A dialog that is still open after `play`, because OK was refused or a check returned
            // early, is ended as rejected. `result` was taken before that, so it tells what the
            // user's clicks led to.
            return dialog.isVisible() ? int(QDialog::Rejected) : dialog.result();
        });
        form.OpenEditor(doc, entry, copy);
        lastStored = form.StoredId();
        return result;
    }
    // The number of the entry stored by the last run(), 0 when nothing was stored. Tests check it
    // before they fetch the transaction, since each run overwrites it.
    int64_t lastStored = 0;

    // Replaces the text of a field with typed keys and then reports the field as left, which is
    // when amounts are read and names are looked up. The keys go straight to the widget, so the
    // focus does not move and `left` has to be emitted here.
    static void type(kit::ButtonedEdit* edit, const QString& text) {
        edit->selectAll();
        // An empty text would send no key at all and leave the old text selected but in place;
        // Backspace removes the selection.
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        emit edit->left();
    }

    // Tests that compare this with a fixed number rely on the list having been cleared after their
    // setup, as init and reconcileCash do.
    size_t undoSteps() const { return doc->storage->versionHistory().undoList().size(); }

    // A user with every right but those of `rows`, logged in.
    int64_t logInAs(const std::string& name, std::map<int64_t, moxel::AccessRow> rows) {
        moxel::User user;
        user.userName = name;
        user.setPassword("secret");
        // The wide row for every permission is set first and the rows given by the test after it,
        // so that a single permission can be narrowed against the general one.
        user.setAccessRow(moxel::Permission::kAll, {1, 1, 1, 1, 1, 0, 0, 0});
        for (const auto& [permission, row] : rows) user.setAccessRow(permission, row);
        const int64_t userId = doc->users->add(user);
        doc->setCurrentUser(userId);
        return userId;
    }
    // Of the eight flags only the first is set: the user may see what the permission covers and
    // change nothing of it.
    static constexpr moxel::AccessRow kViewOnly{1, 0, 0, 0, 0, 0, 0, 0};
    static constexpr moxel::AccessRow kNothing{0, 0, 0, 0, 0, 0, 0, 0};

    // Marks Cash as reconciled up to `day` and clears the undo list, so that the change to the
    // account is not counted among a test's steps. Tests for a restricted user normally call it
    // before the login; one calls it while the editor is open, to change the account behind the
    // editor's back.
    void reconcileCash(int32_t day) {
        moxel::Account cash = doc->accounts->GetAccount(id["Cash"]);
        cash.lastReconciled = {day, 0};
        QVERIFY(doc->accounts->update(cash));
        doc->storage->versionHistory().clearUndoRedo();
    }

    // Day numbers count from 1 January 1970, as in DayTime. Only the date is set; the time shown
    // in the field stays.
    static void setDay(Form& f, int32_t day) { f.EdDate->setDate(QDate(1970, 1, 1).addDays(day)); }

  private slots:
    void initTestCase() { initProgram(); }

    void init() {
        initBook();
        account("Cash");
        account("Card");
        category("Food", moxel::CategoryDirectory::kCategories);
        category("Bob", moxel::CategoryDirectory::kPayees);
        // The two accounts and two categories above are setup, not actions of the test, so they
        // must be gone from the undo list before it starts.
        doc->storage->versionHistory().clearUndoRedo();
        notified = 0;
        kit::NotificationCenter::instance().setHandler(NotificationId::DataChanged, &probe,
                                                       [this] { ++notified; });
    }

    void cleanup() { cleanupBook(); }

    // A name typed into a picker that names nothing stored is never dropped: OK says which field
    // and keeps the dialog open; the user adds the entry through the field's editor (opened with
    // the typed name), clears the field, or goes back to it.
    void aTypedNameThatNamesNothingIsNeverDropped_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("answer");
        // Each of the three fields is combined with each of the three answers, nine rows in all.
        // The first string is the widget's object name, by which the test finds the field, so it
        // must match the form.
        const std::pair<const char*, const char*> fields[] = {
            {"EdPayee", "Local Market"}, {"EdTag", "holiday"}, {"EdWithdrawAccount", "Savings"}};
        for (const auto& [field, name] : fields)
            for (const auto& [answer, label] : {std::pair{kit::Cancel, "back"},
                                                std::pair{kit::No, "clear"},
                                                std::pair{kit::Yes, "add"}})
                QTest::addRow("%s %s", field, label)
                    << QString(field) << QString(name) << int(answer);
    }
    void aTypedNameThatNamesNothingIsNeverDropped() {
        QFETCH(QString, field);
        QFETCH(QString, name);
        QFETCH(int, answer);
        const bool transfer = field == "EdWithdrawAccount";
        QString madeWith;
        int64_t made = 0;
        // Stands in for the editor that the picker would open, so that no second dialog has to be
        // played. It records the name it was handed and the number of the entry it stored, which
        // the checks at the end compare with the transaction.
        TCategorySearchController::CreateEntry = [&](QWidget*, std::shared_ptr<TDocument> d,
                                                     int64_t kind, const QString& n) {
            madeWith = n;
            moxel::Category c;
            c.categoryName = n.toStdString();
            c.setParentId(kind);
            return made = d->categories->add(c);
        };
        TAccountSearchController::CreateAccount = [&](QWidget*, std::shared_ptr<TDocument> d,
                                                      const QString& n) {
            madeWith = n;
            moxel::Account a;
            a.accountName = n.toStdString();
            a.currencyId = d->currencies->defaultCurrency();
            return made = d->accounts->add(a);
        };
        bool stayedOpen = false;
        QString kept, said;
        const int result = run(0, [&](Form& f) {
            // For the transfer the destination is filled in properly, so that the unknown source
            // account is the one thing OK can object to.
            if (transfer) {
                f.BtTransfer->click();
                f.TargetAccountPicker->Account = doc->accounts->GetAccount(id["Card"]);
                f.TargetAccountPicker->UpdateText();
            }
            f.ShowAdvancedPanel(true);
            f.EdDescription->setText("Market day");
            type(f.EdWithdrawAmount, "20");
            auto* edit = f.findChild<kit::ButtonedEdit*>(field);
            type(edit, name);
            QCOMPARE(edit->text(), name);  // left, and kept
            kit::MessageBox::setNextAnswer(kit::Button(answer));
            f.BtOk->click();
            // Read between the two clicks: the first OK must leave the dialog open whatever the
            // answer, also after the entry was added or the field cleared. It takes the second OK
            // to store the transaction.
            stayedOpen = f.isVisible();
            kept = edit->text();
            said = lastMessage();
            if (answer != kit::Cancel)
                f.BtOk->click();
        });
        // The hooks are static and hold references to this test's local variables, so they are
        // taken out before the first check that could return early. Left in place, a later test's
        // click would write into variables that no longer exist.
        TCategorySearchController::CreateEntry = nullptr;
        TAccountSearchController::CreateAccount = nullptr;
        QVERIFY(stayedOpen);
        QVERIFY2(said.contains(name), qPrintable(said));
        // Going back keeps the typed text, and since the user clicks nothing more, the run ends
        // rejected with nothing stored.
        if (answer == kit::Cancel) {
            QCOMPARE(kept, name);
            QCOMPARE(result, int(QDialog::Rejected));
            QCOMPARE(lastStored, int64_t{0});
            return;
        }
        if (transfer && answer == kit::No) {
            // A transfer without its source account is refused; nothing stored under a guess.
            QVERIFY(lastStored == 0 || doc->transactions->get(lastStored).sourceAccountId == 0);
            return;
        }
        QCOMPARE(result, int(QDialog::Accepted));
        const moxel::Transaction t = doc->transactions->get(lastStored);
        if (answer == kit::No) {
            QCOMPARE(kept, QString());
            QCOMPARE(madeWith, QString());
            QCOMPARE(t.payeeId, int64_t{0});
            QVERIFY(t.tags().empty());
            return;
        }
        // The typed name reached the editor unchanged, and the transaction refers to the entry
        // made there. Tags are a list, so the new one has to be its single member.
        QCOMPARE(madeWith, name);
        QVERIFY(made != 0);
        if (field == "EdPayee")
            QCOMPARE(t.payeeId, made);
        else if (field == "EdTag")
            QCOMPARE(t.tags(), std::vector<int64_t>{made});
        else
            QCOMPARE(t.sourceAccountId, made);
    }

    // A name typed in full is taken without picking it from the list, and case does not matter:
    // "bob" finds the stored payee Bob.
    void aNameTypedInFullIsThatEntry() {
        const int result = run(0, [&](Form& f) {
            type(f.EdWithdrawAmount, "5");
            type(f.EdPayee, "bob");
            f.BtOk->click();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(doc->transactions->get(lastStored).payeeId, id["Bob"]);
    }

    // Keys typed as fast as a quick typist and as a burst of a busy machine, each handed to the
    // window with the keyboard when it comes, through the pickers and the description while
    // their lists of suggestions open and close: every character arrives, in order.
    void typingThroughThePickersLosesNoKey_data() {
        QTest::addColumn<int>("halfGap");
        QTest::newRow("a key per 20 ms") << 10;
        QTest::newRow("a key per 10 ms") << 5;
        QTest::newRow("a burst") << 0;
    }
    void typingThroughThePickersLosesNoKey() {
        QFETCH(int, halfGap);
        // halfGap() hands out a reference to a setting shared by all typing. The old value is kept
        // and put back before the final comparison, which may return early, so that later tests
        // type at their usual speed.
        const int kept = std::exchange(typist::halfGap(), halfGap);
        // The names share their beginnings on purpose: "Re" fits four of these payees, so lists
        // open, shrink and close while the keys are still coming.
        for (const char* name : {"Rent office", "Restaurant", "Repairs", "Red Cross", "Test shop"})
            category(name, moxel::CategoryDirectory::kPayees);
        for (const char* name : {"Rent", "Rates", "Repairs", "Transport"})
            category(name, moxel::CategoryDirectory::kCategories);
        // Stored descriptions, so that the description's suggestions open while it is typed.
        for (const char* text : {"Rent for April", "Test buy", "Transport fee", "Test run"}) {
            moxel::Transaction t;
            t.sourceAccountId = id["Cash"];
            t.sourceAmount = 10;
            t.description = text;
            doc->transactions->add(t);
        }
        // Paired by position with `fields` below, eight of each: the first three go into the
        // description, "Rent" into the category, the next two into the payee, "Ren" into the
        // family member and "Ca" into the account. A text added here needs its field there.
        const QStringList texts = {"Rent for May", "Test buy", "Transport fee",
                                   "Rent",         "Rent offi", "Test shop",
                                   "Ren",          "Ca"};
        QStringList typed;
        run(0, [&](Form& f) {
            f.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&f));
            kit::ButtonedEdit* const fields[] = {
                f.EdDescription, f.EdDescription, f.EdDescription, f.EdCategory,
                f.EdPayee,       f.EdPayee,       f.EdFamilyMember, f.EdWithdrawAccount};
            // Brings the form to rest before the next field: first the pickers finish loading,
            // since rows that come later could open a list again, then the open popups are closed
            // one after another until none is left.
            const auto closeLists = [&f] {
                QTRY_VERIFY(!f.DescriptionPicker->isLoading() && !f.CategoryPicker->isLoading() &&
                            !f.PayeePicker->isLoading() && !f.FamilyMemberPicker->isLoading() &&
                            !f.WithdrawAccountPicker->isLoading());
                while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            };
            for (int i = 0; i < texts.size(); ++i) {
                closeLists();
                fields[i]->setFocus(Qt::TabFocusReason);
                fields[i]->clear();
                QVERIFY(typist::type(texts[i]));
                // The text is read at once, before the lists are closed again, and compared only
                // after the dialog has ended. If a check fails on the way, the list is shorter
                // than `texts` and the comparison fails as well.
                typed << fields[i]->text();
            }
            closeLists();
        });
        typist::halfGap() = kept;
        QCOMPARE(typed, texts);
    }

    // Tab leaves a picker whose suggestion list is open for the next field, as it does without
    // the list, and the name typed in full is the choice.
    void tabLeavesAPickerWhoseListIsOpen() {
        // "Rates" is also the beginning of "Rates office", so the list still has something to
        // offer when the whole name has been typed. The last check tells the two apart by number.
        const int64_t rates = category("Rates", moxel::CategoryDirectory::kCategories);
        category("Rates office", moxel::CategoryDirectory::kCategories);
        run(0, [&](Form& f) {
            f.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&f));
            f.EdCategory->setFocus(Qt::TabFocusReason);
            QTest::keyClicks(f.EdCategory, "Rates", Qt::NoModifier, 20);
            QTRY_VERIFY(QApplication::activePopupWidget());
            // An open popup receives the keyboard, so Tab is sent to it and not to the field. The
            // list has to close and pass the move on; closing alone would leave the focus in the
            // category.
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Tab);
            QTRY_VERIFY(!f.EdCategory->hasFocus());
            QVERIFY(!QApplication::activePopupWidget());
            QCOMPARE(f.EdCategory->text(), QString("Rates"));
            QCOMPARE(f.CategoryPicker->Category.id(), rates);
        });
    }

    // An amount typed on after a description with suggestions and four Tabs is stored as typed,
    // also when the window system takes the keyboard from the window for a moment while it is
    // typed (a busy machine): the field is not reformatted under the keys ("1" became "1.00"
    // with "2.08" after it, stored as 1.00).
    void anAmountTypedWhileTheWindowLosesTheKeyboardIsStoredAsTyped_data() {
        QTest::addColumn<QString>("amount");
        // How many characters are typed before the keyboard is taken: 0 leaves "12.04" for
        // afterwards, 1 splits "12.08" into "1" and "2.08", and 3 splits "12.01" into "12." and
        // "01".
        QTest::addColumn<int>("typedFirst");
        QTest::newRow("before its first key") << "12.04" << 0;
        QTest::newRow("after its first key") << "12.08" << 1;
        QTest::newRow("after its point") << "12.01" << 3;
    }
    void anAmountTypedWhileTheWindowLosesTheKeyboardIsStoredAsTyped() {
        QFETCH(QString, amount);
        QFETCH(int, typedFirst);
        moxel::Transaction earlier;
        earlier.sourceAccountId = id["Cash"];
        earlier.sourceAmount = 3;
        earlier.description = std::string("Bread weekly");
        doc->transactions->add(earlier);
        run(0, [&](Form& f) {
            f.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&f));
            QVERIFY(typist::type("Bread"));
            // Counts on the tab order from the description to the amount, and the line after it
            // confirms the arrival. A field put between the two in the form changes this number.
            for (int i = 0; i < 4; ++i) QVERIFY(typist::stroke(Qt::Key_Tab));
            QTRY_COMPARE(QApplication::focusWidget(), f.EdWithdrawAmount);
            QVERIFY(typist::type(amount.left(typedFirst)));
            keyboardTakenAMoment(f);
            // The same field has to hold the keyboard again, or the rest of the amount would go
            // elsewhere and the test would fail for another reason than the one it looks for.
            QCOMPARE(QApplication::focusWidget(), f.EdWithdrawAmount);
            QVERIFY(typist::type(amount.mid(typedFirst)));
            // Return is pressed straight after the last character, so the amount is stored without
            // the field having been left first.
            QVERIFY(typist::stroke(Qt::Key_Return));
        });
        QVERIFY(lastStored != 0);
        QCOMPARE(doc->transactions->get(lastStored).sourceAmount, amount.toDouble());
    }

    // The window system takes the keyboard from the editor for a moment and gives it back.
    static void keyboardTakenAMoment(Form& f) {
        // Noted before the window is made inactive, so that the last line can wait for this very
        // widget to be focused again. Callers go on typing without choosing a field.
        QWidget* focus = QApplication::focusWidget();
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QApplication::setActiveWindow(nullptr);
        // Waits until the loss has really arrived. If the window were made active again at once,
        // the field might never be told that it lost the focus, and the test would prove nothing.
        QTRY_VERIFY(!QApplication::focusWidget());
        QApplication::setActiveWindow(&f);
        QT_WARNING_POP
        QTRY_COMPARE(QApplication::focusWidget(), focus);
    }

    // The kind switched by its key while typing, and a date typed whole, hold also when the
    // window loses the keyboard a moment between a key's press and its release, or within the
    // date (a busy machine): the switch was dropped with the press, and the transfer's date and
    // keys went on into the fields of an expense (its date into Category).
    void aKindSwitchedAndADateTypedHoldWhenTheWindowLosesTheKeyboardAMoment() {
        run(0, [&](Form& f) {
            f.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&f));
            // Shift+Tab goes back from the description, where the editor opens, to the last of the
            // kind buttons.
            QVERIFY(typist::stroke(Qt::Key_Backtab, Qt::ShiftModifier));
            QTRY_COMPARE(QApplication::focusWidget(), f.BtTransfer);
            // The press and the release of the space bar are sent separately, with the loss of the
            // keyboard between them. The button has to count as clicked all the same.
            QVERIFY(typist::detail::send(true, Qt::Key_Space, Qt::NoModifier, " "));
            keyboardTakenAMoment(f);
            QVERIFY(typist::detail::send(false, Qt::Key_Space, Qt::NoModifier, " "));
            QVERIFY(typist::stroke(Qt::Key_Tab));
            QVERIFY(typist::type("To savings"));
            // A step made of tabs moves on by as many fields, and any other step is typed into the
            // field reached. The last one stops within the month: "2026-1" here and "2-05" after
            // the interruption make 5 December 2026.
            for (const char* step : {"\t\t\t", "Cash", "\t\t", "200", "\t", "Card", "\t\t",
                                     "2026-1"}) {
                const QString keys = QString::fromLatin1(step);
                if (keys.startsWith(u'\t')) {
                    for (int i = 0; i < keys.size(); ++i) QVERIFY(typist::stroke(Qt::Key_Tab));
                    // Selects what the field already holds, such as a proposed account or amount,
                    // so that the next step replaces it. The date field is left out and typed into
                    // as it stands.
                    if (QApplication::focusWidget() != f.EdDate)
                        QVERIFY(typist::stroke(Qt::Key_A, Qt::ControlModifier));
                } else {
                    QVERIFY(typist::type(keys));
                }
            }
            keyboardTakenAMoment(f);
            QVERIFY(typist::type("2-05"));
            QVERIFY(typist::stroke(Qt::Key_Return));
        });
        QVERIFY(lastStored != 0);
        const moxel::Transaction t = doc->transactions->get(lastStored);
        QCOMPARE(t.description.str(), std::string("To savings"));
        QCOMPARE(t.sourceAccountId, id["Cash"]);
        QCOMPARE(t.destinationAccountId, id["Card"]);
        QCOMPARE(t.sourceAmount, 200.0);
        QCOMPARE(QDate(1970, 1, 1).addDays(t.date.days), QDate(2026, 12, 5));
        // Typed into an expense's fields instead, the later keys would have ended up in the
        // category.
        QCOMPARE(t.categoryId, int64_t{0});
    }

    // An amount that is no number, typed and not left before OK, is not stored as the amount
    // the field had: OK says what was refused and the dialog stays, nothing stored.
    void okRefusesAnAmountThatIsNoNumber() {
        run(0, [&](Form& f) {
            f.EdDescription->setText("Bread");
            f.EdWithdrawAmount->selectAll();
            // The text has two decimal points and is typed without type(), so `left` is not
            // emitted and OK is the first to find out that it is no number.
            QTest::keyClicks(f.EdWithdrawAmount, "0.0012.04");
            kit::MessageBox::setNextAnswer(kit::Ok);
            f.BtOk->click();
            QVERIFY(f.isVisible());
            QVERIFY(lastMessage().contains("0.0012.04"));
            // Put right, it is stored.
            type(f.EdWithdrawAmount, "12.04");
            f.BtOk->click();
            QVERIFY(!f.isVisible());
        });
        QVERIFY(lastStored != 0);
        QCOMPARE(doc->transactions->get(lastStored).sourceAmount, 12.04);
        // One step, so the refused OK left no trace in the undo list.
        QCOMPARE(undoSteps(), size_t{1});
    }

    // The tree of accounts asked for by Down, whose rows come late (a busy machine), does not drop
    // down once the user has gone on to the amount: the keys typed there stay there.
    void aTreeAskedForBeforeTheUserWentOnDoesNotDropDownLate() {
        // Holds the account rows back: each load takes one permit, and there is none to begin
        // with. The test thus decides when the rows arrive instead of hoping for a slow machine.
        std::counting_semaphore<8> gate(0);
        run(0, [&](Form& f) {
            f.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&f));
            // Forgets the rows the picker may already have. With them at hand, Down would show the
            // tree at once and the held-back loader would never be asked.
            f.WithdrawAccountPicker->ResetData();
            f.WithdrawAccountPicker->setLoader(
                [&gate, load = PickerRows::Loader(doc, [](const TDocument& d) {
                     return PickerRows::Accounts(d, 0, moxel::Accounts::Balances::kComputed);
                 })](int mode) {
                    gate.acquire();
                    return load(mode);
                });
            f.EdDescription->setText("Bread");
            f.EdWithdrawAccount->setFocus(Qt::TabFocusReason);
            QVERIFY(typist::stroke(Qt::Key_Down));
            // Confirms that the request is under way and waiting at the gate. Without this, the
            // rest could pass although no late tree ever came.
            QVERIFY(f.WithdrawAccountPicker->isLoading());
            QVERIFY(typist::stroke(Qt::Key_Tab));
            QTRY_COMPARE(QApplication::focusWidget(), f.EdWithdrawAmount);
            // The rows arrive only now, after the focus has moved to the amount. A tree that
            // dropped down at this point would take the keys "12" that follow.
            gate.release();
            QTRY_VERIFY(!f.WithdrawAccountPicker->isLoading());
            QVERIFY(typist::type("12"));
            QVERIFY(typist::stroke(Qt::Key_Return));
            // One more permit, in case a further load was started in the meantime. It would
            // otherwise wait for ever on a gate that goes away with this test.
            gate.release();
        });
        QVERIFY(lastStored != 0);
        QCOMPARE(doc->transactions->get(lastStored).sourceAmount, 12.0);
    }

    // Follows a plain expense from the opening of the editor to the stored entry. The kind is
    // expense without any click, the target side stays hidden, and what is stored has no
    // destination account or amount. Storing is one undo step and one notification, though several
    // fields were filled in.
    void aNewExpenseIsStoredAsOneUndoableAction() {
        const int result = run(0, [&](Form& f) {
            QVERIFY(f.BtExpense->isChecked());
            QVERIFY(f.PanelWithdrawAccount->isVisible());
            QVERIFY(!f.PanelTargetAccount->isVisible());
            f.EdDescription->setText("Bread");
            type(f.EdWithdrawAmount, "12.5");
            f.BtOk->click();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(lastStored != 0);
        const moxel::Transaction t = doc->transactions->get(lastStored);
        QCOMPARE(t.description.str(), std::string("Bread"));
        QCOMPARE(t.sourceAmount, 12.5);
        QCOMPARE(t.destinationAccountId, int64_t{0});
        QCOMPARE(t.destinationAmount, 0.0);
        QCOMPARE(undoSteps(), size_t{1});
        QCOMPARE(doc->storage->undoActionType(), moxel::kActionAdd);
        QTRY_COMPARE(notified, 1);
    }

    void aNewEntryTakesItsTimeAndNeverPassesMidnight() {
        // A day has 86,400,000 ms, so 86,399,999 is its last one. Below that the time moves on by
        // one; at the last millisecond it stays, and a value past the end is brought back to it,
        // so the day number never changes.
        QCOMPARE(Form::OneMsLater({100, 5}), (moxel::DayTime{100, 6}));
        QCOMPARE(Form::OneMsLater({100, 86'399'998}), (moxel::DayTime{100, 86'399'999}));
        QCOMPARE(Form::OneMsLater({100, 86'399'999}), (moxel::DayTime{100, 86'399'999}));
        QCOMPARE(Form::OneMsLater({100, 86'400'000}), (moxel::DayTime{100, 86'399'999}));

        // Opens a new entry, reads the date field as a day number and milliseconds since midnight,
        // and cancels. Nothing is stored, so one call does not shift the date that the next one is
        // offered.
        auto dateShown = [this](const std::function<void(Form&)>& preset) {
            moxel::DayTime shown;
            run(
                0,
                [&](Form& f) {
                    const QDateTime when = f.EdDate->dateTime();
                    shown = {static_cast<int32_t>(QDate(1970, 1, 1).daysTo(when.date())),
                             static_cast<uint32_t>(when.time().msecsSinceStartOfDay())};
                    f.BtCancel->click();
                },
                false, preset);
            return shown;
        };
        // A period of one day: that day, one millisecond after midnight.
        doc->interval.setDays(20000, 20000);
        QCOMPARE(dateShown({}), (moxel::DayTime{20000, 1}));
        // Several days: the last entry plus 1 ms, never past its midnight.
        doc->interval.setDays(20000, 20030);
        doc->transactions->setLastEntryDate({20010, 3600000});
        QCOMPARE(dateShown({}), (moxel::DayTime{20010, 3600001}));
        doc->transactions->setLastEntryDate({20010, 86'399'999});
        QCOMPARE(dateShown({}), (moxel::DayTime{20010, 86'399'999}));
        // A preset day keeps its day whatever the time now.
        QCOMPARE(dateShown([](Form& f) { f.PresetDate = 19000; }).days, 19000);
    }

    // An evening's entries each start at the time their editor opens, through the clock, and
    // one opened after midnight on the new day.
    void aNewEntryStartsWhenItsEditorOpens() {
        // Ahead of the real time, so that the book's versions keep their order.
        const int64_t evening =
            (moxel::Clock::current().utcSeconds() / moxel::DayTime::kSecondsPerDay + 1) *
                moxel::DayTime::kSecondsPerDay +
            (23 * 60 + 45) * 60 + 26;
        // `evening` is 23:45:26 of the coming day in UTC: the whole days so far plus one, and
        // 85,526 seconds. The clock stands still until the test moves it, and `pinned` keeps it in
        // use for the length of the test.
        auto clock = std::make_shared<moxel::FixedClock>();
        clock->setSeconds(evening);
        moxel::ScopedClock pinned(clock);
        // Asked after the clock is pinned, so it is the evening's day and not the real one. The
        // period around it has several days, since a period of one day fixes the date by another
        // rule.
        const int32_t day = moxel::DayTime::today();
        doc->interval.setDays(day - 30, day + 30);
        auto shown = [this] {
            moxel::DayTime when;
            run(0, [&](Form& f) {
                const QDateTime at = f.EdDate->dateTime();
                when = {static_cast<int32_t>(QDate(1970, 1, 1).daysTo(at.date())),
                        static_cast<uint32_t>(at.time().msecsSinceStartOfDay())};
                f.BtCancel->click();
            });
            return when;
        };
        auto seconds = [](int h, int m, int s) { return uint32_t((h * 3600 + m * 60 + s) * 1000); };
        QCOMPARE(shown(), (moxel::DayTime{day, seconds(23, 45, 26) + 1}));
        // An entry is stored between two openings on purpose: the next editor must start from the
        // clock, at 23:55:26, and not one millisecond after this entry.
        run(0, [&](Form& f) {
            type(f.EdWithdrawAmount, "5");
            f.BtOk->click();
        });
        QVERIFY(lastStored != 0);
        clock->advanceSeconds(10 * 60);
        QCOMPARE(shown(), (moxel::DayTime{day, seconds(23, 55, 26) + 1}));
        // Another ten minutes pass midnight: 23:55:26 becomes 00:05:26, and the day goes up by one
        // with it.
        clock->advanceSeconds(10 * 60);
        QCOMPARE(shown(), (moxel::DayTime{day + 1, seconds(0, 5, 26) + 1}));
    }

    // The times count up from the last entry at 1000 ms: the first editor opens at 1001 and stores
    // that, the second stores 1002, and the third shows 1003. The cancelled third run stores
    // nothing.
    void aStoredNewEntryIsWhereTheNextStarts() {
        doc->interval.setDays(20000, 20030);
        doc->transactions->setLastEntryDate({20010, 1000});
        run(0, [&](Form& f) {
            type(f.EdWithdrawAmount, "5");
            f.BtOk->click();
        });
        QCOMPARE(doc->transactions->lastEntryDate(), (moxel::DayTime{20010, 1001}));
        QCOMPARE(doc->transactions->get(lastStored).sourceAccountId, id["Cash"]);
        // The account used last is the next entry's account.
        run(0, [&](Form& f) {
            f.WithdrawAccountPicker->Account = doc->accounts->GetAccount(id["Card"]);
            f.WithdrawAccountPicker->UpdateText();
            // Assigning the picker's account and text does not tell the form about it, so the
            // change is reported by hand, after both are in place.
            f.AccountChanged(id["Card"]);
            type(f.EdWithdrawAmount, "7");
            f.BtOk->click();
        });
        run(0, [&](Form& f) {
            QCOMPARE(f.WithdrawAccountPicker->Account.id(), id["Card"]);
            QCOMPARE(f.EditedTransaction().date, (moxel::DayTime{20010, 1003}));
            f.BtCancel->click();
        });
    }

    // Amount is quantity times price, and a new value changes whichever of the other two was
    // edited longest ago. From 1 at 100.00, quantity 4 gives the amount 400. Amount 200 then keeps
    // the quantity, which was just edited, and makes the price 50. Price 25 keeps the amount of
    // 200 and makes the quantity 8.
    void linkedAmountsFollowTheValueEditedLongestAgo() {
        moxel::Transaction t;
        t.sourceAccountId = id["Cash"];
        t.sourceAmount = 100;
        const int64_t stored = doc->transactions->add(t);
        // Written before the editor is opened, since the quantity and price fields are hidden
        // unless this setting asks for them.
        AppSettings::WriteInteger(AppSettings::GetIniFile(), u"TransactionWindow",
                                  u"ShowAmountDetails", 1);
        run(stored, [&](Form& f) {
            QVERIFY(f.PanelQuantity->isVisible());
            type(f.EdQuantity, "4");
            QCOMPARE(f.EdWithdrawAmount->text(), QString("400.00"));
            type(f.EdWithdrawAmount, "200");
            QCOMPARE(f.EdQuantity->text(), QString("4"));
            QCOMPARE(f.EdPrice->text(), QString("50.00"));
            type(f.EdPrice, "25");
            QCOMPARE(f.EdQuantity->text(), QString("8"));
            QCOMPARE(f.EdWithdrawAmount->text(), QString("200.00"));
            f.BtCancel->click();
        });
    }

    // A refused text is replaced by the last good value and named in the field's tooltip. An empty
    // amount is something else: it is accepted and counts as 0.
    void anAmountThatIsNoNumberIsRefused() {
        moxel::Transaction t;
        t.sourceAccountId = id["Cash"];
        t.sourceAmount = 100;
        const int64_t stored = doc->transactions->add(t);
        AppSettings::WriteInteger(AppSettings::GetIniFile(), u"TransactionWindow",
                                  u"ShowAmountDetails", 1);
        run(stored, [&](Form& f) {
            type(f.EdQuantity, "abc");
            // Kept, marked, and nothing recomputed from it.
            QCOMPARE(f.EdQuantity->text(), QString("1"));
            QVERIFY(f.EdQuantity->toolTip().contains("abc"));
            QCOMPARE(f.EdWithdrawAmount->text(), QString("100.00"));
            type(f.EdWithdrawAmount, "x!");
            QCOMPARE(f.EdWithdrawAmount->text(), QString("100.00"));
            QCOMPARE(f.EditedTransaction().sourceAmount, 100.0);
            // Typing again clears the mark.
            type(f.EdWithdrawAmount, "");
            QCOMPARE(f.EdWithdrawAmount->toolTip(), QString());
            QCOMPARE(f.EditedTransaction().sourceAmount, 0.0);
            f.BtCancel->click();
        });
    }

    // The stored entry has only a destination, so it opens as an income. Switching to expense
    // carries Card and 50.00 over to the source side, and switching back by way of transfer
    // returns them. At the end the source account must be 0 again, or the income would have been
    // stored as a transfer.
    void switchingTheKindKeepsAccountAndAmount() {
        moxel::Transaction t;
        t.destinationAccountId = id["Card"];
        t.destinationAmount = 50;
        const int64_t stored = doc->transactions->add(t);
        run(stored, [&](Form& f) {
            QVERIFY(f.BtIncome->isChecked());
            QVERIFY(!f.PanelWithdrawAccount->isVisible());
            QVERIFY(f.PanelTargetAmount->isVisible());
            f.BtExpense->click();
            QVERIFY(f.PanelWithdrawAccount->isVisible());
            QVERIFY(!f.PanelTargetAccount->isVisible());
            QCOMPARE(f.EdWithdrawAccount->text(), QString("Card"));
            QCOMPARE(f.EdWithdrawAmount->text(), QString("50.00"));
            f.BtTransfer->click();
            QVERIFY(f.PanelTargetAccount->isVisible() && f.PanelWithdrawAccount->isVisible());
            QVERIFY(!f.PanelExRate->isVisible());  // one currency
            f.BtIncome->click();
            QCOMPARE(f.EdTargetAmount->text(), QString("50.00"));
            f.BtOk->click();
        });
        const moxel::Transaction after = doc->transactions->get(stored);
        QCOMPARE(after.destinationAccountId, id["Card"]);
        QCOMPARE(after.sourceAccountId, int64_t{0});
        QCOMPARE(after.destinationAmount, 50.0);
        QCOMPARE(doc->storage->undoActionType(), moxel::kActionEdit);
    }

    // 50 received for 100 paid is a rate of 0.5, and its inverse, 1 / 0.5 = 2, is the tooltip.
    // With the source at 300, the destination becomes 300 x 0.5 = 150.
    void aRateBelowOneShowsItsInverseAsHint() {
        moxel::Transaction t;
        t.sourceAccountId = id["Cash"];
        t.destinationAccountId = id["Card"];
        t.sourceAmount = 100;
        t.destinationAmount = 50;
        const int64_t stored = doc->transactions->add(t);
        run(stored, [&](Form& f) {
            QVERIFY(f.BtTransfer->isChecked());
            QCOMPARE(f.EdExRate->text(), QString("0.5"));
            QCOMPARE(f.EdExRate->toolTip(), QString("2"));
            // The destination follows the source at the rate.
            type(f.EdWithdrawAmount, "300");
            QCOMPARE(f.EdTargetAmount->text(), QString("150.00"));
            f.BtCancel->click();
        });
    }

    void aWeeklyNewEntryIsStoredAsOneTemplate() {
        const int result = run(0, [&](Form& f) {
            QVERIFY(f.BtShowSchedule->isVisible());
            f.BtShowSchedule->click();
            QVERIFY(f.PanelSchedule->isVisible());
            f.CBSchedule->setCurrentIndex(2);
            // Choosing an index in code is not a user's choice, so the form's handler is called
            // directly. Index 2 is the weekly recurrence, as the stored kind confirms below.
            f.CBScheduleChange();
            QVERIFY(f.BtSchedule->isVisible());
            type(f.EdWithdrawAmount, "30");
            f.BtOk->click();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        const moxel::TemplateTransaction stored = doc->transactions->getTemplate(lastStored);
        QCOMPARE(stored.id(), lastStored);
        QCOMPARE(stored.schedule.kind, uint8_t(moxel::kScheduleWeekly));
        // The number belongs to a template only: asking for a transaction under it gives an empty
        // one, so the entry was not stored a second time as an ordinary transaction.
        QCOMPARE(doc->transactions->get(lastStored).id(), int64_t{0});
        QCOMPARE(undoSteps(), size_t{1});
        QTRY_COMPARE(notified, 1);
    }

    void aReconciledStatusIsStoredAsReconciled() {
        run(0, [&](Form& f) {
            QVERIFY(f.BtReconciled->isEnabled());
            f.BtReconciled->trigger();
            type(f.EdWithdrawAmount, "1");
            f.BtOk->click();
        });
        QCOMPARE(doc->transactions->get(lastStored).state.status,
                 uint8_t(moxel::kStatusReconciled));
        // The status is stored together with the entry; marking it reconciled is not a second
        // action to undo.
        QCOMPARE(undoSteps(), size_t{1});
    }

    void okIsRefusedForMissingRights() {
        // May add transactions, not templates: a recurrence is refused at OK.
        logInAs("Clerk", {{moxel::Permission::kScheduler, kViewOnly}});
        kit::MessageBox::setNextAnswer(kit::Ok);
        bool stillOpen = false;
        run(0, [&](Form& f) {
            QVERIFY(f.BtOk->isEnabled());
            f.BtShowSchedule->click();
            f.CBSchedule->setCurrentIndex(2);
            f.CBScheduleChange();
            type(f.EdWithdrawAmount, "3");
            f.BtOk->click();
            // Noted before Cancel closes the dialog, and checked outside, where a failure ends the
            // whole test.
            stillOpen = f.isVisible();
            f.BtCancel->click();
        });
        QVERIFY(stillOpen);
        QCOMPARE(lastMessage(),
                 QString("The entry or its parent (account, category, etc) can't be modified!"));
        QCOMPARE(undoSteps(), size_t{0});
        // Without the right to create transactions, the editor says why instead of opening
        // with its OK greyed.
        logInAs("Viewer", {{moxel::Permission::kTransactions, kViewOnly}});
        // The number of boxes shown so far. The second user must see exactly one more, because the
        // last message alone would read the same as the one left by the first part.
        const size_t said = kit::MessageBox::shown().size();
        kit::MessageBox::setNextAnswer(kit::Ok);
        bool opened = false;
        run(0, [&](Form& f) {
            opened = true;
            f.BtCancel->click();
        });
        QVERIFY(!opened);
        QCOMPARE(kit::MessageBox::shown().size(), said + 1);
        QCOMPARE(lastMessage(),
                 QString("The entry or its parent (account, category, etc) can't be modified!"));
    }

    // A user who may only view a transaction sees it read-only: typing changes no field, no
    // picker or type button offers a change, and Close stands where OK would be dead.
    void anEntryTheUserMayOnlyViewShowsReadOnly() {
        moxel::Transaction t;
        t.description = "Rent";
        t.sourceAccountId = id["Cash"];
        t.sourceAmount = 900;
        t.categoryId = id["Food"];
        t.setComment("March");
        // Stored before the login, since the viewer has no right to add it.
        const int64_t rent = doc->transactions->add(t);
        QVERIFY(rent != 0);
        logInAs("Viewer", {{moxel::Permission::kTransactions, kViewOnly}});
        // Taken after the setup and compared at the end, so only changes made through the
        // read-only editor would show.
        const size_t steps = undoSteps();
        bool checked = false;
        run(rent, [&](Form& f) {
            checked = true;
            f.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&f));
            QVERIFY(!f.BtOk->isVisible());
            QVERIFY(f.BtCancel->isVisible() && f.BtCancel->isEnabled());
            QCOMPARE(f.BtCancel->text(), QString("Close"));
            for (QWidget* field : std::initializer_list<QWidget*>{
                     f.EdDescription, f.EdWithdrawAmount, f.EdWithdrawAccount, f.EdCategory,
                     f.EdComment, f.EdDate}) {
                field->setFocus(Qt::TabFocusReason);
                QTRY_VERIFY(QApplication::focusWidget() != nullptr);
                // A digit and a letter would change a text or an amount, Backspace would delete,
                // and Down would open a list or step the date. They go to the widget that has the
                // focus, as real keys do, and none may leave a popup open.
                for (int key : {int(Qt::Key_End), int(Qt::Key_7), int(Qt::Key_X),
                                int(Qt::Key_Backspace), int(Qt::Key_Down)})
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
                QVERIFY(!QApplication::activePopupWidget());
            }
            QCOMPARE(f.EdDescription->text(), QString("Rent"));
            QCOMPARE(f.EdWithdrawAmount->text(), QString("900.00"));
            QCOMPARE(f.EdComment->toPlainText(), QString("March"));
            QVERIFY(f.EdDescription->isReadOnly() && f.EdWithdrawAccount->isReadOnly());
            QVERIFY(f.EdDate->isReadOnly());
            QVERIFY(!f.EdWithdrawAccount->rightButton()->isEnabled());
            QVERIFY(!f.EdCategory->rightButton()->isEnabled());
            for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
                     f.BtExpense, f.BtIncome, f.BtTransfer, f.BtStatus, f.BtFavorites,
                     f.BtSwapAccount, f.BtClearCategory})
                QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
            f.BtCancel->click();
        });
        // Proves that the editor opened. If it had been refused, the handler and all its checks
        // would have been skipped without a failure.
        QVERIFY(checked);
        QVERIFY(doc->transactions->get(rent).description.str() == "Rent");
        QCOMPARE(undoSteps(), steps);
    }

    // Without the right, the action for the reconciled status is disabled. The status button's own
    // clicks are reported to the form directly and still reach cleared and uncleared.
    void theReconciledStatusNeedsTheReconcileRight() {
        logInAs("Clerk", {{moxel::Permission::kReconciliation, kNothing}});
        run(0, [&](Form& f) {
            QVERIFY(!f.BtReconciled->isEnabled());
            f.BtStatusItemClick(2);
            QCOMPARE(f.EditedTransaction().state.status, uint8_t(moxel::kStatusCleared));
            f.BtStatusItemClick(0);
            QCOMPARE(f.EditedTransaction().state.status, uint8_t(moxel::kStatusUncleared));
            f.BtCancel->click();
        });
    }

    // The reconciled day itself is closed too: day 20010 is refused and 20011 goes through. The
    // date is put right in the same dialog, so the typed amount survives the refusal. One answer
    // is queued, for the one message expected.
    void aProtectedReconciliationDateRefusesOk() {
        reconcileCash(20010);
        logInAs("Clerk", {{moxel::Permission::kReconciliation, kViewOnly}});
        kit::MessageBox::setNextAnswer(kit::Ok);
        run(0, [&](Form& f) {
            setDay(f, 20010);
            type(f.EdWithdrawAmount, "3");
            f.BtOk->click();
            QVERIFY(f.isVisible());
            QCOMPARE(
                lastMessage(),
                QString(
                    "It's not allowed to add transactions before the last reconciliation date."));
            setDay(f, 20011);
            f.BtOk->click();
        });
        QCOMPARE(doc->transactions->get(lastStored).date.days, 20011);
    }

    void aReconciliationDateAsksWhereNotProtected() {
        reconcileCash(20010);
        // Answers are used in the order they are queued: the first OK meets Cancel and the dialog
        // stays, the second meets Ok and the entry is stored.
        kit::MessageBox::setNextAnswer(kit::Cancel);
        kit::MessageBox::setNextAnswer(kit::Ok);
        const int result = run(0, [&](Form& f) {
            setDay(f, 20009);
            type(f.EdWithdrawAmount, "3");
            f.BtOk->click();
            QVERIFY(f.isVisible());
            QCOMPARE(lastMessage(), QString("It's not recommended to add transactions before the "
                                            "last reconciliation date. Proceed anyway?"));
            f.BtOk->click();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(undoSteps(), size_t{1});
    }

    void aReconciledTransactionIsProtectedOrWarnedAbout() {
        moxel::Transaction t;
        t.sourceAccountId = id["Cash"];
        t.sourceAmount = 10;
        t.state.status = moxel::kStatusReconciled;
        const int64_t stored = doc->transactions->add(t);
        // Makes sure that the entry really is reconciled, whether add() kept the status or it has
        // to be set here. Otherwise no warning would be due.
        QVERIFY(doc->transactions->markReconciled(stored) ||
                doc->transactions->get(stored).state.status == moxel::kStatusReconciled);
        doc->storage->versionHistory().clearUndoRedo();
        // Not protected: one warning, then stored and still reconciled.
        kit::MessageBox::setNextAnswer(kit::Ok);
        const size_t before = kit::MessageBox::shown().size();
        run(stored, [&](Form& f) {
            type(f.EdWithdrawAmount, "11");
            f.BtOk->click();
        });
        // Exactly one question for one change, not one each for the old and the new state of the
        // entry.
        QCOMPARE(kit::MessageBox::shown().size(), before + 1);
        QCOMPARE(
            lastMessage(),
            QString("It's not recommended to modify reconciled transactions. Proceed anyway?"));
        QCOMPARE(doc->transactions->get(stored).sourceAmount, 11.0);
        QCOMPARE(doc->transactions->get(stored).state.status, uint8_t(moxel::kStatusReconciled));
        QCOMPARE(undoSteps(), size_t{1});
        // Protected: refused.
        logInAs("Clerk", {{moxel::Permission::kReconciliation, kViewOnly}});
        kit::MessageBox::setNextAnswer(kit::Ok);
        run(stored, [&](Form& f) {
            // Nothing was edited, and OK is refused all the same: the protection depends on the
            // entry's status, not on what changed.
            f.BtOk->click();
            QVERIFY(f.isVisible());
            f.BtCancel->click();
        });
        QCOMPARE(lastMessage(), QString("It's not allowed to modify reconciled transactions."));
    }

    void aStoreTheModelRefusesKeepsTheDialogOpen() {
        logInAs("Clerk", {{moxel::Permission::kReconciliation, kViewOnly}});
        doc->storage->versionHistory().clearUndoRedo();
        doc->interval.setDays(20000, 20030);
        // The new entry is therefore dated day 20010, which is still open when the editor starts
        // and closed once Cash is reconciled up to day 20015.
        doc->transactions->setLastEntryDate({20010, 1000});
        kit::MessageBox::setNextAnswer(kit::Ok);
        bool stillOpen = false;
        const int result = run(0, [&](Form& f) {
            f.EdDescription->setText("Rent");
            type(f.EdWithdrawAmount, "900");
            // Reconciled elsewhere while the dialog was open.
            reconcileCash(20015);
            // The editor opened while the entry was still allowed, so the refusal has to come at
            // the moment of storing. The typed text and amount must still be there afterwards.
            f.BtOk->click();
            stillOpen = f.isVisible();
            QCOMPARE(f.EdDescription->text(), QString("Rent"));
            QCOMPARE(f.EdWithdrawAmount->text(), QString("900.00"));
            f.BtCancel->click();
        });
        QVERIFY(stillOpen);
        QVERIFY(result != int(QDialog::Accepted));
        QCOMPARE(
            lastMessage(),
            QString("It's not allowed to add transactions before the last reconciliation date."));
        QCOMPARE(undoSteps(), size_t{0});
        // A failed attempt leaves no side effects: the next entry would start from the same date
        // as before, and no change is announced.
        QCOMPARE(doc->transactions->lastEntryDate(), (moxel::DayTime{20010, 1000}));
        QCOMPARE(notified, 0);
    }

    void aSuggestionFillsOnlyEmptyFieldsAndReplacesTheCategory() {
        moxel::Transaction earlier;
        earlier.sourceAccountId = id["Cash"];
        earlier.sourceAmount = 3;
        earlier.description = std::string("Bread");
        earlier.categoryId = id["Food"];
        earlier.payeeId = id["Bob"];
        doc->transactions->add(earlier);
        const int64_t other = category("Other", moxel::CategoryDirectory::kCategories);
        std::shared_ptr<moxel::Node> bread;
        // Looks for the suggestion as the picker would get it and copies the row, since the loop
        // only lends it. The copy is what DescriptionChosen receives below.
        doc->transactions->buildDescriptionSuggestions()->forEach([&](const moxel::Node& row) {
            if (row.name == "Bread")
                bread = std::make_shared<moxel::Node>(row);
        });
        QVERIFY(bread);
        run(0, [&](Form& f) {
            f.CategoryPicker->Category = doc->categories->get(other);
            f.CategoryPicker->UpdateText();
            type(f.EdWithdrawAmount, "5");
            // The entry holds the category Other and an amount of 5, and no payee. The suggestion
            // brings Food, Bob and 3: the category is replaced, the payee filled in, and the typed
            // amount kept.
            f.DescriptionChosen(bread);
            QCOMPARE(f.EdCategory->text(), QString("Food"));
            QCOMPARE(f.EdPayee->text(), QString("Bob"));
            QCOMPARE(f.EdWithdrawAmount->text(), QString("5.00"));
            f.BtCancel->click();
        });
    }
};

QTEST_MAIN(EditTransactionFormTest)
#include "EditTransactionFormTest.moc"
