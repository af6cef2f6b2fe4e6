// The headers of the database file and of the sync-changes file, and what their readers refuse
// before they touch a body.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "format/Bytes.h"
#include "format/DatabaseFile.h"
#include "format/SyncFile.h"

namespace moxel::format {
namespace {

// Works on its own copy, so one good header serves several broken variants. Four bytes replace
// four, which keeps the length; `at` must leave four bytes behind it, or the string would grow.
std::string withU32(std::string bytes, size_t at, uint32_t value) {
    std::string v;
    putU32(v, value);
    bytes.replace(at, 4, v);
    return bytes;
}

TEST(FileHeader, LayoutOfAWrittenHeader) {
    const FileHeader header{FileHeader::kSize, FileVersion::kCurrent, 0x0102030405060708ull, 19797};
    const std::string bytes = header.encode();
    // The parts add up to it: body offset 4, version 4, magic 9, stamp 8, created day 4, reserved
    // 3. This is an ASSERT because the reads below use raw pointers and would run past a shorter
    // string.
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(getU32(bytes.data() + FileHeader::kBodyOffsetAt), 32u);
    EXPECT_EQ(getU32(bytes.data() + FileHeader::kVersionAt), 530u);
    EXPECT_EQ(bytes.substr(FileHeader::kMagicAt, 9), "Moxel DBE");
    EXPECT_EQ(getU64(bytes.data() + FileHeader::kStampAt), 0x0102030405060708ull);
    EXPECT_EQ(getU32(bytes.data() + FileHeader::kCreatedDayAt), 19797u);
    EXPECT_EQ(bytes.substr(FileHeader::kReservedAt), std::string(3, '\0'));

    std::istringstream in(bytes);
    FileHeader back;
    ASSERT_TRUE(FileHeader::decode(in, FileVersion::kLegacy, back).ok());
    EXPECT_EQ(back.stamp, header.stamp);
    EXPECT_EQ(back.createdDay, header.createdDay);
}

struct HeaderCase {
    const char* what;
    std::string bytes;
    DbResult result;
};

TEST(FileHeader, WhatTheReaderRefuses) {
    const std::string good = FileHeader{}.encode();
    std::string magic = good;
    // The magic starts at 8 and has 9 bytes, so 16 is its last; a reader comparing one byte too
    // few would let this pass.
    magic[16] = '\0';
    // Without the 17 bytes up to the end of the magic, the input is no database; behind them, a
    // missing field counts as damage. A current header cut at 20 lacks part of its stamp (bytes 17
    // to 24), while version 440 is accepted without one.
    const std::vector<HeaderCase> cases = {
        {"valid", good, DbResult::Ok},
        {"empty", "", DbResult::NotADatabase},
        {"shorter than the magic", good.substr(0, 16), DbResult::NotADatabase},
        {"last magic byte", magic, DbResult::NotADatabase},
        {"version 531", withU32(good, 4, 531), DbResult::VersionTooNew},
        {"version 439", withU32(good, 4, 439), DbResult::VersionTooOld},
        {"version 440 needs only its first 17 bytes", withU32(good, 4, 440).substr(0, 17),
         DbResult::Ok},
        {"cut inside the stamp", good.substr(0, 20), DbResult::DamagedBody},
    };
    for (const HeaderCase& c : cases) {
        std::istringstream in(c.bytes);
        FileHeader header;
        EXPECT_EQ(FileHeader::decode(in, FileVersion::kLegacy, header).code(), c.result) << c.what;
    }
}

TEST(FileHeader, TheReaderOfAWholeFileRefusesBeforeTheBody) {
    FileHeader header;
    header.stamp = 77;
    // This body alone would give DamagedBody, so the version and stamp refusals below show that
    // those checks come first. The file has 49 bytes, 32 of header and 17 of text, which puts a
    // body offset of 1000 past its end.
    const std::string file = header.encode() + "not a zlib stream";
    struct Case {
        std::string bytes;
        uint64_t stamp;
        DbResult result;
    };
    const Case cases[] = {
        {withU32(file, 4, 440), 77, DbResult::VersionTooOld},
        {withU32(file, 4, 499), 77, DbResult::VersionTooOld},  // below the oldest asked for
        {file, 78, DbResult::OtherDatabase},
        {withU32(file, 0, 1000), 77, DbResult::DamagedBody},  // body offset past the end
    };
    for (const Case& c : cases) {
        std::istringstream in(c.bytes);
        FileHeader read;
        BlockList blocks;
        const Status s = readDatabaseFile(in, FileVersion::kOldestSync, c.stamp, read, blocks);
        EXPECT_EQ(s.code(), c.result) << s.toString();
    }
    // Version and stamp both match now, which leaves the body to fail. zlib wants the first two
    // bytes, as a big-endian number, to be divisible by 31; "no" gives 28271, remainder 30.
    std::istringstream in(file);
    FileHeader read;
    BlockList blocks;
    const Status s = readDatabaseFile(in, FileVersion::kOldestSync, 77, read, blocks);
    EXPECT_EQ(s.code(), DbResult::DamagedBody);
    EXPECT_NE(s.reason().find("incorrect header check"), std::string::npos) << s.toString();
}

TEST(SyncHeader, LayoutAndWhatTheReaderRefuses) {
    const SyncHeader header{FileVersion::kCurrent, 0x1122334455667788ull};
    const std::string good = header.encode();
    // Magic 7, version 4 and stamp 8, with no body offset and no padding.
    ASSERT_EQ(good.size(), 19u);
    EXPECT_EQ(good.substr(SyncHeader::kMagicAt, 7), "MDBSYNC");
    EXPECT_EQ(getU32(good.data() + SyncHeader::kVersionAt), 530u);
    EXPECT_EQ(getU64(good.data() + SyncHeader::kStampAt), 0x1122334455667788ull);

    std::string magic = good;
    magic[6] = 'X';
    const std::vector<HeaderCase> cases = {
        {"valid", good, DbResult::Ok},
        {"last magic byte", magic, DbResult::NotADatabase},
        {"only the magic", good.substr(0, 7), DbResult::DamagedBody},
        {"version 499", withU32(good, 7, 499), DbResult::VersionTooOld},
        {"version 500", withU32(good, 7, 500), DbResult::Ok},
        {"version 531", withU32(good, 7, 531), DbResult::VersionTooNew},
    };
    for (const HeaderCase& c : cases) {
        std::istringstream in(c.bytes);
        SyncHeader read;
        EXPECT_EQ(SyncHeader::decode(in, read).code(), c.result) << c.what;
    }
    // No body follows this header, yet the answer is OtherDatabase: the stamp is compared before
    // the body is needed.
    std::istringstream in(good);
    SyncHeader read;
    BlockList blocks;
    EXPECT_EQ(readSyncFile(in, 1, read, blocks).code(), DbResult::OtherDatabase);
}

TEST(SyncHeader, AFileWrittenReadsBack) {
    Block b;
    b.setEntryId(42);
    // The key is taken from the entry id, so the id has to be set first.
    b.setKey(b.entryId());
    b.setEntryType(777);
    b.fields[9] = "rent";
    std::string body;
    Block::writeTo(b, body);
    std::ostringstream out;
    ASSERT_TRUE(writeSyncFile(out, SyncHeader{FileVersion::kCurrent, 5}, body).ok());
    // What follows the sync data must stay in the stream: if the reader kept bytes it had read
    // ahead, `rest` would lose its start.
    std::istringstream in(out.str() + "after");
    SyncHeader header;
    BlockList blocks;
    ASSERT_TRUE(readSyncFile(in, 5, header, blocks).ok());
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0]->fields.at(9), "rent");
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "after");
}

}  // namespace
}  // namespace moxel::format
