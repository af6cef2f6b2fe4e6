// The writing half of ZlibStream.h: igzip deflates, on one thread or in slices on several.

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "ZlibStream.h"

namespace moxel::format {

namespace {

constexpr size_t kWindow = 32768;
constexpr size_t kOutChunk = 1 << 18;
constexpr size_t kMostPerCall = 1u << 30;  // avail_in is a 32-bit count
// igzip's level 1 packs our bodies some 9% larger than zlib's level 1 (and level 3, 5%), in a
// third of the time.
constexpr uint32_t kLevel = 1;
constexpr uint32_t kLevelBuffer = ISAL_DEF_LVL1_DEFAULT;

uint8_t* bytesOf(std::string_view data) {
    return reinterpret_cast<uint8_t*>(const_cast<char*>(data.data()));
}

uint32_t adlerOf(uint32_t adler, std::string_view data) {
    return isal_adler32(adler, bytesOf(data), data.size());
}

// One igzip deflate stream, reused stream after stream by one thread.
class SliceDeflater {
public:
    // How the input fed ends: more follows, the last of a slice (ended on a byte boundary by a
    // sync flush, so that the next slice follows it directly), or the end of the body.
    enum class End { kMore, kSync, kFinal };

    bool ready() const { return stream_ && levelBuffer_ && output_; }

    // Starts a new stream, primed with `window`, the bytes just before the first ones fed.
    bool start(std::string_view window) {
        isal_zstream& zs = *stream_;
        isal_deflate_init(&zs);
        zs.level = kLevel;
        zs.level_buf = levelBuffer_.get();
        zs.level_buf_size = kLevelBuffer;
        zs.gzip_flag = IGZIP_DEFLATE;
        return window.empty() ||
               isal_deflate_set_dict(&zs, bytesOf(window), static_cast<uint32_t>(window.size())) ==
                   COMP_OK;
    }

    // Deflates `input` and hands the output to `emit(bytes, size)` (false stops it) in pieces.
    template <class Emit>
    bool feed(std::string_view input, End ending, Emit&& emit) {
        isal_zstream& zs = *stream_;
        size_t pos = 0;
        do {
            const size_t n = std::min(kMostPerCall, input.size() - pos);
            zs.next_in = bytesOf(input.substr(pos));
            zs.avail_in = static_cast<uint32_t>(n);
            pos += n;
            const bool all = pos == input.size();
            zs.end_of_stream = all && ending == End::kFinal;
            zs.flush = all && ending == End::kSync ? SYNC_FLUSH : NO_FLUSH;
            do {
                zs.next_out = output_.get();
                zs.avail_out = kOutChunk;
                if (isal_deflate(&zs) != COMP_OK) return false;
                if (!emit(reinterpret_cast<const char*>(output_.get()), kOutChunk - zs.avail_out)) {
                    return false;
                }
            } while (zs.avail_in > 0 || zs.avail_out == 0 ||
                     (zs.end_of_stream && zs.internal_state.state != ZSTATE_END));
        } while (pos < input.size());
        return true;
    }

private:
    std::unique_ptr<isal_zstream> stream_{new (std::nothrow) isal_zstream};
    std::unique_ptr<uint8_t[]> levelBuffer_{new (std::nothrow) uint8_t[kLevelBuffer]};
    std::unique_ptr<uint8_t[]> output_{new (std::nothrow) uint8_t[kOutChunk]};
};

void writeTrailer(std::ostream& out, uint32_t adler) {
    const char trailer[4] = {static_cast<char>((adler >> 24) & 0xFF),
                             static_cast<char>((adler >> 16) & 0xFF),
                             static_cast<char>((adler >> 8) & 0xFF), static_cast<char>(adler & 0xFF)};
    out.write(trailer, 4);
}

void writeHeader(std::ostream& out) {
    out.write(reinterpret_cast<const char*>(ZlibHeader::kWritten), ZlibHeader::kSize);
}

// One stream on this thread, the body read a slice at a time.
int deflateSerial(const BodySource& body, size_t slice, std::ostream& out) {
    SliceDeflater deflater;
    if (!deflater.ready() || !deflater.start({})) return ZlibResult::kMemError;
    writeHeader(out);
    std::string scratch;
    uint32_t adler = 1;
    uint64_t begin = 0;
    do {
        const uint64_t end = std::min<uint64_t>(body.size(), begin + slice);
        const std::string_view input = body.read(begin, end, scratch);
        const auto ending = end == body.size() ? SliceDeflater::End::kFinal : SliceDeflater::End::kMore;
        const bool done = deflater.feed(input, ending, [&](const char* bytes, size_t n) {
            out.write(bytes, static_cast<std::streamsize>(n));
            return out.good();
        });
        if (!out) return ZlibResult::kWriteFailed;
        if (!done) return ZlibResult::kStreamError;
        adler = adlerOf(adler, input);
        begin = end;
    } while (begin < body.size());
    writeTrailer(out, adler);
    return out ? 0 : ZlibResult::kWriteFailed;
}

// Slices are deflated on `workers` threads while this thread writes each one out, in order, as
// soon as it is done. Their output goes to a few buffers that are used again once written, so
// that memory stays bounded when the output is slow and no slice pays for fresh pages: on some
// machines a page fault costs as much as deflating the page.
class SlicedDeflate {
public:
    SlicedDeflate(const BodySource& body, size_t slice)
        : body_(body), slice_(slice), pieces_((body.size() + slice - 1) / slice) {}

