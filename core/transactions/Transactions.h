#pragma once

// The collection of transactions (type 2000) and template transactions (type 1223), registered
// under collection id 1011. Its writes protect reconciled data: a user whose rights on
// reconciliation withhold editing can neither change or remove a reconciled transaction nor
// store, move or remove one dated in a reconciled period of its accounts.
//
// Callers open the undo action; nothing here opens one. A change that writes several entries
// (a member and its split, a new group and its members) is stored whole or not at all. A changed
// member of a split is handed to the Splits collection, which keeps its group in step.
//
// Its collaborators are handed to it when the database builds its collections.

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/FilterItem.h"
#include "rows/Node.h"
#include "rows/ViewOptions.h"
#include "store/Settings.h"
#include "store/Storage.h"
#include "transactions/ReconciliationLock.h"
#include "transactions/Schedule.h"
#include "transactions/SuggestionList.h"
#include "transactions/TemplateTransaction.h"
#include "transactions/Transaction.h"
#include "transactions/TransactionIndex.h"
#include "transactions/TransactionRow.h"

namespace moxel {

class Accounts;
class Categories;
class Currencies;
class Currency;
class RateMemo;
class Scheduler;
class Splits;
namespace RowCells {
struct FillOptions;
}

// The conditions of a filter list sorted for matching: kind -> the ids or codes it stands for,
// in ascending kind order. A kind present with an empty set is meaningful (see matchesFilter).
using FilterMap = std::map<int32_t, std::set<int64_t>>;

class Transactions : public Storage::Interface {
  public:
    // Which date places a transaction in a period: its own, or its alternative date where it
    // has one (it is still ordered and converted by its own date).
    enum class Placement { kByDate, kByAlternativeDate };
    // Register rows: transfers among the other transactions or in a group of their own.
    enum class TransferRows { kWithOthers, kGrouped };
    // Register rows: transactions of one description side by side, or under a group row.
    enum class DescriptionRows { kFlat, kGrouped };
    // Reconciliation rows: one flat list, or under a row per day.
    enum class ReconciliationRows { kFlat, kByDate };
    // Register rows: uncleared transactions as the others, or marked unchecked.
    enum class UnclearedRows { kUnmarked, kMarked };

    // The collections this one works with; none may be empty.
    struct Collaborators {
        std::shared_ptr<Settings> settings;
        std::shared_ptr<Currencies> currencies;
        std::shared_ptr<Accounts> accounts;
        std::shared_ptr<Categories> categories;
        std::shared_ptr<Splits> splits;
        std::shared_ptr<Scheduler> scheduler;
        std::shared_ptr<const ReconciliationLock> lock;
    };

    Transactions(std::shared_ptr<Storage> storage, Collaborators collaborators);

    // A Transaction for 2000, a TemplateTransaction for 1223, a bare entry for anything else.
    Storage::EntryPtr createEntry(const Storage::BlockPtr& block) override;
    std::vector<EntryTypeCode> entryTypes() const override {
        return {EntryType::kTransaction, EntryType::kTemplateTransaction};
    }
    // A change of a transaction is taken into the account index, which keeps what the count,
    // the earliest date and the uncleared list are answered from, and into the suggestion
    // index. Who may view what is asked at each answer.
    void onChanged(EntryTypeCode type, int64_t id) override;

    // add and update round both amounts to their accounts' currencies (see roundAmount); add
    // stores a rounded copy, update rounds the argument too once stored. A locked transaction
    // is left untouched.
    // The new id, 0 when locked or refused.
    int64_t add(const Transaction& transaction);
    // False when locked or refused. A reconciled transaction is stored, and left, as cleared. A
    // member of a split passes its day and status on to the header and the other members (see
    // Splits::updateMember). When any of it is refused nothing is stored and the argument is left
    // as it was.
    bool update(Transaction& transaction);
    // A copy of the stored transaction, removed ones included; defaults with id 0 when none.
    Transaction get(int64_t id) const;
    // The live stored transaction; empty when there is none.
    std::shared_ptr<Transaction> find(int64_t id) const;
    // False when refused or locked (see checkLocked).
    bool remove(int64_t id);
    // Stores the transaction as reconciled; no lock test. False when it is reconciled already,
    // missing, removed or refused.
    bool markReconciled(int64_t id);
    // A new split of the transactions, in list order: they take the first one's status and day
    // (each keeps its time of day) and the split's id; the split takes the first one's date and
    // account, and its description and comment when it is the only one, else the given
    // description. The new split's id; 0 for an empty list, a missing or removed transaction, a
    // locked one, or a refusal, and then nothing is changed.
    int64_t makeGroup(const std::vector<int64_t>& ids, const std::string& description);

