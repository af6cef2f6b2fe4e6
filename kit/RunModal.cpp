#include "kit/RunModal.h"

#include <QApplication>
#include <QDeadlineTimer>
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

// How long keys wait for a window that the window system is bringing up.
constexpr int kActivationWaitMs = 500;

// Runs what is not typed or clicked until `window` is the active window, or a while has gone:
// keys typed meanwhile stay queued, and the window system hands them to the window that has
// the keyboard once it does (queued in Qt, they would go to the window they were sent to, one a
// modal dialog blocks, and be lost).
void awaitActivation(QWidget& window) {
    if (window.isActiveWindow() || !window.isVisible())
        return;
    window.activateWindow();
    for (QDeadlineTimer until(kActivationWaitMs); !window.isActiveWindow() && !until.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
}

// The widget that takes the focus back when a dialog opened from `opener` closes: the opener,
// or, where it is gone from sight (an in-place editor), the nearest container around it that
// takes the focus (its list).
QWidget* focusReturn(QWidget* opener) {
    for (QWidget* w = opener; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            return w;
    return nullptr;
}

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
    // Whatever opened the dialog has the focus again when it closes, not the first control of
    // its window, which the window system would pick.
    const QPointer<QWidget> opener = QApplication::focusWidget();
    struct GiveBack {
        const QPointer<QWidget>& opener;
        ~GiveBack() {
            QWidget* back = opener ? focusReturn(opener) : nullptr;
            const QWidget* modal = QApplication::activeModalWidget();
            if (!back || (modal && modal != back->window()) || QApplication::activePopupWidget())
                return;
            awaitActivation(*back->window());
            back->setFocus(Qt::ActiveWindowFocusReason);
        }
    } giveBack{opener};
    if (!testMode()) {
        // Shown and given the keyboard before its loop runs: the keys typed while it comes up
        // are its own.
        if (dialog.windowModality() == Qt::NonModal)
            dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        awaitActivation(dialog);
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
    dialog.show();
    awaitActivation(dialog);
    const int result = handler(dialog);
    if (dialog.isVisible())
        dialog.done(result);
    return dialog.result();
}

}  // namespace kit
