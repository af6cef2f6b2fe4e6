#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "BlockMaker.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "base/Clock.h"
#include "base/DayTime.h"
#include "base/SigningKey.h"
#include "book/DataBase.h"
#include "book/Users.h"
#include "format/Bytes.h"
#include "format/DatabaseFile.h"
#include "format/SignedTrailer.h"
#include "format/SyncFile.h"
#include "store/AccessRights.h"
#include "store/DBSettings.h"
#include "store/Settings.h"
#include "store/User.h"
#include "store/VersionHistory.h"
#include "transactions/Schedule.h"
#include "transactions/Scheduler.h"
#include "transactions/Transactions.h"

namespace moxel {
namespace {

constexpr int64_t kNoon20240315 = (19797LL * 86400 + 12 * 3600) * 10'000'000;

class DataBaseSyncTest : public ::testing::Test {
protected:
    DataBaseSyncTest() : clock(std::make_shared<FixedClock>(kNoon20240315)), scoped(clock) {
        User::useFastPasswordHashing(true);
        std::istringstream empty;
        here.open(empty, 0, "Administrator", "Custom field #1", "Custom field #2");
        // A second copy of the same database, as another computer holds it.
        std::ostringstream file;
        here.save(file);
        std::istringstream in(file.str());
        EXPECT_EQ(there.load(in), DbResult::Ok);
        there.setCurrentUser(FixedId::kAdministrator);
        here.storage->clearPendingChanges();
    }
    ~DataBaseSyncTest() override { User::useFastPasswordHashing(false); }

    static int64_t addAccount(DataBase& db, const std::string& name) {
        Account a;
        a.accountName = name;
        a.currencyId = 100000;
        return db.storage->addEntry(a);
    }
    static std::string syncFile(DataBase& db) {
        std::ostringstream out;
        EXPECT_EQ(db.writeSyncFile(out), DbResult::Ok);
        return out.str();
    }
    static DbResult read(DataBase& db, const std::string& file) {
        std::istringstream in(file);
        return db.readSyncFile(in);
    }

