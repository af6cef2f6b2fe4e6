// The suggestions behind the description autocomplete of the transaction editors.
//
// A large book has about one suggestion per two transactions. The transactions are kept by slot
// (category, row kind, description) in sorted arrays: the slots in order, each with its
// description (a shared text) and the range of its candidates' ids, best first, in one array of
// ids; beside them one number per slot says which candidate the acting user is offered, if any.
// An answer shares these arrays; a row is made only for a suggestion handed out. Changes are only
// noted as they come; the next answer takes them in with one pass over the arrays, however many
// there were (an import brings thousands), and only the slots a change touched are looked at
// again. Who may see what is asked at each answer: a change of the acting user, of the accounts
// shown, or of an account, a user or a category asks it again of every slot; a load builds the
// slots again.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "accounts/Accounts.h"
#include "accounts/Category.h"
#include "format/GiveWay.h"
#include "store/FreedAfterRead.h"
#include "transactions/Transactions.h"
#include "transactions/VisibleTransactions.h"

namespace moxel {

namespace {

// Byte by byte, each byte read as signed: the non-ASCII bytes of UTF-8 text sort before ASCII.
// Eight bytes are compared at a time up to the first that differs: a build sorts a million
// texts, which on a bank's statement lines share long beginnings.
int compareSignedBytes(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= n; i += sizeof(uint64_t)) {
        uint64_t x = 0;
        uint64_t y = 0;
        std::memcpy(&x, a.data() + i, sizeof x);
        std::memcpy(&y, b.data() + i, sizeof y);
        if (x != y)
            break;
    }
    for (; i < n; ++i) {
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

using Slot = SuggestionList::Slot;
using Table = SuggestionList::Table;
using Shown = SuggestionList::Shown;
constexpr uint32_t kNone = SuggestionList::kNone;
// Plain loops of a build look for a waiting writer this often: a few microseconds apart.
constexpr size_t kGiveWayEvery = 1024;

}  // namespace

// Threads: changes are heard under the store's write lock; answers are made by readers holding
// its read lock, any number at once. Both take the mutex, which guards everything here. The
// arrays an answer shares are never changed while it is held: a holder lets go of it under the
// mutex, and until then changes go into copies.
class Transactions::SuggestionIndex : public std::enable_shared_from_this<SuggestionIndex> {
  public:
    void noteChange(const Storage& store, EntryTypeCode type, int64_t id) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (type == EntryType::kAccount || type == EntryType::kUser ||
            type == EntryType::kCategory) {
            shownCurrent_ = false;
            ++shownVersion_;
            return;
        }
        if (type == EntryType::kTransaction && gathering_)
            gatheredChanges_.push_back(id);
        if (type != EntryType::kTransaction || !slotsCurrent(store))
            return;
        pending_.push_back(id);
        // Past a point a new build costs less than taking the changes in.
        if (pending_.size() > kRebuildAfter && pending_.size() > table_->ids.size() / 4) {
            built_ = false;
            pending_.clear();
        }
    }

