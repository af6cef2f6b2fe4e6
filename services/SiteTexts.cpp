/*
 * Puts together messages, page addresses and file names by handing the kit what belongs to this
 * process: a translating callback, the current language and the program's folder. Texts go through
 * translated(), which takes an id and the English wording; addresses and file names go through
 * currentLanguage(), which asks for the setting on each call. The file and save messages add the
 * path and a reason.
 */
#include "SiteTexts.h"

#include <QFileInfo>
#include <cerrno>
#include <system_error>

#include "AppSettings.h"
#include "Localization.h"
#include "format/Status.h"
#include "kit/CodeTexts.h"
#include "kit/LanguagePages.h"

namespace Utils {
namespace {

// Passed to the kit as a callback as well as called here. An id must stay with its wording: 67143
// is used twice below with the same text.
QString translated(int id, const QString& english) {
    return Localization::TranslateId(static_cast<uint32_t>(id), english);
}

kit::SiteLanguage currentLanguage() {
    return kit::siteLanguage(AppSettings::GetLanguageName(AppSettings::GetIniFile()));
}

}  // namespace

QString GetDbErrorText(int code) { return kit::dbErrorText(code, translated); }
QString GetActionName(int code) { return kit::actionName(code, translated); }

// The order matters: a missing file is also no folder, no regular file and not readable, so each
// test names the right reason only after the ones before it. QFileInfo follows symbolic links, so
// a link to nothing counts as missing.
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
        // The path is looked at now, after the failed opening, so the reason may be gone; then
        // only the result and the path are shown.
        if (const QString problem = GetFileProblemText(path); !problem.isEmpty())
            text += u'\n' + problem;
    }
    return text;
}

// The result code decides first, and the error number counts only for codes without a case of
// their own: CannotOpen with ENOSPC still speaks of the right to write.
QString GetSaveErrorText(int code, const QString& path, int systemError) {
    QString why;
    switch (static_cast<moxel::DbResult>(code)) {
        case moxel::DbResult::OtherDatabase:
            why = translated(67141, QStringLiteral("The file on disk now holds another book: "
                                                   "another program or computer replaced it. "
                                                   "Your changes are kept here: save them under "
                                                   "a new name with \"Save as\"."));
            break;
        case moxel::DbResult::DamagedBody:
            why = translated(67142, QStringLiteral("The file on disk is damaged. It is left as it "
                                                   "is, so that it can still be rescued: save the "
                                                   "book under a new name with \"Save as\"."));
            break;
        case moxel::DbResult::CannotOpen:
            why = translated(67143, QStringLiteral("You may not write this file. Save the book "
                                                   "where you may write with \"Save as\"."));
            break;
        default:
            // EDQUOT is a used-up quota and EFBIG a file over the size limit; both are worded as a
            // full disk. An error number of 0 matches neither group, and the last branch then
            // leaves out the brackets with the system's message.
            if (systemError == ENOSPC || systemError == EDQUOT || systemError == EFBIG)
                why = translated(67144, QStringLiteral("The disk is full. Make room on it and "
                                                       "save again, or save the book on another "
                                                       "disk with \"Save as\"."));
            else if (systemError == EACCES || systemError == EPERM || systemError == EROFS)
                why = translated(67143, QStringLiteral("You may not write this file. Save the "
                                                       "book where you may write with \"Save "
                                                       "as\"."));
            else
                why = GetDbErrorText(code) +
                      (systemError != 0
                           ? QStringLiteral(" (") +
                                 QString::fromStdString(std::generic_category().message(systemError)) +
                                 u')'
                           : QString()) +
                      u'\n' +
                      translated(67145, QStringLiteral("Your changes are kept here: save again, "
                                                       "or save the book under a new name with "
                                                       "\"Save as\"."));
            break;
    }
    return path + u'\n' + why;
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
