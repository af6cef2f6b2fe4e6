#pragma once

// The web pages and bundled documents that depend on the user-interface language. The caller
// passes the language name (the chosen language file's name, such as "Portuguese (Brazil)").

#include <QString>

namespace kit {

enum class SiteLanguage {
    Russian,
    German,
    French,
    Italian,
    Portuguese,
    Polish,
    Spanish,
    Turkish,
    Other
};

// The first of Russian, German, French, Italian, Portuguese, Polish, Spanish and Turkish that
// occurs anywhere in the upper-cased name.
SiteLanguage siteLanguage(const QString& languageName);

QString homePageUrl(SiteLanguage language);
QString helpUrl(SiteLanguage language);  // ends in "/": callers append a page name
QString communityUrl(SiteLanguage language);
QString referralUrl(SiteLanguage language);

// The demo and template documents in the "Demo" folder of the program's folder.
QString demoFile(SiteLanguage language, const QString& programFolder);
QString templateFile(SiteLanguage language, const QString& programFolder);

}  // namespace kit
