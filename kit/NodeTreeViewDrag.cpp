// Dragging rows out of a view and dropping rows onto one. The model never moves rows: the
// frame's drop hook does whatever a drop means and reloads.

#include <QDrag>
#include <QDragMoveEvent>
#include <QMimeData>
#include <map>

#include "kit/NodeDrag.h"
#include "kit/NodeTreeView.h"

namespace kit {

namespace {

// Live views by serial, so that a drop can name its source.
std::map<int64_t, QPointer<const NodeTreeView>>& views() {
    // Built on first use and shared by every view in the process. Each value is a QPointer, so the
    // entry of a destroyed view reads as null instead of dangling.
    static std::map<int64_t, QPointer<const NodeTreeView>> all;
    return all;
}

// Rows keep the order they are given in, and the caller owns the result: startDrag hands it to the
// QDrag, simulateDrop holds it in a unique_ptr.
QMimeData* rowsMime(int64_t serial, const std::vector<moxel::Node*>& rows) {
    RowsPayload payload{serial, {}};
    for (const moxel::Node* row : rows) payload.rows.push_back({row->kind, row->id});
    auto* mime = new QMimeData;
    mime->setData(kRowsMimeType, encodeRows(payload));
    return mime;
}

}  // namespace

DropPos NodeTreeView::indicatedPos() const {
    switch (dropIndicatorPosition()) {
        case QAbstractItemView::AboveItem:
            return DropPos::Above;
        case QAbstractItemView::BelowItem:
            return DropPos::Below;
        case QAbstractItemView::OnItem:
            return DropPos::On;
        default:
            return DropPos::Nowhere;
    }
}

// Gives nullopt for data without the rows format or that fails to decode. A serial not in the map
// still gives a result, only with no source set.
std::optional<DropInfo> NodeTreeView::dropInfoAt(const QMimeData* mime, const QPoint& pos,
                                                 DropPos indicated) const {
    if (!mime || !mime->hasFormat(kRowsMimeType))
        return std::nullopt;
    auto payload = decodeRows(mime->data(kRowsMimeType));
    if (!payload)
        return std::nullopt;
    DropInfo info;
    auto it = views().find(payload->serial);
    if (it != views().end())
        info.source = it->second;
    info.rows = std::move(payload->rows);
    info.target = model_.row(indexAt(pos));
    // With no row under the point the indicator means nothing: Below over empty space becomes
    // Nowhere.
    info.pos = info.target ? indicated : DropPos::Nowhere;
    return info;
}

void NodeTreeView::startDrag(Qt::DropActions actions) {
    // An unset hook forbids dragging here, whereas an unset dragOver lets a drop through.
    if (!hooks_.dragAllowed || !hooks_.dragAllowed())
        return;
    const auto rows = selectedRows();
    if (rows.empty())
        return;
    // Registered before the drag runs, so that dropInfoAt can turn the payload's serial back into
    // this view.
    views()[serial_] = this;
    auto* drag = new QDrag(this);
    drag->setMimeData(rowsMime(serial_, rows));
    // A nested loop: a reload may replace every row meanwhile; the payload holds ids only.
    drag->exec(actions, Qt::MoveAction);
}

void NodeTreeView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(kRowsMimeType) && hooks_.drop)
        event->acceptProposedAction();
    else
        event->ignore();
}

void NodeTreeView::dragMoveEvent(QDragMoveEvent* event) {
    // Has to run first, since indicatedPos reads the position it sets. Its own verdict on the
    // event is replaced by the accept or ignore below.
    QTreeView::dragMoveEvent(event);  // places the indicator
    const QPoint pos = event->position().toPoint();
    auto info = dropInfoAt(event->mimeData(), pos, indicatedPos());
    if (info)
        info->effect = event->dropAction();
    if (info && hooks_.drop && (!hooks_.dragOver || hooks_.dragOver(*info)))
        event->accept();
    else
        event->ignore();
}

void NodeTreeView::dropEvent(QDropEvent* event) {
    auto info = dropInfoAt(event->mimeData(), event->position().toPoint(), indicatedPos());
    // The base dropEvent is not called, so the dragging state is ended here, and the repaint wipes
    // the drop indicator.
    setState(NoState);
    viewport()->update();
    if (!info || !hooks_.drop || (hooks_.dragOver && !hooks_.dragOver(*info))) {
        event->ignore();
        return;
    }
    info->effect = event->dropAction();
    hooks_.drop(*info);
    // The hook may have changed the effect; this reports the final one to the drag's source.
    event->setDropAction(info->effect);
    event->accept();
}

bool NodeTreeView::simulateDrop(const NodeTreeView& source, int64_t targetId, DropPos pos) {
    views()[source.serial_] = &source;
    std::unique_ptr<QMimeData> mime(rowsMime(source.serial_, source.selectedRows()));
    moxel::Node* target = targetId ? model_.row(model_.indexOfId(targetId)) : nullptr;
    if (targetId && !target)
        return false;
    QPoint at(0, viewport()->height() - 1);
    if (target) {
        const QModelIndex index = model_.indexOf(*target);
        // Scrolling comes first, as it opens collapsed parents and brings the row into the
        // viewport, where visualRect and indexAt can find it.
        scrollTo(index);
        at = visualRect(index).center();
    }
    auto info = dropInfoAt(mime.get(), at, pos);
    if (!info || !hooks_.drop)
        return false;
    // The caller's target outranks the hit test: in a full list the bottom pixel lies on a row
    // even when targetId is 0.
    info->target = target;
    info->pos = target ? pos : DropPos::Nowhere;
    if (hooks_.dragOver && !hooks_.dragOver(*info))
        return false;
    hooks_.drop(*info);
    return true;
}

}  // namespace kit
