/*
 * Lays an answer out as a run of adjoining segments, then serves any offset of it by filling one
 * buffer. The constructor fixes each segment's place and the total size before a byte is read.
 * Each write gathers the segments that fit, builds headers in memory, fetches the file bytes in
 * one read and sends the lot.
 */
#include "AnswerStream.h"

#include <algorithm>
#include <chrono>

#include "format/Bytes.h"
#include "format/SyncRecords.h"

namespace moxelserver {

AnswerStream::AnswerStream(SyncStore& store, std::string account, std::string databaseId,
                           std::vector<FileRef> files, Framing framing)
    : reader_(store.reader(account, databaseId)), files_(std::move(files)) {
    using moxel::format::SyncRecord;
    for (size_t i = 0; i < files_.size(); ++i) {
        if (framing == Framing::kRecords) {
            segments_.push_back({size_, SyncRecord::kHeaderSize, i, true});
            size_ += SyncRecord::kHeaderSize;
        }
        // An empty file adds no segment of its own, so no segment has size zero.
        if (files_[i].length > 0) {
            segments_.push_back({size_, files_[i].length, i, false});
            size_ += files_[i].length;
        }
    }
}

bool AnswerStream::write(uint64_t offset, httplib::DataSink& sink) {
    if (offset >= size_)
        return true;
    // The library asks for the answer in order; anything else is found from the start.
    if (at_ >= segments_.size() || offset < segments_[at_].begin ||
        offset >= segments_[at_].begin + segments_[at_].size) {
        // Ends within the list, since segments adjoin and `offset` is below `size_`.
        at_ = 0;
        while (offset >= segments_[at_].begin + segments_[at_].size) ++at_;
    }
    const size_t room = static_cast<size_t>(std::min<uint64_t>(kBuffer, size_ - offset));
    // Grown before the loop, because the spans keep pointers into it.
    if (buffer_.size() < room)
        buffer_.resize(room);
    std::vector<Span> spans;
    size_t filled = 0;
    for (size_t i = at_; i < segments_.size() && filled < room; ++i) {
        const Segment& segment = segments_[i];
        // Nonzero only for the first segment, when an earlier write stopped inside it.
        const uint64_t within = offset + filled - segment.begin;
        const size_t take =
            static_cast<size_t>(std::min<uint64_t>(segment.size - within, room - filled));
        const FileRef& file = files_[segment.file];
        if (segment.header) {
            std::string header;
            moxel::putU64(header, file.stamp);
            moxel::putU64(header, file.length);
            std::copy_n(header.data() + within, take, buffer_.data() + filled);
        } else {
            spans.push_back({file, file.from + within, take, buffer_.data() + filled});
        }
        filled += take;
        // A part-used segment stays current: 300000 bytes of one file go out as 262144, then 37856
        // from the same segment.
        if (within + take == segment.size)
            at_ = i + 1;
    }
    if (!spans.empty() && !reader_->read(spans))
        return false;
    // A connection that takes its answer slowly does not hold the store's read meanwhile.
    const auto began = std::chrono::steady_clock::now();
    const bool written = sink.write(buffer_.data(), filled);
    if (std::chrono::steady_clock::now() - began > kSlowWrite)
        reader_->pause();
    return written;
}

}  // namespace moxelserver
