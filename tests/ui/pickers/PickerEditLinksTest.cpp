// The list-picker editors in a real node tree view over a real book: a pick commits at once,
// Down opens the list, an unchanged cell left with Tab commits nothing, a suggestion carries its
// category.

#include <QTest>

#include "ShellFixture.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "kit/ButtonedEdit.h"
#include "kit/NodeTreeView.h"
#include "kit/Worker.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/pickers/CategorySearchController.h"
#include "ui/pickers/PickerEditLinks.h"
#include "ui/pickers/TransactionSearchController.h"

using kit::DrawnMenu;

// Every test assigns make and then calls view->edit(), which reaches make through the view's
// createEditor hook. The editors' callbacks append the picked ids to commits, so a test reads the
// outcome there. init() builds a fresh book and a fresh view for each test, so nothing carries
// over between them.
class PickerEditLinksTest : public QObject, public ShellFixture {
    Q_OBJECT

    std::shared_ptr<TDocument> doc;
    std::unique_ptr<kit::NodeTreeView> view;
    std::shared_ptr<moxel::Node> root;
    // Must be assigned before view->edit(), because the hook calls it unchecked and an empty
    // std::function throws.
    std::function<std::unique_ptr<kit::EditLink>()> make;
    std::vector<int64_t> commits;
    int64_t cash = 0, card = 0, food = 0, rent = 0;

    // Reads visibleChildren with no bounds check; init() makes two rows, so only 0 and 1 are
    // valid.
    moxel::Node& row(int i = 0) { return *root->visibleChildren[static_cast<size_t>(i)]; }
    // Null when no cell is being edited or its editor is not a ButtonedEdit. Ask for it again
    // after each view->edit(), since every edit gets a newly built link.
    kit::ButtonedEdit* edit() {
        return view->editLink() ? qobject_cast<kit::ButtonedEdit*>(view->editLink()->editor())
                                : nullptr;
    }
    // Null when no cell is open or the open link is of another type. The tests dereference the
    // result directly, so they call this only while the matching editor is open.
    template <class Link>
    Link* link() {
        return dynamic_cast<Link*>(view->editLink());
    }

  private slots:
    void initTestCase() { initProgram(); }

