#pragma once

// The import collection (collection id 1064), through which the importers find or make
// categories by their name paths, and which hands an accepted import to the books. It owns no
// entry types.
//
// Categories, payees, family members, projects and tags met in a file are found by name below
// their directory, or made as pending categories of the categories collection: they have ids at
// once but reach the books only with commit(), and discard() drops them.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/Storage.h"
#include "store/WriteBatch.h"
#include "transactions/Transaction.h"

namespace moxel {

class Categories;
class Category;
class Transactions;

// What commit() did: every transaction handed over is either imported or refused.
struct ImportResult {
    // False when the pending categories could not be stored; then nothing was imported and the
    // pending categories are dropped.
    bool categoriesStored = true;
    size_t imported = 0;
    size_t refused = 0;
    // commitWhole: the positions in the list of the transactions the books would not take (a
    // locked or reconciled period, say); when any, nothing at all was stored.
    std::vector<size_t> refusedRows;
    // commitWhole: stopped through its progress, before anything was stored or, with
    // partlyStored, while its parts were stored: then the parts before the stop are in the books,
    // in the action the caller began, for the caller to take back (nothing counts as imported).
    bool stopped = false;
    bool partlyStored = false;
};

class Import : public Storage::Interface {
  public:
    // An import finds and makes categories and adds transactions; neither may be empty.
    Import(std::shared_ptr<Storage> storage, std::shared_ptr<Categories> categories,
           std::shared_ptr<Transactions> transactions);

    // The four texts of a split made from the lines of a file: blank, or those of its last line.
    enum class SplitTexts { kBlank, kFromLastLine };

    // Walks the names from the first below the parent: an empty name is skipped, any other is
    // looked for among the current parent's children by its bytes with ASCII letters a-z taken
    // as A-Z (the first such child wins), else made as a pending category of that very name.
    // Returns the id of the last level, the parent itself when no name is left. The names are
    // consumed: the list is empty afterwards.
    int64_t findOrCreateCategory(int64_t parentId, std::vector<std::string>& names);

    // Hands an accepted import to the books inside the action the caller began: stores the
    // pending categories (all or nothing), then adds the transactions. Transactions whose split
    // id is 0 are added one by one, in list order; those sharing another split id are the lines
    // of one split of the file and become one new split of `accountId`, dated and with the status
    // of its last line, with that line's four texts when `splitTextsFromLines`. A split is added
    // whole or not at all. A transaction the books refuse is counted as refused, never as
    // imported. The transactions' split ids are replaced by the stored splits' ids.
    ImportResult commit(std::vector<Transaction>& transactions, int64_t accountId,
                        SplitTexts splitTextsFromLines);
    // The same as one change, whole or not at all: the pending categories, every transaction and
    // every split go into one write batch. When the books would refuse any part, nothing is
    // stored: `refusedRows` names the transactions that stand in the way (empty when the store
    // refused the batch for want of rights), `refused` counts the whole list and the pending
    // categories stay pending for the caller to discard. `progress` counts the parts of the
    // write (a pending category, a split's header, a transaction) checked and stored, and its
    // stop, seen before storing began, stores nothing (`stopped`); seen while storing, it ends
    // the storing between two parts (`stopped` and `partlyStored`).
    ImportResult commitWhole(std::vector<Transaction>& transactions, int64_t accountId,
                             SplitTexts splitTextsFromLines,
                             const WriteBatch::Progress& progress = {});
    // Drops the pending categories of an import that was not accepted.
    void discard();

    // Parent id -> the categories known under it: those found there first, then those an import
    // made, in the order made. Copies; emptied when an import is committed or discarded.
    std::map<int64_t, std::vector<std::shared_ptr<Category>>> childCache;

  private:
    std::shared_ptr<Categories> categories_;
    std::shared_ptr<Transactions> transactions_;
    // The position in a parent's childCache list of the first child with each key, kept up to
    // date with the list, so that a lookup does not walk the list.
    struct ChildIndex {
        size_t indexed = 0;  // the list's entries taken into firstByKey
        std::unordered_map<std::string, size_t> firstByKey;
    };

    // The known children of the parent, read from the categories collection on first use.
    std::vector<std::shared_ptr<Category>>& knownChildren(int64_t parentId);
    // The id of the first known child whose name matches; 0 when none. A cached child that is
    // neither stored nor pending any more refreshes the parent's list once.
    int64_t findChild(int64_t parentId, const std::string& name);
    // Adds the lines of one split of the file; false when any part is refused (then nothing of
    // it stays).
    bool addSplit(std::vector<Transaction*>& lines, int64_t accountId,
                  SplitTexts splitTextsFromLines);

    std::map<int64_t, ChildIndex> childIndex_;
};

}  // namespace moxel
