#include "SiteTexts.h"

#include "AppSettings.h"
#include "Localization.h"
#include "kit/CodeTexts.h"
#include "kit/LanguagePages.h"

namespace Utils {
namespace {

QString translated(int id, const QString& english) {
    return Localization::TranslateId(static_cast<uint32_t>(id), english);
}

kit::SiteLanguage currentLanguage() {
    return kit::siteLanguage(AppSettings::GetLanguageName(AppSettings::GetIniFile()));
}

}  // namespace

QString GetDbErrorText(int code) { return kit::dbErrorText(code, translated); }
QString GetActionName(int code) { return kit::actionName(code, translated); }

QString GetHomePageUrl() { return kit::homePageUrl(currentLanguage()); }
QString GetHelpUrl() { return kit::helpUrl(currentLanguage()); }
QString GetCommunityUrl() { return kit::communityUrl(currentLanguage()); }
QString GetReferralUrl() { return kit::referralUrl(currentLanguage()); }

QString GetDemoFile() { return kit::demoFile(currentLanguage(), AppSettings::GetProgramFolder()); }
QString GetTemplateFile() {
    return kit::templateFile(currentLanguage(), AppSettings::GetProgramFolder());
}

}  // namespace Utils