    int run(std::ostream& out, unsigned workers) {
        std::vector<std::thread> threads;
        try {
            // A worker holds a buffer while it deflates and each finished slice holds one until
            // it is written: twice as many as workers keeps them all busy.
            buffers_.resize(2 * size_t{workers});
            for (size_t b = 0; b < buffers_.size(); ++b) free_.push_back(b);
            for (unsigned t = 0; t < workers; ++t) threads.emplace_back([this] { work(); });
        } catch (...) {
            // Fewer threads than asked; with none at all the body is deflated here.
        }
        if (threads.empty()) return deflateSerial(body_, slice_, out);
        const int result = write(out);
        {
            std::lock_guard lock(mutex_);
            if (result != 0 && failure_ == 0) failure_ = result;  // the workers stop early
        }
        changed_.notify_all();
        for (auto& t : threads) t.join();
        return result;
    }

private:
    struct Piece {
        size_t buffer = 0;
        uint32_t adler = 1;
        bool done = false;
    };

    void work() {
        SliceDeflater deflater;
        std::string scratch;  // the slice and its window, where the body is not held whole
        while (true) {
            // A buffer first, then the next slice: the slice the writer waits for then always
            // has its buffer.
            size_t buffer = 0;
            size_t i = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !free_.empty() || failure_ != 0; });
                if (failure_ != 0 || next_ >= pieces_.size()) return;
                buffer = free_.back();
                free_.pop_back();
                i = next_++;
            }
            Piece& piece = pieces_[i];
            std::string& bytes = buffers_[buffer];
            const uint64_t begin = i * slice_;
            const uint64_t end = std::min<uint64_t>(body_.size(), begin + slice_);
            const uint64_t windowBegin = begin - std::min<uint64_t>(kWindow, begin);
            const auto ending = i + 1 == pieces_.size() ? SliceDeflater::End::kFinal
                                                        : SliceDeflater::End::kSync;
            int failure = 0;
            try {
                bytes.clear();
                bytes.reserve(slice_ / 2);
                const std::string_view read = body_.read(windowBegin, end, scratch);
                const std::string_view input = read.substr(begin - windowBegin);
                if (!deflater.ready() || !deflater.start(read.substr(0, begin - windowBegin))) {
                    failure = ZlibResult::kMemError;
                } else if (!deflater.feed(input, ending, [&](const char* out, size_t n) {
                               bytes.append(out, n);
                               return true;
                           })) {
                    failure = ZlibResult::kStreamError;
                }
                piece.adler = adlerOf(1, input);
            } catch (const std::bad_alloc&) {
                failure = ZlibResult::kMemError;
            }
            {
                std::lock_guard lock(mutex_);
                piece.buffer = buffer;
                piece.done = true;
                if (failure != 0 && failure_ == 0) failure_ = failure;
            }
            changed_.notify_all();
        }
    }

    int write(std::ostream& out) {
        writeHeader(out);
        uLong adler = 1;
        for (size_t i = 0; i < pieces_.size(); ++i) {
            Piece& piece = pieces_[i];
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return piece.done || failure_ != 0; });
                if (failure_ != 0) return failure_;
            }
            const std::string& bytes = buffers_[piece.buffer];
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            if (!out) return ZlibResult::kWriteFailed;
            {
                std::lock_guard lock(mutex_);
                free_.push_back(piece.buffer);
            }
            changed_.notify_all();
            const uint64_t length = std::min<uint64_t>(slice_, body_.size() - i * slice_);
            adler = i == 0 ? piece.adler
                           : adler32_combine(adler, piece.adler, static_cast<z_off_t>(length));
        }
        writeTrailer(out, static_cast<uint32_t>(adler));
        return out ? 0 : ZlibResult::kWriteFailed;
    }

    const BodySource& body_;
    const size_t slice_;
    std::vector<Piece> pieces_;
    std::vector<std::string> buffers_;  // each used by one thread at a time, as free_ hands it out
    std::mutex mutex_;  // guards next_, free_, failure_ and each Piece until it is done
    std::condition_variable changed_;
    size_t next_ = 0;
    std::vector<size_t> free_;
    int failure_ = 0;
};

}  // namespace

int deflateStream(const BodySource& body, std::ostream& out, const Parallelism& parallelism) {
    const size_t slice = std::max<size_t>(parallelism.deflateSlice, kWindow);
    if (body.size() >= parallelism.minSlicedDeflate && body.size() > slice &&
        parallelism.cores > 1) {
        return SlicedDeflate(body, slice).run(out, parallelism.cores);
    }
    return deflateSerial(body, slice, out);
}

int deflateStream(std::string_view data, std::ostream& out, const Parallelism& parallelism) {
    return deflateStream(ContiguousBody(data), out, parallelism);
}

Status deflateBody(const BodySource& body, std::ostream& out, const Parallelism& parallelism) {
    int result = ZlibResult::kMemError;
    try {
        result = deflateStream(body, out, parallelism);
    } catch (const std::bad_alloc&) {
        // a slice read on this thread found no memory
    }
    if (result == 0) return {};
    if (result == ZlibResult::kWriteFailed) {
        return Status::writeFailed("the output failed while the body was written");
    }
    if (result == ZlibResult::kMemError) {
        return Status::writeFailed("not enough memory to deflate the body");
    }
    return Status::writeFailed("the body could not be deflated (code " + std::to_string(result) +
                               ")");
}

Status deflateBody(std::string_view data, std::ostream& out, const Parallelism& parallelism) {
    return deflateBody(ContiguousBody(data), out, parallelism);
}

}  // namespace moxel::format
