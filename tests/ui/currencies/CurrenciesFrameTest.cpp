// The currencies panel of the overview page over a real book: today's rates, the default,
// disabling as a change like any other, rates typed in place, and quote downloads (the cloud is
// a fake exchange), also those whose answer comes for books no longer shown.

#include <QToolButton>

#include "../WorkMeanwhile.h"
#include "CurrencyFixture.h"
#include "base/DayTime.h"
#include "kit/ButtonedEdit.h"
#include "kit/NodeTreeView.h"
#include "kit/TNotificationCenter.h"
#include "rows/RowCells.h"
#include "ui/currencies/CurrenciesFrame.h"
#include "ui/treeview/AmountEditLink.h"

using moxel::Node;

// Each test drives the panel over a freshly opened book with three enabled currencies, the euro as
// default and an empty undo history. init() wires the panel to the test: selections are collected
// in chosen, and notification 1 is counted and answered with a reload. Downloads go through
// QuotesTransport, so the tests set it before clicking BtUpdate, wait for the answer, then let
// queued events through before counting. Outcomes are read from the book's rates, undo steps and
// change parts and from the message boxes shown, not just from the panel.
class CurrenciesFrameTest : public QObject {
    Q_OBJECT
    CurrencyBook book;
    std::unique_ptr<TFrameCurrencies> frame;
    std::vector<int64_t> chosen;
    int notifications = 0;

    // Looks the row up anew at each call, so no Node pointer has to outlive a Reload. A currency
    // that is not listed gives null, which the disabling test relies on.
    Node* rowOf(int64_t id) {
        return frame->TreeView->nodes().row(frame->TreeView->nodes().indexOfId(id));
    }
    // Waits for the selection callback instead of assuming it has run when setFocusedRow returns.
    // Just the last entry of chosen counts, so if the id is already there, as the euro is after
    // init(), the wait ends at once.
    void focus(int64_t id) {
        Node* row = rowOf(id);
        QVERIFY(row);
        frame->TreeView->setFocusedRow(row);
        QTRY_VERIFY(!chosen.empty() && chosen.back() == id);
    }
    // Several rounds, since an event handled in one may queue work for the next. Notification
    // counts are read after this.
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // A pair with no rate stored for today comes back as 1.0, so 1.0 is what the tests expect
    // where nothing may have been stored.
    double rate(int64_t from, int64_t to) {
        return book.doc->currencies->getRate(from, to, moxel::DayTime::today(),
                                             moxel::Currencies::RateDate::kExact);
    }

  private slots:
    // The static keeps the resources alive past this call, for the tests that follow; a plain
    // local would be destroyed on return.
    void initTestCase() { static TFormResources resources; }
    void init() {
        book.open();
        chosen.clear();
        notifications = 0;
        frame = std::make_unique<TFrameCurrencies>(nullptr);
        // Set before the book is loaded: the first test expects the default currency to have been
        // reported by the time init() ends.
        frame->OnCurrencySelected = [this](int64_t id) { chosen.push_back(id); };
        frame->resize(300, 400);
        frame->show();
        frame->SetDocument(book.doc);
        frame->ApplyTexts();
        frame->Reload();
        kit::NotificationCenter::instance().setHandler(1, this, [this] {
            ++notifications;
            frame->Reload();
        });
    }
    void cleanup() {
        // The handler uses frame, so it goes first. Otherwise a late notification, delivered while
        // close() processes events, would call Reload through an empty pointer.
        kit::NotificationCenter::instance().setHandler(1, this, {});
        frame.reset();
        book.close();
    }

