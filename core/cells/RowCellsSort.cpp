// Display names, sorting by name and the merging of equal-named rows.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/Account.h"
#include "accounts/Category.h"
#include "accounts/Currency.h"
#include "accounts/FiltersSet.h"
#include "base/Checksums.h"
#include "format/GiveWay.h"
#include "plans/Budget.h"
#include "plans/Loan.h"
#include "rows/RowCells.h"
#include "rows/RowWalk.h"
#include "store/User.h"
#include "transactions/Split.h"
#include "transactions/Transaction.h"

namespace moxel::RowCells {

namespace {

// The entry's name field for the nine classes that supply one; none for any other row. It holds
// while the row holds its entry.
std::optional<std::string_view> entryName(const Node& row) {
    const Storage::Entry* entry = row.entry.get();
    if (!entry)
        return std::nullopt;
    switch (row.kind) {
        case EntryType::kUser:
            if (auto* e = dynamic_cast<const User*>(entry))
                return e->userName;
            break;
        case EntryType::kFilterSet:
            if (auto* e = dynamic_cast<const FiltersSet*>(entry))
                return e->title;
            break;
        case EntryType::kCategory:
            if (auto* e = dynamic_cast<const Category*>(entry))
                return e->categoryName;
            break;
        case EntryType::kAccount:
            if (auto* e = dynamic_cast<const Account*>(entry))
                return e->accountName;
            break;
        case EntryType::kLoan:
            if (auto* e = dynamic_cast<const Loan*>(entry))
                return e->title;
            break;
        case EntryType::kBudget:
            if (auto* e = dynamic_cast<const Budget*>(entry))
                return e->title;
            break;
        case EntryType::kCurrency:
            if (auto* e = dynamic_cast<const Currency*>(entry))
                return e->displayName;
            break;
        case EntryType::kTransaction:
            if (auto* e = dynamic_cast<const Transaction*>(entry))
                return e->description.view();
            break;
        case EntryType::kSplit:
            if (auto* e = dynamic_cast<const Split*>(entry))
                return e->description;
            break;
        default:
            break;
    }
    return std::nullopt;
}

std::string_view nameOf(const Node& row) {
    return entryName(row).value_or(std::string_view(row.name));
}

// Adds the absorbed row's numeric and two-value cells into the survivor's.
void addCells(const Node& absorbed, Node& survivor) {
    for (const auto& [tag, value] : absorbed.numberCells) survivor.numberCells[tag] += value;
    for (const auto& [tag, pair] : absorbed.pairCells) {
        auto& into = survivor.pairCells[tag];
        into.first += pair.first;
        into.second += pair.second;
    }
}

// A row that absorbed another: its prices and inactive mark follow from its new totals, as the
// report's completion made them, instead of being the sums of two rows' values.
void settleMerged(Node& row) {
    auto& n = row.numberCells;
    auto ratio = [&n](int amountTag, int quantityTag) {
        auto quantity = n.find(quantityTag);
        if (quantity == n.end() || !(quantity->second > 0))
            return 0.0;
        auto amount = n.find(amountTag);
        return amount == n.end() ? 0.0 : amount->second / quantity->second;
    };
    using namespace ColumnTag;
    if (n.count(kPrice) || n.count(kQuantity))
        n[kPrice] = ratio(kAmount, kQuantity);
    if (n.count(kPreviousPrice) || n.count(kPreviousQuantity))
        n[kPreviousPrice] = ratio(kPreviousAmount, kPreviousQuantity);
    row.unchecked = row.pairCells.empty() ? 1 : 0;
}

// Each child's share of the children's total of its sign, as the report's completion makes it.
// Summary rows (negative kinds) neither count nor get a share.
void settleShares(Node::Children& rows) {
    using namespace ColumnTag;
    double positive = 0.0;
    double negative = 0.0;
    for (const auto& row : rows) {
        if (!row || row->kind < 0)
            continue;
        const auto amount = row->numberCells.find(kAmount);
        const double a = amount == row->numberCells.end() ? 0.0 : amount->second;
        if (a > 0)
            positive += a;
        if (a < 0)
            negative -= a;
    }
    for (const auto& row : rows) {
        if (!row || row->kind < 0)
            continue;
        const auto amount = row->numberCells.find(kAmount);
        const double a = amount == row->numberCells.end() ? 0.0 : amount->second;
        double share = 0.0;
        if (a < 0 && negative > 0)
            share = a / negative;
        if (a > 0 && positive > 0)
            share = a / positive;
        row->numberCells[kShare] = share;
    }
}

}  // namespace

std::string DisplayName(const Node& row) {
    return std::string(nameOf(row));
}

void SortRows(Node::Children& rows, SortOrder order, const TextCompare& compare) {
    const bool ascending = order == SortOrder::kAscending;
    // Names do not change during a sort: each is read once, and the rows are ordered by them.
    // The sort orders positions, the rows are moved only once it is done: a sort of a long list
    // gives way part-way (each comparison is a step, format/GiveWay.h), and a comparison that
    // throws leaves the positions in no order, never the rows.
    struct Keyed {
        std::string_view name;  // empty for no row
        size_t at;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    for (const auto& row : rows)
        keyed.push_back({row ? nameOf(*row) : std::string_view(), keyed.size()});
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        format::giveWayStep();
        const int c = compare(a.name, b.name);
        return ascending ? c < 0 : c > 0;
    });
    std::vector<Node::Ptr> held;
    held.reserve(rows.size());
    for (auto& row : rows) held.push_back(std::move(row));
    auto slot = rows.begin();
    for (const Keyed& k : keyed) *slot++ = std::move(held[k.at]);
}

