// What the holder of a copy of a book can make the other copies take: a copy is how a second
// computer gets the book, and how a user of one gets everybody's data. Whoever holds one may
// act at the other copies only as themselves, within their own rights.

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "BlockMaker.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "base/Clock.h"
#include "book/DataBase.h"
#include "book/Users.h"
#include "format/DatabaseFile.h"
#include "format/SyncFile.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "store/VersionHistory.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"

namespace moxel {
namespace {

using BlockPtr = Storage::BlockPtr;

constexpr int64_t kNoon20240315 = (19797LL * 86400 + 12 * 3600) * 10'000'000;
// Where books kept, before each user signed with a key of their own, the key that all copies of
// a book shared and that signed every file they sent.
constexpr int32_t kSharedKeyField = -4;
const std::string kSharedKey(32, 'k');

// A file with the trailer that a copy holding the shared key appended.
std::string signedWithSharedKey(const std::string& file) {
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(kSharedKey.data()),
                                kSharedKey.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(file.data()),
                                  file.size());
    crypto_auth_hmacsha256_final(&state, mac);
    return file + "MXKEYSUM" + std::string(reinterpret_cast<const char*>(mac), sizeof mac);
}

std::string syncFileOf(const DataBase& db, const std::vector<BlockPtr>& blocks) {
    std::ostringstream out(std::ios::binary);
    const format::SyncHeader header{format::FileVersion::kCurrent, db.stamp};
    EXPECT_TRUE(format::writeSyncFile(out, header, test::encode(blocks)).ok());
    return out.str();
}

BlockPtr removalOf(DataBase& db, EntryTypeCode type, int64_t id, int64_t writer) {
    const int64_t key = db.storage->newId();
    return test::makeBlock({.key = key,
                            .entryId = id,
                            .stamp = key,
                            .status = Status::kRemoved,
                            .type = type,
                            .userId = writer});
}

class CopyHoldersTest : public ::testing::Test {
  protected:
    CopyHoldersTest() : clock(std::make_shared<FixedClock>(kNoon20240315)), scoped(clock) {
        User::useFastPasswordHashing(true);
        std::istringstream empty;
        book.open(empty, 0, "Administrator", "Custom field #1", "Custom field #2");
        clerk = hire("Clerk", [](User& u) {
            u.setAccessRow(Permission::kTransactions, AccessRow{1, 1, 1, 0, 0, 0, 0, 0});
            u.setAccessRow(Permission::kAccounts, AccessRow{1, 0, 0, 0, 0, 0, 0, 0});
            u.setAccessRow(Permission::kImport, AccessRow{1, 0, 0, 0, 0, 0, 0, 0});
        });
        viewer = hire("Viewer", [](User& u) {
            u.setAccessRow(Permission::kTransactions, AccessRow{1, 0, 0, 0, 0, 0, 0, 0});
            u.setAccessRow(Permission::kAccounts, AccessRow{1, 0, 0, 0, 0, 0, 0, 0});
        });
        auditor = hire("Auditor", [](User& u) { u.readOnly = 1; });
        main = book.accounts->list().front()->id();
        for (int i = 1; i <= 5; ++i) {
            Transaction rent;
            rent.sourceAccountId = main;
            rent.sourceAmount = rent.destinationAmount = 100.0 * i;
            rent.description = "Rent " + std::to_string(i);
            rent.date = DayTime(DayTime::today() - i, 0);
            rents.push_back(book.transactions->add(rent));
            EXPECT_NE(rents.back(), 0);
        }
        book.storage->clearPendingChanges();
    }
    ~CopyHoldersTest() override { User::useFastPasswordHashing(false); }

    int64_t hire(const std::string& name, const std::function<void(User&)>& set) {
        User user;
        user.userName = name;
        set(user);
        const int64_t id = book.users->add(user);
        EXPECT_NE(id, 0) << name;
        return id;
    }

