// The exchange-rate table over a real book: the empty diagonal, decimals by the rate's size,
// a past date's rates, shared column widths, rates typed in place, and downloads for the picked
// date (the cloud is a fake exchange), also one whose window closed before the answer.

#include <QApplication>
#include <QDateEdit>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "../WorkMeanwhile.h"
#include "CurrencyFixture.h"
#include "Typist.h"
#include "base/DayTime.h"
#include "kit/ButtonedEdit.h"
#include "kit/IniFile.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/Theme.h"
#include "services/AppSettings.h"
#include "ui/currencies/ExchangeRatesForm.h"
#include "ui/treeview/AmountEditLink.h"

using moxel::Node;

// Each test gets its own book: init() opens it and cleanup() closes it, also when a test has
// failed. The tests drive the real window through run() and find cells by currency id, never by a
// fixed position. What is shown is read with cell() and what is stored with rate(), so a test can
// tell a display error from a storage error.
class ExchangeRatesFormTest : public QObject {
    Q_OBJECT
    CurrencyBook book;

    // Plays one opening of the window from start to end; the window is a local and is destroyed
    // when this returns. A failed QVERIFY or QCOMPARE inside `play` leaves only that lambda, so
    // the test goes on after run(). Checks that follow must not rely on the lambda having reached
    // its end.
    void run(std::function<void(TFormExchangeRates&)> play) {
        TFormExchangeRates window(nullptr);
        // The handler has to be in place before Execute, which would otherwise wait for a user. It
        // stands for one dialog, so each run() sets it again.
        kit::setNextModalHandler([&](QDialog& dialog) {
            play(static_cast<TFormExchangeRates&>(dialog));
            return int(QDialog::Rejected);
        });
        window.Execute(book.doc);
    }
    // Looks the row up by id at each call, so no Node pointer has to be kept across an edit or a
    // change of date.
    static Node* rowOf(TFormExchangeRates& w, int64_t id) {
        return w.TreeView->nodes().row(w.TreeView->nodes().indexOfId(id));
    }
    // The column of a currency: the columns follow the rows.
    static int columnOf(TFormExchangeRates& w, int64_t id) {
        // Column 0 holds the names, hence the + 1: the currency in row 2 has its rates in column
        // 3.
        return w.TreeView->nodes().indexOfId(id).row() + 1;
    }
    QString cell(TFormExchangeRates& w, int64_t from, int64_t to) {
        return w.CellText(*rowOf(w, from), columnOf(w, to));
    }
    // Begins an action of its own for each rate. The tests that count undo steps therefore set no
    // rates through it.
    void setRate(int64_t from, int64_t to, double rate, int32_t day) {
        book.doc->storage->beginAction(moxel::kActionEdit);
        QVERIFY(book.doc->currencies->setRate(from, to, rate, day));
    }
    // Asks for the exact day, where the table falls back on an earlier one. The tests read 1.0
    // from here as "nothing recorded for that day", so the rates they store differ from 1.
    double rate(int64_t from, int64_t to, int32_t day) {
        return book.doc->currencies->getRate(from, to, day, moxel::Currencies::RateDate::kExact);
    }

  private slots:
    // The resources are static so that they outlive this function and serve all the tests of the
    // program.
    void initTestCase() { static TFormResources resources; }
    void init() { book.open(); }
    void cleanup() { book.close(); }

