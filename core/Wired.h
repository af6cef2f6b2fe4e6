#pragma once

// A collaborator that the book hands a collection after building the collections that come
// later in its order. Held weakly: the later collections hold the earlier ones, and two
// owning pointers would keep each other alive. Also the check of the collaborators a caller
// hands a core helper with the call.

#include <memory>
#include <stdexcept>
#include <string>

namespace moxel {

// The collaborator; a missing one is a wiring fault of the program, never a case to skip.
template <class T>
std::shared_ptr<T> wired(const std::weak_ptr<T>& collaborator, const char* name) {
    auto held = collaborator.lock();
    if (!held)
        throw std::logic_error(std::string(name) + " is not wired");
    return held;
}

// The same for a collaborator the caller hands over with the call.
template <class T>
const std::shared_ptr<T>& wired(const std::shared_ptr<T>& collaborator, const char* name) {
    if (!collaborator)
        throw std::logic_error(std::string(name) + " is not wired");
    return collaborator;
}

}  // namespace moxel
