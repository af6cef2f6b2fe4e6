// The row trees of the transaction registers and of the reconciliation list.

#include <array>
#include <limits>
#include <list>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "accounts/RateMemo.h"
#include "format/GiveWay.h"
#include "format/Parallelism.h"
#include "rows/RowCells.h"
#include "store/FreedAfterRead.h"
#include "transactions/Scheduler.h"
#include "transactions/Split.h"
#include "transactions/Transactions.h"

namespace moxel {

namespace C = RegisterCell;

namespace {

// Grouping codes of a register.
namespace RegisterGrouping {
constexpr int64_t kByDay = 0;
constexpr int64_t kByDayAwaitingApproval = -2;
constexpr int64_t kNone = 1;
}  // namespace RegisterGrouping

// The first day a query can ask for: "from the beginning" reaches before 1970 too.
constexpr int32_t kEarliestDay = std::numeric_limits<int32_t>::min();

// Places each transaction in the date group of its day, made at the end of the root when the
// last group is of another day. The query returns the days in order, so one group per day.
class DateGroups {
  public:
    explicit DateGroups(Node& root) : root_(root) {}

    // The group of a transaction of that date.
    Node& groupOf(const DayTime& date) {
        // The group's day is kept as a day number: read back from its TDateTime cell a time of
        // day before 1899-12-30 would give a neighbouring day.
        if (!root_.children.empty() && lastDay_ == date.days)
            return *root_.children.back();
        auto group = std::make_shared<Node>(RowKind::kDateGroup, 0);
        group->numberCells[C::kDate] = DayTime::toDateTime(date);
        root_.children.push_back(group);
        lastDay_ = date.days;
        return *group;
    }

