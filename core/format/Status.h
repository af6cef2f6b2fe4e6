#pragma once

// What went wrong in reading or writing a file: one result code, a reason a person can act on and,
// for bytes, where. The codes are the public results of the database operations; their numbers
// are stored by callers and shown to users, so they never change.

#include <cstdint>
#include <optional>
#include <string>

namespace moxel {

// Result codes of opening, importing and synchronising database files.
enum class DbResult : int {
    Ok = 0,
    VersionMismatch = 1,
    OtherDatabase = 3,
    InvalidPassword = 4,
    NothingToExport = 6,
    NotADatabase = -1,
    CannotOpen = -2,
    UpdateFailed = -3,
    BackupFailed = -4,
    VersionTooOld = -5,
    VersionTooNew = -6,
    // A body that does not inflate to its end within its bound or does not hold whole, valid
    // Blocks.
    DamagedBody = -7,
    // The file could not be written (the old file, if any, is left as it was).
    WriteFailed = -8,
    // The logged-in user lacks the right the operation needs (importing another database).
    AccessDenied = -9,
};

// A short English name of the code with its number, for logs and bug reports, e.g.
// "damaged body (-7)"; the windows show their own translated texts.
std::string toString(DbResult result);

namespace format {

class Status {
public:
    // Success.
    Status() = default;
    Status(DbResult code, std::string reason, std::optional<uint64_t> offset = std::nullopt)
        : code_(code), reason_(std::move(reason)), offset_(offset) {}

    static Status damaged(std::string reason, std::optional<uint64_t> offset = std::nullopt) {
        return {DbResult::DamagedBody, std::move(reason), offset};
    }
    static Status writeFailed(std::string reason) {
        return {DbResult::WriteFailed, std::move(reason)};
    }

    bool ok() const { return code_ == DbResult::Ok; }
    DbResult code() const { return code_; }
    const std::string& reason() const { return reason_; }
    // The byte the reason speaks of, where one is known; the reason says of which bytes (the
    // file's or the inflated body's).
    std::optional<uint64_t> offset() const { return offset_; }
    // "damaged body (-7): the body ends at byte 40,212 inside a Block of 96 bytes"; "ok (0)".
    std::string toString() const;

private:
    DbResult code_ = DbResult::Ok;
    std::string reason_;
    std::optional<uint64_t> offset_;
};

// A byte count or offset with thousands separators, the same in every locale: "40,212".
std::string byteCount(uint64_t n);

}  // namespace format
}  // namespace moxel
