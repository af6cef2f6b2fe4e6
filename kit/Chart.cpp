/*
 * Draws pies, bars, lines and stacked areas in one Qt chart and turns clicks on them into a series
 * number and a point index. Each add method takes the next number, builds its Qt series and adds
 * it to the chart; all but the pie then go through attachAxes and widen a common value range,
 * which applyValueRange puts on the axis at once or when the last RangeBatch ends. Colours, the
 * date axis switch and axis visibility are read while a series is added, so they have to be set
 * before it, the date switch after reset, which clears it.
 */
#include "kit/Chart.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QLocale>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

namespace kit {

namespace {
constexpr int kMostDecimals = 6;
}  // namespace

Chart::Chart(QWidget* parent) : QChartView(parent) {
    setRenderHint(QPainter::Antialiasing);
    chart()->legend()->hide();
    // Margins and roundness are kept as Qt first set them, so that setAxesVisible can bring them
    // back after a sparkline. The layout's left margin stands for all four sides.
    defaultMargins_ = chart()->margins();
    qreal left = 0;
    chart()->layout()->getContentsMargins(&left, nullptr, nullptr, nullptr);
    defaultLayoutMargins_ = left;
    defaultRoundness_ = chart()->backgroundRoundness();
    // A new plot width changes how many captions fit, so they are laid out again each time.
    connect(chart(), &QChart::plotAreaChanged, this, [this] { fitCategoryLabels(); });
}

void Chart::reset(QColor background, QColor text) {
    chart()->removeAllSeries();
    // removeAxis hands the axis over to the caller, so it is deleted here; removeAllSeries deletes
    // the series itself.
    for (QAbstractAxis* axis : chart()->axes()) {
        chart()->removeAxis(axis);
        delete axis;
    }
    series_ = 0;
    categoryAxis_ = nullptr;
    categories_.clear();
    // No layout has step 0, so the next category axis gets its captions even if they fall out as
    // the last ones did.
    labelStep_ = 0;
    dateAxis_ = false;
    valueRange_ = false;
    stackTop_.clear();
    text_ = text;
    chart()->setBackgroundBrush(background);
    // The view's own brush covers what lies outside the chart's background, such as its rounded
    // corners.
    setBackgroundBrush(background);
    chart()->legend()->setLabelColor(text);
}

void Chart::setAxesVisible(bool on) {
    axesVisible_ = on;
    // Axes present now are switched here; those made later take axesVisible_ in attachAxes.
    for (QAbstractAxis* axis : chart()->axes()) axis->setVisible(on);
    chart()->setMargins(on ? defaultMargins_ : QMargins());
    chart()->layout()->setContentsMargins(on ? defaultLayoutMargins_ : 0, on ? defaultLayoutMargins_ : 0,
                                          on ? defaultLayoutMargins_ : 0, on ? defaultLayoutMargins_ : 0);
    chart()->setBackgroundRoundness(on ? defaultRoundness_ : 0);
}

// Returns -1 for an empty list. On a tie the earlier point wins: for 0, 10, 20 and a click at 15
// the answer is index 1.
int Chart::nearest(const std::vector<double>& xs, double at) {
    int best = -1;
    double distance = 0;
    for (size_t i = 0; i < xs.size(); ++i)
        if (best < 0 || std::abs(xs[i] - at) < distance) {
            best = static_cast<int>(i);
            distance = std::abs(xs[i] - at);
        }
    return best;
}

void Chart::attachAxes(QAbstractSeries* series, const QStringList& categories) {
    // Lines and areas share one pair of axes, so that their values read on one scale.
    if (categories.isEmpty()) {
        // This reuse holds for whatever pair is there, so a line added after bars lies on their
        // category axis and needs x values of 0, 1, 2 to meet them.
        const auto bottom = chart()->axes(Qt::Horizontal);
        const auto left = chart()->axes(Qt::Vertical);
        if (!bottom.isEmpty() && !left.isEmpty()) {
            series->attachAxis(bottom.first());
            series->attachAxis(left.first());
            return;
        }
    }
    QAbstractAxis* x = nullptr;
    if (!categories.isEmpty()) {
        // Bars stand at 0, 1, 2...; a category axis names only the positions it is given, so
        // that captions too wide for every bar can be shown for some of them, whole.
        auto* axis = new QCategoryAxis;
        axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        axis->setGridLineVisible(false);
        categoryAxis_ = axis;
        categories_ = categories;
        labelStep_ = 0;
        x = axis;
    } else if (dateAxis_) {
        auto* axis = new QDateTimeAxis;
        axis->setFormat(QLocale().dateFormat(QLocale::ShortFormat));
        x = axis;
    } else {
        x = new QValueAxis;
    }
    auto* y = new QValueAxis;
    for (QAbstractAxis* axis : {x, static_cast<QAbstractAxis*>(y)}) {
        axis->setLabelsColor(text_);
        axis->setLabelsFont(font());
        // Grid lines take the text colour at an alpha of 40 out of 255, so they stay faint on a
        // light or a dark background.
        axis->setGridLineColor(
            text_.isValid() ? QColor(text_.red(), text_.green(), text_.blue(), 40) : QColor());
        axis->setVisible(axesVisible_);
    }
    // Qt attaches a series to an axis only when both already belong to the chart, so callers add
    // the series first and the axes are added here before attaching.
    chart()->addAxis(x, Qt::AlignBottom);
    chart()->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    if (x == categoryAxis_) {
        // Half a position is left free on either side so that the outer bars are whole: three bars
        // give -0.5 to 2.5.
        categoryAxis_->setRange(-0.5, static_cast<double>(categories.size()) - 0.5);
        categoryAxis_->setStartValue(-0.5);
        fitCategoryLabels();
    }
}

void Chart::fitCategoryLabels() {
    if (!categoryAxis_ || categories_.isEmpty())
        return;
    // Before the chart is laid out the plot has no width; the plotAreaChanged signal brings the
    // call back once it has.
    const qreal room = chart()->plotArea().width();
    if (room <= 0)
        return;
    const QFontMetricsF metrics(categoryAxis_->labelsFont());
    // The widest caption decides for all of them, so that they share one layout. Broken at its
    // last space, "New York City" counts as the wider of "New York" and "City".
    qreal oneLine = 0, twoLines = 0;
    for (const QString& caption : categories_) {
        oneLine = std::max(oneLine, metrics.horizontalAdvance(caption));
        const qsizetype space = caption.lastIndexOf(u' ');
        twoLines = std::max(
            twoLines, space < 0 ? metrics.horizontalAdvance(caption)
                                : std::max(metrics.horizontalAdvance(caption.left(space)),
                                           metrics.horizontalAdvance(caption.mid(space + 1))));
    }
    // The axis gives each caption an equal share of its width, one more than it has captions,
    // less a padding on either side.
    constexpr qreal kPadding = 10;
    const int count = static_cast<int>(categories_.size());
    int step = 1;
    bool lines = false;
    // Tries every caption, then every second, every third and so on, and prefers one line to two
    // at each step. With a room of 400 and 9 captions, step 1 leaves 400 / 10 - 10 = 30 for each;
    // step 2 shows 5 and leaves about 56, enough for a caption 50 wide.
    for (;; ++step) {
        const int shown = (count + step - 1) / step;
        const qreal share = room / (shown + 1) - kPadding;
        if (oneLine <= share)
            break;
        if (twoLines <= share) {
            lines = true;
            break;
        }
        // At this step just the first caption is left, and it is shown even if it is too wide.
        if (step >= count)
            break;
    }
    // An unchanged layout leaves the labels alone, as this runs at every change of the plot area.
    if (step == labelStep_ && lines == labelLines_)
        return;
    labelStep_ = step;
    labelLines_ = lines;
    for (const QString& label : categoryAxis_->categoriesLabels()) categoryAxis_->remove(label);
    for (int i = 0; i < count; i += step) {
        // Captions are drawn as rich text.
        QString caption = categories_[i].toHtmlEscaped();
        if (lines)
            if (const qsizetype space = caption.lastIndexOf(u' '); space >= 0)
                caption = caption.left(space) + QStringLiteral("<br>") + caption.mid(space + 1);
        categoryAxis_->append(caption, i);
    }
    categoryAxis_->setRange(-0.5, count - 0.5);
}

// A date axis plots local midnight of the day: the day number as the axis reads it.
static double plotX(bool dateAxis, double x) {
    if (!dateAxis)
        return x;
    // The floor drops the time of day, also before 1970: 1.75 is 2 January 1970 and -0.5 is 31
    // December 1969. startOfDay uses local time, and the axis counts in milliseconds.
    const QDate date = QDate(1970, 1, 1).addDays(static_cast<qint64>(std::floor(x)));
    return static_cast<double>(date.startOfDay().toMSecsSinceEpoch());
}

int Chart::addPie(const std::vector<ChartPoint>& points) {
    const int index = series_++;
    auto* pie = new QPieSeries;
    for (const ChartPoint& point : points) {
        // A slice's text shows only as its mark (the legend is hidden); every slice lays its text
        // out twice, for its label and its legend entry, which on a pie of hundreds of slices is
        // much of the chart's making on the window thread.
        QPieSlice* slice = pie->append(point.mark, point.y);
        if (point.color.isValid())
            slice->setColor(point.color);
        slice->setLabelColor(text_);
        slice->setLabelVisible(!point.mark.isEmpty());
    }
    // Slices are appended in the order of the points, so a slice's place in the pie is its point's
    // index.
    connect(pie, &QPieSeries::clicked, this, [this, index, pie](QPieSlice* slice) {
        emit pointClicked(index, static_cast<int>(pie->slices().indexOf(slice)));
    });
    connect(pie, &QPieSeries::doubleClicked, this, [this, index, pie](QPieSlice* slice) {
        emit pointDoubleClicked(index, static_cast<int>(pie->slices().indexOf(slice)));
    });
    chart()->addSeries(pie);
    return index;
}

int Chart::addBars(const std::vector<ChartPoint>& points) {
    const int index = series_++;
    auto* bars = new QStackedBarSeries;
    QStringList categories;
    for (size_t i = 0; i < points.size(); ++i) {
        const ChartPoint& point = points[i];
        categories << point.label;
        auto* set = new QBarSet(point.mark);
        // Set i is zero except at category i: the values 5, 3, 2 become the sets (5, 0, 0), (0, 3,
        // 0) and (0, 0, 2), and stacking zeros leaves each bar at its own height.
        for (size_t j = 0; j < points.size(); ++j) *set << (i == j ? point.y : 0.0);
        if (point.color.isValid()) {
            set->setColor(point.color);
            set->setBorderColor(point.color);
        }
        set->setLabelColor(text_);
        // Each set belongs to one point, so the set's index is reported and the category index in
        // the signal is ignored.
        const int pointIndex = static_cast<int>(i);
        connect(set, &QBarSet::clicked, this,
                [this, index, pointIndex](int) { emit pointClicked(index, pointIndex); });
        connect(set, &QBarSet::doubleClicked, this,
                [this, index, pointIndex](int) { emit pointDoubleClicked(index, pointIndex); });
        bars->append(set);
    }
    bars->setBarWidth(0.8);
    chart()->addSeries(bars);
    attachAxes(bars, categories);
    // Bars grow from zero, so the range always takes it in: a lone -3 asks for -3 to 0.
    for (const ChartPoint& point : points)
        widenValueAxis(std::min(0.0, point.y), std::max(0.0, point.y));
    return index;
}

void Chart::widenValueAxis(double low, double high) {
    // The first range since the reset replaces the old bounds instead of joining them, as reset
    // clears just the flag.
    valueLow_ = valueRange_ ? std::min(valueLow_, low) : low;
    valueHigh_ = valueRange_ ? std::max(valueHigh_, high) : high;
    valueRange_ = true;
    if (batches_ == 0)
        applyValueRange();
}

void Chart::applyValueRange() {
    if (!valueRange_)
        return;
    const auto left = chart()->axes(Qt::Vertical);
    auto* axis = left.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(left.first());
    if (!axis)
        return;
    // A flat range gets a height of 1, so 5 to 5 becomes 5 to 6. applyNiceNumbers then rounds the
    // ends and changes the tick count, which is why the step is read after it.
    axis->setRange(valueLow_, valueHigh_ > valueLow_ ? valueHigh_ : valueLow_ + 1);
    axis->applyNiceNumbers();
    // Amounts: as many decimals as a step between two labels needs, none for whole steps (the
    // axis's own choice writes "2000.0").
    const double step = (axis->max() - axis->min()) / std::max(1, axis->tickCount() - 1);
    int decimals = 0;
    // Multiplies the step by ten until it is whole within a small tolerance: 2000 needs no
    // decimals, 0.25 goes through 2.5 to 25 and needs two. A step such as one third stops at
    // kMostDecimals.
    for (double scaled = step; decimals < kMostDecimals; scaled *= 10, ++decimals)
        if (std::abs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled))
            break;
    axis->setLabelFormat(QStringLiteral("%.") + QString::number(decimals) + u'f');
}

