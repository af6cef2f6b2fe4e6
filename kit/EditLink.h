#pragma once

// An in-place editor of one cell of a NodeTreeView. The view hosts it: it asks the frame's
// createEditor hook for a link, has it build its (hidden) editor, places and shows it, runs the
// editor key table and ends the edit by end() or cancel(). A link edits exactly one cell; moving
// to another cell makes a new link. The view frees a link only after the event that ended it
// has been handled, never inside the link's own handlers.

#include <QPointer>
#include <QRect>
#include <QWidget>

#include "rows/Node.h"

class QKeyEvent;

namespace kit {

class NodeTreeView;

class EditLink {
  public:
    virtual ~EditLink();

    // Builds the editor control with the view's viewport as parent, filled with the starting
    // value and hidden. The view has set tree(), row() and column() before.
    virtual QWidget* prepare(NodeTreeView& tree, moxel::Node& row, int column) = 0;
    // Places the editor over the cell, to the cell's right edge; a positive editorHeight smaller
    // than the cell trims its bottom.
    virtual void setBounds(QRect cell);
    // Shows the editor and gives it the focus.
    virtual void begin();
    // Reads the value and hands it to the owner's commit callback. False refuses the value: the
    // edit stays open (the link shows why, for example by marking the text).
    virtual bool end() = 0;
    // Ends without a commit.
    virtual void cancel() {}
    // Whether the value differs from the starting one; false before prepare.
    virtual bool isModified() const = 0;
    // A key press in the editor before the key table sees it; true consumes it.
    virtual bool keyPressed(QKeyEvent&) { return false; }
    // A key released in the editor that the key table left alone (Down opens a picker).
    virtual void keyReleased(QKeyEvent&) {}

    NodeTreeView* tree() const { return tree_; }
    moxel::Node* row() const { return row_; }
    int column() const { return column_; }
    QWidget* editor() const { return editor_; }

    int editorHeight = 0;
    // Enter moves on to the next visible column after its commit.
    bool advanceOnEnter = false;

  private:
    friend class NodeTreeView;
    NodeTreeView* tree_ = nullptr;
    moxel::Node* row_ = nullptr;
    int column_ = -1;
    QPointer<QWidget> editor_;
};

}  // namespace kit
