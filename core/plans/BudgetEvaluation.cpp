// The budget page: planned and actual amounts of every budget and classifier, period by period.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "accounts/Currencies.h"
#include "accounts/RateMemo.h"
#include "format/GiveWay.h"
#include "format/Parallelism.h"
#include "plans/BudgetCounting.h"
#include "plans/Budgets.h"
#include "transactions/Scheduler.h"
#include "transactions/TransactionIndex.h"
#include "transactions/Transactions.h"
#include "transactions/VisibleTransactions.h"

namespace moxel {

namespace {

using budgeting::BudgetCounter;
using TransactionPtr = std::shared_ptr<Transaction>;

// Ids of the group rows (kind -5) of the budget page.
namespace BudgetGroup {
constexpr int64_t kKind = -5;
constexpr int64_t kIncome = 2;
constexpr int64_t kExpenses = 3;
}  // namespace BudgetGroup

const Category* categoryOf(const Node& row) {
    return row.kind == EntryType::kCategory ? dynamic_cast<const Category*>(row.entry.get())
                                            : nullptr;
}

// The rows of a tree, each after its parent, with the parent it hangs under. Walked back to
// front this gives every row after all of its descendants, without a call per level: a chain of
// classifiers can be as deep as a file makes it.
std::vector<std::pair<Node*, Node*>> rowsTopDown(Node& root) {
    std::vector<std::pair<Node*, Node*>> order{{&root, nullptr}};
    for (size_t i = 0; i < order.size(); ++i) {
        for (const auto& child : order[i].first->children)
            order.push_back({child.get(), order[i].first});
    }
    return order;
}

// The first period of the sums that keep every period: a budget's.
constexpr int32_t kEveryPeriod = std::numeric_limits<int32_t>::min();

// The most runs the budget page's walk sums apart before it merges their sums.
constexpr size_t kMaxRuns = 64;

// The first key to walk from, no more than kMaxPeriods before the last.
int32_t boundedFirst(int32_t first, int32_t last) {
    return static_cast<int32_t>(std::max<int64_t>(first, int64_t{last} - budgeting::kMaxPeriods));
}

}  // namespace

Node::Children Budgets::selectBudgetRows(int32_t intervalKind, int32_t endDay, int32_t historyDepth,
                                         RowsShown showAll, Favourites favouritesOnly) const {
    const PeriodKeys key(*storage_, intervalKind);
    const int32_t current = key(endDay);
    Node::Children rows;
    for (const auto& budget : listBudgets(*storage_)) {
        if (favouritesOnly == Favourites::kOnly && budget->isFavourite == 0)
            continue;
        const bool outside = (budget->hasEndDay &&
                              int64_t{key(budget->endDay)} <= int64_t{current} - historyDepth) ||
                             (budget->hasBeginDay && key(budget->beginDay) > current);
        if (outside && showAll == RowsShown::kRelevant)
            continue;
        auto row = std::make_shared<Node>(budget);
        row->unchecked = outside ? 1 : 0;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::shared_ptr<Node> Budgets::buildBudgetRows(int64_t pageCurrency, int32_t intervalKind,
                                               int32_t endDay, int32_t historyDepth,
                                               RowsShown showAll, Favourites favouritesOnly,
                                               Amortization amortization,
                                               Transactions::Placement alternativeDate) {
    // A change: the due occurrences are stored before the read.
    collaborators_.scheduler->generateTransactions(endDay, Scheduler::Templates::kAll);
    const auto lock = storage_->readLock();
    return readBudgetRows(pageCurrency, intervalKind, endDay, historyDepth, showAll, favouritesOnly,
                          amortization, alternativeDate);
}

std::shared_ptr<Node> Budgets::readBudgetRows(int64_t pageCurrency, int32_t intervalKind,
                                              int32_t endDay, int32_t historyDepth,
                                              RowsShown showAll, Favourites favouritesOnly,
                                              Amortization amortization,
                                              Transactions::Placement alternativeDate) {
    Transactions& transactions = *collaborators_.transactions;
    Accounts& accounts = *collaborators_.accounts;
    Currencies& currencies = *collaborators_.currencies;
    const auto future =
        collaborators_.scheduler->futureOccurrences(endDay, Scheduler::Templates::kAll);

    const PeriodKeys key(*storage_, intervalKind);
    const int multiplier = budgeting::plannedMultiplier(intervalKind);
    // A classifier's figures of one period depend on no other period's, so its rows keep the
    // periods in view alone: historyDepth of them up to endDay's, and those after it that
    // amortized spending reaches. On a book of ten years a classifier then holds a few cells
    // where it held one for every month. Budget rows keep every period: a carried remainder runs
    // through all of them.
    const int32_t last = key(endDay);
    const int32_t firstKept = static_cast<int32_t>(
        std::max<int64_t>(int64_t{last} - std::max(historyDepth, 1) + 1, kEveryPeriod));
    const auto budgetRows =
        selectBudgetRows(intervalKind, endDay, historyDepth, showAll, favouritesOnly);
    auto classifierRows = categoryRowMap(*storage_);

    // Step 3: each budget's own counting state, fresh for this run.
    const std::set<int64_t> visible = accounts.VisibleIds();
    std::vector<std::unique_ptr<BudgetCounter>> counters;
    std::vector<Node*> active;  // rows that receive actual amounts, with counters alike
    std::vector<const BudgetCounter*> activeCounters;
    for (const auto& row : budgetRows) {
        counters.push_back(std::make_unique<BudgetCounter>(
            static_cast<const Budget&>(*row->entry), transactions, accounts, visible, currencies));
        if (!row->unchecked) {
            active.push_back(row.get());
            activeCounters.push_back(counters.back().get());
        }
    }

    // Step 4: actual amounts, in one walk for every budget and classifier, in runs on several
    // threads. Each run sums into its own cells, and the runs are then merged in their order, so
    // that every sum is formed alike however the runs were shared among the threads.
    // The counted budgets of each account; each budget's days copied beside it.
    std::unordered_map<int64_t, std::vector<uint32_t>> budgetsOfAccount;
    std::vector<std::pair<int32_t, int32_t>> windows;
    for (size_t i = 0; i < activeCounters.size(); ++i) {
        const Budget& b = activeCounters[i]->budget();
        windows.emplace_back(b.hasBeginDay ? b.beginDay : std::numeric_limits<int32_t>::min(),
                             b.hasEndDay ? b.endDay : std::numeric_limits<int32_t>::max());
        for (int64_t account : activeCounters[i]->accounts())
            budgetsOfAccount[account].push_back(static_cast<uint32_t>(i));
    }
    // The rows that take amounts: the counted budgets', then the classifiers'.
    std::vector<Node*> sumRows = active;
    std::unordered_map<int64_t, uint32_t> classifierById;
    classifierById.reserve(classifierRows.size());
    for (const auto& [id, row] : classifierRows) {
        classifierById.emplace(id, static_cast<uint32_t>(sumRows.size()));
        sumRows.push_back(row.get());
    }
    // The walk's sums stand until something it reads changes: after a plan typed into a budget,
    // or for the same view shown again, the page is built without walking again.
    WalkKey walkKey{storage_->contentGeneration(),
                    walkInputs_.load(),
                    storage_->actingUser(),
                    DayTime::today(),
                    intervalKind,
                    endDay,
                    firstKept,
                    pageCurrency,
                    amortization,
                    alternativeDate,
                    {},
                    {}};
    for (const BudgetCounter* counter : activeCounters)
        walkKey.budgets.push_back(CountedBudget::of(counter->budget()));
    walkKey.classifiers.reserve(classifierRows.size());
    for (const auto& [id, row] : classifierRows) walkKey.classifiers.push_back(id);
    int32_t earliestDay = DayTime::today();
    std::shared_ptr<const WalkTotals> totals = cachedWalk(walkKey, earliestDay);
    if (!totals) {
        // The currency of every account, visible or not: classifiers count whatever pays.
        budgeting::AccountCurrencyTable accountCurrency;
        if (auto byType = storage_->entries().find(EntryType::kAccount);
            byType != storage_->entries().end()) {
            for (const auto& [id, entry] : byType->second) {
                if (auto* account = dynamic_cast<const Account*>(entry.get()))
                    accountCurrency.add(id, account->currencyId);
            }
        }
        accountCurrency.seal();

        // The walk goes through the store's transactions in id order, which is the order they lie
        // in memory, in up to kMaxRuns runs of about equal length, and then through the occurrences
        // to come. The runs' bounds are ids picked from the index, so that they depend on the book
        // alone.
        const auto byType = storage_->entries().find(EntryType::kTransaction);
        using EntryMap = Storage::EntryTable::mapped_type;
        static const EntryMap kNoEntries;
        const EntryMap& entries = byType != storage_->entries().end() ? byType->second : kNoEntries;
        std::vector<EntryMap::const_iterator> bounds{entries.begin()};
        {
            const TransactionIndex& index = transactions.accountIndex();
            const size_t wanted = std::clamp<size_t>(index.size() / 16, 1, kMaxRuns);
            // About 16 ids a run, taken evenly from each account's rows.
            const size_t stride = std::max<size_t>(1, index.size() / (wanted * 16));
            std::vector<int64_t> sample;
            for (int64_t account : index.groupIds()) {
                const TransactionIndex::Rows& rows = index.rowsOf(account);
                for (size_t i = stride / 2; i < rows.size(); i += stride)
                    sample.push_back(rows[i].id());
            }
            std::sort(sample.begin(), sample.end());
            for (size_t run = 1; run < wanted; ++run) {
                auto at = entries.lower_bound(sample[run * sample.size() / wanted]);
                if (at != bounds.back())
                    bounds.push_back(at);
            }
            if (bounds.back() != entries.end())
                bounds.push_back(entries.end());
        }
        const size_t runs = bounds.size() - 1;

        static const std::vector<uint32_t> kNoBudgets;
        auto budgetsOf = [&](int64_t account) -> const std::vector<uint32_t>& {
            auto it = account == 0 ? budgetsOfAccount.end() : budgetsOfAccount.find(account);
            return it == budgetsOfAccount.end() ? kNoBudgets : it->second;
        };
        const unsigned threads = static_cast<unsigned>(std::max<size_t>(
            1, std::min<size_t>(storage_->parallelism().threadsFor(entries.size()), runs)));
        // What each thread reads and converts with: its own rights, keys and rates. The counters
        // are made here, as making them reads the collections.
        std::vector<std::vector<std::unique_ptr<BudgetCounter>>> threadCounters(threads);
        for (auto& own : threadCounters) {
            for (const BudgetCounter* counter : activeCounters)
                own.push_back(std::make_unique<BudgetCounter>(counter->budget(), transactions, accounts,
                                                              visible, currencies));
        }
        // The earliest day of the transactions the user may view, today when later: where the
        // classifiers' plans start. Taken on this walk, as Transactions::earliestDate fills a cache
        // that readers on other threads would share. Future occurrences lie after today.
        std::vector<int32_t> earliestOf(threads, DayTime::today());
        // Cells of each run, and last those of the occurrences.
        std::vector<std::vector<budgeting::KeySums>> sums(runs + 1);
        // A run's sums of its rows, made when it first files something: on a long book without
        // budgets most runs lie before the periods the classifiers keep and file nothing.
        auto sumsOf = [&sumRows](std::vector<budgeting::KeySums>& cells,
                                 size_t row) -> budgeting::KeySums& {
            if (cells.empty())
                cells.resize(sumRows.size());
            return cells[row];
        };
        std::atomic<size_t> nextRun{0};
        format::forRanges(threads, threads, [&](size_t thread, size_t) {
            TransactionViewRights rights(*storage_);
            PeriodKeys ownKey = key;
            RateMemo pageRates(currencies, pageCurrency);
            auto& own = threadCounters[thread];
            // Kept on this thread's stack, as neighbouring threads' slots share a cache line.
            int32_t earliest = DayTime::today();
            // The holder is the transaction's store entry or shared pointer; a pointer of the
            // transaction's own type is made only for the filters.
            auto walk = [&](Transaction& t, const auto& holder,
                            std::vector<budgeting::KeySums>& cells) {
                earliest = std::min(earliest, t.date.days);
                if (t.date.days > endDay)
                    return;
                const int32_t day = effectiveDay(t, alternativeDate);
                const bool spread = amortization == Amortization::kSpread && t.amortization() != 0;
                // Files the value, or its shares, in the periods from `from` on.
                auto file = [&](budgeting::KeySums& into, double value, int32_t from) {
                    auto add = [&](int32_t d, double share) {
                        if (const int32_t k = ownKey(d); k >= from)
                            into.add(k, share);
                    };
                    if (spread)
                        budgeting::amortize(value, day, t.amortization(), add);
                    else
                        add(day, value);
                };
                auto count = [&](uint32_t i) {
                    if (day < windows[i].first || day > windows[i].second)
                        return;
                    BudgetCounter& counter = *own[i];
                    if (t.state.status == kStatusUncleared && counter.leavesOutUncleared())
                        return;
                    const double flow = counter.flow(t);
                    if (!counter.counts(TransactionPtr(holder, &t), flow))
                        return;
                    file(sumsOf(cells, i), counter.value(flow), kEveryPeriod);
                };
                const auto& ofSource = budgetsOf(t.sourceAccountId);
                for (uint32_t i : ofSource) count(i);
                for (uint32_t i : budgetsOf(t.destinationAccountId)) {
                    // A budget over both accounts counts the transaction once.
                    if (std::find(ofSource.begin(), ofSource.end(), i) == ofSource.end())
                        count(i);
                }
                // Classifiers count expenses, whatever the filters, in the periods they keep.
                if (t.destinationAccountId != 0 || (!spread && ownKey(day) < firstKept))
                    return;
                const int64_t* currency = accountCurrency.find(t.sourceAccountId);
                const double amount = t.sourceAmount * pageRates(currency ? *currency : 0, t.date.days);
                for (int64_t id : {t.categoryId, t.familyMemberId(), t.payeeId, t.projectId()}) {
                    if (id == 0)
                        continue;
                    auto row = classifierById.find(id);
                    if (row != classifierById.end())
                        file(sumsOf(cells, row->second), amount, firstKept);
                }
            };
            for (size_t r = nextRun++; r <= runs; r = nextRun++) {
                auto& cells = sums[r];
                if (r == runs) {
                    for (const TransactionPtr& t : future) {
                        if (rights.mayView(t))
                            walk(*t, t, cells);
                    }
                    continue;
                }
                for (auto it = bounds[r]; it != bounds[r + 1]; ++it) {
                    format::giveWayPoint();
                    const Storage::EntryPtr& entry = it->second;
                    if (entry->status() == Status::kRemoved)
                        continue;
                    auto* t = dynamic_cast<Transaction*>(entry.get());
                    if (!t)
                        continue;
                    if (rights.mayView(*t, entry))
                        walk(*t, entry, cells);
                }
            }
            earliestOf[thread] = earliest;
        });
        auto merged = std::make_shared<WalkTotals>(sumRows.size());
        for (size_t r = 0; r < sumRows.size(); ++r) {
            budgeting::KeySums total;
            for (auto& cells : sums) {
                if (r < cells.size()) {
                    total.merge(cells[r]);
                    cells[r] = budgeting::KeySums();  // the runs' sums go as they are merged
                }
            }
            (*merged)[r] = total.cells();
        }
        earliestDay = *std::min_element(earliestOf.begin(), earliestOf.end());
        totals = merged;
        storeWalk(std::move(walkKey), totals, earliestDay);
    }
    // The classifiers' plans run from the earliest period of the book's transactions on.
    const int32_t firstPlanned = std::max(boundedFirst(key(earliestDay), last), firstKept);
    for (size_t r = 0; r < sumRows.size(); ++r) {
        const auto& sums = (*totals)[r];
        if (r >= active.size()) {
            // A classifier's row takes a cell for every period planned, and one for each later
            // period that amortized spending reaches: room for them all at once.
            const auto later = std::upper_bound(
                sums.begin(), sums.end(), last,
                [](int32_t k, const budgeting::KeySums::Cell& cell) { return k < cell.first; });
            sumRows[r]->pairCells.reserve(
                static_cast<size_t>(std::max(0, last - firstPlanned + 1)) +
                static_cast<size_t>(sums.end() - later));
        }
        for (const auto& [k, sum] : sums) sumRows[r]->pairCells[k].first = sum;
    }

    // Step 5: planned amounts of the budgets, and their groups.
    auto income = std::make_shared<Node>(BudgetGroup::kKind, BudgetGroup::kIncome);
    auto expenses = std::make_shared<Node>(BudgetGroup::kKind, BudgetGroup::kExpenses);
    const int32_t today = DayTime::today();
    for (const auto& row : budgetRows) {
        const auto& budget = static_cast<const Budget&>(*row->entry);
        const int32_t last =
            key(budget.hasEndDay && budget.endDay < endDay ? budget.endDay : endDay);
        int32_t first = key(budget.hasBeginDay ? budget.beginDay : endDay);
        if (!row->pairCells.empty())
            first = std::min(first, row->pairCells.begin()->first);
        double carry = 0.0;
        for (int32_t k = boundedFirst(first, last); k <= last; ++k) {
            auto& cell = row->pairCells[k];
            cell.second = budgeting::plannedAmount(budget, k, multiplier) + carry;
            if (budget.carryRemainder)
                carry = cell.second - cell.first;
        }
        Node& group = budget.isExpense ? *expenses : *income;
        group.children.push_back(row);
        const double r = currencies.getRate(budget.currencyId, pageCurrency, today,
                                            Currencies::RateDate::kBySetting);
        for (const auto& [k, cell] : row->pairCells) {
            auto& sum = group.pairCells[k];
            sum.first += cell.first * r;
            sum.second += cell.second * r;
        }
    }

    // Step 6: planned amounts of the classifiers, in the periods they keep.
    for (const auto& [id, row] : classifierRows) {
        const Category* category = categoryOf(*row);
        if (!category)
            continue;
        row->unchecked = category->budgetMode == kBudgetNone ? 1 : 0;
        for (int32_t k = firstPlanned; k <= last; ++k) {
            auto& cell = row->pairCells[k];
            double planned = category->budgetMode == kBudgetAmount
                                 ? std::abs(category->budgetAmount * multiplier)
                                 : cell.first;
            if (auto typed = category->periodBudgets.find(k);
                typed != category->periodBudgets.end())
                planned = std::abs(typed->second);
            cell.second = planned;
        }
    }

    // Step 7: the tree.
    // Rows under a classifier the user may not view are left out with it.
    const auto tops = linkCategoryRows(classifierRows);
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    for (int64_t directory : {CategoryDirectory::kCategories, CategoryDirectory::kPayees,
                              CategoryDirectory::kFamilyMembers, CategoryDirectory::kProjects}) {
        root->children.push_back(std::make_shared<Node>(BudgetGroup::kKind, directory));
    }
    for (const auto& top : tops) {
        const Category* category = categoryOf(*top);
        if (!category)
            continue;
        for (const auto& group : root->children) {
            if (group->id == category->parentId()) {
                group->children.push_back(top);
                break;
            }
        }
    }
    rollUpCategoryRows(*root);
    addGroupTotals(*root, *root);
    pruneBudgetTree(*root, showAll);
    if (!expenses->children.empty())
        root->children.push_front(expenses);
    if (!income->children.empty())
        root->children.push_front(income);
    return root;
}

Budgets::CountedBudget Budgets::CountedBudget::of(const Budget& budget) {
    return {budget.id(),          budget.currencyId, budget.beginDay,    budget.endDay,
            budget.isExpense,     budget.hasBeginDay, budget.hasEndDay,  budget.filters};
}

std::shared_ptr<const Budgets::WalkTotals> Budgets::cachedWalk(const WalkKey& key,
                                                               int32_t& earliest) {
    const std::lock_guard guard(walkMutex_);
    if (!walk_ || !(walk_->key == key))
        return nullptr;
    earliest = walk_->earliest;
    return walk_->totals;
}

void Budgets::storeWalk(WalkKey key, std::shared_ptr<const WalkTotals> totals, int32_t earliest) {
    auto walk = std::make_unique<Walk>(Walk{std::move(key), std::move(totals), earliest});
    const std::lock_guard guard(walkMutex_);
    walk_ = std::move(walk);
}

void Budgets::rollUpCategoryRows(Node& row) {
    const auto order = rowsTopDown(row);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Node& parent = *it->first;
        const Category* category = categoryOf(parent);
        for (auto child = parent.children.begin(); child != parent.children.end();) {
            const Node& x = **child;
            if (category) {
                for (const auto& [k, cell] : x.pairCells) {
                    auto& own = parent.pairCells[k];
                    own.first += cell.first;
                    if (category->budgetMode == kBudgetAuto &&
                        category->periodBudgets.count(k) == 0)
                        own.second += cell.second;
                }
            }
            if (x.pairCells.empty() && x.unchecked)
                child = parent.children.erase(child);
            else
                ++child;
        }
    }
}

void Budgets::addGroupTotals(Node& target, Node& row) {
    std::vector<std::pair<Node*, Node*>> pending{{&target, &row}};
    while (!pending.empty()) {
        auto [into, from] = pending.back();
        pending.pop_back();
        // Children are taken in reverse so that the stack hands them out in order.
        for (auto child = from->children.rbegin(); child != from->children.rend(); ++child) {
            Node& x = **child;
            if (x.kind == EntryType::kCategory && !x.unchecked) {
                for (const auto& [k, cell] : x.pairCells) {
                    auto& sum = into->pairCells[k];
                    sum.first += cell.first;
                    sum.second += cell.second;
                }
                continue;
            }
            pending.push_back({into->kind == RowKind::kRoot ? &x : into, &x});
        }
    }
}

void Budgets::pruneBudgetTree(Node& row, RowsShown showAll) {
    const auto order = rowsTopDown(row);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        auto& children = it->first->children;
        std::erase_if(children, [showAll](const std::shared_ptr<Node>& x) {
            if (!x->children.empty())
                return false;
            return !(x->kind == EntryType::kCategory &&
                     (showAll == RowsShown::kAll || !x->unchecked));
        });
    }
}

}  // namespace moxel
