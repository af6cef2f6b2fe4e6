#pragma once

// A read of the book on a worker that gives way to a writer: the window thread's change never
// waits for it (see format/GiveWay.h). Worker threads only.

#include <functional>

namespace moxel {
class Storage;
}

// Runs attempt() on this thread as a read that may give way; when it gives way, waits until no
// writer waits for the book or writes it, and runs it again, as long as `wanted` (when given)
// answers true. Whether attempt() ran to its end.
bool RunGivingWay(const moxel::Storage& store, const std::function<void()>& attempt,
                  const std::function<bool()>& wanted = {});