    // Whether storing the transaction is refused as a change of reconciled data (see
    // ReconciliationLock::locks).
    bool checkLocked(const Transaction& transaction) const;
    // The same, with last-reconciliation dates by account that stand in for the stored ones.
    bool wouldBeLocked(const Transaction& transaction,
                       const std::map<int64_t, DayTime>& reconciledDates) const;
    // The amount rounded, half away from zero, to the decimals of the account's currency (2 for
    // an unknown currency), as the decimal number it stands for; as it is for an account without
    // currency.
    double roundAmount(double amount, int64_t accountId) const;

    // Whether the current user's rights on reconciliation withhold editing (see
    // ReconciliationLock::isProtected).
    bool reconciledProtected() const;

    // Where the next new entry of the transaction editor starts: the date and time of the last
    // entry it added when that entry was dated on another day than the one it was made on (a
    // batch of older receipts goes on where the last one was); otherwise the clock's moment of
    // the call, so that an evening's entries take their own times and one made after midnight
    // the new day. Main thread only.
    DayTime lastEntryDate() const { return lastEntryDate_ ? *lastEntryDate_ : DayTime(); }
    // Remembers the date of an entry the editor has just added.
    void setLastEntryDate(DayTime date) {
        if (date.days == DayTime::today())
            lastEntryDate_.reset();
        else
            lastEntryDate_ = date;
    }

    // Templates. Their amounts are rounded like a transaction's; there is no lock test.
    // A new template of copies of the transaction (its access restrictions too) and the rule.
    int64_t addTemplate(const Transaction& transaction, const Schedule& schedule);
    // The stored template with the transaction and rule replaced; its schedule id and handled
    // days stay. False for an unknown id.
    bool updateTemplate(int64_t id, const Transaction& transaction, const Schedule& schedule);
    // A copy of the stored template, removed ones included; a default one with id 0 when none.
    TemplateTransaction getTemplate(int64_t id) const;
    // Stores a template edited in place, its amounts rounded in the argument.
    bool storeTemplate(TemplateTransaction& templateEntry);
    // The live stored template; empty when there is none.
    std::shared_ptr<TemplateTransaction> findTemplate(int64_t id) const;
    bool removeTemplate(int64_t id);

    // Filter matching. A filter list is split once into an exclusion and an inclusion map, then
    // any number of transactions are tested against them.
    // Adds the conditions to the two maps (the caller passes them empty). For kinds 0 to 5 an
    // item stands for its entry and, unless exact, the sub-entries the current user may see; for
    // kinds 0, 1, 2, 3 and 5 a value of 0 (any value) turns the condition round, so that
    // including it asks for a non-empty attribute and excluding it for an empty one.
    void splitFilter(const FilterList& filter, FilterMap& exclusion, FilterMap& inclusion);
    // Kinds AND together, the values of one kind are alternatives. An excluded account drops a
    // transaction only when it holds every account of the transaction. Kinds outside 0 to 9 are
    // ignored. Reads only the transaction and the maps.
    static bool matchesFilter(const std::shared_ptr<Transaction>& transaction,
                              const FilterMap& exclusion, const FilterMap& inclusion);
    // Whether uncleared transactions are left out of totals: the database setting, unless the
    // list includes the "Uncleared" status.
    bool excludeUncleared(const FilterList& filter) const;

