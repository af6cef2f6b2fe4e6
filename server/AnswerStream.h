#pragma once

// An answer read from the store as it goes out: the files an answer names, as sync records (each
// its stamp and length, then its bytes), or the bytes of one file alone, read a buffer at a time
// and written straight to the connection, so that an answer of any size costs one buffer.

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SyncStore.h"

namespace moxelserver {

class AnswerStream {
  public:
    enum class Framing { kRecords, kBytes };
    // Bytes read from the store at once, at most.
    static constexpr size_t kBuffer = 256 * 1024;
    // A write to the connection that takes longer lets the store's read go until the next.
    static constexpr std::chrono::milliseconds kSlowWrite{50};

    AnswerStream(SyncStore& store, std::string account, std::string databaseId,
                 std::vector<FileRef> files, Framing framing);

    uint64_t size() const { return size_; }
    // Writes the next buffer of the answer from `offset`: false when the store could not read it
    // (a file went meanwhile) or the connection took nothing, which ends the answer cut.
    bool write(uint64_t offset, httplib::DataSink& sink);

  private:
    // A stretch of the answer: a record's header, or bytes of a file.
    struct Segment {
        uint64_t begin = 0, size = 0;  // within the answer
        size_t file = 0;
        bool header = false;
    };

    std::unique_ptr<FileReader> reader_;
    const std::vector<FileRef> files_;
    std::vector<Segment> segments_;
    uint64_t size_ = 0;
    size_t at_ = 0;  // the segment the next write begins in
    std::string buffer_;
};

}  // namespace moxelserver
