/*
 * Runs the Localization store against real language files in a temporary folder. Init names the
 * shipped folder, the user's folder and the base language, SetLanguage then picks the language,
 * and Lookup answers from those texts while noting each id under its context. SaveFile merges
 * edits into the user's file. The fixture gives each of its tests new folders and a store of its
 * own; the test of the static lookups uses the process-wide one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Localization.h"

namespace {

using TextMap = Localization::TextMap;

// Shipped files in <dir>/Lang, the user's in <dir>/Localization.
class LocalizationTest : public testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running without its folders.
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath("Lang");
        QDir(dir.path()).mkpath("Localization");
        // The ids overlap so that each level can be told apart: 5 is in all three files, 4 in both
        // shipped ones, 6 and 7 in the base file alone, and 1000 in the user's alone.
        write(langFolder() + "English.txt",
              {{4, "Add"}, {5, "Edit"}, {6, "Delete"}, {7, "Search"}});
        write(langFolder() + "German.txt", {{4, "Hinzufügen"}, {5, "Bearbeiten"}});
        write(userFolder() + "German.txt", {{5, "Ändern"}, {1000, "Nur hier"}});
    }
    QString langFolder() const { return dir.filePath("Lang/"); }
    QString userFolder() const { return dir.filePath("Localization/"); }
    // ASSERT needs a function returning void. A failure leaves this helper but not its caller,
    // which goes on with the test marked as failed.
    static void write(const QString& path, const TextMap& texts) {
        QString error;
        ASSERT_TRUE(LanguageFile::write(path, texts, &error)) << error.toStdString();
    }
    void initGerman() {
        store.Init(langFolder(), userFolder(), "English");
        store.SetLanguage("German");
    }

    QTemporaryDir dir;
    Localization store;
};

TEST_F(LocalizationTest, LooksUpUserThenShippedThenBaseThenDefault) {
    initGerman();
    EXPECT_EQ(store.Lookup("Accounts", 5, "Edit?"), "Ändern");
    EXPECT_EQ(store.Lookup("Accounts", 4, "Add?"), "Hinzufügen");
    EXPECT_EQ(store.Lookup("Accounts", 6, "Delete?"), "Delete");
    EXPECT_EQ(store.Lookup("Accounts", 8, "Save & Close"), "Save & Close");  // as given
    // Id 8 is in no file and was answered by its default, yet it is listed like the others.
    EXPECT_EQ(store.GetContextIds("Accounts"), (std::set<uint32_t>{4, 5, 6, 8}));
    EXPECT_TRUE(store.GetContextIds("Reports").empty());
    EXPECT_EQ(store.GetBaseText(5), "Edit");
    EXPECT_EQ(store.GetProgramText(5), "Bearbeiten");
    EXPECT_EQ(store.GetUserText(5), "Ändern");
    // Each getter looks at one level alone: the shipped German file has a text for 4, but the
    // user's has none.
    EXPECT_EQ(store.GetUserText(4), "");
}

// In English a window's default is its English text; the base file gives the English of the
// texts asked for without one, and a user's own English text comes first.
TEST_F(LocalizationTest, InTheBaseLanguageAWindowsDefaultComesBeforeTheBaseFile) {
    write(userFolder() + "English.txt", {{7, "Find"}});
    store.Init(langFolder(), userFolder(), "English");
    store.SetLanguage("English");
    EXPECT_EQ(store.Lookup("ActionLog", 6, "Delete entry"), "Delete entry");
    EXPECT_EQ(store.Lookup("ActionLog", 6, ""), "Delete");
    EXPECT_EQ(store.Lookup("Main", 7, "Search"), "Find");
    EXPECT_EQ(store.Lookup("Main", 8, ""), "");
    // Asking once without a default is enough: 6 was also asked with one. Id 8 is listed though no
    // file has a text for it.
    EXPECT_EQ(store.IdsAskedWithoutDefault(), (std::set<uint32_t>{6, 8}));
}

TEST_F(LocalizationTest, AnEmptyUserTextHidesTheOthers) {
    // This replaces the whole user file and has to come before initGerman, which loads it. An
    // entry with an empty text differs from a missing entry, which would let the shipped
    // "Bearbeiten" through.
    write(userFolder() + "German.txt", {{5, ""}});
    initGerman();
    EXPECT_EQ(store.Lookup("Main", 5, "Edit"), "");
}

TEST_F(LocalizationTest, BeforeInitEveryLookupGivesItsDefaultAndIsRegistered) {
    EXPECT_EQ(store.Lookup("Accounts", 4, "Add"), "Add");
    EXPECT_EQ(store.GetContextIds("Accounts"), std::set<uint32_t>{4});
}

TEST_F(LocalizationTest, TheEmptyContextListsBaseTextsTheLanguageLacks) {
    initGerman();
    store.Lookup("", 4, "Add");
    // The base file has 4 to 7 and German has 4 and 5, which leaves 6 and 7. The lookup of 4 under
    // the empty name does not add it here.
    EXPECT_EQ(store.GetContextIds(""), (std::set<uint32_t>{6, 7}));
    store.SetLanguage("English");
    EXPECT_TRUE(store.GetContextIds("").empty());
    // A new language keeps the ids asked for so far.
    store.Lookup("Accounts", 9, "x");
    EXPECT_EQ(store.GetContextIds("Accounts"), std::set<uint32_t>{9});
}

TEST_F(LocalizationTest, SavingMergesEditsIntoTheUsersFile) {
    initGerman();
    // 4 equals the shipped text and is not stored, the empty text removes 1000, and 5 stays
    // because no edit names it.
    store.SaveFile({{4, "Hinzufügen"}, {6, "Löschen"}, {1000, ""}, {7, "Suchen \"jetzt\"\nbitte"}});
    // A line of the file holds no line break: it is saved as a blank.
    const TextMap expected{{5, "Ändern"}, {6, "Löschen"}, {7, "Suchen \"jetzt\" bitte"}};
    EXPECT_EQ(Localization::ParseFile(userFolder() + "German.txt"), expected);
    store.SetLanguage("German");
    EXPECT_EQ(store.Lookup("Main", 7, ""), "Suchen \"jetzt\" bitte");
    EXPECT_EQ(store.Lookup("Main", 4, ""), "Hinzufügen");
}

TEST_F(LocalizationTest, NoEditsWriteNothingAndNoTextsWriteTheMarkAlone) {
    initGerman();
    // Removed after loading, so any write by SaveFile would bring the file back.
    QFile::remove(userFolder() + "German.txt");
    store.SaveFile({});
    EXPECT_FALSE(QFile::exists(userFolder() + "German.txt"));

    // Loading again without the user's file drops its texts, so the empty edits leave nothing to
    // write but the byte order mark.
    initGerman();
    store.SaveFile({{5, ""}, {1000, ""}});
    QFile file(userFolder() + "German.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBF"));
}

TEST_F(LocalizationTest, ALanguageNameNeverLeadsOutOfItsFolder) {
    write(dir.filePath("Escaped.txt"), {{4, "outside"}});
    store.Init(langFolder(), userFolder(), "English");
    std::vector<QString> reasons;
    // The reporter is static and captures a local by reference, so it must be cleared before that
    // vector goes out of scope.
    Localization::SetErrorReporter([&](const QString& r) { reasons.push_back(r); });
    store.SetLanguage("../Escaped");
    // "Add" is the base text. The file outside would give "outside", and a missing base text
    // "Add?".
    EXPECT_EQ(store.Lookup("Main", 4, "Add?"), "Add");
    store.SaveFile({{4, "written"}});
    Localization::SetErrorReporter(nullptr);
    EXPECT_EQ(Localization::ParseFile(dir.filePath("Escaped.txt")), (TextMap{{4, "outside"}}));
    EXPECT_EQ(reasons.size(), 1u);
}

TEST_F(LocalizationTest, AFileThatCannotBeReadIsReportedAndGivesNoTexts) {
    QDir(dir.path()).mkpath("Lang/Broken.txt");  // a folder where the file should be
    std::vector<QString> reasons;
    Localization::SetErrorReporter([&](const QString& r) { reasons.push_back(r); });
    store.Init(langFolder(), userFolder(), "English");
    store.SetLanguage("Broken");
    Localization::SetErrorReporter(nullptr);
    // The user's folder has no Broken.txt either, but a missing file is no error, so the
    // unreadable one is the single report.
    EXPECT_EQ(reasons.size(), 1u);
    EXPECT_EQ(store.Lookup("Main", 4, "Add?"), "Add");
}

TEST_F(LocalizationTest, TheProcessStoreAnswersTheStaticLookups) {
    EXPECT_EQ(&Localization::Instance(), &Localization::Instance());
    // Ids noted in the process-wide store remain there after the test, hence a context and ids not
    // used by the other tests.
    EXPECT_EQ(Localization::Translate("LocalizationTest", 424242, "Default"), "Default");
    EXPECT_TRUE(Localization::Instance().GetContextIds("LocalizationTest").count(424242));
    EXPECT_EQ(Localization::TranslateId(424243, "Other"), "Other");
}

TEST(SystemLanguageTest, NamesOfLocales) {
    const struct {
        QLocale locale;
        const char* name;
    } cases[] = {
        {QLocale(QLocale::Russian, QLocale::Russia), "Russian"},
        {QLocale(QLocale::Spanish, QLocale::Spain), "Spanish"},
        {QLocale(QLocale::Spanish, QLocale::Chile), "Spanish"},
        {QLocale(QLocale::Spanish, QLocale::Mexico), "Spanish (Mexico)"},
        {QLocale(QLocale::Spanish, QLocale::UnitedStates), "English"},
        {QLocale(QLocale::Portuguese, QLocale::Brazil), "Portuguese (Brazil)"},
        {QLocale(QLocale::Portuguese, QLocale::Portugal), "Portuguese"},
        {QLocale(QLocale::Chinese, QLocale::China), "Chinese"},
        {QLocale(QLocale::Azerbaijani, QLocale::Azerbaijan), "Azeri"},
        {QLocale(QLocale::Swedish, QLocale::Finland), "Swedish"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "English"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "English"},
        {QLocale::c(), "English"},
        {QLocale("de"), "German"},
    };
    // The territory can matter as much as the language: Mexico has its own Spanish, Chile shares
    // the general one, and Spanish in the United States gives English. A language without a name
    // here, such as Japanese, also falls back to English.
    for (const auto& c : cases) {
        EXPECT_EQ(Localization::LanguageNameOf(c.locale), c.name) << c.locale.name().toStdString();
    }
}

}  // namespace
