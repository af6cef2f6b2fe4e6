/*
 * Turns report values into what a page shows: colours, percentage texts with arrows, period
 * captions and the days that chart points stand on. The functions keep no state between calls, and
 * the caller passes in the percentage formatting. A change is worked out in two ways:
 * PreviousChange leaves the colour to ChangeColor, while PnlPercentCell settles number, arrow and
 * colour together.
 */
#include "ui/reports/ReportPageCells.h"

#include <QLocale>
#include <array>
#include <cmath>

#include "base/DayTime.h"
#include "kit/Theme.h"
#include "reports/Reports.h"
#include "services/IntervalCaption.h"
#include "services/Localization.h"

namespace ReportPage {

namespace {

// The first twelve rows' colours, 0xBBGGRR.
constexpr std::array<TColor, 12> kPalette = {0xC78D05, 0x32B450, 0x1B56ED, 0x00EFED,
                                             0xE5CB24, 0x72E564, 0x5596FF, 0x63F2FF,
                                             0xFFDEB2, 0xC4F96A, 0xA9CAFE, 0xB0F8FE};
constexpr TColor kOtherColor = 0x888888;

QString Arrow(Direction direction) {
    switch (direction) {
        case Direction::kUp:
            return QStringLiteral("▲ ");
        case Direction::kDown:
            return QStringLiteral("▼ ");
        case Direction::kNone:
            break;
    }
    return {};
}

Direction DirectionOf(double value) {
    return value > 0 ? Direction::kUp : value < 0 ? Direction::kDown : Direction::kNone;
}

}  // namespace

TColor RowColor(int64_t rowId, int position) {
    // Tested before the palette, so that id 0 stays grey even in the first place of the list. A
    // position of -1 falls through to the colour by id.
    if (rowId == 0)
        return kOtherColor;
    if (position >= 0 && position < static_cast<int>(kPalette.size()))
        return kPalette[static_cast<size_t>(position)];
    return Utils::ChartColor(rowId);
}

Change PreviousChange(double current, double previous, const PercentFormat& percent) {
    Change change{percent(0), Direction::kNone};
    // A change from 0 has no percentage, so another value gives the infinity sign with an arrow by
    // its own sign; 0 to 0 keeps the zero set above.
    if (previous == 0) {
        if (current != 0) {
            change.text = QStringLiteral("∞");
            change.direction = DirectionOf(current);
        }
    } else {
        // Dividing by the absolute value keeps the direction of the move for negative amounts:
        // from -200 to -300 gives -0.5, so the arrow points down beside 50 percent.
        const double c = (current - previous) / std::abs(previous);
        change.text = percent(std::abs(c) * 100);
        change.direction = DirectionOf(c);
    }
    change.text = Arrow(change.direction) + change.text + u'%';
    return change;
}

TColor ChangeColor(Direction direction, const ChangeContext& context) {
    if (direction == Direction::kNone)
        return Utils::DimTextColor();
    const bool riseIsBad = context.cashFlowReport
                               ? context.rowKind == moxel::RowKind::kExpensesGroup
                               : context.expensesKind;
    // A fall in spending gives false != true, hence the positive colour; a rise in spending gives
    // true != true, hence the negative one.
    const bool good = (direction == Direction::kUp) != riseIsBad;
    return good ? Utils::PositiveColor() : Utils::NegativeColor();
}

QString PnlPercent::Shown() const {
    return Arrow(direction) + number + u'%';
}

QString PnlPercent::Exported() const {
    return (direction == Direction::kDown ? QStringLiteral("-") : QStringLiteral("+")) + number +
           u'%';
}

PnlPercent PnlPercentCell(double older, double newer, int64_t rowKind,
                          const PercentFormat& percent) {
    // A group row holding negative amounts turns the arrow: its amounts shrink as they grow.
    const bool turned =
        (older < 0 || newer < 0) && rowKind < 0 && rowKind != moxel::ReportRow::kTotal;
    const auto directionOf = [turned](double sign) {
        if (sign > 0)
            return turned ? Direction::kDown : Direction::kUp;
        if (sign < 0)
            return turned ? Direction::kUp : Direction::kDown;
        return Direction::kNone;
    };
    PnlPercent cell;
    double sign = 0;
    if (older != 0) {
        // Both forms measure the move against the size of the older value. From -100 to -150 the
        // ratio is -0.5, which picks the negative colour; on a group row the arrow is turned and
        // points up all the same.
        const double ratio = older > 0 ? (newer - older) / older : (older - newer) / older;
        cell.number = percent(std::abs(ratio) * 100);
        sign = ratio;
    } else {
        // NaN is neither above nor below zero and would get no arrow, so it is counted as a rise.
        sign = std::isnan(newer) ? 1 : newer;
        cell.number = newer != 0 ? QStringLiteral("∞") : percent(0);
    }
    cell.direction = directionOf(sign);
    cell.color = cell.direction == Direction::kNone ? Utils::DimTextColor()
                 : sign > 0                         ? Utils::PositiveColor()
                                                    : Utils::NegativeColor();
    return cell;
}

QString PeriodLabel(int periodKind, int32_t day, int firstDayOfWeek) {
    const moxel::DayTime date(day, 0);
    switch (periodKind) {
        case moxel::Reports::kWeek: {
            // Adding 7 keeps the remainder from staying negative: weekday 0 with weeks starting on
            // 1 gives -1 and then 6, so the week began six days earlier.
            const int back = ((moxel::DayTime::weekday(date) - firstDayOfWeek) % 7 + 7) % 7;
            return Utils::FormatInterval(moxel::DayTime(day - back, 0),
                                         moxel::DayTime(day - back + 6, 0));
        }
        case moxel::Reports::kMonth: {
            const int year = moxel::DayTime::year(date), month = moxel::DayTime::month(date);
            const auto first = moxel::DayTime::fromDate(static_cast<uint16_t>(year),
                                                        static_cast<uint16_t>(month), 1);
            // Day 0 of the following month stands for the last day of this one, so no month
            // lengths are needed here.
            const auto last = moxel::DayTime::fromDate(static_cast<uint16_t>(year),
                                                       static_cast<uint16_t>(month + 1), 0);
            return Utils::FormatInterval(first, last);
        }
        case moxel::Reports::kQuarter:
            return QStringLiteral("Q%1 %2")
                .arg(moxel::DayTime::quarter(date) + 1)
                .arg(moxel::DayTime::year(date));
        case moxel::Reports::kYear:
            return QString::number(moxel::DayTime::year(date));
        default:
            return Utils::FormatInterval(date, date);
    }
}

std::vector<PeriodPoint> PeriodPoints(int32_t firstDay, int32_t lastDay, int periodKind,
                                      int firstDayOfWeek) {
    std::vector<PeriodPoint> points;
    // The 64-bit counter can step past lastDay even if that is the largest 32-bit value. By month,
    // 15 January to 10 March gives points on 15 January, 1 February and 1 March.
    for (int64_t d = firstDay; d <= lastDay; ++d) {
        const auto day = static_cast<int32_t>(d);
        const int key = moxel::Reports::periodKeyOf(periodKind, day, firstDayOfWeek);
        if (points.empty() || points.back().key != key)
            points.push_back({day, key});
    }
    return points;
}

QString PnlPeriodCaption(int periodKind, int key) {
    // Rounds down where plain division rounds towards zero: key -1 by months becomes year -1 and
    // month 11, not year 0 and month -1.
    const auto floorDiv = [](int a, int b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); };
    switch (periodKind) {
        case moxel::Reports::kMonth: {
            // A month key is year * 12 plus the month from 0: 24290 gives year 2024 and month 2,
            // whose name is text 102.
            const int year = floorDiv(key, 12), month = key - year * 12;
            QString name = Localization::Translate(QStringLiteral("PnLReport"),
                                                   static_cast<uint32_t>(100 + month), QString());
            return name + u' ' + QString::number(year);
        }
        case moxel::Reports::kQuarter: {
            const int year = floorDiv(key, 4);
            return QStringLiteral("Q%1 %2").arg(key - year * 4 + 1).arg(year);
        }
        default:
            return QString::number(key);
    }
}

}  // namespace ReportPage
