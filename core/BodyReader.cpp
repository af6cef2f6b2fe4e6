/*
 * Reads a zlib-compressed run of Blocks from a stream, using several threads when the input is
 * large enough. One thread inflates into a buffer that never moves, the calling thread walks the
 * inflated bytes to find each Block, and decoders turn batches of them into objects. One lock
 * guards the count of bytes ready, another the queue of batches. Batches are kept in body order,
 * so the result does not depend on which decoder finishes first. Small inputs, and bodies that
 * outgrow the buffer, are inflated whole and then parsed.
 */
#include "BodyReader.h"

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Bytes.h"
#include "ZlibStream.h"

namespace moxel {

namespace {

constexpr std::streamoff kPipelineMinimum = 4 << 20;  // compressed bytes
constexpr size_t kInputChunk = 256 << 10;
constexpr size_t kBatch = 4096;  // Blocks handed to a decoder at a time

bool readWhole(std::istream& in, bool checkCrc, std::vector<Storage::BlockPtr>& blocks) {
    std::string body;
    if (inflateStream(in, body) != ZlibResult::kStreamEnd) return false;
    return Storage::parseBlocks(body, checkCrc, blocks);
}

// Address space reserved up front, so that the inflated bytes never move while other threads
// read them; pages are committed only as they are written.
class StableBuffer {
public:
    explicit StableBuffer(size_t capacity) : capacity_(capacity) {
        void* p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // mmap reports failure as MAP_FAILED, not null; it is turned into null here for the caller
        // to test.
        data_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    }
    ~StableBuffer() {
        if (data_) munmap(data_, capacity_);
    }
    StableBuffer(const StableBuffer&) = delete;
    StableBuffer& operator=(const StableBuffer&) = delete;

    char* data() const { return data_; }
    size_t capacity() const { return capacity_; }

private:
    size_t capacity_;
    char* data_;
};

struct Batch {
    std::vector<std::pair<size_t, size_t>> extents;  // start and length of each Block
    std::vector<Storage::BlockPtr> blocks;
};

class Pipeline {
public:
    Pipeline(std::istream& in, StableBuffer& buffer, bool checkCrc)
        : in_(in), buffer_(buffer), checkCrc_(checkCrc) {}

    // Runs the inflater and the decoders while this thread finds where each Block starts.
    // Returns false for a damaged body; sets overflow() when the buffer was too small.
    bool run(std::vector<Storage::BlockPtr>& blocks) {
        std::thread inflater([this] { inflate(); });
        // The calling thread scans, so one is taken off: 4 hardware threads give 3 decoders, 16
        // give 7, and there is at least 1.
        const unsigned decoders = std::clamp(std::thread::hardware_concurrency(), 2u, 8u) - 1;
        std::vector<std::thread> workers;
        for (unsigned i = 0; i < decoders; ++i) workers.emplace_back([this] { decode(); });
        const bool scanned = scan();
        {
            // Needed after a failed scan too, or the decoders would wait for ever and the joins
            // below would hang. Setting it under the lock keeps a decoder from missing the wake-up
            // between its test and its sleep.
            std::lock_guard lock(queueMutex_);
            closed_ = true;
        }
        queueReady_.notify_all();
        for (auto& w : workers) w.join();
        inflater.join();
        // inflateResult_ and the batches are read without a lock because both joins are done.
        // Nothing has been added to blocks when this returns false.
        if (overflow_ || !scanned || failed_ || inflateResult_ != ZlibResult::kStreamEnd) {
            return false;
        }
        size_t total = 0;
        for (const auto& b : batches_) total += b->blocks.size();
        blocks.reserve(blocks.size() + total);
        for (auto& b : batches_) {
            for (auto& block : b->blocks) blocks.push_back(std::move(block));
        }
        return true;
    }

    bool overflow() const { return overflow_; }

private:
    void inflate() {
        z_stream zs{};
        int result = inflateInit(&zs);
        std::vector<char> input(kInputChunk);
        size_t produced = 0;
        while (result == Z_OK) {
            in_.read(input.data(), static_cast<std::streamsize>(input.size()));
            const std::streamsize got = in_.gcount();
            // A short last read still counts its bytes; the read after it gives none. Leaving here
            // with Z_OK means the body was cut off, which run takes as damage.
            if (got <= 0) break;
            zs.next_in = reinterpret_cast<Bytef*>(input.data());
            zs.avail_in = static_cast<uInt>(got);
            while (zs.avail_in > 0 && result == Z_OK) {
                // zlib counts room in a 32-bit uInt, so a larger buffer is offered at most 1 GiB
                // at a time.
                const size_t room = std::min<size_t>(buffer_.capacity() - produced, 1u << 30);
                if (room == 0) {
                    overflow_ = true;
                    break;
                }
                zs.next_out = reinterpret_cast<Bytef*>(buffer_.data() + produced);
                zs.avail_out = static_cast<uInt>(room);
                const uInt before = zs.avail_in;
                result = ::inflate(&zs, Z_NO_FLUSH);
                produced += room - zs.avail_out;
                publish(produced, false);
                // With input and room both there, zlib always makes progress; no progress means
                // the data is broken.
                if (result == Z_BUF_ERROR) {
                    result = zs.avail_in == before && zs.avail_out == room ? Z_DATA_ERROR : Z_OK;
                }
            }
            if (overflow_) break;
        }
        // Input is read in chunks and may go past the body. With 1000 bytes unused, the stream is
        // moved back 1000, to just after the compressed data. The clear comes first because a
        // short read leaves the stream failed, and seekg would then do nothing.
        if (result == Z_STREAM_END && zs.avail_in > 0) {
            in_.clear();
            in_.seekg(-static_cast<std::streamoff>(zs.avail_in), std::ios::cur);
        }
        inflateEnd(&zs);
        inflateResult_ = result == Z_STREAM_END ? ZlibResult::kStreamEnd : result;
        // The last publish sets done_ however inflating ended, so a scan waiting for bytes that
        // will not come is released.
        publish(produced, true);
    }