    void decimalsFollowTheRateAndTheDiagonalIsEmpty() {
        // The small rate gets the larger of the two counts and the others the smaller: 0.0123 with
        // 2 and 4 gives 4, 81.3 gives 2. A rate of exactly 1 is not small, so 1.0 with 0 and 2
        // gives 0.
        QCOMPARE(TFormExchangeRates::RateDecimals(0.0123, 2, 4), 4);
        QCOMPARE(TFormExchangeRates::RateDecimals(81.3, 2, 4), 2);
        QCOMPARE(TFormExchangeRates::RateDecimals(1.0, 0, 2), 0);
        const int32_t today = moxel::DayTime::today();
        // Only yen to dollar is recorded. The opposite cell has to come from the inverse, 1 /
        // 0.0123 or about 81.3, while euro to dollar has nothing to derive from.
        setRate(book.yen, book.dollar, 0.0123, today);
        run([&](TFormExchangeRates& w) {
            QCOMPARE(w.TreeView->nodes().rowCount(), 3);
            // Three currencies and the column of names.
            QCOMPARE(w.TreeView->columns().count(), 4);
            for (int64_t id : {book.euro, book.dollar, book.yen}) {
                QVERIFY(cell(w, id, id).isEmpty());
                // The cell of a currency against itself must refuse an edit as well as look empty;
                // otherwise a rate from a currency to itself could be typed.
                QVERIFY(!w.TreeView->edit(*rowOf(w, id), columnOf(w, id)));
            }
            QCOMPARE(cell(w, book.yen, book.dollar), book.doc->FormatNumber(0.0123, 0, 2));
            QCOMPARE(cell(w, book.dollar, book.yen), book.doc->FormatNumber(1 / 0.0123, 0, 0));
            // A pair never recorded is shown as such, not as a rate of 1, and its hint names it.
            QCOMPARE(cell(w, book.euro, book.dollar), QString("no rate"));
            // The hint hook takes a column's tag, not its index, so the index is translated first.
            QCOMPARE(w.TreeView->hooks().hint(*rowOf(w, book.euro),
                                              w.TreeView->columns().tagOf(columnOf(w, book.dollar))),
                     QString("No exchange rate is known for EUR \u2192 USD: counted as 1 here."));
            QCOMPARE(w.CellText(*rowOf(w, book.euro), 0), QString("Euro"));
        });
    }

    void aPastDatesRatesAreShown() {
        const int32_t today = moxel::DayTime::today();
        // Two rates 30 days apart leave a gap in which only the older one applies; the dates
        // picked below fall inside it or at its end.
        setRate(book.euro, book.dollar, 1.1, today - 30);
        setRate(book.euro, book.dollar, 1.2, today);
        run([&](TFormExchangeRates& w) {
            // The window opens on the last day it allows, so the steps below count back from
            // today.
            QCOMPARE(w.EdDate->maximumDate(), w.EdDate->date());
            QCOMPARE(cell(w, book.euro, book.dollar), QString("1.2"));
            // Ten days back no rate was recorded on the day itself. The one from 30 days back is
            // the latest before it, so 1.1 is shown and not the later 1.2.
            w.EdDate->setDate(w.EdDate->date().addDays(-10));
            QCOMPARE(cell(w, book.euro, book.dollar), QString("1.1"));
            // Ten days back plus 100 would be 90 days ahead; the editor holds the date at its
            // maximum, which brings back today's 1.2.
            w.EdDate->setDate(w.EdDate->date().addDays(100));  // never past today
            QCOMPARE(cell(w, book.euro, book.dollar), QString("1.2"));
        });
    }

