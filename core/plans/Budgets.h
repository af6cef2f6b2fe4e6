#pragma once

// The collection of budgets and saved filter sets (collection id 1081). Its operations open no
// undoable action: the calling screen begins one first, so that a whole command undoes together.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "accounts/FiltersSet.h"
#include "plans/Budget.h"
#include "reports/Reports.h"
#include "rows/Node.h"
#include "rows/ViewOptions.h"
#include "store/Storage.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"

namespace moxel {

class Accounts;
class Currencies;
class Scheduler;
class Transactions;

class Budgets : public Storage::Interface {
  public:
    // The collections the budget page and the history read; none may be empty.
    struct Collaborators {
        std::shared_ptr<Transactions> transactions;
        std::shared_ptr<Accounts> accounts;
        std::shared_ptr<Currencies> currencies;
        std::shared_ptr<Scheduler> scheduler;
    };

    // Entries only: the add, update, get and remove operations. The evaluations need the
    // collaborators.
    explicit Budgets(std::shared_ptr<Storage> storage) : Interface(std::move(storage)) {}
    Budgets(std::shared_ptr<Storage> storage, Collaborators collaborators)
        : Interface(std::move(storage)), collaborators_(std::move(collaborators)) {}

    // A Budget for type 1081, a FiltersSet for type 59, nothing for any other type.
    Storage::EntryPtr createEntry(const Storage::BlockPtr& block) override;
    std::vector<EntryTypeCode> entryTypes() const override {
        return {EntryType::kBudget, EntryType::kFilterSet};
    }
    void onChanged(EntryTypeCode type, int64_t id) override;

    // As the store's current user. add returns the new id, 0 when refused; update and remove
    // return false when refused. get returns a copy, or a default entry (id 0) when no entry of
    // the type has the id.
    int64_t addBudget(const Budget& budget);
    bool updateBudget(const Budget& budget);
    Budget getBudget(int64_t id) const;
    bool removeBudget(int64_t id);

    int64_t addFiltersSet(const FiltersSet& set);
    bool updateFiltersSet(const FiltersSet& set);
    FiltersSet getFiltersSet(int64_t id) const;
    bool removeFiltersSet(int64_t id);
    // The saved filter sets the current user may view (only the favourites when asked), as rows
    // (kind 59) under a root (kind 0, id 0), ascending id.
    std::shared_ptr<Node> buildFilterRows(Favourites favouritesOnly) const;

    // The budget page and the history, in BudgetEvaluation.cpp and BudgetHistory.cpp. Amounts are
    // filed by period key (Reports::periodKey of intervalKind: 2 month, 3 quarter, 4 year) up to
    // the period of endDay. A build first lets the scheduler store the due occurrences (a
    // change, so main thread only), then holds the store's read lock while it reads. Its read
    // counterpart is for readers that hold the read lock, on any thread: it stores nothing, and
    // the occurrences due but not yet stored are left out (the main thread stores them at login
    // and before its own builds). Both write only into their own rows: the budget, category and
    // transaction entries stay as they are. Scheduled occurrences count only where the user may
    // view them.
    //
    // The rows of the budget page under a root (kind 0): the income and the expense budgets
    // (kind -5, ids 2 and 3) and the classifier groups of categories, payees, family members and
    // projects (kind -5, ids 4, 7, 6, 11). Each row's pair cells, by period key: (actual,
    // planned), in the budget's currency on budget rows and in pageCurrency elsewhere. The
    // periods in view are historyDepth periods up to endDay's: a budget row has every period
    // from its first, a classifier row (and its group's) those in view alone, and the later
    // ones that amortized spending reaches. A budget row's mark is set when it lies outside the
    // periods in view, a classifier row's when it has no budget; showAll keeps those rows.
    std::shared_ptr<Node> buildBudgetRows(int64_t pageCurrency, int32_t intervalKind,
                                          int32_t endDay, int32_t historyDepth, RowsShown showAll,
                                          Favourites favouritesOnly, Amortization amortization,
                                          Transactions::Placement alternativeDate);
    // REQUIRES: the caller holds the store's read lock.
    std::shared_ptr<Node> readBudgetRows(int64_t pageCurrency, int32_t intervalKind, int32_t endDay,
                                         int32_t historyDepth, RowsShown showAll,
                                         Favourites favouritesOnly, Amortization amortization,
                                         Transactions::Placement alternativeDate);
    // The budget rows of the page, ascending id, each marked when outside the view.
    Node::Children selectBudgetRows(int32_t intervalKind, int32_t endDay, int32_t historyDepth,
                                    RowsShown showAll, Favourites favouritesOnly) const;
    // Adds every classifier row's cells into its parent's actual amounts (and planned ones,
    // under an "Auto" parent, for periods it has no typed plan for), and drops marked rows left
    // without cells.
    static void rollUpCategoryRows(Node& row);
    // Adds the cells of the top-most budgeted classifier rows beneath each group row to it.
    static void addGroupTotals(Node& target, Node& row);
    // Drops the rows without children that are no classifiers, or are classifiers without a
    // budget unless showAll.
    static void pruneBudgetTree(Node& row, RowsShown showAll);

