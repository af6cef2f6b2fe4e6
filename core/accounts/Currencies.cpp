/*
 * Answers currency questions from the store's entries and turns amounts into text. The decimals
 * cache, the rate cache and the copy of the historical-rates setting are derived from stored
 * entries, and onChanged brings them back in step when one of those entries changes. Pick lists
 * flow from list through listedCurrencies, which sorts and filters, to sortedList, which wraps the
 * result in rows. The default currency is taken from those same rows, so it depends on their
 * order.
 */
#include "accounts/Currencies.h"

#include <algorithm>
#include <cassert>

#include "base/DecimalRounding.h"
#include "rows/Node.h"
#include "store/Settings.h"
#include "store/User.h"

namespace moxel {

namespace {

// Name order: the first differing byte decides, each taken as a signed 8-bit value (so a name
// that begins outside ASCII sorts first); a prefix goes before the longer name.
bool nameLess(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Whether plain char is signed depends on the platform, so the cast fixes one order for
        // all: byte 0xC3 becomes -61 and goes before 'A' at 65.
        const auto x = static_cast<signed char>(a[i]);
        const auto y = static_cast<signed char>(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

}  // namespace

Currencies::Currencies(std::shared_ptr<Storage> storage, std::shared_ptr<Settings> settings)
    : Interface(std::move(storage)), settings_(std::move(settings)) {
    // Must hold for the object's whole life: formatAmount and storedUseHistoricalRates dereference
    // settings_ without a test.
    assert(settings_);
}

Storage::EntryPtr Currencies::createEntry(const Storage::BlockPtr& block) {
    switch (block->entryType()) {
        case EntryType::kExchangeRates:
            return std::make_shared<ExchangeRates>(block);
        case EntryType::kCurrency:
            return std::make_shared<Currency>(block);
        default:
            return nullptr;
    }
}

// Keep in step with createEntry, which answers null for a type it has no case for.
std::vector<EntryTypeCode> Currencies::entryTypes() const {
    return {EntryType::kCurrency, EntryType::kExchangeRates};
}

void Currencies::onChanged(EntryTypeCode type, int64_t id) {
    switch (type) {
        case EntryType::kDatabaseSettings:
            useHistoricalRates = storedUseHistoricalRates();
            break;
        case EntryType::kExchangeRates: {
            std::lock_guard<std::mutex> guard(cacheMutex_);
            // A date's table also carries the rates of earlier dates, so a changed entry for day
            // 10 makes the tables of day 11 and later stale too; the whole cache goes, not one
            // key.
            RateCache.clear();
            break;
        }
        case EntryType::kCurrency: {
            std::lock_guard<std::mutex> guard(cacheMutex_);
            DecimalsCache.erase(id);
            break;
        }
        default:
            break;
    }
}

uint8_t Currencies::storedUseHistoricalRates() const {
    // The settings collection is told of the change after this one (collections hear in
    // ascending id), so its cache may still hold the defaults it made before anything was
    // stored: the live entry, which the store has already read, is the new state.
    auto live = std::dynamic_pointer_cast<DBSettings>(
        storage_->getEntry(EntryType::kDatabaseSettings, FixedId::kDatabaseSettings));
    if (live) return live->useHistoricalRates;
    return settings_->getDBSettings()->useHistoricalRates;
}

int64_t Currencies::add(const Currency& currency) { return storage_->addEntry(currency); }

bool Currencies::update(const Currency& currency) { return storage_->updateEntry(currency); }

bool Currencies::remove(int64_t id) {
    auto currency = findCurrency(id);
    // The flag is tested here and not in the store call, so deletions have to come through this
    // method to respect it.
    if (!currency || currency->options.notRemovable) return false;
    return storage_->removeEntry(EntryType::kCurrency, id);
}

Currency Currencies::get(int64_t id) const {
    auto currency = findCurrency(id);
    return currency ? *currency : Currency();
}

std::shared_ptr<Currency> Currencies::findCurrency(int64_t id) const {
    return std::dynamic_pointer_cast<Currency>(storage_->getEntry(EntryType::kCurrency, id));
}

std::vector<std::shared_ptr<Currency>> Currencies::list() const {
    std::vector<std::shared_ptr<Currency>> list;
    for (const auto& entry : storage_->listEntries(EntryType::kCurrency, storage_->actingUser())) {
        if (auto currency = std::dynamic_pointer_cast<Currency>(entry)) {
            list.push_back(std::move(currency));
        }
    }
    return list;
}

std::vector<std::shared_ptr<Currency>> Currencies::listedCurrencies(Shown shown,
                                                                    int64_t selectedId) const {
    const bool includeAll = shown == Shown::kAll;
    auto all = list();
    // Stable, so equal names keep ascending id order.
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return nameLess(a->displayName, b->displayName);
    });
    // Erasing keeps the sorted order of what remains. The selected currency stays even when it is
    // no favourite, so a view can still show its present choice.
    std::erase_if(all, [&](const auto& c) {
        return !(c->options.favorite || includeAll || c->id() == selectedId);
    });
    return all;
}

std::shared_ptr<Node> Currencies::sortedList(Shown shown, int64_t selectedId) const {
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    for (const auto& currency : listedCurrencies(shown, selectedId)) {
        root->children.push_back(std::make_shared<Node>(currency));
    }
    // The blank row carries id 0 and, by the Currency defaults, counts as a favourite.
    if (root->children.empty()) {
        root->children.push_back(std::make_shared<Node>(std::make_shared<Currency>()));
    }
    return root;
}

int64_t Currencies::defaultCurrency() {
    auto user = std::dynamic_pointer_cast<User>(storage_->currentUser());
    if (!user) return 0;
    // Remembered in the logged-in user only; saving the database carries it into the stored one.
    if (user->defaultCurrency == 0) user->defaultCurrency = chosenDefaultCurrency();
    return user->defaultCurrency;
}

int64_t Currencies::chosenDefaultCurrency() const {
    auto user = std::dynamic_pointer_cast<const User>(storage_->currentUser());
    if (!user) return 0;
    if (user->defaultCurrency != 0) return user->defaultCurrency;
    int64_t chosen = 0;
    // With favourites only and no selected id, the first row normally ends the loop. With no
    // favourites the single blank row does, which gives 0.
    const auto list = sortedList(Shown::kFavourites, 0);
    for (const auto& row : list->children) {
        chosen = row->id;
        auto currency = std::dynamic_pointer_cast<Currency>(row->entry);
        if (currency && currency->options.favorite) break;
    }
    return chosen;
}

int Currencies::decimals(int64_t id) {
    // Held across the lookup and the insert, so the erase in onChanged cannot fall between them
    // and leave an old value cached.
    std::lock_guard<std::mutex> guard(cacheMutex_);
    auto cached = DecimalsCache.find(id);
    if (cached != DecimalsCache.end()) return cached->second;
    auto currency = findCurrency(id);
    // The fallback is not cached: a currency stored later under this id gets its own decimals on
    // the next call.
    if (!currency) return 2;
    const int value = currency->options.decimals;
    DecimalsCache.emplace(id, value);
    return value;
}

std::string Currencies::formatAmount(double amount, int64_t currencyId, Symbol symbol) {
    if (!settings_->formatter) return {};
    // An unknown id yields a default Currency, so the amount appears with 2 decimals and no
    // symbol.
    return formatAmount(*settings_->formatter, amount, get(currencyId), symbol);
}

std::string Currencies::formatAmount(const Settings::IFormatter& formatter, double amount,
                                     const Currency& currency, Symbol symbol) {
    // Read from the currency in hand, not through decimals(), so formatting many amounts takes no
    // lock.
    const int places = currency.options.decimals;
    std::string number = formatter.formatNumber(shownMoney(amount, places), places, places);
    if (symbol == Symbol::kLeftOut || currency.symbol.empty()) return number;
    // The symbol joins the number's own text, without a third string: a register shows a few
    // amounts on each of its rows.
    if (currency.options.rightAlign) {
        number += currency.symbol;
    } else {
        // Goes before everything the formatter wrote: "$" and "12.50" give "$12.50", while a
        // right-aligned " kr" gives "12.50 kr". No space is added in either case.
        number.insert(0, currency.symbol);
    }
    return number;
}

std::shared_ptr<Currencies> GetCurrenciesInterface(const Storage& storage) {
    return std::dynamic_pointer_cast<Currencies>(storage.getInterface(CollectionId::kCurrencies));
}

}  // namespace moxel
