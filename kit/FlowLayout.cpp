/*
 * Wraps items into rows with one routine, place(), which either only measures or also moves them,
 * so the height promised for a width agrees with the later placing. Adding or taking an item
 * invalidates the layout, so that Qt asks for its sizes again. The layout owns its items until one
 * is taken, which then belongs to the caller.
 */
#include "kit/FlowLayout.h"

#include <QWidget>
#include <algorithm>

namespace kit {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent) {
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    qDeleteAll(items_);
    items_.clear();
}

QList<QWidget*> FlowLayout::widgets() const {
    QList<QWidget*> result;
    for (QLayoutItem* item : items_)
        if (QWidget* widget = item->widget())
            result.append(widget);
    return result;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    // A chip added to a shown panel (a tag picked) is laid out now, not at the next resize.
    invalidate();
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size())
        return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

int FlowLayout::heightForWidth(int width) const {
    return place(QRect(0, 0, width, 0), false);
}

// Room for the widest and the tallest single item, not for the wrapped rows; heightForWidth()
// answers for those.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

int FlowLayout::place(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x(), y = area.y(), lineHeight = 0;
    for (QLayoutItem* item : items_) {
        if (item->widget() && item->widget()->isHidden())
            continue;
        const QSize hint = item->sizeHint();
        // right() is x + width - 1, hence the + 1: in a width of 100, two items of 48 with spacing
        // 4 end exactly at 100 and share a row. At the start of a row lineHeight is 0, so an item
        // wider than the area is placed there instead of leaving an empty row above it.
        if (x + hint.width() > area.right() + 1 && lineHeight > 0) {
            x = area.x();
            y += lineHeight + spacing();
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + spacing();
        lineHeight = std::max(lineHeight, hint.height());
    }
    // y started below the top margin, so only the bottom one is added.
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}

}  // namespace kit
