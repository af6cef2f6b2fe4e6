/*
 * Keeps the test-mode flag and the list of unanswered dialogs in two unguarded globals, which
 * setTestMode resets whichever way it switches.
 */
#include "kit/TestMode.h"

#include <QtGlobal>

#include "kit/WebPage.h"

namespace kit {

namespace {

bool active = false;
QStringList unanswered;

}  // namespace

void setTestMode(bool on) {
    active = on;
    unanswered.clear();
    detail::resetMessageBoxAnswers();
    detail::resetFileDialogAnswers();
    detail::resetModalHandlers();
    detail::resetWebPages();
}

bool testMode() {
    return active;
}

QStringList takeUnansweredDialogs() {
    // The exchange empties the list as it returns it, so each dialog is reported once.
    return std::exchange(unanswered, {});
}

void detail::recordUnanswered(const QString& what) {
    qWarning("unanswered dialog in test mode: %s", qUtf8Printable(what));
    unanswered << what;
}

}  // namespace kit
