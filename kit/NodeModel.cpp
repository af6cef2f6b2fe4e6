#include "kit/NodeModel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "format/Parallelism.h"
#include "kit/FreeLater.h"
#include "kit/NodeDrag.h"

namespace kit {

namespace {
// Lists this long, sorted by comparing rows, are sorted only as far as they are shown: a full
// sort of 100,000 rows reads each row's cells some 17 times, all over memory.
constexpr size_t kLazyFrom = 512;
// Sort criteria a pending sort chains before it is carried out.
constexpr size_t kMaxCriteria = 4;
// Rows of a pending sort held by indexes or open levels that a new sort finds by counting; with
// more, the sort is carried out in full.
constexpr int kHeldOnPending = 8;
// Rows ahead of the one read whose cells a pass over a long list asks for.
constexpr size_t kReadAhead = 8;
// Lists with this many rows have their sort numbers read on several threads.
constexpr size_t kReadApart = 20'000;
// Lists with this many rows are freed on a thread of their own when replaced.
constexpr size_t kFreedAside = 50'000;

// Asks for the parts of a row that a walk down a long list reads: its kind, flags and parent
// link, its entry link and its visible-children list.
void prefetchRow(const moxel::Node& row) {
    __builtin_prefetch(&row.kind);
    __builtin_prefetch(&row.entry);
    __builtin_prefetch(&row.visibleChildren);
}

// The rows below `root`, counted until there are `most`. A list grouped by category holds most
// of its rows under collapsed rows, which the model never met, and is as long to free.
size_t rowsUpTo(const moxel::Node& root, size_t most) {
    size_t count = 0;
    std::vector<const moxel::Node*> pending{&root};
    while (!pending.empty() && count < most) {
        const moxel::Node* row = pending.back();
        pending.pop_back();
        count += row->children.size();
        for (const auto& child : row->children)
            if (child && !child->children.empty())
                pending.push_back(child.get());
    }
    return count;
}
// Puts the row that was at from[i] at place i. `from` is a permutation: each row is taken once,
// so it is moved, not counted up and down again (a sorted year of the action log has a third of
// a million).
void permute(std::vector<moxel::Node::Ptr>& list, const std::vector<int>& from) {
    std::vector<moxel::Node::Ptr> sorted(list.size());
    for (size_t i = 0; i < list.size(); ++i) sorted[i] = std::move(list[from[i]]);
    list.swap(sorted);
}
}  // namespace

// The lists of a root that presort put in an order, each with its length then.
struct NodeModel::Presorted {
    std::weak_ptr<moxel::Node> root;
    int tag;
    Qt::SortOrder order;
    uint64_t generation;
    const NodeModel* model;
    std::unordered_map<const moxel::Node*, size_t> levels;
};

namespace {
// Roots presorted on workers and not yet shown. Few: a page keeps one build at a time.
constexpr size_t kPresortedKept = 8;
std::mutex presortedMutex;
std::vector<std::shared_ptr<const NodeModel::Presorted>>& presortedRoots() {
    static auto* roots = new std::vector<std::shared_ptr<const NodeModel::Presorted>>;
    return *roots;
}
}  // namespace

NodeModel::NodeModel(QObject* parent) : QAbstractItemModel(parent) {
    columns_.beforeAdd_ = [this](int logical) { beginInsertColumns({}, logical, logical); };
    columns_.afterAdd_ = [this](int) { endInsertColumns(); };
    columns_.captionChanged_ = [this](int logical) {
        emit headerDataChanged(Qt::Horizontal, logical, logical);
    };
}

NodeModel::~NodeModel() = default;

void NodeModel::setRoot(std::shared_ptr<moxel::Node> root) {
    beginResetModel();
    // A long list's old rows, and what the model kept of them, are freed off this thread once
    // the view lets go of them: the new list shows sooner. A shorter one is freed here, where
    // its frees do not contend with the next list's allocations.
    size_t shown = 0;
    for (const auto& [node, level] : levels_) shown += childrenOf(*node).size();
    std::shared_ptr<const moxel::Node> oldRoot = std::exchange(root_, std::move(root));
    auto oldLevels = std::make_shared<decltype(levels_)>(std::move(levels_));
    levels_.clear();
    lastEntered_ = nullptr;
    lastEnteredLevel_ = nullptr;
    if (shown < kFreedAside && (!oldRoot || rowsUpTo(*oldRoot, kFreedAside) < kFreedAside)) {
        oldLevels.reset();
        oldRoot.reset();
    }
    rootLevel_ = nullptr;
    ids_.clear();
    idsBuilt_ = false;
    initialised_.clear();
    presorted_.reset();
    if (root_) {
        // A presorted root is taken once, by the model it was presorted for.
        {
            std::lock_guard lock(presortedMutex);
            std::erase_if(presortedRoots(), [&](const auto& kept) {
                const std::shared_ptr<moxel::Node> noted = kept->root.lock();
                if (noted == root_ && kept->model == this)
                    presorted_ = kept;
                return !noted || noted == root_;
            });
        }
        rootLevel_ = enter(*root_, nullptr, -1);
    }
    endResetModel();
    freeLater(std::move(oldLevels));
    freeLater(std::move(oldRoot));
}

moxel::Node* NodeModel::parentOf(const moxel::Node& row) const {
    return row.parent ? row.parent : root_.get();
}

NodeModel::Level* NodeModel::enter(moxel::Node& parent, Level* up, int row) const {
    if (&parent == lastEntered_)
        return lastEnteredLevel_;
    auto it = levels_.find(&parent);
    if (it != levels_.end()) {
        lastEntered_ = &parent;
        lastEnteredLevel_ = it->second.get();
        return lastEnteredLevel_;
    }
    auto made = std::make_unique<Level>(Level{&parent, up, row, 0, {}, false, {}, {}, nullptr});
    Level* level = made.get();
    levels_.emplace(&parent, std::move(made));
    if (!takenPresorted(*level))
        sortLevel(*level);
    moxel::Node* link = up ? &parent : nullptr;  // top-level rows keep an empty link
    level->parents.reserve(childrenOf(parent).size());
    const size_t before = initialised_.size();
    const auto& list = childrenOf(parent);
    for (size_t i = 0; i < list.size(); ++i) {
        // A long list's rows, then the entries that the row init reads, are asked for ahead:
        // the row fields read here lie apart within the row, and the entries apart from the
        // rows.
        if (i + 2 * kReadAhead < list.size())
            prefetchRow(*list[i + 2 * kReadAhead]);
        if (initRow && i + kReadAhead < list.size())
            if (const moxel::Storage::Entry* ahead = list[i + kReadAhead]->entry.get())
                __builtin_prefetch(ahead);
        moxel::Node* child = list[i].get();
        level->parents.push_back(!childrenOf(*child).empty());
        if (child->parent != link)
            child->parent = link;
        if (!initRow)
            continue;
        RowInit init = initRow(*child);
        if (init.check) {
            if (level->checks.empty())
                level->checks.assign(list.size(), 0);
            level->checks[i] = static_cast<uint8_t>(*init.check + 1);
        }
        if (init.expanded || init.selected || init.focused)
            initialised_.emplace_back(child, init);
    }
    // One restored row (the focused one, say) has no order to keep: a pending sort stays
    // pending, and a long list is not sorted whole on every reload.
    if (level->pending && initialised_.size() > before + 1) {
        // Restored rows are met in the order shown, as the selection's order follows them.
        settle(*level);
        std::stable_sort(initialised_.begin() + static_cast<std::ptrdiff_t>(before),
                         initialised_.end(), [&](const auto& a, const auto& b) {
                             return placeOf(*level, *a.first) < placeOf(*level, *b.first);
                         });
    }
    return level;
}

NodeModel::Level* NodeModel::levelFor(moxel::Node& parent) const {
    if (!root_)
        return nullptr;
    if (auto it = levels_.find(&parent); it != levels_.end())
        return it->second.get();
    // The chain up to a level already met, then down again; loops as deep as the tree.
    std::vector<moxel::Node*> chain{&parent};
    while (chain.back() != root_.get() && !levels_.count(chain.back()))
        chain.push_back(parentOf(*chain.back()));
    Level* level = levels_.at(chain.back()).get();
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
        const int row = placeOf(*level, **it);
        if (row < 0)
            return nullptr;
        level = enter(**it, level, row);
    }
    return level;
}

