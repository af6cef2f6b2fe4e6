// The user picker, the entry access restrictions dialog, the user permissions dialog and the
// user editor, driven as a user would over a real book.

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "ShellFixture.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "kit/ButtonedEdit.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/Worker.h"
#include "store/AccessRights.h"
#include "store/VersionHistory.h"
#include "ui/pickers/PickerRows.h"
#include "ui/users/FormAccessRestrictions.h"
#include "ui/users/FormEditUser.h"
#include "ui/users/FormUserPermissions.h"
#include "ui/users/RightsTable.h"
#include "ui/users/UserSearchController.h"

namespace {

// Collects the display names in menu order. An item that rowOf maps to no row is passed over, so
// comparisons cover just the drawn rows.
std::vector<QString> names(const QMenu& menu) {
    std::vector<QString> result;
    for (const QAction* item : menu.actions())
        if (auto row = kit::DrawnMenu::rowOf(item))
            result.push_back(PickerRows::DisplayName(*row));
    return result;
}

// The row starts zeroed, so flags left out at the end are 0: row({1, 1, 1, 1, 0}) gives 1, 1, 1,
// 1, 0, 0, 0, 0. The index isn't checked, so the list must not be longer than an AccessRow.
moxel::AccessRow row(std::initializer_list<uint8_t> bytes) {
    moxel::AccessRow r{};
    size_t i = 0;
    for (uint8_t b : bytes) r[i++] = b;
    return r;
}

// Full rights. As the tests below read a row, index 0 is access, 1 creating, 2 editing, 3 deleting
// and 4 changing permissions; the last three flags keep their value through all the clicks made
// here.
constexpr moxel::AccessRow kAll{1, 1, 1, 1, 1, 1, 1, 1};

// A modal handler from a body that may fail the test (QVERIFY returns from it) and the result
// the dialog then gets.
std::function<int(QDialog&)> answer(std::function<void(QDialog&)> body,
                                    int result = QDialog::Accepted) {
    // QVERIFY expands to a bare return, which a lambda returning int can't hold, so the checks
    // live in a void body. A failed check ends just that body: the result is still handed to the
    // dialog, and the test function runs on after Execute.
    return [body = std::move(body), result](QDialog& dialog) {
        body(dialog);
        return result;
    };
}

}  // namespace

// Each test gets a new document with the built-in user logged in, adds the users it needs, and
// then opens a dialog. Execute is modal, so what happens inside the dialog is queued beforehand
// with setNextModalHandler and runs while Execute is on the stack. The checks after Execute look
// at what the dialog returned or what the store holds. Loading of picker rows happens on workers,
// hence the waiting checks and the wait in cleanup.
class UserDialogsTest : public QObject, public ShellFixture {
    Q_OBJECT

    std::shared_ptr<TDocument> doc;

    // Stores a user with the rights of the current user and returns its id. Parent 0 puts it at
    // the top level. An empty password is not set at all, so such a user has none. Call it before
    // switching to a restricted user, since the store checks the rights of whoever is logged in.
    int64_t addUser(const std::string& name, int64_t parent = 0,
                    const moxel::EntryAccessMap& rights = {{moxel::Permission::kAll, kAll}},
                    const std::string& password = {}) {
        moxel::User user;
        user.userName = name;
        user.setParentId(parent);
        user.setAccess(rights);
        if (!password.empty())
            user.setPassword(password);
        return doc->users->add(user);
    }

  private slots:
    void initTestCase() { initProgram(); }

    // Qt Test runs this before each test function and cleanup after it, so no users, rights or
    // undo steps carry over between tests.
    void init() {
        initHome();
        doc = std::make_shared<TDocument>();
        // New is expected to return Ok although the template's content is plain text and no
        // database.
        writeFile(path("template.txt"), "no database");
        QVERIFY(doc->New(path("template.txt")) == moxel::DbResult::Ok);
        doc->setCurrentUser(moxel::FixedId::kAdministrator);
    }

    void cleanup() {
        // Loads started by a picker run on worker threads and may still be using the document, so
        // they have to finish before it is released. On a timeout QVERIFY returns, and neither the
        // document nor the home directory is taken away under a running load.
        QVERIFY(kit::Worker::waitForIdle(10000));
        doc.reset();
        cleanupHome();
    }