    void init() {
        initHome();
        commits.clear();
        doc = std::make_shared<TDocument>();
        // The template holds plain text instead of a database, and New() is still expected to
        // return Ok with it.
        writeFile(path("template.txt"), "no database");
        QVERIFY(doc->New(path("template.txt")) == moxel::DbResult::Ok);
        doc->setCurrentUser(moxel::FixedId::kAdministrator);
        moxel::Account a;
        a.accountName = "Cash";
        cash = doc->accounts->add(a);
        a.accountName = "Card";
        card = doc->accounts->add(a);
        food = doc->categories->create("Food", moxel::CategoryDirectory::kCategories);
        rent = doc->categories->create("Rent", moxel::CategoryDirectory::kCategories);
        view = std::make_unique<kit::NodeTreeView>();
        view->columns().add({10, "Account"});
        view->columns().add({11, "Category"});
        root = std::make_shared<moxel::Node>(0, 0);
        for (int i = 1; i <= 2; ++i)
            root->visibleChildren.push_back(std::make_shared<moxel::Node>(2000, i));
        // Row and column are ignored, so any cell opens whatever editor the current test has put
        // in make.
        view->hooks().createEditor = [this](moxel::Node&, int) { return make(); };
        view->setRoot(root);
        view->resize(500, 200);
        view->show();
        // The tests send keys and wait for menus to become visible, which needs a window that is
        // really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    // The order matters: the view goes first and takes any open editor with it, then background
    // work has to run out, and only then is the fixture's hold on the document released and the
    // home directory cleaned.
    void cleanup() {
        view.reset();
        QVERIFY(kit::Worker::waitForIdle(10000));
        doc.reset();
        cleanupHome();
    }

    void aPickedAccountCommitsAtOnceWithoutBalances() {
        make = [this] {
            return std::make_unique<TAccountEditLink>(
                doc, cash,
                [this](moxel::Node&, int, const moxel::Account& a) { commits.push_back(a.id()); });
        };
        QVERIFY(view->edit(row(), 0));
        QCOMPARE(edit()->text(), QString("Cash"));
        auto* picker = link<TAccountEditLink>()->Picker();
        QVERIFY(!picker->ShowBalance);
        QTest::keyClick(edit(), Qt::Key_Down);
        QTRY_VERIFY(picker->treeMenu().isVisible());
        // The item is found by the account's id, so the test does not depend on the order of the
        // menu.
        for (QAction* item : picker->treeMenu().actions())
            if (DrawnMenu::rowOf(item)->id == card)
                item->trigger();
        // advanceOnEnter is left alone here, so the trigger alone closes the editor and makes
        // exactly one commit.
        QVERIFY(!view->isEditing());
        QCOMPARE(commits, std::vector<int64_t>{card});
    }

    void withAdvanceOnEnterAPickWaitsForEnter() {
        make = [this] {
            auto l = std::make_unique<TCategoryEditLink>(
                doc, moxel::CategoryDirectory::kCategories, food,
                [this](moxel::Node&, int, const moxel::Category& c) { commits.push_back(c.id()); });
            // This is the one difference from an editor that commits at once: a pick now only
            // marks the link as modified, and the Return key below does the commit.
            l->advanceOnEnter = true;
            return l;
        };
        QVERIFY(view->edit(row(), 1));
        QCOMPARE(edit()->text(), QString("Food"));
        auto* picker = link<TCategoryEditLink>()->Picker();
        picker->DropDown();
        QTRY_VERIFY(picker->treeMenu().isVisible());
        QCOMPARE(picker->treeMenu().actions().size(), 2);  // no "none" in a cell
        // Index 1 is Rent. Picking Food at index 0 would choose the value the cell already has.
        picker->treeMenu().actions()[1]->trigger();
        QVERIFY(view->isEditing());
        QVERIFY(link<TCategoryEditLink>()->isModified());
        QTest::keyClick(edit(), Qt::Key_Return);
        QCOMPARE(commits, std::vector<int64_t>{rent});
    }

    void anUnchangedCellLeftWithTabCommitsNothing() {
        make = [this] {
            return std::make_unique<TCategoryEditLink>(
                doc, moxel::CategoryDirectory::kCategories, food,
                [this](moxel::Node&, int, const moxel::Category& c) { commits.push_back(c.id()); });
        };
        QVERIFY(view->edit(row(), 1));
        // The link opens on food and nothing is picked, so it has no change to hand over when Tab
        // leaves the cell.
        QVERIFY(!link<TCategoryEditLink>()->isModified());
        QTest::keyClick(edit(), Qt::Key_Tab);
        QVERIFY(commits.empty());
    }

    void aSuggestionCommitsWithItsCategory() {
        moxel::Transaction t;
        t.description = "Groceries";
        t.categoryId = food;
        t.sourceAccountId = cash;
        t.sourceAmount = t.destinationAmount = 3;
        QVERIFY(doc->transactions->add(t) != 0);
        // Resetting the whole struct drops the source account and the category of Groceries. If
        // the source account stayed, Grant would no longer be a plain income.
        t = {};
        t.description = "Grant";  // an income: never offered here
        t.destinationAccountId = cash;
        t.sourceAmount = t.destinationAmount = 3;
        QVERIFY(doc->transactions->add(t) != 0);
        QString text;
        make = [this, &text] {
            auto l = std::make_unique<TDescriptionEditLink>(
                doc, "Old", [this, &text](moxel::Node&, int, const QString& s, int64_t c) {
                    text = s;
                    commits.push_back(c);
                });
            l->advanceOnEnter = true;  // a suggestion commits all the same
            return l;
        };
        QVERIFY(view->edit(row(), 0));
        auto* picker = link<TDescriptionEditLink>()->Picker();
        // The test never sets this filter; it comes with the link, and the single suggestion
        // expected below depends on it.
        QCOMPARE(picker->KindFilter, -3);
        // With "Old" selected, the typed "gr" replaces it; otherwise the letters would be added to
        // the old text and match neither description.
        edit()->selectAll();
        QTest::keyClicks(edit(), "gr");
        QTRY_VERIFY(picker->SuggestionMenu().isVisible());
        // Both descriptions begin with "gr", so a count of one shows that Grant was left out for
        // its kind and not for its text.
        QCOMPARE(picker->Suggestions().size(), size_t{1});
        picker->SuggestionMenu().actions()[0]->trigger();
        QVERIFY(!view->isEditing());
        QCOMPARE(text, QString("Groceries"));
        QCOMPARE(commits, std::vector<int64_t>{food});

        // Typed by hand: category 0.
        QVERIFY(view->edit(row(1), 0));
        edit()->setText("Something new");
        QTest::keyClick(edit(), Qt::Key_Return);
        QCOMPARE(commits.size(), size_t{2});
        QCOMPARE(commits.back(), int64_t{0});
    }
};

QTEST_MAIN(PickerEditLinksTest)
#include "PickerEditLinksTest.moc"
