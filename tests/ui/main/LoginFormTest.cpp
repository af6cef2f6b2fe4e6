/*
 * Runs the login dialog against a small team book and checks whom it offers first, which passwords
 * it takes, when it makes the user wait and what it leaves in the settings file. A test hands a
 * piece of play to run(), which puts it in the next modal handler, so it types and clicks while
 * the dialog is open; the outcome comes back as a LoginResult. What can be seen only while the
 * dialog is open is copied into locals and compared afterwards. Book and home are set up anew
 * around each test, so a remembered user or a count of wrong passwords must come from the test
 * itself.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ShellFixture.h"
#include "kit/RunModal.h"
#include "services/SettingsKeys.h"
#include "ui/main/LoginForm.h"
#include "ui/main/LoginThrottle.h"

namespace {

// What one run of the dialog saw and did: the user it offered, then the password typed and OK.
struct Seen {
    // Stays 0 if the dialog selects nobody, since an invalid QVariant converts to 0.
    int64_t preselected = 0;
    QString hint;
    bool okEnabled = false;
};

}  // namespace

class LoginFormTest : public QObject, ShellFixture {
    Q_OBJECT

    std::shared_ptr<TDocument> book;

    // The tests use the users by position: ids[0] is Ann with a password and a hint, ids[1] is Bob
    // without a password, ids[2] is Carl, who is blocked. "admin" is the built-in user's password.
    void openTeam() {
        const QString file = makeBook(
            "Team.mfd", {{"Ann", "Secret", "first pet"}, {"Bob", "", ""}, {"Carl", "x", "", true}},
            "admin");
        book = std::make_shared<TDocument>();
        QVERIFY(book->Open(file) == moxel::DbResult::Ok);
    }

    // Runs the dialog; `play` types and clicks like a user and may look at it first.
    LoginResult run(const std::function<void(TFormLogin&)>& play) {
        // Must be set before Run(), which opens the dialog the handler waits for. The cast holds
        // only because that dialog is the next modal one.
        kit::setNextModalHandler([&](QDialog& dialog) {
            play(static_cast<TFormLogin&>(dialog));
            // Hands back what the clicks led to. If play leaves the dialog open, as after a
            // refused password, this is still QDialog's initial result, Rejected.
            return dialog.result();
        });
        TFormLogin login(nullptr);
        return login.Run(book);
    }

    // setCurrentIndex() alone does not emit activated(), which Qt sends only for a choice made by
    // the user, so it is emitted by hand. An id not in the list would give index -1 and clear the
    // selection.
    static void choose(TFormLogin& login, int64_t id) {
        login.EdUser->setCurrentIndex(login.EdUser->findData(QVariant::fromValue<qlonglong>(id)));
        emit login.EdUser->activated(login.EdUser->currentIndex());
    }

    static Seen look(TFormLogin& login) {
        return {login.EdUser->currentData().toLongLong(), login.LbHint->text(),
                login.BtOk->isEnabled()};
    }

    // Reads the settings file directly, under the section of the open book; 0 means that no user
    // is remembered for it.
    int64_t lastUser() const {
        return AppSettings::ReadInt64(AppSettings::GetIniFile(), TFormLogin::SectionOf(book->stamp),
                                      AppSettings::Keys::kLastUserId, 0);
    }

  private slots:
    void initTestCase() { initProgram(); }
    // The home comes first, because the book is made in it. If the book fails to open, Qt Test
    // does not run the test function.
    void init() {
        initHome();
        openTeam();
    }
    void cleanup() {
        // The fixture's reference to the book goes before the home is cleaned up.
        book.reset();
        cleanupHome();
    }

    void theBuiltInUserIsOfferedWhenNoneIsRemembered() {
        Seen seen;
        const LoginResult result = run([&](TFormLogin& login) {
            seen = look(login);
            login.EdPassword->setText("admin");
            login.BtOk->click();
        });
        QCOMPARE(seen.preselected, moxel::FixedId::kAdministrator);
        QCOMPARE(seen.hint, QString("the usual one"));
        QVERIFY(result.ok);
        QCOMPARE(result.userId, moxel::FixedId::kAdministrator);
        // A login that succeeds stores its user as the one to offer next time.
        QCOMPARE(lastUser(), moxel::FixedId::kAdministrator);
    }

    void theLastUserIsOfferedFirst() {
        AppSettings::WriteInt64(AppSettings::GetIniFile(), TFormLogin::SectionOf(book->stamp),
                                AppSettings::Keys::kLastUserId, ids[0]);
        Seen seen;
        const LoginResult result = run([&](TFormLogin& login) {
            seen = look(login);
            login.EdPassword->setText("Secret");
            login.BtOk->click();
        });
        QCOMPARE(seen.preselected, ids[0]);
        QCOMPARE(seen.hint, QString("first pet"));
        QCOMPARE(result.userId, ids[0]);
    }

    void aRemovedLastUserGivesTheBuiltInUser() {
        book->setCurrentUser(moxel::FixedId::kAdministrator);
        QVERIFY(book->users->remove(ids[1]));
        // The remembered id now names a user the book no longer has, so the dialog must fall back
        // instead of selecting nothing.
        AppSettings::WriteInt64(AppSettings::GetIniFile(), TFormLogin::SectionOf(book->stamp),
                                AppSettings::Keys::kLastUserId, ids[1]);
        Seen seen;
        run([&](TFormLogin& login) {
            seen = look(login);
            login.BtCancel->click();
        });
        QCOMPARE(seen.preselected, moxel::FixedId::kAdministrator);
    }

    void passwordsMustMatchExactly_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same") << "Secret" << true;
        QTest::newRow("other case") << "secret" << false;
        QTest::newRow("trailing blank") << "Secret " << false;
        QTest::newRow("leading blank") << " Secret" << false;
        QTest::newRow("empty") << "" << false;
    }
    void passwordsMustMatchExactly() {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        // Only a refused row brings up a message box, so only then is an answer queued.
        if (!accepted)
            kit::MessageBox::setNextAnswer(kit::Ok);
        QString left;
        const LoginResult result = run([&](TFormLogin& login) {
            choose(login, ids[0]);
            login.EdPassword->setText(typed);
            login.BtOk->click();
            // Read after the click: a refusal must have emptied the box.
            left = login.EdPassword->text();
        });
        QCOMPARE(result.ok, accepted);
        if (!accepted) {
            QCOMPARE(lastMessage(), QString("Invalid password!"));
            QVERIFY(left.isEmpty());
            QCOMPARE(result.userId, int64_t(0));
        }
    }

    void aUserWithoutPasswordLogsInWithAnEmptyBox() {
        const LoginResult result = run([&](TFormLogin& login) {
            choose(login, ids[1]);
            login.BtOk->click();
        });
        QVERIFY(result.ok);
        QCOMPARE(result.userId, ids[1]);
    }

    void aBlockedUserIsRefusedWithAMessage() {
        kit::MessageBox::setNextAnswer(kit::Ok);
        bool stayedOpen = false;
        const LoginResult result = run([&](TFormLogin& login) {
            choose(login, ids[2]);
            login.EdPassword->setText("x");  // even with the right password
            login.BtOk->click();
            // Has to be asked here, since the dialog is gone once Run() returns.
            stayedOpen = login.isVisible();
            login.BtCancel->click();
        });
        QVERIFY(stayedOpen);
        QVERIFY(!result.ok);
        QCOMPARE(lastMessage(), QString("User is blocked"));
        QCOMPARE(lastUser(), int64_t(0));
    }

    void cancelWritesNothing() {
        // Comparing the whole file catches any key written, not just the last user.
        const QByteArray before = bytesOf(AppSettings::GetIniFile().path());
        const LoginResult result = run([](TFormLogin& login) { login.reject(); });
        QVERIFY(!result.ok);
        QCOMPARE(result.userId, int64_t(0));
        QCOMPARE(bytesOf(AppSettings::GetIniFile().path()), before);
    }

    void afterThreeWrongPasswordsEachTryWaits() {
        for (int i = 0; i < 3; ++i) kit::MessageBox::setNextAnswer(kit::Ok);
        // Each flag starts at the value that fails its check, so a step that never ran cannot
        // pass.
        bool waitedAfterTwo = true, waitedAfterThree = false, okAgain = false, waitTold = false;
        QString waitSeen;
        const LoginResult result = run([&](TFormLogin& login) {
            choose(login, ids[0]);
            for (int i = 0; i < 3; ++i) {
                login.EdPassword->setText("wrong");
                login.BtOk->click();
                // i is 1 after the second wrong password, which must not bring a wait yet.
                if (i == 1)
                    waitedAfterTwo = !login.BtOk->isEnabled();
            }
            waitedAfterThree = !login.BtOk->isEnabled();
            // The wait is told, and how long it is: in the message, on the waiting button and in
            // the dialog once the message is gone.
            waitSeen = kit::MessageBox::shown().back().details + " | " + login.BtOk->toolTip() +
                       " | " + (login.LbWait->isHidden() ? QString() : login.LbWait->text());
            waitTold = waitSeen ==
                       "Wait 1 s before the next try. | Wait 1 s before the next try. | Wait 1 s "
                       "before the next try.";
            // A click while waiting does nothing: no message, no check.
            login.EdPassword->setText("Secret");
            // Calls the slot directly, because click() on a disabled button does nothing and would
            // not test the slot's own check.
            login.BtOKClick();
            // The wait here is 1 s, so 3 s leaves room for a slow machine. The right password is
            // still in the box for the click that follows.
            okAgain = QTest::qWaitFor([&] { return login.BtOk->isEnabled(); }, 3000) &&
                      login.LbWait->isHidden();
            login.BtOk->click();
        });
        QVERIFY(!waitedAfterTwo);
        QVERIFY(waitedAfterThree);
        QVERIFY2(waitTold, qPrintable(waitSeen));
        QVERIFY(okAgain);
        QVERIFY(result.ok);
        // One message for each wrong password: neither the try during the wait nor the login at
        // the end added a fourth.
        QCOMPARE(kit::MessageBox::shown().size(), size_t(3));
    }

    // From the third failure on, these rows give failures minus 2 in seconds: 3 gives 1, 4 gives
    // 2, 10 gives 8.
    void theWaitGrowsBySecond_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("seconds");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("two") << 2 << 0;
        QTest::newRow("three") << 3 << 1;
        QTest::newRow("four") << 4 << 2;
        QTest::newRow("ten") << 10 << 8;
    }
    void theWaitGrowsBySecond() {
        QFETCH(int, failures);
        QFETCH(int, seconds);
        QCOMPARE(LoginThrottle::DelayAfter(failures), seconds);
    }

    void eachDatabaseHasItsOwnSection() {
        QCOMPARE(TFormLogin::SectionOf(uint64_t(1234)), QString("1234"));
        // The stamp is written as a signed 64-bit number, so a value with the top bit set gets a
        // negative name: 0xFFFFFFFFFFFFFFFE is 2 below 2^64 and reads as -2.
        QCOMPARE(TFormLogin::SectionOf(uint64_t(0xFFFFFFFFFFFFFFFEull)), QString("-2"));
    }

    void textsComeFromTheLoginContext() {
        // A QCOMPARE that fails in here leaves only the lambda, not the test function.
        run([](TFormLogin& login) {
            QCOMPARE(login.windowTitle(), QString("Password Check"));
            QCOMPARE(login.LbAccount->text(), QString("User"));
            QCOMPARE(login.LbPassword->text(), QString("Password"));
            login.reject();
        });
        QVERIFY(Localization::Instance().GetContextIds("Login").count(1058));
    }
};

QTEST_MAIN(LoginFormTest)
#include "LoginFormTest.moc"
