// Filtering, column comparison, column sorting and lookup of rows.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "format/Parallelism.h"
#include "rows/RowCells.h"
#include "rows/RowWalk.h"

namespace moxel::RowCells {

namespace {

constexpr int64_t kHeaderKind = -1;  // compared only under the date

int threeWay(double a, double b) {
    if (a > b)
        return 1;
    if (a < b)
        return -1;
    return 0;
}

// Missing cells (null) first, then by text, then by entry id.
int compareTexts(const TextCell* a, const TextCell* b, const TextCompare& compare) {
    if (!a || !b)
        return a ? 1 : (b ? -1 : 0);
    if (const int c = compare(a->text, b->text); c != 0)
        return c;
    if (a->entryId() > b->entryId())
        return 1;
    if (a->entryId() < b->entryId())
        return -1;
    return 0;
}

int compareTextCells(const Node& a, const Node& b, int tag, const TextCompare& compare) {
    const auto ta = a.textCells.find(tag);
    const auto tb = b.textCells.find(tag);
    return compareTexts(ta == a.textCells.end() ? nullptr : &ta->second,
                        tb == b.textCells.end() ? nullptr : &tb->second, compare);
}

// Rows that Compare holds equal to every row under the tag.
bool equalToEveryRow(const Node& row, int tag) {
    return row.kind < kHeaderKind || (row.kind == kHeaderKind && tag != ColumnTag::kDate);
}

// Puts the rows at the slots in the order given, as positions into the slots: the row at
// slots[order[k]] goes to slots[k]. REQUIRES: slots ascending; order a permutation of them.
void placeInOrder(std::vector<Node::Ptr>& rows, const std::vector<uint32_t>& slots,
                  const std::vector<uint32_t>& order) {
    std::vector<Node::Ptr> taken;
    taken.reserve(order.size());
    for (const uint32_t k : order) taken.push_back(std::move(rows[slots[k]]));
    for (size_t k = 0; k < taken.size(); ++k) rows[slots[k]] = std::move(taken[k]);
}

// Sorts the movable rows stably among the slots they hold; pinned rows keep theirs. less(a, b)
// must be a strict weak ordering over the movable keys. The keys are sorted with their places,
// and the rows moved once at the end.
template <class Key, class MakeKey, class Less>
void sortAroundPinned(std::vector<Node::Ptr>& rows, MakeKey&& makeKey, Less&& less) {
    struct Keyed {
        Key key;
        uint32_t at;  // into slots
    };
    std::vector<Keyed> movable;
    std::vector<uint32_t> slots;
    movable.reserve(rows.size());
    slots.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        if (auto key = makeKey(i, rows[i])) {
            movable.push_back({std::move(*key), static_cast<uint32_t>(slots.size())});
            slots.push_back(static_cast<uint32_t>(i));
        }
    }
    // Each comparison is a step of a walk that may give way: only the keys are left in no order.
    std::stable_sort(movable.begin(), movable.end(), [&](const Keyed& a, const Keyed& b) {
        format::giveWayStep();
        return less(a.key, b.key);
    });
    std::vector<uint32_t> order;
    order.reserve(movable.size());
    for (const Keyed& m : movable) order.push_back(m.at);
    placeInOrder(rows, slots, order);
}

// Each cell's text's place in the order of the texts (from 1; texts that compare equal share
// one; 0 for no cell). Equal bytes are ranked once.
std::vector<uint32_t> rankTexts(const std::vector<const TextCell*>& cells,
                                const TextCompare& compare) {
    // The distinct texts, found through an open-addressed table of their first cells.
    std::vector<uint32_t> distinctOf(cells.size(), 0);
    std::vector<std::string_view> distinct;
    size_t slots = 16;
    while (slots < cells.size() * 2) slots *= 2;
    std::vector<uint32_t> table(slots, 0);  // 1 + index into distinct; 0: empty
    const std::hash<std::string_view> hash;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (!cells[i])
            continue;
        const std::string_view text = cells[i]->text;
        size_t at = hash(text) & (slots - 1);
        while (table[at] != 0 && distinct[table[at] - 1] != text) at = (at + 1) & (slots - 1);
        if (table[at] == 0) {
            distinct.push_back(text);
            table[at] = static_cast<uint32_t>(distinct.size());
        }
        distinctOf[i] = table[at];
    }
    std::vector<uint32_t> order(distinct.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        format::giveWayStep();
        return compare(distinct[a], distinct[b]) < 0;
    });
    std::vector<uint32_t> rankOf(distinct.size() + 1, 0);
    uint32_t rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i == 0 || compare(distinct[order[i - 1]], distinct[order[i]]) != 0)
            ++rank;
        rankOf[order[i] + 1] = rank;
    }
    std::vector<uint32_t> ranks(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) ranks[i] = rankOf[distinctOf[i]];
    return ranks;
}

