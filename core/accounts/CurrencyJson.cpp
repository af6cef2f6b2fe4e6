// The currency documents that the cloud client downloads, read into the currencies collection.
//
//   list    := {"currencies": [element*], ...}           anything else in the document is ignored
//   element := {"id": number, "code": text,              both required
//               "name": text, "symbol": text, "type": number, "decimals": number,
//               "rightAlign": boolean | number}
//   quotes  := {fromCode: {toCode: number, ...}, ...}    units of toCode for one unit of fromCode
//
// The documents come from the network and are trusted no further than their shape: a member of
// another JSON type than listed counts as missing, a number out of range counts as missing, and
// an element without a usable "id" or "code" is skipped.

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/Currencies.h"
#include "rows/Node.h"

namespace moxel {

namespace {

using nlohmann::json;

// The currency editor offers 0 to 12 decimals; amounts kept as doubles hold no more.
constexpr int64_t kMaxDecimals = 12;
// The type is kept in one byte of the options.
constexpr int64_t kMaxType = std::numeric_limits<uint8_t>::max();

const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const std::string* textMember(const json& object, const char* key) {
    const json* value = member(object, key);
    return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// A number as a whole signed 64-bit value, its fraction cut off; nothing for another JSON type or
// a value beyond that range.
std::optional<int64_t> wholeNumber(const json* value) {
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto v = value->get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(v);
    }
    if (value->is_number_integer()) return value->get<int64_t>();
    if (value->is_number_float()) {
        const double v = std::trunc(value->get<double>());
        // -2^63 and 2^63 are exact doubles; NaN and the infinities fail the test.
        if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return std::nullopt;
        return static_cast<int64_t>(v);
    }
    return std::nullopt;
}

std::optional<int64_t> wholeMember(const json& object, const char* key, int64_t least,
                                   int64_t greatest) {
    const auto v = wholeNumber(member(object, key));
    if (!v || *v < least || *v > greatest) return std::nullopt;
    return v;
}

// "rightAlign" is a boolean; a number is taken as a flag too (non-zero sets it).
std::optional<bool> flagMember(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0.0;
    return std::nullopt;
}

// A rate whose reverse is a rate too: finite and above 0, and not so small that 1/rate overflows.
bool usableRate(double rate) {
    return rate > 0.0 && std::isfinite(rate) && std::isfinite(1.0 / rate);
}

// A currency new to the database keeps its versions under the keys +id and -id. Neither may be
// another entry's, and the id must lie behind the id clock, which would otherwise hand it out
// again as a later entry's id or key.
bool freeForNewCurrency(Storage& store, int64_t id) {
    if (id <= 0) return false;
    if (store.versions().count(id) != 0 || store.versions().count(-id) != 0) return false;
    return id < store.newId();
}

// Whether the store would take the currency from this user, asked as the write path asks.
bool storeWouldTake(const Storage& store, const Storage::UserPtr& user, const Currency& currency) {
    if (!user) return false;
    auto live = store.getEntry(EntryType::kCurrency, currency.id());
    if (!live)
        return !store.entryAccessDenied(user, currency, kAccessCreate, Storage::OwnRows::kSkipped,
                                        Storage::References::kFollowed);
    return !store.entryAccessDenied(user, currency, kAccessEdit, Storage::OwnRows::kCounted,
                                    Storage::References::kFollowed) &&
           !store.isEntryDenied(user, live, kAccessEdit, Storage::OwnRows::kCounted);
}

}  // namespace

bool Currencies::importJson(const std::string& text) {
    // The parser takes a NUL byte for the end of the text and would ignore what follows it.
    if (text.find('\0') != std::string::npos) return false;
    const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return false;
    const json* list = member(document, "currencies");
    if (!list || !list->is_array()) return true;

    // Every change is worked out first and checked against the rights, so that the list is
    // stored whole or not at all. A later element for the same id builds on the earlier one.
    std::vector<Currency> changes;
    std::map<int64_t, size_t> changeOf;
    for (const json& element : *list) {
        const std::optional<int64_t> id = wholeNumber(member(element, "id"));
        const std::string* code = textMember(element, "code");
        if (!id || !code) continue;

        Currency currency;
        auto pending = changeOf.find(*id);
        const auto stored = pending == changeOf.end() ? findCurrency(*id) : nullptr;
        if (pending != changeOf.end()) {
            currency = changes[pending->second];
        } else if (stored) {
            currency = *stored;
        } else {
            if (!freeForNewCurrency(*storage_, *id)) continue;
            currency.setId(*id);
            // Arrives hidden from the pick lists and cannot be deleted.
            currency.options.favorite = false;
            currency.options.notRemovable = true;
            if (const std::string* name = textMember(element, "name")) {
                currency.displayName = *name;
            }
            if (const std::string* symbol = textMember(element, "symbol")) {
                currency.symbol = *symbol;
            }
            if (auto decimals = wholeMember(element, "decimals", 0, kMaxDecimals)) {
                currency.options.decimals = static_cast<uint8_t>(*decimals);
            }
            currency.options.rightAlign = flagMember(element, "rightAlign").value_or(false);
        }

        currency.code = *code;
        if (auto type = wholeMember(element, "type", 0, kMaxType)) {
            currency.options.type = static_cast<uint8_t>(*type);
        }
        // Built-in symbols are the code and a space, so they stay as they are.
        const std::string* symbol = textMember(element, "symbol");
        if (symbol && currency.symbol == currency.code) currency.symbol = *symbol;

        if (pending != changeOf.end()) {
            changes[pending->second] = std::move(currency);
        } else if (!stored || currency.code != stored->code || currency.symbol != stored->symbol ||
                   currency.options.type != stored->options.type) {
            changeOf.emplace(*id, changes.size());
            changes.push_back(std::move(currency));
        }
    }

    const auto user = storage_->actingUser();
    for (const Currency& currency : changes) {
        if (!storeWouldTake(*storage_, user, currency)) return false;
    }
    bool whole = true;
    for (const Currency& currency : changes) whole = storage_->updateEntry(currency) && whole;
    return whole;
}

bool Currencies::mergeJson(const json& quotes, int32_t date) {
    if (!dateTakesRates(date)) return false;

    // Favourites in name order; of two with the same code the first keeps it.
    std::map<std::string, int64_t> idOfCode;
    const auto listed = sortedList(Currencies::Shown::kFavourites, 0);
    for (const auto& row : listed->children) {
        auto currency = std::dynamic_pointer_cast<Currency>(row->entry);
        if (currency && row->id != 0) idOfCode.emplace(currency->code, row->id);
    }

    ExchangeRates entry = ratesOfDate(date);
    bool usable = false;
    // items() also walks arrays (under their indexes) and plain values (under an empty name), so
    // a document of another shape finds no codes instead of failing.
    for (const auto& from : quotes.items()) {
        auto a = idOfCode.find(from.key());
        if (a == idOfCode.end()) continue;
        for (const auto& to : from.value().items()) {
            auto b = idOfCode.find(to.key());
            if (b == idOfCode.end() || b->second == a->second) continue;
            if (!to.value().is_number()) continue;
            const double rate = to.value().get<double>();
            if (!usableRate(rate)) continue;
            entry.putRate(a->second, b->second, rate);
            usable = true;
        }
    }
    // A rates entry without records would be stored as a content version under the key +date,
    // which may be another entry's (a built-in currency's id is a date too); with nothing to
    // record for a new date there is nothing to store.
    if (!usable && !findRates(date)) return false;
    entry.normalizeDirections();
    return storage_->updateEntry(entry);
}

}  // namespace moxel
