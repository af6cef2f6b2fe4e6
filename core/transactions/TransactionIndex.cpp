#include "transactions/TransactionIndex.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <iterator>
#include <limits>
#include <memory_resource>
#include <stdexcept>

#include "format/BulkMemory.h"
#include "format/GiveWay.h"
#include "store/FreedAfterRead.h"
#include "transactions/VisibleTransactions.h"

namespace moxel {

namespace {

// Asks for the transaction of a row some rows ahead of the i-th of a walk that ends at `end`: a
// walk that sums an account's rows, after a change dropped what was kept past it, waits for each
// scattered transaction in memory otherwise.
void readAhead(const TransactionIndex::Rows& rows, size_t i, size_t end) {
    constexpr size_t kAhead = 8;
    if (i + kAhead < end)
        __builtin_prefetch(rows[i + kAhead].transaction.get());
}

// Sizes `values` to `count` elements a piece at a time, with a point to give way at between
// pieces: the first touch of fresh memory costs a few milliseconds a megabyte on some machines,
// and a large book's index makes tens of megabytes.
template <class Values>
void sizeGivingWay(Values& values, size_t count) {
    constexpr size_t kPieceBytes = size_t{64} << 10;
    constexpr size_t kPiece =
        std::max<size_t>(1, kPieceBytes / sizeof(typename Values::value_type));
    if (values.capacity() < count)
        values.reserve(count);
    while (values.size() < count) {
        format::giveWayPoint();
        values.resize(std::min(count, values.size() + kPiece));
    }
}

// Counts `count` more transactions of a pair, the earliest of them dated `earliest`.
void addToTally(TransactionIndex::PairTally& tally, uint64_t count, int32_t earliest) {
    tally.earliest = tally.count == 0 ? earliest : std::min(tally.earliest, earliest);
    tally.count += count;
}

}  // namespace

TransactionIndex::Placed TransactionIndex::placedOf(const Transaction& t, Filing& groups) const {
    Placed placed;
    groups = {};
    placed.day = t.date.days;
    if (t.status() == Status::kRemoved)
        return placed;
    if (grouping_ == Grouping::kBySplit) {
        groups = {t.splitId(), 0};
        placed.live = t.splitId() != 0;
        return placed;
    }
    groups = {t.sourceAccountId, t.destinationAccountId};
    placed.live = true;
    placed.loose = !t.access().empty() || groups == Filing{};
    placed.uncleared = t.state.status == kStatusUncleared;
    placed.loan = t.loanId() != 0;
    return placed;
}

uint32_t TransactionIndex::filingOf(const Filing& groups) {
    auto [it, added] = filingNumbers_.try_emplace(groups, static_cast<uint32_t>(filings_.size()));
    if (added) {
        if (filings_.size() >= kMaxFilings)
            throw std::length_error("too many pairs of groups for the transaction index");
        filings_.push_back(groups);
    }
    return it->second;
}

void TransactionIndex::reset() {
    built_ = false;
    held_ = 0;
    // A large book's index holds a row or two per transaction: freed after the read that dropped
    // it, so that a writer waiting for that read does not wait for the freeing too.
    freeAfterRead(std::move(byGroup_), std::move(unsettled_), std::move(placed_),
                  std::move(filingNumbers_), std::move(pairs_), std::move(loose_),
                  std::move(uncleared_), std::move(withLoan_));
    byGroup_.clear();
    unsettled_.clear();
    placed_.clear();
    filings_.clear();
    filingNumbers_.clear();
    filingOf({});
    pairs_.clear();
    loose_.clear();
    uncleared_.clear();
    withLoan_.clear();
    classifierIds_.clear();
    classifierNumbers_.clear();
}

void TransactionIndex::rebuild(const Storage& store) {
    reset();
    using Item = const Storage::EntriesById::value_type*;
    std::vector<Item, BulkAllocator<Item>> entries;
    auto byType = store.entries().find(EntryType::kTransaction);
    if (byType != store.entries().end()) {
        entries.reserve(byType->second.size());
        for (const auto& item : byType->second) entries.push_back(&item);
    }
    const size_t n = entries.size();
    const unsigned threads = store.parallelism().threadsFor(n);
    // A run numbers at most one pair of groups per transaction, and {0, 0}.
    if (n >= kMaxFilings)
        throw std::length_error("too many transactions for the transaction index");

    // Each transaction placed and filed under its groups, in `threads` runs of ids side by side,
    // in two passes: the first counts each run's rows per group, the second writes them straight
    // into their group's rows (a run's rows of a group in id order, and the runs in turn). No run
    // keeps rows of its own: a large book would hold them all twice for a moment, and keep the
    // heap they took resident after they were freed.
    struct Filed {
        size_t rows = 0;  // counted, then where the run's next row of the group goes
        size_t loose = 0;
        Group* group = nullptr;
    };
    struct Part {
        Part() : pairs(&pairMemory), filingNumbers(&pairMemory) {
            filingNumbers.emplace(Filing{}, 0);
        }
        std::unordered_map<int64_t, Filed> groups;
        // The run's share of the pair tally, read from the placements: the count and the
        // earliest day do not depend on the order the transactions are met in. Its nodes, and
        // those of filingNumbers, come from a few pieces of the run's own, not one allocation
        // each.
        std::pmr::monotonic_buffer_resource pairMemory;
        std::pmr::unordered_map<AccountPair, PairTally, FilingHash> pairs;
        // The run's own numbers of the groups it files under, until they are the index's.
        std::vector<Filing> filings{Filing{}};
        std::pmr::unordered_map<Filing, uint32_t, FilingHash> filingNumbers;
        std::vector<uint32_t> filingsOfIndex;
        size_t held = 0;
    };
    // In bulk memory, as the first touch of fresh small pages costs most: the placements stay
    // as the index's own table.
    // Room for new ids past the book's, as IdTable::sized keeps, but no slot made yet.
    IdTable<Placed>::Slots placed;
    placed.reserve(n + std::max(n, IdTable<Placed>::kLeastRoom));
    std::vector<Transaction*, BulkAllocator<Transaction*>> transactions;
    std::vector<uint32_t, BulkAllocator<uint32_t>> times;
    std::vector<Part> parts(threads);
    // A build that gives way frees what it made after its read.
    const FreedAfterRead leftovers(entries, placed, transactions, times, parts);
    sizeGivingWay(placed, n);
    sizeGivingWay(transactions, n);
    sizeGivingWay(times, n);
    // Calls file(filed, i) for every row of the run, in id order, its groups numbered in
    // `filings`.
    auto walkRun = [&](size_t run, const std::vector<Filing>& filings, auto&& file) {
        Part& part = parts[run];
        int64_t lastGroup = 0;
        Filed* last = nullptr;
        for (size_t i = n * run / threads; i < n * (run + 1) / threads; ++i) {
            format::giveWayStep();
            const Placed& place = placed[i].second;
            if (!place.live)
                continue;
            const Filing& groups = filings[place.filing];
            bool held = false;
            for (int64_t group : {groups.first, groups.second}) {
                if (group == 0 || (held && group == groups.first))
                    continue;
                if (group != lastGroup || !last) {
                    last = &part.groups[group];
                    lastGroup = group;
                }
                file(*last, i);
                held = true;
            }
        }
    };
    format::forRanges(threads, threads, [&](size_t firstRun, size_t endRun) {
        for (size_t run = firstRun; run < endRun; ++run) {
            Part& part = parts[run];
            Filing lastGroups{};
            uint32_t lastFiling = 0;
            for (size_t i = n * run / threads; i < n * (run + 1) / threads; ++i) {
                format::giveWayStep();
                const auto& [id, entry] = *entries[i];
                auto* t = dynamic_cast<Transaction*>(entry.get());
                transactions[i] = t;
                Filing groups{};
                Placed place = t ? placedOf(*t, groups) : Placed{};
                if (groups != lastGroups) {
                    auto [at, added] = part.filingNumbers.try_emplace(
                        groups, static_cast<uint32_t>(part.filings.size()));
                    if (added)
                        part.filings.push_back(groups);
                    lastGroups = groups;
                    lastFiling = at->second;
                }
                // The run's number, made the index's before the rows are written.
                place.filing = lastFiling;
                placed[i] = {id, place};
                times[i] = t ? t->date.ms : 0;
                const bool held = place.live && groups != Filing{};
                part.held += held ? 1 : 0;
                if (grouping_ == Grouping::kByAccount && place.live && !place.loose)
                    addToTally(part.pairs[groups], 1, place.day);
            }
            walkRun(run, part.filings, [&](Filed& filed, size_t i) {
                ++filed.rows;
                filed.loose += placed[i].second.loose ? 1 : 0;
            });
        }
    });

    std::vector<std::pair<const int64_t, Group>*> groups;
    std::unordered_map<int64_t, size_t> sizes;
    for (Part& part : parts) {
        held_ += part.held;
        for (const auto& [pair, share] : part.pairs)
            addToTally(pairs_[pair], share.count, share.earliest);
        part.filingsOfIndex.reserve(part.filings.size());
        for (const Filing& filing : part.filings) part.filingsOfIndex.push_back(filingOf(filing));
        for (auto& [id, filed] : part.groups) {
            auto [it, added] = byGroup_.try_emplace(id);
            if (added)
                groups.push_back(&*it);
            filed.group = &it->second;
            const size_t first = sizes[id];
            sizes[id] += filed.rows;
            filed.rows = first;
            it->second.looseRows += filed.loose;
        }
    }
    // Sized on several threads, as the first touch of their memory costs most.
    std::atomic<size_t> next{0};
    auto sizeGroups = [&](size_t, size_t) {
        for (size_t g = next++; g < groups.size(); g = next++)
            sizeGivingWay(groups[g]->second.rows, sizes[groups[g]->first]);
    };
    const unsigned groupThreads = static_cast<unsigned>(std::min<size_t>(threads, groups.size()));
    format::forRanges(groupThreads, groupThreads, sizeGroups);
    format::forRanges(threads, threads, [&](size_t firstRun, size_t endRun) {
        for (size_t run = firstRun; run < endRun; ++run) {
            const std::vector<uint32_t>& numbers = parts[run].filingsOfIndex;
            for (size_t i = n * run / threads; i < n * (run + 1) / threads; ++i) {
                format::giveWayStep();
                Placed& place = placed[i].second;
                place.filing = numbers[place.filing];
            }
            walkRun(run, filings_, [&](Filed& filed, size_t i) {
                const Placed& place = placed[i].second;
                filed.group->rows[filed.rows++] = {
                    std::shared_ptr<Transaction>(entries[i]->second, transactions[i]), place.day,
                    times[i]};
            });
        }
    });

    // Each group sorted on several threads, each sorting only the groups it took.
    next = 0;
    auto sortGroups = [&](size_t, size_t) {
        for (size_t g = next++; g < groups.size(); g = next++) {
            Rows& rows = groups[g]->second.rows;
            // A sort left half done by giving way leaves an index that is not current, made
            // afresh by the next read.
            const auto inOrder = [](const Row& a, const Row& b) {
                format::giveWayStep();
                return a < b;
            };
            // Books are mostly entered in date order, so many groups are in order already.
            if (!std::is_sorted(rows.begin(), rows.end(), inOrder))
                std::sort(rows.begin(), rows.end(), inOrder);
            // Kept from the start: the first register under chips after opening the book would
            // otherwise read the whole book.
            if (grouping_ == Grouping::kByAccount)
                keepTraitSums(groups[g]->first, groups[g]->second);
        }
    };
    format::forRanges(groupThreads, groupThreads, sortGroups);

    if (grouping_ == Grouping::kByAccount) {
        for (size_t i = 0; i < n; ++i) {
            format::giveWayStep();
            const Placed& place = placed[i].second;
            if (!place.live || (!place.loose && !place.uncleared && !place.loan))
                continue;
            const std::shared_ptr<Transaction> shared(entries[i]->second, transactions[i]);
            if (place.loose)
                loose_.emplace_hint(loose_.end(), placed[i].first, shared);
            if (place.uncleared)
                uncleared_.emplace_hint(uncleared_.end(), placed[i].first, shared);
            if (place.loan)
                withLoan_.emplace_hint(withLoan_.end(), placed[i].first, shared);
        }
    }
    placed_.assign(std::move(placed));
    built_ = true;
    generation_ = store.contentGeneration();
}

void TransactionIndex::ensureCurrent(const Storage& store) {
    std::lock_guard<std::mutex> guard(buildMutex_);
    if (isCurrent(store)) {
        if (!unsettled_.empty())
            settle();
        return;
    }
    // A read that waited here for one that gave way gives way too, before it takes the work up:
    // the writer waits for neither.
    format::giveWayPoint();
    try {
        rebuild(store);
    } catch (...) {
        // Given way, or failed: not current, made afresh by the next read; what was made so far
        // is freed after this read.
        reset();
        throw;
    }
}

void TransactionIndex::settle() {
    std::sort(unsettled_.begin(), unsettled_.end());
    unsettled_.erase(std::unique(unsettled_.begin(), unsettled_.end()), unsettled_.end());
    for (int64_t id : unsettled_) {
        auto it = byGroup_.find(id);
        if (it == byGroup_.end())
            continue;
        Group& group = it->second;
        Rows& rows = group.rows;
        // The rows before the first change stay where they are.
        const size_t from = std::min(group.changedFrom, rows.size());
        group.changedFrom = kClean;
        if (group.gaps != 0) {
            rows.erase(std::remove_if(rows.begin() + static_cast<std::ptrdiff_t>(from),
                                      rows.end(), [](const Row& row) { return !row.transaction; }),
                       rows.end());
            group.gaps = 0;
        }
        if (!group.pending.empty()) {
            Rows& pending = group.pending;
            std::sort(pending.begin(), pending.end());
            // Merged from the back into room made at the end: the rows from the first pending
            // one's place on move once, and nothing before it (every row there comes earlier).
            size_t kept = rows.size();
            size_t left = pending.size();
            rows.resize(kept + left);
            for (size_t out = rows.size(); left > 0;) {
                if (kept > from && pending[left - 1] < rows[kept - 1])
                    rows[--out] = std::move(rows[--kept]);
                else
                    rows[--out] = std::move(pending[--left]);
            }
            Rows().swap(pending);
        }
        if (rows.empty())
            byGroup_.erase(it);
    }
    unsettled_.clear();
}

void TransactionIndex::refresh(const Storage& store, int64_t id) {
    if (!isCurrent(store))
        return;
    erase(id);
    if (auto transaction =
            std::dynamic_pointer_cast<Transaction>(store.getEntry(EntryType::kTransaction, id)))
        insert(transaction);
}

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
    Filing groups;
    Placed placed = placedOf(*transaction, groups);
    if (!placed.live)
        return;
    placed.filing = filingOf(groups);
    const int64_t id = transaction->id();
    const Row row{transaction, placed.day, transaction->date.ms};
    bool held = false;
    for (int64_t group : {groups.first, groups.second}) {
        // A transaction with one account on both sides is held once.
        if (group == 0 || (held && group == groups.first))
            continue;
        Group& target = byGroup_[group];
        Rows& rows = target.rows;
        // Books are mostly entered in date order, so the end is usually the right place; a row
        // that goes elsewhere waits to be placed with the others (settle).
        size_t position = rows.size();
        if (target.pending.empty() && target.gaps == 0 && (rows.empty() || rows.back() < row)) {
            rows.push_back(row);
        } else {
            position = static_cast<size_t>(std::lower_bound(rows.begin(), rows.end(), row,
                                                            [](const Row& a, const Row& b) {
                                                                return a.day < b.day;
                                                            }) -
                                           rows.begin());
            if (target.pending.empty() && target.gaps == 0)
                unsettled_.push_back(group);
            target.pending.push_back(row);
            target.changedFrom = std::min(target.changedFrom, position);
        }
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
    const Placed placed = *found;
    found->live = false;
    const Filing groups = filings_[placed.filing];
    bool held = false;
    for (int64_t group : {groups.first, groups.second}) {
        auto it = byGroup_.find(group);
        if (group == 0 || it == byGroup_.end())
            continue;
        Group& target = it->second;
        Rows& rows = target.rows;
        auto at = std::partition_point(rows.begin(), rows.end(),
                                       [&](const Row& row) { return row.day < placed.day; });
        const size_t position = static_cast<size_t>(at - rows.begin());
        while (at != rows.end() && at->day == placed.day && (!at->transaction || at->id() != id))
            ++at;
        const bool unsettled = !target.pending.empty() || target.gaps != 0;
        if (at != rows.end() && at->day == placed.day) {
            // A gap, closed as the rows are settled: taking the row out would shift the rest.
            at->transaction.reset();
            ++target.gaps;
            target.changedFrom = std::min(target.changedFrom, position);
        } else {
            Rows& pending = target.pending;
            const auto waiting = std::find_if(pending.begin(), pending.end(),
                                              [id](const Row& row) { return row.id() == id; });
            if (waiting == pending.end())
                continue;
            *waiting = std::move(pending.back());
            pending.pop_back();
        }
        if (!unsettled)
            unsettled_.push_back(group);
        target.looseRows -= placed.loose ? 1 : 0;
        dropKeptFrom(target, position);
        held = true;
    }
    held_ -= held ? 1 : 0;
    untally(placed, id);
}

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
    addToTally(pairs_[filings_[placed.filing]], 1, placed.day);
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
    auto it = pairs_.find(filings_[placed.filing]);
    if (it == pairs_.end())
        return;
    if (--it->second.count == 0)
        pairs_.erase(it);
    else if (placed.day == it->second.earliest)
        it->second.earliest = earliestOf(it->first);
}

