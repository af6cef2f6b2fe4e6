// The rows behind the description autocomplete of the transaction editors.
//
// A large book has about one suggestion per two transactions. The transactions are kept by slot
// (category, row kind, description) in sorted arrays: the slots in order, each with the range of
// its candidates' ids, best first, in one array of ids; a description is held once, as a shared
// text. Changes are only noted as they come; the next answer takes them in with one pass over the
// arrays, however many there were (an import brings thousands). The rows of the last answer are
// kept in slot order, and only the slots a change touched get their rows made again. Who may see
// what is asked at each answer: a change of the acting user, of the accounts shown, or of an
// account, a user or a category makes the rows again from the slots; a load builds the slots
// again.

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <list>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "accounts/Accounts.h"
#include "accounts/Category.h"
#include "transactions/Transactions.h"
#include "transactions/VisibleTransactions.h"

namespace moxel {

namespace {

// Byte by byte, each byte read as signed: the non-ASCII bytes of UTF-8 text sort before ASCII.
int compareSignedBytes(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<signed char>(a[i]);
        const auto y = static_cast<signed char>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int64_t rowKindOf(const Transaction& t) {
    if (t.sourceAccountId == 0)
        return RowKind::kIncomeGroup;
    return t.destinationAccountId != 0 ? RowKind::kTransfersGroup : RowKind::kExpensesGroup;
}

// Whether the transaction is filed at all.
bool suggested(const Storage::Entry& entry, const Transaction& t) {
    return entry.status() != Status::kRemoved && !t.description.empty();
}

// The newest version first; on equal stamps the lower id.
struct Candidate {
    int64_t stamp = 0;
    int64_t id = 0;
};
bool better(const Candidate& a, const Candidate& b) {
    return a.stamp != b.stamp ? a.stamp > b.stamp : a.id < b.id;
}

using RowList = Node::Children;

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
            ++rowsVersion_;
            return;
        }
        if (type == EntryType::kTransaction && gathering_)
            gatheredChanges_.push_back(id);
        if (type != EntryType::kTransaction || !slotsCurrent(store))
            return;
        pending_.push_back(id);
        // Past a point a new build costs less than taking the changes in.
        if (pending_.size() > kRebuildAfter && pending_.size() > ids_.size() / 4) {
            built_ = false;
            pending_.clear();
        }
    }

