#include "kit/ColumnFit.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionHeader>
#include <algorithm>
#include <vector>

#include "kit/NodeTreeView.h"
#include "kit/TextRecorder.h"

namespace kit {

namespace {

// The width a section needs for its caption, with room for the sort mark.
int captionWidth(const QHeaderView& header, const QString& caption) {
    QStyleOptionHeader option;
    option.initFrom(&header);
    option.text = caption;
    option.fontMetrics = header.fontMetrics();
    option.sortIndicator = QStyleOptionHeader::SortDown;
    return header.style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), &header)
        .width();
}

// Fits a view's columns again when its font changes (a font size chosen in the settings), as
// they were last fitted: a fit holds only for the font it measured.
class FitInNewFont : public QObject {
  public:
    FitInNewFont(NodeTreeView& view, int flexibleTag, int rows, Narrowing narrowing)
        : QObject(&view), view_(&view), flexibleTag_(flexibleTag), rows_(rows),
          narrowing_(narrowing) {
        setObjectName(QStringLiteral("kit_fit_in_new_font"));
        view.installEventFilter(this);
    }

    void remember(int flexibleTag, int rows, Narrowing narrowing) {
        flexibleTag_ = flexibleTag;
        rows_ = rows;
        narrowing_ = narrowing;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // After the view and its header have taken the new font.
        if (watched == view_ && event->type() == QEvent::FontChange)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (view_)
                        fitColumnsToContents(*view_, flexibleTag_, rows_, narrowing_);
                },
                Qt::QueuedConnection);
        return false;
    }

  private:
    QPointer<NodeTreeView> view_;
    int flexibleTag_;
    int rows_;
    Narrowing narrowing_;
};

}  // namespace

std::vector<int> contentWidths(NodeTreeView& view, int rows) {
    QHeaderView* header = view.header();
    const ColumnSet& columns = view.columns();
    const int count = header->count();
    std::vector<int> needed(static_cast<size_t>(count), 0);
    if (!header->isHidden())
        for (int logical = 0; logical < count; ++logical)
            if (!header->isSectionHidden(logical))
                needed[static_cast<size_t>(logical)] =
                    captionWidth(*header, columns.at(logical).caption);

    // The cells as the view's painting draws them, in a cell far wider than any text, with the
    // margins the view's cells keep around their text.
    constexpr int kWide = 4000;
    const int rowHeight =
        view.defaultRowHeight() > 0 ? view.defaultRowHeight() : view.fontMetrics().height() + 6;
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    const QRect cell(0, 0, kWide, rowHeight);
    const QRect text = cell.adjusted(margin, 0, -margin, 0);
    TextRecorder extents(QSize(kWide, rowHeight));
    const NodeModel& model = view.nodes();
    const int mainColumn = view.treePosition() < 0 ? 0 : view.treePosition();
    std::vector<std::pair<QModelIndex, int>> pending;  // index, depth
    for (int i = model.rowCount() - 1; i >= 0; --i) pending.emplace_back(model.index(i, 0), 0);
    int looked = 0;
    while (!pending.empty() && looked < rows) {
        const auto [index, depth] = pending.back();
        pending.pop_back();
        moxel::Node* row = model.row(index);
        if (!row)
            continue;
        ++looked;
        for (int logical = 0; logical < count; ++logical) {
            if (header->isSectionHidden(logical))
                continue;
            int width = 0;
            if (view.hooks().paintCell) {
                extents.clear();
                QPainter p(&extents);
                p.setFont(view.font());
                CellPaint paint{p, *row, columns.tagOf(logical), columns.at(logical).align, cell,
                                text, false};
                view.hooks().paintCell(paint);
                p.end();
                // Each text keeps to the side of the cell it was drawn nearer to: the cell takes
                // the widest on the left and the widest on the right side by side.
                double fromLeft = 0;
                double fromRight = 0;
                for (const TextRecorder::Text& drawn : extents.texts()) {
                    if (drawn.text.trimmed().isEmpty())
                        continue;
                    const double left = drawn.drawn.left() - text.left();
                    const double right = text.right() - drawn.drawn.right();
                    if (left <= right)
                        fromLeft = std::max(fromLeft, drawn.drawn.right() - text.left());
                    else
                        fromRight = std::max(fromRight, text.right() - drawn.drawn.left());
                }
                if (fromLeft + fromRight > 0)
                    width = static_cast<int>(fromLeft + fromRight) + 1 + 4 * margin +
                            (fromLeft > 0 && fromRight > 0 ? 2 * margin : 0);
            } else {
                const QString shown =
                    model.index(index.row(), logical, index.parent()).data().toString();
                if (!shown.isEmpty())
                    width = view.fontMetrics().horizontalAdvance(shown) + 4 * margin;
            }
            // A check box stands before the text.
            if (width > 0 && model.index(index.row(), logical, index.parent())
                                 .data(Qt::CheckStateRole)
                                 .isValid())
                width += view.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &view) +
                         2 * margin;
            // In the tree's column the text starts after the row's indentation and branch.
            if (width > 0 && logical == mainColumn)
                width += std::max(0, view.visualRect(model.index(index.row(), logical,
                                                                 index.parent()))
                                             .left() -
                                         view.columnViewportPosition(logical));
            needed[static_cast<size_t>(logical)] =
                std::max(needed[static_cast<size_t>(logical)], width);
        }
        if (view.isExpanded(index))
            for (int i = model.rowCount(index) - 1; i >= 0; --i)
                pending.emplace_back(model.index(i, 0, index), depth + 1);
    }
    return needed;
}

