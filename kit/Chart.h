#pragma once

#include <QColor>
#include <QString>
#include <QtCharts/QChartView>
#include <vector>

class QAbstractSeries;
class QCategoryAxis;

namespace kit {

struct ChartPoint {
    double x = 0, y = 0;
    QString label, mark;  // label: the category or slice name; mark: the text shown at the point
    QColor color;
};

// A chart of pies, bars, lines and stacked areas on Qt Charts. Series are numbered in the order
// they were added since the last reset; clicks report that number and the point's index.
// Main thread only.
class Chart : public QChartView {
    Q_OBJECT

  public:
    explicit Chart(QWidget* parent = nullptr);

    // Removes every series and axis and sets the colours.
    void reset(QColor background, QColor text);
    int addPie(const std::vector<ChartPoint>& points);
    // One bar per point, each in its own colour: Qt gives a bar set one colour, so each bar is a
    // set of its own, stacked on an otherwise empty category.
    int addBars(const std::vector<ChartPoint>& points);
    // Bars side by side per category, one set (one colour) per row of values; a click reports
    // the category's index.
    struct BarRow {
        QString name;
        QColor color;
        std::vector<double> values;
    };
    int addBarGroups(const QStringList& categories, const std::vector<BarRow>& rows);
    // Lines and areas added after this read their x values as days since 1970-01-01 and show
    // dates in local time along the bottom (until the next reset).
    void setDateAxis(bool on) { dateAxis_ = on; }
    // A chart too small for scales (a sparkline) draws its series without axes, grid or
    // margins; kept across resets.
    void setAxesVisible(bool on);
    // How a line is drawn: dashed or solid, with or without a marker at each point.
    struct LineStyle {
        bool dashed = false;
        bool markers = false;
    };
    int addLine(const QString& name, const std::vector<ChartPoint>& points, QColor color,
                double pen, const LineStyle& style);
    // Stacked on the areas added before it since the last reset (Qt has no stacked areas: the
    // lower edge is the sum of the earlier ones).
    int addStackedArea(const QString& name, const std::vector<ChartPoint>& points, QColor color,
                       int transparency);
    // The chart as a picture, its format by the file's suffix; false when it cannot be written.
    bool saveBitmap(const QString& path);

    int seriesCount() const { return series_; }

    // While one lives, the lines and areas added widen the value axis once, when it ends: every
    // widening redraws each series added before it, and a chart of twenty long lines took a
    // second to build.
    class RangeBatch {
      public:
        explicit RangeBatch(Chart& chart) : chart_(chart) { ++chart_.batches_; }
        ~RangeBatch() {
            if (--chart_.batches_ == 0)
                chart_.applyValueRange();
        }
        RangeBatch(const RangeBatch&) = delete;
        RangeBatch& operator=(const RangeBatch&) = delete;

      private:
        Chart& chart_;
    };

  signals:
    void pointClicked(int series, int point);
    void pointDoubleClicked(int series, int point);

  private:
    void attachAxes(QAbstractSeries* series, const QStringList& categories);
    // Shows the categories' captions whole in the room the plot gives them: on one line where
    // they fit, else broken into two lines at their last space, and where even that is too wide
    // only every so many of them.
    void fitCategoryLabels();
    // The index of the point nearest to `at` along x.
    static int nearest(const std::vector<double>& xs, double at);

    int series_ = 0;
    bool dateAxis_ = false;
    bool axesVisible_ = true;
    QMargins defaultMargins_;
    qreal defaultLayoutMargins_ = 0;
    qreal defaultRoundness_ = 0;
    QColor text_;
    QCategoryAxis* categoryAxis_ = nullptr;
    QStringList categories_;
    int labelStep_ = 0;  // 0: the captions are not laid out yet
    bool labelLines_ = false;
    // Lines and areas share the value axis: its range takes in every one of them.
    void widenValueAxis(double low, double high);
    void applyValueRange();
    int batches_ = 0;
    std::vector<double> stackTop_;
    bool valueRange_ = false;
    double valueLow_ = 0, valueHigh_ = 0;  // the upper edge of the areas stacked so far, by point
};

}  // namespace kit
