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
        QTest::newRow("dot dot") << ".."
                                 << "Fallback";
        QTest::newRow("dot") << "."
                             << "Fallback";
        QTest::newRow("empty") << ""
                               << "Fallback";
        QTest::newRow("blanks only") << "   "
                                     << "Fallback";
    }
    void nameBecomesOneComponent() {
        QFETCH(QString, name);
        QFETCH(QString, component);
        QCOMPARE(kit::fileNameComponent(name, "Fallback"), component);
    }
};

QTEST_MAIN(FileNamesTest)
#include "FileNamesTest.moc"
