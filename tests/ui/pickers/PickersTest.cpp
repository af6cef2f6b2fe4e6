/*
 * Drives the account, category, loan, currency, description and filter pickers through real
 * widgets, by typing, opening menus and triggering their items. Each test starts from a small book
 * that init() fills, with the ids kept by name in id. Most checks compare the names shown in a
 * menu, then the id or row handed to the callback and the text left in the widget. Menus may fill
 * after a load, so tests wait for them to become visible before reading their items.
 */
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "EditorBook.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "kit/Drawing.h"
#include "kit/ImageList.h"
#include "kit/Worker.h"
#include "plans/Budgets.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/pickers/CategorySearchController.h"
#include "ui/pickers/CurrencySearchController.h"
#include "ui/pickers/FilterSearchController.h"
#include "ui/pickers/FrameTag.h"
#include "ui/pickers/LoanSearchController.h"
#include "ui/pickers/PickerRows.h"
#include "ui/pickers/TransactionSearchController.h"

using kit::DrawnMenu;
using moxel::FilterItem;

namespace {

// Items without a row, such as "none" and separators, are skipped, so positions here can differ
// from those in actions(). In a category menu that begins with "none" and a separator, "Abuse" is
// first in this list but third among the actions.
std::vector<QString> names(const QMenu& menu) {
    std::vector<QString> result;
    for (const QAction* item : menu.actions())
        if (auto row = DrawnMenu::rowOf(item))
            result.push_back(PickerRows::DisplayName(*row));
    return result;
}

// Looks at one menu level only and compares names exactly, case included. It gives null when
// nothing matches, so a caller after a nested row has to search the submenu itself.
QAction* itemNamed(const QMenu& menu, const QString& name) {
    for (QAction* item : menu.actions())
        if (auto row = DrawnMenu::rowOf(item); row && PickerRows::DisplayName(*row) == name)
            return item;
    return nullptr;
}

// The account picker with its rows' second text in reach.
struct AccountPicker : TAccountSearchController {
    using TAccountSearchController::RowNote;
    using TAccountSearchController::TAccountSearchController;
};

// Every row of the tree, depth first.
void collectRows(const moxel::Node& row, std::vector<std::shared_ptr<moxel::Node>>& into) {
    // Walks children, not visibleChildren, and puts each parent before its own children. The row
    // passed in is not added, so a tree's root stays out of the result.
    for (const auto& child : row.children) {
        into.push_back(child);
        collectRows(*child, into);
    }
}

}  // namespace

// The concrete pickers over a real book: what each offers and what it hands back.
class PickersTest : public QObject, public EditorBook {
    Q_OBJECT

    int64_t account(const std::string& name, int64_t parent = 0,
                    const moxel::EntryAccessMap& access = {}) {
        // The new id is kept in id under the name, so names must differ within a test: a second
        // account of the same name would replace the first one's id.
        moxel::Account a;
        a.accountName = name;
        a.setParentId(parent);
        a.setAccess(access);
        return id[name] = doc->accounts->add(a);
    }

  private slots:
    void initTestCase() { initProgram(); }

    void init() {
        // The book has to exist before anything is added, and a parent must be added before its
        // child, since the child's call reads the parent's id from id.
        initBook();
        account("Cash");
        account("Card");
        account("My cards");
        account("Gold card", id["My cards"]);
        account("Vacation");
        // The names are chosen for their edge cases. The lower-case "business" would sort after
        // "Food" if case counted, "Abuse" holds "bu" only inside the word, and Bob sits in another
        // directory, so he must not turn up among the categories.
        category("Food", moxel::CategoryDirectory::kCategories);
        category("business", moxel::CategoryDirectory::kCategories);
        category("Car business", id["Food"]);
        category("Abuse", moxel::CategoryDirectory::kCategories);
        category("Bob", moxel::CategoryDirectory::kPayees);
    }

    void cleanup() { cleanupBook(); }

