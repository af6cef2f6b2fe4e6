#pragma once

// The stored transactions of each account in transaction order (day, time of day, id), so that a
// query over a few accounts of a large book reads those accounts' transactions only.
//
// The Transactions collection keeps it in step from its change handler, which hears of every
// stored version (edits, removals, undo and redo, merges). A load notifies nobody: the index is
// built from the whole store (on several threads for a large book) on first use, which the
// database makes as a load of its file ends, and counts as stale once the store's content was
// replaced (Storage::contentGeneration).
//
// A transfer is held under both of its accounts. Removed transactions, and transactions with
// neither account, are not held.
//
// Grouped by account it also keeps what the book-wide answers need, so that none of them scans
// the book after a change: a tally per pair of accounts of the transactions without access rows
// of their own (whose view right their two accounts decide), the transactions that have such
// rows or no account at all, the uncleared transactions, the transactions that name a loan, and
// per account checkpoints of the
// running sums a register's opening adds up, and per stretch of an account the sums by the
// traits its chips test, so that an opening under chips over many accounts reads no transaction
// before its days but the last few of each account.
//
// Threads: refresh runs in a change notification, under the store's write lock. Readers hold
// the store's read lock and call ensureCurrent before they read: the first of them builds the
// index under the index's own mutex, the others wait for it; nothing changes it after that
// while a read lock is held, except the checkpoints, which readers fill under their own mutex.
// A build by a read that may give way (format/GiveWay.h) does so as its walks and sorts go,
// leaving the index not current, and the read that waited for it gives way before it builds.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/IdTable.h"
#include "store/Storage.h"
#include "transactions/Transaction.h"

namespace moxel {

class TransactionViewRights;

class TransactionIndex {
  public:
    // What a transaction is filed under.
    enum class Grouping { kByAccount, kBySplit };

    // A held transaction filed under a group. The day and time of day are those it was filed
    // with: a stored transaction changes in place before its row is moved, so the order cannot
    // be read from it. Its id, which never changes, is.
    struct Row {
        std::shared_ptr<Transaction> transaction;
        int32_t day = 0;
        uint32_t ms = 0;
        int64_t id() const { return transaction->id(); }
        // Transaction order: signed day, unsigned milliseconds, signed id.
        friend bool operator<(const Row& a, const Row& b) {
            if (a.day != b.day)
                return a.day < b.day;
            if (a.ms != b.ms)
                return a.ms < b.ms;
            return a.id() < b.id();
        }
    };
    static_assert(sizeof(Row) == 24);  // one or two a transaction: keep it small
    // In transaction order.
    using Rows = std::vector<Row>;
    // The rows of the days firstDay..lastDay.
    static std::pair<Rows::const_iterator, Rows::const_iterator> within(const Rows& rows,
                                                                        int32_t firstDay,
                                                                        int32_t lastDay);

    // A pair of accounts (source, destination; 0 for a side without one).
    using AccountPair = std::pair<int64_t, int64_t>;
    struct PairTally {
        uint64_t count = 0;
        int32_t earliest = 0;  // the smallest date day among them; meaningless while count is 0
    };

    // What a register's opening adds up over one account's rows in order, in the account's own
    // currency, for a target in that currency: the balance (each row's destination amount added
    // and source amount subtracted where the account is that side) and the running total (each
    // row's net amount, formed first, then added). `all` takes every row, `booked` leaves the
    // uncleared ones out; `reconciled` is the balance over the reconciled rows alone. The sums
    // are formed in the order and the arithmetic of a walk, so that they are the walk's to the
    // last bit.
    struct Sums {
        double balance = 0.0;
        double running = 0.0;
    };
    struct Opening {
        Sums all;
        Sums booked;
        double reconciled = 0.0;
    };

    // What the rows of one stretch of an account add to one classifier (category, family
    // member, payee, project or tag) from the account's own side (its destination amount less its
    // source amount), in the account's currency: over every row, and over those not uncleared.
    struct ClassifierSum {
        int64_t id = 0;
        double all = 0.0;
        double booked = 0.0;
    };

    // What the rows of one stretch of an account add from the account's own side (its
    // destination amount less its source amount), in the account's currency, by the traits a
    // register's chips test other than the accounts and classifiers: the transaction type,
    // status, favourite mark and loan. Summed in row order per traits.
    struct TraitSum {
        uint32_t traits = 0;
        double amount = 0.0;
    };
    // The traits of a transaction, packed: bits 0-1 the type (0 expense, 1 income, 2
    // transfer), 2-9 the status, 10 favourite, 11 loan.
    static uint32_t traitsOf(const Transaction& t);
    static int64_t typeOfTraits(uint32_t traits) { return traits & 3U; }
    static uint8_t statusOfTraits(uint32_t traits) { return static_cast<uint8_t>(traits >> 2); }
    static bool favouriteOfTraits(uint32_t traits) { return (traits & (1U << 10)) != 0; }
    static bool loanOfTraits(uint32_t traits) { return (traits & (1U << 11)) != 0; }