    std::shared_ptr<FixedClock> clock;
    ScopedClock scoped;
    DataBase here{nullptr};
    DataBase there{nullptr};
};

TEST_F(DataBaseSyncTest, NothingPendingNothingWritten) {
    std::ostringstream out;
    EXPECT_EQ(here.writeSyncFile(out), DbResult::NothingToExport);
    EXPECT_TRUE(out.str().empty());
}

TEST_F(DataBaseSyncTest, TwoCopiesKeptInStep) {
    const int64_t id = addAccount(here, "Savings");
    const std::string file = syncFile(here);
    EXPECT_EQ(file.substr(0, 7), "MDBSYNC");
    EXPECT_EQ(getU32(file.data() + 7), 530u);
    EXPECT_EQ(getU64(file.data() + 11), here.stamp);
    std::ostringstream again;
    EXPECT_EQ(here.writeSyncFile(again), DbResult::NothingToExport);

    ASSERT_EQ(read(there, file), DbResult::Ok);
    ASSERT_TRUE(there.storage->getEntry(EntryType::kAccount, id));
    EXPECT_TRUE(there.storage->pendingChanges().empty());  // merged, not to be exported again
    const size_t versions = there.storage->versions().size();
    EXPECT_EQ(read(there, file), DbResult::Ok);
    EXPECT_EQ(there.storage->versions().size(), versions);
}

TEST_F(DataBaseSyncTest, FilesThatDoNotBelongAreRefused) {
    addAccount(here, "Savings");
    const std::string file = syncFile(here);
    DataBase stranger(nullptr);
    std::istringstream empty;
    clock->advanceSeconds(5);
    stranger.open(empty, 0, "Administrator", "", "");
    const size_t before = stranger.storage->versions().size();
    EXPECT_EQ(read(stranger, file), DbResult::OtherDatabase);
    EXPECT_EQ(stranger.storage->versions().size(), before);

    std::string old = file;
    old[7] = static_cast<char>(499 & 0xFF);
    old[8] = static_cast<char>(499 >> 8);
    EXPECT_EQ(read(there, old), DbResult::VersionTooOld);
    std::string magic = file;
    magic[6] = 'X';
    EXPECT_EQ(read(there, magic), DbResult::NotADatabase);
    EXPECT_EQ(read(there, file.substr(0, file.size() - format::SignedTrailer::kSize - 3)),
              DbResult::DamagedBody);
    EXPECT_EQ(there.accounts->list().size(), 1u);  // nothing of the damaged file got in
}

TEST_F(DataBaseSyncTest, AFailedWriteKeepsTheChangesForTheNextFile) {
    addAccount(here, "Savings");
    std::ostringstream broken;
    broken.setstate(std::ios::badbit);
    EXPECT_EQ(here.writeSyncFile(broken), DbResult::WriteFailed);
    EXPECT_FALSE(here.storage->pendingChanges().empty());
    ASSERT_EQ(read(there, syncFile(here)), DbResult::Ok);
    EXPECT_EQ(there.accounts->list().size(), 2u);
}

TEST_F(DataBaseSyncTest, Snapshot) {
    addAccount(here, "Savings");
    std::ostringstream file;
    ASSERT_EQ(here.writeSnapshot(file), DbResult::Ok);
    std::istringstream in(file.str());
    EXPECT_EQ(there.importSnapshot(in), DbResult::Ok);
    EXPECT_EQ(there.accounts->list().size(), 2u);

    DataBase stranger(nullptr);
    std::istringstream empty;
    clock->advanceSeconds(5);
    stranger.open(empty, 0, "Administrator", "", "");
    std::istringstream again(file.str());
    EXPECT_EQ(stranger.importSnapshot(again), DbResult::OtherDatabase);
}

TEST_F(DataBaseSyncTest, ImportAnotherDatabase) {
    DataBase other(nullptr);
    std::istringstream empty;
    clock->advanceSeconds(5);
    other.open(empty, 0, "Their admin", "", "");
    other.changePassword("open sesame", "");
    addAccount(other, "Theirs");
    DBSettings theirSettings = *other.settings->getDBSettings();
    theirSettings.firstDayOfWeek = 6;
    other.settings->saveDBSettings(theirSettings);
    std::ostringstream file;
    other.save(file);

    std::istringstream wrong(file.str());
    EXPECT_EQ(here.importDatabase(wrong, "guess"), DbResult::InvalidPassword);
    EXPECT_EQ(here.accounts->list().size(), 1u);

    std::istringstream right(file.str());
    EXPECT_EQ(here.importDatabase(right, "open sesame"), DbResult::Ok);
    EXPECT_EQ(here.accounts->list().size(), 3u);  // both "Main" accounts and "Theirs"
    // Its people and settings stay out.
    EXPECT_EQ(here.users->get(FixedId::kAdministrator).userName, "Administrator");
    EXPECT_FALSE(here.users->get(FixedId::kAdministrator).hasPassword());
    EXPECT_EQ(here.settings->getDBSettings()->firstDayOfWeek, 0);
}

TEST_F(DataBaseSyncTest, ImportWithoutAPasswordMatchesOnlyTheEmptyText) {
    DataBase other(nullptr);
    std::istringstream empty;
    clock->advanceSeconds(5);
    other.open(empty, 0, "Administrator", "", "");
    std::ostringstream file;
    other.save(file);
    std::istringstream wrong(file.str());
    EXPECT_EQ(here.importDatabase(wrong, "x"), DbResult::InvalidPassword);
    std::istringstream right(file.str());
    EXPECT_EQ(here.importDatabase(right, ""), DbResult::Ok);
}

// --- what a file may bring in ---

using BlockPtr = Storage::BlockPtr;

// A sync file of these versions, as a copy of the books, or anyone who knows their stamp, could
// write it.
std::string syncFileOf(const DataBase& db, const std::vector<BlockPtr>& blocks) {
    std::ostringstream out(std::ios::binary);
    const format::SyncHeader header{format::FileVersion::kCurrent, db.stamp};
    EXPECT_TRUE(format::writeSyncFile(out, header, test::encode(blocks)).ok());
    return out.str();
}

// `file` signed by `signer`'s key as `db` holds it, opened as the user's login opens it (the
// users of these tests have no password); unsigned when the user has no key there.
std::string signedAs(DataBase& db, int64_t signer, const std::string& file) {
    const User user = db.users->get(signer);
    const std::optional<SigningKey> key =
        SigningKey::unseal(user.sealedKey(), "", user.signingKey());
    if (!key)
        return file;
    SignatureStream signature;
    signature.add(file);
    format::SignedTrailer trailer;
    trailer.signer = signer;
    signature.add(trailer.signedTail());
    trailer.signature = signature.sign(*key);
    return file + trailer.encode();
}

// Reads a sync file of these versions into `db`, signed by the writer of the first of them, as
// part of the receiving `undo` when given.
MergeResult mergeInto(DataBase& db, const std::vector<BlockPtr>& blocks,
                      Storage::MergeUndo* undo = nullptr) {
    std::istringstream in(signedAs(db, blocks.front()->userId(), syncFileOf(db, blocks)));
    return db.readSyncFile(in, undo);
}

// A database file of the books `db` holds, with these versions after its own.
std::string databaseFileOf(DataBase& db, const std::vector<BlockPtr>& extra) {
    std::string body;
    db.storage->save(body);
    body += test::encode(extra);
    std::ostringstream out(std::ios::binary);
    format::FileHeader header;
    header.stamp = db.stamp;
    header.createdDay = db.createdDay;
    EXPECT_TRUE(format::writeDatabaseFile(out, header, body).ok());
    return out.str();
}

// A new version of a stored entry, written by `writer`, laying `fields` over it.
BlockPtr changeOf(DataBase& db, EntryTypeCode type, int64_t id, int64_t writer,
                  std::map<int32_t, std::string> fields) {
    const int64_t key = db.storage->newId();
    return test::makeBlock({.key = key,
                            .entryId = id,
                            .stamp = key,
                            .status = Status::kChanged,
                            .fields = std::move(fields),
                            .type = type,
                            .userId = writer});
}

// The user's header version stored again by `writer`, with `password` as it stands in field -3.
BlockPtr passwordSetBy(DataBase& db, int64_t userId, int64_t writer, const std::string& password) {
    auto block = std::make_shared<Storage::Block>(*db.storage->version(Storage::headerKey(userId)));
    block->setHidden(false);
    block->setStamp(db.storage->newId());
    block->setUserId(writer);
    block->fields[UserField::kPassword] = password;
    return block;
}

// Reads the files into `db` one after another; the last one's result.
MergeResult mergedInOrder(DataBase& db, const std::vector<std::string>& files) {
    MergeResult last;
    for (const std::string& file : files) {
        std::istringstream in(file);
        last = db.readSyncFile(in);
    }
    return last;
}

std::string nameOf(DataBase& db, int64_t accountId) {
    auto account = db.accounts->FindAccount(accountId);
    return account ? account->accountName : std::string();
}

TEST_F(DataBaseSyncTest, AFileGivingAnEntrysKeyToAnotherIsRefusedWhole) {
    const int64_t savings = addAccount(here, "Savings");
    ASSERT_EQ(read(there, syncFile(here)), DbResult::Ok);
    // Another account whose first version takes the key of the first version of "Savings".
    const int64_t other = addAccount(here, "Other");
    here.storage->clearPendingChanges();
    auto forged = std::make_shared<Storage::Block>(*here.storage->version(other));
    forged->setKey(Storage::contentKey(savings));
    forged->setStamp(here.storage->newId());

    struct Case {
        const char* what;
        std::function<DbResult(const std::string& file)> read;
        std::string file;
    };
    const std::vector<Case> cases = {
        {"sync file", [&](const std::string& f) { return read(there, f); },
         signedAs(there, FixedId::kAdministrator, syncFileOf(there, {forged}))},
        {"snapshot",
         [&](const std::string& f) {
             std::istringstream in(f);
             return static_cast<DbResult>(there.importSnapshot(in));
         },
         signedAs(there, FixedId::kAdministrator, databaseFileOf(there, {forged}))},
        {"another database",
         [&](const std::string& f) {
             std::istringstream in(f);
             return static_cast<DbResult>(there.importDatabase(in, ""));
         },
         databaseFileOf(there, {forged})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.read(c.file), DbResult::DamagedBody) << c.what;
        EXPECT_EQ(nameOf(there, savings), "Savings") << c.what;
        EXPECT_FALSE(there.accounts->FindAccount(other)) << c.what;
    }
    // Nothing of them got in: saved and loaded again, the books are whole.
    std::ostringstream saved;
    ASSERT_EQ(there.save(saved), DbResult::Ok);
    DataBase reloaded(nullptr);
    std::istringstream in(saved.str());
    ASSERT_EQ(reloaded.load(in), DbResult::Ok);
    EXPECT_EQ(nameOf(reloaded, savings), "Savings");
    EXPECT_EQ(reloaded.accounts->list().size(), 2u);

    // A database file holding such a key does not load.
    DataBase loading(nullptr);
    std::istringstream damaged(databaseFileOf(there, {forged}));
    EXPECT_EQ(loading.load(damaged), DbResult::DamagedBody);
    EXPECT_FALSE(loading.isOpen);
    EXPECT_NE(loading.lastStatus().reason().find("two entries"), std::string::npos);
}

// Users of both copies, with the rights the cases below need.
struct Staff {
    int64_t clerk = 0;       // may edit accounts
    int64_t viewer = 0;      // may only view accounts
    int64_t readOnly = 0;
    int64_t blocked = 0;
    int64_t removed = 0;
    int64_t userEditor = 0;  // may edit users, not change permissions
};

Staff hireStaff(DataBase& here, DataBase& there) {
    auto hire = [&](const std::string& name, std::function<void(User&)> set) {
        User user;
        user.userName = name;
        set(user);
        return here.users->add(user);
    };
    Staff staff;
    staff.clerk = hire("clerk", [](User& u) {
        u.setAccessRow(Permission::kAccounts, AccessRow{1, 1, 1, 1, 0, 0, 0, 0});
    });
    staff.viewer = hire("viewer", [](User& u) {
        u.setAccessRow(Permission::kAccounts, AccessRow{1, 0, 0, 0, 0, 0, 0, 0});
    });
    staff.readOnly = hire("read-only", [](User& u) { u.readOnly = 1; });
    staff.blocked = hire("blocked", [](User& u) { u.blocked = 1; });
    staff.removed = hire("removed", [](User&) {});
    here.users->remove(staff.removed);
    staff.userEditor = hire("user editor", [](User& u) {
        u.setAccessRow(Permission::kUsers, AccessRow{1, 1, 1, 1, 0, 0, 0, 0});
    });
    std::ostringstream out;
    EXPECT_EQ(here.writeSyncFile(out), DbResult::Ok);
    std::istringstream in(out.str());
    EXPECT_EQ(there.readSyncFile(in), DbResult::Ok);
    return staff;
}

// Each writer signs their own part: a version is taken only when its writer could make it here.
TEST_F(DataBaseSyncTest, AVersionIsTakenOnlyFromAWriterWhoCouldMakeItHere) {
    const Staff staff = hireStaff(here, there);
    const int64_t main = there.accounts->list().front()->id();
    constexpr int64_t kStranger = 777;

    struct Case {
        const char* what;
        int64_t writer;
        DbResult code;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"unknown writer, who holds no key here", kStranger, DbResult::InvalidPassword, false},
        {"removed user", staff.removed, DbResult::Ok, false},
        {"read-only user", staff.readOnly, DbResult::Ok, false},
        {"blocked user", staff.blocked, DbResult::Ok, false},
        {"user who may only view accounts", staff.viewer, DbResult::Ok, false},
        {"user who may edit accounts", staff.clerk, DbResult::Ok, true},
        {"the program itself, which renames nothing", 0, DbResult::InvalidPassword, false},
        {"the administrator", FixedId::kAdministrator, DbResult::Ok, true},
    };
    for (const auto& c : cases) {
        const std::string before = nameOf(there, main);
        const std::string renamed = std::string("renamed by ") + c.what;
        const MergeResult result = mergeInto(
            there,
            {changeOf(there, EntryType::kAccount, main, c.writer, {{Field::kName, renamed}})});
        EXPECT_EQ(result.code, c.code) << c.what;
        EXPECT_EQ(result.refused, c.taken || c.code != DbResult::Ok ? 0u : 1u) << c.what;
        EXPECT_EQ(nameOf(there, main), c.taken ? renamed : before) << c.what;
    }
}

// A part brings only what its signer wrote: versions naming another user, even one who could
// make them, are left out with what the signer may not do; the rest of it merges.
TEST_F(DataBaseSyncTest, APartBringsOnlyItsSignersOwnVersions) {
    const Staff staff = hireStaff(here, there);
    const int64_t main = there.accounts->list().front()->id();
    // Signed by the user editor, who may rename users but not set their passwords.
    const std::vector<BlockPtr> blocks = {
        changeOf(there, EntryType::kUser, staff.viewer, staff.userEditor,
                 {{Field::kName, "onlooker"}}),
        passwordSetBy(there, staff.clerk, staff.userEditor, "editor's choice"),
        changeOf(there, EntryType::kAccount, main, FixedId::kAdministrator,
                 {{Field::kName, "mine now"}}),
        passwordSetBy(there, FixedId::kAdministrator, FixedId::kAdministrator, "open sesame"),
        changeOf(there, EntryType::kAccount, main, staff.clerk, {{Field::kName, "the clerk's"}}),
    };
    const MergeResult result = mergeInto(there, blocks);
    EXPECT_EQ(result.code, DbResult::Ok);
    EXPECT_EQ(result.refused, 4u);
    EXPECT_NE(there.lastStatus().reason().find("4 versions left out"), std::string::npos);
    EXPECT_EQ(there.users->get(staff.viewer).userName, "onlooker");
    EXPECT_FALSE(there.users->get(staff.clerk).hasPassword());
    EXPECT_EQ(nameOf(there, main), "Main");
    EXPECT_FALSE(there.users->get(FixedId::kAdministrator).hasPassword());
}

// A copy of the book file, as a second computer is given it.
std::unique_ptr<DataBase> bookCopy(DataBase& db) {
    std::ostringstream file;
    EXPECT_EQ(db.save(file), DbResult::Ok);
    auto copy = std::make_unique<DataBase>(nullptr);
    std::istringstream in(file.str());
    EXPECT_EQ(copy->load(in), DbResult::Ok);
    copy->setCurrentUser(FixedId::kAdministrator);
    return copy;
}

MergeResult mergedFile(DataBase& db, const std::string& file) {
    std::istringstream in(file);
    return db.readSyncFile(in);
}

// Whatever a copy writes as the program itself goes out signed by its login like the rest. The
// program itself posts scheduled occurrences and moves its templates on; a user, a password, a
// right or the database settings it never changes, so such versions are refused wherever they
// come from, whoever signed them.
TEST_F(DataBaseSyncTest, ThePartsOfTheProgramItselfCarryOnlyWhatTheProgramWrites) {
    const Staff staff = hireStaff(here, there);
    auto copy = bookCopy(there);
    const int64_t main = there.accounts->list().front()->id();

    // The copy acting as the program itself, signed by its administrator.
    copy->storage->setCurrentUser(std::make_shared<User>());
    User intruder;
    intruder.userName = "Intruder";
    ASSERT_NE(copy->users->add(intruder), 0);
    User administrator = copy->users->get(FixedId::kAdministrator);
    ASSERT_TRUE(administrator.setPassword("mine"));
    ASSERT_TRUE(copy->storage->updateEntry(administrator));
    User viewer = copy->users->get(staff.viewer);
    viewer.setAccessRow(Permission::kAccounts, AccessRow{1, 1, 1, 1, 0, 0, 0, 0});
    ASSERT_TRUE(copy->storage->updateEntry(viewer));
    DBSettings settings = *copy->settings->getDBSettings();
    settings.customField1Caption = "Forged";
    ASSERT_TRUE(copy->settings->saveDBSettings(settings));
    const MergeResult result = mergedFile(there, syncFile(*copy));
    EXPECT_EQ(result.code, DbResult::Ok);
    EXPECT_GE(result.refused, 4u);  // the new user, the password, the rights, the settings
    const auto& people = there.users->list();
    EXPECT_TRUE(std::none_of(people.begin(), people.end(), [](const auto& user) {
        return user->name() == "Intruder";
    }));
    EXPECT_FALSE(there.users->get(FixedId::kAdministrator).hasPassword());
    EXPECT_TRUE(there.storage->isDenied(std::make_shared<User>(there.users->get(staff.viewer)),
                                        Permission::kAccounts, kAccessEdit));
    EXPECT_EQ(there.settings->getDBSettings()->customField1Caption, "Custom field #1");

    // What the program itself does write still comes: the occurrences of a schedule posted on
    // the copy, with the schedule's progress; and the view state the copy's save keeps, which is
    // its user's own change.
    auto owners = bookCopy(there);
    Schedule rule;
    rule.kind = kScheduleDaily;
    rule.start = DayTime::today() - 2;
    rule.end = DayTime::today() + 20;
    rule.hasEnd = true;
    Transaction rent;
    rent.sourceAccountId = main;
    rent.sourceAmount = rent.destinationAmount = 10.0;
    rent.date = DayTime(DayTime::today() - 2, 0);
    const int64_t templateId = owners->transactions->addTemplate(rent, rule);
    ASSERT_NE(templateId, 0);
    ASSERT_EQ(mergedFile(there, syncFile(*owners)).refused, 0u);
    const size_t before = there.storage->listAllEntries(EntryType::kTransaction).size();
    owners->scheduler->generateTransactions(DayTime::today(), Scheduler::Templates::kAll);
    const std::vector<BlockPtr> posted = owners->storage->pendingChanges();
    ASSERT_GE(posted.size(), 4u);  // three occurrences and the schedule's progress
    ASSERT_TRUE(std::all_of(posted.begin(), posted.end(),
                            [](const BlockPtr& block) { return block->userId() == 0; }));
    const MergeResult occurrences = mergedFile(there, syncFile(*owners));
    EXPECT_EQ(occurrences.refused, 0u);
    EXPECT_EQ(there.storage->listAllEntries(EntryType::kTransaction).size(), before + 3);

    owners->interval.setDays(DayTime::today() - 100, DayTime::today() - 50);
    std::ostringstream saved;
    ASSERT_EQ(owners->save(saved), DbResult::Ok);
    const MergeResult viewState = mergedFile(there, syncFile(*owners));
    EXPECT_EQ(viewState.refused, 0u);
    EXPECT_EQ(there.users->get(FixedId::kAdministrator).periodStart, DayTime::today() - 100);
}

// A version naming the program itself brings only what the program writes unasked, whoever
// signed it: no transaction its scheduler would not post just so, no other change of a template,
// no removal.
TEST_F(DataBaseSyncTest, TheProgramItselfBringsNothingElse) {
    const int64_t main = there.accounts->list().front()->id();
    Schedule rule;
    rule.kind = kScheduleDaily;
    rule.start = DayTime::today() + 5;
    rule.end = DayTime::today() + 20;
    rule.hasEnd = true;
    Transaction rent;
    rent.sourceAccountId = main;
    rent.sourceAmount = rent.destinationAmount = 10.0;
    rent.date = DayTime(DayTime::today() + 5, 0);
    const int64_t templateId = here.transactions->addTemplate(rent, rule);
    ASSERT_NE(templateId, 0);
    Transaction kept = rent;
    kept.description = "Kept";
    const int64_t keptId = here.transactions->add(kept);
    ASSERT_NE(keptId, 0);
    ASSERT_EQ(read(there, syncFile(here)), DbResult::Ok);

    auto forger = bookCopy(there);
    const auto program = std::make_shared<User>();
    forger->storage->setCurrentUser(program);
    Transaction made = rent;
    made.description = "Made up";
    ASSERT_NE(forger->transactions->add(made), 0);
    ASSERT_TRUE(forger->transactions->remove(keptId));
    Transaction dearer = rent;
    dearer.sourceAmount = dearer.destinationAmount = 1000.0;
    ASSERT_TRUE(forger->transactions->updateTemplate(templateId, dearer, rule));
    Transaction occurrence = dearer;
    occurrence.date = DayTime(DayTime::today() + 6, 0);
    ASSERT_NE(forger->storage->addEntryAs(
                  occurrence, program, Scheduler::occurrenceId(templateId, DayTime::today() + 6),
                  0, Storage::Rights::kForced),
              0);
    const std::vector<BlockPtr> forged = forger->storage->pendingChanges();
    ASSERT_TRUE(std::all_of(forged.begin(), forged.end(),
                            [](const BlockPtr& block) { return block->userId() == 0; }));
    const size_t before = there.storage->listAllEntries(EntryType::kTransaction).size();

    const MergeResult result = mergedFile(there, syncFile(*forger));
    EXPECT_EQ(result.code, DbResult::Ok);
    // All but the template's header version, which changes nothing but what the scheduler keeps.
    EXPECT_EQ(result.refused, forged.size() - 1);
    EXPECT_EQ(there.storage->listAllEntries(EntryType::kTransaction).size(), before);
    EXPECT_NE(there.transactions->get(keptId).status(), Status::kRemoved);
    EXPECT_EQ(there.transactions->getTemplate(templateId).transaction.sourceAmount, 10.0);
}

// A user's own new password, set on another computer, comes in whatever rights over users the
// user lacks; the same version written by another user who may not change logins does not.
TEST_F(DataBaseSyncTest, AUsersOwnPasswordComesFromTheirOtherComputer) {
    const Staff staff = hireStaff(here, there);
    auto copy = bookCopy(there);
    ASSERT_TRUE(copy->setCurrentUser(staff.clerk));
    copy->changePassword("clerk's own", "");
    ASSERT_FALSE(copy->storage->pendingChanges().empty());
    EXPECT_EQ(read(there, syncFile(*copy)), DbResult::Ok);
    EXPECT_TRUE(there.users->get(staff.clerk).checkPassword("clerk's own").matched);

    const MergeResult other =
        mergeInto(there, {passwordSetBy(there, staff.clerk, staff.userEditor, "editor's choice")});
    EXPECT_EQ(other.refused, 1u);
    EXPECT_TRUE(there.users->get(staff.clerk).checkPassword("clerk's own").matched);
}

// The file with the trailer a copy holding the key all copies of a book once shared appended.
std::string withSharedKeyTrailer(std::string file, std::string_view key) {
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()),
                                key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(file.data()),
                                  file.size());
    crypto_auth_hmacsha256_final(&state, mac);
    return file + "MXKEYSUM" + std::string(reinterpret_cast<const char*>(mac), sizeof mac);
}

