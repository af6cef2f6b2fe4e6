// Filtering, column comparison, column sorting and lookup of rows.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <functional>
#include <vector>

#include "RowCells.h"
#include "RowWalk.h"

namespace moxel::RowCells {

namespace {

constexpr int64_t kHeaderKind = -1;  // compared only under the date

// A NaN on either side fails both tests and so counts as equal.
int threeWay(double a, double b) {
    if (a > b)
        return 1;
    if (a < b)
        return -1;
    return 0;
}

// Missing cells (null) first, then by text, then by entry id.
int compareTexts(const TextCell* a, const TextCell* b, const TextCompare& compare) {
    // Two missing cells are equal; a lone missing one sorts before any text, even an empty one.
    if (!a || !b)
        return a ? 1 : (b ? -1 : 0);
    if (const int c = compare(a->text, b->text); c != 0)
        return c;
    if (a->entryId > b->entryId)
        return 1;
    if (a->entryId < b->entryId)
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
    // Such rows cannot take part in a sort: if a < b and a pinned row equals both, equality is no
    // longer transitive and the order is not a strict weak one. The sorts below therefore leave
    // them in place instead of comparing them.
    return row.kind < kHeaderKind || (row.kind == kHeaderKind && tag != ColumnTag::kDate);
}

// Sorts the movable rows stably among the slots they hold; pinned rows keep theirs. less(a, b)
// must be a strict weak ordering over the movable keys.
template <class Key, class MakeKey, class Less>
void sortAroundPinned(std::vector<Node::Ptr>& rows, MakeKey&& makeKey, Less&& less) {
    // The row travels with its key, so the sort never has to look into the row again.
    struct Keyed {
        Key key;
        size_t slot;
        Node::Ptr row;
    };
    std::vector<Keyed> movable;
    movable.reserve(rows.size());
    // makeKey runs once per slot, in ascending order and before the row is moved out. The text
    // sort counts its calls to find each row's rank, so this order must stay. No key means the row
    // is pinned.
    for (size_t i = 0; i < rows.size(); ++i) {
        // Moved out and back: every slot emptied here is filled again below.
        if (auto key = makeKey(rows[i]))
            movable.push_back({*key, i, std::move(rows[i])});
    }
    // Copied in ascending order before the sort shuffles the entries. With a pinned row in slot 1
    // and keys 5, 1, 3 in slots 0, 2, 3, the result has 1 in slot 0, 3 in slot 2 and 5 in slot 3.
    std::vector<size_t> slots;
    slots.reserve(movable.size());
    for (const auto& m : movable) slots.push_back(m.slot);
    // Stable, so rows with equal keys keep their present order in both directions.
    std::stable_sort(movable.begin(), movable.end(),
                     [&](const Keyed& a, const Keyed& b) { return less(a.key, b.key); });
    for (size_t i = 0; i < movable.size(); ++i) rows[slots[i]] = std::move(movable[i].row);
}

// Each cell's text's place in the order of the texts (from 1; texts that compare equal share
// one; 0 for no cell). Equal bytes are ranked once.
std::vector<uint32_t> rankTexts(const std::vector<const TextCell*>& cells,
                                const TextCompare& compare) {
    // The distinct texts, found through an open-addressed table of their first cells.
    std::vector<uint32_t> distinctOf(cells.size(), 0);
    // Views into the cells' own texts, which must stay unchanged until the ranks are done.
    std::vector<std::string_view> distinct;
    // A power of two, so that a mask can replace the modulo, and at least twice the cell count, so
    // that a probe always meets an empty slot and ends. 20 cells take 64 slots.
    size_t slots = 16;
    while (slots < cells.size() * 2) slots *= 2;
    std::vector<uint32_t> table(slots, 0);  // 1 + index into distinct; 0: empty
    const std::hash<std::string_view> hash;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (!cells[i])
            continue;
        const std::string_view text = cells[i]->text;
        // Linear probing: step on, wrapping at the end, until the same text or an empty slot turns
        // up.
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
        return compare(distinct[a], distinct[b]) < 0;
    });
    // Shifted by one like the table's values, so that entry 0 stays 0 and serves the missing
    // cells.
    std::vector<uint32_t> rankOf(distinct.size() + 1, 0);
    uint32_t rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        // The rank rises only where the text differs from the one before it. If the comparison
        // ignores case, "b", "a", "A" get the ranks 2, 1, 1.
        if (i == 0 || compare(distinct[order[i - 1]], distinct[order[i]]) != 0)
            ++rank;
        rankOf[order[i] + 1] = rank;
    }
    std::vector<uint32_t> ranks(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) ranks[i] = rankOf[distinctOf[i]];
    return ranks;
}

}  // namespace

