// A synchronisation's page read as it arrives: the parts kept as they came, a full copy
// on disk beside its place until it is placed, nothing left behind by a page that was not taken.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <random>

#include "SyncPageStream.h"
#include "format/SyncRecords.h"

namespace {

using MoxelCloud::SyncPageStream;
using moxel::format::SyncRecord;

std::string bytesOf(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>(random());
    return text;
}

// The page in pieces of `piece` bytes; false when the stream refused one.
bool feed(SyncPageStream& stream, const std::string& page, size_t piece) {
    for (size_t at = 0; at < page.size(); at += piece) {
        if (!stream.take(page.data() + at, std::min(piece, page.size() - at)))
            return false;
    }
    return true;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

TEST(SyncPageStreamTest, AFullCopyGoesToDiskAndThePartsStayAsTheyCame) {
    const std::string copy = bytesOf(300000, 1);
    const std::vector<SyncRecord> parts{
        {5, bytesOf(1000, 2)}, {9, bytesOf(70000, 3)}, {12, std::string()}};
    std::string page;
    SyncRecord{0, copy}.appendTo(page);
    for (const SyncRecord& part : parts) part.appendTo(page);

    for (const size_t piece : {size_t{1}, size_t{7}, size_t{16}, size_t{4096}, page.size()}) {
        QTemporaryDir dir;
        const QString main = dir.filePath("main");
        SyncPageStream stream(main);
        ASSERT_TRUE(feed(stream, page, piece)) << piece;
        EXPECT_TRUE(stream.whole());
        ASSERT_TRUE(stream.hasMain());
        EXPECT_EQ(stream.mainHead(), copy.substr(0, SyncPageStream::kHeadBytes));
        EXPECT_EQ(stream.records(), 4u);
        EXPECT_EQ(stream.bytes(), page.size());
        const std::vector<SyncPageStream::Part> kept = stream.takeParts();
        ASSERT_EQ(kept.size(), parts.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].stamp, parts[i].stamp);
            EXPECT_EQ(kept[i].bytes.toStdString(), parts[i].content) << piece;
        }
        // Not in its place until placed.
        EXPECT_FALSE(QFile::exists(main));
        ASSERT_TRUE(stream.placeMain());
        EXPECT_EQ(fileBytes(main).toStdString(), copy) << piece;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"main"});
    }
}

TEST(SyncPageStreamTest, APageNotTakenOrCutLeavesNoFileBehind) {
    std::string page;
    SyncRecord{0, bytesOf(200000, 4)}.appendTo(page);
    SyncRecord{3, bytesOf(100, 5)}.appendTo(page);
    struct Case {
        const char* what;
        size_t length;  // of the page that arrives
        bool whole;
        bool main;
    };
    const Case cases[] = {
        {"whole but not placed", page.size(), true, true},
        {"cut in the copy", 100000, false, false},
        {"cut in a part's header", 200000 + 16 + 8, false, true},
        {"cut in a part", page.size() - 1, false, true},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        {
            SyncPageStream stream(dir.filePath("main"));
            ASSERT_TRUE(feed(stream, page.substr(0, c.length), 4096)) << c.what;
            EXPECT_EQ(stream.whole(), c.whole) << c.what;
            EXPECT_EQ(stream.hasMain(), c.main) << c.what;
        }
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << c.what;
    }
    // A copy that cannot be written is refused at its first bytes.
    SyncPageStream nowhere("/nonexistent-folder/main");
    EXPECT_FALSE(feed(nowhere, page, 4096));
}

}  // namespace
