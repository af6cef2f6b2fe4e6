#pragma once

#include <functional>

class QDialog;

namespace kit {

// Runs a filled dialog modally and returns its result (QDialog::Accepted, Rejected or the code
// given to done()).
int runModal(QDialog& dialog);

// Test mode: the next modal dialog is shown without a modal loop and handed to `handler`, which
// plays the user (types, clicks) and returns a result. A dialog the handler left open is closed
// with that result, as a user would close it; runModal returns the result the dialog ends with.
void setNextModalHandler(std::function<int(QDialog&)> handler);

}  // namespace kit