    // A date typed whole in the locale's short form, left with one Tab, shows that day's rates.
    void aDateTypedWholeShowsItsRates() {
        const int32_t today = moxel::DayTime::today();
        setRate(book.euro, book.dollar, 1.1, today - 30);
        setRate(book.euro, book.dollar, 1.2, today);
        run([&](TFormExchangeRates& w) {
            w.show();
            w.activateWindow();
            // Key clicks go to the application's focus widget, and there is none to rely on until
            // the window is active.
            QVERIFY(QTest::qWaitForWindowActive(&w));
            w.EdDate->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.EdDate));
            // Twenty days back lies between the two recorded rates, so 1.1 shows that the typed
            // date was taken up.
            const QDate past = w.EdDate->date().addDays(-20);
            for (const QChar c : past.toString(Qt::ISODate))
                QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(w.EdDate->date(), past);
            // A Qt date editor can use Tab to step between day, month and year. Here one Tab has
            // to leave the field altogether.
            QVERIFY(QApplication::focusWidget() != w.EdDate);
            QCOMPARE(cell(w, book.euro, book.dollar), QString("1.1"));
        });
    }

    void currencyColumnsShareOneWidth() {
        run([&](TFormExchangeRates& w) {
            // The stored widths, or what the names and rates take where that is more.
            QCOMPARE(w.TreeView->header()->sectionSize(0), 150);
            QVERIFY(w.TreeView->header()->sectionSize(1) >= 100);
            for (int c = 2; c < 4; ++c)
                QCOMPARE(w.TreeView->header()->sectionSize(c), w.TreeView->header()->sectionSize(1));
            // Resizing any one currency column has to carry the others along: column 2 is set to
            // 130, and 1 and 3 follow. The name column keeps its 150, and the next resize shows
            // the same independence the other way round.
            w.TreeView->header()->resizeSection(2, 130);
            for (int c = 1; c < 4; ++c) QCOMPARE(w.TreeView->header()->sectionSize(c), 130);
            QCOMPARE(w.TreeView->header()->sectionSize(0), 150);
            w.TreeView->header()->resizeSection(0, 170);
            QCOMPARE(w.TreeView->header()->sectionSize(1), 130);
        });
        // A second window on the same book shows that both widths outlived the first: 170 for the
        // names, and 130 in column 3, which was never resized directly.
        run([&](TFormExchangeRates& w) {
            QCOMPARE(w.TreeView->header()->sectionSize(0), 170);
            QCOMPARE(w.TreeView->header()->sectionSize(3), 130);
        });
    }

    // The window opens as wide as its table needs, the same at every opening, and keeps a
    // width the user chose.
    void theWindowTakesItsTablesWidthAndKeepsTheUsersWidth() {
        std::vector<int> widths;
        int least = 0;
        // Opens the window once and records its width. With `chosen` set, the wait for the table
        // to fit is left out, because a width the user chose may be narrower than the table.
        const auto open = [&](bool chosen) {
            run([&](TFormExchangeRates& w) {
                w.show();
                QVERIFY(QTest::qWaitForWindowExposed(&w));
                if (!chosen)
                    QTRY_VERIFY2(w.TreeView->header()->length() <= w.TreeView->viewport()->width(),
                             qPrintable(QStringLiteral("table %1 in a view %2 wide, window %3")
                                            .arg(w.TreeView->header()->length())
                                            .arg(w.TreeView->viewport()->width())
                                            .arg(w.width())));
                widths.push_back(w.width());
                // The least width is read from the live window, since it is needed after the
                // window is gone.
                least = w.minimumWidth();
            });
        };
        open(false);
        open(false);
        // A failed check inside open() skips the push_back without ending the test, so the count
        // is checked before widths[1] is read.
        QCOMPARE(widths.size(), size_t(2));
        QCOMPARE(widths[1], widths[0]);
        QVERIFY2(widths[0] < 700, "three currencies take less than a default window");
        // Writing the setting stands in for a user's resize. 750 is above the 700 that the fitted
        // width stays under, so the result can't be mistaken for a fitted one.
        AppSettings::GetIniFile().writeInt(u"ExchangeRatesWindow", u"windowWidth", 750);
        open(true);
        QCOMPARE(widths.back(), 750);
        // A narrow choice is bounded from below: with a least width of 480 the window would open
        // at 480, with 400 at 450.
        AppSettings::GetIniFile().writeInt(u"ExchangeRatesWindow", u"windowWidth", 450);
        open(true);
        // Or the least the window takes, where that is more.
        QCOMPARE(widths.back(), std::max(450, least));
    }

    // The table shows whole, with no scroll bar, at the default size and at font size 11, in
    // the light and the dark scheme.
    void theTableFitsAtEachSizeAndScheme_data() {
        QTest::addColumn<int>("font");
        QTest::addColumn<bool>("dark");
        QTest::newRow("default size, light") << 0 << false;
        QTest::newRow("default size, dark") << 0 << true;
        QTest::newRow("font size 11, light") << 11 << false;
        QTest::newRow("font size 11, dark") << 11 << true;
    }
    void theTableFitsAtEachSizeAndScheme() {
        QFETCH(int, font);
        QFETCH(bool, dark);
        // A font of 0 in the data rows means that the setting is left alone.
        if (font)
            AppSettings::SetFontSize(AppSettings::GetIniFile(), font);
        AppSettings::ApplyStyle(dark);
        run([&](TFormExchangeRates& w) {
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // The layout may still settle after the window is exposed, so the condition is polled
            // rather than checked once.
            QTRY_VERIFY2(w.TreeView->header()->length() <= w.TreeView->viewport()->width() &&
                             !w.TreeView->horizontalScrollBar()->isVisible(),
                         qPrintable(QStringLiteral("table %1 in a view %2 wide, window %3")
                                        .arg(w.TreeView->header()->length())
                                        .arg(w.TreeView->viewport()->width())
                                        .arg(w.width())));
        });
        // The style applies to the whole application, so the light one is put back for later
        // tests. This line is reached even when the check in the lambda fails, as that failure
        // leaves only the lambda.
        AppSettings::ApplyStyle(false);
    }

    // A width the window took for its table is no choice of the user's: opened again at a
    // larger font, the window takes what the table then needs.
    void aWidthFittedToTheTableFollowsALargerFont() {
        const auto open = [&] {
            run([&](TFormExchangeRates& w) {
                w.show();
                QVERIFY(QTest::qWaitForWindowExposed(&w));
                QTRY_VERIFY2(w.TreeView->header()->length() <= w.TreeView->viewport()->width(),
                             qPrintable(QStringLiteral("table %1 in a view %2 wide, window %3")
                                            .arg(w.TreeView->header()->length())
                                            .arg(w.TreeView->viewport()->width())
                                            .arg(w.width())));
            });
        };
        // If the width of one opening were kept as the user's choice, the wider table at size 11
        // or 14 would no longer fit and the wait in the next opening would run out.
        open();
        AppSettings::SetFontSize(AppSettings::GetIniFile(), 11);
        open();
        AppSettings::SetFontSize(AppSettings::GetIniFile(), 14);
        open();
    }

    void aRateTypedInPlaceIsStoredOnThePickedDateAndZeroRefused() {
        run([&](TFormExchangeRates& w) {
            w.EdDate->setDate(w.EdDate->date().addDays(-5));
            const int32_t day = w.PickedDay();
            // Zero goes first, so the second pass also shows that the cell can be edited again
            // after a refusal.
            for (const char* typed : {"0", "1.3"}) {
                QVERIFY(w.TreeView->edit(*rowOf(w, book.euro), columnOf(w, book.dollar)));
                auto* link = dynamic_cast<TAmountEditLink*>(w.TreeView->editLink());
                QVERIFY(link);
                link->Edit()->setText(typed);
                // Ending the edit with 0 raises a message box, so its answer must be queued before
                // endEdit(). None is queued for 1.3, which is accepted without a message.
                if (QString(typed) == "0")
                    kit::MessageBox::setNextAnswer(kit::Ok);
                QVERIFY(w.TreeView->endEdit());
            }
            // Two edits but one step: the refused zero left nothing to undo.
            QCOMPARE(book.undoSteps(), size_t(1));
            QCOMPARE(rate(book.euro, book.dollar, day), 1.3);
            // The day before the picked one stays without a rate, so the value was not spread
            // backwards.
            QCOMPARE(rate(book.euro, book.dollar, day - 1), 1.0);
            QCOMPARE(cell(w, book.euro, book.dollar), QString("1.3"));
        });
    }

    // The rates take the keyboard: F2, Return or a typed figure open the focused cell, Tab
    // moves on to the next, Escape leaves the cell.
    void theRatesTakeTheKeyboard() {
        run([&](TFormExchangeRates& w) {
            w.show();
            w.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w));
            // Sends the key to whatever has the focus at that moment, the table or the editor open
            // in it, as a real keyboard would.
            const auto key = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
            const auto editedColumn = [&w] {
                return w.TreeView->isEditing() ? w.TreeView->editLink()->column() : -1;
            };
            auto& model = w.TreeView->nodes();
            const int64_t first = model.row(model.index(0, 0))->id;
            const int64_t second = model.row(model.index(1, 0))->id;
            const int64_t third = model.row(model.index(2, 0))->id;
            const int32_t day = w.PickedDay();
            // Kept to show at the end that the editor opened by Tab and left with Escape stored
            // nothing.
            const double before = rate(first, third, day);
            w.TreeView->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.TreeView));
            // Row 0 has its empty cell in column 1, so the second currency's column is the first
            // that can be edited there.
            w.TreeView->setCurrentIndex(model.index(0, columnOf(w, second)));
            for (const Qt::Key opener : {Qt::Key_F2, Qt::Key_Return, Qt::Key_7}) {
                key(opener);
                QCOMPARE(editedColumn(), columnOf(w, second));
                key(Qt::Key_Escape);
                QCOMPARE(editedColumn(), -1);
            }
            // The first figure opens the editor and must also land in it: if it only opened the
            // cell, the text would be .5 and not 1.5.
            for (const Qt::Key typed : {Qt::Key_1, Qt::Key_Period, Qt::Key_5}) key(typed);
            key(Qt::Key_Tab);
            QCOMPARE(rate(first, second, day), 1.5);
            // Tab does two things at once: it stores 1.5 and opens the next cell of the row,
            // column 3.
            QCOMPARE(editedColumn(), columnOf(w, third));
            key(Qt::Key_Escape);
            QCOMPARE(editedColumn(), -1);
            QCOMPARE(rate(first, third, day), before);
        });
    }

    // Every rate is reached by keys alone: Home and Down to a currency, Right and Left across
    // the rate columns (past the name), and F2, Return or a figure open the cell reached; the
    // focused cell stays where it was after a rate is stored.
    void everyRateIsReachedByKeysAlone() {
        run([&](TFormExchangeRates& w) {
            w.show();
            w.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w));
            auto& model = w.TreeView->nodes();
            const int64_t first = model.row(model.index(0, 0))->id;
            const int64_t second = model.row(model.index(1, 0))->id;
            const int32_t day = w.PickedDay();
            w.TreeView->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.TreeView));
            const auto edited = [&w] {
                return w.TreeView->isEditing() ? w.TreeView->editLink()->column() : -1;
            };
            QVERIFY(typist::stroke(Qt::Key_Home));
            QVERIFY(typist::stroke(Qt::Key_Right));
            QVERIFY(typist::stroke(Qt::Key_Right));
            QCOMPARE(model.row(w.TreeView->currentIndex())->id, first);
            // The two strokes of Right have to end on column 2, past the row's own empty cell in
            // column 1.
            QCOMPARE(w.TreeView->currentIndex().column(), columnOf(w, second));
            for (const Qt::Key opener : {Qt::Key_F2, Qt::Key_Return}) {
                QVERIFY(typist::stroke(opener));
                QCOMPARE(edited(), columnOf(w, second));
                QVERIFY(typist::stroke(Qt::Key_Escape));
                QCOMPARE(edited(), -1);
            }
            QVERIFY(typist::type("1.5"));
            // Return stores the rate and leaves no editor open, unlike Tab, which opens the next
            // cell.
            QVERIFY(typist::stroke(Qt::Key_Return));
            QCOMPARE(rate(first, second, day), 1.5);
            QCOMPARE(edited(), -1);
            // On to the third currency's column and back down a row to the first's.
            QVERIFY(typist::stroke(Qt::Key_Right));
            // From column 3 of the first row the path goes down to the second row, then left over
            // its empty cell in column 2 to column 1. It arrives there only if storing the rate
            // left the focus on column 2.
            QVERIFY(typist::stroke(Qt::Key_Down));
            QVERIFY(typist::stroke(Qt::Key_Left));
            QVERIFY(typist::stroke(Qt::Key_Left));
            QCOMPARE(w.TreeView->currentIndex().column(), columnOf(w, first));
            QCOMPARE(model.row(w.TreeView->currentIndex())->id, second);
            QVERIFY(typist::type("2"));
            QVERIFY(typist::stroke(Qt::Key_Return));
            // The opposite direction holds the 2 that was typed, not 1 / 1.5 or about 0.67, the
            // inverse of the rate stored above.
            QCOMPARE(rate(second, first, day), 2.0);
        });
    }

    void aDownloadStoresThePickedDatesQuotes() {
        // The fake fills in the thread's status and quotes in place of a network call. It must be
        // set before the click that starts the download.
        CurrencyScreens::QuotesTransport = [](MoxelCloud::TDownloadQuotesThread& t) {
            t.HttpStatus = 200;
            t.Quotes = sampleQuotes();
        };
        run([&](TFormExchangeRates& w) {
            w.EdDate->setDate(w.EdDate->date().addDays(-3));
            w.BtDownload->click();
            // The click returns before the answer is in; this wait also runs the event loop
            // through which it arrives.
            QTRY_VERIFY(!w.IsDownloading());
            QCOMPARE(rate(book.euro, book.dollar, w.PickedDay()), 1.25);
            QCOMPARE(rate(book.euro, book.dollar, w.PickedDay() - 1), 1.0);
            QCOMPARE(cell(w, book.euro, book.dollar), QString("1.25"));
        });
        // All the quotes of one download make a single undo step.
        QCOMPARE(book.undoSteps(), size_t(1));
    }

    // An answer that arrives while a worker writes the books waits for the work.
    void anAnswerDuringAWorkOnTheBooksWaitsForIt() {
        // The gate holds the answer back until release(), so the test decides when it arrives.
        auto gate = answerQuotesWhenReleased();
        run([&](TFormExchangeRates& w) {
            w.BtDownload->click();
            double rateMeanwhile = 0;
            runImportLike(*book.doc, [&] {
                // The answer is let go and other workers' results are delivered while the work
                // still runs. The rate read next must still be the old 1.0.
                gate->release();
                deliverOtherWorkers();
                rateMeanwhile = rate(book.euro, book.dollar, w.PickedDay());
            });
            QCOMPARE(rateMeanwhile, 1.0);
            QTRY_VERIFY(!w.IsDownloading());
            QCOMPARE(rate(book.euro, book.dollar, w.PickedDay()), 1.25);
            QCOMPARE(cell(w, book.euro, book.dollar), QString("1.25"));
        });
        // One step belongs to the work and one to the quotes stored after it; the two must not
        // merge.
        QCOMPARE(book.undoSteps(), size_t(2));
    }

    void anAnswerAfterTheWindowClosedIsDropped() {
        auto gate = answerQuotesWhenReleased();
        // run() returns with the window destroyed and its request still open, so the answer
        // released next has no window to go to.
        run([&](TFormExchangeRates& w) { w.BtDownload->click(); });
        gate->release();
        QVERIFY(kit::Worker::waitForIdle(5000));
        // A late answer may still sit in the event queue. Without this call the checks below could
        // pass merely because it had not been delivered yet.
        QCoreApplication::processEvents();
        QCOMPARE(rate(book.euro, book.dollar, moxel::DayTime::today()), 1.0);
        QCOMPARE(book.undoSteps(), size_t(0));
    }
};

QTEST_MAIN(ExchangeRatesFormTest)
#include "ExchangeRatesFormTest.moc"