int32_t TransactionIndex::earliestOf(const AccountPair& pair) const {
    // The rows are in day order: the first of the pair is the earliest. What a row was filed as
    // is read from its placement, which stays in step with the rows while a batch of changes is
    // being heard of one by one.
    auto number = filingNumbers_.find(pair);
    if (number == filingNumbers_.end())
        return std::numeric_limits<int32_t>::max();
    const auto filedAs = [&](const Row& row) {
        if (!row.transaction)
            return false;  // a gap
        const Placed* placed = placed_.find(row.id());
        return placed && placed->live && !placed->loose && placed->filing == number->second;
    };
    int32_t earliest = std::numeric_limits<int32_t>::max();
    auto group = byGroup_.find(pair.first != 0 ? pair.first : pair.second);
    if (group == byGroup_.end())
        return earliest;
    for (const Row& row : group->second.rows) {
        if (filedAs(row)) {
            earliest = row.day;
            break;
        }
    }
    for (const Row& row : group->second.pending) {
        if (row.day < earliest && filedAs(row))
            earliest = row.day;
    }
    return earliest;
}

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
    // Kept a checkpoint at a time, so that a read that gives way (format/GiveWay.h) between
    // two leaves every one kept whole.
    while (checkpoints.size() <= wanted) {
        format::giveWayStep();
        Opening sums = checkpoints.back();
        const size_t from = (checkpoints.size() - 1) * kStride;
        for (size_t i = from; i < from + kStride; ++i) {
            readAhead(rows, i, rows.size());
            addRow(sums, account, *rows[i].transaction);
        }
        checkpoints.push_back(sums);
    }
    Opening sums = checkpoints[wanted];
    for (size_t i = wanted * kStride; i < end; ++i) {
        readAhead(rows, i, end);
        addRow(sums, account, *rows[i].transaction);
    }
    return sums;
}

