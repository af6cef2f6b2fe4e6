#pragma once

// The reports collection (collection id 1092). It owns no entry types and keeps no state; each
// report reads the model and returns a new tree of rows that the caller owns.
//
// Threads: each report takes the store's read lock for its whole run, so that a screen may
// compute it on a worker thread, and writes only into its own rows. The helpers periodKey,
// flipSigns and completeTree take no lock: the reports call them with the lock held.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/DayTime.h"
#include "base/FilterItem.h"
#include "reports/OpeningTransactionSource.h"
#include "rows/Node.h"
#include "rows/ViewOptions.h"
#include "store/Storage.h"
#include "transactions/Transactions.h"

namespace moxel {

class Accounts;
class Categories;
class Currencies;

// The numeric cells of report rows, by column tag.
namespace ReportColumn {
constexpr int32_t kAmount = 403;
constexpr int32_t kQuantity = 402;
constexpr int32_t kPrice = 404;
constexpr int32_t kPreviousAmount = 2;
constexpr int32_t kPreviousQuantity = 3;
constexpr int32_t kPreviousPrice = 4;
constexpr int32_t kShare = 410;
}  // namespace ReportColumn

// Kinds of report rows that stand for no entry (RowKind holds the ones shared with other lists).
namespace ReportRow {
constexpr int64_t kIncomeAndExpenses = -5;
constexpr int64_t kTotal = -6;
constexpr int64_t kBalance = -7;
constexpr int64_t kCashFlow = -8;
}  // namespace ReportRow

class Reports : public Storage::Interface {
  public:
    // The collections the reports read; none may be empty.
    struct Collaborators {
        std::shared_ptr<Transactions> transactions;
        std::shared_ptr<Categories> categories;
        std::shared_ptr<Accounts> accounts;
        std::shared_ptr<Currencies> currencies;
        // The loans, whose principal is no income or expense.
        std::shared_ptr<const OpeningTransactionSource> loans;
    };
    Reports(std::shared_ptr<Storage> storage, Collaborators collaborators);

    // Period kinds; any other value counts as a day.
    static constexpr int kDay = 0;
    static constexpr int kWeek = 1;
    static constexpr int kMonth = 2;
    static constexpr int kQuarter = 3;
    static constexpr int kYear = 4;

    // Report types of the grouped reports. Expenses and income count one side of the selected
    // accounts and, with cash flow, sum over the interval; balance keeps running totals from the
    // first transaction on.
    static constexpr int kExpenses = -3;
    static constexpr int kIncome = -2;
    static constexpr int kBalance = -6;
    static constexpr int kCashFlow = -8;

    // Whether the cash-flow report lists the transactions of the interval under its row.
    enum class TransactionRows { kLeftOut, kListed };
    // Whether each month or quarter of the profit-and-loss table is followed by the same
    // period a year before.
    enum class PreviousYear { kLeftOut, kCompared };

    // The key of the period column that the date falls into; only its day counts. Day: the day
    // number; week: the day number of the week's first day divided by 7, rounded down; month:
    // year * 12 + month (0-11); quarter: year * 4 + quarter (0-3); year: the year. Keys of one
    // kind grow by 1 from one period to the next, also across 1970-01-01. The week reads the first
    // day of the week from the database settings on every call.
    // REQUIRES: the caller holds the store's read lock or runs on the thread that owns the model
    // (it takes no lock, so that reports holding it can call it).
    int periodKey(int periodKind, DayTime date) const;
    // The same with the first day of the week given (0 Monday to 6 Sunday; other values count
    // modulo 7), for callers that read the settings once for a whole run.
    static int periodKeyOf(int periodKind, int32_t days, int firstDayOfWeek);
    // The first day of the week stored in the database settings, 0 (Monday) when none are stored.
    // REQUIRES: as periodKey.
    int firstDayOfWeek() const { return firstDayOfWeekOf(*storage_); }
    // The same for any store, read straight from its settings entry.
    static int firstDayOfWeekOf(const Storage& storage);

