// The users window as a user works with it: the tree, adding below the focused user, editing,
// deleting, moving users, undo and redo; and what it says and asks while the built-in user has no
// password.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "ShellFixture.h"
#include "kit/ButtonedEdit.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/Worker.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "store/VersionHistory.h"
#include "ui/users/FormEditUser.h"
#include "ui/users/FormUsers.h"

namespace {

constexpr moxel::AccessRow kAll{1, 1, 1, 1, 1, 1, 1, 1};
// As kAll but with 0 at index 4, the right to change permissions.
constexpr moxel::AccessRow kNoPermissions{1, 1, 1, 1, 0, 1, 1, 1};

// The default result is Rejected here, as most handlers for the window itself end by closing it;
// editors that should save pass Accepted.
std::function<int(QDialog&)> answer(std::function<void(QDialog&)> body,
                                    int result = QDialog::Rejected) {
    return [body = std::move(body), result](QDialog& dialog) {
        body(dialog);
        return result;
    };
}

// The names of the rows as shown, depth first, indented by level.
QStringList shownTree(const kit::NodeTreeView& view) {
    QStringList rows;
    // A lambda can't call itself by name, so it goes through a std::function captured by
    // reference. Each row is added before its children, which gives the depth-first order.
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
        for (int r = 0; r < view.model()->rowCount(parent); ++r) {
            const QModelIndex index = view.model()->index(r, 0, parent);
            const moxel::Node* row = view.nodes().row(index);
            const auto cell = row->textCells.find(46);
            // Two spaces for each level: \"Family\", \"  Anna\", \"    Tom\". The tests compare
            // these exact strings to check depth. A row without the cell adds just its indent, so
            // the rows still line up with the tree.
            rows << QString(depth * 2, ' ') + (cell == row->textCells.end()
                                                   ? QString()
                                                   : QString::fromUtf8(cell->second.text.view()));
            walk(index, depth + 1);
        }
    };
    walk({}, 0);
    return rows;
}

}  // namespace

// The tests share one flow: init builds and saves a book with a small tree of users, run opens the
// window and acts in it, and the checks after run look at the store. Answers to editors and
// message boxes are queued before the call that opens them, since that call doesn't return until
// they are closed. The window reloads its tree in its own time, so checks of shown rows wait for
// it.
class UsersWindowTest : public QObject, public ShellFixture {
    Q_OBJECT

    std::shared_ptr<TDocument> doc;
    // Ids of the users that init creates anew for each test: Family > Anna > Tom, and Bob at the
    // top level.
    int64_t family = 0, anna = 0, tom = 0, bob = 0;

    // The rights are given both under kAll and under kUsers, so that the row for the users
    // directory says the same as the general one.
    int64_t addUser(const std::string& name, int64_t parent = 0,
                    const moxel::AccessRow& rights = kAll) {
        moxel::User user;
        user.userName = name;
        user.setParentId(parent);
        user.setAccess({{moxel::Permission::kAll, rights}, {moxel::Permission::kUsers, rights}});
        return doc->users->add(user);
    }

    // Runs the window; `body` acts in it while it is open.
    void run(const std::function<void(TFormUsers&)>& body) {
        // The window exists before its handler is queued, as the body gets a reference to it.
        // Execute returns once the body has run, so checks after run see the final state. A failed
        // check inside the body ends the body, not the test.
        TFormUsers window(nullptr);
        kit::setNextModalHandler(answer([&](QDialog&) { body(window); }));
        window.Execute(doc);
    }

    static void focus(TFormUsers& window, int64_t id) {
        const QModelIndex index = window.TreeView->nodes().indexOfId(id);
        QVERIFY(index.isValid());
        window.TreeView->setCurrentIndex(index);
        // Lets the window react to the new current row, so that its buttons are up to date when
        // the caller checks them.
        QCoreApplication::processEvents();
    }

    // Changes not yet written out for the other computers. It is 0 after ExportSyncData at the end
    // of init.
    size_t pending() const { return doc->storage->pendingChanges().size(); }

  private slots:
    void initTestCase() { initProgram(); }