int NodeModel::placeOf(Level& level, const moxel::Node& row) const {
    if (!level.placed) {
        const auto& list = childrenOf(*level.node);
        level.places.clear();
        level.places.reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i)
            level.places.emplace(list[i].get(), static_cast<int>(i));
        level.placed = true;
    }
    auto it = level.places.find(&row);
    if (it == level.places.end())
        return -1;
    const Pending* pending = level.pending.get();
    if (!pending || pending->freeRank.size() != level.node->visibleChildren.size() ||
        pending->freeRank[it->second] < 0)
        return it->second;
    // Free place k of the list holds item k of the order.
    return pending->freePlaces[pending->order->positionOf(pending->freeRank[it->second])];
}

int NodeModel::sourceOf(Level& level, int place) const {
    const Pending* pending = level.pending.get();
    if (!pending || pending->freeRank.size() != level.node->visibleChildren.size() ||
        pending->freeRank[place] < 0)
        return place;
    return pending->freePlaces[pending->order->at(pending->freeRank[place])];
}

void NodeModel::settle(Level& level) const {
    if (!level.pending)
        return;
    auto& list = level.node->visibleChildren;
    if (level.pending->freeRank.size() != list.size()) {
        // The owner changed the list under the model (a search narrowing the same root) and is
        // about to hand it over again: the pending order speaks of rows no longer there.
        level.pending.reset();
        level.placed = false;
        return;
    }
    std::vector<int> from(list.size());
    for (size_t i = 0; i < list.size(); ++i) from[i] = static_cast<int>(i);
    const Pending& pending = *level.pending;
    const std::vector<int>& ranked = pending.order->all();
    for (size_t k = 0; k < ranked.size(); ++k)
        from[pending.freePlaces[k]] = pending.freePlaces[ranked[k]];
    level.pending.reset();
    reorder(level, from);
}

