// What a book's computers do when the server refuses its changes: a book in use never fills, a
// refusal is shown with what to do, and the changes go again once the server takes them.

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <random>

#include "CloudFixture.h"

namespace {

class SyncRefusalTest : public CloudFixture {
  protected:
    explicit SyncRefusalTest(QStringList serverArgs = {"--hold-ms", "800"})
        : CloudFixture(std::move(serverArgs)) {}

    static bool waiting(TDocument& document) {
        return !QDir(document.GetUploadFolder()).entryList(QDir::Files).isEmpty();
    }
};

// A server that holds at most six parts of a book.
class FullBookTest : public SyncRefusalTest {
  protected:
    FullBookTest() : SyncRefusalTest({"--hold-ms", "800", "--max-parts", "6"}) {}
};

// Many more changes than the server holds parts of, made while the book synchronises by itself,
// all leave the first computer and all reach the second.
TEST_F(FullBookTest, ABookInUseNeverFills) {
    twoComputers();
    use(first);
    MoxelCloud::StartLongPoll(a);
    std::vector<int64_t> made;
    for (int i = 0; i < 16; ++i) {
        made.push_back(addCategory(*a, "Category " + std::to_string(i)));
        ASSERT_TRUE(uploadsDone(*a)) << i;
    }
    EXPECT_TRUE(MoxelCloud::SyncStateText(*a).isEmpty())
        << MoxelCloud::SyncStateText(*a).toStdString();
    const auto listed = server.tool({"list-parts", "ann"});
    const auto parts = QRegularExpression("\tparts ([0-9]+)\t").match(listed.out);
    ASSERT_TRUE(parts.hasMatch()) << listed.out.toStdString();
    EXPECT_LE(parts.captured(1).toInt(), 6) << listed.out.toStdString();

    use(second);
    ASSERT_EQ(syncNow(b).status, 200u);
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(nameOf(*b, made[i]), "Category " + std::to_string(i));
}

// A refusal is shown in the window, with what to do, while the changes wait; they go with the
// next upload the server takes, and the window no longer shows it. A server that is busy names
// when to ask again, and the changes go then by themselves.
TEST_F(SyncRefusalTest, ARefusalIsShownAndTheChangesGoLater) {
    a = newBook("a/Books.mfd");
    link(*a);
    ASSERT_TRUE(uploadsDone(*a));
    struct Case {
        int status;
        int retryAfter;
        const char* shown;
        bool newChange;  // whether a new change sends them, or they go by themselves
    };
    const Case cases[] = {
        {413, 0, "holds as much as the server takes", true},
        {401, 0, "account or its password", true},
        {429, 1, "is busy", false},
    };
    for (const Case& c : cases) {
        server.fault("/upload", "status", c.status, 0, 1, c.retryAfter);
        addCategory(*a, "Food " + std::to_string(c.status));
        ASSERT_TRUE(waitUntil([&] { return MoxelCloud::SyncStateText(*a).contains(c.shown); }))
            << c.status << " " << MoxelCloud::SyncStateText(*a).toStdString();
        EXPECT_TRUE(MoxelCloud::SyncStateText(*a).contains("keeps its changes"));
        EXPECT_TRUE(waiting(*a)) << c.status;
        if (c.newChange)
            addCategory(*a, "Rent " + std::to_string(c.status));
        EXPECT_TRUE(uploadsDone(*a)) << c.status;
        EXPECT_TRUE(waitUntil([&] { return MoxelCloud::SyncStateText(*a).isEmpty(); })) << c.status;
    }
}

// A server that holds at most 12 KB of a book: a dozen changes of about 1 KB each.
class FullByBytesTest : public SyncRefusalTest {
  protected:
    FullByBytesTest() : SyncRefusalTest({"--hold-ms", "800", "--max-book", "12K"}) {}
};

// A book full by its bytes heals by itself as one full by its parts does: the server asks for a
// full copy before the book is full, and the copy its computer writes while the long poll runs
// says what it holds, so that the parts it holds go. Every change reaches the other computer.
TEST_F(FullByBytesTest, ABookFullByBytesHealsByItself) {
    twoComputers();
    use(first);
    const int64_t id = addCategory(*a, "Notes");
    ASSERT_TRUE(uploadsDone(*a));
    MoxelCloud::StartLongPoll(a);
    // Each name is a kilobyte of its own part, while the full copy grows by a few bytes.
    std::mt19937 random(9);
    std::string common;
    for (int i = 0; i < 1000; ++i) common += static_cast<char>('a' + random() % 26);
    for (int i = 0; i < 20; ++i) {
        rename(*a, id, common + std::to_string(i));
        ASSERT_TRUE(uploadsDone(*a)) << i << " " << MoxelCloud::SyncStateText(*a).toStdString();
    }
    EXPECT_TRUE(MoxelCloud::SyncStateText(*a).isEmpty())
        << MoxelCloud::SyncStateText(*a).toStdString();
    const auto listed = server.tool({"list-parts", "ann"});
    const auto bytes = QRegularExpression("\tbytes ([0-9]+)\n").match(listed.out);
    ASSERT_TRUE(bytes.hasMatch()) << listed.out.toStdString();
    EXPECT_LE(bytes.captured(1).toInt(), 12 * 1024) << listed.out.toStdString();

    use(second);
    ASSERT_EQ(syncNow(b).status, 200u);
    EXPECT_EQ(nameOf(*b, id), common + "19");
}

// A server that takes no part of over 2 KB.
class PartTooLargeTest : public SyncRefusalTest {
  protected:
    PartTooLargeTest() : SyncRefusalTest({"--hold-ms", "300", "--max-part", "2K"}) {}

    int refusalsLogged() { return static_cast<int>(server.log().count("refused a part of")); }
};

// Changes the server refuses are sent again less often the longer it refuses them: not at every
// answer of the long poll, but after 10 s, then 20 s, and so on.
TEST_F(PartTooLargeTest, RefusedChangesAreSentLessOften) {
    a = newBook("a/Books.mfd");
    link(*a);
    ASSERT_TRUE(uploadsDone(*a));
    MoxelCloud::StartLongPoll(a);
    std::mt19937 random(4);
    std::string name;
    for (int i = 0; i < 6000; ++i) name += static_cast<char>('a' + random() % 26);
    addCategory(*a, name);
    ASSERT_TRUE(waitUntil([&] { return refusalsLogged() >= 1; }));
    ASSERT_TRUE(waitUntil(
        [&] { return MoxelCloud::SyncStateText(*a).contains("refused the latest changes"); }));
    // A dozen answers of the long poll go by.
    QElapsedTimer waited;
    waited.start();
    waitUntil([&] { return waited.elapsed() > 4000; }, 5000);
    EXPECT_EQ(refusalsLogged(), 1) << server.log().toStdString();
    EXPECT_TRUE(waiting(*a));
}

}  // namespace
