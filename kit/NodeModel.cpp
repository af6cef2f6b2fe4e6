#include "kit/NodeModel.h"

#include <algorithm>

#include "kit/NodeDrag.h"

namespace kit {

NodeModel::NodeModel(QObject* parent) : QAbstractItemModel(parent) {
    columns_.beforeAdd_ = [this](int logical) { beginInsertColumns({}, logical, logical); };
    columns_.afterAdd_ = [this](int) { endInsertColumns(); };
    columns_.captionChanged_ = [this](int logical) {
        emit headerDataChanged(Qt::Horizontal, logical, logical);
    };
}

NodeModel::~NodeModel() = default;

void NodeModel::setRoot(std::shared_ptr<moxel::Node> root) {
    beginResetModel();
    root_ = std::move(root);
    place_.clear();
    built_.clear();
    ids_.clear();
    idsBuilt_ = false;
    checks_.clear();
    initialised_.clear();
    sorted_.clear();
    if (root_) ensureSlots(*root_);
    endResetModel();
}

moxel::Node* NodeModel::parentOf(const moxel::Node& row) const {
    return row.parent ? row.parent : root_.get();
}

void NodeModel::placeChildren(moxel::Node& parent) const {
    const auto& list = childrenOf(parent);
    moxel::Node* link = &parent == root_.get() ? nullptr : &parent;
    place_.reserve(place_.size() + list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        list[i]->parent = link;
        place_[list[i].get()] = static_cast<int>(i);
    }
}

const std::vector<moxel::Node::Ptr>& NodeModel::rowsOf(const moxel::Node& parent) const {
    ensureSlots(const_cast<moxel::Node&>(parent));
    return childrenOf(parent);
}

void NodeModel::ensureSlots(moxel::Node& parent) const {
    // Asked for on every index: a look-up, not an insertion, in the common case.
    if (built_.find(&parent) != built_.end()) return;
    built_.emplace(&parent, true);
    sortLevel(parent);
    placeChildren(parent);
    for (const auto& child : childrenOf(parent)) {
        RowInit init = initRow ? initRow(*child) : RowInit{};
        if (init.check) checks_[child.get()] = *init.check;
        if (init.expanded || init.selected || init.focused) initialised_.emplace_back(child.get(), init);
    }
}

std::vector<std::pair<moxel::Node*, RowInit>> NodeModel::takeInitialised() {
    return std::exchange(initialised_, {});
}

moxel::Node* NodeModel::parentNode(const QModelIndex& index) const {
    return static_cast<moxel::Node*>(index.internalPointer());
}

moxel::Node* NodeModel::row(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) return nullptr;
    const auto& list = childrenOf(*parentNode(index));
    return index.row() < static_cast<int>(list.size()) ? list[index.row()].get() : nullptr;
}

QModelIndex NodeModel::indexOf(const moxel::Node& row, int column) const {
    if (!root_ || &row == root_.get()) return {};
    moxel::Node* parent = parentOf(row);
    ensureSlots(*parent);
    auto it = place_.find(&row);
    if (it == place_.end()) return {};
    return createIndex(it->second, column, parent);
}

QModelIndex NodeModel::indexOfId(int64_t id) const {
    if (!root_) return {};
    if (!idsBuilt_) {
        // Every level, iteratively: trees can be as deep as a file's parent chains.
        std::vector<moxel::Node*> pending{root_.get()};
        while (!pending.empty()) {
            moxel::Node* node = pending.back();
            pending.pop_back();
            for (const auto& child : rowsOf(*node)) {
                ids_.emplace(child->id, child.get());
                if (!childrenOf(*child).empty()) pending.push_back(child.get());
            }
        }
        idsBuilt_ = true;
    }
    auto it = ids_.find(id);
    return it == ids_.end() ? QModelIndex() : indexOf(*it->second);
}

void NodeModel::sortLevel(moxel::Node& parent) const {
    if (!order_ || childrenOf(parent).size() < 2) return;
    uint64_t& generation = sorted_[&parent];
    if (generation == orderGeneration_) return;
    generation = orderGeneration_;
    const int tag = order_->tag;
    const bool ascending = order_->order == Qt::AscendingOrder;
    const RowOrder& rows = order_->rows;
    auto& list = parent.visibleChildren;
    std::vector<size_t> places;
    std::vector<moxel::Node::Ptr> movable;
    places.reserve(list.size());
    movable.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        if (rows.pinned && rows.pinned(*list[i], tag)) continue;
        places.push_back(i);
        movable.push_back(list[i]);
    }
    if (rows.key) {
        // Keys read once, then sorted where they lie together: long lists stay fast.
        struct Keyed {
            RowOrder::Key key;
            size_t at;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(movable.size());
        for (size_t i = 0; i < movable.size(); ++i) keyed.push_back({rows.key(*movable[i], tag), i});
        auto less = [](const RowOrder::Key& a, const RowOrder::Key& b) {
            if (a.number != b.number) return a.number < b.number;
            if (const int c = a.text.compare(b.text); c != 0) return c < 0;
            return a.tie < b.tie;
        };
        std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
            return ascending ? less(a.key, b.key) : less(b.key, a.key);
        });
        for (size_t i = 0; i < places.size(); ++i) list[places[i]] = movable[keyed[i].at];
    } else if (rows.compare) {
        std::stable_sort(movable.begin(), movable.end(), [&](const moxel::Node::Ptr& a, const moxel::Node::Ptr& b) {
            return ascending ? rows.compare(*a, *b, tag) < 0 : rows.compare(*b, *a, tag) < 0;
        });
        for (size_t i = 0; i < places.size(); ++i) list[places[i]] = std::move(movable[i]);
    }
}

