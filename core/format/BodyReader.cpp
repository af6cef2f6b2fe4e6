#include "BodyReader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "BulkMemory.h"
#include "ZlibStream.h"

namespace moxel::format {

namespace {

Status outOfMemory() { return Status::damaged("not enough memory to read the body"); }

Status readWhole(std::istream& in, Crc crc, BlockList& blocks,
                 const Parallelism& parallelism) {
    // The Blocks keep the inflated body itself rather than a copy of it.
    auto body = std::make_shared<std::string>();
    if (Status s = inflateBody(in, *body); !s.ok()) return s;
    return decodeBlocks(*body, crc, blocks, parallelism, body);
}

// Address space reserved up front, so that the inflated bytes never move while other threads
// read them; pages are committed only as they are written, a stretch at a time ahead of the
// inflater: one call that fills many pages costs far less than a fault on each. On a machine with
// cores to spare, threads of their own commit them, so that the inflater, which the whole read
// waits for, only inflates.
class StableBuffer : public InflateSink {
public:
    explicit StableBuffer(size_t capacity) : capacity_(capacity) {
        void* p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        data_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
        // Large pages where the system offers them; without, small ones as before.
        if (data_) madvise(data_, capacity_, MADV_HUGEPAGE);
    }
    ~StableBuffer() override {
        stopCommitters();
        if (data_) munmap(data_, capacity_);
    }
    StableBuffer(const StableBuffer&) = delete;
    StableBuffer& operator=(const StableBuffer&) = delete;

    const char* data() const { return data_; }

    // Leaves the committing to `threads` threads of their own (none: to the inflater).
    void startCommitters(unsigned threads) {
        try {
            for (unsigned i = 0; i < threads; ++i)
                committers_.emplace_back([this] { commitLoop(); });
        } catch (const std::system_error&) {
            // Fewer threads commit; with none, the inflater's own faults do.
        }
    }

    // Gives back the pages committed ahead of what was inflated, once the inflater is done: the
    // Blocks keep the buffer as long as they live.
    void releaseSpare() {
        stopCommitters();
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t used = (produced() + page - 1) / page * page;
        if (committed_ > used) madvise(data_ + used, committed_ - used, MADV_DONTNEED);
        committed_ = std::min(committed_, used);
    }

    std::pair<char*, size_t> room(uint64_t produced, size_t most) override {
        const size_t at = static_cast<size_t>(produced);
        const size_t size = std::min(most, capacity_ - at);
        if (committers_.empty()) commitAhead(at);
        return {data_ + at, size};
    }

    // Where the inflater stands, for the threads that wait for bytes.
    void wrote(uint64_t produced) override { publish(static_cast<size_t>(produced), false); }
    void publish(size_t produced, bool done) {
        {
            std::lock_guard lock(mutex_);
            produced_ = produced;
            done_ = done;
        }
        progress_.notify_all();
    }
    // Waits until `need` bytes are inflated, and tells how many are; fewer when the body ended
    // before.
    size_t waitFor(size_t need) {
        std::unique_lock lock(mutex_);
        progress_.wait(lock, [&] { return produced_ >= need || done_; });
        return produced_;
    }
    size_t produced() {
        std::lock_guard lock(mutex_);
        return produced_;
    }

private:
    static constexpr size_t kCommitStep = 8 << 20;
    // How far the committing threads run ahead of the inflater, in steps of their own.
    static constexpr size_t kThreadStep = 2 << 20;
    static constexpr size_t kThreadsAhead = 48 << 20;

    // Keeps a step of committed pages ahead of where the inflater writes next.
    void commitAhead(size_t at) {
        if (committed_ >= capacity_ || at + kCommitStep <= committed_) return;
        committed_ = std::max(committed_, at - at % kCommitStep);  // past a stretch written at once
        const size_t length = std::min(kCommitStep, capacity_ - committed_);
        commitPages(data_ + committed_, length);
        committed_ += length;
    }

