#pragma once

// The operations on row trees (moxel::Node): the display texts of the visible columns, display
// names, sorting, merging, filtering, column comparison and lookup. They build or change only the
// caller's rows, never the model, and keep no state between calls.
//
// Threads: none of them locks. A caller that runs them on a worker thread over rows of a live
// store holds Storage::readLock() for the whole run (Fill, DisplayName and everything that calls
// it read entries and collections); the main thread may call them without it. They never write
// into entries or collections, so a shared lock is enough.
//
// Locale: text comparison and matching are passed in (the views pass a collator and an
// upper-casing matcher); numbers, money and dates go through Settings::IFormatter; raw values are
// written with std::to_chars, whatever the process locale.
//
// Every walk over a tree visits each row once and keeps no call per level: a tree whose
// children lists loop or share a row is walked to the end, and a deep tree cannot exhaust the
// stack.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "format/Parallelism.h"
#include "rows/ColumnTag.h"
#include "rows/Node.h"
#include "rows/ViewOptions.h"

namespace moxel {

class Accounts;
class Categories;
class CellMemory;
class CellWriter;
class Currencies;
class Settings;
class Storage;

namespace RowCells {

// The collections the cells are made from, handed over by the caller (the book's own). Each is
// required: a missing one is a wiring fault and Fill throws std::logic_error.
struct Collections {
    std::shared_ptr<Settings> settings;
    std::shared_ptr<Currencies> currencies;
    std::shared_ptr<Accounts> accounts;
    std::shared_ptr<Categories> categories;
};

// Negative when the first text sorts before the second, 0 when they count as equal, positive
// otherwise. Must be a strict weak ordering (a collator is; a case-insensitive byte order is).
using TextCompare = std::function<int(std::string_view first, std::string_view second)>;
// Whether a text cell matches: (filter text as the caller gave it, the cell's text).
using TextMatcher = std::function<bool(const std::string& filter, std::string_view cellText)>;

// --- Cells -----------------------------------------------------------------------------------

// What a fill writes: the texts of the visible columns, made from the store and its
// collections, amounts in the display currency (0: none, and no amount texts).
struct FillOptions {
    std::set<int> visibleTags;
    std::shared_ptr<Storage> storage;
    Collections collections;
    int64_t currencyId = 0;
};

// Fills rows one at a time, each as Fill fills it: for a builder that fills each row right after
// making it, while what it was made from is still at hand, instead of a later pass that reads
// it all again. `rows`: about how many it will fill, so that their cells take memory at once.
// REQUIRES: as for Fill; the options outlive the filler, which one thread uses. Throws
// std::logic_error when a collection is missing.
class RowFiller {
  public:
    RowFiller(const FillOptions& options, size_t rows);
    // A filler with the other's options, for another thread, reading the other's day texts; the
    // other fills nothing while this one is in use.
    RowFiller(const RowFiller& sharing, size_t rows);
    ~RowFiller();
    RowFiller(const RowFiller&) = delete;
    RowFiller& operator=(const RowFiller&) = delete;

    void fill(Node& row);
    // Formats the day texts of the period at once (nothing for a period of more than about
    // eleven years), for the fillers of a long list's ranges to share: each range of a list
    // grouped by category meets nearly every day of the period.
    void formatDays(int32_t firstDay, int32_t lastDay);