    // The book file, as a version before per-user keys wrote it: the key that all its copies
    // shared in its database settings.
    std::string bookFile() {
        std::ostringstream saved;
        EXPECT_EQ(book.save(saved), DbResult::Ok);
        auto settings = std::make_shared<Storage::Block>(
            *book.storage->version(Storage::headerKey(FixedId::kDatabaseSettings)));
        settings->setHidden(false);
        settings->setStamp(book.storage->newId());
        settings->fields[kSharedKeyField] = kSharedKey;
        std::string body;
        book.storage->save(body);
        body += test::encode({settings});
        std::ostringstream out(std::ios::binary);
        format::FileHeader header;
        header.stamp = book.stamp;
        header.createdDay = book.createdDay;
        EXPECT_TRUE(format::writeDatabaseFile(out, header, body).ok());
        return out.str();
    }
    // A copy of that file, `user` logged in (with `password`, as the login dialog checks it).
    std::unique_ptr<DataBase> copyFor(int64_t user, const std::string* password = nullptr) {
        auto copy = std::make_unique<DataBase>(nullptr);
        std::istringstream in(bookFile());
        EXPECT_EQ(copy->load(in), DbResult::Ok);
        if (password) {
            EXPECT_TRUE(copy->checkLogin(user, *password));
        }
        EXPECT_TRUE(copy->setCurrentUser(user));
        return copy;
    }
    static std::string partOf(DataBase& copy) {
        std::ostringstream out;
        EXPECT_EQ(copy.writeSyncFile(out), DbResult::Ok);
        return out.str();
    }
    static MergeResult read(DataBase& db, const std::string& file) {
        std::istringstream in(file);
        return db.readSyncFile(in);
    }
    static size_t liveTransactions(DataBase& db) {
        size_t live = 0;
        for (const auto& entry : db.storage->listAllEntries(EntryType::kTransaction))
            live += entry->status() != Status::kRemoved ? 1 : 0;
        return live;
    }
    static bool hasUser(DataBase& db, const std::string& name) {
        const auto users = db.users->list();
        return std::any_of(users.begin(), users.end(),
                           [&](const auto& user) { return user->name() == name; });
    }
    // A change of the copy's books written as `writer`, whatever the copy's login.
    static void writeAs(DataBase& copy, int64_t writer, const Storage::Entry& entry) {
        auto as = std::make_shared<User>(copy.users->get(writer));
        if (entry.id() == 0)
            EXPECT_NE(copy.storage->addEntryAs(entry, as, 0, 0, Storage::Rights::kForced), 0);
        else
            EXPECT_TRUE(copy.storage->updateEntryAs(entry, as, Storage::Rights::kForced));
    }