    // Queries. Each of them first lets the scheduler store the occurrences that are due, which
    // is a change of the store, then reads under the store's read lock: main thread only (a
    // thread holding the read lock would deadlock on the change). readQuery and readPeriod are
    // their counterparts for readers that hold the read lock: they store nothing, and the
    // occurrences due but not yet stored are left out (the main thread stores them at login and
    // before its own lists).
    // The transactions of the selected accounts placed in [firstDay, lastDay] that pass the
    // filter, in transaction order, each with its working values in targetCurrency. The selected
    // accounts are the filter's including account conditions, or every account the
    // current user sees when it has none; a condition that names only accounts the user cannot
    // see selects nothing. Everything placed before firstDay, however early, makes the opening
    // running total and balances. Placed by alternative date, a transaction that has one is
    // placed by it (and still ordered and converted by its own date). Future occurrences of
    // scheduled templates up to lastDay are included.
    std::vector<TransactionRow> query(int64_t targetCurrency, int32_t firstDay, int32_t lastDay,
                                      const FilterList& filter, Placement placement);
    // REQUIRES: the caller holds the store's read lock.
    std::vector<TransactionRow> readQuery(int64_t targetCurrency, int32_t firstDay,
                                          int32_t lastDay, const FilterList& filter,
                                          Placement placement);
    // What readQueryRows works out for each row beside its converted amounts.
    enum class RowTotals { kAmounts, kRunning };
    // readQuery's rows handed to visit one at a time in its order, without the list. With
    // kAmounts the running total and balance stay 0 and, placed by date, nothing before firstDay
    // is read. The row handed over is reused: its values hold during the call only.
    // REQUIRES: the caller holds the store's read lock.
    void readQueryRows(int64_t targetCurrency, int32_t firstDay, int32_t lastDay,
                       const FilterList& filter, Placement placement, RowTotals totals,
                       const std::function<void(const TransactionRow&)>& visit);
    // What a walk of readQueryRows with running totals, placed by date, holds as it reaches
    // firstDay, taken from the account index's kept sums rather than a walk: the selected
    // accounts (account -> currency), their balances by currency under the filter's uncleared
    // rule, and over the transactions placed before the day their quantities' sum and the last
    // one's day (`any` false when there is none). Only the filter's account conditions and
    // uncleared rule count. False, with the opening left empty, where the kept sums cannot stand
    // for the walk: a selected account holds a transaction the user may not view, or a scheduled
    // occurrence not yet stored touches the accounts before the day. Sums are formed account by
    // account, so they may differ from the walk's in the last binary digits.
    // REQUIRES: the caller holds the store's read lock.
    struct RunningOpening {
        std::map<int64_t, int64_t> accounts;
        std::map<int64_t, double> balances;
        double quantity = 0.0;
        int32_t lastDay = 0;
        bool any = false;
    };
    bool readRunningOpening(int32_t firstDay, const FilterList& filter, RunningOpening& opening);
    // readQueryRows' rows with kAmounts, walked on several threads (as the store's parallelism
    // allows) in stretches of days. Their number goes to stretches(n) first; then each row goes to
    // pick(k, entry, row) on the thread that walks its stretch k, in readQueryRows' order within
    // the stretch. Every row of stretch k comes before those of stretch k + 1 in that order, so
    // that what pick kept per stretch, taken stretch by stretch, follows readQueryRows' order
    // whatever the number of threads. The row's entry is left empty: entry holds the stored
    // transaction, which pick only reads. Placed by alternative date, there is one stretch.
    // REQUIRES: the caller holds the store's read lock.
    using StretchPick =
        std::function<void(size_t, const std::shared_ptr<Transaction>&, const TransactionRow&)>;
    void readQueryStretches(int64_t targetCurrency, int32_t firstDay, int32_t lastDay,
                            const FilterList& filter, Placement placement,
                            const std::function<void(size_t)>& stretches, const StretchPick& pick);
    // The stored transactions the current user may view, ascending id, then the future
    // occurrences up to lastDay in the scheduler's order; those placed outside the days left out.
    std::vector<std::shared_ptr<Transaction>> listInPeriod(int32_t firstDay, int32_t lastDay,
                                                           Placement placement);
    // REQUIRES: the caller holds the store's read lock.
    std::vector<std::shared_ptr<Transaction>> readPeriod(int32_t firstDay, int32_t lastDay,
                                                         Placement placement);
    // A day and two accounts (source, destination; 0 for a side without one).
    struct DayAndAccounts {
        int32_t day = 0;
        int64_t source = 0;
        int64_t destination = 0;
        friend bool operator==(const DayAndAccounts&, const DayAndAccounts&) = default;
        struct Hash {
            size_t operator()(const DayAndAccounts& k) const {
                uint64_t h = static_cast<uint32_t>(k.day);
                h = h * 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(k.source);
                h = h * 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(k.destination);
                return static_cast<size_t>(h ^ (h >> 29));
            }
        };
    };
    // What readPeriod would list, placed by date, on each day of `wanted` with its two
    // accounts, in readPeriod's order: the stored transactions the current user may view,
    // ascending id, then the occurrences of the schedule not yet stored. Read through the account
    // index by day, without a walk over the book. Those of wanted[k] are
    // found.transactions[found.starts[k] .. found.starts[k + 1]). `stop`, seen set, ends the
    // read (false, `found` then incomplete).
    // REQUIRES: the caller holds the store's read lock; `wanted` holds each key once.
    struct OnDays {
        std::vector<std::shared_ptr<Transaction>> transactions;
        std::vector<size_t> starts;
    };
    bool readOnDays(const std::vector<DayAndAccounts>& wanted, OnDays& found,
                    const std::atomic<bool>* stop = nullptr);
    // Uncleared transactions dated today or earlier, ascending id.
    std::vector<std::shared_ptr<Transaction>> listUnclearedUntilToday();
    // The number of transactions the current user may view. From the account index's tally.
    uint64_t count();
    // The smallest date day of the transactions the current user may view, today when it is
    // later or there are none; scheduled occurrences are not considered. From the account
    // index's tally.
    int32_t earliestDate();
    // The suggestions behind the description autocomplete: one per category, kind
    // (RowKind::kTransfersGroup, kExpensesGroup, kIncomeGroup) and description of the
    // transactions of visible accounts that the acting user may view, in that order
    // (descriptions by signed bytes); each suggests the transaction with the newest version (the
    // lower id on a tie) and carries the description and the category entry. Answered from an
    // index kept with the data, whose arrays the answer shares: a change made while it is held
    // goes into copies, so it keeps what it had. Readers holding the store's read lock may call
    // it on any thread.
    std::shared_ptr<const SuggestionList> buildDescriptionSuggestions();
    // Makes ahead what buildDescriptionSuggestions answers from, and its answer for the acting
    // user, so that the first question after a load or a login is answered at once: in a book of
    // a million transactions that work takes a noticeable while. Meant for a worker thread: it
    // takes the store's read lock in short slices only, so that a write waits little, and takes
    // in what was written between them. betweenSlices, where given, is called between the slices
    // with no lock held; once stopRequested, where given, says true, the work ends at the next
    // slice and the first answer does what is left.
    void prepareDescriptionSuggestions(const std::function<void()>& betweenSlices = {},
                                       const std::function<bool()>& stopRequested = {});
    // What the kept suggestions cost: the bytes of their arrays (the descriptions' texts, shared
    // with the transactions, not counted), the distinct descriptions (of each category and kind)
    // and the transactions filed under them.
    struct SuggestionFootprint {
        size_t bytes = 0;
        size_t descriptions = 0;
        size_t candidates = 0;
    };
    SuggestionFootprint descriptionSuggestionsFootprint() const;

