// The value editors in a real node tree view: what they start with, what they commit, and the
// amount editor's calculator.

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTest>

#include "Typist.h"
#include "kit/ButtonedEdit.h"
#include "kit/CellKeys.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "ui/treeview/AmountEditLink.h"
#include "ui/treeview/CalculatorForm.h"
#include "ui/treeview/DateTimeEditLink.h"
#include "ui/treeview/SwitchEditLink.h"
#include "ui/treeview/TextEditLink.h"

// Each test assigns `make`, then opens column 403 of the single row; the view calls back through
// its createEditor hook to build that test's editor. Commit callbacks push into `commits`, so an
// empty list there means that nothing was handed over.
class EditLinksTest : public QObject {
    Q_OBJECT

    std::unique_ptr<kit::NodeTreeView> view;
    std::shared_ptr<moxel::Node> root;
    // Called when the cell opens, not when the view is set up, so it has to be assigned before
    // open(); calling an empty std::function throws.
    std::function<std::unique_ptr<kit::EditLink>()> make;
    // QVariant lets one list take the doubles, strings and bools of the different editors.
    std::vector<QVariant> commits;

    moxel::Node& row() { return *root->visibleChildren.front(); }
    template <class W>
    W* editor() {
        // Null both when nothing is being edited and when the editor is a widget of another type.
        return view->editLink() ? qobject_cast<W*>(view->editLink()->editor()) : nullptr;
    }
    void open() {
        // A failed QVERIFY returns only from this helper; the calling test carries on.
        QVERIFY(view->edit(row(), 0));
        QVERIFY(view->editLink()->editor()->isVisible());
    }
    void enter(QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }

