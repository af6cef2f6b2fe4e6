/*
 * Passes bytes between a reader or writer and another stream's buffer, handing them to an observer
 * on the way. On input, underflow calls fill, which loads bytes through readAt and reports fresh
 * ones through show; a seek only moves the get area, so reading waits for the next underflow. One
 * buffer serves both the reader and the catching up on skipped bytes. Output keeps no buffer of
 * its own: bytes go straight to the target, then to the observer.
 */
#include "ObservedStream.h"

#include <algorithm>
#include <limits>

namespace moxel::format {

namespace {

// No readable position equals this, as readAt turns away positions at or past size_, so storing it
// in sourceAt_ forces a seek.
constexpr uint64_t kUnknown = std::numeric_limits<uint64_t>::max();

}  // namespace

ObservedInput::ObservedInput(std::istream& source, uint64_t size, uint64_t end,
                             ByteObserver observer)
    : source_(source.rdbuf()),
      origin_(source.tellg()),
      size_(size),
      end_(std::min(end, size)),
      observer_(std::move(observer)),
      buffer_(kChunk) {
    if (origin_ < 0)
        origin_ = 0;
    sourceAt_ = kUnknown;
    setg(buffer_.data(), buffer_.data(), buffer_.data());
}

size_t ObservedInput::readAt(uint64_t at) {
    if (at >= size_)
        return 0;
    // Consecutive chunks need no seek, as the source already stands where the last read ended.
    if (sourceAt_ != at) {
        const pos_type to =
            source_->pubseekpos(pos_type(origin_ + static_cast<off_type>(at)), std::ios_base::in);
        if (to == pos_type(off_type(-1))) {
            sourceAt_ = kUnknown;
            return 0;
        }
    }
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), size_ - at));
    const std::streamsize got =
        source_->sgetn(buffer_.data(), static_cast<std::streamsize>(wanted));
    if (got <= 0) {
        sourceAt_ = kUnknown;
        return 0;
    }
    sourceAt_ = at + static_cast<uint64_t>(got);
    return static_cast<size_t>(got);
}

// Shows what the buffer, holding the bytes from `at`, has beyond what was shown and before the
// end.
void ObservedInput::show(uint64_t at, size_t count) {
    if (observed_ < at || observed_ >= end_)
        return;
    // With observed_ 100, at 60, count 80 and end_ 120, until is 120 and the 20 bytes from buffer
    // offset 40 are shown.
    const uint64_t until = std::min(at + count, end_);
    if (until <= observed_)
        return;
    observer_(std::string_view(buffer_.data() + (observed_ - at),
                               static_cast<size_t>(until - observed_)));
    observed_ = until;
}

bool ObservedInput::fill(uint64_t at) {
    if (at > size_)
        return false;
    // The bytes a seek forward passes over are shown before those after them.
    while (observed_ < std::min(at, end_)) {
        const uint64_t from = observed_;
        const size_t got = readAt(from);
        if (got == 0)
            return false;
        show(from, got);
    }
    // This may load again bytes the loop has just shown, since the loop's last chunk need not
    // start at `at`; show leaves those out.
    const size_t got = readAt(at);
    show(at, got);
    base_ = at;
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return true;
}

ObservedInput::int_type ObservedInput::underflow() {
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    // fill also succeeds with no bytes at the end of the input, so an empty get area counts as end
    // of file too.
    if (!fill(position()) || gptr() == egptr())
        return traits_type::eof();
    return traits_type::to_int_type(*gptr());
}

ObservedInput::pos_type ObservedInput::seekoff(off_type offset, std::ios_base::seekdir from,
                                               std::ios_base::openmode which) {
    const off_type base = from == std::ios_base::beg   ? 0
                          : from == std::ios_base::cur ? static_cast<off_type>(position())
                                                       : static_cast<off_type>(size_);
    return seekpos(pos_type(base + offset), which);
}

ObservedInput::pos_type ObservedInput::seekpos(pos_type target, std::ios_base::openmode which) {
    const off_type at = target;
    if (!(which & std::ios_base::in) || at < 0 || static_cast<uint64_t>(at) > size_)
        return pos_type(off_type(-1));
    const auto to = static_cast<uint64_t>(at);
    const auto held = static_cast<uint64_t>(egptr() - eback());
    // The upper bound is inclusive: a seek to just behind the held bytes leaves gptr at egptr, and
    // the next underflow reads on from there.
    if (to >= base_ && to <= base_ + held) {
        setg(eback(), eback() + (to - base_), egptr());
        return target;
    }
    // Read when the reader asks for bytes there: a reader that only asks where the end is reads
    // nothing.
    base_ = to;
    setg(buffer_.data(), buffer_.data(), buffer_.data());
    return target;
}

ObservedOutput::ObservedOutput(std::ostream& target, ByteObserver observer)
    : target_(target.rdbuf()), observer_(std::move(observer)) {}

ObservedOutput::int_type ObservedOutput::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize ObservedOutput::xsputn(const char* bytes, std::streamsize count) {
    const std::streamsize written = target_->sputn(bytes, count);
    // If the target takes 60 of 100 bytes, only those 60 are shown.
    if (written > 0)
        observer_(std::string_view(bytes, static_cast<size_t>(written)));
    return written;
}

int ObservedOutput::sync() {
    return target_->pubsync();
}

}  // namespace moxel::format