// The file signed by `key` in the name of `signer`, whatever key the book holds for that user.
std::string signedWith(const SigningKey& key, int64_t signer, std::string file) {
    SignatureStream signature;
    signature.add(file);
    format::SignedTrailer trailer;
    trailer.signer = signer;
    signature.add(trailer.signedTail());
    trailer.signature = signature.sign(key);
    return file + trailer.encode();
}

// The database settings' header version stored again by `writer`, carrying `key` where books
// once kept the key all their copies shared.
BlockPtr sharedKeySetBy(DataBase& db, int64_t writer, const std::string& key) {
    auto block = std::make_shared<Storage::Block>(
        *db.storage->version(Storage::headerKey(FixedId::kDatabaseSettings)));
    block->setHidden(false);
    block->setStamp(db.storage->newId());
    block->setUserId(writer);
    block->fields[DBSettingsField::kRetiredSharedKey] = key;
    return block;
}

// Whether any database settings version among the file's Blocks carries that key.
bool carriesSharedKey(const std::string& file) {
    std::istringstream in(file);
    format::BlockList blocks;
    if (file.starts_with("MDBSYNC")) {
        format::SyncHeader header;
        EXPECT_TRUE(format::readSyncFile(in, std::nullopt, header, blocks).ok());
    } else {
        format::FileHeader header;
        EXPECT_TRUE(format::readDatabaseFile(in, format::FileVersion::kOldestSync, std::nullopt,
                                             header, blocks)
                        .ok());
    }
    return std::any_of(blocks.begin(), blocks.end(), [](const BlockPtr& block) {
        return block->entryType() == EntryType::kDatabaseSettings &&
               block->fields.count(DBSettingsField::kRetiredSharedKey) != 0;
    });
}

