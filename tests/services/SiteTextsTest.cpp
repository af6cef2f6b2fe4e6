#include <gtest/gtest.h>

#include "AppSettings.h"
#include "SiteTexts.h"
#include "TempHome.h"

namespace {

// The pages and documents follow the language chosen in the settings file, and the documents lie
// in the program's own folder.
TEST(SiteTextsTest, FollowTheChosenLanguageAndTheProgramFolder) {
    TempHome home;
    auto& ini = AppSettings::GetIniFile();
    AppSettings::SetLanguageName(ini, QStringLiteral("German"));
    EXPECT_EQ(Utils::GetHomePageUrl(), QStringLiteral("https://www.moxelfinance.com/de/"));
    AppSettings::SetLanguageName(ini, QStringLiteral("Russian"));
    EXPECT_EQ(Utils::GetHomePageUrl(), QStringLiteral("https://www.moxelfinance.ru/"));
    EXPECT_TRUE(Utils::GetDemoFile().startsWith(home.path("program/Demo/")));
    EXPECT_TRUE(Utils::GetTemplateFile().startsWith(home.path("program/Demo/")));
    EXPECT_NE(Utils::GetDemoFile(), Utils::GetTemplateFile());
}

TEST(SiteTextsTest, ResultCodesAndActionsHaveWords) {
    EXPECT_FALSE(Utils::GetDbErrorText(-2).isEmpty());
    EXPECT_EQ(Utils::GetDbErrorText(-12345), QStringLiteral("Error code: -12345"));
    EXPECT_FALSE(Utils::GetActionName(1).isEmpty());
    EXPECT_EQ(Utils::GetActionName(99), QString());
}

}  // namespace