    // Negates, in the row and every row below it, the amounts: every numeric cell but the
    // quantities (3 and 402) and the first value of every period cell.
    static void flipSigns(const std::shared_ptr<Node>& row);
    // Finishes a report tree in place: every row takes in the cells of the children it keeps
    // (dropping those without period cells and without cell 2 when asked to), a parent with own
    // period cells beside its children gets an own-amounts row (kind 406, id 0, a blank category)
    // holding them, and every row gets its share of its parent's total of the same sign (410),
    // its prices (404, 4) and the unchecked mark when it has no period cell. Walks without
    // recursion, so a tree as deep as a parent chain from a file does not exhaust the stack.
    static void completeTree(const std::shared_ptr<Node>& row, RowsShown shown);

    // The grouped reports. Amounts are converted into the display currency; the interval is
    // startDay to endDay, both included, and the previous interval the one of the same shape
    // before it. Each row carries 403/402 (amount and quantity of the interval), 2/3 (of the
    // previous interval; before the start day in balance mode), the prices 404/4, its share 410,
    // and one period cell (amount, quantity) per period key. Without showAll, rows without values
    // are dropped; withTotalRow appends a row (kind -6) with the root's numeric cells when the
    // root has a child. Classifiers, accounts and transactions the logged-in user may not view
    // are left out. The accounts' opening balances and the loans' opening transactions (the
    // principal borrowed or lent) count in balance mode only: they are equity, no income or
    // expense (so also in the cash flow and the profit-and-loss table below).
    // One row per classifier of the dimension (4 categories, 6 family members, 7 payees,
    // 11 projects) in its tree; the transactions without one are the root's own.
    std::shared_ptr<Node> byClassifier(int64_t dimension, int64_t currency, int32_t startDay,
                                       int32_t endDay, const FilterList& filters, int periodKind,
                                       int reportType, RowsShown showAll, TotalRow withTotalRow);
    // One row per account in the account tree; each side of a transaction counts for its account.
    std::shared_ptr<Node> byAccount(int64_t currency, int32_t startDay, int32_t endDay,
                                    const FilterList& filters, int periodKind, int reportType,
                                    RowsShown showAll, TotalRow withTotalRow);
    // One flat row per distinct description (kind 2000, id crc64 of the text, 0 for none), in
    // signed byte order of the texts. With showAll the transactions from the first one up to
    // today or the end day, whichever is later, make rows.
    std::shared_ptr<Node> byDescription(int64_t currency, int32_t startDay, int32_t endDay,
                                        const FilterList& filters, int periodKind, int reportType,
                                        RowsShown showAll, TotalRow withTotalRow);

    // The balance, income, expense and cash-flow rows (kinds -7, -2, -3, -8; ids 3, 1, 2, 4) of
    // the accounts that the filters' account conditions select, from fromDay to toDay. The balance
    // follows the account conditions alone; the totals also the other conditions. With
    // transaction rows, the transactions of the interval that pass the filters hang under the
    // cash-flow row, unchecked when uncleared ones are left out of totals. The balance row holds
    // period cells from the previous interval's first period on, and for the last period before
    // it that had a transaction (the balance later periods carry); earlier periods have none
    // where the accounts' kept sums stand in for the transactions before the previous interval.
    std::shared_ptr<Node> cashFlow(int64_t currency, int32_t fromDay, int32_t toDay,
                                   const FilterList& filters, int periodKind,
                                   TransactionRows withTransactionRows);

    // Period columns of the profit-and-loss table: (period key, the key it is compared with).
    using PeriodColumns = std::vector<std::pair<int, int>>;
    // The profit-and-loss table: the income and expenses of the last historyDepth months
    // (periodKind 2), quarters (3) or years (any other kind), newest first, up to the period of
    // endDay, grouped by the classifiers of the dimension under an income (-2) and an expense
    // group row (-3), or one combined group row (-5) when not split, then a total row (-6).
    // Refills columns; with compareWithPreviousYear each month or quarter is followed by the same
    // period a year before. With amortize a transaction with amortization months is spread over
    // the months from its own on, pro rata of its first month's days. Only period cells carry
    // values; their second values are 0. rowId is reserved and must be 0.
    std::shared_ptr<Node> profitAndLoss(int64_t rowId, int64_t dimension, int32_t endDay,
                                        int64_t currency, const FilterList& filters, int periodKind,
                                        int historyDepth, PeriodColumns& columns,
                                        IncomeAndExpenses splitIncomeAndExpenses,
                                        PreviousYear compareWithPreviousYear, Amortization amortize,
                                        Transactions::Placement placement);

  private:
    Collaborators collaborators_;
};

}  // namespace moxel