    // --- the user picker ---

    void pickerListsPrefixThenWordThenOtherMatches() {
        // For "an": Anna starts with it, Dan Anders has a later word that does, Joanne and Ivan
        // merely contain it, and Bob lacks it and must not be listed. Ivan is added before Joanne
        // yet expected after her, so the order added doesn't decide.
        for (const char* name : {"Anna", "Ivan", "Joanne", "Dan Anders", "Bob"}) addUser(name);
        // The same list is expected for three spellings, so matching must ignore case.
        for (const QString typed : {"an", "AN", "An"}) {
            kit::ButtonedEdit edit;
            // The picker holds a pointer to the edit, so it is declared after it and destroyed
            // first. A new pair for each spelling keeps text and rows of the previous round out.
            TUserSearchController picker(&edit, nullptr, doc, 0);
            edit.show();
            QTest::keyClicks(&edit, typed);
            // The matches come from a background load, so the check spins the event loop until the
            // menu appears.
            QTRY_VERIFY(picker.listMenu().isVisible());
            QCOMPARE(names(picker.listMenu()),
                     (std::vector<QString>{"Anna", "Dan Anders", "Joanne", "Ivan"}));
            picker.listMenu().close();
        }
    }

    void pickerTreeMenuStartsWithAllOnceAndReportsItsChoice() {
        const int64_t family = addUser("Family");
        const int64_t anna = addUser("Anna", family);
        kit::ButtonedEdit edit;
        TUserSearchController picker(&edit, nullptr, doc, 0);
        // Set before the first load is asked for, so that the menu is already filled with the
        // extra item.
        picker.ShowAllItem = true;
        std::vector<int64_t> chosen;
        picker.OnSelect = [&](int64_t id) { chosen.push_back(id); };
        edit.show();
        // Two loads asked for at once: the menu is filled once.
        picker.requestLoad(kit::SearchController::kTypeAhead);
        picker.DropDown();
        QTRY_VERIFY(picker.treeMenu().isVisible());
        // Dropping the data and opening again makes the picker fill its menu a second time. The
        // count of one below then proves that the old items, the \"All\" item included, were
        // cleared and not added to.
        picker.resetData();
        picker.treeMenu().close();
        picker.DropDown();
        QTRY_VERIFY(picker.treeMenu().isVisible());
        // A copy of the list, but of plain pointers: the items must not be rebuilt before the last
        // trigger below.
        const auto items = picker.treeMenu().actions();
        QCOMPARE(std::count_if(items.begin(), items.end(),
                               [](QAction* a) { return a->objectName() == "AllItem"; }),
                 1);
        QCOMPARE(items.front()->text(), QString("All"));
        // A user with child users opens a submenu that starts with the user itself.
        QAction* familyItem = nullptr;
        // Looks through the top level only, where Family must be because it has no parent.
        for (QAction* item : items)
            if (auto r = kit::DrawnMenu::rowOf(item); r && r->id == family)
                familyItem = item;
        QVERIFY(familyItem && familyItem->menu());
        QCOMPARE(kit::DrawnMenu::rowOf(familyItem->menu()->actions().front())->id, family);
        // The submenu holds Family itself first and its child Anna last, so the last item is Anna.
        familyItem->menu()->actions().back()->trigger();
        // The edit shows the bare name, while the tooltip carries the path from the top, which
        // tells users of the same name apart.
        QCOMPARE(edit.text(), QString("Anna"));
        QCOMPARE(edit.toolTip(), QString("Family > Anna"));
        // Choosing \"All\" reports id 0 and empties the edit, so the two triggers leave anna, 0 in
        // the list of choices.
        items.front()->trigger();
        QCOMPARE(chosen, (std::vector<int64_t>{anna, 0}));
        QVERIFY(edit.text().isEmpty());
    }

    void pickerGoneBeforeItsLoadEndsHearsNothing() {
        addUser("Anna");
        kit::ButtonedEdit edit;
        bool called = false;
        {
            // The inner scope destroys the picker straight after the load was requested, while the
            // edit and the flag that its callback refers to live on.
            TUserSearchController picker(&edit, nullptr, doc, 0);
            picker.OnSelect = [&](int64_t) { called = true; };
            picker.DropDown();
        }
        // The order matters: first the load has to end, then processEvents delivers what it may
        // have posted to the main thread. Checking the flag before both would prove nothing, as a
        // late call could still be on its way.
        QVERIFY(kit::Worker::waitForIdle(10000));
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }

    // --- the entry access restrictions dialog ---

    void accessRestrictionsAddUsersAndAllAndLeaveTheBuiltInUserOut() {
        const int64_t anna = addUser("Anna");
        const int64_t bob = addUser("Bob");
        // The built-in user is part of the input on purpose: it must be shown in the table and yet
        // be missing from the result. Bob's partial row checks that untouched rows come back as
        // given.
        const moxel::EntryAccessMap given = {{moxel::FixedId::kAdministrator, kAll},
                                             {bob, row({1, 0, 0, 0, 0, 1, 1, 1})}};
        TFormAccessRestrictions dialog(nullptr);
        kit::setNextModalHandler(answer(
            [&](QDialog&) {
                TRightsTable& table = *dialog.TreeView;
                // The built-in user: greyed ticks that do not change.
                QVERIFY(table.isFixed(moxel::FixedId::kAdministrator));
                QCOMPARE(table.checkStateOf(moxel::FixedId::kAdministrator, 27), Qt::Checked);
                // The click goes to the table directly, and the fixed row must ignore it: the tick
                // is still there afterwards.
                table.clickCell(moxel::FixedId::kAdministrator, 30);
                QCOMPARE(table.checkStateOf(moxel::FixedId::kAdministrator, 30), Qt::Checked);
                // A new user row has every flag; choosing it again adds nothing.
                dialog.OnUserSelected(anna);
                dialog.OnUserSelected(anna);
                // Id 0 stands for all users here. Choosing it twice must add one row, as with
                // Anna.
                dialog.OnUserSelected(0);
                dialog.OnUserSelected(0);
                // Four rows: the built-in user and Bob from the input, then Anna and \"All\", each
                // chosen twice but added once.
                QCOMPARE(table.rows().size(), size_t{4});
                QCOMPARE(table.checkStateOf(anna, 30), Qt::Checked);
                QCOMPARE(table.checkStateOf(0, 638), Qt::Checked);
                // The user field is emptied after a choice, ready for the next one.
                QVERIFY(dialog.EdUser->text().isEmpty());
                // Editing off takes the change-permissions right with it.
                table.clickCell(anna, 27);
                QCOMPARE(table.checkStateOf(anna, 27), Qt::Unchecked);
                dialog.BtOk->click();
            },
            QDialog::Accepted));
        QVERIFY(dialog.Execute(doc, given));
        // Read after Execute has returned true; the dialog object outlives its modal run and keeps
        // the edited map.
        const moxel::EntryAccessMap result = dialog.GetRestrictions();
        QVERIFY(!result.count(moxel::FixedId::kAdministrator));
        // Anna began with eight ones. The single click on column 27 cleared editing at index 2,
        // and with it creating at index 1 and changing permissions at index 4; access, deleting
        // and the last three flags stay.
        QCOMPARE(result.at(anna), row({1, 0, 0, 1, 0, 1, 1, 1}));  // create follows edit
        QCOMPARE(result.at(0), kAll);
        QCOMPARE(result.at(bob), row({1, 0, 0, 0, 0, 1, 1, 1}));
    }

    void accessRestrictionsEmptyDeletedAndCancelled() {
        const int64_t anna = addUser("Anna");
        TFormAccessRestrictions dialog(nullptr);
        kit::setNextModalHandler(answer(
            [&](QDialog&) {
                // The delete button acts on the current row, so one has to be made current first.
                // The button is enabled some time after that, hence the waiting check; a click on
                // a disabled button would do nothing.
                dialog.TreeView->setCurrentIndex(dialog.TreeView->nodes().indexOfId(anna));
                QTRY_VERIFY(dialog.BtDelete->isEnabled());
                dialog.BtDelete->click();
            },
            QDialog::Accepted));
        QVERIFY(dialog.Execute(doc, {{anna, kAll}}));
        // An empty map is a valid, accepted result. It is told from a cancelled dialog by what
        // Execute returns: true here, false for the second dialog, which got the same input.
        QVERIFY(dialog.GetRestrictions().empty());

        TFormAccessRestrictions cancelled(nullptr);
        kit::setNextModalHandler(answer([](QDialog&) {}, QDialog::Rejected));
        QVERIFY(!cancelled.Execute(doc, {{anna, kAll}}));
    }