    explicit TransactionIndex(Grouping grouping) : grouping_(grouping) {}

    // Whether the index was built from the store's present content.
    bool isCurrent(const Storage& store) const {
        return built_ && generation_ == store.contentGeneration();
    }
    // Fills the index from every transaction the store holds.
    void rebuild(const Storage& store);
    // Rebuilds the index when it is not current; safe to call from several readers at once.
    // Throws format::GaveWay where the read gives way, the index then not current.
    void ensureCurrent(const Storage& store);
    // Takes in the transaction's present stored state: added, moved, changed, removed or brought
    // back. Does nothing while the index is not current (it is rebuilt before it is read).
    void refresh(const Storage& store, int64_t id);
    void reset();

    // The transactions filed under the account or split id; empty for one that has none.
    const Rows& rowsOf(int64_t groupId) const;
    // The number of transactions held.
    size_t size() const { return held_; }
    // The account or split ids that have transactions filed under them, ascending.
    std::vector<int64_t> groupIds() const;

    // Grouped by account only. The tally of the stored transactions without access rows of
    // their own and with an account, by pair.
    const std::map<AccountPair, PairTally>& pairs() const { return pairs_; }
    // The stored transactions with access rows of their own or with no account, by id.
    const std::map<int64_t, std::shared_ptr<Transaction>>& loose() const { return loose_; }
    // The stored uncleared transactions, by id.
    const std::map<int64_t, std::shared_ptr<Transaction>>& uncleared() const { return uncleared_; }
    // The stored transactions that name a loan, by id.
    const std::map<int64_t, std::shared_ptr<Transaction>>& withLoan() const { return withLoan_; }
    // Whether some transaction of the account has access rows of its own.
    bool hasLooseRows(int64_t account) const;
    // The accounts whose kept sums may hold a transaction the rights withhold from view: those
    // with a transaction that has access rows of its own, and both accounts of a pair withheld.
    std::set<int64_t> partlyHidden(TransactionViewRights& rights) const;
    // The sums over the account's rows before `end` (a position in rowsOf(account)).
    Opening openingOf(int64_t account, size_t end) const;
    // The sums over the account's rows dated on or before the day.
    Opening openingThrough(int64_t account, int32_t lastDay) const;
    // Calls visit(sum) with the kept classifier sums of the account's rows before a position at
    // or below `end`, stretch by stretch (each stretch's in ascending id), and returns that
    // position; the caller adds the rows from there to `end` itself.
    size_t visitClassifierSums(int64_t account, size_t end,
                               const std::function<void(const ClassifierSum&)>& visit) const;
    // As visitClassifierSums, but visit(first, last) is called once per stretch with its sums,
    // which are in ascending id and hold during the call only.
    size_t visitClassifierStretches(
        int64_t account, size_t end,
        const std::function<void(const ClassifierSum*, const ClassifierSum*)>& visit) const;
    // Calls visit(first, last) once with the kept trait sums [first, last) of the account's
    // rows before a position at or below `end`, stretch by stretch, and returns that position;
    // the caller adds the rows from there to `end` itself. Stretches are short, so that little
    // is left to the caller. The sums hold during the call only.
    size_t visitTraitSums(int64_t account, size_t end,
                          const std::function<void(const TraitSum*, const TraitSum*)>& visit) const;
    // The positions in rowsOf(group) of its first row dated on or after firstDay and of the
    // first dated after lastDay.
    std::pair<size_t, size_t> span(int64_t group, int32_t firstDay, int32_t lastDay) const;