const std::string kForgersKey(32, 'f');

// Only the key a book holds for a user checks what that user signs: the writer a file names,
// and any key that came with it, are not believed on their own.
TEST_F(DataBaseSyncTest, AFileThatNoKeyOfTheBookSignedMergesNothing) {
    auto copy = bookCopy(here);
    const int64_t main = there.accounts->list().front()->id();
    const int64_t savings = addAccount(here, "Savings");
    const std::string owners = syncFile(here);
    ASSERT_GT(owners.size(), format::SignedTrailer::kSize);
    EXPECT_EQ(owners.substr(owners.size() - format::SignedTrailer::kSize, 8), "MXSIGNED");
    EXPECT_EQ(read(*copy, owners), DbResult::Ok);
    EXPECT_EQ(copy->accounts->FindAccount(savings)->accountName, "Savings");
    // And back: the other copy's parts are signed too.
    addAccount(*copy, "Cash");
    EXPECT_EQ(read(here, syncFile(*copy)), DbResult::Ok);

    // Parts that claim the administrator or the program itself without a signature, with the
    // key all copies once shared, with a key of the forger's own, with a signature that is none,
    // in the name of a user the book does not know, or with bytes changed after the signature:
    // refused whole, with the reason.
    const auto takeover = [&](int64_t writer) {
        return syncFileOf(*copy, {passwordSetBy(*copy, FixedId::kAdministrator, writer,
                                                "open sesame"),
                                  changeOf(*copy, EntryType::kAccount, main, writer,
                                           {{Field::kName, "mine now"}})});
    };
    const SigningKey forgers = SigningKey::generate();
    constexpr int64_t kStranger = 777;
    addAccount(here, "Unread");
    std::string tampered = syncFile(here);
    tampered[7] = static_cast<char>(529 & 0xFF);  // another version number, which still reads
    struct Case {
        const char* what;
        std::string file;
    };
    const std::vector<Case> cases = {
        {"administrator, unsigned", takeover(FixedId::kAdministrator)},
        {"the program, unsigned", takeover(0)},
        {"the key all copies once shared",
         withSharedKeyTrailer(takeover(FixedId::kAdministrator), kForgersKey)},
        {"a key of the forger's own", signedWith(forgers, FixedId::kAdministrator,
                                                 takeover(FixedId::kAdministrator))},
        {"a signature that is none",
         takeover(FixedId::kAdministrator) + "MXSIGNED" + std::string(8, '\xff') +
             std::string(64, 'k')},
        {"a user the book does not know", signedWith(forgers, kStranger, takeover(kStranger))},
        {"bytes changed after the signature", tampered},
    };
    for (const auto& c : cases) {
        const size_t versions = copy->storage->versions().size();
        EXPECT_EQ(read(*copy, c.file), DbResult::InvalidPassword) << c.what;
        EXPECT_NE(copy->lastStatus().reason().find("nothing of it is merged"), std::string::npos)
            << c.what;
        EXPECT_EQ(copy->storage->versions().size(), versions) << c.what;
    }
    EXPECT_FALSE(copy->users->get(FixedId::kAdministrator).hasPassword());
    EXPECT_EQ(nameOf(*copy, main), "Main");
    // A part from before the keys that brings nothing the book lacks passes: old parts come back
    // from the other copies and the server.
    EXPECT_EQ(read(*copy, owners.substr(0, owners.size() - format::SignedTrailer::kSize)),
              DbResult::Ok);
    // Another database's part is told apart as before.
    DataBase other{nullptr};
    std::istringstream empty;
    other.open(empty, 0, "Administrator", "1", "2");
    other.stamp = copy->stamp + 1;
    addAccount(other, "Elsewhere");
    EXPECT_EQ(read(*copy, syncFile(other)), DbResult::OtherDatabase);
}

