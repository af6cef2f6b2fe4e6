/*
 * Resolves category names to ids, making missing categories as pending ones, and then stores a
 * list of transactions together with those categories. Names are resolved first, through
 * findOrCreateCategory; after that either commit or commitWhole does the storing, while discard
 * gives the pending categories up. The two child caches mirror the category tree including what is
 * pending, so they are emptied whenever the pending set is committed or dropped. commit stores in
 * steps and can succeed in part; commitWhole puts everything in one batch and refuses the whole
 * list if a single row is locked.
 */
#include "transactions/Import.h"

#include <algorithm>
#include <deque>
#include <stdexcept>

#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "store/WriteBatch.h"
#include "transactions/Split.h"
#include "transactions/Splits.h"
#include "transactions/Transactions.h"

namespace moxel {

Import::Import(std::shared_ptr<Storage> storage, std::shared_ptr<Categories> categories,
               std::shared_ptr<Transactions> transactions)
    : Interface(std::move(storage)),
      categories_(std::move(categories)),
      transactions_(std::move(transactions)) {
    // Tests the members, since the parameters have been moved from by now.
    if (!categories_ || !transactions_)
        throw std::logic_error("Import built without its categories or transactions");
}

namespace {

// Bytes from 0x80 up pass through, so multi-byte UTF-8 letters keep their case: "Café" gets the
// key "CAFé".
uint8_t upperAscii(uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

// A name's key: its bytes with the ASCII letters a-z upper-cased; every other byte as it is.
std::string keyOf(const std::string& name) {
    std::string key = name;
    for (char& c : key) c = static_cast<char>(upperAscii(static_cast<uint8_t>(c)));
    return key;
}

}  // namespace

// The first call for a parent asks categories_; later calls return the same cached list, to which
// findOrCreateCategory appends. The reference dies when the entry is erased or the cache cleared.
std::vector<std::shared_ptr<Category>>& Import::knownChildren(int64_t parentId) {
    auto it = childCache.find(parentId);
    if (it == childCache.end()) {
        it = childCache.emplace(parentId, categories_->children(parentId)).first;
    }
    return it->second;
}

// Matches names without regard to ASCII case and returns 0 when there is no such child. A hit is
// checked before use; if it proves stale, the parent's cache is dropped and a second attempt reads
// the list afresh.
int64_t Import::findChild(int64_t parentId, const std::string& name) {
    const std::string key = keyOf(name);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto& list = knownChildren(parentId);
        ChildIndex& index = childIndex_[parentId];
        // More entries indexed than the list holds means the list was replaced by a shorter one,
        // so the stored positions can't be used.
        if (index.indexed > list.size())
            index = ChildIndex();
        // Indexes just the tail added since the last call: with 3 of 4 children indexed, only
        // position 3 is read. try_emplace keeps the earlier entry, so of "Food" and "FOOD" the
        // first in the list wins.
        for (; index.indexed < list.size(); ++index.indexed)
            index.firstByKey.try_emplace(keyOf(list[index.indexed]->categoryName), index.indexed);
        const auto it = index.firstByKey.find(key);
        if (it == index.firstByKey.end())
            return 0;
        const auto& child = list[it->second];
        // Pending categories can be dropped behind the cache's back; never hand out an id that
        // is neither stored nor pending.
        if (keyOf(child->categoryName) == key &&
            categories_->get(child->id()).id() == child->id())
            return child->id();
        // Both go together, as the index holds positions in that list. The references taken above
        // are dangling from here on.
        childCache.erase(parentId);
        childIndex_.erase(parentId);
    }
    return 0;
}

// Walks down one level per name and returns the deepest id. Empty names are skipped, so {"Food",
// "", "Fruit"} gives Fruit under Food, and a path of empty names alone gives parentId. The names
// are cleared on return.
int64_t Import::findOrCreateCategory(int64_t parentId, std::vector<std::string>& names) {
    int64_t current = parentId;
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        if (const int64_t found = findChild(current, name)) {
            current = found;
            continue;
        }
        Category made;
        made.categoryName = name;
        made.setParentId(current);
        const int64_t id = categories_->addPending(made);
        // Keeps the cached list in step, so that the next line with this name finds the pending
        // category instead of making a second one. The copy is taken after addPending because
        // findChild relies on its id.
        knownChildren(current).push_back(std::make_shared<Category>(made));
        // A category made just now has no children yet: nothing to look up for it.
        childCache.try_emplace(id);
        current = id;
    }
    names.clear();
    return current;
}

void Import::discard() {
    categories_->discardPending();
    childCache.clear();
    childIndex_.clear();
}

// Stores one split in a batch of its own. The last line supplies the header's date, status and, on
// request, its texts; the account comes from the caller.
bool Import::addSplit(std::vector<Transaction*>& lines, int64_t accountId,
                      SplitTexts splitTextsFromLines) {
    if (lines.empty())
        return false;
    const Transaction& last = *lines.back();
    Split header;
    header.date = last.date;
    header.memberStatus = last.state.status;
    header.accountId = accountId;
    if (splitTextsFromLines == SplitTexts::kFromLastLine) {
        header.description = last.description.str();
        header.comment = last.comment();
        header.customField1 = last.customField1();
        header.customField2 = last.customField2();
    }
    // The header and its members go in whole or not at all.
    const int64_t splitId = storage_->newId();
    std::vector<Transaction> members;
    members.reserve(lines.size());
    for (const Transaction* line : lines) {
        // Works on a copy, so a locked line found halfway leaves the caller's lines untouched.
        Transaction member = *line;
        member.setSplitId(splitId);
        if (transactions_->checkLocked(member))
            return false;
        member.sourceAmount =
            transactions_->roundAmount(member.sourceAmount, member.sourceAccountId);
        member.destinationAmount =
            transactions_->roundAmount(member.destinationAmount, member.destinationAccountId);
        members.push_back(std::move(member));
    }
    // Filled only once members is complete, because the batch refers to its entries and they must
    // not move before the write.
    WriteBatch batch;
    batch.add(header, splitId);
    for (Transaction& member : members) batch.add(member, storage_->newId());
    if (!storage_->write(batch))
        return false;
    // Only now do the caller's lines get the new id; the rounded amounts stay in the stored
    // copies.
    for (Transaction* line : lines) line->setSplitId(splitId);
    return true;
}