    void init() {
        initHome();
        doc = std::make_shared<TDocument>();
        writeFile(path("template.txt"), "no database");
        QVERIFY(doc->New(path("template.txt")) == moxel::DbResult::Ok);
        // The book gets a real file and FileName points to it, so that change parts have a place
        // to be written to.
        QVERIFY(doc->SaveTo(path("book.mfd")) == moxel::DbResult::Ok);
        doc->FileName = path("book.mfd");
        doc->setCurrentUser(moxel::FixedId::kAdministrator);
        // Parents come first, because each child needs the id its parent was given.
        family = addUser("Family");
        anna = addUser("Anna", family);
        tom = addUser("Tom", anna);
        bob = addUser("Bob");
        // A book whose built-in user is open to anyone is the case of its own test below.
        setAdministratorPassword("long secret");
        doc->ExportSyncData();
    }

    // An empty string takes the password away again, as the test of the open built-in user needs.
    // The user is read, changed and stored, so this adds an undo step of its own.
    void setAdministratorPassword(const std::string& password) {
        moxel::User admin = doc->users->get(moxel::FixedId::kAdministrator);
        QVERIFY(admin.setPassword(password));
        QVERIFY(doc->users->update(admin));
    }

    static bool administratorIsOpen(const TDocument& doc) {
        return !doc.users->get(moxel::FixedId::kAdministrator).hasPassword();
    }

    // Answers a user editor opened for a new user: names it and presses OK.
    static std::function<int(QDialog&)> addNamed(const QString& name) {
        // The name is captured by value, because the handler runs after this function has
        // returned.
        return answer(
            [name](QDialog& shown) {
                auto& editor = static_cast<TFormEditUser&>(shown);
                editor.EdName->setText(name);
                editor.BtOk->click();
            },
            QDialog::Accepted);
    }

    void cleanup() {
        QVERIFY(kit::Worker::waitForIdle(10000));
        doc.reset();
        cleanupHome();
    }

    void addPutsTheNewUserBelowTheFocusedOne() {
        run([&](TFormUsers& window) {
            window.TreeView->expandAll();
            QVERIFY(shownTree(*window.TreeView).contains("    Tom"));
            // The new user goes below the focused one, so focus must be set before the click on
            // add.
            focus(window, anna);
            kit::setNextModalHandler(answer(
                [](QDialog& shown) {
                    auto& editor = static_cast<TFormEditUser&>(shown);
                    editor.EdName->setText("Kid");
                    editor.BtOk->click();
                },
                QDialog::Accepted));
            window.BtAdd->click();
            // The tree is reloaded after the save, hence the wait. The rows are joined so that the
            // name is found at whatever depth it stands.
            QTRY_VERIFY(shownTree(*window.TreeView).join('|').contains("Kid"));
        });
        int64_t kid = 0;
        for (const auto& user : doc->users->list())
            if (user->userName == "Kid")
                kid = user->id();
        QCOMPARE(doc->users->get(kid).parentId(), anna);
    }

    // While the built-in user has no password anyone who opens the book may log in as it: the
    // window says so, and adding a user asks for a password first. Declined, the user is added,
    // the question is not asked again while the window is open, and the window goes on saying it.
    void anAdministratorWithoutPasswordIsToldAndAskedFor() {
        setAdministratorPassword("");
        QVERIFY(administratorIsOpen(*doc));
        run([&](TFormUsers& window) {
            QVERIFY(window.LbOpenAdministrator->isVisible());
            QVERIFY(window.LbOpenAdministrator->text().contains("no password"));
            // Earlier messages stay in the list, so the test counts from here and not from zero.
            const size_t said = kit::MessageBox::shown().size();
            // One click first asks the question and then opens the editor, so both replies are
            // queued before it.
            kit::MessageBox::setNextAnswer(kit::No);
            kit::setNextModalHandler(addNamed("Auditor"));
            window.BtAdd->click();
            QCOMPARE(kit::MessageBox::shown().size(), said + 1);
            const kit::Message& asked = kit::MessageBox::shown().back();
            QVERIFY(asked.text.contains("log in as Administrator"));
            QVERIFY(asked.details.contains("protect nothing"));
            QTRY_VERIFY(shownTree(*window.TreeView).join('|').contains("Auditor"));
            // No answer is queued this time, for no question is expected; the count below is still
            // said + 1.
            kit::setNextModalHandler(addNamed("Clerk"));
            window.BtAdd->click();
            QTRY_VERIFY(shownTree(*window.TreeView).join('|').contains("Clerk"));
            QCOMPARE(kit::MessageBox::shown().size(), said + 1);
            QVERIFY(window.LbOpenAdministrator->isVisible());
        });
        QVERIFY(administratorIsOpen(*doc));

        // Accepted: the built-in user's editor takes the password, then the new user is added.
        run([&](TFormUsers& window) {
            // A new window asks again, since the earlier refusal held only for the window it was
            // given in.
            kit::MessageBox::setNextAnswer(kit::Yes);
            kit::setNextModalHandler(answer(
                [](QDialog& shown) {
                    auto& editor = static_cast<TFormEditUser&>(shown);
                    QVERIFY(editor.FocusPassword);
                    editor.EdPassword->setText("long secret");
                    editor.BtOk->click();
                },
                QDialog::Accepted));
            // Handlers are used in the order they were set: the first serves the built-in user's
            // editor, this one the editor of the new user. Swapped, the password would go to the
            // wrong dialog.
            kit::setNextModalHandler(addNamed("Treasurer"));
            window.BtAdd->click();
            QTRY_VERIFY(shownTree(*window.TreeView).join('|').contains("Treasurer"));
            QVERIFY(!administratorIsOpen(*doc));
            QTRY_VERIFY(!window.LbOpenAdministrator->isVisible());
        });
    }

