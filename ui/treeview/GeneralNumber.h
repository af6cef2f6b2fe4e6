#pragma once

// Numbers as the amount editor and the calculator show them: at most 15 significant digits, no
// trailing zeros, the user's decimal separator; scientific only below 0.00001 or from 15 integer
// digits on ("1.5E-6", "1E15").

#include <QChar>
#include <QString>

QString FloatToStr(double value, QChar decimalSeparator);
QString FloatToStr(double value);  // with the locale's separator