// A long list's walk under a read that may give way (a register narrowed on the worker that
// built it) gives way every so many rows.
class GiveWayEvery {
  public:
    void operator()() {
        if (++count_ % 1024 == 0)
            format::giveWayPoint();
    }

  private:
    uint32_t count_ = 0;
};

}  // namespace

void ApplyFilter(Node& row, int64_t entryType, Favourites favouritesOnly,
                 const std::string& filterText, const TextMatcher& matcher,
                 const format::Parallelism& parallelism) {
    if (filterText.empty() && favouritesOnly == Favourites::kAll) {
        // Every row shows its own children, those first met through it: one walk, with no
        // table of places (a register reloads a hundred thousand rows this way).
        row.visibleChildren.clear();
        GiveWayEvery giveWay;
        RowWalk::postOrder(
            row, [](Node&) {},
            [&giveWay](const Node::Ptr& child, Node& parent) {
                giveWay();
                child->visibleChildren.clear();
                parent.visibleChildren.push_back(child);
            });
        return;
    }
    // Each row's place: the row through whose children list the walk first reached it (only
    // there is it shown, so the visible lists form a tree whatever the children lists hold), and
    // its index in the walk's order.
    struct Place {
        const Node* parent = nullptr;
        uint32_t index = 0;
    };
    RowWalk::Table<Place> placedUnder;
    placedUnder.reserve(RowWalk::sizeHint(row));
    std::vector<Node*> rows;  // children before their parents
    GiveWayEvery giveWay;
    RowWalk::postOrder(
        row,
        [&](Node& each) {
            giveWay();
            if (Place* place = placedUnder.find(&each))
                place->index = static_cast<uint32_t>(rows.size());
            rows.push_back(&each);
        },
        [&placedUnder](const Node::Ptr& child, Node& parent) {
            placedUnder.insert(child.get(), {&parent, 0});
        });
    auto forOwnChildren = [&placedUnder](Node& parent, auto&& take) {
        for (const auto& child : parent.children) {
            if (!child)
                continue;
            const Place* place = placedUnder.find(child.get());
            if (place && place->parent == &parent)
                take(child, place->index);
        }
    };
    auto typeMatches = [entryType](const Node& c) {
        return entryType == 0 || c.kind == entryType ||
               (c.kind == EntryType::kSplit && entryType == EntryType::kTransaction);
    };

    // Whether one of a row's text cells matches: the bulk of the work, which reads each row
    // alone, so a long list is matched in pieces on several threads first.
    std::vector<uint8_t> textMatches;
    if (!filterText.empty()) {
        textMatches.assign(rows.size(), 0);
        constexpr size_t kRowsPerPiece = 2048;
        format::forPieces(
            rows.size(), parallelism.threadsFor(rows.size()), kRowsPerPiece,
            [&](unsigned, size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i) {
                    const Node& c = *rows[i];
                    if (!typeMatches(c) || (favouritesOnly == Favourites::kOnly && c.favorite == 0))
                        continue;
                    for (const auto& [tag, cell] : c.textCells) {
                        if (matcher(filterText, cell.text)) {
                            textMatches[i] = 1;
                            break;
                        }
                    }
                }
            });
    }

    auto passes = [&](Node& c, uint32_t index) {
        if (typeMatches(c)) {
            if (favouritesOnly == Favourites::kOnly && c.favorite == 0)
                return !c.visibleChildren.empty();
            if (filterText.empty())
                return true;
            if (textMatches[index] != 0) {
                if (c.kind == EntryType::kSplit) {
                    // A matching split shows every member, matching or not.
                    c.visibleChildren.clear();
                    forOwnChildren(
                        c, [&c](const Node::Ptr& m, uint32_t) { c.visibleChildren.push_back(m); });
                }
                return true;
            }
        }
        return c.kind == RowKind::kOverallBalance || !c.visibleChildren.empty();
    };
    for (Node* each : rows) {
        each->visibleChildren.clear();
        forOwnChildren(*each, [&](const Node::Ptr& child, uint32_t index) {
            giveWay();
            if (passes(*child, index))
                each->visibleChildren.push_back(child);
        });
    }
}

