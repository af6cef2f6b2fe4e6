#pragma once

// The collection of Category entries (type 406), registered under collection id 1007: the five
// directories of categories, tags, family members, payees and projects. It answers tree questions
// through two caches that every category change empties, refuses moves that would make a
// category its own ancestor, and keeps the pending categories an import has given ids to but not
// stored yet.
//
// Parent chains come from files and can loop; every walk up a chain stops at an id met before.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/Category.h"
#include "base/FilterItem.h"
#include "rows/Node.h"
#include "store/Storage.h"
#include "store/Wired.h"

namespace moxel {

class Currencies;
class Scheduler;
class Transactions;

// Number cells of the category rows with amounts (column tags).
namespace CategoryCell {
constexpr int32_t kTotal = 23007;  // net amounts up to the end day
constexpr int32_t kAmount = 403;   // the part from the start day on
constexpr int32_t kQuantity = 402;
constexpr int32_t kShare = 410;  // of the siblings' amounts of the same sign
// Not fields, only on a row whose figure took some currency without a recorded rate (counted at
// 1): those currencies' Currencies::missingRateBit, for the total and for the amount.
constexpr int32_t kTotalWithoutRate = -406;
constexpr int32_t kAmountWithoutRate = -404;
}  // namespace CategoryCell

class Categories : public Storage::Interface {
  public:
    // The currencies convert the amounts of the category rows; never empty.
    Categories(std::shared_ptr<Storage> storage, std::shared_ptr<Currencies> currencies);
    // The collections built after the categories that the rows' amounts need; the book wires
    // them right after building them. Held weakly (they hold the categories); rows with amounts
    // without them throw std::logic_error.
    void wire(const std::shared_ptr<Transactions>& transactions,
              const std::shared_ptr<Scheduler>& scheduler);

    Storage::EntryPtr createEntry(const Storage::BlockPtr& block) override;
    std::vector<EntryTypeCode> entryTypes() const override { return {EntryType::kCategory}; }
    // For 406: counts the change and empties both caches. The pending map is left alone.
    void onChanged(EntryTypeCode type, int64_t id) override;

    // The new id; 0 when refused.
    int64_t add(const Category& category);
    // A default category with that name and parent; 0 for an empty name, which stores nothing.
    int64_t create(const std::string& name, int64_t parentId);
    // False, storing nothing, when the new parent is the category itself or lies below it.
    bool update(const Category& category);
    bool remove(int64_t id);
    // The stored category (removed ones too), else the pending one, else a default (id 0).
    Category get(int64_t id) const;

    // Gives the category a new id, written into the argument, and keeps a copy as pending.
    int64_t addPending(Category& category);
    // Stores every pending category, in ascending id order, and forgets them. All or nothing:
    // when one is refused nothing is stored, the categories stay pending and the result is false.
    bool commitPending();
    void discardPending() { pending.clear(); }

    // The id, its parent, its grandparent ... up to the first id that is no stored category (for
    // a sound tree the directory, or 0). Climbs through removed categories. Cached.
    std::vector<int64_t> ancestorChain(int64_t id);
    // The id is the ancestor itself or lies below it.
    bool isDescendant(int64_t ancestorId, int64_t id);
    // The id and every listed category below it, pending ones counting as links; {0} for 0.
    // A category below a removed one is not in the subtrees above it. Cached.
    std::set<int64_t> subtreeIds(int64_t id);

    // The stored categories the current user may view, not removed, ascending id.
    std::vector<std::shared_ptr<Category>> list() const;
    // Listed categories with that parent, then the pending ones with it (as copies); each part in
    // ascending id order.
    std::vector<std::shared_ptr<Category>> children(int64_t parentId) const;
    // Listed categories below the id (not the id itself), ascending id.
    std::vector<std::shared_ptr<Category>> descendantCategories(int64_t id);
    // Names from the top-level ancestor down to the category, joined by the separator.
    std::string path(int64_t id, std::string_view separator) const;

    // Category rows. BuildCategoryRows takes the store's read lock for its whole run, writes only
    // its own rows and may run on any thread; readCategoryRows is the same build for a caller
    // that holds the lock already (the lock is not recursive), and the other three expect the
    // lock held (or the main thread). A row kept for an ancestor the user may not view carries a bare category with its
    // id and parent only: no name, and no amount of its own.
    // A new row for each listed category, by id.
    std::map<int64_t, Node::Ptr> nodeMap() const;
    // The tree of one directory (kind 4, 5, 6, 7 or 11; 0 for all five under one root). With a
    // currency, each row holds the net amounts of the transactions that use it (category, family
    // member, payee, project or tag) in that currency, summed into its ancestors, and its share
    // among its siblings (CategoryCell). Transactions count from the earliest, before 1970 too.
    std::shared_ptr<Node> BuildCategoryRows(int64_t kind, int64_t currencyId, int32_t startDay,
                                            int32_t endDay, const FilterList& filter);
    // REQUIRES: the caller holds the store's read lock.
    std::shared_ptr<Node> readCategoryRows(int64_t kind, int64_t currencyId, int32_t startDay,
                                           int32_t endDay, const FilterList& filter);
    // Links the rows of the map under a new root, adding rows for hidden ancestors to the map.
    // Rows on a loop of parents are linked to nothing.
    std::shared_ptr<Node> buildTree(int64_t kind, std::map<int64_t, Node::Ptr>& rows) const;
    // Sums the cells of each row's children into it and sets the children's shares.
    void rollUp(const std::shared_ptr<Node>& row) const;
    // The row under which an entry filed under the category goes: the category's row beneath
    // the root, made (with its ancestors' rows) when missing; the root for an empty category.
    std::shared_ptr<Node> findOrAddRow(std::shared_ptr<Node> root,
                                       const std::shared_ptr<Category>& category) const;

    // Counts category changes, so that pickers can tell their lists are stale.
    int32_t changeCounter = 0;
    // Filled by readers on any thread holding the store's read lock, under cacheMutex_.
    std::map<int64_t, std::vector<int64_t>> chainCache;
    std::map<int64_t, std::set<int64_t>> subtreeCache;
    std::map<int64_t, Category> pending;

  private:
    std::mutex cacheMutex_;
    std::shared_ptr<Currencies> currencies_;
    LaterCollaborators later_;
    // The stored category (removed ones too), else the pending one; null when neither.
    const Category* find(int64_t id) const;
};

// The collection registered under id 1007; empty when none is, or it is of another class.
std::shared_ptr<Categories> GetCategoriesInterface(const Storage& store);

// A new row for each category the store's acting user may view, by id (Categories::nodeMap).
// REQUIRES: the store's lock held, or the main thread.
std::map<int64_t, Node::Ptr> categoryRowMap(const Storage& storage);
// Links each row of the map under its parent's row, in id order, and returns the rows whose
// parent is not in the map, in id order. Rows on a loop of parents, or below one, are linked
// nowhere and not returned.
std::vector<Node::Ptr> linkCategoryRows(const std::map<int64_t, Node::Ptr>& rows);

}  // namespace moxel