  private:
    Node& root_;
    int32_t lastDay_ = 0;
};

// Room for that many transaction rows and their number cells, when they are many: taken from one
// piece, the rows and their arrays cost no allocation of their own to make or to free. A row past
// the estimate takes from the heap.
std::shared_ptr<CellMemory> rowCellMemory(size_t rows) {
    constexpr size_t kFewRows = 1000;
    constexpr size_t kRowCells = 18;  // as many as addTransactionRow makes room for
    if (rows < kFewRows)
        return nullptr;
    constexpr size_t kRowBytes = sizeof(Node) + 64;  // the row with its share counts
    return std::make_shared<CellMemory>(
        rows * (kRowCells * NodeCells<double>::kBytesPerCell + 64 + kRowBytes));
}

// Rows made as one piece, in memory of their own: enough to come in memory's order, few enough
// that the last pieces even out the threads.
constexpr size_t kRowsPerPiece = 2048;

// The rows a thread's filler makes room for: its even share and as much again, as the threads
// take uneven shares of the pieces. Rows past that take from the heap; only the pages written
// are backed.
size_t fillerRows(size_t rows, unsigned threads) {
    return 2 * (rows / std::max(1u, threads) + kRowsPerPiece);
}

// Room for the split header rows of a long register: as many as one row in four would have.
// Only the pages written are backed, so a register with few splits costs little.
std::shared_ptr<CellMemory> headerMemory(size_t rows) {
    constexpr size_t kFewRows = 1000;
    constexpr size_t kRowsPerHeader = 4;
    // The row and its split with their share counts, and the cells the header gets.
    constexpr size_t kHeaderBytes =
        sizeof(Node) + sizeof(Split) + 128 +
        Transactions::SplitHeaders::kNumberCells * NodeCells<double>::kBytesPerCell +
        Transactions::SplitHeaders::kTextCells * NodeCells<TextCell>::kBytesPerCell + 128;
    if (rows < kFewRows)
        return nullptr;
    return std::make_shared<CellMemory>(rows / kRowsPerHeader * kHeaderBytes);
}

// Seals the memory once the build that takes from it is done, whichever way.
struct Sealed {
    CellMemory* memory;
    ~Sealed() {
        if (memory)
            memory->seal();
    }
};

// A long register's transactions lie scattered over the heap, each read first when its row is
// made: asking for those a few rows ahead hides most of the wait for memory. `order`, when not
// empty, gives the rows in the order they are read.
constexpr size_t kFetchAhead = 8;
void readAhead(const std::vector<TransactionRow>& rows, const std::vector<uint32_t>& order,
               size_t k) {
    // Read out of order, the answer's rows are scattered too: each is asked for twice as far
    // ahead, so that finding its transaction does not wait for it.
    if (!order.empty() && k + 2 * kFetchAhead < rows.size())
        __builtin_prefetch(&rows[order[k + 2 * kFetchAhead]]);
    if (k + kFetchAhead >= rows.size())
        return;
    const size_t i = order.empty() ? k + kFetchAhead : order[k + kFetchAhead];
    const char* at = reinterpret_cast<const char*>(rows[i].entry.get());
    for (size_t offset = 0; offset < sizeof(Transaction); offset += 64)
        __builtin_prefetch(at + offset);
}

// A made row and what placing it reads of its transaction. Read while the row is made, on the
// thread that made it: placed in order on one thread, a hundred thousand rows would each read
// their scattered transaction again.
struct MadeRow {
    std::shared_ptr<Node> row;
    DayTime date{0, 0};
    int64_t id = 0;  // the transaction's
    int64_t classifier = 0;  // the grouping's classifier
    int64_t splitId = 0;
    double modified = 0.0;  // a split member's last stamp in seconds, as its row shows it
    uint8_t group = 0;      // a GroupRow
    uint8_t status = 0;     // a split member's status
};

// The groups of a register not grouped by day.
enum GroupRow : uint8_t { kBoth, kIncome, kExpenses, kTransfers };

// The rows in the order of their places: those of one group and classifier together, the
// places in the order first met, each place's rows in query order.
std::vector<uint32_t> placeOrder(const std::vector<MadeRow>& made) {
    std::unordered_map<int64_t, uint32_t> placeOf;  // keys that collide only share a run
    std::vector<uint32_t> place(made.size());
    std::vector<uint32_t> starts;
    for (size_t i = 0; i < made.size(); ++i) {
        const int64_t key =
            static_cast<int64_t>(static_cast<uint64_t>(made[i].classifier) * 4 + made[i].group);
        const auto [it, isNew] = placeOf.try_emplace(key, static_cast<uint32_t>(starts.size()));
        if (isNew)
            starts.push_back(0);
        place[i] = it->second;
        ++starts[it->second];
    }
    uint32_t at = 0;
    for (uint32_t& start : starts) at += std::exchange(start, at);
    std::vector<uint32_t> order(made.size());
    for (size_t i = 0; i < made.size(); ++i) order[starts[place[i]]++] = static_cast<uint32_t>(i);
    return order;
}

// The transaction rows a build grouped by classifier placed under each row, and where among
// the classifier rows already there each one came. Linked into their lists only at the end,
// list by list: linked as they came, the rows of one classifier would take their list links
// from the heap in turn with those of every other, and every later walk down one list (the
// texts, the filter, the totals, the view) would read memory all over.
class DeferredRows {
  public:
    // Row `i` goes last under `parent`, after the rows `parent` holds now.
    void add(Node& parent, uint32_t i) {
        const auto [it, isNew] =
            indexOf_.try_emplace(&parent, static_cast<uint32_t>(parents_.size()));
        if (isNew)
            parents_.push_back(&parent);
        places_.push_back({it->second, i, static_cast<uint32_t>(parent.children.size())});
    }

