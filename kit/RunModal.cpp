#include "kit/RunModal.h"

#include <QDialog>
#include <deque>

#include "kit/TestMode.h"
#include "kit/WindowGeometry.h"

namespace kit {

namespace {

std::deque<std::function<int(QDialog&)>> handlers;

}  // namespace

void detail::resetModalHandlers() {
    handlers.clear();
}

void setNextModalHandler(std::function<int(QDialog&)> handler) {
    handlers.push_back(std::move(handler));
}

int runModal(QDialog& dialog) {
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
