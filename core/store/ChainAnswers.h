#pragma once

// Answers one question about the ancestor chain of many entries of one tree (is it below this
// entry, is something above it closed) in time linear in the entries met, however deep the
// tree: each entry's answer is remembered, and a climb stops at the first entry already answered.
// Trees come from files, so a chain may loop; a loop answers false.
//
// The question is a step: for one entry, either its answer, or the entry to climb to next. The
// answer of an entry must depend on its own chain alone, so that what one climb learns holds for
// every entry it passed.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace moxel {

struct ChainStep {
    static ChainStep answer(bool value) { return {true, value, 0}; }
    static ChainStep climbTo(int64_t id) { return {false, false, id}; }

    bool done;
    bool value;
    int64_t next;
};

// Step: ChainStep(int64_t id).
template <class Step>
class ChainAnswers {
  public:
    explicit ChainAnswers(Step step) : step_(std::move(step)) {}

    bool of(int64_t id) {
        path_.clear();
        onPath_.clear();
        bool result = false;
        for (int64_t at = id;;) {
            if (auto known = known_.find(at); known != known_.end()) {
                result = known->second;
                break;
            }
            if (!onPath_.insert(at).second)
                break;  // a loop: false for all on it and below it
            path_.push_back(at);
            const ChainStep step = step_(at);
            if (step.done) {
                result = step.value;
                break;
            }
            at = step.next;
        }
        for (int64_t passed : path_) known_.emplace(passed, result);
        return result;
    }

  private:
    Step step_;
    std::unordered_map<int64_t, bool> known_;
    std::vector<int64_t> path_;
    std::unordered_set<int64_t> onPath_;
};

}  // namespace moxel
