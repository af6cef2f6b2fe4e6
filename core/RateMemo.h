#pragma once

// The rates one evaluation converts with into one target currency. A rate depends on the day
// only while historical rates are on; otherwise every day shares today's, looked up once per
// currency.

#include <cstdint>
#include <map>
#include <utility>

#include "Currencies.h"

namespace moxel {

class RateMemo {
  public:
    RateMemo(Currencies& currencies, int64_t target)
        : currencies_(currencies), target_(target), byDay_(currencies.useHistoricalRates != 0) {}
    // It points into its own memo.
    RateMemo(const RateMemo&) = delete;
    RateMemo& operator=(const RateMemo&) = delete;

    double operator()(int64_t currency, int32_t day) {
        if (currency == target_)
            return 1.0;
        const std::pair<int64_t, int32_t> key{currency, byDay_ ? day : 0};
        // Neighbouring transactions mostly share their account and day.
        if (last_ != memo_.end() && last_->first == key)
            return last_->second;
        auto [it, fresh] = memo_.try_emplace(key, 1.0);
        if (fresh)
            it->second =
                currencies_.getRate(currency, target_, day, Currencies::RateDate::kBySetting);
        last_ = it;
        return it->second;
    }

  private:
    Currencies& currencies_;
    int64_t target_;
    bool byDay_;
    std::map<std::pair<int64_t, int32_t>, double> memo_;
    std::map<std::pair<int64_t, int32_t>, double>::iterator last_ = memo_.end();
};

}  // namespace moxel
