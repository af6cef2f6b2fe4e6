#pragma once

// A page of a synchronisation's answer as it arrives. The change parts are kept each in a
// buffer of its own size (a page holds only so many bytes of them); a full copy ("main") goes to
// a temporary file beside its place as its bytes come, so that a book's first synchronisation
// never holds the whole copy in memory. Nothing of the copy is in its place until placeMain(); a stream
// destroyed before that leaves no file behind.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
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

    // The next bytes of the answer; false when a full copy cannot be written.
    bool take(const char* data, size_t size);
    // Whether what came ends on a whole record.
    bool whole() const { return splitter_.whole(); }
    struct Part {
        uint64_t stamp = 0;
        QByteArray bytes;
    };
    // The change parts, in the order they came; moved out.
    std::vector<Part> takeParts() { return std::move(parts_); }
    // Records that came whole, a full copy included.
    size_t records() const { return records_; }
    // Bytes of the answer taken.
    uint64_t bytes() const { return bytes_; }
    // Whether a full copy came whole, and its first bytes (at most `kHeadBytes`).
    bool hasMain() const { return main_ != nullptr && !inMain_; }
    const std::string& mainHead() const { return head_; }
    // Puts the full copy in its place; false when it could not be written.
    bool placeMain();

    static constexpr size_t kHeadBytes = 64;

  private:
    bool keep(const char* data, size_t size);

    QString mainPath_;
    moxel::format::SyncRecordSplitter splitter_;
    bool inMain_ = false;
    std::vector<Part> parts_;
    size_t records_ = 0;
    uint64_t bytes_ = 0;
    std::unique_ptr<moxel::format::AtomicFile> main_;
    std::string head_;
};

}  // namespace MoxelCloud