// Rebuilds the visible lists from the bottom up: a row's own list is settled before its parent
// asks whether to show it, since the answer may depend on that list. The row passed in is not
// tested itself.
void ApplyFilter(Node& row, int64_t entryType, Favourites favouritesOnly,
                 const std::string& filterText, const TextMatcher& matcher) {
    // Each row's place: the row through whose children list the walk first reached it. Only
    // there is it shown, so the visible lists form a tree whatever the children lists hold.
    RowWalk::Table<const Node*> placedUnder;
    // Visits only the children placed under this parent; one that also stands in another row's
    // list is skipped there.
    auto forOwnChildren = [&placedUnder](Node& parent, auto&& take) {
        for (const auto& child : parent.children) {
            if (!child)
                continue;
            const Node* const* place = placedUnder.find(child.get());
            if (place && *place == &parent)
                take(child);
        }
    };
    const bool showAll = filterText.empty() && favouritesOnly == Favourites::kAll;
    auto passes = [&](Node& c) {
        if (showAll)
            return true;
        // Type 0 accepts every kind, and a split header passes as a transaction.
        const bool typeMatches =
            entryType == 0 || c.kind == entryType ||
            (c.kind == EntryType::kSplit && entryType == EntryType::kTransaction);
        if (typeMatches) {
            // A row that is no favourite can stay only for its visible children; its texts are not
            // looked at.
            if (favouritesOnly == Favourites::kOnly && c.favorite == 0)
                return !c.visibleChildren.empty();
            if (filterText.empty())
                return true;
            for (const auto& [tag, cell] : c.textCells) {
                if (!matcher(filterText, cell.text))
                    continue;
                // The members were already filtered when the split itself was visited, so that
                // list is dropped first; otherwise the matching ones would appear twice.
                if (c.kind == EntryType::kSplit) {
                    // A matching split shows every member, matching or not.
                    c.visibleChildren.clear();
                    forOwnChildren(c, [&c](const Node::Ptr& m) { c.visibleChildren.push_back(m); });
                }
                return true;
            }
        }
        // A row that does not match stays as the path to a visible descendant; the overall balance
        // row needs none.
        return c.kind == RowKind::kOverallBalance || !c.visibleChildren.empty();
    };
    // A row's children must have their places recorded before the row is visited, because a child
    // without a place is not shown.
    RowWalk::postOrder(
        row,
        [&](Node& each) {
            each.visibleChildren.clear();
            forOwnChildren(each, [&](const Node::Ptr& child) {
                if (passes(*child))
                    each.visibleChildren.push_back(child);
            });
        },
        [&placedUnder](Node& child, Node& parent) { placedUnder.insert(&child, &parent); });
}

