/*
 * Names the user's language by a lookup that needs language and territory to match together, and
 * falls back to English. The system's first interface language is turned into a locale, and that
 * locale is held against a fixed table row by row until one row fits both. The table is constant
 * and nothing is kept between calls, so a call asks the system afresh.
 */
#include <QLocale>
#include <initializer_list>

#include "Localization.h"

namespace {

using L = QLocale;

// One language may take several rows, each with its own territories: Spanish has six, so that
// Mexico or Argentina gets a name other than the one for Spain.
struct LanguageName {
    QLocale::Language language;
    // An initializer_list does not own its elements; these last because the rows are initialized
    // in place in a static array.
    std::initializer_list<QLocale::Territory> territories;
    // Plain ASCII, as it is read with fromLatin1.
    const char* name;
};

// The languages that have a name of their own, in the territories where that name applies; the
// names are those of the language files.
const LanguageName kNames[] = {
    {L::Arabic,
     {L::SaudiArabia, L::Iraq, L::Egypt, L::Libya, L::Algeria, L::Morocco, L::Tunisia, L::Oman,
      L::Yemen, L::Syria, L::Jordan, L::Lebanon, L::Kuwait, L::UnitedArabEmirates, L::Bahrain,
      L::Qatar},
     "Arabic"},
    {L::Bulgarian, {L::Bulgaria}, "Bulgarian"},
    {L::Chinese, {L::Taiwan, L::China, L::HongKong, L::Singapore, L::Macao}, "Chinese"},
    {L::Czech, {L::CzechRepublic}, "Czech"},
    {L::Danish, {L::Denmark}, "Danish"},
    {L::German,
     {L::Germany, L::Switzerland, L::Austria, L::Luxembourg, L::Liechtenstein},
     "German"},
    {L::Spanish,
     {L::Spain, L::Guatemala, L::CostaRica, L::Panama, L::DominicanRepublic, L::Peru, L::Chile,
      L::Uruguay, L::Paraguay, L::Bolivia, L::ElSalvador, L::Honduras, L::Nicaragua, L::PuertoRico},
     "Spanish"},
    {L::Spanish, {L::Mexico}, "Spanish (Mexico)"},
    {L::Spanish, {L::Venezuela}, "Spanish (Venezuela)"},
    {L::Spanish, {L::Colombia}, "Spanish (Colombia)"},
    {L::Spanish, {L::Argentina}, "Spanish (Argentina)"},
    {L::Spanish, {L::Ecuador}, "Spanish (Ecuador)"},
    {L::French,
     {L::France, L::Belgium, L::Canada, L::Switzerland, L::Luxembourg, L::Monaco},
     "French"},
    {L::Hebrew, {L::Israel}, "Hebrew"},
    {L::Hungarian, {L::Hungary}, "Hungarian"},
    {L::Icelandic, {L::Iceland}, "Icelandic"},
    {L::Italian, {L::Italy, L::Switzerland}, "Italian"},
    {L::Dutch, {L::Netherlands, L::Belgium}, "Dutch"},
    {L::Polish, {L::Poland}, "Polish"},
    {L::Portuguese, {L::Brazil}, "Portuguese (Brazil)"},
    {L::Portuguese, {L::Portugal}, "Portuguese"},
    {L::Romanian, {L::Romania}, "Romanian"},
    {L::Russian, {L::Russia}, "Russian"},
    {L::Croatian, {L::Croatia}, "Croatian"},
    {L::Serbian, {L::Serbia}, "Serbian"},
    {L::Slovak, {L::Slovakia}, "Slovak"},
    {L::Albanian, {L::Albania}, "Albanian"},
    {L::Swedish, {L::Sweden, L::Finland}, "Swedish"},
    {L::Thai, {L::Thailand}, "Thai"},
    {L::Turkish, {L::Turkey}, "Turkish"},
    {L::Indonesian, {L::Indonesia}, "Indonesian"},
    {L::Ukrainian, {L::Ukraine}, "Ukrainian"},
    {L::Slovenian, {L::Slovenia}, "Slovenian"},
    {L::Estonian, {L::Estonia}, "Estonian"},
    {L::Latvian, {L::Latvia}, "Latvian"},
    {L::Lithuanian, {L::Lithuania}, "Lithuanian"},
    {L::Vietnamese, {L::Vietnam}, "Vietnamese"},
    {L::Azerbaijani, {L::Azerbaijan}, "Azeri"},
    {L::Georgian, {L::Georgia}, "Georgian"},
    {L::Tamil, {L::India}, "Tamil"},
};

}  // namespace

// Spanish in Mexico gives "Spanish (Mexico)", while German in Belgium gives "English", as no
// German row lists Belgium.
QString Localization::LanguageNameOf(const QLocale& locale) {
    for (const LanguageName& row : kNames) {
        if (row.language != locale.language())
            continue;
        // A miss here must not end the search, since a later row may hold the same language with
        // other territories.
        for (const QLocale::Territory territory : row.territories) {
            if (territory == locale.territory())
                return QString::fromLatin1(row.name);
        }
    }
    // English has no row of its own and also ends here.
    return QStringLiteral("English");
}

QString Localization::GetSystemLanguage() {
    const QStringList languages = QLocale::system().uiLanguages();
    // The list is in the user's order of preference, so its front is the language wanted most;
    // front() must not be called on an empty list.
    return LanguageNameOf(languages.isEmpty() ? QLocale::system() : QLocale(languages.front()));
}
