#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <type_traits>
#include <typeindex>
#include <vector>

class QWidget;

namespace kit {

// An Edit-menu command (1 add, 2 copy, 3 edit, 4 delete, 5 search) sent to the widgets of a
// window by NotificationCenter::broadcastEditAction.
class EditActionEvent : public QEvent {
  public:
    explicit EditActionEvent(int code) : QEvent(type()), code(code) {}
    // The registered event type; compare it with QEvent::type() of an incoming event.
    static QEvent::Type type();

    const int code;
};

// The program's publish-and-subscribe hub between windows. Subscriptions and deliveries live on
// the main thread; post() may be called from any thread. Every delivery is queued, also when
// posted on the main thread, and deliveries run in the order of their posts.
class NotificationCenter : public QObject {
    Q_OBJECT

  public:
    static NotificationCenter& instance();

    // Calls `method` of `owner` on every delivery of `id` while `owner` lives. One entry per
    // (id, owner, method): subscribing again moves the entry to the end of the list.
    template <class T>
    void subscribe(int id, T* owner, void (T::*method)()) {
        static_assert(std::is_base_of_v<QObject, T>, "owners are QObjects: their end is seen");
        add(id, owner, MethodKey::of(method), [owner, method] { (owner->*method)(); });
    }
    template <class T>
    void unsubscribe(int id, T* owner, void (T::*method)()) {
        remove(id, owner, MethodKey::of(method));
    }

    // While set, `handler` alone receives the deliveries of `id`, instead of the subscribers.
    // An empty handler clears the handler `owner` set; so does the end of `owner`. Handlers nest:
    // a window opened over another takes the id over, and when it clears its handler the one it
    // took the id from has it again.
    void setHandler(int id, QObject* owner, std::function<void()> handler);

    // Queues one delivery of `id` to the main thread and returns. Never runs a handler, and never
    // processes pending events, which would run clicks and timers inside the caller.
    void post(int id);
    // Whether a delivery of `id` is queued and not yet run: a handler may leave its work to the
    // last delivery of a burst.
    bool isPending(int id) const;

    // Sends EditActionEvent(code) synchronously to every widget below `root` that is not
    // hidden, depth first in child order; hidden widgets and everything inside them, separate
    // windows and `root` itself receive nothing.
    static void broadcastEditAction(QWidget* root, int code);

    // For tests: forgets every subscription, handler and pending delivery.
    void reset();

  protected:
    bool event(QEvent* e) override;

  private:
    // Identifies a member function; two are equal when type and bytes are.
    struct MethodKey {
        std::type_index type;
        std::vector<char> bytes;
        bool operator==(const MethodKey&) const = default;

        template <class M>
        static MethodKey of(M method) {
            std::vector<char> bytes(sizeof method);
            std::memcpy(bytes.data(), &method, sizeof method);
            return {typeid(M), std::move(bytes)};
        }
    };
    struct Entry {
        int id;
        const QObject* key;  // compared only; `owner` says whether it still lives
        QPointer<QObject> owner;
        MethodKey method;
        std::function<void()> call;
    };
    struct Handler {
        const QObject* key;  // compared only
        QPointer<QObject> owner;
        std::function<void()> call;
    };

    NotificationCenter();
    void add(int id, QObject* owner, MethodKey method, std::function<void()> call);
    void remove(int id, const QObject* owner, const MethodKey& method);
    void deliver(int id);

    std::vector<Entry> entries_;
    std::map<int, std::vector<Handler>> handlers_;  // per id, the one set last on top
    mutable std::mutex pendingMutex_;               // guards pending_, which any thread appends to
    std::deque<int> pending_;
};

}  // namespace kit
