#include "SyncPageStream.h"

#include <algorithm>

namespace MoxelCloud {

namespace {

// Room made at once for a part's bytes at most.
constexpr uint64_t kMostReserved = uint64_t{64} << 20;

}  // namespace

SyncPageStream::SyncPageStream(QString mainPath) : mainPath_(std::move(mainPath)) {}

SyncPageStream::~SyncPageStream() = default;

bool SyncPageStream::take(const char* data, size_t size) {
    bytes_ += size;
    return splitter_.take(
        data, size,
        [this](uint64_t stamp, uint64_t length) {
            if (stamp == 0) {
                // A later copy in the same answer stands for the earlier one, as it always did.
                main_ = std::make_unique<moxel::format::AtomicFile>();
                head_.clear();
                if (!main_->open(mainPath_.toStdString()).ok())
                    return false;
                inMain_ = length > 0;
            } else {
                // Room for what the record says it holds, within what a page may bring: an
                // answer that claims more grows as its bytes come.
                parts_.push_back({stamp, QByteArray()});
                parts_.back().bytes.reserve(
                    static_cast<qsizetype>(std::min<uint64_t>(length, kMostReserved)));
            }
            if (length == 0)
                ++records_;
            return true;
        },
        [this](const char* piece, size_t length, bool last) {
            if (!keep(piece, length))
                return false;
            if (last) {
                inMain_ = false;
                ++records_;
            }
            return true;
        });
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
