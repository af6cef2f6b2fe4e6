/*
 * Holds one date's rates as a list of records and converts them to and from the packed bytes of a
 * header field. An edit takes two steps: putRate makes both directions of a pair agree, then
 * normalizeDirections reduces the list to its stored form. Writing does not normalize, so a caller
 * that edits must do so before storing the entry.
 */
#include "accounts/ExchangeRates.h"

#include <algorithm>
#include <string>

#include "format/Bytes.h"

namespace moxel {

void ExchangeRates::read(const Storage::Block& block) {
    Entry::read(block);
    rates = readRecords(block, kRatesField);
}

void ExchangeRates::writeHeader(Storage::Block& block) const {
    Entry::writeHeader(block);
    writeRecords(block, kRatesField, rates);
}

void ExchangeRates::putRate(int64_t fromCurrency, int64_t toCurrency, double rate) {
    const double inverse = 1.0 / rate;
    bool seenPair = false;
    bool seenReverse = false;
    // The loop runs on after a match, so repeated records of a pair all get the new rate.
    for (RateRecord& r : rates) {
        if (r.fromCurrency == fromCurrency && r.toCurrency == toCurrency) {
            r.rate = rate;
            seenPair = true;
        } else if (r.fromCurrency == toCurrency && r.toCurrency == fromCurrency) {
            r.rate = inverse;
            seenReverse = true;
        }
    }
    if (!seenPair) rates.push_back({fromCurrency, toCurrency, rate});
    if (!seenReverse) rates.push_back({toCurrency, fromCurrency, inverse});
}

void ExchangeRates::normalizeDirections() {
    // A reverse counts only if it will itself be kept. Were both directions listed below 1, say
    // 0.8 and 0.5, neither would be dropped for the other: they are turned round to 1.25 and 2.
    auto hasStoredReverse = [this](const RateRecord& r) {
        return std::any_of(rates.begin(), rates.end(), [&r](const RateRecord& other) {
            return other.fromCurrency == r.toCurrency && other.toCurrency == r.fromCurrency &&
                   other.rate >= 1.0;
        });
    };
    // Decide for every record against the list as it came in, then rebuild it in order.
    std::vector<RateRecord> kept;
    kept.reserve(rates.size());
    for (const RateRecord& r : rates) {
        if (!(r.rate < 1.0)) {
            kept.push_back(r);
        } else if (r.rate > 0.0 && !hasStoredReverse(r)) {
            // A lone record (an older file's) would otherwise take its pair with it.
            kept.push_back({r.toCurrency, r.fromCurrency, 1.0 / r.rate});
        }
    }
    rates = std::move(kept);
}

std::vector<RateRecord> ExchangeRates::readRecords(const Storage::Block& block, int32_t fieldId) {
    std::vector<RateRecord> records;
    auto it = block.fields.find(fieldId);
    if (it == block.fields.end()) return records;
    const std::string_view bytes = it->second;
    records.reserve(bytes.size() / kRecordSize);
    // Only whole records are read: 50 bytes give two records, and the last 2 bytes are left.
    for (size_t at = 0; at + kRecordSize <= bytes.size(); at += kRecordSize) {
        const char* p = bytes.data() + at;
        records.push_back({getI64(p), getI64(p + 8), moxel::getDouble(p + 16)});
    }
    return records;
}

void ExchangeRates::writeRecords(Storage::Block& block, int32_t fieldId,
                                 const std::vector<RateRecord>& records) {
    std::string bytes;
    bytes.reserve(records.size() * kRecordSize);
    for (const RateRecord& r : records) {
        // The order and widths must match the offsets 0, 8 and 16 in readRecords.
        putI64(bytes, r.fromCurrency);
        putI64(bytes, r.toCurrency);
        putDouble(bytes, r.rate);
    }
    block.fields[fieldId] = std::move(bytes);
}

}  // namespace moxel
