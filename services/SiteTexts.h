#pragma once

// The texts and addresses that depend on the user's language and the program's folder, read from
// the settings and the translation store of this process. The kit computes them; these only
// supply what the kit may not know. Main thread only.

#include <QString>

namespace Utils {

QString GetDbErrorText(int code);
// What keeps the path from being read as a file: missing, a folder, no regular file, no right
// to read it; empty when none of these.
QString GetFileProblemText(const QString& path);
// The result's text, the path, and for a file that cannot be opened, why.
QString GetFileErrorText(int code, const QString& path);
// The path, then why a save of the book there failed and what the user can do, by the result
// code of the save and, for a write the system refused, its error number (errno; 0: unknown).
QString GetSaveErrorText(int code, const QString& path, int systemError);
QString GetActionName(int code);

QString GetHomePageUrl();
QString GetHelpUrl();
QString GetCommunityUrl();
QString GetReferralUrl();

QString GetDemoFile();
QString GetTemplateFile();

}  // namespace Utils
