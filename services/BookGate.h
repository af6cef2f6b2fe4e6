#pragma once

// Changes of the open book that arrive on the window's thread by themselves, not from the user:
// a download's or a synchronisation's result. While the book is held (a worker writes it, or the
// main window opens or saves it) such a change would write the books beside that work: it waits
// instead, and runs once the book is free again, after the changes that came before it. Main
// thread only.

#include <cstddef>
#include <functional>

class QObject;

namespace BookGate {

// Holds the book for its lifetime; holds nest: the book is free once the last one ends.
class Hold {
  public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

// No hold lives.
bool IsFree();

// Runs `change` at once when the book is free and no change waits or runs; else it waits, and
// runs after those before it once the book is free, from the event loop. One whose `context`
// (not null) is gone by then is dropped; one for a book closed meanwhile is the change's own to
// drop, as it would be were it delivered late.
void WhenFree(const QObject* context, std::function<void()> change);

// How many changes wait.
size_t Waiting();

}  // namespace BookGate
