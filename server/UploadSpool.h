#pragma once

// An upload's records as its body arrives: each record is checked as soon as its header is read
// (its size against the part limit and against what is left of the body, the parts against their
// limit), and the contents are kept in memory while they are small and in an unnamed file in the
// given folder past that, so that an upload costs the server a few buffers whatever its size.
// The store then reads a spooled record a piece at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "SyncStore.h"
#include "format/SyncRecordSplitter.h"

namespace moxelserver {

class UploadSpool : public ContentSource {
  public:
    struct Limits {
        uint64_t body = 0;       // the bytes the body says it has
        uint64_t partBytes = 0;  // of one record's content
        size_t parts = 0;        // records of change parts (a full copy is not counted)
    };
    enum class State { Reading, PartTooLarge, TooManyParts, Cut, WriteFailed };

    // Contents up to `inMemory` bytes in all stay in memory.
    UploadSpool(std::string folder, Limits limits, uint64_t inMemory = uint64_t{1} << 20);
    ~UploadSpool() override;
    UploadSpool(const UploadSpool&) = delete;
    UploadSpool& operator=(const UploadSpool&) = delete;

    // The next bytes of the body; false once the upload is refused (state() says why) for a body
    // that is no upload or cannot be kept. Past a limit of a well-formed body, the rest passes
    // unkept, so that the sender hears the refusal rather than a connection cut while it sends.
    bool take(const char* data, size_t size);
    // After the last bytes: false when the body did not end on a whole record, or the spool
    // could not be written.
    bool finish();

    State state() const { return state_; }
    // The part records seen so far, and the size of the record refused for its size.
    size_t parts() const { return parts_; }
    uint64_t refusedSize() const { return refusedSize_; }
    // What the spool could not do, for the log.
    const std::string& failure() const { return failure_; }
    // The records of a finished body as files for the store (records without content are
    // passed over); a full copy gets `holds`. Valid while the spool lives.
    std::vector<StoredFile> files(int64_t holds) const;

    bool read(uint64_t offset, char* into, size_t size) const override;

  private:
    struct Entry {
        uint64_t stamp, offset, size;
    };
    // Whether the rest of the body is passed over; false: no more is read.
    bool refuse(State why);
    bool heard() const;
    bool keep(const char* data, size_t size);
    bool toFile();
    bool flush();

    std::string folder_;
    Limits limits_;
    uint64_t inMemory_;
    State state_ = State::Reading;
    moxel::format::SyncRecordSplitter splitter_;
    std::vector<Entry> entries_;
    size_t parts_ = 0;
    uint64_t refusedSize_ = 0;
    uint64_t kept_ = 0;      // content bytes taken, in memory or in the file
    std::string memory_;     // the contents while they are few; then what waits to be written
    int fd_ = -1;
    std::string failure_;
};

}  // namespace moxelserver
