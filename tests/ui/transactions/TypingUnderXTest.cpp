#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <cstdlib>
#include <xcb/xcb.h>

#include "EditorBook.h"
#include "UnderX.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "kit/ButtonedEdit.h"
#include "kit/KeysForModal.h"
#include "kit/RunModal.h"
#include "kit/Worker.h"
#include "store/VersionHistory.h"
#include "transactions/Transactions.h"
#include "ui/pickers/CategorySearchController.h"
#include "ui/pickers/TransactionSearchController.h"
#include "ui/transactions/EditTransactionForm.h"

using Form = TFormEditTransaction;

// Where the keyboard goes late while a dialog is on top (theDialogOnTopKeepsTheKeyboard).
enum class Late { ToTheDialogUnder, ToTheMainWindow, ToTheMainWindowAfterTheChild, AskedForMain };
Q_DECLARE_METATYPE(Late)

// The transaction editor on a real X server with a window manager (run by UnderX.sh): keys are
// typed through the server (xdotool) at a quick typist's pace, so each goes to the window that
// holds the keyboard when it arrives, also while a suggestion list takes and gives back the
// keyboard. Every character must reach the field it was typed for.
class TypingUnderXTest : public QObject, public EditorBook {
    Q_OBJECT

    int64_t cash = 0;

    // Types `text` through the X server into the window that has the keyboard, a key per
    // `delayMs`, and waits until the server has taken every key.
    static bool typeThroughX(const QString& text, int delayMs) {
        QProcess xdotool;
        xdotool.start("xdotool", {"type", "--delay", QString::number(delayMs), "--", text});
        if (!xdotool.waitForStarted(5000))
            return false;
        // The program keeps taking the keys meanwhile, as it would from a person.
        for (QDeadlineTimer until(30000); xdotool.state() != QProcess::NotRunning && !until.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return xdotool.state() == QProcess::NotRunning &&
               xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
    }

  private slots:
    void initTestCase() {
        if (!initProgramUnderX())
            QSKIP("types through an X server: run by UnderX.sh");
    }

    void init() {
        initBook();
        moxel::Account a;
        a.accountName = "Cash";
        a.currencyId = doc->currencies->defaultCurrency();
        cash = doc->accounts->add(a);
        doc->storage->versionHistory().clearUndoRedo();
    }

    void cleanup() { cleanupBook(); }

    // The description, the category and the payee, each typed with text that stored entries
    // begin with, so that their lists open (and close and open again) while the keys come.
    void everyKeyReachesItsFieldWhileSuggestionsOpen_data() {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("a key per 20 ms") << 20;
        QTest::newRow("a key per 10 ms") << 10;
    }
    void everyKeyReachesItsFieldWhileSuggestionsOpen() {
        QFETCH(int, delayMs);
        for (const char* name : {"Rent office", "Restaurant", "Repairs", "Test shop", "Tesco"})
            category(name, moxel::CategoryDirectory::kPayees);
        for (const char* name : {"Rent", "Rates", "Repairs", "Transport", "Transfers"})
            category(name, moxel::CategoryDirectory::kCategories);
        for (const char* text : {"Rent for April", "Test buy", "Tet", "Transport fee", "Test run",
                                 "Trash bags", "Groceries"}) {
            moxel::Transaction t;
            t.sourceAccountId = cash;
            t.sourceAmount = 10;
            t.description = text;
            doc->transactions->add(t);
        }
        Form editor(nullptr);
        kit::setNextModalHandler([&](QDialog& dialog) {
            typeInto(static_cast<Form&>(dialog), delayMs);
            while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            return int(QDialog::Rejected);
        });
        editor.OpenEditor(doc, 0, false);
    }

    // Keys typed on while a dialog comes up reach it: those the server still sends to the window
    // it blocks, until the window manager gives it the keyboard, are held and handed to it.
    void keysTypedAsADialogComesUpReachIt() {
        QWidget window;
        QLineEdit* field = focusedOneField(window);
        QVERIFY(field);
        QDialog dialog(&window);
        QLineEdit* name = withOneField(dialog);
        const QString text = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
        QProcess xdotool;
        xdotool.start("xdotool", {"type", "--delay", "5", "--", text});
        QVERIFY(xdotool.waitForStarted(5000));
        // The dialog comes up while the keys come, as after a key that opens it.
        QTRY_VERIFY_WITH_TIMEOUT(!field->text().isEmpty(), 10000);
        kit::setNextModalHandler([&](QDialog&) {
            // The checks after the dialog say what came and what did not.
            if (QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 30000))
                (void)QTest::qWaitFor([&] { return field->text() + name->text() == text; }, 3000);
            return int(QDialog::Accepted);
        });
        kit::runModal(dialog);
        QCOMPARE(field->text() + name->text(), text);
        QVERIFY(!name->text().isEmpty());
    }