    // Links the rows, each list's in the order added, among the rows their parents held.
    void link(std::vector<MadeRow>& made) {
        std::vector<uint32_t> starts(parents_.size() + 1, 0);
        for (const Place& place : places_) ++starts[place.parent + 1];
        for (size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
        std::vector<const Place*> byParent(places_.size());
        std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
        for (const Place& place : places_) byParent[next[place.parent]++] = &place;
        for (size_t p = 0; p < parents_.size(); ++p) {
            Node::Children& held = parents_[p]->children;
            Node::Children linked;
            auto before = held.begin();
            uint32_t passed = 0;
            for (uint32_t k = starts[p]; k < starts[p + 1]; ++k) {
                const Place& place = *byParent[k];
                for (; passed < place.after && before != held.end(); ++passed, ++before)
                    linked.push_back(std::move(*before));
                linked.push_back(std::move(made[place.row].row));
            }
            for (; before != held.end(); ++before) linked.push_back(std::move(*before));
            held.swap(linked);
        }
    }

  private:
    struct Place {
        uint32_t parent;  // into parents_
        uint32_t row;     // into the made rows
        uint32_t after;   // rows the parent held before it
    };
    std::unordered_map<const Node*, uint32_t> indexOf_;
    std::vector<Node*> parents_;
    std::vector<Place> places_;
};

// The rows of a build's transactions, numbered in query order from `firstSequence`, each in the
// same spot of the answer, with `where(row, made)` noting their places. A long register's are
// made on several threads, each piece in memory of its own: a row comes from its transaction
// alone. `byPlace` lays the rows out in memory by their places: a list grouped by classifier is
// then walked (filled, filtered, totalled, shown) through memory in order rather than all over
// it. With `sharedFiller`, each thread fills its rows as it makes them, with a filler of its own
// that reads the shared one's day texts. They go into the caller's `made`, so that what a build
// that gives way made so far is freed after its read (see store/FreedAfterRead.h). `awaiting`:
// the rows go under the awaiting-approval group, those of no split without balances.
struct RowsToMake {
    const std::vector<TransactionRow>& rows;
    Transactions::UnclearedRows mark;
    int32_t firstSequence = 0;
    bool awaiting = false;
};
template <class Where>
void makeRows(const Transactions& transactions, const RowsToMake& what,
              const format::Parallelism& parallelism, const Where& where, bool byPlace,
              const RowCells::RowFiller* sharedFiller, std::vector<MadeRow>& made) {
    const std::vector<TransactionRow>& rows = what.rows;
    made.assign(rows.size(), MadeRow{});
    const unsigned threads = parallelism.threadsFor(rows.size());
    const std::vector<uint32_t> inQueryOrder;
    auto notePlace = [&](size_t i) {
        MadeRow& each = made[i];
        const Transaction& t = *rows[i].entry;
        each.date = t.date;
        each.splitId = t.splitId();
        each.id = t.id();
        where(rows[i], each);
    };
    if (byPlace)
        format::forRanges(rows.size(), threads, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                readAhead(rows, inQueryOrder, i);
                notePlace(i);
            }
        });
    const std::vector<uint32_t> order = byPlace ? placeOrder(made) : inQueryOrder;
    // Pieces rather than one range a thread: on a busy machine one thread in eight is held
    // back for a while, and the others take on its share.
    std::vector<std::optional<RowCells::RowFiller>> fillers(threads);
    auto makePiece = [&](unsigned thread, size_t begin, size_t end) {
        const std::shared_ptr<CellMemory> memory = rowCellMemory(end - begin);
        const Sealed sealed{memory.get()};
        std::optional<RowCells::RowFiller>& filler = fillers[thread];
        if (sharedFiller && !filler)
            filler.emplace(*sharedFiller, fillerRows(rows.size(), threads));
        for (size_t k = begin; k < end; ++k) {
            readAhead(rows, order, k);
            const size_t i = order.empty() ? k : order[k];
            if (!byPlace)
                notePlace(i);
            MadeRow& each = made[i];
            each.row = transactions.makeTransactionRow(
                rows[i], what.mark, what.firstSequence + static_cast<int32_t>(i),
                what.awaiting && each.splitId == 0, memory);
            if (each.splitId != 0) {
                each.modified = each.row->numberCells[C::kModified];
                each.status = each.row->status;
            }
            if (filler)
                filler->fill(*each.row);
        }
    };
    format::forPieces(rows.size(), threads, kRowsPerPiece, makePiece);
}

// The answer's transaction ids with their rows, by id and then by row: a transaction the answer
// holds twice shows the figures of its first row.
std::vector<std::pair<int64_t, uint32_t>> idsOf(const std::vector<MadeRow>& made) {
    std::vector<std::pair<int64_t, uint32_t>> ids;
    ids.reserve(made.size());
    for (size_t i = 0; i < made.size(); ++i) ids.emplace_back(made[i].id, i);
    std::sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) {
        format::giveWayStep();
        return a < b;
    });
    return ids;
}

