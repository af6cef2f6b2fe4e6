/*
 * Exercises moving a book between databases: sync files of pending changes, whole-file snapshots
 * of the same book, and imports of a foreign one. The fixture builds two copies with a common
 * stamp under a fixed clock. A test changes one copy, writes it to a string or a temporary file
 * and reads it into the other, then checks the result code, the number of accounts or stored
 * versions, and what is still pending. Pending changes are the state to watch: a successful sync
 * write empties them and a failed one keeps them, so the order of writes matters.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "Account.h"
#include "Accounts.h"
#include "Bytes.h"
#include "Clock.h"
#include "DataBase.h"
#include "DBSettings.h"
#include "Settings.h"
#include "User.h"
#include "Users.h"

namespace moxel {
namespace {

// Ticks of 100 ns since 1970: day 19797 is 2024-03-15, and 12 * 3600 seconds brings it to noon.
// The LL suffix keeps the product in 64 bits, as the last factor takes it to about 1.7e16.
constexpr int64_t kNoon20240315 = (19797LL * 86400 + 12 * 3600) * 10'000'000;

class DataBaseSyncTest : public ::testing::Test {
protected:
    // Loading what the first copy saved gives the second the same stamp, which later reads need to
    // be accepted. Creating the book may itself leave changes pending, so they are cleared last
    // and each test exports only what it adds.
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
        here.storage->pendingChanges.clear();
    }
    // The switch is static and outlives the fixture, so it is put back for tests that run later in
    // the same process.
    ~DataBaseSyncTest() override { User::useFastPasswordHashing(false); }

    // Goes straight to the storage, which notes the new entry as a pending change. The returned id
    // finds the same account in the other copy after a merge.
    static int64_t addAccount(DataBase& db, const std::string& name) {
        Account a;
        a.accountName = name;
        a.currencyId = 100000;
        return db.storage->addEntry(a);
    }
    // Uses up the pending changes, so a second call needs a new change in between or its
    // expectation fails.
    static std::string syncFile(DataBase& db) {
        std::ostringstream out;
        EXPECT_EQ(db.writeSyncFile(out), DbResult::Ok);
        return out.str();
    }
    static DbResult read(DataBase& db, const std::string& file) {
        std::istringstream in(file);
        return db.readSyncFile(in);
    }

    // Declaration order matters: the clock must exist before the scope that installs it, and both
    // databases are built after that scope and destroyed before it ends.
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
    // The magic text fills bytes 0 to 6, the version bytes 7 to 10 and the stamp starts at byte
    // 11.
    EXPECT_EQ(getU32(file.data() + 7), 530u);
    EXPECT_EQ(getU64(file.data() + 11), here.stamp);
    std::ostringstream again;
    EXPECT_EQ(here.writeSyncFile(again), DbResult::NothingToExport);

    ASSERT_EQ(read(there, file), DbResult::Ok);
    ASSERT_TRUE(there.storage->getEntry(EntryType::kAccount, id));
    EXPECT_TRUE(there.storage->pendingChanges.empty());  // merged, not to be exported again
    const size_t versions = there.storage->versions.size();
    // Reading the same file twice must be harmless: versions already held are not stored again.
    EXPECT_EQ(read(there, file), DbResult::Ok);
    EXPECT_EQ(there.storage->versions.size(), versions);
}

TEST_F(DataBaseSyncTest, FilesThatDoNotBelongAreRefused) {
    addAccount(here, "Savings");
    const std::string file = syncFile(here);
    DataBase stranger(nullptr);
    std::istringstream empty;
    // The clock stands still by itself, so it is moved to keep the new database from being created
    // at the same instant as the fixture's.
    clock->advanceSeconds(5);
    stranger.open(empty, 0, "Administrator", "", "");
    const size_t before = stranger.storage->versions.size();
    EXPECT_EQ(read(stranger, file), DbResult::OtherDatabase);
    EXPECT_EQ(stranger.storage->versions.size(), before);

    std::string old = file;
    // 499 is 0x01F3, so the low byte becomes 0xF3 and the next 0x01. The two upper bytes are
    // already zero, since the version written is 530.
    old[7] = static_cast<char>(499 & 0xFF);
    old[8] = static_cast<char>(499 >> 8);
    EXPECT_EQ(read(there, old), DbResult::VersionTooOld);
    std::string magic = file;
    magic[6] = 'X';
    EXPECT_EQ(read(there, magic), DbResult::NotADatabase);
    // A zlib stream ends in a four-byte checksum. Losing three bytes leaves the packed data whole
    // but unconfirmed, and that must be enough to refuse it.
    EXPECT_EQ(read(there, file.substr(0, file.size() - 3)), DbResult::DamagedBody);
    EXPECT_EQ(there.accounts->List().size(), 1u);  // nothing of the damaged file got in
}

TEST_F(DataBaseSyncTest, AFailedWriteKeepsTheChangesForTheNextFile) {
    addAccount(here, "Savings");
    std::ostringstream broken;
    // A stream that is already bad makes the write fail without touching the disk.
    broken.setstate(std::ios::badbit);
    EXPECT_EQ(here.writeSyncFile(broken), DbResult::WriteFailed);
    EXPECT_FALSE(here.storage->pendingChanges.empty());
    ASSERT_EQ(read(there, syncFile(here)), DbResult::Ok);
    // The account every new book starts with, plus "Savings" from the second attempt.
    EXPECT_EQ(there.accounts->List().size(), 2u);
}

// A snapshot is an ordinary saved database, so it carries the whole book and does not depend on
// pending changes. It must still come from the same database.
TEST_F(DataBaseSyncTest, Snapshot) {
    addAccount(here, "Savings");
    std::ostringstream file;
    here.save(file);
    std::istringstream in(file.str());
    EXPECT_EQ(there.importSnapshot(in), DbResult::Ok);
    EXPECT_EQ(there.accounts->List().size(), 2u);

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
    // Differs from the 0 expected at the end, so a setting that leaked in would show.
    theirSettings.firstDayOfWeek = 6;
    other.settings->saveDBSettings(theirSettings);
    std::ostringstream file;
    other.save(file);

    std::istringstream wrong(file.str());
    EXPECT_EQ(here.importDatabase(wrong, "guess"), DbResult::InvalidPassword);
    EXPECT_EQ(here.accounts->List().size(), 1u);

    // The failed attempt has consumed its stream, so the retry reads from a new one.
    std::istringstream right(file.str());
    EXPECT_EQ(here.importDatabase(right, "open sesame"), DbResult::Ok);
    EXPECT_EQ(here.accounts->List().size(), 3u);  // both "Main" accounts and "Theirs"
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

// Every reader of files has a stream form and a path form; both give the same result, the same
// reason and the same books.
struct ReadForm {
    const char* what;
    std::function<DbResult(DataBase&, std::istream&)> stream;
    std::function<DbResult(DataBase&, const std::filesystem::path&)> path;
};

// Lambdas pick the overload by parameter type; a bare member name would be ambiguous between the
// two forms. Import passes an empty password because none of the files used here has one set.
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
    // The process id keeps test processes running at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("moxel-forms-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ostringstream base;
    // Saved before "Savings" is added, so the databases loaded from it lack that account and a
    // merge has something to bring in.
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
    // In order: a sync file, a whole book, another database's book, a book cut short and plain
    // text. Each form meets files it should take and files it should refuse.
    const std::string files[] = {change, book.str(), strangers.str(),
                                 book.str().substr(0, book.str().size() - 9), "not a file"};

    for (const ReadForm& form : kReadForms) {
        for (const std::string& file : files) {
            const auto path = dir / "file";
            // The temporary stream closes at the end of the statement, so the bytes are on file
            // before the path form opens it. Opening also truncates what the previous round left.
            std::ofstream(path, std::ios::binary) << file;
            // New databases for each pair, so no earlier read can affect the comparison.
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
            // Compares the serialized storages byte for byte, also after a refused read, where
            // both must be left alike.
            EXPECT_TRUE(streamBooks == pathBooks) << form.what;
        }
        const size_t versions = there.storage->versions.size();
        EXPECT_EQ(form.path(there, dir / "missing"), DbResult::CannotOpen) << form.what;
        // The reason must name the path that could not be opened.
        EXPECT_NE(there.lastStatus().reason().find("missing"), std::string::npos);
        EXPECT_EQ(there.storage->versions.size(), versions) << form.what;
    }
    std::filesystem::remove_all(dir);
}

TEST_F(DataBaseSyncTest, ASyncFileWrittenToAPathReadsBack) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("moxel-sync-path-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    addAccount(here, "Savings");
    // The parent directory does not exist, so the file cannot be created and the changes must stay
    // pending for the next write.
    EXPECT_EQ(here.writeSyncFile(dir / "missing" / "part"), DbResult::WriteFailed);
    EXPECT_FALSE(here.storage->pendingChanges.empty());
    ASSERT_EQ(here.writeSyncFile(dir / "part"), DbResult::Ok);
    EXPECT_TRUE(here.storage->pendingChanges.empty());
    EXPECT_EQ(here.writeSyncFile(dir / "again"), DbResult::NothingToExport);
    // With nothing to export, not even an empty file may be left behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "again"));
    ASSERT_EQ(there.readSyncFile(dir / "part"), DbResult::Ok);
    EXPECT_EQ(there.accounts->List().size(), 2u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace moxel
