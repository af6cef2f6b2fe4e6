#pragma once

#include <QString>
#include <Qt>
#include <functional>
#include <set>
#include <vector>

namespace kit {

// One column of a node tree view: the tag is the field id whose cells it shows.
struct ColumnSpec {
    int tag = 0;
    QString caption;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    int minWidth = 0;
    bool visible = true;
};

// The columns of a view. A column's logical index is its creation order, which is also the
// order of an export; where it shows and whether it shows is the header's business, mirrored in
// `visible` by the view.
class ColumnSet {
  public:
    // Returns the new column's logical index.
    int add(ColumnSpec column);
    int count() const { return static_cast<int>(columns_.size()); }
    const ColumnSpec& at(int logical) const { return columns_.at(logical); }
    int tagOf(int logical) const;  // -1 for no column
    int logicalOf(int tag) const;  // -1 for no column
    void setCaption(int tag, const QString& caption);
    std::set<int> visibleTags() const;

  private:
    friend class NodeModel;
    friend class NodeTreeView;
    friend class ColumnState;
    std::vector<ColumnSpec> columns_;
    // Set by the model that shows the columns, to announce new columns and captions.
    std::function<void(int logical)> beforeAdd_, afterAdd_, captionChanged_;
};

}  // namespace kit
