/*
 * Checks the drawing pieces in kit: charts, print jobs and the wrapping layout. The chart tests
 * fill a Chart after reset and then look at the Qt series and axes behind it, or emit the signals
 * of those series and watch what Chart reports. Where the picture itself matters, the chart is
 * shown and then painted into a TextRecorder, which tells the texts drawn and where they stand.
 * The last tests write a PDF and lay out labels without showing a window.
 */
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>
#include <optional>
#include <utility>

#include "kit/Chart.h"
#include "kit/FlowLayout.h"
#include "kit/PrintJob.h"
#include "kit/TestMode.h"
#include "kit/TextRecorder.h"

using kit::Chart;
using kit::ChartPoint;

// The chart, print and flow pieces that frames draw with.
class ChartTest : public QObject {
    Q_OBJECT

    static std::vector<ChartPoint> points() {
        // The x values equal the positions in the list, so a click near x = 2 should report index
        // 2. The fourth field is the mark shown on a pie slice, the third the caption.
        return {{0, 5, "Food", "5", QColor(Qt::red)},
                {1, 3, "Rent", "3", QColor(Qt::green)},
                {2, 7, "Fun", "7", QColor(Qt::blue)}};
    }

  private slots:
    void clicksReportSeriesAndPointIndex() {
        Chart chart;
        chart.reset(Qt::white, Qt::black);
        // Each add call returns the number of its series, counted from 0 after a reset. Clicks are
        // reported with the same number.
        QCOMPARE(chart.addPie(points()), 0);
        QCOMPARE(chart.addBars(points()), 1);
        QCOMPARE(
            chart.addLine("Balance", points(), Qt::black, 2, {.dashed = true, .markers = true}), 2);
        QSignalSpy clicks(&chart, &Chart::pointClicked);
        QSignalSpy doubles(&chart, &Chart::pointDoubleClicked);
        const auto series = chart.chart()->series();

        auto* pie = qobject_cast<QPieSeries*>(series[0]);
        // Emitting the signals of the Qt series stands in for the mouse, so the chart need not be
        // shown. The slice arrives as series 0, point 2.
        emit pie->slices()[2]->clicked();
        auto* bars = qobject_cast<QStackedBarSeries*>(series[1]);
        QCOMPARE(bars->barSets().size(), 3);  // one set per bar, each its own colour
        QCOMPARE(bars->barSets()[1]->color(), QColor(Qt::green));
        emit bars->barSets()[1]->clicked(1);
        auto* line = qobject_cast<QLineSeries*>(series[2]);
        // A line reports the place clicked, not a point, so the nearest x is chosen: 1.9 gives
        // point 2 and 0.2 gives point 0.
        emit line->clicked(QPointF(1.9, 6));
        emit line->doubleClicked(QPointF(0.2, 6));

        QCOMPARE(clicks.size(), 3);
        QCOMPARE(clicks[0], (QList<QVariant>{0, 2}));
        QCOMPARE(clicks[1], (QList<QVariant>{1, 1}));
        QCOMPARE(clicks[2], (QList<QVariant>{2, 2}));
        QCOMPARE(doubles[0], (QList<QVariant>{2, 0}));

        // After a reset the numbers start from 0 again, so numbers kept from before it no longer
        // refer to the same series.
        chart.reset(Qt::white, Qt::black);
        QVERIFY(chart.chart()->series().isEmpty());
        QCOMPARE(chart.addPie(points()), 0);
    }

    void pieSlicesShowTheirMarksOnly() {
        Chart chart;
        chart.reset(Qt::white, Qt::black);
        std::vector<ChartPoint> slices = points();
        slices[1].mark.clear();  // too small a share to be named
        chart.addPie(slices);
        auto* pie = qobject_cast<QPieSeries*>(chart.chart()->series().value(0));
        QVERIFY(pie);
        QCOMPARE(pie->count(), 3);
        const QString shown[] = {"5", "", "7"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(pie->slices()[i]->label(), shown[i]);
            // The slice without a mark stays in the pie with its value of 3; it just has no label.
            QCOMPARE(pie->slices()[i]->isLabelVisible(), !shown[i].isEmpty());
            QCOMPARE(pie->slices()[i]->value(), slices[static_cast<size_t>(i)].y);
        }
    }