    // A committing thread: takes the next step while it lies within reach of the inflater.
    // Committing a page the inflater has already written changes nothing in it.
    void commitLoop() {
        while (true) {
            size_t at = 0;
            {
                std::unique_lock lock(mutex_);
                progress_.wait(lock, [&] {
                    return done_ || stopCommitting_ || commitAt_ < produced_ + kThreadsAhead;
                });
                if (done_ || stopCommitting_ || commitAt_ >= capacity_) return;
                at = commitAt_;
                commitAt_ += kThreadStep;
            }
            commitPages(data_ + at, std::min(kThreadStep, capacity_ - at));
        }
    }

    void stopCommitters() {
        if (committers_.empty()) return;
        {
            std::lock_guard lock(mutex_);
            stopCommitting_ = true;
        }
        progress_.notify_all();
        for (auto& committer : committers_) committer.join();
        committers_.clear();
        committed_ = std::max(committed_, std::min(commitAt_, capacity_));
    }

    size_t capacity_;
    char* data_;
    size_t committed_ = 0;  // the inflater's own
    std::vector<std::thread> committers_;
    std::mutex mutex_;  // guards produced_, done_, commitAt_ and stopCommitting_
    std::condition_variable progress_;
    size_t produced_ = 0;
    bool done_ = false;
    size_t commitAt_ = 0;  // where the committing threads take their next step
    bool stopCommitting_ = false;
};

// The batches live only while the body is read, but are many: from the heap, their pages would
// stay resident beside the books once freed, and mapped each on its own, giving each back costs
// every core a flush of its address cache. They are cut from a few large pieces instead, mapped
// on their own and given back together when the body is read. Only the scanner takes from it.
class BatchMemory {
public:
    BatchMemory() = default;
    BatchMemory(const BatchMemory&) = delete;
    BatchMemory& operator=(const BatchMemory&) = delete;
    ~BatchMemory() {
        for (const auto& [bytes, size] : pieces_) freeBulk(bytes, size);
    }

    void* take(size_t bytes) {
        bytes = (bytes + kAlignment - 1) / kAlignment * kAlignment;
        if (left_ < bytes) {
            const size_t size = std::max(bytes, kPiece);
            pieces_.reserve(pieces_.size() + 1);
            next_ = static_cast<std::byte*>(allocateBulk(size));
            pieces_.emplace_back(next_, size);
            left_ = size;
        }
        void* p = next_;
        next_ += bytes;
        left_ -= bytes;
        return p;
    }

private:
    static constexpr size_t kPiece = size_t{8} << 20;
    static constexpr size_t kAlignment = alignof(std::max_align_t);
    std::vector<std::pair<std::byte*, size_t>> pieces_;
    std::byte* next_ = nullptr;
    size_t left_ = 0;
};

// Hands out a BatchMemory's bytes; giving them back is left to the BatchMemory.
template <class T>
struct BatchAllocator {
    using value_type = T;
    explicit BatchAllocator(BatchMemory& memory) : memory(&memory) {}
    template <class U>
    BatchAllocator(const BatchAllocator<U>& other) : memory(other.memory) {}
    T* allocate(size_t n) { return static_cast<T*>(memory->take(n * sizeof(T))); }
    void deallocate(T*, size_t) noexcept {}
    template <class U>
    friend bool operator==(const BatchAllocator& a, const BatchAllocator<U>& b) {
        return a.memory == b.memory;
    }
    BatchMemory* memory;
};

struct Batch {
    // Room for all its Blocks taken at once, on the scanner's thread: the decoder that fills it
    // takes none.
    Batch(size_t size, BatchMemory& memory)
        : extents(BatchAllocator<std::pair<size_t, size_t>>(memory)),
          blocks(BatchAllocator<BlockPtr>(memory)) {
        extents.reserve(size);
        blocks.reserve(size);
    }
    std::vector<std::pair<size_t, size_t>, BatchAllocator<std::pair<size_t, size_t>>>
        extents;  // start and length of each Block
    std::vector<BlockPtr, BatchAllocator<BlockPtr>> blocks;
};

class Pipeline {
public:
    Pipeline(std::istream& in, const std::shared_ptr<StableBuffer>& buffer, Crc crc,
             const Parallelism& parallelism)
        : in_(in), buffer_(*buffer), keeper_(buffer), crc_(crc), parallelism_(parallelism) {}

