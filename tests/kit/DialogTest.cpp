/*
 * Checks how message boxes, file dialogs and modal forms behave both under test mode and with
 * their real event loops. In test mode a test first queues an answer, a file name or a handler,
 * then makes the call that would open the dialog, and compares the result. A call that finds
 * nothing usable queued still returns at once, and is noted in a list that takeUnansweredDialogs
 * hands over. init switches test mode on before each test and cleanup fails the test if that list
 * still has entries, so a test that provokes one must take it itself. Tests of a real box switch
 * test mode off and schedule a zero timer before the blocking show call, because only the box's
 * own loop can run it.
 */
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "Typist.h"
#include "kit/FileDialog.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "kit/WindowGeometry.h"

using namespace kit;

namespace {

// A small form as windows build them: controls named as the program names them.
class NameDialog : public QDialog {
  public:
    // The object names and the title are part of what the tests rely on: handlers find the
    // controls by "EdName" and "BtOk", and the report of an unanswered form is built from
    // "NameDialog" and "Account".
    NameDialog() {
        setObjectName("NameDialog");
        setWindowTitle("Account");
        auto* layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        edit->setObjectName("EdName");
        ok = new QPushButton("OK", this);
        ok->setObjectName("BtOk");
        layout->addWidget(edit);
        layout->addWidget(ok);
        // Refuses an empty name, as forms check their fields.
        connect(ok, &QPushButton::clicked, this, [this] {
            // With an empty name nothing is called, so the click leaves the dialog open and emits
            // no accepted signal.
            if (!edit->text().isEmpty())
                accept();
        });
    }
    // Both controls are children of the dialog, which deletes them; the pointers are valid only as
    // long as it lives.
    QLineEdit* edit;
    QPushButton* ok;
};

// The default button is Yes while an unanswered box gives Cancel, so a test can tell a box that
// fell through from one that took its default.
Message question(const QString& text) {
    return {Icon::Question, "", text, "", {Yes, No, Cancel}, Yes};
}

}  // namespace

class DialogTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { setTestMode(true); }
    // Taking the list also empties it, so what one test left behind is reported there and does not
    // reach the next.
    void cleanup() { QVERIFY(takeUnansweredDialogs().isEmpty()); }

    void aShownBoxLetsItsTextsBeCopied() {
        setTestMode(false);
        QList<Qt::TextInteractionFlags> flags;
        // Must be queued before show, which blocks until the box is answered. The timer fires
        // inside the box's loop, when the box is the active modal widget, and the click at the end
        // lets show return.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
                auto* label = box->findChild<QLabel*>(name);
                QVERIFY2(label, name);
                flags << label->textInteractionFlags();
            }
            box->button(QMessageBox::Ok)->click();
        });
        QCOMPARE(MessageBox::show(nullptr, {Icon::Warning,
                                            "",
                                            "The page could not be opened.",
                                            "https://www.moxelfinance.com/help/",
                                            {Ok},
                                            Ok}),
                 Ok);
        setTestMode(true);
        // Without this count the loop below would pass on an empty list, having checked nothing.
        QCOMPARE(flags.size(), 2);
        for (const Qt::TextInteractionFlags f : flags) QVERIFY(f & Qt::TextSelectableByMouse);
    }

    // A name typed on while a question comes up answers nothing: the box waits for its own
    // keys (here Return, its default button).
    void typedTextNeverAnswersAQuestion() {
        setTestMode(false);
        bool openAfterTyping = false;
        QTimer::singleShot(0, [&] {
            // Waits for the box instead of assuming it is up, since the keys must go to the box
            // and not to whatever had the focus before.
            QTRY_VERIFY(QApplication::activeModalWidget());
            // The typed name begins with the first letter of No. A box that took bare letters as
            // button shortcuts would close here with No, and both checks at the end would fail.
            QVERIFY(typist::type("Nathaniel"));
            openAfterTyping = QApplication::activeModalWidget() != nullptr;
            QVERIFY(typist::stroke(Qt::Key_Return));
        });
        const Button answer = MessageBox::show(nullptr, {Icon::Question, "", "Add the payee?",
                                                         "", {Yes, No, Cancel}, Yes});
        setTestMode(true);
        QVERIFY(openAfterTyping);
        QCOMPARE(answer, Yes);
    }

    // Answers leave the queue first in, first out: No goes to the first question, Yes to the
    // second. Each message shown is also recorded, newest last, so back() is the second question.
    void messageBoxesTakeTheQueuedAnswersInOrder() {
        MessageBox::setNextAnswer(No);
        MessageBox::setNextAnswer(Yes);
        QCOMPARE(MessageBox::show(nullptr, question("Save changes?")), No);
        QCOMPARE(MessageBox::show(nullptr, question("Delete 3 rows?")), Yes);
        QCOMPARE(MessageBox::shown().size(), size_t{2});
        QCOMPARE(MessageBox::shown().back().text, QString("Delete 3 rows?"));
        QCOMPARE(MessageBox::shown().back().icon, Icon::Question);
    }

    // The fallback prefers Cancel, then No, and ends at Ok when that is the sole button. In the
    // last row a Yes is queued for a box with only Ok and Cancel: it is not returned, the result
    // is Cancel, and the box counts as unanswered.
    void anUnansweredMessageBoxReturnsAtOnceAsCancelled_data() {
        QTest::addColumn<std::vector<Button>>("buttons");
        QTest::addColumn<int>("queued");  // NoButton: none queued
        QTest::addColumn<int>("expected");
        QTest::newRow("yes no cancel") << std::vector<Button>{Yes, No, Cancel} << 0 << int(Cancel);
        QTest::newRow("yes no") << std::vector<Button>{Yes, No} << 0 << int(No);
        QTest::newRow("ok") << std::vector<Button>{Ok} << 0 << int(Ok);
        QTest::newRow("answer not on the box")
            << std::vector<Button>{Ok, Cancel} << int(Yes) << int(Cancel);
    }
    void anUnansweredMessageBoxReturnsAtOnceAsCancelled() {
        QFETCH(std::vector<Button>, buttons);
        QFETCH(int, queued);
        QFETCH(int, expected);
        if (queued != NoButton)
            MessageBox::setNextAnswer(Button(queued));
        // The first button is made the default, which is Yes in the first two rows while Cancel
        // and No are expected. The fallback therefore does not follow the default button.
        const Message message{Icon::Warning, "", "Overwrite?", "", buttons, buttons.front()};
        QCOMPARE(int(MessageBox::show(nullptr, message)), expected);
        const QStringList unanswered = takeUnansweredDialogs();
        QCOMPARE(unanswered.size(), 1);
        QVERIFY(unanswered.front().contains("Overwrite?"));
    }

    void fileDialogsTakeTheQueuedNames() {
        FileDialog::setNextFileName("/tmp/book.mfd");
        // An empty name is a queued answer like any other, so this cancel is not reported as
        // unanswered.
        FileDialog::setNextFileName("");  // the user cancels
        const FileRequest request{FileRequest::Save, "Save as", "/tmp", "book.mfd",
                                  "Moxel Finance (*.mfd)"};
        QCOMPARE(FileDialog::run(nullptr, request), QString("/tmp/book.mfd"));
        QCOMPARE(FileDialog::run(nullptr, request), QString());
        // The queue is empty by now. The result equals that of the cancelled dialog before it, so
        // only the unanswered list, holding this caption alone, tells the two cases apart.
        QCOMPARE(FileDialog::run(nullptr, {FileRequest::Open, "Import QIF", "", "", ""}),
                 QString());
        QCOMPARE(takeUnansweredDialogs(), QStringList{"file dialog \"Import QIF\""});
    }

    void aModalFormIsPlayedByItsHandler() {
        NameDialog dialog;
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        bool shownToTheHandler = false;
        // runModal calls the handler with the dialog already visible. mouseClick delivers its
        // events directly, so the dialog's own check has run by the time each call returns: the
        // first click changes nothing, the second accepts.
        setNextModalHandler([&](QDialog& d) {
            shownToTheHandler = d.isVisible();
            auto* ok = d.findChild<QPushButton*>("BtOk");
            QTest::mouseClick(ok, Qt::LeftButton);  // refused: the name is empty
            d.findChild<QLineEdit*>("EdName")->setText("Cash");
            QTest::mouseClick(ok, Qt::LeftButton);
            return QDialog::Rejected;  // the dialog's own end counts
        });
        // The handler returned Rejected, but the dialog had already ended itself with accept(),
        // and that result wins.
        QCOMPARE(runModal(dialog), int(QDialog::Accepted));
        QVERIFY(shownToTheHandler);
        // One signal for two clicks shows that the click on the empty name was refused.
        QCOMPARE(accepted.count(), 1);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.edit->text(), QString("Cash"));
    }

    void aFormLeftOpenIsClosedWithTheHandlersResult() {
        NameDialog dialog;
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        // This handler touches nothing, so the dialog is still open when it returns. runModal then
        // has to close it with the returned value, which also emits rejected once.
        setNextModalHandler([](QDialog&) { return int(QDialog::Rejected); });
        QCOMPARE(runModal(dialog), int(QDialog::Rejected));
        QCOMPARE(rejected.count(), 1);
        QVERIFY(!dialog.isVisible());
    }

    void anUnansweredModalFormReturnsAtOnce() {
        NameDialog dialog;
        QCOMPARE(runModal(dialog), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(takeUnansweredDialogs(), QStringList{"modal dialog NameDialog \"Account\""});
    }

    // An owner placed by the program but not shown yet, as the main window is while the start-up
    // dialogs run: they open centred on where it will be, not on (0, 0).
    void dialogsOpenCentredOnTheirOwner() {
        // Declared before the dialog that becomes its child, so the dialog is destroyed first. In
        // the other order the owner would try to delete a child that lives on the stack.
        QWidget owner;
        owner.setGeometry(250, 150, 400, 300);
        QRect placed;
        setNextModalHandler([&](QDialog& d) {
            // The position has to be read here, while the dialog is up, because it is closed again
            // before runModal returns.
            placed = d.frameGeometry();
            return int(QDialog::Rejected);
        });
        NameDialog dialog;
        // Passing the flags on keeps the dialog a window of its own; setParent with the parent
        // alone would turn it into a plain child widget inside the owner.
        dialog.setParent(&owner, dialog.windowFlags());
        runModal(dialog);
        QCOMPARE(placed.center(), owner.frameGeometry().center());
        // Without an owner: the screen's centre.
        NameDialog alone;
        setNextModalHandler([&](QDialog& d) {
            placed = d.frameGeometry();
            return int(QDialog::Rejected);
        });
        runModal(alone);
        QCOMPARE(placed.center(), alone.screen()->availableGeometry().center());
    }

    void aMessageBoxOpensCentredOnItsOwner() {
        setTestMode(false);
        QWidget owner;
        owner.setGeometry(300, 200, 360, 240);
        QRect placed;
        // The box as the user gets it: shown by its own loop, answered when it is up.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            placed = box->frameGeometry();
            box->done(QMessageBox::No);
        });
        QCOMPARE(MessageBox::show(&owner, question("Can't open file\n/tmp/a.mfd")), No);
        setTestMode(true);
        // A default QRect is not valid, so this fails if the timer never recorded a position.
        QVERIFY(placed.isValid());
        // One pixel of difference is allowed, since halving an odd difference between the two
        // sizes has to round.
        QVERIFY2((placed.center() - owner.frameGeometry().center()).manhattanLength() <= 1,
                 qPrintable(QString("%1,%2").arg(placed.center().x()).arg(placed.center().y())));
    }

    // A box takes the font its owner's window was given (the size the user chose), as the
    // window's own dialogs do, also when its owner is a control inside the window.
    void aMessageBoxTakesItsOwnersFont() {
        setTestMode(false);
        QWidget owner;
        QFont chosen = QApplication::font();
        // Three points larger than the application font, so a box that merely used the default
        // could not pass.
        chosen.setPointSize(QApplication::font().pointSize() + 3);
        owner.setFont(chosen);
        auto* control = new QLabel(&owner);
        QList<int> sizes;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            sizes << box->font().pointSize();
            if (auto* label = box->findChild<QLabel*>("qt_msgbox_label"))
                sizes << label->font().pointSize();
            box->done(QMessageBox::No);
        });
        // The label is handed over as owner, not the window. The font was set on the window, so
        // the box has to get it by way of the control.
        QCOMPARE(MessageBox::show(control, question("Delete 3 rows?")), No);
        setTestMode(true);
        // Two entries are expected, the box's and its label's; if the label were not found the
        // list would be one short and the comparison would fail.
        QCOMPARE(sizes, (QList<int>{chosen.pointSize(), chosen.pointSize()}));
    }

    void testModeStartsWithEmptyQueues() {
        MessageBox::setNextAnswer(Yes);
        FileDialog::setNextFileName("/tmp/a.csv");
        setNextModalHandler([](QDialog&) { return int(QDialog::Accepted); });
        // Uses up the queued Yes and leaves a record in shown(), which gives the next setTestMode
        // call a history to clear.
        MessageBox::show(nullptr, question("recorded"));
        // Test mode is already on here, so it is the call itself, not a change of mode, that
        // resets the state.
        setTestMode(true);
        QVERIFY(MessageBox::shown().empty());
        QCOMPARE(MessageBox::show(nullptr, question("q")), Cancel);
        QCOMPARE(FileDialog::run(nullptr, {}), QString());
        NameDialog dialog;
        QCOMPARE(runModal(dialog), int(QDialog::Rejected));
        // One entry each for the message box, the file dialog and the form that were opened after
        // the reset.
        QCOMPARE(takeUnansweredDialogs().size(), 3);
    }

    // A wrapped text that grows after the dialog was sized (a hint set as it opens) still shows
    // every line: the dialog grows to the height its text needs at its width.
    void aDialogGrowsForItsWrappedText() {
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* hint = new QLabel(&dialog);
        hint->setWordWrap(true);
        layout->addWidget(new QLineEdit(&dialog));
        layout->addWidget(hint);
        layout->addWidget(new QPushButton(QStringLiteral("OK"), &dialog));
        // The size is fixed while the label is still empty, so the long text set next does not fit
        // in the 60 pixels of height.
        dialog.resize(240, 60);
        hint->setText(QStringLiteral("An activation key has 29 characters, such as "
                                     "XXXXX-XXXXX-XXXXX-XXXXX-XXXXX; 0 typed, and more words "
                                     "so that it takes several lines."));
        int shown = 0, needed = 0;
        setNextModalHandler([&](QDialog&) {
            // Setting the text only posts a layout request; the events must run before the label's
            // height is worth measuring.
            QCoreApplication::processEvents();
            shown = hint->height();
            needed = hint->heightForWidth(hint->width());
            return int(QDialog::Rejected);
        });
        runModal(dialog);
        // Both numbers start at 0, so needed > 0 also catches a handler that never ran, where 0 >=
        // 0 would pass.
        QVERIFY2(needed > 0 && shown >= needed,
                 qPrintable(QStringLiteral("%1 of %2").arg(shown).arg(needed)));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included after
// it.
QTEST_MAIN(DialogTest)
#include "DialogTest.moc"
