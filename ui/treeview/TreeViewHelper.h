#pragma once

// In-place editing of the lists' cells as changes of the model: whether a cell may be edited,
// which editor serves it with which starting value, and the write of a committed value back to
// its entry as one undoable edit. The row's cells are the hand-over: a commit stores the value
// in the row, ApplyEdit reads it back from there.

#include <QString>
#include <memory>
#include <optional>
#include <set>

#include "kit/EditLink.h"
#include "rows/Node.h"

class TDocument;

namespace kit {
class NodeTreeView;
}

class TTreeViewHelper {
  public:
    // Picks the editor of the cell (TakeLink hands it to the tree). The frame keeps the helper
    // until its next one: the editor's commits call it. The document is held weakly, so a commit
    // after the document was closed does nothing.
    TTreeViewHelper(const std::shared_ptr<TDocument>& document, kit::NodeTreeView& tree,
                    moxel::Node& node, int column);
    std::unique_ptr<kit::EditLink> TakeLink() { return std::move(link_); }

    // Whether the cell may be edited: its kind and column allow it and the model would take the
    // change (the user may edit the entry, reconciliation does not lock it, the books are not
    // read-only).
    static bool CanEdit(const std::shared_ptr<TDocument>& document, moxel::Node& node, int tag);
    // Whether the books would take a change of the row's entry from the current user: rights, a
    // read-only book, a locked (reconciled) transaction.
    static bool TakesChange(const std::shared_ptr<TDocument>& document, const moxel::Node& node);
    // Empties `ids`, then adds the id of every selected row, in tree order.
    static void GetSelectedIds(const kit::NodeTreeView& tree, std::set<int64_t>& ids);
    static bool SelectionHasReconciled(const kit::NodeTreeView& tree);

    // Commit handlers: the value goes into the row's cell, then ApplyEdit.
    void OnTextEdited(moxel::Node& node, int column, const QString& text);
    void OnSwitchEdited(moxel::Node& node, int column, bool on);
    void OnAmountEdited(moxel::Node& node, int column, const QString& text, double value);
    void OnDateTimeEdited(moxel::Node& node, int column, double dateTime);
    // A chosen entry (a picker's commit): flag byte 1, its id, its icon and its name.
    void OnEntryEdited(moxel::Node& node, int column, int64_t id, int64_t icon,
                       const std::string& name);

    // Writes the row's cell for the tag back to its entry as one edit action, then exports the
    // change and posts notification 1. False when there is no document or the model refused
    // the change; then nothing is left behind, not even an empty undo step.
    bool ApplyEdit(moxel::Node& row, int tag);

  private:
    struct SavedCell {
        std::optional<moxel::TextCell> text;
        std::optional<double> number;
    };
    void CreateEditor(moxel::Node& node, int column);
    int TagOf(int column) const;
    SavedCell Save(const moxel::Node& row, int tag) const;
    // ApplyEdit; on a refusal the row shows the stored value again and the user reads why.
    void Commit(moxel::Node& row, int tag, const SavedCell& before);

    kit::NodeTreeView& tree_;
    std::weak_ptr<TDocument> document_;
    std::unique_ptr<kit::EditLink> link_;
    // The amount editor shows this cell with its sign turned (a borrowed loan's amounts).
    bool invertedSign_ = false;
};