// The key all copies of a book once shared, kept in the book file, leaves with the first load:
// no file the book writes carries it, and a part that brings it brings the rest without it.
TEST_F(DataBaseSyncTest, NoFileCarriesTheKeyAllCopiesOnceShared) {
    DataBase loaded{nullptr};
    std::istringstream old(databaseFileOf(here, {sharedKeySetBy(here, 0, kForgersKey)}));
    ASSERT_EQ(loaded.load(old), DbResult::Ok);
    ASSERT_TRUE(loaded.setCurrentUser(FixedId::kAdministrator));
    std::ostringstream book;
    ASSERT_EQ(loaded.save(book), DbResult::Ok);
    EXPECT_FALSE(carriesSharedKey(book.str()));

    here.storage->beginAction(kActionEdit);
    DBSettings settings = *here.settings->getDBSettings();
    settings.customField1Caption = "Receipt";
    here.settings->saveDBSettings(settings);
    const std::string settingsPart = syncFile(here);
    std::ostringstream snapshot;
    ASSERT_EQ(here.writeSnapshot(snapshot), DbResult::Ok);
    EXPECT_FALSE(carriesSharedKey(settingsPart));
    EXPECT_FALSE(carriesSharedKey(snapshot.str()));

    const MergeResult merged =
        mergeInto(there, {sharedKeySetBy(there, FixedId::kAdministrator, kForgersKey)});
    EXPECT_EQ(merged.code, DbResult::Ok);
    EXPECT_FALSE(carriesSharedKey([&] {
        std::ostringstream saved;
        there.save(saved);
        return saved.str();
    }()));
}

// A full copy carries every writer's versions: its signer vouches for those of others only as
// far as the signer's own rights go. Written without a signature, or by a clerk, it sets no
// password and gives the administrator no key.
TEST_F(DataBaseSyncTest, AFullCopyBringsOtherWritersVersionsWithinItsSignersRights) {
    const Staff staff = hireStaff(here, there);
    auto owner = bookCopy(there);  // the owner's other computer
    const int64_t main = there.accounts->list().front()->id();
    const SigningKey forgers = SigningKey::generate();
    auto keyed = std::make_shared<Storage::Block>(
        *passwordSetBy(there, FixedId::kAdministrator, FixedId::kAdministrator, "mine"));
    keyed->fields[UserField::kSigningKey] = forgers.publicKey();
    const std::string forged = databaseFileOf(
        there, {keyed, changeOf(there, EntryType::kAccount, main, FixedId::kAdministrator,
                                {{405, "noted by the administrator"}})});
    for (const std::string& file :
         {forged, withSharedKeyTrailer(forged, kForgersKey),
          signedWith(forgers, FixedId::kAdministrator, forged)}) {
        std::istringstream in(file);
        EXPECT_EQ(there.importSnapshot(in), DbResult::InvalidPassword);
    }
    std::istringstream byClerk(signedAs(there, staff.clerk, forged));
    const MergeResult clerks = there.importSnapshot(byClerk);
    EXPECT_EQ(clerks.code, DbResult::Ok);
    EXPECT_EQ(clerks.refused, 1u);  // the administrator's record; the account's comment comes
    EXPECT_FALSE(there.users->get(FixedId::kAdministrator).hasPassword());
    EXPECT_NE(there.users->get(FixedId::kAdministrator).signingKey(), forgers.publicKey());
    EXPECT_EQ(there.accounts->FindAccount(main)->comment, "noted by the administrator");

    // The owner's parts pass as before, the forger's do not.
    const int64_t cash = addAccount(*owner, "Cash");
    EXPECT_EQ(read(there, syncFile(*owner)), DbResult::Ok);
    EXPECT_TRUE(there.accounts->FindAccount(cash));
    const std::string forgersPart = signedWith(
        forgers, FixedId::kAdministrator,
        syncFileOf(there, {changeOf(there, EntryType::kAccount, cash, FixedId::kAdministrator,
                                    {{Field::kName, "mine now"}})}));
    EXPECT_EQ(read(there, forgersPart), DbResult::InvalidPassword);
    EXPECT_EQ(nameOf(there, cash), "Cash");
}

// A seekable file of `size` bytes made as they are read, `head` and then bytes of no pattern;
// it counts what it hands out.
class MadeFile : public std::streambuf {
  public:
    MadeFile(std::string head, uint64_t size) : head_(std::move(head)), size_(size) {
        setg(buffer_, buffer_, buffer_);
    }
    uint64_t handedOut() const { return handedOut_; }

  protected:
    int_type underflow() override {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        return fill(base_ + static_cast<uint64_t>(egptr() - eback()))
                   ? traits_type::to_int_type(*gptr())
                   : traits_type::eof();
    }
    pos_type seekoff(off_type offset, std::ios_base::seekdir from,
                     std::ios_base::openmode which) override {
        const off_type base = from == std::ios_base::beg   ? 0
                              : from == std::ios_base::cur ? static_cast<off_type>(position())
                                                           : static_cast<off_type>(size_);
        return seekpos(pos_type(base + offset), which);
    }
    pos_type seekpos(pos_type target, std::ios_base::openmode) override {
        const off_type at = target;
        if (at < 0 || static_cast<uint64_t>(at) > size_)
            return pos_type(off_type(-1));
        base_ = static_cast<uint64_t>(at);
        setg(buffer_, buffer_, buffer_);  // read when asked for
        return target;
    }

