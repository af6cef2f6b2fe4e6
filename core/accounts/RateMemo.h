#pragma once

// The rates one evaluation converts with into one target currency. A rate depends on the day
// only while historical rates are on; otherwise every day shares today's, looked up once per
// currency.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "accounts/Currencies.h"

namespace moxel {

class RateMemo {
  public:
    RateMemo(Currencies& currencies, int64_t target)
        : currencies_(currencies), target_(target), byDay_(currencies.useHistoricalRates != 0) {}
    RateMemo(const RateMemo&) = delete;
    RateMemo& operator=(const RateMemo&) = delete;

    double operator()(int64_t currency, int32_t day) { return rateOf(currency, day).value; }

    // The rate with whether one is recorded: a pair never recorded converts at 1.0, which a
    // figure made with it must not pass off as a rate.
    struct Rate {
        double value = 1.0;
        bool known = true;
        uint32_t missing = 0;  // the currency's Currencies::missingRateBit where not known
    };
    Rate rateOf(int64_t currency, int32_t day) {
        if (currency == target_)
            return {};
        const std::pair<int64_t, int32_t> key{currency, byDay_ ? day : 0};
        // Neighbouring transactions mostly share their day, and a book has few currencies: the
        // last rates asked for answer most questions.
        for (const Recent& recent : recent_) {
            if (recent.key == key)
                return recent.rate;
        }
        auto [it, fresh] = memo_.try_emplace(key);
        if (fresh) {
            it->second.value =
                currencies_.getRate(currency, target_, day, Currencies::RateDate::kBySetting);
            // Only a pair never recorded converts at exactly 1: a second look-up for the others
            // would double the cost of every day's rates when they change by day.
            it->second.known =
                it->second.value != 1.0 ||
                currencies_.hasRate(currency, target_, day, Currencies::RateDate::kBySetting);
            if (!it->second.known)
                it->second.missing = currencies_.missingRateBit(currency);
        }
        recent_[nextRecent_] = Recent{key, it->second};
        nextRecent_ = (nextRecent_ + 1) % recent_.size();
        return it->second;
    }

  private:
    Currencies& currencies_;
    int64_t target_;
    bool byDay_;
    struct Recent {
        std::pair<int64_t, int32_t> key{0, 0};  // no currency: counted at 1, unmarked as ever
        Rate rate;
    };
    std::map<std::pair<int64_t, int32_t>, Rate> memo_;
    std::array<Recent, 4> recent_{};
    size_t nextRecent_ = 0;
};

// The balances of a map the caller keeps (currency -> amount) in the target currency on a day.
// The day's rates are looked up once and kept beside their amounts, in the map's order, while
// the day and the map's currencies stay: with many currencies, looking each rate up again and
// walking the map for every row is most of a long walk. The map only grows and its values stay
// where they are (std::map's do), so an unchanged size means unchanged currencies.
class ConvertedBalances {
  public:
    ConvertedBalances(const std::map<int64_t, double>& balances, RateMemo& rate)
        : balances_(balances), rate_(rate) {}

    double operator()(int32_t day) {
        if (kept_.size() != balances_.size() || day != day_) {
            kept_.clear();
            for (const auto& [currency, amount] : balances_) {
                const RateMemo::Rate rate = rate_.rateOf(currency, day);
                kept_.push_back({rate.value, &amount, rate.missing});
            }
            day_ = day;
        }
        double balance = 0.0;
        missing_ = 0;
        for (const Kept& each : kept_) {
            balance += each.rate * *each.amount;
            // A balance of 0 needs no rate.
            if (*each.amount != 0.0)
                missing_ |= each.missing;
        }
        return balance;
    }
    // Whether the last balance converted some currency's amount without a recorded rate.
    bool withoutRate() const { return missing_ != 0; }
    // Those currencies' Currencies::missingRateBit.
    uint32_t missing() const { return missing_; }

  private:
    struct Kept {
        double rate;
        const double* amount;
        uint32_t missing;
    };
    const std::map<int64_t, double>& balances_;
    RateMemo& rate_;
    std::vector<Kept> kept_;
    int32_t day_ = 0;
    uint32_t missing_ = 0;
};

}  // namespace moxel