  private:
    // Where a held transaction was filed and what it was counted as; its live entry already
    // carries the new values when a change is heard of. Its rows are found by day and id, the
    // few rows of one day searched in turn, so that a large book keeps no time of day here. The
    // groups are a number in filings_, as a book files its transactions under few pairs of
    // groups: 8 bytes a transaction.
    struct Placed {
        uint32_t filing : 28 = 0;  // 0: none
        uint32_t live : 1 = 0;
        uint32_t loose : 1 = 0;
        uint32_t uncleared : 1 = 0;
        uint32_t loan : 1 = 0;
        int32_t day = 0;
    };
    static_assert(sizeof(Placed) == 8);
    static constexpr uint32_t kMaxFilings = uint32_t{1} << 28;
    // Two groups (0: none); for a transaction filed by account, its source and destination.
    using Filing = AccountPair;
    struct FilingHash {
        size_t operator()(const Filing& filing) const {
            return std::hash<uint64_t>()(static_cast<uint64_t>(filing.first) * 31 +
                                         static_cast<uint64_t>(filing.second));
        }
    };
    // Rows every this many rows of a group carry the sums up to them.
    static constexpr size_t kStride = 256;
    static constexpr size_t kClean = static_cast<size_t>(-1);
    struct Group {
        Rows rows;
        // A change lands here first and the rows are put in order once, as the next reader
        // comes (settle): a row inserted among the rows would shift every row after it, and a
        // large import of rows dated before an account's own would cost the square of its size.
        // `pending` holds rows not yet placed, in no order; a row taken out leaves a gap (no
        // transaction) in `rows`, counted in `gaps`.
        Rows pending;
        size_t gaps = 0;
        // Every gap and every place a pending row goes is at or after this position, so that
        // settling moves only the rows from there on (a change is mostly among the last days
        // of an account of a million rows); kClean while nothing waits.
        size_t changedFrom = kClean;
        size_t looseRows = 0;
        // checkpoints[k]: the sums over rows [0, k * kStride); those past the first change since
        // they were filled are dropped.
        mutable std::vector<Opening> checkpoints;
        // The classifier sums over rows [k * kStride, (k + 1) * kStride) are entries
        // classifierStarts[k] .. classifierStarts[k + 1] of classifierKeys and classifierAll, in
        // ascending id; dropped from the first change on like the checkpoints. A key is the
        // classifier's number in classifierIds_, its top bit set where the sum's `booked` differs
        // from `all`: those are kept in classifierBooked, from bookedStarts[k] on, in turn. A
        // stretch of a large book holds about a hundred sums, which take 12 bytes each this way
        // rather than 24.
        mutable std::vector<uint32_t> classifierStarts{0};
        mutable std::vector<uint32_t> classifierKeys;
        mutable std::vector<double> classifierAll;
        mutable std::vector<uint32_t> bookedStarts{0};
        mutable std::vector<double> classifierBooked;
        // The trait sums of rows [k * kTraitStride, (k + 1) * kTraitStride) are
        // traitSums[traitStarts[k] .. traitStarts[k + 1]); traitStarts holds one more entry than
        // there are stretches kept. Made as the index is built, dropped from the first change on
        // and made again by the next reader.
        mutable std::vector<TraitSum> traitSums;
        mutable std::vector<uint32_t> traitStarts{0};
    };
    // Rows every this many rows of a group start a stretch of trait sums.
    static constexpr size_t kTraitStride = 64;
    static constexpr uint32_t kBookedDiffers = uint32_t{1} << 31;
    // Keeps the sums of the group's next stretch of classifier sums; `sums` in ascending id.
    void keepClassifierSums(const Group& group, const std::vector<ClassifierSum>& sums) const;
    // The kept classifier sums of the group's stretch k, into `sums`.
    void classifierSumsOf(const Group& group, size_t k, std::vector<ClassifierSum>& sums) const;
    // Adds the trait sums of the group's whole stretches not kept yet.
    static void keepTraitSums(int64_t account, const Group& group);
    // Drops the kept values of rows from the position on.
    static void dropKeptFrom(const Group& group, size_t position);

    // The placement of the transaction, and its groups.
    Placed placedOf(const Transaction& transaction, Filing& groups) const;
    // The number of the groups in filings_, added when new.
    uint32_t filingOf(const Filing& groups);
    void insert(const std::shared_ptr<Transaction>& transaction);
    void erase(int64_t id);
    // Puts every group's pending rows in place and closes its gaps.
    void settle();
    void tally(const Placed& placed, const std::shared_ptr<Transaction>& t, int64_t id);
    void untally(const Placed& placed, int64_t id);
    // The earliest day of the pair's transactions, from its accounts' rows.
    int32_t earliestOf(const AccountPair& pair) const;
    static void addRow(Opening& sums, int64_t account, const Transaction& t);

    Grouping grouping_;
    std::mutex buildMutex_;
    bool built_ = false;
    uint64_t generation_ = 0;
    size_t held_ = 0;
    std::unordered_map<int64_t, Group> byGroup_;
    // The groups with pending rows or gaps.
    std::vector<int64_t> unsettled_;
    IdTable<Placed> placed_;
    // The pairs of groups placements name, by number; the first is {0, 0}. Numbers are not
    // reused while the index stands.
    std::vector<Filing> filings_;
    std::unordered_map<Filing, uint32_t, FilingHash> filingNumbers_;
    std::map<AccountPair, PairTally> pairs_;
    std::map<int64_t, std::shared_ptr<Transaction>> loose_;
    std::map<int64_t, std::shared_ptr<Transaction>> uncleared_;
    std::map<int64_t, std::shared_ptr<Transaction>> withLoan_;
    // Guards the checkpoints and classifier sums, which readers fill.
    mutable std::mutex checkpointMutex_;
    // The classifier ids the kept classifier sums name, by number (as their groups' keys);
    // numbers are not reused while the index stands. Guarded by checkpointMutex_.
    mutable std::vector<int64_t> classifierIds_;
    mutable std::unordered_map<int64_t, uint32_t> classifierNumbers_;
};

}  // namespace moxel
