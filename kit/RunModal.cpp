#include "kit/RunModal.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <algorithm>
#include <deque>

#include "kit/TestMode.h"
#include "kit/WindowGeometry.h"

namespace kit {

namespace {

std::deque<std::function<int(QDialog&)>> handlers;

// Keeps a dialog at least as large as its layout needs, whenever the layout asks again.
class LayoutMinimum : public QObject {
  public:
    explicit LayoutMinimum(QDialog& dialog) : QObject(&dialog) {}

    static void keep(QDialog& dialog) {
        QLayout* layout = dialog.layout();
        layout->activate();
        QSize least = layout->totalMinimumSize();
        // Wrapped texts need their lines' height at the width the dialog has.
        if (layout->hasHeightForWidth())
            least.setHeight(std::max(least.height(),
                                     layout->totalHeightForWidth(std::max(dialog.width(), least.width()))));
        if (dialog.minimumSize().expandedTo(least) != dialog.minimumSize())
            dialog.setMinimumSize(dialog.minimumSize().expandedTo(least));
        if (dialog.size().expandedTo(least) != dialog.size())
            dialog.resize(dialog.size().expandedTo(least));
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) {
            auto* dialog = static_cast<QDialog*>(watched);
            // The layout settles first; then the dialog grows where it must.
            QMetaObject::invokeMethod(
                this, [dialog] { keep(*dialog); }, Qt::QueuedConnection);
        }
        return false;
    }
};

// Shows a modal dialog and makes it the active window at once, as the window system will: the
// keys typed from here on are its own, not lost on the window it blocks while the window
// system's answer is on its way. Nothing queued runs meanwhile (no timer, no posted work, no
// key), so nothing overtakes the caller.
void showModal(QDialog& dialog) {
    dialog.show();
    if (dialog.isActiveWindow() || !dialog.isVisible())
        return;
    dialog.activateWindow();
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QApplication::setActiveWindow(&dialog);
    QT_WARNING_POP
}

// The widget that had the focus when a dialog opened takes it back when the dialog closes, not
// the first control of its window, which the window system would pick. Given at once: a window
// not active yet hands it over when it becomes so.
class FocusBack {
  public:
    FocusBack() : opener_(QApplication::focusWidget()) {}
    FocusBack(const FocusBack&) = delete;
    FocusBack& operator=(const FocusBack&) = delete;
    ~FocusBack() {
        QWidget* back = target();
        const QWidget* modal = QApplication::activeModalWidget();
        if (!back || (modal && modal != back->window()) || QApplication::activePopupWidget())
            return;
        back->setFocus(Qt::ActiveWindowFocusReason);
        // Asked, not waited for: the window system hands the keyboard back when it can.
        if (!back->isActiveWindow())
            back->activateWindow();
    }

  private:
    // The opener, or where it is gone from sight (an in-place editor), the nearest container
    // around it that takes the focus (its list).
    QWidget* target() const {
        for (QWidget* w = opener_; w; w = w->isWindow() ? nullptr : w->parentWidget())
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                return w;
        return nullptr;
    }

    QPointer<QWidget> opener_;
};

}  // namespace

void detail::resetModalHandlers() {
    handlers.clear();
}

void setNextModalHandler(std::function<int(QDialog&)> handler) {
    handlers.push_back(std::move(handler));
}

int runModal(QDialog& dialog) {
    // Never smaller than its layout needs (a larger font, a longer text, a size kept from a
    // smaller font, rows shown later): its fields would be squeezed and its parts pushed out of
    // their panels.
    if (dialog.layout()) {
        dialog.ensurePolished();
        dialog.installEventFilter(new LayoutMinimum(dialog));
        LayoutMinimum::keep(dialog);
    }
    // On the window that opens it, also when that window is not shown yet or was never moved.
    WindowGeometry::centreOn(dialog, dialog.parentWidget());
    const FocusBack focusBack;
    if (!testMode()) {
        // Shown before its loop runs (exec() would make it application-modal as it shows it).
        if (dialog.windowModality() == Qt::NonModal)
            dialog.setWindowModality(Qt::ApplicationModal);
        showModal(dialog);
        return dialog.isVisible() ? dialog.exec() : dialog.result();
    }
    if (handlers.empty()) {
        detail::recordUnanswered(QString("modal dialog %1 \"%2\"")
                                     .arg(dialog.objectName().isEmpty()
                                              ? dialog.metaObject()->className()
                                              : dialog.objectName(),
                                          dialog.windowTitle()));
        return QDialog::Rejected;
    }
    const auto handler = std::move(handlers.front());
    handlers.pop_front();
    // Shown, so the handler sees what a user would: visible widgets, enabled buttons; and given
    // the keyboard, as the window system gives it.
    showModal(dialog);
    const int result = handler(dialog);
    if (dialog.isVisible())
        dialog.done(result);
    return dialog.result();
}

}  // namespace kit