    std::shared_ptr<Node> answer(const Storage& store, const std::set<int64_t>& visible) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!slotsCurrent(store))
            rebuild(store);
        else if (!pending_.empty())
            takeChanges(store);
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

    // The work of a first answer, done in slices of the store's read lock: the transactions are
    // read a slice at a time and sorted with no lock held; the changes noted meanwhile are then
    // taken in as any others. The rows are made a slice of slots at a time; an answer made
    // meanwhile, or a change of who may see what, leaves them to the next answer.
    void prepare(const Storage& store, const std::function<std::set<int64_t>()>& visibleIds,
                 const std::function<void()>& betweenSlices) {
        using Clock = std::chrono::steady_clock;
        Clock::time_point sliceStart = Clock::now();
        auto pause = [&betweenSlices, &sliceStart] {
            if (betweenSlices)
                betweenSlices();
            // Lets a waiting writer in before the next slice: as long as the slice took, so that
            // on a busy machine, where the writer is woken late, it still comes first.
            const Clock::duration took = Clock::now() - sliceStart;
            std::this_thread::sleep_for(
                std::max<Clock::duration>(std::chrono::milliseconds(1), took));
            sliceStart = Clock::now();
        };
        uint64_t generation = 0;
        bool gather = false;
        {
            auto lock = store.readLock();
            std::lock_guard<std::mutex> guard(mutex_);
            if (preparing_)
                return;
            preparing_ = true;
            gather = !slotsCurrent(store);
            if (gather) {
                generation = store.contentGeneration();
                gathering_ = true;
                gatheredChanges_.clear();
            }
        }
        if (gather) {
            Build build;
            int64_t next = std::numeric_limits<int64_t>::min();
            for (bool done = false; !done;) {
                {
                    auto lock = store.readLock();
                    if (store.contentGeneration() != generation)
                        return endPreparing();
                    done = true;
                    if (const Storage::EntriesById* entries = transactionsOf(store)) {
                        size_t count = 0;
                        for (auto it = entries->lower_bound(next); it != entries->end(); ++it) {
                            if (count++ == kSliceTransactions) {
                                next = it->first;
                                done = false;
                                break;
                            }
                            build.file(*it->second, it->first);
                        }
                    }
                }
                pause();
            }
            build.sort();
            sliceStart = Clock::now();
            auto lock = store.readLock();
            std::lock_guard<std::mutex> guard(mutex_);
            gathering_ = false;
            if (store.contentGeneration() != generation) {
                preparing_ = false;
                return;
            }
            // An answer made meanwhile built them afresh.
            if (!slotsCurrent(store)) {
                install(std::move(build), store);
                pending_ = std::move(gatheredChanges_);
            }
            gatheredChanges_ = {};
        }
        if (gather)
            pause();

        // The rows, in slot order.
        Storage::UserPtr user;
        std::set<int64_t> visible;
        uint64_t version = 0;
        size_t next = 0;
        {
            auto lock = store.readLock();
            std::lock_guard<std::mutex> guard(mutex_);
            if (!slotsCurrent(store)) {
                preparing_ = false;
                return;
            }
            if (!pending_.empty())
                takeChanges(store);
            user = store.actingUser();
            visible = visibleIds();
            if (rowsCurrent_ && user == rowsUser_ && visible == rowsVisible_) {
                remakeChangedRows(store, visible);
                preparing_ = false;
                return;
            }
            ownRows(false).clear();
            changed_.clear();
            hasRow_.assign(slots_.size(), false);
            rowsCurrent_ = false;
            version = ++rowsVersion_;
        }
        for (bool done = false; !done;) {
            pause();
            {
                auto lock = store.readLock();
                std::lock_guard<std::mutex> guard(mutex_);
                if (!slotsCurrent(store) || rowsVersion_ != version) {
                    preparing_ = false;
                    return;
                }
                if (!pending_.empty()) {
                    // The slots move: the next one is found again by its key.
                    const bool atEnd = next >= slots_.size();
                    const Key nextKey = atEnd ? Key{} : keyOf(slots_[next]);
                    takeChanges(store);
                    next = atEnd ? slots_.size()
                                 : static_cast<size_t>(
                                       std::partition_point(slots_.begin(), slots_.end(),
                                                            [&](const Slot& slot) {
                                                                return compareKeys(keyOf(slot),
                                                                                   nextKey) < 0;
                                                            }) -
                                       slots_.begin());
                    // The slots made already are made again where they changed; those to come
                    // are made as they are now.
                    changed_.erase(std::remove_if(changed_.begin(), changed_.end(),
                                                  [next](uint32_t slot) { return slot >= next; }),
                                   changed_.end());
                    remakeChangedRows(store, visible);
                }
                const size_t end = std::min(slots_.size(), next + kSliceSlots);
                makeRows(store, visible, next, end);
                next = end;
                if (next == slots_.size()) {
                    rowsUser_ = user;
                    rowsVisible_ = visible;
                    rowsCurrent_ = true;
                    // The slots changed before the one being made when changes were taken in.
                    remakeChangedRows(store, visible);
                    preparing_ = false;
                    done = true;
                }
            }
        }
    }

    SuggestionFootprint footprint() {
        std::lock_guard<std::mutex> guard(mutex_);
        SuggestionFootprint f;
        f.descriptions = slots_.size();
        f.candidates = ids_.size();
        f.bytes = texts_.capacity() * sizeof(SharedText) +
                  textIds_.size() * (sizeof(void*) + sizeof(uint32_t) + 2 * sizeof(void*)) +
                  textIds_.bucket_count() * sizeof(void*) + slots_.capacity() * sizeof(Slot) +
                  ids_.capacity() * sizeof(int64_t) +
                  rowAt_.capacity() * sizeof(RowList::iterator) + hasRow_.capacity() / 8;
        return f;
    }

  private:
    // One slot: its key and where its candidates start in ids_ (they end where the next slot's
    // start). The row kind is kept in the top byte of the text's number.
    struct Slot {
        int64_t categoryId = 0;
        uint32_t textAndKind = 0;
        uint32_t first = 0;

        uint32_t text() const { return textAndKind & kTextMask; }
        int64_t kind() const { return -static_cast<int64_t>(textAndKind >> kKindShift); }
    };
    static constexpr uint32_t kKindShift = 24;
    static constexpr uint32_t kTextMask = (1u << kKindShift) - 1;
    static uint32_t packed(uint32_t text, int64_t kind) {
        return text | static_cast<uint32_t>(-kind) << kKindShift;
    }
    // A change of at least this many transactions, and of a quarter of them, builds anew.
    static constexpr size_t kRebuildAfter = 4096;
    // What a preparation reads, or makes rows of, under one hold of the read lock: a few
    // milliseconds each on a large book.
    static constexpr size_t kSliceTransactions = 4096;
    static constexpr size_t kSliceSlots = 2048;

    // A suggested transaction with its key, as a build files it.
    struct Filed {
        int64_t categoryId;
        uint32_t text;
        int32_t kind;
        int64_t stamp;
        int64_t id;
    };

    // The slots being built: the texts in the order met, then sorted (which needs no store).
    struct Build {
        std::vector<SharedText> texts;
        std::unordered_map<const char*, uint32_t> textIds;
        std::vector<Filed> filed;
        const char* lastText = nullptr;
        uint32_t lastNumber = 0;

        void file(const Storage::Entry& entry, int64_t id) {
            const auto* t = dynamic_cast<const Transaction*>(&entry);
            if (!t || !suggested(entry, *t))
                return;
            // Neighbours often share their description: the look-up is skipped for them.
            if (t->description.c_str() != lastText) {
                lastText = t->description.c_str();
                auto [it, fresh] =
                    textIds.try_emplace(lastText, static_cast<uint32_t>(texts.size()));
                if (fresh)
                    texts.push_back(t->description);
                lastNumber = it->second;
            }
            filed.push_back(Filed{t->categoryId, lastNumber, static_cast<int32_t>(rowKindOf(*t)),
                                  entry.stamp(), id});
        }

        // The texts renumbered in their order, so that the sort compares numbers; then the
        // filings in slot order, best first.
        void sort() {
            std::vector<uint32_t> order(texts.size());
            for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
            std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
                return compareSignedBytes(texts[a].view(), texts[b].view()) < 0;
            });
            std::vector<uint32_t> rank(texts.size());
            std::vector<SharedText> sorted(texts.size());
            for (uint32_t i = 0; i < order.size(); ++i) {
                rank[order[i]] = i;
                sorted[i] = std::move(texts[order[i]]);
            }
            texts = std::move(sorted);
            textIds.clear();
            for (uint32_t i = 0; i < texts.size(); ++i) textIds.emplace(texts[i].c_str(), i);
            for (Filed& f : filed) f.text = rank[f.text];
            std::sort(filed.begin(), filed.end(), [](const Filed& a, const Filed& b) {
                if (a.categoryId != b.categoryId)
                    return a.categoryId < b.categoryId;
                if (a.kind != b.kind)
                    return a.kind < b.kind;
                if (a.text != b.text)
                    return a.text < b.text;
                return better(Candidate{a.stamp, a.id}, Candidate{b.stamp, b.id});
            });
        }
    };

    void endPreparing() {
        std::lock_guard<std::mutex> guard(mutex_);
        gathering_ = false;
        gatheredChanges_ = {};
        preparing_ = false;
    }

    // A slot's key with its text at hand, for changes being taken in.
    struct Key {
        int64_t categoryId = 0;
        int64_t kind = 0;
        uint32_t text = 0;
    };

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
            for (size_t i = 0; i < slots_.size(); ++i) {
                if (hasRow_[i])
                    rowAt_[i] = row++;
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

    // The number of the text, made when it is new. Texts are told apart by their shared record,
    // which each kept text holds alive.
    uint32_t textNumber(const SharedText& text) {
        auto [it, fresh] = textIds_.try_emplace(text.c_str(), static_cast<uint32_t>(texts_.size()));
        if (fresh)
            texts_.push_back(text);
        return it->second;
    }

    // Order of two slot keys: category, kind, then the text by signed bytes.
    int compareKeys(const Key& a, const Key& b) const {
        if (a.categoryId != b.categoryId)
            return a.categoryId < b.categoryId ? -1 : 1;
        if (a.kind != b.kind)
            return a.kind < b.kind ? -1 : 1;
        return a.text == b.text ? 0
                                : compareSignedBytes(texts_[a.text].view(), texts_[b.text].view());
    }
    static Key keyOf(const Slot& slot) { return Key{slot.categoryId, slot.kind(), slot.text()}; }

    uint32_t candidatesEnd(size_t slot) const {
        return slot + 1 < slots_.size() ? slots_[slot + 1].first
                                        : static_cast<uint32_t>(ids_.size());
    }

    static const Storage::EntriesById* transactionsOf(const Storage& store) {
        auto byType = store.entries().find(EntryType::kTransaction);
        return byType == store.entries().end() ? nullptr : &byType->second;
    }

    void clearSlots() {
        slots_ = {};
        ids_ = {};
        texts_ = {};
        textIds_ = {};
        rowAt_ = {};
        hasRow_ = {};
        pending_.clear();
        changed_.clear();
    }

    void rebuild(const Storage& store) {
        clearSlots();
        ownRows(false).clear();
        Build build;
        if (const Storage::EntriesById* entries = transactionsOf(store)) {
            build.filed.reserve(entries->size());
            for (const auto& [id, entry] : *entries) build.file(*entry, id);
        }
        build.sort();
        install(std::move(build), store);
    }

    // Slots of a sorted build; the rows are to be made.
    void install(Build&& build, const Storage& store) {
        clearSlots();
        ownRows(false).clear();
        rowsCurrent_ = false;
        ++rowsVersion_;
        texts_ = std::move(build.texts);
        textIds_ = std::move(build.textIds);
        const std::vector<Filed>& filed = build.filed;
        ids_.reserve(filed.size());
        for (size_t i = 0; i < filed.size(); ++i) {
            const Filed& f = filed[i];
            if (i == 0 || f.categoryId != filed[i - 1].categoryId || f.kind != filed[i - 1].kind ||
                f.text != filed[i - 1].text)
                slots_.push_back(
                    Slot{f.categoryId, packed(f.text, f.kind), static_cast<uint32_t>(ids_.size())});
            ids_.push_back(f.id);
        }
        slots_.shrink_to_fit();
        rowAt_.resize(slots_.size());
        hasRow_.assign(slots_.size(), false);
        built_ = true;
        generation_ = store.contentGeneration();
    }

    // Takes the noted changes in: each changed transaction leaves its slot and is filed again
    // as it is now, in one merge of the arrays with the new filings.
    void takeChanges(const Storage& store) {
        std::vector<int64_t> changed;
        changed.swap(pending_);
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        const Storage::EntriesById* entries = transactionsOf(store);
        // The new filings, in slot order, best first.
        struct Filing {
            Key key;
            Candidate candidate;
        };
        std::vector<Filing> filings;
        for (int64_t id : changed) {
            if (!entries)
                break;
            auto it = entries->find(id);
            if (it == entries->end())
                continue;
            const auto* t = dynamic_cast<const Transaction*>(it->second.get());
            if (!t || !suggested(*it->second, *t))
                continue;
            filings.push_back(Filing{Key{t->categoryId, rowKindOf(*t), textNumber(t->description)},
                                     Candidate{it->second->stamp(), id}});
        }
        std::sort(filings.begin(), filings.end(), [this](const Filing& a, const Filing& b) {
            const int order = compareKeys(a.key, b.key);
            return order != 0 ? order < 0 : better(a.candidate, b.candidate);
        });
        auto stampOf = [entries](int64_t id) -> int64_t {
            if (!entries)
                return 0;
            auto it = entries->find(id);
            return it != entries->end() ? it->second->stamp() : 0;
        };
        auto isChanged = [&changed](int64_t id) {
            return std::binary_search(changed.begin(), changed.end(), id);
        };

        std::vector<Slot> slots;
        std::vector<int64_t> ids;
        std::vector<RowList::iterator> rowAt;
        std::vector<bool> hasRow;
        slots.reserve(slots_.size() + filings.size());
        ids.reserve(ids_.size() + filings.size());
        rowAt.reserve(slots.capacity());
        hasRow.reserve(slots.capacity());
        std::vector<uint32_t> touched;
        size_t f = 0;
        for (size_t s = 0; s <= slots_.size(); ++s) {
            // The new slots that come before this one (all those left, past the last one).
            while (f < filings.size() &&
                   (s == slots_.size() || compareKeys(filings[f].key, keyOf(slots_[s])) < 0)) {
                const Key key = filings[f].key;
                touched.push_back(static_cast<uint32_t>(slots.size()));
                slots.push_back(Slot{key.categoryId, packed(key.text, key.kind),
                                     static_cast<uint32_t>(ids.size())});
                rowAt.emplace_back();
                hasRow.push_back(false);
                for (; f < filings.size() && compareKeys(filings[f].key, key) == 0; ++f)
                    ids.push_back(filings[f].candidate.id);
            }
            if (s == slots_.size())
                break;
            // This slot: its candidates that stay, and those filed in it anew, best first.
            const uint32_t first = static_cast<uint32_t>(ids.size());
            bool slotTouched = false;
            const size_t newFirst = f;
            for (; f < filings.size() && compareKeys(filings[f].key, keyOf(slots_[s])) == 0; ++f) {
            }
            size_t fresh = newFirst;
            for (uint32_t c = slots_[s].first, end = candidatesEnd(s); c < end; ++c) {
                const int64_t id = ids_[c];
                if (isChanged(id)) {
                    slotTouched = true;
                    continue;
                }
                if (fresh < f) {
                    const Candidate kept{stampOf(id), id};
                    for (; fresh < f && better(filings[fresh].candidate, kept); ++fresh)
                        ids.push_back(filings[fresh].candidate.id);
                }
                ids.push_back(id);
            }
            for (; fresh < f; ++fresh) ids.push_back(filings[fresh].candidate.id);
            slotTouched = slotTouched || newFirst < f;
            if (slotTouched)
                touched.push_back(static_cast<uint32_t>(slots.size()));
            // An emptied slot stays, rowless: it is dropped at the next build.
            slots.push_back(Slot{slots_[s].categoryId, slots_[s].textAndKind, first});
            rowAt.push_back(rowAt_[s]);
            hasRow.push_back(hasRow_[s]);
        }
        slots_ = std::move(slots);
        ids_ = std::move(ids);
        rowAt_ = std::move(rowAt);
        hasRow_ = std::move(hasRow);
        // The rows were made after the last changes were taken in: only these are pending.
        changed_ = std::move(touched);
    }

    // The slot's row, or none when none of its transactions may be suggested to the user.
    std::shared_ptr<Node> rowOf(size_t slot, const Storage::EntriesById& entries,
                                const std::set<int64_t>& visible, TransactionViewRights& rights,
                                const std::shared_ptr<Category>& category) const {
        for (uint32_t c = slots_[slot].first, end = candidatesEnd(slot); c < end; ++c) {
            auto it = entries.find(ids_[c]);
            if (it == entries.end())
                continue;
            const auto* t = dynamic_cast<const Transaction*>(it->second.get());
            if (!t)
                continue;
            if (visible.count(t->sourceAccountId) == 0 &&
                visible.count(t->destinationAccountId) == 0)
                continue;
            if (!rights.mayView(*t, it->second))
                continue;
            auto row = std::make_shared<Node>(slots_[slot].kind(), ids_[c]);
            row->name = texts_[slots_[slot].text()].str();
            row->entry = category;
            return row;
        }
        return nullptr;
    }

    void makeAllRows(const Storage& store, const std::set<int64_t>& visible) {
        ownRows(false).clear();
        changed_.clear();
        hasRow_.assign(slots_.size(), false);
        ++rowsVersion_;
        makeRows(store, visible, 0, slots_.size());
    }

    // The rows of the slots from first to end, after those made.
    void makeRows(const Storage& store, const std::set<int64_t>& visible, size_t first,
                  size_t end) {
        const Storage::EntriesById* entries = transactionsOf(store);
        if (!entries)
            return;
        RowList& rows = root_->children;
        TransactionViewRights rights(store);
        int64_t categoryId = -1;
        std::shared_ptr<Category> category;
        for (size_t i = first; i < end; ++i) {
            if (slots_[i].categoryId != categoryId) {
                categoryId = slots_[i].categoryId;
                category = store.getCategory(categoryId);
            }
            if (auto row = rowOf(i, *entries, visible, rights, category)) {
                rowAt_[i] = rows.insert(rows.end(), std::move(row));
                hasRow_[i] = true;
            }
        }
    }

    void remakeChangedRows(const Storage& store, const std::set<int64_t>& visible) {
        if (changed_.empty())
            return;
        std::sort(changed_.begin(), changed_.end());
        changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
        RowList& rows = ownRows(true);
        const Storage::EntriesById* entries = transactionsOf(store);
        TransactionViewRights rights(store);
        for (uint32_t slot : changed_) {
            auto row = entries ? rowOf(slot, *entries, visible, rights,
                                       store.getCategory(slots_[slot].categoryId))
                               : nullptr;
            if (hasRow_[slot]) {
                if (row) {
                    *rowAt_[slot] = std::move(row);
                } else {
                    rows.erase(rowAt_[slot]);
                    hasRow_[slot] = false;
                }
                continue;
            }
            if (!row)
                continue;
            // Before the row of the next slot that has one.
            size_t next = slot + 1;
            while (next < slots_.size() && !hasRow_[next]) ++next;
            rowAt_[slot] =
                rows.insert(next == slots_.size() ? rows.end() : rowAt_[next], std::move(row));
            hasRow_[slot] = true;
        }
        changed_.clear();
    }

    std::mutex mutex_;
    bool built_ = false;
    uint64_t generation_ = 0;
    // The slots in order and their candidates' ids, best first per slot.
    std::vector<Slot> slots_;
    std::vector<int64_t> ids_;
    // The descriptions by number, and each one's number by its shared record.
    std::vector<SharedText> texts_;
    std::unordered_map<const char*, uint32_t> textIds_;
    // The transactions changed since the slots last took changes in.
    std::vector<int64_t> pending_;
    // Each slot's row in the kept answer, where it has one.
    std::vector<RowList::iterator> rowAt_;
    std::vector<bool> hasRow_;
    // The slots whose candidates changed since the rows were made.
    std::vector<uint32_t> changed_;
    // The kept answer, its number among the kept ones, and how many hold it.
    std::shared_ptr<Node> root_;
    uint64_t rootNumber_ = 0;
    size_t holders_ = 0;
    bool rowsCurrent_ = false;
    // Counts the times the rows were begun anew or spoiled: a preparation making them in slices
    // stops when it moves.
    uint64_t rowsVersion_ = 0;
    // A preparation runs; it reads the transactions, and the ones changed meanwhile.
    bool preparing_ = false;
    bool gathering_ = false;
    std::vector<int64_t> gatheredChanges_;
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

void Transactions::prepareDescriptionSuggestions(const std::function<void()>& betweenSlices) {
    suggestions_->prepare(
        *storage_, [this] { return accounts_->VisibleIds(); }, betweenSlices);
}

Transactions::SuggestionFootprint Transactions::descriptionSuggestionsFootprint() const {
    return suggestions_->footprint();
}

}  // namespace moxel
