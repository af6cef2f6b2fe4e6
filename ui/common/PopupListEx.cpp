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
    if (!isCharacter(key) || menuAnswers(*TrackedMenu, key))
        return false;
    TrackedMenu->close();
    // Queued: the key arrives after the menu has closed and the focus is back in the edit box.
    if (QWidget* target = QApplication::focusWidget()) {
        QCoreApplication::postEvent(
            target, new QKeyEvent(QEvent::KeyPress, key.key(), key.modifiers(), key.text()));
        QCoreApplication::postEvent(
            target, new QKeyEvent(QEvent::KeyRelease, key.key(), key.modifiers(), key.text()));
    }
    return true;
}
