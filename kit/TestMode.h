#pragma once

#include <QString>
#include <QStringList>

namespace kit {

// Headless tests answer the program's dialogs instead of a user: in test mode every message
// box, file dialog and modal form takes the next queued answer (MessageBox::setNextAnswer,
// FileDialog::setNextFileName, setNextModalHandler). One with no answer never blocks: it is
// recorded here and returns at once as if cancelled, and the test fails on the record. Web
// pages are recorded instead of opened (requestedWebPages). Main thread only.
void setTestMode(bool on);  // also empties every answer queue and record
bool testMode();

// The dialogs that found no fitting answer since the last call, by what they showed.
QStringList takeUnansweredDialogs();

namespace detail {
void recordUnanswered(const QString& what);
// Each kind of dialog empties its own queue.
void resetMessageBoxAnswers();
void resetFileDialogAnswers();
void resetModalHandlers();
}  // namespace detail

}  // namespace kit
