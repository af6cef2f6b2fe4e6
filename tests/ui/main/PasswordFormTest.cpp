/*
 * Drives the password dialog through its own widgets and checks what it answers, shows and
 * refuses. Execute and AskPassword do not return until the dialog is done, so a test first queues
 * a handler with kit::setNextModalHandler. The handler then gets the running dialog, types and
 * clicks, and notes what it sees in locals of the test. Those locals are compared only after the
 * call has returned.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ShellFixture.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "ui/main/PasswordForm.h"

// QObject has to stay the first base, as moc requires. Qt Test calls init and cleanup around every
// test and every data row, so no row sees the book of another.
class PasswordFormTest : public QObject, ShellFixture {
    Q_OBJECT

    std::shared_ptr<TDocument> openBook(const std::string& adminPassword) {
        auto doc = std::make_shared<TDocument>();
        // qFatal rather than QVERIFY: QVERIFY leaves with a bare return, which does not compile in
        // a function that returns a value.
        if (doc->Open(makeBook("Books.mfd", {}, adminPassword)) != moxel::DbResult::Ok)
            qFatal("no book");
        return doc;
    }

  private slots:
    void initTestCase() { initProgram(); }
    void init() { initHome(); }
    void cleanup() { cleanupHome(); }

    void noPasswordOpensWithoutTheDialog() {
        TFormPassword password(nullptr);
        // No answer is queued: a dialog shown here would fail the test.
        QVERIFY(password.Execute(openBook("")));
    }

    void aWrongPasswordIsRefusedThenTheRightOneAccepted() {
        // The refusal shows its message box inside the first click on OK, so the answer has to be
        // queued before the dialog runs.
        kit::MessageBox::setNextAnswer(kit::Ok);
        QString hint, afterRefusal;
        bool stayedOpen = false;
        kit::setNextModalHandler([&](QDialog& dialog) {
            // The cast is unchecked: it holds only while the password form is the next dialog to
            // run.
            auto& form = static_cast<TFormPassword&>(dialog);
            hint = form.LbHint->text();
            // Differs from the stored "admin" in the case of one letter only, so the refusal also
            // shows that case counts.
            form.EdPassword->setText("Admin");
            form.BtOk->click();
            // click() returns after the refusal has been handled, so an empty text here means the
            // dialog cleared the field, ready for the second try in the same run.
            afterRefusal = form.EdPassword->text();
            stayedOpen = form.isVisible();
            form.EdPassword->setText("admin");
            form.BtOk->click();
            return form.result();
        });
        TFormPassword password(nullptr);
        QVERIFY(password.Execute(openBook("admin")));
        QCOMPARE(hint, QString("the usual one"));
        QVERIFY(stayedOpen);
        QVERIFY(afterRefusal.isEmpty());
        QCOMPARE(lastMessage(), QString("Invalid password!"));
        QCOMPARE(password.windowTitle(), QString("Password check"));
    }

    // A try that must wait says so in the dialog itself, once the message is gone: a line that
    // counts the seconds down and goes when OK comes back.
    void theWaitIsToldInTheDialogAndCountsDown() {
        // One answer for each wrong try below: three from the loop and the fourth after it.
        for (int i = 0; i < 4; ++i) kit::MessageBox::setNextAnswer(kit::Ok);
        QStringList told;
        bool hiddenBefore = false, hiddenAfter = false, okAfter = false, okBetween = true;
        kit::setNextModalHandler([&](QDialog& dialog) {
            auto& form = static_cast<TFormPassword&>(dialog);
            hiddenBefore = form.LbWait->isHidden();
            auto wrong = [&] {
                // The wait stands before "&& okBetween" so that it runs even after an earlier one
                // has failed. Without it the click could meet a disabled OK, which ignores it, and
                // the try would not count.
                okBetween =
                    QTest::qWaitFor([&] { return form.BtOk->isEnabled(); }, 3000) && okBetween;
                form.EdPassword->setText("wrong");
                form.BtOk->click();
            };
            for (int i = 0; i < 3; ++i) wrong();
            // `told` gathers the line three times: 1 s after the third try, 2 s after the fourth,
            // then 1 s once a second has passed.
            told << form.LbWait->text();
            wrong();  // the fourth waits 2 s
            // A hidden line is noted as an empty text, so the right words in a label nobody sees
            // still fail the comparison.
            told << (form.LbWait->isHidden() ? QString() : form.LbWait->text());
            // Counted down: the second second left.
            if (QTest::qWaitFor(
                    [&] { return form.LbWait->text() == "Wait 1 s before the next try."; }, 3000))
                told << (form.LbWait->isHidden() ? QString() : form.LbWait->text());
            okAfter = QTest::qWaitFor([&] { return form.BtOk->isEnabled(); }, 3000);
            // Read as soon as OK is enabled again: the line must be gone by then, not some time
            // later.
            hiddenAfter = form.LbWait->isHidden();
            form.BtCancel->click();
            return form.result();
        });
        TFormPassword password(nullptr);
        QVERIFY(!password.Execute(openBook("admin")));
        QVERIFY(hiddenBefore);
        QVERIFY(okBetween);
        QCOMPARE(told,
                 (QStringList{"Wait 1 s before the next try.", "Wait 2 s before the next try.",
                              "Wait 1 s before the next try."}));
        QVERIFY(okAfter);
        QVERIFY(hiddenAfter);
    }

    void cancelRefuses() {
        kit::setNextModalHandler([](QDialog& dialog) {
            static_cast<TFormPassword&>(dialog).BtCancel->click();
            return dialog.result();
        });
        TFormPassword password(nullptr);
        QVERIFY(!password.Execute(openBook("admin")));
    }

    void aHintWithOtherScriptsIsShownAsStored() {
        auto doc = openBook("");
        // changePassword names no user, so the current one is set first.
        doc->setCurrentUser(moxel::FixedId::kAdministrator);
        // Cyrillic, a dash and a Chinese character together: a conversion that keeps Latin letters
        // only would show in the comparison.
        doc->changePassword("pw", "Подсказка — 猫");
        QString hint;
        kit::setNextModalHandler([&](QDialog& dialog) {
            hint = static_cast<TFormPassword&>(dialog).LbHint->text();
            // Ends the dialog without a click. The result of Execute is not looked at, as only the
            // hint matters here.
            return int(QDialog::Rejected);
        });
        TFormPassword password(nullptr);
        password.Execute(doc);
        QCOMPARE(hint, QString::fromUtf8("Подсказка — 猫"));
    }

    void askPasswordChecksNothing_data() {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("typed");
        QTest::newRow("confirmed") << true << "anything";
        QTest::newRow("confirmed empty") << true << "";
        // The typed text comes back even when cancelled, so a caller must look at `accepted` and
        // not at whether the text is empty.
        QTest::newRow("cancelled") << false << "typed anyway";
    }
    void askPasswordChecksNothing() {
        QFETCH(bool, confirm);
        QFETCH(QString, typed);
        kit::setNextModalHandler([&](QDialog& dialog) {
            auto& form = static_cast<TFormPassword&>(dialog);
            form.EdPassword->setText(typed);
            (confirm ? form.BtOk : form.BtCancel)->click();
            return form.result();
        });
        TFormPassword password(nullptr);
        // No book is passed, so there is nothing to compare the text with: any text, even an empty
        // one, is accepted on OK.
        const TFormPassword::Answer answer = password.AskPassword("Password of the file");
        QCOMPARE(answer.accepted, confirm);
        QCOMPARE(answer.text, typed);
        QCOMPARE(password.LbHint->text(), QString("Password of the file"));
        QVERIFY(kit::MessageBox::shown().empty());
    }
};

// Q_OBJECT in a .cpp file needs the .moc file included after the class, or the test does not link.
QTEST_MAIN(PasswordFormTest)
#include "PasswordFormTest.moc"
