/*
 * Formats a double in two steps: it is first rounded to 15 significant digits, then written in
 * plain or scientific form with needless zeros cut off.
 */
#include "ui/treeview/GeneralNumber.h"

#include <QLocale>
#include <cmath>

namespace {

QString trimZeros(QString text) {
    if (!text.contains('.'))
        return text;
    while (text.endsWith('0')) text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text;
}

}  // namespace

QString FloatToStr(double value, QChar decimalSeparator) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0");
    // Round to 15 significant digits first: the magnitude of the rounded value decides the form.
    const double rounded = QString::number(value, 'e', 14).toDouble();
    const double magnitude = std::fabs(rounded);
    QString text;
    // 999999999999999.9 has been rounded up to 1e15 by now and so comes out as "1E15".
    if (magnitude < 1e-5 || magnitude >= 1e15) {
        QString mantissa = QString::number(rounded, 'e', 14);
        const qsizetype e = mantissa.indexOf('e');
        // toInt drops a plus sign and leading zeros: "-06" becomes -6, giving "1.5E-6".
        const int exponent = mantissa.mid(e + 1).toInt();
        text = trimZeros(mantissa.left(e)) + 'E' + QString::number(exponent);
    } else {
        const int integerDigits = magnitude >= 1 ? int(std::floor(std::log10(magnitude))) + 1 : 0;
        // 1234.5 has 4 integer digits, so 11 decimals; 0.00123 gets 17, as its two zeros after the
        // point are not significant.
        int decimals = 15 - integerDigits;
        if (magnitude < 1)
            decimals = 15 - int(std::floor(std::log10(magnitude))) - 1;
        text = trimZeros(QString::number(rounded, 'f', std::max(0, decimals)));
    }
    if (text == "-0")
        text = "0";
    // The separator goes in last because trimZeros looks for a point.
    return text.replace('.', decimalSeparator);
}

QString FloatToStr(double value) {
    return FloatToStr(value, QLocale().decimalPoint().at(0));
}
