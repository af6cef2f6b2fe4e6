#pragma once

// A sorted order of the items 0..n-1 that is worked out only as far as it is asked for: a
// quicksort that partitions only the part holding an asked position and sorts only the short
// run it ends in. The first screen of a long list costs about two comparisons per item, each
// later page little more than its own rows; asking for every position costs about one sort.
// `before` must be a strict total order (ties broken, e.g. by the item itself), so the order is
// the same whatever is asked first. Main thread only, like the model that holds it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace kit {

class LazyOrder {
  public:
    LazyOrder(size_t count, std::function<bool(int, int)> before);

    size_t size() const { return items_.size(); }
    // The item at the position of the order.
    int at(size_t position);
    // The position of the item, by counting within the part that holds it.
    size_t positionOf(int item);
    // Every item in order.
    const std::vector<int>& all();

  private:
    // Partitions [lo, hi) around a median of three; returns the pivot's final position.
    size_t partition(size_t lo, size_t hi);
    // Sorts the run [lo, hi) that lies between two final positions.
    void sortRun(size_t lo, size_t hi);

    std::function<bool(int, int)> before_;
    std::vector<int> items_;
    std::vector<uint8_t> final_;  // whether the item at a position is in its place
    std::set<size_t> bounds_;     // everything before a bound goes before everything after it
};

}  // namespace kit
