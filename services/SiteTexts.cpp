#include "SiteTexts.h"

#include <QFileInfo>

#include "AppSettings.h"
#include "Localization.h"
#include "format/Status.h"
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

QString GetFileProblemText(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return translated(67020, QStringLiteral("There is no file of that name."));
    if (info.isDir())
        return translated(67021, QStringLiteral("It is a folder, not a file."));
    if (!info.isFile())
        return translated(67022, QStringLiteral("It is no regular file."));
    if (!info.isReadable())
        return translated(67023, QStringLiteral("You have no right to read it."));
    return {};
}

QString GetFileErrorText(int code, const QString& path) {
    QString text = GetDbErrorText(code) + u'\n' + path;
    if (code == static_cast<int>(moxel::DbResult::CannotOpen)) {
        if (const QString problem = GetFileProblemText(path); !problem.isEmpty())
            text += u'\n' + problem;
    }
    return text;
}

QString GetHomePageUrl() { return kit::homePageUrl(currentLanguage()); }
QString GetHelpUrl() { return kit::helpUrl(currentLanguage()); }
QString GetCommunityUrl() { return kit::communityUrl(currentLanguage()); }
QString GetReferralUrl() { return kit::referralUrl(currentLanguage()); }

QString GetDemoFile() { return kit::demoFile(currentLanguage(), AppSettings::GetProgramFolder()); }
QString GetTemplateFile() {
    return kit::templateFile(currentLanguage(), AppSettings::GetProgramFolder());
}

}  // namespace Utils
