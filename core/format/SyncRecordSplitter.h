#pragma once

// Sync records (see SyncRecords.h) read from a stream that arrives in pieces of any size: a
// header may be split across pieces, a record's content spans as many as it spans. The splitter
// keeps only the part of a header read so far; the content is handed on as it comes, never held.

#include <algorithm>
#include <cstdint>
#include <string>

#include "Bytes.h"
#include "SyncRecords.h"

namespace moxel::format {

class SyncRecordSplitter {
  public:
    // Walks the next bytes of the stream. Calls `onHeader(stamp, size)` once a record's header
    // is whole, then `onContent(data, size, last)` for each piece of its content (none for a
    // record of size 0); `last` marks the piece that ends the record. Either call returns false
    // to stop: the rest of these bytes is not walked, take() returns false, and what came no
    // longer ends on a whole record; a stopped splitter is not fed again.
    template <class OnHeader, class OnContent>
    bool take(const char* data, size_t size, OnHeader&& onHeader, OnContent&& onContent);

    // Whether what came ends on a whole record.
    bool whole() const { return header_.empty() && left_ == 0; }
    // Bytes of the stream walked: up to the end of the header just read, inside onHeader.
    uint64_t walked() const { return walked_; }

  private:
    std::string header_;  // of the record being read, until whole
    uint64_t left_ = 0;   // content bytes of the current record still to come
    uint64_t walked_ = 0;
};

template <class OnHeader, class OnContent>
bool SyncRecordSplitter::take(const char* data, size_t size, OnHeader&& onHeader,
                              OnContent&& onContent) {
    while (size > 0) {
        if (left_ > 0) {
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(left_, size));
            if (!onContent(data, piece, piece == left_))
                return false;
            left_ -= piece;
            walked_ += piece;
            data += piece;
            size -= piece;
            continue;
        }
        const size_t piece = std::min(SyncRecord::kHeaderSize - header_.size(), size);
        header_.append(data, piece);
        walked_ += piece;
        data += piece;
        size -= piece;
        if (header_.size() < SyncRecord::kHeaderSize)
            break;
        const uint64_t stamp = getU64(header_.data());
        const uint64_t bytes = getU64(header_.data() + 8);
        if (!onHeader(stamp, bytes))
            return false;
        header_.clear();
        left_ = bytes;
    }
    return true;
}

}  // namespace moxel::format