    // A dialog that closes with the keyboard has given it to the window under it by the time
    // it leaves the screen: the keys typed before the window manager would pick a window (a
    // Return after the dialog's OK) reach that window instead of none of ours.
    void aClosingDialogHandsTheKeyboardToTheWindowUnderIt() {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        QVERIFY(x11);
        QWidget window;
        showWithOneField(window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QDialog dialog(&window);
        withOneField(dialog);
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTRY_COMPARE(keyboardWindow(*x11), xcb_window_t(dialog.winId()));
        dialog.accept();
        // Asked at once, before the window manager could have answered the dialog's going.
        QCOMPARE(keyboardWindow(*x11), xcb_window_t(window.winId()));
    }

    // The keyboard goes, a moment late, to a window the dialog on top blocks: the window
    // manager's fallback after a child dialog's going, or its answer to an ask for another
    // window (Qt's, or ours) made before the dialog came. Keys had been held for the dialog as
    // it came up. The dialog takes the keyboard back and keeps it, and the keys the server sent
    // meanwhile to the blocked window, read in one go with its taking the keyboard as on a busy
    // machine, reach the dialog instead of being dropped there.
    void theDialogOnTopKeepsTheKeyboard_data() {
        QTest::addColumn<Late>("late");
        QTest::newRow("the dialog under the child takes it") << Late::ToTheDialogUnder;
        QTest::newRow("the main window takes it, the child up") << Late::ToTheMainWindow;
        QTest::newRow("the main window takes it, the child gone")
            << Late::ToTheMainWindowAfterTheChild;
        QTest::newRow("the main window asks the window manager, the child gone")
            << Late::AskedForMain;
    }
    void theDialogOnTopKeepsTheKeyboard() {
        QFETCH(Late, late);
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        QVERIFY(x11);
        QWidget window;
        QLineEdit* field = focusedOneField(window);
        QVERIFY(field);
        QDialog dialog(&window), child(&dialog);
        dialog.setWindowModality(Qt::ApplicationModal);
        child.setWindowModality(Qt::ApplicationModal);
        QLineEdit* name = withOneField(dialog);
        QLineEdit* childName = withOneField(child);
        const bool childGone =
            late == Late::ToTheMainWindowAfterTheChild || late == Late::AskedForMain;
        QLineEdit* const typedInto = childGone ? name : childName;
        QWidget& onTop = childGone ? static_cast<QWidget&>(dialog) : child;
        // Typed through the server while the program reads nothing: what the server sends
        // meanwhile waits, to be read in one go.
        const auto typeUnread = [](const QString& keys) {
            return QProcess::execute("xdotool", {"type", "--delay", "5", "--", keys}) == 0;
        };
        bool typed = false, typedFirst = false;
        xcb_window_t keyboardAt = 0, onTopWindow = 0;
        // The keyboard taken late by `to`, keys typed at once; then what came of them.
        const auto takenLateBy = [&](QWidget& to) {
            if (late == Late::AskedForMain) {
                window.activateWindow();
                // Polled from the server, nothing read meanwhile.
                for (QDeadlineTimer until(5000);
                     keyboardWindow(*x11) != window.winId() && !until.hasExpired();)
                    QThread::msleep(5);
            } else {
                xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT,
                                    xcb_window_t(to.winId()), XCB_CURRENT_TIME);
            }
            // Done by the server before the keys come.
            (void)keyboardWindow(*x11);
            typed = typeUnread(QStringLiteral("abc"));
            (void)QTest::qWaitFor([&] { return typedInto->text() == "xabc"; }, 5000);
            // Kept, not merely given back for a moment.
            onTopWindow = xcb_window_t(onTop.winId());
            (void)QTest::qWaitFor([&] { return keyboardWindow(*x11) == onTopWindow; }, 3000);
            QTest::qWait(300);
            keyboardAt = keyboardWindow(*x11);
        };
        kit::setNextModalHandler([&](QDialog&) {
            if (!QTest::qWaitForWindowActive(&dialog))
                return int(QDialog::Rejected);
            name->setFocus();
            // The child comes up without the keyboard, so a key typed meanwhile is held for it.
            if (!childGone)
                child.setWindowFlag(Qt::WindowDoesNotAcceptFocus);
            kit::setNextModalHandler([&](QDialog&) {
                childName->setFocus();
                if (childGone) {
                    // A key for the child, closed before it is read: held for the dialog.
                    if (!QTest::qWaitFor([&] { return keyboardWindow(*x11) == child.winId(); },
                                         5000))
                        return int(QDialog::Rejected);
                    typedFirst = typeUnread(QStringLiteral("x"));
                    return int(QDialog::Accepted);
                }
                typedFirst = typeThroughX(QStringLiteral("x"), 10);
                QWindow* handle = child.windowHandle();
                handle->setFlags(handle->flags() & ~Qt::WindowDoesNotAcceptFocus);
                child.activateWindow();
                if (!QTest::qWaitFor([&] { return childName->text() == "x"; }, 5000))
                    return int(QDialog::Rejected);
                takenLateBy(late == Late::ToTheDialogUnder ? static_cast<QWidget&>(dialog)
                                                           : window);
                return int(QDialog::Accepted);
            });
            kit::runModal(child);
            if (childGone) {
                if (!QTest::qWaitFor([&] { return name->text() == "x"; }, 5000))
                    return int(QDialog::Rejected);
                takenLateBy(window);
            }
            return int(QDialog::Accepted);
        });
        kit::runModal(dialog);
        QVERIFY(typedFirst);
        QVERIFY(typed);
        QCOMPARE(typedInto->text(), QString("xabc"));
        QCOMPARE(field->text(), QString());
        QCOMPARE(keyboardAt, onTopWindow);
    }