// The awaiting-approval group with a row for each of the rows, numbered on from `sequence`.
std::shared_ptr<Node> awaitingGroup(const Transactions& transactions,
                                    const std::vector<TransactionRow>& rows, int32_t today,
                                    int32_t& sequence, Transactions::SplitHeaders& headers,
                                    const RowCells::RowFiller* filler,
                                    std::vector<MadeRow>& made) {
    using Marked = Transactions::UnclearedRows;
    auto group = std::make_shared<Node>(RowKind::kAwaitingApprovalGroup, 0);
    group->numberCells[C::kDate] = DayTime::toDateTime(DayTime(today, 0));
    makeRows(
        transactions, RowsToMake{rows, Marked::kMarked, sequence, true},
        transactions.storage()->parallelism(), [](const TransactionRow&, MadeRow&) {}, false,
        filler, made);
    sequence += static_cast<int32_t>(rows.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        format::giveWayStep();
        MadeRow& each = made[k];
        Node& parent = each.splitId == 0
                           ? *group
                           : transactions.splitParentRow(
                                 *group,
                                 Transactions::SplitMember{each.splitId, each.date, each.modified,
                                                           rows[k].balance, each.status,
                                                           rows[k].balanceWithoutRate},
                                 Marked::kMarked, headers);
        transactions.placeTransactionRow(parent, std::move(each.row),
                                         Transactions::DescriptionRows::kFlat);
    }
    return group;
}

}  // namespace

TransactionRow Transactions::unqueriedRow(const std::shared_ptr<Transaction>& t,
                                          RateMemo& rates) {
    TransactionRow row{t};
    const int32_t day = t->date.days;
    auto convert = [&](int64_t accountId, double amount) {
        const RateMemo::Rate rate = rates.rateOf(accounts_->currencyOf(accountId), day);
        if (!rate.known && amount != 0.0) {
            row.withoutRate |= WithoutRate::kAmounts;
            row.amountsWithoutRate |= rate.missing;
        }
        return rate.value;
    };
    if (t->sourceAccountId != 0) {
        const double rate = convert(t->sourceAccountId, t->sourceAmount);
        row.sourceAmount = t->sourceAmount * rate;
        row.amount -= row.sourceAmount;
        if (!t->isTransfer())
            row.tax = t->tax() * rate;
    }
    if (t->destinationAccountId != 0) {
        const double rate = convert(t->destinationAccountId, t->destinationAmount);
        row.destinationAmount = t->destinationAmount * rate;
        row.amount += row.destinationAmount;
        if (!t->isTransfer())
            row.tax = t->tax() * rate;
    }
    return row;
}

std::vector<TransactionRow> Transactions::awaitingRows(
    const std::vector<TransactionRow>& answer,
    const std::vector<std::pair<int64_t, uint32_t>>& answerIds, int64_t currencyId,
    int32_t today) {
    std::vector<std::shared_ptr<Transaction>> waiting;
    std::vector<TransactionRow> made;
    const FreedAfterRead leftovers(waiting, made);
    waiting = unclearedUntil(today);
    made.resize(waiting.size());
    format::forRanges(
        waiting.size(), storage_->parallelism().threadsFor(waiting.size()),
        [&](size_t begin, size_t end) {
            RateMemo rates(*currencies_, currencyId);
            for (size_t k = begin; k < end; ++k) {
                format::giveWayStep();
                const std::shared_ptr<Transaction>& t = waiting[k];
                const auto found =
                    std::lower_bound(answerIds.begin(), answerIds.end(),
                                     std::pair<int64_t, uint32_t>{t->id(), 0});
                made[k] = found != answerIds.end() && found->first == t->id()
                              ? answer[found->second]
                              : unqueriedRow(t, rates);
            }
        });
    return std::exchange(made, {});
}