TransactionIndex::Opening TransactionIndex::openingThrough(int64_t account, int32_t lastDay) const {
    return openingOf(account, span(account, std::numeric_limits<int32_t>::min(), lastDay).second);
}

std::pair<TransactionIndex::Rows::const_iterator, TransactionIndex::Rows::const_iterator>
TransactionIndex::within(const Rows& rows, int32_t firstDay, int32_t lastDay) {
    const auto begin = std::partition_point(
        rows.begin(), rows.end(), [firstDay](const Row& row) { return row.day < firstDay; });
    return {begin, std::partition_point(begin, rows.end(),
                                        [lastDay](const Row& row) { return row.day <= lastDay; })};
}

std::pair<size_t, size_t> TransactionIndex::span(int64_t group, int32_t firstDay,
                                                 int32_t lastDay) const {
    const Rows& rows = rowsOf(group);
    const auto [begin, end] = within(rows, firstDay, lastDay);
    return {static_cast<size_t>(begin - rows.begin()), static_cast<size_t>(end - rows.begin())};
}

void TransactionIndex::dropKeptFrom(const Group& group, size_t position) {
    group.checkpoints.resize(std::min(group.checkpoints.size(), position / kStride + 1));
    const size_t classifierStretches =
        std::min(group.classifierStarts.size() - 1, position / kStride);
    group.classifierStarts.resize(classifierStretches + 1);
    group.classifierKeys.resize(group.classifierStarts.back());
    group.classifierAll.resize(group.classifierStarts.back());
    group.bookedStarts.resize(classifierStretches + 1);
    group.classifierBooked.resize(group.bookedStarts.back());
    const size_t stretches = std::min(group.traitStarts.size() - 1, position / kTraitStride);
    group.traitStarts.resize(stretches + 1);
    group.traitSums.resize(group.traitStarts.back());
}