    void listsEnabledCurrenciesWithTodaysRates() {
        // open() turns off the currencies a new book brings and adds three of its own, hence
        // exactly three rows.
        QCOMPARE(frame->TreeView->nodes().rowCount(), 3);
        QCOMPARE(chosen.back(), book.euro);  // nothing focused: the default
        book.doc->storage->beginAction(moxel::kActionEdit);
        QVERIFY(
            book.doc->currencies->setRate(book.dollar, book.euro, 0.9, moxel::DayTime::today()));
        QCOMPARE(frame->RateText(*rowOf(book.dollar)),
                 book.doc->FormatMoney(0.9, book.euro, moxel::Currencies::Symbol::kShown));
        QVERIFY(frame->RateText(*rowOf(book.dollar)).contains("€"));
        QVERIFY(frame->RateText(*rowOf(book.euro)).isEmpty());  // the house mark instead
        // A currency with no rate says so rather than show a rate of 1.
        QCOMPARE(frame->RateText(*rowOf(book.yen)), QString("no rate"));
        // The hint names the pair in the same direction as the rate text: from the row's currency
        // to the default, as 0.9 above is euros for one dollar.
        QVERIFY(frame->TreeView->hooks().hint(*rowOf(book.yen), 9).contains("JPY \u2192 EUR"));
        focus(book.dollar);
    }

    void setDefaultMovesTheMarkAndIsNotOfferedOnTheDefault() {
        focus(book.euro);
        frame->UpdateButtons();
        QVERIFY(!frame->BtSetDefault->isEnabled());
        QVERIFY(frame->BtDisable->isEnabled());
        focus(book.yen);
        frame->UpdateButtons();
        QVERIFY(frame->BtSetDefault->isEnabled());
        frame->BtSetDefault->trigger();
        QCOMPARE(book.doc->currencies->chosenDefaultCurrency(), book.yen);
        QVERIFY(frame->RateText(*rowOf(book.yen)).isEmpty());
        // UpdateButtons is not called here, unlike above: the panel itself has to refresh the
        // button once the focused currency has become the default.
        QVERIFY(!frame->BtSetDefault->isEnabled());
    }

    void disablingIsOneChangePartAndReloadsTheViews() {
        // Unlike the undo list, which open() clears, the change parts may already hold the setup's
        // own, so the test compares with a count taken beforehand.
        const int parts = book.parts();
        focus(book.yen);
        frame->BtDelete->click();
        QVERIFY(!book.doc->currencies->get(book.yen).options.favorite);
        QCOMPARE(book.undoSteps(), size_t(1));
        QCOMPARE(book.parts(), parts + 1);
        QVERIFY(!rowOf(book.yen));
        settle();
        QCOMPARE(notifications, 1);
    }

    void aRateTypedInPlaceIsStoredAndZeroRefused() {
        struct Case {
            const char* typed;
            bool stored;
        };
        // The accepted value comes last, so the rate of 1.5 checked after the loop is the one
        // typed in place.
        const Case cases[] = {{"0", false}, {"-2", false}, {"1.5", true}};
        for (const Case& c : cases) {
            // Steps and boxes pile up over the loop, so both counts are taken again in each pass:
            // a refusal adds one box and no step, a stored rate one step and no box.
            const size_t steps = book.undoSteps();
            const size_t boxes = kit::MessageBox::shown().size();
            Node* row = rowOf(book.dollar);
            QVERIFY(frame->TreeView->edit(*row, 0));
            auto* link = dynamic_cast<TAmountEditLink*>(frame->TreeView->editLink());
            QVERIFY(link);
            link->Edit()->setText(c.typed);
            // The box opens while the edit ends, so its answer has to be queued before endEdit().
            // That call returns true for a refused value too; the refusal shows in the counts
            // below.
            if (!c.stored)
                kit::MessageBox::setNextAnswer(kit::Ok);
            QVERIFY(frame->TreeView->endEdit());
            QCOMPARE(book.undoSteps(), steps + (c.stored ? 1 : 0));
            QCOMPARE(kit::MessageBox::shown().size(), boxes + (c.stored ? 0 : 1));
            settle();
        }
        QCOMPARE(rate(book.dollar, book.euro), 1.5);
        // The default's own row takes no rate.
        QVERIFY(!frame->TreeView->edit(*rowOf(book.euro), 0));
    }

