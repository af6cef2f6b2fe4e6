#pragma once

// Numbers as the user reads and types them, in a locale's separators. Formatting works on the
// decimal value a double stands for (its shortest decimal text, cut to 15 significant digits), so
// that 1.005 shows as 1.01 with two decimals and what is shown parses back to the same value.

#include <QLocale>
#include <QString>
#include <string>

namespace Utils {

// FormatDecimal and FormatNumberText in UTF-8, with the locale's separators taken once: a long
// list formats a number per cell, and asking the locale each time cost more than the digits.
class DecimalFormat {
  public:
    explicit DecimalFormat(const QLocale& locale);

    std::string decimal(double value, int decimals) const;
    std::string number(double value, int leastDecimals, int greatestDecimals) const;

    // write's text by the decimal route alone, the definition its shortcut is held to.
    void writeByText(double value, int places, int drop, std::string& out) const;

  private:
    // Writes FormatDecimal's text to out, then drops up to `drop` trailing fraction zeros and a
    // decimal separator left without a fraction.
    void write(double value, int places, int drop, std::string& out) const;
    void write(double value, int places, int drop, std::string& out, bool byText) const;
    // Whether write's shortcut applies, with the magnitude scaled and rounded
    // (roundScaledHalfAwayFromZero).
    bool scaledFor(double value, int places, unsigned long long& scaled) const;
    // The shortcut: writes the text of the scaled value so that it ends at `end`, and returns
    // where it begins. REQUIRES: scaledFor gave `scaled`; kScaledRoom bytes before `end`.
    char* writeScaled(double value, unsigned long long scaled, int places, int drop,
                      char* end) const;

    static constexpr size_t kMostSeparatorBytes = 8;
    // At most 13 digits (below 10^12, and one for a carry), four separators, a point and a sign.
    static constexpr size_t kScaledRoom = 32 + 5 * kMostSeparatorBytes;

    std::string group_;
    std::string point_;
};

// |value| rounded half away from zero to `decimals` places, grouped by thousands, with a leading
// "-" for a negative value that does not round to zero ("-0.00" is never shown). Infinity and NaN
// give "INF", "-INF" and "NAN". decimals is clamped to 0..18.
QString FormatDecimal(double value, int decimals, const QLocale& locale);

// FormatDecimal with greatestDecimals places, then up to greatest - least trailing zeros removed
// and a decimal separator left at the end removed.
QString FormatNumberText(double value, int leastDecimals, int greatestDecimals,
                         const QLocale& locale);

// A number typed by the user: digits, "-" and the locale's decimal separator are kept; "," and "."
// are group separators (dropped) only where they are the locale's group separator and stand
// before exactly three digits, else decimal separators; everything else is dropped. Text that then
// does not form a number gives defaultValue.
double ParseNumber(const QString& text, double defaultValue, const QLocale& locale = QLocale());

// A number from an imported file: digits are kept, "-" only before any digit, `decimal` is the
// decimal separator, everything else is dropped. Text that does not form a number gives 0.
double ParseImportNumber(const QString& text, QChar decimal);

}  // namespace Utils
