// Replacing a file on disk: a unique temporary file that no planted link can redirect, the mode,
// owner and group of the file replaced, saves through symbolic links, no leftovers on failure, and
// what killed writes left removed by the next one, never what a write under way holds.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "format/AtomicFile.h"
#include "format/FileSizeLimit.h"
#include "format/TemporaryFile.h"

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

// A write of a file in another process, held after its first bytes until it is told to put the
// file in place, or killed as a save can be.
class WriterProcess {
  public:
    WriterProcess(const fs::path& path, const std::string& text) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            AtomicFile file;
            const bool opened = file.open(path).ok();
            file.stream() << text << std::flush;
            const char started = opened ? 1 : 0;
            char go = 0;
            if (::write(up[1], &started, 1) != 1 || ::read(down[0], &go, 1) != 1)
                std::_Exit(2);
            std::_Exit(file.commit().ok() ? 0 : 1);
        }
        ::close(up[1]);
        ::close(down[0]);
        go_ = down[1];
        char started = 0;
        started_ = ::read(up[0], &started, 1) == 1 && started == 1;
        ::close(up[0]);
    }
    ~WriterProcess() { kill(); }
    bool started() const { return started_; }
    // Lets the write go on; whether it put its file in place.
    bool commit() {
        const char go = 1;
        if (::write(go_, &go, 1) != 1)
            return false;
        return waited() == 0;
    }
    void kill() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        waited();
    }

  private:
    int waited() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        ::close(go_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t pid_ = -1;
    int go_ = -1;
    bool started_ = false;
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

// A save killed part-way leaves its temporary file, as large as it got; the next write of the
// same file removes what such saves left, whoever made them.
TEST_F(AtomicFileTest, WhatKilledWritesLeftIsRemovedByTheNextWrite) {
    const fs::path book = dir / "books.mfd";
    put(book, "old books");
    {
        // Under way at once: each leaves its file to the others while it runs.
        std::vector<std::unique_ptr<WriterProcess>> killed;
        for (int i = 0; i < 3; ++i) {
            killed.push_back(std::make_unique<WriterProcess>(book, "half of the new books"));
            ASSERT_TRUE(killed.back()->started());
        }
        for (auto& writer : killed) writer->kill();
    }
    put(dir / "books.mfd.0123456789ab.tmp", "left by a save of this process");
    ASSERT_EQ(names().size(), 5u);

    AtomicFile file;
    ASSERT_TRUE(file.open(book).ok());
    EXPECT_EQ(file.leftoversRemoved(), 4);
    file.stream() << "new books";
    ASSERT_TRUE(file.commit().ok());
    EXPECT_EQ(names(), std::vector<std::string>{"books.mfd"});
    EXPECT_EQ(contents(book), "new books");
}

// The temporary file of a write under way, in this process or another, is never taken for a
// leftover: that write puts its file in place as if nothing had happened.
TEST_F(AtomicFileTest, TheTemporaryFileOfAWriteUnderWayIsLeftToIt) {
    const fs::path book = dir / "books.mfd";
    put(book, "old books");
    {
        AtomicFile held;
        ASSERT_TRUE(held.open(book).ok());
        held.stream() << "books of the first window" << std::flush;
        ASSERT_TRUE(writeFileAtomically(book, "books of the second window").ok());
        EXPECT_EQ(names().size(), 2u);
        ASSERT_TRUE(held.commit().ok());
        EXPECT_EQ(contents(book), "books of the first window");
    }
    WriterProcess other(book, "books of another process");
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(writeFileAtomically(book, "books of this process").ok());
    EXPECT_EQ(names().size(), 2u);
    EXPECT_TRUE(other.commit());
    EXPECT_EQ(contents(book), "books of another process");
    EXPECT_EQ(names(), std::vector<std::string>{"books.mfd"});
}

// Writers of one file in several threads at once: however their writes and their looks for
// leftovers interleave, every write puts its file in place and none is left behind.
class ParallelAtomicFileTest : public AtomicFileTest {};

TEST_F(ParallelAtomicFileTest, WritersOfOneFileAtOnceNeverTakeEachOthersFiles) {
    const fs::path book = dir / "books.mfd";
    constexpr int kWriters = 3;
    constexpr int kWrites = 20;
    std::vector<int> failures(kWriters, 0);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < kWrites; ++i)
                failures[w] +=
                    writeFileAtomically(book, "writer " + std::to_string(w)).ok() ? 0 : 1;
        });
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(failures, std::vector<int>(kWriters, 0));
    EXPECT_EQ(names(), std::vector<std::string>{"books.mfd"});
}

// Only the file's own temporary names are looked at, and of those only regular files of this
// user; a link is neither followed nor removed.
TEST_F(AtomicFileTest, OnlyTheFilesOwnTemporaryFilesAreRemoved) {
    const fs::path book = dir / "books.mfd";
    put(book, "old books");
    put(dir / "victim", "not yours");
    const std::vector<std::string> others = {
        "books.mfd.0123456789AB.tmp",  "books.mfd.0123456789a.tmp",
        "books.mfd.0123456789abc.tmp", "books.mfd.0123456789ab.TMP",
        "books.mfd.0123456789ab.tmp~", "books.mfd.01234567-9ab.tmp",
        "xbooks.mfd.0123456789ab.tmp", "other.mfd.0123456789ab.tmp",
        "books.mfd0123456789ab.tmp",   "books.mfd.0123456789ab.tmp.bak",
    };
    for (const std::string& name : others) put(dir / name, "someone else's");
    fs::create_symlink("victim", dir / "books.mfd.00000000000a.tmp");
    fs::create_directory(dir / "books.mfd.00000000000b.tmp");
    ASSERT_EQ(::mkfifo((dir / "books.mfd.00000000000c.tmp").c_str(), 0600), 0);
    if (::geteuid() == 0) {
        put(dir / "books.mfd.00000000000d.tmp", "another user's");
        ASSERT_EQ(::chown((dir / "books.mfd.00000000000d.tmp").c_str(), 4321, 4321), 0);
    }
    put(dir / "books.mfd.00000000000e.tmp", "left by a killed save");
    const std::vector<std::string> before = names();

    ASSERT_TRUE(writeFileAtomically(book, "new books").ok());
    std::vector<std::string> kept = before;
    kept.erase(std::find(kept.begin(), kept.end(), "books.mfd.00000000000e.tmp"));
    EXPECT_EQ(names(), kept);
    EXPECT_EQ(contents(dir / "victim"), "not yours");
    for (const std::string& name : others)
        EXPECT_EQ(contents(dir / name), "someone else's") << name;
    EXPECT_TRUE(isTemporaryOf("books.mfd.00000000000e.tmp", "books.mfd"));
    EXPECT_FALSE(isTemporaryOf(".0123456789ab.tmp", ""));
}

// A new name has no leftovers: its write does not look for them.
TEST_F(AtomicFileTest, AWriteOfANewNameLeavesTheOthersAlone) {
    put(dir / "part.0123456789ab.tmp", "left by a killed write");
    bool taken = true;
    ASSERT_TRUE(writeNewFileAtomically(dir / "part", "a part", taken).ok());
    EXPECT_FALSE(taken);
    EXPECT_EQ(names(), (std::vector<std::string>{"part", "part.0123456789ab.tmp"}));
}

}  // namespace
}  // namespace moxel::format
