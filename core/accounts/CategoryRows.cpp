// The trees of the category directories, with the amounts of the transactions that use them.

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_map>
#include <vector>

#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "accounts/RateMemo.h"
#include "format/GiveWay.h"
#include "format/Parallelism.h"
#include "rows/RowWalk.h"
#include "store/ChainAnswers.h"
#include "store/Wired.h"
#include "transactions/Scheduler.h"
#include "transactions/Transactions.h"
#include "transactions/VisibleTransactions.h"

namespace moxel {

namespace K = CategoryCell;

namespace {

// Directory kinds a root of all directories holds: bit mask 2288 over 0 to 11.
bool isDirectory(int64_t parentId) {
    return parentId >= 0 && parentId <= 11 && ((2288 >> parentId) & 1) != 0;
}

const Category& categoryOf(const Node& row) {
    return static_cast<const Category&>(*row.entry);
}

// What a row kept for an ancestor the user may not view shows of it: nothing but its place.
std::shared_ptr<Category> bareCategory(const Category& hidden) {
    auto bare = std::make_shared<Category>();
    bare->setId(hidden.id());
    bare->setParentId(hidden.parentId());
    return bare;
}

// What the transactions of one part of a build add to one classifier's row.
struct ClassifierSums {
    double total = 0.0;
    double amount = 0.0;
    double quantity = 0.0;
    bool counted = false;   // a transaction added to the total
    bool inPeriod = false;  // one added to the amount
    // The currencies (Currencies::missingRateBit) the total and the amount took without a rate.
    uint32_t totalWithoutRate = 0;
    uint32_t amountWithoutRate = 0;
};

// A net amount in the target currency, and the currencies it took without a rate.
struct Converted {
    double amount = 0.0;
    uint32_t withoutRate = 0;
};

// The transactions of a long walk lie scattered over the heap: asking for those a few rows ahead
// hides most of the wait for memory.
constexpr size_t kFetchAhead = 8;
// Only the lines the walk reads: the entry's first (its access rows' pointer), the ids, the
// amounts and date, the status, and the rare fields' pointer (the tags, the quantity).
void prefetch(const Transaction& t) {
    __builtin_prefetch(&t);
    __builtin_prefetch(&t.categoryId);
    __builtin_prefetch(&t.sourceAmount);
    __builtin_prefetch(&t.state);
    __builtin_prefetch(t.extrasPointer());
}

// Adds to the rows the net amounts, in the currency, of the transactions the filter list
// selects dated up to the end day however early (readQuery's transactions from the beginning,
// scheduled occurrences included): to each row of their classifiers the total, and from the start
// day the amount and quantity. The uncleared ones count only where the list keeps them.
//
// The selected accounts' transactions are read from the account index. Those of the days are
// taken once each, a transfer between two selected accounts under the lower one. Those before
// add to the totals only, side by side: each selected account's rows their own side. Where the
// list selects by account alone, rates do not change with the day and every row of an account
// is in the user's view, the sums kept with the index stand for most of those rows.
//
// A large book is split into parts of whole accounts in id order, each walked on a thread of its
// own into its own sums, which are then added to the rows part by part: the figures depend on
// the order of nothing but the parts.
void addAmounts(const Storage& storage, Transactions& transactions, Scheduler& scheduler,
                Currencies& currencies,
                int64_t currencyId, int32_t startDay, int32_t endDay, const FilterList& filter,
                const std::map<int64_t, Node::Ptr>& rows) {
    const bool leaveOutUncleared = transactions.excludeUncleared(filter);
    FilterMap exclusion;
    FilterMap inclusion;
    const std::map<int64_t, int64_t> table =
        transactions.selectAccounts(filter, exclusion, inclusion);
    const TransactionIndex& index = transactions.accountIndex();

    std::unordered_map<int64_t, size_t> slotOf;
    slotOf.reserve(rows.size());
    for (const auto& [id, row] : rows) slotOf.emplace(id, slotOf.size());

    // Accounts some of whose rows the user may not view are walked whole.
    TransactionViewRights rights(storage);
    const std::set<int64_t> walkedWhole = index.partlyHidden(rights);
    const bool keptSumsServe = currencies.useHistoricalRates == 0 && exclusion.empty() &&
                               inclusion.size() == 1 &&
                               inclusion.begin()->first == FilterKind::kAccount;
    struct Walk {
        int64_t account;
        int64_t currency;
        bool kept;        // whether the kept sums stand for its rows before the days
        size_t firstDay;  // its first row of the days
        size_t end;       // past its last row of the days
    };
    std::vector<Walk> walks;
    size_t work = 0;
    for (const auto& [account, currency] : table) {
        const size_t end = index.span(account, std::numeric_limits<int32_t>::min(), endDay).second;
        const size_t first = std::min(index.span(account, startDay, endDay).first, end);
        const bool kept =
            keptSumsServe && walkedWhole.count(account) == 0;
        walks.push_back({account, currency, kept, first, end});
        work += kept ? end - first : end;
    }
    // Parts of about equal work, each of whole accounts.
    const size_t parts = std::max<size_t>(
        1, std::min<size_t>(storage.parallelism().threadsFor(work), walks.size()));
    std::vector<size_t> firstWalk{0};
    for (size_t i = 0, done = 0; i < walks.size(); ++i) {
        done += walks[i].kept ? walks[i].end - walks[i].firstDay : walks[i].end;
        if (firstWalk.size() < parts && done * parts >= work * firstWalk.size())
            firstWalk.push_back(i + 1);
    }
    firstWalk.push_back(walks.size());
    std::vector<std::vector<ClassifierSums>> sums(firstWalk.size() - 1,
                                                  std::vector<ClassifierSums>(slotOf.size()));

    auto add = [&](std::vector<ClassifierSums>& into, const Transaction& t, Converted net) {
        if (leaveOutUncleared && t.state.status == kStatusUncleared)
            return;
        const double amount = net.amount;
        auto addTo = [&](int64_t id) {
            auto slot = slotOf.find(id);
            if (slot == slotOf.end())
                return;
            ClassifierSums& s = into[slot->second];
            s.total += amount;
            s.counted = true;
            s.totalWithoutRate |= net.withoutRate;
            if (t.date.days >= startDay) {
                s.amount += amount;
                s.quantity += t.quantity();
                s.inPeriod = true;
                s.amountWithoutRate |= net.withoutRate;
            }
        };
        // Its category, family member, payee, project and tags, as classifierIds lists them,
        // without a list per transaction.
        for (int64_t id : {t.categoryId, t.familyMemberId(), t.payeeId, t.projectId()}) addTo(id);
        for (int64_t id : t.tags()) addTo(id);
    };
    // An amount of the currency at the day's rate.
    auto convert = [](RateMemo& rate, int64_t currency, double value, int32_t day) {
        const RateMemo::Rate found = rate.rateOf(currency, day);
        return Converted{value * found.value, value != 0.0 ? found.missing : 0};
    };
    auto netAmount = [&table, &convert](RateMemo& rate, const Transaction& t) {
        Converted net;
        auto side = [&](int64_t currency, double value) {
            const Converted part = convert(rate, currency, value, t.date.days);
            net.amount += part.amount;
            net.withoutRate |= part.withoutRate;
        };
        if (auto source = table.find(t.sourceAccountId); source != table.end())
            side(source->second, -t.sourceAmount);
        if (auto destination = table.find(t.destinationAccountId); destination != table.end())
            side(destination->second, t.destinationAmount);
        return net;
    };
    format::forRanges(sums.size(), static_cast<unsigned>(sums.size()),
                      [&](size_t firstPart, size_t pastPart) {
        TransactionViewRights partRights(storage);
        RateMemo rate(currencies, currencyId);
        for (size_t part = firstPart; part < pastPart; ++part) {
            std::vector<ClassifierSums>& into = sums[part];
            for (size_t w = firstWalk[part]; w < firstWalk[part + 1]; ++w) {
                const Walk& walk = walks[w];
                const int64_t account = walk.account;
                const TransactionIndex::Rows& held = index.rowsOf(account);
                auto fetch = [&](size_t i, size_t end) {
                    if (i + kFetchAhead < end)
                        prefetch(*held[i + kFetchAhead].transaction);
                };
                // Before the days: the account's own side.
                size_t from = 0;
                if (walk.kept) {
                    const RateMemo::Rate r = rate.rateOf(walk.currency, startDay);
                    from = index.visitClassifierSums(
                        account, walk.firstDay, [&](const TransactionIndex::ClassifierSum& sum) {
                            auto slot = slotOf.find(sum.id);
                            if (slot == slotOf.end())
                                return;
                            ClassifierSums& s = into[slot->second];
                            const double value = leaveOutUncleared ? sum.booked : sum.all;
                            s.total += value * r.value;
                            s.counted = true;
                            if (value != 0.0)
                                s.totalWithoutRate |= r.missing;
                        });
                }
                for (size_t i = from; i < walk.firstDay; ++i) {
                    format::giveWayPoint();
                    fetch(i, walk.firstDay);
                    const std::shared_ptr<Transaction>& t = held[i].transaction;
                    if (!partRights.mayView(t) ||
                        !Transactions::matchesFilter(t, exclusion, inclusion))
                        continue;
                    add(into, *t, convert(rate, walk.currency, t->effectOn(account), t->date.days));
                }
                // The days: each transaction once.
                for (size_t i = walk.firstDay; i < walk.end; ++i) {
                    format::giveWayPoint();
                    fetch(i, walk.end);
                    const std::shared_ptr<Transaction>& t = held[i].transaction;
                    const int64_t other = t->sourceAccountId == account ? t->destinationAccountId
                                                                        : t->sourceAccountId;
                    if (other < account && table.count(other) != 0)
                        continue;
                    if (!partRights.mayView(t) ||
                        !Transactions::matchesFilter(t, exclusion, inclusion))
                        continue;
                    add(into, *t, netAmount(rate, *t));
                }
            }
        }
    });
    // The scheduled occurrences not yet stored, after the stored transactions.
    {
        RateMemo rate(currencies, currencyId);
        for (const auto& t : scheduler.futureOccurrences(endDay, Scheduler::Templates::kAll)) {
            if (t->date.days > endDay ||
                (table.count(t->sourceAccountId) == 0 &&
                 table.count(t->destinationAccountId) == 0) ||
                !Transactions::matchesFilter(t, exclusion, inclusion))
                continue;
            add(sums.back(), *t, netAmount(rate, *t));
        }
    }

    for (const auto& [id, row] : rows) {
        const size_t slot = slotOf.at(id);
        auto& cells = row->numberCells;
        uint32_t totalWithoutRate = 0;
        uint32_t amountWithoutRate = 0;
        for (const auto& part : sums) {
            const ClassifierSums& s = part[slot];
            if (s.counted)
                cells[K::kTotal] += s.total;
            if (s.inPeriod) {
                cells[K::kAmount] += s.amount;
                cells[K::kQuantity] += s.quantity;
            }
            totalWithoutRate |= s.totalWithoutRate;
            amountWithoutRate |= s.amountWithoutRate;
        }
        if (totalWithoutRate != 0)
            cells[K::kTotalWithoutRate] = totalWithoutRate;
        if (amountWithoutRate != 0)
            cells[K::kAmountWithoutRate] = amountWithoutRate;
    }
}

}  // namespace

std::map<int64_t, Node::Ptr> categoryRowMap(const Storage& storage) {
    std::map<int64_t, Node::Ptr> rows;
    for (const auto& entry : storage.listEntries(EntryType::kCategory, storage.actingUser())) {
        if (auto category = std::dynamic_pointer_cast<Category>(entry))
            rows.emplace_hint(rows.end(), category->id(), std::make_shared<Node>(category));
    }
    return rows;
}

std::vector<Node::Ptr> linkCategoryRows(const std::map<int64_t, Node::Ptr>& rows) {
    // Rows whose chain through the rows loops (merged copies can make such parents) are linked
    // to nothing: they could never reach the root, and linked they would make a ring.
    ChainAnswers outOfLoops([&rows](int64_t id) {
        const int64_t parent = categoryOf(*rows.at(id)).parentId();
        return rows.count(parent) != 0 ? ChainStep::climbTo(parent) : ChainStep::answer(true);
    });
    std::vector<Node::Ptr> orphans;
    for (const auto& [id, row] : rows) {
        if (!outOfLoops.of(id))
            continue;
        auto parent = rows.find(categoryOf(*row).parentId());
        if (parent != rows.end())
            parent->second->children.push_back(row);
        else
            orphans.push_back(row);
    }
    return orphans;
}

std::map<int64_t, Node::Ptr> Categories::nodeMap() const {
    return categoryRowMap(*storage_);
}

std::shared_ptr<Node> Categories::BuildCategoryRows(int64_t kind, int64_t currencyId,
                                                    int32_t startDay, int32_t endDay,
                                                    const FilterList& filter) {
    auto lock = storage_->readLock();
    return readCategoryRows(kind, currencyId, startDay, endDay, filter);
}

std::shared_ptr<Node> Categories::readCategoryRows(int64_t kind, int64_t currencyId,
                                                   int32_t startDay, int32_t endDay,
                                                   const FilterList& filter) {
    std::map<int64_t, Node::Ptr> rows = nodeMap();
    const bool withAmounts = currencyId != 0;
    if (withAmounts)
        addAmounts(*storage_, *wired(later_.transactions, "Categories' transactions"),
                   *wired(later_.scheduler, "Categories' scheduler"), *currencies_, currencyId, startDay,
                   endDay, filter, rows);
    auto root = buildTree(kind, rows);
    if (withAmounts)
        rollUp(root);
    return root;
}

std::shared_ptr<Node> Categories::buildTree(int64_t kind,
                                            std::map<int64_t, Node::Ptr>& rows) const {
    // Each orphan climbs through its hidden ancestors until it meets a listed row.
    for (const auto& row : linkCategoryRows(rows)) {
        Node::Ptr current = row;
        std::set<int64_t> met{row->id};
        for (int64_t parentId = categoryOf(*row).parentId();;) {
            if (auto found = rows.find(parentId); found != rows.end()) {
                found->second->children.push_back(current);
                break;
            }
            auto ancestor = storage_->getCategory(parentId);
            if (!ancestor || ancestor->status() == Status::kRemoved || !met.insert(parentId).second)
                break;
            auto made = std::make_shared<Node>(bareCategory(*ancestor));
            rows.emplace(parentId, made);
            made->children.push_back(current);
            current = made;
            parentId = ancestor->parentId();
        }
    }
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    for (const auto& [id, row] : rows) {
        const int64_t parentId = categoryOf(*row).parentId();
        if (kind != 0 ? parentId == kind : isDirectory(parentId))
            root->children.push_back(row);
    }
    return root;
}

void Categories::rollUp(const std::shared_ptr<Node>& root) const {
    // Children before their parents.
    const std::vector<Node*> order = rowsInPreorder(*root);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Node& row = **it;
        auto& cells = row.numberCells;
        double negative = 0.0;
        double positive = 0.0;
        // A sum took without a rate what any row it adds up took.
        for (int32_t tag : {K::kTotalWithoutRate, K::kAmountWithoutRate}) {
            uint32_t withoutRate = 0;
            for (const auto& child : row.children)
                if (const double* cell = child->numberCells.get(tag))
                    withoutRate |= static_cast<uint32_t>(*cell);
            if (const double* own = cells.get(tag))
                withoutRate |= static_cast<uint32_t>(*own);
            if (withoutRate != 0)
                cells[tag] = withoutRate;
        }
        for (const auto& child : row.children) {
            auto& c = child->numberCells;
            for (int32_t tag : {K::kTotal, K::kAmount, K::kQuantity}) cells[tag] += c[tag];
            if (c[K::kAmount] < 0)
                negative -= c[K::kAmount];
            else if (c[K::kAmount] > 0)
                positive += c[K::kAmount];
        }
        for (const auto& child : row.children) {
            const double amount = child->numberCells[K::kAmount];
            double& share = child->numberCells[K::kShare];
            share = 0.0;
            if (negative > 0 && amount < 0)
                share = amount / negative;
            if (positive > 0 && amount > 0)
                share = amount / positive;
        }
    }
}

std::shared_ptr<Node> Categories::findOrAddRow(std::shared_ptr<Node> root,
                                               const std::shared_ptr<Category>& category) const {
    if (!category)
        return root;
    // The category and its stored ancestors (removed ones too), up to a loop.
    std::vector<std::shared_ptr<Category>> chain{category};
    std::set<int64_t> met{category->id()};
    for (auto parent = storage_->getCategory(category->parentId());
         parent && met.insert(parent->id()).second;
         parent = storage_->getCategory(parent->parentId()))
        chain.push_back(parent);
    const Storage::UserPtr user = storage_->actingUser();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const auto& link = *it;
        std::shared_ptr<Node> found;
        for (const auto& child : root->children) {
            if (child->kind == EntryType::kCategory && child->id == link->id()) {
                found = child;
                break;
            }
        }
        if (!found) {
            const bool hidden =
                storage_->isEntryDenied(user, link, kAccessView, Storage::OwnRows::kCounted);
            found = std::make_shared<Node>(hidden ? bareCategory(*link) : link);
            root->children.push_back(found);
        }
        root = found;
    }
    return root;
}

}  // namespace moxel
