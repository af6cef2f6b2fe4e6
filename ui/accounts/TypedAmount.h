#pragma once

// An amount typed into the account editor or the reconciliation dialog. The shared parser skips
// every character that is no digit, so "1o0" would read as 10: here a text with anything but
// digits, signs, separators and spaces is no number at all. An empty text is 0.

#include <QLocale>
#include <QString>
#include <cmath>
#include <limits>

#include "services/NumberText.h"

inline bool ParseTypedAmount(const QString& text, double& value,
                             const QLocale& locale = QLocale()) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        value = 0.0;
        return true;
    }
    const QString decimal = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    for (const QChar c : trimmed)
        if (!c.isDigit() && !c.isSpace() && c != u'-' && c != u'+' && c != u'.' && c != u',' &&
            c != u'\'' && !decimal.contains(c) && !group.contains(c))
            return false;
    const double parsed = Utils::ParseNumber(trimmed, std::numeric_limits<double>::quiet_NaN(),
                                             locale);
    if (!std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}
