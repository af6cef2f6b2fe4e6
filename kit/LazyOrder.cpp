/*
 * Sorts a list of item numbers piece by piece, as positions are asked for. The bounds cut the list
 * into parts that are in order among themselves, and a part is either wholly final or not at all.
 * Looking up a position narrows the part around it and sorts what is left, looking up an item only
 * counts and changes nothing, and asking for everything sorts the parts still open.
 */
#include "kit/LazyOrder.h"

#include <algorithm>
#include <iterator>
#include <numeric>

namespace kit {

namespace {
// Runs this short are sorted whole: a screen or two of rows.
constexpr size_t kRun = 64;
}  // namespace

LazyOrder::LazyOrder(size_t count, std::function<bool(int, int)> before)
    : before_(std::move(before)), items_(count), final_(count, 0), bounds_{0, count} {
    std::iota(items_.begin(), items_.end(), 0);
}

// The position must be below size(): it is not checked, and only then is there a bound above it.
int LazyOrder::at(size_t position) {
    if (final_[position])
        return items_[position];
    auto upper = bounds_.upper_bound(position);
    size_t hi = *upper;
    size_t lo = *std::prev(upper);
    while (hi - lo > kRun) {
        const size_t pivot = partition(lo, hi);
        if (position == pivot)
            return items_[pivot];
        if (position < pivot)
            hi = pivot;
        else
            lo = pivot + 1;
    }
    sortRun(lo, hi);
    return items_[position];
}

// The item must be one of 0..n-1; the search result is used unchecked.
size_t LazyOrder::positionOf(int item) {
    const auto found = std::find(items_.begin(), items_.end(), item);
    const auto position = static_cast<size_t>(found - items_.begin());
    if (final_[position])
        return position;
    auto upper = bounds_.upper_bound(position);
    size_t count = *std::prev(upper);
    // In a part starting at 100 with 7 items before this one, the answer is 107; the item never
    // counts itself, the order being strict.
    for (size_t i = *std::prev(upper); i < *upper; ++i)
        count += before_(items_[i], item) ? 1 : 0;
    return count;
}

const std::vector<int>& LazyOrder::all() {
    for (auto it = bounds_.begin(); it != bounds_.end() && std::next(it) != bounds_.end(); ++it) {
        // A part's first flag speaks for the whole part.
        if (!final_[*it])
            sortRun(*it, *std::next(it));
    }
    return items_;
}

size_t LazyOrder::partition(size_t lo, size_t hi) {
    // The median of the first, the middle and the last item, moved to the end.
    size_t a = lo, b = lo + (hi - lo) / 2, c = hi - 1;
    // Only the indexes trade places: for 5, 9, 2 they end with b on the 5.
    if (before_(items_[b], items_[a]))
        std::swap(a, b);
    if (before_(items_[c], items_[b])) {
        std::swap(b, c);
        if (before_(items_[b], items_[a]))
            std::swap(a, b);
    }
    std::swap(items_[b], items_[hi - 1]);
    const int pivot = items_[hi - 1];
    // Items in [lo, store) go before the pivot: 7 3 9 1 with pivot 5 becomes 3 1 9 7, and the
    // pivot lands at lo + 2.
    size_t store = lo;
    for (size_t i = lo; i + 1 < hi; ++i) {
        if (before_(items_[i], pivot))
            std::swap(items_[i], items_[store++]);
    }
    std::swap(items_[store], items_[hi - 1]);
    final_[store] = 1;
    // Two bounds make the pivot a part of its own, so no later sort moves it.
    bounds_.insert(store);
    bounds_.insert(store + 1);
    return store;
}

void LazyOrder::sortRun(size_t lo, size_t hi) {
    std::sort(items_.begin() + static_cast<std::ptrdiff_t>(lo),
              items_.begin() + static_cast<std::ptrdiff_t>(hi), before_);
    std::fill(final_.begin() + static_cast<std::ptrdiff_t>(lo),
              final_.begin() + static_cast<std::ptrdiff_t>(hi), 1);
}

}  // namespace kit
