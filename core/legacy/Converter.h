#pragma once

// Turns a database file of the older format (version 440) into entries of the current model, on
// opening. The file is read whole first (LegacyFile.h); only a file that reads cleanly is
// converted, and a damaged one leaves the database empty and closed.
//
// Every converted record gets its new id up front, in the order of the steps below, and the
// old id -> new id maps of each record type then resolve every reference (parents, accounts,
// classifiers, currencies, loans, splits, templates, tags, filter conditions, rates), so that a
// reference follows its entry even when that entry's id had to move to stay unique.
//
// Steps of a run: the built-in user, the sync settings, the database settings, the users;
// exchange rates, currencies; account groups, accounts with their opening balances; categories;
// loans; budgets and saved filters; splits; scheduled transactions; transactions. Entries are
// written straight into the store, forced and unrounded; the run leaves no undo history and no
// pending change.

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "format/LegacyFile.h"
#include "format/Status.h"
#include "store/Storage.h"

namespace moxel {

class Transaction;
class User;

class Converter {
  public:
    using LegacyRecordHeader = format::LegacyRecordHeader;
    using TTaggedEntry = format::TTaggedEntry;
    using TCurrency = format::TCurrency;
    using TAccount = format::TAccount;
    using TAccGroup = format::TAccGroup;
    using TCategory = format::TCategory;
    using TExRate = format::TExRate;
    using TBudget = format::TBudget;
    using TFilter = format::TFilter;
    using TLoan = format::TLoan;
    using TEvent = format::TEvent;
    using TTag = format::TTag;
    using TUser = format::TUser;
    using TSortOrder = format::TSortOrder;
    using TTransaction = format::TTransaction;
    using TScheduledTransaction = format::TScheduledTransaction;
    using TSplit = format::TSplit;
    using TScheduledEvent = format::TScheduledEvent;

    // The icon of the converted built-in user.
    static constexpr int64_t kAdministratorIcon = 699;
    // The store keys +-1 to +-3 belong to the fixed entries (ids -1 to -3).
    static constexpr int64_t kLastFixedKey = 3;

    explicit Converter(format::LegacyFile file) : file_(std::move(file)) {}

    // Reads a version-440 file and converts its records into `storage`, a fresh store: Ok with
    // the file's stamp in `stamp`, or DamagedBody with its reason. A failed run (or one that
    // throws) leaves the store partly filled: the caller drops it, so it is never part of the
    // books. The stream stands at any position; it is read from 0.
    static format::Status convertFile(std::istream& in, const std::shared_ptr<Storage>& storage,
                                      uint64_t& stamp);

    // Converts the records into the store, which should be empty. Runs once.
    void convert(const std::shared_ptr<Storage>& storage);

    // The UTF-8 text of a text record; empty for 0 and for an id that no text record has.
    std::string text(uint64_t id) const { return file_.text(id); }
    // The currency code: the bytes at payload offsets 25 to 27, each one character, zeros left
    // out.
    static std::string currencyCode(const TCurrency& record);
    // A links text cut at each ';'; the text after the last one is a link too when not empty.
    static std::vector<std::string> splitLinks(const std::string& text);

  private:
    using IdMap = std::map<uint64_t, int64_t>;

    // --- ids, owners, version keys ---
    void assignIds();
    // |oldId| (divided by 10 while above baseId when asked), then moved on by 10 while taken.
    int64_t carryOverId(int64_t oldId, bool reduce);
    // Takes `id`, or the first free of id + 10, id + 20, ...; a fresh clock id when that runs out.
    int64_t claim(int64_t id);
    int64_t claimFresh();
    int64_t templateId(int64_t oldId);
    int64_t transactionId(int64_t oldId, int32_t day);
    // |oldId| divided by 10 while above baseId: what a reference to an unknown record becomes.
    int64_t reduced(int64_t oldId) const;
    static const int64_t* find(const IdMap& ids, int64_t oldId);
    // The new id of the record an old reference names; for a record that was not converted,
    // what its id would have been (reduced).
    int64_t resolve(const IdMap& ids, int64_t oldId) const;
    int64_t resolveCurrency(int64_t oldId) const;
    int64_t resolveNode(uint64_t oldId) const;
    int64_t resolveFilterValue(uint8_t kind, int64_t value) const;
    int64_t versionKey(const LegacyRecordHeader& header) const;
    Storage::UserPtr ownerOf(const LegacyRecordHeader& header) const;
    static void restrictAccess(Storage::Entry& entry, const LegacyRecordHeader& header,
                               int64_t ownerId);
    // Adds the entry for the record's owner, forced, under the record's version key; with
    // `restricted` the record's two access flags become the entry's restrictions first.
    void add(Storage::Entry& entry, const LegacyRecordHeader& header, bool restricted);

    // --- the steps ---
    void convertAdministrator();
    void convertSyncSettings();
    void convertDatabaseSettings();
    void convertUsers();
    void applySortOrders(User& user, uint64_t ownerId) const;
    void setViewFlags(User& user) const;
    void convertExchangeRates();
    void convertCurrencies();
    void convertAccounts();
    void convertCategories();
    void convertLoans();
    void convertBudgets();
    void convertSplits();
    void convertScheduledTransactions();
    void convertTransactions();
    Transaction makeTransaction(const TTaggedEntry& tagged,
                                const format::LegacyTransactionBlock& block, uint64_t tagOwner,
                                bool withSplit) const;

    format::LegacyFile file_;
    std::shared_ptr<Storage> storage_;
    int64_t baseId_ = 0;
    int64_t startTime_ = 0;  // local time of the run in 100-microsecond ticks
    std::set<int64_t> takenIds_;  // entry ids given so far, as their store keys' magnitudes
    std::map<uint64_t, std::shared_ptr<User>> usersByOldId_;

    IdMap userIds_;
    IdMap currencyIds_;
    IdMap groupIds_;
    IdMap accountIds_;  // groups and accounts: both are accounts now
    IdMap openingIds_;  // old account id -> its opening-balance transaction
    IdMap categoryIds_;
    IdMap loanIds_;
    IdMap budgetIds_;
    IdMap splitIds_;
    IdMap templateIds_;
    IdMap transactionIds_;
};

}  // namespace moxel