    void aDownloadMergesAndReportsTheCodesNotQuoted() {
        // Runs on the worker in place of the real request and fills in the result fields that the
        // panel reads afterwards.
        CurrencyScreens::QuotesTransport = [](MoxelCloud::TDownloadQuotesThread& t) {
            t.HttpStatus = 200;
            t.Quotes = sampleQuotes();
            t.InvalidCodes = QStringList{"XAU", "XAG"};
        };
        kit::MessageBox::setNextAnswer(kit::Ok);
        frame->BtUpdate->click();
        QVERIFY(frame->IsDownloading());
        // A second download would show below as a second undo step, box or notification.
        frame->BtUpdate->click();  // ignored while the first runs
        QTRY_VERIFY(!frame->IsDownloading());
        QCOMPARE(rate(book.euro, book.dollar), 1.25);
        QCOMPARE(book.undoSteps(), size_t(1));
        QCOMPARE(kit::MessageBox::shown().size(), size_t(1));
        QCOMPARE(kit::MessageBox::shown().back().text,
                 QString("Unable to update the following currencies:"));
        QCOMPARE(kit::MessageBox::shown().back().details, QString("XAU, XAG"));
        settle();
        QCOMPARE(notifications, 1);
    }

    // Every row is well-formed JSON sent with status 200, so it is the content that must be
    // refused, not the transport or the syntax.
    void anAnswerNotAsPromisedStoresNothing_data() {
        QTest::addColumn<QString>("quotes");
        QTest::newRow("not an object") << R"([1,2])";
        QTest::newRow("zero rate") << R"({"EUR":{"USD":0}})";
        QTest::newRow("negative rate") << R"({"EUR":{"USD":-1.2}})";
        QTest::newRow("text rate") << R"({"EUR":{"USD":"1.2"}})";
        // The doubled backslash leaves a JSON escape in the text, which parse() turns into a real
        // control character. A raw one would make parse() throw before the panel saw anything.
        QTest::newRow("control in code") << "{\"E\\u0007R\":{\"USD\":1.2}}";
        QTest::newRow("long code") << R"({"EUR":{"USDUSDUSDUSDUSDUSDUSD":1.2}})";
    }
    void anAnswerNotAsPromisedStoresNothing() {
        QFETCH(QString, quotes);
        // Parsed before the click and captured by value, so the worker reads a copy of its own.
        const nlohmann::json parsed = nlohmann::json::parse(quotes.toStdString());
        CurrencyScreens::QuotesTransport = [parsed](MoxelCloud::TDownloadQuotesThread& t) {
            t.HttpStatus = 200;
            t.Quotes = parsed;
        };
        const int parts = book.parts();
        kit::MessageBox::setNextAnswer(kit::Ok);
        frame->BtUpdate->click();
        QTRY_VERIFY(!frame->IsDownloading());
        settle();
        QCOMPARE(book.undoSteps(), size_t(0));
        QCOMPARE(book.parts(), parts);
        QCOMPARE(notifications, 0);
        QCOMPARE(kit::MessageBox::shown().size(), size_t(1));
        QCOMPARE(rate(book.euro, book.dollar), 1.0);
    }

