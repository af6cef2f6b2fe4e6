#pragma once

// The notification centre under the names the windows use.

#include <type_traits>

#include "kit/NotificationCenter.h"

// Ids of the notifications.
namespace NotificationId {
constexpr int DataChanged = 1;        // data or view changed: lists and menus reload
constexpr int AppearanceChanged = 2;  // dark mode switched: colours are read again
}  // namespace NotificationId

// Codes of the Edit-menu commands that BroadcastToControls hands to the widgets.
namespace EditAction {
constexpr int Add = 1;
constexpr int Copy = 2;
constexpr int Edit = 3;
constexpr int Delete = 4;
constexpr int Search = 5;
}  // namespace EditAction

class TNotificationCenter {
  public:
    static TNotificationCenter& Instance() {
        static TNotificationCenter facade;
        return facade;
    }

    template <class T>
    void Subscribe(int id, T* owner, void (T::*handler)()) {
        kit::NotificationCenter::instance().subscribe(id, owner, handler);
    }
    template <class T>
    void Unsubscribe(int id, T* owner, void (T::*handler)()) {
        kit::NotificationCenter::instance().unsubscribe(id, owner, handler);
    }
    // A null handler clears the id's keyed handler.
    template <class T>
    void SetHandler(int id, T* owner, std::type_identity_t<void (T::*)()> handler) {
        kit::NotificationCenter::instance().setHandler(
            id, owner,
            handler ? std::function<void()>([owner, handler] { (owner->*handler)(); })
                    : std::function<void()>());
    }
    void SendEvent(int id) { kit::NotificationCenter::instance().post(id); }
    static void BroadcastToControls(QWidget* root, int action) {
        kit::NotificationCenter::broadcastEditAction(root, action);
    }

  private:
    TNotificationCenter() = default;
};
