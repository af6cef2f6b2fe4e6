/*
 * Writes the text cells of rows and answers the look-ups that filling them repeats. Static
 * functions insert texts into a row, and the remaining functions turn ids and values into names,
 * dates, amounts and rights. Results are kept in maps and date slots that live as long as the
 * writer, so many rows naming the same entry cost one look-up. A look-up that finds nothing is
 * kept too, which is why the store must hold still while a writer is in use. Texts that need the
 * formatter come out empty when the settings have none.
 */
#include "cells/CellWriter.h"

#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "accounts/Currencies.h"
#include "accounts/Currency.h"
#include "cells/RowCellsBranches.h"
#include "plans/Loan.h"
#include "rows/RowCells.h"
#include "store/User.h"
#include "store/Wired.h"

namespace moxel {

namespace {

// A removed entry keeps its place in the store, but a row names it no more than a missing one.
template <class Value>
std::shared_ptr<Value> unlessRemoved(std::shared_ptr<Value> entry) {
    return entry && entry->status() != Status::kRemoved ? std::move(entry) : nullptr;
}

// The value of find(id), found once and kept in the cache; none for a removed entry.
template <class Value, class Find>
Value* foundOnce(std::unordered_map<int64_t, std::shared_ptr<Value>>& cache, int64_t id,
                 Find&& find) {
    // The key goes in with a null value before find runs, so a missing or removed entry stays
    // cached as null and is not searched for again.
    auto [at, added] = cache.try_emplace(id);
    if (added)
        at->second = unlessRemoved(find(id));
    return at->second.get();
}

}  // namespace

// The set of visible tags is held by reference and must outlive the writer. Members are
// initialised in the order the class declares them: settings_ has to come before formatter_, and
// storage_ before both rights objects, which read it.
CellWriter::CellWriter(const std::set<int>& visibleTags, std::shared_ptr<Storage> storage,
                       const RowCells::Collections& collections, int64_t currencyId)
    : visibleTags_(visibleTags),
      visibleBits_(kBitTags / 64),
      storage_(std::move(storage)),
      currencyId_(currencyId),
      settings_(wired(collections.settings, "Settings")),
      currencies_(wired(collections.currencies, "Currencies")),
      accounts_(wired(collections.accounts, "Accounts")),
      formatter_(settings_->formatter),
      editRights_(*storage_, storage_->actingUser(), kAccessEdit),
      viewRights_(*storage_, storage_->actingUser(), kAccessView),
      categories_(wired(collections.categories, "Categories")) {
    // Tag 400, for example, sets bit 16 of word 6. Tags outside 0 to 32767 get no bit here, and
    // visible() looks them up in the set instead.
    for (int tag : visibleTags_)
        if (tag >= 0 && tag < kBitTags)
            visibleBits_[static_cast<size_t>(tag) / 64] |= uint64_t{1} << (tag % 64);
}

CellWriter::~CellWriter() = default;

void CellWriter::addText(Node& row, int tag, CompactText text) {
    row.textCells.try_emplace(tag, TextCell::kPlain, 0, 0, std::move(text));
}

void CellWriter::addEntryText(Node& row, int tag, int64_t entryId, int64_t icon, CompactText text) {
    row.textCells.try_emplace(tag, TextCell::kEntry, entryId, icon, std::move(text));
}

void CellWriter::addEntryName(Node& row, int tag, int64_t entryId, int64_t icon,
                              std::string_view name) const {
    if (row.textCells.count(tag) != 0)
        return;
    // A text with neither entry nor icon is written directly and takes no place in the cache.
    if (entryId == 0 && icon == 0) {
        addEntryText(row, tag, 0, 0, name);
        return;
    }
    // This key views the caller's name and serves only the search; it must not be stored, as those
    // bytes may be gone by the next row.
    const NameKey key{entryId, icon, name};
    auto found = entryNames_.find(key);
    if (found == entryNames_.end()) {
        CompactText made = CompactText::naming(name, entryId, icon);
        // Keyed by a view of the made text's own bytes, which live as long as it.
        found = entryNames_.emplace(NameKey{entryId, icon, made.view()}, std::move(made)).first;
    }
    const CompactText& made = found->second;
    row.textCells.try_emplace(tag, TextCell::kEntry, made);
}

void CellWriter::addRawValue(Node& row, int tag, double value) {
    // The value 12.5 for tag 414 becomes "12.500000" under tag -414, beside the formatted text
    // under 414.
    addText(row, -tag, RowCells::FormatDouble("%f", value));
}

std::string CellWriter::formatNumber(double value, int32_t leastDecimals,
                                     int32_t greatestDecimals) const {
    return formatter_ ? formatter_->formatNumber(value, leastDecimals, greatestDecimals)
                      : std::string();
}

std::string CellWriter::formatDate(int32_t day) const {
    if (!formatter_)
        return {};
    // The other writer's slots are only read, so several threads can share them. A day they lack
    // falls through to this writer's own slots.
    if (sharedDates_ && !sharedDates_->dates_.empty()) {
        const DateSlot& shared = sharedDates_->dates_[static_cast<uint32_t>(day) % kDateSlots];
        if (shared.held && shared.day == day)
            return shared.text;
    }
    if (dates_.empty())
        dates_.resize(kDateSlots);
    // The unsigned cast keeps the index in range for negative days: day -1 lands in slot 4095.
    // Days 904 and 5000 share slot 904, so the stored day is compared before its text is used.
    DateSlot& slot = dates_[static_cast<uint32_t>(day) % kDateSlots];
    if (!slot.held || slot.day != day) {
        slot.text = formatter_->formatDate(day);
        slot.day = day;
        slot.held = true;
    }
    return slot.text;
}

void CellWriter::formatDays(int32_t first, int32_t last) {
    // The difference is taken in 64 bits because it could overflow 32. At most 4096 consecutive
    // days pass, so no two of them compete for a slot.
    if (!formatter_ || last < first || int64_t{last} - first >= int64_t{kDateSlots})
        return;
    for (int32_t day = first; day <= last; ++day) formatDate(day);
}

std::string CellWriter::formatTime(uint32_t msOfDay) const {
    return formatter_ ? formatter_->formatTime(msOfDay) : std::string();
}

std::string CellWriter::formatUnixTime(int32_t seconds) const {
    return formatter_ ? formatter_->formatUnixTime(seconds) : std::string();
}

const Currency& CellWriter::currency(int64_t id) {
    auto [at, added] = currencyCache_.try_emplace(id);
    if (added) {
        at->second = currencies_->findCurrency(id);
        // The default currency is cached under the unknown id, so the returned reference never
        // comes from a null pointer.
        if (!at->second)
            at->second = std::make_shared<Currency>();  // as Currencies::get
    }
    return *at->second;
}

std::string CellWriter::amount(double value, int64_t currencyId) {
    if (!formatter_)
        return {};
    return Currencies::formatAmount(*formatter_, value, currency(currencyId),
                                    Currencies::Symbol::kShown);
}

std::string CellWriter::accountAmount(double value, int64_t accountId) {
    // Asks the collection directly, not shownAccount, so the currency is found without regard to
    // viewing rights or removal.
    const auto account = accounts_->FindAccount(accountId);
    return amount(value, account ? account->currencyId : 0);
}

const std::shared_ptr<Account>& CellWriter::shownAccount(int64_t id) {
    static const std::shared_ptr<Account> kNone;
    if (id == 0)
        return kNone;
    // A removed or hidden account leaves its null in the map, so the rights are checked once per
    // id. Later insertions do not move map elements, which keeps the returned reference valid.
    auto [at, added] = shownAccounts_.try_emplace(id);
    if (added) {
        auto account = unlessRemoved(accounts_->FindAccount(id));
        if (account && !viewRights_.denied(account, Storage::OwnRows::kCounted))
            at->second = std::move(account);
    }
    return at->second;
}

const Category* CellWriter::classifier(int64_t id) {
    auto [at, added] = classifiers_.try_emplace(id);
    // The result may point into the pending categories rather than at the held entry, so those
    // must not change either while the writer is in use.
    if (added)
        at->second.found = RowCells::FindClassifier(*storage_, *categories_, id, at->second.held);
    return at->second.found;
}

const User* CellWriter::user(int64_t id) {
    return foundOnce(users_, id, [this](int64_t i) { return getUser(*storage_, i); });
}

const Category* CellWriter::storedCategory(int64_t id) {
    return foundOnce(storedCategories_, id, [this](int64_t i) { return storage_->getCategory(i); });
}

const Loan* CellWriter::loan(int64_t id) {
    return foundOnce(loans_, id, [this](int64_t i) { return storage_->getLoan(i); });
}

bool CellWriter::editDenied(const std::shared_ptr<const Storage::Entry>& entry) {
    return editRights_.denied(entry, Storage::OwnRows::kCounted);
}

}  // namespace moxel
