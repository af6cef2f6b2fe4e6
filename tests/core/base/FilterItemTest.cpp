/*
 * Pins the byte layout of a filter item and of lists of them, because encoded lists are kept as
 * strings in a block's fields. An item takes sixteen little-endian bytes: value, kind, then a
 * flags word split into single bytes. The tests go from one item to a list, then to cut-off input,
 * and finally to storing a list in a block and reading it back.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/FilterItem.h"
#include "store/Storage.h"

namespace moxel {
namespace {

std::string bytes(std::initializer_list<uint8_t> list) {
    return std::string(list.begin(), list.end());
}

TEST(FilterItem, SixteenLittleEndianBytesWithTheFlagsWordSplit) {
    // The flags word is split from its lowest byte up: 0x01 is exclude, 0xBB exact, then 0xCC and
    // 0xDD reserved. The negative kind shows that the sign survives as two's complement.
    const FilterItem item(0x0102030405060708, -2, 0xDDCCBB01);
    EXPECT_EQ(item.exclude, 1);
    EXPECT_EQ(item.exact, 0xBB);
    EXPECT_EQ(item.reserved[0], 0xCC);
    EXPECT_EQ(item.reserved[1], 0xDD);
    EXPECT_EQ(item.flags(), 0xDDCCBB01u);

    std::string out;
    item.appendTo(out);
    EXPECT_EQ(out, bytes({0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // value
                          0xFE, 0xFF, 0xFF, 0xFF,                          // kind -2
                          0x01, 0xBB, 0xCC, 0xDD}));                       // exclude exact reserved
    EXPECT_EQ(FilterItem::decode(out), item);
}

TEST(FilterItem, ReservedBytesAreCarriedThroughAList) {
    FilterItem a(-1, FilterKind::kStatus);
    a.reserved = {0x7F, 0x80};
    const FilterItem b(42, FilterKind::kCategory, 0x0101);  // excluding, exact
    const FilterList list{a, b, a};                         // equal items are kept

    const std::string encoded = encodeFilterList(list);
    ASSERT_EQ(encoded.size(), 48u);
    // Bytes 14 and 15 are the last two of the first item, its reserved pair. They must survive
    // even though nothing here gives them a meaning.
    EXPECT_EQ(static_cast<uint8_t>(encoded[14]), 0x7F);
    EXPECT_EQ(static_cast<uint8_t>(encoded[15]), 0x80);
    EXPECT_EQ(decodeFilterList(encoded), list);
}

TEST(FilterItem, OnlyWholeItemsAreRead) {
    const FilterList three{FilterItem(1, 0), FilterItem(2, 1, 1), FilterItem(3, 8)};
    const std::string encoded = encodeFilterList(three);
    // Cuts the three items at each length from 0 to 48. A partial item at the end is dropped
    // without spoiling those before it: 40 bytes hold two items and 8 bytes left over.
    for (size_t length = 0; length <= encoded.size(); ++length) {
        SCOPED_TRACE(length);
        const FilterList read = decodeFilterList(std::string_view(encoded).substr(0, length));
        // This has to be an ASSERT: the three-iterator std::equal below would run past the end of
        // the expected list if more items were read than it holds.
        ASSERT_EQ(read.size(), length / 16);
        EXPECT_TRUE(std::equal(read.begin(), read.end(), three.begin()));
    }
    EXPECT_EQ(decodeFilterList(encoded.substr(0, 40)).size(), 2u);
}

TEST(FilterItem, StoredUnderAnAttributeKey) {
    Storage::Block block;
    // A key that was never set reads as an empty list, just as one set to an empty list does; the
    // difference shows only in the block's fields.
    EXPECT_TRUE(Storage::Entry::getFilterList(block, 59).empty());

    const FilterList list{FilterItem(7, FilterKind::kAccount), FilterItem(0, FilterKind::kTag, 1)};
    Storage::Entry::setFilterList(block, 59, list);
    EXPECT_EQ(block.fields.at(59).size(), 32u);
    EXPECT_EQ(Storage::Entry::getFilterList(block, 59), list);

    Storage::Entry::setFilterList(block, 59, {});  // replaces, as an empty attribute
    ASSERT_EQ(block.fields.count(59), 1u);
    EXPECT_TRUE(block.fields.at(59).empty());
    EXPECT_TRUE(Storage::Entry::getFilterList(block, 59).empty());
}

}  // namespace
}  // namespace moxel
