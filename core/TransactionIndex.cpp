/*
 * Keeps transactions filed by account or by split, in date order, so that registers and balances
 * need not scan the whole store. rebuild files everything at once; refresh then moves one
 * transaction at a time by erasing it where it was filed and inserting it anew, provided the index
 * was current. placed_ remembers how each one was filed, which lets it be found after its date or
 * accounts have changed. Running sums are computed on demand at every kStride rows and cut back
 * whenever a row before them changes. Reading and changing the index must not overlap, as the
 * locks cover just the building and the kept sums.
 */
#include "TransactionIndex.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

#include "VisibleTransactions.h"

namespace moxel {

namespace {

// Looks at the key alone, so a search can use a probe row whose transaction is null.
bool keyLess(const TransactionIndex::Row& a, const TransactionIndex::Row& b) {
    return a.key < b.key;
}

// Fewer rows than this are sorted on the calling thread: starting threads would cost more.
constexpr size_t kParallelRows = 200'000;

}  // namespace

TransactionIndex::Placed TransactionIndex::placedOf(const Transaction& t) const {
    Placed placed;
    placed.day = t.date.days;
    placed.ms = t.date.ms;
    // A removed transaction leaves here before live or its groups are set.
    if (t.status == Status::kRemoved)
        return placed;
    if (grouping_ == Grouping::kBySplit) {
        placed.groups = {t.splitId, 0};
        placed.live = t.splitId != 0;
        return placed;
    }
    placed.groups = {t.sourceAccountId, t.destinationAccountId};
    placed.live = true;
    // Loose means the account pair does not settle who may see the row: it has access rows of its
    // own or no account at all. Such rows are kept out of the pair tally.
    placed.loose = !t.access.empty() || placed.groups == std::array<int64_t, 2>{};
    placed.uncleared = t.state.status == kStatusUncleared;
    placed.loan = t.loanId != 0;
    return placed;
}

void TransactionIndex::reset() {
    built_ = false;
    held_ = 0;
    byGroup_.clear();
    placed_.clear();
    pairs_.clear();
    loose_.clear();
    uncleared_.clear();
    withLoan_.clear();
}

// Runs in steps that build on each other: count, file, sort, then tally. The tally takes the first
// row of a pair as its earliest and so needs the sorted rows.
void TransactionIndex::rebuild(const Storage& store) {
    reset();
    auto byType = store.entries().find(EntryType::kTransaction);
    if (byType != store.entries().end() && !byType->second.empty()) {
        const auto& entries = byType->second;
        placed_.reset(entries.size());
        // Each group's rows counted first, so that each is allocated once.
        std::unordered_map<int64_t, size_t> sizes;
        for (const auto& [id, entry] : entries) {
            if (entry->status == Status::kRemoved)
                continue;
            if (auto* t = dynamic_cast<Transaction*>(entry.get())) {
                const Placed placed = placedOf(*t);
                ++sizes[placed.groups[0]];
                // A transaction with the same account on both sides makes one row and is counted
                // once.
                if (placed.groups[1] != placed.groups[0])
                    ++sizes[placed.groups[1]];
            }
        }
        for (const auto& [group, size] : sizes) {
            if (group != 0)
                byGroup_[group].rows.reserve(size);
        }
        int64_t lastGroup = 0;
        Group* last = nullptr;
        for (const auto& [id, entry] : entries) {
            auto* t = dynamic_cast<Transaction*>(entry.get());
            if (!t)
                continue;
            const Placed placed = placedOf(*t);
            if (!placed.live)
                continue;
            placed_.at(id) = placed;
            // Shares ownership with the stored entry while pointing at it as a Transaction, so no
            // second owner is created.
            std::shared_ptr<Transaction> shared(entry, t);
            bool held = false;
            for (int64_t group : placed.groups) {
                if (group == 0 || (held && group == placed.groups[0]))
                    continue;
                // Neighbouring entries often fall in the same group, and remembering the last one
                // saves a lookup. The pointer stays good while other groups are added, as the map
                // does not move its elements.
                if (group != lastGroup || !last) {
                    last = &byGroup_[group];
                    lastGroup = group;
                }
                last->rows.push_back({{placed.day, placed.ms, id}, shared});
                last->looseRows += placed.loose ? 1 : 0;
                held = true;
            }
            // held_ counts transactions, not rows: a transfer between two accounts makes two rows
            // but adds 1.
            held_ += held ? 1 : 0;
            if (grouping_ == Grouping::kByAccount) {
                if (placed.loose)
                    loose_.emplace_hint(loose_.end(), id, shared);
                if (placed.uncleared)
                    uncleared_.emplace_hint(uncleared_.end(), id, shared);
                if (placed.loan)
                    withLoan_.emplace_hint(withLoan_.end(), id, shared);
            }
        }
    }

    // Sorted group by group, on several threads for a large book; each thread writes only the
    // groups it took.
    std::vector<std::pair<const int64_t, Group>*> groups;
    groups.reserve(byGroup_.size());
    for (auto& entry : byGroup_) groups.push_back(&entry);
    std::atomic<size_t> next{0};
    auto sortGroups = [&groups, &next] {
        // The atomic counter hands each index to one thread, so no two threads sort the same
        // group. A thread leaves when the indexes run out.
        for (size_t i = next++; i < groups.size(); i = next++) {
            Rows& rows = groups[i]->second.rows;
            // Books are mostly entered in date order, so many groups are in order already.
            if (!std::is_sorted(rows.begin(), rows.end(), keyLess))
                std::sort(rows.begin(), rows.end(), keyLess);
        }
    };
    // At most one thread per group and 8 in all; with 250,000 held, 16 cores and 5 groups that is
    // 5. hardware_concurrency may report 0, hence the lower bound of 1.
    const size_t threads =
        held_ < kParallelRows ? 1
                              : std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()),
                                                  groups.size(), 8});
    std::vector<std::thread> workers;
    // Starts at 1 because the calling thread does a share of the sorting itself.
    for (size_t i = 1; i < threads; ++i) workers.emplace_back(sortGroups);
    sortGroups();
    for (std::thread& worker : workers) worker.join();

    // The pair tally, each transaction counted under its source account (its destination when
    // it has none); rows in order, so the first one met is the earliest.
    if (grouping_ == Grouping::kByAccount) {
        for (const auto* group : groups) {
            const int64_t account = group->first;
            for (const Row& row : group->second.rows) {
                const Transaction& t = *row.transaction;
                const int64_t owner =
                    t.sourceAccountId != 0 ? t.sourceAccountId : t.destinationAccountId;
                // A transfer from 5 to 9 has a row in both groups and is tallied while going
                // through 5 and skipped in 9. Rows with their own access rows are loose and stay
                // out, as in tally.
                if (owner != account || !t.access.empty())
                    continue;
                PairTally& tally = pairs_[{t.sourceAccountId, t.destinationAccountId}];
                if (tally.count++ == 0)
                    tally.earliest = row.key.day;
            }
        }
    }
    // Set last, once rows and tallies are complete; the generation ties them to the content they
    // were built from.
    built_ = true;
    generation_ = store.contentGeneration();
}