void NodeModel::sortBy(int tag, Qt::SortOrder order, const RowOrder& rowOrder) {
    if (!rowOrder.compare && !rowOrder.key) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::pair<moxel::Node*, int>> held;
    held.reserve(before.size());
    for (const auto& index : before) held.emplace_back(row(index), index.column());

    order_ = Order{tag, order, rowOrder};
    ++orderGeneration_;
    // The levels already shown now; the others when they are first met.
    std::vector<moxel::Node*> levels;
    levels.reserve(built_.size());
    for (const auto& [node, yes] : built_) levels.push_back(const_cast<moxel::Node*>(node));
    for (moxel::Node* node : levels) {
        sortLevel(*node);
        placeChildren(*node);
    }

    QModelIndexList after;
    after.reserve(before.size());
    for (const auto& [node, column] : held) after.push_back(node ? indexOf(*node, column) : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void NodeModel::clearOrder() { order_.reset(); }

QModelIndex NodeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!root_ || row < 0 || column < 0 || column >= columns_.count()) return {};
    moxel::Node* node = parent.isValid() ? this->row(parent) : root_.get();
    if (!node || row >= static_cast<int>(childrenOf(*node).size())) return {};
    ensureSlots(*node);
    return createIndex(row, column, node);
}

QModelIndex NodeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    moxel::Node* node = parentNode(child);
    if (node == root_.get()) return {};
    return indexOf(*node);
}

int NodeModel::rowCount(const QModelIndex& parent) const {
    if (!root_) return 0;
    if (!parent.isValid()) return static_cast<int>(childrenOf(*root_).size());
    if (parent.column() > 0) return 0;
    moxel::Node* node = row(parent);
    return node ? static_cast<int>(childrenOf(*node).size()) : 0;
}

int NodeModel::columnCount(const QModelIndex&) const { return columns_.count(); }

QVariant NodeModel::displayText(const moxel::Node& row, int column) const {
    auto it = row.textCells.find(columns_.tagOf(column));
    return it == row.textCells.end() ? QString() : QString::fromUtf8(it->second.text);
}

QVariant NodeModel::checkState(const moxel::Node& row, int column) const {
    if (column != 0) return {};
    auto it = checks_.find(&row);
    return it == checks_.end() ? QVariant() : QVariant(static_cast<int>(it->second));
}

QVariant NodeModel::data(const QModelIndex& index, int role) const {
    moxel::Node* node = row(index);
    if (!node) return {};
    switch (role) {
        case Qt::DisplayRole: return displayText(*node, index.column());
        case Qt::ToolTipRole:
            return hint ? QVariant(hint(*node, columns_.tagOf(index.column()))) : QVariant();
        case Qt::CheckStateRole: return checkState(*node, index.column());
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(columns_.at(index.column()).align);
        default: return {};
    }
}

bool NodeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    moxel::Node* node = row(index);
    if (!node || role != Qt::CheckStateRole || index.column() != 0) return false;
    auto it = checks_.find(node);
    if (it == checks_.end()) return false;
    it->second = static_cast<Qt::CheckState>(value.toInt());
    emit dataChanged(index, index, {Qt::CheckStateRole});
    if (checked) checked(*node, it->second == Qt::Checked);
    return true;
}

QVariant NodeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_.count()) return {};
    if (role == Qt::DisplayRole) return columns_.at(section).caption;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(columns_.at(section).align);
    return {};
}

Qt::ItemFlags NodeModel::flags(const QModelIndex& index) const {
    moxel::Node* node = row(index);
    if (!node) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
                      Qt::ItemIsDropEnabled;
    if (index.column() == 0 && checks_.count(node)) f |= Qt::ItemIsUserCheckable;
    return f;
}

Qt::DropActions NodeModel::supportedDropActions() const { return Qt::MoveAction | Qt::CopyAction; }

QStringList NodeModel::mimeTypes() const { return {kRowsMimeType}; }

}  // namespace kit
