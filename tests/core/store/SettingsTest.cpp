/*
 * Tests how database and sync settings are read from and written to a storage. The fixture pins
 * the clock, registers a settings collection with an empty storage and makes an administrator the
 * current user, so saves are allowed unless a test changes the user. Each save test copies the
 * settings by value, edits the copy, saves it through the collection, then compares what the
 * collection returns with what the storage holds. Because a getter hands out a cached object,
 * several tests compare pointers as well as values to tell a kept cache from a replaced one. Tests
 * that need a later stamp advance the clock by hand, as time does not move by itself.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/Clock.h"
#include "base/DayTime.h"
#include "format/Bytes.h"
#include "store/AccessRights.h"
#include "store/Settings.h"
#include "store/User.h"

namespace moxel {
namespace {

using Block = Storage::Block;

// 2024-03-15 10:20:30 UTC.
constexpr int64_t kNowSeconds = 1710498030;

// A formatter with fixed separators (',' for thousands, '.' for decimals) and ISO dates.
class FixedFormatter : public Settings::IFormatter {
  public:
    // The digits are made from the absolute value and the sign is put back at the end, so grouping
    // never has to step over a minus. With 1234.5, least 0 and greatest 2, the text goes from
    // "1234.50" to whole "1234" and fraction "50", then to "5", and comes out as "1,234.5".
    std::string formatNumber(double value, int32_t least, int32_t greatest) const override {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*f", greatest, value < 0 ? -value : value);
        std::string digits = buffer;
        const size_t point = digits.find('.');
        // With greatest at 0 there is no point in the text; find then gives npos and substr takes
        // the whole of it.
        std::string whole = digits.substr(0, point);
        std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);
        // Runs at most greatest minus least times, so at least the least number of decimals stays.
        // 2.5 with 2 and 2 keeps "50", while 1234.0 with 0 and 2 loses both zeros, and with them
        // the point.
        for (int32_t i = least; i < greatest && !fraction.empty() && fraction.back() == '0'; ++i) {
            fraction.pop_back();
        }
        std::string grouped;
        for (size_t i = 0; i < whole.size(); ++i) {
            // A comma goes in where the digits still to come are a multiple of three: in "1234"
            // that is before the 2. The test for i > 0 keeps "123" from starting with one.
            if (i > 0 && (whole.size() - i) % 3 == 0) grouped.push_back(',');
            grouped.push_back(whole[i]);
        }
        return (value < 0 ? "-" : "") + grouped + (fraction.empty() ? "" : "." + fraction);
    }
    std::string formatDate(int32_t day) const override {
        const DayTime d(day, 0);
        char buffer[32];
        // DayTime counts months from 0 but days from 1, so only the month is raised.
        std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", DayTime::year(d),
                      DayTime::month(d) + 1, DayTime::day(d));
        return buffer;
    }
    std::string formatTime(uint32_t ms) const override {
        char buffer[16];
        // Seconds are cut off, not rounded. The remainders hold both parts to two digits, which
        // fits the buffer whatever ms is.
        std::snprintf(buffer, sizeof buffer, "%02u:%02u", ms / 3'600'000 % 100, ms / 60'000 % 60);
        return buffer;
    }
    std::string formatDateTime(DayTime value) const override {
        return formatDate(value.days) + " " + formatTime(value.ms);
    }
    std::string formatUnixTime(int32_t seconds) const override {
        // Day 0 is the first day of Unix time. The remainder is below 86400, so its milliseconds
        // fit in 32 bits.
        return formatDateTime(
            DayTime(seconds / 86400, static_cast<uint32_t>(seconds % 86400) * 1000));
    }
};

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        storage_->registerInterface(CollectionId::kSettings, settings_);
        auto admin = std::make_shared<User>();
        admin->setId(FixedId::kAdministrator);
        storage_->setCurrentUser(admin);
    }

    // A header version is kept under the negative of the id's magnitude, so an id of either sign
    // finds the same key. The result is null when there is none. It shares ownership, so a block
    // fetched earlier can still be read after the store has replaced it.
    Storage::BlockPtr headerVersion(int64_t id) const {
        auto it = storage_->versions().find(-(id < 0 ? -id : id));
        return it == storage_->versions().end() ? nullptr : it->second;
    }

    // Members are built in the order declared: the fixed clock must be in place before the storage
    // is made, and the settings need the storage. Destruction runs the other way, so the clock is
    // the last to go.
    std::shared_ptr<FixedClock> clock_ =
        std::make_shared<FixedClock>(kNowSeconds * FixedClock::kTicksPerSecond);
    ScopedClock scopedClock_{clock_};
    std::shared_ptr<Storage> storage_ = std::make_shared<Storage>();
    std::shared_ptr<Settings> settings_ = std::make_shared<Settings>(storage_);
};

TEST_F(SettingsTest, WithoutStoredSettingsTheDefaultsAreGivenAndNotStored) {
    const auto db = settings_->getDBSettings();
    EXPECT_EQ(db->id(), FixedId::kDatabaseSettings);
    EXPECT_EQ(db->typeCode(), EntryType::kDatabaseSettings);
    EXPECT_TRUE(db->customField1Caption.empty());
    EXPECT_TRUE(db->customField2Caption.empty());
    EXPECT_EQ(db->firstDayOfWeek, 0);
    EXPECT_EQ(db->reserved, 1);
    EXPECT_EQ(db->useHistoricalRates + db->excludeUncleared + db->lastQuotesTime, 0);
    EXPECT_EQ(settings_->getDBSettings(), db);  // cached

    const auto sync = settings_->getSyncSettings();
    EXPECT_EQ(sync->id(), FixedId::kSyncSettings);
    EXPECT_EQ(sync->typeCode(), EntryType::kSyncSettings);
    // The exact comparison holds only because the clock stands still between the two readings.
    EXPECT_EQ(sync->lastSync, DayTime(DayTime::today(), DayTime::msOfDayNow()));
    EXPECT_EQ(sync->autoSync + sync->cloudBackup, 0);

    // Both getters have run by now, so this shows that reading defaults adds no entry.
    EXPECT_EQ(storage_->getEntry(EntryType::kDatabaseSettings, FixedId::kDatabaseSettings),
              nullptr);
    EXPECT_EQ(storage_->getEntry(EntryType::kSyncSettings, FixedId::kSyncSettings), nullptr);
    EXPECT_TRUE(storage_->versions().empty());
}

TEST_F(SettingsTest, SavedDatabaseSettingsAreOneHeaderVersion) {
    DBSettings copy = *settings_->getDBSettings();
    copy.firstDayOfWeek = 6;
    ASSERT_TRUE(settings_->saveDBSettings(copy));

    ASSERT_EQ(storage_->versions().size(), 1u);
    const auto header = headerVersion(FixedId::kDatabaseSettings);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->mark(), Mark::kHeader);
    ASSERT_EQ(header->fields.size(), 1u);
    // The first byte is firstDayOfWeek, 6, and the second is reserved, 1. The length is given
    // because the string would otherwise end at the first zero byte. This is the only field:
    // captions and numbers left at their defaults are not written.
    EXPECT_EQ(header->fields.at(DBSettingsField::kOptions), std::string("\x06\x01\0\0\0\0\0\0", 8));

    const auto live = storage_->getEntry(EntryType::kDatabaseSettings, FixedId::kDatabaseSettings);
    // Equal pointers: after a save the getter gives the storage's own entry, not a separate copy.
    EXPECT_EQ(settings_->getDBSettings(), live);
    EXPECT_EQ(settings_->getDBSettings()->firstDayOfWeek, 6);
    EXPECT_EQ(settings_->getDBSettings()->reserved, 1);

    copy.excludeUncleared = 1;
    // Without this step both saves would fall on the same instant, and the later comparison of
    // stamps could not hold.
    clock_->advanceSeconds(1);
    ASSERT_TRUE(settings_->saveDBSettings(copy));
    EXPECT_EQ(storage_->versions().size(), 1u);  // the header version was replaced
    EXPECT_GT(headerVersion(FixedId::kDatabaseSettings)->stamp(), header->stamp());
    EXPECT_EQ(settings_->getDBSettings()->excludeUncleared, 1);
}

TEST_F(SettingsTest, EveryFieldSurvivesASaveAndALoad) {
    DBSettings db = *settings_->getDBSettings();
    db.customField1Caption = "Custom field #1";
    db.customField2Caption = "Référence";
    // A negative number and one beyond 32 bits show that sign and full width are kept.
    db.spare1 = -12;
    db.spare2 = 1LL << 40;
    db.lastQuotesTime = 1710000000;
    db.firstDayOfWeek = 6;
    // The default is 1, so a 0 that comes back must have been stored.
    db.reserved = 0;
    db.useHistoricalRates = 1;
    db.excludeUncleared = 1;
    ASSERT_TRUE(settings_->saveDBSettings(db));
    SyncSettings sync = *settings_->getSyncSettings();
    sync.account = "anna@example.org";
    sync.token = "t0ken";
    sync.cloudFileName = "Household.mfd";
    sync.server = "https://sync.example.org";
    // A day before day 0 together with the last millisecond of a day, the upper end of the range.
    sync.lastSync = DayTime(-3, 86'399'999);
    sync.autoSync = 1;
    sync.cloudBackup = 1;
    ASSERT_TRUE(settings_->saveSyncSettings(sync));
    // Content versions would lie under the positive key, header versions under the negative one.
    for (int64_t id : {FixedId::kDatabaseSettings, FixedId::kSyncSettings}) {
        EXPECT_EQ(storage_->versions().count(id < 0 ? -id : id), 0u);  // no content versions
    }

    std::string body;
    storage_->save(body);
    // A second storage with its own collection has no cache to answer from, so the values below
    // can come only from the saved bytes. The collection is registered before the load.
    auto other = std::make_shared<Storage>();
    auto otherSettings = std::make_shared<Settings>(other);
    other->registerInterface(CollectionId::kSettings, otherSettings);
    ASSERT_TRUE(other->load(body, format::Crc::kChecked));

    const auto dbBack = otherSettings->getDBSettings();
    EXPECT_EQ(dbBack->customField1Caption, db.customField1Caption);
    EXPECT_EQ(dbBack->customField2Caption, db.customField2Caption);
    EXPECT_EQ(dbBack->spare1, db.spare1);
    EXPECT_EQ(dbBack->spare2, db.spare2);
    EXPECT_EQ(dbBack->lastQuotesTime, db.lastQuotesTime);
    EXPECT_EQ(dbBack->firstDayOfWeek, 6);
    EXPECT_EQ(dbBack->reserved, 0);
    EXPECT_EQ(dbBack->useHistoricalRates, 1);
    EXPECT_EQ(dbBack->excludeUncleared, 1);
    const auto syncBack = otherSettings->getSyncSettings();
    EXPECT_EQ(syncBack->account, sync.account);
    EXPECT_EQ(syncBack->token, sync.token);
    EXPECT_EQ(syncBack->cloudFileName, sync.cloudFileName);
    EXPECT_EQ(syncBack->server, sync.server);
    EXPECT_EQ(syncBack->lastSync, sync.lastSync);
    EXPECT_EQ(syncBack->autoSync, 1);
    EXPECT_EQ(syncBack->cloudBackup, 1);
}

// Defaults apply only while no entry is stored. Once one exists, a field that is absent or of the
// wrong size reads as zero, so reserved is 0 here although its default is 1.
TEST_F(SettingsTest, StoredFieldsThatDoNotFitReadAsZeroNotAsDefaults) {
    auto block = std::make_shared<Block>();
    block->setKey(-2);
    block->setEntryId(FixedId::kDatabaseSettings);
    block->setEntryType(EntryType::kDatabaseSettings);
    block->setMark(Mark::kHeader);
    block->setStamp(1);
    std::string eight;
    putI64(eight, 1710000000);
    block->fields[DBSettingsField::kLastQuotesTime] = eight;
    block->fields[DBSettingsField::kCustomField1Caption] = "A";
    storage_->storeBlock(block, Storage::Origin::kOutside);

    const auto db = settings_->getDBSettings();
    EXPECT_EQ(db->customField1Caption, "A");
    EXPECT_EQ(db->lastQuotesTime, 0);  // 8 bytes where 4 belong
    EXPECT_EQ(db->reserved, 0);        // no options field: all zero
}

TEST_F(SettingsTest, CustomFieldNamesAreStoredOnlyWhenChanged) {
    ASSERT_TRUE(settings_->setCustomFieldNames("One", "Two"));
    const size_t pending = storage_->pendingChanges().size();
    // False here means nothing had changed; a refused save gives false too, so the count of
    // pending changes is what shows that nothing was written.
    EXPECT_FALSE(settings_->setCustomFieldNames("One", "Two"));
    EXPECT_EQ(storage_->pendingChanges().size(), pending);
    EXPECT_TRUE(settings_->setCustomFieldNames("One", "Three"));
    EXPECT_EQ(settings_->getDBSettings()->customField1Caption, "One");
    EXPECT_EQ(settings_->getDBSettings()->customField2Caption, "Three");
}

TEST_F(SettingsTest, LinkingAnAccountSetsAutomaticSyncFromTheToken) {
    SyncSettings sync = *settings_->getSyncSettings();
    // Set to 1 so that the 0 expected after linking proves the flag was cleared. The server, in
    // contrast, must come through linking untouched.
    sync.cloudBackup = 1;
    sync.server = "https://own.example.org";
    ASSERT_TRUE(settings_->saveSyncSettings(sync));

    struct Case {
        const char* token;
        uint8_t autoSync;
    };
    for (const Case& c : {Case{"", 0}, Case{"secret", 1}}) {
        SCOPED_TRACE(c.token);
        clock_->advanceSeconds(1);
        ASSERT_TRUE(settings_->setSyncAccount("anna", c.token, "Books.mfd"));
        const auto stored = settings_->getSyncSettings();
        EXPECT_EQ(stored->account, "anna");
        EXPECT_EQ(stored->token, c.token);
        EXPECT_EQ(stored->cloudFileName, "Books.mfd");
        EXPECT_EQ(stored->autoSync, c.autoSync);
        EXPECT_EQ(stored->cloudBackup, 0);
        EXPECT_EQ(stored->server, "https://own.example.org");
    }
}

TEST_F(SettingsTest, UndoOfASettingsChangeShowsTheEarlierState) {
    DBSettings db = *settings_->getDBSettings();
    db.firstDayOfWeek = 2;
    ASSERT_TRUE(settings_->saveDBSettings(db));
    // Starts a new action after the first save, so the undo takes back the second save alone and
    // stops at 2.
    storage_->beginAction(kActionEdit);
    db.firstDayOfWeek = 4;
    clock_->advanceSeconds(1);
    ASSERT_TRUE(settings_->saveDBSettings(db));
    // This read also puts 4 in the cache, so the last check fails if undo leaves the cached object
    // in place.
    ASSERT_EQ(settings_->getDBSettings()->firstDayOfWeek, 4);
    ASSERT_EQ(storage_->undo(), 1);
    EXPECT_EQ(settings_->getDBSettings()->firstDayOfWeek, 2);
}

TEST_F(SettingsTest, RefusedSaveIsReportedAndKeepsTheCache) {
    const auto before = settings_->getDBSettings();
    auto clerk = std::make_shared<User>();
    clerk->setId(7);
    clerk->setAccessRow(Permission::kDatabaseSettings, {1, 0, 0, 0, 0, 0, 0, 0});
    // From here the clerk's access row decides, in place of the administrator's rights.
    storage_->setCurrentUser(clerk);
    DBSettings db = *before;
    db.firstDayOfWeek = 3;
    EXPECT_FALSE(settings_->saveDBSettings(db));
    EXPECT_FALSE(settings_->setCustomFieldNames("x", "y"));
    // The same object as before, not merely equal values: a refused save must not swap or edit
    // what the getter returns.
    EXPECT_EQ(settings_->getDBSettings(), before);
    EXPECT_TRUE(storage_->versions().empty());
}

TEST_F(SettingsTest, SyncServerFallsBackToTheBuiltInService) {
    SyncSettings sync;
    EXPECT_EQ(Settings::defaultSyncServer(sync), Settings::kBuiltInSyncServer);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(std::string(Settings::kBuiltInSyncServer).rfind("https://", 0), 0u);
    sync.server = "h";
    EXPECT_EQ(Settings::defaultSyncServer(sync), "h");
}

TEST_F(SettingsTest, TheDatabaseFormatterIsReachedThroughTheCollection) {
    // A storage with no settings collection registered gives null, so callers have to check before
    // using the formatter.
    EXPECT_EQ(GetSettingsInterface(Storage()), nullptr);
    ASSERT_EQ(GetSettingsInterface(*storage_), settings_);
    settings_->formatter = std::make_shared<FixedFormatter>();
    const auto& f = *GetSettingsInterface(*storage_)->formatter;
    EXPECT_EQ(f.formatNumber(1234.5, 0, 2), "1,234.5");
    EXPECT_EQ(f.formatNumber(1234.0, 0, 2), "1,234");
    EXPECT_EQ(f.formatNumber(2.5, 2, 2), "2.50");
    // Month 2 is March, counted from 0. 37'230'000 ms is 10 h 20 min 30 s, and the 30 seconds are
    // dropped.
    EXPECT_EQ(f.formatDateTime(DayTime(DayTime::fromDate(2024, 2, 15).days, 37'230'000)),
              "2024-03-15 10:20");
}

}  // namespace
}  // namespace moxel