    // With a password the window says nothing of it, and adding asks nothing.
    void anAdministratorWithAPasswordIsNotMentioned() {
        run([&](TFormUsers& window) {
            QVERIFY(!window.LbOpenAdministrator->isVisible());
            const size_t said = kit::MessageBox::shown().size();
            kit::setNextModalHandler(addNamed("Kid"));
            window.BtAdd->click();
            QTRY_VERIFY(shownTree(*window.TreeView).join('|').contains("Kid"));
            QCOMPARE(kit::MessageBox::shown().size(), said);
        });
    }

    void editOpensTheFocusedUser() {
        run([&](TFormUsers& window) {
            focus(window, bob);
            QVERIFY(window.BtEdit->isEnabled());
            kit::setNextModalHandler(answer(
                [](QDialog& shown) {
                    auto& editor = static_cast<TFormEditUser&>(shown);
                    QCOMPARE(editor.EdName->text(), QString("Bob"));
                    editor.EdName->setText("Robert");
                    editor.BtOk->click();
                },
                QDialog::Accepted));
            // Calls the slot directly, which takes the same focused user as the button.
            window.BtEditClick();
            QTRY_VERIFY(shownTree(*window.TreeView).contains("Robert"));
        });
    }

    void theLoggedInUserCannotBeDeleted() {
        // An ordinary user that merely has this name, not the built-in one; it counts here because
        // it is logged in.
        const int64_t admin = addUser("Admin");
        QVERIFY(doc->setCurrentUser(admin));
        run([&](TFormUsers& window) {
            focus(window, admin);
            QVERIFY(!window.BtDelete->isEnabled());
            QVERIFY(!window.BtMenuDelete->isEnabled());
            kit::MessageBox::setNextAnswer(kit::Ok);
            // Goes past the disabled button, so that the refusal inside the slot is tested as
            // well. The answer is queued because that refusal opens a message box.
            window.BtDeleteClick();
            QVERIFY(lastMessage().contains("logged in"));
            focus(window, bob);
            QVERIFY(window.BtDelete->isEnabled());
        });
        QCOMPARE(doc->users->get(admin).status(), moxel::Status::kFull);
    }

    // The children of a deleted user move to its parent in the same action, stay visible, and
    // the deletion goes out to the other computers as one change part.
    void childrenStayVisibleAfterTheirParentIsDeleted() {
        QCOMPARE(pending(), size_t{0});
        run([&](TFormUsers& window) {
            focus(window, anna);
            window.BtDelete->click();
            QTRY_VERIFY(!shownTree(*window.TreeView).join('|').contains("Anna"));
            window.TreeView->expandAll();
            // Two spaces, not four: Tom has moved from below Anna to directly below Family.
            QVERIFY2(shownTree(*window.TreeView).contains("  Tom"),
                     qPrintable(shownTree(*window.TreeView).join('|')));
            QVERIFY(!shownTree(*window.TreeView).join('|').contains("Anna"));
        });
        QCOMPARE(doc->users->get(tom).parentId(), family);
        QCOMPARE(pending(), size_t{0});  // written out as a change part
        // One undo brings Anna back and puts Tom below her again, which shows that the removal and
        // the move were recorded as a single action.
        QCOMPARE(doc->storage->undo(), 1);
        QCOMPARE(doc->users->get(tom).parentId(), anna);
        QVERIFY(doc->users->get(anna).status() != moxel::Status::kRemoved);
    }