    // The stored transactions by account and date, built from the store first when it is not
    // current. REQUIRES: the caller holds the store's read lock (or is the main thread).
    const TransactionIndex& accountIndex();
    // The accounts a query selects (account -> currency) by a filter list, the list split into
    // its two maps (see query). REQUIRES: the caller holds the store's read lock.
    std::map<int64_t, int64_t> selectAccounts(const FilterList& filter, FilterMap& exclusion,
                                              FilterMap& inclusion);

    // Register rows. The two builds take the store's read lock for their whole run, store
    // nothing (see readQuery) and write only into their own rows: they may run on any thread.
    // The rows share the live stored transactions as their entries, which no holder of a row
    // may change.
    // The tree of a register; grouping is a RegisterGrouping code (0 by day, -2 by day with the
    // awaiting-approval group, 1 none, 4, 6, 7, 11 by classifier, any other: no split rows).
    // With `fill`, the rows come with the text cells RowCells::Fill would add, each transaction
    // row filled by the thread that made it while its transaction is at hand.
    std::shared_ptr<Node> buildViewRows(int32_t fromDay, int32_t toDay, int64_t grouping,
                                        int64_t currencyId, const FilterList& filters,
                                        IncomeAndExpenses incomeExpense, TransferRows transfers,
                                        DescriptionRows descriptions, Placement placement,
                                        const RowCells::FillOptions* fill = nullptr);
    // The reconciliation list of an account (with its sub-accounts) up to the day, never past
    // today: the leading run of reconciled transactions left out, its balance in root cell 23012
    // and the balance after the last transaction in root cell 403, in the account's currency.
    std::shared_ptr<Node> buildReconciliationRows(int64_t accountId, int32_t toDay,
                                                  ReconciliationRows groupByDate);
    // The row makers of the two builds. `sequence` counts the transaction rows of one build; it
    // is added as milliseconds to each row's date key (cell 400), kept apart from its date, so
    // that rows of one day keep the order they were made in. The row's number cells take their
    // room from `cellMemory` while it has some (see CellMemory). REQUIRES: the read lock is held.
    std::shared_ptr<Node> addTransactionRow(
        Node& parentRow, const TransactionRow& transaction, DescriptionRows groupByDescription,
        UnclearedRows markUncleared, int32_t& sequence,
        const std::shared_ptr<CellMemory>& cellMemory = nullptr) const;
    // addTransactionRow in two steps, so that a long build makes its rows on several threads
    // and then places them in order. Making a row reads its transaction alone and writes only
    // into the row and `cellMemory`: rows may be made at once on threads with memories of their
    // own. `inAwaiting` leaves out the balance cells, as under the awaiting-approval group.
    std::shared_ptr<Node> makeTransactionRow(const TransactionRow& transaction,
                                             UnclearedRows markUncleared, int32_t sequence,
                                             bool inAwaiting,
                                             const std::shared_ptr<CellMemory>& cellMemory) const;
    // Puts a made row last under parentRow, or under its description's group there.
    void placeTransactionRow(Node& parentRow, std::shared_ptr<Node> row,
                             DescriptionRows groupByDescription) const;
    // A row a build made under another for an id: a split's header, a classifier's row. Kept
    // by both, a row finds its place without a walk through its siblings, which under one group
    // of a long register are a hundred thousand.
    struct ChildRowKey {
        const Node* parent;
        int64_t id;
        bool operator==(const ChildRowKey&) const = default;
    };
    struct ChildRowHash {
        size_t operator()(const ChildRowKey& key) const noexcept {
            return std::hash<const Node*>()(key.parent) ^
                   (std::hash<int64_t>()(key.id) * 0x9E3779B97F4A7C15ull);
        }
    };
    // The split header rows one build has made, by the row each was made under and its split.
    struct SplitHeaders {
        // The number and text cells a header row gets: its own, and those the totals add.
        static constexpr size_t kNumberCells = 12;
        static constexpr size_t kTextCells = 12;
        std::unordered_map<ChildRowKey, Node::Children::iterator, ChildRowHash> rows;
        // Where a long register's header rows, their splits' copies and their cells are made,
        // when set: thousands of headers then cost no allocation of their own to make or free.
        std::shared_ptr<CellMemory> memory;
    };
    // The split header row the transaction goes under (made under parentRow when missing from
    // `headers`, where it is then kept), its merged status (a TransactionStatus, in the header
    // copy's memberStatus) and cells updated; parentRow itself for a transaction of no split.
    // The header takes the date of its newest member and moves after the rows made before it,
    // so that rows made in date order stay in date order.
    // REQUIRES: every header under parentRow was made through the same `headers`.
    Node& splitParentRow(Node& parentRow, const TransactionRow& transaction,
                         UnclearedRows markUncleared, SplitHeaders& headers) const;
    // What a split's header reads of each member: taken from the member's transaction, or
    // noted as its row was made, so that placing a long register's members reads none of their
    // transactions again.
    struct SplitMember {
        int64_t splitId;
        DayTime date;
        double modified;  // the last stamp, in seconds
        double balance;
        uint8_t status;  // a TransactionStatus
        uint32_t balanceWithoutRate;  // the currencies the balance took without a rate
    };
    // splitParentRow for a member of the split (splitId != 0).
    Node& splitParentRow(Node& parentRow, const SplitMember& member, UnclearedRows markUncleared,
                         SplitHeaders& headers) const;
    // Totals, shares and total row of a finished tree from each row's visible children, in the
    // display currency. Takes the read lock; may run on any thread that owns the tree. Under a
    // read that may give way it gives way part-way, leaving the tree part-totalled.
    // Without shareTexts the shares are numbers only: a list that hides its share column does
    // not format a percentage for each of its rows on every keystroke of a search.
    void fillRowCells(const std::shared_ptr<Node>& row, int64_t displayCurrencyId,
                      bool shareTexts = true);