    void accountPickerOffersTheGroupsAndHandsBackTheChoice() {
        kit::ButtonedEdit edit;
        QToolButton clear;
        edit.setLeftButton(QString(), true);
        edit.show();
        TAccountSearchController picker(&edit, &clear, doc, 0);
        std::vector<int64_t> selected;
        picker.OnSelect = [&selected](int64_t chosen) { selected.push_back(chosen); };
        QVERIFY(clear.isHidden());
        // "ca" begins Cash and Card, begins a later word in My cards and Gold card, and lies
        // inside Vacation. This picker offers all three kinds of match.
        QTest::keyClicks(&edit, "ca");
        QTRY_VERIFY(picker.listMenu().isVisible());
        QCOMPARE(names(picker.listMenu()),
                 (std::vector<QString>{"Cash", "Card", "My cards", "Gold card", "Vacation"}));
        // My cards has a sub-account: it opens a submenu headed by itself.
        QVERIFY(picker.listMenu().actions()[2]->menu());
        // Gold card is found at the top level of the typed list, although it also belongs below My
        // cards.
        picker.listMenu().actions()[3]->trigger();
        QCOMPARE(selected, std::vector<int64_t>{id["Gold card"]});
        QCOMPARE(edit.text(), QString("Gold card"));
        // The edit shows the bare name while the tooltip gives the whole path, which tells apart
        // accounts of the same name under different parents.
        QCOMPARE(edit.toolTip(), QString("My cards > Gold card"));
        QVERIFY(!clear.isHidden());

        clear.click();
        // Clearing is reported through the same callback as a pick, with 0 for no account.
        QCOMPARE(selected.back(), int64_t{0});
        QCOMPARE(edit.text(), QString());
        QCOMPARE(edit.toolTip(), QString());

        // Showing the choice again drops typed text.
        picker.Account = doc->accounts->GetAccount(id["Cash"]);
        // Assigning Account only changes the picker's choice; UpdateText() is the step that writes
        // its name into the edit.
        picker.UpdateText();
        edit.setText("zz");
        picker.UpdateText();
        QCOMPARE(edit.text(), QString("Cash"));
    }

    // Leaving the edit never drops typed text: a name typed in full (case aside) picks its
    // entry, text that names nothing stays as typed for the owner's OK, and only an emptied edit
    // shows the choice again.
    void leavingKeepsTypedTextAndPicksAFullName() {
        kit::ButtonedEdit edit;
        TAccountSearchController picker(&edit, nullptr, doc, id["Cash"]);
        std::vector<int64_t> selected;
        picker.OnSelect = [&selected](int64_t chosen) { selected.push_back(chosen); };
        // No menu is opened in this test, so the rows are loaded up front for the typed names to
        // be compared with.
        QVERIFY(picker.loadNow());
        // The cases run in order on one picker, and each starts from the choice the one before it
        // left. Cash survives the misspelt first case, the second picks Gold card despite spaces
        // and case, and the last two therefore expect Gold card. "car" is only part of some names,
        // so it picks nothing.
        const struct {
            const char* typed;
            const char* shown;
            const char* chosen;
            bool showsChoice;
        } cases[] = {{"Savngs", "Savngs", "Cash", false},
                     {"  gold CARD ", "Gold card", "Gold card", true},
                     {"", "Gold card", "Gold card", true},
                     {"car", "car", "Gold card", false}};
        for (const auto& c : cases) {
            edit.setText(c.typed);
            // The signal is emitted directly, so the test needs neither a visible window nor a
            // change of focus.
            emit edit.left();
            QCOMPARE(edit.text(), QString(c.shown));
            QCOMPARE(picker.Account.id(), id[c.chosen]);
            QCOMPARE(picker.ShowsChoice(), c.showsChoice);
        }
        // Four departures give a single report: keeping the old choice or showing it again does
        // not call OnSelect.
        QCOMPARE(selected, std::vector<int64_t>{id["Gold card"]});
        // Clearing empties the field and says so.
        picker.ClearChoice();
        QCOMPARE(edit.text(), QString());
        QCOMPARE(selected.back(), int64_t{0});
    }

