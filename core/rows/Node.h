#pragma once

// The one row type of every list and report of the program. A row is a plain record: the code
// that builds a tree sets its fields directly, the cell filling adds display texts, the filters
// fill the visible-children lists and the views draw them.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rows/CompactText.h"
#include "rows/ListMemory.h"
#include "rows/NodeCells.h"
#include "rows/OutOfLineCells.h"
#include "store/Storage.h"

namespace moxel {

// Kinds of rows that stand for no entry and that more than one builder uses.
namespace RowKind {
constexpr int64_t kRoot = 0;
constexpr int64_t kDateGroup = -1;
constexpr int64_t kIncomeGroup = -2;
constexpr int64_t kExpensesGroup = -3;
constexpr int64_t kTransfersGroup = -4;
constexpr int64_t kIncomeAndExpensesGroup = -5;
constexpr int64_t kTotalRow = -6;  // the register's total; the accounts' "Overall balance"
constexpr int64_t kOverallBalance = -6;
constexpr int64_t kAwaitingApprovalGroup = -9;
constexpr int64_t kGroup = 3;  // a description group in a register
}  // namespace RowKind

// What a view draws in one column of a row. A long list holds some ten a row, so the kind rides
// in the text's mark bits and the entry an entry cell names in its text's block (a named text,
// shared by every row that names that entry): 16 bytes a cell.
struct TextCell {
    enum Kind : uint8_t {
        kPlain = 0,
        kEntry = 1,  // the name of an entry: drawn after that entry's icon
    };

    TextCell() = default;
    // A cell naming no entry (0, 0) keeps the text as given (a share of the entry's description,
    // say); any other is held as a named text of its own.
    TextCell(uint8_t kind, int64_t entryId, int64_t icon, CompactText text)
        : text(entryId == 0 && icon == 0 ? std::move(text)
                                         : CompactText::naming(text.view(), entryId, icon)) {
        this->text.setMark(kind);
    }
    // The text names its entry already (CompactText::naming), or none: the cell shares it.
    TextCell(uint8_t kind, CompactText text) : text(std::move(text)) { this->text.setMark(kind); }
    TextCell(const TextCell&) = default;
    TextCell(TextCell&&) noexcept = default;
    // The text's own assignment keeps the target's mark and entry; a cell's takes the other's.
    TextCell& operator=(const TextCell& other) noexcept {
        text.takeWhole(other.text);
        return *this;
    }
    TextCell& operator=(TextCell&& other) noexcept {
        text.takeWhole(other.text);
        return *this;
    }

    uint8_t kind() const { return text.mark(); }
    // The entry named, in an entry text cell; ties of equal texts sort by it. 0 for none.
    int64_t entryId() const { return text.entryId(); }
    // That entry's icon value (its field 6007).
    int64_t icon() const { return text.entryIcon(); }

    CompactText text;  // UTF-8; in an entry cell, named with its entry
};

static_assert(sizeof(TextCell) == 16);

class Node {
  public:
    using Ptr = std::shared_ptr<Node>;
    // A list of rows, its links taken as a long list's are (see ListMemory).
    using Children = std::list<Ptr, ListLinkAllocator<Ptr>>;

    // A row of a kind of the builder's own (0 for the root of a tree) or of an entry type.
    Node(int64_t kind, int64_t id);
    // A row for an entry: its type code and id; the row keeps a share of the entry. An empty
    // pointer gives a row (0, 0).
    explicit Node(const std::shared_ptr<Storage::Entry>& entry);
    // Frees the rows below one by one, not by a call per level: a tree can be as deep as the
    // parent chains read from a file.
    ~Node();
    Node(const Node&) = default;
    Node& operator=(const Node&) = default;

    // An entry type code, or a row kind for a row that stands for no entry.
    int64_t kind;
    int64_t id;
    // The row's own caption; the display name of rows whose entry supplies none.
    std::string name;
    // The first flag byte: set on a row that does not count where it stands (a revoked version
    // in the action log, a row left unticked in the reconciliation list or the report chart).
    uint8_t unchecked = 0;
    // The favourite mark of the row's entry.
    uint8_t favorite = 0;
    // What a transaction row's builder noted of its transaction when it made the row (whether
    // it did, the status, whether the transaction is an occurrence of a schedule): a long
    // register shows its check boxes from the rows alone instead of reading every transaction
    // again. As the row's cells, they hold what the row was made from.
    bool stateNoted = false;
    bool occurrence = false;
    uint8_t status = 0;
    // The row's parent, as far as a list view has linked it. Never owns it: trees have no
    // ownership cycles.
    Node* parent = nullptr;
    std::shared_ptr<Storage::Entry> entry;

    // Cells by column tag (the field id of the value shown), walked in ascending tag order.
    // A tag may hold a number, a pair and a text at the same time. Adding a cell may move the
    // others (see NodeCells).
    NodeCells<double> numberCells;
    // One per report period column; out of line, as a register's rows fill none.
    OutOfLineCells<std::pair<double, double>> pairCells;
    NodeCells<TextCell> textCells;

    // Owned; in the order the builder (or a sort) gave them.
    Children children;
    // The children that passed the last filter, in children order; empty until a filter ran.
    std::vector<Ptr> visibleChildren;
};

}  // namespace moxel