void NodeModel::reorder(Level& level, const std::vector<int>& from) const {
    auto& list = level.node->visibleChildren;
    permute(list, from);
    if (level.parents.size() == list.size()) {
        std::vector<uint8_t> parents(list.size());
        for (size_t i = 0; i < list.size(); ++i) parents[i] = level.parents[from[i]];
        level.parents.swap(parents);
    }
    if (level.checks.size() == list.size()) {
        std::vector<uint8_t> checks(list.size());
        for (size_t i = 0; i < list.size(); ++i) checks[i] = level.checks[from[i]];
        level.checks.swap(checks);
    }
    level.placed = false;
}

bool NodeModel::sortedByRuns(Level& level, const std::vector<int>& places) const {
    std::optional<std::vector<int>> from =
        orderByRuns(level.node->visibleChildren, places, *order_);
    if (!from)
        return false;
    if (!from->empty())
        reorder(level, *from);
    return true;
}

std::optional<std::vector<int>> NodeModel::orderByRuns(const std::vector<moxel::Node::Ptr>& list,
                                                       const std::vector<int>& places,
                                                       const Order& order) {
    if (!order.number || places.size() < 2)
        return std::nullopt;
    std::vector<double> numbers(places.size());
    std::vector<uint8_t> bare(places.size(), 0);  // rows without a number
    std::atomic<bool> notANumber{false};
    const RowNumber& number = order.number;
    const int tag = order.tag;
    auto read = [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end && !notANumber.load(std::memory_order_relaxed); ++k) {
            // Each row, then its cells, asked for ahead: the rows lie all over memory.
            if (k + 2 * kReadAhead < end)
                __builtin_prefetch(list[places[k + 2 * kReadAhead]].get());
            if (k + kReadAhead < end)
                list[places[k + kReadAhead]]->numberCells.prefetch();
            const double* value = number(*list[places[k]], tag);
            if (!value)
                bare[k] = 1;
            else if (std::isnan(*value))
                notANumber = true;
            else
                numbers[k] = *value;
        }
    };
    // A long list's numbers are read on several threads: reading them is waiting for memory.
    const unsigned threads =
        places.size() < kReadApart ? 1u : std::clamp(moxel::format::usableCores(), 1u, 8u);
    moxel::format::forRanges(places.size(), threads, read);
    if (notANumber)
        return std::nullopt;
    std::vector<size_t> numbered, without;
    numbered.reserve(places.size());
    for (size_t k = 0; k < places.size(); ++k) (bare[k] ? without : numbered).push_back(k);
    // Many rows without a number are left to the lazy sort, which orders only what shows.
    if (numbered.empty() || without.size() > places.size() / 8)
        return std::nullopt;
    bool rising = true, falling = true;
    for (size_t j = 1; j < numbered.size() && (rising || falling); ++j) {
        rising = rising && numbers[numbered[j - 1]] <= numbers[numbered[j]];
        falling = falling && numbers[numbered[j - 1]] >= numbers[numbered[j]];
    }
    if (!rising && !falling)
        return std::nullopt;
    const bool ascending = order.order == Qt::AscendingOrder;
    // Rows without a number (a register's classifier rows under the date) are taken along when
    // compare puts each before the lowest numbered row, or each after the highest: then, as
    // compare is a strict weak ordering, before or after every numbered row. Anywhere else
    // they leave the list to the full sort.
    bool withoutFirst = false;  // in ascending order
    if (!without.empty()) {
        const moxel::Node& lowest = *list[places[rising ? numbered.front() : numbered.back()]];
        const moxel::Node& highest = *list[places[rising ? numbered.back() : numbered.front()]];
        const RowOrder& rows = order.rows;
        withoutFirst = rows.compare(*list[places[without.front()]], lowest, tag) < 0;
        for (const size_t k : without) {
            const moxel::Node& row = *list[places[k]];
            if (withoutFirst ? rows.compare(row, lowest, tag) >= 0
                             : rows.compare(row, highest, tag) <= 0)
                return std::nullopt;
        }
        std::stable_sort(without.begin(), without.end(), [&](size_t a, size_t b) {
            const moxel::Node& x = *list[places[a]];
            const moxel::Node& y = *list[places[b]];
            return (ascending ? rows.compare(x, y, tag) : rows.compare(y, x, tag)) < 0;
        });
    } else if (ascending ? rising : falling) {
        // Already in the order asked; equal numbers keep theirs, as a stable sort.
        return std::vector<int>{};
    }
    // The numbered rows in the order asked: in the reverse of theirs, runs of equal numbers
    // change places, each keeping the order of its own rows.
    if (!(ascending ? rising : falling)) {
        std::vector<size_t> reversed;
        reversed.reserve(numbered.size());
        for (size_t end = numbered.size(); end > 0;) {
            size_t begin = end - 1;
            while (begin > 0 && numbers[numbered[begin - 1]] == numbers[numbered[end - 1]]) --begin;
            reversed.insert(reversed.end(), numbered.begin() + static_cast<std::ptrdiff_t>(begin),
                            numbered.begin() + static_cast<std::ptrdiff_t>(end));
            end = begin;
        }
        numbered.swap(reversed);
    }
    // The rows without a number go before or after the numbered ones, as the order asked puts
    // them: `numbered` then holds every free row in its new order.
    if (!without.empty()) {
        if (withoutFirst == ascending)
            numbered.insert(numbered.begin(), without.begin(), without.end());
        else
            numbered.insert(numbered.end(), without.begin(), without.end());
    }
    std::vector<int> from(list.size());
    for (size_t i = 0; i < list.size(); ++i) from[i] = static_cast<int>(i);
    for (size_t k = 0; k < places.size(); ++k) from[places[k]] = places[numbered[k]];
    return from;
}