    void accountTreeMenuDropsDownOnTheDownKey() {
        kit::ButtonedEdit edit;
        edit.show();
        TAccountSearchController picker(&edit, nullptr, doc, id["Card"]);
        QCOMPARE(edit.text(), QString("Card"));
        QTest::keyClick(&edit, Qt::Key_Down);
        QTRY_VERIFY(picker.treeMenu().isVisible());
        // The edit already reads "Card", yet the whole tree is offered: Down does not filter by
        // the text. Unlike the typed list, Gold card is missing from the top level and appears
        // only in its parent's submenu.
        QCOMPARE(names(picker.treeMenu()),
                 (std::vector<QString>{"Cash", "Card", "My cards", "Vacation"}));
        QMenu* sub = picker.treeMenu().actions()[2]->menu();
        // The submenu begins with the parent itself; an item that opens a submenu could not
        // otherwise be chosen as an account.
        QCOMPARE(names(*sub), (std::vector<QString>{"My cards", "Gold card"}));
        QCOMPARE(DrawnMenu::markOf(sub->actions()[0]), 0);
    }

    void accountRowsShowBalancesInTheirAccountsCurrencies() {
        int64_t euro = 0;
        // Any currency other than the one Cash uses will do; with several, the last one found is
        // kept. Wallet needs it so that a note with the wrong currency shows up as a difference.
        for (const auto& c : doc->currencies->list())
            if (c->id() != doc->accounts->currencyOf(id["Cash"]))
                euro = c->id();
        QVERIFY(euro != 0);
        moxel::Account wallet;
        wallet.accountName = "Wallet";
        wallet.currencyId = euro;
        id["Wallet"] = doc->accounts->add(wallet);
        // An id of 0 on either side means that side has no account, so move(0, x, n) adds n to x
        // and move(x, 0, n) takes it away.
        const auto move = [this](int64_t from, int64_t to, double amount) {
            moxel::Transaction t;
            t.sourceAccountId = from;
            t.destinationAccountId = to;
            t.sourceAmount = t.destinationAmount = amount;
            QVERIFY(doc->transactions->add(t) != 0);
        };
        // Cash ends at 40.5 - 12.25 = 28.25. My cards gets no transaction of its own, so the 3
        // expected for it can only come from Gold card.
        move(0, id["Cash"], 40.5);
        move(id["Cash"], 0, 12.25);
        move(0, id["Wallet"], 7);
        move(0, id["Gold card"], 3);

        kit::ButtonedEdit edit;
        edit.show();
        AccountPicker picker(&edit, nullptr, doc, 0);
        picker.DropDown();
        QTRY_VERIFY(picker.treeMenu().isVisible());
        const std::map<std::string, std::pair<double, int64_t>> expected = {
            {"Cash", {28.25, doc->accounts->currencyOf(id["Cash"])}},
            {"Wallet", {7, euro}},
            {"Gold card", {3, doc->accounts->currencyOf(id["Gold card"])}},
            {"My cards", {3, doc->accounts->currencyOf(id["My cards"])}},  // its sub-account's
            {"Vacation", {0, doc->accounts->currencyOf(id["Vacation"])}},
        };
        for (const auto& [name, balance] : expected) {
            // Gold card is not at the top level, so the search for it falls through to the submenu
            // of My cards.
            QAction* item = itemNamed(picker.treeMenu(), QString::fromStdString(name));
            if (!item)
                item = itemNamed(*itemNamed(picker.treeMenu(), "My cards")->menu(),
                                 QString::fromStdString(name));
            QVERIFY2(item, name.c_str());
            const auto row = DrawnMenu::rowOf(item);
            // The raw number in the row and the formatted note are checked separately, so a wrong
            // balance can be told from a wrong currency.
            QCOMPARE(row->numberCells[TAccountSearchController::kBalanceCell], balance.first);
            QCOMPARE(picker.RowNote(*row), doc->FormatMoney(balance.first, balance.second,
                                                            moxel::Currencies::Symbol::kShown));
        }
        QVERIFY(picker.RowNote(*DrawnMenu::rowOf(itemNamed(picker.treeMenu(), "Wallet")))
                    .contains(QString::fromStdString(doc->currencies->get(euro).symbol)));
        // The menu is not opened again: the same row now gives an empty note, so the switch takes
        // effect when the note is asked for.
        picker.ShowBalance = false;
        QCOMPARE(picker.RowNote(*DrawnMenu::rowOf(itemNamed(picker.treeMenu(), "Cash"))),
                 QString());
    }

