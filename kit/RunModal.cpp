#include "kit/RunModal.h"

#include <QDialog>
#include <QEvent>
#include <QLayout>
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
    if (!testMode())
        return dialog.exec();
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
    // Shown, so the handler sees what a user would: visible widgets, enabled buttons.
    dialog.show();
    const int result = handler(dialog);
    if (dialog.isVisible())
        dialog.done(result);
    return dialog.result();
}

}  // namespace kit
