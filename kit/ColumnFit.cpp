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

// What the columns (by logical index) need, where their texts start in their cells (after the
// indentation, a check box or a picture that stands before them) and what is drawn at the
// cells' right edges beside them.
struct Measure {
    std::vector<int> needed;
    std::vector<int> textStart;
    std::vector<int> trailing;
};

Measure measure(NodeTreeView& view, int rows);
void narrowToFit(NodeTreeView& view, const Measure& measured, int flexibleTag, Narrowing narrowing);

// Fits a view's columns again as they were last fitted: measured anew when its font changes (a
// font size chosen in the settings), since a fit holds only for the font it measured; with the
// same measures when the view's width changes, so that a narrower window keeps its figures whole.
class Refit : public QObject {
  public:
    static constexpr const char* kName = "kit_refit";

    explicit Refit(NodeTreeView& view)
        : QObject(&view), view_(&view), viewObject_(&view), viewportObject_(view.viewport()) {
        setObjectName(QLatin1String(kName));
        view.installEventFilter(this);
        view.viewport()->installEventFilter(this);
    }

    void remember(int flexibleTag, int rows, Narrowing narrowing, Measure measured) {
        fitting_ = {flexibleTag, rows, narrowing};
        measured_ = std::move(measured);
        // A view not yet shown was measured but not narrowed: it is once it shows.
        width_ = view_->isVisible() ? view_->viewport()->width() : -1;
    }

    Fitting fitting() const { return fitting_; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Events still come while the view is destroyed, when it is a NodeTreeView no more: the
        // watched object is compared as an object, and the view is looked at only for the few
        // events a living view gets.
        const bool onView = watched == viewObject_;
        const bool onViewport = watched == viewportObject_;
        const QEvent::Type type = event->type();
        if (!(onView && (type == QEvent::FontChange || type == QEvent::Show)) &&
            !(onViewport && type == QEvent::Resize))
            return false;
        if (!view_)
            return false;
        // After the view and its header have taken the new font.
        if (onView && type == QEvent::FontChange)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (view_)
                        fitColumnsToContents(*view_, fitting_.flexibleTag, fitting_.rows,
                                             fitting_.narrowing);
                },
                Qt::QueuedConnection);
        const bool resized = onViewport && type == QEvent::Resize;
        const bool shown = onView && type == QEvent::Show;
        if ((resized || shown) && fitting_.narrowing == Narrowing::kToFit && !pending_) {
            pending_ = true;
            QMetaObject::invokeMethod(
                this, [this] { fitToWidth(); }, Qt::QueuedConnection);
        }
        return false;
    }

  private:
    void fitToWidth() {
        pending_ = false;
        if (!view_ || !view_->isVisible() || view_->viewport()->width() == width_)
            return;
        width_ = view_->viewport()->width();
        // A window's width changes in many small steps while it is dragged: the settings keep
        // the widths the rows were fitted to, not each step's.
        view_->columnState().whileFitting(
            [this] { narrowToFit(*view_, measured_, fitting_.flexibleTag, fitting_.narrowing); });
    }

    QPointer<NodeTreeView> view_;
    const QObject* const viewObject_;
    const QObject* const viewportObject_;
    Fitting fitting_{-1, 0, Narrowing::kToFit};
    Measure measured_;
    int width_ = -1;
    bool pending_ = false;
};

// The least a flexible column keeps: its caption, and a few characters of its texts.
int leastOf(NodeTreeView& view, int logical, const Measure& measured) {
    constexpr int kFewCharacters = 6;
    const QHeaderView& header = *view.header();
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    const int caption =
        header.isHidden() ? 0 : captionWidth(header, view.columns().at(logical).caption);
    const auto column = static_cast<size_t>(logical);
    const int texts = measured.textStart[column] +
                      view.fontMetrics().averageCharWidth() * kFewCharacters +
                      measured.trailing[column] + 2 * margin;
    return std::max(
        {header.minimumSectionSize(), caption, std::min(measured.needed[column], texts)});
}