void SortChildren(Node& row, SortOrder order, const TextCompare& compare) {
    RowWalk::postOrder(row, [&](Node& each) { SortRows(each.children, order, compare); });
}

void MergeSameNamedRows(Node& row, const TextCompare& compare) {
    auto& children = row.children;
    bool merged = false;
    for (auto absorbed = children.begin(); absorbed != children.end();) {
        Node* i = absorbed->get();
        auto survivor = children.end();
        if (i && i->kind != RowKind::kOverallBalance) {
            const std::string name(nameOf(*i));
            survivor = std::find_if(std::next(absorbed), children.end(), [&](const Node::Ptr& j) {
                return j && j->kind == i->kind && compare(nameOf(*j), name) == 0;
            });
        }
        if (survivor == children.end()) {
            ++absorbed;
            continue;
        }
        Node& j = **survivor;
        j.id = static_cast<int64_t>(crc64(nameOf(*i)));
        addCells(*i, j);
        j.numberCells.try_emplace(ColumnTag::kAmount, 0.0);
        settleMerged(j);
        merged = true;
        absorbed = children.erase(absorbed);
    }
    const bool withShares = std::any_of(children.begin(), children.end(), [](const Node::Ptr& c) {
        return c && c->numberCells.count(ColumnTag::kShare);
    });
    if (merged && withShares)
        settleShares(children);
}

void MergeSameNamedRowsByKey(Node& row, const TextKey& key) {
    auto& children = row.children;
    // Each row that may fold, in list order, with its key in one shared buffer and the next row
    // of its kind and key: no string, node or list per row or group beyond the buffer.
    struct Keyed {
        Node::Children::iterator at;
        int64_t kind;
        size_t hash;
        size_t offset;
        size_t length;
        int32_t next;  // -1: the last of its group
        bool first;    // the first of its group
    };
    std::vector<Keyed> rows;
    rows.reserve(children.size());
    std::string keys;
    for (auto it = children.begin(); it != children.end(); ++it) {
        const Node* i = it->get();
        if (!i || i->kind == RowKind::kOverallBalance)
            continue;
        const std::string folded = key(nameOf(*i));
        const size_t hash = std::hash<std::string_view>()(folded) ^
                            (static_cast<size_t>(i->kind) * 0x9E3779B97F4A7C15ull);
        rows.push_back({it, i->kind, hash, keys.size(), folded.size(), -1, false});
        keys += folded;
    }
    if (rows.size() < 2)
        return;
    auto keyOf = [&keys](const Keyed& k) {
        return std::string_view(keys).substr(k.offset, k.length);
    };
    // Open addressing at most half full; a slot holds the first and last row of one group.
    struct Slot {
        int32_t first = -1;
        int32_t last = -1;
    };
    size_t size = 16;
    while (size < 2 * rows.size()) size *= 2;
    std::vector<Slot> table(size);
    const size_t mask = size - 1;
    bool grouped = false;
    for (size_t n = 0; n < rows.size(); ++n) {
        Keyed& k = rows[n];
        for (size_t at = k.hash & mask;; at = (at + 1) & mask) {
            Slot& slot = table[at];
            if (slot.first < 0) {
                slot.first = slot.last = static_cast<int32_t>(n);
                k.first = true;
                break;
            }
            const Keyed& other = rows[static_cast<size_t>(slot.first)];
            if (other.hash == k.hash && other.kind == k.kind && keyOf(other) == keyOf(k)) {
                rows[static_cast<size_t>(slot.last)].next = static_cast<int32_t>(n);
                slot.last = static_cast<int32_t>(n);
                grouped = true;
                break;
            }
        }
    }
    if (!grouped)
        return;
    // Each group folds row by row into the next, in list order, as MergeSameNamedRows folds
    // them: the sums come out the same to the last bit. Only the last row's id and settling
    // are kept, so only those are made.
    for (const Keyed& head : rows) {
        if (!head.first || head.next < 0)
            continue;
        const Keyed* i = &head;
        while (i->next >= 0) {
            const Keyed* next = &rows[static_cast<size_t>(i->next)];
            const Node& from = **i->at;
            Node& into = **next->at;
            addCells(from, into);
            if (next->next < 0)
                into.id = static_cast<int64_t>(crc64(nameOf(from)));
            children.erase(i->at);
            i = next;
        }
        Node& j = **i->at;
        j.numberCells.try_emplace(ColumnTag::kAmount, 0.0);
        settleMerged(j);
    }
    const bool withShares = std::any_of(children.begin(), children.end(), [](const Node::Ptr& c) {
        return c && c->numberCells.count(ColumnTag::kShare);
    });
    if (withShares)
        settleShares(children);
}

}  // namespace moxel::RowCells
