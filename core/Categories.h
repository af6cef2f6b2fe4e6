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
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Category.h"
#include "Node.h"
#include "Storage.h"

namespace moxel {

class Categories : public Storage::Interface {
  public:
    explicit Categories(std::shared_ptr<Storage> storage) : Interface(std::move(storage)) {}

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

    // Report rows. nodeMap: a new row (the entry kept, no cells, no children) for every
    // classifier of every kind that the current user may view, removed ones left out, by id.
    std::map<int64_t, Node::Ptr> nodeMap() const;
    // Links the rows of the map into their trees and returns a new root (kind 0, id 0) holding
    // the top-level rows of the dimension (with 0: of every directory), ascending id. A row whose
    // parent has none gets rows made for the stored ancestors that the user may view (removed
    // ones too), which join the map; a row below an ancestor the user may not view is linked
    // nowhere. Reads only the store: safe under the store's read lock.
    std::shared_ptr<Node> buildTree(int64_t dimension, std::map<int64_t, Node::Ptr>& rows) const;

    // Counts category changes, so that pickers can tell their lists are stale.
    int32_t changeCounter = 0;
    std::map<int64_t, std::vector<int64_t>> chainCache;
    std::map<int64_t, std::set<int64_t>> subtreeCache;
    std::map<int64_t, Category> pending;

  private:
    // The stored category (removed ones too), else the pending one; null when neither.
    const Category* find(int64_t id) const;
};

// The collection registered under id 1007; empty when none is, or it is of another class.
std::shared_ptr<Categories> GetCategoriesInterface(const Storage& store);

}  // namespace moxel