Measure measure(NodeTreeView& view, int rows) {
    QHeaderView* header = view.header();
    const ColumnSet& columns = view.columns();
    const int count = header->count();
    std::vector<int> needed(static_cast<size_t>(count), 0);
    std::vector<int> textStart(static_cast<size_t>(count), 0);
    std::vector<int> trailing(static_cast<size_t>(count), 0);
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
            // Where the row's first text starts in the cell, -1 where it draws none, and what
            // stands at the cell's right edge.
            int start = -1;
            int atRight = 0;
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
                    // A drawing as wide as the cell (a progress bar) fills what room the
                    // cell has: it asks for none.
                    if (drawn.text == QString(TextRecorder::kPicture) &&
                        drawn.drawn.width() >= text.width() / 2)
                        continue;
                    const double left = drawn.drawn.left() - text.left();
                    const double right = text.right() - drawn.drawn.right();
                    if (left <= right)
                        fromLeft = std::max(fromLeft, drawn.drawn.right() - text.left());
                    else
                        fromRight = std::max(fromRight, text.right() - drawn.drawn.left());
                    if (left <= right && drawn.text != QString(TextRecorder::kPicture)) {
                        const int at = static_cast<int>(drawn.drawn.left() - cell.left());
                        start = start < 0 ? at : std::min(start, at);
                    }
                }
                if (fromLeft + fromRight > 0)
                    width = static_cast<int>(fromLeft + fromRight) + 1 + 4 * margin +
                            (fromLeft > 0 && fromRight > 0 ? 2 * margin : 0);
                if (fromLeft > 0 && fromRight > 0)
                    atRight = static_cast<int>(fromRight) + 1 + 2 * margin;
            } else {
                const QString shown =
                    model.index(index.row(), logical, index.parent()).data().toString();
                if (!shown.isEmpty()) {
                    width = view.fontMetrics().horizontalAdvance(shown) + 4 * margin;
                    start = 2 * margin;
                }
            }
            // What stands before the text below moves it along with the room it takes.
            int before = 0;
            // A check box stands before the text.
            if (width > 0 && model.index(index.row(), logical, index.parent())
                                 .data(Qt::CheckStateRole)
                                 .isValid())
                before += view.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &view) +
                          2 * margin;
            // In the tree's column the text starts after the row's indentation and branch.
            if (width > 0 && logical == mainColumn)
                before += std::max(
                    0, view.visualRect(model.index(index.row(), logical, index.parent())).left() -
                           view.columnViewportPosition(logical));
            const auto column = static_cast<size_t>(logical);
            if (width > 0)
                needed[column] = std::max(needed[column], width + before);
            if (start >= 0)
                textStart[column] = std::max(textStart[column], start + before);
            trailing[column] = std::max(trailing[column], atRight);
        }
        if (view.isExpanded(index))
            for (int i = model.rowCount(index) - 1; i >= 0; --i)
                pending.emplace_back(model.index(i, 0, index), depth + 1);
    }
    return {std::move(needed), std::move(textStart), std::move(trailing)};
}

void narrowToFit(NodeTreeView& view, const Measure& measured, int flexibleTag,
                 Narrowing narrowing) {
    QHeaderView* header = view.header();
    const int count = header->count();
    const std::vector<int>& needed = measured.needed;
    if (static_cast<size_t>(count) != needed.size())
        return;  // columns added since they were measured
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
    const int over = overflow();
    if (over <= 0)
        return;
    // A free text gives way before any figure goes behind the scroll bar: it is whole in its
    // hint, a figure cut short is read wrong.
    const int size = header->sectionSize(flexible);
    header->resizeSection(flexible,
                          std::max(std::min(leastOf(view, flexible, measured), size), size - over));
}

}  // namespace

std::vector<int> contentWidths(NodeTreeView& view, int rows) {
    return measure(view, rows).needed;
}

void fitColumnsToContents(NodeTreeView& view, int flexibleTag, int rows, Narrowing narrowing) {
    auto* refit = view.findChild<Refit*>(QLatin1String(Refit::kName), Qt::FindDirectChildrenOnly);
    if (!refit)
        refit = new Refit(view);
    Measure measured = measure(view, rows);
    narrowToFit(view, measured, flexibleTag, narrowing);
    refit->remember(flexibleTag, rows, narrowing, std::move(measured));
}

int leastFlexibleWidth(NodeTreeView& view, int logical, int rows) {
    return leastOf(view, logical, measure(view, rows));
}

std::optional<Fitting> fittingOf(const NodeTreeView& view) {
    if (const auto* refit =
            view.findChild<const Refit*>(QLatin1String(Refit::kName), Qt::FindDirectChildrenOnly))
        return refit->fitting();
    return std::nullopt;
}

}  // namespace kit
