// The cloud dialogs and the main window's cloud commands, driven headless against the server.

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "CloudFixture.h"
#include "format/SyncRecords.h"
#include "kit/FileDialog.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "kit/WebPage.h"
#include "ui/cloud/CloudBrowserForm.h"
#include "ui/cloud/CloudLoginForm.h"
#include "ui/cloud/SyncSettingsForm.h"
#include "ui/cloud/UpdateForm.h"
#include "ui/common/ResourcesForm.h"
#include "ui/main/MainForm.h"

namespace {

using namespace MoxelCloud;

// Drives the cloud dialogs and the main window from inside the process and checks what they leave
// behind in the settings file, the book, the recorded message boxes and the server. A test first
// installs the handler that plays the user, then makes the call that opens the dialog, and the
// handler types, clicks and turns the event loop while network answers arrive. Answers to message
// boxes and file dialogs are queued the same way, ahead of the step that asks for them. The
// fixture has signed this computer in, so tests of the signed-out state clear the token first.
// TearDown fails a test that left a dialog unanswered.
class CloudDialogsTest : public CloudFixture {
  protected:
    void SetUp() override {
        // A function static is built at the first SetUp, after main has made the QApplication that
        // widgets need, and the later tests share it. At namespace scope it would be built before
        // main.
        static TFormResources resources;
        CloudFixture::SetUp();
        kit::setTestMode(true);
    }
    void TearDown() override {
        // The base goes first: it stops the long poll and lets the workers' completions run, and a
        // dialog one of those opens must still be caught by the check below. Test mode therefore
        // ends last.
        CloudFixture::TearDown();
        EXPECT_TRUE(kit::takeUnansweredDialogs().isEmpty());
        kit::setTestMode(false);
    }
    // Plays the user of the next modal dialog of type T.
    template <class T>
    void answer(std::function<int(T&)> play) {
        // The handler keeps its own copy of `play`, but what the test's lambda captured by
        // reference must still exist when the dialog opens.
        kit::setNextModalHandler([play](QDialog& dialog) {
            T* form = dynamic_cast<T*>(&dialog);
            if (!form) {
                ADD_FAILURE() << "unexpected dialog " << dialog.objectName().toStdString();
                // ADD_FAILURE does not leave the lambda, so a dialog of another type is also
                // turned away here; the test then goes on to its own checks.
                return int(QDialog::Rejected);
            }
            return play(*form);
        });
    }
    // Waits until the dialog closed or showed a message box (answered with OK).
    static int waitForResult(QDialog& dialog, int ms = 15000) {
        // Boxes shown before this call count as old, and the OK is queued just now. The click
        // before it must therefore only start work whose answer comes through the event loop; for
        // a box that opens within the click, the caller queues the answer first.
        const size_t messages = kit::MessageBox::shown().size();
        kit::MessageBox::setNextAnswer(kit::Ok);
        // An open dialog has result 0, and so has a rejected one (QDialog::Rejected is 0). A
        // dialog closed by rejection is thus waited for until `ms` has passed, unless a box
        // appears.
        waitUntil(
            [&] { return dialog.result() != 0 || kit::MessageBox::shown().size() > messages; }, ms);
        return dialog.result();
    }
};

// One dialog sees three keys in turn: of the wrong length, well formed but unknown to the server,
// and the account's own. The first must be stopped locally, the second by the server without
// closing the dialog.
TEST_F(CloudDialogsTest, SignInDialog) {
    // The fixture stored a token when it set up this computer. With it gone, the token found at
    // the end can only have come from the dialog.
    AppSettings::WriteMainString(AppSettings::GetIniFile(), AppSettings::Keys::kSyncToken, {});
    TFormCloudLogin login(nullptr);
    answer<TFormCloudLogin>([&](TFormCloudLogin& form) {
        // While OK waits for a whole key, the dialog says what a key looks like and how much
        // was typed.
        EXPECT_FALSE(form.BtOk->isEnabled());
        EXPECT_TRUE(form.LbKeyHint->isVisibleTo(&form));
        EXPECT_EQ(form.LbKeyHint->text(),
                  "An activation key has 29 characters, such as XXXXX-XXXXX-XXXXX-XXXXX-XXXXX; "
                  "0 typed.");
        // Five groups of five letters and four hyphens make 29 characters, so these are one too
        // few and one too many.
        for (int length : {28, 30}) {
            form.EdToken->setText(QString(length, 'A'));
            EXPECT_FALSE(form.BtOk->isEnabled()) << length;
            EXPECT_TRUE(form.LbKeyHint->text().endsWith(QString("; %1 typed.").arg(length)));
        }
        // Right in length and shape, so OK is enabled and the key really travels to the server,
        // which has no account for it.
        form.EdToken->setText("AAAAA-AAAAA-AAAAA-AAAAA-AAAAA");
        EXPECT_TRUE(form.BtOk->isEnabled());
        EXPECT_FALSE(form.LbKeyHint->isVisibleTo(&form));
        form.BtOk->click();
        waitForResult(form);
        EXPECT_EQ(kit::MessageBox::shown().back().text, "Invalid key");  // a 404
        EXPECT_EQ(form.result(), 0);                                     // still open
        // The retry happens in the same open dialog, which shows that the refusal left it usable.
        form.EdToken->setText(account.key);
        form.BtOk->click();
        return waitForResult(form);
    });
    EXPECT_TRUE(login.Execute());
    EXPECT_EQ(
        AppSettings::ReadMainString(AppSettings::GetIniFile(), AppSettings::Keys::kSyncAccount, {}),
        "ann");
    EXPECT_FALSE(
        AppSettings::ReadMainString(AppSettings::GetIniFile(), AppSettings::Keys::kSyncToken, {})
            .isEmpty());
    // Called on the form directly, after the dialog has ended; the page it asks for is read from
    // the recorded requests.
    login.BtLoginClick();
    EXPECT_EQ(kit::requestedWebPages().back(),
              "https://" + server.host() + "/auth/start?from=win&product=pro");
}

// Three dialogs in a row edit the same book: the first sets up a server of one's own, the second
// confirms it with the password left empty, the third goes back to the cloud service. What each
// leaves in the book and whether a synchronisation still succeeds is checked in between.
TEST_F(CloudDialogsTest, SyncSettingsKeepThePasswordOutOfTheBooks) {
    a = newBook("a/Books.mfd");
    {
        // A token that a file of an older version kept in the books.
        moxel::SyncSettings legacy = *a->settings->getSyncSettings();
        // Planted so that the empty token found after Setup shows an old secret being removed, not
        // merely never written.
        legacy.token = "legacy-secret";
        a->settings->saveSyncSettings(legacy);
    }
    answer<TFormSyncSettings>([&](TFormSyncSettings& form) {
        EXPECT_TRUE(form.EdServer->text().isEmpty());
        // The placeholder is the address from this computer's settings file, where the fixture put
        // it; the field itself is empty because the book has no server yet.
        EXPECT_EQ(form.EdServer->placeholderText(), server.url());
        form.EdServer->setText(server.url());
        form.EdAccount->setText("ann\r\nx: y");  // refused: it would forge a header
        form.EdPassword->setText(account.password);
        // The refusal is expected within the click, with no waiting before the result is checked,
        // so its answer must be queued beforehand.
        kit::MessageBox::setNextAnswer(kit::Ok);
        form.BtOk->click();
        EXPECT_EQ(form.result(), 0);
        // Only the account is corrected; server and password are still in their fields from the
        // refused attempt.
        form.EdAccount->setText("ann");
        form.BtOk->click();
        return form.result();
    });
    TFormSyncSettings first(nullptr);
    ASSERT_TRUE(first.Setup(a));
    // The one box is the refusal of the two-line account name; the accepted click added none.
    EXPECT_EQ(kit::MessageBox::shown().size(), 1u);
    const auto settings = a->settings->getSyncSettings();
    EXPECT_EQ(settings->server, server.url().toStdString());
    EXPECT_EQ(settings->cloudBackup, 1);
    // The book's file can be copied to another computer, so it carries the server and the flag but
    // neither the account nor a secret.
    EXPECT_TRUE(settings->token.empty());
    EXPECT_TRUE(settings->account.empty());
    EXPECT_EQ(syncNow(a).status, 200u);  // confirmed here by the dialog

    // Reopened: the address and account, never the password; an empty password keeps it.
    answer<TFormSyncSettings>([&](TFormSyncSettings& form) {
        EXPECT_EQ(form.EdServer->text(), server.url());
        EXPECT_EQ(form.EdAccount->text(), "ann");
        EXPECT_TRUE(form.EdPassword->text().isEmpty());
        form.BtOk->click();
        return form.result();
    });
    TFormSyncSettings second(nullptr);
    ASSERT_TRUE(second.Setup(a));
    // Success here means the password given to the first dialog survived an OK with an empty
    // password field.
    EXPECT_EQ(syncNow(a).status, 200u);

    // Back to the cloud service: the custom-server flag goes too.
    answer<TFormSyncSettings>([&](TFormSyncSettings& form) {
        form.EdServer->clear();
        form.BtOk->click();
        return form.result();
    });
    TFormSyncSettings third(nullptr);
    ASSERT_TRUE(third.Setup(a));
    EXPECT_TRUE(a->settings->getSyncSettings()->server.empty());
    EXPECT_EQ(a->settings->getSyncSettings()->cloudBackup, 0);
}

// A copy is stored on the server by a plain request, then the browser lists it, is told not to
// delete it, and downloads it.
TEST_F(CloudDialogsTest, CloudBrowserDownloadsAndAsksBeforeDeleting) {
    std::string records;
    // The upload body is a sequence of records; here one record holds the whole book, and the
    // download must later give back its bytes without the wrapping.
    moxel::format::SyncRecord{0, "stored book"}.appendTo(records);
    ASSERT_EQ(kit::Https::post(server.host(), "/upload",
                               "account: ann\ntoken: " + token + "\ndatabase_id: 42\nfilename: " +
                                   QString::fromLatin1(EscapeText("../Family.budget")),
                               QByteArray::fromStdString(records), kit::TimestampHeader::kIgnored,
                               server.options())
                  .status,
              200u);
    const QString target = home.path("Family.mfd");
    TFormCloudBrowser browser(nullptr);
    answer<TFormCloudBrowser>([&](TFormCloudBrowser& form) {
        // Starts the listing, whose answer arrives through the event loop, hence the wait for the
        // row.
        form.FormActivate();
        EXPECT_TRUE(waitUntil([&] { return form.LBFiles->count() == 1; }));
        // The server's name is shown and proposed only as one harmless file-name component.
        EXPECT_EQ(form.LBFiles->item(0)->text(), ".._Family.budget");
        // The slash of "../Family.budget" becomes an underscore, which leaves no folder to climb
        // to. The list shows the name without the extension, the proposal carries it.
        EXPECT_EQ(TFormCloudBrowser::ProposedFileName(form.Files[0].name), ".._Family.budget.mfd");
        form.LBFiles->setCurrentRow(0);
        // Answering No must leave the copy on the server; the download of the same row below
        // depends on it.
        kit::MessageBox::setNextAnswer(kit::No);
        form.DeleteFileClick();
        EXPECT_EQ(kit::MessageBox::shown().back().icon, kit::Icon::Question);
        // Queued before the double click, which asks where to save.
        kit::FileDialog::setNextFileName(target);
        form.LBFilesDblClick();
        return waitForResult(form);
    });
    ASSERT_TRUE(browser.Execute());
    EXPECT_EQ(browser.DownloadedPath, target);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "stored book");
    // Version dates are milliseconds since the start of 1970, so 0 is its first day. The expected
    // text is made with the machine's own locale, as the short format differs between them.
    EXPECT_EQ(TFormCloudBrowser::VersionText(0),
              QLocale().toString(QDate(1970, 1, 1), QLocale::ShortFormat));
}