    // Closed accounts (the user does not show them) and entries the user may not view are
    // offered by no picker; what lies below one the user may not view takes its place.
    void pickersLeaveOutWhatTheUserMayNotSee() {
        moxel::User clerk;
        clerk.userName = "Clerk";
        clerk.setAccessRow(moxel::Permission::kAll, {1, 1, 1, 1, 1, 0, 0, 0});
        // The id given by the store has to be set on clerk before the access maps below are built,
        // because they are keyed by it.
        clerk.setId(doc->storage->addEntry(clerk));
        QVERIFY(clerk.id() != 0);
        const moxel::AccessRow none{0, 0, 0, 0, 0, 0, 0, 0};
        const moxel::AccessRow all{1, 1, 1, 1, 1, 0, 0, 0};

        moxel::Account closed;
        // Built by hand because the account() helper has no parameter for the closed flag.
        closed.accountName = "Closed box";
        closed.flags.closed = 1;
        doc->accounts->add(closed);
        account("Secret", 0, {{clerk.id(), none}});
        // The parent denies the clerk and the child allows him, which is the case where a row has
        // to move up to its hidden parent's place.
        account("Below secret", id["Secret"], {{clerk.id(), all}});
        category("Hidden", moxel::CategoryDirectory::kCategories, {{clerk.id(), none}});
        category("Seen below", id["Hidden"], {{clerk.id(), all}});
        // The switch comes after all the additions, so the entries are still added under the
        // fixture's own user and only the pickers below see the book as the clerk.
        doc->storage->setCurrentUser(std::make_shared<moxel::User>(clerk));

        // Flattens the whole tree, so a forbidden row would be noticed at any depth and not just
        // at the top level.
        const auto namesOf = [](const std::shared_ptr<moxel::Node>& tree) {
            std::vector<std::shared_ptr<moxel::Node>> rows;
            collectRows(*tree, rows);
            std::vector<QString> result;
            for (const auto& row : rows) result.push_back(PickerRows::DisplayName(*row));
            return result;
        };
        {
            kit::ButtonedEdit edit;
            edit.show();
            TAccountSearchController picker(&edit, nullptr, doc, 0);
            picker.DropDown();
            QTRY_VERIFY(picker.treeMenu().isVisible());
            QCOMPARE(namesOf(picker.tree()), (std::vector<QString>{"Cash", "Card", "My cards",
                                                                   "Gold card", "Vacation",
                                                                   "Below secret"}));
        }
        {
            kit::ButtonedEdit edit;
            edit.show();
            TCategorySearchController picker(&edit, nullptr, doc,
                                             moxel::CategoryDirectory::kCategories, 0, false);
            picker.DropDown();
            QTRY_VERIFY(picker.treeMenu().isVisible());
            // "Seen below" is sorted among the top categories by its own name, after Food and its
            // child, and not by that of its hidden parent.
            QCOMPARE(namesOf(picker.tree()), (std::vector<QString>{"Abuse", "business", "Food",
                                                                   "Car business",
                                                                   "Seen below"}));
        }
        kit::ButtonedEdit edit;
        QWidget container;
        edit.show();
        TFilterSearchController bar(&edit, &container, doc, nullptr, true, false);
        bar.ShowMenu(moxel::CategoryDirectory::kCategories);
        QTRY_VERIFY(bar.DirectoryMenu().isVisible());
        // names() reads only the top level of the menu, so finding "Seen below" here shows that it
        // really moved up.
        QCOMPARE(names(bar.DirectoryMenu()),
                 (std::vector<QString>{"Abuse", "business", "Food", "Seen below"}));
        bar.DirectoryMenu().close();
        QTest::keyClicks(&edit, "se");
        QTRY_VERIFY(bar.ListMenu().isVisible());
        // "Secret" and "Hidden" would break the rule in different ways: the first matches "se"
        // itself, so its absence shows that typed lists respect the access rights too.
        QCOMPARE(names(bar.ListMenu()), (std::vector<QString>{"Seen below", "Below secret"}));
    }

