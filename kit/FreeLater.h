#pragma once

#include <memory>

namespace kit {

// Frees what `held` holds on a thread of its own when it is the last share: a list of 100,000
// rows takes tens of milliseconds to free, which the window replacing it should not wait for.
// What is freed there must be safe to free on any thread (rows, entries, plain data); Qt
// objects are not. Held elsewhere too, the share is simply dropped here.
void freeLater(std::shared_ptr<const void> held);

// Returns once everything handed over so far is freed (for tests; the program's end waits by
// itself).
void waitForFreed();

}  // namespace kit
