// Replacing a file on disk: a unique temporary file that no planted link can redirect, the mode,
// owner and group of the file replaced, saves through symbolic links, and no leftovers on failure.

#include "format/AtomicFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "format/FileSizeLimit.h"

namespace moxel::format {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
    AtomicFileTest() {
        dir = fs::temp_directory_path() /
              ("moxel-atomic-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~AtomicFileTest() override { fs::remove_all(dir); }

    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static void put(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static struct stat statOf(const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st;
    }
    // The names in the folder; a save leaves nothing of its own behind.
    std::vector<std::string> names() const {
        std::vector<std::string> list;
        for (const auto& e : fs::directory_iterator(dir)) list.push_back(e.path().filename());
        std::sort(list.begin(), list.end());
        return list;
    }

    fs::path dir;
};

TEST_F(AtomicFileTest, APlantedLinkAtTheOldTemporaryNameIsNeitherFollowedNorInTheWay) {
    const fs::path book = dir / "books.mfd";
    const fs::path victim = dir / "victim";
    put(book, "old books");
    put(victim, "not yours");
    fs::create_symlink(victim, book.string() + ".tmp");

    ASSERT_TRUE(writeFileAtomically(book, "new books").ok());
    EXPECT_EQ(contents(victim), "not yours");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(book)));
    EXPECT_EQ(contents(book), "new books");
    EXPECT_EQ(names(), (std::vector<std::string>{"books.mfd", "books.mfd.tmp", "victim"}));
}

TEST_F(AtomicFileTest, AStaleTemporaryFileDoesNotBlockTheSave) {
    const fs::path book = dir / "books.mfd";
    put(book, "old books");
    fs::create_directory(book.string() + ".tmp");  // nobody can write over this one
    ASSERT_TRUE(writeFileAtomically(book, "new books").ok());
    EXPECT_EQ(contents(book), "new books");
}

TEST_F(AtomicFileTest, ANewFileIsPrivate) {
    const fs::path book = dir / "books.mfd";
    const mode_t old = ::umask(022);
    ASSERT_TRUE(writeFileAtomically(book, "new books").ok());
    ::umask(old);
    EXPECT_EQ(statOf(book).st_mode & 07777, 0600u);
}

TEST_F(AtomicFileTest, TheReplacedFileKeepsItsMode) {
    for (mode_t mode : {0600u, 0640u, 0664u, 0400u}) {
        const fs::path book = dir / "books.mfd";
        put(book, "old books");
        ASSERT_EQ(::chmod(book.c_str(), mode), 0);
        ASSERT_TRUE(writeFileAtomically(book, "new books").ok()) << std::oct << mode;
        EXPECT_EQ(statOf(book).st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(contents(book), "new books");
        fs::remove(book);
    }
}

TEST_F(AtomicFileTest, TheReplacedFileKeepsItsOwnerAndGroupWhereTheSaverMaySetThem) {
    if (::geteuid() != 0) GTEST_SKIP() << "only a privileged saver may keep another owner";
    const fs::path book = dir / "books.mfd";
    put(book, "old books");
    ASSERT_EQ(::chown(book.c_str(), 4321, 8765), 0);
    ASSERT_TRUE(writeFileAtomically(book, "new books").ok());
    const struct stat st = statOf(book);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
}

struct LinkCase {
    const char* what;
    bool relative;
    int chain;  // links in a row before the book
};

TEST_F(AtomicFileTest, SavingThroughALinkReplacesTheFileItNames) {
    for (const LinkCase& c :
         {LinkCase{"absolute link", false, 1}, LinkCase{"relative link", true, 1},
          LinkCase{"chain of links", true, 3}}) {
        fs::create_directories(dir / "real");
        const fs::path book = dir / "real" / "books.mfd";
        put(book, "old books");
        ASSERT_EQ(::chmod(book.c_str(), 0640), 0);
        fs::path target = book;
        fs::path link;
        for (int i = 0; i < c.chain; ++i) {
            link = dir / ("link" + std::to_string(i) + ".mfd");
            fs::create_symlink(c.relative ? fs::relative(target, dir) : target, link);
            target = link;
        }
        ASSERT_TRUE(writeFileAtomically(link, "new books").ok()) << c.what;
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << c.what;
        EXPECT_EQ(contents(book), "new books") << c.what;
        EXPECT_EQ(statOf(book).st_mode & 07777, 0640u) << c.what;
        EXPECT_EQ(fs::directory_iterator(dir / "real")->path().filename(), "books.mfd") << c.what;
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
}

TEST_F(AtomicFileTest, ALinkThatNamesNoFileYetGetsTheFileCreated) {
    const fs::path link = dir / "books.mfd";
    fs::create_symlink("real.mfd", link);
    ASSERT_TRUE(writeFileAtomically(link, "new books").ok());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(contents(dir / "real.mfd"), "new books");
}

TEST_F(AtomicFileTest, ALoopOfLinksFails) {
    fs::create_symlink("b.mfd", dir / "a.mfd");
    fs::create_symlink("a.mfd", dir / "b.mfd");
    EXPECT_FALSE(writeFileAtomically(dir / "a.mfd", "new books").ok());
    EXPECT_EQ(names(), (std::vector<std::string>{"a.mfd", "b.mfd"}));
}

// A write that fails part-way (here: the file size limit) leaves the old file and no temporary.
TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    const fs::path book = dir / "books.mfd";
    put(book, "old books");
    bool written = false;
    {
        test::FileSizeLimit full(4);
        written = writeFileAtomically(book, "new books, too long for the limit").ok();
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(contents(book), "old books");
    EXPECT_EQ(names(), std::vector<std::string>{"books.mfd"});
}

TEST_F(AtomicFileTest, AFolderThatDoesNotExistFails) {
    EXPECT_FALSE(writeFileAtomically(dir / "missing" / "books.mfd", "new books").ok());
    EXPECT_TRUE(names().empty());
}

// Each failure carries the system's error number as data, for the window that tells a full disk
// from a file it may not write; a save that succeeds carries none.
TEST_F(AtomicFileTest, AFailureCarriesTheSystemsErrorNumber) {
    fs::create_symlink("b.mfd", dir / "a.mfd");
    fs::create_symlink("a.mfd", dir / "b.mfd");
    struct Case {
        const char* what;
        fs::path path;
        size_t sizeLimit;  // 0: none
        int error;
    };
    for (const Case& c : {Case{"written whole", dir / "books.mfd", 0, 0},
                          Case{"disk full", dir / "books.mfd", 4, EFBIG},
                          Case{"no folder", dir / "missing" / "books.mfd", 0, ENOENT},
                          Case{"loop of links", dir / "a.mfd", 0, ELOOP}}) {
        SCOPED_TRACE(c.what);
        std::optional<test::FileSizeLimit> limit;
        if (c.sizeLimit) limit.emplace(c.sizeLimit);
        AtomicFile file;
        Status status = file.open(c.path);
        if (status.ok()) {
            file.stream() << "new books, longer than the smallest disk";
            status = file.commit();
        }
        EXPECT_EQ(status.ok(), c.error == 0) << status.toString();
        EXPECT_EQ(file.systemError(), c.error);
        limit.reset();
        bool taken = false;
        int error = -1;
        fs::remove(dir / "books.mfd");
        if (c.sizeLimit) limit.emplace(c.sizeLimit);
        writeNewFileAtomically(c.path, "new books, longer than the smallest disk", taken, &error);
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace moxel::format