    void categoryPickerListsOneDirectoryAlphabeticallyWithNone() {
        kit::ButtonedEdit edit;
        QToolButton button;
        edit.show();
        TCategorySearchController picker(&edit, &button, doc, moxel::CategoryDirectory::kCategories,
                                         0, true);
        std::vector<int64_t> selected;
        picker.OnSelect = [&selected](int64_t chosen) { selected.push_back(chosen); };
        // The one button has two roles, and its tooltip tells which: "Add" while nothing is
        // chosen, "Clear" once there is a choice.
        QCOMPARE(button.toolTip(), QString("Add"));
        picker.DropDown();
        QTRY_VERIFY(picker.treeMenu().isVisible());
        // Kept for the end of the test, where "none" is triggered after the menu has closed; an
        // action can be triggered without its menu being visible.
        const auto items = picker.treeMenu().actions();
        QCOMPARE(items[0]->text(), QString("none"));
        QVERIFY(items[1]->isSeparator());
        // Sorted without regard to case, and names() has left out "none" and the separator. Bob is
        // missing because he belongs to the payees.
        QCOMPARE(names(picker.treeMenu()), (std::vector<QString>{"Abuse", "business", "Food"}));
        QCOMPARE(names(*itemNamed(picker.treeMenu(), "Food")->menu()),
                 (std::vector<QString>{"Food", "Car business"}));

        itemNamed(picker.treeMenu(), "business")->trigger();
        QCOMPARE(selected, std::vector<int64_t>{id["business"]});
        QCOMPARE(button.toolTip(), QString("Clear"));
        button.click();
        QCOMPARE(selected.back(), int64_t{0});
        QCOMPARE(edit.text(), QString());

        // "none": the grey placeholder, the button clears, nothing is reported.
        items[0]->trigger();
        QCOMPARE(edit.placeholderText(), QString("none"));
        // The two reports are the pick of business and the 0 from the button; "none" added no
        // third.
        QCOMPARE(selected.size(), size_t{2});
        QCOMPARE(button.toolTip(), QString("Clear"));
    }

    void loanPickerListsUnpaidLoansAndReportsAClear() {
        // "Car paid" begins with the typed text, so only its isPaid flag can keep it out of the
        // list.
        moxel::Loan paid, car, old, scary;
        paid.title = "Car paid";
        paid.isPaid = 1;
        car.title = "Car";
        old.title = "Old car";
        scary.title = "Scary";
        // Looping over pointers writes the ids back into the named loans, which the checks on
        // old.id() need; a loop over copies would leave them unset.
        for (moxel::Loan* loan : {&paid, &car, &old, &scary})
            loan->setId(doc->storage->addEntry(*loan));
        kit::ButtonedEdit edit;
        QToolButton clear;
        edit.show();
        TLoanSearchController picker(&edit, &clear, doc, 0);
        // Both callbacks write to one list, so the test sees their order as well as their number.
        std::vector<QString> calls;
        picker.OnSelect = [&calls](int64_t chosen) { calls.push_back(QString::number(chosen)); };
        picker.OnCleared = [&calls] { calls.push_back("cleared"); };
        QTest::keyClicks(&edit, "car");
        QTRY_VERIFY(picker.listMenu().isVisible());
        // The text "car" begins the first title, begins a later word in the second and lies inside
        // "Scary".
        QCOMPARE(names(picker.listMenu()), (std::vector<QString>{"Car", "Old car", "Scary"}));
        picker.listMenu().actions()[1]->trigger();
        QCOMPARE(calls, std::vector<QString>{QString::number(old.id())});
        QCOMPARE(edit.text(), QString("Old car"));
        clear.click();
        // One click on the clear button calls OnCleared first and then OnSelect with 0.
        QCOMPARE(calls, (std::vector<QString>{QString::number(old.id()), "cleared", "0"}));
    }

