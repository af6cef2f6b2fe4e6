// The row trees of the transaction registers and of the reconciliation list.

#include <limits>
#include <map>
#include <unordered_map>
#include <vector>

#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "transactions/Scheduler.h"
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

    Node& groupOf(const Transaction& t) {
        // The group's day is kept as a day number: read back from its TDateTime cell a time of
        // day before 1899-12-30 would give a neighbouring day.
        if (!root_.children.empty() && lastDay_ == t.date.days)
            return *root_.children.back();
        auto group = std::make_shared<Node>(RowKind::kDateGroup, 0);
        group->numberCells[C::kDate] = DayTime::toDateTime(t.date);
        root_.children.push_back(group);
        lastDay_ = t.date.days;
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

// Seals the memory once the build that takes from it is done, whichever way.
struct Sealed {
    CellMemory* memory;
    ~Sealed() {
        if (memory)
            memory->seal();
    }
};

// A long register's transactions lie scattered over the heap, each read first when its row is
// made: asking for those a few rows ahead hides most of the wait for memory.
constexpr size_t kFetchAhead = 8;
void readAhead(const std::vector<TransactionRow>& rows, size_t i) {
    if (i + kFetchAhead >= rows.size())
        return;
    const char* at = reinterpret_cast<const char*>(rows[i + kFetchAhead].entry.get());
    for (size_t offset = 0; offset < sizeof(Transaction); offset += 64)
        __builtin_prefetch(at + offset);
}

}  // namespace

TransactionRow Transactions::unqueriedRow(const std::shared_ptr<Transaction>& t,
                                          int64_t currencyId) {
    TransactionRow row{t};
    const int32_t day = t->date.days;
    if (t->sourceAccountId != 0) {
        const double rate = currencies_->getRate(accounts_->currencyOf(t->sourceAccountId),
                                                 currencyId, day, Currencies::RateDate::kBySetting);
        row.sourceAmount = t->sourceAmount * rate;
        row.amount -= row.sourceAmount;
        if (!t->isTransfer())
            row.tax = t->tax() * rate;
    }
    if (t->destinationAccountId != 0) {
        const double rate = currencies_->getRate(accounts_->currencyOf(t->destinationAccountId),
                                                 currencyId, day, Currencies::RateDate::kBySetting);
        row.destinationAmount = t->destinationAmount * rate;
        row.amount += row.destinationAmount;
        if (!t->isTransfer())
            row.tax = t->tax() * rate;
    }
    return row;
}

std::shared_ptr<Node> Transactions::buildViewRows(int32_t fromDay, int32_t toDay, int64_t grouping,
                                                  int64_t currencyId, const FilterList& filters,
                                                  IncomeAndExpenses incomeExpense,
                                                  TransferRows transfers,
                                                  DescriptionRows descriptions,
                                                  Placement placement) {
    auto lock = storage_->readLock();
    int32_t sequence = 0;
    const int32_t today = DayTime::today();
    const UnclearedRows mark =
        excludeUncleared(filters) ? UnclearedRows::kMarked : UnclearedRows::kUnmarked;
    const std::vector<TransactionRow> rows =
        readQuery(currencyId, fromDay, toDay, filters, placement);

    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    const std::shared_ptr<CellMemory> memory = rowCellMemory(rows.size());
    const Sealed sealed{memory.get()};
    SplitHeaders headers;
    if (grouping == RegisterGrouping::kByDay ||
        grouping == RegisterGrouping::kByDayAwaitingApproval) {
        DateGroups days(*root);
        for (size_t i = 0; i < rows.size(); ++i) {
            readAhead(rows, i);
            const TransactionRow& row = rows[i];
            Node& parent = splitParentRow(days.groupOf(*row.entry), row, mark, headers);
            addTransactionRow(parent, row, descriptions, mark, sequence, memory);
        }
        const std::vector<std::shared_ptr<Transaction>> waiting =
            grouping == RegisterGrouping::kByDayAwaitingApproval
                ? unclearedUntil(today)
                : std::vector<std::shared_ptr<Transaction>>{};
        if (!waiting.empty()) {
            auto group = std::make_shared<Node>(RowKind::kAwaitingApprovalGroup, 0);
            group->numberCells[C::kDate] = DayTime::toDateTime(DayTime(today, 0));
            // A transaction the query returned shows the same figures in both places.
            std::map<int64_t, const TransactionRow*> queried;
            for (const TransactionRow& row : rows) queried.emplace(row.entry->id(), &row);
            for (const auto& t : waiting) {
                auto found = queried.find(t->id());
                const TransactionRow row =
                    found != queried.end() ? *found->second : unqueriedRow(t, currencyId);
                addTransactionRow(splitParentRow(*group, row, UnclearedRows::kMarked, headers), row,
                                  DescriptionRows::kFlat, UnclearedRows::kMarked, sequence);
            }
            root->children.push_front(group);
        }
    } else {
        auto both = std::make_shared<Node>(RowKind::kIncomeAndExpensesGroup, 0);
        auto income = std::make_shared<Node>(RowKind::kIncomeGroup, 0);
        auto expenses = std::make_shared<Node>(RowKind::kExpensesGroup, 0);
        auto moved = std::make_shared<Node>(RowKind::kTransfersGroup, 0);
        // The row of each classifier under each group, once found: finding it walks the rows
        // made so far under the group and under each of the classifier's ancestors, which in a
        // long register hold thousands of transactions.
        std::unordered_map<ChildRowKey, Node*, ChildRowHash> classifierRows;
        for (size_t i = 0; i < rows.size(); ++i) {
            readAhead(rows, i);
            const TransactionRow& row = rows[i];
            const Transaction& t = *row.entry;
            const std::shared_ptr<Node>* group = &both;
            if (incomeExpense == IncomeAndExpenses::kSplit) {
                if (t.sourceAccountId == 0)
                    group = &income;
                else if (t.destinationAccountId == 0)
                    group = &expenses;
                else
                    group = row.amount > 0 ? &income : &expenses;  // NaN goes to expenses
            }
            if (transfers == TransferRows::kGrouped && t.isTransfer())
                group = &moved;
            if (grouping == RegisterGrouping::kNone) {
                addTransactionRow(splitParentRow(**group, row, mark, headers), row, descriptions,
                                  mark, sequence, memory);
            } else {
                const int64_t classifier = t.dimensionId(grouping);
                Node*& under = classifierRows[ChildRowKey{group->get(), classifier}];
                if (!under)
                    under =
                        categories_->findOrAddRow(*group, storage_->getCategory(classifier)).get();
                addTransactionRow(*under, row, descriptions, mark, sequence, memory);
            }
        }
        for (const auto& group : {both, income, expenses, moved}) {
            if (!group->children.empty())
                root->children.push_back(group);
        }
    }
    if (root->children.size() >= 2)
        root->children.push_back(std::make_shared<Node>(RowKind::kTotalRow, 0));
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
            groupByDate == ReconciliationRows::kByDate ? days.groupOf(*row.entry) : *root;
        addTransactionRow(splitParentRow(parent, row, UnclearedRows::kMarked, headers), row,
                          DescriptionRows::kFlat, UnclearedRows::kMarked, sequence);
    }
    root->numberCells[C::kBalance] = opening;
    root->numberCells[C::kAmount] = closing;
    rowSequence = sequence;
    return root;
}

}  // namespace moxel