// A sign-in cancelled from the cloud browser leaves it saying so, with a way to close it.
TEST_F(CloudDialogsTest, ACancelledSignInLeavesTheBrowserSayingWhy) {
    // Without a token, activating the browser has to ask for a sign-in before it can list
    // anything.
    AppSettings::WriteMainString(AppSettings::GetIniFile(), AppSettings::Keys::kSyncToken, {});
    TFormCloudBrowser browser(nullptr);
    answer<TFormCloudBrowser>([&](TFormCloudBrowser& form) {
        // Installed from within the browser's own handler, when that dialog is already running, so
        // it meets the sign-in opened next. Installed before Execute, it would take the browser's
        // place.
        answer<TFormCloudLogin>([](TFormCloudLogin&) { return int(QDialog::Rejected); });
        form.FormActivate();
        EXPECT_EQ(form.LBFiles->count(), 0);
        EXPECT_TRUE(form.LbStatus->isVisibleTo(&form));
        EXPECT_EQ(form.LbStatus->text(),
                  "Not signed in to the cloud. Sign in with the Refresh button to list the books "
                  "kept there.");
        EXPECT_TRUE(form.BtClose->isVisibleTo(&form));
        EXPECT_EQ(form.BtClose->text(), "Close");
        form.BtClose->click();
        return form.result();
    });
    EXPECT_FALSE(browser.Execute());
}

