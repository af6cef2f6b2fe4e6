#pragma once

// The collection of currencies (type 1084) and of the dated exchange rates (type 1083),
// registered under collection id 1003. It keeps no list of its own: every listing asks the store.
// Readers holding the store's read lock may call the reading operations from any thread; the
// decimals and rate caches are filled under the collection's own mutex. defaultCurrency
// remembers its choice in the logged-in user and is for the main thread; chosenDefaultCurrency
// answers the same without writing.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "accounts/Currency.h"
#include "accounts/ExchangeRates.h"
#include "store/Settings.h"
#include "store/Storage.h"

namespace moxel {

class Node;
class Settings;

class Currencies : public Storage::Interface {
  public:
    // from currency -> to currency -> rate
    using RateTable = std::map<int64_t, std::map<int64_t, double>>;

    // The settings hold the number formatter and the database settings; never empty.
    Currencies(std::shared_ptr<Storage> storage, std::shared_ptr<Settings> settings);
    const std::shared_ptr<Settings>& settings() const { return settings_; }

    Storage::EntryPtr createEntry(const Storage::BlockPtr& block) override;
    std::vector<EntryTypeCode> entryTypes() const override;
    void onChanged(EntryTypeCode type, int64_t id) override;

    // The new id; 0 when the store refuses.
    int64_t add(const Currency& currency);
    bool update(const Currency& currency);
    // False for a currency that does not exist or is not removable.
    bool remove(int64_t id);
    // A copy of the stored currency, removed ones included; a default currency with id 0 when
    // there is none.
    Currency get(int64_t id) const;
    std::shared_ptr<Currency> findCurrency(int64_t id) const;
    // The currencies the current user may view and that are not removed, ascending id.
    std::vector<std::shared_ptr<Currency>> list() const;
    // A root row (kind 0, id 0) whose children are the listed currencies sorted by name: the
    // favourites, every currency with Shown::kAll, and the one with selectedId. Never empty: with
    // nothing to list it holds one blank currency's row with id 0.
    enum class Shown { kFavourites, kAll };
    std::shared_ptr<Node> sortedList(Shown shown, int64_t selectedId) const;
    // The current user's default currency; when it has none, the favourite that sorts first is
    // chosen and remembered in the in-memory user (0 when there is no favourite). 0 when the
    // store has no user logged in.
    int64_t defaultCurrency();
    // What defaultCurrency answers, without remembering it anywhere.
    int64_t chosenDefaultCurrency() const;
    // The currency's decimals; 2 for an id without a currency.
    int decimals(int64_t id);
    // The amount rounded to the currency's decimals (an amount that rounds to zero shows as 0)
    // and formatted by the database's number formatter, with the currency's symbol joined before
    // or after it when asked. Empty while the database has no formatter.
    enum class Symbol { kLeftOut, kShown };
    std::string formatAmount(double amount, int64_t currencyId, Symbol symbol);
    // The same for a currency the caller holds, with the formatter it names; reads no collection,
    // so that a caller formatting many amounts looks each currency up once.
    static std::string formatAmount(const Settings::IFormatter& formatter, double amount,
                                    const Currency& currency, Symbol symbol);

    // Exchange rates.
    // Units of toCurrency for one unit of fromCurrency on a date (today unless historical rates
    // are on or the exact date is asked for): the latest rate recorded on or before it. A pair
    // never recorded converts at 1.0; no cross rate through a third currency is made.
    enum class RateDate { kBySetting, kExact };
    double getRate(int64_t fromCurrency, int64_t toCurrency, int32_t date, RateDate rateDate);
    // Whether getRate finds a recorded rate for the pair (equal currencies always have one):
    // the 1.0 of a pair never recorded is no rate, and a figure converted with it must say so.
    bool hasRate(int64_t fromCurrency, int64_t toCurrency, int32_t date, RateDate rateDate);
    // A bit that stands for a currency some figure was converted from without a rate: a figure
    // over many rows ORs its rows' bits, and a view names the currencies back from them. Bits
    // are handed out as first asked for and kept for the collection's life; the last bit stands
    // for every currency after the first kMissingRateBits - 1. Any thread.
    static constexpr int kMissingRateBits = 32;
    uint32_t missingRateBit(int64_t currency);
    // The currencies the bits stand for, in the order their bits were handed out.
    std::vector<int64_t> missingRateCurrencies(uint32_t bits) const;
    // Records a rate for a date and stores that date's entry as the current user. False for equal
    // currencies, a rate not above 0, a date on which no rates entry can be kept (dateTakesRates)
    // and when the store refuses.
    bool setRate(int64_t fromCurrency, int64_t toCurrency, double rate, int32_t date);
    // Whether a rates entry can be stored under this date. Its id is the date and its version key
    // -|date|, so days -3 to 3 would take the place of the built-in user, the settings or id 0,
    // and a day whose key another entry already holds (day -d against day d) would overwrite it.
    bool dateTakesRates(int32_t date) const;
    // A copy of the date's entry, or a new empty one with the date as its id.
    ExchangeRates ratesOfDate(int32_t date) const;
    std::shared_ptr<ExchangeRates> findRates(int64_t id) const;
    // The rates entries the current user may view and that are not removed, ascending date.
    std::vector<std::shared_ptr<ExchangeRates>> listRates() const;

    // Currency documents from the cloud client (their shape is described in CurrencyJson.cpp).
    // Callers open an undoable action first.
    // Adds the listed currencies the database lacks (hidden, not removable) and takes the code,
    // type and a symbol still equal to the code for those it has; elements that do not qualify
    // are skipped. All or nothing: false, with nothing stored, when the text is not JSON or the
    // store would refuse one of the changes; true otherwise.
    bool importJson(const std::string& text);
    // Records the quotes between favourite currencies as the rates of a date, as the current
    // user. True when that date's entry was stored; false for a date that cannot take rates, when
    // the store refuses, and when there was no usable quote for a date without an entry.
    bool mergeJson(const nlohmann::json& quotes, int32_t date);

    // A copy of the database setting "Use historical rates in calculations", kept in step with
    // the settings entry; the login sets it too, since loading a file notifies nobody.
    uint8_t useHistoricalRates = 0;

  private:
    // The currencies sortedList shows, in its order.
    std::vector<std::shared_ptr<Currency>> listedCurrencies(Shown shown,
                                                            int64_t selectedId) const;
    void buildRateCache();
    // The recorded rate getRate takes, null when there is none.
    // REQUIRES: cacheMutex_ held.
    const double* findRate(int64_t fromCurrency, int64_t toCurrency, int32_t date,
                           RateDate rateDate);
    uint8_t storedUseHistoricalRates() const;

    std::mutex cacheMutex_;  // guards the two caches
    mutable std::mutex missingMutex_;   // guards missingRate_
    std::vector<int64_t> missingRate_;  // by bit, in the order handed out
    std::shared_ptr<Settings> settings_;
    std::map<int64_t, int> DecimalsCache;
    // date -> every rate known on or before it; empty until a lookup needs it.
    std::map<int32_t, RateTable> RateCache;
};

// The collection registered under id 1003; empty when none is, or it is of another class.
std::shared_ptr<Currencies> GetCurrenciesInterface(const Storage& storage);

}  // namespace moxel
