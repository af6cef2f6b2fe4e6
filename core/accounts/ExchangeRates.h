#pragma once

// The exchange rates of one date. The entry's id is the date's day number (days since
// 1970-01-01, sign-extended), so there is at most one entry per date. The rates travel in the
// header version, not in the content versions, and so stay out of the action log.
//
//   field 1085 := record*                     (no count; length = 24 x records)
//   record     := fromCurrency:i64 toCurrency:i64 rate:f64      (little-endian)
//
// A trailing group shorter than 24 bytes is ignored. Stored lists keep each pair once, in the
// direction whose rate is at least 1 (twice when it is exactly 1); older files may hold both
// directions, and readers accept any mix.

#include <cstdint>
#include <vector>

#include "store/Storage.h"

namespace moxel {

struct RateRecord {
    int64_t fromCurrency = 0;  // the currency that is priced
    int64_t toCurrency = 0;    // the currency the price is given in
    double rate = 0.0;         // units of toCurrency for one unit of fromCurrency

    bool operator==(const RateRecord&) const = default;
};

class ExchangeRates : public Storage::Entry {
  public:
    static constexpr int32_t kRatesField = 1085;
    static constexpr size_t kRecordSize = 24;

    ExchangeRates() = default;
    explicit ExchangeRates(const Storage::BlockPtr& block) { addVersion(block); }

    void read(const Storage::Block& block) override;
    void writeHeader(Storage::Block& block) const override;
    EntryTypeCode typeCode() const override { return EntryType::kExchangeRates; }

    // Sets the pair in both directions: every record of the pair gets rate, every record of the
    // reversed pair 1/rate, and whichever direction is missing is appended.
    // REQUIRES: rate > 0.
    void putRate(int64_t fromCurrency, int64_t toCurrency, double rate);

    // Brings the list into its stored form: a record below 1.0 whose reversed pair is listed too
    // is dropped; one that stands alone is turned round into its reverse, so no rate is lost.
    // Records that are no rate at all (not above 0) are dropped.
    void normalizeDirections();

    static std::vector<RateRecord> readRecords(const Storage::Block& block, int32_t fieldId);
    static void writeRecords(Storage::Block& block, int32_t fieldId,
                             const std::vector<RateRecord>& records);

    std::vector<RateRecord> rates;  // in insertion order
};

}  // namespace moxel