TEST_F(CloudDialogsTest, UpdateNoticeShowsTheText) {
    QFile text(server.file("update.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Version 2: faster reports.");
    // QFile buffers what is written; closing puts the text on the disk before the dialog asks the
    // server for it.
    text.close();
    TFormUpdate update(nullptr);
    answer<TFormUpdate>([&](TFormUpdate& form) {
        EXPECT_TRUE(waitUntil([&] { return !form.UpdateText->toPlainText().isEmpty(); }));
        EXPECT_EQ(form.UpdateText->toPlainText(), "Version 2: faster reports.");
        form.BtOK->click();
        return form.result();
    });
    EXPECT_TRUE(update.Execute());
}

TEST_F(CloudDialogsTest, AnAnnouncedNewerVersionShowsTheUpdateCommand) {
    auto announce = [&](const QString& text) {
        QFile file(server.file("update.txt"));
        // A fatal assertion needs a function returning void and leaves just this lambda. The file
        // closes at the lambda's end, so the server reads the whole text afterwards.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    };
    announce("Version " + AppSettings::GetVersion() + ": the one running.");
    TFormMain current;
    current.CheckForUpdate();
    // That the button stays hidden means something only once the answer has been handled, so the
    // worker and its completion are waited for.
    idle();
    EXPECT_FALSE(current.BtUpdate->isVisible());

    announce("Version 999.1: faster reports.");
    // A second window starts with the button hidden, so its appearance is due to the newer version
    // alone.
    TFormMain window;
    EXPECT_FALSE(window.BtUpdate->isVisible());
    window.CheckForUpdate();
    EXPECT_TRUE(waitUntil([&] { return window.BtUpdate->isVisible(); }));
}

// Feeds the window made-up outcomes first, to check which of them open a box and with what text,
// then runs a real synchronisation from the button.
TEST_F(CloudDialogsTest, MainWindowReportsAndShowsTheSyncState) {
    TFormMain window;
    window.Activated = true;  // no start-up: the test gives the window its book
    window.show();
    window.activateWindow();
    // Activation comes through the event loop, so it is waited for before the window is used.
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }, 2000));
    window.Document = newBook("a/Books.mfd");
    // An empty `text` means no box may appear. With a nonzero `result` the connection failed, and
    // the expected text is composed with the server's name instead of taken from the table.
    struct Case {
        int32_t result;
        uint32_t status;
        const char* text;
    };
    const Case cases[] = {
        {12002, 0, "no answer in time"},
        {0, 204, ""},
        {0, 200, ""},
        {0, 201, "Unknown server response, please try again later\n\nError 201"},
        {0, 409, "File name mismatch! Must be:\nBooks.mfd"},
    };
    // Linking exports a change and so starts an upload; it has to be through before the outcomes
    // below are played, or its own report could mix with them.
    link(*window.Document);
    ASSERT_TRUE(uploadsDone(*window.Document));
    // No long poll after the synchronisation below: the test ends with it.
    moxel::SyncSettings manual = *window.Document->settings->getSyncSettings();
    manual.autoSync = 0;
    window.Document->settings->saveSyncSettings(manual);
    for (const Case& c : cases) {
        const size_t before = kit::MessageBox::shown().size();
        if (*c.text)
            kit::MessageBox::setNextAnswer(kit::Ok);
        window.OnSyncDone(c.result, c.status);
        if (std::string(c.text).empty()) {
            EXPECT_EQ(kit::MessageBox::shown().size(), before) << c.status;
        } else {
            ASSERT_EQ(kit::MessageBox::shown().size(), before + 1) << c.status;
            // A failed connection names the server that did not answer.
            EXPECT_EQ(kit::MessageBox::shown().back().text,
                      c.result ? MoxelCloud::ConnectionError(c.result, server.host())
                               : QString(c.text));
            EXPECT_EQ(kit::MessageBox::shown().back().caption, "Synchronization failed");
        }
    }
    // A synchronisation from the button reports twice and shows the time of the last one.
    window.BtSynchronizeClick();
    EXPECT_TRUE(waitUntil([&] { return !window.BtSync->toolTip().isEmpty(); }));
    EXPECT_TRUE(window.BtSync->toolTip().startsWith("Last sync:\n"));
    idle();
    EXPECT_FALSE(LongPollRunning());
    // The fixture's list still holds the book until TearDown; this only takes it away from the
    // window.
    window.Document.reset();
}