uint32_t TransactionIndex::traitsOf(const Transaction& t) {
    const uint32_t type = t.sourceAccountId == 0 ? 1U : t.destinationAccountId != 0 ? 2U : 0U;
    return type | (uint32_t{t.state.status} << 2) | (t.state.favorite != 0 ? 1U << 10 : 0U) |
           (t.loanId() != 0 ? 1U << 11 : 0U);
}

void TransactionIndex::keepTraitSums(int64_t account, const Group& group) {
    const Rows& rows = group.rows;
    const size_t stretches = rows.size() / kTraitStride;
    std::vector<TraitSum>& sums = group.traitSums;
    std::vector<uint32_t>& starts = group.traitStarts;
    for (size_t k = starts.size() - 1; k < stretches; ++k) {
        // Between two stretches, each kept whole: a read may give way here.
        format::giveWayStep();
        const size_t first = sums.size();
        for (size_t i = k * kTraitStride; i < (k + 1) * kTraitStride; ++i) {
            if (i + 4 < rows.size())
                __builtin_prefetch(rows[i + 4].transaction.get());
            const Transaction& t = *rows[i].transaction;
            const double amount = t.effectOn(account);
            const uint32_t traits = traitsOf(t);
            // A stretch holds few distinct traits: a short search finds the one to add to.
            auto at = std::find_if(sums.begin() + static_cast<std::ptrdiff_t>(first), sums.end(),
                                   [traits](const TraitSum& sum) { return sum.traits == traits; });
            if (at == sums.end())
                sums.push_back({traits, amount});
            else
                at->amount += amount;
        }
        starts.push_back(static_cast<uint32_t>(sums.size()));
    }
}