    // The lock button of an entry editor: the directory's change-permissions right and the
    // entry's own restriction for the user both count; the store refuses a map changed without.
    void restrictionsChangeOnlyWithTheRightToChangePermissions() {
        moxel::Account account;
        account.accountName = "Safe";
        const int64_t safe = doc->accounts->add(account);
        // The row names five flags and the other three become 0. The zero at index 4 is what
        // matters: the clerk may edit accounts but not change permissions.
        const int64_t clerk =
            addUser("Clerk", 0, {{moxel::Permission::kAll, row({1, 1, 1, 1, 0})}});
        const int64_t boss = addUser("Boss", 0, {{moxel::Permission::kAll, kAll}});
        moxel::Account stored = doc->accounts->GetAccount(safe);
        // Boss has the right to change permissions from the directory, but this entry's own row
        // for Boss has 0 at index 4. The entry is stored while the built-in user is still logged
        // in.
        stored.setAccess({{boss, row({1, 1, 1, 1, 0, 1, 1, 1})}});
        QVERIFY(doc->accounts->update(stored));

        QVERIFY(doc->setCurrentUser(clerk));
        stored = doc->accounts->GetAccount(safe);
        QVERIFY(!TFormAccessRestrictions::CanChange(*doc, stored));
        // An empty map would lift the restriction, which counts as changing it. The clerk's update
        // must be refused as a whole, so the stored entry still has its one row afterwards.
        stored.setAccess({});
        QVERIFY(!doc->accounts->update(stored));
        QCOMPARE(doc->accounts->GetAccount(safe).access().size(), size_t{1});

        QVERIFY(doc->setCurrentUser(boss));
        QVERIFY(!TFormAccessRestrictions::CanChange(*doc, doc->accounts->GetAccount(safe)));
        moxel::Account fresh;
        // An account that was never stored has no restriction of its own, so the directory right
        // of Boss decides alone and allows the change.
        QVERIFY(TFormAccessRestrictions::CanChange(*doc, fresh));
    }

    // --- the user permissions dialog ---

    void permissionsTableTogglesOnlyOfferedCells() {
        TFormUserPermissions dialog(nullptr);
        moxel::EntryAccessMap rights;
        // One full row for each known directory, so the table has to show them all. The extra id
        // 777 names no directory, and its alternating flags would reveal it if the dialog tidied
        // them up.
        for (const auto& directory : moxel::permissionIds()) rights[directory.id] = kAll;
        rights[777] = row({1, 0, 1, 0, 1, 1, 1, 1});
        kit::setNextModalHandler(answer(
            [&](QDialog&) {
                TRightsTable& table = *dialog.TreeView;
                std::vector<int64_t> order;
                for (const auto& r : table.rows()) order.push_back(r.id);
                // Rows come in ascending order of id, with the unknown 777 sorted in between 630
                // and 1057 and neither dropped nor moved to the end.
                QCOMPARE(order,
                         (std::vector<int64_t>{1, 45, 55, 59, 406, 409, 415, 630, 777, 1057, 1081,
                                               1083, 1084, 1099, 1223, 2000, 18000, 19000}));
                using namespace moxel::RightColumn;
                // "Access" off on Loans clears the row; "Deleting" on sets "Access" again.
                table.clickCell(415, kAccess);
                // Without access the other rights mean nothing, so one click must clear all five
                // columns.
                for (int tag : {kAccess, kCreating, kEditing, kDeleting, kPermissions})
                    QCOMPARE(table.checkStateOf(415, tag), Qt::Unchecked);
                table.clickCell(415, kDeleting);
                QCOMPARE(table.checkStateOf(415, kDeleting), Qt::Checked);
                QCOMPARE(table.checkStateOf(415, kAccess), Qt::Checked);
                // Exchange rates offer editing only; the other cells have no box and take no click.
                QVERIFY(!table.checkStateOf(1083, kAccess));
                // This click must be ignored, as the cell has no box. The next one, on editing, is
                // the only one that may change this row.
                table.clickCell(1083, kCreating);
                table.clickCell(1083, kEditing);
                QCOMPARE(table.checkStateOf(1083, kEditing), Qt::Unchecked);
                // An id that is no directory: no name, no boxes, no change.
                QVERIFY(TFormUserPermissions::DirectoryName(777).isEmpty());
                QVERIFY(!table.checkStateOf(777, kEditing));
                table.clickCell(777, kEditing);
            },
            QDialog::Accepted));
        QVERIFY(dialog.Execute(doc, rights));
        const moxel::EntryAccessMap result = dialog.GetPermissions();
        // From eight ones: access off sets the first five flags to 0, then deleting on sets index
        // 3 and index 0 again. The last three have no column clicked here and stay 1.
        QCOMPARE(result.at(415), row({1, 0, 0, 1, 0, 1, 1, 1}));
        // Index 1 is still 1 because the click on creating was ignored; only editing at index 2
        // was cleared.
        QCOMPARE(result.at(1083), row({1, 1, 0, 1, 1, 1, 1, 1}));
        // Rights under an id the dialog can't name must survive the round trip unchanged, or
        // saving a user would silently lose them.
        QCOMPARE(result.at(777), rights[777]);
        QCOMPARE(TFormUserPermissions::DirectoryName(1083), QString("Currency exchange rates"));
    }