// Each plain line and each split succeeds or fails by itself. With 3 good plain lines and a split
// of 4 that has one locked line, imported is 3 and refused is 4.
ImportResult Import::commit(std::vector<Transaction>& list, int64_t accountId,
                            SplitTexts splitTextsFromLines) {
    ImportResult result;
    if (!categories_->commitPending()) {
        discard();
        result.categoriesStored = false;
        result.refused = list.size();
        return result;
    }
    childCache.clear();
    childIndex_.clear();

    // Lines without a split first, in list order; then each split of the file, in the order of
    // its number, which is its order in the file.
    std::map<int64_t, std::vector<Transaction*>> groups;
    // Grouping is finished before anything is stored, so addSplit can overwrite the split numbers
    // without disturbing it. The pointers hold as long as list isn't resized.
    for (Transaction& transaction : list) groups[transaction.splitId()].push_back(&transaction);
    for (auto& [group, members] : groups) {
        if (group == 0) {
            for (Transaction* transaction : members) {
                if (transactions_->add(*transaction) != 0)
                    ++result.imported;
                else
                    ++result.refused;
            }
        } else if (addSplit(members, accountId, splitTextsFromLines)) {
            result.imported += members.size();
        } else {
            result.refused += members.size();
        }
    }
    return result;
}

// Builds one batch of categories, split headers and members. The split ids in list change only
// after full success; on failure the pending categories and caches are left as they were.
ImportResult Import::commitWhole(std::vector<Transaction>& list, int64_t accountId,
                                 SplitTexts splitTextsFromLines,
                                 const WriteBatch::Progress& progress) {
    ImportResult result;
    // Stable places for what the batch refers to until it is written.
    std::deque<Transaction> members;
    std::deque<Split> headers;
    std::vector<std::pair<size_t, int64_t>> splitOf;  // list position -> new split id
    WriteBatch batch;
    // Categories first, in id order, so that every transaction finds its category in place.
    for (const auto& [id, category] : categories_->pending) batch.update(category);

    std::map<int64_t, std::vector<size_t>> groups;
    for (size_t i = 0; i < list.size(); ++i) groups[list[i].splitId()].push_back(i);
    for (const auto& [group, positions] : groups) {
        // Stays 0 for the group of plain lines, which get no header.
        int64_t splitId = 0;
        if (group != 0 && !positions.empty()) {
            const Transaction& last = list[positions.back()];
            Split& header = headers.emplace_back();
            header.date = last.date;
            header.memberStatus = last.state.status;
            header.accountId = accountId;
            if (splitTextsFromLines == SplitTexts::kFromLastLine) {
                header.description = last.description.str();
                header.comment = last.comment();
                header.customField1 = last.customField1();
                header.customField2 = last.customField2();
            }
            splitId = storage_->newId();
            batch.add(header, splitId);
        }
        for (size_t position : positions) {
            Transaction& member = members.emplace_back(list[position]);
            member.setSplitId(splitId);
            if (transactions_->checkLocked(member)) {
                // Goes on after a locked row so that the result names every one of them, though a
                // single one already rules out the write.
                result.refusedRows.push_back(position);
                continue;
            }
            member.sourceAmount =
                transactions_->roundAmount(member.sourceAmount, member.sourceAccountId);
            member.destinationAmount = transactions_->roundAmount(member.destinationAmount,
                                                                  member.destinationAccountId);
            batch.add(member, storage_->newId());
            if (splitId != 0)
                splitOf.emplace_back(position, splitId);
        }
    }
    // Rows were visited by split number, not by position: a locked row 1 in a split and a locked
    // plain row 3 arrive as 3, 1.
    std::sort(result.refusedRows.begin(), result.refusedRows.end());
    batch.setProgress(progress);
    // With refused rows the write isn't even tried.
    if (!result.refusedRows.empty() || !storage_->write(batch)) {
        result.refused = list.size();
        // Tells a write ended by the stop flag from one that failed by itself; refused rows take
        // precedence over both.
        result.stopped = result.refusedRows.empty() && progress.stop &&
                         progress.stop->load(std::memory_order_relaxed);
        return result;
    }
    // write can return true although a stop cut it short, so the count decides: 4 of 10 parts
    // stored is a partial result, while a stop that came after the tenth counts as success.
    if (progress.stop && progress.stop->load(std::memory_order_relaxed) && progress.stored &&
        progress.stored->load(std::memory_order_relaxed) < batch.parts().size()) {
        // Stopped while its parts were stored: the caller takes back what was stored.
        result.refused = list.size();
        result.stopped = true;
        result.partlyStored = true;
        return result;
    }
    // The batch has written the pending categories itself, so the set is emptied here without
    // commitPending.
    categories_->discardPending();  // stored now
    childCache.clear();
    childIndex_.clear();
    for (const auto& [position, splitId] : splitOf) list[position].setSplitId(splitId);
    result.imported = list.size();
    return result;
}

}  // namespace moxel