size_t TransactionIndex::visitTraitSums(
    int64_t account, size_t end,
    const std::function<void(const TraitSum*, const TraitSum*)>& visit) const {
    auto it = byGroup_.find(account);
    if (it == byGroup_.end())
        return 0;
    const Group& group = it->second;
    const size_t stretches = std::min(end, group.rows.size()) / kTraitStride;
    std::lock_guard<std::mutex> guard(checkpointMutex_);
    if (group.traitStarts.size() - 1 < stretches)
        keepTraitSums(account, group);
    const TraitSum* first = group.traitSums.data();
    visit(first, first + group.traitStarts[stretches]);
    return stretches * kTraitStride;
}

size_t TransactionIndex::visitClassifierSums(
    int64_t account, size_t end, const std::function<void(const ClassifierSum&)>& visit) const {
    return visitClassifierStretches(
        account, end, [&visit](const ClassifierSum* first, const ClassifierSum* last) {
            for (; first != last; ++first) visit(*first);
        });
}

size_t TransactionIndex::visitClassifierStretches(
    int64_t account, size_t end,
    const std::function<void(const ClassifierSum*, const ClassifierSum*)>& visit) const {
    auto it = byGroup_.find(account);
    if (it == byGroup_.end())
        return 0;
    const Group& group = it->second;
    const Rows& rows = group.rows;
    const size_t stretches = std::min(end, rows.size()) / kStride;
    std::lock_guard<std::mutex> guard(checkpointMutex_);
    std::vector<ClassifierSum> added;
    std::vector<ClassifierSum> sums;
    while (group.classifierStarts.size() - 1 < stretches) {
        // Between two stretches, each kept whole: a read may give way here.
        format::giveWayPoint();
        added.clear();
        const size_t from = (group.classifierStarts.size() - 1) * kStride;
        for (size_t i = from; i < from + kStride; ++i) {
            const Transaction& t = *rows[i].transaction;
            const double amount = t.effectOn(account);
            const double booked = t.state.status != kStatusUncleared ? amount : 0.0;
            for (int64_t id : {t.categoryId, t.familyMemberId(), t.payeeId, t.projectId()})
                added.push_back({id, amount, booked});
            for (int64_t id : t.tags()) added.push_back({id, amount, booked});
        }
        // In id order, rows of one id in row order.
        std::stable_sort(
            added.begin(), added.end(),
            [](const ClassifierSum& a, const ClassifierSum& b) { return a.id < b.id; });
        sums.clear();
        for (const ClassifierSum& sum : added) {
            if (sum.id == 0)
                continue;
            if (sums.empty() || sums.back().id != sum.id)
                sums.push_back({sum.id, 0.0, 0.0});
            sums.back().all += sum.all;
            sums.back().booked += sum.booked;
        }
        keepClassifierSums(group, sums);
    }
    for (size_t k = 0; k < stretches; ++k) {
        format::giveWayStep();
        classifierSumsOf(group, k, sums);
        visit(sums.data(), sums.data() + sums.size());
    }
    return stretches * kStride;
}

