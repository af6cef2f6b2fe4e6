/*
 * Reads and writes a whole database file as a fixed 32-byte header followed by the compressed
 * body. A read rewinds the input, decodes the header, compares the stamp and only then seeks to
 * the body. Each step reports through a Status and the first failure ends the read, so the body is
 * not touched until the magic, version and stamp have passed. A write goes straight through in
 * file order: encoded header, deflated body, flush.
 */
#include "DatabaseFile.h"

#include "BodyReader.h"
#include "Bytes.h"
#include "ZlibStream.h"

namespace moxel::format {

namespace {

// A short read returns false but leaves gcount() at the bytes that did arrive, which decode uses
// to say where the file ends.
bool readExactly(std::istream& in, char* buffer, size_t n) {
    in.read(buffer, static_cast<std::streamsize>(n));
    return static_cast<size_t>(in.gcount()) == n;
}

}  // namespace

Status checkVersion(uint32_t version, uint32_t oldest) {
    // With oldest 500, versions 500 and 530 pass, 531 is too new and 440 too old.
    if (version > FileVersion::kCurrent) {
        return {DbResult::VersionTooNew, "version " + std::to_string(version) + " is newer than " +
                                             std::to_string(FileVersion::kCurrent) +
                                             ", the newest this program reads"};
    }
    if (version < oldest) {
        return {DbResult::VersionTooOld, "version " + std::to_string(version) +
                                             " is older than " + std::to_string(oldest) +
                                             ", the oldest read here"};
    }
    return {};
}

Status checkStamp(uint64_t fileStamp, std::optional<uint64_t> expected) {
    if (!expected || fileStamp == *expected) return {};
    return {DbResult::OtherDatabase, "the file belongs to database " + std::to_string(fileStamp) +
                                         ", not to " + std::to_string(*expected)};
}

std::string FileHeader::encode() const {
    std::string bytes;
    putU32(bytes, bodyOffset);
    putU32(bytes, version);
    bytes.append(kMagic);
    putU64(bytes, stamp);
    putU32(bytes, createdDay);
    // The fields take 4 + 4 + 9 + 8 + 4 = 29 bytes; the resize adds the three reserved zeros.
    bytes.resize(kSize, '\0');
    return bytes;
}

Status FileHeader::decode(std::istream& in, uint32_t oldest, FileHeader& header) {
    char bytes[kSize];
    // Only the 17 bytes shared by every version are read first, since a version 440 file need not
    // have the rest of this header. The length test comes first, so the magic is never compared
    // with bytes that were not read.
    if (!readExactly(in, bytes, kStampAt) ||
        std::string_view(bytes + kMagicAt, kMagic.size()) != kMagic) {
        return {DbResult::NotADatabase,
                "the file does not start with the magic of a database file"};
    }
    header.bodyOffset = getU32(bytes + kBodyOffsetAt);
    header.version = getU32(bytes + kVersionAt);
    if (Status s = checkVersion(header.version, oldest); !s.ok()) return s;
    if (header.version == FileVersion::kLegacy) return {};  // its own layout follows
    if (!readExactly(in, bytes + kStampAt, kSize - kStampAt)) {
        // gcount() covers the second read alone, hence the added 17: a file cut after 20 bytes
        // gives 3 here and is reported as ending at byte 20.
        return Status::damaged("the file ends at byte " + byteCount(kStampAt + in.gcount()) +
                                   " inside its header of " + std::to_string(kSize) + " bytes",
                               kStampAt + in.gcount());
    }
    header.stamp = getU64(bytes + kStampAt);
    header.createdDay = getU32(bytes + kCreatedDayAt);
    return {};
}

Status readDatabaseFile(std::istream& in, uint32_t oldest, std::optional<uint64_t> stamp,
                        FileHeader& header, BlockList& blocks,
                        const Parallelism& parallelism) {
    // A fail bit left by an earlier use of the stream would make the seek fail.
    in.clear();
    in.seekg(0, std::ios::beg);
    if (Status s = FileHeader::decode(in, oldest, header); !s.ok()) return s;
    // Reached only when the caller's `oldest` admits 440; otherwise decode has already refused it.
    // The stamp must not be compared here, as decode did not read one.
    if (header.version == FileVersion::kLegacy) {
        return {DbResult::VersionTooOld,
                "version 440 is the older format, which only opening a file converts"};
    }
    if (Status s = checkStamp(header.stamp, stamp); !s.ok()) return s;
    in.clear();
    // The body starts where the header says, which need not be byte 32.
    in.seekg(header.bodyOffset, std::ios::beg);
    if (!in) {
        return Status::damaged("the body offset " + byteCount(header.bodyOffset) +
                                   " lies past the end of the file",
                               header.bodyOffset);
    }
    return readBody(in, checksBlockCrc(header.version), blocks, parallelism);
}

Status writeDatabaseFile(std::ostream& out, const FileHeader& header, std::string_view body,
                         const Parallelism& parallelism) {
    return writeDatabaseFile(out, header, ContiguousBody(body), parallelism);
}

Status writeDatabaseFile(std::ostream& out, const FileHeader& header, const BodySource& body,
                         const Parallelism& parallelism) {
    const std::string head = header.encode();
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    if (Status s = deflateBody(body, out, parallelism); !s.ok()) return s;
    out.flush();
    // The header write is not tested where it happens; its error bit stays on the stream and is
    // seen here at the latest.
    return out.good() ? Status() : Status::writeFailed("the output failed while it was flushed");
}

}  // namespace moxel::format