int Chart::addBarGroups(const QStringList& categories, const std::vector<BarRow>& rows) {
    const int index = series_++;
    auto* bars = new QBarSeries;
    for (const BarRow& row : rows) {
        auto* set = new QBarSet(row.name);
        for (double value : row.values) *set << value;
        if (row.color.isValid()) {
            set->setColor(row.color);
            set->setBorderColor(row.color);
        }
        // The signal gives the category's place within the set, the same for every row, so a click
        // does not tell which row was hit.
        connect(set, &QBarSet::clicked, this,
                [this, index](int at) { emit pointClicked(index, at); });
        connect(set, &QBarSet::doubleClicked, this,
                [this, index](int at) { emit pointDoubleClicked(index, at); });
        bars->append(set);
    }
    chart()->addSeries(bars);
    attachAxes(bars, categories);
    for (const BarRow& row : rows)
        for (double value : row.values) widenValueAxis(std::min(0.0, value), std::max(0.0, value));
    return index;
}

int Chart::addLine(const QString& name, const std::vector<ChartPoint>& points, QColor color,
                   double pen, const LineStyle& style) {
    const int index = series_++;
    auto* line = new QLineSeries;
    line->setName(name);
    // Kept in plot units (milliseconds on a date axis), since a click reports its place in those;
    // the handlers hold their own copies.
    std::vector<double> xs;
    for (const ChartPoint& point : points) {
        line->append(plotX(dateAxis_, point.x), point.y);
        xs.push_back(plotX(dateAxis_, point.x));
    }
    QPen stroke(color, pen);
    if (style.dashed)
        stroke.setStyle(Qt::DashLine);
    line->setPen(stroke);
    line->setPointsVisible(style.markers);
    connect(line, &QLineSeries::clicked, this, [this, index, xs](const QPointF& at) {
        emit pointClicked(index, nearest(xs, at.x()));
    });
    connect(line, &QLineSeries::doubleClicked, this, [this, index, xs](const QPointF& at) {
        emit pointDoubleClicked(index, nearest(xs, at.x()));
    });
    chart()->addSeries(line);
    attachAxes(line, {});
    // An empty line still takes a series number but leaves the value range alone.
    if (!points.empty()) {
        const auto [low, high] =
            std::minmax_element(points.begin(), points.end(),
                                [](const ChartPoint& a, const ChartPoint& b) { return a.y < b.y; });
        // The low end reaches down to zero: values from 20 to 50 ask for 0 to 50.
        widenValueAxis(std::min(0.0, low->y), high->y);
    }
    return index;
}

