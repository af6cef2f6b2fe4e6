// Files of every version the reader accepts, written byte by byte from their layouts
// (FixtureFile.h), loaded and compared; the current version is written back byte for byte.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "FixtureFile.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "accounts/Currency.h"
#include "base/Clock.h"
#include "base/SigningKey.h"
#include "book/DataBase.h"
#include "book/Users.h"
#include "format/DatabaseFile.h"
#include "format/SignedTrailer.h"
#include "format/ZlibStream.h"
#include "store/User.h"
#include "transactions/Schedule.h"
#include "transactions/TemplateTransaction.h"

namespace moxel {
namespace {

using test::FixtureBlock;
using test::i64Bytes;

// The book files, the sync files and the key derived for the administrator are all made from this
// one stamp.
constexpr uint64_t kStamp = 1'700'000'000'123;
constexpr uint32_t kCreatedDay = 19'000;
constexpr int64_t kAccount = 5'000'001;
constexpr int64_t kTemplate = 6'000'001;
constexpr int64_t kSchedule = 6'000'002;
constexpr int32_t kPeriodStart = 19'100;
constexpr int32_t kPeriodEnd = 19'500;

// Two 32-bit values, low byte first and in argument order, 8 bytes in all. The casts keep the bit
// pattern of a negative number.
std::string pair32(int32_t a, int32_t b) {
    return test::LittleEndian()
        .u32(static_cast<uint32_t>(a))
        .u32(static_cast<uint32_t>(b))
        .bytes();
}

// What every version holds, in ascending key order: the administrator, a currency, an account
// and a change of that account's name.
std::vector<FixtureBlock> commonBlocks() {
    // Each block gives its own key, the id of the entry it belongs to, the kind, a stamp and the
    // fields. The last two blocks share the id kAccount under different keys, which makes them two
    // versions of one account; the later one carries the name alone. The binary field is built
    // with an explicit length because a zero byte would otherwise end the literal.
    return {
        {1, FixedId::kAdministrator, EntryType::kUser, 10, {{Field::kName, "Administrator"}}},
        {100000, 100000, EntryType::kCurrency, 20,
         {{Field::kName, "US Dollar"},
          {1068, std::string("\x00\x02\x01\x01\x00\x00\x00\x00", 8)},
          {4001, "$ "},
          {4006, "USD"}}},
        {kAccount, kAccount, EntryType::kAccount, 30,
         {{Field::kName, "Main"}, {AccountField::kCurrency, i64Bytes(100000)}}},
        {kAccount + 1, kAccount, EntryType::kAccount, 40, {{Field::kName, "Checking"}},
         Status::kChanged},
    };
}

// Files up to version 519 keep a template's rule in a schedule entry of its own: monthly on the
// 15th, with an end.
std::vector<FixtureBlock> scheduleBlocks() {
    // The template names its schedule by id, and the loaded template must end up with the rule
    // itself. The rule bytes hold zeros, so their length of 10 is spelled out.
    return {
        {kTemplate, kTemplate, EntryType::kTemplateTransaction, 50,
         {{TemplateField::kScheduleId, i64Bytes(kSchedule)}}},
        {kSchedule, kSchedule, EntryType::kSchedule, 60,
         {{ScheduleField::kOldRule, std::string("\x04\x00\x0F\x00\x00\x01\x00\x00\x00\x00", 10)},
          {ScheduleField::kPeriod, pair32(kPeriodStart, kPeriodEnd)}}},
    };
}

// Older programs could store one of the fixed-id entries under another key of that range; the
// reader repairs it.
FixtureBlock misplacedCurrency() {
    // The key is 100007 but the entry's id is 100001; after loading, the entry is expected under
    // 100001.
    return {100007, 100001, EntryType::kCurrency, 25, {{Field::kName, "Euro"}, {4006, "EUR"}}};
}

// One file to build. bodyOf() reads just the three flags, and the version is passed separately to
// the file builder, so the two have to be kept in agreement by hand.
struct VersionCase {
    uint32_t version;
    bool sealed;     // header CRCs written (and, from 501 on, checked)
    bool schedules;  // separate schedule entries
    bool misplaced;  // a fixed-id entry under another key
};

// Other tests take the current version as kVersions[2], so a new row belongs before it or those
// indexes must move too.
const VersionCase kVersions[] = {
    {500, false, true, true},
    {519, true, true, false},
    {530, true, false, false},
};

std::string bodyOf(const VersionCase& c) {
    std::vector<FixtureBlock> blocks = commonBlocks();
    // This block goes after the account's blocks, so in such a body key 100007 follows 5,000,002
    // and the keys do not ascend throughout.
    if (c.misplaced) blocks.push_back(misplacedCurrency());
    if (c.schedules) {
        for (auto& b : scheduleBlocks()) blocks.push_back(b);
    }
    std::string body;
    for (const auto& b : blocks) body += test::fixtureBlock(b, c.sealed);
    return body;
}

class FileVersionsTest : public ::testing::Test {
protected:
    // Midnight of day 19,797, in ticks of which 10,000,000 make a second. The LL suffix matters:
    // the product is about 1.7e16, far beyond 32 bits.
    FileVersionsTest() : scoped(std::make_shared<FixedClock>(19'797LL * 86'400 * 10'000'000)) {}
    static DbResult load(DataBase& db, const std::string& file) {
        std::istringstream in(file);
        return db.load(in);
    }

