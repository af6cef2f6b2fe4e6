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
#include "kit/LazyOrder.h"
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
    // sorted when they are first shown or walked. A long list sorted by comparing rows (no
    // key) is sorted only as far as its rows are asked for, by index or place; rowsOf and
    // indexOfId put it in order whole.
    // `number`, when given, speaks for rowOrder's compare where both rows have numbers.
    void sortBy(int tag, Qt::SortOrder order, const RowOrder& rowOrder, RowNumber number = {});
    void clearOrder();

    // The order the model keeps, taken on the window thread for a worker that builds the next
    // rows (see presort); none while the model keeps the rows' own order.
    struct Sorting {
        int tag;
        Qt::SortOrder order;
        RowOrder rows;
        RowNumber number;
        uint64_t generation;     // of the model's orders, when it was taken
        const NodeModel* model;  // whose order it is
    };
    std::optional<Sorting> sorting() const;
    // Puts each long list of a tree in the order `sorting` gives where one pass over the rows'
    // numbers finds it in that order or its reverse (as the model does on first meeting a list),
    // and notes those lists: the model that shows this root next, in that same order, takes
    // them as they are instead of reading every row's number again on the window thread. For a
    // worker that built the tree, on any thread, while no other touches the tree.
    static void presort(const std::shared_ptr<moxel::Node>& root, const Sorting& sorting);
    // The notes of presort hold for the levels met while the root is first laid out: later a
    // list may change under the model (an edit in place), and is sorted as usual.
    void forgetPresorted() { presorted_.reset(); }
    // What presort notes of a root (opaque).
    struct Presorted;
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

    // Hooks the view sets: the first meeting with a row, its hint, whether its check box may be
    // flipped (unset: every box), a flip of its check box.
    std::function<RowInit(moxel::Node&)> initRow;
    std::function<QString(moxel::Node&, int tag)> hint;
    std::function<bool(moxel::Node&)> canCheck;
    std::function<void(moxel::Node&, bool checked)> checked;
    // Rows met since the last take, with what initRow said of them.
    std::vector<std::pair<moxel::Node*, RowInit>> takeInitialised();

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;

  private:
    struct Order {
        int tag;
        Qt::SortOrder order;
        RowOrder rows;
        RowNumber number;
    };
    // A sort of a long list by comparing rows, worked out only as far as rows are asked for
    // (LazyOrder): the list keeps its order meanwhile. The free places are those of the rows
    // that are not pinned; the order ranks them.
    struct Pending {
        std::vector<Order> criteria;  // the newest first; each older one breaks its ties
        // Per criterion, each free row's number (by rank) when every free row has one; empty
        // where compare decides.
        std::vector<std::vector<double>> numbers;
        std::vector<int> freePlaces;  // ascending
        std::vector<int> freeRank;    // place -> its rank among the free places; -1 when pinned
        std::unique_ptr<LazyOrder> order;
        // How many free rows have rows of their own (-1 until counted): when none or all do, a
        // view's layout, which asks every row, learns it without working the order out.
        int freeParents = -1;
    };
    // A parent whose rows the model has met. An index points at the level of its parent.
    struct Level {
        moxel::Node* node;
        Level* up;              // the parent's own level; null for the root
        int row;                // the parent's place in up's list
        uint64_t sortedIn = 0;  // the order generation the list was last sorted in
        // Each row's index in the list, made when first asked for: long lists cost nothing
        // until then.
        std::unordered_map<const moxel::Node*, int> places;
        bool placed = false;
        // Whether each row of the list has rows of its own, read once: a view asks for every
        // row on every layout, and the rows lie all over memory.
        std::vector<uint8_t> parents;
        // Each row's check box, in the list's order: 0 for none, else its state + 1; empty when
        // no row of the list has one.
        std::vector<uint8_t> checks;
        std::unique_ptr<Pending> pending;
    };

    Level* levelOf(const QModelIndex& index) const {
        return static_cast<Level*>(index.internalPointer());
    }
    // The level of a parent met at `row` of `up`; made (its rows met) on first use.
    Level* enter(moxel::Node& parent, Level* up, int row) const;
    // The level of any parent, entering the chain from the root down.
    Level* levelFor(moxel::Node& parent) const;
    int placeOf(Level& level, const moxel::Node& row) const;
    // The index in the level's list of the row shown at the place.
    int sourceOf(Level& level, int place) const;
    // Sorts the level's list when the order changed: at once, or as a pending sort.
    void sortLevel(Level& level) const;
    // Sorts a list that its builder gave in the order asked, or in its reverse, by one pass
    // over the rows' numbers instead of comparing them (a register comes by date); false when
    // the numbered rows are in neither order, or the rows without a number do not all sort
    // before them or all after them.
    bool sortedByRuns(Level& level, const std::vector<int>& places) const;
    // As sortedByRuns, over any list: the places to take the rows from (empty when the list is
    // in order already), or none.
    static std::optional<std::vector<int>> orderByRuns(const std::vector<moxel::Node::Ptr>& list,
                                                       const std::vector<int>& places,
                                                       const Order& order);
    // The places of the list's rows that the order does not pin.
    static std::vector<int> freePlacesOf(const std::vector<moxel::Node::Ptr>& list,
                                         const Order& order);
    // Whether presort put the level's list in the model's order; marks it sorted then.
    bool takenPresorted(Level& level) const;
    // Carries a pending sort out in full and puts the list in its order.
    void settle(Level& level) const;
    // Puts the row that was at from[i] of the level's list at place i.
    void reorder(Level& level, const std::vector<int>& from) const;
    QVariant displayText(const moxel::Node& row, int column) const;
    // The check box of the row at the index, null when it has none.
    uint8_t* checkOf(const QModelIndex& index) const;

    std::shared_ptr<moxel::Node> root_;
    ColumnSet columns_;
    mutable std::unordered_map<const moxel::Node*, std::unique_ptr<Level>> levels_;
    mutable Level* rootLevel_ = nullptr;
    // The level entered last: a view's layout asks for each row of a long list by its parent,
    // which would otherwise be looked up in levels_ once per row.
    mutable const moxel::Node* lastEntered_ = nullptr;
    mutable Level* lastEnteredLevel_ = nullptr;
    mutable std::unordered_map<int64_t, moxel::Node*> ids_;
    mutable bool idsBuilt_ = false;
    mutable std::vector<std::pair<moxel::Node*, RowInit>> initialised_;
    std::optional<Order> order_;
    uint64_t orderGeneration_ = 0;
    // What presort noted of the root shown, until the view has laid it out.
    std::shared_ptr<const Presorted> presorted_;
};

}  // namespace kit