bool NodeModel::takenPresorted(Level& level) const {
    const Presorted* noted = presorted_.get();
    if (!noted || !order_ || noted->generation != orderGeneration_ || noted->tag != order_->tag ||
        noted->order != order_->order)
        return false;
    const auto it = noted->levels.find(level.node);
    if (it == noted->levels.end() || it->second != level.node->visibleChildren.size())
        return false;
    level.sortedIn = orderGeneration_;
    return true;
}

std::optional<NodeModel::Sorting> NodeModel::sorting() const {
    if (!order_)
        return std::nullopt;
    return Sorting{order_->tag,    order_->order,    order_->rows,
                   order_->number, orderGeneration_, this};
}

void NodeModel::presort(const std::shared_ptr<moxel::Node>& root, const Sorting& sorting) {
    // The lists the model would sort by runs: long, compared rows, numbers given.
    if (!root || !sorting.number || sorting.rows.key || !sorting.rows.compare)
        return;
    const Order order{sorting.tag, sorting.order, sorting.rows, sorting.number};
    auto noted = std::make_shared<Presorted>(
        Presorted{root, sorting.tag, sorting.order, sorting.generation, sorting.model, {}});
    std::vector<moxel::Node*> pending{root.get()};
    while (!pending.empty()) {
        moxel::Node* node = pending.back();
        pending.pop_back();
        auto& list = node->visibleChildren;
        if (list.size() >= kLazyFrom) {
            if (std::optional<std::vector<int>> from =
                    orderByRuns(list, freePlacesOf(list, order), order)) {
                if (!from->empty())
                    permute(list, *from);
                noted->levels.emplace(node, list.size());
            }
        }
        for (size_t i = 0; i < list.size(); ++i) {
            if (i + 2 * kReadAhead < list.size())
                prefetchRow(*list[i + 2 * kReadAhead]);
            if (list[i] && !list[i]->visibleChildren.empty())
                pending.push_back(list[i].get());
        }
    }
    if (noted->levels.empty())
        return;
    std::lock_guard lock(presortedMutex);
    auto& roots = presortedRoots();
    std::erase_if(roots, [&](const auto& kept) {
        const std::shared_ptr<moxel::Node> other = kept->root.lock();
        return !other || other == root;
    });
    if (roots.size() >= kPresortedKept)
        roots.erase(roots.begin());
    roots.push_back(std::move(noted));
}

