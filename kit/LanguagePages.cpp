/*
 * Turns a user-interface language name into web addresses and demo document paths. siteLanguage
 * reduces the free-form name to one enum value, which the caller then passes to the other
 * functions. Russian gets a site and a forum of its own; the other languages share the
 * international ones, where a path prefix tells their home and help pages apart. The functions
 * only join strings, so nothing here checks that a page or a file exists.
 */
#include "kit/LanguagePages.h"

#include <QDir>
#include <QLocale>
#include <array>
#include <utility>

namespace kit {

namespace {

// The two site roots carry no closing slash, since each use appends a part that begins with one;
// the forum addresses are returned as they stand and bring their own.
const QString kSite = QStringLiteral("https://www.moxelfinance.com");
const QString kRussianSite = QStringLiteral("https://www.moxelfinance.ru");
const QString kForum = QStringLiteral("https://community.moxelfinance.com/");
const QString kRussianForum = QStringLiteral("https://community.moxelfinance.ru/");

// The path of a language's pages on the international site.
QString prefix(SiteLanguage language) {
    switch (language) {
        case SiteLanguage::German:
            return QStringLiteral("/de");
        case SiteLanguage::French:
            return QStringLiteral("/fr");
        case SiteLanguage::Italian:
            return QStringLiteral("/it");
        case SiteLanguage::Portuguese:
            return QStringLiteral("/pt");
        case SiteLanguage::Polish:
            return QStringLiteral("/pl");
        case SiteLanguage::Spanish:
            return QStringLiteral("/es");
        case SiteLanguage::Turkish:
            return QStringLiteral("/tr");
        // Home and help deal with Russian before they ask for a prefix; Other gets an empty one,
        // so its home page is the site's root.
        case SiteLanguage::Russian:
        case SiteLanguage::Other:
            break;
    }
    return {};
}

QString inDemoFolder(const QString& programFolder, SiteLanguage language, const char* russian,
                     const char* other) {
    // For "/opt/app" and German, demoFile gives "/opt/app/Demo/demo_en.mfd".
    return QDir(programFolder)
        .filePath(QStringLiteral("Demo/") +
                  QLatin1String(language == SiteLanguage::Russian ? russian : other));
}

}  // namespace

SiteLanguage siteLanguage(const QString& languageName) {
    static const std::array<std::pair<const char*, SiteLanguage>, 8> kNames = {{
        {"RUSSIAN", SiteLanguage::Russian},
        {"GERMAN", SiteLanguage::German},
        {"FRENCH", SiteLanguage::French},
        {"ITALIAN", SiteLanguage::Italian},
        {"PORTUGUESE", SiteLanguage::Portuguese},
        {"POLISH", SiteLanguage::Polish},
        {"SPANISH", SiteLanguage::Spanish},
        {"TURKISH", SiteLanguage::Turkish},
    }};
    const QString upper = QLocale().toUpper(languageName);
    // The table's order decides, not the order in the text: a name with both FRENCH and GERMAN
    // gives German.
    for (const auto& [name, language] : kNames)
        if (upper.contains(QLatin1String(name)))
            return language;
    // An empty name matches nothing and ends here too.
    return SiteLanguage::Other;
}

QString homePageUrl(SiteLanguage language) {
    if (language == SiteLanguage::Russian)
        return kRussianSite + u'/';
    return kSite + prefix(language) + u'/';
}

QString helpUrl(SiteLanguage language) {
    if (language == SiteLanguage::Russian)
        return kRussianSite + QStringLiteral("/help/");
    // The help has no Polish or Turkish pages.
    const bool translated = language != SiteLanguage::Polish && language != SiteLanguage::Turkish;
    // German gets "/de/help/", Polish plain "/help/" although its home page is "/pl/".
    return kSite + (translated ? prefix(language) : QString()) + QStringLiteral("/help/");
}

QString communityUrl(SiteLanguage language) {
    return language == SiteLanguage::Russian ? kRussianForum : kForum;
}

QString referralUrl(SiteLanguage language) {
    // No prefix here: German and Other share one address.
    return (language == SiteLanguage::Russian ? kRussianSite : kSite) +
           QStringLiteral("/referral.html");
}

QString demoFile(SiteLanguage language, const QString& programFolder) {
    return inDemoFolder(programFolder, language, "demo_ru.mfd", "demo_en.mfd");
}

QString templateFile(SiteLanguage language, const QString& programFolder) {
    return inDemoFolder(programFolder, language, "template_ru.mfd", "template_en.mfd");
}

}  // namespace kit
