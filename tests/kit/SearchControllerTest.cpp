#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <semaphore>

#include "kit/ButtonedEdit.h"
#include "kit/SearchController.h"
#include "kit/Worker.h"
#include "tests/Typist.h"

using kit::DrawnMenu;
using moxel::Node;

namespace {

constexpr int64_t kAccount = 409;

std::shared_ptr<Node> row(int64_t id, const char* name,
                          std::vector<std::shared_ptr<Node>> kids = {}) {
    auto node = std::make_shared<Node>(kAccount, id);
    node->name = name;
    for (auto& kid : kids) node->children.push_back(kid);
    return node;
}

// Cash, Card, My cards (with a sub-account Vacation card fund), Vacation, Savings.
std::shared_ptr<Node> accounts() {
    auto root = std::make_shared<Node>(0, 0);
    root->children = {row(1, "Cash"), row(2, "Card"), row(3, "My cards", {row(6, "Groceries")}),
                      row(4, "Vacation"), row(5, "Savings")};
    return root;
}

// A picker whose loader builds a fixed tree, as the account picker does with the model.
class FakePicker : public kit::SearchController {
  public:
    FakePicker(kit::ButtonedEdit* edit, std::function<Loaded(int)> loader)
        : SearchController(edit, {}), edit_(edit) {
        setLoader(std::move(loader));
        connect(edit, &QLineEdit::textEdited, this, [this] { textChanged(); });
        connect(edit, &kit::ButtonedEdit::rightButtonClicked, this, [this] { dropDown(); });
        connect(edit, &kit::ButtonedEdit::keyReleased, this, [this](int key) {
            if (key == Qt::Key_Down)
                dropDown();
        });
        treeMenu().measure = listMenu().measure = [](const QAction&) { return QSize(120, 24); };
    }
    void textChanged() {
        if (!tree())
            return requestLoad(kTypeAhead);
        buildMatches(edit_->text());
    }

    int loads = 0;
    std::vector<int> modes;
    std::vector<int64_t> picks;

  protected:
    void loaded(int mode) override {
        ++loads;
        modes.push_back(mode);
        treeMenu().clearRows();
        addMenuItems(tree(), treeMenu(), kAccount);
        mode == kDropDown ? dropDown() : textChanged();
    }
    void picked(const std::shared_ptr<Node>& row) override { picks.push_back(row->id); }

  private:
    kit::ButtonedEdit* edit_;
};

// A field whose picker's load waits for `gate`, and a field after it: for loads that come late.
struct LateLoad {
    LateLoad()
        : edit(new kit::ButtonedEdit(&window)),
          next(new QLineEdit(&window)),
          picker(edit, [this](int) {
              gate.acquire();
              return FakePicker::Loaded{accounts(), {}};
          }) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(next);
        window.show();
        window.activateWindow();
    }
    std::binary_semaphore gate{0};
    QWidget window;
    kit::ButtonedEdit* edit;
    QLineEdit* next;
    FakePicker picker;
};

FakePicker::Loaded loadAccounts(int) {
    return {accounts(), {}};
}

std::vector<QString> names(const QMenu& menu) {
    std::vector<QString> result;
    for (const QAction* item : menu.actions())
        if (auto r = DrawnMenu::rowOf(item))
            result.push_back(QString::fromStdString(r->name));
    return result;
}

// A picker that only matches: nothing to show when its rows are loaded.
class Flat : public kit::SearchController {
  public:
    using SearchController::SearchController;
    void loaded(int) override {}
};

}  // namespace

class SearchControllerTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { QVERIFY(kit::Worker::waitForIdle(10000)); }

    void typingOffersTheThreeGroupsInOrder() {
        kit::ButtonedEdit edit;
        edit.show();
        FakePicker picker(&edit, loadAccounts);
        QTest::keyClicks(&edit, "ca");
        // The first letter loads; the hand-back filters with the text typed by then.
        QTRY_VERIFY(picker.listMenu().isVisible());
        QTRY_COMPARE(picker.listMenu().actions().size(), 4);
        QCOMPARE(names(picker.listMenu()),
                 (std::vector<QString>{"Cash", "Card", "My cards", "Vacation"}));
        QCOMPARE(picker.loads, 1);
        // A matching row with children opens its own subtree: itself, a separator, its children.
        QMenu* sub = picker.listMenu().actions()[2]->menu();
        QVERIFY(sub);
        QCOMPARE(sub->actions().size(), 3);
        QCOMPARE(DrawnMenu::markOf(sub->actions()[0]), 0);
        QVERIFY(sub->actions()[1]->isSeparator());
        QCOMPARE(DrawnMenu::rowOf(sub->actions()[2])->id, int64_t{6});
    }

    void groupsSortGreatestBytesFirstAndStably() {
        auto root = std::make_shared<Node>(0, 0);
        root->children = {row(1, "Apple"), row(2, "Zoo apple"), row(3, "apple"), row(4, "Zap"),
                          row(5, "apple")};
        kit::ButtonedEdit edit;
        FakePicker picker(&edit, [root](int) { return FakePicker::Loaded{root, {}}; });
        picker.requestLoad(kit::SearchController::kDropDown);
        QTRY_VERIFY(picker.tree());
        picker.buildMatches("ap");
        std::vector<int64_t> ids;
        for (auto& r : picker.matches()) ids.push_back(r->id);
        // apple, apple, Apple; Zoo apple; Zap
        QCOMPARE(ids, (std::vector<int64_t>{3, 5, 1, 2, 4}));

        picker.buildMatches("");
        QVERIFY(picker.matches().empty());
        picker.buildMatches("qq");
        QVERIFY(picker.matches().empty());
        QVERIFY(picker.listMenu().actions().isEmpty());
    }

    void downKeyAndRightButtonLoadThenDropTheTreeDown() {
        kit::ButtonedEdit edit;
        edit.setRightButton(QString(), true);
        edit.show();
        FakePicker picker(&edit, loadAccounts);
        QTest::keyClick(&edit, Qt::Key_Down);
        QTRY_VERIFY(picker.treeMenu().isVisible());
        QCOMPARE(picker.modes, std::vector<int>{kit::SearchController::kDropDown});
        // The tree menu: top-level accounts, My cards as a submenu headed by itself.
        QCOMPARE(names(picker.treeMenu()),
                 (std::vector<QString>{"Cash", "Card", "My cards", "Vacation", "Savings"}));
        QVERIFY(picker.treeMenu().actions()[2]->menu());
        picker.treeMenu().close();

        edit.rightButton()->trigger();
        QTRY_VERIFY(picker.treeMenu().isVisible());
        QCOMPARE(picker.loads, 1);  // loaded once, dropped down again at once
        picker.treeMenu().actions()[1]->trigger();
        QCOMPARE(picker.picks, std::vector<int64_t>{2});
    }

    void aLetterTypedIntoTheOpenListLandsInTheEdit() {
        kit::ButtonedEdit edit;
        edit.show();
        FakePicker picker(&edit, loadAccounts);
        QTest::keyClicks(&edit, "c");
        QTRY_VERIFY(picker.listMenu().isVisible());
        QTest::keyClick(&picker.listMenu(), Qt::Key_A);
        QTRY_COMPARE(edit.text(), QString("ca"));
        QVERIFY(!picker.listMenu().isVisible() || picker.listMenu().actions().size() == 4);
    }

    // Return on a list of matches nobody moved into is the dialog's (its OK); once the user went
    // down into the list, it picks the row there.
    void returnGoesToTheDialogUnlessTheUserMovedIntoTheList() {
        for (const bool movedIn : {false, true}) {
            QDialog dialog;
            auto* edit = new kit::ButtonedEdit(&dialog);
            auto* ok = new QPushButton("OK", &dialog);
            ok->setDefault(true);
            connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
            auto* layout = new QVBoxLayout(&dialog);
            layout->addWidget(edit);
            layout->addWidget(ok);
            FakePicker picker(edit, loadAccounts);
            dialog.show();
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            edit->setFocus();
            QVERIFY(typist::type("ca"));
            QTRY_VERIFY(picker.listMenu().isVisible());
            if (movedIn)
                QVERIFY(typist::stroke(Qt::Key_Down));
            QVERIFY(typist::stroke(Qt::Key_Return));
            if (movedIn) {
                QTRY_COMPARE(picker.picks.size(), size_t(1));
                QVERIFY(dialog.isVisible());
            } else {
                QTRY_VERIFY(!dialog.isVisible());
                QCOMPARE(dialog.result(), int(QDialog::Accepted));
                QVERIFY(picker.picks.empty());
            }
        }
    }

    // Matches that come after the user moved on (the rows were still loading under a busy
    // machine) open no list under the field left behind: it would take the keys meant for the
    // next one.
    void matchesLoadedAfterTheFieldWasLeftOpenNoList() {
        LateLoad late;
        QVERIFY(QTest::qWaitForWindowActive(&late.window));
        late.edit->setFocus();
        auto& [gate, window, edit, next, picker] = late;
        QVERIFY(typist::type("c"));
        QVERIFY(picker.isLoading());
        QVERIFY(typist::stroke(Qt::Key_Tab));
        QTRY_COMPARE(QApplication::focusWidget(), next);
        gate.release();
        QTRY_COMPARE(picker.loads, 1);
        typist::idle(50);
        QVERIFY(!picker.listMenu().isVisible());
        QVERIFY(typist::type("x"));
        QCOMPARE(next->text(), QString("x"));
    }

    // What a load hands back late (a busy machine) pops up only while the keys still go where
    // they went when it was asked for: not once the user went on to the next field, nor over a
    // dialog that came up meanwhile, nor while the window system has taken the keyboard from the
    // window a moment after the user went on. A menu up would take the keys typed there.
    void aLateLoadPopsUpOnlyWhereTheKeysStillAre_data() {
        QTest::addColumn<bool>("treeAsked");  // by Down, else the list of the matches typed
        QTest::addColumn<QString>("meanwhile");
        for (const bool tree : {false, true})
            for (const char* meanwhile : {"next field", "dialog", "keyboard taken"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2")
                                             .arg(tree ? "tree" : "matches", meanwhile)))
                    << tree << QString::fromLatin1(meanwhile);
    }
    void aLateLoadPopsUpOnlyWhereTheKeysStillAre() {
        QFETCH(bool, treeAsked);
        QFETCH(QString, meanwhile);
        LateLoad late;
        QVERIFY(QTest::qWaitForWindowActive(&late.window));
        late.edit->setFocus();
        auto& [gate, window, edit, next, picker] = late;
        QVERIFY(treeAsked ? typist::stroke(Qt::Key_Down) : typist::type("c"));
        QVERIFY(picker.isLoading());
        QDialog dialog(&window);
        QLineEdit* where = next;
        if (meanwhile == "dialog") {
            where = new QLineEdit(&dialog);
            (new QVBoxLayout(&dialog))->addWidget(where);
            dialog.setWindowModality(Qt::ApplicationModal);
            dialog.show();
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
        } else {
            QVERIFY(typist::stroke(Qt::Key_Tab));
        }
        QTRY_COMPARE(QApplication::focusWidget(), where);
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        if (meanwhile == "keyboard taken")
            QApplication::setActiveWindow(nullptr);
        gate.release();
        QTRY_COMPARE(picker.loads, 1);
        typist::idle(50);
        QVERIFY(!picker.treeMenu().isVisible());
        QVERIFY(!picker.listMenu().isVisible());
        if (meanwhile == "keyboard taken")
            QApplication::setActiveWindow(&window);
        QT_WARNING_POP
        QVERIFY(typist::type("x"));
        QCOMPARE(where->text(), QString("x"));
        QCOMPARE(edit->text(), treeAsked ? QString() : QString("c"));
    }

    void twoQuickRequestsDeliverOnceWithTheLaterMode() {
        std::binary_semaphore gate(0);
        std::atomic<int> runs = 0;
        kit::ButtonedEdit edit;
        edit.show();
        FakePicker picker(&edit, [&gate, &runs](int) {
            ++runs;
            gate.acquire();
            return FakePicker::Loaded{accounts(), {}};
        });
        picker.requestLoad(kit::SearchController::kTypeAhead);
        picker.requestLoad(kit::SearchController::kDropDown);
        QVERIFY(picker.isLoading());
        gate.release();
        QTRY_COMPARE(picker.loads, 1);
        QCOMPARE(runs.load(), 1);
        QCOMPARE(picker.modes, std::vector<int>{kit::SearchController::kDropDown});
        QTRY_VERIFY(picker.treeMenu().isVisible());
        // A later load, after the first one was handed back, runs again.
        picker.resetData();
        gate.release();
        picker.requestLoad(kit::SearchController::kTypeAhead);
        QTRY_COMPARE(picker.loads, 2);
    }

    void aPickerDestroyedWhileItsLoaderRunsGetsNoCallBack() {
        std::binary_semaphore gate(0);
        std::atomic<bool> ran = false;
        kit::ButtonedEdit edit;
        auto* picker = new FakePicker(&edit, [&gate, &ran](int) {
            gate.acquire();
            ran = true;
            return FakePicker::Loaded{accounts(), {}};
        });
        picker->requestLoad(kit::SearchController::kDropDown);
        delete picker;  // a hand-back now would touch freed memory (ASan)
        gate.release();
        QVERIFY(kit::Worker::waitForIdle(10000));
        QCoreApplication::sendPostedEvents();
        QVERIFY(ran.load());
    }

    void theListIsLimitedFlatAndAscendingWhenAsked() {
        auto root = std::make_shared<Node>(0, 0);
        for (int i = 0; i < 30; ++i)
            root->children.push_back(row(100 + i, i % 2 ? "beta" : "Bravo"));
        root->children.push_back(row(1, "a big one", {row(2, "xb")}));
        Flat picker(nullptr,
                    {.groups = 2, .descendingBytes = false, .limit = 20, .submenus = false});
        picker.setLoader([root](int) { return kit::SearchController::Loaded{root, {}}; });
        picker.requestLoad(0);
        QTRY_VERIFY(picker.tree());
        picker.buildMatches("b");
        QCOMPARE(picker.matches().size(), size_t{20});
        QCOMPARE(picker.listMenu().actions().size(), 20);
        for (const QAction* item : picker.listMenu().actions()) QVERIFY(!item->menu());
        // Ascending, ignoring case: BETA before BRAVO; the word group (a big one) is cut off.
        QCOMPARE(QString::fromStdString(picker.matches().front()->name), QString("beta"));
        QCOMPARE(QString::fromStdString(picker.matches().back()->name), QString("Bravo"));
    }

    // Rows named by their own ASCII names are matched and ordered as bytes: every list is the one
    // the upper-cased texts give (a naming hook forces that path), whatever the text, the
    // limit, the order, and rows of other scripts among them.
    void bytesMatchAsTheUpperCasedTextsDo() {
        auto root = std::make_shared<Node>(0, 0);
        const char* names[] = {"Bread",        "bread roll", "BREAD",  "Brot",   "a bread",
                               "Milk",         "milk bread", "Tea",    "tea a",  "Zoo",
                               "\xc3\x84pfel", "\xc3\xa4pfel b", "Ab",     "ab",     "",
                               "x bread",      "B",          "b b b",  "Bb",     "bREAD"};
        int64_t id = 1;
        for (const char* name : names) root->children.push_back(row(id++, name));
        struct Case {
            bool descending;
            int limit;
            int groups;
        };
        const Case cases[] = {{false, 0, 3}, {false, 4, 3}, {true, 0, 3},
                              {true, 3, 2},  {false, 1, 2}, {true, 20, 3}};
        for (const Case& c : cases) {
            const kit::TypeAhead look{
                .groups = c.groups, .descendingBytes = c.descending, .limit = c.limit};
            Flat bytes(nullptr, look), texts(nullptr, look);
            texts.nameOf = [](const Node& r) { return QString::fromStdString(r.name); };
            for (Flat* picker : {&bytes, &texts}) {
                picker->setLoader([root](int) { return kit::SearchController::Loaded{root, {}}; });
                picker->requestLoad(0);
                QTRY_VERIFY(picker->tree());
            }
            for (const char* typed : {"b", "BR", "bread", "a", "A B", "t", "\xc3\xa4", "zz", "b "}) {
                bytes.buildMatches(QString::fromUtf8(typed));
                texts.buildMatches(QString::fromUtf8(typed));
                std::vector<int64_t> byBytes, byTexts;
                for (const auto& r : bytes.matches()) byBytes.push_back(r->id);
                for (const auto& r : texts.matches()) byTexts.push_back(r->id);
                QVERIFY2(byBytes == byTexts, typed);
            }
        }
    }

    // A walked list, whose rows are made only when listed, gives what the tree of the same rows
    // gives: whatever the text, the limit, the order and the groups, with rows of other scripts
    // and equal names among them, rows not offered, the owner's third group and names of the
    // owner's; matched at once and on a worker.
    void aWalkedListMatchesAsTheTreeOfItsRowsDoes() {
        auto root = std::make_shared<Node>(0, 0);
        const char* names[] = {"Bread",
                               "bread roll",
                               "BREAD",
                               "Brot",
                               "a bread",
                               "Milk",
                               "milk bread",
                               "Tea",
                               "tea a",
                               "Zoo",
                               "\xc3\x84pfel",
                               "\xc3\xa4pfel b",
                               "Ab",
                               "ab",
                               "",
                               "x bread",
                               "B",
                               "b b b",
                               "Bb",
                               "bREAD",
                               "Bread",
                               "bread",
                               "Bread roll",
                               "b\xc3\xa4r",
                               "ab"};
        int64_t id = 1;
        for (const char* name : names) root->children.push_back(row(id++, name));
        // The walk hands one row of its own, changed for each.
        const kit::RowWalk walk{root->children.size(),
                                [root](const std::function<void(const Node&)>& visit) {
                                    Node scratch(0, 0);
                                    for (const auto& r : root->children) {
                                        scratch.id = r->id;
                                        scratch.name = r->name;
                                        visit(scratch);
                                    }
                                }};
        struct Case {
            bool descending;
            int limit;
            int groups;
            bool ownNames;  // a naming hook of the owner's
            bool ownGroup;  // a third group of the owner's
            bool someOffered;
        };
        const Case cases[] = {
            {false, 0, 3, false, false, false}, {false, 4, 3, false, false, true},
            {true, 0, 3, false, true, false},   {true, 3, 2, true, false, false},
            {false, 1, 2, false, false, false}, {true, 20, 3, false, false, true},
            {false, 5, 3, true, true, true},    {false, 20, 3, false, true, false}};
        const size_t threshold = kit::SearchController::WorkerRows;
        for (const bool onWorker : {false, true}) {
            kit::SearchController::WorkerRows = onWorker ? 0 : threshold;
            for (const Case& c : cases) {
                const kit::TypeAhead look{.groups = c.groups,
                                          .descendingBytes = c.descending,
                                          .limit = c.limit,
                                          .submenus = false,
                                          .deep = false};
                Flat tree(nullptr, look), list(nullptr, look);
                tree.setLoader([root](int) { return kit::SearchController::Loaded{root, {}}; });
                list.setLoader([walk](int) {
                    return kit::SearchController::Loaded{std::make_shared<Node>(0, 0), {}, walk};
                });
                for (Flat* picker : {&tree, &list}) {
                    if (c.ownNames)
                        picker->nameOf = [](const Node& r) {
                            return QString::fromStdString(r.name).trimmed();
                        };
                    if (c.ownGroup)
                        picker->lastGroup = [](const Node& r, const QString&) {
                            return r.id % 5 == 0;
                        };
                    if (c.someOffered)
                        picker->offered = [](const Node& r) { return r.id % 7 != 0; };
                    picker->requestLoad(0);
                    QTRY_VERIFY(picker->tree());
                }
                for (const char* typed :
                     {"b", "BR", "bread", "a", "A B", "t", "\xc3\xa4", "zz", "b ", "r"}) {
                    tree.buildMatches(QString::fromUtf8(typed));
                    list.buildMatches(QString::fromUtf8(typed));
                    QTRY_VERIFY(!tree.isMatching() && !list.isMatching());
                    std::vector<int64_t> fromTree, fromList;
                    for (const auto& r : tree.matches()) fromTree.push_back(r->id);
                    for (const auto& r : list.matches()) fromList.push_back(r->id);
                    QVERIFY2(fromTree == fromList, typed);
                    // Each listed row is a row of its own, not the walk's.
                    for (const auto& r : list.matches())
                        QCOMPARE(r->name, std::string(names[r->id - 1]));
                }
            }
        }
        kit::SearchController::WorkerRows = threshold;
    }

    void aLongListIsMatchedOnAWorkerTheNewestTextWinning() {
        // Over the threshold, typing returns at once and the list comes from a worker that
        // holds the guard while it reads; texts typed meanwhile are matched once it is done,
        // and only the newest one shows.
        const size_t threshold = kit::SearchController::WorkerRows;
        kit::SearchController::WorkerRows = 3;
        auto root = std::make_shared<Node>(0, 0);
        root->children = {row(1, "Cash"), row(2, "Card"), row(3, "Savings"), row(4, "Carpet"),
                          row(5, "Scar")};
        kit::ButtonedEdit edit;
        edit.show();
        FakePicker picker(&edit, [root](int) { return FakePicker::Loaded{root, {}}; });
        picker.requestLoad(kit::SearchController::kDropDown);
        QTRY_VERIFY(picker.tree());
        std::binary_semaphore open{0};
        auto guards = std::make_shared<std::atomic<int>>(0);
        picker.matchGuard = [&open, guards]() -> std::shared_ptr<void> {
            open.acquire();
            ++*guards;
            return nullptr;
        };
        picker.buildMatches("c");
        picker.buildMatches("ca");
        picker.buildMatches("car");
        QVERIFY(picker.isMatching());
        QVERIFY(picker.matches().empty());
        open.release();  // the first worker, still on "c"
        QTRY_COMPARE(guards->load(), 1);
        open.release();  // the second, on the newest text
        QTRY_VERIFY(!picker.isMatching());
        QCOMPARE(guards->load(), 2);
        std::vector<int64_t> ids;
        for (auto& r : picker.matches()) ids.push_back(r->id);
        QCOMPARE(ids, (std::vector<int64_t>{4, 2, 5}));  // Carpet, Card; Scar
        QTRY_VERIFY(picker.listMenu().isVisible());

        // An emptied text drops what a worker still brings.
        open.release();
        picker.buildMatches("s");
        picker.buildMatches("");
        QVERIFY(picker.matches().empty());
        QTRY_VERIFY(!picker.isMatching());
        QVERIFY(picker.matches().empty());
        kit::SearchController::WorkerRows = threshold;
    }
};

QTEST_MAIN(SearchControllerTest)
#include "SearchControllerTest.moc"
