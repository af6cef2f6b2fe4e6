#pragma once

// What a view was last built from: the document, how far the book's changes had gone, the
// document's views revision and the view's other inputs (period, user, filter, options), so that
// a view builds again only when one of them moved on. A change of a kind of entry the view cannot
// show (its ignored kinds) leaves it as it is. Main thread only.

#include <cstdint>
#include <vector>

#include "base/FilterItem.h"
#include "format/Codes.h"

class TDocument;

class TViewStamp {
  public:
    explicit TViewStamp(std::vector<moxel::EntryTypeCode> ignored = {});

    // The inputs every view of the book shares: the period, the current user with the view
    // options kept with that user, and whether the book is open read-only.
    static std::vector<int64_t> CommonInputs(const TDocument& document);
    static void Append(std::vector<int64_t>& inputs, const moxel::FilterList& filter);

    // Whether a build now would differ from the last one. True before the first build.
    bool Stale(const TDocument* document, const std::vector<int64_t>& inputs) const;
    // A build of the view from `document` and `inputs` begins now: what the book takes while it
    // runs makes the view stale again.
    void Building(const TDocument* document, std::vector<int64_t> inputs);
    // The next Stale is true whatever it is asked with.
    void Forget() { built_ = false; }

  private:
    std::vector<moxel::EntryTypeCode> ignored_;
    bool built_ = false;
    const TDocument* document_ = nullptr;  // compared only
    uint64_t changes_ = 0;
    uint64_t revision_ = 0;
    std::vector<int64_t> inputs_;
};
