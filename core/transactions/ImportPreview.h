#pragma once

// The model behind the import preview: one row per transaction an import built from a file,
// the columns the file filled, and the skip mark of each row (set on likely duplicates of
// transactions already in the books, changed by the user's check boxes). Changes nothing in the
// books.

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "base/WorkProgress.h"
#include "rows/Node.h"
#include "transactions/ImportProblem.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"

namespace moxel {

struct ImportResult;

class ImportPreview {
  public:
    // Rows in input order (kind 2000, a copy of the transaction as entry, skip mark 0) with the
    // number cells 421 and 422 (when the side has an account), 400 (the date) and 402 (1 for a
    // transfer, else the quantity).
    // `reported` are the rows of the file that the reading left out, with their reasons: the
    // preview lists them beside its rows, so that nothing is left out unseen.
    explicit ImportPreview(const std::vector<Transaction>& transactions,
                           ImportProblems reported = {});

    // What a long pass over the rows counts (rows) and how it is stopped.
    using Progress = WorkProgress;
    // Marks as skipped (unchecked) the rows that have a twin among the books' transactions dated
    // within the days of the imported ones, each transaction of the books pairing with at most
    // one row (the first, in input order, that it matches), met in the order the books list
    // them (ascending id, then the occurrences of the schedule). Occurrences of the schedule that
    // fell due count as the books' without being stored, so that this may run on a worker. Only
    // the books' transactions on an imported row's day and accounts are read, through the
    // account index, and compared by amount first: a large book is not listed.
    // REQUIRES: the caller holds the store's read lock.
    bool detectDuplicates(Transactions& books, const Progress& progress = {});
    // Whether some transaction of the books (as loaded by detectDuplicates) is the row's twin: the
    // same day and accounts, equal amounts on the sides that have an account, and, for each
    // field that some imported transaction fills, that field too (times within a minute; payee,
    // family member, project and texts only when the row has them).
    bool IsDuplicate(const Node& row) const;

    // The tags of the columns some imported transaction fills; always 400 (date).
    const std::set<int32_t>& presentTags() const { return presentTags_; }
    const std::vector<Node::Ptr>& rows() const { return rows_; }
    void setSkipped(size_t row, bool skipped);
    size_t checkedCount() const;
    // Copies of the transactions of the checked rows, in input order; stopped, those as far as
    // it came.
    std::vector<Transaction> kept(const Progress& progress = {}) const;
    const ImportProblems& reported() const { return reported_; }
    // What the user reads when the kept transactions were committed: the count imported and
    // refused, and every row of the file that was left out, with its reason.
    std::string completionText(const ImportResult& result) const;

  private:
    using Key = Transactions::DayAndAccounts;
    static constexpr size_t kNone = SIZE_MAX;

    bool present(int32_t tag) const { return presentTags_.count(tag) != 0; }
    bool matches(const Transaction& r, const Transaction& e) const;
    // The position in existing_ of the first of the key's transactions, in their order, that is
    // the row's twin and not yet paired (`paired` null: any twin); kNone when there is none.
    size_t twinOf(const Transaction& r, size_t key, const std::vector<uint8_t>* paired) const;

    std::vector<Node::Ptr> rows_;
    ImportProblems reported_;
    std::set<int32_t> presentTags_;
    // The books' transactions on the imported rows' days and accounts: key k's are
    // existing_[starts_[k] .. starts_[k + 1]) in the order the books list them, and
    // byAmount_[starts_[k] .. starts_[k + 1]) their positions ordered by the amount the key's
    // rows are compared by first (the source side's, else the destination side's), those
    // without a number (NaN) last.
    std::unordered_map<Key, size_t, Key::Hash> keys_;
    std::vector<std::shared_ptr<Transaction>> existing_;
    std::vector<size_t> starts_;
    std::vector<uint32_t> byAmount_;
};

}  // namespace moxel
