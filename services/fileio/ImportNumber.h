#pragma once

#include <string_view>

namespace moxel {

// An amount of an imported file, or why it does not read.
struct ImportNumber {
    double value = 0.0;
    // Empty when the text read; else the reason, as a message shows it.
    std::string_view problem;
    bool ok() const { return problem.empty(); }
};

// An amount as a bank file writes it: a plain decimal with an optional sign ("-" or "+" before
// it, or "-" after it), digits, at most one decimal separator (the given character) and
// optional grouping of the integer part in threes by one kind of mark (the other of "." and ",",
// a blank, a no-break space or an apostrophe); in parentheses it is negative, "(12.00)", when
// `parentheses` allows it. A short currency text may stand before or after it ("$20",
// "12,00 EUR"). Anything else is reported, and so is a number with more than 15 significant
// digits, which an amount cannot hold exactly: "NaN", "1e309", "1,2,3.4.5" never read.
ImportNumber parseImportNumber(std::string_view text, char decimalSeparator,
                               bool parentheses = true);

// An OFX amount: the decimal mark is known from the text itself, a "." or "," followed by one or
// two digits at its end; with three or more digits after it, only the separator the user gave
// makes it the decimal mark. OFX amounts carry no grouping, no currency text, no parentheses.
ImportNumber parseOfxAmount(std::string_view text, char decimalSeparator);

}  // namespace moxel