    void currencyPickerShowsNoneThenTheCodeOfThePick() {
        QToolButton speed;
        QPushButton button;
        speed.show();
        TCurrencySearchController onList(&speed, doc, 0, true);
        QCOMPARE(speed.text(), QString("none"));
        // Starts at -1, a value no pick gives, so a callback that never came cannot pass for one
        // that reported 0.
        int64_t chosen = -1;
        onList.OnSelect = [&chosen](int64_t c) { chosen = c; };
        speed.click();
        QTRY_VERIFY(onList.treeMenu().isVisible());
        const auto items = onList.treeMenu().actions();
        QVERIFY(!items.isEmpty());
        // Currencies form a flat list: no item opens a submenu.
        for (const QAction* item : items) QVERIFY(!item->menu());
        const auto row = DrawnMenu::rowOf(items[0]);
        items[0]->trigger();
        QCOMPARE(chosen, row->id);
        const moxel::Currency currency = doc->currencies->get(row->id);
        QCOMPARE(speed.text(), QString::fromStdString(currency.code));

        // With false as the last argument and a currency given from the start, the button shows
        // the display name, where the picker above shows the code.
        TCurrencySearchController inEditor(&button, doc, row->id, false);
        QCOMPARE(button.text(), QString::fromStdString(currency.displayName));
    }

    void descriptionSuggestionsAreLimitedAndOrdered() {
        const int64_t food = id["Food"];
        // An expense has only a source account and an income only a destination, and that is the
        // difference the kind filter works on.
        const auto add = [this](const std::string& text, int64_t category, bool expense = true) {
            moxel::Transaction t;
            t.description = text;
            t.categoryId = category;
            if (expense)
                t.sourceAccountId = id["Cash"];
            else
                t.destinationAccountId = id["Cash"];
            t.sourceAmount = t.destinationAmount = 1;
            QVERIFY(doc->transactions->add(t) != 0);
        };
        // Twenty-five entries are more than the twenty that are shown. The number is padded to two
        // digits so that order by text equals order by number; without padding "Tea 10" would come
        // before "Tea 2".
        for (int i = 0; i < 25; ++i)
            add(QString("Tea %1").arg(i, 2, 10, QChar('0')).toStdString(), 0);
        add("Green tea", 0);
        add("Steak", food);                 // offered only through its category's name
        add("Tea income", 0, false);        // not an expense
        add("Bistro", id["Car business"]);  // "te" inside a word only: not offered
        QLineEdit edit;
        edit.show();
        std::vector<std::shared_ptr<moxel::Node>> picks;
        TTransactionSearchController picker(&edit, doc,
                                            [&picks](auto row) { picks.push_back(row); });
        // Set before typing, so that the first match already leaves out "Tea income".
        picker.KindFilter = -3;
        QTest::keyClicks(&edit, "te");
        QTRY_VERIFY(picker.SuggestionMenu().isVisible());
        // Tea 00 to Tea 24 and "Green tea" make 26 matches. The list stops at twenty, so it ends
        // with Tea 19 and the rest are cut off.
        QCOMPARE(picker.SuggestionMenu().actions().size(), 20);
        QCOMPARE(picker.Suggestions().size(), size_t{20});
        QCOMPARE(picker.Suggestions().front()->name, std::string("Tea 00"));
        QCOMPARE(picker.Suggestions().back()->name, std::string("Tea 19"));

        edit.setText("fo");  // a category name
        // "fo" matches Food, the category of Steak. Bistro is in Car business, a child of Food,
        // and is not offered: only the transaction's own category name counts.
        QTRY_COMPARE(picker.Suggestions().size(), size_t{1});
        QCOMPARE(picker.Suggestions()[0]->name, std::string("Steak"));
        edit.setText("tea");
        // Read straight after setText() with no waiting, since a list this short is matched at
        // once on the main thread.
        const size_t shown = picker.Suggestions().size();
        QCOMPARE(shown, size_t{20});
        edit.setText(QString());
        QCOMPARE(picker.Suggestions().size(), shown);  // kept

        // "Green tea" was cut off by the limit for "tea"; a narrower text brings it within reach.
        edit.setText("green");
        picker.SuggestionMenu().actions()[0]->trigger();
        QCOMPARE(picks.size(), size_t{1});
        QCOMPARE(picks[0]->name, std::string("Green tea"));
        QCOMPARE(edit.text(), QString("Green tea"));

        // As a long list is, matched on a worker: the same rows, the category's name included.
        const size_t threshold = kit::SearchController::WorkerRows;
        // A threshold of 0 sends even this short list to a worker.
        kit::SearchController::WorkerRows = 0;
        edit.setText("fo");
        // The match now ends some time after setText() returns, so the rows may be read only once
        // isMatching() is false.
        QTRY_VERIFY(!picker.isMatching());
        QCOMPARE(picker.Suggestions().size(), size_t{1});
        QCOMPARE(picker.Suggestions()[0]->name, std::string("Steak"));
        edit.setText("te");
        QTRY_VERIFY(!picker.isMatching());
        QCOMPARE(picker.Suggestions().size(), size_t{20});
        QCOMPARE(picker.Suggestions().front()->name, std::string("Tea 00"));
        kit::SearchController::WorkerRows = threshold;
    }