    ScopedClock scoped;
};

TEST_F(FileVersionsTest, EveryVersionLoads) {
    for (const VersionCase& c : kVersions) {
        SCOPED_TRACE(c.version);
        DataBase db(nullptr);
        ASSERT_EQ(load(db, test::fixtureDatabaseFile(c.version, kStamp, kCreatedDay, bodyOf(c))),
                  DbResult::Ok)
            << db.lastStatus().toString();
        EXPECT_TRUE(db.isOpen);
        EXPECT_EQ(db.stamp, kStamp);
        EXPECT_EQ(db.createdDay, kCreatedDay);
        EXPECT_EQ(db.users->get(FixedId::kAdministrator).userName, "Administrator");

        auto dollar = db.currencies->get(100000);
        EXPECT_EQ(dollar.displayName, "US Dollar");
        EXPECT_EQ(dollar.code, "USD");
        // The trailing space is part of the symbol and has to survive loading.
        EXPECT_EQ(dollar.symbol, "$ ");
        EXPECT_EQ(dollar.options.decimals, 2);
        EXPECT_TRUE(dollar.options.favorite);

        // The live entry combines both versions: the name comes from the change (stamp 40), while
        // the currency, which the change does not mention, stays as the first version (stamp 30)
        // set it.
        auto account = db.storage->getEntry(EntryType::kAccount, kAccount);
        ASSERT_TRUE(account);
        auto& main = dynamic_cast<Account&>(*account);
        EXPECT_EQ(main.accountName, "Checking");
        EXPECT_EQ(main.currencyId, 100000);
        EXPECT_EQ(main.createdStamp(), 30);
        EXPECT_EQ(main.stamp(), 40);

        if (c.schedules) {
            // The cast gives null for an absent entry as well as for one of another type, so the
            // assertion below covers both.
            auto live = std::dynamic_pointer_cast<TemplateTransaction>(
                db.storage->getEntry(EntryType::kTemplateTransaction, kTemplate));
            ASSERT_TRUE(live);
            EXPECT_EQ(live->scheduleId, 0);  // the rule moved into the template
            EXPECT_EQ(live->schedule.kind, kScheduleMonthly);
            EXPECT_EQ(live->schedule.dayNumber, 15);
            EXPECT_TRUE(live->schedule.hasEnd);
            EXPECT_EQ(live->schedule.start, kPeriodStart);
            EXPECT_EQ(live->schedule.end, kPeriodEnd);
        }
        if (c.misplaced) {
            // The entry is moved rather than copied: nothing stays under the old key. Its stamp
            // goes from 25 in the file to 26.
            EXPECT_EQ(db.storage->versions().count(100007), 0u);
            ASSERT_EQ(db.storage->versions().count(100001), 1u);
            EXPECT_EQ(db.storage->version(100001)->stamp(), 26);
            EXPECT_EQ(db.currencies->get(100001).code, "EUR");
        }
    }
}

TEST_F(FileVersionsTest, HeaderChecksumsAreCheckedFrom501On) {
    // Only the flags count here, since bodyOf() ignores the version. Both files therefore get the
    // same body without checksums, and the version number alone decides the result: 500 loads, 501
    // is refused.
    const VersionCase unsealed{500, false, false, false};
    for (const auto& [version, result] : {std::pair{500u, DbResult::Ok},
                                          std::pair{501u, DbResult::DamagedBody}}) {
        DataBase db(nullptr);
        EXPECT_EQ(load(db, test::fixtureDatabaseFile(version, kStamp, kCreatedDay,
                                                     bodyOf(unsealed))),
                  result)
            << version;
    }
}

TEST_F(FileVersionsTest, TheCurrentVersionIsWrittenBackByteForByte) {
    const VersionCase current = kVersions[2];
    // Raising the current version without updating the table stops the test here, before it
    // compares a file of one version with a save of another.
    ASSERT_EQ(current.version, format::FileVersion::kCurrent);
    const std::string body = bodyOf(current);
    const std::string file = test::fixtureDatabaseFile(current.version, kStamp, kCreatedDay, body);
    DataBase db(nullptr);
    ASSERT_EQ(load(db, file), DbResult::Ok);
    std::ostringstream out;
    ASSERT_EQ(db.save(out), DbResult::Ok);
    const std::string saved = out.str();
    // The first 32 bytes are the uncompressed header and can be compared directly. The rest is
    // compared after inflating, because the same body can be deflated into different bytes.
    EXPECT_EQ(saved.substr(0, 32), file.substr(0, 32));
    std::istringstream packed(saved.substr(32));
    std::string inflated;
    ASSERT_TRUE(format::inflateBody(packed, inflated).ok());
    // Equality covers the account's two blocks too: the save has to write both versions, not the
    // combined entry. Comparing inside EXPECT_TRUE keeps a failure from printing two binary
    // strings.
    EXPECT_TRUE(inflated == body);
}

// A part signed by the administrator of a book from before the users' keys, who has no
// password: by the key that every copy of the book works out alike for such a user.
std::string signedByTheAdministrator(const std::string& file) {
    std::string sealed;
    const std::optional<SigningKey> key =
        SigningKey::derive(kStamp, FixedId::kAdministrator, {}, sealed);
    EXPECT_TRUE(key);
    // The signature covers the file's bytes first and then the trailer's signed tail, in that
    // order. The signer is filled in before the tail is taken, and the signature, which cannot
    // cover itself, is stored just before the trailer is encoded.
    SignatureStream signature;
    signature.add(file);
    format::SignedTrailer trailer;
    trailer.signer = FixedId::kAdministrator;
    signature.add(trailer.signedTail());
    trailer.signature = signature.sign(*key);
    return file + trailer.encode();
}

TEST_F(FileVersionsTest, SyncFilesOfEveryVersionMerge) {
    // The key follows the account's two existing versions, and stamp 70 is later than their 30 and
    // 40, so this name should replace "Checking".
    const FixtureBlock rename{kAccount + 2, kAccount, EntryType::kAccount, 70,
                              {{Field::kName, "Everyday"}}, Status::kChanged};
    // The sync file's version varies while the book it is merged into stays at 530. The 500 file
    // carries no block checksums, as in the table above.
    for (const auto& [version, sealed] : {std::pair{500u, false}, std::pair{530u, true}}) {
        SCOPED_TRACE(version);
        DataBase db(nullptr);
        const std::string book = bodyOf(kVersions[2]);
        ASSERT_EQ(load(db, test::fixtureDatabaseFile(530, kStamp, kCreatedDay, book)),
                  DbResult::Ok);
        const std::string change = test::fixtureBlock(rename, sealed);
        // The sync file is signed whole, so the trailer is added after the file has been built
        // with its change.
        std::istringstream in(
            signedByTheAdministrator(test::fixtureSyncFile(version, kStamp, change)));
        ASSERT_EQ(db.readSyncFile(in), DbResult::Ok) << db.lastStatus().toString();
        auto account = db.storage->getEntry(EntryType::kAccount, kAccount);
        EXPECT_EQ(dynamic_cast<Account&>(*account).accountName, "Everyday");
    }
}

}  // namespace
}  // namespace moxel