std::vector<int> NodeModel::freePlacesOf(const std::vector<moxel::Node::Ptr>& list,
                                         const Order& order) {
    std::vector<int> places;
    places.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        if (i + 2 * kReadAhead < list.size())
            __builtin_prefetch(list[i + 2 * kReadAhead].get());
        if (!order.rows.pinned || !order.rows.pinned(*list[i], order.tag))
            places.push_back(static_cast<int>(i));
    }
    return places;
}

void NodeModel::sortLevel(Level& level) const {
    auto& list = level.node->visibleChildren;
    if (!order_ || level.sortedIn == orderGeneration_)
        return;
    level.sortedIn = orderGeneration_;
    if (list.size() < 2)
        return;
    const int tag = order_->tag;
    const bool ascending = order_->order == Qt::AscendingOrder;
    const RowOrder& rows = order_->rows;
    auto freePlaces = [&] { return freePlacesOf(list, *order_); };
    std::vector<int> places = freePlaces();
    if (!rows.key && rows.compare && list.size() >= kLazyFrom && !level.pending &&
        sortedByRuns(level, places))
        return;
    if (!rows.key && rows.compare && list.size() >= kLazyFrom) {
        // A stable sort by the new order over the one shown is the new order with the older
        // ones breaking its ties, as long as the same rows stay pinned.
        std::vector<Order> criteria{*order_};
        if (level.pending && level.pending->freePlaces == places &&
            level.pending->criteria.size() < kMaxCriteria) {
            criteria.insert(criteria.end(), level.pending->criteria.begin(),
                            level.pending->criteria.end());
        } else if (level.pending) {
            settle(level);
            places = freePlaces();
        }
        auto pending = std::make_unique<Pending>();
        pending->criteria = std::move(criteria);
        pending->freeRank.assign(list.size(), -1);
        for (size_t k = 0; k < places.size(); ++k) pending->freeRank[places[k]] = static_cast<int>(k);
        pending->freePlaces = std::move(places);
        // Numbers read once per row where they decide: a view's layout asks every row's flags,
        // which works the whole order out, and compare reads two rows' cells each time.
        for (const Order& c : pending->criteria) {
            std::vector<double> numbers;
            if (c.number) {
                numbers.reserve(pending->freePlaces.size());
                for (int at : pending->freePlaces) {
                    const double* number = c.number(*list[at], c.tag);
                    if (!number) {
                        numbers.clear();
                        break;
                    }
                    numbers.push_back(*number);
                }
            }
            pending->numbers.push_back(std::move(numbers));
        }
        const Pending* p = pending.get();
        pending->order = std::make_unique<LazyOrder>(p->freePlaces.size(), [p, &list](int a, int b) {
            for (size_t k = 0; k < p->criteria.size(); ++k) {
                const Order& c = p->criteria[k];
                int r = 0;
                if (const std::vector<double>& numbers = p->numbers[k]; !numbers.empty()) {
                    const double x = numbers[a], y = numbers[b];
                    r = x > y ? 1 : (x < y ? -1 : 0);
                    if (c.order != Qt::AscendingOrder)
                        r = -r;
                } else {
                    const moxel::Node& x = *list[p->freePlaces[a]];
                    const moxel::Node& y = *list[p->freePlaces[b]];
                    r = c.order == Qt::AscendingOrder ? c.rows.compare(x, y, c.tag)
                                                      : c.rows.compare(y, x, c.tag);
                }
                if (r != 0)
                    return r < 0;
            }
            return a < b;
        });
        level.pending = std::move(pending);
        return;
    }
    settle(level);
    std::vector<int> order(places);
    if (rows.key) {
        // Keys read once and kept side by side, texts as views into the rows (which outlive the
        // sort): the sort then touches no row and copies no text.
        struct Keyed {
            double number;
            std::string_view text;
            int64_t tie;
            int at;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(places.size());
        bool numbers = true;  // no NaN, which is equal to every number and would break the pass
        for (int at : places) {
            const RowOrder::Key key = rows.key(*list[at], tag);
            numbers = numbers && !std::isnan(key.number);
            keyed.push_back({key.number, key.text, key.tie, at});
        }
        auto less = [](const Keyed& a, const Keyed& b) {
            if (a.number != b.number)
                return a.number < b.number;
            if (const int c = a.text.compare(b.text); c != 0)
                return c < 0;
            return a.tie < b.tie;
        };
        auto before = [&](const Keyed& a, const Keyed& b) {
            return ascending ? less(a, b) : less(b, a);
        };
        // A list built in the order asked (a log by time) or in its reverse needs one pass: the
        // stable sort leaves the first as it is, and of the second turns its runs of equal keys
        // round, each run keeping the order of its own rows.
        bool inOrder = numbers, reversed = numbers;
        for (size_t i = 1; i < keyed.size() && (inOrder || reversed); ++i) {
            inOrder = inOrder && !before(keyed[i], keyed[i - 1]);
            reversed = reversed && !before(keyed[i - 1], keyed[i]);
        }
        if (inOrder)
            return;
        if (reversed) {
            size_t k = 0;
            for (size_t end = keyed.size(); end > 0;) {
                size_t begin = end - 1;
                while (begin > 0 && !before(keyed[begin], keyed[begin - 1])) --begin;
                for (size_t j = begin; j < end; ++j) order[k++] = keyed[j].at;
                end = begin;
            }
        } else {
            std::stable_sort(keyed.begin(), keyed.end(), before);
            for (size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].at;
        }
    } else if (rows.compare) {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return ascending ? rows.compare(*list[a], *list[b], tag) < 0
                             : rows.compare(*list[b], *list[a], tag) < 0;
        });
    }
    std::vector<int> from(list.size());
    for (size_t i = 0; i < list.size(); ++i) from[i] = static_cast<int>(i);
    for (size_t i = 0; i < places.size(); ++i) from[places[i]] = order[i];
    reorder(level, from);
}

