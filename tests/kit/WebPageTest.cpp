#include <QTest>

#include "kit/TestMode.h"
#include "kit/WebPage.h"

using namespace kit;

class WebPageTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { setTestMode(true); }
    void cleanup() { setTestMode(false); }

    void onlyHttpsAddressesAreOpened_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("help page") << "https://www.moxelfinance.com/help/introduction.html" << true;
        QTest::newRow("plain http") << "http://www.moxelfinance.com/" << false;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("no host") << "https:///help/" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("upper-case scheme") << "HTTPS://www.moxelfinance.com/" << true;
    }
    void onlyHttpsAddressesAreOpened() {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        QCOMPARE(openWebPage(address), opened);
        QCOMPARE(requestedWebPages(), QStringList{address});
    }

    void testModeStartsWithNoPages() {
        openWebPage("https://www.moxelfinance.com/");
        setTestMode(true);
        QVERIFY(requestedWebPages().isEmpty());
    }
};

QTEST_MAIN(WebPageTest)
#include "WebPageTest.moc"
