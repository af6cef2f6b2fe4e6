/*
 * Keeps the category tree and answers who lies above or below whom. ancestorChain climbs and
 * subtreeIds collects downwards, each with a cache under cacheMutex_ that onChanged empties.
 * Categories that are not stored yet wait in pending: addPending gives them an id, get, find and
 * children see them there, and commitPending writes them in one batch. list reads the store alone,
 * so pending categories do not come out of it.
 */
#include "accounts/Categories.h"

#include <cassert>
#include <stdexcept>

#include "store/ChainAnswers.h"
#include "store/WriteBatch.h"

namespace moxel {

Categories::Categories(std::shared_ptr<Storage> storage, std::shared_ptr<Currencies> currencies)
    : Interface(std::move(storage)), currencies_(std::move(currencies)) {
    assert(currencies_);
}

void Categories::wire(const std::shared_ptr<Transactions>& transactions,
                      const std::shared_ptr<Scheduler>& scheduler) {
    later_.wire(transactions, scheduler, "Categories");
}

Storage::EntryPtr Categories::createEntry(const Storage::BlockPtr& block) {
    return std::make_shared<Category>(block);
}

void Categories::onChanged(EntryTypeCode type, int64_t) {
    if (type != EntryType::kCategory)
        return;
    ++changeCounter;
    std::lock_guard<std::mutex> guard(cacheMutex_);
    // Both caches go whole: moving one category changes the chains of all below it and the
    // subtrees of those above it, so erasing its own key would leave stale answers.
    chainCache.clear();
    subtreeCache.clear();
}

int64_t Categories::add(const Category& category) {
    return storage_->addEntry(category);
}

int64_t Categories::create(const std::string& name, int64_t parentId) {
    // 0 stands for a refusal here as it does for add, so callers need a single test.
    if (name.empty())
        return 0;
    Category category;
    category.categoryName = name;
    category.setParentId(parentId);
    return add(category);
}

bool Categories::update(const Category& category) {
    // The chain begins with the new parent itself, so a category made its own parent is caught
    // too. Moving 5 under 9, when 9 lies below 5, finds 5 in the chain 9, 5 and is refused.
    for (int64_t ancestor : ancestorChain(category.parentId())) {
        if (ancestor == category.id())
            return false;
    }
    return storage_->updateEntry(category);
}

bool Categories::remove(int64_t id) {
    return storage_->removeEntry(EntryType::kCategory, id);
}

std::shared_ptr<Category> Storage::getCategory(int64_t id) const {
    return std::dynamic_pointer_cast<Category>(getEntry(EntryType::kCategory, id));
}

Category Categories::get(int64_t id) const {
    // The store is asked first, so a stored category wins over a pending one with the same id. The
    // result is a copy in either case.
    if (auto category = storage_->getCategory(id))
        return *category;
    if (auto it = pending.find(id); it != pending.end())
        return it->second;
    return Category();
}

int64_t Categories::addPending(Category& category) {
    // Subtrees are climbed through pending categories as well, so a new one makes cached answers
    // doubtful. onChanged looks only at the type, which is why it can run before the new id is
    // set.
    onChanged(EntryType::kCategory, category.id());
    // The caller's object gets the id too, so it can be named as parent of the next pending
    // category.
    category.setId(storage_->newId());
    pending.emplace(category.id(), category);
    return category.id();
}

bool Categories::commitPending() {
    // In id order, so that a category below a pending parent comes after it: the batch checks
    // its rights with the parent in place.
    WriteBatch batch;
    for (const auto& [id, category] : pending) batch.update(category);
    // A refused write leaves pending as it was, so the commit can be tried again.
    if (!storage_->write(batch))
        return false;
    pending.clear();
    return true;
}

std::vector<int64_t> Categories::ancestorChain(int64_t id) {
    {
        // The lock covers only the lookup. The climb runs without it, and the mutex is taken again
        // to store the answer.
        std::lock_guard<std::mutex> guard(cacheMutex_);
        if (auto it = chainCache.find(id); it != chainCache.end())
            return it->second;
    }
    // The id itself is the first link, even when no category is stored under it. Category 7 below
    // 4, with 4 at the top level, gives 7, 4, 0.
    std::vector<int64_t> chain{id};
    std::set<int64_t> visited{id};
    for (int64_t current = id;;) {
        auto category = storage_->getCategory(current);
        if (!category)
            break;
        current = category->parentId();
        // Ends a loop: with 3 and 4 as each other's parents, the chain from 3 is 3, 4.
        if (!visited.insert(current).second)
            break;
        chain.push_back(current);
    }
    std::lock_guard<std::mutex> guard(cacheMutex_);
    chainCache.emplace(id, chain);
    return chain;
}

// True for the id itself as well, since its chain starts with it.
bool Categories::isDescendant(int64_t ancestorId, int64_t id) {
    for (int64_t link : ancestorChain(id)) {
        if (link == ancestorId)
            return true;
    }
    return false;
}

// The pointer owns nothing: it lasts only as long as the store or pending keeps the category, and
// commitPending clears pending.
const Category* Categories::find(int64_t id) const {
    if (auto category = storage_->getCategory(id))
        return category.get();
    auto it = pending.find(id);
    return it != pending.end() ? &it->second : nullptr;
}

std::set<int64_t> Categories::subtreeIds(int64_t id) {
    // 0 gives just itself and not the whole tree.
    if (id == 0)
        return {0};
    {
        std::lock_guard<std::mutex> guard(cacheMutex_);
        if (auto it = subtreeCache.find(id); it != subtreeCache.end())
            return it->second;
    }
    std::set<int64_t> subtree{id};
    // Whether climbing from a category, through categories that are not removed, meets one whose
    // parent is `id`; each chain is climbed once.
    ChainAnswers below([this, id](int64_t at) {
        const Category* current = find(at);
        if (!current)
            return ChainStep::answer(false);
        // Asked before the parent's status, so direct children count even when the category `id`
        // itself is removed. For 9 below 6 below 2 and `id` 2, the climb goes from 9 to 6 and
        // answers true there; with 6 removed, 9 is left out.
        if (current->parentId() == id)
            return ChainStep::answer(true);
        const Category* parent = find(current->parentId());
        if (!parent || parent->status() == Status::kRemoved)
            return ChainStep::answer(false);
        return ChainStep::climbTo(parent->id());
    });
    for (const auto& member : list()) {
        if (below.of(member->id()))
            subtree.insert(member->id());
    }
    std::lock_guard<std::mutex> guard(cacheMutex_);
    subtreeCache.emplace(id, subtree);
    return subtree;
}

std::vector<std::shared_ptr<Category>> Categories::list() const {
    std::vector<std::shared_ptr<Category>> result;
    for (const auto& entry : storage_->listEntries(EntryType::kCategory, storage_->actingUser())) {
        if (auto category = std::dynamic_pointer_cast<Category>(entry)) {
            result.push_back(std::move(category));
        }
    }
    return result;
}

std::vector<std::shared_ptr<Category>> Categories::children(int64_t parentId) const {
    std::vector<std::shared_ptr<Category>> result;
    for (auto& category : list()) {
        if (category->parentId() == parentId)
            result.push_back(std::move(category));
    }
    // Pending children follow the stored ones as fresh copies, so changing one of these does not
    // change what commitPending writes.
    for (const auto& [id, category] : pending) {
        if (category.parentId() == parentId)
            result.push_back(std::make_shared<Category>(category));
    }
    return result;
}

std::vector<std::shared_ptr<Category>> Categories::descendantCategories(int64_t id) {
    std::vector<std::shared_ptr<Category>> result;
    // Whether the id is on a category's ancestor chain, as isDescendant tells, each chain climbed
    // once and none kept in the chain cache.
    ChainAnswers above([this, id](int64_t at) {
        // Compared before the lookup, so an `id` of 0 is met by chains that end at the top level.
        // Unlike in subtreeIds, a removed category on the way does not break the chain.
        if (at == id)
            return ChainStep::answer(true);
        auto category = storage_->getCategory(at);
        if (!category)
            return ChainStep::answer(false);
        return ChainStep::climbTo(category->parentId());
    });
    for (auto& category : list()) {
        if (category->id() != id && above.of(category->id())) {
            result.push_back(std::move(category));
        }
    }
    return result;
}

std::string Categories::path(int64_t id, std::string_view separator) const {
    return storage_->pathName(EntryType::kCategory, id, separator);
}

std::shared_ptr<Categories> GetCategoriesInterface(const Storage& store) {
    return std::dynamic_pointer_cast<Categories>(store.getInterface(CollectionId::kCategories));
}

}  // namespace moxel
