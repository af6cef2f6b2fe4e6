#include "SyncPageStream.h"

#include <algorithm>

#include "format/SyncRecords.h"

namespace MoxelCloud {

namespace {

using moxel::format::SyncRecord;

// Room made at once for a part's bytes at most.
constexpr uint64_t kMostReserved = uint64_t{64} << 20;

uint64_t littleEndian(const char* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

}  // namespace

SyncPageStream::SyncPageStream(QString mainPath) : mainPath_(std::move(mainPath)) {}

SyncPageStream::~SyncPageStream() = default;

bool SyncPageStream::take(const char* data, size_t size) {
    bytes_ += size;
    while (size > 0) {
        if (left_ > 0) {
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(left_, size));
            if (!keep(data, piece))
                return false;
            left_ -= piece;
            data += piece;
            size -= piece;
            if (left_ == 0) {
                inMain_ = false;
                ++records_;
            }
            continue;
        }
        const size_t piece = std::min(SyncRecord::kHeaderSize - header_.size(), size);
        header_.append(data, piece);
        data += piece;
        size -= piece;
        if (header_.size() < SyncRecord::kHeaderSize)
            break;
        const uint64_t stamp = littleEndian(header_.data());
        left_ = littleEndian(header_.data() + 8);
        if (stamp == 0) {
            // A later copy in the same answer stands for the earlier one, as it always did.
            main_ = std::make_unique<moxel::format::AtomicFile>();
            head_.clear();
            if (!main_->open(mainPath_.toStdString()).ok())
                return false;
            inMain_ = left_ > 0;
        } else {
            // Room for what the record says it holds, within what a page may bring: an answer
            // that claims more grows as its bytes come.
            parts_.push_back({stamp, QByteArray()});
            parts_.back().bytes.reserve(
                static_cast<qsizetype>(std::min<uint64_t>(left_, kMostReserved)));
        }
        if (left_ == 0)
            ++records_;
        header_.clear();
    }
    return true;
}

bool SyncPageStream::keep(const char* data, size_t size) {
    if (!inMain_) {
        parts_.back().bytes.append(data, static_cast<qsizetype>(size));
        return true;
    }
    if (head_.size() < kHeadBytes)
        head_.append(data, std::min(size, kHeadBytes - head_.size()));
    main_->stream().write(data, static_cast<std::streamsize>(size));
    return static_cast<bool>(main_->stream());
}

bool SyncPageStream::placeMain() {
    if (!hasMain())
        return false;
    const bool placed = main_->commit().ok();
    main_.reset();
    return placed;
}

}  // namespace MoxelCloud
