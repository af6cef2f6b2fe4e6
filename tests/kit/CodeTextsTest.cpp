/*
 * Checks lookups that turn error codes, action codes, language names and folders into texts, page
 * addresses and file paths. Most slots come in pairs: Qt Test runs the _data function first, then
 * the slot of the same name once per row, which fetches its values by column name. The code texts
 * go through a translator handed in by the test, so one string comparison covers both the id asked
 * for and the English wording. The slots share no state, so a row can be added to one without
 * touching the others.
 */
#include <QTest>

#include "kit/CodeTexts.h"
#include "kit/LanguagePages.h"

using kit::SiteLanguage;

namespace {

// A translation that shows which id was asked for.
QString tagged(int id, const QString& english) {
    // Chained arg() calls fill the lowest marker left, so the id goes in first and the text last:
    // tagged(40, "import") gives "[40] import". Being inserted last, a text that itself held a %1
    // would stay as it is.
    return QString("[%1] %2").arg(id).arg(english);
}

}  // namespace

class CodeTextsTest : public QObject {
    Q_OBJECT

  private slots:
    void dbErrorTexts_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1 << "[1107] Version mismatch. Update data base file first.";
        QTest::newRow("3") << 3 << "[1108] Data base ID mismatch, synchronization impossible.";
        QTest::newRow("4") << 4 << "[1058] Invalid password!";
        QTest::newRow("-1") << -1 << "[1109] This is not a valid Moxel Finance data base file.";
        QTest::newRow("-2") << -2 << "[1052] Can't open file";
        QTest::newRow("-3") << -3 << "[1111] Update failed.";
        QTest::newRow("-4") << -4 << "[1112] Can't create backup file. Update failed.";
        QTest::newRow("-5") << -5 << "[1113] Data base version too old. Update impossible.";
        QTest::newRow("-6") << -6
                            << "[1114] Unknown data base version. Update software to latest "
                               "version to open this file.";
        // Code 2 lies between two codes that have texts, yet falls back to the bare number. The
        // absence of a bracketed id shows that the fallback is not the translator's result.
        QTest::newRow("2 is untranslated") << 2 << "Error code: 2";
        QTest::newRow("0") << 0 << "Error code: 0";
        QTest::newRow("-7") << -7 << "[1103] The file is damaged and cannot be read.";
        QTest::newRow("-8") << -8 << "[1104] The file could not be written.";
        QTest::newRow("-9") << -9 << "[19040] You are not allowed to import into this data base.";
        // The first code below the known negative ones, so the run ends at -9 and the fallback
        // keeps the minus sign.
        QTest::newRow("-10") << -10 << "Error code: -10";
    }
    void dbErrorTexts() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(kit::dbErrorText(code, tagged), text);
    }

    void actionNames_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("import") << 1 << "[40] import";
        QTest::newRow("add") << 2 << "[37] add";
        QTest::newRow("edit") << 3 << "[38] edit";
        QTest::newRow("delete") << 4 << "[39] delete";
        QTest::newRow("reconciliation") << 5 << "[41] reconciliation";
        // Codes on either side of 1 to 5 give an empty text here, not a numbered fallback as the
        // error codes do. QString compares null and empty as equal, so either passes.
        QTest::newRow("0 is empty") << 0 << "";
        QTest::newRow("6 is empty") << 6 << "";
    }
    void actionNames() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(kit::actionName(code, tagged), text);
    }

    void languages_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<SiteLanguage>("language");
        QTest::newRow("Russian") << "Russian" << SiteLanguage::Russian;
        QTest::newRow("lower case") << "german" << SiteLanguage::German;
        // The language may stand anywhere in the name, with a country before or after it.
        QTest::newRow("Brazilian Portuguese") << "Brazilian Portuguese" << SiteLanguage::Portuguese;
        QTest::newRow("Portuguese (Brazil)") << "Portuguese (Brazil)" << SiteLanguage::Portuguese;
        QTest::newRow("Spanish (Mexico)") << "Spanish (Mexico)" << SiteLanguage::Spanish;
        QTest::newRow("the first in the list wins") << "Russian-German" << SiteLanguage::Russian;
        // English has no value of its own: it shares Other with an empty name.
        QTest::newRow("English") << "English" << SiteLanguage::Other;
        QTest::newRow("empty") << "" << SiteLanguage::Other;
    }
    void languages() {
        QFETCH(QString, name);
        QFETCH(SiteLanguage, language);
        QCOMPARE(kit::siteLanguage(name), language);
    }

    // A language with its own home page need not have its own help: Polish and Turkish fall back
    // to the main help page, while German has a folder for both. Russian changes the host instead
    // of adding a folder.
    void pagesByLanguage() {
        const QString site = "https://www.moxelfinance.com", ru = "https://www.moxelfinance.ru";
        QCOMPARE(kit::homePageUrl(SiteLanguage::Other), site + "/");
        QCOMPARE(kit::homePageUrl(SiteLanguage::Russian), ru + "/");
        QCOMPARE(kit::homePageUrl(SiteLanguage::Polish), site + "/pl/");
        QCOMPARE(kit::homePageUrl(SiteLanguage::Turkish), site + "/tr/");
        QCOMPARE(kit::helpUrl(SiteLanguage::German), site + "/de/help/");
        QCOMPARE(kit::helpUrl(SiteLanguage::Polish), site + "/help/");
        QCOMPARE(kit::helpUrl(SiteLanguage::Turkish), site + "/help/");
        QCOMPARE(kit::helpUrl(SiteLanguage::Russian), ru + "/help/");
        QCOMPARE(kit::helpUrl(SiteLanguage::Other), site + "/help/");
        QCOMPARE(kit::referralUrl(SiteLanguage::French), site + "/referral.html");
        QCOMPARE(kit::referralUrl(SiteLanguage::Russian), ru + "/referral.html");
        QVERIFY(kit::communityUrl(SiteLanguage::Russian) != kit::communityUrl(SiteLanguage::Other));
        QCOMPARE(kit::communityUrl(SiteLanguage::Italian), kit::communityUrl(SiteLanguage::Other));
    }

    // The program folder may come with or without its closing slash and the path still has exactly
    // one. Russian gets the _ru files; German, like Other, gets the _en ones.
    void demoFilesBesideTheProgram() {
        const QString program = "/opt/moxel/";
        QCOMPARE(kit::demoFile(SiteLanguage::Russian, program), "/opt/moxel/Demo/demo_ru.mfd");
        QCOMPARE(kit::templateFile(SiteLanguage::Russian, "/opt/moxel"),
                 "/opt/moxel/Demo/template_ru.mfd");
        QCOMPARE(kit::demoFile(SiteLanguage::German, program), "/opt/moxel/Demo/demo_en.mfd");
        QCOMPARE(kit::templateFile(SiteLanguage::Other, program),
                 "/opt/moxel/Demo/template_en.mfd");
    }
};

// A QCoreApplication is enough, since no slot makes a widget, so the test runs without a display.
QTEST_GUILESS_MAIN(CodeTextsTest)
#include "CodeTextsTest.moc"