  private:
    const FillOptions& options_;
    std::unique_ptr<CellWriter> cells_;
    std::shared_ptr<CellMemory> memory_;
};

// Adds the text cells of the visible columns to the row and every row below it (children lists,
// hidden rows too) and copies each entry's favourite mark into its row. Each row's cells come from
// that row alone; a long list is filled on several threads, as the store's parallelism allows. A
// text cell is only added, never replaced, so a second Fill keeps the first one's texts. currencyId
// 0: the view has no display currency, and numeric cells get no amount texts. REQUIRES: the caller
// holds storage->readLock() when other threads may change the store; every collection is given
// (std::logic_error otherwise).
void Fill(Node& row, const std::set<int>& visibleTags, std::shared_ptr<Storage> storage,
          const Collections& collections, int64_t currencyId);

// The value printed with a printf-style format of one conversion ("%f", "%.2f", "%e", "%g", with
// an optional precision), without the process locale. Empty for a format it does not take.
std::string FormatDouble(std::string_view format, double value);

// Adds an entry text cell under the tag naming the classifier (a category, payee, family member,
// project or tag: all Category entries, stored or pending in an import): its name, id and icon.
// Nothing when there is no such classifier, it is removed, or the tag has a cell.
void SetClassifierCell(Node& row, int tag, int64_t classifierId, const Storage& storage,
                       const Categories& categories);
// The same; the name the category columns' callers know it by.
inline void SetCategoryCell(Node& row, int tag, int64_t categoryId, const Storage& storage,
                            const Categories& categories) {
    SetClassifierCell(row, tag, categoryId, storage, categories);
}

// --- Names and sorting -----------------------------------------------------------------------

// The name a row is shown, sorted and searched by: the entry's name (a transaction's or split's
// description) for rows of users, filter sets, categories, accounts, loans, budgets, currencies,
// transactions and splits, read afresh; the row's own name for every other row, and for such a
// row whose entry is missing or of another class.
std::string DisplayName(const Node& row);

// Stable sort of one children list by display name; rows of equal names keep their order in both
// directions.
void SortRows(Node::Children& rows, SortOrder order, const TextCompare& compare);
// SortRows on the children list of the row and of every row below it. The visible-children lists
// keep their order until the next ApplyFilter.
void SortChildren(Node& row, SortOrder order, const TextCompare& compare);

// Folds the direct children of the row whose display names compare equal into the later one:
// its id becomes the crc64 of the absorbed row's name, it gains the absorbed row's numeric and
// two-value cells, and the absorbed row leaves the list. Only rows of one kind fold, and never a
// total row (kind -6). A row that absorbed another gets its prices (404, 4) and its inactive flag
// computed again from its totals, and when the children carry shares (410) every child's share is
// computed again from the new totals.
void MergeSameNamedRows(Node& row, const TextCompare& compare);
// The same fold in one pass for a long list: `key` gives each name a text that is equal for two
// names exactly when the comparison of MergeSameNamedRows holds them equal (a case-folded form,
// say). The rows of one kind and key fold into the last of them, as there.
using TextKey = std::function<std::string(std::string_view name)>;
void MergeSameNamedRowsByKey(Node& row, const TextKey& key);

// --- Filtering, comparison and lookup --------------------------------------------------------

// Rebuilds the visible-children list of the row and of every row below it. A child passes when
// the filter text is empty and all rows are asked for; else, when its kind matches entryType (0:
// every kind; a split row, 23009, matches 2000): with favourites only and no favourite mark only
// when it keeps visible children, otherwise when the text is empty or the matcher accepts one of
// its text cells (a matching split row then shows all its members); failing that, when it keeps
// visible children or is a total row (-6). The row itself is not tested. A row met a second time
// (a loop or a shared row in the children lists) is shown only at its first place.
// A long list is matched on several threads (as parallelism allows): the matcher may be called
// on several threads at once. Under a read that may give way (format/GiveWay.h) it gives way
// part-way, leaving the visible lists part-made.
void ApplyFilter(Node& row, int64_t entryType, Favourites favouritesOnly,
                 const std::string& filterText, const TextMatcher& matcher,
                 const format::Parallelism& parallelism = {});

// Three-way comparison of two rows by a column (-1, 0, 1), as the list views' column sort asks
// it: rows of kind below -1 compare equal to every row, rows of kind -1 too except under the date;
// two numbers decide when both rows have one (0 when either is NaN); else the text cells decide
// (a missing one first), ties of equal texts by their entry ids. The rows are read only.
// It is no ordering over a list that holds such rows: sort with SortByColumn.
int Compare(const Node& first, const Node& second, int tag, const TextCompare& compare);

// How the profit-and-loss view compares the values of its period columns.
enum class PnlValues { kAbsolute, kSigned };

// The comparison of the profit-and-loss view. Rows of negative kinds compare equal to every row.
// Under the name column a row with a positive id sorts before a row with id 0, others by display
// name; under a period column the first values of the two-value cells decide (absolute values
// unless signed values are asked for), a missing cell being added to its row as (0, 0).
int ComparePnlRows(Node& first, Node& second, int tag, PnlValues values,
                   const TextCompare& compare);

// Stable sort of rows by a column with Compare's order. The rows Compare holds equal to every row
// (the kinds named there, and rows with NaN under the column) keep their slots; so does a row
// without a number under a column where other rows have numbers, which Compare would order by
// text against some rows and by number against others. Descending inverts the test, so rows that
// compare equal keep their order both ways.
void SortByColumn(std::vector<Node::Ptr>& rows, int tag, SortOrder order,
                  const TextCompare& compare);
// SortByColumn on the visible-children list of the row and of every row below it.
void SortVisibleByColumn(Node& row, int tag, SortOrder order, const TextCompare& compare);
// The same with ComparePnlRows' order. Rows of negative kinds, and rows whose value under a
// period column is NaN, keep their slots; under the name column a row with an id other than 0
// sorts before one with id 0.
void SortPnlRowsByColumn(std::vector<Node::Ptr>& rows, int tag, SortOrder order, PnlValues values,
                         const TextCompare& compare);

// The first row below the row (pre-order over the children lists) with the id; the row itself is
// not tested. Empty when none.
Node::Ptr FindById(const Node& row, int64_t id);
// The ids of the row and of every row below it whose kind is the type code.
std::set<int64_t> CollectIds(const Node& row, int64_t typeCode);
// Sets every row's parent link to the row whose children list holds it, walking from the root;
// a row met a second time keeps the link of its first place.
void LinkParents(Node& root);

}  // namespace RowCells
}  // namespace moxel
