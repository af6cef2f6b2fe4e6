// The trees of the category directories, with the amounts of the transactions that use them.

#include <limits>
#include <set>
#include <vector>

#include "Categories.h"
#include "ChainAnswers.h"
#include "RowWalk.h"
#include "Transactions.h"

namespace moxel {

namespace K = CategoryCell;

namespace {

// Amounts are read from here rather than from startDay, because kTotal sums all days up to endDay
// while kAmount and kQuantity begin at startDay.
constexpr int32_t kEarliestDay = std::numeric_limits<int32_t>::min();

// Directory kinds a root of all directories holds: bit mask 2288 over 0 to 11.
bool isDirectory(int64_t parentId) {
    // The bits set in 2288 are 4 to 7 and 11 (16 + 32 + 64 + 128 + 2048), so parent 5 passes and
    // parent 8 does not. The range test comes first because a shift by a negative or oversized
    // count is undefined.
    return parentId >= 0 && parentId <= 11 && ((2288 >> parentId) & 1) != 0;
}

// REQUIRES: a row made from a Category. The cast is unchecked, so the root row, which is made
// without an entry, must not be passed.
const Category& categoryOf(const Node& row) {
    return static_cast<const Category&>(*row.entry);
}

// What a row kept for an ancestor the user may not view shows of it: nothing but its place.
std::shared_ptr<Category> bareCategory(const Category& hidden) {
    auto bare = std::make_shared<Category>();
    bare->id = hidden.id;
    // The parent must survive in the bare copy: buildTree reads it to decide whether the row
    // belongs under the root.
    bare->parentId = hidden.parentId;
    return bare;
}

}  // namespace

// The hint at the end makes each insertion cheap while the ids arrive ascending; in another order
// the map would still be right, only slower to build.
std::map<int64_t, Node::Ptr> categoryRowMap(const Storage& storage) {
    std::map<int64_t, Node::Ptr> rows;
    for (const auto& entry : storage.listEntries(EntryType::kCategory, storage.actingUser())) {
        if (auto category = std::dynamic_pointer_cast<Category>(entry))
            rows.emplace_hint(rows.end(), category->id, std::make_shared<Node>(category));
    }
    return rows;
}

// Hangs each row under its parent's row and returns those whose parent has no row, for buildTree
// to place. Children and orphans follow the map's ascending ids. REQUIRES: rows not linked before,
// or children would be listed twice.
std::vector<Node::Ptr> linkCategoryRows(const std::map<int64_t, Node::Ptr>& rows) {
    // Rows whose chain through the rows loops (merged copies can make such parents) are linked
    // to nothing: they could never reach the root, and linked they would make a ring.
    ChainAnswers outOfLoops([&rows](int64_t id) {
        // The lookup cannot miss: a climb goes on only to a parent just found in the rows.
        const int64_t parent = categoryOf(*rows.at(id)).parentId;
        return rows.count(parent) != 0 ? ChainStep::climbTo(parent) : ChainStep::answer(true);
    });
    std::vector<Node::Ptr> orphans;
    for (const auto& [id, row] : rows) {
        if (!outOfLoops.of(id))
            continue;
        auto parent = rows.find(categoryOf(*row).parentId);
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

// Holds the read lock across listing, summing and linking, so that all three see one state of the
// store; readCategoryRows takes no lock itself.
std::shared_ptr<Node> Categories::BuildCategoryRows(int64_t kind, int64_t currencyId,
                                                    int32_t startDay, int32_t endDay,
                                                    const FilterList& filter) {
    auto lock = storage_->readLock();
    return readCategoryRows(kind, currencyId, startDay, endDay, filter);
}

// Sums each row's own transactions while the rows are still a flat map that finds them by id, then
// links the tree, then rolls the sums up along it. With currency 0, or without a transactions
// collection, the tree comes back without amounts.
std::shared_ptr<Node> Categories::readCategoryRows(int64_t kind, int64_t currencyId,
                                                   int32_t startDay, int32_t endDay,
                                                   const FilterList& filter) {
    std::map<int64_t, Node::Ptr> rows = nodeMap();
    auto transactions = GetTransactionsInterface(*storage_);
    const bool withAmounts = currencyId != 0 && transactions;
    if (withAmounts) {
        const bool leaveOutUncleared = transactions->excludeUncleared(filter);
        // The order of the query does not change the sums.
        transactions->readAmounts(
            currencyId, kEarliestDay, endDay, filter, [&](const Transaction& t, double amount) {
                if (leaveOutUncleared && t.state.status == kStatusUncleared)
                    return;
                // Its category, family member, payee, project and tags, as classifierIds lists
                // them, without a list per transaction.
                auto add = [&](int64_t id) {
                    // An id without a row, such as that of a category the user may not view, is
                    // skipped, so its amount reaches no ancestor through it either.
                    auto found = rows.find(id);
                    if (found == rows.end())
                        return;
                    auto& cells = found->second->numberCells;
                    cells[K::kTotal] += amount;
                    // With startDay 100, an amount of 10 on day 50 and one of -4 on day 150 leave
                    // kTotal at 6 but kAmount at -4.
                    if (t.date.days >= startDay) {
                        cells[K::kAmount] += amount;
                        cells[K::kQuantity] += t.quantity;
                    }
                };
                for (int64_t id : {t.categoryId, t.familyMemberId, t.payeeId, t.projectId}) add(id);
                for (int64_t id : t.tags) add(id);
            });
    }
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
        for (int64_t parentId = categoryOf(*row).parentId;;) {
            if (auto found = rows.find(parentId); found != rows.end()) {
                found->second->children.push_back(current);
                break;
            }
            auto ancestor = storage_->getCategory(parentId);
            // An ancestor that is not stored ends the climb, with current as the topmost row. A
            // removed one ends it too and gets no row, so the branch below it has no parent row to
            // hang from.
            if (!ancestor || ancestor->status == Status::kRemoved || !met.insert(parentId).second)
                break;
            auto made = std::make_shared<Node>(bareCategory(*ancestor));
            // The made row joins the map so that a later orphan below the same ancestor finds it
            // and ends its climb there, instead of making a second one.
            rows.emplace(parentId, made);
            made->children.push_back(current);
            current = made;
            parentId = ancestor->parentId;
        }
    }
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    // Runs after the climbs, so that rows made for hidden ancestors directly below a directory are
    // picked up too.
    for (const auto& [id, row] : rows) {
        const int64_t parentId = categoryOf(*row).parentId;
        if (kind != 0 ? parentId == kind : isDirectory(parentId))
            root->children.push_back(row);
    }
    return root;
}

// Adds the children's cells to what a row already holds, so a parent ends with its own
// transactions plus those of its subtree. A second run on the same tree would add the children
// again.
void Categories::rollUp(const std::shared_ptr<Node>& root) const {
    // Children before their parents.
    const std::vector<Node*> order = rowsInPreorder(*root);
    // Preorder puts a parent before its children; read backwards, a child's cells are final by the
    // time its parent adds them.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Node& row = **it;
        auto& cells = row.numberCells;
        double negative = 0.0;
        double positive = 0.0;
        for (const auto& child : row.children) {
            auto& c = child->numberCells;
            for (int32_t tag : {K::kTotal, K::kAmount, K::kQuantity}) cells[tag] += c[tag];
            if (c[K::kAmount] < 0)
                negative -= c[K::kAmount];
            else if (c[K::kAmount] > 0)
                positive += c[K::kAmount];
        }
        // Shares need a second pass because they divide by sums over all siblings. Amounts of -30,
        // -10 and 20 give negative 40 and positive 20, hence shares of -0.75, -0.25 and 1; an
        // amount of zero keeps share 0.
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

// Descends from the given root along the category's chain, topmost ancestor first, making the rows
// that are missing, and returns the category's own row. A null category gives back the root
// unchanged.
std::shared_ptr<Node> Categories::findOrAddRow(std::shared_ptr<Node> root,
                                               const std::shared_ptr<Category>& category) const {
    if (!category)
        return root;
    // The category and its stored ancestors (removed ones too), up to a loop.
    std::vector<std::shared_ptr<Category>> chain{category};
    std::set<int64_t> met{category->id};
    for (auto parent = storage_->getCategory(category->parentId);
         parent && met.insert(parent->id).second; parent = storage_->getCategory(parent->parentId))
        chain.push_back(parent);
    const Storage::UserPtr user = storage_->actingUser();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const auto& link = *it;
        std::shared_ptr<Node> found;
        for (const auto& child : root->children) {
            if (child->kind == EntryType::kCategory && child->id == link->id) {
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