    void stackedAreasRestOnTheOnesBefore() {
        Chart chart;
        chart.reset(Qt::white, Qt::black);
        chart.addStackedArea("a", points(), Qt::red, 50);
        chart.addStackedArea("b", points(), Qt::blue, 0);
        auto* second = qobject_cast<QAreaSeries*>(chart.chart()->series()[1]);
        // At x = 2 both areas have the value 7, so the second runs from 7 up to 14.
        QCOMPARE(second->lowerSeries()->at(2).y(), 7.0);
        QCOMPARE(second->upperSeries()->at(2).y(), 14.0);
        // The last argument of addStackedArea works as transparency: 0 gives a fully opaque fill.
        QCOMPARE(second->brush().color().alpha(), 255);
        QSignalSpy clicks(&chart, &Chart::pointClicked);
        // x = 1.2 lies nearest to point 1, and the area is found as series 1 although it consists
        // of two lines.
        emit second->clicked(QPointF(1.2, 3));
        QCOMPARE(clicks[0], (QList<QVariant>{1, 1}));
    }

    void linesAddedInABatchGetTheScaleOfAllOfThem() {
        // Returns the ends of the value axis once both lines are in, with or without a batch
        // around the two calls.
        auto range = [](bool batched) {
            Chart chart;
            chart.reset(Qt::white, Qt::black);
            {
                std::optional<Chart::RangeBatch> batch;
                // The optional lets the same code run both ways. A batch made here ends with the
                // inner block, and the scale must be up to date when the axis is read after it.
                if (batched)
                    batch.emplace(chart);
                // The first line has the lowest value and the second the highest, so the scale of
                // either alone would cut off the other.
                chart.addLine("low", {{0, -40, {}, {}, {}}, {1, 5, {}, {}, {}}}, Qt::red, 1, {});
                chart.addLine("high", {{0, 3, {}, {}, {}}, {1, 950, {}, {}, {}}}, Qt::blue, 1, {});
                if (batched) {
                    // Nothing applied while the batch lives.
                    auto* value =
                        qobject_cast<QValueAxis*>(chart.chart()->axes(Qt::Vertical).first());
                    // QVERIFY cannot leave a lambda that returns a value, so a scale applied too
                    // early is reported as 0 and 0. That can never equal the plain result, whose
                    // lower end is -40 or less.
                    if (value->max() >= 950)
                        return std::pair<double, double>{0, 0};
                }
            }
            auto* value = qobject_cast<QValueAxis*>(chart.chart()->axes(Qt::Vertical).first());
            return std::pair{value->min(), value->max()};
        };
        const auto plain = range(false);
        QVERIFY(plain.first <= -40);
        QVERIFY(plain.second >= 950);
        QCOMPARE(range(true), plain);
    }

    void aSparklineHasNoAxesAcrossResets() {
        Chart chart;
        // Set before the reset on purpose: the choice must hold for the axes made later.
        chart.setAxesVisible(false);
        chart.reset(Qt::white, Qt::black);
        chart.addStackedArea("a", points(), Qt::red, 50);
        // The axes still exist and are merely hidden. Without this check the loop below would also
        // pass on a chart that has none.
        QVERIFY(!chart.chart()->axes().isEmpty());
        for (QAbstractAxis* axis : chart.chart()->axes()) QVERIFY(!axis->isVisible());
        QCOMPARE(chart.chart()->margins(), QMargins());
        // The values 3 to 7 fill the height rather than sitting on a zero far below.
        auto* value = qobject_cast<QValueAxis*>(chart.chart()->axes(Qt::Vertical).first());
        QVERIFY(value->min() > 0);
        // Turned back on, the scales show with the usual margins.
        chart.setAxesVisible(true);
        for (QAbstractAxis* axis : chart.chart()->axes()) QVERIFY(axis->isVisible());
        // A fresh Chart supplies the usual margins, so the test does not depend on their numbers.
        QCOMPARE(chart.chart()->margins(), Chart().chart()->margins());
    }

