// Saving a book to its file: the body is read from the stored versions slice by slice and written
// into the new file as it is deflated, on one thread or several. The file must still be one
// ordinary zlib stream, load back to the same versions, and a save that fails part-way must
// leave the old file as it was.

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/Clock.h"
#include "book/DataBase.h"
#include "format/DatabaseFile.h"
#include "format/FileSizeLimit.h"
#include "format/Threaded.h"
#include "store/Storage.h"
#include "store/User.h"
#include "transactions/Transaction.h"

namespace moxel {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kNoon20240315 = (19797LL * 86400 + 12 * 3600) * 10'000'000;  // 2024-03-15

class ParallelSaveToFile : public ::testing::TestWithParam<bool> {
  protected:
    ParallelSaveToFile() : clock(std::make_shared<FixedClock>(kNoon20240315)), scoped(clock) {
        User::useFastPasswordHashing(true);
        dir = fs::temp_directory_path() /
              ("moxel-save-" + std::to_string(::getpid()) + "-" +
               std::to_string(GetParam() ? 1 : 0));
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = dir / "books.mfd";
    }
    ~ParallelSaveToFile() override {
        fs::remove_all(dir);
        User::useFastPasswordHashing(false);
    }

    format::Parallelism parallelism() const {
        return GetParam() ? test::threadedEverywhere(4) : test::serial();
    }
    // A book of a few thousand transactions: with the threaded settings, a body of more than
    // ten slices.
    std::unique_ptr<DataBase> book() const {
        auto db = std::make_unique<DataBase>(nullptr);
        db->parallelism = parallelism();
        std::istringstream empty;
        EXPECT_EQ(db->open(empty, 0, "Administrator", "Custom field #1", "Custom field #2"),
                  DbResult::Ok);
        db->storage->setParallelism(parallelism());
        for (int i = 0; i < 3000; ++i) {
            Transaction t;
            t.date = DayTime(19000 + i / 10, 0);
            t.description = "Payment " + std::to_string(i % 97);
            t.sourceAmount = t.destinationAmount = 1.25 * i;
            db->storage->addEntry(t);
        }
        return db;
    }
    static std::string body(const DataBase& db) {
        std::string bytes;
        db.storage->save(bytes);
        return bytes;
    }
    static std::string contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The body of a database file as plain zlib inflates it; fails unless the zlib stream ends
    // exactly at the end of the file.
    static std::string inflatedWithZlib(const std::string& file) {
        z_stream zs{};
        EXPECT_EQ(inflateInit(&zs), Z_OK);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data()) +
                                              format::FileHeader::kSize);
        zs.avail_in = static_cast<uInt>(file.size() - format::FileHeader::kSize);
        std::string out;
        char buffer[1 << 16];
        int result = Z_OK;
        while (result == Z_OK) {
            zs.next_out = reinterpret_cast<Bytef*>(buffer);
            zs.avail_out = sizeof buffer;
            result = inflate(&zs, Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - zs.avail_out);
        }
        EXPECT_EQ(result, Z_STREAM_END);
        EXPECT_EQ(zs.avail_in, 0u);
        inflateEnd(&zs);
        return out;
    }

    std::shared_ptr<FixedClock> clock;
    ScopedClock scoped;
    fs::path dir;
    fs::path path;
};

TEST_P(ParallelSaveToFile, TheFileInflatesWithPlainZlibAndLoadsBackToTheSameVersions) {
    auto db = book();
    ASSERT_EQ(db->save(path), DbResult::Ok);
    const std::string expected = body(*db);
    ASSERT_GT(expected.size(), 10 * test::threadedEverywhere().deflateSlice);
    EXPECT_TRUE(inflatedWithZlib(contents(path)) == expected);

    DataBase back(nullptr);
    back.parallelism = parallelism();
    ASSERT_EQ(back.load(path), DbResult::Ok);
    EXPECT_TRUE(body(back) == expected);
    // Saved again, its versions are written from the bytes they were read from.
    ASSERT_EQ(back.save(path), DbResult::Ok);
    EXPECT_TRUE(inflatedWithZlib(contents(path)) == expected);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_P(ParallelSaveToFile, ASaveThatFailsPartWayLeavesTheOldFile) {
    auto db = book();
    ASSERT_EQ(db->save(path), DbResult::Ok);
    const std::string old = contents(path);
    Transaction t;
    t.description = "one more";
    db->storage->addEntry(t);
    {
        test::FileSizeLimit full(old.size() / 2);  // the disk fills up half way
        EXPECT_EQ(db->save(path), DbResult::WriteFailed);
    }
    EXPECT_NE(db->lastStatus().reason().find("cannot write"), std::string::npos)
        << db->lastStatus().toString();
    EXPECT_TRUE(contents(path) == old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // The next save, with room, goes through.
    ASSERT_EQ(db->save(path), DbResult::Ok);
    EXPECT_TRUE(inflatedWithZlib(contents(path)) == body(*db));
}

INSTANTIATE_TEST_SUITE_P(Threads, ParallelSaveToFile, ::testing::Bool());

}  // namespace
}  // namespace moxel
