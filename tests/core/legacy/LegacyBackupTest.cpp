/*
 * Writes books of the older format into a temporary directory, takes them through DataBase or
 * hands them straight to keepLegacyOriginal, and checks which files exist afterwards. The order
 * under test is to load, keep a byte-for-byte copy of the old file, and only then replace it; if
 * the copy cannot be made, the old file must stay as it was. The checks compare exact file
 * contents and count the directory's entries, so a stray file fails a test as surely as a
 * superfluous backup.
 */
#include "format/LegacyBackup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "base/Clock.h"
#include "book/DataBase.h"
#include "format/LegacyFileWriter.h"
#include "store/User.h"

namespace moxel {
namespace {

namespace fs = std::filesystem;
using namespace format;

class LegacyBackupTest : public ::testing::Test {
  protected:
    LegacyBackupTest() : scoped(std::make_shared<FixedClock>(19797LL * 86400 * 10'000'000)) {
        // mkdtemp fills in the XXXXXX inside the string it is given, so pattern has to be a
        // writable local. Each test gets a new directory, which lets filesInDir be compared with
        // exact counts.
        std::string pattern = (fs::temp_directory_path() / "moxel-legacy-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        path = (dir / "books.mfd").string();
    }
    ~LegacyBackupTest() override { fs::remove_all(dir); }

    static std::string oldBooks() { return legacyBookWithAccount("Wallet"); }
    static void write(const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before a load reads it. An existing file is truncated.
        std::ofstream(name, std::ios::binary) << bytes;
    }
    static std::string contents(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    size_t filesInDir() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {}));
    }

    ScopedClock scoped;
    fs::path dir;
    std::string path;
};

TEST_F(LegacyBackupTest, TheOriginalIsKeptBeforeTheFirstSave) {
    const std::string original = oldBooks();
    write(path, original);
    DataBase db(nullptr);
    ASSERT_EQ(db.load(path), DbResult::Ok);
    ASSERT_EQ(db.save(path), DbResult::Ok);
    EXPECT_EQ(contents(path + ".v440.bak"), original);

    DataBase back(nullptr);
    ASSERT_EQ(back.load(path), DbResult::Ok);  // now a file of the current format
    ASSERT_EQ(back.accounts->list().size(), 1u);
    EXPECT_EQ(back.accounts->list()[0]->accountName, "Wallet");
    ASSERT_EQ(back.save(path), DbResult::Ok);
    EXPECT_EQ(filesInDir(), 2u);  // no second backup of a file that is no longer old
    EXPECT_EQ(contents(path + ".v440.bak"), original);
}

TEST_F(LegacyBackupTest, AnExistingBackupIsNeverOverwritten) {
    write(path + ".v440.bak", "an earlier original");
    write(path + ".v440-2.bak", "and another");
    const std::string original = oldBooks();
    write(path, original);
    DataBase db(nullptr);
    ASSERT_EQ(db.load(path), DbResult::Ok);
    ASSERT_EQ(db.save(path), DbResult::Ok);
    EXPECT_EQ(contents(path + ".v440.bak"), "an earlier original");
    EXPECT_EQ(contents(path + ".v440-2.bak"), "and another");
    EXPECT_EQ(contents(path + ".v440-3.bak"), original);
}

TEST_F(LegacyBackupTest, ABackupThatCannotBeMadeStopsTheSave) {
    // The backup name is one component too long for the file system; the file's own is not.
    // (Built by append: GCC 12 warns falsely on a long temporary string + literal.)
    const std::string longName = std::string(248, 'b').append(".mfd");
    // The name has 248 + 4 = 252 characters, within the usual limit of 255; the 9 of .v440.bak
    // would make it 261.
    const std::string longPath = (dir / longName).string();
    const std::string original = oldBooks();
    write(longPath, original);
    DataBase db(nullptr);
    ASSERT_EQ(db.load(longPath), DbResult::Ok);
    EXPECT_EQ(db.save(longPath), DbResult::BackupFailed);
    EXPECT_NE(db.lastStatus().reason().find(".v440.bak"), std::string::npos)
        << db.lastStatus().toString();
    EXPECT_EQ(contents(longPath), original);
    EXPECT_EQ(filesInDir(), 1u);
}

TEST_F(LegacyBackupTest, ADamagedOldFileIsRefusedAndLeftAsItIs) {
    const std::string good = oldBooks();
    // The empty file has nothing to be recognised by, while the other two keep the start of the
    // old format and fail in the body. substr stops at the string's end, so 700 is a cut only
    // while the book is longer than that.
    for (size_t cut : {size_t{0}, size_t{700}, good.size() - 1}) {
        const std::string damaged = good.substr(0, cut);
        write(path, damaged);
        DataBase db(nullptr);
        if (cut == 0) {
            EXPECT_EQ(db.load(path), DbResult::NotADatabase);
        } else {
            EXPECT_EQ(db.load(path), DbResult::DamagedBody) << cut;
        }
        EXPECT_FALSE(db.isOpen);
        EXPECT_TRUE(db.storage->entries().empty());
        EXPECT_EQ(contents(path), damaged);
        EXPECT_EQ(filesInDir(), 1u);
    }
}

TEST_F(LegacyBackupTest, OnlyFilesOfTheOlderFormatAreBackedUp) {
    EXPECT_TRUE(keepLegacyOriginal(path).ok());  // no file yet
    DataBase db(nullptr);
    std::istringstream none;
    // Opening an empty stream of size 0 gives new books, so the save writes the current format,
    // which needs no backup.
    ASSERT_EQ(db.open(none, 0, "Administrator", "1", "2"), DbResult::Ok);
    ASSERT_EQ(db.save(path), DbResult::Ok);
    EXPECT_TRUE(keepLegacyOriginal(path).ok());
    write(dir / "notes.txt", "Moxel DBE");
    EXPECT_TRUE(keepLegacyOriginal((dir / "notes.txt").string()).ok());
    EXPECT_EQ(filesInDir(), 2u);
}

TEST_F(LegacyBackupTest, ALinkedFileIsBackedUpBesideTheFileItNames) {
    fs::create_directory(dir / "real");
    const std::string target = (dir / "real" / "books.mfd").string();
    write(target, oldBooks());
    fs::create_symlink(target, path);
    EXPECT_TRUE(keepLegacyOriginal(path).ok());
    // The copy belongs to the link's target: its name is built from the resolved path, not from
    // the one passed in.
    EXPECT_TRUE(fs::exists(target + ".v440.bak"));
    EXPECT_FALSE(fs::exists(path + ".v440.bak"));
    // The first backup has no number in its name; the numbers start with the second, at -2.
    EXPECT_EQ(legacyBackupName("a.mfd", 1), "a.mfd.v440.bak");
    EXPECT_EQ(legacyBackupName("a.mfd", 7), "a.mfd.v440-7.bak");
}

}  // namespace
}  // namespace moxel
