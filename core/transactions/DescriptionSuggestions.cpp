// The rows behind the description autocomplete of the transaction editors.
//
// A large book has about one suggestion per two transactions, so nothing here walks the book
// after a change. The transactions are kept by slot (category, row kind, description), each
// slot's candidates best first; the rows of the last answer are kept in slot order, and a change
// marks the slots it touched, whose rows alone are made again at the next answer. Who may see
// what is asked at each answer: a change of the acting user, of the accounts shown, or of an
// account, a user or a category makes the rows again from the slots; a load builds the slots
// again.

#include <algorithm>
#include <list>
#include <map>
#include <mutex>
#include <set>

#include "accounts/Accounts.h"
#include "accounts/Category.h"
#include "base/IdTable.h"
#include "transactions/Transactions.h"
#include "transactions/VisibleTransactions.h"

namespace moxel {

namespace {

// Byte by byte, each byte read as signed: the non-ASCII bytes of UTF-8 text sort before ASCII.
struct SignedBytesLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return static_cast<signed char>(x) < static_cast<signed char>(y);
            });
    }
};

int64_t rowKindOf(const Transaction& t) {
    if (t.sourceAccountId == 0)
        return RowKind::kIncomeGroup;
    return t.destinationAccountId != 0 ? RowKind::kTransfersGroup : RowKind::kExpensesGroup;
}

struct SlotKey {
    int64_t categoryId = 0;
    int64_t kind = 0;
    SharedText text;  // the transactions' own copy
};

struct SlotLess {
    bool operator()(const SlotKey& a, const SlotKey& b) const {
        if (a.categoryId != b.categoryId)
            return a.categoryId < b.categoryId;
        if (a.kind != b.kind)
            return a.kind < b.kind;
        return a.text != b.text && SignedBytesLess()(a.text, b.text);
    }
};

struct Candidate {
    int64_t stamp = 0;
    int64_t id = 0;
    std::shared_ptr<Transaction> transaction;
};

// The newest version first; on equal stamps the lower id.
bool better(const Candidate& a, const Candidate& b) {
    return a.stamp != b.stamp ? a.stamp > b.stamp : a.id < b.id;
}

using RowList = std::list<std::shared_ptr<Node>>;

struct Slot {
    std::vector<Candidate> candidates;  // best first
    bool hasRow = false;
    RowList::iterator row;  // its row in the kept answer, when it has one
};

using Slots = std::map<SlotKey, Slot, SlotLess>;

}  // namespace

