#include "rows/CellMemory.h"

#include <sys/mman.h>

#include <mutex>
#include <vector>

#include "format/BulkMemory.h"

namespace moxel {

namespace {

// Pieces this large are mapped on their own (BulkMemory); sizes are rounded to this step, so that
// the fills of one list ask for pieces of one size.
constexpr size_t kLargePage = size_t{2} << 20;
// At most so much freed memory is kept for the next fills.
constexpr size_t kKeptBytes = size_t{512} << 20;

// Freed large pieces, kept for the next fill: a list filled again (after a change, a new sort of
// its rows) would otherwise pay for every page of its cells first touched a second time, which
// costs more than writing the cells. The kernel may take their pages back when memory runs short
// (MADV_FREE); a page it took reads as zeros again.
class KeptPieces {
  public:
    // A kept piece of at least `bytes` bytes, and its size; null when none fits.
    std::pair<void*, size_t> take(size_t bytes) {
        std::lock_guard<std::mutex> hold(mutex_);
        size_t best = pieces_.size();
        for (size_t i = 0; i < pieces_.size(); ++i) {
            if (pieces_[i].bytes >= bytes && pieces_[i].bytes <= 2 * bytes &&
                (best == pieces_.size() || pieces_[i].bytes < pieces_[best].bytes))
                best = i;
        }
        if (best == pieces_.size())
            return {nullptr, 0};
        const Piece found = pieces_[best];
        pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(best));
        held_ -= found.bytes;
        return {found.piece, found.bytes};
    }
    // Whether the piece is kept; the caller frees it when not.
    bool keep(void* piece, size_t bytes) {
        if (bytes < kLargePage || bytes > kKeptBytes)
            return false;
        madvise(piece, bytes, MADV_FREE);
        std::lock_guard<std::mutex> hold(mutex_);
        if (held_ + bytes > kKeptBytes)
            return false;
        pieces_.push_back({piece, bytes});
        held_ += bytes;
        return true;
    }

  private:
    struct Piece {
        void* piece;
        size_t bytes;
    };
    std::mutex mutex_;
    std::vector<Piece> pieces_;
    size_t held_ = 0;
};

// Never destroyed: cells may be freed while the program ends.
KeptPieces& keptPieces() {
    static KeptPieces* kept = new KeptPieces;
    return *kept;
}

size_t rounded(size_t bytes) {
    return bytes < kLargePage ? bytes : (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

}  // namespace

CellMemory::CellMemory(size_t bytes) {
    bytes = rounded(bytes);
    auto [piece, size] = keptPieces().take(bytes);
    if (!piece) {
        piece = allocateBulk(bytes);
        size = bytes;
    }
    piece_ = piece;
    bytes_ = size;
    begin_ = reinterpret_cast<uintptr_t>(piece_);
    end_ = begin_ + bytes_;
    next_ = begin_;
}

CellMemory::~CellMemory() {
    if (!keptPieces().keep(piece_, bytes_))
        freeBulk(piece_, bytes_);
}

}  // namespace moxel