    // A dialog the window manager never gives the keyboard (one that takes no focus): the keys
    // typed for it are held while it is asked for the keyboard again, a few times only; then they
    // go on the ordinary way, as they would with nobody holding them, and it is asked no more.
    void keysHeldForADialogNeverGivenTheKeyboardAreLetGo() {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        QVERIFY(x11);
        QWidget window;
        QLineEdit* field = focusedOneField(window);
        QVERIFY(field);
        QDialog dialog(&window);
        dialog.setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        dialog.setWindowModality(Qt::ApplicationModal);
        withOneField(dialog);
        SentKeys sent;
        qApp->installNativeEventFilter(&sent);
        // Qt says so each time the dialog is asked for the keyboard.
        asks = 0;
        previousHandler = qInstallMessageHandler(countAsks);
        bool typed = false, letGo = false;
        int asksWhenLetGo = 0;
        xcb_window_t keyboardAt = 0;
        kit::setNextModalHandler([&](QDialog&) {
            typed = typeThroughX(QStringLiteral("x"), 20);
            letGo = QTest::qWaitFor([&] { return sent.presses > 0; }, 15000);
            asksWhenLetGo = asks;
            // Long enough for several more asks, were there any.
            QTest::qWait(3000);
            keyboardAt = keyboardWindow(*x11);
            return int(QDialog::Rejected);
        });
        kit::runModal(dialog);
        qInstallMessageHandler(previousHandler);
        qApp->removeNativeEventFilter(&sent);
        QVERIFY(typed);
        // Else the window manager gave it the keyboard after all, and nothing was tried here.
        QVERIFY(keyboardAt != xcb_window_t(dialog.winId()));
        QVERIFY(asksWhenLetGo > 1);
        QVERIFY(letGo);
        QCOMPARE(asks, asksWhenLetGo);
    }

    // Keys read in one go with the key that opens a dialog wait in Qt's queue for the window
    // the dialog then blocks, and Qt drops them there: they reach the dialog instead.
    void keysReadWithTheKeyThatOpensADialogReachIt() {
        QWidget window;
        QLineEdit* field = focusedOneField(window);
        QVERIFY(field);
        QDialog dialog(&window);
        QLineEdit* name = withOneField(dialog);
        dialog.setWindowModality(Qt::ApplicationModal);
        OpensOnF2 opener(dialog, [&] {
            (void)QTest::qWaitFor([&] { return name->text() == "abc"; }, 10000);
        });
        field->installEventFilter(&opener);
        QProcess xdotool;
        xdotool.start("xdotool", {"key", "--delay", "5", "F2", "a", "b", "c"});
        QVERIFY(xdotool.waitForStarted(5000));
        // Busy meanwhile: the keys are all read at once, F2 first.
        QVERIFY(xdotool.waitForFinished(5000));
        QTest::qWait(0);
        QTRY_VERIFY(opener.opened);
        QCOMPARE(name->text(), QString("abc"));
        QCOMPARE(field->text(), QString());
    }