  private slots:
    void init() {
        kit::setTestMode(true);
        commits.clear();
        view = std::make_unique<kit::NodeTreeView>();
        view->columns().add({403, "Amount"});
        view->columns().add({9, "Name"});
        root = std::make_shared<moxel::Node>(0, 0);
        root->visibleChildren.push_back(std::make_shared<moxel::Node>(2000, 1));
        view->hooks().createEditor = [this](moxel::Node&, int) { return make(); };
        view->setRoot(root);
        view->resize(500, 200);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    void cleanup() {
        // Some tests finish with the cell still open; destroying the view here ends that edit
        // before the dialogs are counted.
        view.reset();
        QVERIFY(kit::takeUnansweredDialogs().isEmpty());
    }

    // Enter and Tab must both refuse "twelve": the editor stays open, Enter leaves the whole text
    // selected and ready to be overtyped, and the commit list stays empty until 7 is entered.
    void amountRefusesTextThatIsNoNumber() {
        make = [this] {
            return std::make_unique<TAmountEditLink>(
                12.5,
                [this](moxel::Node&, int, const QString&, double v) { commits.push_back(v); });
        };
        open();
        auto* edit = editor<kit::ButtonedEdit>();
        QCOMPARE(edit->text(), QString("12.5"));
        QCOMPARE(edit->alignment() & Qt::AlignRight, Qt::AlignRight);
        edit->setText("twelve");
        enter(edit);
        QVERIFY(view->isEditing());  // refused, never a 0
        QCOMPARE(edit->selectedText(), QString("twelve"));
        QTest::keyClick(edit, Qt::Key_Tab);
        QVERIFY(view->isEditing());
        QVERIFY(commits.empty());
        edit->setText("7");
        enter(edit);
        QVERIFY(!view->isEditing());
        QCOMPARE(commits, std::vector<QVariant>{7.0});
    }

    // At position 0 the minus turns 5 into -5 instead of opening the calculator. No modal handler
    // is set, so a calculator opened by mistake would be left unanswered and fail in cleanup.
    void minusAtTheStartIsASign() {
        make = [] { return std::make_unique<TAmountEditLink>(5, nullptr); };
        open();
        auto* edit = editor<kit::ButtonedEdit>();
        edit->setCursorPosition(0);
        QTest::keyClick(edit, '-');
        QCOMPARE(edit->text(), QString("-5"));
    }

    void operatorOpensTheCalculatorWithAPendingStep() {
        make = [] { return std::make_unique<TAmountEditLink>(12.5, nullptr); };
        open();
        auto* edit = editor<kit::ButtonedEdit>();
        QStringList lines;
        kit::setNextModalHandler([&lines](QDialog& dialog) {
            auto& c = static_cast<TFormCalculator&>(dialog);
            c.HandleKey('5');
            c.HandleKey(QChar(13));
            // The tape is read between the two Enters: the first computes 12.5+5, the second
            // accepts 17.5 and closes the calculator.
            lines = c.Lines();
            c.HandleKey(QChar(13));
            return c.result();
        });
        // With the cursor behind the number an operator key starts a calculation, unlike the minus
        // typed at the start.
        edit->setCursorPosition(edit->text().size());
        QTest::keyClick(edit, '+');
        QCOMPARE(lines, (QStringList{"12.5", "+", "5", "=", "17.5"}));
        QCOMPARE(edit->text(), QString("17.5"));
        QVERIFY(view->isEditing());  // the editor outlived the modal calculator
    }

    void buttonOpensTheCalculatorOnTheValue() {
        make = [] { return std::make_unique<TAmountEditLink>(3, nullptr); };
        open();
        auto* edit = editor<kit::ButtonedEdit>();
        edit->setText("no number");
        QStringList lines;
        kit::setNextModalHandler([&lines](QDialog& dialog) {
            lines = static_cast<TFormCalculator&>(dialog).Lines();
            return int(QDialog::Rejected);
        });
        edit->rightButton()->trigger();
        // Text that is no number starts the calculator at 0, not at the 3 the editor was opened
        // with.
        QCOMPARE(lines, QStringList{"0"});
        QCOMPARE(edit->text(), QString("no number"));  // cancelled: unchanged
    }

    void textComparesExactly() {
        make = [this] {
            return std::make_unique<TTextEditLink>(
                "One", [this](moxel::Node&, int, const QString& s) { commits.push_back(s); });
        };
        open();
        auto* edit = editor<QLineEdit>();
        // Only the case differs, so a comparison that ignored case would see no change and drop
        // the edit.
        edit->setText("one");
        QVERIFY(view->editLink()->isModified());
        QTest::keyClick(edit, Qt::Key_Tab);
        QCOMPARE(commits, std::vector<QVariant>{QString("one")});
    }

    void switchCommitsItsState() {
        make = [this] {
            return std::make_unique<TSwitchEditLink>(
                false, [this](moxel::Node&, int, bool on) { commits.push_back(on); });
        };
        open();
        auto* box = editor<QCheckBox>();
        QVERIFY(!view->editLink()->isModified());
        box->setChecked(true);
        QVERIFY(view->editLink()->isModified());
        QVERIFY(view->endEdit());
        QCOMPARE(commits, std::vector<QVariant>{true});
    }

    // A date cell takes a whole date typed into it, however it was opened: by a click on the
    // focused cell (and a second click into it), by F2, or by the digit that opened it.
    void aDateCellTakesAWholeDateHoweverItOpened_data() {
        QTest::addColumn<QString>("opener");
        for (const char* opener : {"click", "click twice", "F2", "digit"})
            QTest::newRow(opener) << QString(opener);
    }
    void aDateCellTakesAWholeDateHoweverItOpened() {
        QFETCH(QString, opener);
        // The day part counts from 1 January 1970 and the rest is milliseconds into the day. Day
        // and month both differ from the typed 25/10, so a half-taken entry gives a different
        // date: 25 with the old month would be 25 November.
        const double start = moxel::DayTime::toDateTime(
            {int32_t(QDate(1970, 1, 1).daysTo(QDate(2026, 11, 15))), 9 * 3600000});
        make = [this, start] {
            return std::make_unique<TDateTimeEditLink>(
                start, false, [this](moxel::Node&, int, double v) { commits.push_back(v); });
        };
        kit::editCellsByKeys(*view);
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        view->setFocus();
        QVERIFY(typist::stroke(Qt::Key_Home));
        QString typed = "25/10/2026";
        if (opener.startsWith("click")) {
            const QPoint cell = view->cellRect(row(), 0).center();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell);
            // The click may open the editor only once events are processed, hence the retrying
            // check.
            QTRY_VERIFY(view->isEditing());
            if (opener == "click twice") {
                auto* line = editor<QDateTimeEdit>()->findChild<QLineEdit*>();
                // Three pixels from the right edge puts the cursor at the end of the text, where
                // typing could fill just the last part of the date.
                QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(line->width() - 3, 5));
            }
        } else if (opener == "F2") {
            QVERIFY(typist::stroke(Qt::Key_F2));
        } else {
            QVERIFY(typist::type(typed.left(1)));
            // The 2 that opened the cell already counts as the first character, so only
            // "5/10/2026" is still to be typed.
            typed.remove(0, 1);
        }
        QVERIFY(view->isEditing());
        QVERIFY(typist::type(typed));
        QVERIFY(typist::stroke(Qt::Key_Return));
        QVERIFY(!view->isEditing());
        QCOMPARE(commits.size(), size_t(1));
        const moxel::DayTime committed = moxel::DayTime::fromDateTime(commits.at(0).toDouble());
        QCOMPARE(QDate(1970, 1, 1).addDays(committed.days), QDate(2026, 10, 25));
    }

    // Only the time is shown, yet the commit is a full date-time: day 20000 is kept, and 10:30
    // becomes 36,000,000 + 1,800,000 = 37,800,000 ms.
    void timeModeShowsHoursAndMinutes() {
        const double start = moxel::DayTime::toDateTime({20000, 9 * 3600000});
        make = [this, start] {
            return std::make_unique<TDateTimeEditLink>(
                start, true, [this](moxel::Node&, int, double v) { commits.push_back(v); });
        };
        open();
        auto* picker = editor<QDateTimeEdit>();
        QCOMPARE(picker->displayFormat(), QString("HH:mm"));
        QCOMPARE(picker->time(), QTime(9, 0));
        picker->setTime(QTime(10, 30));
        QVERIFY(view->endEdit());
        const moxel::DayTime committed = moxel::DayTime::fromDateTime(commits.at(0).toDouble());
        QCOMPARE(committed.days, 20000);
        QCOMPARE(committed.ms, uint32_t(10 * 3600000 + 30 * 60000));
    }
};

QTEST_MAIN(EditLinksTest)
#include "EditLinksTest.moc"