    void permissionsAddFromTheMenuAndStartEmpty() {
        TFormUserPermissions dialog(nullptr);
        kit::setNextModalHandler(answer(
            [&](QDialog&) {
                QVERIFY(dialog.TreeView->rows().empty());
                QCOMPARE(dialog.DirectoriesMenu->actions().at(1)->isSeparator(), true);
                // The first item adds a row with all flags set. Triggered a second time it must
                // find that row and add none, so the result has one entry. Its key is 1, unlike
                // the access restrictions above, where \"All\" is id 0.
                dialog.DirectoriesMenu->actions().front()->trigger();  // "All"
                dialog.DirectoriesMenu->actions().front()->trigger();
            },
            QDialog::Accepted));
        QVERIFY(dialog.Execute(doc, {}));
        QCOMPARE(dialog.GetPermissions(), (moxel::EntryAccessMap{{1, kAll}}));
    }

    // --- the user editor ---

    void newUserBelowItsParentWithTheDefaultRights() {
        const int64_t family = addUser("Family");
        TFormEditUser editor(nullptr);
        // The parent is handed over before Execute, which fills the fields. It belongs to the case
        // of id 0, a new user.
        editor.NewUserParentId = family;
        kit::setNextModalHandler(answer(
            [&](QDialog&) {
                // A user not yet stored has no log to open, but its rights can already be set.
                QVERIFY(!editor.BtActionLog->isEnabled());
                QVERIFY(editor.BtLock->isEnabled());
                QCOMPARE(editor.EdParent->text(), QString("Family"));
                QVERIFY(editor.EdPassword->text().isEmpty());
                editor.EdName->setText("Anna");
                editor.EdPassword->setText("secret");
                editor.BtOk->click();
            },
            QDialog::Accepted));
        editor.Execute(doc, 0);
        moxel::User anna;
        // Execute isn't asked for the new id, so the user is looked up by name and copied out of
        // the list. If none matches, the default user stays and the id check below fails.
        for (const auto& user : doc->users->list())
            if (user->userName == "Anna")
                anna = *user;
        QVERIFY(anna.id() > 0);
        QCOMPARE(anna.parentId(), family);
        // The typed text must not be stored as it is: the stored value is a hash, and the plain
        // password still verifies against it.
        QVERIFY(moxel::User::isHashedPassword(anna.storedPassword()));
        QVERIFY(doc->users->checkPassword(anna.id(), "secret"));
        // The rights were never touched in the dialog, so these are the defaults of a new user:
        // for the action log the first five flags are 0. The lookup throws if the defaults lack
        // that row.
        QCOMPARE(anna.access().at(moxel::Permission::kActionLog), row({0, 0, 0, 0, 0, 1, 1, 1}));
    }

