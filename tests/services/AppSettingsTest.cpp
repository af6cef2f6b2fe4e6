/*
 * Checks where the program keeps its folders, how values pass through its ini file, and how the
 * list of recent documents is kept in that same file. Each test runs against a temporary home, and
 * the folder getters are expected to answer with paths below it. A file named portable beside the
 * program moves all the folders there, and the tests create or remove it midway to see the answers
 * change. Tests that read or write settings take a reference from GetIniFile(); after
 * ReleaseIniFile() the file has to be fetched again, not used through the old reference.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include "AppSettings.h"
#include "Localization.h"
#include "RecentDocuments.h"
#include "TempHome.h"

namespace {

namespace Keys = AppSettings::Keys;

// GoogleTest builds a new fixture object for every test, so each one gets its own home and no
// settings or mark carry over.
class AppSettingsTest : public testing::Test {
  protected:
    TempHome home;
};

TEST_F(AppSettingsTest, FoldersFollowTheUsersFolders) {
    EXPECT_FALSE(AppSettings::IsPortable());
    EXPECT_EQ(AppSettings::GetSettingsFolder(), home.path("config/Moxel Finance/"));
    EXPECT_EQ(AppSettings::GetDataFolder(), home.path("Documents/Moxel Finance/"));
    EXPECT_EQ(AppSettings::GetCacheFolder(), home.path("data/Moxel Finance/Cache/"));
    EXPECT_EQ(AppSettings::GetLocalizationFolder(), home.path("data/Moxel Finance/Localization/"));
    // Asking for a folder is enough to have it: each must exist by the time its getter has
    // returned.
    for (const QString& folder :
         {AppSettings::GetSettingsFolder(), AppSettings::GetDataFolder(),
          AppSettings::GetCacheFolder(), AppSettings::GetLocalizationFolder()}) {
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    }
    const QString ini = AppSettings::GetIniFile().path();
    EXPECT_EQ(QFileInfo(ini).path() + "/", home.path("config/Moxel Finance/"));
    EXPECT_TRUE(ini.endsWith(".ini"));
}

TEST_F(AppSettingsTest, APortableMarkKeepsEverythingBesideTheProgram) {
    // The mark is left empty, as its presence alone decides.
    QFile mark(home.path("program/portable"));
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    mark.close();
    EXPECT_TRUE(AppSettings::IsPortable());
    EXPECT_EQ(AppSettings::GetSettingsFolder(), home.path("program/"));
    EXPECT_EQ(AppSettings::GetDataFolder(), home.path("program/Data/"));
    EXPECT_EQ(AppSettings::GetCacheFolder(), home.path("program/Cache/"));
    EXPECT_EQ(AppSettings::GetLocalizationFolder(), home.path("program/Localization/"));
    EXPECT_EQ(QFileInfo(AppSettings::GetIniFile().path()).path() + "/", home.path("program/"));

    // Removing the mark switches back at once.
    AppSettings::ReleaseIniFile();
    ASSERT_TRUE(mark.remove());
    EXPECT_FALSE(AppSettings::IsPortable());
    EXPECT_EQ(AppSettings::GetDataFolder(), home.path("Documents/Moxel Finance/"));
}

TEST_F(AppSettingsTest, FontSizeStaysBetweenNineAndEleven) {
    auto& ini = AppSettings::GetIniFile();
    EXPECT_EQ(AppSettings::GetFontSize(ini), 10);
    // These values are written past SetFontSize, so the limits must hold on reading too: a stored
    // 5 reads as 9 and a stored 14 as 11.
    for (const auto& [stored, read] : {std::pair{5, 9}, {9, 9}, {10, 10}, {11, 11}, {14, 11}}) {
        AppSettings::WriteMainInteger(ini, Keys::kFontSize, stored);
        EXPECT_EQ(AppSettings::GetFontSize(ini), read) << stored;
    }
    AppSettings::SetFontSize(ini, 20);
    // Read back without GetFontSize, this shows that the setter had already limited the value
    // before storing it.
    EXPECT_EQ(AppSettings::ReadMainInteger(ini, Keys::kFontSize, 0), 11);
    AppSettings::SetFontSize(ini, 2);
    EXPECT_EQ(AppSettings::ReadMainInteger(ini, Keys::kFontSize, 0), 9);
}

TEST_F(AppSettingsTest, ValuesRoundTripAndBadNumbersGiveTheDefault) {
    auto& ini = AppSettings::GetIniFile();
    // The stored -1 differs from the default 0 given when reading, so a lost value cannot pass.
    // The next value, 2 to the power of 40, needs more than 32 bits.
    AppSettings::WriteInt64(ini, u"1700000000123", Keys::kLastUserId, -1);
    AppSettings::WriteInt64(ini, u"MainWindow", Keys::kWindowWidth, int64_t{1} << 40);
    AppSettings::WriteString(ini, u"MainWindow", u"note", u"x");
    EXPECT_EQ(AppSettings::ReadInt64(ini, u"1700000000123", Keys::kLastUserId, 0), -1);
    // Section and key are found whatever their letter case.
    EXPECT_EQ(AppSettings::ReadInt64(ini, u"MAINWINDOW", u"WINDOWWIDTH", 0), int64_t{1} << 40);
    EXPECT_EQ(AppSettings::ReadInteger(ini, u"MainWindow", u"note", 1100), 1100);
    EXPECT_EQ(AppSettings::ReadString(ini, u"MainWindow", u"missing", "dflt"), "dflt");
    // Written as it is, the line break would start a new line in the file that reads as a
    // syncToken entry, so the write is refused.
    EXPECT_FALSE(AppSettings::WriteMainString(ini, Keys::kSyncAccount, u"a\nsyncToken=stolen"));
}

TEST_F(AppSettingsTest, TheFileHoldingTheTokenIsTheUsersAlone) {
    auto& ini = AppSettings::GetIniFile();
    ASSERT_TRUE(AppSettings::WriteMainString(ini, Keys::kSyncAccount, u"me@example.org"));
    ASSERT_TRUE(AppSettings::WriteMainString(ini, Keys::kSyncToken, u"token-value"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(ini.path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Opened anew, the file reads the same.
    AppSettings::ReleaseIniFile();
    EXPECT_EQ(AppSettings::ReadMainString(AppSettings::GetIniFile(), Keys::kSyncToken, ""),
              "token-value");
}

TEST_F(AppSettingsTest, LanguageDefaultsToTheInterfaceLanguage) {
    auto& ini = AppSettings::GetIniFile();
    EXPECT_EQ(AppSettings::GetLanguageName(ini), Localization::GetSystemLanguage());
    AppSettings::SetLanguageName(ini, "German");
    EXPECT_EQ(AppSettings::GetLanguageName(ini), "German");
}

TEST_F(AppSettingsTest, VersionHasThreeNumbers) {
    EXPECT_EQ(AppSettings::GetVersion().split('.').size(), 3);
}

TEST_F(AppSettingsTest, RecentDocumentsNewestFirstAtMostTen) {
    auto& ini = AppSettings::GetIniFile();
    for (int i = 0; i < 12; ++i) RecentDocuments::Add(ini, QString("/books/%1.mfd").arg(i));
    QStringList expected;
    for (int i = 11; i >= 2; --i) expected << QString("/books/%1.mfd").arg(i);
    // Twelve were added, so the two oldest, 0 and 1, have dropped out.
    EXPECT_EQ(RecentDocuments::List(ini), expected);

    // A listed path moves to the top and is listed once.
    RecentDocuments::Write(ini, "/books/5.mfd");
    const QStringList list = RecentDocuments::List(ini);
    EXPECT_EQ(list.size(), 10);
    EXPECT_EQ(list.front(), "/books/5.mfd");
    EXPECT_EQ(list.count("/books/5.mfd"), 1);
    // File names differ by letter case: two documents, two entries.
    RecentDocuments::Write(ini, "/books/A.mfd");
    RecentDocuments::Write(ini, "/books/a.mfd");
    EXPECT_EQ(RecentDocuments::List(ini).mid(0, 2), (QStringList{"/books/a.mfd", "/books/A.mfd"}));

    // An empty key hides the ones after it.
    AppSettings::WriteString(ini, Keys::kLastDocuments, u"3", u"");
    // The list now starts a, A, 5, 11. Keys count from 0, so emptying key 3 leaves the first
    // three.
    EXPECT_EQ(RecentDocuments::List(ini).size(), 3);

    RecentDocuments::Clear(ini);
    EXPECT_TRUE(RecentDocuments::List(ini).isEmpty());
    // Clearing the list keeps the last opened document. It is still the last one passed to Add,
    // since Write changes the list alone.
    EXPECT_EQ(RecentDocuments::GetLastOpened(ini), "/books/11.mfd");
}

TEST_F(AppSettingsTest, TheLastOpenedDocumentFollowsTheDataFolder) {
    auto& ini = AppSettings::GetIniFile();
    RecentDocuments::Add(ini, AppSettings::GetDataFolder() + "Home/Books.mfd");
    // A document below the data folder is stored relative, with the leading ".." standing for the
    // data folder itself.
    EXPECT_EQ(AppSettings::ReadMainString(ini, Keys::kLastOpened, ""), "../Home/Books.mfd");
    EXPECT_EQ(RecentDocuments::GetLastOpened(ini),
              home.path("Documents/Moxel Finance/Home/Books.mfd"));

    // Moved to a portable installation, the same setting names the document there.
    QFile mark(home.path("program/portable"));
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    EXPECT_EQ(RecentDocuments::GetLastOpened(ini), home.path("program/Data/Home/Books.mfd"));

    // A path outside the data folder is kept whole.
    RecentDocuments::Add(ini, "/elsewhere/Books.mfd");
    EXPECT_EQ(RecentDocuments::GetLastOpened(ini), "/elsewhere/Books.mfd");
}

}  // namespace