  private:
    uint64_t position() const { return base_ + static_cast<uint64_t>(gptr() - eback()); }
    bool fill(uint64_t at) {
        base_ = at;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof buffer_, size_ - at));
        for (size_t i = 0; i < n; ++i) {
            const uint64_t p = at + i;
            if (p < head_.size()) {
                buffer_[i] = head_[p];
            } else {
                uint64_t x = p * 0x9E3779B97F4A7C15ull;
                x ^= x >> 29;
                buffer_[i] = static_cast<char>(x >> 17);
            }
        }
        handedOut_ += n;
        setg(buffer_, buffer_, buffer_ + n);
        return n > 0;
    }

    std::string head_;
    uint64_t size_;
    uint64_t base_ = 0;
    uint64_t handedOut_ = 0;
    char buffer_[1 << 16];
};

// A large file named as a part of the book and holding bytes of no pattern is refused after
// its first bytes, not read whole (and copied) before it is looked at; a part that is whole is
// read once.
TEST_F(DataBaseSyncTest, ABookReadsAPartOnceAsItComes) {
    constexpr uint64_t kLarge = uint64_t{64} << 20;
    const std::string header =
        format::SyncHeader{format::FileVersion::kCurrent, there.stamp}.encode();
    constexpr uint64_t kChunk = uint64_t{64} << 10;
    // Bytes of no pattern after a zlib header may inflate a long way within the body's bound:
    // they are read as far as that, once.
    const struct {
        const char* what;
        std::string head;
        DbResult code;
        uint64_t most;
    } cases[] = {
        {"no pattern at all", "", DbResult::NotADatabase, kChunk},
        {"a part's header, then no pattern", header + std::string("\x78\x01", 2),
         DbResult::DamagedBody, kLarge + 2 * kChunk},
    };
    for (const auto& c : cases) {
        MadeFile made(c.head, kLarge);
        std::istream in(&made);
        EXPECT_EQ(there.readSyncFile(in).code, c.code) << c.what;
        EXPECT_LE(made.handedOut(), c.most) << c.what;
    }

    auto copy = bookCopy(there);
    for (uint32_t i = 0; i < 5000; ++i)
        addAccount(*copy, "Account " + std::to_string(i * 2654435761u));
    const std::string part = syncFile(*copy);
    ASSERT_GT(part.size(), kChunk);
    MadeFile whole(part, part.size());
    std::istream in(&whole);
    EXPECT_EQ(there.readSyncFile(in).code, DbResult::Ok);
    EXPECT_EQ(there.accounts->list().size(), 5001u);
    EXPECT_LE(whole.handedOut(), part.size() + 2 * kChunk);
}

TEST_F(DataBaseSyncTest, APasswordThatArrivesInTheClearIsStoredHashed) {
    const Staff staff = hireStaff(here, there);
    const MergeResult result =
        mergeInto(there, {passwordSetBy(there, staff.clerk, FixedId::kAdministrator, "plain")});
    ASSERT_EQ(result.code, DbResult::Ok);
    EXPECT_EQ(result.refused, 0u);
    const User clerk = there.users->get(staff.clerk);
    EXPECT_TRUE(User::isHashedPassword(clerk.storedPassword()));
    EXPECT_TRUE(clerk.checkPassword("plain").matched);
    EXPECT_EQ(there.storage->version(Storage::headerKey(staff.clerk))
                  ->fields.at(UserField::kPassword)
                  .find("plain"),
              std::string::npos);
}

// A user made by the administrator comes with the key that signs the user's own parts: once the
// administrator's part that made the user is in, the user's parts are too, and not before.
TEST_F(DataBaseSyncTest, AUserMadeInOnePartSignsTheNext) {
    User newcomer;
    newcomer.userName = "newcomer";
    newcomer.setAccessRow(Permission::kAccounts, AccessRow{1, 1, 1, 1, 0, 0, 0, 0});
    const int64_t id = here.users->add(newcomer);
    ASSERT_NE(id, 0);
    const std::string creation = syncFile(here);
    ASSERT_TRUE(here.setCurrentUser(id));
    EXPECT_EQ(here.signer(), std::optional<int64_t>(id));
    const int64_t opened = addAccount(here, "Opened by the newcomer");
    ASSERT_NE(opened, 0);
    const std::string work = syncFile(here);

    EXPECT_EQ(read(there, work), DbResult::InvalidPassword);
    EXPECT_FALSE(there.accounts->FindAccount(opened));
    const MergeResult made = mergedInOrder(there, {creation, work});
    EXPECT_EQ(made.code, DbResult::Ok);
    EXPECT_EQ(made.refused, 0u);
    EXPECT_EQ(nameOf(there, opened), "Opened by the newcomer");
}

// A book from before the users' keys: a user without a password signs at once with the key every
// copy works out alike for such a user, and the first part brings that key to the other copies.
// One with a password gets a key from it at the first login, which the other copies make alike
// at the user's first login there; until then what it signs waits.
TEST_F(DataBaseSyncTest, TheUsersOfABookFromBeforeTheKeysSignWithKeysEveryCopyMakesAlike) {
    const Staff staff = hireStaff(here, there);
    // The book as a version before the keys left it; the user editor has a password.
    for (const auto& live : there.users->list()) {
        User bare = *live;
        bare.setSigningKey({}, {});
        if (bare.id() == staff.userEditor) {
            ASSERT_TRUE(bare.setPassword("editor's"));
        }
        ASSERT_TRUE(there.storage->updateEntryAs(bare, std::make_shared<User>(),
                                                 Storage::Rights::kForced));
    }
    auto office = bookCopy(there);
    auto home = bookCopy(there);
    const int64_t main = there.accounts->list().front()->id();

    home->storage->clearPendingChanges();
    ASSERT_TRUE(home->setCurrentUser(staff.clerk));
    const std::string key = home->users->get(staff.clerk).signingKey();
    EXPECT_EQ(key, SigningKey::derivedPublicKey(home->stamp, staff.clerk));
    Account renamed = *home->accounts->FindAccount(main);
    renamed.accountName = "Current";
    ASSERT_TRUE(home->accounts->update(renamed));
    EXPECT_EQ(mergedFile(*office, syncFile(*home)).refused, 0u);
    EXPECT_EQ(office->users->get(staff.clerk).signingKey(), key);
    EXPECT_EQ(nameOf(*office, main), "Current");

    ASSERT_TRUE(home->checkLogin(staff.userEditor, "editor's"));
    ASSERT_TRUE(home->setCurrentUser(staff.userEditor));
    const std::string editors = syncFile(*home);
    EXPECT_EQ(read(*office, editors), DbResult::InvalidPassword);
    ASSERT_TRUE(office->checkLogin(staff.userEditor, "editor's"));
    EXPECT_EQ(office->users->get(staff.userEditor).signingKey(),
              home->users->get(staff.userEditor).signingKey());
    std::istringstream waited(editors);
    EXPECT_EQ(office->takeIn(waited).code, DbResult::Ok);
    EXPECT_TRUE(office->lastStatus().ok());
}

