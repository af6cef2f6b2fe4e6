// The action log as a user works with it: the whole history flat, by day and by user, one
// entry's own history, revoking and restoring changes with one undo for the batch, refusals
// reported, the CSV export and clearing the history.

#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "ShellFixture.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "accounts/FiltersSet.h"
#include "base/DayTime.h"
#include "kit/FileDialog.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/Worker.h"
#include "plans/Budget.h"
#include "plans/Budgets.h"
#include "plans/Loan.h"
#include "plans/Loans.h"
#include "store/AccessRights.h"
#include "store/VersionHistory.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"
#include "ui/log/FormActionLog.h"
#include "ui/treeview/TimeIntervalFrame.h"

namespace {

// Full access, with each of the eight flags set; addUser gives this row for both permissions it
// names.
constexpr moxel::AccessRow kAll{1, 1, 1, 1, 1, 1, 1, 1};

// Turns a body of checks into a handler for a modal dialog. The body is moved into the returned
// function, so it outlives this call, and the dialog ends as Rejected once the body is done.
std::function<int(QDialog&)> answer(std::function<void(QDialog&)> body) {
    return [body = std::move(body)](QDialog& dialog) {
        body(dialog);
        return int(QDialog::Rejected);
    };
}

// A missing cell gives -1, which matches no action number (0 to 2). Such a row is therefore found
// by changesOf only when any action will do.
int numberCell(const moxel::Node& row, int tag) {
    const auto cell = row.numberCells.find(tag);
    return cell == row.numberCells.end() ? -1 : static_cast<int>(cell->second);
}

// The top-level rows as the tree shows them.
std::vector<const moxel::Node*> topRows(const kit::NodeTreeView& view) {
    std::vector<const moxel::Node*> rows;
    // rowCount() without a parent counts the top level alone, so with grouping on this returns the
    // day or user rows and not the changes below them. The pointers lead to the view's own nodes,
    // so fetch them again after anything that reloads the log.
    for (int r = 0; r < view.model()->rowCount(); ++r)
        rows.push_back(view.nodes().row(view.model()->index(r, 0)));
    return rows;
}

// Every change row of the entry with the action (0 add, 1 edit, 2 delete; -1 any).
std::vector<const moxel::Node*> changesOf(const kit::NodeTreeView& view, int64_t entry,
                                          int action = -1) {
    std::vector<const moxel::Node*> rows;
    // The walk goes below the top level too, so the result is the same whether the log is flat or
    // grouped. The kind is tested first because a user row also carries an id, and that id may
    // equal the entry looked for.
    kit::walkRows(view, [&](const moxel::Node& row) {
        if (row.kind == moxel::ActionLog::kVersionRow && row.id == entry &&
            (action < 0 || numberCell(row, moxel::ActionLog::kAction) == action))
            rows.push_back(&row);
    });
    return rows;
}

// Counts changes and leaves out day and user rows, so that totals can be compared across groupings
// and before and after an action.
int countChanges(const kit::NodeTreeView& view) {
    int n = 0;
    kit::walkRows(view, [&](const moxel::Node& row) {
        if (row.kind == moxel::ActionLog::kVersionRow)
            ++n;
    });
    return n;
}

// Replaces the selection with the given whole rows. The list must not be empty, since its first
// row becomes the current one. The function returns nothing because QVERIFY leaves with a plain
// return.
void select(kit::NodeTreeView& view, const std::vector<const moxel::Node*>& rows) {
    view.selectionModel()->clearSelection();
    for (const moxel::Node* row : rows) {
        const QModelIndex index = view.nodes().indexOf(*row);
        QVERIFY(index.isValid());
        view.selectionModel()->select(index,
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // NoUpdate moves the current row without touching the selection just built; a selecting flag
    // here could reduce a batch of several rows to one.
    view.selectionModel()->setCurrentIndex(view.nodes().indexOf(*rows.front()),
                                           QItemSelectionModel::NoUpdate);
    // Lets queued events run, so that the buttons have followed the new selection before a test
    // looks at them.
    QCoreApplication::processEvents();
}

}  // namespace

// Each test starts from the small book that init builds, opens the log through run and does its
// checks while the window is open. In that book Anna and Bob have two changes each, an add and a
// rename, and the expected counts below rest on this.
class ActionLogTest : public QObject, public ShellFixture {
    Q_OBJECT

    std::shared_ptr<TDocument> doc;
    // The ids stay the same while the names change from test to test, so entries are looked up by
    // id.
    int64_t anna = 0, bob = 0;

    // Stores a user with full rights and returns the new id. The rights matter for Anna, since
    // init makes her the current user and has her change Bob's record.
    int64_t addUser(const std::string& name) {
        moxel::User user;
        user.userName = name;
        user.setAccess({{moxel::Permission::kAll, kAll}, {moxel::Permission::kUsers, kAll}});
        return doc->users->add(user);
    }

    // Reads the stored user, changes the name alone and writes it back, which the log shows as one
    // edit (action 1) by whoever is the current user.
    void rename(int64_t id, const std::string& name) {
        moxel::User user = doc->users->get(id);
        user.userName = name;
        QVERIFY(doc->users->update(user));
    }

    // Reads the book afresh on each call, so a check sees what a revoke, undo or restore has
    // stored and not what the window displays.
    std::string nameOf(int64_t id) const { return doc->users->get(id).userName; }

    // Runs the log; `body` acts in it while it is open.
    void run(const std::function<void(TFormActionLog&)>& body, int64_t user = 0,
             int64_t entry = 0, const QString& title = {}) {
        TFormActionLog window(nullptr);
        // The handler has to be in place before Execute, which calls it while the dialog is open.
        // Capturing the window by reference is fine because it lives until Execute has returned.
        // With user and entry both 0 the whole history is shown.
        kit::setNextModalHandler(answer([&](QDialog&) { body(window); }));
        window.Execute(doc, user, entry, title);
    }

  private slots:
    void initTestCase() { initProgram(); }

    void init() {
        initHome();
        doc = std::make_shared<TDocument>();
        // New is handed a file that is no database and must still make a book.
        writeFile(path("template.txt"), "no database");
        QVERIFY(doc->New(path("template.txt")) == moxel::DbResult::Ok);
        QVERIFY(doc->SaveTo(path("book.mfd")) == moxel::DbResult::Ok);
        doc->FileName = path("book.mfd");
        doc->setCurrentUser(moxel::FixedId::kAdministrator);
        // Four changes follow in a fixed order: the administrator adds Anna and Bob, Anna renames
        // Bob to Robert, and the administrator renames Anna to Annie. So Bob's edit was written by
        // Anna, and both changes of Anna's own entry by the administrator.
        anna = addUser("Anna");
        bob = addUser("Bob");
        // Anna writes a change of her own, so that the log has two writers.
        QVERIFY(doc->setCurrentUser(anna));
        rename(bob, "Robert");
        QVERIFY(doc->setCurrentUser(moxel::FixedId::kAdministrator));
        rename(anna, "Annie");
        doc->ExportSyncData();
    }

    void cleanup() {
        // Background work must have ended before the document is released and the home folder is
        // cleaned up, as it may still be using them.
        QVERIFY(kit::Worker::waitForIdle(10000));
        doc.reset();
        cleanupHome();
    }

    void flatByDateAndByUser() {
        run([&](TFormActionLog& window) {
            // The home is new for each test, so no grouping has been stored yet and the flat list
            // is what a first opening gives.
            QVERIFY(window.BtNone->isChecked());
            QVERIFY(window.FrameTimeInterval1->isVisibleTo(&window));
            const auto flat = topRows(*window.TreeView);
            // The two adds and two renames from init make four; the new book's own entries may add
            // more, so only a lower bound is checked.
            QVERIFY(flat.size() >= 4);
            for (const moxel::Node* row : flat) QCOMPARE(row->kind, moxel::ActionLog::kVersionRow);
            QCOMPARE(changesOf(*window.TreeView, bob).size(), size_t(2));
            // Sorted by date, newest first, on a fresh window.
            QCOMPARE(window.TreeView->sortTag(), 400);
            QVERIFY(!window.TreeView->sortAscending());
            // Action 1 picks the rename to Annie. Here 45 plays two parts: as a translation id it
            // gives the text expected in column 632, and as a column tag it holds the writer, in
            // this case the administrator.
            const moxel::Node& renamed = *changesOf(*window.TreeView, anna, 1).front();
            QCOMPARE(window.CellText(renamed, 631), QString("Edit"));
            QCOMPARE(window.CellText(renamed, 632), Localization::TranslateId(45, QString()));
            QCOMPARE(window.CellText(renamed, 9), QString("Annie"));
            QCOMPARE(window.CellText(renamed, 45),
                     QString::fromStdString(nameOf(moxel::FixedId::kAdministrator)));
            QCOMPARE(window.CellText(*changesOf(*window.TreeView, anna, 0).front(), 631),
                     QString("Add"));

            window.BtDate->trigger();
            const auto days = topRows(*window.TreeView);
            // The book was made moments ago, so all its changes fall on one day and share one row.
            QCOMPARE(days.size(), size_t(1));
            QCOMPARE(days.front()->kind, moxel::ActionLog::kDayRow);
            // Today's date, as the rest of the program writes it.
            QCOMPARE(window.CellText(*days.front(), 400),
                     QString::fromStdString(doc->formatter->formatDate(moxel::DayTime::today())));
            // Column 9 names the entry of a change; a day row stands for no single entry and
            // leaves it blank.
            QCOMPARE(window.CellText(*days.front(), 9), QString());
            // Grouping may neither lose nor repeat a change: the rows below the day add up to the
            // flat list.
            QCOMPARE(countChanges(*window.TreeView), int(flat.size()));

            window.BtUserAccounts->trigger();
            QStringList writers;
            for (const moxel::Node* row : topRows(*window.TreeView)) {
                QCOMPARE(row->kind, moxel::ActionLog::kUserRow);
                writers << window.CellText(*row, 400);
            }
            // Sorted here because the order of the groups is not what is being tested. Anna's row
            // reads "Annie", her present name, though she was still called Anna when she made her
            // change.
            writers.sort();
            // The new book's own entries were written by no user: "System".
            QCOMPARE(writers, QStringList({"Administrator", "Annie", "System"}));
            // Anna's one change sits under her own row.
            for (const moxel::Node* row : topRows(*window.TreeView))
                if (row->id == anna) {
                    // A user row carries the id of the writer, a change row the id of the entry
                    // changed. So the child of Anna's row has Bob's id.
                    QCOMPARE(row->visibleChildren.size(), size_t(1));
                    QCOMPARE(row->visibleChildren.front()->id, bob);
                }
            // Switches back to days, so that the last choice made is the one the next window has
            // to show.
            window.BtDate->trigger();
        });
        // The grouping is kept for the next opening.
        run([&](TFormActionLog& window) {
            // This is a new window object, so the choice can only have come from what was stored
            // outside the first one.
            QVERIFY(window.BtDate->isChecked());
            QCOMPARE(topRows(*window.TreeView).front()->kind, moxel::ActionLog::kDayRow);
        });
    }

    void anEntrysOwnHistory() {
        run(
            [&](TFormActionLog& window) {
                QCOMPARE(window.windowTitle(), QString("Action log - Robert"));
                QVERIFY(!window.FrameTimeInterval1->isVisibleTo(&window));
                // A menu's own isVisible tells whether it is popped up; whether it is offered at
                // all is read from its menuAction.
                QVERIFY(!window.BtEntryType->menuAction()->isVisible());
                QVERIFY(!window.BtAction->menuAction()->isVisible());
                const auto rows = topRows(*window.TreeView);
                // Bob's entry has the add by the administrator and the rename by Anna.
                QCOMPARE(rows.size(), size_t(2));
                for (const moxel::Node* row : rows) QCOMPARE(row->id, bob);
                // No editor opens from a window of one entry.
                window.TreeView->setCurrentIndex(window.TreeView->nodes().indexOf(*rows.front()));
                window.BtEditClick();
            },
            0, bob, "Robert");
        // Opened for one user: only that user's changes, and no clearing.
        run([&](TFormActionLog& window) {
            QVERIFY(!window.BtClear->isVisibleTo(&window));
            const auto rows = topRows(*window.TreeView);
            // The filter goes by writer, not by entry: Anna made one change, the rename of Bob.
            // The add and the rename of her own entry belong to the administrator and stay out.
            QCOMPARE(rows.size(), size_t(1));
            QCOMPARE(rows.front()->id, bob);
        }, anna, 0, "Annie");
    }

    void revokeAndRestoreWithOneUndoForTheBatch() {
        // Taken before the window opens, so that the batch can be shown to add exactly one step
        // however many init left behind.
        const size_t undoBefore = doc->storage->versionHistory().undoList().size();
        run([&](TFormActionLog& window) {
            QVERIFY(window.BtRevoke->isVisible());
            // Two entries with different writers, so the batch covers more than one record and
            // includes a change the current user did not make.
            const auto renames = std::vector<const moxel::Node*>{
                changesOf(*window.TreeView, bob, 1).front(),
                changesOf(*window.TreeView, anna, 1).front()};
            select(*window.TreeView, renames);
            QVERIFY(window.BtRevoke->isEnabled());
            // Neither change has been revoked yet, so there is nothing to restore.
            QVERIFY(!window.BtRestore->isEnabled());
            window.BtRevoke->trigger();
            QCoreApplication::processEvents();
            QCOMPARE(nameOf(bob), std::string("Bob"));
            QCOMPARE(nameOf(anna), std::string("Anna"));
            QCOMPARE(doc->storage->versionHistory().undoList().size(), undoBefore + 1);
            // The log reloaded: both renames are marked, and only Restore is offered for them.
            const moxel::Node* revoked = changesOf(*window.TreeView, bob, 1).front();
            QCOMPARE(window.CellText(*revoked, 414), QString("Voided"));
            select(*window.TreeView, {revoked});
            QVERIFY(!window.BtRevoke->isEnabled());
            QVERIFY(window.BtRestore->isEnabled());

            // One undo takes the whole batch back.
            window.ActionUndo->trigger();
            QCoreApplication::processEvents();
            QCOMPARE(nameOf(bob), std::string("Robert"));
            QCOMPARE(nameOf(anna), std::string("Annie"));
            // Redo revokes both renames again, which gives the restore below something to work on.
            window.ActionRedo->trigger();
            QCoreApplication::processEvents();
            QCOMPARE(nameOf(bob), std::string("Bob"));

            // Restoring the revoked rename brings the name back.
            select(*window.TreeView, {changesOf(*window.TreeView, bob, 1).front()});
            window.BtRestore->trigger();
            QCoreApplication::processEvents();
            QCOMPARE(nameOf(bob), std::string("Robert"));
            // The mark is read from a row fetched anew. It changes from "Voided" to "Restored" on
            // the same rename.
            QCOMPARE(window.CellText(*changesOf(*window.TreeView, bob, 1).front(), 414),
                     QString("Restored"));
            // Nothing was refused on the way, so no message may have appeared.
            QVERIFY(kit::MessageBox::shown().empty());
        });
    }

    void aRefusedRevokeIsReportedAndLeavesNoUndoStep() {
        run([&](TFormActionLog& window) {
            select(*window.TreeView, {changesOf(*window.TreeView, bob, 1).front()});
            // The first revoke succeeds and makes this rename the change that will be refused from
            // here on.
            window.BtRevokeClick();
            QCoreApplication::processEvents();
            QCOMPARE(nameOf(bob), std::string("Bob"));
            // The baseline comes after the successful revoke, so the counts below measure only the
            // two later attempts.
            const size_t undo = doc->storage->versionHistory().undoList().size();
            // The rename again (already revoked) together with the add of Anna: one is stored,
            // the other refused and reported.
            select(*window.TreeView, {changesOf(*window.TreeView, anna, 0).front(),
                                      changesOf(*window.TreeView, bob, 1).front()});
            // The answer has to be waiting before the click handler runs, since the error box is
            // asked from inside it.
            kit::MessageBox::setNextAnswer(kit::Ok);
            window.BtRevokeClick();
            QCoreApplication::processEvents();
            QCOMPARE(kit::MessageBox::shown().size(), size_t(1));
            QCOMPARE(kit::MessageBox::shown().back().icon, kit::Icon::Error);
            QVERIFY2(lastMessage().contains("could not be revoked"), qPrintable(lastMessage()));
            // The accepted half of the mixed batch still makes one undo step; the refusal beside
            // it neither cancels that step nor adds another.
            QCOMPARE(doc->storage->versionHistory().undoList().size(), undo + 1);
            // Anna's add is taken back: she is gone from the users.
            for (const auto& user : doc->users->list()) QVERIFY(user->id() != anna);

            // Only refusals: reported, and no empty undo step is left.
            select(*window.TreeView, {changesOf(*window.TreeView, bob, 1).front()});
            kit::MessageBox::setNextAnswer(kit::Ok);
            // The slot is called directly because the action is disabled for a change already
            // revoked, and triggering a disabled QAction does nothing.
            window.BtRevokeClick();
            // Messages add up over the test: one from the mixed batch and one from this attempt.
            // The undo count stays where the mixed batch left it.
            QCOMPARE(kit::MessageBox::shown().size(), size_t(2));
            QCOMPARE(doc->storage->versionHistory().undoList().size(), undo + 1);
        });
    }

    // Each kind of entry is named in the Description column as its own list names it.
    void aChangeNamesItsEntry() {
        moxel::Account cash;
        cash.accountName = "Cash";
        cash.currencyId = doc->currencies->defaultCurrency();
        cash.openingBalance = 50;
        cash.openingText = "Opening balance";
        // add returns only an id, so the account is read back to learn openingTransactionId. The
        // opening balance of 50 is an entry of its own, named by openingText, and is looked for
        // separately below.
        cash = doc->accounts->GetAccount(doc->accounts->add(cash));
        moxel::Transaction bread;
        bread.description = "Bread";
        bread.sourceAccountId = cash.id();
        bread.sourceAmount = bread.destinationAmount = 3;
        // The new id is put into the local copy because the table of expected names below is keyed
        // by it.
        bread.setId(doc->transactions->add(bread));
        moxel::Loan loan;
        loan.title = "Car";
        loan.accountId = cash.id();
        loan.amount = loan.amountToPay = 1000;
        loan.currencyId = cash.currencyId;
        loan.setId(doc->loans->add(loan));
        moxel::Budget budget;
        budget.title = "Groceries";
        budget.amount = 100;
        budget.currencyId = cash.currencyId;
        budget.setId(doc->budgets->addBudget(budget));
        moxel::FiltersSet filters;
        filters.title = "Card spending";
        filters.setId(doc->budgets->addFiltersSet(filters));
        // Keyed by id across all kinds of entry. This needs the ids to differ between kinds, as a
        // map keeps only one value for each key.
        const std::map<int64_t, QString> names{
            {cash.id(), "Cash"},        {cash.openingTransactionId, "Opening balance"},
            {bread.id(), "Bread"},      {loan.id(), "Car"},
            {budget.id(), "Groceries"}, {filters.id(), "Card spending"}};
        run([&](TFormActionLog& window) {
            for (const auto& [id, name] : names) {
                // Action 0 asks for the add alone. There must be exactly one for each entry, and
                // column 9 must carry the name given above.
                const auto added = changesOf(*window.TreeView, id, 0);
                QCOMPARE(added.size(), size_t(1));
                QCOMPARE(window.CellText(*added.front(), 9), name);
            }
        });
    }

    void undoAndRedoWithNothingToTakeBackDoNothing() {
        moxel::Storage& storage = *doc->storage;
        // init's own changes could otherwise be undone, and the test needs both directions to be
        // empty.
        storage.clearUndoRedo();
        QCOMPARE(storage.undoActionType(), moxel::kNoAction);
        doc->ExportSyncData();
        // Counted after the export and before the window opens, so any growth found at the end was
        // caused by the undo or redo.
        const size_t pending = storage.pendingChanges().size();
        run([&](TFormActionLog& window) {
            const int shown = countChanges(*window.TreeView);
            window.ActionUndo->trigger();
            window.ActionRedo->trigger();
            QCOMPARE(countChanges(*window.TreeView), shown);
        });
        QVERIFY(kit::MessageBox::shown().empty());
        QCOMPARE(storage.pendingChanges().size(), pending);
    }

    void exportPrefixesFormulaLikeTexts() {
        // A spreadsheet would take a text beginning with "=" as a formula, so this name shows
        // whether the export puts an apostrophe before it.
        rename(bob, "=2+3");
        run([&](TFormActionLog& window) {
            // The chosen name already has an extension. The export keeps it and adds its own, so
            // history.txt becomes history.txt.csv and no file with the bare name appears.
            kit::FileDialog::setNextFileName(path("history.txt"));
            // Answers the closing question about showing the file location with No.
            kit::MessageBox::setNextAnswer(kit::No);
            window.BtExport->click();
            QCOMPARE(lastMessage(), QString("Export successful. Show file location?"));
        });
        const QString file = path("history.txt.csv");
        QVERIFY(QFileInfo::exists(file));
        QVERIFY(!QFileInfo::exists(path("history.txt")));
        const QByteArray bytes = bytesOf(file);
        // The file opens with the three bytes of the UTF-8 byte order mark; mid(3) below skips
        // them so that the header can be compared.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.endsWith("\r\n"));
        // Lines end in "\r\n" and are split at "\n" alone, so each keeps its "\r", which is why
        // the expected header ends with one.
        const QList<QByteArray> lines = bytes.mid(3).split('\n');
        QCOMPARE(lines.front(), QByteArray("Date;User account;Action;Entry;Description;Comment\r"));
        // The semicolons on both sides show that the apostrophe is the first character of the
        // field. The next check makes sure that no field holds the bare text.
        QVERIFY2(bytes.contains(";'=2+3;"), bytes.constData());
        QVERIFY(!bytes.contains(";=2+3"));
        // A cancelled dialog writes nothing.
        run([&](TFormActionLog& window) {
            kit::FileDialog::setNextFileName(QString());
            window.BtExport->click();
        });
        // Still the one message from the first export: the cancelled one reported nothing.
        QCOMPARE(kit::MessageBox::shown().size(), size_t(1));
    }

    void clearAsksFirstWithNoAsTheDefault() {
        run([&](TFormActionLog& window) {
            QVERIFY(window.BtClear->isVisibleTo(&window));
            const int before = countChanges(*window.TreeView);
            kit::MessageBox::setNextAnswer(kit::No);
            window.BtClear->click();
            const kit::Message& asked = kit::MessageBox::shown().back();
            QCOMPARE(asked.icon, kit::Icon::Warning);
            QCOMPARE(asked.defaultButton, kit::No);
            QVERIFY(asked.text.startsWith("Clear the entire action log?\n"));
            QVERIFY(asked.text.endsWith("\n\nThis action cannot be undone!"));
            // Answering No leaves every change in place.
            QCOMPARE(countChanges(*window.TreeView), before);

            kit::MessageBox::setNextAnswer(kit::Yes);
            window.BtClear->click();
            // Clearing may finish after the click has returned, so the check is repeated while
            // events are processed.
            QTRY_VERIFY(countChanges(*window.TreeView) < before);
            // Bob had two changes and keeps one: clearing shortens the history of an entry that
            // still exists but does not remove it altogether.
            QCOMPARE(changesOf(*window.TreeView, bob).size(), size_t(1));
        });
        // Only the history was cleared; the users keep the names that the renames gave them.
        QCOMPARE(nameOf(bob), std::string("Robert"));
        QCOMPARE(nameOf(anna), std::string("Annie"));
        // Opened for one entry, it asks about that entry alone.
        run(
            [&](TFormActionLog& window) {
                kit::MessageBox::setNextAnswer(kit::No);
                window.BtClear->click();
                QVERIFY(lastMessage().startsWith("Clear the action log for this entry?"));
            },
            0, bob, "Robert");
    }
};

QTEST_MAIN(ActionLogTest)
#include "ActionLogTest.moc"
