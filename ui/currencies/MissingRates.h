#pragma once

// Figures converted between currencies without a recorded rate: the model counts such a pair at
// 1.0, which a figure must not pass off as a rate. These find the pairs behind a figure and give
// the sign and the hint that mark it. Main thread only.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>

class TDocument;
namespace moxel {
class Node;
}

namespace MissingRates {

// The pairs ("JPY → EUR", by currency code) that the account rows' balances were converted with
// without a rate, by row: each row's own conversions of its children and those below them. The
// root's list (key: the root) ends with its conversion into `displayCurrency`. A balance of 0
// needs no rate.
std::map<const moxel::Node*, QStringList> OfAccountRows(TDocument& document,
                                                        const moxel::Node& root,
                                                        int64_t displayCurrency);

// "from → to" by the currencies' codes (their names where they have none).
QString PairName(TDocument& document, int64_t fromCurrency, int64_t toCurrency);
// The sign before a figure converted without some rate.
QString Sign();
// What the sign means, naming the pairs; empty for none.
QString Hint(const QStringList& pairs);
// What a table shows for a rate that is not known, and its hint.
QString NoRateText();
QString NoRateHint(TDocument& document, int64_t fromCurrency, int64_t toCurrency);

}  // namespace MissingRates
