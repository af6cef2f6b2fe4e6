#pragma once

// Streams that show the bytes passing through them to an observer, so that a file can be checked
// while it is read or written, in one pass.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string_view>
#include <vector>

namespace moxel::format {

using ByteObserver = std::function<void(std::string_view)>;

// Reads another input from where it stands, `size` bytes of it. Every byte before `end` is shown
// to the observer exactly once and in order, however often a reader seeks back and reads it again;
// a read past bytes a seek skipped reads those first. Positions count from where the input stood.
// REQUIRES: the input is seekable and outlives this; end <= size.
class ObservedInput : public std::streambuf {
  public:
    ObservedInput(std::istream& source, uint64_t size, uint64_t end, ByteObserver observer);

    // How many bytes were shown to the observer.
    uint64_t observed() const { return observed_; }

  protected:
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir from,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type target, std::ios_base::openmode which) override;

  private:
    static constexpr size_t kChunk = size_t{64} << 10;

    // The bytes from `at` on in the buffer; false beyond the input's end.
    bool fill(uint64_t at);
    // Bytes of the source from `at` into the buffer; how many.
    size_t readAt(uint64_t at);
    void show(uint64_t at, size_t count);
    uint64_t position() const { return base_ + static_cast<uint64_t>(gptr() - eback()); }

    std::streambuf* source_;
    std::streamoff origin_;
    uint64_t size_;
    uint64_t end_;
    ByteObserver observer_;
    std::vector<char> buffer_;
    uint64_t base_ = 0;      // where the buffer starts
    uint64_t observed_ = 0;  // the bytes before this were shown
    uint64_t sourceAt_ = 0;  // where the source stands; UINT64_MAX when unknown
};

// Writes through to another output, showing the observer every byte on its way.
class ObservedOutput : public std::streambuf {
  public:
    ObservedOutput(std::ostream& target, ByteObserver observer);

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int sync() override;

  private:
    std::streambuf* target_;
    ByteObserver observer_;
};

}  // namespace moxel::format