    std::shared_ptr<const SuggestionList> answer(const Storage& store,
                                                 const std::set<int64_t>& visible) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!slotsCurrent(store))
            rebuild(store);
        else if (!pending_.empty())
            takeChanges(store);
        const Storage::UserPtr user = store.actingUser();
        if (!shownCurrent_ || user != shownUser_ || visible != shownVisible_) {
            // Not current until made whole: the making may give way part-way.
            shownCurrent_ = false;
            makeAllShown(store, visible);
            shownUser_ = user;
            shownVisible_ = visible;
            shownCurrent_ = true;
        } else {
            remakeChanged(store, visible);
        }
        std::vector<std::shared_ptr<Storage::Entry>> categories;
        categories.reserve(table_->categoryRuns.size());
        for (const auto& run : table_->categoryRuns)
            categories.push_back(store.getCategory(run.second));
        ++tableHeld_.holders;
        ++shownHeld_.holders;
        return std::shared_ptr<const SuggestionList>(
            new SuggestionList(table_, shown_, std::move(categories)),
            [self = shared_from_this(), table = tableHeld_.number,
             shown = shownHeld_.number](const SuggestionList* list) {
                delete list;
                self->release(table, shown);
            });
    }

    // The work of a first answer, done in slices of the store's read lock: the transactions are
    // read a slice at a time and sorted with no lock held; the changes noted meanwhile are then
    // taken in as any others. What each slot offers is found a slice of slots at a time; an
    // answer made meanwhile, or a change of who may see what, leaves that to the next answer.
    // A stop asked for ends the work at the next slice: the program's end waits for it.
    void prepare(const Storage& store, const std::function<std::set<int64_t>()>& visibleIds,
                 const std::function<void()>& betweenSlices,
                 const std::function<bool()>& stopRequested) {
        using Clock = std::chrono::steady_clock;
        Clock::time_point sliceStart = Clock::now();
        // False once a stop is asked for.
        auto pause = [&betweenSlices, &stopRequested, &sliceStart] {
            if (stopRequested && stopRequested())
                return false;
            if (betweenSlices)
                betweenSlices();
            // Lets a waiting writer in before the next slice: as long as the slice took, so that
            // on a busy machine, where the writer is woken late, it still comes first.
            const Clock::duration took = Clock::now() - sliceStart;
            std::this_thread::sleep_for(
                std::max<Clock::duration>(std::chrono::milliseconds(1), took));
            sliceStart = Clock::now();
            return !(stopRequested && stopRequested());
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
                if (!pause())
                    return endPreparing();
            }
            build.sort();
            std::shared_ptr<Table> table = tableOf(build);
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
                install(std::move(table), store);
                pending_ = std::move(gatheredChanges_);
            }
            gatheredChanges_ = {};
        }
        if (gather && !pause())
            return endPreparing();

        // What each slot offers, in slot order.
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
            if (shownCurrent_ && user == shownUser_ && visible == shownVisible_) {
                remakeChanged(store, visible);
                preparing_ = false;
                return;
            }
            clearShown();
            changed_.clear();
            shownCurrent_ = false;
            version = ++shownVersion_;
        }
        for (bool done = false; !done;) {
            if (!pause())
                return endPreparing();
            {
                auto lock = store.readLock();
                std::lock_guard<std::mutex> guard(mutex_);
                if (!slotsCurrent(store) || shownVersion_ != version) {
                    preparing_ = false;
                    return;
                }
                if (!pending_.empty()) {
                    // The slots move: the next one is found again by its key (the copy holds
                    // its text).
                    const bool atEnd = next >= table_->slotList.size();
                    const Slot nextSlot = atEnd ? Slot{} : table_->slotList[next];
                    const Key nextKey{atEnd ? 0 : table_->categoryOf(next), nextSlot.kind,
                                      &nextSlot.text};
                    takeChanges(store);
                    const Table& table = *table_;
                    const std::vector<Slot>& slots = table.slotList;
                    next = atEnd ? slots.size()
                                 : static_cast<size_t>(
                                       std::partition_point(
                                           slots.begin(), slots.end(),
                                           [&](const Slot& slot) {
                                               const size_t at =
                                                   static_cast<size_t>(&slot - slots.data());
                                               return compareKeys(keyOf(table, at), nextKey) < 0;
                                           }) -
                                       slots.begin());
                    // The slots looked at already are looked at again where they changed; those
                    // to come are looked at as they are now.
                    changed_.erase(std::remove_if(changed_.begin(), changed_.end(),
                                                  [next](uint32_t slot) { return slot >= next; }),
                                   changed_.end());
                    remakeChanged(store, visible);
                }
                const size_t end = std::min(table_->slotList.size(), next + kSliceSlots);
                makeShown(store, visible, next, end);
                next = end;
                if (next == table_->slotList.size()) {
                    shownUser_ = user;
                    shownVisible_ = visible;
                    shownCurrent_ = true;
                    // The slots changed before the one being looked at when changes were taken
                    // in.
                    remakeChanged(store, visible);
                    preparing_ = false;
                    done = true;
                }
            }
        }
    }

    SuggestionFootprint footprint() {
        std::lock_guard<std::mutex> guard(mutex_);
        SuggestionFootprint f;
        f.descriptions = table_->slotList.size();
        f.candidates = table_->ids.size();
        f.bytes = table_->slotList.capacity() * sizeof(Slot) +
                  table_->ids.capacity() * sizeof(int64_t) +
                  table_->categoryRuns.capacity() * sizeof(table_->categoryRuns[0]) +
                  shown_->capacity() * sizeof(uint32_t);
        return f;
    }

  private:
    // A change of at least this many transactions, and of a quarter of them, builds anew.
    static constexpr size_t kRebuildAfter = 4096;
    // What a preparation reads, or looks at slots for, under one hold of the read lock: a few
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
        // filings in slot order, best first. Under the read lock of a read that may give way,
        // the sort of a large book's texts (seconds) gives way too.
        void sort() {
            std::vector<uint32_t> order(texts.size());
            for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
            std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
                format::giveWayPoint();
                return compareSignedBytes(texts[a].view(), texts[b].view()) < 0;
            });
            std::vector<uint32_t> rank(texts.size());
            std::vector<SharedText> sorted(texts.size());
            for (uint32_t i = 0; i < order.size(); ++i) {
                if (i % kGiveWayEvery == 0)
                    format::giveWayPoint();
                rank[order[i]] = i;
                sorted[i] = std::move(texts[order[i]]);
            }
            texts = std::move(sorted);
            // Only filing looks texts up; a sorted build is installed, never filed into again.
            freeAfterRead(std::exchange(textIds, {}));
            for (Filed& f : filed) f.text = rank[f.text];
            // As long as the texts' sort on a book of a million descriptions: it gives way too.
            std::sort(filed.begin(), filed.end(), [](const Filed& a, const Filed& b) {
                format::giveWayPoint();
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

    // A changed transaction filed anew, as changes are taken in.
    struct Filing {
        int64_t categoryId;
        int32_t kind;
        SharedText text;
        Candidate candidate;
    };

    // A slot's key; the text is the slot's or the filing's.
    struct Key {
        int64_t categoryId = 0;
        int64_t kind = 0;
        const SharedText* text = nullptr;
    };
    static Key keyOf(const Table& table, size_t slot) {
        const Slot& s = table.slotList[slot];
        return Key{table.categoryOf(slot), s.kind, &s.text};
    }
    static Key keyOf(const Filing& f) { return Key{f.categoryId, f.kind, &f.text}; }

    // Order of two slot keys: category, kind, then the text by signed bytes. Equal texts share
    // their record.
    static int compareKeys(const Key& a, const Key& b) {
        if (a.categoryId != b.categoryId)
            return a.categoryId < b.categoryId ? -1 : 1;
        if (a.kind != b.kind)
            return a.kind < b.kind ? -1 : 1;
        return a.text->c_str() == b.text->c_str()
                   ? 0
                   : compareSignedBytes(a.text->view(), b.text->view());
    }

    // Which arrays the answers being held share: those of this number, by this many holders.
    struct Held {
        uint64_t number = 0;
        size_t holders = 0;
        void renew() {
            ++number;
            holders = 0;
        }
    };

    void release(uint64_t table, uint64_t shown) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (table == tableHeld_.number)
            --tableHeld_.holders;
        if (shown == shownHeld_.number)
            --shownHeld_.holders;
    }

    // REQUIRES: one offer per slot.
    // The old slots (a million texts on a large book) are let go after a read that may give
    // way, not under it.
    void setTable(std::shared_ptr<Table> table, std::shared_ptr<Shown> shown) {
        freeAfterRead(std::exchange(table_, std::move(table)),
                      std::exchange(shown_, std::move(shown)));
        tableHeld_.renew();
        shownHeld_.renew();
    }

    // The offers to change: the kept ones while nobody holds them, else a copy of them.
    Shown& ownShown() {
        if (shownHeld_.holders > 0) {
            shown_ = std::make_shared<Shown>(*shown_);
            shownHeld_.renew();
        }
        return *shown_;
    }

    // No slot offers anything yet.
    void clearShown() {
        if (shownHeld_.holders > 0) {
            shown_ = std::make_shared<Shown>(table_->slotList.size(), kNone);
            shownHeld_.renew();
        } else {
            shown_->assign(table_->slotList.size(), kNone);
        }
    }

    bool slotsCurrent(const Storage& store) const {
        return built_ && generation_ == store.contentGeneration();
    }

    static const Storage::EntriesById* transactionsOf(const Storage& store) {
        auto byType = store.entries().find(EntryType::kTransaction);
        return byType == store.entries().end() ? nullptr : &byType->second;
    }

    void clearSlots() {
        setTable(std::make_shared<Table>(), std::make_shared<Shown>());
        pending_.clear();
        changed_.clear();
    }

    // Run by a reader holding the read lock; one that may give way (a picker's loader after a
    // large change) gives way at every transaction and during the sort, leaving the slots
    // cleared and not current, to be built on the next answer.
    void rebuild(const Storage& store) {
        clearSlots();
        Build build;
        // What the build holds is let go after the read, whether it gives way or ends.
        const FreedAfterRead leftovers(build);
        if (const Storage::EntriesById* entries = transactionsOf(store)) {
            build.filed.reserve(entries->size());
            for (const auto& [id, entry] : *entries) {
                format::giveWayPoint();
                build.file(*entry, id);
            }
        }
        build.sort();
        install(tableOf(build), store);
        freeAfterRead(std::move(build));
    }

    // The slots of a sorted build. Reads neither the store nor the index: a preparation makes
    // them with no lock held (a million slots take a good while).
    static std::shared_ptr<Table> tableOf(const Build& build) {
        auto table = std::make_shared<Table>();
        const FreedAfterRead leftovers(table);
        const std::vector<Filed>& filed = build.filed;
        table->ids.reserve(filed.size());
        for (size_t i = 0; i < filed.size(); ++i) {
            // Giving way here, under the read of an answer, leaves the slots cleared: the next
            // answer builds them.
            if (i % kGiveWayEvery == 0)
                format::giveWayPoint();
            const Filed& f = filed[i];
            if (i == 0 || f.categoryId != filed[i - 1].categoryId || f.kind != filed[i - 1].kind ||
                f.text != filed[i - 1].text)
                table->addSlot(
                    f.categoryId,
                    Slot{build.texts[f.text], static_cast<uint32_t>(table->ids.size()), f.kind});
            table->ids.push_back(f.id);
        }
        table->slotList.shrink_to_fit();
        table->categoryRuns.shrink_to_fit();
        return table;
    }

    // Slots made of a sorted build; what they offer is to be found.
    void install(std::shared_ptr<Table> table, const Storage& store) {
        clearSlots();
        shownCurrent_ = false;
        ++shownVersion_;
        auto shown = std::make_shared<Shown>(table->slotList.size(), kNone);
        setTable(std::move(table), std::move(shown));
        built_ = true;
        generation_ = store.contentGeneration();
    }

    // Takes the noted changes in: each changed transaction leaves its slot and is filed again
    // as it is now, in one merge of the arrays with the new filings into new ones.
    void takeChanges(const Storage& store) {
        std::vector<int64_t> changed;
        changed.swap(pending_);
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        const Storage::EntriesById* entries = transactionsOf(store);
        // The new filings, in slot order, best first.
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
            filings.push_back(Filing{t->categoryId, static_cast<int32_t>(rowKindOf(*t)),
                                     t->description, Candidate{it->second->stamp(), id}});
        }
        std::sort(filings.begin(), filings.end(), [](const Filing& a, const Filing& b) {
            const int order = compareKeys(keyOf(a), keyOf(b));
            return order != 0 ? order < 0 : better(a.candidate, b.candidate);
        });
        auto stampOf = [entries](int64_t id) -> int64_t {
            if (!entries)
                return 0;
            auto it = entries->find(id);
            return it != entries->end() ? it->second->stamp() : 0;
        };

        Table& old = *table_;
        const Shown& oldShown = *shown_;
        // Nobody else reads the old slots: their texts move instead of being copied.
        const bool moveTexts = tableHeld_.holders == 0;
        auto table = std::make_shared<Table>();
        auto shown = std::make_shared<Shown>();
        const FreedAfterRead leftovers(table, shown);
        table->slotList.reserve(old.slotList.size() + filings.size());
        table->ids.reserve(old.ids.size() + filings.size());
        shown->reserve(table->slotList.capacity());
        std::vector<uint32_t> touched;
        try {
            mergeChanges(old, oldShown, filings, changed, stampOf, moveTexts, *table, *shown,
                         touched);
        } catch (const format::GaveWay&) {
            // The changes wait for the next answer; slots whose texts were moved out are built
            // afresh then.
            if (moveTexts) {
                clearSlots();
                built_ = false;
            } else {
                pending_ = std::move(changed);
            }
            throw;
        }
        setTable(std::move(table), std::move(shown));
        // What the slots offered was found after the last changes were taken in: only these
        // are to be looked at again.
        changed_ = std::move(touched);
    }

    // The old slots and the changes' filings merged into the new table, in slot order. Gives
    // way at every so many slots (a large book's table is a million), before which nothing of
    // the index was changed but the texts moved out of the old slots.
    template <typename StampOf>
    void mergeChanges(Table& old, const Shown& oldShown, const std::vector<Filing>& filings,
                      const std::vector<int64_t>& changed, const StampOf& stampOf, bool moveTexts,
                      Table& table, Shown& shown, std::vector<uint32_t>& touched) {
        auto isChanged = [&changed](int64_t id) {
            return std::binary_search(changed.begin(), changed.end(), id);
        };
        const std::vector<Slot>& slots = table.slotList;
        std::vector<int64_t>& ids = table.ids;
        size_t f = 0;
        // The run of categories the old slot s is in.
        size_t run = 0;
        for (size_t s = 0; s <= old.slotList.size(); ++s) {
            if (s % kGiveWayEvery == 0)
                format::giveWayPoint();
            while (run + 1 < old.categoryRuns.size() && old.categoryRuns[run + 1].first <= s) ++run;
            const bool past = s == old.slotList.size();
            const Key oldKey = past ? Key{}
                                    : Key{old.categoryRuns[run].second, old.slotList[s].kind,
                                          &old.slotList[s].text};
            // The new slots that come before this one (all those left, past the last one).
            while (f < filings.size() && (past || compareKeys(keyOf(filings[f]), oldKey) < 0)) {
                const Filing& opening = filings[f];
                touched.push_back(static_cast<uint32_t>(slots.size()));
                table.addSlot(opening.categoryId,
                              Slot{opening.text, static_cast<uint32_t>(ids.size()), opening.kind});
                shown.push_back(kNone);
                for (; f < filings.size() && compareKeys(keyOf(filings[f]), keyOf(opening)) == 0;
                     ++f)
                    ids.push_back(filings[f].candidate.id);
            }
            if (past)
                break;
            // This slot: its candidates that stay, and those filed in it anew, best first.
            const uint32_t first = static_cast<uint32_t>(ids.size());
            bool slotTouched = false;
            const size_t newFirst = f;
            for (; f < filings.size() && compareKeys(keyOf(filings[f]), oldKey) == 0; ++f) {
            }
            size_t fresh = newFirst;
            for (uint32_t c = old.slotList[s].first, end = old.candidatesEnd(s); c < end; ++c) {
                const int64_t id = old.ids[c];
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
            // An emptied slot stays, offering nothing: it is dropped at the next build.
            Slot& kept = old.slotList[s];
            table.addSlot(oldKey.categoryId,
                          Slot{moveTexts ? std::move(kept.text) : kept.text, first, kept.kind});
            shown.push_back(oldShown[s]);
        }
    }

    // Which of the slot's candidates the user is offered: the best of those in a visible
    // account that the user may view; kNone for none.
    uint32_t offered(size_t slot, const Storage::EntriesById& entries,
                     const std::set<int64_t>& visible, TransactionViewRights& rights) const {
        const Slot& s = table_->slotList[slot];
        for (uint32_t c = s.first, end = table_->candidatesEnd(slot); c < end; ++c) {
            auto it = entries.find(table_->ids[c]);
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
            return c - s.first;
        }
        return kNone;
    }

    // Gives way at every slot, as rebuild does; what was found is found again next time.
    void makeAllShown(const Storage& store, const std::set<int64_t>& visible) {
        clearShown();
        changed_.clear();
        ++shownVersion_;
        const Storage::EntriesById* entries = transactionsOf(store);
        if (!entries || table_->slotList.empty())
            return;
        Shown& shown = ownShown();
        TransactionViewRights rights(store);
        for (size_t i = 0; i < table_->slotList.size(); ++i) {
            format::giveWayPoint();
            shown[i] = offered(i, *entries, visible, rights);
        }
    }

    // What the slots from first to end offer.
    void makeShown(const Storage& store, const std::set<int64_t>& visible, size_t first,
                   size_t end) {
        const Storage::EntriesById* entries = transactionsOf(store);
        if (!entries || first >= end)
            return;
        Shown& shown = ownShown();
        TransactionViewRights rights(store);
        for (size_t i = first; i < end; ++i) shown[i] = offered(i, *entries, visible, rights);
    }

    void remakeChanged(const Storage& store, const std::set<int64_t>& visible) {
        if (changed_.empty())
            return;
        Shown& shown = ownShown();
        const Storage::EntriesById* entries = transactionsOf(store);
        TransactionViewRights rights(store);
        for (uint32_t slot : changed_)
            shown[slot] = entries ? offered(slot, *entries, visible, rights) : kNone;
        changed_.clear();
    }

    std::mutex mutex_;
    bool built_ = false;
    uint64_t generation_ = 0;
    // The slots in order with their candidates, and which candidate each offers; never changed
    // while an answer holding them is.
    std::shared_ptr<Table> table_ = std::make_shared<Table>();
    std::shared_ptr<Shown> shown_ = std::make_shared<Shown>();
    Held tableHeld_;
    Held shownHeld_;
    // The transactions changed since the slots last took changes in.
    std::vector<int64_t> pending_;
    // The slots whose candidates changed since what they offer was found.
    std::vector<uint32_t> changed_;
    bool shownCurrent_ = false;
    // Counts the times the offers were begun anew or spoiled: a preparation finding them in
    // slices stops when it moves.
    uint64_t shownVersion_ = 0;
    // A preparation runs; it reads the transactions, and the ones changed meanwhile.
    bool preparing_ = false;
    bool gathering_ = false;
    std::vector<int64_t> gatheredChanges_;
    Storage::UserPtr shownUser_;
    std::set<int64_t> shownVisible_;
};

std::shared_ptr<Transactions::SuggestionIndex> Transactions::makeSuggestionIndex() {
    return std::make_shared<SuggestionIndex>();
}

void Transactions::noteSuggestionChange(EntryTypeCode type, int64_t id) {
    suggestions_->noteChange(*storage_, type, id);
}

std::shared_ptr<const SuggestionList> Transactions::buildDescriptionSuggestions() {
    return suggestions_->answer(*storage_, accounts_->VisibleIds());
}

void Transactions::prepareDescriptionSuggestions(const std::function<void()>& betweenSlices,
                                                 const std::function<bool()>& stopRequested) {
    suggestions_->prepare(
        *storage_, [this] { return accounts_->VisibleIds(); }, betweenSlices, stopRequested);
}

Transactions::SuggestionFootprint Transactions::descriptionSuggestionsFootprint() const {
    return suggestions_->footprint();
}

}  // namespace moxel