int Compare(const Node& first, const Node& second, int tag, const TextCompare& compare) {
    if (equalToEveryRow(first, tag) || equalToEveryRow(second, tag))
        return 0;
    const auto a = first.numberCells.find(tag);
    const auto b = second.numberCells.find(tag);
    if (a != first.numberCells.end() && b != second.numberCells.end())
        return threeWay(a->second, b->second);
    return compareTextCells(first, second, tag, compare);
}

int ComparePnlRows(Node& first, Node& second, int tag, PnlValues values,
                   const TextCompare& compare) {
    if (first.kind < 0 || second.kind < 0)
        return 0;
    if (tag == ColumnTag::kName) {
        if (first.id > 0 && second.id == 0)
            return -1;
        if (first.id == 0 && second.id > 0)
            return 1;
        return compare(DisplayName(first), DisplayName(second));
    }
    double a = first.pairCells.try_emplace(tag, 0.0, 0.0).first->second.first;
    double b = second.pairCells.try_emplace(tag, 0.0, 0.0).first->second.first;
    if (values == PnlValues::kAbsolute) {
        a = std::fabs(a);
        b = std::fabs(b);
    }
    if (a == b)
        return 0;
    return a < b ? -1 : 1;
}

void SortByColumn(std::vector<Node::Ptr>& rows, int tag, SortOrder order,
                  const TextCompare& compare) {
    const bool ascending = order == SortOrder::kAscending;
    // Each row is read once: whether it moves, and its cells under the column.
    // A long list is read in ranges on several threads: the reads are most of the work, each a
    // wait for memory.
    std::vector<const double*> numbers(rows.size(), nullptr);
    std::vector<const TextCell*> cells(rows.size(), nullptr);
    std::vector<uint8_t> movable(rows.size(), 0);
    const format::Parallelism parallelism;
    const unsigned threads = parallelism.threadsFor(rows.size());
    std::atomic<bool> anyNumber{false};
    format::forRanges(rows.size(), threads, [&](size_t begin, size_t end) {
        bool found = false;
        for (size_t i = begin; i < end; ++i) {
            const Node* row = rows[i].get();
            if (!row || equalToEveryRow(*row, tag))
                continue;
            movable[i] = 1;
            numbers[i] = row->numberCells.get(tag);
            found = found || numbers[i] != nullptr;
            // Texts count only where no row has a number: not read once one is found.
            if (!found)
                cells[i] = row->textCells.get(tag);
        }
        if (found)
            anyNumber.store(true, std::memory_order_relaxed);
    });
    const bool byNumber = anyNumber.load();
    if (byNumber) {
        sortAroundPinned<double>(
            rows,
            [&](size_t i, const Node::Ptr&) -> std::optional<double> {
                if (!numbers[i] || std::isnan(*numbers[i]))
                    return std::nullopt;
                return *numbers[i];
            },
            [ascending](double a, double b) { return ascending ? a < b : b < a; });
        return;
    }
    // The texts are ranked once, each distinct text compared with the others only while they
    // are sorted: a long list repeats few descriptions, dates and names. Its rows are then
    // counted into their ranks' places, in slot order within a rank, and only rows of one rank
    // with different entry ids are sorted by them.
    const std::vector<uint32_t> ranks = rankTexts(cells, compare);
    std::vector<uint32_t> slots;
    slots.reserve(rows.size());
    uint32_t greatest = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (movable[i]) {
            slots.push_back(static_cast<uint32_t>(i));
            greatest = std::max(greatest, ranks[i]);
        }
    }
    // Descending, the ranks count down; rows of one rank keep their order either way.
    auto placeOf = [&](uint32_t slot) { return ascending ? ranks[slot] : greatest - ranks[slot]; };
    std::vector<uint32_t> starts(size_t{greatest} + 2, 0);
    for (const uint32_t slot : slots) ++starts[placeOf(slot) + 1];
    for (size_t r = 1; r < starts.size(); ++r) starts[r] += starts[r - 1];
    std::vector<uint32_t> sorted(slots.size());
    for (uint32_t k = 0; k < slots.size(); ++k) sorted[starts[placeOf(slots[k])]++] = k;
    auto entryIdOf = [&](uint32_t k) {
        const TextCell* cell = cells[slots[k]];
        return cell ? cell->entryId() : 0;
    };
    for (size_t begin = 0; begin < sorted.size();) {
        const uint32_t rank = ranks[slots[sorted[begin]]];
        size_t end = begin + 1;
        bool mixed = false;
        while (end < sorted.size() && ranks[slots[sorted[end]]] == rank) {
            mixed = mixed || entryIdOf(sorted[end]) != entryIdOf(sorted[begin]);
            ++end;
        }
        if (mixed)
            std::stable_sort(sorted.begin() + static_cast<std::ptrdiff_t>(begin),
                             sorted.begin() + static_cast<std::ptrdiff_t>(end),
                             [&](uint32_t a, uint32_t b) {
                                 return ascending ? entryIdOf(a) < entryIdOf(b)
                                                  : entryIdOf(a) > entryIdOf(b);
                             });
        begin = end;
    }
    placeInOrder(rows, slots, sorted);
}

