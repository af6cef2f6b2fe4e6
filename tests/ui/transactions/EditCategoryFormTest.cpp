/*
 * Drives the classification editor, and the add button beside a category picker, against a newly
 * created book, then checks what was stored, the undo list and the change notifications. The
 * dialog is modal, so a test first queues a handler with kit::setNextModalHandler; opening the
 * dialog runs that handler, which fills fields and clicks buttons in the user's place. A failed
 * check inside a handler leaves only the handler, so the stored entries are looked at once the
 * dialog has ended. init makes a new document with an empty undo list for each test, and cleanup
 * lets background work finish before the document goes.
 */
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "ShellFixture.h"
#include "accounts/Categories.h"
#include "kit/ButtonedEdit.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/Worker.h"
#include "store/VersionHistory.h"
#include "ui/categories/EditCategoryForm.h"
#include "ui/common/EntryEditors.h"
#include "ui/main/RegisterEntryEditors.h"
#include "ui/pickers/CategorySearchController.h"

using moxel::CategoryDirectory::kCategories;
using moxel::CategoryDirectory::kPayees;

// The classification editor over a real book.
class EditCategoryFormTest : public QObject, public ShellFixture {
    Q_OBJECT

    std::shared_ptr<TDocument> doc;
    // Counts the DataChanged notifications since init. It is read with QTRY_COMPARE, which waits,
    // so a test does not depend on the notification having arrived when Execute returns.
    int notified = 0;
    QObject probe;

    // Stores an entry straight in the directory, without the editor. With kPayees or kCategories
    // as the parent it stands at the top of that tree. A test that counts undo steps clears the
    // list after calling this.
    int64_t category(const std::string& name, int64_t parent) {
        moxel::Category c;
        c.categoryName = name;
        c.setParentId(parent);
        return doc->categories->add(c);
    }

    // Runs the editor with `play` as the user; what Execute returned.
    int64_t run(int64_t kind, int64_t entry, const std::function<void(TFormEditCategory&)>& play,
                int64_t initialParent = 0) {
        TFormEditCategory form(nullptr);
        form.InitialParentId = initialParent;
        kit::setNextModalHandler([&](QDialog& d) {
            play(static_cast<TFormEditCategory&>(d));
            // A click that closed the dialog has left its result there. A dialog still open,
            // because `play` clicked nothing or a check returned early, is ended as rejected.
            return d.isVisible() ? int(QDialog::Rejected) : d.result();
        });
        return form.Execute(doc, kind, entry);
    }

    size_t undoSteps() const { return doc->storage->versionHistory().undoList().size(); }

  private slots:
    void initTestCase() { initProgram(); }

    void init() {
        initHome();
        doc = std::make_shared<TDocument>();
        // The path given to New is already taken by a file that is no database, and New must still
        // report Ok.
        writeFile(path("template.txt"), "no database");
        QVERIFY(doc->New(path("template.txt")) == moxel::DbResult::Ok);
        doc->setCurrentUser(moxel::FixedId::kAdministrator);
        // Drops whatever the setup left in the undo list, so that undoSteps() counts only the
        // test's own actions.
        doc->storage->versionHistory().clearUndoRedo();
        notified = 0;
        kit::NotificationCenter::instance().setHandler(NotificationId::DataChanged, &probe,
                                                       [this] { ++notified; });
    }

    void cleanup() {
        // Background work gets up to ten seconds to end before the document is released and the
        // home is cleaned up.
        QVERIFY(kit::Worker::waitForIdle(10000));
        doc.reset();
        cleanupHome();
    }

    // The order of the four runs matters: nothing is remembered at first, the third run can
    // propose Shops only because the second stored a payee below it, and the last shows that the
    // memory is kept per directory.
    void aNewEntryProposesTheParentRememberedForItsDirectory() {
        const int64_t shops = category("Shops", kPayees);
        doc->storage->versionHistory().clearUndoRedo();
        // Without a remembered parent: the top of the tree.
        run(kPayees, 0, [&](TFormEditCategory& f) {
            QCOMPARE(f.Entry().parentId(), kPayees);
            f.BtCancel->click();
        });
        // The caller's proposal first.
        const int64_t first = run(
            kPayees, 0,
            [&](TFormEditCategory& f) {
                QCOMPARE(f.windowTitle(), QString("Payee"));
                QCOMPARE(f.Entry().parentId(), shops);
                f.EdName->setText("Bakery");
                f.BtOk->click();
            },
            shops);
        QVERIFY(first != 0);
        QCOMPARE(doc->categories->get(first).parentId(), shops);
        // One step in all: the list was cleared after Shops was added, and the cancelled run
        // stored nothing.
        QCOMPARE(undoSteps(), size_t{1});
        QCOMPARE(doc->storage->undoActionType(), moxel::kActionAdd);
        QTRY_COMPARE(notified, 1);
        // The next payee proposes Shops; a category does not.
        run(kPayees, 0, [&](TFormEditCategory& f) {
            QCOMPARE(f.Entry().parentId(), shops);
            QCOMPARE(f.EdParent->text(), QString("Shops"));
            f.BtCancel->click();
        });
        run(kCategories, 0, [&](TFormEditCategory& f) {
            QCOMPARE(f.Entry().parentId(), kCategories);
            f.BtCancel->click();
        });
    }

