/*
 * Builds database files of the older format in memory with LegacyFileWriter and checks what
 * LegacyFile makes of them. Tests of single records hand the bare record stream to the reader,
 * while tests of whole files also pass through the header, the fixed blocks and the zlib body.
 * Records land in maps by id, where the first of an id stays, and names are text ids that are
 * looked up afterwards. Damage anywhere refuses the whole input and leaves no records behind, and
 * the wording of the status tells which check refused it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "format/LegacyFile.h"
#include "format/LegacyFileWriter.h"

namespace moxel::format {
namespace {

// A `nameText` of 0 stands for no name, since text id 0 reads as an empty string. Type and payload
// size are left out because the writer's `add` fills them in.
TCurrency currency(uint64_t id, uint64_t nameText = 0) {
    TCurrency c;
    c.header.id = id;
    c.nameText = nameText;
    c.code = {'E', 'U', 'R'};
    return c;
}

TTransaction transaction(uint64_t id) {
    TTransaction t;
    t.header.id = id;
    t.transaction.day = 19000;
    return t;
}

// Skips the file header and the inflating, so offsets in the returned status count from the start
// of the record stream.
Status readBody(LegacyFile& file, const std::string& body) {
    return file.readRecords(body);
}

Status readFile(LegacyFile& file, const std::string& bytes) {
    std::istringstream in(bytes);
    return file.read(in);
}

// The words of the reason that tell each kind of damage apart.
namespace Damage {
// These are matched as fragments of the reader's messages, so rewording a message there fails the
// tests here even if the same input is still refused.
constexpr const char* kShortFile = "before its body";
constexpr const char* kBrokenBody = "compressed body";
constexpr const char* kShortHeader = "record header";
constexpr const char* kPastEnd = "runs past the end of the body";
constexpr const char* kShortPayload = "shorter than its type's";
constexpr const char* kTextPastRecord = "is longer than its record";
}  // namespace Damage

// The code is the same DamagedBody for the different kinds of damage, so the words are needed to
// see that the intended check refused the input and not an earlier one.
bool refusedAs(const Status& status, const char* damage) {
    return status.code() == DbResult::DamagedBody &&
           status.reason().find(damage) != std::string::npos;
}

TEST(LegacyFile, HeaderBlocksAndRecordsOfAWholeFile) {
    LegacyFileWriter w;
    w.properties.stamp = 0x1122334455667788u;
    w.properties.firstDayOfWeek = 6;
    w.properties.periodStart = -3;
    // The two password units are chosen to differ in size: 0xE9 fits in one byte and 0x263A does
    // not, so a reader taking single bytes would get the second one wrong.
    w.properties.passwordLength = 2;
    w.properties.password[0] = u'\u00e9';
    w.properties.password[1] = 0x263A;
    w.properties.hideFutureTransactions = 1;
    // The slot holds the id of a text record, not the text, so the record has to be added to the
    // body as well. The blocks themselves are encoded later, when `file()` is called.
    w.texts.textIds[LegacyFileTexts::kSyncSettingsSlot] = w.text("{}");
    // The argument is evaluated first, so the text record stands ahead of the currency that refers
    // to it.
    w.add(currency(100, w.text("Euro")));
    LegacyFile file;
    ASSERT_TRUE(readFile(file, w.file()).ok());
    EXPECT_EQ(file.properties.stamp, 0x1122334455667788u);
    EXPECT_EQ(file.properties.firstDayOfWeek, 6);
    EXPECT_EQ(file.properties.periodStart, -3);
    EXPECT_EQ(file.properties.password[0], 0xE9);
    EXPECT_EQ(file.properties.password[1], 0x263A);
    EXPECT_EQ(file.properties.hideFutureTransactions, 1);
    EXPECT_EQ(file.text(file.texts.textIds[LegacyFileTexts::kSyncSettingsSlot]), "{}");
    ASSERT_EQ(file.currencies.size(), 1u);
    EXPECT_EQ(file.text(file.currencies.at(100).nameText), "Euro");
    EXPECT_EQ(file.currencies.at(100).code, (std::array<uint8_t, 3>{'E', 'U', 'R'}));
}

TEST(LegacyFile, MarkersHeaderCopiesAndUnknownTypesAreSteppedOver) {
    LegacyFileWriter w;
    w.add(currency(100));
    LegacyRecordHeader marker;
    marker.type = RecordType::kMarker;
    w.raw(marker, "");
    LegacyRecordHeader blocks;
    blocks.type = RecordType::kHeaderBlocks;
    blocks.payloadSize = kHeaderBlocksRecordSize;
    // The filler is no meaningful header copy; stepping over the record must not depend on what it
    // holds.
    w.raw(blocks, std::string(kHeaderBlocksRecordSize, '\x07'));
    // Unknown types, with and without a payload: exactly the payload is skipped, whatever it
    // holds (here the bytes of a whole record, which must not be read as one).
    for (uint32_t type : {0u, 50u, 99u, 112u, 199u, 204u}) {
        LegacyRecordHeader unknown;
        unknown.id = 100;
        unknown.type = type;
        // The 40 bytes are the inner record's own header, so the size matches `inner.body()`
        // exactly. Type 50 covers the case where the next header follows at once.
        unknown.payloadSize = type == 50 ? 0 : 40 + TCurrency::kPayloadSize;
        // Currency 555 is the tell-tale: it would turn up in the map if the reader went on right
        // behind the unknown header instead of skipping its payload.
        LegacyFileWriter inner;
        inner.add(currency(555));
        w.raw(unknown, type == 50 ? std::string() : inner.body());
    }
    w.add(transaction(100));  // another map: the same id is kept
    w.add(currency(100));     // the same map: the first record stays
    w.add(currency(90));
    LegacyFile file;
    ASSERT_TRUE(readBody(file, w.body()).ok());
    // Ids 100 and 90. The second currency 100 is dropped without an error, and the unknown records
    // that carry id 100 take no place in the map.
    EXPECT_EQ(file.currencies.size(), 2u);
    EXPECT_EQ(file.currencies.count(555), 0u);
    EXPECT_EQ(file.transactions.count(100), 1u);
    // Listed in ascending id order, whatever the file order.
    EXPECT_EQ(file.currencies.begin()->first, 90u);
}

TEST(LegacyFile, OneIdSpacePerMap) {
    // An account and a currency share map 0: the second of one id is dropped. A user, a tag and
    // a sort order live in maps of their own.
    LegacyFileWriter w;
    // The currency has to come first: the account loses because its id is already taken, not
    // because of its type.
    w.add(currency(7));
    TAccount account;
    account.header.id = 7;
    w.add(account);
    TUser user;
    user.header.id = 7;
    w.add(user);
    TTag tag;
    tag.header.id = 7;
    w.add(tag);
    TSortOrder order;
    order.header.id = 7;
    w.add(order);
    LegacyFile file;
    ASSERT_TRUE(readBody(file, w.body()).ok());
    EXPECT_EQ(file.currencies.size(), 1u);
    EXPECT_EQ(file.accounts.size(), 0u);
    EXPECT_EQ(file.users.size(), 1u);
    EXPECT_EQ(file.tags.size(), 1u);
    EXPECT_EQ(file.sortOrders.size(), 1u);
}

TEST(LegacyFile, ScheduledRecordsKeepTheirBlocksApart) {
    LegacyFileWriter w;
    TScheduledTransaction s;
    s.header.id = 1;
    s.schedule.kind = 4;
    s.schedule.dayNumber = 32;
    s.schedule.months[11] = 1;
    s.tagged.categoryId = 41;
    // Most of these values repeat the field's own offset in the payload, such as 72 at byte 72 and
    // 104 at byte 104, so a field that lands in the wrong place gives itself away.
    s.transaction.sourceAccountId = 72;
    s.transaction.descriptionText = 104;
    s.transaction.linksText = 144;
    s.transaction.day = 152;
    s.transaction.status = 2;
    s.transaction.tax = 200.5;
    w.add(s);
    // The same fields, at their offsets from the start of the payload.
    const std::string payload = w.body().substr(LegacyRecordHeader::kSize);
    // The last field is the 8-byte tax at 200, hence 208. Writer and reader share the same layout
    // functions, so a wrong offset would survive a round trip; the fixed numbers below are what
    // catches it. The length is asserted first because the reads use raw pointers.
    ASSERT_EQ(payload.size(), 208u);
    EXPECT_EQ(getU16(payload.data() + 14), 32);
    // The twelve months take one byte each from 24 on, so index 11 is byte 35.
    EXPECT_EQ(payload[35], 1);
    EXPECT_EQ(getI64(payload.data() + 40), 41);
    EXPECT_EQ(getI64(payload.data() + 72), 72);
    EXPECT_EQ(getU64(payload.data() + 104), 104u);
    EXPECT_EQ(getU64(payload.data() + 144), 144u);
    EXPECT_EQ(getI32(payload.data() + 152), 152);
    EXPECT_EQ(payload[184], 2);
    EXPECT_EQ(getDouble(payload.data() + 200), 200.5);
    LegacyFile file;
    ASSERT_TRUE(readBody(file, w.body()).ok());
    const TScheduledTransaction& back = file.scheduledTransactions.at(1);
    EXPECT_EQ(back.schedule.dayNumber, 32);
    EXPECT_EQ(back.tagged.categoryId, 41);
    EXPECT_EQ(back.transaction.linksText, 144u);
    EXPECT_EQ(back.transaction.tax, 200.5);
}

TEST(LegacyFile, TextsAreDecodedWholeCharacters) {
    struct Case {
        const char* name;
        std::u16string units;
        std::string utf8;
    };
    // A surrogate pair becomes one character: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600, four bytes in UTF-8. A surrogate without its partner becomes U+FFFD (EF BF BD), and
    // the unit after it is kept. Some literals are split because a hex escape would otherwise
    // swallow a following "5" or "b".
    const Case cases[] = {
        {"empty", u"", ""},
        {"ascii", u"Rent", "Rent"},
        {"two-byte", u"K\u00f6ln \u00e9", "K\xc3\xb6ln \xc3\xa9"},  // 5 units, 7 bytes
        {"three-byte", u"\u20ac5",
         "\xe2\x82\xac"
         "5"},
        {"surrogate pair", u"a\U0001F600b",
         "a\xf0\x9f\x98\x80"
         "b"},
        {"lone high", std::u16string{u'a', char16_t(0xD83D), u'b'},
         "a\xef\xbf\xbd"
         "b"},
        {"lone low", std::u16string{char16_t(0xDE00), u'b'},
         "\xef\xbf\xbd"
         "b"},
        {"high at the end", std::u16string{u'a', char16_t(0xD83D)}, "a\xef\xbf\xbd"},
        {"reversed pair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)},
         "\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        LegacyFileWriter w;
        const uint64_t id = w.text(c.units);
        LegacyFile file;
        ASSERT_TRUE(readBody(file, w.body()).ok()) << c.name;
        EXPECT_EQ(file.text(id), c.utf8) << c.name;
    }
    LegacyFileWriter w;
    w.add(currency(5));
    LegacyFile file;
    ASSERT_TRUE(readBody(file, w.body()).ok());
    EXPECT_EQ(file.text(0), "");
    EXPECT_EQ(file.text(5), "");  // the id of a data record is no text
}

TEST(LegacyFile, ATextIsBoundedByItsRecord) {
    // A text may not claim more units than its record carries; a longer record is fine.
    LegacyFileWriter good;
    LegacyRecordHeader header;
    header.id = 3;
    header.type = RecordType::kText;
    header.textLength = 2;
    // Two units need 4 of the 6 bytes, so "zz" is left over. Currency 9 behind it is found only if
    // the reader steps on by the payload size and not by the text length.
    header.payloadSize = 6;
    // The explicit length is needed because the zero bytes would otherwise end the string after
    // "a".
    good.raw(header, std::string("a\0b\0zz", 6));
    good.add(currency(9));
    LegacyFile file;
    ASSERT_TRUE(readBody(file, good.body()).ok());
    EXPECT_EQ(file.text(3), "ab");
    EXPECT_EQ(file.currencies.count(9), 1u);

    // Three units would just fill the 6 bytes, so 4 is the first length that is too long. Doubled
    // in 32 bits, 0x80000000 wraps to 0 and would seem to fit, so the comparison must not
    // overflow.
    for (uint32_t length : {4u, 0x80000000u, 0xFFFFFFFFu}) {
        LegacyFileWriter bad;
        header.textLength = length;
        bad.raw(header, std::string("a\0b\0zz", 6));
        const auto status = readBody(file, bad.body());
        EXPECT_TRUE(refusedAs(status, Damage::kTextPastRecord)) << length << status.toString();
        // `file` still held text 3 from the good read above, so a refused read also drops what an
        // earlier one had loaded.
        EXPECT_TRUE(file.textRecords.empty());
    }
}

// Every cut of a valid stream inside a record, and every record whose length does not fit, is
// refused whole: nothing of the records before it is kept.
TEST(LegacyFile, ADamagedRecordStreamIsRefusedWhole) {
    LegacyFileWriter w;
    w.add(currency(1, w.text("Dollar")));
    w.add(transaction(2));
    const std::string body = w.body();
    // Where whole records end: behind the text (6 units), the currency and the transaction.
    const size_t text = LegacyRecordHeader::kSize + 12;
    const size_t cur = text + LegacyRecordHeader::kSize + TCurrency::kPayloadSize;
    // A cut at 0 counts as whole, since an empty stream is valid and has no records.
    const std::vector<size_t> boundaries = {0, text, cur, body.size()};
    for (size_t cut = 0; cut <= body.size(); ++cut) {
        LegacyFile file;
        const auto status = readBody(file, body.substr(0, cut));
        const bool whole = std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
        EXPECT_EQ(status.ok(), whole) << cut;
        if (!whole) {
            EXPECT_TRUE(file.currencies.empty() && file.textRecords.empty()) << cut;
            // Which of the two applies depends on the cut: 39 bytes are less than the text's
            // 40-byte header, while 40 bytes hold the header but none of the 12 payload bytes it
            // announces.
            EXPECT_TRUE(refusedAs(status, Damage::kShortHeader) ||
                        refusedAs(status, Damage::kPastEnd))
                << cut << status.toString();
        }
    }

    struct Case {
        const char* name;
        uint32_t type;
        uint32_t payloadSize;
        const char* damage;
    };
    const Case cases[] = {
        {"payload past the end", RecordType::kCurrency, 1000, Damage::kPastEnd},
        {"payload size far too big", RecordType::kCurrency, 0xFFFFFFFF, Damage::kPastEnd},
        {"short data record", RecordType::kCurrency, 31, Damage::kShortPayload},
        {"empty data record", RecordType::kTransaction, 0, Damage::kShortPayload},
        {"short header copy", RecordType::kHeaderBlocks, 271, Damage::kShortPayload},
    };
    for (const Case& c : cases) {
        LegacyFileWriter bad;
        // A good record goes first, so that there is something to discard and the damaged record
        // starts at an offset other than 0.
        bad.add(currency(1));
        LegacyRecordHeader header;
        header.id = 2;
        header.type = c.type;
        header.payloadSize = c.payloadSize;
        // At most 400 bytes are really written, so the huge sizes cost no memory and do run past
        // the end. Sizes 31 and 271 are written in full, which leaves the type's own minimum as
        // the reason to refuse them.
        bad.raw(header, std::string(std::min<uint32_t>(c.payloadSize, 400), '\0'));
        LegacyFile file;
        const auto status = readBody(file, bad.body());
        EXPECT_TRUE(refusedAs(status, c.damage)) << c.name << ": " << status.toString();
        // The offset is where the damaged record's header starts, right behind the good currency.
        // A status without an offset turns into 0 and fails here.
        EXPECT_EQ(status.offset().value_or(0), LegacyRecordHeader::kSize + TCurrency::kPayloadSize)
            << c.name;
        EXPECT_TRUE(file.currencies.empty()) << c.name;
        EXPECT_NE(status.reason().find("byte " + byteCount(*status.offset())), std::string::npos)
            << c.name << ": " << status.toString();
    }
}

TEST(LegacyFile, ADamagedFileIsRefusedWhole) {
    LegacyFileWriter w;
    w.add(currency(1));
    const std::string good = w.file();
    const std::string packed = LegacyFileWriter::deflated(w.body());
    struct Case {
        const char* name;
        std::string bytes;
        const char* damage;
    };
    std::string flipped = good;
    // Byte 5 lies behind the two bytes of the zlib header, so the damage hits the compressed data
    // itself.
    flipped[kBodyOffset + 5] = static_cast<char>(flipped[kBodyOffset + 5] ^ 0x55);
    std::string badCheck = good;
    badCheck.back() = static_cast<char>(badCheck.back() ^ 1);  // the Adler-32 of the body
    // The cuts fall on either side of the body's start at 1024: 600 bytes end before it, and
    // exactly 1024 leave an empty zlib stream. Cutting 3 bytes from the end breaks into the 4-byte
    // checksum. The last case inflates without error, but its 50 bytes hold a 40-byte header and
    // 10 bytes of payload, so the record reader refuses it.
    const Case cases[] = {
        {"empty", "", Damage::kShortFile},
        {"header only", good.substr(0, 600), Damage::kShortFile},
        {"no body", good.substr(0, kBodyOffset), Damage::kBrokenBody},
        {"cut body", good.substr(0, good.size() - 3), Damage::kBrokenBody},
        {"damaged body", flipped, Damage::kBrokenBody},
        {"checksum", badCheck, Damage::kBrokenBody},
        {"not zlib", w.fileWithBody(w.body()), Damage::kBrokenBody},
        {"damaged records", w.fileWithBody(LegacyFileWriter::deflated(w.body().substr(0, 50))),
         Damage::kPastEnd},
    };
    for (const Case& c : cases) {
        LegacyFile file;
        const Status status = readFile(file, c.bytes);
        EXPECT_TRUE(refusedAs(status, c.damage)) << c.name << ": " << status.toString();
        EXPECT_TRUE(file.currencies.empty()) << c.name;
    }
    // Bytes behind the zlib stream are not the body's and do not matter.
    LegacyFile file;
    EXPECT_TRUE(readFile(file, good + "trailing").ok());
    EXPECT_EQ(file.currencies.size(), 1u);
    // An empty record stream is a file without records.
    EXPECT_TRUE(readFile(file, LegacyFileWriter().file()).ok());
    // The same object held a currency after the read before, so a new read replaces the old
    // records instead of adding to them.
    EXPECT_TRUE(file.currencies.empty());
}

TEST(LegacyFile, FiltersAndTagsByOwnerInIdOrder) {
    LegacyFileWriter w;
    // The ids are written out of order and repeated as the values, so the lists compared below
    // show the order of the ids. Record 40 has owner 0 and must stay out of them.
    for (uint64_t id : {30u, 10u, 20u, 40u}) {
        TFilter f;
        f.header.id = id;
        f.ownerId = id == 40 ? 0 : 600;
        f.value = static_cast<int64_t>(id);
        w.add(f);
        TTag t;
        t.header.id = id;
        t.ownerId = id == 40 ? 0 : 900;
        t.tagId = static_cast<int64_t>(id);
        w.add(t);
    }
    LegacyFile file;
    ASSERT_TRUE(readBody(file, w.body()).ok());
    std::vector<int64_t> values;
    for (const TFilter& f : file.filtersOf(600)) values.push_back(f.value);
    EXPECT_EQ(values, (std::vector<int64_t>{10, 20, 30}));
    values.clear();
    for (const TTag& t : file.tagsOf(900)) values.push_back(t.tagId);
    EXPECT_EQ(values, (std::vector<int64_t>{10, 20, 30}));
    EXPECT_TRUE(file.filtersOf(0).empty());  // owner 0 is no owner
    EXPECT_TRUE(file.tagsOf(0).empty());
    // Owner 900 has tags but no filters: the owner ids of the two kinds are looked up separately.
    EXPECT_TRUE(file.filtersOf(900).empty());
}

}  // namespace
}  // namespace moxel::format
