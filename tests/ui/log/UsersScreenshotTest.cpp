// Pictures of the users window, the user editor, the permissions table, the access-restrictions
// dialog, the action log grouped by date and the translation editor, light and dark, at the
// default size and at font size 11, written under the build folder for people to look at.
// Nothing compares them.

#include <QDir>
#include <QFileInfo>

#include "BesideProgram.h"
#include "ShellFixture.h"
#include "kit/IniFile.h"
#include "kit/RunModal.h"
#include "kit/Theme.h"
#include "kit/Worker.h"
#include "services/AppSettings.h"
#include "store/AccessRights.h"
#include "ui/log/FormActionLog.h"
#include "ui/translation/FormLocalization.h"
#include "ui/users/FormAccessRestrictions.h"
#include "ui/users/FormEditUser.h"
#include "ui/users/FormUserPermissions.h"
#include "ui/users/FormUsers.h"

// One test takes all the pictures from a single book, changing font size and theme between rounds.
// Each window is built anew for its picture.
class UsersScreenshotTest : public QObject, public ShellFixture {
    Q_OBJECT

    std::shared_ptr<TDocument> doc;

    // Opens one window through run, saves what it shows to the file and closes it. The handler is
    // set before the window runs and refers to the local arguments, so run must open its dialog
    // before it returns.
    template <class Window>
    void picture(const QString& file, const std::function<void(Window&)>& run) {
        kit::setNextModalHandler([&](QDialog& shown) {
            // The window is shown and its pending events are handled before the grab, so that
            // layout and painting are done when the picture is taken.
            shown.show();
            QCoreApplication::processEvents();
            shown.grab().save(file);
            return int(QDialog::Rejected);
        });
        Window window(nullptr);
        run(window);
        // A missing file has size 0 as well, so this catches a save that failed and a dialog that
        // never opened.
        QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file));
    }

  private slots:
    void initTestCase() { initProgram(); }
    void init() { initHome(); }
    void cleanup() {
        QVERIFY(kit::Worker::waitForIdle(10000));
        doc.reset();
        // The theme applies to the whole program and not to one window, so it is set back to light
        // after the dark pictures.
        AppSettings::ApplyStyle(false);
        cleanupHome();
    }

    void usersScreensInLightAndDark() {
        const QDir folder(
            QString::fromStdString(moxel::test::besideProgram(MOXEL_SCREENSHOT_FOLDER).string()));
        // Makes missing parent folders too, and succeeds if the folder is already there.
        QDir().mkpath(folder.path());
        doc = std::make_shared<TDocument>();
        writeFile(path("template.txt"), "no database");
        QVERIFY(doc->New(path("template.txt")) == moxel::DbResult::Ok);
        doc->setCurrentUser(moxel::FixedId::kAdministrator);
        constexpr moxel::AccessRow all{1, 1, 1, 1, 1, 1, 1, 1};
        // Mixed flags, so that the tables in the pictures show both granted and refused rights.
        constexpr moxel::AccessRow reading{1, 0, 0, 0, 0, 1, 1, 1};
        const auto add = [&](const std::string& name, int64_t parent) {
            moxel::User user;
            user.userName = name;
            user.setParentId(parent);
            user.setAccess({{moxel::Permission::kAll, all}, {moxel::Permission::kUsers, reading}});
            return doc->users->add(user);
        };
        // Anna sits under Family and Tom under Anna, which gives the users window three levels to
        // draw; Accountant stands beside them at the top.
        const int64_t family = add("Family", 0);
        const int64_t anna = add("Anna", family);
        add("Tom", anna);
        const int64_t accountant = add("Accountant", 0);
        // The rename gives the action log an edit to show besides the adds, and the users window a
        // longer name.
        moxel::User renamed = doc->users->get(accountant);
        renamed.userName = "Accountant (outside)";
        QVERIFY(doc->users->update(renamed));

        moxel::EntryAccessMap rights;
        // Every directory first gets full access, then the users row is overwritten. The other way
        // round, the loop would wipe out the restricted row.
        for (const auto& directory : moxel::permissionIds()) rights[directory.id] = all;
        rights[moxel::Permission::kUsers] = reading;
        const moxel::EntryAccessMap restrictions = {
            {moxel::FixedId::kAdministrator, all}, {anna, reading}, {0, reading}};

        kit::IniFile& ini = AppSettings::GetIniFile();
        // Stored before any window opens, so that the action log comes up grouped by date; 400 is
        // the value for that grouping, as the check on BtDate below confirms.
        ini.writeInt(QString::fromLatin1(TFormActionLog::kSection), u"GroupBy0", 400);
        // Two font sizes, two themes and six windows make 24 pictures.
        for (const int font : {10, 11}) {
            AppSettings::SetFontSize(ini, font);
            for (const bool dark : {false, true}) {
                // Applied before the windows of this round are built, so each is created in the
                // theme and font size it is pictured in.
                AppSettings::ApplyStyle(dark);
                // Only size 11 is named in the file: size 10 in light gives "users-light.png",
                // size 11 in dark "users-font11-dark.png".
                const QString suffix =
                    QString("%1%2.png").arg(font == 11 ? "-font11" : "", dark ? "-dark" : "-light");
                picture<TFormUsers>(folder.filePath("users" + suffix),
                                    [&](TFormUsers& w) { w.Execute(doc); });
                picture<TFormEditUser>(folder.filePath("user-editor" + suffix),
                                       [&](TFormEditUser& w) { w.Execute(doc, anna); });
                picture<TFormUserPermissions>(folder.filePath("user-permissions" + suffix),
                                              [&](TFormUserPermissions& w) {
                                                  w.Execute(doc, rights);
                                              });
                picture<TFormAccessRestrictions>(folder.filePath("access-restrictions" + suffix),
                                                 [&](TFormAccessRestrictions& w) {
                                                     w.Execute(doc, restrictions);
                                                 });
                picture<TFormActionLog>(folder.filePath("action-log-by-date" + suffix),
                                        [&](TFormActionLog& w) {
                                            w.Execute(doc, 0, 0, {});
                                            // Checked once the window has closed: it confirms that
                                            // the picture just taken was of the grouped log.
                                            QVERIFY(w.BtDate->isChecked());
                                        });
                picture<TFormLocalization>(folder.filePath("translation-editor" + suffix),
                                           [&](TFormLocalization& w) {
                                               w.Execute(QStringLiteral("ActionLog"), doc);
                                           });
            }
        }
    }
};

QTEST_MAIN(UsersScreenshotTest)
#include "UsersScreenshotTest.moc"