    // The number of transaction rows the last register or reconciliation build made.
    std::atomic<int32_t> rowSequence{0};
    // The number of register openings over several accounts or under chips taken from the
    // account index's kept sums rather than a walk of the book before the days.
    std::atomic<uint64_t> openingsFromKeptSums{0};

  private:
    // The kept slots and offers of buildDescriptionSuggestions (DescriptionSuggestions.cpp).
    class SuggestionIndex;
    static std::shared_ptr<SuggestionIndex> makeSuggestionIndex();
    // Takes a change of the store into the suggestion index.
    void noteSuggestionChange(EntryTypeCode type, int64_t id);

    // queryRows' rows listed, with room reserved for those foreseen (query and readQuery).
    std::vector<TransactionRow> listQuery(int64_t targetCurrency, int32_t firstDay,
                                          int32_t lastDay, const FilterList& filter,
                                          Placement placement,
                                          const std::list<std::shared_ptr<Transaction>>& future);
    // The one query path behind query, readQuery and readQueryRows.
    void queryRows(int64_t targetCurrency, int32_t firstDay, int32_t lastDay,
                   const FilterList& filter, Placement placement, RowTotals totals,
                   const std::list<std::shared_ptr<Transaction>>& future,
                   const std::function<void(const TransactionRow&)>& visit);
    std::vector<std::shared_ptr<Transaction>> periodRows(
        int32_t firstDay, int32_t lastDay, Placement placement,
        const std::list<std::shared_ptr<Transaction>>& future) const;
    std::vector<std::shared_ptr<Transaction>> unclearedUntil(int32_t today);
    // fillRowCells below the lock, with the display currency read once: a long register's
    // split headers each format six amounts on every keystroke of a search.
    void fillCells(Node& row, const Currency& shown, const Settings::IFormatter* formatter,
                   bool shareTexts);
    // The transaction's working values for a register outside any query (the awaiting-approval
    // group): its effect on its own accounts in the rates' currency.
    TransactionRow unqueriedRow(const std::shared_ptr<Transaction>& t, RateMemo& rates);
    // The awaiting-approval group's transactions (uncleared, dated up to today), each with its
    // working values: those of its row of `answer` where the query returned it. `answerIds`: the
    // answer's transaction ids with their positions in it, ascending.
    std::vector<TransactionRow> awaitingRows(
        const std::vector<TransactionRow>& answer,
        const std::vector<std::pair<int64_t, uint32_t>>& answerIds, int64_t currencyId,
        int32_t today);

