/*
 * Table-driven checks of string helpers that build file names and a file dialog filter. Qt Test
 * runs a slot once per row of the matching _data slot, and QFETCH picks the row's cells by column
 * name. The tests only compare strings and open no file.
 */
#include <QTest>

#include "kit/FileNames.h"

class FileNamesTest : public QObject {
    Q_OBJECT

  private slots:
    void nameBecomesOneComponent_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("component");
        QTest::newRow("plain") << "Sample budget"
                               << "Sample budget";
        QTest::newRow("non-ASCII")
            << QString::fromUtf8("Пример бюджета") << QString::fromUtf8("Пример бюджета");
        // The dots stay and both slashes become underscores, so what is left is one component
        // instead of a path.
        QTest::newRow("climbs out") << "../../.bashrc"
                                    << ".._.._.bashrc";
        QTest::newRow("absolute") << "/etc/passwd"
                                  << "_etc_passwd";
        QTest::newRow("backslash") << "..\\secret"
                                   << ".._secret";
        QTest::newRow("line feed") << "a\nb"
                                   << "a_b";
        QTest::newRow("blanks trimmed") << "  Budget  "
                                        << "Budget";
        // There is no separator to replace here, yet the name means the parent folder, so the
        // fallback has to take over.
        QTest::newRow("dot dot") << ".."
                                 << "Fallback";
        QTest::newRow("dot") << "."
                             << "Fallback";
        QTest::newRow("empty") << ""
                               << "Fallback";
        // Blanks are trimmed before the name is tested for being empty, or three blanks would pass
        // as a name.
        QTest::newRow("blanks only") << "   "
                                     << "Fallback";
    }
    void nameBecomesOneComponent() {
        QFETCH(QString, name);
        QFETCH(QString, component);
        QCOMPARE(kit::fileNameComponent(name, "Fallback"), component);
    }

    void aNameWithoutExtensionGetsTheNewDatabaseOne_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("none") << "/home/ann/Household"
                              << "/home/ann/Household.mfd";
        QTest::newRow("mfd kept") << "/home/ann/Household.mfd"
                                  << "/home/ann/Household.mfd";
        QTest::newRow("other kept") << "/home/ann/Household.bak"
                                    << "/home/ann/Household.bak";
        // The dot belongs to the folder; only the last component decides whether an extension is
        // present.
        QTest::newRow("dot in folder") << "/home/ann.b/Household"
                                       << "/home/ann.b/Household.mfd";
        // Empty stays empty, so a cancelled choice does not turn into a file called .mfd.
        QTest::newRow("cancelled") << ""
                                   << "";
    }
    void aNameWithoutExtensionGetsTheNewDatabaseOne() {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QCOMPARE(kit::withDatabaseSuffix(typed), saved);
    }

    void theFilterListsEveryDatabaseExtension() {
        QCOMPARE(kit::databaseFileFilter(), QString("Moxel Finance database (*.mfd *.mfo)"));
    }
};

QTEST_MAIN(FileNamesTest)
#include "FileNamesTest.moc"
