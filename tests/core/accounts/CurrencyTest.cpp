/*
 * Checks how a Currency turns into a storage block and back, and what reading gives when fields
 * are missing or malformed. A sample currency is written to a block, the block is sometimes
 * damaged, and a fresh object reads it. The last test takes the same sample through the store,
 * where options that are all zero leave no field behind. That works because a missing options
 * field reads as zeros.
 */
#include <gtest/gtest.h>

#include <string>

#include "CurrencyFixture.h"
#include "accounts/Currency.h"

namespace moxel {
namespace {

Currency sample() {
    Currency c;
    c.setId(42);
    c.displayName = "Euro";
    c.code = "EUR";
    c.symbol = "\xE2\x82\xAC";  // the euro sign
    // Three decimals instead of the default 2 make a read that skips the options visible.
    c.options = {true, 3, false, true, 7};
    return c;
}

// The id is left out of the comparison, so a currency matches the sample even when it was read
// back without id 42. EXPECT lets one run report every field that differs.
void expectSame(const Currency& a, const Currency& b) {
    EXPECT_EQ(a.displayName, b.displayName);
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.symbol, b.symbol);
    EXPECT_EQ(a.options.rightAlign, b.options.rightAlign);
    EXPECT_EQ(a.options.decimals, b.options.decimals);
    EXPECT_EQ(a.options.favorite, b.options.favorite);
    EXPECT_EQ(a.options.notRemovable, b.options.notRemovable);
    EXPECT_EQ(a.options.type, b.options.type);
}

TEST(Currency, DefaultsAndName) {
    Currency c;
    EXPECT_EQ(c.id(), 0);
    EXPECT_EQ(c.options.decimals, 2);
    EXPECT_TRUE(c.options.favorite);
    EXPECT_FALSE(c.options.rightAlign);
    EXPECT_FALSE(c.options.notRemovable);
    EXPECT_EQ(c.typeCode(), EntryType::kCurrency);
    EXPECT_EQ(sample().name(), "Euro");
}

TEST(Currency, WriteThenReadGivesItBack) {
    Storage::Block block;
    sample().write(block);
    EXPECT_EQ(block.entryType(), EntryType::kCurrency);
    // Four single bytes come first, then the type in four bytes, lowest first, so 7 becomes 7, 0,
    // 0, 0. The explicit length 8 is needed because the literal contains zero bytes; without it
    // the string would end after two characters.
    EXPECT_EQ(block.fields.at(Currency::kOptionsField), std::string("\1\3\0\1\7\0\0\0", 8));
    Currency back;
    back.read(block);
    expectSame(back, sample());
}

TEST(Currency, EveryDecimalsValueSurvives) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int d = 0; d <= 255; ++d) {
        Currency c = sample();
        c.options.decimals = static_cast<uint8_t>(d);
        Storage::Block block;
        c.write(block);
        Currency back;
        back.read(block);
        ASSERT_EQ(back.options.decimals, d);
    }
}

TEST(Currency, OptionsOfAnyLengthButEightReadAsZero) {
    for (size_t length : {0u, 7u, 9u}) {
        Storage::Block block;
        sample().write(block);
        // Filling with ones means that a read which accepted part of a short or long field would
        // give nonzero options and fail below.
        block.fields[Currency::kOptionsField] = std::string(length, '\1');
        // Length 0 stands for a missing field, so the field is erased instead of being left as an
        // empty string.
        if (length == 0) block.fields.erase(Currency::kOptionsField);
        Currency back;
        back.read(block);
        // Zero here is not the default: a new Currency has 2 decimals and is a favourite, and
        // reading a block without valid options overwrites both.
        EXPECT_EQ(back.options.decimals, 0) << length;
        EXPECT_FALSE(back.options.favorite) << length;
        EXPECT_FALSE(back.options.rightAlign) << length;
        EXPECT_FALSE(back.options.notRemovable) << length;
        EXPECT_EQ(back.options.type, 0) << length;
        EXPECT_EQ(back.code, "EUR");
    }
}

TEST(Currency, MissingSymbolReadsEmpty) {
    Storage::Block block;
    sample().write(block);
    block.fields.erase(Currency::kSymbolField);
    Currency back;
    back.read(block);
    EXPECT_EQ(back.symbol, "");
    EXPECT_EQ(back.code, "EUR");
    EXPECT_EQ(back.options.decimals, 3);
}

class CurrencyStoreTest : public CurrencyFixture {};

TEST_F(CurrencyStoreTest, StoredCurrencyReadsBackAndAllZeroOptionsAreDropped) {
    const int64_t id = currencies->add(sample());
    ASSERT_NE(id, 0);
    expectSame(*currencies->findCurrency(id), sample());
    EXPECT_EQ(storage->version(id)->fields.at(Currency::kOptionsField).size(), 8u);

    Currency zero = sample();
    zero.options = {false, 0, false, false, 0};
    const int64_t zeroId = currencies->add(zero);
    ASSERT_NE(zeroId, 0);
    // The field is absent, not eight zero bytes. The sample above keeps all 8 bytes although some
    // of them are zero, so only an entirely zero value is dropped.
    EXPECT_EQ(storage->version(zeroId)->fields.count(Currency::kOptionsField), 0u);
    expectSame(*currencies->findCurrency(zeroId), zero);
}

}  // namespace
}  // namespace moxel