    // However narrow the chart, the bars' captions it draws are whole: on one line where there
    // is room, on two where that fits, and else only every so many of them.
    void captionsOfBarsAreDrawnWhole_data() {
        QTest::addColumn<int>("bars");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("shown");  // captions drawn, 0: at least two but not all
        QTest::addColumn<bool>("twoLines");
        // The same six captions fit on one line at 1400 pixels and need two at 640. The 31 longer
        // ones do not all fit even at 1500, so some are left out there.
        QTest::newRow("six months, wide") << 6 << 1400 << 6 << false;
        QTest::newRow("six months, narrow") << 6 << 640 << 6 << true;
        QTest::newRow("a month of days") << 31 << 700 << 0 << true;
        QTest::newRow("a month of days on a wide screen") << 31 << 1500 << 0 << true;
    }
    void captionsOfBarsAreDrawnWhole() {
        QFETCH(int, bars);
        QFETCH(int, width);
        QFETCH(int, shown);
        QFETCH(bool, twoLines);
        Chart chart;
        chart.resize(width, 260);
        chart.reset(Qt::white, Qt::black);
        std::vector<ChartPoint> points;
        QStringList captions;
        for (int i = 0; i < bars; ++i) {
            // Six bars run from "July 2026" to "December 2026", and 31 bars from "December 1,
            // 2026" to "December 31, 2026". The C locale keeps the names, and with them the
            // widths, independent of the machine's language.
            captions << (bars == 6 ? QLocale::c().monthName(7 + i) + QStringLiteral(" 2026")
                                   : QStringLiteral("December %1, 2026").arg(i + 1));
            points.push_back({double(i), double(100 + i), captions.back(), QString(), {}});
        }
        chart.addBars(points);
        chart.show();
        // The layout follows the real window size, so the chart has to be on screen and its
        // pending events handled before it is painted for the recorder.
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QCoreApplication::processEvents();
        kit::TextRecorder recorder(chart.size());
        // The cast picks QWidget::render, which paints onto a device, over a render of the same
        // name further down the class tree.
        static_cast<QWidget&>(chart).render(&recorder);  // as the window paints it
        int drawn = 0;
        bool broken = false;
        for (const auto& text : recorder.texts()) {
            // Three dots would mean that a caption was shortened to fit.
            QVERIFY2(!text.text.contains(QStringLiteral("...")), qPrintable(text.text));
            QVERIFY2(text.drawn.left() >= 0 && text.drawn.right() <= width, qPrintable(text.text));
            if (captions.contains(text.text))
                ++drawn;
            // The added space makes sure the break fell between words: "December 1," counts as the
            // first line of "December 1, 2026", but "December 1" is no start of "December 12,
            // 2026". The second line, "2026", starts no caption, so a broken caption is counted
            // once.
            for (const QString& caption : captions)
                if (caption.startsWith(text.text + u' ') && caption != text.text) {
                    ++drawn;  // the first line of a caption broken in two
                    broken = true;
                }
        }
        QCOMPARE(broken, twoLines);
        // How many captions are skipped depends on the font, so for 0 the test asks just that some
        // are drawn and some left out.
        if (shown)
            QCOMPARE(drawn, shown);
        else
            QVERIFY2(drawn >= 2 && drawn < bars, qPrintable(QString::number(drawn)));
    }

