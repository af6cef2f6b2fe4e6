// Stored versions: the Block byte layout, key normalisation on read, the typed field encodings and
// the composition of an entry's current content from its versions.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BlockMaker.h"
#include "base/Checksums.h"
#include "format/Bytes.h"
#include "store/Storage.h"

namespace moxel {
namespace {

using test::encode;
using test::int64Bytes;
using test::makeBlock;
using test::resealHeader;
using test::Version;
using Block = Storage::Block;
using Entry = Storage::Entry;

// consumed is filled in on failure too, with the position the reader had reached. With checkCrc
// false the header checksum is not held against the data, which lets a test reach the other checks
// on their own.
bool readOne(std::string_view data, Block& out, bool checkCrc, size_t* consumed = nullptr) {
    ByteReader in(data);
    const bool ok =
        Block::readFrom(out, in, checkCrc ? format::Crc::kChecked : format::Crc::kIgnored);
    if (consumed)
        *consumed = in.position();
    return ok;
}

// A record is the id, the length and the value without padding, so it takes 8 bytes plus the
// value: "ab" makes 10.
std::string fieldRecord(uint32_t id, std::string_view value) {
    std::string s;
    putU32(s, id);
    putU32(s, static_cast<uint32_t>(value.size()));
    s.append(value);
    return s;
}

// A valid header declaring `fieldBytes`, followed by `fieldArea` as it stands.
std::string withFieldArea(uint32_t fieldBytes, const std::string& fieldArea) {
    std::string data = encode({makeBlock({.key = 3, .entryId = 3, .stamp = 50})});
    const std::string size = [&] {
        std::string s;
        putU32(s, fieldBytes);
        return s;
    }();
    // Bytes 44 to 47 hold the declared size of the field area. They are under the header checksum,
    // so it must be computed again afterwards; otherwise a checked read would fail for that reason
    // and say nothing about the field records.
    data.replace(44, 4, size);
    resealHeader(data);
    return data + fieldArea;
}

// --- byte layout ---

TEST(Block, WriteThenReadBackGivesTheSameHeaderAndFields) {
    const auto original = makeBlock({.key = 42,
                                     .entryId = 42,
                                     .stamp = 0x0102030405060708,
                                     .status = Status::kChanged,
                                     .fields = {{-5, "neg"}, {9, "Rent"}, {400, int64Bytes(-2)}},
                                     .type = EntryType::kTransaction,
                                     .userId = -1});
    std::string data;
    Block::writeTo(*original, data);

    const uint32_t fieldBytes = (8 + 3) + (8 + 4) + (8 + 8);
    ASSERT_EQ(data.size(), 64 + fieldBytes);
    const auto* h = reinterpret_cast<const unsigned char*>(data.data());
    EXPECT_EQ(getI64(h + 0), 42);
    EXPECT_EQ(getI64(h + 8), -1);
    EXPECT_EQ(getI64(h + 16), 42);
    EXPECT_EQ(getI64(h + 24), EntryType::kTransaction);
    EXPECT_EQ(h[32], 0x08);  // little-endian, byte by byte
    EXPECT_EQ(h[39], 0x01);
    EXPECT_EQ(h[40], Mark::kPlain);
    EXPECT_EQ(h[41], Status::kChanged);
    EXPECT_EQ(getU16(h + 42), 0u);
    EXPECT_EQ(getU32(h + 44), fieldBytes);
    for (int i = 48; i < 60; ++i) EXPECT_EQ(h[i], 0) << "reserved byte " << i;
    // The last four header bytes hold the checksum of the 60 before them. It does not cover the
    // field area, whose bytes can change without the header showing it.
    EXPECT_EQ(getU32(h + 60), crc32(h, 60));
    // Fields in ascending signed id order: the negative id first.
    EXPECT_EQ(getU32(h + 64), 0xFFFFFFFBu);
    EXPECT_EQ(data.substr(64, 11), fieldRecord(static_cast<uint32_t>(-5), "neg"));
    // The size is worked out while writing. A Block built in memory therefore reports 0 here, and
    // the one read back below reports 11 + 12 + 16 = 39.
    EXPECT_EQ(original->fieldBytes(), 0u) << "writeTo must not change the Block";

    Block read;
    size_t consumed = 0;
    ASSERT_TRUE(readOne(data, read, true, &consumed));
    EXPECT_EQ(consumed, data.size());
    EXPECT_EQ(read.key(), 42);
    EXPECT_EQ(read.userId(), -1);
    EXPECT_EQ(read.entryId(), 42);
    EXPECT_EQ(read.entryType(), EntryType::kTransaction);
    EXPECT_EQ(read.stamp(), 0x0102030405060708);
    EXPECT_EQ(read.status(), Status::kChanged);
    EXPECT_EQ(read.fieldBytes(), fieldBytes);
    EXPECT_EQ(read.headerCrc(), crc32(h, 60));
    EXPECT_EQ(read.fields, original->fields);
    EXPECT_FALSE(read.hidden());
}

TEST(Block, WithoutFieldsIsJustTheHeader) {
    std::string data = encode({makeBlock({.key = 7, .entryId = 7, .stamp = 1})});
    ASSERT_EQ(data.size(), Storage::kHeaderSize);
    Block read;
    ASSERT_TRUE(readOne(data, read, true));
    EXPECT_EQ(read.fieldBytes(), 0u);
    EXPECT_TRUE(read.fields.empty());
}

TEST(Block, EveryHeaderByteIsCoveredByTheChecksum) {
    const std::string valid = encode({makeBlock({.key = 42, .entryId = 42, .stamp = 1000})});
    for (size_t i = 0; i < Storage::kHeaderSize; ++i) {
        std::string data = valid;
        // A changed field count needs a field area of that size for the unchecked read to work.
        data[i] = static_cast<char>(data[i] ^ (i == 44 ? 0x08 : i > 44 && i < 48 ? 0x01 : 0x5A));
        // The flipped byte makes a new little-endian size: 8 for byte 44, 256 for byte 45, up to
        // 16777216 for byte 47. One zero-filled record of exactly that size follows, the 8 taken
        // off being its own id and length.
        const uint32_t fieldBytes = getU32(data.data() + 44);
        if (fieldBytes > 0)
            data += fieldRecord(1, std::string(fieldBytes - 8, '\0'));

        Block read;
        EXPECT_FALSE(readOne(data, read, true)) << "header byte " << i;
        size_t consumed = 0;
        // The same bytes pass once the checksum is ignored, so it was the checksum that turned
        // them down above. An odd mark, status or reserved byte does not stop an unchecked read.
        EXPECT_TRUE(readOne(data, read, false, &consumed)) << "header byte " << i;
        EXPECT_EQ(consumed, data.size()) << "header byte " << i;
    }
}

TEST(Block, EveryTruncationFails) {
    const std::string data = encode(
        {makeBlock({.key = 5, .entryId = 5, .stamp = 9, .fields = {{9, "abc"}, {10, "d"}}})});
    // The data is 64 + 11 + 9 = 84 bytes. Lengths 64 and 75 end cleanly after the header and after
    // the first field, yet must fail as well, because the header declares 20 bytes of fields. The
    // checksum is ignored so that it cannot be the cause.
    for (size_t length = 0; length < data.size(); ++length) {
        Block read;
        EXPECT_FALSE(readOne(data.substr(0, length), read, false)) << "length " << length;
    }
}

struct FieldAreaCase {
    const char* what;
    uint32_t fieldBytes;
    std::string area;
    bool ok;
};

TEST(Block, FieldRecordsAreCheckedAgainstTheFieldArea) {
    // A record of "ab" is 10 bytes and one of "abcd" 12. With 10 declared, the longer record is
    // refused although its bytes are all there, so the declared size is a limit of its own beside
    // the end of the data. In the last two cases the declared size, 20 or 12, is more than the 10
    // bytes present.
    const std::vector<FieldAreaCase> cases = {
        {"one field", 10, fieldRecord(1, "ab"), true},
        {"field id 0", 10, fieldRecord(0, "ab"), false},
        {"length past fieldBytes", 10, fieldRecord(1, "abcd"), false},
        {"field record header cut by fieldBytes", 4, fieldRecord(1, ""), false},
        {"fieldBytes past the data", 20, fieldRecord(1, "ab"), false},
        {"field cut short by the data", 12, fieldRecord(1, "abcd").substr(0, 10), false},
    };
    for (const auto& c : cases) {
        Block read;
        EXPECT_EQ(readOne(withFieldArea(c.fieldBytes, c.area), read, true), c.ok) << c.what;
    }
}

TEST(Block, ALaterRecordOfTheSameFieldReplacesTheEarlier) {
    const std::string area = fieldRecord(9, "old") + fieldRecord(9, "new");
    Block read;
    ASSERT_TRUE(readOne(withFieldArea(static_cast<uint32_t>(area.size()), area), read, true));
    EXPECT_EQ(read.fields, (std::map<int32_t, std::string>{{9, "new"}}));
}

// --- keys as read back ---

struct KeyCase {
    const char* what;
    uint8_t mark;
    int64_t entryId;
    int64_t storedKey;
    int64_t readKey;
    // What the read adds to the stamp of 1000: 1 where a key in the default range is replaced by
    // the entry id, otherwise 0.
    int64_t stampAdded;
};

TEST(Block, StoredKeysAreNormalisedOnRead) {
    // A header version gets its entry id made negative, so entry -2 stored under 2 reads as -2. In
    // other versions a negative key loses its sign, -500 to 500, unless it is the entry's own
    // header key, as with entry 500. After that, a key from 100000 to 100199 that differs from the
    // entry id is replaced by it: -100050 becomes 100050 and then 7. Header keys are negative by
    // then and fall outside the range.
    const std::vector<KeyCase> cases = {
        {"header version", Mark::kHeader, 12345, 12345, -12345, 0},
        {"header version of a negative id", Mark::kHeader, -2, 2, -2, 0},
        {"plain version with a negative key", Mark::kPlain, 12, -500, 500, 0},
        {"revoked copy of a header version", Mark::kRevoked, 77, -77, -77, 0},
        {"restored copy of a header version", Mark::kRestored, -77, -77, -77, 0},
        {"plain version in its entry's header slot", Mark::kPlain, 500, -500, -500, 0},
        {"revoked content version", Mark::kRevoked, 77, 77, 77, 0},
        {"entry id 0 has no header slot", Mark::kPlain, 0, -9, 9, 0},
        // Keys of the entries a new database starts with.
        {"default range, differs", Mark::kPlain, 7, 100000, 7, 1},
        {"default range end, differs", Mark::kPlain, 7, 100199, 7, 1},
        {"default range, other default id", Mark::kPlain, 100150, 100100, 100150, 1},
        {"default range after normalising", Mark::kPlain, 7, -100050, 7, 1},
        {"just past the default range", Mark::kPlain, 7, 100200, 100200, 0},
        {"just before the default range", Mark::kPlain, 7, 99999, 99999, 0},
        {"default range, equals the entry id", Mark::kPlain, 100100, 100100, 100100, 0},
        {"default id's header version", Mark::kHeader, 100100, 100100, -100100, 0},
    };
    for (const auto& c : cases) {
        const std::string data = encode(
            {makeBlock({.key = c.storedKey, .entryId = c.entryId, .stamp = 1000, .mark = c.mark})});
        Block read;
        ASSERT_TRUE(readOne(data, read, true)) << c.what;
        EXPECT_EQ(read.key(), c.readKey) << c.what;
        EXPECT_EQ(read.stamp(), 1000 + c.stampAdded) << c.what;
        EXPECT_EQ(read.mark(), c.mark) << c.what;
    }
}

// --- typed fields ---

TEST(TypedFields, ValuesAreLittleEndianAndRoundTrip) {
    Block b;
    Entry::setInt64(b, 1, 0x0807060504030201);
    EXPECT_EQ(b.fields[1], std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    Entry::setInt32(b, 2, -3);
    Entry::setDouble(b, 3, -1.25);
    Entry::setPair(b, 4, {-1, 7});
    Entry::setRaw8(b, 5, {1, 2, 3, 4, 5, 6, 7, 8});
    Entry::setIdList(b, 6, {-1, 100000});
    Entry::setStringList(b, 7, {"", "a", "h\xC3\xA9llo"});
    // A text list stores no count, just a four-byte length before each text: 12 + 0 + 1 + 6 = 19.
    // The last text is 6 bytes because its accented letter takes two in UTF-8.
    EXPECT_EQ(b.fields[7].size(), 3 * 4 + 0 + 1 + 6u);

    EXPECT_EQ(Entry::getInt64(b, 1), 0x0807060504030201);
    EXPECT_EQ(Entry::getInt32(b, 2), -3);
    EXPECT_EQ(Entry::getDouble(b, 3), -1.25);
    EXPECT_EQ(Entry::getPair(b, 4), (std::pair<int32_t, int32_t>{-1, 7}));
    EXPECT_EQ(Entry::getRaw8(b, 5), (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Entry::getIdList(b, 6), (std::vector<int64_t>{-1, 100000}));
    EXPECT_EQ(Entry::getStringList(b, 7), (std::vector<std::string>{"", "a", "h\xC3\xA9llo"}));
}

TEST(TypedFields, MissingOrWrongSizedValuesReadAsZero) {
    // The bytes given are not zero, so a getter that used part of a wrongly sized value would
    // return something other than 0. The four types read below need exactly 8 bytes.
    const std::vector<std::pair<const char*, std::optional<std::string>>> values = {
        {"missing", std::nullopt},
        {"empty", std::string()},
        {"4 bytes", std::string("\x01\x02\x03\x04", 4)},
        {"7 bytes", std::string(7, '\x01')},
        {"9 bytes", std::string(9, '\x01')},
    };
    for (const auto& [what, value] : values) {
        Block b;
        if (value)
            b.fields[1] = *value;
        EXPECT_EQ(Entry::getInt64(b, 1), 0) << what;
        EXPECT_EQ(Entry::getDouble(b, 1), 0.0) << what;
        EXPECT_EQ(Entry::getPair(b, 1), (std::pair<int32_t, int32_t>{0, 0})) << what;
        EXPECT_EQ(Entry::getRaw8(b, 1), (std::array<uint8_t, 8>{})) << what;
    }
    Block b;
    Entry::setInt64(b, 1, 5);
    EXPECT_EQ(Entry::getInt32(b, 1), 0) << "an 8-byte value is no 32-bit integer";
    EXPECT_EQ(Entry::getField(b, 2), "");
    EXPECT_TRUE(Entry::getStringList(b, 2).empty());
    EXPECT_TRUE(Entry::getIdList(b, 2).empty());
}

std::string accessRecord(int64_t user, uint8_t firstFlag) {
    std::string s = int64Bytes(user);
    s.push_back(static_cast<char>(firstFlag));
    s.append(7, '\0');
    return s;
}

TEST(TypedFields, AccessMapIgnoresATrailingPartialRecordAndKeepsTheFirstOfARepeatedUser) {
    Block b;
    // An access record is 16 bytes: the user id, one flag byte and seven zeros. The 8 stray bytes
    // at the end are half a record and are dropped without spoiling the two before them.
    b.fields[Field::kAccess] = accessRecord(7, 1) + accessRecord(-3, 2) + std::string(8, '\x7F');
    EXPECT_EQ(Entry::getAccessMap(b), (EntryAccessMap{{-3, {2}}, {7, {1}}}));

    b.fields[Field::kAccess] = accessRecord(7, 1) + accessRecord(7, 4);
    // The first record wins here, the opposite of repeated fields in a Block, where the later one
    // replaces the earlier.
    EXPECT_EQ(Entry::getAccessMap(b), (EntryAccessMap{{7, {1}}}));

    Entry::setAccessMap(b, {{7, {1}}, {-3, {2}}});
    EXPECT_EQ(b.fields[Field::kAccess], accessRecord(-3, 2) + accessRecord(7, 1));
}

TEST(TypedFields, TextListEndsAtARecordCutShort) {
    std::string bytes;
    putU32(bytes, 1);
    bytes += "a";
    std::string bogus = bytes;
    putU32(bogus, 0xFFFFFFF0u);  // would reserve 4 GB if believed
    bogus += "xyz";
    std::string cut = bytes;
    putU32(cut, 5);
    cut += "ab";

    // The fields break off in three ways: a length far beyond the 3 bytes left, a length of 5 with
    // 2 bytes left, and a length cut to 2 of its 4 bytes. In each the text already read is kept.
    // The explicit size 2 is needed because the literal holds a zero byte.
    for (const std::string& field : {bogus, cut, bytes + std::string("\x01\x00", 2)}) {
        Block b;
        b.fields[1] = field;
        EXPECT_EQ(Entry::getStringList(b, 1), std::vector<std::string>{"a"});
    }
}

TEST(TypedFields, WriteLeavesOutTheBuiltInUsersAccessRow) {
    Entry entry;
    entry.setId(5);
    entry.setParentId(9);
    entry.setAccess({{FixedId::kAdministrator, {1}}, {7, {3}}});
    Block b;
    entry.write(b);
    EXPECT_EQ(b.entryId(), 5);
    EXPECT_EQ(Entry::getInt64(b, Field::kParent), 9);
    EXPECT_EQ(Entry::getAccessMap(b), (EntryAccessMap{{7, {3}}}));

    // The access rows set above are still in the entry. For the built-in user's own entry none is
    // written, so user 7's row is missing here though it was written for entry 5.
    entry.setId(FixedId::kAdministrator);
    Block own;
    entry.write(own);
    EXPECT_TRUE(Entry::getAccessMap(own).empty());
    EXPECT_EQ(Entry::getField(own, Field::kAccess), "");
}

// --- composition of the current content ---

class Composition : public ::testing::Test {
  protected:
    Storage::BlockPtr add(const Version& v) {
        auto block = makeBlock(v);
        entry.addVersion(block);
        return block;
    }
    // A revoked copy that takes the version's place, as an undo or a revocation stores it.
    void revoke(const Storage::BlockPtr& version) {
        // The copy keeps the key, and addVersion lets the later stamp win, so it replaces the
        // original in the entry. The caller's block stays unmarked, because the mark is set on the
        // copy.
        auto copy = std::make_shared<Block>(*version);
        copy->setMark(Mark::kRevoked);
        copy->setStamp(copy->stamp() + 1);
        entry.addVersion(copy);
    }
    std::map<int32_t, std::string> fields() const { return entry.currentBlock().fields; }
    uint8_t status() const { return entry.currentBlock().status(); }

    Entry entry;
};

TEST_F(Composition, HeaderFullAndChangeVersionsCombine) {
    add({.key = -9, .entryId = 9, .stamp = 30, .mark = Mark::kHeader, .fields = {{1, "A"}}});
    add({.key = 9, .entryId = 9, .stamp = 10, .fields = {{2, "B"}, {3, "C"}}});
    auto change = add({.key = 20,
                       .entryId = 9,
                       .stamp = 20,
                       .status = Status::kChanged,
                       .fields = {{3, "C2"}},
                       .userId = 4});

    // The versions are laid over one another: the header's field 1, the full version under key 9,
    // then the change under key 20, which replaces field 3. Key, stamp, user and status come from
    // the change, although the header's stamp of 30 is later than its 20.
    auto current = entry.currentBlock();
    EXPECT_EQ(current.fields, (std::map<int32_t, std::string>{{1, "A"}, {2, "B"}, {3, "C2"}}));
    EXPECT_EQ(current.key(), 20);
    EXPECT_EQ(current.stamp(), 20);
    EXPECT_EQ(current.userId(), 4);
    EXPECT_EQ(current.status(), Status::kChanged);

    revoke(change);
    EXPECT_EQ(fields(), (std::map<int32_t, std::string>{{1, "A"}, {2, "B"}, {3, "C"}}));
    EXPECT_EQ(entry.currentBlock().key(), 9);
}

struct RemovalCase {
    const char* what;
    std::vector<Version> versions;
    uint8_t status;
};

TEST(CompositionRemoval, RevokedFullVersionsAndRemovalsDecideRemoval) {
    const Version full{.key = 9, .entryId = 9, .stamp = 10, .fields = {{2, "B"}}};
    const Version removal{.key = 20, .entryId = 9, .stamp = 20, .status = Status::kRemoved};
    Version revokedFull = full;
    revokedFull.mark = Mark::kRevoked;
    Version restoredFull = full;
    restoredFull.mark = Mark::kRestored;
    Version revokedRemoval = removal;
    revokedRemoval.mark = Mark::kRevoked;
    const Version laterChange{.key = 30, .entryId = 9, .stamp = 30, .status = Status::kChanged};

    // A revoked full version leaves the entry with nothing to stand on, so it counts as removed
    // even when a later change exists. A revoked removal is passed over and the full version's
    // status applies again. A restored version counts like a plain one.
    const std::vector<RemovalCase> cases = {
        {"full version", {full}, Status::kFull},
        {"revoked full version", {revokedFull}, Status::kRemoved},
        {"restored full version", {restoredFull}, Status::kFull},
        {"later removal", {full, removal}, Status::kRemoved},
        {"revoked removal", {full, revokedRemoval}, Status::kFull},
        {"change after a revoked full version", {revokedFull, laterChange}, Status::kRemoved},
        // The version with the larger key decides, as when two copies are merged.
        {"change after a removal", {full, removal, laterChange}, Status::kChanged},
    };
    for (const auto& c : cases) {
        Entry entry;
        for (const auto& v : c.versions) entry.addVersion(makeBlock(v));
        EXPECT_EQ(entry.currentBlock().status(), c.status) << c.what;
    }
}

TEST_F(Composition, RevokingTheRemovalBringsTheEntryBack) {
    add({.key = 9, .entryId = 9, .stamp = 10, .fields = {{2, "B"}}});
    auto removal = add({.key = 20, .entryId = 9, .stamp = 20, .status = Status::kRemoved});
    EXPECT_EQ(status(), Status::kRemoved);
    // The revoked copy sits under key 20 with stamp 21 and no longer counts, so the version under
    // key 9 decides status and fields again.
    revoke(removal);
    EXPECT_EQ(status(), Status::kFull);
    EXPECT_EQ(fields(), (std::map<int32_t, std::string>{{2, "B"}}));
}

TEST_F(Composition, ALaterFullVersionHidesEarlierContentButNotTheHeader) {
    auto header =
        add({.key = -9, .entryId = 9, .stamp = 50, .mark = Mark::kHeader, .fields = {{1, "A"}}});
    auto first = add({.key = 9, .entryId = 9, .stamp = 10, .fields = {{2, "B"}}});
    auto change = add(
        {.key = 20, .entryId = 9, .stamp = 20, .status = Status::kChanged, .fields = {{3, "C"}}});
    auto second = add({.key = 30, .entryId = 9, .stamp = 30, .fields = {{4, "D"}}});

    // The full version under key 30 replaces what keys 9 and 20 gave, so fields 2 and 3 are gone
    // rather than merged. Field 1 comes from the header version under key -9, which stands apart
    // from that sequence.
    EXPECT_EQ(fields(), (std::map<int32_t, std::string>{{1, "A"}, {4, "D"}}));
    EXPECT_FALSE(header->hidden());
    EXPECT_TRUE(first->hidden());
    EXPECT_TRUE(change->hidden());
    EXPECT_FALSE(second->hidden());
}

TEST_F(Composition, AnEntryWithoutVersionsIsAZeroedBlock) {
    auto current = entry.currentBlock();
    EXPECT_EQ(current.key(), 0);
    EXPECT_EQ(current.entryId(), 0);
    EXPECT_EQ(current.status(), 0);
    EXPECT_TRUE(current.fields.empty());
    EXPECT_EQ(entry.typeCode(), 0);
}

TEST_F(Composition, AddVersionKeepsTheNewerStampAndLetsAnEqualOneReplace) {
    // Versions are held by key, one for each. Stamp 9 is older than 10 and is ignored, while a
    // second stamp 10 replaces the first. Pointers are compared, so it matters which object is
    // held.
    auto stored = add({.key = 9, .entryId = 9, .stamp = 10, .fields = {{2, "B"}}});
    add({.key = 9, .entryId = 9, .stamp = 9, .fields = {{2, "older"}}});
    EXPECT_EQ(entry.versions().at(9), stored);

    auto equal = add({.key = 9, .entryId = 9, .stamp = 10, .fields = {{2, "equal"}}});
    EXPECT_EQ(entry.versions().at(9), equal);
}

TEST_F(Composition, ReadTakesTheCreatorFromTheLowestKey) {
    add({.key = 9, .entryId = 9, .stamp = 10, .userId = 3});
    Block current = entry.currentBlock();
    current.setStatus(Status::kRemoved);
    Entry::setInt64(current, Field::kParent, 12);
    Entry::setAccessMap(current, {{7, {1}}});
    add({.key = 40, .entryId = 9, .stamp = 40, .status = Status::kChanged, .userId = 5});

    // Stamp 40 and user 5 come from the composed block. The creation stamp 10 and creator 3 are
    // not in it and are taken from the entry's own version with the lowest key, 9.
    entry.read(entry.currentBlock());
    EXPECT_EQ(entry.id(), 9);
    EXPECT_EQ(entry.stamp(), 40);
    EXPECT_EQ(entry.userId(), 5);
    EXPECT_EQ(entry.createdStamp(), 10);
    EXPECT_EQ(entry.createdBy(), 3);

    // This block was copied before the second version arrived and then edited by hand. Status,
    // parent and access follow the block passed in, not the versions the entry holds.
    entry.read(current);
    EXPECT_EQ(entry.status(), Status::kRemoved);
    EXPECT_EQ(entry.parentId(), 12);
    EXPECT_EQ(entry.access(), (EntryAccessMap{{7, {1}}}));
}

}  // namespace
}  // namespace moxel

namespace moxel {
namespace {

// A field length that wraps 32-bit arithmetic once its record header is added must fail the read,
// not loop.
TEST(BlockRead, AFieldLengthNearTheTopOfTheRangeFails) {
    Storage::Block b;
    b.setEntryId(5);
    b.setKey(5);
    b.fields[9] = std::string(16, 'x');
    std::string bytes;
    Storage::Block::writeTo(b, bytes);
    for (uint32_t length : {0xFFFFFFF8u, 0xFFFFFFFFu, 0x80000000u}) {
        std::string bad = bytes;
        // The length sits after the 64-byte header and the 4-byte field id, lowest byte first.
        // Adding the record header's 8 bytes to 0xFFFFFFF8 gives 0 in 32 bits, so a reader adding
        // that way would stay where it is; 0xFFFFFFFF gives 7.
        for (int i = 0; i < 4; ++i) bad[64 + 4 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
        // The changed bytes lie outside the header checksum, so a checked read still gets as far
        // as the length without a new seal.
        ByteReader in(bad);
        Storage::Block read;
        EXPECT_FALSE(Storage::Block::readFrom(read, in, format::Crc::kChecked)) << length;
    }
}

}  // namespace
}  // namespace moxel