    // Runs the inflater and the decoders while this thread finds where each Block starts.
    Status run(BlockList& blocks) {
        std::thread inflater([this] { inflate(); });
        // A decoder for every core: the inflater is done long before the decoders are, and the
        // scanner mostly waits.
        const unsigned decoders = std::clamp(parallelism_.cores, 1u, 8u);
        std::vector<std::thread> workers;
        try {
            for (unsigned i = 0; i < decoders; ++i) workers.emplace_back([this] { decode(); });
            scanStatus_ = scan();
        } catch (...) {
            scanStatus_ = outOfMemory();
        }
        {
            std::lock_guard lock(queueMutex_);
            closed_ = true;
        }
        queueReady_.notify_all();
        // Without decoders the scanner still hands out batches; decode them here.
        if (workers.empty()) decode();
        for (auto& w : workers) w.join();
        inflater.join();

        if (!inflateStatus_.ok()) return inflateStatus_;
        if (!scanStatus_.ok()) return scanStatus_;
        if (outOfMemory_) return outOfMemory();
        if (failed_) {
            // The whole body is at hand: the plain decoder names the first fault.
            BlockList none;
            const std::string_view body(buffer_.data(), buffer_.produced());
            Status first = decodeBlocks(body, crc_, none, Parallelism{.cores = 1});
            return first.ok() ? Status::damaged("the body holds a damaged Block") : first;
        }
        size_t total = 0;
        for (const auto& b : batches_) total += b->blocks.size();
        blocks.reserve(blocks.size() + total);
        for (auto& b : batches_) {
            for (auto& block : b->blocks) blocks.push_back(std::move(block));
        }
        return {};
    }

private:
    void inflate() {
        try {
            inflateStatus_ = inflateInto(in_, buffer_);
        } catch (...) {
            inflateStatus_ = outOfMemory();
        }
        buffer_.releaseSpare();
        buffer_.publish(buffer_.produced(), true);
    }

    Status scan() {
        size_t pos = 0;
        size_t known = 0;  // inflated bytes seen so far: most Blocks need no waiting at all
        auto have = [&](size_t need) {
            if (need > known) known = buffer_.waitFor(need);
            return known >= need;
        };
        auto batch = std::make_unique<Batch>(parallelism_.pipelineBatch, batchMemory_);
        while (have(pos + 1)) {
            if (failed_) return {};
            if (!have(pos + BlockHeader::kSize)) return endsInsideHeader(known, pos);
            const size_t length =
                BlockHeader::kSize + BlockHeader::fieldBytesOf(buffer_.data() + pos);
            if (!have(pos + length)) return endsInsideBlock(known, length, pos);
            batch->extents.emplace_back(pos, length);
            pos += length;
            if (batch->extents.size() >= parallelism_.pipelineBatch) hand(std::move(batch));
            if (!batch) batch = std::make_unique<Batch>(parallelism_.pipelineBatch, batchMemory_);
        }
        if (!batch->extents.empty()) hand(std::move(batch));
        return {};
    }

    void hand(std::unique_ptr<Batch> batch) {
        {
            std::lock_guard lock(queueMutex_);
            batches_.push_back(std::move(batch));
            queue_.push_back(batches_.back().get());
        }
        queueReady_.notify_one();
    }

    void decode() {
        try {
            while (Batch* batch = next()) {
                // A batch's Blocks lie back to back: they share one arena.
                const size_t begin = batch->extents.front().first;
                const size_t end = batch->extents.back().first + batch->extents.back().second;
                batch->blocks.resize(batch->extents.size());
                if (failed_ || !decodeRun(std::string_view(buffer_.data() + begin, end - begin),
                                          begin, batch->extents.size(), crc_,
                                          batch->blocks.data(), keeper_)
                                   .ok()) {
                    failed_ = true;
                }
            }
        } catch (...) {
            outOfMemory_ = true;
            failed_ = true;
        }
    }