    std::shared_ptr<FixedClock> clock;
    ScopedClock scoped;
    DataBase book{nullptr};
    int64_t clerk = 0, viewer = 0, auditor = 0, main = 0;
    std::vector<int64_t> rents;
};

// A part signed with the key every copy shared, written by someone who holds a copy, naming the
// administrator (the administrator's password, a new user, a read-only flag cleared) or the
// program itself (transactions removed): the book takes none of it.
TEST_F(CopyHoldersTest, APartSignedWithTheSharedKeyChangesNothing) {
    auto owners = copyFor(FixedId::kAdministrator);
    auto holder = copyFor(viewer);
    const User held = holder->users->get(FixedId::kAdministrator);
    User administrator = held;
    ASSERT_TRUE(administrator.setPassword("owned"));
    User intruder;
    intruder.userName = "Intruder";
    User freed = holder->users->get(auditor);
    freed.readOnly = 0;
    holder->storage->clearPendingChanges();
    writeAs(*holder, FixedId::kAdministrator, administrator);
    writeAs(*holder, FixedId::kAdministrator, intruder);
    writeAs(*holder, FixedId::kAdministrator, freed);
    std::vector<BlockPtr> forged = holder->storage->pendingChanges();
    for (size_t i = 1; i < rents.size(); ++i)
        forged.push_back(removalOf(*holder, EntryType::kTransaction, rents[i], 0));
    const std::string asAdministrator = signedWithSharedKey(syncFileOf(*holder, forged));

    read(*owners, asAdministrator);
    EXPECT_FALSE(owners->users->get(FixedId::kAdministrator).hasPassword());
    EXPECT_FALSE(hasUser(*owners, "Intruder"));
    EXPECT_TRUE(owners->users->get(auditor).readOnly);
    EXPECT_EQ(liveTransactions(*owners), rents.size());
}

// A viewer's or a clerk's own copy signs what its user writes; what it says other users or the
// program did, and what its user may not do, the book does not take.
TEST_F(CopyHoldersTest, AViewersOrAClerksPartIsHeldToTheirRights) {
    auto owners = copyFor(FixedId::kAdministrator);
    for (const int64_t user : {viewer, clerk}) {
        SCOPED_TRACE(user == viewer ? "viewer" : "clerk");
        auto copy = copyFor(user);
        copy->storage->clearPendingChanges();
        // As themselves: a transaction changed (the clerk may) and one removed (neither may).
        Transaction changed = copy->transactions->get(rents[0]);
        changed.description = "changed by " + std::to_string(user);
        writeAs(*copy, user, changed);
        std::vector<BlockPtr> forged = copy->storage->pendingChanges();
        forged.push_back(removalOf(*copy, EntryType::kTransaction, rents[1], user));
        // In the name of the administrator: the administrator's password; in the name of another
        // user who may make it: a transaction changed.
        User administrator = copy->users->get(FixedId::kAdministrator);
        ASSERT_TRUE(administrator.setPassword("owned"));
        copy->storage->clearPendingChanges();
        writeAs(*copy, FixedId::kAdministrator, administrator);
        Transaction other = copy->transactions->get(rents[2]);
        other.description = "changed in another's name";
        writeAs(*copy, user == viewer ? clerk : FixedId::kAdministrator, other);
        for (const BlockPtr& block : copy->storage->pendingChanges()) forged.push_back(block);
        copy->storage->clearPendingChanges();
        copy->storage->requeuePendingChanges(forged);

        read(*owners, partOf(*copy));
        EXPECT_EQ(owners->transactions->get(rents[0]).description.str(),
                  user == clerk ? changed.description.str() : "Rent 1");
        EXPECT_EQ(liveTransactions(*owners), rents.size());
        EXPECT_FALSE(owners->users->get(FixedId::kAdministrator).hasPassword());
        EXPECT_EQ(owners->transactions->get(rents[2]).description.str(), "Rent 3");
    }
}

// A clerk imports a book made from their own copy, in which they removed transactions (as the
// copy's administrator) and added one: the book takes the new one as the clerk's own change, and
// none of the removals, which are handed back.
TEST_F(CopyHoldersTest, AClerksImportRemovesNothing) {
    auto owners = copyFor(clerk);
    auto theirs = copyFor(FixedId::kAdministrator);
    for (size_t i = 1; i < rents.size(); ++i) ASSERT_TRUE(theirs->transactions->remove(rents[i]));
    Transaction extra;
    extra.sourceAccountId = main;
    extra.sourceAmount = extra.destinationAmount = 7.0;
    extra.description = "Coffee";
    extra.date = DayTime(DayTime::today(), 0);
    const int64_t coffee = theirs->transactions->add(extra);
    ASSERT_NE(coffee, 0);
    std::ostringstream file;
    ASSERT_EQ(theirs->save(file), DbResult::Ok);

    std::istringstream in(file.str());
    const MergeResult imported = owners->importDatabase(in, "");
    EXPECT_EQ(imported.code, DbResult::Ok);
    EXPECT_EQ(liveTransactions(*owners), rents.size() + 1);
    EXPECT_NE(owners->transactions->get(coffee).id(), 0);
    EXPECT_EQ(imported.refused, rents.size() - 1);
    ASSERT_EQ(imported.leftOut.size(), rents.size() - 1);
    for (size_t i = 1; i < rents.size(); ++i) {
        EXPECT_EQ(imported.leftOut[i - 1]->entryId(), rents[i]);
        EXPECT_EQ(imported.leftOut[i - 1]->status(), Status::kRemoved);
    }
    // What came in is the clerk's own change: sent on in the clerk's part, undone as one step.
    const std::vector<BlockPtr>& pending = owners->storage->pendingChanges();
    ASSERT_FALSE(pending.empty());
    for (const BlockPtr& block : pending) EXPECT_EQ(block->userId(), clerk);
    const std::string part = partOf(*owners);
    auto office = copyFor(FixedId::kAdministrator);
    EXPECT_EQ(read(*office, part).refused, 0u);
    EXPECT_NE(office->transactions->get(coffee).id(), 0);
    EXPECT_EQ(owners->storage->undoActionType(), kActionImport);
    ASSERT_EQ(owners->storage->undo(), 1);
    EXPECT_EQ(liveTransactions(*owners), rents.size());
}

// The clerk's own new password, set at home, seals the same key: the office takes the change
// and the clerk's later parts, also once the clerk logs in there with the new password. The
// administrator giving the clerk a password gives a new key, and what the old one signs then
// waits.
TEST_F(CopyHoldersTest, AUsersOwnPasswordChangeStillSyncsToTheirOtherComputer) {
    User record = book.users->get(clerk);
    ASSERT_TRUE(book.setPassword(record, "first"));
    ASSERT_TRUE(book.users->update(record));
    const std::string key = book.users->get(clerk).signingKey();
    const std::string first = "first", second = "second";
    auto office = copyFor(clerk, &first);
    auto home = copyFor(clerk, &first);
    ASSERT_EQ(home->signer(), std::optional<int64_t>(clerk));

    clock->advanceSeconds(1);  // each copy's ids after the last one's it took in
    home->changePassword(second, "the other one");
    EXPECT_EQ(read(*office, partOf(*home)).refused, 0u);
    const User changed = office->users->get(clerk);
    EXPECT_TRUE(changed.checkPassword(second).matched);
    EXPECT_EQ(changed.passwordHint, "the other one");
    EXPECT_EQ(changed.signingKey(), key);
    Transaction rent = home->transactions->get(rents[0]);
    rent.description = "Rent, paid";
    ASSERT_TRUE(home->transactions->update(rent));
    EXPECT_EQ(read(*office, partOf(*home)).refused, 0u);
    EXPECT_EQ(office->transactions->get(rents[0]).description.str(), "Rent, paid");

    // The office's next login opens the same key with the new password.
    clock->advanceSeconds(1);
    auto later = std::make_unique<DataBase>(nullptr);
    {
        std::ostringstream saved;
        ASSERT_EQ(office->save(saved), DbResult::Ok);
        std::istringstream in(saved.str());
        ASSERT_EQ(later->load(in), DbResult::Ok);
    }
    EXPECT_FALSE(later->checkLogin(clerk, first));
    ASSERT_TRUE(later->checkLogin(clerk, second));
    ASSERT_TRUE(later->setCurrentUser(clerk));
    EXPECT_EQ(later->users->get(clerk).signingKey(), key);
    rent.description = "Rent, paid in cash";
    ASSERT_TRUE(later->transactions->update(rent));
    EXPECT_EQ(read(*home, partOf(*later)).refused, 0u);
    EXPECT_EQ(home->transactions->get(rents[0]).description.str(), "Rent, paid in cash");

    // The administrator gives the clerk a password at the office: a new key reaches home in the
    // administrator's part; the home login's old key signs nothing the office takes any more.
    clock->advanceSeconds(1);
    auto administrator = copyFor(FixedId::kAdministrator);
    User reset = later->users->get(clerk);
    ASSERT_TRUE(administrator->setPassword(reset, "third"));
    EXPECT_NE(reset.signingKey(), key);
    ASSERT_TRUE(administrator->users->update(reset));
    const std::string resetPart = partOf(*administrator);
    EXPECT_EQ(read(*later, resetPart).refused, 0u);
    clock->advanceSeconds(1);
    rent.description = "Rent, signed by the old key";
    ASSERT_TRUE(home->transactions->update(rent));
    EXPECT_EQ(read(*later, partOf(*home)).code, DbResult::InvalidPassword);
    EXPECT_EQ(later->transactions->get(rents[0]).description.str(), "Rent, paid in cash");
}

}  // namespace
}  // namespace moxel