// Numbers decide only when both rows have one under the tag; if either lacks it, the text cells
// are compared instead.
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
        // Rows with an id come before those without, whatever their names.
        if (first.id > 0 && second.id == 0)
            return -1;
        if (first.id == 0 && second.id > 0)
            return 1;
        return compare(DisplayName(first), DisplayName(second));
    }
    // A missing cell is created as (0, 0), which is why the rows are not const. Only the first
    // number of the pair counts.
    double a = first.pairCells.try_emplace(tag, 0.0, 0.0).first->second.first;
    double b = second.pairCells.try_emplace(tag, 0.0, 0.0).first->second.first;
    // By size alone, -50 ranks above 20.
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
    auto movable = [tag](const Node::Ptr& row) { return row && !equalToEveryRow(*row, tag); };
    // One movable row with a number makes the whole column numeric; rows without a number then
    // keep their slots.
    const bool byNumber = std::any_of(rows.begin(), rows.end(), [&](const Node::Ptr& row) {
        return movable(row) && row->numberCells.count(tag);
    });
    if (byNumber) {
        sortAroundPinned<double>(
            rows,
            [&](const Node::Ptr& row) -> std::optional<double> {
                if (!movable(row))
                    return std::nullopt;
                const auto cell = row->numberCells.find(tag);
                // NaN compares false with everything, which would break the strict weak ordering,
                // so its row is pinned.
                if (cell == row->numberCells.end() || std::isnan(cell->second))
                    return std::nullopt;
                return cell->second;
            },
            [ascending](double a, double b) { return ascending ? a < b : b < a; });
        return;
    }
    // The texts are ranked once, each distinct text compared with the others only while they
    // are sorted: a long list repeats few descriptions, dates and names, and its rows then sort
    // by two numbers instead of a text comparison per step.
    struct TextKey {
        uint32_t rank;  // 0: no text cell, first
        int64_t entryId;
    };
    std::vector<const TextCell*> cells;
    cells.reserve(rows.size());
    // One entry per row, null for pinned rows too, so that indexes match. The pointers stay valid
    // while the sort moves the rows, since only the shared pointers move and not the nodes.
    for (const auto& row : rows) cells.push_back(movable(row) ? row->textCells.get(tag) : nullptr);
    const std::vector<uint32_t> ranks = rankTexts(cells, compare);
    size_t at = 0;
    sortAroundPinned<TextKey>(
        rows,
        [&](const Node::Ptr& row) -> std::optional<TextKey> {
            // Advanced for pinned rows as well, before the test, or later rows would read their
            // neighbours' ranks.
            const size_t i = at++;
            if (!movable(row))
                return std::nullopt;
            return TextKey{ranks[i], cells[i] ? cells[i]->entryId : 0};
        },
        [ascending](const TextKey& a, const TextKey& b) {
            // Descending needs its own test: the negation of "before" would be true for equal
            // keys, which a strict weak ordering forbids.
            const bool before = a.rank != b.rank ? a.rank < b.rank : a.entryId < b.entryId;
            const bool after = a.rank != b.rank ? a.rank > b.rank : a.entryId > b.entryId;
            return ascending ? before : after;
        });
}

// Orders the visible lists at every level and leaves the children lists alone. ApplyFilter refills
// the visible lists in children order, so sort after filtering.
void SortVisibleByColumn(Node& row, int tag, SortOrder order, const TextCompare& compare) {
    RowWalk::postOrder(
        row, [&](Node& each) { SortByColumn(each.visibleChildren, tag, order, compare); });
}

// Agrees with ComparePnlRows for rows it can order, but works out each row's key once; rows of a
// negative kind keep their slots.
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
            [&](const Node::Ptr& row) -> std::optional<Named> {
                if (!movable(row))
                    return std::nullopt;
                return Named{row->id == 0, DisplayName(*row)};
            },
            [&](const Named& a, const Named& b) {
                // The id test takes part in the direction: rows without an id come last when
                // ascending and first when descending.
                int c =
                    a.withoutId == b.withoutId ? compare(a.name, b.name) : (a.withoutId ? 1 : -1);
                return ascending ? c < 0 : c > 0;
            });
        return;
    }
    sortAroundPinned<double>(
        rows,
        [&](const Node::Ptr& row) -> std::optional<double> {
            if (!movable(row))
                return std::nullopt;
            // Sorting leaves a (0, 0) cell behind in each movable row that had none, and such a
            // row sorts as zero.
            const double value = row->pairCells.try_emplace(tag, 0.0, 0.0).first->second.first;
            if (std::isnan(value))
                return std::nullopt;
            return values == PnlValues::kSigned ? value : std::fabs(value);
        },
        [ascending](double a, double b) { return ascending ? a < b : b < a; });
}

// The first match in pre-order below the given row, or null. The kind is not checked, so among
// rows of different kinds with the same id the earlier one wins.
Node::Ptr FindById(const Node& row, int64_t id) {
    const Node::Ptr* found =
        RowWalk::preOrderFind(row, [id](const Node::Ptr& r) { return r->id == id; });
    return found ? *found : nullptr;
}

std::set<int64_t> CollectIds(const Node& row, int64_t typeCode) {
    std::set<int64_t> ids;
    // The walk covers only the rows below, so the starting row is tested here.
    if (row.kind == typeCode)
        ids.insert(row.id);
    RowWalk::preOrderFind(row, [&](const Node::Ptr& r) {
        if (r->kind == typeCode)
            ids.insert(r->id);
        // Never reports a match, so that the walk runs through the whole tree.
        return false;
    });
    return ids;
}

// Stores plain addresses: a link holds only while the parent row lives, and must be set again
// after rows are moved to other parents. The root's own parent is left as it was.
void LinkParents(Node& root) {
    RowWalk::postOrder(
        root, [](Node&) {}, [](Node& child, Node& parent) { child.parent = &parent; });
}

}  // namespace moxel::RowCells
