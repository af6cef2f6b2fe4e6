#include "kit/OwnKeys.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include "kit/CellKeyClaim.h"
#include "kit/NodeTreeView.h"

namespace kit {

namespace {

class KeyOwner : public QObject {
  public:
    KeyOwner(QWidget* widget, const QList<QAction*>& actions, std::function<void()> update)
        : QObject(widget), update_(std::move(update)) {
        for (QAction* action : actions) actions_.append(action);
        widget->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::ShortcutOverride) {
            widgetsKey_ = widgetTakes(watched, *key) ? key->key() : 0;
            if (widgetsKey_) {
                event->accept();
                return true;
            }
        } else if (widgetsKey_ == key->key()) {
            widgetsKey_ = 0;
            return false;
        }
        if (update_ && event->type() == QEvent::ShortcutOverride)
            update_();
        QAction* action = match(*key);
        if (!action)
            return QObject::eventFilter(watched, event);
        // Claimed before the shortcut map sees it; acted on when the key arrives.
        event->accept();
        if (event->type() == QEvent::KeyPress)
            action->trigger();
        return true;
    }

  private:
    // Whether the widget claims the key for itself (an edit key of a list's focused cell): it
    // comes ahead of the widget's commands.
    static bool widgetTakes(QObject* widget, const QKeyEvent& key) {
        auto* view = qobject_cast<NodeTreeView*>(widget);
        return view && claimsCellKey(*view, key);
    }

    QAction* match(const QKeyEvent& key) const {
        // The keypad's Enter is Enter: the keypad flag names no key of its own.
        const QKeySequence typed(
            QKeyCombination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key())));
        for (const QPointer<QAction>& action : actions_)
            if (action && action->isEnabled() && action->isVisible() &&
                action->shortcuts().contains(typed))
                return action;
        return nullptr;
    }

    QList<QPointer<QAction>> actions_;
    std::function<void()> update_;
    int widgetsKey_ = 0;  // a key the widget claimed, its press left to the widget
};

}  // namespace

void ownKeys(QWidget* widget, const QList<QAction*>& actions, std::function<void()> update) {
    new KeyOwner(widget, actions, std::move(update));
}

}  // namespace kit
