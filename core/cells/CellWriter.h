#pragma once

// What one RowCells::Fill works with: the visible tags, the store and its collections, the
// formatter, and the look-ups that many rows of one tree repeat (currencies, accounts, rights),
// made once per Fill. It belongs to one Fill on one thread; nothing in it is shared.
//
// Text cells are only added: a tag that already has one keeps it.

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rows/Node.h"
#include "rows/RowCells.h"
#include "store/Settings.h"
#include "store/Storage.h"

namespace moxel {

class Account;
class Accounts;
class Categories;
class Category;
class Currencies;
class Currency;
class Loan;
class User;

class CellWriter {
  public:
    // REQUIRES: the store does not change while the writer is in use (the caller holds its
    // read lock, or is the thread that changes it). Throws std::logic_error when one of the
    // collections is missing.
    CellWriter(const std::set<int>& visibleTags, std::shared_ptr<Storage> storage,
               const RowCells::Collections& collections, int64_t currencyId);
    ~CellWriter();
    CellWriter(const CellWriter&) = delete;
    CellWriter& operator=(const CellWriter&) = delete;

    // Asked for every cell of every row: tags below kBitTags are answered from a bit map.
    bool visible(int tag) const {
        if (tag >= 0 && tag < kBitTags)
            return (visibleBits_[static_cast<size_t>(tag) / 64] >> (tag % 64)) & 1;
        return visibleTags_.count(tag) != 0;
    }
    const std::set<int>& visibleTags() const { return visibleTags_; }
    Currencies& currencies() const { return *currencies_; }
    const Categories& categories() const { return *categories_; }
    // Empty while the settings have no formatter.
    const std::shared_ptr<Settings::IFormatter>& formatter() const { return formatter_; }
    int64_t currencyId() const { return currencyId_; }
    const std::shared_ptr<Storage>& storage() const { return storage_; }

    // Unique inserts, whatever is visible.
    static void addText(Node& row, int tag, CompactText text);
    static void addEntryText(Node& row, int tag, int64_t entryId, int64_t icon, CompactText text);
    // The raw value under the negated tag ("%f").
    static void addRawValue(Node& row, int tag, double value);
    // The same, only when the tag is visible.
    void text(Node& row, int tag, CompactText text) const {
        if (visible(tag))
            addText(row, tag, std::move(text));
    }
    // With a text that costs work to make: made only when it would be written.
    template <class MakeText>
    void textOf(Node& row, int tag, MakeText&& make) const {
        if (visible(tag) && row.textCells.count(tag) == 0)
            addText(row, tag, make());
    }
    void entryText(Node& row, int tag, int64_t entryId, int64_t icon, std::string_view name) const {
        if (visible(tag))
            addEntryName(row, tag, entryId, icon, name);
    }
    // As addEntryText, whatever is visible; the named text is made once per writer and entry and
    // shared by every cell that shows it: a long list names the same accounts and categories on
    // row after row.
    void addEntryName(Node& row, int tag, int64_t entryId, int64_t icon,
                      std::string_view name) const;

    // Formats the days from first to last at once (none when they are more than the slots
    // hold), for writers on other threads to read (readDatesOf).
    void formatDays(int32_t first, int32_t last);
    // Takes the days of the other writer's slots from there; the other writer formats no more
    // while this one is in use.
    void readDatesOf(const CellWriter& other) { sharedDates_ = &other; }

    // The formatter's texts; empty while the settings have no formatter.
    std::string formatNumber(double value, int32_t leastDecimals, int32_t greatestDecimals) const;
    std::string formatDate(int32_t day) const;
    std::string formatTime(uint32_t msOfDay) const;
    std::string formatUnixTime(int32_t seconds) const;
    // A fraction as a percentage with one decimal, whatever its sign: -0.125 gives "12.5%".
    std::string percent(double fraction) const {
        return formatNumber(std::fabs(fraction) * 100, 1, 1) + "%";
    }
    // As Currencies::formatAmount with the symbol; an unknown currency formats as a default one.
    std::string amount(double value, int64_t currencyId);
    // In the currency of the account (Accounts::currencyOf; currency 0 for none).
    std::string accountAmount(double value, int64_t accountId);

    // The stored account when the current user may view it; null when there is none, it is
    // removed or it is hidden from the user, whose rows then show neither its name nor its
    // amounts.
    // The reference holds while the writer lives.
    const std::shared_ptr<Account>& shownAccount(int64_t id);
    // The classifier with the id (a Category entry, stored or pending in an import), the user
    // and the loan; null when there is none or it is removed. Each is looked up once per
    // writer: the rows of a
    // list name few of them, and a look-up in the store per row costs more than its cell.
    const Category* classifier(int64_t id);
    const User* user(int64_t id);
    // A stored category (Storage::getCategory), pending and removed ones not counted.
    const Category* storedCategory(int64_t id);
    const Loan* loan(int64_t id);
    // Whether the current user may not edit the entry (the edit-lock mark).
    bool editDenied(const std::shared_ptr<const Storage::Entry>& entry);

  private:
    const Currency& currency(int64_t id);

    static constexpr int kBitTags = 1 << 15;
    const std::set<int>& visibleTags_;
    std::vector<uint64_t> visibleBits_;
    std::shared_ptr<Storage> storage_;
    int64_t currencyId_;
    std::shared_ptr<Settings> settings_;
    std::shared_ptr<Currencies> currencies_;
    std::shared_ptr<Accounts> accounts_;
    std::shared_ptr<Settings::IFormatter> formatter_;
    Storage::BatchRights editRights_;
    Storage::BatchRights viewRights_;
    std::unordered_map<int64_t, std::shared_ptr<Currency>> currencyCache_;
    std::unordered_map<int64_t, std::shared_ptr<Account>> shownAccounts_;
    std::shared_ptr<Categories> categories_;
    struct Classifier {
        std::shared_ptr<Category> held;
        const Category* found = nullptr;
    };
    std::unordered_map<int64_t, Classifier> classifiers_;
    std::unordered_map<int64_t, std::shared_ptr<Category>> storedCategories_;
    std::unordered_map<int64_t, std::shared_ptr<User>> users_;
    std::unordered_map<int64_t, std::shared_ptr<Loan>> loans_;
    // A register's rows share few days: each is formatted once, kept in the slot of its day
    // (a day the slot held first is formatted again). A slot is found without hashing or
    // searching: a list grouped by category meets its days all over again in every group.
    struct DateSlot {
        int32_t day = 0;
        bool held = false;
        std::string text;
    };
    static constexpr size_t kDateSlots = 4096;  // eleven years of days, each in its own slot
    mutable std::vector<DateSlot> dates_;
    // The named texts made so far, by entry, icon and name (a transfer names its source account
    // by that account's name in one column and by both accounts' names in another).
    struct NameKey {
        int64_t entryId;
        int64_t icon;
        std::string_view name;
        bool operator==(const NameKey&) const = default;
    };
    struct NameHash {
        size_t operator()(const NameKey& key) const {
            return std::hash<std::string_view>{}(key.name) ^
                   (static_cast<size_t>(key.entryId) * 0x9e3779b97f4a7c15ULL) ^
                   static_cast<size_t>(key.icon);
        }
    };
    mutable std::unordered_map<NameKey, CompactText, NameHash> entryNames_;
    const CellWriter* sharedDates_ = nullptr;
};

}  // namespace moxel
