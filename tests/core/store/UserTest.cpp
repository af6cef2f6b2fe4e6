/*
 * Checks how a user is split into a content block and a header block, goes through bytes and is
 * put together again, how odd field bytes are read, and how passwords are hashed and checked.
 * Round trips run through storedAndRead, which builds the user from contentOf, adds headerOf as a
 * further version and then reads the current block. readFields takes a shorter path and gives the
 * reader handmade field bytes, so that a test can pass in sizes and lists the writer would not
 * produce. Fast password hashing is a static setting on User, so the fixture turns it on before
 * each test and off after it.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Checksums.h"
#include "base/Clock.h"
#include "base/DayTime.h"
#include "format/Bytes.h"
#include "store/AccessRights.h"
#include "store/User.h"

namespace moxel {
namespace {

using Block = Storage::Block;
using BlockPtr = Storage::BlockPtr;

// Does not fit in 32 bits (the limit is about 4.3 billion), so an id cut short on its way through
// a block would show.
constexpr int64_t kUserId = 123456789012345;
// 2024-03-15 10:00 UTC.
constexpr int64_t kNowSeconds = 1710496800;

// Writes a Block to bytes and reads it back, as a save and a load do.
BlockPtr throughBytes(const Block& block) {
    std::string bytes;
    Block::writeTo(block, bytes);
    auto back = std::make_shared<Block>();
    ByteReader in(bytes);
    // EXPECT rather than ASSERT, because an ASSERT can only be used in a function that returns
    // void. After a failed read the test goes on with whatever the block then holds.
    EXPECT_TRUE(Block::readFrom(*back, in, format::Crc::kChecked));
    return back;
}

BlockPtr headerOf(const User& user) {
    Block header;
    user.writeHeader(header);
    // Dropping the empty fields here is what lets the tests take a missing field id to mean that
    // the value was empty.
    Block::normalize(header, format::EmptyFields::kDropped);
    // The header version lies under the negated id and the content version under the id itself.
    // With id 0 the two keys would be the same, so a test gives its user an id before it comes
    // here.
    header.setKey(-user.id());
    return throughBytes(header);
}

BlockPtr contentOf(const User& user) {
    Block content;
    user.write(content);
    Block::normalize(content, format::EmptyFields::kDropped);
    content.setKey(user.id());
    return throughBytes(content);
}

// The user as the store composes it from a content version and the header version.
User storedAndRead(const User& user) {
    // The order matters: currentBlock() is asked for only after the header has been added, so that
    // read() sees the fields of both versions.
    User back(contentOf(user));
    back.addVersion(headerOf(user));
    back.read(back.currentBlock());
    return back;
}

// Skips the byte trip and sets the fields directly. All of them go into one block under the
// positive key, even those that writeHeader puts in the header, such as the password and the view
// keys.
User readFields(const std::map<int32_t, std::string>& fields) {
    auto block = std::make_shared<Block>();
    block->setEntryId(kUserId);
    block->setEntryType(EntryType::kUser);
    block->setKey(kUserId);
    block->fields = fields;
    User user(block);
    user.read(user.currentBlock());
    return user;
}

// Packs the values one after another, eight bytes each, with no count in front: {9, 8} gives 16
// bytes.
std::string int64Bytes(std::initializer_list<int64_t> values) {
    std::string s;
    for (int64_t v : values) putI64(s, v);
    return s;
}

class UserTest : public ::testing::Test {
  protected:
    void SetUp() override { User::useFastPasswordHashing(true); }
    void TearDown() override { User::useFastPasswordHashing(false); }

    // Holds "today" still for the whole test, so a run across midnight cannot compare two
    // different days. The constant is in seconds and the clock takes ticks, hence the factor.
    ScopedClock clock_{std::make_shared<FixedClock>(kNowSeconds * FixedClock::kTicksPerSecond)};
};

TEST_F(UserTest, DefaultUserHasTodayAsPeriodAndTheDefaultViewFlags) {
    User user;
    EXPECT_EQ(user.id(), 0);
    EXPECT_EQ(user.typeCode(), EntryType::kUser);
    EXPECT_EQ(user.periodStart, DayTime::today());
    EXPECT_EQ(user.periodEnd, DayTime::today());
    EXPECT_EQ(user.showOverallBalance, 1);
    EXPECT_EQ(user.showFutureTransactions, 1);
    EXPECT_EQ(user.showClosedAccounts + user.showReconciledBalance + user.showFavoritesOnly, 0);
    EXPECT_FALSE(user.hasPassword());

    user.setId(kUserId);
    // Defaults have to survive the trip like chosen values do: a flag of 1 comes back as 1 and a
    // flag of 0 as 0.
    const User back = storedAndRead(user);
    EXPECT_EQ(back.showOverallBalance, 1);
    EXPECT_EQ(back.showClosedAccounts, 0);
    EXPECT_EQ(back.showFutureTransactions, 1);
    EXPECT_EQ(back.periodStart, DayTime::today());
}

// Gives each field a value that differs from its default, so that a field left out by the writer
// or the reader cannot pass by chance.
TEST_F(UserTest, EveryFieldSurvivesWritingAndReading) {
    User user;
    user.setId(kUserId);
    user.setParentId(77);
    user.setAccessRow(Permission::kAccounts, {1, 1, 0, 1, 0, 0, 0, 0});
    user.userName = "Anna Müller";
    user.comment = "Bookkeeper";
    ASSERT_TRUE(user.setPassword("s3cret"));
    user.passwordHint = "the usual";
    user.iconValue = 31;
    user.defaultCurrency = 100045;
    user.defaultTemplate = -88;
    // Above the 32-bit range, as is the key 70000000000 below. The row order also carries a
    // negative key, a negative position and the largest 32-bit position.
    user.defaultAccount = 5'000'000'000;
    user.rowOrder = {{-3, 2}, {9, -1}, {70000000000, 0x7fffffff}};
    user.expandedRows = {{ViewKey::kAccounts, {1, 2}},   {ViewKey::kCategories, {-4}},
                         {ViewKey::kLoans, {5}},         {ViewKey::kBudget, {6}},
                         {ViewKey::kProfitAndLoss, {7}}, {ViewKey::kSpare8, {8}},
                         {ViewKey::kSpare9, {INT64_MIN}}};
    user.lastCategoryParent = {{4, 100}, {-1, 200}};
    user.periodStart = -400;  // before 1970
    user.periodEnd = 19815;
    // Each of the five flags is the opposite of its default: the two that start as 1 are 0 here,
    // and the three that start as 0 are 1.
    user.showOverallBalance = 0;
    user.showClosedAccounts = 1;
    user.showFutureTransactions = 0;
    user.showReconciledBalance = 1;
    user.showFavoritesOnly = 1;
    // Two different values, so that swapped spare flags would be noticed.
    user.viewFlagsSpare = {2, 3};
    user.favorite = 1;
    user.blocked = 1;
    user.readOnly = 1;

    const User back = storedAndRead(user);
    EXPECT_EQ(back.id(), kUserId);
    EXPECT_EQ(back.parentId(), 77);
    EXPECT_EQ(back.access(), user.access());
    EXPECT_EQ(back.userName, user.userName);
    EXPECT_EQ(back.name(), user.userName);
    EXPECT_EQ(back.comment, user.comment);
    EXPECT_EQ(back.storedPassword(), user.storedPassword());
    // The stored text being equal is not enough: the hash must also still verify after the trip.
    EXPECT_TRUE(back.checkPassword("s3cret").matched);
    EXPECT_EQ(back.passwordHint, user.passwordHint);
    EXPECT_EQ(back.icon(), 31);
    EXPECT_EQ(back.defaultCurrency, user.defaultCurrency);
    EXPECT_EQ(back.defaultTemplate, user.defaultTemplate);
    EXPECT_EQ(back.defaultAccount, user.defaultAccount);
    EXPECT_EQ(back.rowOrder, user.rowOrder);
    EXPECT_EQ(back.expandedRows, user.expandedRows);
    EXPECT_EQ(back.lastCategoryParent, user.lastCategoryParent);
    EXPECT_EQ(back.periodStart, -400);
    EXPECT_EQ(back.periodEnd, 19815);
    EXPECT_EQ(back.showOverallBalance, 0);
    EXPECT_EQ(back.showClosedAccounts, 1);
    EXPECT_EQ(back.showFutureTransactions, 0);
    EXPECT_EQ(back.showReconciledBalance, 1);
    EXPECT_EQ(back.showFavoritesOnly, 1);
    EXPECT_EQ(back.viewFlagsSpare, user.viewFlagsSpare);
    EXPECT_EQ(back.favorite, 1);
    EXPECT_EQ(back.blocked, 1);
    EXPECT_EQ(back.readOnly, 1);
}

// Fills one field after another so that none is dropped as empty, then pins which version each
// field id belongs to. Moving a field to the other version, or writing it to both, changes one of
// the two lists.
TEST_F(UserTest, FieldsGoToTheContentOrTheHeaderVersion) {
    User user;
    user.setId(kUserId);
    user.userName = "N";
    user.comment = "C";
    user.iconValue = 1;
    user.blocked = 1;
    user.passwordHint = "H";
    user.defaultCurrency = 1;
    user.defaultTemplate = 1;
    user.defaultAccount = 1;
    user.rowOrder[1] = 1;
    user.lastCategoryParent[1] = 1;
    user.setNodeExpanded(ViewKey::kAccounts, 1, true);
    ASSERT_TRUE(user.setPassword("p"));

    auto fieldIds = [](const BlockPtr& block) {
        std::vector<int32_t> ids;
        // The fields are walked in ascending id order, so the expected lists are sorted, with the
        // negative view keys first.
        for (const auto& [id, value] : block->fields) ids.push_back(id);
        return ids;
    };
    EXPECT_EQ(fieldIds(contentOf(user)), (std::vector<int32_t>{9, 405, 1068, 6007}));
    // Of the seven view keys only -1 is here, because just the accounts view was given a row and
    // the empty ones were dropped.
    EXPECT_EQ(fieldIds(headerOf(user)),
              (std::vector<int32_t>{-10, -3, -2, -1, 43, 1084, 1095, 1223, 15002, 26001}));
}

TEST_F(UserTest, FixedSizeFieldsOfAnotherSizeReadAsZero) {
    struct Case {
        int32_t field;
        size_t size;
    };
    // The view flags are tried too short and too long, so extra bytes are not simply cut off. The
    // icon is tried as a field that is there but has no bytes.
    const Case cases[] = {{UserField::kViewFlags, 6},       {UserField::kViewFlags, 8},
                          {UserField::kPeriod, 7},          {UserField::kOptions, 9},
                          {UserField::kDefaultCurrency, 4}, {Field::kIcon, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Filled with fives, so that any byte taken over in spite of the wrong size gives a result
        // other than zero.
        const User user = readFields({{c.field, std::string(c.size, '\x05')}});
        // The first two flags are 1 in a new user, so a sum of 0 shows that reading replaced the
        // defaults instead of keeping them. In the cases for other fields the view flags are
        // absent altogether, and they must read as 0 then too.
        EXPECT_EQ(user.showOverallBalance + user.showFutureTransactions + user.viewFlagsSpare[1],
                  0);
        EXPECT_EQ(user.periodStart, 0);
        EXPECT_EQ(user.periodEnd, 0);
        EXPECT_EQ(user.blocked, 0);
        EXPECT_EQ(user.defaultCurrency, 0);
        EXPECT_EQ(user.icon(), 0);
    }
}

TEST_F(UserTest, RecordListsStopAtAPartialRecordAndKeepTheFirstOfARepeatedKey) {
    std::string order;
    // Two records with the same key 10, each an 8-byte id and a 4-byte position. The first one
    // wins, so position 1 is kept and 2 is ignored.
    for (auto [id, position] : {std::pair<int64_t, int32_t>{10, 1}, {10, 2}}) {
        putI64(order, id);
        putI32(order, position);
    }
    order.append(6, '\x01');  // 30 bytes: two records and a partial one
    // Three pairs of 16 bytes, then 15 bytes, one short of a fourth pair. Key 4 comes twice, with
    // 40 and then 41, and keeps 40.
    std::string parents = int64Bytes({4, 40, 3, 30, 4, 41}) + std::string(15, '\x02');
    const User user = readFields({{UserField::kRowOrder, order},
                                  {UserField::kLastCategoryParent, parents},
                                  {ViewKey::kCategories, int64Bytes({9, 8}) + "xyz"}});
    EXPECT_EQ(user.rowOrder, (std::map<int64_t, int32_t>{{10, 1}}));
    EXPECT_EQ(user.lastCategoryParent, (std::map<int64_t, int64_t>{{3, 30}, {4, 40}}));
    // The 16 whole bytes give 9 and 8, which the set sorts, and the three bytes left over are
    // ignored.
    EXPECT_EQ(user.expandedRows, (std::map<int32_t, std::set<int64_t>>{{-4, {8, 9}}}));
}

TEST_F(UserTest, EveryViewKeyIsWrittenAndOnlyTheFilledOnesAreKept) {
    User user;
    user.setId(kUserId);
    user.setNodeExpanded(ViewKey::kAccounts, 3, true);
    user.setNodeExpanded(ViewKey::kCategories, 4, true);
    Block header;
    user.writeHeader(header);
    // writeHeader puts in all seven view keys, the empty ones with an empty value. It is normalize
    // that takes the five unfilled ones out again.
    for (int32_t key : {-1, -4, -5, -6, -7, -8, -9}) EXPECT_TRUE(header.fields.count(key)) << key;
    Block::normalize(header, format::EmptyFields::kDropped);
    for (int32_t key : {-5, -6, -7, -8, -9}) EXPECT_FALSE(header.fields.count(key)) << key;
    // The maps are equal only if reading leaves a dropped view without an entry, instead of giving
    // it an empty set.
    EXPECT_EQ(storedAndRead(user).expandedRows, user.expandedRows);

    User other;
    // Collapsing a node in a view not seen before still creates the view's entry, with an empty
    // set. Asking about a view that has no entry, as the last line does, answers false.
    other.setNodeExpanded(ViewKey::kAccounts, 7, false);
    ASSERT_TRUE(other.expandedRows.count(ViewKey::kAccounts));
    EXPECT_TRUE(other.expandedRows.at(ViewKey::kAccounts).empty());
    EXPECT_FALSE(other.isNodeExpanded(ViewKey::kAccounts, 7));
    other.setNodeExpanded(ViewKey::kAccounts, 7, true);
    EXPECT_TRUE(other.isNodeExpanded(ViewKey::kAccounts, 7));
    EXPECT_FALSE(other.isNodeExpanded(ViewKey::kCategories, 7));
}

TEST_F(UserTest, PasswordIsStoredAsASaltedHashAndNoChecksumBesideIt) {
    User user;
    user.setId(kUserId);
    ASSERT_TRUE(user.setPassword("correct horse"));
    const std::string hash = user.storedPassword();
    // rfind from position 0 can match only at the very start, so this tests that the hash begins
    // with the prefix.
    EXPECT_EQ(hash.rfind(crypto_pwhash_STRPREFIX, 0), 0u);
    EXPECT_EQ(hash.find("correct horse"), std::string::npos);
    User same;
    ASSERT_TRUE(same.setPassword("correct horse"));
    EXPECT_NE(same.storedPassword(), hash);  // salted

    const BlockPtr header = headerOf(user);
    EXPECT_EQ(header->fields.at(UserField::kPassword), hash);
    // 15001 is the field in which older files keep a checksum of the plain password.
    EXPECT_FALSE(header->fields.count(15001));

    struct Case {
        const char* typed;
        bool matched;
    };
    // The wrong ones differ from the password by one letter's case, by being empty and by a
    // trailing space, so nothing is folded or trimmed before the comparison.
    for (const Case& c : {Case{"correct horse", true}, Case{"Correct horse", false},
                          Case{"", false}, Case{"correct horse ", false}}) {
        SCOPED_TRACE(c.typed);
        const User::PasswordCheck check = user.checkPassword(c.typed);
        EXPECT_EQ(check.matched, c.matched);
        EXPECT_FALSE(check.upgradeDue);
    }
    EXPECT_FALSE(user.checkPassword(hash).matched);  // knowing the hash is not knowing the password
}

// A file chooses the costs of its own hashes, and checking a password spends them before it can
// say "wrong password": a hash asking for more than four times the memory, passes or lanes of the
// program's own (64 MiB, 2 passes, 1 lane) is refused without being checked.
TEST_F(UserTest, HashesCostlierThanTheProgramsOwnAreRefusedUnchecked) {
    struct Case {
        const char* params;
        bool allowed;
    };
    // The limits are 4 x 65536 = 262144 KiB, 4 x 2 = 8 passes and 4 x 1 = 4 lanes, each still
    // allowed. 99999999999 passes do not fit in 32 bits and must not wrap round to a small number.
    const Case cases[] = {
        {"v=19$m=65536,t=2,p=1", true},     // the program's own
        {"v=19$m=8,t=1,p=1", true},         // the least there is
        {"v=19$m=262144,t=8,p=4", true},    // four times each
        {"v=19$m=262145,t=2,p=1", false},   // a KiB more memory
        {"v=19$m=4194304,t=3,p=1", false},  // 4 GiB
        {"v=19$m=65536,t=9,p=1", false},    // a pass more
        {"v=19$m=65536,t=2,p=5", false},    // a lane more
        {"v=19$m=65536,t=99999999999,p=1", false},
        {"v=19$m=65536,t=2", false},  // not of the form that is checked
        {"v=19$m=65536,p=1,t=2", false},
        {"v=19$m=,t=2,p=1", false},
        {"v=19$m=-1,t=2,p=1", false},
        {"v=19$m=0x10,t=2,p=1", false},
        {"v=16$m=65536,t=2,p=1", false},
        {"m=65536,t=2,p=1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        // The salt and digest parts are the same in each case, so the answer depends on the
        // parameters alone.
        const std::string hash = std::string("$argon2id$") + c.params +
                                 "$c2FsdHNhbHRzYWx0c2FsdA$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaA";
        EXPECT_EQ(User::hashCostAllowed(hash), c.allowed);
    }
}

// A genuine hash of the right password, made with one pass more than allowed, does not match.
TEST_F(UserTest, ACostlyHashDoesNotMatchEvenWithItsPassword) {
    // 8 is four times the program's 2 passes and still allowed; 9 is the first count refused.
    for (unsigned long long passes : {8ull, 9ull}) {
        SCOPED_TRACE(passes);
        char hash[crypto_pwhash_STRBYTES] = {};
        // The smallest memory limit keeps the memory cost well inside its bound, so the passes
        // alone decide the outcome.
        ASSERT_EQ(crypto_pwhash_str(hash, "pw", 2, passes, crypto_pwhash_MEMLIMIT_MIN), 0);
        const User user = readFields({{UserField::kPassword, hash}});
        EXPECT_EQ(user.checkPassword("pw").matched, passes == 8);
    }
}

TEST_F(UserTest, EmptyPasswordMeansNoPassword) {
    User user;
    user.setId(kUserId);
    ASSERT_TRUE(user.setPassword("x"));
    // Setting an empty password is accepted and clears the one before, rather than storing a hash
    // of the empty text.
    ASSERT_TRUE(user.setPassword(""));
    EXPECT_FALSE(user.hasPassword());
    EXPECT_FALSE(headerOf(user)->fields.count(UserField::kPassword));
    // Without a password the empty text matches and any other does not, and no upgrade is asked
    // for.
    EXPECT_TRUE(user.checkPassword("").matched);
    EXPECT_FALSE(user.checkPassword("").upgradeDue);
    EXPECT_FALSE(user.checkPassword("x").matched);
}

TEST_F(UserTest, PlainPasswordOfAnOlderFileMatchesOnceAndAsksForAnUpgrade) {
    std::string crc;
    putU64(crc, crc64("old secret"));
    // The older form: the password itself in the password field, with its CRC-64 beside it in
    // field 15001.
    const User user = readFields({{UserField::kPassword, "old secret"}, {15001, crc}});
    const User::PasswordCheck check = user.checkPassword("old secret");
    EXPECT_TRUE(check.matched);
    // The user is const here, so the check just reports that an upgrade is due; storing a hash is
    // up to the caller.
    EXPECT_TRUE(check.upgradeDue);
    EXPECT_FALSE(user.checkPassword("old secreT").matched);
    EXPECT_FALSE(user.checkPassword("old secret!").matched);
    EXPECT_FALSE(headerOf(user)->fields.count(15001));  // the checksum is not written back
}

TEST_F(UserTest, ProductionHashesUseTheInteractiveLimits) {
    // Undoes what SetUp switched on, so that the hash is made at the real cost.
    User::useFastPasswordHashing(false);
    User user;
    ASSERT_TRUE(user.setPassword("pw"));
    // libsodium returns 0 only if the hash was made with exactly these two limits, so a cheaper or
    // a costlier hash fails alike.
    EXPECT_EQ(crypto_pwhash_str_needs_rehash(user.storedPassword().c_str(),
                                             crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                             crypto_pwhash_MEMLIMIT_INTERACTIVE),
              0);
    EXPECT_TRUE(user.checkPassword("pw").matched);
}

TEST_F(UserTest, ReferencesNameTheParentUser) {
    User user;
    EXPECT_TRUE(user.references(kAccessView).empty());
    user.setParentId(5);
    const auto refs = user.references(kAccessEdit);
    // Stops the test here if the list is empty, since the next line reads its first element.
    ASSERT_EQ(refs.size(), 1u);
    // One group holding one pair of type and id: the parent is itself a user.
    EXPECT_EQ(refs[0], (std::vector<std::pair<EntryTypeCode, int64_t>>{{EntryType::kUser, 5}}));
}

}  // namespace
}  // namespace moxel