    // Keys held for a dialog that closes before it ever gets the keyboard, and whose answer
    // opens another, wait for that one: they reach it once the window manager gives it the
    // keyboard (late, on a busy machine), or once it has been asked a few times in vain, and
    // never the window both block.
    void keysHeldForADialogThatClosesReachTheDialogItsAnswerOpens_data() {
        QTest::addColumn<bool>("givenTheKeyboard");
        QTest::newRow("the next given the keyboard late") << true;
        QTest::newRow("the next never given the keyboard") << false;
    }
    void keysHeldForADialogThatClosesReachTheDialogItsAnswerOpens() {
        QFETCH(bool, givenTheKeyboard);
        QWidget window;
        QLineEdit* field = focusedOneField(window);
        QVERIFY(field);
        // Neither is given the keyboard by the window manager as it comes up.
        QDialog first(&window), next(&window);
        for (QDialog* dialog : {&first, &next}) {
            dialog->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
            dialog->setWindowModality(Qt::ApplicationModal);
        }
        withOneField(first);
        QLineEdit* name = withOneField(next);
        SentKeys sent;
        qApp->installNativeEventFilter(&sent);
        // Qt's word on each ask for the keyboard is counted, not printed.
        previousHandler = qInstallMessageHandler(countAsks);
        bool typed = false;
        kit::setNextModalHandler([&](QDialog&) {
            typed = typeThroughX(QStringLiteral("abc"), 20);
            return int(QDialog::Accepted);
        });
        kit::runModal(first);
        kit::setNextModalHandler([&](QDialog& dialog) {
            if (givenTheKeyboard) {
                // Past the wait for the first: keys let go now would go to the window under it.
                (void)QTest::qWaitFor([&] { return sent.presses > 0; }, 2500);
                QWindow* handle = dialog.windowHandle();
                handle->setFlags(handle->flags() & ~Qt::WindowDoesNotAcceptFocus);
                dialog.activateWindow();
            }
            (void)QTest::qWaitFor([&] { return name->text() == "abc"; }, 10000);
            return int(QDialog::Accepted);
        });
        kit::runModal(next);
        qInstallMessageHandler(previousHandler);
        qApp->removeNativeEventFilter(&sent);
        QVERIFY(typed);
        QCOMPARE(name->text(), QString("abc"));
        QCOMPARE(field->text(), QString());
    }

  private:
    // Runs `dialog` when F2 is pressed in the field it watches, `meanwhile` in its loop.
    struct OpensOnF2 : QObject {
        OpensOnF2(QDialog& dialog, std::function<void()> meanwhile)
            : dialog(dialog), meanwhile(std::move(meanwhile)) {}
        QDialog& dialog;
        std::function<void()> meanwhile;
        bool opened = false;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() != QEvent::KeyPress ||
                static_cast<QKeyEvent*>(event)->key() != Qt::Key_F2 || opened)
                return false;
            opened = true;
            QTimer::singleShot(0, &dialog, [this] {
                meanwhile();
                dialog.accept();
            });
            dialog.exec();
            return true;
        }
    };

    static inline int asks = 0;
    static inline QtMessageHandler previousHandler = nullptr;
    static void countAsks(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.startsWith(QLatin1String("requestActivate() called for")))
            ++asks;
        else
            previousHandler(type, context, text);
    }

    // Counts the key presses the program sends itself through the server (keys held and let go).
    struct SentKeys : QAbstractNativeEventFilter {
        int presses = 0;
        bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
            const auto* event = static_cast<const xcb_generic_event_t*>(message);
            if (type == "xcb_generic_event_t" && event->response_type == (XCB_KEY_PRESS | 0x80))
                ++presses;
            return false;
        }
    };

    static xcb_window_t keyboardWindow(QNativeInterface::QX11Application& x11) {
        xcb_connection_t* connection = x11.connection();
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        const xcb_window_t focus = reply ? reply->focus : 0;
        free(reply);
        return focus;
    }

    static void typeInto(Form& f, int delayMs) {
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        const std::pair<const char*, QString> entries[] = {{"EdDescription", "Test buy"},
                                                           {"EdDescription", "Transport fee"},
                                                           {"EdDescription", "Groceries weekly"},
                                                           {"EdCategory", "Transport"},
                                                           {"EdCategory", "Repairs"},
                                                           {"EdPayee", "Test shop"},
                                                           {"EdPayee", "Restaurant"}};
        for (const auto& [name, text] : entries) {
            auto* field = f.findChild<kit::ButtonedEdit*>(name);
            QVERIFY(field);
            QTRY_VERIFY_WITH_TIMEOUT(!f.DescriptionPicker->isLoading() &&
                                         !f.CategoryPicker->isLoading() && !f.PayeePicker->isLoading(),
                                     10000);
            while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            QTRY_VERIFY(f.isActiveWindow());
            field->setFocus(Qt::TabFocusReason);
            field->clear();
            QTRY_VERIFY(field->hasFocus());
            QVERIFY(typeThroughX(text, delayMs));
            // A key lost on the way never comes: the text stays short of the typed one.
            QTRY_COMPARE(field->text(), text);
        }
    }
};

QTEST_MAIN(TypingUnderXTest)
#include "TypingUnderXTest.moc"
