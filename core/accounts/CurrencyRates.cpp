// The exchange-rate members of the currencies collection.

#include <algorithm>
#include <cmath>

#include "accounts/Currencies.h"
#include "base/DayTime.h"

namespace moxel {

namespace {

// The fixed entries -1 to -3 keep their header versions under keys -1 to -3, and id 0 is no id.
constexpr int64_t kReservedRateDays = 3;

}  // namespace

// Rates live in the entry's header version, so a date is refused when its header key already holds
// another entry's version. A free key, or one holding this same date's rates, is accepted.
bool Currencies::dateTakesRates(int32_t date) const {
    const int64_t id = date;
    if (Storage::contentKey(id) <= kReservedRateDays) return false;
    auto held = storage_->versions().find(Storage::headerKey(id));
    if (held == storage_->versions().end()) return true;
    return held->second->entryType() == EntryType::kExchangeRates && held->second->entryId() == id;
}

ExchangeRates Currencies::ratesOfDate(int32_t date) const {
    if (auto stored = findRates(date)) return *stored;
    ExchangeRates fresh;
    fresh.setId(date);
    return fresh;
}

std::shared_ptr<ExchangeRates> Currencies::findRates(int64_t id) const {
    return std::dynamic_pointer_cast<ExchangeRates>(
        storage_->getEntry(EntryType::kExchangeRates, id));
}

std::vector<std::shared_ptr<ExchangeRates>> Currencies::listRates() const {
    std::vector<std::shared_ptr<ExchangeRates>> list;
    for (const auto& entry :
         storage_->listEntries(EntryType::kExchangeRates, storage_->actingUser())) {
        if (auto rates = std::dynamic_pointer_cast<ExchangeRates>(entry)) {
            list.push_back(std::move(rates));
        }
    }
    return list;
}

bool Currencies::setRate(int64_t fromCurrency, int64_t toCurrency, double rate, int32_t date) {
    if (fromCurrency == toCurrency || !(rate > 0.0)) return false;
    if (!dateTakesRates(date)) return false;
    ExchangeRates entry = ratesOfDate(date);
    entry.putRate(fromCurrency, toCurrency, rate);
    // putRate has just written both directions; this keeps the one at or above 1. Setting A to B
    // at 0.8 stores only B to A at 1.25, and buildRateCache derives the 0.8 again.
    entry.normalizeDirections();
    return storage_->updateEntry(entry);
}

// Each date's table starts as a copy of the one before, so it keeps the latest rate of pairs that
// date does not list. With A to B at 2 on day 100 and only C to B on day 105, day 105 still has A
// to B at 2. This relies on listRates giving the dates in ascending order.
void Currencies::buildRateCache() {
    RateTable running;
    for (const auto& entry : listRates()) {
        RateTable& table = RateCache[static_cast<int32_t>(entry->id())];
        table = running;
        for (const RateRecord& r : entry->rates) {
            // A record that is no rate (from a damaged or foreign file) would spread an infinite
            // or negative price to every amount converted with it.
            if (!(r.rate > 0.0) || !std::isfinite(r.rate)) continue;
            table[r.fromCurrency][r.toCurrency] = r.rate;
            // A stored pair may be listed in one direction only, so the reverse is derived here: 4
            // gives 0.25.
            table[r.toCurrency][r.fromCurrency] =
                static_cast<double>(1.0L / static_cast<long double>(r.rate));
        }
        running = table;
    }
}

double Currencies::getRate(int64_t fromCurrency, int64_t toCurrency, int32_t date,
                           RateDate rateDate) {
    if (fromCurrency == toCurrency) return 1.0;
    std::lock_guard<std::mutex> guard(cacheMutex_);
    const double* rate = findRate(fromCurrency, toCurrency, date, rateDate);
    // A missing rate also gives 1.0; hasRate tells it from a recorded 1.0.
    return rate ? *rate : 1.0;
}

uint32_t Currencies::missingRateBit(int64_t currency) {
    std::lock_guard<std::mutex> hold(missingMutex_);
    auto it = std::find(missingRate_.begin(), missingRate_.end(), currency);
    // Taken before the push_back, which may invalidate the iterator; for a new currency it is the
    // position about to be filled.
    size_t index = static_cast<size_t>(it - missingRate_.begin());
    if (it == missingRate_.end())
        missingRate_.push_back(currency);
    index = std::min<size_t>(index, kMissingRateBits - 1);
    return uint32_t{1} << index;
}

std::vector<int64_t> Currencies::missingRateCurrencies(uint32_t bits) const {
    std::lock_guard<std::mutex> hold(missingMutex_);
    std::vector<int64_t> found;
    for (size_t i = 0; i < missingRate_.size(); ++i) {
        // The last bit is shared by every currency from that index on, so when it is set all of
        // them are returned, whichever one set it.
        const size_t bit = std::min<size_t>(i, kMissingRateBits - 1);
        if ((bits >> bit) & 1U)
            found.push_back(missingRate_[i]);
    }
    return found;
}

bool Currencies::hasRate(int64_t fromCurrency, int64_t toCurrency, int32_t date,
                         RateDate rateDate) {
    if (fromCurrency == toCurrency) return true;
    std::lock_guard<std::mutex> guard(cacheMutex_);
    return findRate(fromCurrency, toCurrency, date, rateDate) != nullptr;
}

// REQUIRES: cacheMutex_ is held, since this may fill RateCache and returns a pointer into it.
const double* Currencies::findRate(int64_t fromCurrency, int64_t toCurrency, int32_t date,
                                   RateDate rateDate) {
    if (useHistoricalRates == 0 && rateDate == RateDate::kBySetting) date = DayTime::today();
    if (RateCache.empty()) buildRateCache();
    // Steps back from the first later date to the latest one not after the date asked for: with
    // tables for 100 and 105, date 103 uses 100, and 99 has none.
    auto atDate = RateCache.upper_bound(date);
    if (atDate == RateCache.begin()) return nullptr;
    --atDate;
    const RateTable& table = atDate->second;
    auto from = table.find(fromCurrency);
    if (from == table.end()) return nullptr;
    auto to = from->second.find(toCurrency);
    return to == from->second.end() ? nullptr : &to->second;
}

}  // namespace moxel