// The sync button shows that changes wait to be sent, for as long as any do; a refusal of the
// server is reported with what to do about it, not as a response the program does not know.
TEST_F(CloudDialogsTest, TheSyncButtonShowsWhileChangesWait) {
    TFormMain window;
    window.Activated = true;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }, 2000));
    window.Document = newBook("a/Books.mfd");
    link(*window.Document);
    ASSERT_TRUE(uploadsDone(*window.Document));
    window.UpdateUiState();
    // The picture is 6 while nothing waits and 9 while something does; both states are checked
    // twice over the test.
    EXPECT_EQ(window.BtSync->property("imageIndex").toInt(), 6);
    EXPECT_FALSE(window.BtSync->toolTip().contains("wait"));

    // Stopped before the change is made, so the upload cannot be accepted and its file stays in
    // the upload folder.
    server.stop();
    addCategory(*window.Document, "Rent");
    idle();
    // The precondition of the checks below: with an empty folder the button would have nothing to
    // show.
    ASSERT_FALSE(QDir(window.Document->GetUploadFolder()).entryList(QDir::Files).isEmpty());
    window.UpdateUiState();
    EXPECT_EQ(window.BtSync->property("imageIndex").toInt(), 9);
    EXPECT_TRUE(window.BtSync->toolTip().contains("1 change waits to be sent"))
        << window.BtSync->toolTip().toStdString();

    server.restart();
    // Sends the change that was left waiting; the folder empties once the restarted server has
    // accepted it.
    MoxelCloud::StartUpload(*window.Document);
    ASSERT_TRUE(uploadsDone(*window.Document));
    idle();
    window.UpdateUiState();
    EXPECT_EQ(window.BtSync->property("imageIndex").toInt(), 6);
    EXPECT_FALSE(window.BtSync->toolTip().contains("wait"));

    // Refused as a book that is full: the box says what happens and what to do.
    server.fault("/upload", "status", 413);
    addCategory(*window.Document, "Fuel");
    // The refusal text is there only after the failed upload has been handled, and the box below
    // is expected to repeat it.
    ASSERT_TRUE(waitUntil([&] { return !RefusalText(*window.Document).isEmpty(); }));
    kit::MessageBox::setNextAnswer(kit::Ok);
    const size_t before = kit::MessageBox::shown().size();
    window.OnSyncDone(0, 413);
    ASSERT_EQ(kit::MessageBox::shown().size(), before + 1);
    EXPECT_EQ(kit::MessageBox::shown().back().text, RefusalText(*window.Document));
    EXPECT_FALSE(kit::MessageBox::shown().back().text.contains("Unknown server response"));
    window.Document.reset();
}

