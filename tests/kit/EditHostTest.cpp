// The in-place editor host of the node tree view: the key table, commits and cancels, and an
// editor that outlives a pop-up menu or a modal dialog opened from it.

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "RowTable.h"
#include "Typist.h"
#include "kit/CellKeys.h"
#include "kit/EditLink.h"
#include "kit/OwnKeys.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"

using namespace kit;

namespace {

struct Commit {
    int64_t id;
    int column;
    QString text;
};

// A plain text link; a text "bad" is refused as an amount that does not parse would be.
class TextLink : public EditLink {
  public:
    TextLink(std::vector<Commit>& commits, QString start)
        : commits_(commits), start_(std::move(start)) {}
    QWidget* prepare(NodeTreeView& tree, moxel::Node&, int) override {
        edit_ = new QLineEdit(start_, tree.viewport());
        return edit_;
    }
    bool end() override {
        if (edit_->text() == "bad") {
            edit_->selectAll();
            return false;
        }
        commits_.push_back({row()->id, column(), edit_->text()});
        return true;
    }
    bool isModified() const override { return edit_ && edit_->text() != start_; }
    bool keyPressed(QKeyEvent& key) override {
        if (key.text() == "*" && onStar) {
            onStar();
            return true;
        }
        return false;
    }
    std::function<void()> onStar;
    QLineEdit* edit_ = nullptr;

  private:
    std::vector<Commit>& commits_;
    QString start_;
};

}  // namespace

class EditHostTest : public QObject {
    Q_OBJECT

    std::unique_ptr<NodeTreeView> view;
    std::shared_ptr<moxel::Node> root;
    std::vector<Commit> commits;
    bool advance = false;
    std::function<void(TextLink&)> tweak;