void NodeModel::sortBy(int tag, Qt::SortOrder order, const RowOrder& rowOrder, RowNumber number) {
    if (!rowOrder.compare && !rowOrder.key)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The rows that indexes and open levels hold, found again after the sort.
    const QModelIndexList before = persistentIndexList();
    std::vector<moxel::Node*> held;
    held.reserve(before.size());
    std::unordered_map<const Level*, int> heldOn;
    for (const QModelIndex& index : before) {
        held.push_back(row(index));
        ++heldOn[levelOf(index)];
    }
    for (auto& [node, level] : levels_)
        if (level->up)
            ++heldOn[level->up];
    order_ = Order{tag, order, rowOrder, std::move(number)};
    ++orderGeneration_;
    // The levels already met are sorted now, the others when they are first met.
    for (auto& [node, level] : levels_) {
        sortLevel(*level);
        if (level->pending && heldOn[level.get()] > kHeldOnPending)
            settle(*level);
    }
    for (auto& [node, level] : levels_)
        if (level->up)
            level->row = placeOf(*level->up, *level->node);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const QModelIndex& index = before[i];
        const int place = held[i] ? placeOf(*levelOf(index), *held[i]) : -1;
        after.push_back(place < 0 ? index : createIndex(place, index.column(), levelOf(index)));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void NodeModel::clearOrder() {
    order_.reset();
}

const std::vector<moxel::Node::Ptr>& NodeModel::rowsOf(const moxel::Node& parent) const {
    if (Level* level = levelFor(const_cast<moxel::Node&>(parent)))
        settle(*level);
    return childrenOf(parent);
}

std::vector<std::pair<moxel::Node*, RowInit>> NodeModel::takeInitialised() {
    return std::exchange(initialised_, {});
}

moxel::Node* NodeModel::row(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this)
        return nullptr;
    Level& level = *levelOf(index);
    const auto& list = childrenOf(*level.node);
    return index.row() < static_cast<int>(list.size()) ? list[sourceOf(level, index.row())].get()
                                                      : nullptr;
}

