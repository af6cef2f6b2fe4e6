#pragma once

// The texts and addresses that depend on the user's language and the program's folder, read from
// the settings and the translation store of this process. The kit computes them; these only
// supply what the kit may not know. Main thread only.

#include <QString>

namespace Utils {

QString GetDbErrorText(int code);
QString GetActionName(int code);

QString GetHomePageUrl();
QString GetHelpUrl();
QString GetCommunityUrl();
QString GetReferralUrl();

QString GetDemoFile();
QString GetTemplateFile();

}  // namespace Utils