    void passwordFieldStartsEmptyAndKeepsTheStoredOne() {
        const int64_t anna = addUser("Anna", 0, {{1, kAll}}, "old secret");
        // Taken before the loop, to prove in the first case that an untouched password keeps its
        // exact stored value and isn't hashed anew.
        const std::string stored = doc->users->get(anna).storedPassword();
        struct Case {
            const char* typed;
            bool remove;
            const char* verifies;  // nullptr: no password afterwards
        };
        // The cases run in this order on one user: an empty field keeps \"old secret\", typing
        // replaces it with \"new secret\", and the check box then removes that one. The last case
        // needs a password still to be there, so it must not come first.
        for (const Case c : {Case{"", false, "old secret"}, Case{"new secret", false, "new secret"},
                             Case{"", true, nullptr}}) {
            TFormEditUser editor(nullptr);
            kit::setNextModalHandler(answer(
                [&](QDialog&) {
                    // Never the stored value, not even its hash.
                    QVERIFY(editor.EdPassword->text().isEmpty());
                    editor.EdPassword->setText(c.typed);
                    editor.CBNoPassword->setChecked(c.remove);
                    // Changes another field too, so that the comment read back shows that the save
                    // took place even where the password is to stay.
                    editor.EdComment->setPlainText("checked");
                    editor.BtOk->click();
                },
                QDialog::Accepted));
            editor.Execute(doc, anna);
            const moxel::User after = doc->users->get(anna);
            QCOMPARE(after.comment, std::string("checked"));
            if (c.verifies)
                QVERIFY(doc->users->checkPassword(anna, c.verifies));
            else
                QVERIFY(!after.hasPassword());
            if (std::string(c.typed).empty() && !c.remove)
                QCOMPARE(after.storedPassword(), stored);
        }
    }

    void builtInUserKeepsItsSwitchesOff() {
        TFormEditUser editor(nullptr);
        kit::setNextModalHandler(answer(
            [&](QDialog&) {
                QVERIFY(!editor.CBDisabled->isEnabled());
                QVERIFY(!editor.CBReadOnly->isEnabled());
                QVERIFY(!editor.BtLock->isEnabled());
                // setChecked works on a disabled box as well, so this puts the editor in a state
                // no mouse click could reach. Saving must leave both flags at 0 even then, or the
                // built-in user could be locked out of the book.
                editor.CBDisabled->setChecked(true);
                editor.CBReadOnly->setChecked(true);
                editor.BtOk->click();
            },
            QDialog::Accepted));
        editor.Execute(doc, moxel::FixedId::kAdministrator);
        const moxel::User admin = doc->users->get(moxel::FixedId::kAdministrator);
        QCOMPARE(admin.blocked, uint8_t{0});
        QCOMPARE(admin.readOnly, uint8_t{0});
    }

    void parentCannotBeTheUserOrItsDescendant() {
        const int64_t family = addUser("Family");
        const int64_t anna = addUser("Anna", family);
        const int64_t other = addUser("Other");
        TFormEditUser editor(nullptr);
        kit::setNextModalHandler(answer(
            [&](QDialog&) {
                // Picks a parent as a user would: opens the menu of the field, waits for the load
                // to fill it, and searches it depth first for the id. A failed check inside ends
                // this lambda only, not the test body.
                auto pick = [&](int64_t id) {
                    editor.EdParent->setFocus();
                    editor.EdParent->rightButtonClicked();
                    QTRY_VERIFY(editor.EdParent->findChild<QMenu*>() != nullptr);
                    QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
                    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                    std::vector<QMenu*> menus{menu};
                    while (!menus.empty()) {
                        QMenu* m = menus.back();
                        menus.pop_back();
                        for (QAction* item : m->actions()) {
                            // An item with a submenu is opened, not triggered. The submenu repeats
                            // that user as its first item, so users with children are still found.
                            if (item->menu()) {
                                menus.push_back(item->menu());
                                continue;
                            }
                            if (auto r = kit::DrawnMenu::rowOf(item); r && r->id == id) {
                                item->trigger();
                                // trigger() runs the action without closing the popup, which would
                                // otherwise be the active popup in the next call.
                                menu->close();
                                return;
                            }
                        }
                    }
                    QFAIL("no such user in the menu");
                };
                // The menu does offer Anna, who is below Family; the refusal comes on choosing
                // her. Taking her as parent would close a ring: Family under Anna under Family.
                pick(anna);  // a descendant
                QVERIFY(editor.EdParent->text().isEmpty());
                QCOMPARE(editor.WorkingUser().parentId(), int64_t{0});
                pick(other);
                QCOMPARE(editor.EdParent->text(), QString("Other"));
                editor.BtClearParent->click();
                QCOMPARE(editor.WorkingUser().parentId(), int64_t{0});
                // Chosen again after clearing, so that OK has a parent to save and the stored
                // value can be checked.
                pick(other);
                editor.BtOk->click();
            },
            QDialog::Accepted));
        editor.Execute(doc, family);
        QCOMPARE(doc->users->get(family).parentId(), other);
    }