    void filterBarAddsChipsFromCandidatesAndRemovesThem() {
        kit::ButtonedEdit edit;
        QWidget container;
        edit.show();
        int changes = 0;
        TFilterSearchController bar(
            &edit, &container, doc, [&changes] { ++changes; }, true, true);
        QTest::keyClicks(&edit, "bu");
        QTRY_VERIFY(bar.ListMenu().isVisible());
        // Begins with the text, then a later word; "Abuse" is not offered.
        QCOMPARE(names(bar.ListMenu()), (std::vector<QString>{"business", "Car business"}));
        bar.ListMenu().actions()[1]->trigger();
        // The pick has become a chip, so the typed text is removed and the box is ready for the
        // next search.
        QCOMPARE(edit.text(), QString());
        QCOMPARE(changes, 1);
        QCOMPARE(bar.GetFilters(), (moxel::FilterList{FilterItem(id["Car business"], 1, 0)}));

        bar.ShowMenu(moxel::CategoryDirectory::kPayees);
        QTRY_VERIFY(bar.DirectoryMenu().isVisible());
        QCOMPARE(names(bar.DirectoryMenu()), std::vector<QString>{"Bob"});
        bar.DirectoryMenu().actions()[0]->trigger();  // none
        bar.DirectoryMenu().actions()[0]->trigger();  // a duplicate
        // One change for Car business and one for the first "none"; the repeated "none" is not
        // counted.
        QCOMPARE(changes, 2);
        QCOMPARE(bar.Chips().back()->Caption(), QString("Payee"));
        // "None" is stored as item 0 with exclude set to 1, unlike an ordinary pick, which starts
        // with exclude at 0.
        QCOMPARE(bar.GetFilters().back(), FilterItem(0, moxel::FilterKind::kPayee, 1));

        bar.ShowAccountsMenu();
        QTRY_VERIFY(bar.AccountsMenu().isVisible());
        itemNamed(bar.AccountsMenu(), "Cash")->trigger();
        QCOMPARE(bar.GetFilters().size(), size_t{3});

        // Switching a chip flips its items; removing one leaves the others in order.
        bar.Chips()[0]->ToggleExclude();
        QCOMPARE(bar.GetFilters()[0].exclude, uint8_t{1});
        bar.Chips()[1]->BtDeleteClick();
        // The five changes are the three chips added, the switch of the first chip and the removal
        // of the second.
        QCOMPARE(changes, 5);
        // The payee chip at index 1 is gone, and Car business keeps its switched exclude value.
        QCOMPARE(bar.GetFilters(), (moxel::FilterList{FilterItem(id["Car business"], 1, 1),
                                                      FilterItem(id["Cash"], 0, 0)}));
        bar.AddFilter(id["Cash"], moxel::FilterKind::kAccount, 0, "Cash", 0, 0);
        QCOMPARE(changes, 5);  // a duplicate makes no chip and no callback
        bar.Clear();
        QVERIFY(bar.GetFilters().empty());
        QCOMPARE(changes, 6);
        bar.Clear();
        // Clear() calls back even when there was nothing to remove, so the count still goes up.
        QCOMPARE(changes, 7);
    }

