#pragma once

#include <QLocale>
#include <QString>

#include "base/DayTime.h"

namespace Utils {

// The caption of a period whose first and last days are both included: "March 5, 2024" for one
// moment, "March 2024", "Q2 2024" or "2024" for a whole month, quarter or year, else both short
// dates joined by " - ". Month names are translated texts.
QString FormatInterval(moxel::DayTime begin, moxel::DayTime end, const QLocale& locale = QLocale());

}  // namespace Utils