    void publish(size_t produced, bool done) {
        {
            std::lock_guard lock(mutex_);
            produced_ = produced;
            done_ = done;
        }
        progress_.notify_all();
    }

    // Waits until `need` bytes are inflated; false when the body ended before.
    bool waitFor(size_t need) {
        std::unique_lock lock(mutex_);
        progress_.wait(lock, [&] { return produced_ >= need || done_; });
        // Tested again because the wait also ends on done_, and the last bytes may still have met
        // the need.
        return produced_ >= need;
    }

    bool scan() {
        size_t pos = 0;
        auto batch = std::make_unique<Batch>();
        // Running out exactly between two Blocks is the normal end; running out inside a header or
        // its data returns false below.
        while (waitFor(pos + 1)) {
            if (failed_ || !waitFor(pos + Storage::kHeaderSize)) return false;
            // The four bytes at offset 44 of the header give the length of what follows it. The
            // full header must be inflated before they are read.
            const size_t length = Storage::kHeaderSize + getU32(buffer_.data() + pos + 44);
            if (!waitFor(pos + length)) return false;
            batch->extents.emplace_back(pos, length);
            pos += length;
            if (batch->extents.size() == kBatch) hand(std::move(batch));
            // Handing the batch over leaves the pointer empty, so a new one is started only then.
            if (!batch) batch = std::make_unique<Batch>();
        }
        if (!batch->extents.empty()) hand(std::move(batch));
        return true;
    }

    void hand(std::unique_ptr<Batch> batch) {
        {
            std::lock_guard lock(queueMutex_);
            // batches_ owns the batches and keeps their order, while the queue holds plain
            // pointers. These stay valid when the vector grows, as only the unique_ptrs move.
            batches_.push_back(std::move(batch));
            queue_.push_back(batches_.back().get());
        }
        queueReady_.notify_one();
    }

    void decode() {
        while (true) {
            Batch* batch = nullptr;
            {
                std::unique_lock lock(queueMutex_);
                queueReady_.wait(lock, [&] { return closed_ || !queue_.empty(); });
                // After the wait, an empty queue means it was closed and every batch has been
                // taken.
                if (queue_.empty()) return;
                batch = queue_.front();
                queue_.pop_front();
            }
            // No lock is needed from here: a batch is popped by one decoder only, and its bytes
            // were inflated before the scan queued it.
            batch->blocks.reserve(batch->extents.size());
            for (const auto& [start, length] : batch->extents) {
                ByteReader reader(std::string_view(buffer_.data() + start, length));
                auto block = std::make_shared<Storage::Block>();
                // One bad Block stops the others early: each decoder leaves its batch at the next
                // Block and drains the queue without decoding more.
                if (failed_ || !Storage::Block::readFrom(*block, reader, checkCrc_)) {
                    failed_ = true;
                    break;
                }
                batch->blocks.push_back(std::move(block));
            }
        }
    }

    std::istream& in_;
    StableBuffer& buffer_;
    const bool checkCrc_;

    std::mutex mutex_;  // guards produced_ and done_
    std::condition_variable progress_;
    size_t produced_ = 0;
    bool done_ = false;
    int inflateResult_ = Z_OK;  // written by the inflater before its last publish
    std::atomic<bool> overflow_{false};
    std::atomic<bool> failed_{false};

    std::mutex queueMutex_;  // guards batches_, queue_ and closed_
    std::condition_variable queueReady_;
    std::vector<std::unique_ptr<Batch>> batches_;
    std::deque<Batch*> queue_;
    bool closed_ = false;
};

}  // namespace

bool readCompressedBlocks(std::istream& in, bool checkCrc, std::vector<Storage::BlockPtr>& blocks) {
    const std::streamoff start = in.tellg();
    std::streamoff end = -1;
    if (start >= 0) {
        in.seekg(0, std::ios::end);
        end = in.tellg();
        in.seekg(start);
    }
    // A stream that cannot tell its position gives -1 and takes the plain way, as does one with
    // less than 4 MiB left. Below three hardware threads, inflating, scanning and decoding could
    // not run side by side.
    if (start < 0 || end < 0 || end - start < kPipelineMinimum ||
        std::thread::hardware_concurrency() < 3) {
        return readWhole(in, checkCrc, blocks);
    }
    // Room for far more than level-1 deflate ever packs into these bytes; a body that still does
    // not fit is read again the plain way.
    StableBuffer buffer(static_cast<size_t>(end - start) * 64);
    if (buffer.data()) {
        Pipeline pipeline(in, buffer, checkCrc);
        if (pipeline.run(blocks)) return true;
        // Damage is final. Only a full buffer, or one that could not be mapped, leads to the
        // second reading from the start position.
        if (!pipeline.overflow()) return false;
    }
    in.clear();
    in.seekg(start);
    blocks.clear();
    return readWhole(in, checkCrc, blocks);
}

}  // namespace moxel