void fitColumnsToContents(NodeTreeView& view, int flexibleTag, int rows, Narrowing narrowing) {
    if (auto* again = view.findChild<FitInNewFont*>(QStringLiteral("kit_fit_in_new_font"),
                                                    Qt::FindDirectChildrenOnly))
        again->remember(flexibleTag, rows, narrowing);
    else
        new FitInNewFont(view, flexibleTag, rows, narrowing);
    QHeaderView* header = view.header();
    const int count = header->count();
    const std::vector<int> needed = contentWidths(view, rows);
    // A stretched last column takes the room the others leave.
    int stretched = -1;
    if (header->stretchLastSection())
        for (int visual = count - 1; visual >= 0 && stretched < 0; --visual)
            if (!header->isSectionHidden(header->logicalIndex(visual)))
                stretched = header->logicalIndex(visual);
    for (int logical = 0; logical < count; ++logical)
        if (logical != stretched && !header->isSectionHidden(logical) &&
            header->sectionSize(logical) < needed[static_cast<size_t>(logical)])
            header->resizeSection(logical, needed[static_cast<size_t>(logical)]);
    // Beyond the view's width (a stretched last column keeping a quarter of it), the columns
    // wider than they need give back their spare room first, then the flexible column.
    const auto overflow = [&] {
        int used = 0;
        for (int logical = 0; logical < count; ++logical)
            if (logical != stretched && !header->isSectionHidden(logical))
                used += header->sectionSize(logical);
        const int width = view.viewport()->width();
        return used + (stretched >= 0 ? width / 4 : 0) - width;
    };
    // Only a view laid out on screen knows the room it has.
    if (narrowing == Narrowing::kNone || !view.isVisible())
        return;
    for (int logical = 0; logical < count && overflow() > 0; ++logical) {
        if (logical == stretched || header->isSectionHidden(logical))
            continue;
        const int spare = header->sectionSize(logical) - needed[static_cast<size_t>(logical)];
        if (spare > 0 && needed[static_cast<size_t>(logical)] > 0)
            header->resizeSection(logical, header->sectionSize(logical) -
                                               std::min(spare, overflow()));
    }
    const int flexible = flexibleTag < 0 ? -1 : view.columns().logicalOf(flexibleTag);
    if (flexible < 0 || header->isSectionHidden(flexible) || flexible == stretched)
        return;
    const int width = view.viewport()->width();
    const int over = overflow();
    if (over <= 0)
        return;
    // It keeps its caption, and a third of the view for its texts.
    const int least = std::max({header->minimumSectionSize(), width / 3,
                                captionWidth(*header, view.columns().at(flexible).caption)});
    header->resizeSection(flexible, std::max(least, header->sectionSize(flexible) - over));
}

}  // namespace kit
