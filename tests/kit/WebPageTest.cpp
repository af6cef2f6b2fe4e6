/*
 * Checks which addresses openWebPage accepts, what it reports when a page does not open, and what
 * test mode records meanwhile. Test mode is switched on before each data row and off after it, so
 * the list of requested pages starts empty every time. The tests read the outcome from the return
 * value, that list and the message boxes shown.
 */
#include <QTest>

#include "kit/MessageBox.h"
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
        // The right scheme is not enough: an address without a host is refused too.
        QTest::newRow("no host") << "https:///help/" << false;
        QTest::newRow("empty") << "" << false;
        // The scheme matches in either case, and the address is recorded as it was given, capitals
        // included.
        QTest::newRow("upper-case scheme") << "HTTPS://www.moxelfinance.com/" << true;
    }
    void onlyHttpsAddressesAreOpened() {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        QCOMPARE(openWebPage(address), opened);
        // A refused address is recorded as well, so this list tells what was asked for, not what
        // was opened.
        QCOMPARE(requestedWebPages(), QStringList{address});
    }

    void aPageThatDoesNotOpenIsReportedWithItsAddress_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("browser");
        QTest::addColumn<bool>("reported");
        QTest::newRow("opened") << "https://www.moxelfinance.com/help/" << true << false;
        QTest::newRow("no browser") << "https://www.moxelfinance.com/help/" << false << true;
        // Here a browser is available, so the failure comes from the address alone.
        QTest::newRow("refused") << "file:///etc/passwd" << true << true;
    }
    void aPageThatDoesNotOpenIsReportedWithItsAddress() {
        QFETCH(QString, address);
        QFETCH(bool, browser);
        QFETCH(bool, reported);
        setBrowserAvailable(browser);
        // The answer has to be waiting before the call that shows the box, and is set only for
        // rows that expect one.
        if (reported)
            MessageBox::setNextAnswer(Ok);
        QCOMPARE(openWebPage(nullptr, address, "The page could not be opened."), !reported);
        QCOMPARE(MessageBox::shown().size(), size_t(reported ? 1 : 0));
        if (reported) {
            QCOMPARE(MessageBox::shown().back().text, QString("The page could not be opened."));
            QCOMPARE(MessageBox::shown().back().details, address);
        }
        QVERIFY(takeUnansweredDialogs().isEmpty());
    }

    void testModeStartsWithNoPages() {
        openWebPage("https://www.moxelfinance.com/");
        // Switching test mode on while it is already on still empties the list.
        setTestMode(true);
        QVERIFY(requestedWebPages().isEmpty());
    }
};

QTEST_MAIN(WebPageTest)
#include "WebPageTest.moc"
