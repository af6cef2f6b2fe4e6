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

// The keys the list keeps: moving in it and closing it; once the user moved into it, picking
// a row, opening or closing its subtree and its ends; a letter an item answers to; a modifier
// alone. Every other key is the edit box's (a letter, Tab, Backspace, Delete, Ctrl+A, the caret's
// keys while nobody moved into the list): a menu would drop it or walk its items with it.
bool listKeeps(const QMenu& menu, const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Escape:
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
            return menu.activeAction() != nullptr;
        default:
            return isCharacter(key) && menuAnswers(menu, key);
    }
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
    if (listKeeps(*TrackedMenu, key))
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
