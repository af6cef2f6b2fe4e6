#include "rows/CellMemory.h"

#include <sys/mman.h>

#include <algorithm>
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
// A piece that held more than this is given back at once: kept pages count as the process's own
// until the kernel takes them back, and a long list's rows (a busy month's register holds a few
// hundred thousand) would keep hundreds of megabytes for a fill that pays for them again in a
// fraction of its time.
constexpr size_t kLargestKept = size_t{8} << 20;

// Freed large pieces, kept for the next fill: a list filled again (after a change, a new sort of
// its rows) would otherwise pay for every page of its cells first touched a second time, which
// costs more than writing the cells. The kernel may take their pages back when memory runs short
// (MADV_FREE); a page it took reads as zeros again.
//
// What a piece holds is the part that was touched: a fill reserves room for its longest rows and
// uses a fraction of it, and untouched pages cost nothing. When the kept pieces would hold too
// much, the oldest go first: a new list's pieces are the ones its next fill asks for again.
class KeptPieces {
  public:
    struct Piece {
        void* piece = nullptr;
        size_t bytes = 0;
        size_t touched = 0;  // from the start; the rest was never written
    };

    // A kept piece of at least `bytes` bytes; none (a null piece) when none fits.
    Piece take(size_t bytes) {
        std::lock_guard<std::mutex> hold(mutex_);
        size_t best = pieces_.size();
        for (size_t i = 0; i < pieces_.size(); ++i) {
            if (pieces_[i].bytes >= bytes && pieces_[i].bytes <= 2 * bytes &&
                (best == pieces_.size() || pieces_[i].bytes < pieces_[best].bytes))
                best = i;
        }
        if (best == pieces_.size())
            return {};
        const Piece found = pieces_[best];
        pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(best));
        held_ -= found.touched;
        return found;
    }
    // Keeps the piece, or frees it when it is not worth keeping; frees older pieces to make room.
    void keep(const Piece& piece) {
        if (piece.bytes < kLargePage || piece.touched > kLargestKept) {
            freeBulk(piece.piece, piece.bytes);
            return;
        }
        madvise(piece.piece, piece.touched, MADV_FREE);
        std::vector<Piece> dropped;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            while (held_ + piece.touched > kKeptBytes) {
                dropped.push_back(pieces_.front());
                held_ -= pieces_.front().touched;
                pieces_.erase(pieces_.begin());
            }
            pieces_.push_back(piece);
            held_ += piece.touched;
        }
        for (const Piece& old : dropped) freeBulk(old.piece, old.bytes);
    }

    size_t held() {
        std::lock_guard<std::mutex> hold(mutex_);
        return held_;
    }

  private:
    std::mutex mutex_;
    std::vector<Piece> pieces_;  // the oldest first
    size_t held_ = 0;            // bytes touched in the pieces kept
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
    KeptPieces::Piece kept = keptPieces().take(bytes);
    if (!kept.piece)
        kept = {allocateBulk(bytes), bytes, 0};
    piece_ = kept.piece;
    bytes_ = kept.bytes;
    touched_ = kept.touched;
    begin_ = reinterpret_cast<uintptr_t>(piece_);
    end_ = begin_ + bytes_;
    next_ = begin_;
}

size_t CellMemory::keptBytes() {
    return keptPieces().held();
}

CellMemory::~CellMemory() {
    if (bytes_ < kLargePage) {
        freeBulk(piece_, bytes_);
        return;
    }
    // Whole large pages: the first write to one backs all of it.
    const size_t used = (next_ - begin_ + kLargePage - 1) / kLargePage * kLargePage;
    keptPieces().keep({piece_, bytes_, std::min(bytes_, std::max(touched_, used))});
}

}  // namespace moxel