    // A refusal of the model is said, with its reason; the dialog stays open with the input.
    void refusedSaveIsReportedAndTheDialogStays() {
        const int64_t reader = addUser("Reader", 0, {{1, row({1, 0, 0, 0, 0, 1, 1, 1})}});
        const int64_t mover = addUser("Mover", 0, {{1, row({1, 1, 1, 1, 0, 1, 1, 1})}});
        const int64_t target = addUser("Target");
        QVERIFY(doc->setCurrentUser(mover));
        // Counted after the users were added and before the attempts below. The same count at the
        // end proves that neither refused change left an undo step.
        const size_t undos = doc->storage->versionHistory().undoList().size();
        // The parent of a stored user is changed only with the right to change permissions.
        moxel::User moved = doc->users->get(reader);
        // Mover may edit users but has 0 at index 4. Changing the parent needs that right, so the
        // store refuses the update, and the editor below keeps the parent field disabled.
        moved.setParentId(target);
        QVERIFY(!doc->users->update(moved));
        TFormEditUser editor(nullptr);
        kit::setNextModalHandler(
            answer([&](QDialog&) { QVERIFY(!editor.EdParent->isEnabled()); }, QDialog::Rejected));
        editor.Execute(doc, reader);

        QVERIFY(doc->setCurrentUser(reader));
        TFormEditUser refused(nullptr);
        kit::setNextModalHandler(answer(
            [&](QDialog& shown) {
                refused.EdName->setText("Renamed");
                // The message box opens inside the click on OK, so its answer must be queued
                // first.
                kit::MessageBox::setNextAnswer(kit::Ok);
                // click() does nothing on a disabled button. Enabling it here makes sure that the
                // save reaches the store, whose refusal is what this test is about.
                refused.BtOk->setEnabled(true);
                refused.BtOk->click();
                QVERIFY(shown.isVisible());
            },
            QDialog::Rejected));
        refused.Execute(doc, target);
        QVERIFY(lastMessage().contains("can't be modified"));
        QCOMPARE(doc->users->get(target).userName, std::string("Target"));
        QCOMPARE(doc->storage->versionHistory().undoList().size(), undos);
    }

    void cancelKeepsTheStoredRights() {
        const int64_t anna = addUser("Anna", 0, {{1, kAll}});
        TFormEditUser editor(nullptr);
        kit::setNextModalHandler(answer(
            [&](QDialog&) {
                // The lock button opens the permissions dialog on top of the editor. The handler
                // of the editor is already running, so the one for the inner dialog is queued from
                // within it, just before the click.
                kit::setNextModalHandler(answer(
                    [](QDialog& permissions) {
                        auto& dialog = static_cast<TFormUserPermissions&>(permissions);
                        dialog.TreeView->clickCell(1, moxel::RightColumn::kEditing);
                    },
                    QDialog::Accepted));
                editor.BtLock->click();
                // Accepting the inner dialog changes the editor's working copy, where editing at
                // index 2 is now 0. The editor itself is then rejected, so the stored user must
                // still have 1 there.
                QCOMPARE(editor.WorkingUser().access().at(1)[2], uint8_t{0});
            },
            QDialog::Rejected));
        editor.Execute(doc, anna);
        QCOMPARE(doc->users->get(anna).access().at(1)[2], uint8_t{1});
    }
};

QTEST_MAIN(UserDialogsTest)
#include "UserDialogsTest.moc"