// Works by moving the stored time of the last quotes into the past and watching `quotesAskedAt`,
// which stays 0 as long as no request was made.
TEST_F(CloudDialogsTest, QuotesRefreshAtMostEveryEightHours) {
    TFormMain window;
    window.Document = newBook("a/Books.mfd");
    auto stamp = [&](int64_t secondsAgo) {
        moxel::DBSettings settings = *window.Document->settings->getDBSettings();
        settings.lastQuotesTime = static_cast<int32_t>(moxel::DayTime::nowSeconds() - secondsAgo);
        window.Document->settings->saveDBSettings(settings);
        return settings.lastQuotesTime;
    };
    // Eight hours are 8 * 3600 = 28800 seconds: exactly that age is not yet enough, two seconds
    // more are.
    stamp(28800);
    window.RefreshQuotes();
    EXPECT_EQ(window.Document->quotesAskedAt, 0);
    stamp(28802);
    window.RefreshQuotes();
    const int64_t asked = window.Document->quotesAskedAt;
    // One second of tolerance, since the clock may tick between the request and this line.
    EXPECT_GE(asked, moxel::DayTime::nowSeconds() - 1);
    idle();
    // A request of this run counts as well, whether or not it brought quotes.
    window.RefreshQuotes();
    EXPECT_EQ(window.Document->quotesAskedAt, asked);
    // A read-only book never asks.
    stamp(100000);
    // With an old stamp and no request on record, time would allow a new one, so the read-only
    // state alone holds it back. It is set after the stamp, which has to be saved in the book.
    window.Document->quotesAskedAt = 0;
    window.Document->storage->setReadOnly(true);
    window.RefreshQuotes();
    EXPECT_EQ(window.Document->quotesAskedAt, 0);
    window.Document.reset();
}

TEST_F(CloudDialogsTest, SynchronizeWithoutSetUpOpensTheSettings) {
    TFormMain window;
    window.Document = newBook("a/Books.mfd");
    AppSettings::WriteMainString(AppSettings::GetIniFile(), AppSettings::Keys::kSyncToken, {});
    QString opened;
    // Takes whatever dialog comes and notes its name, where `answer` would insist on one type.
    kit::setNextModalHandler([&](QDialog& dialog) {
        opened = dialog.objectName();
        return int(QDialog::Rejected);
    });
    window.BtSynchronizeClick();
    EXPECT_EQ(opened, "FormSettings");
    // Checked without waiting: turning the settings down must not have started a synchronisation
    // in the background.
    EXPECT_EQ(kit::Worker::running(), 0);
    window.Document.reset();
}

}  // namespace