TEST_F(DataBaseSyncTest, AReadOnlyLoginStillTakesInTheOtherCopiesChanges) {
    const Staff staff = hireStaff(here, there);
    ASSERT_TRUE(there.setCurrentUser(staff.readOnly));
    ASSERT_TRUE(there.storage->isReadOnly());
    const int64_t savings = addAccount(here, "Savings");
    EXPECT_EQ(read(there, syncFile(here)), DbResult::Ok);
    EXPECT_EQ(nameOf(there, savings), "Savings");
    EXPECT_TRUE(there.storage->isReadOnly());
}

// --- undoing what other copies sent ---

// The names of the accounts `db` lists, sorted.
std::vector<std::string> accountNames(DataBase& db) {
    std::vector<std::string> names;
    for (const auto& account : db.accounts->list()) names.push_back(account->accountName);
    std::sort(names.begin(), names.end());
    return names;
}

MergeResult receive(DataBase& db, const std::string& file, Storage::MergeUndo& undo) {
    std::istringstream in(file);
    return db.readSyncFile(in, &undo);
}

using Names = std::vector<std::string>;

TEST_F(DataBaseSyncTest, AReceivedChangeIsOneImportThatUndoAndRedoSendOn) {
    const int64_t main = there.accounts->list().front()->id();
    there.storage->beginAction(kActionAdd);  // an action of this copy's own, below the merge
    addAccount(there, "Local");
    // Not sent: the other copy holds only what the undo and the redo send it.
    there.storage->clearPendingChanges();
    clock->advanceSeconds(1);  // the other copy's ids must not meet this one's
    // The other copy renames "Main", opens "Savings" and sets the administrator's password: a
    // header version over the one stored here.
    Account renamed = *here.accounts->FindAccount(main);
    renamed.accountName = "Current";
    ASSERT_TRUE(here.accounts->update(renamed));
    addAccount(here, "Savings");
    here.changePassword("secret", "");
    Storage::MergeUndo received;
    const MergeResult merged = receive(there, syncFile(here), received);
    ASSERT_EQ(merged.code, DbResult::Ok);
    ASSERT_EQ(merged.refused, 0u);
    EXPECT_EQ(accountNames(there), (Names{"Current", "Local", "Savings"}));
    EXPECT_EQ(there.storage->undoActionType(), kActionImport);
    EXPECT_EQ(there.storage->versionHistory().undoList().size(), 2u);
    EXPECT_TRUE(there.storage->pendingChanges().empty()) << "what arrived is not sent back";

    // One undo takes back all of it, and nothing of this copy's own.
    ASSERT_EQ(there.storage->undo(), 1);
    EXPECT_EQ(accountNames(there), (Names{"Local", "Main"}));
    EXPECT_FALSE(there.users->get(FixedId::kAdministrator).hasPassword());
    EXPECT_EQ(there.storage->undoActionType(), kActionAdd);
    EXPECT_EQ(there.storage->redoActionType(), kActionImport);
    // The undo is a change of this copy like any other: the other copy takes it back too.
    ASSERT_EQ(read(here, syncFile(there)), DbResult::Ok);
    EXPECT_EQ(accountNames(here), (Names{"Main"}));
    EXPECT_FALSE(here.users->get(FixedId::kAdministrator).hasPassword());

    ASSERT_EQ(there.storage->redo(), 1);
    EXPECT_EQ(accountNames(there), (Names{"Current", "Local", "Savings"}));
    EXPECT_TRUE(there.users->get(FixedId::kAdministrator).checkPassword("secret").matched);
    EXPECT_EQ(there.storage->undoActionType(), kActionImport);
    EXPECT_EQ(there.storage->redoActionType(), kNoAction);
    ASSERT_EQ(read(here, syncFile(there)), DbResult::Ok);
    EXPECT_EQ(accountNames(here), (Names{"Current", "Savings"}));

    // A change of this copy's own made without an action begun does not land in the import.
    addAccount(there, "Unrecorded");
    ASSERT_EQ(there.storage->undo(), 1);
    EXPECT_EQ(accountNames(there), (Names{"Local", "Main", "Unrecorded"}));
}

TEST_F(DataBaseSyncTest, TheFilesOfOneReceivingAreUndoneTogether) {
    addAccount(here, "Savings");
    const std::string first = syncFile(here);
    addAccount(here, "Travel");
    const std::string second = syncFile(here);
    Storage::MergeUndo received;
    ASSERT_EQ(receive(there, first, received).code, DbResult::Ok);
    ASSERT_EQ(receive(there, second, received).code, DbResult::Ok);
    EXPECT_EQ(there.storage->versionHistory().undoList().size(), 1u);
    ASSERT_EQ(there.storage->undo(), 1);
    EXPECT_EQ(accountNames(there), (Names{"Main"}));
    ASSERT_EQ(there.storage->redo(), 1);
    EXPECT_EQ(accountNames(there), (Names{"Main", "Savings", "Travel"}));

    // A later receiving is an action of its own, and so is what follows a change made here.
    Storage::MergeUndo later;
    addAccount(here, "Rent");
    ASSERT_EQ(receive(there, syncFile(here), later).code, DbResult::Ok);
    there.storage->beginAction(kActionAdd);
    addAccount(there, "Local");
    clock->advanceSeconds(1);
    addAccount(here, "Taxes");
    ASSERT_EQ(receive(there, syncFile(here), later).code, DbResult::Ok);
    const auto& undoList = there.storage->versionHistory().undoList();
    std::vector<ActionType> types;
    for (const auto& action : undoList) types.push_back(action.type);
    EXPECT_EQ(types, (std::vector<ActionType>{kActionImport, kActionImport, kActionAdd,
                                              kActionImport}));
    ASSERT_EQ(there.storage->undo(), 1);
    EXPECT_EQ(accountNames(there), (Names{"Local", "Main", "Rent", "Savings", "Travel"}));
}

TEST_F(DataBaseSyncTest, AMergeThatTakesNothingMakesNoUndoStep) {
    addAccount(here, "Savings");
    const std::string merged = syncFile(here);
    ASSERT_EQ(read(there, merged), DbResult::Ok);
    std::ostringstream snapshot;
    ASSERT_EQ(there.save(snapshot), DbResult::Ok);
    const int64_t main = there.accounts->list().front()->id();
    // This copy's own action, undone: a merge that records nothing leaves its redo alone.
    there.storage->beginAction(kActionAdd);
    addAccount(there, "Local");
    ASSERT_EQ(there.storage->undo(), 1);

    struct Case {
        const char* what;
        std::function<MergeResult(Storage::MergeUndo&)> merge;
        DbResult code;
    };
    const std::vector<Case> cases = {
        {"a file merged before", [&](Storage::MergeUndo& u) { return receive(there, merged, u); },
         DbResult::Ok},
        {"a stranger's versions",
         [&](Storage::MergeUndo& u) {
             return mergeInto(
                 there, {changeOf(there, EntryType::kAccount, main, 777, {{Field::kName, "x"}})},
                 &u);
         },
         DbResult::InvalidPassword},
        {"a damaged file",
         [&](Storage::MergeUndo& u) {
             addAccount(here, "Cut short");
             const std::string file = syncFile(here);
             return receive(there, file.substr(0, file.size() - format::SignedTrailer::kSize - 3),
                            u);
         },
         DbResult::DamagedBody},
        {"a snapshot of what is here",
         [&](Storage::MergeUndo& u) {
             std::istringstream in(snapshot.str());
             return there.importSnapshot(in, &u);
         },
         DbResult::Ok},
    };
    for (const auto& c : cases) {
        Storage::MergeUndo received;
        EXPECT_EQ(c.merge(received).code, c.code) << c.what;
        EXPECT_EQ(there.storage->undoActionType(), kNoAction) << c.what;
        EXPECT_EQ(there.storage->redoActionType(), kActionAdd) << c.what;
        EXPECT_EQ(accountNames(there), (Names{"Main", "Savings"})) << c.what;
    }
    // Without a receiving a merge is no undo step either.
    addAccount(here, "Travel");
    ASSERT_EQ(read(there, syncFile(here)), DbResult::Ok);
    EXPECT_EQ(accountNames(there), (Names{"Main", "Savings", "Travel"}));
    EXPECT_EQ(there.storage->undoActionType(), kNoAction);
}