    // The register's opening (balances and running total) from the account index's kept sums,
    // and the transactions of the days as candidates, where the query is one they serve (see
    // the definition); false, and nothing filled, where it is not.
    bool openFromCheckpoints(const std::map<int64_t, int64_t>& table,
                             const std::list<std::shared_ptr<Transaction>>& future,
                             int32_t firstDay, int32_t lastDay, Placement placement,
                             int64_t targetCurrency, bool leaveOutUncleared,
                             const FilterMap& exclusion, const FilterMap& inclusion,
                             std::vector<std::shared_ptr<Transaction>>& candidates,
                             std::map<int64_t, double>& balances, double& runningTotal);
    // The register's opening over many accounts or under chips from the account index's kept
    // trait sums, where the query is one they serve (see the definition): the balances and
    // running total as the walk forms them up to the last binary digits, and the currencies the
    // running total took without a rate; false, and nothing
    // filled, where they cannot stand for the walk.
    bool openFromTraitSums(const std::map<int64_t, int64_t>& table,
                           const std::list<std::shared_ptr<Transaction>>& future, int32_t firstDay,
                           int32_t lastDay, Placement placement, int64_t targetCurrency,
                           bool leaveOutUncleared, const FilterMap& exclusion,
                           const FilterMap& inclusion, std::map<int64_t, double>& balances,
                           double& runningTotal, uint32_t& runningWithoutRate);
    void roundAmounts(Transaction& transaction) const;

    std::shared_ptr<Settings> settings_;
    std::shared_ptr<Currencies> currencies_;
    std::shared_ptr<Accounts> accounts_;
    std::shared_ptr<Categories> categories_;
    std::shared_ptr<Splits> splits_;
    std::shared_ptr<Scheduler> scheduler_;
    std::shared_ptr<const ReconciliationLock> lock_;
    std::optional<DayTime> lastEntryDate_;
    TransactionIndex index_{TransactionIndex::Grouping::kByAccount};
    std::shared_ptr<SuggestionIndex> suggestions_ = makeSuggestionIndex();
};

// The collection registered under id 1011; empty when none is, or it is of another class.
std::shared_ptr<Transactions> GetTransactionsInterface(const Storage& store);

// The live Transaction entries the store's current user may view, removed ones left out,
// ascending id.
std::vector<std::shared_ptr<Transaction>> listTransactions(const Storage& store);

}  // namespace moxel