QModelIndex NodeModel::indexOf(const moxel::Node& row, int column) const {
    if (!root_ || &row == root_.get())
        return {};
    Level* level = levelFor(*parentOf(row));
    if (!level)
        return {};
    const int place = placeOf(*level, row);
    return place < 0 ? QModelIndex() : createIndex(place, column, level);
}

QModelIndex NodeModel::indexOfId(int64_t id) const {
    if (!root_)
        return {};
    if (!idsBuilt_) {
        // Every level, iteratively: trees can be as deep as a file's parent chains.
        std::vector<moxel::Node*> pending{root_.get()};
        while (!pending.empty()) {
            moxel::Node* node = pending.back();
            pending.pop_back();
            for (const auto& child : rowsOf(*node)) {
                ids_.emplace(child->id, child.get());
                if (!childrenOf(*child).empty())
                    pending.push_back(child.get());
            }
        }
        idsBuilt_ = true;
    }
    auto it = ids_.find(id);
    return it == ids_.end() ? QModelIndex() : indexOf(*it->second);
}

QModelIndex NodeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!root_ || row < 0 || column < 0 || column >= columns_.count())
        return {};
    Level* level = rootLevel_;
    if (parent.isValid()) {
        moxel::Node* node = this->row(parent);
        if (!node)
            return {};
        level = enter(*node, levelOf(parent), parent.row());
    }
    if (row >= static_cast<int>(childrenOf(*level->node).size()))
        return {};
    return createIndex(row, column, level);
}

