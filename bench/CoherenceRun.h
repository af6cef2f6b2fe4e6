#pragma once

// A seeded random session in the real main window on a generated book: adds, edits, deletes,
// splits, transfers, undo and redo, imports, scheduled transactions applied, revokes and
// restores in the action log, reconciliation, budget plans, loan repayments, rights, periods,
// chips, chosen accounts, a change part of a second copy of the book merged in, and page
// switches, each through the window's own commands and dialogs (answered through the kit's test
// hooks). After every operation each figure the current page shows is compared with a page built
// afresh over the same book. Needs a QApplication, the kit's test mode and a settings home.

#include <QString>
#include <cstdint>

namespace coherence {

struct Shape {
    uint32_t seed = 1;
    int operations = 200;
    int64_t transactions = 1500;
};

// Empty when every page matched after every operation; else the seed, the operations up to the
// first that left a page showing something else than a fresh page, and what differed.
// `folder` receives the book and the files the operations write.
QString run(const Shape& shape, const QString& folder);

}  // namespace coherence
