/*
 * Drives the main window as a user would: settings and book files are written to disk, a TFormMain
 * is started on them, its actions are triggered, and the window, the files and the recorded
 * dialogs are compared with what is expected. Answers to dialogs are queued before the step that
 * brings them up, because that step returns only after the dialog is answered. Opening and saving
 * a book run on workers, so the tests let the event loop run until the window is no longer busy
 * before they look at the outcome. Static hooks and thresholds are shared by the whole process and
 * have to be put back.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <mutex>
#include <thread>
#include <tuple>

#include "PdfText.h"
#include "ShellFixture.h"
#include "Typist.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "accounts/Currencies.h"
#include "book/Users.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"
#include "format/FileSizeLimit.h"
#include "format/LegacyFileWriter.h"
#include "format/SignedTrailer.h"
#include "kit/FileDialog.h"
#include "kit/PrintJob.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/Theme.h"
#include "kit/WebPage.h"
#include "kit/WindowGeometry.h"
#include "kit/Worker.h"
#include "ui/common/PageBuild.h"
#include "services/BookGate.h"
#include "services/CloudSync.h"
#include "services/CloudThreads.h"
#include "services/IntervalCaption.h"
#include "services/RecentDocuments.h"
#include "services/SetAside.h"
#include "services/SettingsKeys.h"
#include "services/SiteTexts.h"
#include "services/WaitingSummary.h"
#include "ui/accounting/AccountingView.h"
#include "ui/cloud/CloudBrowserForm.h"
#include "ui/common/BookWork.h"
#include "ui/currencies/CurrenciesFrame.h"
#include "ui/main/LicenseAgreementForm.h"
#include "ui/main/LoginForm.h"
#include "ui/main/MainForm.h"
#include "ui/main/PasswordForm.h"
#include "ui/main/QuickStartForm.h"
#include "ui/overview/OverviewFrame.h"
#include "ui/translation/FormLocalization.h"
#include "ui/treeview/TimeIntervalFrame.h"

using namespace AppSettings::Keys;

namespace {

// Counts the deliveries of notification 1.
class Listener : public QObject {
  public:
    Listener() {
        // Notifications arrive through the event loop, after the step that sent them has returned.
        // That is why tests compare count with QTRY_COMPARE, and run processEvents before they
        // make a Listener: a notification still on its way from the opening would otherwise be
        // counted too.
        TNotificationCenter::Instance().Subscribe(NotificationId::DataChanged, this,
                                                  &Listener::heard);
    }
    void heard() { ++count; }
    int count = 0;
};

// Compares the exact, case-sensitive name with the categories held in memory, whether they are
// saved or not.
bool hasCategory(TDocument& doc, const std::string& name) {
    for (const auto& category : doc.categories->list())
        if (category->categoryName == name)
            return true;
    return false;
}

// Opens the file in a document of its own, so the answer comes from the disk and not from a
// window's memory. A file that cannot be opened gives false as well, the same as a missing
// category, which lets QTRY_VERIFY poll a book until an autosave has written it.
bool hasCategory(const QString& file, const std::string& name) {
    TDocument doc;
    return doc.Open(file) == moxel::DbResult::Ok && hasCategory(doc, name);
}

// A quote download's answer of 1.25 USD for a euro today, and the rate the book holds for it.
struct EuroQuote {
    // Status and body are filled in by hand as a finished download would leave them; a test then
    // passes answer to OnQuotesTerminate as if the download had just ended. In the JSON the outer
    // code is the currency priced and the inner one the currency of the price, so one EUR is 1.25
    // USD.
    explicit EuroQuote(std::shared_ptr<TDocument> of) : book(std::move(of)), answer(book, today) {
        answer.HttpStatus = 200;
        answer.Quotes = nlohmann::json::parse(R"({"EUR":{"USD":1.25}})");
        for (const auto& currency : book->currencies->list()) {
            if (currency->code == "EUR")
                euro = currency->id();
            if (currency->code == "USD")
                dollar = currency->id();
        }
    }
    double rate() const {
        // Asks the book anew at each call, so the same object gives the old rate while the answer
        // waits and 1.25 once it has been taken in.
        return book->currencies->getRate(euro, dollar, today, moxel::Currencies::RateDate::kExact);
    }
    // The order of these members matters. They are initialised in the order of declaration, and
    // answer is built from book and today, so both must stay above it. The shared pointer also
    // keeps the book alive after the window has switched to another one.
    std::shared_ptr<TDocument> book;
    const int32_t today = moxel::DayTime::today();
    MoxelCloud::TDownloadQuotesThread answer;
    // Both stay 0 when the book lists no currency of that code, so the tests check them before
    // they rely on rate().
    int64_t euro = 0, dollar = 0;
};

// The copy of a book at `copy`, as another computer holds it, adds the category "Rent" (and, with
// `intruder`, the user "Intruder" and a password of the administrator's) and writes that change
// as a part to `part`.
bool rentFromAnotherCopy(const QString& copy, const QString& part, bool intruder = false) {
    TDocument other;
    if (other.Open(copy) != moxel::DbResult::Ok)
        return false;
    // The change is made as the administrator, whom the texts about waiting files later name as
    // its writer. The action begun here groups what follows into one step.
    other.setCurrentUser(moxel::FixedId::kAdministrator);
    other.storage->beginAction(moxel::kActionAdd);
    other.categories->create("Rent", moxel::CategoryDirectory::kCategories);
    if (intruder) {
        moxel::User user;
        user.userName = "Intruder";
        other.users->add(user);
        other.changePassword("mine", "");
    }
    // The change leaves the copy as a part file of its own, which a test hands to ImportPart or
    // puts where a synchronisation would have placed it. A false result covers a copy that does
    // not open as well as a part that cannot be written.
    return other.ExportPart(part) == moxel::DbResult::Ok;
}

// Gives the book its key (its first save does) after taking a copy of it from before the key, and
// makes the part of a change on that copy, as rentFromAnotherCopy says: the key does not vouch
// for it.
bool keyedWithAPartFromBeforeTheKey(const QString& book, const QString& copy, const QString& part,
                                    bool intruder = false) {
    // The copy has to be taken before the save below, as it stands for a computer that never
    // received the key. QFile::copy does not overwrite, so a file already at `copy` makes the
    // helper fail.
    if (!QFile::copy(book, copy))
        return false;
    {
        // The inner block ends the life of this document, so the keyed book is no longer held when
        // the part is made from the copy.
        TDocument keyed;
        if (keyed.Open(book) != moxel::DbResult::Ok)
            return false;
        keyed.setCurrentUser(moxel::FixedId::kAdministrator);
        if (keyed.Save() != moxel::DbResult::Ok)
            return false;
    }
    if (!rentFromAnotherCopy(copy, part, intruder))
        return false;
    // Written before the users' keys: without the signature the copy's login appended.
    QFile file(part);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // Cuts exactly kSize bytes off the end and leaves the rest of the part as it was. A file of
    // kSize bytes or fewer has no content in front of a trailer and gives false. The cast keeps
    // the comparison with QFile's signed size free of mixed signs.
    const qint64 trailer = qint64(moxel::format::SignedTrailer::kSize);
    return file.size() > trailer && file.resize(file.size() - trailer);
}

// Answers the next waiting window with its button `name`; `text`, when given, gets what it said.
void answerWaiting(const char* name, QString* text = nullptr) {
    // The handler runs later, when the dialog comes up, so it captures by value. The pointers
    // themselves are copied, not what they point to: `name` should be a string literal, and `text`
    // must still exist when the window is answered. The text is read before the click, while the
    // dialog is sure to be as the user would see it.
    kit::setNextModalHandler([=](QDialog& dialog) {
        if (text)
            *text = dialog.findChild<QLabel*>("LbText")->text();
        dialog.findChild<QPushButton*>(name)->click();
        return dialog.result();
    });
}

// Answers the next login dialog: picks the user, types the password, clicks OK.
void answerLogin(int64_t userId, const QString& password) {
    kit::setNextModalHandler([=](QDialog& dialog) {
        auto& login = static_cast<TFormLogin&>(dialog);
        // The ids are stored in the box as qlonglong, so the search uses a variant of the same
        // type. An unknown id gives index -1, which selects nothing. OnUserSelected is called by
        // hand because setCurrentIndex does not emit activated, the signal of a user's own choice.
        login.EdUser->setCurrentIndex(
            login.EdUser->findData(QVariant::fromValue<qlonglong>(userId)));
        login.OnUserSelected(userId);
        login.EdPassword->setText(password);
        login.BtOk->click();
        return login.result();
    });
}

// Whether a file dialog's filter ("Name (*.a *.b);;All files (*)") shows `fileName` under its
// first type.
bool firstTypeShows(const QString& filter, const QString& fileName) {
    // For "Books (*.mfd *.mfo);;All files (*)" the first section is "Books (*.mfd *.mfo)", and
    // cutting at the brackets leaves "*.mfd *.mfo", which splits into two patterns. The expression
    // made from a wildcard is anchored, so "*.mfd" matches "Home.mfd" but not "Home.mfd.bak". The
    // last type, which shows all files, must not count and is never looked at.
    const QString first = filter.section(QStringLiteral(";;"), 0, 0);
    const QString patterns = first.section(u'(', 1).section(u')', 0, 0);
    for (const QString& pattern : patterns.split(u' ', Qt::SkipEmptyParts))
        if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern))
                .match(fileName)
                .hasMatch())
            return true;
    return false;
}

// A command's text as the menu shows it: without the mnemonic's marker.
QString menuText(const QAction* command) {
    // A doubled ampersand stands for a real one, so it is parked as a control character while the
    // single markers are removed. "Profit && &loss" becomes "Profit & loss"; removing the markers
    // first would lose the real ampersand.
    QString text = command->text();
    return text.replace("&&", "\x01").remove('&').replace('\x01', '&');
}

// What keeps a menu from the keyboard: an item without a mnemonic, or one whose mnemonic another
// item of the same menu has too. Hidden items and separators are not reachable anyway.
QStringList mnemonicFaults(const QList<QAction*>& items) {
    QStringList faults;
    QSet<int> used;
    for (const QAction* item : items) {
        if (item->isSeparator() || !item->isVisible())
            continue;
        // mnemonic() turns "&File" into Alt+F, whatever the letter's case, so "&File" and "&find"
        // clash. The combined key code is what the set remembers. Menus in a menu bar are actions
        // too, which lets the same function check the bar and each drop-down menu.
        const QKeySequence mnemonic = QKeySequence::mnemonic(item->text());
        if (mnemonic.isEmpty())
            faults << "no mnemonic: " + item->text();
        else if (used.contains(mnemonic[0].toCombined()))
            faults << "taken twice: " + item->text();
        used.insert(mnemonic[0].toCombined());
    }
    return faults;
}

// What a user would find hidden or cut off in the tool bar area: a tool bar that needs its
// overflow chevron, a command that is not shown whole inside the window, a period caption
// narrower than its text.
QStringList toolbarFaults(TFormMain& form) {
    QStringList faults;
    // Returns texts rather than failing by itself, so a test can poll until the list is empty and
    // then print what is still wrong. The layout may need a few turns of the event loop after a
    // resize.
    for (QToolBar* bar : {form.ToolBar1, form.ToolBar2}) {
        const auto* chevron = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
        if (chevron && chevron->isVisible())
            faults << bar->objectName() + " overflows";
        for (QAction* command : bar->actions()) {
            const QWidget* button = bar->widgetForAction(command);
            // The commands the bar leaves out it offers by name in the menu of its "More" button,
            // which it shows only then.
            if (!command->isVisible()) {
                // The two sides are equal in just the two bad cases. An ordinary command is left
                // out while "More" is not shown (false and false), so nothing offers it; or the
                // "More" action is hidden while its button shows (true and true). An ordinary
                // command left out beside a visible "More" is fine, and so is a hidden "More"
                // itself.
                if ((button == form.BtMore) == form.BtMore->isVisible())
                    faults << button->objectName() + " left out where it belongs";
                continue;
            }
            // The mapped rectangle is in the window's coordinates, while the button's geometry is
            // in the bar's. Both checks are needed: a button can lie inside the window and still
            // be cut by the edge of its bar.
            const QRect place(button->mapTo(&form, QPoint(0, 0)), button->size());
            if (!button->isVisible() || !form.rect().contains(place) ||
                !bar->rect().contains(button->geometry()))
                faults << button->objectName() + command->objectName() + " hidden or cut";
            else if (button->width() < button->minimumSizeHint().width())
                faults << command->objectName() + " narrower than its text";
        }
    }
    // Side by side, none drawn over another.
    const QWidget* row[] = {form.ToolBar1, form.IntervalPanel, form.ToolBar2};
    // Compares neighbours, the first bar with the period panel and the panel with the second bar.
    // These geometries can be compared directly only as long as the three widgets share a parent.
    for (size_t i = 0; i + 1 < std::size(row); ++i)
        if (row[i]->geometry().intersects(row[i + 1]->geometry()))
            faults << row[i]->objectName() + " overlaps " + row[i + 1]->objectName();
    const auto* period = form.findChild<QWidget*>("FrameTimeInterval1");
    const QRect place(period->mapTo(&form, QPoint(0, 0)), period->size());
    if (!period->isVisible() || !form.rect().contains(place))
        faults << "the period selector is hidden or cut";
    // The selector may be on the window and still be squeezed by the layout, which its position
    // does not reveal. Its width is therefore compared with the least width it asks for, and the
    // caption button below with its full size hint, since its text must be readable whole.
    if (period->width() < period->minimumSizeHint().width())
        faults << "the period selector is clipped";
    if (const auto* caption = period->findChild<QPushButton*>("BtInterval"))
        if (caption->width() < caption->sizeHint().width())
            faults << "the period caption is clipped";
    return faults;
}

// The distance between two rectangles' centres.
int offCentre(const QRect& a, const QRect& b) {
    // Adds the horizontal and the vertical distance: centres one pixel apart in both directions
    // give 2. The tests allow 2, because QRect::center() rounds to whole pixels and a pair of odd
    // and even sizes cannot be centred exactly.
    return (a.center() - b.center()).manhattanLength();
}

}  // namespace

// The slots under "private slots" are found by QTest through the meta-object: a name ending in
// _data supplies the rows for the test of the same name, initTestCase runs once, and init and
// cleanup run around each test and each row. The helpers above them are ordinary members and are
// not run as tests. QObject must remain the first base for moc.
class MainFormTest : public QObject, ShellFixture {
    Q_OBJECT

    // Waits for what the window runs on workers (opening, saving) and what waited for them.
    static bool settled(TFormMain& form) {
        // qWaitFor runs the event loop while it waits, which is needed for the workers' results to
        // reach the window. It gives false after 60 seconds, so a test that goes on to read the
        // outcome wraps the call in QVERIFY.
        return QTest::qWaitFor([&] { return !form.IsBusy(); }, 60000);
    }
    // A window started as the program starts it: the first activation runs now.
    std::unique_ptr<TFormMain> start(const QStringList& commandLine = {}) {
        // The command line must be set before the activation, which reads it. The window is not
        // shown, so tests that need visible widgets call show() themselves. Dialogs of the
        // start-up appear inside this call, and their answers must be queued before it.
        auto form = std::make_unique<TFormMain>();
        form->CommandLine = commandLine;
        form->ApplicationEventsActivate();
        settled(*form);
        return form;
    }
    // The result of a save of the window's document, once it is done.
    static int saved(TFormMain& form) {
        // Starts at 1 so that a save whose callback never comes counts as failed; a successful one
        // reports 0. Waiting for the callback alone is not enough: the window may still be busy
        // when it is called, and the next command of the test would then be held back.
        int result = 1;
        bool done = false;
        form.SaveDocument([&](int code) {
            result = code;
            done = true;
        });
        return QTest::qWaitFor([&] { return done && !form.IsBusy(); }, 60000) ? result : 1;
    }
    // A settings file of a program that has been started before.
    void startedBefore() {
        // A stored start date other than 0 is what makes the next start an ordinary one, without
        // the licence or the quick start. It must be written before the window is activated.
        AppSettings::WriteMainInteger(AppSettings::GetIniFile(), kStartDate, 45000);
    }
    // A window started again after a session that ended with `file` open, which it cannot open
    // now; the open's error message is answered.
    std::unique_ptr<TFormMain> startedWithoutItsLastFile(const QString& file) {
        startedBefore();
        // Being added last makes the file the one the next start tries to open. The answer to the
        // error message is queued before start(), which does not return until the message is
        // closed.
        RecentDocuments::Add(AppSettings::GetIniFile(), file);
        kit::MessageBox::setNextAnswer(kit::Ok);
        return start();
    }
    // A window with `file` open by its built-in user (no password).
    std::unique_ptr<TFormMain> opened(const QString& file) {
        // With an ordinary start and a user without a password no dialog comes up, so nothing has
        // to be queued by the caller. qFatal ends the run on failure, as QVERIFY cannot be used
        // where a value is returned.
        startedBefore();
        auto form = start({file});
        if (!form->Document)
            qFatal("the book did not open");
        return form;
    }

    // A window on the screen and in front, so that its shortcuts reach it.
    static void showActive(TFormMain& form) {
        // Shortcuts are delivered to the active window, so the wait is for activation and not just
        // for exposure. The function returns nothing because QVERIFY leaves it with a plain
        // return.
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
    }

  private slots:
    void initTestCase() { initProgram(); }
    void init() { initHome(); }
    void cleanup() { cleanupHome(); }

    void constructionSizesTheWindowFromTheSettings() {
        auto form = std::make_unique<TFormMain>();
        QCOMPARE(form->windowTitle(), QString("Moxel Finance Pro"));
        // Within the screen's available area, room kept for the frame the desktop adds.
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // The expected size is worked out by the same function the window uses, from the default
        // of 1100 x 700, the minimum of 600 x 400 and the room left on the screen once the frame
        // is taken off. On a small test screen the result is therefore smaller than the default,
        // and the test still holds.
        QCOMPARE(form->size(),
                 TFormMain::ClampedSize({1100, 700}, {600, 400},
                                        kit::WindowGeometry::room(
                                            available, kit::WindowGeometry::frameMargins(*form))));
        QVERIFY(available.contains(
            form->geometry().marginsAdded(kit::WindowGeometry::frameMargins(*form))));
        // A stored width below the minimum is raised to 600. The setting is read when a window is
        // constructed, so a second, temporary window is needed to see it.
        AppSettings::WriteInteger(AppSettings::GetIniFile(), u"MainWindow", kWindowWidth, 100);
        QCOMPARE(TFormMain(nullptr).width(), 600);
        // The timer is set to two minutes at construction but starts only when a book that may be
        // saved is open.
        QVERIFY(!form->AutoSaveTimer->isActive());
        QCOMPARE(form->AutoSaveTimer->interval(), 120000);
    }

    // The window stores its state without waiting for the disk: read back at once, in the file
    // once flushed, as the program's end does.
    void theWindowsSettingsAreWrittenBehind() {
        auto form = std::make_unique<TFormMain>();
        kit::IniFile& ini = AppSettings::GetIniFile();
        const QString folder = QFileInfo(ini.path()).path();
        // A folder the writer cannot use: the write is taken all the same, the file waits.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(AppSettings::WriteInteger(ini, u"MainWindow", kWindowWidth, 900));
        QCOMPARE(AppSettings::ReadInteger(ini, u"MainWindow", kWindowWidth, 0), 900);
        // The superuser can write to a folder whatever its permissions say. access() tells whether
        // the change had an effect, and the failed flush is expected only if it did; the rest of
        // the test is the same for both.
        const bool writable = ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
        if (!writable)
            QVERIFY(!ini.flush());
        QVERIFY(
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The value was kept through the failed flush and goes to disk at the first one that can
        // write. The permissions had to be restored before this, and also so that the home folder
        // can be cleaned up.
        QVERIFY(ini.flush());
        // A second IniFile on the same path has none of the first one's memory, so it proves that
        // the value is in the file.
        QCOMPARE(kit::IniFile(ini.path()).readInt(u"MainWindow", kWindowWidth, 0), 900);
    }

    void sizeIsClampedBetweenMinimumAndScreen_data() {
        // With a screen wider than the minimum, the width is kept between the two: 1100 stays,
        // 3000 becomes 1920 and 100 becomes 600. With a screen of 500 and a minimum of 600 the
        // range runs from 500 to 600 instead, so 400 gives 500, 550 stays and 700 gives 600.
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("screen");
        QTest::addColumn<int>("width");
        QTest::newRow("default") << 1100 << 1920 << 1100;
        QTest::newRow("wider than the screen") << 3000 << 1920 << 1920;
        QTest::newRow("below the minimum") << 100 << 1920 << 600;
        QTest::newRow("zero") << 0 << 1920 << 600;
        // A screen narrower than the minimum: the two bounds swap.
        QTest::newRow("narrow screen, small") << 400 << 500 << 500;
        QTest::newRow("narrow screen, between") << 550 << 500 << 550;
        QTest::newRow("narrow screen, large") << 700 << 500 << 600;
    }
    void sizeIsClampedBetweenMinimumAndScreen() {
        QFETCH(int, stored);
        QFETCH(int, screen);
        QFETCH(int, width);
        QCOMPARE(TFormMain::ClampedSize({stored, 700}, {600, 400}, {screen, 1080}).width(), width);
    }

    void firstPortableStartShowsTheLicenceThenTheQuickStart() {
        // The file "portable" beside the program brings up the licence on a first start;
        // firstStartCreatesANewFileFromTheTemplate does without it and sees the quick start alone.
        // The two handlers are used in the order they are set, one for each dialog, and the casts
        // rely on that order.
        writeFile(AppSettings::GetProgramFolder() + "portable", "");
        QStringList shown;
        kit::setNextModalHandler([&](QDialog& dialog) {
            shown << dialog.objectName();
            static_cast<TFormLicenseAgreement&>(dialog).BtOK->click();
            return dialog.result();
        });
        kit::setNextModalHandler([&](QDialog& dialog) {
            shown << dialog.objectName();
            static_cast<TFormQuickStart&>(dialog).BtOpenDemo->click();
            return dialog.result();
        });
        auto form = start();
        QCOMPARE(shown, QStringList({"FormLicenseAgreement", "FormQuickStart"}));
        QVERIFY(form->Document);
        QCOMPARE(form->Document->FileName, TFormQuickStart::DemoCopyPath());
        QCOMPARE(form->windowTitle(),
                 QString("Moxel Finance Pro - Sample budget.mfd - Administrator"));
        // The start has now stored a date of its own, above the value startedBefore writes, so the
        // next start is an ordinary one.
        QVERIFY(AppSettings::ReadMainInteger(AppSettings::GetIniFile(), kStartDate, 0) > 45000);
        // Nothing opened a web browser, nor warned that there is none.
        QVERIFY(kit::requestedWebPages().isEmpty());
        QVERIFY(kit::MessageBox::shown().empty());
        QVERIFY(form->AutoSaveTimer->isActive());
    }

    void decliningTheLicenceEndsTheFirstStart() {
        writeFile(AppSettings::GetProgramFolder() + "portable", "");
        // One handler is enough, since declining ends the start before the quick start would be
        // shown. The start date stays unset because it is stored only for a start that was
        // accepted.
        kit::setNextModalHandler([](QDialog& dialog) {
            static_cast<TFormLicenseAgreement&>(dialog).BtCancel->click();
            return dialog.result();
        });
        auto form = start();
        QVERIFY(!form->Document);
        // The next start is again a first start.
        QCOMPARE(AppSettings::ReadMainInteger(AppSettings::GetIniFile(), kStartDate, 0), 0);
    }

    void firstStartCreatesANewFileFromTheTemplate() {
        kit::setNextModalHandler([](QDialog& dialog) {
            static_cast<TFormQuickStart&>(dialog).BtCreate->click();
            return dialog.result();
        });
        // The name is queued without an extension, and the dialog's file type supplies it. The new
        // file also becomes the last opened one, which the next start would open.
        kit::FileDialog::setNextFileName(path("Household"));
        auto form = start();
        QVERIFY(form->Document);
        // The extension of the save dialog's file type.
        QCOMPARE(form->Document->FileName, path("Household.mfd"));
        QCOMPARE(RecentDocuments::GetLastOpened(AppSettings::GetIniFile()), path("Household.mfd"));
    }

    // A bare name typed into File > New: the book is saved under the save dialog's type, and
    // books of both extensions show in every file dialog.
    void aNewFileNamedWithoutExtensionShowsInTheFileDialogs() {
        auto form = opened(makeBook("Books.mfd"));
        // Three file dialogs are asked for in this test: one for the new book, one for "Save as"
        // and one for "Open". An empty name stands for a cancelled dialog, so the last two leave
        // the book alone and serve only to record their filters, which are checked for both
        // extensions below.
        kit::FileDialog::setNextFileName(path("Home books"));
        form->BtNewBase->trigger();
        QVERIFY(settled(*form));
        QCOMPARE(form->Document->FileName, path("Home books.mfd"));
        QVERIFY(QFileInfo::exists(path("Home books.mfd")));
        QVERIFY(!QFileInfo::exists(path("Home books.mfo")));
        kit::FileDialog::setNextFileName(QString());
        form->BtSaveAs->trigger();
        kit::FileDialog::setNextFileName(QString());
        form->BtOpenBase->trigger();
        const auto& requests = kit::FileDialog::requests();
        QCOMPARE(requests.size(), size_t(3));
        for (const kit::FileRequest& request : requests) {
            QVERIFY2(firstTypeShows(request.filter, "Home books.mfd"), qPrintable(request.filter));
            QVERIFY2(firstTypeShows(request.filter, "Older books.mfo"), qPrintable(request.filter));
        }
    }

    void closingTheQuickStartShowsTheOpenDialog() {
        kit::setNextModalHandler([](QDialog& dialog) {
            static_cast<TFormQuickStart&>(dialog).BtClose->click();
            return dialog.result();
        });
        kit::FileDialog::setNextFileName(QString());  // cancelled as well
        auto form = start();
        QVERIFY(!form->Document);
        // With no book the title is the program's name alone, and saving and the whole Edit menu
        // are off. The menu is disabled through its menuAction, the entry in the menu bar.
        QCOMPARE(form->windowTitle(), QString("Moxel Finance Pro"));
        QVERIFY(!form->BtSave->isEnabled());
        QVERIFY(!form->BtEdit->menuAction()->isEnabled());
    }

    // Ctrl+N typed right after Escape on the quick start: Escape brings the file-open dialog,
    // which the key typed after it reaches (the window system gives the keys to the window that
    // has the keyboard when each is processed), and Ctrl+N there is File > New, the new book's
    // file-save dialog, not nothing (a name then typed for the new book went to the Open dialog:
    // "File not found").
    void ctrlNRightAfterEscapeOnTheQuickStartIsNew() {
        // With the test mode off the real dialogs open and run their own event loops instead of
        // being answered by queued handlers. This is needed because the test is about which window
        // receives a key. The mode is switched on again below, as it applies to the whole process.
        kit::setTestMode(false);
        QStringList dialogs;
        bool ctrlNTyped = false;
        QDeadlineTimer patience;
        QTimer act;
        // start() does not return while a dialog is open, so the keys come from a timer that fires
        // inside the dialogs' loops. Each tick looks at the dialog now in front. The check that
        // the list is still empty keeps Escape from being sent twice to the quick start.
        connect(&act, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal->objectName() == "FormQuickStart" && dialogs.isEmpty()) {
                dialogs << "quick start";
                QVERIFY(typist::stroke(Qt::Key_Escape));
                return;
            }
            auto* files = qobject_cast<QFileDialog*>(modal);
            if (!files)
                return;
            const bool open = files->acceptMode() == QFileDialog::AcceptOpen;
            if (open && !ctrlNTyped) {
                ctrlNTyped = true;
                QVERIFY(typist::stroke(Qt::Key_N, Qt::ControlModifier));
                // From the first sight of the Open dialog it has three seconds to give way to the
                // save dialog. If it does not, the next tick records "open" and rejects it, so the
                // comparison below fails with a readable list and the test does not hang.
                patience.setRemainingTime(3000);
                return;
            }
            // An Open dialog still up is given time to take the key.
            if (open && !patience.hasExpired())
                return;
            dialogs << (open ? "open" : "save");
            files->reject();
        });
        act.start(20);
        auto form = start();
        act.stop();
        kit::setTestMode(true);
        // "open" must not be in the list: the Open dialog that Escape brought up gave way to the
        // save dialog before its time ran out.
        QCOMPARE(dialogs, QStringList({"quick start", "save"}));
        QVERIFY(!form->Document);
    }

    void aNormalStartOpensTheCommandLineFileElseTheLastOne() {
        startedBefore();
        const QString last = makeBook("Last.mfd");
        const QString named = makeBook("Named.mfd");
        RecentDocuments::Add(AppSettings::GetIniFile(), last);
        // The start without arguments runs first, while Last.mfd is the one recent file. The
        // second start still has that recent file and must prefer the one on its command line. The
        // temporary window lives until the comparison is done, so reading its document is in
        // order.
        QCOMPARE(start()->Document->FileName, last);
        QCOMPARE(start({named})->Document->FileName, named);
    }

    void aMissingLastFileShowsTheOpenError() {
        auto form = startedWithoutItsLastFile(path("Gone.mfd"));
        QVERIFY(!form->Document);
        QCOMPARE(lastMessage(),
                 "Can't open file\n" + path("Gone.mfd") + "\nThere is no file of that name.");
    }

    // A failed open says which file and what is wrong with it, and the window says that no book
    // is open rather than stay blank.
    void aFailedOpenSaysWhyAndTheWindowSaysNoBookIsOpen() {
        // A folder may carry a book's extension and does exist, so the message has to come from
        // the kind of entry and not from its name or absence.
        QVERIFY(QDir().mkpath(path("Folder.mfd")));
        auto form = startedWithoutItsLastFile(path("Folder.mfd"));
        QVERIFY(!form->Document);
        QCOMPARE(lastMessage(),
                 "Can't open file\n" + path("Folder.mfd") + "\nIt is a folder, not a file.");
        // isHidden() tells whether the label was hidden explicitly. The window is not shown in
        // this test, and isVisible() would be false for all its children whatever the page state.
        QVERIFY(!form->PagePlace->isHidden());
        QCOMPARE(form->PagePlace->text(),
                 QString("No book is open. Open one or start a new one from the File menu."));
    }

    // With no book open, what needs one cannot be chosen: the command buttons, the "More"
    // button that offers them by name and the period look and are disabled, at every width.
    void withoutABookItsCommandsAreDisabled() {
        auto form = startedWithoutItsLastFile(path("Gone.mfd"));
        QVERIFY(!form->Document);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // At 1600 the commands have room on the bar, while at 700 some of them move into the menu
        // of "More". Both layouts must be disabled. The bar holds items that stand for the
        // commands, so the button is looked up through SyncItem and AddTransactionItem and not
        // through the actions themselves.
        for (const int width : {1600, 700}) {
            form->resize(width, 700);
            QTRY_COMPARE(form->width(), width);
            for (QAction* command : {form->BtAddTransaction, form->BtSync}) {
                QVERIFY2(!command->isEnabled(), qPrintable(command->objectName()));
                QWidget* button = form->ToolBar2->widgetForAction(
                    command == form->BtSync ? form->SyncItem : form->AddTransactionItem);
                QVERIFY2(button && !button->isEnabled(), qPrintable(command->objectName()));
            }
            QVERIFY(!form->BtMore->isEnabled());
            // The period and its caption look alike: both dim.
            QVERIFY(!form->FrameTimeInterval1->BtInterval->isEnabled());
            QVERIFY(!form->LbInterval->isEnabled());
        }
        // Triggered anyway (a shortcut), they do nothing and ask nothing.
        form->BtAddTransaction->trigger();
        form->BtSync->trigger();
        // A dialog that no queued handler answered would be listed here, so an empty list proves
        // that neither command asked anything.
        QVERIFY(kit::takeUnansweredDialogs().isEmpty());
    }

    void anOlderFileIsConvertedWithAMessageAndKeptAtTheFirstSave() {
        const std::string old = moxel::format::legacyBookWithAccount("Wallet");
        const QByteArray original(old.data(), static_cast<qsizetype>(old.size()));
        const QString file = path("Old.mfd");
        writeFile(file, original);
        startedBefore();
        // Two dialogs come up in this opening: the message about the conversion, answered by the
        // queued Ok, and the password dialog, confirmed with nothing typed. Both answers are in
        // place before start(), which returns after the book is open.
        kit::MessageBox::setNextAnswer(kit::Ok);
        kit::setNextModalHandler([](QDialog& dialog) {
            static_cast<TFormPassword&>(dialog).BtOk->click();
            return dialog.result();
        });
        auto form = start({file});
        QVERIFY(form->Document);
        QVERIFY(lastMessage().contains("converted to the new format"));
        QVERIFY(lastMessage().contains("Old.mfd.v440.bak"));
        bool shown = false;
        for (const auto& account : form->Document->accounts->list())
            shown = shown || account->accountName == "Wallet";
        QVERIFY(shown);
        form->Document->categories->create("Food", moxel::CategoryDirectory::kCategories);
        form->BtSave->trigger();
        QVERIFY(settled(*form));
        // The backup must be byte for byte the old file, as it is the one way back to the older
        // format, while the book under its own name now holds the new category. The name of the
        // backup was already announced in the message at opening.
        QCOMPARE(bytesOf(file + ".v440.bak"), original);
        QVERIFY(hasCategory(file, "Food"));
    }

    void loginWithTheRightPassword() {
        // The book has an administrator with a password as well as Ann, so the login dialog with
        // its list of users is shown. ids[0] is the id of the first user in the list given to
        // makeBook, and the title ends with the name of the one who logged in.
        const QString file = makeBook("Team.mfd", {{"Ann", "secret", "cat's name"}}, "admin");
        startedBefore();
        answerLogin(ids[0], "secret");
        auto form = start({file});
        QVERIFY(form->Document);
        QCOMPARE(form->Document->storage->currentUser()->id(), ids[0]);
        QCOMPARE(form->windowTitle(), QString("Moxel Finance Pro - Team.mfd - Ann"));
    }

    void aCancelledLoginLeavesNoDocument() {
        const QString file = makeBook("Team.mfd", {{"Ann", "secret", ""}});
        startedBefore();
        kit::setNextModalHandler([](QDialog& dialog) {
            static_cast<TFormLogin&>(dialog).BtCancel->click();
            return dialog.result();
        });
        // The file itself opens without trouble; the window must drop it again because nobody
        // logged in. The idle timer shows that no half-open book would be saved later.
        auto form = start({file});
        QVERIFY(!form->Document);
        QVERIFY(!form->AutoSaveTimer->isActive());
    }

    void theOnlyUserIsAskedForItsPasswordWhoeverItIs() {
        const QString file = makeBook("Mine.mfd", {{"Ann", "secret", "hint"}}, "", true);
        startedBefore();
        QString hintShown;
        // With a single user the smaller password dialog is used and not the login form, and the
        // cast depends on that. The hint is copied out while the dialog exists and compared after
        // the start, since a failed comparison inside the handler could not return the dialog's
        // result.
        kit::setNextModalHandler([&](QDialog& dialog) {
            auto& password = static_cast<TFormPassword&>(dialog);
            hintShown = password.LbHint->text();
            password.EdPassword->setText("secret");
            password.BtOk->click();
            return dialog.result();
        });
        auto form = start({file});
        QVERIFY(form->Document);
        QCOMPARE(hintShown, QString("hint"));
        QCOMPARE(form->Document->storage->currentUser()->id(), ids[0]);
    }

    void undoAndRedoCaptionsFollowTheLastAction() {
        auto form = opened(makeBook("Books.mfd"));
        QVERIFY(!form->BtUndo->isEnabled());
        QCOMPARE(menuText(form->BtUndo), QString("Undo"));
        form->Document->storage->beginAction(moxel::kActionAdd);
        form->Document->categories->create("Food", moxel::CategoryDirectory::kCategories);
        // The category is added directly to the document, past the window's own commands, so the
        // test has to announce the change itself. The window updates the captions when the
        // notification is delivered, which is why the next check waits with QTRY_VERIFY.
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
        QTRY_VERIFY(form->BtUndo->isEnabled());
        QCOMPARE(menuText(form->BtUndo), QString("Undo add"));
        QCOMPARE(menuText(form->BtRedo), QString("Redo"));
        QVERIFY(!form->BtRedo->isEnabled());

        form->BtUndo->trigger();
        // At once, before any notification is delivered.
        QVERIFY(!form->BtUndo->isEnabled());
        // Undo and redo refresh both captions within the trigger. Were that left to the
        // notification, a second quick click could act on a command whose state is out of date.
        QVERIFY(form->BtRedo->isEnabled());
        QCOMPARE(menuText(form->BtRedo), QString("Redo add"));
        QVERIFY(form->Document->categories->list().empty());
        form->BtRedo->trigger();
        QCOMPARE(menuText(form->BtUndo), QString("Undo add"));
        QCOMPARE(form->Document->categories->list().size(), size_t(1));
    }

    void aReceivedChangeIsUndoneAsAnImportAndSentOn() {
        const QString file = makeBook("Books.mfd");
        // The same book on another computer makes a change part.
        QVERIFY(QFile::copy(file, path("Other.mfd")));
        QVERIFY(rentFromAnotherCopy(path("Other.mfd"), path("received.part")));

        auto form = opened(file);
        // The number of parts before the import is the base for the check after the undo. The
        // import itself belongs to the other computer and needs no new part, whereas undoing it is
        // a change made here and adds exactly one.
        const qsizetype parts = form->Document->ListSyncParts().size();
        moxel::Storage::MergeUndo received;
        QVERIFY(form->Document->ImportPart(path("received.part"), &received) ==
                moxel::DbResult::Ok);
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
        // The caption says "import", not "add", although the other copy made the change as an add:
        // undo takes back what was received as a whole.
        QTRY_COMPARE(menuText(form->BtUndo), QString("Undo import"));
        QCOMPARE(form->Document->categories->list().size(), size_t(1));

        form->BtUndo->trigger();
        QVERIFY(form->Document->categories->list().empty());
        QVERIFY(!form->BtUndo->isEnabled());
        QCOMPARE(menuText(form->BtRedo), QString("Redo import"));
        // The undo is this computer's change: it went into a part for the others.
        QCOMPARE(form->Document->ListSyncParts().size(), parts + 1);
        // Nothing is left pending, since the undo has already been written into its part. Pending
        // changes here would be sent a second time with the next save.
        QVERIFY(form->Document->storage->pendingChanges().empty());

        form->BtRedo->trigger();
        QCOMPARE(menuText(form->BtUndo), QString("Undo import"));
        QCOMPARE(form->Document->categories->list().size(), size_t(1));
    }

    // A change file that the book's key does not vouch for waits; the menu bar says so, and an
    // administrator takes it in.
    void whatWaitsIsShownAndAnAdministratorTakesItIn() {
        const QString file = makeBook("Books.mfd");
        QVERIFY(keyedWithAPartFromBeforeTheKey(file, path("Other.mfd"), path("received.part")));

        auto form = opened(file);
        QVERIFY(!form->BtWaiting->isVisible());
        // InvalidPassword is the expected result: the part was made on a copy from before the key
        // and its signature was cut off. It is set aside rather than dropped, and the entry in the
        // menu bar appears with the next notification.
        QVERIFY(form->Document->ImportPart(path("received.part")) ==
                moxel::DbResult::InvalidPassword);
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
        QTRY_VERIFY(form->BtWaiting->isVisible());
        QCOMPARE(menuText(form->BtWaiting), QString("1 change file waits"));
        QVERIFY(form->BtWaiting->toolTip().contains("Written by: Administrator."));
        QVERIFY(form->Document->categories->list().empty());

        QString said;
        // Two answers are tried in turn. "No" leaves the file waiting and the categories empty, so
        // the command can be chosen again; "Take in" then imports the change, and it can be undone
        // like any other import.
        answerWaiting("BtNo", &said);
        form->BtWaiting->trigger();
        QVERIFY(said.startsWith("1 change file from another copy of this book waits"));
        QVERIFY(form->Document->categories->list().empty());
        answerWaiting("BtTakeIn");
        form->BtWaiting->trigger();
        QCOMPARE(form->Document->categories->list().size(), size_t(1));
        QTRY_VERIFY(!form->BtWaiting->isVisible());
        QCOMPARE(menuText(form->BtUndo), QString("Undo import"));
    }

    // The waiting folder is listed on a worker once per change of it, never at a change of the
    // books; an administrator discards what waits once it is confirmed.
    void whatWaitsIsCountedOffTheWindowThreadAndCanBeDiscarded() {
        const QString file = makeBook("Books.mfd");
        QVERIFY(keyedWithAPartFromBeforeTheKey(file, path("Other.mfd"), path("received.part")));
        // The hook is called on a worker while the test reads the list on the window's thread, so
        // both go through the mutex. The lambda below returns a copy, which can be looked at after
        // the lock is released.
        std::mutex mutex;
        std::vector<std::thread::id> counts;
        const auto counted = [&] {
            std::lock_guard lock(mutex);
            return counts;
        };
        SetAside::Counted = [&] {
            std::lock_guard lock(mutex);
            counts.push_back(std::this_thread::get_id());
        };
        // Clears the static hook however the test ends, also when a QVERIFY returns early. It is
        // declared before the window and so runs after the window is gone, while the mutex and the
        // list, declared still earlier, exist until after it. A hook left set would refer to
        // variables that no longer exist.
        struct Unhook {
            ~Unhook() { SetAside::Counted = nullptr; }
        } unhook;
        auto form = opened(file);
        QTRY_COMPARE(counted().size(), size_t(1));  // the book's folder, once it is open
        for (const char* name : {"Food", "Fuel", "Gas"}) {
            form->Document->categories->create(name, moxel::CategoryDirectory::kCategories);
            TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
            QCoreApplication::processEvents();
        }
        QVERIFY(settled(*form));
        // Three changes were announced and all work is done, yet the count is still the one from
        // the opening. Listing the folder at each change of the books would give 4 here.
        QCOMPARE(counted().size(), size_t(1));

        QVERIFY(form->Document->ImportPart(path("received.part")) ==
                moxel::DbResult::InvalidPassword);
        QTRY_COMPARE(menuText(form->BtWaiting), QString("1 change file waits"));
        QVERIFY(form->BtWaiting->isVisible());
        // The import placed a file in the waiting folder, so the folder was listed again. How
        // often is left open, hence "at least 2"; what matters is that no listing ran on the
        // window's thread.
        QVERIFY(counted().size() >= 2);
        for (const std::thread::id id : counted()) QVERIFY(id != std::this_thread::get_id());

        const QDir waiting(form->Document->GetWaitingFolder());
        answerWaiting("BtDiscard");
        // Discarding asks twice: once in the waiting window and once in a message box. With "No"
        // in the second the file must still be there; with "Yes" the folder is empty and the entry
        // disappears, without the change having been taken in.
        kit::MessageBox::setNextAnswer(kit::No);  // not confirmed
        form->BtWaiting->trigger();
        QCOMPARE(waiting.entryList(QDir::Files).size(), qsizetype(1));
        answerWaiting("BtDiscard");
        kit::MessageBox::setNextAnswer(kit::Yes);
        form->BtWaiting->trigger();
        QVERIFY(lastMessage().startsWith("Discard the file that waits?"));
        QVERIFY(waiting.entryList(QDir::Files).isEmpty());
        QTRY_VERIFY(!form->BtWaiting->isVisible());
        QVERIFY(!hasCategory(*form->Document, "Rent"));
    }

    // Many files wait: they are read on a worker while the window answers, and the window that
    // shows them sums them up by writer and kind in a list that scrolls, fits the screen and
    // keeps its buttons on it; what the files would do to users is listed once, not per file.
    void manyWaitingFilesAreReadOffTheWindowThreadAndShownInAWindowThatFits() {
        constexpr int kFiles = 300;
        const QString file = makeBook("Books.mfd");
        QVERIFY(
            keyedWithAPartFromBeforeTheKey(file, path("Other.mfd"), path("received.part"), true));
        auto form = opened(file);
        const QByteArray part = bytesOf(path("received.part"));
        // The files are named after the book's stamp, a dot and a number, which marks them as
        // belonging to this book. Adding i keeps the 300 names distinct, while the content is the
        // same part each time, so the sums shown later can be foretold.
        const QString prefix = form->Document->GetWaitingFolder() +
                               QString::number(static_cast<int64_t>(form->Document->stamp)) + '.';
        for (int i = 0; i < kFiles; ++i)
            writeFile(prefix + QString::number(1'700'000'000'000LL + i), part);
        QTRY_COMPARE(menuText(form->BtWaiting), QString("%1 change files wait").arg(kFiles));

        std::mutex mutex;
        std::vector<std::thread::id> readers;
        SetAside::FileRead = [&] {
            std::lock_guard lock(mutex);
            readers.push_back(std::this_thread::get_id());
        };
        struct Unhook {
            ~Unhook() { SetAside::FileRead = nullptr; }
        } unhook;
        bool answered = false;  // the window ran its loop before the files were shown
        // A timer of zero fires the next time the event loop runs. As trigger() below returns only
        // after the dialog is answered, the flag shows that the loop kept running meanwhile and
        // the window was not frozen by the reading.
        QTimer::singleShot(0, form.get(), [&] { answered = true; });
        bool shown = false;
        QStringList faults, lines;
        QString said;
        // The checks are collected as texts and tested after the trigger: QVERIFY cannot be used
        // in a handler that returns the dialog's result. `shown` guards against the handler never
        // being called, in which case an empty list of faults would look like success.
        kit::setNextModalHandler([&](QDialog& dialog) {
            shown = true;
            const QRect screen = dialog.screen()->availableGeometry();
            if (dialog.objectName() != "TFormWaitingParts")
                faults << "shown as " + dialog.objectName();
            if (!screen.contains(dialog.frameGeometry()))
                faults << "larger than the screen";
            for (const QPushButton* button : dialog.findChildren<QPushButton*>()) {
                // Buttons are mapped to the screen's coordinates, since with 300 files the danger
                // is a window so tall that its buttons lie below the edge. Hidden buttons are left
                // out, as their place means nothing.
                const QRect place(button->mapToGlobal(QPoint(0, 0)), button->size());
                if (button->isVisible() && !screen.contains(place))
                    faults << button->objectName() + " off the screen";
            }
            said = dialog.findChild<QLabel*>("LbText")->text();
            const auto* list = dialog.findChild<QTreeWidget*>("TvWaiting");
            // The iterator walks the whole tree, nested lines included, in the order shown. It
            // takes a non-const tree, hence the cast; nothing is changed through it.
            for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(list)); *it; ++it)
                lines << (*it)->text(0);
            dialog.findChild<QPushButton*>("BtNo")->click();
            return dialog.result();
        });
        form->BtWaiting->trigger();
        QVERIFY(shown);
        QVERIFY(answered);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(", ")));
        // Each file was read exactly once: the 300 readings must not be repeated for the text, the
        // list and the answer. By now the reading has ended, so the list is looked at without the
        // lock.
        QCOMPARE(readers.size(), size_t(kFiles));
        for (const std::thread::id id : readers) QVERIFY(id != std::this_thread::get_id());
        QVERIFY(said.startsWith(QString("%1 change files from another copy").arg(kFiles)));
        QVERIFY(said.count('\n') < 10);
        const QString byAdministrator =
            QString("Administrator: %1 change files, changing ").arg(kFiles);
        // The parts are added up into one line for their writer: 300 files with one category each
        // give "300 categories". The order of the kinds within the line is left open, so the
        // pieces are looked for separately.
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [&](const QString& line) {
                                 return line.startsWith(byAdministrator) &&
                                        line.contains(QString("%1 categories").arg(kFiles)) &&
                                        line.contains("users");
                             }),
                 qPrintable(lines.join('\n')));
        QVERIFY2(
            lines.contains("\"Intruder\": a new user, written as Administrator (not taken in)"),
            qPrintable(lines.join('\n')));
        QVERIFY2(
            lines.contains("\"Administrator\": the password, written as Administrator (not "
                           "taken in)"),
            qPrintable(lines.join('\n')));
        // Fewer than ten lines for 300 files shows that the entries about "Intruder" and the
        // password, which are in each of the files, are listed once. One line per file would give
        // at least 300.
        QVERIFY(lines.size() < 10);
        QVERIFY(!hasCategory(*form->Document, "Rent"));
    }

    void saveWritesTheFileAndRemembersItsTimeAfterTheWrite() {
        const QString file = makeBook("Books.mfd");
        auto form = opened(file);
        form->Document->categories->create("Food", moxel::CategoryDirectory::kCategories);
        form->BtSave->trigger();
        QVERIFY(settled(*form));
        QVERIFY(hasCategory(file, "Food"));
        // The time has to be read after the write. One taken before it would differ from the
        // file's, and the next save would take the window's own write for a change made by
        // somebody else.
        QCOMPARE(form->DocumentFileTime, QFileInfo(file).lastModified());
        // The next save finds its own write, not an outside change: no reload is announced.
        QCoreApplication::processEvents();
        Listener listener;
        // A save with nothing new must not announce a change. Events are processed before the
        // listener is made, so that earlier notifications are not counted, and again before the
        // comparison, so that one sent by this save would be.
        QCOMPARE(saved(*form), 0);
        QCoreApplication::processEvents();
        QCOMPARE(listener.count, 0);
    }

    void autosaveWritesAChange() {
        const QString file = makeBook("Books.mfd");
        auto form = opened(file);
        QVERIFY(form->AutoSaveTimer->isActive());
        form->Document->categories->create("Rent", moxel::CategoryDirectory::kCategories);
        // start(10) replaces the interval of two minutes by ten milliseconds, so the ordinary
        // timer path runs and no save is called directly. The file is polled because the write
        // happens on a worker some time after the tick.
        form->AutoSaveTimer->start(10);
        QTRY_VERIFY(hasCategory(file, "Rent"));
    }

    void autosaveWithNoChangeWritesNothing() {
        const QString file = makeBook("Books.mfd");
        auto form = opened(file);
        // Opening a new book stores when its quotes were last asked for: that is written once.
        QCOMPARE(saved(*form), 0);
        // Comparing bytes would miss a rewrite with the same content. A file replaced by renaming
        // a new one over it gets another inode, and one written in place gets another modification
        // time, so the inode, the size and the time to the nanosecond together show a write of
        // either kind.
        const auto identity = [&file] {
            struct stat st {};
            ::stat(QFile::encodeName(file).constData(), &st);
            return std::tuple(st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        };
        const auto before = identity();
        const QByteArray bytes = bytesOf(file);
        int ticks = 0;
        // A second slot on the same timer counts the ticks, which proves that the autosave had at
        // least five occasions to write. Without the count, an unchanged file might only mean that
        // the timer never fired.
        connect(form->AutoSaveTimer, &QTimer::timeout, form.get(), [&ticks] { ++ticks; });
        form->AutoSaveTimer->start(10);
        QTRY_VERIFY(ticks >= 5);
        QVERIFY(settled(*form));
        QVERIFY(identity() == before);
        QCOMPARE(bytesOf(file), bytes);
        // Closing has nothing to write either.
        bool canClose = true;
        form->FormCloseQuery(canClose);
        // The query leaves canClose true at once because nothing has to be saved. With a change in
        // the book it would first become false, as closingStoresTheWindowState shows.
        QVERIFY(canClose);
        QVERIFY(identity() == before);
    }

    void aSaveKeepsTheChangesASecondWindowSavedToTheSameBook() {
        const QString file = makeBook("Books.mfd");
        auto first = opened(file);
        auto second = start({file});
        QVERIFY(second->Document);
        first->Document->categories->create("Food", moxel::CategoryDirectory::kCategories);
        second->Document->categories->create("Rent", moxel::CategoryDirectory::kCategories);
        // The second window saves first, so the file on disk is newer than what the first window
        // read. The first window's save must notice this and merge the foreign change before it
        // writes; writing its own state alone would lose "Rent".
        QCOMPARE(saved(*second), 0);
        QCOMPARE(saved(*first), 0);
        // The first window took what the second wrote, and the file holds both, by itself.
        bool rentShown = false;
        for (const auto& category : first->Document->categories->list())
            rentShown = rentShown || category->categoryName == "Rent";
        QVERIFY(rentShown);
        // Opening a book can also take in the parts in its sync folder. With the folder gone, both
        // categories can come from the book file alone.
        QDir(first->Document->GetSyncFolder()).removeRecursively();
        QVERIFY(hasCategory(file, "Food"));
        QVERIFY(hasCategory(file, "Rent"));
    }

    void commandsWaitWhileTheBookSavesOrOpens() {
        const QString file = makeBook("Books.mfd");
        const QString second = makeBook("Second.mfd");
        auto form = opened(file);
        QVERIFY(form->statusBar()->isHidden());
        form->Document->categories->create("Food", moxel::CategoryDirectory::kCategories);
        const auto waiting = {form->BtSave,    form->BtSaveAs, form->BtOpenBase,
                              form->BtNewBase, form->BtUndo,   form->BtSynchronize};
        form->BtSave->trigger();
        // Checked right after the trigger, with no event processed in between: the window has to
        // be busy and its commands off before the user could click again.
        QVERIFY(form->IsBusy());
        for (const QAction* command : waiting)
            QVERIFY2(!command->isEnabled(), qPrintable(command->objectName()));
        QVERIFY(!form->statusBar()->isHidden());
        // A progress bar whose minimum and maximum are both 0 shows Qt's endless busy animation.
        // An open can tell how far it is and sets a maximum of 1000, as checked further down.
        QCOMPARE(form->BusyBar->maximum(), 0);  // a save shows only that it runs
        // What is asked meanwhile waits for the save.
        form->OpenDocument(second);
        QVERIFY(settled(*form));
        QVERIFY(hasCategory(file, "Food"));
        QCOMPARE(form->Document->FileName, second);
        for (const QAction* command : {form->BtSave, form->BtSaveAs, form->BtOpenBase})
            QVERIFY(command->isEnabled());
        QVERIFY(form->statusBar()->isHidden());

        // An open shows how far it got (once what opening the second book stored is saved).
        QCOMPARE(saved(*form), 0);
        form->OpenDocument(file);
        QVERIFY(form->IsBusy());
        // The maximum is read directly after the call, so the open has to start at once. That is
        // why the book was saved just before: with something unsaved, the window would first run a
        // save and show the endless bar.
        QCOMPARE(form->BusyBar->maximum(), 1000);
        QVERIFY(!form->BtOpenBase->isEnabled());
        QVERIFY(settled(*form));
        QCOMPARE(form->Document->FileName, file);
    }

    // A download's answer and what a synchronisation received, arriving while the book saves,
    // wait for the save; they are taken in before a book switch asked for meanwhile, so the
    // switch's save keeps them.
    void whatArrivesWhileTheBookSavesWaitsForTheSave() {
        const QString file = makeBook("Books.mfd");
        const QString second = makeBook("Second.mfd");
        auto form = opened(file);
        std::shared_ptr<TDocument> book = form->Document;
        // The name follows the pattern of the sync folder, the book's stamp, a dot and a time
        // stamp. A second ahead of now puts it after the parts this book writes itself in the
        // meantime.
        const QString part = book->GetSyncFolder() +
                             QString::number(static_cast<int64_t>(book->stamp)) + '.' +
                             QString::number(moxel::DataBase::nowStamp() + 1000);
        QVERIFY(QDir().mkpath(book->GetSyncFolder()));
        // A copy with the book's key (its first save gives it one), as another computer holds it.
        book->categories->create("Food", moxel::CategoryDirectory::kCategories);
        QCOMPARE(saved(*form), 0);
        QVERIFY(book->SaveTo(path("Other.mfd")) == moxel::DbResult::Ok);
        QVERIFY(rentFromAnotherCopy(path("Other.mfd"), part));
        // Filled in by hand like the quotes: a status of 200 and the part as a received file are
        // what a finished synchronisation leaves. The test can so choose the moment at which the
        // result arrives.
        MoxelCloud::TSyncThread received(book, MoxelCloud::TSyncThread::Scope::kChanges,
                                         MoxelCloud::TSyncThread::Polling::kOnce);
        received.HttpStatus = 200;
        received.ReceivedFiles << part;
        EuroQuote quotes(book);
        QVERIFY(quotes.euro && quotes.dollar);
        const auto rate = [&] { return quotes.rate(); };
        const double before = rate();

        book->categories->create("Fuel", moxel::CategoryDirectory::kCategories);
        form->BtSave->trigger();
        QVERIFY(form->IsBusy());
        // Both results and the request for another book arrive while the save is running, in this
        // order. The window must take them up in an order that loses nothing: the results first,
        // then the save that goes with the switch, then the switch.
        MoxelCloud::OnQuotesTerminate(quotes.answer);
        MoxelCloud::OnSyncTerminate(received);
        form->OpenDocument(second);
        // Neither the rate nor the category may be in the book yet. The save is still reading it
        // on a worker, and a change now would alter the book while it is being written.
        QCOMPARE(rate(), before);
        QVERIFY(!hasCategory(*book, "Rent"));
        QVERIFY(settled(*form));
        QCOMPARE(form->Document->FileName, second);
        QCOMPARE(rate(), 1.25);
        // The window has moved on to the second book, but `book` still holds the first one, so its
        // memory can be checked. "Rent" in the file as well shows that the results were taken in
        // before the switch saved the book and not after.
        QVERIFY(hasCategory(*book, "Rent"));
        QVERIFY(hasCategory(file, "Rent"));
        QVERIFY(hasCategory(file, "Fuel"));
        MoxelCloud::StopLongPoll();
    }

    // A long change of the books that begins and ends while the book saves (its change part is
    // placed before the book is written) does not end the save's hold: a download's answer
    // still waits for the save.
    void whatArrivesWaitsForASaveThatOutlastsALongChange() {
        auto form = opened(makeBook("Books.mfd"));
        // What the opening asked the cloud for is answered and taken in first.
        QVERIFY(kit::Worker::waitForIdle(20000));
        // Results of workers reach the books through the event loop, and one may lead to the next,
        // so the loop is run a few times. The gate must be empty before the rate is noted, or an
        // answer left over from the opening could be taken for the one under test.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        QTRY_COMPARE(BookGate::Waiting(), size_t(0));
        std::shared_ptr<TDocument> book = form->Document;
        EuroQuote quotes(book);
        QVERIFY(quotes.euro && quotes.dollar);
        const auto rate = [&] { return quotes.rate(); };
        const double before = rate();
        double rateMeanwhile = 0;
        bool placed = false;
        bool busyMeanwhile = false;
        // Called while a save is under way, at the point where its part is in place and the book
        // not yet written. The flag lets the body run a single time. What is seen is stored in
        // variables and compared after the save, and the hook is cleared before those comparisons.
        TDocument::PartPlaced = [&](const QString&) {
            if (placed)
                return;
            placed = true;
            // This change begins and ends entirely inside the save. If each end simply lifted the
            // hold on the window, the window would be free again here although the save is not
            // finished.
            BookWork::Run<bool>(nullptr, [](std::atomic<int>&) { return true; });
            // The save goes on: the window stays busy with it.
            busyMeanwhile = form->IsBusy() && !form->centralWidget()->isEnabled();
            MoxelCloud::OnQuotesTerminate(quotes.answer);
            rateMeanwhile = rate();
        };
        book->categories->create("Fuel", moxel::CategoryDirectory::kCategories);
        form->BtSave->trigger();
        QVERIFY(settled(*form));
        TDocument::PartPlaced = nullptr;
        QVERIFY(placed);
        QVERIFY(busyMeanwhile);
        QCOMPARE(rateMeanwhile, before);
        // Once the save has ended, the held answer is taken in through the event loop, so the test
        // waits for the rate.
        QTRY_COMPARE(rate(), 1.25);
    }

    // A long change of the books begun while the book saves (an import confirmed in its dialog
    // as an autosave runs) keeps the window busy after the save ends, until the change is done.
    void aLongChangeThatOutlastsASaveKeepsTheWindowBusy() {
        auto form = opened(makeBook("Books.mfd"));
        std::shared_ptr<TDocument> book = form->Document;
        book->categories->create("Fuel", moxel::CategoryDirectory::kCategories);
        // `seen` is written on the window's thread and read by the worker, which is why it is
        // atomic. The two flags form a chain: the save sets saveDone, the timer then looks at the
        // window and sets seen, and the worker's loop ends on seen.
        std::atomic<bool> saveDone{false}, seen{false};
        bool busyAfterSave = false;
        form->SaveDocument([&](int) { saveDone = true; });
        QVERIFY(form->IsBusy());
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!saveDone || seen)
                return;
            busyAfterSave = form->IsBusy() && !form->centralWidget()->isEnabled();
            seen = true;
        });
        poll.start(1);
        // Run returns when the work is done but lets the event loop go on meanwhile; the timer and
        // the save's callback depend on that. As the work cannot end before the timer has looked,
        // the change is certain to outlast the save, however fast the save is.
        BookWork::Run<bool>(nullptr, [&](std::atomic<int>&) {
            while (!seen) std::this_thread::yield();
            return true;
        });
        poll.stop();
        QVERIFY(busyAfterSave);
        QVERIFY(settled(*form));
        // With both the save and the change finished nothing holds the window any more, and its
        // commands are back.
        QVERIFY(!form->IsBusy());
        QVERIFY(form->centralWidget()->isEnabled());
        QVERIFY(form->BtSave->isEnabled());
    }

    void aFileReplacedByAnotherDatabaseIsNotSavedOver() {
        const QString file = makeBook("Books.mfd");
        auto form = opened(file);
        const QByteArray other = bytesOf(makeBook("Other.mfd"));
        // The bytes of another valid book are written under the open book's name. The file can be
        // read without trouble, so only a comparison of the two books' identity can stop the save.
        writeFile(file, other);
        form->Document->categories->create("Food", moxel::CategoryDirectory::kCategories);
        kit::MessageBox::setNextAnswer(kit::Ok);
        form->BtSave->trigger();
        QVERIFY(settled(*form));
        QCOMPARE(lastMessage(), "Failed to save file\n" + file +
                                    "\nThe file on disk now holds another book: another program "
                                    "or computer replaced it. Your changes are kept here: save "
                                    "them under a new name with \"Save as\".");
        // The foreign book is untouched, and the user's change lives on in the window.
        QCOMPARE(bytesOf(file), other);
    }

    // A disk that fills up as the book is written: the message says so and what to do, the file
    // stays as it was, and the changes wait for the next save.
    void aSaveOnAFullDiskSaysToMakeRoom() {
        const QString file = makeBook("Books.mfd");
        auto form = opened(file);
        const QByteArray before = bytesOf(file);
        form->Document->categories->create("Food", moxel::CategoryDirectory::kCategories);
        kit::MessageBox::setNextAnswer(kit::Ok);
        {
            // The limit is in force for the life of this object. The block ends it before the file
            // is read and compared, and before later tests write files of their own.
            moxel::test::FileSizeLimit full(16);
            form->BtSave->trigger();
            QVERIFY(settled(*form));
        }
        QCOMPARE(lastMessage(), "Failed to save file\n" + file +
                                    "\nThe disk is full. Make room on it and save again, or "
                                    "save the book on another disk with \"Save as\".");
        QCOMPARE(bytesOf(file), before);
        // A failed save must not mark the changes as written, or the autosave and the closing
        // would pass over them.
        QVERIFY(form->Document->HasUnsavedChanges());
    }

    void saveAsToAReadOnlyFolderFailsAndKeepsTheOldFile() {
        const QString file = makeBook("Books.mfd");
        auto form = opened(file);
        const QByteArray before = bytesOf(file);
        // No file can be made in /proc, not even by root.
        const QString target = "/proc/moxel-save-as.mfd";
        kit::FileDialog::setNextFileName(target);
        kit::MessageBox::setNextAnswer(kit::Ok);
        form->BtSaveAs->trigger();
        QVERIFY(settled(*form));
        QCOMPARE(lastMessage(), "The file could not be written.\n" + target);
        // The document takes the new name only after a successful write. Had it been changed
        // first, the next autosave would go to a path that cannot be written and no longer to the
        // user's file.
        QCOMPARE(form->Document->FileName, file);
        QCOMPARE(bytesOf(file), before);
        QVERIFY(!QFileInfo::exists(target));
    }

    void saveAsSwitchesToTheNewFileAndRemembersIt() {
        auto form = opened(makeBook("Books.mfd"));
        kit::FileDialog::setNextFileName(path("Copy.mfd"));
        form->BtSaveAs->trigger();
        QVERIFY(settled(*form));
        QCOMPARE(form->Document->FileName, path("Copy.mfd"));
        QCOMPARE(form->windowTitle(), QString("Moxel Finance Pro - Copy.mfd"));
        // The new file heads the recent files, and the open document now carries its name, so
        // further saves go there.
        QCOMPARE(RecentDocuments::List(AppSettings::GetIniFile()).first(), path("Copy.mfd"));
        QVERIFY(QFileInfo::exists(path("Copy.mfd")));
    }

    void newReportsAFileThatCannotBeWritten() {
        auto form = opened(makeBook("Books.mfd"));
        kit::FileDialog::setNextFileName("/proc/moxel-new.mfd");
        kit::MessageBox::setNextAnswer(kit::Ok);
        form->BtNewBase->trigger();
        QVERIFY(settled(*form));
        QCOMPARE(lastMessage(), QString("The file could not be written.\n/proc/moxel-new.mfd"));
        QCOMPARE(form->Document->FileName, path("Books.mfd"));  // still open
    }

    void newWithAnUnreadableTemplateNamesTheTemplate() {
        auto form = opened(makeBook("Books.mfd"));
        // A folder where the template should be: it opens, but nothing can be read from it.
        const QString templ = Utils::GetTemplateFile();
        // The template is replaced by a folder of the same name. The failure then lies in the
        // source and not in the target, and the message has to name the template, as the path the
        // user has just typed is not at fault.
        QFile::remove(templ);
        QVERIFY(QDir().mkpath(templ));
        kit::FileDialog::setNextFileName(path("Household.mfd"));
        kit::MessageBox::setNextAnswer(kit::Ok);
        form->BtNewBase->trigger();
        QCOMPARE(lastMessage(), "Can't open file\n" + templ);
        QVERIFY(!QFileInfo::exists(path("Household.mfd")));
        QCOMPARE(form->Document->FileName, path("Books.mfd"));
    }

    void aBookThatIsNoRegularFileIsRefusedWithoutWaiting() {
        startedBefore();
        const QString pipe = path("Pipe.mfd");
        // Opening a pipe for reading waits until somebody writes to it, and /dev/zero can be read
        // without end. Either would keep the opening from ever finishing, so the kind of file has
        // to be checked before it is opened. The mode gives the owner access, so that permissions
        // are not the reason for the refusal.
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        for (const QString& file : {pipe, QString("/dev/zero")}) {
            kit::MessageBox::setNextAnswer(kit::Ok);
            auto form = start({file});
            QVERIFY(!form->Document);
            QCOMPARE(lastMessage(), "Can't open file\n" + file + "\nIt is no regular file.");
        }
    }

    void anEmptyBookIsNoDatabase() {
        startedBefore();
        writeFile(path("Empty.mfd"), "");
        kit::MessageBox::setNextAnswer(kit::Ok);
        auto form = start({path("Empty.mfd")});
        QVERIFY(!form->Document);
        // An empty file exists and can be read, so the message is about its content, unlike the
        // "Can't open file" of a missing file or a folder.
        QCOMPARE(lastMessage(),
                 "This is not a valid Moxel Finance data base file.\n" + path("Empty.mfd"));
    }

    void openingAnotherFileWhenTheSaveFailsAsksFirst() {
        const QString file = makeBook("Books.mfd");
        const QString second = makeBook("Second.mfd");
        auto form = opened(file);
        // Replacing the file makes the save before the switch fail, as in
        // aFileReplacedByAnotherDatabaseIsNotSavedOver. The window then asks whether to go on
        // without saving: "No" keeps the first book, "Yes" gives up its changes and opens the
        // second.
        writeFile(file, bytesOf(makeBook("Other.mfd")));
        kit::MessageBox::setNextAnswer(kit::No);
        form->OpenDocument(second);
        QVERIFY(settled(*form));
        QCOMPARE(form->Document->FileName, file);
        kit::MessageBox::setNextAnswer(kit::Yes);
        form->OpenDocument(second);
        QVERIFY(settled(*form));
        QCOMPARE(form->Document->FileName, second);
    }

    // Whichever way another file is asked for, the book open so far is closed only once that
    // file has opened and its user logged in: a damaged file or a login given up leaves the book
    // open as it was, with its change, saving itself.
    void anOpenThatFailsLeavesTheOpenBookOpen_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("File > Open") << "open";
        QTest::newRow("a recent file") << "recent";
        QTest::newRow("a download from the cloud") << "cloud";
        QTest::newRow("a login given up") << "login";
    }
    void anOpenThatFailsLeavesTheOpenBookOpen() {
        QFETCH(QString, way);
        const QString file = makeBook("Books.mfd");
        const QString team = makeBook("Team.mfd", {{"Ann", "secret", ""}});
        QByteArray damaged = bytesOf(file);
        // Overwrites 64 bytes in the middle and keeps the length, so the file still begins and
        // ends like a book. The damage is found while its content is read, later than an empty or
        // missing file would be noticed.
        damaged.replace(damaged.size() / 2, 64, QByteArray(64, '\x5a'));
        const QString other = way == "login" ? team : path("Damaged.mfd");
        if (way != "login")
            writeFile(other, damaged);
        auto form = opened(file);
        const std::shared_ptr<TDocument> book = form->Document;
        book->categories->create("Food", moxel::CategoryDirectory::kCategories);
        const QString title = form->windowTitle();

        if (way == "login")
            kit::setNextModalHandler([](QDialog& dialog) {
                static_cast<TFormLogin&>(dialog).BtCancel->click();
                return dialog.result();
            });
        else
            kit::MessageBox::setNextAnswer(kit::Ok);
        if (way == "open") {
            kit::FileDialog::setNextFileName(other, 0);
            form->BtOpenBase->trigger();
        } else if (way == "recent") {
            RecentDocuments::Add(AppSettings::GetIniFile(), other);
            // The menu is filled again so that it holds the file just added. Its entries carry the
            // path as their data, which is what the loop compares, and not the text, which may be
            // written differently.
            form->FillReopenMenu();
            for (QAction* entry : form->BtReopenMenu->actions())
                if (entry->data().toString() == other)
                    entry->trigger();
        } else if (way == "cloud") {
            kit::setNextModalHandler([&](QDialog& dialog) {
                // Takes the place of a finished download: the browser dialog is given the path of
                // the damaged file and reports Accepted, so the window goes on as if the file had
                // come from the cloud.
                static_cast<TFormCloudBrowser&>(dialog).DownloadedPath = other;
                return int(QDialog::Accepted);
            });
            form->BtDownloadFromCloud->trigger();
        } else {
            form->OpenDocument(other);
        }
        QVERIFY(settled(*form));
        if (way != "login")
            QVERIFY(lastMessage().contains(other));
        // Compares the shared pointers, so it has to be the same document object and not the same
        // file opened anew. A reopened book would have the right name and title but would lack
        // "Food", which was never saved by command.
        QCOMPARE(form->Document, book);
        QCOMPARE(form->Document->FileName, file);
        QCOMPARE(form->windowTitle(), title);
        QVERIFY(hasCategory(*form->Document, "Food"));
        QVERIFY(form->AutoSaveTimer->isActive());
        QVERIFY(form->BtSave->isEnabled());
        // The command or the call brought up exactly the dialogs that were answered; an extra
        // question about the open book would be listed here.
        QVERIFY(kit::takeUnansweredDialogs().isEmpty());
    }

    void aReadOnlyDocumentIsNeitherSavedNorAutosaved_data() {
        QTest::addColumn<bool>("readOnlyUser");
        QTest::newRow("read-only user") << true;
        QTest::newRow("read-only file") << false;
    }
    void aReadOnlyDocumentIsNeitherSavedNorAutosaved() {
        QFETCH(bool, readOnlyUser);
        startedBefore();
        QString file;
        if (readOnlyUser) {
            // The two rows reach the same state by different ways: through a user whose rights
            // forbid changes, and through a file without write permission. The first needs a
            // login, while the second opens without one.
            file = makeBook("Team.mfd", {{"Reader", "", "", false, true}});
            answerLogin(ids[0], "");
        } else {
            file = makeBook("Team.mfd");
            QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        }
        auto form = start({file});
        QVERIFY(form->Document);
        QVERIFY(form->windowTitle().endsWith(" - Read only"));
        QVERIFY(!form->AutoSaveTimer->isActive());
        // Closing, and opening another file, neither ask nor write.
        const QByteArray before = bytesOf(file);
        bool canClose = true;
        // Both the closing and the switch normally save first. For a read-only book they must skip
        // the save silently, as a failed one would bring up a message the user can do nothing
        // about.
        form->FormCloseQuery(canClose);
        QVERIFY(canClose);
        form->OpenDocument(makeBook("Other.mfd"));
        QVERIFY(settled(*form));
        QCOMPARE(form->Document->FileName, path("Other.mfd"));
        QVERIFY(kit::MessageBox::shown().empty());
        QCOMPARE(bytesOf(file), before);
    }

    void aReadOnlyUserMayNotRunTheUsersCommand() {
        const QString file = makeBook("Team.mfd", {{"Reader", "", "", false, true}});
        startedBefore();
        answerLogin(ids[0], "");
        auto form = start({file});
        QCOMPARE(form->windowTitle(), QString("Moxel Finance Pro - Team.mfd - Reader - Read only"));
        // IsAllowed answers for a single command: managing users is refused, while the templates
        // may be looked at. The enabled state of the menu entries has to agree with it, and
        // settings of the program, which do not belong to the book, stay open.
        QVERIFY(!form->IsAllowed(form->BtUsers));
        QVERIFY(form->IsAllowed(form->BtTemplates));
        QVERIFY(!form->BtUsers->isEnabled());
        QVERIFY(form->BtSettings->isEnabled());
        QVERIFY(!form->BtUndo->isEnabled());
    }

    void aChangedDesktopAppearanceIsFollowed_data() {
        QTest::addColumn<int>("darkMode");
        QTest::addColumn<bool>("dark");
        QTest::newRow("always dark") << 1 << true;
        QTest::newRow("always light") << 2 << false;
        QTest::newRow("any other value: light") << 7 << false;
    }
    void aChangedDesktopAppearanceIsFollowed() {
        QFETCH(int, darkMode);
        QFETCH(bool, dark);
        auto form = std::make_unique<TFormMain>();
        AppSettings::WriteMainInteger(AppSettings::GetIniFile(), kDarkMode, darkMode);
        int heard = 0;
        QObject probe;
        kit::NotificationCenter::instance().setHandler(NotificationId::AppearanceChanged, &probe,
                                                       [&] { ++heard; });
        // sendEvent delivers the change directly to the window, as Qt does when the desktop
        // switches its theme. The style is therefore set when the call returns, while the
        // notification to the other windows comes through the event loop and is waited for.
        QEvent change(QEvent::ThemeChange);
        QCoreApplication::sendEvent(form.get(), &change);
        QCOMPARE(AppSettings::IsDarkMode(), dark);
        QTRY_COMPARE(heard, 1);
        // The style belongs to the application and not to the window, so it is set back for the
        // tests that follow.
        AppSettings::ApplyStyle(false);
    }

    void everyCommandIsAvailableWithABook() {
        auto form = opened(makeBook("Books.mfd"));
        for (QAction* ready :
             {form->BtSave, form->BtSaveAs, form->BtSettings, form->BtOverview, form->BtBudget,
              form->BtEdit->menuAction(), form->BtAddTransaction, form->BtUsers, form->BtActionLog,
              form->BtCurrencies, form->BtExchangeRates, form->BtReconciliation,
              form->BtFilters, form->BtExport, form->BtImport, form->BtPrint, form->BtTemplates,
              form->BtAddEntry, form->BtEditEntry, form->BtDeleteEntry,
              form->BtSearch})
            QVERIFY2(ready->isEnabled(), qPrintable(ready->objectName()));
        QString shown;
        // The handler notes which window came up and rejects it, so the command ends without
        // effect. Here the class name is taken, whereas most other tests compare the object name.
        kit::setNextModalHandler([&shown](QDialog& window) {
            shown = window.metaObject()->className();
            return int(QDialog::Rejected);
        });
        form->BtTemplates->trigger();
        QCOMPARE(shown, QString("TFormTemplates"));
    }

    void printAsksForThePrinterThenPrintsTheShownPage() {
        auto form = opened(makeBook("Books.mfd"));
        QVERIFY(form->BtOverview->isChecked());
        const QString pdf = path("page.pdf");
        // Cancelled in the printer dialog: nothing printed.
        QString dialog;
        kit::setNextModalHandler([&dialog](QDialog& window) {
            dialog = window.objectName();
            return int(QDialog::Rejected);
        });
        form->BtPrint->trigger();
        QCOMPARE(dialog, QString("PrintDialog1"));
        QVERIFY(!QFileInfo::exists(pdf));
        // "Print to File (PDF)" chosen in the dialog, also where no printer is installed: the
        // overview page's register goes into that file, landscape as chosen.
        kit::setNextModalHandler([&pdf](QDialog& window) {
            // Changes the dialog's own printer object, as the choices of a user would, and then
            // accepts. The output goes to a PDF file, so the test needs no installed printer.
            QPrinter* printer = static_cast<QPrintDialog&>(window).printer();
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(pdf);
            printer->setPageOrientation(QPageLayout::Landscape);
            return int(QDialog::Accepted);
        });
        form->BtPrint->trigger();
        const moxel::test::PdfText printed = moxel::test::PdfText::of(pdf);
        QVERIFY2(printed.read, "no PDF written");
        QCOMPARE(printed.pages, 1);
        // A page wider than high shows that the orientation chosen in the dialog reached the
        // printed page and was not replaced by a default.
        QVERIFY(printed.pageSize.width() > printed.pageSize.height());
        QVERIFY2(printed.all().contains("Description"), qPrintable(printed.all()));
    }

    void theCurrencyCommandsOpenTheirWindowsAndTheOverviewIsTheFirstPage() {
        auto form = opened(makeBook("Books.mfd"));
        for (QAction* command : {form->BtCurrencies, form->BtExchangeRates}) {
            QString shown;
            kit::setNextModalHandler([&shown](QDialog& window) {
                shown = window.objectName();
                return int(QDialog::Rejected);
            });
            command->trigger();
            QCOMPARE(shown, command == form->BtCurrencies ? QString("FormCurrencies")
                                                          : QString("FormExchangeRates"));
        }
        form->BtOverview->trigger();
        QVERIFY(form->FrameOverview);
        QVERIFY(!form->FrameOverview->isHidden());
        QVERIFY(form->PagePlace->isHidden());
        form->BtPnLReport->trigger();
        QVERIFY(form->FrameOverview->isHidden());
        QVERIFY(form->PagePlace->isHidden());
        // The reports share one view, made the first time one of them is chosen. Switching hides
        // the overview instead of destroying it, so exactly one of overview, accounting view and
        // placeholder is not hidden.
        QVERIFY(form->FrameAccountingView && !form->FrameAccountingView->isHidden());
    }

    void theOverviewShowsItsTextsAndTranslatesThemUnderMain() {
        auto form = opened(makeBook("Books.mfd"));
        QVERIFY(form->FrameOverview && !form->FrameOverview->isHidden());
        // The currencies panel is made with the book: its menu and buttons have their texts.
        auto* panel = form->FrameOverview->findChild<TFrameCurrencies*>();
        QVERIFY(panel);
        QCOMPARE(panel->BtSetDefault->text(), QString("Set default"));
        QCOMPARE(panel->BtDisable->text(), QString("Disable"));
        for (QToolButton* button : {panel->BtAdd, panel->BtDelete, panel->BtUpdate})
            QVERIFY2(!button->toolTip().isEmpty(), qPrintable(button->objectName()));
        // The page's translation button opens the editor on the main window's texts.
        auto* translate = form->FrameOverview->findChild<QToolButton*>("BtTranslation");
        QVERIFY(translate);
        // Starts at -1, so that a dialog that never opened can be told from one with an empty
        // list.
        int listed = -1;
        kit::setNextModalHandler([&listed](QDialog& dialog) {
            listed = static_cast<TFormLocalization&>(dialog).Model->rowCount();
            return int(QDialog::Rejected);
        });
        translate->click();
        QVERIFY2(listed > 10, qPrintable(QString::number(listed)));
    }

    void modesOneToFiveShowTheAccountingViewAndReconcileOpensItsDialog() {
        auto form = opened(makeBook("Books.mfd"));
        const std::vector<std::pair<QAction*, const char*>> pages{
            {form->BtTransactions, "TFrameTransactionsView"},
            {form->BtCategories, "TFrameCategories"},
            {form->BtCalendar, "TFrameCalendar"},
            {form->BtReports, "TFrameReports"},
            {form->BtPnLReport, "TFramePnLReport"}};
        for (const auto& [button, frame] : pages) {
            button->trigger();
            QVERIFY(form->FrameAccountingView);
            QVERIFY(!form->FrameAccountingView->isHidden());
            // Looks at the direct children of the panel alone, because the pages have many widgets
            // of their own. isHidden() is used since the window is not on the screen and
            // isVisible() would be false throughout. The filter panel may stand beside a page and
            // does not count, so exactly one page must remain, of the expected class.
            int shown = 0;
            for (QWidget* child : form->FrameAccountingView->MainPanel->findChildren<QWidget*>(
                     QString(), Qt::FindDirectChildrenOnly))
                if (!child->isHidden() && child != form->FrameAccountingView->FiltersPanel) {
                    ++shown;
                    QCOMPARE(QString(child->metaObject()->className()), QString(frame));
                }
            QCOMPARE(shown, 1);
        }
        form->BtOverview->trigger();
        QVERIFY(form->FrameAccountingView->isHidden());
        QString opened;
        kit::setNextModalHandler([&opened](QDialog& window) {
            opened = window.objectName();
            return int(QDialog::Rejected);
        });
        form->BtReconciliation->trigger();
        QCOMPARE(opened, QString("FormReconciliation"));
    }

    void theUsersAndActionLogCommandsOpenTheirWindows() {
        auto form = opened(makeBook("Books.mfd"));
        for (QAction* command : {form->BtUsers, form->BtActionLog, form->BtFilters}) {
            QString shown;
            kit::setNextModalHandler([&shown](QDialog& window) {
                shown = window.objectName();
                return int(QDialog::Rejected);
            });
            command->trigger();
            QCOMPARE(shown, command == form->BtUsers       ? QString("FormUsers")
                            : command == form->BtActionLog ? QString("FormActionLog")
                                                           : QString("FormFilters"));
        }
    }

    void pageButtonsStoreThePageAndShowItsPlace() {
        auto form = opened(makeBook("Books.mfd"));
        form->BtPnLReport->trigger();
        // The stored number is the position of the page among the page buttons counted from 0, so
        // 5 is the sixth page, the one Ctrl+6 reaches in pagesSwitchFromTheKeyboard.
        QCOMPARE(
            AppSettings::ReadInteger(AppSettings::GetIniFile(), u"MainWindow", kActivePanel, 0), 5);
        QCOMPARE(form->PagePlace->text(), QString("Profit & loss"));
        // The next start puts that page's button down.
        QVERIFY(start({form->Document->FileName})->BtPnLReport->isChecked());
    }

    void theReopenMenuListsTheRecentFiles() {
        auto form = std::make_unique<TFormMain>();
        form->FillReopenMenu();
        // An empty list still has one entry, a disabled one, so the menu opens and shows that
        // there is nothing to choose.
        QCOMPARE(form->BtReopenMenu->actions().size(), 1);
        QVERIFY(!form->BtReopenMenu->actions().first()->isEnabled());
        const QString a = makeBook("A.mfd");
        const QString b = makeBook("B.mfd");
        RecentDocuments::Add(AppSettings::GetIniFile(), a);
        RecentDocuments::Add(AppSettings::GetIniFile(), b);
        form->FillReopenMenu();
        const auto entries = form->BtReopenMenu->actions();
        // The newest file comes first, so index 1 is the older one, a. Opening it moves it to the
        // front, and the menu is refilled without a call from the test. "Clear" stays the last
        // entry and brings the menu back to its single disabled line.
        QCOMPARE(entries.size(), 4);  // b, a, separator, Clear
        QCOMPARE(entries[0]->text(), b);
        QVERIFY(entries[2]->isSeparator());
        entries[1]->trigger();
        QVERIFY(settled(*form));
        QCOMPARE(form->Document->FileName, a);
        QCOMPARE(form->BtReopenMenu->actions().first()->text(), a);
        form->BtReopenMenu->actions().last()->trigger();  // "Clear"
        QCOMPARE(form->BtReopenMenu->actions().size(), 1);
        // Clearing keeps the last opened document for the next start.
        QCOMPARE(RecentDocuments::GetLastOpened(AppSettings::GetIniFile()), a);
    }

    void closingStoresTheWindowState() {
        auto form = opened(makeBook("Books.mfd"));
        form->resize(900, 650);
        form->Document->categories->create("Food", moxel::CategoryDirectory::kCategories);
        // The change is saved on a worker first; the window closes once it is written.
        bool canClose = true;
        // canClose is passed by reference and is the window's answer. With an unsaved change the
        // first query refuses and starts the save; after the save the second finds nothing left to
        // write and agrees. The size and the state of the window are in the settings by then.
        form->FormCloseQuery(canClose);
        QVERIFY(!canClose);
        QVERIFY(settled(*form));
        QVERIFY(hasCategory(form->Document->FileName, "Food"));
        form->FormCloseQuery(canClose = true);
        QVERIFY(canClose);
        kit::IniFile& ini = AppSettings::GetIniFile();
        QCOMPARE(AppSettings::ReadInteger(ini, u"MainWindow", kWindowWidth, 0), 900);
        QCOMPARE(AppSettings::ReadInteger(ini, u"MainWindow", kWindowHeight, 0), 650);
        QCOMPARE(AppSettings::ReadInteger(ini, u"MainWindow", kWindowMaximized, -1), 0);
    }

    // Closing while a book is read closes at once (the book is dropped with the window), while
    // the book saves only once it is written.
    void closingWaitsForASaveButNotForAnOpen() {
        const QString file = makeBook("Books.mfd");
        auto form = std::make_unique<TFormMain>();
        form->OpenDocument(file);
        QVERIFY(form->IsBusy());
        bool canClose = false;
        // Reading a book changes nothing, so there is nothing to lose by closing. The work that is
        // still running is waited for afterwards, before the window is replaced by the next one.
        form->FormCloseQuery(canClose = true);
        QVERIFY(canClose);
        QVERIFY(settled(*form));

        form = opened(file);
        form->show();
        form->Document->categories->create("Food", moxel::CategoryDirectory::kCategories);
        form->BtSave->trigger();
        QVERIFY(form->IsBusy());
        // close() is refused while the save runs, yet the wish is remembered: once the save is
        // done the window closes by itself, with no second call, which the wait for isVisible() to
        // become false shows.
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        QVERIFY(settled(*form));
        QTRY_VERIFY(!form->isVisible());
        QVERIFY(hasCategory(file, "Food"));
    }

    // Closing after a change: the save runs alone. A page's build asked for meanwhile (a page
    // switch) is held, not started, and the book on disk holds the change once the window has
    // closed. A close called off (the save failed and the window is kept) starts what was held.
    void pageBuildsAskedForWhileClosingWaitForTheClose() {
        // Small books build their pages directly. With a threshold of 0 even a book with one entry
        // is built on a worker, so there is something to hold. The value is shared by the process,
        // and the struct below restores it also when a check fails.
        PageBuild::WorkerThreshold = 0;
        struct Restore {
            ~Restore() { PageBuild::WorkerThreshold = 100'000; }
        } restore;
        const QString file = makeBook("Books.mfd");
        auto form = opened(file);
        form->show();
        QVERIFY(kit::Worker::waitForIdle(60000));
        // A transaction: the pages of a book with any build on workers.
        TDocument& book = *form->Document;
        // The transaction needs an account, and the account a currency, so they are made in this
        // order; the first currency of the book serves, whichever it is. An id of 0 would mean
        // that the transaction was not added.
        moxel::Account cash;
        cash.accountName = "Cash";
        cash.currencyId = book.storage->listAllEntries(moxel::EntryType::kCurrency).front()->id();
        moxel::Transaction bread;
        bread.sourceAccountId = book.accounts->add(cash);
        bread.sourceAmount = 2;
        bread.date = moxel::DayTime(moxel::DayTime::today(), 0);
        QVERIFY(book.transactions->add(bread) != 0);
        book.categories->create("Food", moxel::CategoryDirectory::kCategories);
        QVERIFY(!form->close());
        form->BtTransactions->trigger();
        // The page was switched while the save for the closing was running, and its build is
        // waiting in the worker's queue of held work instead of competing with the save.
        QVERIFY(kit::Worker::held() > 0);
        QVERIFY(settled(*form));
        QTRY_VERIFY(!form->isVisible());
        QVERIFY(hasCategory(file, "Food"));
        form.reset();  // what the closed window held runs for nobody
        QVERIFY(kit::Worker::waitForIdle(60000));
        QCOMPARE(kit::Worker::held(), 0);

        form = opened(file);
        form->show();
        QVERIFY(kit::Worker::waitForIdle(60000));
        const QByteArray other = bytesOf(makeBook("Other.mfd"));
        // Now the save is made to fail by putting another book in place of the file, and the
        // question whether to close all the same is answered with "No". The window lives on, so
        // the build held for its page has to start after all, or the page would stay unfinished.
        writeFile(file, other);
        form->Document->categories->create("Rent", moxel::CategoryDirectory::kCategories);
        kit::MessageBox::setNextAnswer(kit::No);  // not closed anyway
        QVERIFY(!form->close());
        form->BtCategories->trigger();
        QVERIFY(kit::Worker::held() > 0);
        QVERIFY(settled(*form));
        QTRY_COMPARE(kit::Worker::held(), 0);
        QVERIFY(kit::Worker::waitForIdle(60000));
        QVERIFY(form->isVisible());
        QVERIFY(lastMessage().startsWith("Failed to save file"));
        // The failed save left the foreign file as it was.
        QCOMPARE(bytesOf(file), other);
    }

    // At the program's end the book is left to the system, not freed entry by entry: it
    // outlives the closed window.
    void theBookIsLeftToTheSystemAtExit() {
        auto form = opened(makeBook("Books.mfd"));
        // A weak pointer does not keep the book alive. If it is still valid after the window has
        // been destroyed, something other than the window and this test holds the book, which is
        // what LeaveBookAtExit has to bring about.
        const std::weak_ptr<TDocument> book = form->Document;
        form->close();
        QTRY_VERIFY(!form->isVisible());
        form->LeaveBookAtExit();
        form.reset();
        QVERIFY(!book.expired());
    }

    void helpCommandsOpenTheirPages() {
        auto form = std::make_unique<TFormMain>();
        form->BtUserGuide->trigger();
        form->BtOpenHomePage->trigger();
        form->BtMenuReferralProgram->trigger();
        // The pages asked for are recorded in order, so the test reads them from the list: user
        // guide, home page, referral page. Each has to use an encrypted address.
        const QStringList pages = kit::requestedWebPages();
        QCOMPARE(pages.size(), 3);
        QVERIFY(pages[0].endsWith("/help/introduction.html"));
        for (const QString& page : pages) QVERIFY2(page.startsWith("https://"), qPrintable(page));
    }

    void aHelpPageWithNoBrowserShowsItsAddress() {
        auto form = std::make_unique<TFormMain>();
        // With no browser to take the page, the address goes into the details of a message, where
        // the user can read it. It has to be the very address that was asked for.
        kit::setBrowserAvailable(false);
        kit::MessageBox::setNextAnswer(kit::Ok);
        form->BtUserGuide->trigger();
        QCOMPARE(kit::MessageBox::shown().size(), size_t(1));
        const kit::Message& shown = kit::MessageBox::shown().back();
        QVERIFY2(shown.text.contains("could not be opened"), qPrintable(shown.text));
        QCOMPARE(shown.details, kit::requestedWebPages().back());
        QVERIFY(shown.details.endsWith("/help/introduction.html"));
    }
    void aFileNamedOnTheCommandLineOpensOnTheFirstStart() {
        writeFile(AppSettings::GetProgramFolder() + "portable", "");
        QStringList shown;
        kit::setNextModalHandler([&](QDialog& dialog) {
            shown << dialog.objectName();
            static_cast<TFormLicenseAgreement&>(dialog).BtOK->click();
            return dialog.result();
        });
        const QString named = makeBook("Named.mfd");
        auto form = start({named});
        // The licence first; then the file, with no quick start.
        QCOMPARE(shown, QStringList{"FormLicenseAgreement"});
        QVERIFY(form->Document);
        QCOMPARE(form->Document->FileName, named);
        QVERIFY(AppSettings::ReadMainInteger(AppSettings::GetIniFile(), kStartDate, 0) > 45000);
        QVERIFY(kit::requestedWebPages().isEmpty());
    }

    void anEmptyFirstArgumentOnTheFirstStartShowsTheQuickStart() {
        kit::setNextModalHandler([](QDialog& dialog) {
            static_cast<TFormQuickStart&>(dialog).BtClose->click();
            return dialog.result();
        });
        kit::FileDialog::setNextFileName(QString());
        // An empty string is an argument, so the command line is not empty, but it names no file.
        // It has to be treated like a start without arguments, not as a file that cannot be found.
        auto form = start({QString()});
        QVERIFY(!form->Document);
    }

    void everyMenuAndItemHasItsOwnMnemonic() {
        auto form = opened(makeBook("Books.mfd"));
        // Shown when an update is announced: it has its own letter already.
        form->BtUpdate->setVisible(true);
        // The update entry was made visible above because mnemonicFaults passes over hidden items,
        // and a letter taken twice would come to light only on the day of an announcement. Letters
        // have to be unique within one menu; the same letter may be used again in another.
        QMenuBar* bar = form->menuBar();
        QStringList faults = mnemonicFaults(bar->actions());
        for (QMenu* menu : {form->BtFile, form->BtEdit, form->BtTools, form->BtHelp})
            faults << mnemonicFaults(menu->actions());
        // The Edit menu names the action to undo each time it opens.
        form->Document->storage->beginAction(moxel::kActionAdd);
        form->Document->categories->create("Food", moxel::CategoryDirectory::kCategories);
        // Called directly, as opening the menu would do, to bring the captions up to date without
        // a notification. "Undo add" is another text than "Undo" and might have lost its letter or
        // taken that of a neighbour, so the menu is checked a second time.
        form->BtEditClick();
        QCOMPARE(menuText(form->BtUndo), QString("Undo add"));
        faults << mnemonicFaults(form->BtEdit->actions());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
        QCOMPARE(QKeySequence::mnemonic(form->BtFile->title()), QKeySequence("Alt+F"));
    }

    void altFOpensTheFileMenuAndF10TheFirstMenu() {
        auto form = opened(makeBook("Books.mfd"));
        showActive(*form);
        QTest::keyClick(form.get(), Qt::Key_F, Qt::AltModifier);
        // The menu opens through the event loop, so the test waits for it, and it is closed before
        // the next key: an open menu takes the keyboard, and the window would not get the key.
        QTRY_VERIFY(form->BtFile->isVisible());
        form->BtFile->close();
        QTRY_VERIFY(!form->BtFile->isVisible());
        QTest::keyClick(form.get(), Qt::Key_T, Qt::AltModifier);
        QTRY_VERIFY(form->BtTools->isVisible());
        form->BtTools->close();
        QTest::keyClick(form.get(), Qt::Key_F10);
        QTRY_VERIFY(form->BtFile->isVisible());
        form->BtFile->close();
    }

    void pagesSwitchFromTheKeyboard() {
        auto form = opened(makeBook("Books.mfd"));
        showActive(*form);
        const QList<QAction*> pages = form->PageButtons->actions();
        QCOMPARE(pages.size(), 8);
        // Goes from the last page to the first. The first page is the one shown after opening, so
        // beginning with Ctrl+1 would succeed even if the key did nothing; in this order each key
        // has to change the page. Adding i to Key_1 gives the keys 1 to 8 for the indexes 0 to 7.
        for (int i = pages.size() - 1; i >= 0; --i) {
            QTest::keyClick(form.get(), Qt::Key(Qt::Key_1 + i), Qt::ControlModifier);
            QVERIFY2(pages[i]->isChecked(), qPrintable(pages[i]->objectName()));
            QCOMPARE(AppSettings::ReadInteger(AppSettings::GetIniFile(), u"MainWindow",
                                              kActivePanel, -1),
                     i);
        }
        // Tab reaches the page buttons, and their hint names the key.
        for (QAction* page : pages) {
            QVERIFY(form->ToolBar1->widgetForAction(page)->focusPolicy() & Qt::TabFocus);
            QVERIFY2(page->toolTip().contains("Ctrl+"), qPrintable(page->toolTip()));
        }
    }

    void theToolbarShowsEveryCommand_data() {
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<int>("width");
        QTest::newRow("font 9, 1100 wide") << 9 << 1100;
        QTest::newRow("font 10, 1100 wide") << 10 << 1100;
        QTest::newRow("font 11, 1100 wide") << 11 << 1100;
        QTest::newRow("font 11, 900 wide") << 11 << 900;
        QTest::newRow("font 11, the minimum width") << 11 << 600;
        QTest::newRow("font 10, 1400 wide") << 10 << 1400;
    }
    void theToolbarShowsEveryCommand() {
        QFETCH(int, fontSize);
        QFETCH(int, width);
        // The font size is stored before the window is made, so that it is laid out with it from
        // the beginning. The width is set afterwards by resize and not through the settings.
        AppSettings::SetFontSize(AppSettings::GetIniFile(), fontSize);
        auto form = opened(makeBook("Books.mfd"));
        form->resize(width, 700);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTRY_VERIFY2(toolbarFaults(*form).isEmpty(), qPrintable(toolbarFaults(*form).join("; ")));
        // A year is the longest caption the period selector shows.
        form->FrameTimeInterval1->BtIntervalAll->trigger();
        // Choosing another period makes the caption longer, and the neighbours have to move. The
        // layout is therefore checked a second time, with the same polling as before.
        QTRY_VERIFY2(toolbarFaults(*form).isEmpty(), qPrintable(toolbarFaults(*form).join("; ")));
        form->Document.reset();
    }

    void startUpDialogsAreCentredOnTheMainWindow() {
        // A window smaller than the screen, so that its place shows.
        AppSettings::WriteInteger(AppSettings::GetIniFile(), u"MainWindow", kWindowWidth, 600);
        AppSettings::WriteInteger(AppSettings::GetIniFile(), u"MainWindow", kWindowHeight, 400);
        writeFile(AppSettings::GetProgramFolder() + "portable", "");
        TFormMain form;
        const QRect screen = form.screen()->availableGeometry();
        QVERIFY2(offCentre(form.frameGeometry(), screen) <= 2, "the window is not centred");
        std::vector<std::pair<QString, QRect>> placed;
        // Records the place of each dialog while it is open, as it no longer has a reliable one
        // after it closes. The name is kept with it to make a failed comparison readable.
        auto record = [&](QDialog& dialog) {
            placed.emplace_back(dialog.objectName(), dialog.frameGeometry());
        };
        kit::setNextModalHandler([&](QDialog& dialog) {
            record(dialog);
            static_cast<TFormLicenseAgreement&>(dialog).BtOK->click();
            return dialog.result();
        });
        kit::setNextModalHandler([&](QDialog& dialog) {
            record(dialog);
            static_cast<TFormQuickStart&>(dialog).BtClose->click();
            return dialog.result();
        });
        kit::FileDialog::setNextFileName(QString());
        // As the program starts: shown first, the first activation right after.
        form.show();
        form.ApplicationEventsActivate();
        // The licence and the quick start were recorded. The file dialog after them is answered by
        // name and passes no handler, so it is not in the list.
        QCOMPARE(placed.size(), size_t(2));
        // The password of the book opened next.
        const QString file = makeBook("Locked.mfd", {}, "secret");
        kit::setNextModalHandler([&](QDialog& dialog) {
            record(dialog);
            auto& password = static_cast<TFormPassword&>(dialog);
            password.EdPassword->setText("secret");
            password.BtOk->click();
            return dialog.result();
        });
        form.OpenDocument(file);
        QVERIFY(settled(form));
        QVERIFY(form.Document);
        QCOMPARE(placed.size(), size_t(3));
        // All three dialogs are compared with the window's frame and not its inner area, since the
        // user sees the title bar as part of both. The window has not moved since, so one place
        // serves for all.
        for (const auto& [name, frame] : placed)
            QVERIFY2(offCentre(frame, form.frameGeometry()) <= 2,
                     qPrintable(name + " is off centre"));
        form.Document.reset();
    }

    void dialogsOfAWindowNotShownYetAreCentredOnItsPlace() {
        AppSettings::WriteInteger(AppSettings::GetIniFile(), u"MainWindow", kWindowWidth, 600);
        AppSettings::WriteInteger(AppSettings::GetIniFile(), u"MainWindow", kWindowHeight, 400);
        startedBefore();
        const QString file = makeBook("Team.mfd", {{"Ann", "secret", ""}});
        QRect placed;
        kit::setNextModalHandler([&](QDialog& dialog) {
            // The window has a size and a place from its settings although it was never shown. A
            // dialog that went by visibility might take the wrong corner of the screen; the place
            // is noted before the cancel and compared with both the window and the screen.
            placed = dialog.frameGeometry();
            static_cast<TFormLogin&>(dialog).BtCancel->click();
            return dialog.result();
        });
        auto form = start({file});
        QVERIFY(!form->isVisible());
        QVERIFY(offCentre(placed, form->frameGeometry()) <= 2);
        QVERIFY(offCentre(placed, form->screen()->availableGeometry()) <= 2);
    }

    void thePeriodSelectorSetsThePagesPeriod() {
        auto form = std::make_unique<TFormMain>();
        TFrameTimeInterval* period = form->FrameTimeInterval1;
        QCOMPARE(period->objectName(), QString("FrameTimeInterval1"));
        QVERIFY(!period->BtNext->isEnabled());
        QVERIFY(period->BtInterval->text().isEmpty());
        form.reset();

        form = opened(makeBook("Books.mfd"));
        period = form->FrameTimeInterval1;
        QVERIFY(period->BtNext->isEnabled());
        QCOMPARE(period->Interval.startDay(), form->Document->interval.startDay());
        QCoreApplication::processEvents();
        Listener listener;
        // A copy of the book's period, moved by the same calls the selector is expected to make.
        // The test so holds in any month and does not depend on the date it runs.
        moxel::TimeInterval expected = form->Document->interval;
        expected.next();
        period->BtNext->click();
        QCOMPARE(form->Document->interval.startDay(), expected.startDay());
        QCOMPARE(form->Document->interval.endDay(), expected.endDay());
        // One click gives exactly one notification, and the choice of a year gives the second.
        // More would mean that the pages are built several times for one change of the period.
        QTRY_COMPARE(listener.count, 1);
        QCOMPARE(period->BtInterval->text(), Utils::FormatInterval(expected.start, expected.end));

        period->BtIntervalYear->trigger();
        expected.setYear(moxel::DayTime::today());
        QCOMPARE(form->Document->interval.startDay(), expected.startDay());
        QCOMPARE(form->Document->interval.endDay(), expected.endDay());
        QTRY_COMPARE(listener.count, 2);
        // The Edit menu's period commands move the same period, and the selector shows it.
        form->BtPreviousIntervalClick();
        expected.previous();
        QCOMPARE(form->Document->interval.startDay(), expected.startDay());
        QCOMPARE(period->Interval.startDay(), expected.startDay());
        QCOMPARE(period->BtInterval->text(), Utils::FormatInterval(expected.start, expected.end));
        // The period is the user's: saved with the book, back at the next opening.
        const QString file = form->Document->FileName;
        QCOMPARE(saved(*form), 0);
        // The window lets go of the book before it is opened again, so the period seen in the
        // second window was read from the file.
        form->Document.reset();
        auto again = start({file});
        QCOMPARE(again->Document->interval.startDay(), expected.startDay());
        QCOMPARE(again->FrameTimeInterval1->Interval.endDay(), expected.endDay());
    }

    void theCalculatorOpensFromTheToolsMenu() {
        auto form = opened(makeBook("Books.mfd"));
        QVERIFY(form->BtMenuCalculator->isEnabled());
        QString shown;
        kit::setNextModalHandler([&](QDialog& dialog) {
            shown = dialog.objectName();
            return int(QDialog::Rejected);
        });
        form->BtMenuCalculator->trigger();
        QCOMPARE(shown, QString("FormCalculator"));
    }

    void anAnnouncedNewerVersionShowsTheUpdateCommand_data() {
        QTest::addColumn<QString>("announcement");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        QTest::newRow("newer major") << "Version 2: faster reports."
                                     << "1.4.0" << true;
        // The word is found in lower case as well, and the text after the number, here on a new
        // line, is not part of the version.
        QTest::newRow("newer patch") << "version 1.4.1\nFixes."
                                     << "1.4.0" << true;
        QTest::newRow("the same") << "Version 1.4.0 is out"
                                  << "1.4.0" << false;
        // Parts that are left out count as 0, so "1.4" is the same as "1.4.0" and not older or
        // newer.
        QTest::newRow("the same, shorter") << "Version 1.4"
                                           << "1.4.0" << false;
        QTest::newRow("older") << "Version 1.3.9"
                               << "1.4.0" << false;
        // The parts are compared as numbers: 10 is above 9, whereas a comparison of the texts
        // would put "1.10" before "1.9.3". The remaining rows have no number to compare and must
        // not announce anything.
        QTest::newRow("ten above nine") << "Version 1.10"
                                        << "1.9.3" << true;
        QTest::newRow("no version") << "Faster reports."
                                    << "1.4.0" << false;
        QTest::newRow("empty") << ""
                               << "1.4.0" << false;
        QTest::newRow("no number after the word") << "Version: soon"
                                                  << "1.4.0" << false;
    }
    void anAnnouncedNewerVersionShowsTheUpdateCommand() {
        QFETCH(QString, announcement);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        // The function is static and takes both versions as texts, so the comparison is tested
        // without a window, a download or the version of the program itself.
        QCOMPARE(TFormMain::IsNewerVersion(announcement, current), newer);
    }
};

// Supplies main() with an application on the platform's ordinary screen settings. The file
// included below it holds the meta-object code for the class, which has to be compiled here
// because the class is declared in a source file and not in a header.
QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
