#pragma once

// The node tree view over generated rows: sorting by the header, a filter box, in-place editing
// of the name, the date and the amount.

#include <QWidget>
#include <memory>

#include "kit/EditLink.h"
#include "rows/Node.h"

class QLineEdit;

namespace kit {
class NodeTreeView;
}

class TreePage : public QWidget {
    Q_OBJECT

  public:
    // With keys the view sorts by keys read once per row, else by comparing rows.
    TreePage(int rows, int groupSize, bool keys = true, QWidget* parent = nullptr);

    kit::NodeTreeView& view() { return *view_; }
    const std::shared_ptr<moxel::Node>& rows() const { return root_; }
    void showRows();

  private:
    std::unique_ptr<kit::EditLink> editorFor(moxel::Node& row, int column);

    kit::NodeTreeView* view_;
    QLineEdit* filter_;
    std::shared_ptr<moxel::Node> root_;
};