    // The filter box's right button drops the kinds down while the box is empty and clears it
    // while it holds text, and shows that picture, not another list's picture at that place.
    void filterBarRightButtonShowsDropDownOrClear() {
        kit::ButtonedEdit edit;
        QWidget container;
        edit.setRightButton("drop-down", true);
        edit.show();
        // The keys below go to whichever widget has the focus, so the edit must really have it
        // before the first one is sent.
        edit.activateWindow();
        edit.setFocus();
        QTRY_VERIFY(edit.hasFocus());
        TFilterSearchController bar(&edit, &container, doc, nullptr, true, false);
        // QIcon has no comparison of its own, so icons are compared by the pixels they draw at one
        // fixed size.
        const auto picture = [](const QIcon& icon) { return icon.pixmap(18).toImage(); };
        const auto named = [&picture](const char* name) {
            return picture(Utils::GetNamedImages()->icon(name));
        };
        // If the two pictures were equal, for instance because both were empty, the comparisons
        // below would pass whatever the button showed.
        QVERIFY(named("clear") != named("drop-down"));
        // The text goes "z", "zq", "z", empty, "z". The first Backspace leaves a letter, so the
        // picture must stay "clear"; only the second one empties the box and brings back
        // "drop-down".
        for (const auto& [key, shown] : std::vector<std::pair<int, const char*>>{
                 {Qt::Key_Z, "clear"}, {Qt::Key_Q, "clear"}, {Qt::Key_Backspace, "clear"},
                 {Qt::Key_Backspace, "drop-down"}, {Qt::Key_Z, "clear"}}) {
            // The focus widget is looked up again for each key, because a list that opens while
            // typing may take the focus.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
            QCOMPARE(picture(edit.rightButton()->icon()), named(shown));
        }
    }

    void filterBarSavedSetsAndStaleness() {
        moxel::FiltersSet set;
        set.title = "Trips";
        set.filters = {FilterItem(id["Food"], 1, 1), FilterItem(id["Cash"], 0, 0)};
        const int64_t setId = doc->budgets->addFiltersSet(set);
        kit::ButtonedEdit edit;
        QWidget container;
        edit.show();
        // The false leaves accounts out of this bar, which the check on the accounts menu relies
        // on.
        TFilterSearchController bar(&edit, &container, doc, nullptr, false, true);
        bar.ShowFiltersSetsMenu();
        QTRY_VERIFY(bar.FiltersSetsMenu().isVisible());
        bar.FiltersSetsMenu().actions()[0]->trigger();
        bar.FiltersSetsMenu().actions()[0]->trigger();
        // The set was triggered twice, but a set that is already there makes no second chip.
        QCOMPARE(bar.Chips().size(), 1);
        QCOMPARE(bar.Chips()[0]->IconId, setId);
        QCOMPARE(bar.Chips()[0]->Exclude, uint8_t{0});
        // One chip stands for the whole set, and GetFilters() gives its two conditions in their
        // stored order. The chip's own Exclude of 0 leaves the exclude value of Food at 1.
        QCOMPARE(bar.GetFilters(), set.filters);
        // A condition inside the saved set cannot become a chip of its own.
        bar.AddFilter(id["Cash"], moxel::FilterKind::kAccount, 0, "Cash", 0, 0);
        // Cash is already covered by Trips, so the number of chips stays at one.
        QCOMPARE(bar.Chips().size(), 1);
        // Without accounts the accounts menu does nothing.
        bar.ShowAccountsMenu();
        QVERIFY(!bar.AccountsMenu().isVisible());

        // A new category makes the stored trees stale: the next menu loads again and shows it.
        category("Zoo", moxel::CategoryDirectory::kCategories);
        bar.ShowMenu(moxel::CategoryDirectory::kCategories);
        QTRY_VERIFY(bar.DirectoryMenu().isVisible());
        // The bar has existed since before Zoo was added, so finding it shows that the rows were
        // loaded anew.
        QVERIFY(itemNamed(bar.DirectoryMenu(), "Zoo"));
    }
};

QTEST_MAIN(PickersTest)
#include "PickersTest.moc"