    // One budget's periods from its first to the one of endDay (rows kind 9, id = period key,
    // cells 400/417 first and last day, 1081 planned with the carried remainder, 403 actual,
    // 2056 remainder, 420 ratio), each with the rows of the transactions counted in it, under
    // the budget's row (cells 403 total, 1 the largest amount listed). The page's rules decide
    // what a period plans and spends, so both show the same numbers.
    std::shared_ptr<Node> buildHistory(int64_t budgetId, int32_t intervalKind, int32_t endDay,
                                       Amortization amortization,
                                       Transactions::Placement alternativeDate);
    // REQUIRES: the caller holds the store's read lock.
    std::shared_ptr<Node> readHistory(int64_t budgetId, int32_t intervalKind, int32_t endDay,
                                      Amortization amortization,
                                      Transactions::Placement alternativeDate);

    // Counts the changes of saved filter sets, so that a cached menu of them can tell it is stale.
    int32_t filtersVersion = 0;

  private:
    // What a budget brings to the page's walk; its plans are not among it.
    struct CountedBudget {
        int64_t id;
        int64_t currencyId;
        int32_t beginDay;
        int32_t endDay;
        uint8_t isExpense;
        uint8_t hasBeginDay;
        uint8_t hasEndDay;
        FilterList filters;
        static CountedBudget of(const Budget& budget);
        friend bool operator==(const CountedBudget&, const CountedBudget&) = default;
    };
    // Everything the walk of the budget page reads: the book's content and changes, the user,
    // the day, the view, the budgets counted and the classifier rows, in their row order.
    struct WalkKey {
        uint64_t generation;
        uint64_t inputs;
        Storage::UserPtr user;  // held, so that another login is never taken for it
        int32_t today;
        int32_t intervalKind;
        int32_t endDay;
        int32_t classifiersFrom;  // the first period the classifiers' rows keep
        int64_t pageCurrency;
        Amortization amortization;
        Transactions::Placement placement;
        std::vector<CountedBudget> budgets;
        std::vector<int64_t> classifiers;
        friend bool operator==(const WalkKey&, const WalkKey&) = default;
    };
    // A walk's sums by row (the counted budgets', then the classifiers'), each by period key.
    using WalkTotals = std::vector<std::vector<std::pair<int32_t, double>>>;
    // The last walk's sums, shared with the builds that read them, and the earliest day it met.
    struct Walk {
        WalkKey key;
        std::shared_ptr<const WalkTotals> totals;
        int32_t earliest;
    };
    // The kept sums when the key is the last walk's; null otherwise.
    std::shared_ptr<const WalkTotals> cachedWalk(const WalkKey& key, int32_t& earliest);
    void storeWalk(WalkKey key, std::shared_ptr<const WalkTotals> totals, int32_t earliest);

    Collaborators collaborators_;
    // Changes of what the walk reads; counted under the store's write lock, read under its read
    // lock.
    std::atomic<uint64_t> walkInputs_{0};
    std::mutex walkMutex_;  // readers on several threads share the last walk
    std::unique_ptr<Walk> walk_;
};

// The live entries the store's current user may view, ascending id; shared, not copies.
std::vector<std::shared_ptr<Budget>> listBudgets(const Storage& storage);
std::vector<std::shared_ptr<FiltersSet>> listFiltersSets(const Storage& storage);

// The collection registered under 1092; empty when there is none.
std::shared_ptr<Reports> GetReportsInterface(const Storage& storage);

}  // namespace moxel
