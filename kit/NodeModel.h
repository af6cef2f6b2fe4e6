#pragma once

// The item model of a node tree view: an adapter over the rows' visible-children lists. It owns
// no rows (the frame's root does) and copies none; an index points at its parent row and its
// place in that parent's list. Main thread only.

#include <QAbstractItemModel>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kit/ColumnSet.h"
#include "kit/TreeTypes.h"

namespace kit {

class NodeModel : public QAbstractItemModel {
    Q_OBJECT

  public:
    explicit NodeModel(QObject* parent = nullptr);
    ~NodeModel() override;

    // A reset. A parent's child slots (their parent links and places) are built the first time
    // an index below it is asked for; each row meets `initRow` then.
    void setRoot(std::shared_ptr<moxel::Node> root);
    const std::shared_ptr<moxel::Node>& root() const { return root_; }
    moxel::Node* row(const QModelIndex& index) const;
    QModelIndex indexOf(const moxel::Node& row, int column = 0) const;
    // The first row with this id, by an id map that the first call builds over every level.
    QModelIndex indexOfId(int64_t id) const;
    // Stable, on every level; pinned rows keep their places. Emits layoutChanged. The order
    // holds for later roots too, until clearOrder. Levels nobody has looked into yet are
    // sorted when they are first shown or walked.
    void sortBy(int tag, Qt::SortOrder order, const RowOrder& rowOrder);
    void clearOrder();
    // The parent's rows in the model's order (sorted first where that is due).
    const std::vector<moxel::Node::Ptr>& rowsOf(const moxel::Node& parent) const;

    ColumnSet& columns() { return columns_; }
    const ColumnSet& columns() const { return columns_; }
    // The parent's list in the model's order: its visible children.
    static const std::vector<moxel::Node::Ptr>& childrenOf(const moxel::Node& parent) {
        return parent.visibleChildren;
    }
    // The parent as the model sees it (the root for top-level rows, whose link stays empty).
    moxel::Node* parentOf(const moxel::Node& row) const;

    // Hooks the view sets: the first meeting with a row, its hint, a flip of its check box.
    std::function<RowInit(moxel::Node&)> initRow;
    std::function<QString(moxel::Node&, int tag)> hint;
    std::function<void(moxel::Node&, bool checked)> checked;
    // Rows met since the last take, with what initRow said of them.
    std::vector<std::pair<moxel::Node*, RowInit>> takeInitialised();

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;

  private:
    moxel::Node* parentNode(const QModelIndex& index) const;
    void ensureSlots(moxel::Node& parent) const;
    void placeChildren(moxel::Node& parent) const;
    void sortLevel(moxel::Node& parent) const;
    QVariant displayText(const moxel::Node& row, int column) const;
    QVariant checkState(const moxel::Node& row, int column) const;

    std::shared_ptr<moxel::Node> root_;
    ColumnSet columns_;
    // Each built row's place in its parent's list; a parent is built when its first child is.
    mutable std::unordered_map<const moxel::Node*, int> place_;
    mutable std::unordered_map<const moxel::Node*, bool> built_;
    mutable std::unordered_map<int64_t, moxel::Node*> ids_;
    mutable bool idsBuilt_ = false;
    mutable std::unordered_map<const moxel::Node*, Qt::CheckState> checks_;
    mutable std::vector<std::pair<moxel::Node*, RowInit>> initialised_;
    struct Order {
        int tag;
        Qt::SortOrder order;
        RowOrder rows;
    };
    std::optional<Order> order_;
    uint64_t orderGeneration_ = 0;
    // The order generation each level was last sorted in.
    mutable std::unordered_map<const moxel::Node*, uint64_t> sorted_;
};

}  // namespace kit