// Threads: changes are heard under the store's write lock; answers are made by readers holding
// its read lock, any number at once. Both take the mutex, which guards everything here; a holder
// lets go of an answer under it too, so that the answer is changed for the next one only once
// nobody reads it.
class Transactions::SuggestionIndex : public std::enable_shared_from_this<SuggestionIndex> {
  public:
    void noteChange(const Storage& store, EntryTypeCode type, int64_t id) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (type == EntryType::kAccount || type == EntryType::kUser ||
            type == EntryType::kCategory) {
            rowsCurrent_ = false;
            return;
        }
        if (type != EntryType::kTransaction || !slotsCurrent(store))
            return;
        erase(id);
        if (auto t = std::dynamic_pointer_cast<Transaction>(
                store.getEntry(EntryType::kTransaction, id)))
            insert(t);
    }

    std::shared_ptr<Node> answer(const Storage& store, const std::set<int64_t>& visible) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!slotsCurrent(store))
            rebuild(store);
        const Storage::UserPtr user = store.actingUser();
        if (!rowsCurrent_ || user != rowsUser_ || visible != rowsVisible_) {
            makeAllRows(store, visible);
            rowsUser_ = user;
            rowsVisible_ = visible;
            rowsCurrent_ = true;
        } else {
            remakeChangedRows(store, visible);
        }
        // The kept tree itself: made again in place for the next answer once every holder of
        // this one has let it go.
        ++holders_;
        return std::shared_ptr<Node>(
            root_.get(), [self = shared_from_this(), root = root_, number = rootNumber_](Node*) {
                self->release(number);
            });
    }

  private:
    void release(uint64_t number) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (number == rootNumber_)
            --holders_;
    }

    // A root of our own to change: the kept one while nobody holds it, else a copy of it.
    RowList& ownRows(bool copy) {
        if (root_ && holders_ == 0)
            return root_->children;
        auto root = std::make_shared<Node>(RowKind::kRoot, 0);
        if (root_ && copy) {
            root->children = root_->children;
            // The slots' rows are found again in the copy: it holds them in slot order.
            auto row = root->children.begin();
            for (auto& slot : slots_) {
                if (slot.second.hasRow)
                    slot.second.row = row++;
            }
        }
        root_ = std::move(root);
        ++rootNumber_;
        holders_ = 0;
        return root_->children;
    }

    bool slotsCurrent(const Storage& store) const {
        return built_ && generation_ == store.contentGeneration();
    }

    void rebuild(const Storage& store) {
        slots_.clear();
        placed_.clear();
        ownRows(false).clear();
        changed_.clear();
        rowsCurrent_ = false;
        auto byType = store.entries().find(EntryType::kTransaction);
        if (byType != store.entries().end() && !byType->second.empty()) {
            const auto& entries = byType->second;
            placed_.reset(entries.size());
            for (const auto& [id, entry] : entries) {
                auto* t = dynamic_cast<Transaction*>(entry.get());
                if (t && entry->status() != Status::kRemoved && !t->description.empty())
                    insert(std::shared_ptr<Transaction>(entry, t));
            }
        }
        changed_.clear();
        built_ = true;
        generation_ = store.contentGeneration();
    }

    void insert(const std::shared_ptr<Transaction>& t) {
        if (t->status() == Status::kRemoved || t->description.empty())
            return;
        auto [it, fresh] =
            slots_.try_emplace(SlotKey{t->categoryId, rowKindOf(*t), t->description});
        std::vector<Candidate>& candidates = it->second.candidates;
        const Candidate candidate{t->stamp(), t->id(), t};
        candidates.insert(
            std::upper_bound(candidates.begin(), candidates.end(), candidate, better),
            candidate);
        placed_.at(t->id()) = &*it;
        changed_.insert(&*it);
    }

    void erase(int64_t id) {
        Slots::value_type** placed = placed_.find(id);
        if (!placed || !*placed)
            return;
        std::vector<Candidate>& candidates = (*placed)->second.candidates;
        std::erase_if(candidates, [id](const Candidate& c) { return c.id == id; });
        // An emptied slot stays, rowless, so that nothing pointing at it dangles.
        changed_.insert(*placed);
        *placed = nullptr;
    }

    // The slot's row, or none when none of its transactions may be suggested to the user.
    std::shared_ptr<Node> rowOf(const Slots::value_type& slot, const std::set<int64_t>& visible,
                                TransactionViewRights& rights,
                                const std::shared_ptr<Category>& category) const {
        for (const Candidate& c : slot.second.candidates) {
            const Transaction& t = *c.transaction;
            if (visible.count(t.sourceAccountId) == 0 && visible.count(t.destinationAccountId) == 0)
                continue;
            if (!rights.mayView(c.transaction))
                continue;
            auto row = std::make_shared<Node>(slot.first.kind, c.id);
            row->name = slot.first.text;
            row->entry = category;
            return row;
        }
        return nullptr;
    }

    void makeAllRows(const Storage& store, const std::set<int64_t>& visible) {
        RowList& rows = ownRows(false);
        rows.clear();
        changed_.clear();
        TransactionViewRights rights(store);
        int64_t categoryId = -1;
        std::shared_ptr<Category> category;
        for (auto& slot : slots_) {
            if (slot.first.categoryId != categoryId) {
                categoryId = slot.first.categoryId;
                category = store.getCategory(categoryId);
            }
            slot.second.hasRow = false;
            if (auto row = rowOf(slot, visible, rights, category)) {
                slot.second.row = rows.insert(rows.end(), std::move(row));
                slot.second.hasRow = true;
            }
        }
    }

    void remakeChangedRows(const Storage& store, const std::set<int64_t>& visible) {
        if (changed_.empty())
            return;
        RowList& rows = ownRows(true);
        TransactionViewRights rights(store);
        for (Slots::value_type* slot : changed_) {
            Slot& kept = slot->second;
            auto row = rowOf(*slot, visible, rights, store.getCategory(slot->first.categoryId));
            if (kept.hasRow) {
                if (row) {
                    *kept.row = std::move(row);
                } else {
                    rows.erase(kept.row);
                    kept.hasRow = false;
                }
                continue;
            }
            if (!row)
                continue;
            // Before the row of the next slot that has one.
            auto next = slots_.find(slot->first);
            for (++next; next != slots_.end() && !next->second.hasRow; ++next) {
            }
            kept.row = rows.insert(next == slots_.end() ? rows.end() : next->second.row,
                                   std::move(row));
            kept.hasRow = true;
        }
        changed_.clear();
    }

    std::mutex mutex_;
    bool built_ = false;
    uint64_t generation_ = 0;
    Slots slots_;
    // Each transaction's slot; empty for one in none.
    IdTable<Slots::value_type*> placed_;
    // The slots whose candidates changed since the rows were made.
    std::set<Slots::value_type*> changed_;
    // The kept answer, its number among the kept ones, and how many hold it.
    std::shared_ptr<Node> root_;
    uint64_t rootNumber_ = 0;
    size_t holders_ = 0;
    bool rowsCurrent_ = false;
    Storage::UserPtr rowsUser_;
    std::set<int64_t> rowsVisible_;
};

std::shared_ptr<Transactions::SuggestionIndex> Transactions::makeSuggestionIndex() {
    return std::make_shared<SuggestionIndex>();
}

void Transactions::noteSuggestionChange(EntryTypeCode type, int64_t id) {
    suggestions_->noteChange(*storage_, type, id);
}

std::shared_ptr<Node> Transactions::buildDescriptionSuggestions() {
    return suggestions_->answer(*storage_, accounts_->VisibleIds());
}

}  // namespace moxel