std::shared_ptr<Node> Transactions::buildViewRows(int32_t fromDay, int32_t toDay, int64_t grouping,
                                                  int64_t currencyId, const FilterList& filters,
                                                  IncomeAndExpenses incomeExpense,
                                                  TransferRows transfers,
                                                  DescriptionRows descriptions, Placement placement,
                                                  const RowCells::FillOptions* fill) {
    auto lock = storage_->readLock();
    if (fill && !fill->storage)
        fill = nullptr;  // as Fill, which fills nothing without a store
    // Made here first: a missing collection is reported on this thread, not on a worker's.
    std::optional<RowCells::RowFiller> filler;
    if (fill) {
        filler.emplace(*fill, 0);
        filler->formatDays(fromDay, toDay);
    }
    int32_t sequence = 0;
    const int32_t today = DayTime::today();
    const UnclearedRows mark =
        excludeUncleared(filters) ? UnclearedRows::kMarked : UnclearedRows::kUnmarked;
    std::vector<TransactionRow> rows;
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    std::vector<MadeRow> made;
    SplitHeaders headers;
    std::array<std::shared_ptr<Node>, 4> groups;  // by GroupRow, when not grouped by day
    // When the build gives way, all it made so far is freed after its read, not under it.
    const FreedAfterRead leftovers(rows, root, made, headers, groups);
    rows = readQuery(currencyId, fromDay, toDay, filters, placement);

    // Rows are made first, then placed in order: only where a row goes depends on the rows
    // before it. The made rows take the numbers below the answer's size.
    sequence = static_cast<int32_t>(rows.size());
    headers.memory = headerMemory(rows.size());
    const Sealed headersSealed{headers.memory.get()};
    // A split member goes under its split's header row within its place.
    auto place = [&](Node& under, size_t i, MadeRow& made) {
        Node& parent = made.splitId == 0
                           ? under
                           : splitParentRow(under,
                                            SplitMember{made.splitId, made.date, made.modified,
                                                        rows[i].balance, made.status,
                                                        rows[i].balanceWithoutRate},
                                            mark, headers);
        placeTransactionRow(parent, std::move(made.row), descriptions);
    };
    if (grouping == RegisterGrouping::kByDay ||
        grouping == RegisterGrouping::kByDayAwaitingApproval) {
        makeRows(
            *this, RowsToMake{rows, mark}, storage_->parallelism(),
            [](const TransactionRow&, MadeRow&) {}, false, filler ? &*filler : nullptr, made);
        DateGroups days(*root);
        for (size_t i = 0; i < rows.size(); ++i) {
            format::giveWayStep();
            place(days.groupOf(made[i].date), i, made[i]);
        }
        if (grouping == RegisterGrouping::kByDayAwaitingApproval) {
            // A quarter of a large imported book may wait for approval: its rows are made as
            // the register's are, on several threads, and every walk here gives way.
            std::vector<std::pair<int64_t, uint32_t>> answerIds;
            std::vector<TransactionRow> waitingRows;
            std::vector<MadeRow> waitingMade;
            const FreedAfterRead awaitingLeft(answerIds, waitingRows, waitingMade);
            answerIds = idsOf(made);
            waitingRows = awaitingRows(rows, answerIds, currencyId, today);
            if (!waitingRows.empty())
                root->children.push_front(awaitingGroup(*this, waitingRows, today, sequence,
                                                        headers, filler ? &*filler : nullptr,
                                                        waitingMade));
        }
    } else {
        groups = {std::make_shared<Node>(RowKind::kIncomeAndExpensesGroup, 0),
                  std::make_shared<Node>(RowKind::kIncomeGroup, 0),
                  std::make_shared<Node>(RowKind::kExpensesGroup, 0),
                  std::make_shared<Node>(RowKind::kTransfersGroup, 0)};
        makeRows(
            *this, RowsToMake{rows, mark}, storage_->parallelism(),
            [&](const TransactionRow& row, MadeRow& where) {
                const Transaction& t = *row.entry;
                where.group = kBoth;
                if (incomeExpense == IncomeAndExpenses::kSplit) {
                    if (t.sourceAccountId == 0)
                        where.group = kIncome;
                    else if (t.destinationAccountId == 0)
                        where.group = kExpenses;
                    else
                        where.group = row.amount > 0 ? kIncome : kExpenses;  // NaN: expenses
                }
                if (transfers == TransferRows::kGrouped && t.isTransfer())
                    where.group = kTransfers;
                if (grouping != RegisterGrouping::kNone)
                    where.classifier = t.dimensionId(grouping);
            },
            grouping != RegisterGrouping::kNone, filler ? &*filler : nullptr, made);
        // The row of each classifier under each group, once found: finding it walks the rows
        // made so far under the group and under each of the classifier's ancestors, which in a
        // long register hold thousands of transactions.
        std::unordered_map<ChildRowKey, Node*, ChildRowHash> classifierRows;
        // Description groups are found among the rows placed so far, so those are placed at
        // once.
        const bool deferred = descriptions == DescriptionRows::kFlat;
        DeferredRows later;
        for (size_t i = 0; i < rows.size(); ++i) {
            format::giveWayStep();
            const std::shared_ptr<Node>& group = groups[made[i].group];
            if (grouping == RegisterGrouping::kNone) {
                place(*group, i, made[i]);
            } else {
                const int64_t classifier = made[i].classifier;
                Node*& under = classifierRows[ChildRowKey{group.get(), classifier}];
                if (!under)
                    under =
                        categories_->findOrAddRow(group, storage_->getCategory(classifier)).get();
                if (deferred)
                    later.add(*under, static_cast<uint32_t>(i));
                else
                    placeTransactionRow(*under, std::move(made[i].row), descriptions);
            }
        }
        later.link(made);
        for (const auto& group : groups) {
            if (!group->children.empty())
                root->children.push_back(group);
        }
    }
    if (root->children.size() >= 2)
        root->children.push_back(std::make_shared<Node>(RowKind::kTotalRow, 0));
    // Every transaction row was filled when made; the rows placing made are filled now. The
    // tree is this build's own, without loops, and its transaction rows hold no rows.
    if (filler) {
        std::vector<Node*> pending{root.get()};
        while (!pending.empty()) {
            format::giveWayPoint();
            Node* row = pending.back();
            pending.pop_back();
            filler->fill(*row);
            for (const auto& child : row->children)
                if (child->kind != EntryType::kTransaction)
                    pending.push_back(child.get());
        }
    }
    // The answer's shares of the transactions are let go on several threads too: each is a
    // write to a transaction's count, all over memory.
    format::forRanges(rows.size(), storage_->parallelism().threadsFor(rows.size()),
                      [&rows](size_t begin, size_t end) {
                          for (size_t i = begin; i < end; ++i) rows[i].entry.reset();
                      });
    rowSequence = sequence;
    return root;
}

