#pragma once

// The pages of a synchronisation's answer as they arrive. The change parts are kept each in a
// buffer of its own size (a page holds only so many bytes of them); a full copy ("main") goes to
// a temporary file beside its place as its bytes come, so that a book's first synchronisation
// never holds the whole copy in memory. Nothing of the copy is in its place until placeMain(); a
// stream destroyed before that leaves no file behind.
//
// A file larger than a page comes in pieces, a page each ("piece: <row> <at> <size>" among the
// page's headers, the page's one record holding those bytes of the file): each piece goes on
// where the last ended, and the file counts as come once its last piece has. A page that is no
// piece of the file being put together drops what came of it.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/AtomicFile.h"
#include "format/SyncRecordSplitter.h"

namespace MoxelCloud {

class SyncPageStream {
  public:
    // `mainPath`: where a full copy goes once it is placed.
    explicit SyncPageStream(QString mainPath);
    ~SyncPageStream();
    SyncPageStream(const SyncPageStream&) = delete;
    SyncPageStream& operator=(const SyncPageStream&) = delete;

    // Before each page is asked for.
    void newPage();
    // Told the headers of a page whose body comes: false for a piece that does not go on where
    // the file being put together ended.
    bool begin(const QHash<QByteArray, QByteArray>& headers);
    // The next bytes of the page; false when a full copy cannot be written.
    bool take(const char* data, size_t size);
    // Whether what came of the page ends on a whole record.
    bool whole() const { return splitter_.whole(); }
    struct Part {
        uint64_t stamp = 0;
        QByteArray bytes;
    };
    // The change parts that came whole, in the order they came; moved out.
    std::vector<Part> takeParts() { return std::move(parts_); }
    // Files of the page that came whole (the last piece of one included), and its bytes.
    size_t records() const { return records_; }
    uint64_t bytes() const { return bytes_; }
    // Whether a full copy came whole, and its first bytes (at most `kHeadBytes`).
    bool hasMain() const { return main_ != nullptr && !inMain_ && !piece_; }
    const std::string& mainHead() const { return head_; }
    // Whether the full copy that came whole came in pieces.
    bool mainInPieces() const { return mainInPieces_; }
    // Puts the full copy in its place; false when it could not be written.
    bool placeMain();
    // Whether a file is being put together, and where the next piece goes on: "<row> <at>".
    bool assembling() const { return piece_.has_value(); }
    QString resume() const;

    static constexpr size_t kHeadBytes = 64;

  private:
    // The file being put together from pieces.
    struct Piece {
        int64_t row = 0;
        uint64_t size = 0, got = 0;
        std::optional<uint64_t> stamp;
    };
    bool header(uint64_t stamp, uint64_t length);
    bool keep(const char* data, size_t size);
    void dropPiece();

    QString mainPath_;
    moxel::format::SyncRecordSplitter splitter_;
    bool inMain_ = false;
    std::vector<Part> parts_;
    size_t records_ = 0;
    uint64_t bytes_ = 0;
    std::unique_ptr<moxel::format::AtomicFile> main_;
    std::string head_;
    bool mainInPieces_ = false;
    std::optional<Piece> piece_;
    bool pieceThisPage_ = false;
    uint64_t pieceLength_ = 0;  // of the record this page holds of it
    QByteArray pieceBytes_;     // a part being put together
};

}  // namespace MoxelCloud