int Chart::addStackedArea(const QString& name, const std::vector<ChartPoint>& points, QColor color,
                          int transparency) {
    const int index = series_++;
    auto* upper = new QLineSeries;
    auto* lower = new QLineSeries;
    // Sums are kept by point index, not by x, so areas stacked on each other need the same x at
    // the same index. A longer area starts from zero at its extra points.
    stackTop_.resize(std::max(stackTop_.size(), points.size()), 0.0);
    std::vector<double> xs;
    for (size_t i = 0; i < points.size(); ++i) {
        const double x = plotX(dateAxis_, points[i].x);
        // The old sum is the lower edge and the new one the upper: after an area of 10, 20, one of
        // 5, 5 runs from 10, 20 to 15, 25.
        lower->append(x, stackTop_[i]);
        stackTop_[i] += points[i].y;
        upper->append(x, stackTop_[i]);
        xs.push_back(x);
    }
    auto* area = new QAreaSeries(upper, lower);
    // An area series does not own its two edge lines; as its children they are deleted with it.
    upper->setParent(area);
    lower->setParent(area);
    area->setName(name);
    QColor fill = color;
    // Transparency is in per cent, clamped to 0 to 100: 0 gives alpha 255, 30 gives 255 - 76 =
    // 179, 100 gives 0.
    fill.setAlpha(255 - std::clamp(transparency, 0, 100) * 255 / 100);
    area->setBrush(fill);
    area->setPen(QPen(color, 1));
    connect(area, &QAreaSeries::clicked, this, [this, index, xs](const QPointF& at) {
        emit pointClicked(index, nearest(xs, at.x()));
    });
    connect(area, &QAreaSeries::doubleClicked, this, [this, index, xs](const QPointF& at) {
        emit pointDoubleClicked(index, nearest(xs, at.x()));
    });
    chart()->addSeries(area);
    attachAxes(area, {});
    if (!stackTop_.empty()) {
        const auto [low, high] = std::minmax_element(stackTop_.begin(), stackTop_.end());
        // Without a scale to read, the chart spans its own lowest to highest value, so that a
        // balance that moves by a few per cent still shows its course.
        widenValueAxis(axesVisible_ ? std::min(0.0, *low) : *low, *high);
    }
    return index;
}

// The picture is the widget as it stands, at its present size.
bool Chart::saveBitmap(const QString& path) {
    return grab().save(path);
}

}  // namespace kit
