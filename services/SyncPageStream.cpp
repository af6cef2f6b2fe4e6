/*
 * Feeds each page's bytes through a record splitter and sorts what comes out: change parts into
 * parts_, a full copy into a temporary file, a larger file's pieces into a buffer or that same
 * temporary file. For each page the order is newPage(), begin() with its headers, then take() for
 * its bytes; takeParts() and placeMain() fetch the results. piece_ and main_ outlive a page, so
 * that a file can go on in the next.
 */
#include "SyncPageStream.h"

#include <QList>
#include <algorithm>

namespace MoxelCloud {

namespace {

// Room made at once for a part's bytes at most.
constexpr uint64_t kMostReserved = uint64_t{64} << 20;

}  // namespace

SyncPageStream::SyncPageStream(QString mainPath) : mainPath_(std::move(mainPath)) {}

SyncPageStream::~SyncPageStream() = default;

// Resets only what belongs to one page; piece_, pieceBytes_, main_ and parts_ stay.
void SyncPageStream::newPage() {
    splitter_ = moxel::format::SyncRecordSplitter();
    records_ = 0;
    bytes_ = 0;
    pieceThisPage_ = false;
    pieceLength_ = 0;
}

bool SyncPageStream::begin(const QHash<QByteArray, QByteArray>& headers) {
    const QByteArray piece = headers.value("piece");
    if (piece.isEmpty()) {
        dropPiece();
        return true;
    }
    const QList<QByteArray> fields = piece.split(' ');
    bool rowRead = false, atRead = false, sizeRead = false;
    const int64_t row = fields.value(0).toLongLong(&rowRead);
    const uint64_t at = fields.value(1).toULongLong(&atRead);
    const uint64_t size = fields.value(2).toULongLong(&sizeRead);
    // A missing field comes back empty and fails to read as a number. Refusing at >= size also
    // refuses a size of 0, and keeps size - got in header() from wrapping around.
    if (fields.size() != 3 || !rowRead || !atRead || !sizeRead || at >= size) {
        dropPiece();
        return false;
    }
    // Offset 0 starts the file over, even when some of it is here. Otherwise row, offset and size
    // must all fit: with 40 of 100 bytes of row 7 here, "7 40 100" goes on and "7 50 100" is
    // refused.
    if (at == 0) {
        dropPiece();
        piece_ = Piece{row, size, 0, std::nullopt};
    } else if (!piece_ || piece_->row != row || piece_->got != at || piece_->size != size) {
        dropPiece();
        return false;
    }
    pieceThisPage_ = true;
    return true;
}

QString SyncPageStream::resume() const {
    return piece_ ? QString::number(piece_->row) + u' ' + QString::number(piece_->got) : QString();
}

void SyncPageStream::dropPiece() {
    // While the stamp is still unknown, main_ may hold an earlier copy that came whole, so it is
    // dropped only for a piece known to be of the full copy.
    if (piece_ && piece_->stamp == 0) {
        main_.reset();
        inMain_ = false;
        head_.clear();
    }
    pieceBytes_.clear();
    piece_.reset();
}

bool SyncPageStream::header(uint64_t stamp, uint64_t length) {
    if (pieceThisPage_) {
        // A piece page holds one record: these bytes of the file being put together.
        if (!piece_ || pieceLength_ != 0 || length == 0 || length > piece_->size - piece_->got ||
            (piece_->stamp && *piece_->stamp != stamp))
            return false;
        pieceLength_ = length;
        if (piece_->stamp)
            return stamp != 0 || (main_ && inMain_);
        piece_->stamp = stamp;
        if (stamp != 0) {
            pieceBytes_.reserve(
                static_cast<qsizetype>(std::min<uint64_t>(piece_->size, kMostReserved)));
            return true;
        }
        main_ = std::make_unique<moxel::format::AtomicFile>();
        head_.clear();
        inMain_ = true;
        mainInPieces_ = true;
        return main_->open(mainPath_.toStdString()).ok();
    }
    if (stamp == 0) {
        // A later copy in the same answer stands for the earlier one, as it always did.
        main_ = std::make_unique<moxel::format::AtomicFile>();
        head_.clear();
        mainInPieces_ = false;
        if (!main_->open(mainPath_.toStdString()).ok())
            return false;
        // An empty copy has no bytes whose end could clear the flag, so it counts as whole at
        // once.
        inMain_ = length > 0;
    } else {
        // Room for what the record says it holds, within what a page may bring: an answer that
        // claims more grows as its bytes come.
        parts_.push_back({stamp, QByteArray()});
        parts_.back().bytes.reserve(
            static_cast<qsizetype>(std::min<uint64_t>(length, kMostReserved)));
    }
    if (length == 0)
        ++records_;
    return true;
}

bool SyncPageStream::take(const char* data, size_t size) {
    bytes_ += size;
    return splitter_.take(
        data, size, [this](uint64_t stamp, uint64_t length) { return header(stamp, length); },
        [this](const char* piece, size_t length, bool last) {
            if (!keep(piece, length))
                return false;
            if (!last)
                return true;
            if (!pieceThisPage_) {
                inMain_ = false;
                ++records_;
                return true;
            }
            piece_->got += pieceLength_;
            if (piece_->got < piece_->size)
                return true;
            // The last piece: the file has come whole.
            if (*piece_->stamp == 0)
                inMain_ = false;
            else
                parts_.push_back({*piece_->stamp, std::move(pieceBytes_)});
            // The buffer may have been moved from, so it is emptied for the next file. hasMain()
            // turns true for a copy in pieces only once piece_ is gone.
            pieceBytes_.clear();
            piece_.reset();
            ++records_;
            return true;
        });
}

bool SyncPageStream::keep(const char* data, size_t size) {
    const bool partPiece = pieceThisPage_ && piece_ && piece_->stamp != 0;
    if (partPiece) {
        pieceBytes_.append(data, static_cast<qsizetype>(size));
        return true;
    }
    if (!inMain_) {
        parts_.back().bytes.append(data, static_cast<qsizetype>(size));
        return true;
    }
    // With 50 bytes in head_ and 30 arriving, 14 are added to it, while all 30 go to the file.
    if (head_.size() < kHeadBytes)
        head_.append(data, std::min(size, kHeadBytes - head_.size()));
    main_->stream().write(data, static_cast<std::streamsize>(size));
    return static_cast<bool>(main_->stream());
}

bool SyncPageStream::placeMain() {
    if (!hasMain())
        return false;
    const bool placed = main_->commit().ok();
    // Dropped whether or not the commit worked, so a second call returns false.
    main_.reset();
    return placed;
}

}  // namespace MoxelCloud