TEST_F(DataBaseSyncTest, OnlyWhatTheUserCouldUndoIsRecorded) {
    const Staff staff = hireStaff(here, there);
    const int64_t main = there.accounts->list().front()->id();
    const int64_t savings = addAccount(here, "Savings");
    User clerk;
    clerk.userName = "accounts clerk";
    clerk.setAccessRow(Permission::kAccounts, AccessRow{1, 1, 1, 1, 0, 0, 0, 0});
    clerk.setAccessRow(Permission::kUsers, AccessRow{1, 0, 0, 0, 0, 0, 0, 0});
    const int64_t clerkId = here.users->add(clerk);
    ASSERT_EQ(read(there, syncFile(here)), DbResult::Ok);
    ASSERT_TRUE(there.setCurrentUser(clerkId));
    there.storage->beginAction(kActionAdd);
    ASSERT_NE(addAccount(there, "The clerk's"), 0);
    const auto renaming = [&](int64_t id, const std::string& name) {
        return changeOf(there, EntryType::kAccount, id, FixedId::kAdministrator,
                        {{Field::kName, name}});
    };

    Storage::MergeUndo accounts;
    ASSERT_EQ(mergeInto(there, {renaming(main, "Current")}, &accounts).refused, 0u);
    EXPECT_EQ(there.storage->undoActionType(), kActionImport);

    // A receiving that also changes a user: the clerk could not undo all of it, so none of it
    // is recorded, not even the files merged before that change.
    Storage::MergeUndo people;
    ASSERT_EQ(mergeInto(there, {renaming(savings, "Deposit")}, &people).refused, 0u);
    EXPECT_EQ(there.storage->versionHistory().undoList().size(), 3u);
    ASSERT_EQ(mergeInto(there,
                        {changeOf(there, EntryType::kUser, staff.viewer, FixedId::kAdministrator,
                                  {{Field::kName, "onlooker"}})},
                        &people)
                  .refused,
              0u);
    ASSERT_EQ(mergeInto(there, {renaming(savings, "Reserve")}, &people).refused, 0u);
    EXPECT_EQ(there.users->get(staff.viewer).userName, "onlooker");
    EXPECT_EQ(there.storage->versionHistory().undoList().size(), 2u);

    // The clerk's undo takes back the first receiving, then the clerk's own action.
    ASSERT_EQ(there.storage->undo(), 1);
    EXPECT_EQ(accountNames(there), (Names{"Main", "Reserve", "The clerk's"}));
    EXPECT_EQ(there.storage->undoActionType(), kActionAdd);

    // A read-only login can undo nothing, so its merges record nothing.
    ASSERT_TRUE(there.setCurrentUser(staff.readOnly));
    Storage::MergeUndo readOnly;
    ASSERT_EQ(mergeInto(there, {renaming(main, "Seen")}, &readOnly).refused, 0u);
    EXPECT_EQ(nameOf(there, main), "Seen");
    EXPECT_EQ(there.storage->undoActionType(), kActionAdd);
}

// Every reader of files has a stream form and a path form; both give the same result, the same
// reason and the same books.
struct ReadForm {
    const char* what;
    std::function<DbResult(DataBase&, std::istream&)> stream;
    std::function<DbResult(DataBase&, const std::filesystem::path&)> path;
};

const ReadForm kReadForms[] = {
    {"load", [](DataBase& db, std::istream& in) { return db.load(in); },
     [](DataBase& db, const std::filesystem::path& p) { return db.load(p); }},
    {"sync file", [](DataBase& db, std::istream& in) { return db.readSyncFile(in); },
     [](DataBase& db, const std::filesystem::path& p) { return db.readSyncFile(p); }},
    {"snapshot", [](DataBase& db, std::istream& in) { return db.importSnapshot(in); },
     [](DataBase& db, const std::filesystem::path& p) { return db.importSnapshot(p); }},
    {"import", [](DataBase& db, std::istream& in) { return db.importDatabase(in, ""); },
     [](DataBase& db, const std::filesystem::path& p) { return db.importDatabase(p, ""); }},
};

TEST_F(DataBaseSyncTest, PathAndStreamFormsGiveTheSameResults) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("moxel-forms-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ostringstream base;
    ASSERT_EQ(there.save(base), DbResult::Ok);

    addAccount(here, "Savings");
    std::ostringstream book;
    here.save(book);
    const std::string change = syncFile(here);
    DataBase stranger(nullptr);
    std::istringstream empty;
    clock->advanceSeconds(5);
    stranger.open(empty, 0, "Administrator", "", "");
    std::ostringstream strangers;
    stranger.save(strangers);
    const std::string files[] = {change, book.str(), strangers.str(),
                                 book.str().substr(0, book.str().size() - 9), "not a file"};

    for (const ReadForm& form : kReadForms) {
        for (const std::string& file : files) {
            const auto path = dir / "file";
            std::ofstream(path, std::ios::binary) << file;
            DataBase byStream(nullptr), byPath(nullptr);
            for (DataBase* db : {&byStream, &byPath}) {
                std::istringstream in(base.str());
                ASSERT_EQ(db->load(in), DbResult::Ok);
            }
            std::istringstream in(file);
            const DbResult result = form.stream(byStream, in);
            EXPECT_EQ(form.path(byPath, path), result) << form.what;
            EXPECT_EQ(byPath.lastStatus().toString(), byStream.lastStatus().toString())
                << form.what;
            std::string streamBooks, pathBooks;
            byStream.storage->save(streamBooks);
            byPath.storage->save(pathBooks);
            EXPECT_TRUE(streamBooks == pathBooks) << form.what;
        }
        const size_t versions = there.storage->versions().size();
        EXPECT_EQ(form.path(there, dir / "missing"), DbResult::CannotOpen) << form.what;
        EXPECT_NE(there.lastStatus().reason().find("missing"), std::string::npos);
        EXPECT_EQ(there.storage->versions().size(), versions) << form.what;
    }
    std::filesystem::remove_all(dir);
}

TEST_F(DataBaseSyncTest, ASyncFileWrittenToAPathReadsBack) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("moxel-sync-path-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    addAccount(here, "Savings");
    EXPECT_EQ(here.writeSyncFile(dir / "missing" / "part"), DbResult::WriteFailed);
    EXPECT_FALSE(here.storage->pendingChanges().empty());
    ASSERT_EQ(here.writeSyncFile(dir / "part"), DbResult::Ok);
    EXPECT_TRUE(here.storage->pendingChanges().empty());
    EXPECT_EQ(here.writeSyncFile(dir / "again"), DbResult::NothingToExport);
    EXPECT_FALSE(std::filesystem::exists(dir / "again"));
    ASSERT_EQ(there.readSyncFile(dir / "part"), DbResult::Ok);
    EXPECT_EQ(there.accounts->list().size(), 2u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace moxel