std::shared_ptr<Node> Transactions::buildReconciliationRows(int64_t accountId, int32_t toDay,
                                                            ReconciliationRows groupByDate) {
    auto lock = storage_->readLock();
    int32_t sequence = 0;
    const FilterList filter{FilterItem(accountId, FilterKind::kAccount)};
    const int64_t currency = accounts_->currencyOf(accountId);
    const int32_t lastDay = std::min(DayTime::today(), toDay);
    // From the very first transaction, however early: the balances start there.
    const std::vector<TransactionRow> rows =
        readQuery(currency, kEarliestDay, lastDay, filter, Transactions::Placement::kByDate);

    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    DateGroups days(*root);
    SplitHeaders headers;
    double opening = 0.0;
    double closing = 0.0;
    bool leadingRun = true;
    for (const TransactionRow& row : rows) {
        closing = row.balance;
        if (leadingRun && row.entry->state.status == kStatusReconciled) {
            opening = row.balance;
            continue;
        }
        leadingRun = false;
        Node& parent =
            groupByDate == ReconciliationRows::kByDate ? days.groupOf(row.entry->date) : *root;
        addTransactionRow(splitParentRow(parent, row, UnclearedRows::kMarked, headers), row,
                          DescriptionRows::kFlat, UnclearedRows::kMarked, sequence);
    }
    root->numberCells[C::kBalance] = opening;
    root->numberCells[C::kAmount] = closing;
    rowSequence = sequence;
    return root;
}

}  // namespace moxel