    // The next batch to decode; null once the scanner is done and the queue is empty.
    Batch* next() {
        std::unique_lock lock(queueMutex_);
        queueReady_.wait(lock, [&] { return closed_ || !queue_.empty(); });
        if (queue_.empty()) return nullptr;
        Batch* batch = queue_.front();
        queue_.pop_front();
        return batch;
    }

    std::istream& in_;
    StableBuffer& buffer_;
    const std::shared_ptr<const void> keeper_;  // the buffer, for the Blocks that view it
    const Crc crc_;
    const Parallelism& parallelism_;

    Status inflateStatus_;  // written by the inflater before its last publish
    Status scanStatus_;     // this thread's own
    std::atomic<bool> failed_{false};
    std::atomic<bool> outOfMemory_{false};

    BatchMemory batchMemory_;  // outlives the batches
    std::mutex queueMutex_;  // guards batches_, queue_ and closed_
    std::condition_variable queueReady_;
    std::vector<std::unique_ptr<Batch>> batches_;
    std::deque<Batch*> queue_;
    bool closed_ = false;
};

// A large body inflated into address space reserved for the most its bound allows, so that the
// inflater never runs out of room before the bound refuses the body: decoded while it inflates on
// a machine with cores to spare, after it on the others. `tried` is false when the space could
// not be reserved.
Status readLarge(std::istream& in, uint64_t compressed, Crc crc, BlockList& blocks,
                 const Parallelism& parallelism, bool& tried) {
    // Kept by the Blocks, which view its bytes.
    auto buffer =
        std::make_shared<StableBuffer>(static_cast<size_t>(InflateBound::after(compressed)));
    tried = buffer->data() != nullptr;
    if (!tried) return {};
    if (parallelism.cores >= parallelism.minPipelineCores) {
        buffer->startCommitters(parallelism.committingThreads());
        Pipeline pipeline(in, buffer, crc, parallelism);
        return pipeline.run(blocks);
    }
    if (Status s = inflateInto(in, *buffer); !s.ok()) return s;
    buffer->releaseSpare();
    return decodeBlocks(std::string_view(buffer->data(), buffer->produced()), crc, blocks,
                        parallelism, buffer);
}

}  // namespace

Status readBody(std::istream& in, Crc crc, BlockList& blocks,
                const Parallelism& parallelism) {
    const size_t first = blocks.size();
    try {
        const std::streamoff start = in.tellg();
        std::streamoff end = -1;
        if (start >= 0) {
            in.seekg(0, std::ios::end);
            end = in.tellg();
            in.seekg(start);
        }
        if (start >= 0 && end >= start &&
            static_cast<uint64_t>(end - start) >= parallelism.minPipelineBytes) {
            bool tried = false;
            Status s = readLarge(in, static_cast<uint64_t>(end - start), crc, blocks, parallelism,
                                 tried);
            if (tried) {
                if (!s.ok()) blocks.resize(first);
                return s;
            }
            in.clear();
            in.seekg(start);
        }
        return readWhole(in, crc, blocks, parallelism);
    } catch (const std::bad_alloc&) {
        blocks.resize(first);
        return outOfMemory();
    }
}

namespace {

// Room for the bytes of one Block header and no more: the inflater stops once they are there.
class HeaderSink : public InflateSink {
public:
    std::pair<char*, size_t> room(uint64_t produced, size_t most) override {
        if (produced >= BlockHeader::kSize) return {nullptr, 0};
        return {bytes + produced, std::min<size_t>(most, BlockHeader::kSize - produced)};
    }
    void wrote(uint64_t produced) override { made = produced; }

    char bytes[BlockHeader::kSize] = {};
    uint64_t made = 0;
};

}  // namespace

Status readFirstBlockHeader(std::istream& in, BlockHeader& header) {
    HeaderSink sink;
    Status inflated = inflateInto(in, sink, nullptr, BlockHeader::kSize);
    if (sink.made < BlockHeader::kSize)
        return inflated.ok() ? Status::damaged("the body holds no whole Block header") : inflated;
    header = BlockHeader::decodeFrom(sink.bytes);
    return {};
}

}  // namespace moxel::format