    moxel::Node& rowAt(int i) { return *root->visibleChildren.at(i); }
    TextLink* link() { return static_cast<TextLink*>(view->editLink()); }
    QLineEdit* editor() { return link() ? link()->edit_ : nullptr; }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(editor(), k, mods);
    }
    void expectEditing(int64_t id, int column) {
        QVERIFY(view->isEditing());
        QCOMPARE(link()->row()->id, id);
        QCOMPARE(link()->column(), column);
    }

  private slots:
    void init() {
        setTestMode(true);
        commits.clear();
        advance = false;
        tweak = nullptr;
        view = std::make_unique<NodeTreeView>();
        for (int tag : {9, 405, 16007, 98}) view->columns().add({tag, QString::number(tag)});
        root = RowTable{{0, 1, {{9, "one"}}}, {0, 2, {{9, "two"}}}, {0, 3, {{9, "three"}}}}.build();
        view->hooks().createEditor = [this](moxel::Node& row, int column) {
            auto text = row.textCells[view->columns().tagOf(column)].text;
            auto made = std::make_unique<TextLink>(commits, QString::fromUtf8(text.view()));
            made->advanceOnEnter = advance;
            if (tweak)
                tweak(*made);
            return made;
        };
        view->setRoot(root);
        view->resize(600, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    void cleanup() {
        view.reset();
        QVERIFY(takeUnansweredDialogs().isEmpty());
    }

    void tabMovesAndCommitsOnlyAChange() {
        QVERIFY(view->edit(rowAt(0), 0));
        key(Qt::Key_Tab);
        QVERIFY(commits.empty());  // unchanged: cancelled
        expectEditing(1, 1);
        editor()->setText("note");
        key(Qt::Key_Tab);
        QCOMPARE(commits.size(), size_t(1));
        QCOMPARE(commits[0].text, QString("note"));
        QCOMPARE(commits[0].column, 1);
        expectEditing(1, 2);
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        expectEditing(1, 1);
        key(Qt::Key_Tab, Qt::ControlModifier);  // Ctrl is not looked at
        expectEditing(1, 2);
    }

    // Tab goes on as in a grid: from a row's last cell to the next row's first, and back; past
    // the last row (or before the first) the edit ends. Alt with an arrow stops at the ends.
    void tabWrapsToTheNextRowAndAltMovesStopAtTheEnds() {
        QVERIFY(view->edit(rowAt(0), 3));
        key(Qt::Key_Right, Qt::AltModifier);
        expectEditing(1, 3);  // the last column: the edit stays open
        key(Qt::Key_Tab);
        expectEditing(2, 0);
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        expectEditing(1, 3);
        QVERIFY(view->edit(rowAt(0), 0));
        key(Qt::Key_Up, Qt::AltModifier);
        expectEditing(1, 0);  // no previous sibling
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(!view->isEditing());
        QVERIFY(view->edit(rowAt(2), 3));
        key(Qt::Key_Tab);
        QVERIFY(!view->isEditing());
        QVERIFY(commits.empty());
    }

    void hiddenColumnsAreSkipped() {
        view->setColumnVisible(405, false);
        QVERIFY(view->edit(rowAt(0), 0));
        key(Qt::Key_Tab);
        expectEditing(1, 2);
        key(Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier);
        expectEditing(1, 0);
    }

    void altArrowsMoveBetweenSiblings() {
        QVERIFY(view->edit(rowAt(0), 0));
        editor()->setText("uno");
        key(Qt::Key_Down, Qt::AltModifier);
        expectEditing(2, 0);
        QCOMPARE(commits.size(), size_t(1));
        key(Qt::Key_Down, Qt::AltModifier);
        expectEditing(3, 0);
        key(Qt::Key_Down, Qt::AltModifier);
        expectEditing(3, 0);  // the last row
        key(Qt::Key_Up, Qt::AltModifier);
        expectEditing(2, 0);
        key(Qt::Key_Down);  // without Alt: the editor's own key
        expectEditing(2, 0);
    }

    void enterCommitsEvenUnchangedEscapeCancels() {
        QVERIFY(view->edit(rowAt(1), 0));
        key(Qt::Key_Return);
        QVERIFY(!view->isEditing());
        QCOMPARE(commits.size(), size_t(1));
        QCOMPARE(commits[0].text, QString("two"));
        QVERIFY(view->edit(rowAt(1), 0));
        editor()->setText("zwei");
        key(Qt::Key_Escape);
        QVERIFY(!view->isEditing());
        QCOMPARE(commits.size(), size_t(1));
    }

    // Return in a cell that does not advance ends the edit and looks nothing up: on a long
    // grouped list, finding the row again by id meets every row of every group.
    void enterWithoutAdvancingMeetsNoOtherRows() {
        root = RowTable{{0, 1, {{9, "one"}}}, {0, 2, {{9, "group"}}}, {1, 21, {{9, "inside"}}}}
                   .build();
        std::vector<int64_t> met;
        view->hooks().initRow = [&met](moxel::Node& row) {
            met.push_back(row.id);
            return kit::RowInit{};
        };
        view->setRoot(root);
        met.clear();
        QVERIFY(view->edit(rowAt(0), 0));
        QTRY_VERIFY(QApplication::focusWidget() == editor());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!view->isEditing());
        QCOMPARE(commits.size(), size_t(1));
        QVERIFY(std::find(met.begin(), met.end(), 21) == met.end());
    }

    void enterAdvancesWhenAsked() {
        advance = true;
        QVERIFY(view->edit(rowAt(0), 0));
        key(Qt::Key_Enter);
        QCOMPARE(commits.size(), size_t(1));
        expectEditing(1, 1);
    }

    // A table key acts on its press and never reaches the editor: a key pressed before its
    // release (a quick typist's next one) goes to the cell it moved to, and the release does
    // nothing more.
    void tableKeysActOnTheirPress() {
        QVERIFY(view->edit(rowAt(0), 3));
        editor()->setText("x");
        const QPointer<QLineEdit> first = editor();
        QTest::keyPress(editor(), Qt::Key_Tab);
        expectEditing(2, 0);
        QCOMPARE(first->text(), QString("x"));
        QCOMPARE(commits.size(), size_t(1));
        QTest::keyClick(editor(), Qt::Key_Y);
        QTest::keyRelease(editor(), Qt::Key_Tab);
        expectEditing(2, 0);
        QCOMPARE(editor()->text(), QString("y"));  // the cell opened by Tab was selected
        QTest::keyPress(editor(), Qt::Key_Return);
        QVERIFY(!view->isEditing());
        QCOMPARE(commits.size(), size_t(2));
        QCOMPARE(commits[1].text, QString("y"));
        QVERIFY(view->edit(rowAt(0), 0));
        editor()->setText("z");
        QTest::keyPress(editor(), Qt::Key_Escape);
        QVERIFY(!view->isEditing());
        QCOMPARE(commits.size(), size_t(2));
    }

    void aReleaseWithoutItsPressIsIgnored() {
        QVERIFY(view->edit(rowAt(0), 0));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor(), &release);
        QVERIFY(view->isEditing());
        QVERIFY(commits.empty());
    }

    void aRefusedValueKeepsTheEditOpen() {
        QVERIFY(view->edit(rowAt(0), 0));
        editor()->setText("bad");
        key(Qt::Key_Return);
        QVERIFY(view->isEditing());
        key(Qt::Key_Tab);
        expectEditing(1, 0);
        QVERIFY(commits.empty());
        editor()->setText("good");
        key(Qt::Key_Tab);
        expectEditing(1, 1);
        QCOMPARE(commits.size(), size_t(1));
    }

    void canEditGuardsEveryOpening() {
        view->hooks().canEdit = [](moxel::Node& row, int tag) {
            return row.id != 2 && tag != 16007;
        };
        QVERIFY(!view->edit(rowAt(1), 0));
        QVERIFY(view->edit(rowAt(0), 1));
        key(Qt::Key_Tab);
        expectEditing(1, 3);  // the cell that refuses is passed over
        key(Qt::Key_Tab);
        expectEditing(3, 0);  // and so is the row
    }

    void setRootCancelsTheEdit() {
        QVERIFY(view->edit(rowAt(0), 0));
        editor()->setText("changed");
        view->setRoot(RowTable{{0, 7, {{9, "new"}}}}.build());
        QVERIFY(!view->isEditing());
        QVERIFY(commits.empty());
    }

    void survivesAPopupMenu() {
        QMenu* menu = nullptr;
        tweak = [&menu](TextLink& l) {
            l.onStar = [&menu, &l] {
                menu = new QMenu(l.editor());
                menu->addAction("first");
                menu->popup(l.editor()->mapToGlobal(QPoint(0, l.editor()->height())));
            };
        };
        QVERIFY(view->edit(rowAt(0), 0));
        editor()->setText("kept");
        QTest::keyClick(editor(), '*');
        QTRY_VERIFY(menu && menu->isVisible());
        QVERIFY(view->isEditing());
        menu->close();
        QVERIFY(view->isEditing());
        QCOMPARE(editor()->text(), QString("kept"));
        key(Qt::Key_Return);
        QCOMPARE(commits.size(), size_t(1));
        QCOMPARE(commits[0].text, QString("kept"));
    }

    void survivesAModalDialog() {
        tweak = [](TextLink& l) {
            l.onStar = [&l] {
                QDialog dialog(l.editor());
                dialog.setModal(true);
                auto* field = new QLineEdit(&dialog);
                setNextModalHandler([field](QDialog&) {
                    field->setFocus();
                    QTest::keyClick(field, Qt::Key_A);
                    return int(QDialog::Accepted);
                });
                if (runModal(dialog) == QDialog::Accepted)
                    l.edit_->setText("42");
            };
        };
        QVERIFY(view->edit(rowAt(0), 0));
        QTest::keyClick(editor(), '*');
        QVERIFY(view->isEditing());
        QCOMPARE(editor()->text(), QString("42"));
        key(Qt::Key_Tab);
        QCOMPARE(commits.size(), size_t(1));
        QCOMPARE(commits[0].text, QString("42"));
    }

    void aClickOnTheFocusedCellEditsIt() {
        const QPoint cell = view->cellRect(rowAt(1), 1).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell);
        QVERIFY(!view->isEditing());  // the first click only focuses the cell
        view->setFocus();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell);
        QTRY_VERIFY(view->isEditing());
        expectEditing(2, 1);
        view->cancelEdit();
        view->setFocus();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {},
                           cell);  // a double click comes first
        QCoreApplication::processEvents();
        QVERIFY(!view->isEditing());
    }

    // A click on the focused cell waits a moment for a double click before it edits; a key
    // typed meanwhile (Down to the next row) drops that edit, which would open the clicked cell
    // under the keys that come next.
    void aKeyAfterAClickOnTheFocusedCellDropsItsEdit() {
        constexpr int kEditDelayMs = 200;
        view->setEditDelay(kEditDelayMs);
        const QPoint cell = view->cellRect(rowAt(1), 1).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell);
        view->setFocus();
        QTRY_VERIFY(QApplication::focusWidget() == view.get());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell);
        // Started after the view's own wait, so it fires after it.
        bool waited = false;
        QTimer::singleShot(kEditDelayMs, view.get(), [&waited] { waited = true; });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTRY_VERIFY(waited);
        QVERIFY(!view->isEditing());
        QCOMPARE(view->focusedRow(), &rowAt(2));
    }

    // A table that edits its cells moves its focused cell with the arrows, columns too, by keys
    // alone: Right and Left walk the shown columns (a hidden one is passed over) and stop at the
    // ends, Up and Down keep the column; the keys that open a cell open the one reached.
    void theArrowsMoveTheFocusedCellAcrossTheColumns() {
        editCellsByKeys(*view);
        view->setColumnVisible(16007, false);
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        view->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view.get()));
        const auto focused = [this] {
            const QModelIndex at = view->currentIndex();
            return std::pair<int64_t, int>(at.isValid() ? view->nodes().row(at)->id : 0,
                                           at.column());
        };
        QVERIFY(typist::stroke(Qt::Key_Home));
        QCOMPARE(focused(), (std::pair<int64_t, int>(1, 0)));
        const struct {
            Qt::Key key;
            int64_t id;
            int column;
        } walk[] = {{Qt::Key_Right, 1, 1}, {Qt::Key_Right, 1, 3}, {Qt::Key_Right, 1, 3},
                    {Qt::Key_Down, 2, 3},  {Qt::Key_Left, 2, 1},  {Qt::Key_Left, 2, 0},
                    {Qt::Key_Left, 2, 0},  {Qt::Key_Right, 2, 1}, {Qt::Key_Up, 1, 1}};
        for (const auto& step : walk) {
            QVERIFY(typist::stroke(step.key));
            QCOMPARE(focused(), (std::pair<int64_t, int>(step.id, step.column)));
        }
        QVERIFY(typist::stroke(Qt::Key_F2));
        expectEditing(1, 1);
        QVERIFY(typist::stroke(Qt::Key_Escape));
        QVERIFY(!view->isEditing());
        QVERIFY(typist::stroke(Qt::Key_Right));
        QVERIFY(typist::type("x"));
        expectEditing(1, 3);
        QCOMPARE(editor()->text(), QString("x"));
        QVERIFY(typist::stroke(Qt::Key_Return));
        QCOMPARE(commits.size(), size_t(1));
        QCOMPARE(commits[0].column, 3);
        // The focused cell is drawn as such, not the whole row.
        QVERIFY(!view->allColumnsShowFocus());
    }

    // A list not made to edit by keys keeps F2, Enter and typing for its own commands on the row
    // (its Edit opens the entry's editor); F2 opens a cell the arrows moved to.
    void aListsOwnF2StaysOnItsFirstColumn() {
        QAction edit(QStringLiteral("Edit"));
        edit.setShortcut(QKeySequence(Qt::Key_F2));
        int edits = 0;
        connect(&edit, &QAction::triggered, this, [&edits] { ++edits; });
        ownKeys(view.get(), {&edit});
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        view->setFocus();
        QVERIFY(typist::stroke(Qt::Key_Home));
        QVERIFY(typist::stroke(Qt::Key_F2));
        QCOMPARE(edits, 1);
        QVERIFY(!view->isEditing());
        QVERIFY(typist::type("x"));
        QVERIFY(!view->isEditing());
        QVERIFY(typist::stroke(Qt::Key_Right));
        QVERIFY(typist::stroke(Qt::Key_F2));
        QCOMPARE(edits, 1);
        expectEditing(1, 1);
    }

    // On the first column the arrows keep the tree's meaning: Right opens a closed row before it
    // moves on, Left closes an open one.
    void onTheFirstColumnTheArrowsKeepTheTreesMeaning() {
        view->setRoot(RowTable{{0, 1, {{9, "one"}}}, {1, 11, {{9, "child"}}}}.build());
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        view->setFocus();
        QVERIFY(typist::stroke(Qt::Key_Home));
        const QModelIndex first = view->nodes().indexOfId(1);
        QVERIFY(!view->isExpanded(first));
        QVERIFY(typist::stroke(Qt::Key_Right));
        QVERIFY(view->isExpanded(first));
        QCOMPARE(view->currentIndex().column(), 0);
        QVERIFY(typist::stroke(Qt::Key_Right));
        QCOMPARE(view->currentIndex().column(), 1);
        QVERIFY(typist::stroke(Qt::Key_Left));
        QCOMPARE(view->currentIndex().column(), 0);
        QVERIFY(view->isExpanded(first));
        QVERIFY(typist::stroke(Qt::Key_Left));
        QVERIFY(!view->isExpanded(first));
    }

    void aClickElsewhereCommits() {
        QVERIFY(view->edit(rowAt(0), 0));
        editor()->setText("clicked");
        const QRect other = view->cellRect(rowAt(2), 1);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, other.center());
        QVERIFY(!view->isEditing());
        QCOMPARE(commits.size(), size_t(1));
        QCOMPARE(commits[0].text, QString("clicked"));
    }
};

QTEST_MAIN(EditHostTest)
#include "EditHostTest.moc"
