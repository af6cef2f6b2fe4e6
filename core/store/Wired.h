#pragma once

// A collaborator that the book hands a collection after building the collections that come
// later in its order. Held weakly: the later collections hold the earlier ones, and two
// owning pointers would keep each other alive. Also the check of the collaborators a caller
// hands a core helper with the call.

#include <memory>
#include <stdexcept>
#include <string>

namespace moxel {

class Scheduler;
class Transactions;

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

// The transactions and the scheduler, which the book builds after the accounts and the
// categories whose rows with amounts read them, handed over once everything is built.
struct LaterCollaborators {
    void wire(const std::shared_ptr<Transactions>& givenTransactions,
              const std::shared_ptr<Scheduler>& givenScheduler, const char* owner) {
        if (!givenTransactions || !givenScheduler)
            throw std::logic_error(std::string(owner) +
                                   " wired without its transactions or scheduler");
        transactions = givenTransactions;
        scheduler = givenScheduler;
    }
    std::weak_ptr<Transactions> transactions;
    std::weak_ptr<Scheduler> scheduler;
};

}  // namespace moxel