QModelIndex NodeModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    Level* level = levelOf(child);
    return level->up ? createIndex(level->row, 0, level->up) : QModelIndex();
}

int NodeModel::rowCount(const QModelIndex& parent) const {
    if (!root_)
        return 0;
    if (!parent.isValid())
        return static_cast<int>(childrenOf(*root_).size());
    if (parent.column() > 0)
        return 0;
    moxel::Node* node = row(parent);
    return node ? static_cast<int>(childrenOf(*node).size()) : 0;
}

bool NodeModel::hasChildren(const QModelIndex& parent) const {
    if (!root_)
        return false;
    if (!parent.isValid())
        return !childrenOf(*root_).empty();
    if (parent.column() > 0)
        return false;
    Level* level = levelOf(parent);
    if (parent.row() >= static_cast<int>(level->parents.size()))
        return rowCount(parent) > 0;
    if (Pending* pending = level->pending.get(); pending && pending->freeRank[parent.row()] >= 0) {
        if (pending->freeParents < 0) {
            pending->freeParents = 0;
            for (int place : pending->freePlaces) pending->freeParents += level->parents[place];
        }
        if (pending->freeParents == 0)
            return false;
        if (pending->freeParents == static_cast<int>(pending->freePlaces.size()))
            return true;
    }
    return level->parents[sourceOf(*level, parent.row())] != 0;
}

int NodeModel::columnCount(const QModelIndex&) const {
    return columns_.count();
}

QVariant NodeModel::displayText(const moxel::Node& row, int column) const {
    auto it = row.textCells.find(columns_.tagOf(column));
    return it == row.textCells.end() ? QString() : QString::fromUtf8(it->second.text.view());
}

uint8_t* NodeModel::checkOf(const QModelIndex& index) const {
    if (!index.isValid() || index.column() != 0)
        return nullptr;
    Level* level = levelOf(index);
    // A list changed under the model (a search narrowing the same rows) has no boxes to show
    // until it is handed over again.
    if (level->checks.size() != childrenOf(*level->node).size())
        return nullptr;
    uint8_t& check = level->checks[sourceOf(*level, index.row())];
    return check ? &check : nullptr;
}

QVariant NodeModel::data(const QModelIndex& index, int role) const {
    moxel::Node* node = row(index);
    if (!node)
        return {};
    switch (role) {
        case Qt::DisplayRole:
            return displayText(*node, index.column());
        case Qt::ToolTipRole:
            return hint ? QVariant(hint(*node, columns_.tagOf(index.column()))) : QVariant();
        case Qt::CheckStateRole:
            if (const uint8_t* check = checkOf(index))
                return static_cast<int>(*check - 1);
            return {};
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(columns_.at(index.column()).align);
        default:
            return {};
    }
}

bool NodeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    moxel::Node* node = row(index);
    if (!node || role != Qt::CheckStateRole || index.column() != 0)
        return false;
    uint8_t* check = checkOf(index);
    if (!check)
        return false;
    // A box whose flip would not be stored does not flip: it never shows what the book lacks.
    if (canCheck && !canCheck(*node))
        return false;
    const auto state = static_cast<Qt::CheckState>(value.toInt());
    *check = static_cast<uint8_t>(state + 1);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    if (checked)
        checked(*node, state == Qt::Checked);
    return true;
}

QVariant NodeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_.count())
        return {};
    if (role == Qt::DisplayRole)
        return columns_.at(section).caption;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(columns_.at(section).align);
    return {};
}

Qt::ItemFlags NodeModel::flags(const QModelIndex& index) const {
    // The view's layout asks every row: only rows with check boxes are looked at, so that a
    // pending sort is not worked out for them.
    if (!index.isValid() || index.model() != this)
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (index.column() == 0 && !levelOf(index)->checks.empty() && checkOf(index))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

Qt::DropActions NodeModel::supportedDropActions() const {
    return Qt::MoveAction | Qt::CopyAction;
}

QStringList NodeModel::mimeTypes() const {
    return {kRowsMimeType};
}

}  // namespace kit
