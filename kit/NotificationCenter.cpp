#include "kit/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>
#include <algorithm>

namespace kit {

namespace {

QEvent::Type deliveryType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

QEvent::Type EditActionEvent::type() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

NotificationCenter::NotificationCenter() {
    // Deliveries run on the thread the centre lives in, whichever thread asked first.
    if (auto* app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
}

NotificationCenter& NotificationCenter::instance() {
    static NotificationCenter center;
    return center;
}

void NotificationCenter::add(int id, QObject* owner, MethodKey method, std::function<void()> call) {
    remove(id, owner, method);
    entries_.push_back({id, owner, owner, std::move(method), std::move(call)});
}

void NotificationCenter::remove(int id, const QObject* owner, const MethodKey& method) {
    // Entries of ended owners go too: their address may be reused by a new owner.
    std::erase_if(entries_, [&](const Entry& e) {
        return !e.owner || (e.id == id && e.key == owner && e.method == method);
    });
}

void NotificationCenter::setHandler(int id, QObject* owner, std::function<void()> handler) {
    std::vector<Handler>& stack = handlers_[id];
    std::erase_if(stack, [owner](const Handler& h) { return !h.owner || h.key == owner; });
    if (handler)
        stack.push_back({owner, owner, std::move(handler)});
    if (stack.empty())
        handlers_.erase(id);
}

void NotificationCenter::post(int id) {
    {
        std::lock_guard lock(pendingMutex_);
        pending_.push_back(id);
    }
    // The event carries nothing: the id waits in pending_, so the hand-over between threads is
    // under our own lock, and deliveries keep the order of the posts.
    QCoreApplication::postEvent(this, new QEvent(deliveryType()));
}

bool NotificationCenter::isPending(int id) const {
    std::lock_guard lock(pendingMutex_);
    return std::find(pending_.begin(), pending_.end(), id) != pending_.end();
}

bool NotificationCenter::event(QEvent* e) {
    if (e->type() != deliveryType())
        return QObject::event(e);
    int id;
    {
        std::lock_guard lock(pendingMutex_);
        if (pending_.empty())
            return true;  // dropped by reset()
        id = pending_.front();
        pending_.pop_front();
    }
    deliver(id);
    return true;
}

void NotificationCenter::deliver(int id) {
    if (const auto h = handlers_.find(id); h != handlers_.end()) {
        std::vector<Handler>& stack = h->second;
        std::erase_if(stack, [](const Handler& handler) { return !handler.owner; });
        if (!stack.empty()) {
            const auto call = stack.back().call;  // the handler may replace or clear itself
            call();
            return;
        }
        handlers_.erase(h);
    }
    // Handlers may subscribe, unsubscribe or end owners while we walk: walk a copy, and skip
    // the owners that have ended since.
    std::vector<Entry> matching;
    std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(matching),
                 [id](const Entry& e) { return e.id == id && e.owner; });
    for (const Entry& e : matching)
        if (e.owner)
            e.call();
}

void NotificationCenter::broadcastEditAction(QWidget* root, int code) {
    const QPointer<QWidget> alive(root);
    // Children may come and go while their siblings handle the event: index, never iterate.
    for (int i = 0; alive && i < root->children().size(); ++i) {
        const QPointer<QWidget> child = qobject_cast<QWidget*>(root->children().at(i));
        if (!child || child->isWindow() || child->isHidden())
            continue;
        EditActionEvent event(code);
        QCoreApplication::sendEvent(child, &event);
        if (child)
            broadcastEditAction(child, code);
    }
}

void NotificationCenter::reset() {
    entries_.clear();
    handlers_.clear();
    std::lock_guard lock(pendingMutex_);
    pending_.clear();
}

}  // namespace kit