    void failuresAreReported_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        // The two rows fail at different levels: the first has a result code and no HTTP status,
        // the second a completed request with status 404.
        QTest::newRow("time-out") << 12002 << 0 << "Can't establish connection.";
        QTest::newRow("404") << 0 << 404 << "Error";
    }
    void failuresAreReported() {
        QFETCH(int, result);
        QFETCH(int, status);
        QFETCH(QString, text);
        CurrencyScreens::QuotesTransport = [=](MoxelCloud::TDownloadQuotesThread& t) {
            t.ResultCode = result;
            t.HttpStatus = static_cast<uint32_t>(status);
        };
        kit::MessageBox::setNextAnswer(kit::Ok);
        frame->BtUpdate->click();
        QTRY_VERIFY(!frame->IsDownloading());
        QCOMPARE(kit::MessageBox::shown().back().text, text);
        QCOMPARE(book.undoSteps(), size_t(0));
    }

    void anAnswerForReplacedBooksIsDropped() {
        // The worker is held at the gate, so the books are certain to be replaced before the
        // answer exists.
        auto gate = answerQuotesWhenReleased();
        frame->BtUpdate->click();
        const QString folder = qEnvironmentVariable("HOME") + "/second";
        QVERIFY(QDir().mkpath(folder));
        auto second = newBook(folder);
        QVERIFY(second);
        frame->SetDocument(second);
        frame->Reload();
        gate->release();
        // Waits for the worker itself, as the panel now shows other books and its download state
        // need not tell when the old request ends. settle() then delivers whatever the worker
        // queued.
        QVERIFY(kit::Worker::waitForIdle(5000));
        settle();
        // The answer may reach neither the book it was asked for nor the one now shown, so both
        // histories are checked.
        QCOMPARE(rate(book.euro, book.dollar), 1.0);
        QCOMPARE(book.undoSteps(), size_t(0));
        QCOMPARE(second->storage->versionHistory().undoList().size(), size_t(0));
    }

    // An answer that arrives while a worker writes the books waits for the work, then is one
    // step of its own that the views show.
    void anAnswerDuringAWorkOnTheBooksWaitsForIt() {
        auto gate = answerQuotesWhenReleased();
        frame->BtUpdate->click();
        double rateMeanwhile = 0;
        // The answer is released and given its chance to arrive while the work is still running.
        // The rate read at that moment must still be 1.0, and the download must still count as
        // running afterwards.
        runImportLike(*book.doc, [&] {
            gate->release();
            deliverOtherWorkers();
            rateMeanwhile = rate(book.euro, book.dollar);
        });
        QCOMPARE(rateMeanwhile, 1.0);
        QVERIFY(frame->IsDownloading());
        QTRY_VERIFY(!frame->IsDownloading());
        QCOMPARE(rate(book.euro, book.dollar), 1.25);
        settle();
        QCOMPARE(notifications, 1);
        // 0.8 is the sample's own USD to EUR quote, the inverse of the 1.25 checked above.
        QCOMPARE(frame->RateText(*rowOf(book.dollar)),
                 book.doc->FormatMoney(0.8, book.euro, moxel::Currencies::Symbol::kShown));
        // One step for the work and one for the download. A single undo takes the rate from 1.25
        // back to 1.0 and leaves the work's step in place.
        QCOMPARE(book.undoSteps(), size_t(2));
        QVERIFY(book.doc->storage->undo());
        QCOMPARE(rate(book.euro, book.dollar), 1.0);
        QCOMPARE(book.undoSteps(), size_t(1));  // the work's, whole
    }

    void anAnswerAfterThePanelIsGoneIsDropped() {
        auto gate = answerQuotesWhenReleased();
        frame->BtUpdate->click();
        // The gate opens only after this line, so a destructor that waited for the download would
        // hang here.
        frame.reset();
        gate->release();
        QVERIFY(kit::Worker::waitForIdle(5000));
        settle();
        QCOMPARE(rate(book.euro, book.dollar), 1.0);
        QCOMPARE(book.undoSteps(), size_t(0));
    }

    void readOnlyBooksStartNoDownload() {
        int asked = 0;
        CurrencyScreens::QuotesTransport = [&asked](MoxelCloud::TDownloadQuotesThread&) {
            ++asked;
        };
        book.doc->storage->setReadOnly(true);
        frame->BtUpdate->click();
        QVERIFY(!frame->IsDownloading());
        // Waiting for the worker first means a download started by mistake would have been counted
        // before asked is read.
        QVERIFY(kit::Worker::waitForIdle(5000));
        QCOMPARE(asked, 0);
        book.doc->storage->setReadOnly(false);
    }
};

// Supplies main() with the application object that widgets need. The .moc include below is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(CurrenciesFrameTest)
#include "CurrenciesFrameTest.moc"