    // Fruit lies below Food, so Food below Fruit would close a loop. The editor falls back to the
    // top of the tree and empties the parent field, and OK then stores that. The kind is passed as
    // 0 here; the title still comes out as Category, from the entry itself.
    void anEntryCannotMoveBelowItself() {
        const int64_t food = category("Food", kCategories);
        const int64_t fruit = category("Fruit", food);
        run(0, food, [&](TFormEditCategory& f) {
            QCOMPARE(f.windowTitle(), QString("Category"));
            f.ParentPicker->Category = doc->categories->get(fruit);
            f.OnParentChanged(fruit);
            QCOMPARE(f.Entry().parentId(), kCategories);
            QCOMPARE(f.EdParent->text(), QString());
            f.BtOk->click();
        });
        QCOMPARE(doc->categories->get(food).parentId(), kCategories);
    }

    void aBudgetAmountThatIsNoNumberIsRefused() {
        const int64_t food = category("Food", kCategories);
        run(kCategories, food, [&](TFormEditCategory& f) {
            f.CBBudget->setCurrentIndex(1);
            // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so
            // the test emits it.
            emit f.CBBudget->activated(1);
            f.EdAmount->setText("-250");
            // setText moves no focus, so leaving the field is announced by hand. "-250" is taken
            // as 250, and "lots" after it is refused with the earlier amount kept, hence the 250.0
            // stored below.
            emit f.EdAmount->left();
            f.EdAmount->setText("lots");
            emit f.EdAmount->left();
            QVERIFY(f.EdAmount->toolTip().contains("lots"));
            f.BtOk->click();
        });
        const moxel::Category stored = doc->categories->get(food);
        QCOMPARE(stored.budgetMode, uint8_t(moxel::kBudgetAmount));
        QCOMPARE(stored.budgetAmount, 250.0);
    }

    void thePickersAddButtonStoresANewPayee() {
        // Needed before the picker's button is clicked: it connects the pickers with the editor
        // that the handler below expects to be opened.
        EntryEditors::RegisterEntryEditors();
        kit::ButtonedEdit edit;
        QToolButton add;
        TCategorySearchController picker(&edit, &add, doc, kPayees, 0, false);
        kit::setNextModalHandler([](QDialog& d) {
            auto& f = static_cast<TFormEditCategory&>(d);
            f.EdName->setText("Grocer");
            f.BtOk->click();
            return d.result();
        });
        add.click();
        QVERIFY(picker.Category.id() != 0);
        QCOMPARE(edit.text(), QString("Grocer"));
        QCOMPARE(doc->categories->get(picker.Category.id()).parentId(), kPayees);
    }

    // The add button beside a picker that holds a name typed that names nothing opens the
    // editor with that name; and no entry is ever stored without a name.
    void theAddButtonStartsFromTheTypedNameAndANameIsNeeded() {
        EntryEditors::RegisterEntryEditors();
        kit::ButtonedEdit edit;
        QToolButton add;
        TCategorySearchController picker(&edit, &add, doc, kPayees, 0, false);
        edit.setText("Local Market");
        emit edit.left();
        QString offered;
        bool refusedEmpty = false;
        kit::setNextModalHandler([&](QDialog& d) {
            auto& f = static_cast<TFormEditCategory&>(d);
            offered = f.EdName->text();
            for (const char* blank : {"", "   "}) {
                f.EdName->setText(blank);
                kit::MessageBox::setNextAnswer(kit::Ok);
                f.BtOk->click();
                // Refused means that the dialog is still open and the message speaks of the name.
                // The loop stops at the first blank that gets through, so the flag ends true only
                // if both the empty text and the three spaces were refused.
                refusedEmpty = d.isVisible() && lastMessage().contains("name");
                if (!refusedEmpty)
                    break;
            }
            f.EdName->setText(offered);
            f.BtOk->click();
            return d.result();
        });
        const size_t before = doc->categories->list().size();
        add.click();
        QCOMPARE(offered, QString("Local Market"));
        QVERIFY(refusedEmpty);
        // Exactly one more entry: the two refused attempts stored nothing.
        QCOMPARE(doc->categories->list().size(), before + 1);
        QCOMPARE(edit.text(), QString("Local Market"));
        QCOMPARE(picker.Category.categoryName, std::string("Local Market"));
    }
};

QTEST_MAIN(EditCategoryFormTest)
#include "EditCategoryFormTest.moc"