void SortVisibleByColumn(Node& row, int tag, SortOrder order, const TextCompare& compare) {
    RowWalk::postOrder(
        row, [&](Node& each) { SortByColumn(each.visibleChildren, tag, order, compare); });
}

void SortPnlRowsByColumn(std::vector<Node::Ptr>& rows, int tag, SortOrder order, PnlValues values,
                         const TextCompare& compare) {
    const bool ascending = order == SortOrder::kAscending;
    auto movable = [](const Node::Ptr& row) { return row && row->kind >= 0; };
    if (tag == ColumnTag::kName) {
        struct Named {
            bool withoutId;
            std::string name;
        };
        sortAroundPinned<Named>(
            rows,
            [&](size_t, const Node::Ptr& row) -> std::optional<Named> {
                if (!movable(row))
                    return std::nullopt;
                return Named{row->id == 0, DisplayName(*row)};
            },
            [&](const Named& a, const Named& b) {
                int c =
                    a.withoutId == b.withoutId ? compare(a.name, b.name) : (a.withoutId ? 1 : -1);
                return ascending ? c < 0 : c > 0;
            });
        return;
    }
    sortAroundPinned<double>(
        rows,
        [&](size_t, const Node::Ptr& row) -> std::optional<double> {
            if (!movable(row))
                return std::nullopt;
            const double value = row->pairCells.try_emplace(tag, 0.0, 0.0).first->second.first;
            if (std::isnan(value))
                return std::nullopt;
            return values == PnlValues::kSigned ? value : std::fabs(value);
        },
        [ascending](double a, double b) { return ascending ? a < b : b < a; });
}

Node::Ptr FindById(const Node& row, int64_t id) {
    const Node::Ptr* found =
        RowWalk::preOrderFind(row, [id](const Node::Ptr& r) { return r->id == id; });
    return found ? *found : nullptr;
}

std::set<int64_t> CollectIds(const Node& row, int64_t typeCode) {
    std::set<int64_t> ids;
    if (row.kind == typeCode)
        ids.insert(row.id);
    RowWalk::preOrderFind(row, [&](const Node::Ptr& r) {
        if (r->kind == typeCode)
            ids.insert(r->id);
        return false;
    });
    return ids;
}

void LinkParents(Node& root) {
    RowWalk::postOrder(
        root, [](Node&) {}, [](const Node::Ptr& child, Node& parent) { child->parent = &parent; });
}

}  // namespace moxel::RowCells