    void movingAUserOntoItsOwnDescendantLeavesItInPlace() {
        const size_t undos = doc->storage->versionHistory().undoList().size();
        run([&](TFormUsers& window) {
            focus(window, family);
            window.TreeView->expandAll();
            // Tom is two levels below Family, so this move would make a ring. The next one drops
            // Anna onto herself. Neither may change a parent or leave an undo step.
            window.MoveUsers({{moxel::EntryType::kUser, family}},
                             window.TreeView->nodes().row(window.TreeView->nodes().indexOfId(tom)));
            window.MoveUsers(
                {{moxel::EntryType::kUser, anna}},
                window.TreeView->nodes().row(window.TreeView->nodes().indexOfId(anna)));
            // Onto another user: moved, as one step.
            window.MoveUsers({{moxel::EntryType::kUser, bob}},
                             window.TreeView->nodes().row(window.TreeView->nodes().indexOfId(tom)));
        });
        QCOMPARE(doc->users->get(family).parentId(), int64_t{0});
        QCOMPARE(doc->users->get(anna).parentId(), family);
        QCOMPARE(doc->users->get(bob).parentId(), tom);
        // Three moves were tried and one was carried out, Bob's, so there is exactly one step
        // more.
        QCOMPARE(doc->storage->versionHistory().undoList().size(), undos + 1);
    }

    void aUserWithoutThePermissionsRightCannotMoveUsers() {
        const int64_t clerk = addUser("Clerk", 0, kNoPermissions);
        QVERIFY(doc->setCurrentUser(clerk));
        run([&](TFormUsers& window) {
            focus(window, tom);
            QVERIFY(window.BtEdit->isEnabled());
            QVERIFY(!window.BtMoveToRoot->isEnabled());
            kit::MessageBox::setNextAnswer(kit::Ok);
            window.BtMoveToRootClick();
            QVERIFY(lastMessage().contains("change permissions"));
            kit::MessageBox::setNextAnswer(kit::Ok);
            // A null target means the top level. The answer above is queued for the refusal, as
            // with the button's slot.
            window.MoveUsers({{moxel::EntryType::kUser, tom}}, nullptr);
        });
        QCOMPARE(doc->users->get(tom).parentId(), anna);
        moxel::User moved = doc->users->get(tom);
        moved.setParentId(0);
        // The store refuses the move on its own too, so the rule doesn't depend on the window.
        QVERIFY(!doc->users->update(moved));
    }

    void undoWithNothingToUndoDoesNothing() {
        // Building the users in init left undo steps, which have to go before there is nothing to
        // undo.
        doc->storage->clearUndoRedo();
        int heard = 0;
        run([&](TFormUsers& window) {
            QObject probe;
            // The probe identifies this handler, so the same object is used below to replace it
            // with an empty one. That has to happen before the block ends, as the probe lives on
            // the stack.
            kit::NotificationCenter::instance().setHandler(NotificationId::DataChanged, &probe,
                                                           [&] { ++heard; });
            window.ActionUndo->trigger();
            window.ActionRedo->trigger();
            // Delivers notifications that may still be queued, so that the zero below isn't just a
            // matter of checking too early.
            QCoreApplication::processEvents();
            kit::NotificationCenter::instance().setHandler(NotificationId::DataChanged, &probe, {});
        });
        QCOMPARE(heard, 0);
        QVERIFY(kit::MessageBox::shown().empty());
    }

    void searchKeepsMatchesWithTheirParents() {
        run([&](TFormUsers& window) {
            window.EdSearch->setText("tom");
            window.TreeView->expandAll();
            // Tom alone matches, with case ignored. Family and Anna stay because they lead to him,
            // and Bob is gone.
            QCOMPARE(shownTree(*window.TreeView), (QStringList{"Family", "  Anna", "    Tom"}));
            window.EdSearch->clear();
            window.TreeView->expandAll();
            // Exactly one row each: clearing the search brings back Bob and must not show Tom
            // twice.
            QCOMPARE(shownTree(*window.TreeView).filter("Tom").size(), 1);
            QCOMPARE(shownTree(*window.TreeView).filter("Bob").size(), 1);
        });
    }
};

QTEST_MAIN(UsersWindowTest)
#include "UsersWindowTest.moc"
