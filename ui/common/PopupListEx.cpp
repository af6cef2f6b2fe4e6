#include "ui/common/PopupListEx.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>

namespace {

// Whether an item of the menu answers to the key: its mnemonic ("&F") or its shortcut.
bool menuAnswers(const QMenu& menu, const QKeyEvent& key) {
    const QKeySequence typed(key.keyCombination());
    for (const QAction* action : menu.actions()) {
        if (!action->isVisible() || action->isSeparator())
            continue;
        const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
        if (!mnemonic.isEmpty() && mnemonic[0].key() == Qt::Key(key.key()))
            return true;
        if (!action->shortcut().isEmpty() && action->shortcut() == typed)
            return true;
    }
    return false;
}

bool isCharacter(const QKeyEvent& key) {
    const QString text = key.text();
    return !text.isEmpty() && text.at(0).isPrint() &&
           !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// Tab and Shift+Tab leave the field, as they would without the list (a menu would walk its
// items with them instead).
bool isTab(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) &&
           !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

}  // namespace

TPopupListEx::TPopupListEx() {
    qApp->installEventFilter(this);
}

TPopupListEx& TPopupListEx::Instance() {
    static TPopupListEx* list = new TPopupListEx;  // lives until the process ends, as the
                                                   // application's own filters do
    return *list;
}

bool TPopupListEx::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !TrackedMenu || watched != TrackedMenu.data())
        return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (!isTab(key) && (!isCharacter(key) || menuAnswers(*TrackedMenu, key)))
        return false;
    // The window the list belongs to may have no focus widget for the moment (the window system
    // took the keyboard focus from it while the list came and went, on a busy machine): the key
    // is then its field's, the widget that window gives the focus to.
    QWidget* owner = TrackedMenu->parentWidget() ? TrackedMenu->parentWidget()->window() : nullptr;
    TrackedMenu->close();
    // Closing gave the focus back to the edit box: the key goes there now, before any key typed
    // after it (a posted copy could come after those, or be lost when the next list opens).
    // Its release follows by itself, to whatever has the focus then.
    QWidget* target = QApplication::focusWidget();
    if (!target && owner)
        target = owner->focusWidget();
    if (target) {
        QKeyEvent again(QEvent::KeyPress, key.key(), key.modifiers(), key.text(),
                        key.isAutoRepeat(), ushort(key.count()));
        QCoreApplication::sendEvent(target, &again);
    }
    return true;
}