// The check is made under the lock, so of several callers arriving together one rebuilds and the
// others find the index current.
void TransactionIndex::ensureCurrent(const Storage& store) {
    std::lock_guard<std::mutex> guard(buildMutex_);
    if (!isCurrent(store))
        rebuild(store);
}

// An index that is not current is left alone, to be rebuilt by ensureCurrent. Erasing must come
// first: insert does not look for an older row of the same id and would file it twice.
void TransactionIndex::refresh(const Storage& store, int64_t id) {
    if (!isCurrent(store))
        return;
    erase(id);
    if (auto transaction =
            std::dynamic_pointer_cast<Transaction>(store.getEntry(EntryType::kTransaction, id)))
        insert(transaction);
}

// An unknown group gives a shared empty list. The reference is good until the index next changes,
// as erase drops a group together with its last row.
const TransactionIndex::Rows& TransactionIndex::rowsOf(int64_t groupId) const {
    static const Rows kNone;
    auto it = byGroup_.find(groupId);
    return it == byGroup_.end() ? kNone : it->second.rows;
}

std::vector<int64_t> TransactionIndex::groupIds() const {
    std::vector<int64_t> ids;
    ids.reserve(byGroup_.size());
    for (const auto& [id, group] : byGroup_) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool TransactionIndex::hasLooseRows(int64_t account) const {
    auto it = byGroup_.find(account);
    return it != byGroup_.end() && it->second.looseRows != 0;
}

// Gathers accounts of which some rows may be hidden from the viewer. Loose rows put their account
// in without a test, so it may turn out to be wholly visible. Asking once per pair replaces asking
// per transaction. A pair with one side empty also puts 0 in the set.
std::set<int64_t> TransactionIndex::partlyHidden(TransactionViewRights& rights) const {
    std::set<int64_t> accounts;
    for (const auto& [account, group] : byGroup_) {
        if (group.looseRows != 0)
            accounts.insert(account);
    }
    for (const auto& [pair, tally] : pairs_) {
        if (!rights.mayViewPair(pair.first, pair.second)) {
            accounts.insert(pair.first);
            accounts.insert(pair.second);
        }
    }
    return accounts;
}

void TransactionIndex::insert(const std::shared_ptr<Transaction>& transaction) {
    const Placed placed = placedOf(*transaction);
    if (!placed.live)
        return;
    const int64_t id = transaction->id;
    const Row row{{placed.day, placed.ms, id}, transaction};
    bool held = false;
    for (int64_t group : placed.groups) {
        // A transaction with one account on both sides is held once.
        if (group == 0 || (held && group == placed.groups[0]))
            continue;
        Group& target = byGroup_[group];
        Rows& rows = target.rows;
        // Books are mostly entered in date order, so the end is usually the right place.
        const auto at = rows.empty() || rows.back().key < row.key
                            ? rows.end()
                            : std::lower_bound(rows.begin(), rows.end(), row, keyLess);
        // Taken as a number before the row goes in, since inserting invalidates the iterator.
        const size_t position = static_cast<size_t>(at - rows.begin());
        rows.insert(at, row);
        target.looseRows += placed.loose ? 1 : 0;
        dropKeptFrom(target, position);
        held = true;
    }
    held_ += held ? 1 : 0;
    placed_.at(id) = placed;
    tally(placed, transaction, id);
}

void TransactionIndex::erase(int64_t id) {
    Placed* found = placed_.find(id);
    if (!found || !found->live)
        return;
    // Copied before live is cleared. The copy holds the day, ms and groups the row was filed
    // under, which the transaction itself may no longer have.
    const Placed placed = *found;
    found->live = false;
    const Key key{placed.day, placed.ms, id};
    bool held = false;
    for (int64_t group : placed.groups) {
        auto it = byGroup_.find(group);
        if (group == 0 || it == byGroup_.end())
            continue;
        Group& target = it->second;
        Rows& rows = target.rows;
        const auto at = std::lower_bound(rows.begin(), rows.end(), Row{key, nullptr}, keyLess);
        // With the same account on both sides, the first pass has already removed the row, so the
        // second finds no such key and moves on.
        if (at == rows.end() || at->key != key)
            continue;
        const size_t position = static_cast<size_t>(at - rows.begin());
        rows.erase(at);
        target.looseRows -= placed.loose ? 1 : 0;
        dropKeptFrom(target, position);
        held = true;
        // An empty group is dropped so that groupIds names just groups with rows. target and rows
        // refer into it and must not be used afterwards.
        if (rows.empty())
            byGroup_.erase(it);
    }
    held_ -= held ? 1 : 0;
    untally(placed, id);
}

// Uncleared and loan rows are noted whether loose or not; the pair is counted just for rows that
// are not loose. untally must mirror this step by step, or the counts drift.
void TransactionIndex::tally(const Placed& placed, const std::shared_ptr<Transaction>& t,
                             int64_t id) {
    if (grouping_ != Grouping::kByAccount)
        return;
    if (placed.uncleared)
        uncleared_[id] = t;
    if (placed.loan)
        withLoan_[id] = t;
    if (placed.loose) {
        loose_[id] = t;
        return;
    }
    PairTally& pair = pairs_[{placed.groups[0], placed.groups[1]}];
    // The first row of a pair sets the day and later ones can only lower it: days 20, 15, 18 leave
    // earliest at 15.
    pair.earliest = pair.count++ == 0 ? placed.day : std::min(pair.earliest, placed.day);
}

void TransactionIndex::untally(const Placed& placed, int64_t id) {
    if (grouping_ != Grouping::kByAccount)
        return;
    if (placed.uncleared)
        uncleared_.erase(id);
    if (placed.loan)
        withLoan_.erase(id);
    if (placed.loose) {
        loose_.erase(id);
        return;
    }
    const AccountPair key{placed.groups[0], placed.groups[1]};
    auto it = pairs_.find(key);
    if (it == pairs_.end())
        return;
    // The count reaching 0 drops the pair. Otherwise a new search is needed just when the removed
    // day was the earliest: with days 15, 18, 20, losing 18 changes nothing, while losing 15 makes
    // earliestOf find 18. erase has taken the row out by then, so it is not found again.
    if (--it->second.count == 0)
        pairs_.erase(it);
    else if (placed.day == it->second.earliest)
        it->second.earliest = earliestOf(key);
}

// Goes through the rows of the source account, or of the destination when there is no source. That
// group also holds rows of other pairs, so both sides are compared. With no match the largest
// int32_t is returned, which is later than any real day.
int32_t TransactionIndex::earliestOf(const AccountPair& pair) const {
    // The rows are in day order: the first of the pair is the earliest. What a row was filed as
    // is read from its placement, which stays in step with the rows while a batch of changes is
    // being heard of one by one.
    for (const Row& row : rowsOf(pair.first != 0 ? pair.first : pair.second)) {
        const Placed* placed = placed_.find(row.key.id);
        if (placed && placed->live && !placed->loose &&
            placed->groups == std::array<int64_t, 2>{pair.first, pair.second})
            return placed->day;
    }
    return std::numeric_limits<int32_t>::max();
}

// balance takes the two sides one after the other, while running takes their net in one step; the
// results can differ in the last digits through rounding. With the account on both sides, 100 out
// and 100 in, running moves by exactly 0.
void TransactionIndex::addRow(Opening& sums, int64_t account, const Transaction& t) {
    // As the register's opening adds a row up, with a rate of 1.
    auto add = [&](Sums& s) {
        double amount = 0.0;
        if (t.sourceAccountId == account) {
            s.balance -= t.sourceAmount;
            amount -= t.sourceAmount;
        }
        if (t.destinationAccountId == account) {
            s.balance += t.destinationAmount;
            amount += t.destinationAmount;
        }
        s.running += amount;
    };
    add(sums.all);
    if (t.state.status != kStatusUncleared)
        add(sums.booked);
    if (t.state.status == kStatusReconciled) {
        if (t.sourceAccountId == account)
            sums.reconciled -= t.sourceAmount;
        if (t.destinationAccountId == account)
            sums.reconciled += t.destinationAmount;
    }
}

// Adds up the first end rows of the account; a larger end is cut to the row count, and an unknown
// account gives empty sums. Checkpoint k holds the sums of rows 0 up to k * kStride. If kStride
// were 100, end 250 would give wanted 2, fill checkpoints 1 and 2 if needed, and add rows 200 to
// 249 singly.
TransactionIndex::Opening TransactionIndex::openingOf(int64_t account, size_t end) const {
    auto it = byGroup_.find(account);
    if (it == byGroup_.end())
        return {};
    const Group& group = it->second;
    const Rows& rows = group.rows;
    end = std::min(end, rows.size());
    const size_t wanted = end / kStride;
    std::lock_guard<std::mutex> guard(checkpointMutex_);
    std::vector<Opening>& checkpoints = group.checkpoints;
    if (checkpoints.empty())
        checkpoints.emplace_back();
    while (checkpoints.size() <= wanted) {
        // A copy, as it is extended and then appended, and appending may move the vector's
        // contents. The rows read here stay in range because wanted * kStride is at most end.
        Opening sums = checkpoints.back();
        const size_t from = (checkpoints.size() - 1) * kStride;
        for (size_t i = from; i < from + kStride; ++i) addRow(sums, account, *rows[i].transaction);
        checkpoints.push_back(sums);
    }
    Opening sums = checkpoints[wanted];
    for (size_t i = wanted * kStride; i < end; ++i) addRow(sums, account, *rows[i].transaction);
    return sums;
}

TransactionIndex::Opening TransactionIndex::openingThrough(int64_t account,
                                                           int32_t lastDay) const {
    // The second value of the span is the number of rows up to and including lastDay, which is
    // just the end openingOf expects.
    return openingOf(account, span(account, std::numeric_limits<int32_t>::min(), lastDay).second);
}

// Returns the half-open range of row positions for the days firstDay to lastDay, both included.
// The probes take the lowest and highest ms and id, so no row of either day falls outside. For
// rows on days 9, 10, 10, 11, asking for day 10 gives {1, 3}. A lastDay before firstDay gives an
// empty range, as the second search starts at begin.
std::pair<size_t, size_t> TransactionIndex::span(int64_t group, int32_t firstDay,
                                                 int32_t lastDay) const {
    const Rows& rows = rowsOf(group);
    const Row first{{firstDay, 0, std::numeric_limits<int64_t>::min()}, nullptr};
    const Row pastLast{
        {lastDay, std::numeric_limits<uint32_t>::max(), std::numeric_limits<int64_t>::max()},
        nullptr};
    const auto begin = std::lower_bound(rows.begin(), rows.end(), first, keyLess);
    const auto end = std::upper_bound(begin, rows.end(), pastLast, keyLess);
    return {static_cast<size_t>(begin - rows.begin()), static_cast<size_t>(end - rows.begin())};
}

// Keeps the sums that do not reach the changed position. If kStride were 100, a change at 250
// would keep checkpoints 0, 1 and 2, covering up to 200 rows, and the classifier sums of rows 0 to
// 99 and 100 to 199. The minimum makes this shrink only. It takes no lock, so no reader may be at
// work.
void TransactionIndex::dropKeptFrom(const Group& group, size_t position) {
    group.checkpoints.resize(std::min(group.checkpoints.size(), position / kStride + 1));
    group.classifierSums.resize(std::min(group.classifierSums.size(), position / kStride));
}

// Hands out sums per classifier id for whole stretches of kStride rows and returns how many rows
// they cover; the caller has to add the rows from there to end itself. An id is visited once for
// each stretch it occurs in, so the visits must be added up.
size_t TransactionIndex::visitClassifierSums(
    int64_t account, size_t end, const std::function<void(const ClassifierSum&)>& visit) const {
    auto it = byGroup_.find(account);
    if (it == byGroup_.end())
        return 0;
    const Group& group = it->second;
    const Rows& rows = group.rows;
    const size_t stretches = std::min(end, rows.size()) / kStride;
    std::lock_guard<std::mutex> guard(checkpointMutex_);
    std::vector<std::vector<ClassifierSum>>& kept = group.classifierSums;
    std::vector<ClassifierSum> added;
    while (kept.size() < stretches) {
        added.clear();
        const size_t from = kept.size() * kStride;
        for (size_t i = from; i < from + kStride; ++i) {
            const Transaction& t = *rows[i].transaction;
            double amount = 0.0;
            if (t.sourceAccountId == account)
                amount -= t.sourceAmount;
            if (t.destinationAccountId == account)
                amount += t.destinationAmount;
            const double booked = t.state.status != kStatusUncleared ? amount : 0.0;
            for (int64_t id : {t.categoryId, t.familyMemberId, t.payeeId, t.projectId})
                added.push_back({id, amount, booked});
            for (int64_t id : t.tags) added.push_back({id, amount, booked});
        }
        // In id order, rows of one id in row order.
        std::stable_sort(added.begin(), added.end(),
                         [](const ClassifierSum& a, const ClassifierSum& b) { return a.id < b.id; });
        std::vector<ClassifierSum>& sums = kept.emplace_back();
        for (const ClassifierSum& sum : added) {
            // Unset classifiers carry id 0 and are dropped here, after sorting.
            if (sum.id == 0)
                continue;
            if (sums.empty() || sums.back().id != sum.id)
                sums.push_back({sum.id, 0.0, 0.0});
            sums.back().all += sum.all;
            sums.back().booked += sum.booked;
        }
    }
    // visit runs while checkpointMutex_ is held, so it must not call openingOf or this method on
    // the same index: the mutex cannot be locked twice by one thread.
    for (size_t k = 0; k < stretches; ++k) {
        for (const ClassifierSum& sum : kept[k]) visit(sum);
    }
    return stretches * kStride;
}

}  // namespace moxel