void TransactionIndex::keepClassifierSums(const Group& group,
                                          const std::vector<ClassifierSum>& sums) const {
    // Whatever a stretch left half kept (it ran out of numbers) goes.
    group.classifierKeys.resize(group.classifierStarts.back());
    group.classifierAll.resize(group.classifierStarts.back());
    group.classifierBooked.resize(group.bookedStarts.back());
    if (group.classifierKeys.size() + sums.size() > std::numeric_limits<uint32_t>::max())
        throw std::length_error("too many classifier sums for the transaction index");
    // Grown by an eighth at a time, not doubled: the sums are kept stretch by stretch, and the
    // room left over would otherwise be as large as the sums themselves.
    auto makeRoom = [&sums](auto& values) {
        if (values.capacity() < values.size() + sums.size())
            values.reserve(values.size() + std::max(sums.size(), values.size() / 8));
    };
    makeRoom(group.classifierKeys);
    makeRoom(group.classifierAll);
    for (const ClassifierSum& sum : sums) {
        auto number = classifierNumbers_.find(sum.id);
        if (number == classifierNumbers_.end()) {
            if (classifierIds_.size() >= kBookedDiffers)
                throw std::length_error("too many classifiers for the transaction index");
            number =
                classifierNumbers_.emplace(sum.id, static_cast<uint32_t>(classifierIds_.size()))
                    .first;
            classifierIds_.push_back(sum.id);
        }
        uint32_t key = number->second;
        // Compared bit for bit: a booked sum of -0.0 beside an `all` of 0.0 is kept as it is.
        if (std::bit_cast<uint64_t>(sum.booked) != std::bit_cast<uint64_t>(sum.all)) {
            key |= kBookedDiffers;
            group.classifierBooked.push_back(sum.booked);
        }
        group.classifierKeys.push_back(key);
        group.classifierAll.push_back(sum.all);
    }
    group.classifierStarts.push_back(static_cast<uint32_t>(group.classifierKeys.size()));
    group.bookedStarts.push_back(static_cast<uint32_t>(group.classifierBooked.size()));
}

void TransactionIndex::classifierSumsOf(const Group& group, size_t k,
                                        std::vector<ClassifierSum>& sums) const {
    sums.clear();
    uint32_t booked = group.bookedStarts[k];
    for (uint32_t i = group.classifierStarts[k]; i < group.classifierStarts[k + 1]; ++i) {
        const uint32_t key = group.classifierKeys[i];
        const double all = group.classifierAll[i];
        sums.push_back({classifierIds_[key & ~kBookedDiffers], all,
                        (key & kBookedDiffers) != 0 ? group.classifierBooked[booked++] : all});
    }
}

}  // namespace moxel
