/*
 * Checks how exchange rates are stored, changed and looked up by date. Each date has one entry
 * with a list of directed records, and setRate keeps those at 1.0 or above by turning smaller ones
 * round. A lookup takes the latest record for the pair on or before the date, in either direction,
 * and falls back to 1.0 when there is none. The first tests work on ExchangeRates objects alone;
 * those with the fixture go through currencies and storage, including refused writes and undo.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "CurrencyFixture.h"
#include "accounts/ExchangeRates.h"
#include "format/Bytes.h"

namespace moxel {
namespace {

// These have the form of built-in currency ids, 100000 plus the table row, but no currency is
// stored for them here: the rate functions work on bare ids.
constexpr int64_t A = 100000;
constexpr int64_t B = 100001;
constexpr int64_t C = 100002;
constexpr int64_t X = 100050;
constexpr int64_t Y = 100051;

using Records = std::vector<RateRecord>;

// --- the stored form ---

TEST(ExchangeRatesRecords, EncodingIsLittleEndianTwentyFourBytesARecord) {
    Storage::Block block;
    ExchangeRates::writeRecords(block, ExchangeRates::kRatesField, {{-2, 0x0102, 0.5}});
    std::string expected;
    // A record is the source id, the target id and the rate, eight bytes each and in that order.
    putI64(expected, -2);
    putI64(expected, 0x0102);
    putDouble(expected, 0.5);
    EXPECT_EQ(block.fields.at(ExchangeRates::kRatesField), expected);
}

TEST(ExchangeRatesRecords, IncompleteTrailingGroupIsDropped) {
    Records two = {{A, B, 2.0}, {C, A, 1.5}};
    Storage::Block block;
    ExchangeRates::writeRecords(block, ExchangeRates::kRatesField, two);
    std::string bytes(block.fields.at(ExchangeRates::kRatesField));
    // Two records fill 48 bytes, so growing to 50 leaves two stray bytes of a third record.
    // Reading must keep the two whole records and ignore the rest.
    bytes.resize(50, '\x7f');
    block.fields.set(ExchangeRates::kRatesField, bytes);
    EXPECT_EQ(ExchangeRates::readRecords(block, ExchangeRates::kRatesField), two);

    // All three lengths are below the 24 bytes of one record, so nothing can be read.
    for (size_t length : {0u, 1u, 23u}) {
        bytes.resize(length);
        block.fields.set(ExchangeRates::kRatesField, bytes);
        EXPECT_TRUE(ExchangeRates::readRecords(block, ExchangeRates::kRatesField).empty())
            << length;
    }
    block.fields.clear();
    EXPECT_TRUE(ExchangeRates::readRecords(block, ExchangeRates::kRatesField).empty());
}

TEST(ExchangeRatesRecords, RatesTravelInTheHeaderVersion) {
    ExchangeRates entry;
    entry.setId(19800);
    entry.rates = {{A, B, 2.0}};
    Storage::Block header;
    entry.writeHeader(header);
    EXPECT_EQ(header.mark(), Mark::kHeader);
    EXPECT_EQ(header.entryType(), EntryType::kExchangeRates);

    ExchangeRates back;
    back.read(header);
    EXPECT_EQ(back.rates, entry.rates);

    // The ordinary content block carries no rates. Code that needs them has to read the header
    // block.
    Storage::Block content;
    entry.write(content);
    EXPECT_EQ(content.fields.count(ExchangeRates::kRatesField), 0u);
}

// --- putRate and the stored direction ---

TEST(ExchangeRatesPut, SetsBothDirectionsAndAppendsWhatIsMissing) {
    ExchangeRates entry;
    entry.putRate(A, B, 4.0);
    // The reverse rate is the reciprocal, 1 / 4.0 = 0.25.
    EXPECT_EQ(entry.rates, (Records{{A, B, 4.0}, {B, A, 0.25}}));

    entry.rates = {{B, A, 3.0}, {C, A, 7.0}};
    entry.putRate(A, B, 2.0);
    // The existing B to A record is changed in its place to 1 / 2.0 = 0.5, the unrelated C to A
    // record stays as it was, and the missing A to B is appended. putRate itself leaves the record
    // below 1.0 in the list.
    EXPECT_EQ(entry.rates, (Records{{B, A, 0.5}, {C, A, 7.0}, {A, B, 2.0}}));
}

struct NormalizeCase {
    const char* name;
    Records before;
    Records after;
};

// GoogleTest finds this overload through the namespace of the struct and prints the case name in
// failure messages instead of the raw bytes of the object.
void PrintTo(const NormalizeCase& c, std::ostream* os) { *os << c.name; }

class ExchangeRatesNormalize : public testing::TestWithParam<NormalizeCase> {};

TEST_P(ExchangeRatesNormalize, KeepsEveryPairOnceAtOneOrAbove) {
    ExchangeRates entry;
    entry.rates = GetParam().before;
    entry.normalizeDirections();
    EXPECT_EQ(entry.rates, GetParam().after);
}

// A record below 1.0 is dropped when its reverse already holds 1.0 or more, as 0.5 is beside 2.0.
// Otherwise it is inverted in place: 0.8 becomes 1.25, and the pair 0.5 and 0.25 becomes 2.0 and
// 4.0. Zero and negative rates are removed, since they have no usable inverse. The lambda turns
// the case names into test names, so they must be unique and contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeRatesNormalize,
    testing::Values(
        NormalizeCase{"BothDirections", {{A, B, 0.5}, {B, A, 2.0}}, {{B, A, 2.0}}},
        NormalizeCase{"EqualRateKeepsBoth", {{A, B, 1.0}, {B, A, 1.0}}, {{A, B, 1.0}, {B, A, 1.0}}},
        // A lone record below 1.0 (an older file's) is turned round, not thrown away.
        NormalizeCase{
            "LoneRecordTurnedRound", {{A, B, 3.0}, {X, Y, 0.8}}, {{A, B, 3.0}, {Y, X, 1.25}}},
        NormalizeCase{
            "BothBelowOneTurnedRound", {{X, Y, 0.5}, {Y, X, 0.25}}, {{Y, X, 2.0}, {X, Y, 4.0}}},
        NormalizeCase{"NoRateDropped", {{X, Y, 0.0}, {A, B, -2.0}, {A, C, 2.0}}, {{A, C, 2.0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- setRate ---

class ExchangeRatesTest : public CurrencyFixture {
  protected:
    // A date without an entry gives an empty list, so a comparison fails cleanly instead of
    // following a null pointer.
    Records stored(int32_t date) {
        auto entry = currencies->findRates(date);
        return entry ? entry->rates : Records{};
    }
};

TEST_F(ExchangeRatesTest, SetRateStoresTheDirectionAtOrAboveOne) {
    EXPECT_TRUE(currencies->setRate(A, B, 0.5, 19000));
    // A to B at 0.5 is below 1.0, so only its inverse is kept, B to A at 2.0.
    EXPECT_EQ(stored(19000), (Records{{B, A, 2.0}}));

    EXPECT_TRUE(currencies->setRate(A, C, 1.0, 19000));
    // At exactly 1.0 neither direction is below the limit, so both records stay.
    EXPECT_EQ(stored(19000), (Records{{B, A, 2.0}, {A, C, 1.0}, {C, A, 1.0}}));

    // The same pair again, the other way round: the stored record is updated in place.
    EXPECT_TRUE(currencies->setRate(B, A, 3.0, 19000));
    EXPECT_EQ(stored(19000), (Records{{B, A, 3.0}, {A, C, 1.0}, {C, A, 1.0}}));
}

TEST_F(ExchangeRatesTest, SetRateRefusesWhatIsNoRate) {
    // NaN compares false with everything, so a test such as rate <= 0 would let it through. It
    // needs a check that accepts only what is positive.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(currencies->setRate(A, A, 2.0, 19000));
    EXPECT_FALSE(currencies->setRate(A, B, 0.0, 19000));
    EXPECT_FALSE(currencies->setRate(A, B, -1.0, 19000));
    EXPECT_FALSE(currencies->setRate(A, B, nan, 19000));
    EXPECT_EQ(currencies->findRates(19000), nullptr);
    // A refused call must not leave an empty entry for the date behind.
    EXPECT_TRUE(storage->versions().empty());
}

TEST_F(ExchangeRatesTest, SetRateTurnsRoundAnOlderFilesLoneRecord) {
    ExchangeRates old;
    old.setId(19000);
    old.rates = {{X, Y, 0.8}};
    // Saved directly through the storage, so the record below 1.0 does not pass through setRate.
    ASSERT_TRUE(storage->updateEntry(old));

    ASSERT_TRUE(currencies->setRate(A, B, 2.0, 19000));
    // Setting one pair tidies the whole entry: X to Y at 0.8 becomes Y to X at 1 / 0.8 = 1.25. The
    // next line shows that the conversion itself has not changed, apart from rounding.
    EXPECT_EQ(stored(19000), (Records{{Y, X, 1.25}, {A, B, 2.0}}));
    EXPECT_DOUBLE_EQ(currencies->getRate(X, Y, 19000, Currencies::RateDate::kExact), 0.8);
}

TEST_F(ExchangeRatesTest, NewDateEntryTakesTheDayAsIdAlsoBefore1970) {
    const int32_t day = DayTime::fromDate(1969, 6, 1).days;
    ASSERT_LT(day, 0);
    ASSERT_TRUE(currencies->setRate(A, B, 2.0, day));
    auto entry = currencies->findRates(day);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->id(), day);
    EXPECT_EQ(currencies->ratesOfDate(day).rates, (Records{{A, B, 2.0}}));

    // For a day without rates ratesOfDate gives a new, empty entry that already has its id, where
    // findRates gives null.
    ExchangeRates fresh = currencies->ratesOfDate(day + 1);
    EXPECT_EQ(fresh.id(), day + 1);
    EXPECT_TRUE(fresh.rates.empty());
}

TEST_F(ExchangeRatesTest, SetRateFailsWhenTheStoreRefuses) {
    logInViewerOf(EntryType::kExchangeRates);
    EXPECT_FALSE(currencies->setRate(A, B, 2.0, 19000));
    EXPECT_TRUE(storage->versions().empty());
}

// The rates of a date live under the version key -|date|: days whose key belongs to a fixed entry
// (or to id 0) are refused, so a rate can never overwrite a user or the settings.
TEST_F(ExchangeRatesTest, DatesThatCollideWithFixedEntriesAreRefused) {
    // A settings entry is put under its fixed key first, so that a rate written to the same key
    // would visibly replace it.
    auto settings = std::make_shared<Storage::Block>();
    settings->setKey(FixedId::kDatabaseSettings);
    settings->setEntryId(FixedId::kDatabaseSettings);
    settings->setEntryType(EntryType::kDatabaseSettings);
    settings->setMark(Mark::kHeader);
    settings->setStamp(1);
    settings->fields[1068] = std::string("\0\1\0\0\0\0\0\0", 8);
    storage->storeBlock(settings, Storage::Origin::kLocal);

    // Days 3 and -3 both lead to key -3, and day 0 leads to 0, so the refused range is the same on
    // both sides. Day 4, with key -4, is the first one free.
    for (int32_t day = -3; day <= 3; ++day) {
        EXPECT_FALSE(currencies->dateTakesRates(day)) << day;
        EXPECT_FALSE(currencies->setRate(A, B, 2.0, day)) << day;
    }
    EXPECT_TRUE(currencies->dateTakesRates(4));
    EXPECT_TRUE(currencies->dateTakesRates(-4));
    ASSERT_EQ(storage->versions().size(), 1u);
    // This compares pointers: the store must still hold the very same block, not merely one with
    // equal content.
    EXPECT_EQ(storage->version(FixedId::kDatabaseSettings), settings);
}

TEST_F(ExchangeRatesTest, DayAndItsMirrorBefore1970DoNotOverwriteEachOther) {
    ASSERT_TRUE(currencies->setRate(A, B, 2.0, 40));
    // Both days map to key -40. Day 40 was there first, so day -40 is refused and the rates of day
    // 40 survive.
    EXPECT_FALSE(currencies->setRate(A, B, 5.0, -40));
    EXPECT_TRUE(currencies->setRate(A, B, 3.0, 40));  // its own day stays writable
    EXPECT_EQ(stored(40), (Records{{A, B, 3.0}}));
    EXPECT_EQ(currencies->findRates(-40), nullptr);
}

// --- getRate ---

TEST_F(ExchangeRatesTest, SameCurrencyIsAlwaysOne) {
    ASSERT_TRUE(currencies->setRate(A, B, 2.0, kToday));
    EXPECT_EQ(currencies->getRate(A, A, kToday, Currencies::RateDate::kExact), 1.0);
}

TEST_F(ExchangeRatesTest, RateHoldsFromItsDateOnInBothDirections) {
    const int32_t day = DayTime::fromDate(2024, 2, 10).days;
    ExchangeRates entry;
    entry.setId(day);
    // Only one direction is stored, so the B to A lookups below must work out 1 / 4.0 = 0.25
    // themselves.
    entry.rates = {{A, B, 4.0}};
    ASSERT_TRUE(storage->updateEntry(entry));

    // The day before the first record has no rate yet, hence the neutral 1.0.
    EXPECT_EQ(currencies->getRate(A, B, day - 1, Currencies::RateDate::kExact), 1.0);
    for (int32_t d : {day, day + 1, day + 1000}) {
        EXPECT_EQ(currencies->getRate(A, B, d, Currencies::RateDate::kExact), 4.0) << d;
        EXPECT_EQ(currencies->getRate(B, A, d, Currencies::RateDate::kExact), 0.25) << d;
    }
}

TEST_F(ExchangeRatesTest, LatestRecordMentioningThePairWins) {
    ASSERT_TRUE(currencies->setRate(A, B, 2.0, 100));
    ASSERT_TRUE(currencies->setRate(B, A, 8.0, 200));
    EXPECT_EQ(currencies->getRate(A, B, 150, Currencies::RateDate::kExact), 2.0);
    // The date decides before the direction does. On day 250 the B to A record of day 200 beats
    // the A to B record of day 100, which gives 1 / 8.0 = 0.125.
    EXPECT_EQ(currencies->getRate(A, B, 250, Currencies::RateDate::kExact), 0.125);
    EXPECT_EQ(currencies->getRate(B, A, 150, Currencies::RateDate::kExact), 0.5);
}

TEST_F(ExchangeRatesTest, NoCrossRateThroughAThirdCurrency) {
    ASSERT_TRUE(currencies->setRate(A, B, 2.0, 100));
    ASSERT_TRUE(currencies->setRate(B, C, 3.0, 100));
    // Chaining through B would give 2.0 * 3.0 = 6.0. With no direct record for the pair the answer
    // stays 1.0.
    EXPECT_EQ(currencies->getRate(A, C, 100, Currencies::RateDate::kExact), 1.0);
    EXPECT_EQ(currencies->getRate(X, A, 100, Currencies::RateDate::kExact), 1.0);
}

// A pair that converts at 1.0 only for want of a rate says so: no figure passes it off as a rate.
TEST_F(ExchangeRatesTest, HasRateTellsARecordedRateFromTheNeutralOne) {
    // A real rate of 1.0 is recorded on purpose: getRate returns the same number for a known and
    // an unknown pair, so only hasRate can tell them apart.
    ASSERT_TRUE(currencies->setRate(A, B, 1.0, 100));
    ASSERT_TRUE(currencies->setRate(B, C, 3.0, 100));
    const struct {
        int64_t from, to;
        int32_t date;
        bool known;
    } cases[] = {
        {A, A, 50, true},    {A, B, 100, true}, {B, A, 300, true}, {C, B, 100, true},
        {A, B, 99, false},   {A, C, 100, false}, {X, A, 100, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(currencies->hasRate(c.from, c.to, c.date, Currencies::RateDate::kExact), c.known)
            << c.from << " " << c.to << " " << c.date;
        if (!c.known) {
            EXPECT_EQ(currencies->getRate(c.from, c.to, c.date, Currencies::RateDate::kExact), 1.0);
        }
    }
}

TEST_F(ExchangeRatesTest, WithoutHistoricalRatesTodaysRateIsUsed) {
    ASSERT_TRUE(currencies->setRate(A, B, 2.0, kToday - 1));
    ASSERT_TRUE(currencies->setRate(A, B, 3.0, kToday + 1));
    // Entered last but dated earliest, which shows that lookups go by date and not by the order of
    // writing.
    ASSERT_TRUE(currencies->setRate(A, B, 5.0, 100));

    // With the setting off, the date passed in is ignored and today is used: yesterday's 2.0
    // applies, tomorrow's 3.0 does not yet. kExact ignores the setting.
    EXPECT_EQ(currencies->getRate(A, B, 100, Currencies::RateDate::kBySetting), 2.0);
    EXPECT_EQ(currencies->getRate(A, B, kToday + 5, Currencies::RateDate::kBySetting), 2.0);
    EXPECT_EQ(currencies->getRate(A, B, 100, Currencies::RateDate::kExact), 5.0);

    currencies->useHistoricalRates = 1;
    EXPECT_EQ(currencies->getRate(A, B, 100, Currencies::RateDate::kBySetting), 5.0);
    // With the setting on, the given date counts, and the latest record up to kToday + 5 is the
    // one from kToday + 1.
    EXPECT_EQ(currencies->getRate(A, B, kToday + 5, Currencies::RateDate::kBySetting), 3.0);
}

TEST_F(ExchangeRatesTest, EveryChangeOfRatesIsSeenByTheNextLookup) {
    ASSERT_TRUE(currencies->setRate(A, B, 2.0, 100));
    // The lookups between the changes matter: if an answer were remembered and not renewed after a
    // write or an undo, a later check would see the old rate.
    EXPECT_EQ(currencies->getRate(A, B, 100, Currencies::RateDate::kExact), 2.0);
    ASSERT_TRUE(currencies->setRate(A, B, 6.0, 100));
    EXPECT_EQ(currencies->getRate(A, B, 100, Currencies::RateDate::kExact), 6.0);

    storage->beginAction(kActionEdit);
    ASSERT_TRUE(currencies->setRate(A, B, 9.0, 50));
    EXPECT_EQ(currencies->getRate(A, B, 60, Currencies::RateDate::kExact), 9.0);
    ASSERT_EQ(storage->undo(), 1);
    // Undo takes back the rate of day 50, so day 60 has no earlier record and returns to 1.0. Day
    // 100 was changed before the action began and keeps 6.0.
    EXPECT_EQ(currencies->getRate(A, B, 60, Currencies::RateDate::kExact), 1.0);
    EXPECT_EQ(currencies->getRate(A, B, 100, Currencies::RateDate::kExact), 6.0);
}

TEST_F(ExchangeRatesTest, RecordsThatAreNoRateConvertNothing) {
    ExchangeRates old;
    old.setId(100);
    old.rates = {{X, Y, 0.0}, {A, B, 2.0}};
    ASSERT_TRUE(storage->updateEntry(old));
    // Inverting the stored 0.0 would give infinity, so such a record counts as no rate at all. The
    // valid pair in the same entry still converts.
    EXPECT_EQ(currencies->getRate(Y, X, 100, Currencies::RateDate::kExact), 1.0);
    EXPECT_TRUE(std::isfinite(currencies->getRate(X, Y, 100, Currencies::RateDate::kExact)));
    EXPECT_EQ(currencies->getRate(B, A, 100, Currencies::RateDate::kExact), 0.5);
}

TEST_F(ExchangeRatesTest, AllRatesListsLiveDatesInOrder) {
    for (int32_t day : {300, -150, 100}) ASSERT_TRUE(currencies->setRate(A, B, 2.0, day));
    std::vector<int64_t> ids;
    for (const auto& entry : currencies->listRates()) ids.push_back(entry->id());
    // The order is by day, not by version key: the keys -300, -150 and -100 would put day 300
    // first. The three days also differ in absolute value, as two mirrored days could not both be
    // stored.
    EXPECT_EQ(ids, (std::vector<int64_t>{-150, 100, 300}));
}

}  // namespace
}  // namespace moxel