    // The value axis reads as amounts: whole figures without a spurious ".0" when its steps are
    // whole, as many decimals as a step needs when they are not (never two labels alike).
    void valueAxisLabelsShowTheDecimalsOfTheirStep_data() {
        QTest::addColumn<double>("top");
        // The number of digits expected after the point in the axis labels; 0 means no point
        // either.
        QTest::addColumn<int>("decimals");
        QTest::newRow("thousands") << 2000.0 << 0;
        QTest::newRow("a few units") << 7.0 << 0;
        QTest::newRow("tenths") << 0.9 << 1;
        QTest::newRow("hundredths") << 0.09 << 2;
    }
    void valueAxisLabelsShowTheDecimalsOfTheirStep() {
        QFETCH(double, top);
        QFETCH(int, decimals);
        Chart chart;
        chart.resize(600, 400);
        chart.reset(Qt::white, Qt::black);
        // The marks are empty and the captions are words, so the numbers found in the painted
        // texts are those of the axis.
        chart.addBars({{0, top / 3, "Food", "", {}}, {1, top, "Rent", "", {}}});
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QCoreApplication::processEvents();
        kit::TextRecorder recorder(chart.size());
        static_cast<QWidget&>(chart).render(&recorder);
        QStringList labels;
        // Group 2 holds the digits after the point: "0.25" gives two of them, while "2000" leaves
        // the group empty and counts as none. Texts such as "Rent" do not match and are passed
        // over.
        const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.([0-9]+))?$"));
        for (const auto& text : recorder.texts())
            if (const auto match = number.match(text.text); match.hasMatch()) {
                labels << text.text;
                QVERIFY2(match.captured(2).size() == decimals, qPrintable(text.text));
            }
        // With no labels found, the checks in the loop would have passed without testing anything.
        QVERIFY2(labels.size() >= 3, qPrintable(labels.join(u'|')));
        // Too few decimals would show up as repeats: 0.02 and 0.04 both read "0.0" with one
        // decimal.
        QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
    }

    void aChartIsSavedAsPng() {
        QTemporaryDir dir;
        Chart chart;
        chart.resize(400, 300);
        chart.reset(Qt::white, Qt::black);
        chart.addBars(points());
        const QString path = dir.filePath("chart.png");
        QVERIFY(chart.saveBitmap(path));
        const QImage image(path);
        // The picture has the size of the widget, even though the chart was never shown.
        QCOMPARE(image.size(), QSize(400, 300));
        QVERIFY(!chart.saveBitmap(dir.filePath("missing/chart.png")));
    }

    void aPrintJobWritesThePdfItWasGiven() {
        QTemporaryDir dir;
        const QString pdf = dir.filePath("out.pdf");
        // Has to come before the job is made, as it sets where the next job writes; no printer is
        // needed then.
        kit::PrintJob::setNextOutputFile(pdf);
        {
            // The job lives in a block of its own so that it is finished, and the PDF complete on
            // disk, before the file is opened below.
            auto job = kit::PrintJob::toDefaultPrinter(nullptr);
            QVERIFY(job);
            job->painter().drawText(QPoint(100, 100), "page 1");
            job->newPage();
            job->painter().drawText(QPoint(100, 100), "page 2");
        }
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Looks at the signature a PDF starts with, not at the pages.
        QVERIFY(file.read(5) == "%PDF-");
    }

    void theFlowWrapsAndKeepsItsOrder() {
        QWidget panel;
        auto* flow = new kit::FlowLayout(&panel, 4);
        std::vector<QLabel*> chips;
        for (int i = 0; i < 5; ++i) {
            auto* chip = new QLabel(QString("chip %1").arg(i));
            chip->setFixedSize(90, 20);
            flow->addWidget(chip);
            chips.push_back(chip);
        }
        // Two chips and the gap take 90 + 4 + 90 = 184 of the 200 pixels, and a third would need
        // 278. Five chips therefore make three rows.
        QCOMPARE(flow->heightForWidth(200), 20 + 4 + 20 + 4 + 20);  // two a row
        // All five take 5 * 90 + 4 * 4 = 466 pixels and fit in one row.
        QCOMPARE(flow->heightForWidth(1000), 20);
        flow->setGeometry(QRect(0, 0, 200, 100));
        // The third chip opens the second row, below a row of 20 pixels and a gap of 4.
        QCOMPARE(chips[2]->geometry().topLeft(), QPoint(0, 24));
        flow->removeWidget(chips[1]);
        chips[1]->deleteLater();  // gone from the order at once, before the event loop runs
        QCOMPARE(flow->widgets(), (QList<QWidget*>{chips[0], chips[2], chips[3], chips[4]}));
    }
};

QTEST_MAIN(ChartTest)
#include "ChartTest.moc"
