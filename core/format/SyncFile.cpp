/*
 * Reads and writes a sync-changes file as a fixed header followed by a deflated body. Reading
 * checks the header, then the stamp, then the body, and the first failure ends it and is returned
 * as it is. Both directions work at the stream's current position, so the header has to be handled
 * before the body.
 */
#include "SyncFile.h"

#include "BodyReader.h"
#include "Bytes.h"
#include "ZlibStream.h"

namespace moxel::format {

std::string SyncHeader::encode() const {
    std::string bytes(kMagic);
    putU32(bytes, version);
    putU64(bytes, stamp);
    return bytes;
}

Status SyncHeader::decode(std::istream& in, SyncHeader& header) {
    char bytes[kSize];
    // The magic is read alone, so a file too short to hold it is NotADatabase, and only one that
    // has the magic can be called damaged.
    in.read(bytes, kVersionAt);
    if (in.gcount() != static_cast<std::streamsize>(kVersionAt) ||
        std::string_view(bytes + kMagicAt, kMagic.size()) != kMagic) {
        return {DbResult::NotADatabase, "the file does not start with the magic of a sync file"};
    }
    in.read(bytes + kVersionAt, kSize - kVersionAt);
    if (in.gcount() != static_cast<std::streamsize>(kSize - kVersionAt)) {
        // gcount() counts the second read only, so the magic's 7 bytes are added: a file of 12
        // bytes gives 5 here and ends at byte 12.
        const uint64_t end = kVersionAt + static_cast<uint64_t>(in.gcount());
        return Status::damaged("the file ends at byte " + byteCount(end) +
                                   " inside its header of " + std::to_string(kSize) + " bytes",
                               end);
    }
    header.version = getU32(bytes + kVersionAt);
    header.stamp = getU64(bytes + kStampAt);
    return checkVersion(header.version, FileVersion::kOldestSync);
}

Status readSyncFile(std::istream& in, std::optional<uint64_t> stamp, SyncHeader& header,
                    BlockList& blocks, const Parallelism& parallelism) {
    if (Status s = SyncHeader::decode(in, header); !s.ok()) return s;
    if (Status s = checkStamp(header.stamp, stamp); !s.ok()) return s;
    return readBody(in, checksBlockCrc(header.version), blocks, parallelism);
}

Status writeSyncFile(std::ostream& out, const SyncHeader& header, std::string_view body,
                     const Parallelism& parallelism) {
    const std::string head = header.encode();
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    if (Status s = deflateBody(body, out, parallelism); !s.ok()) return s;
    // A buffered stream may fail only when it is emptied, so success is judged after the flush.
    out.flush();
    return out.good() ? Status() : Status::writeFailed("the output failed while it was flushed");
}

}  // namespace moxel::format
