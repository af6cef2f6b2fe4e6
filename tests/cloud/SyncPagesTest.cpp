// The client against a server that answers in pages, takes only so many parts in one upload and
// asks it to come back later.

#include <QElapsedTimer>
#include <QFile>

#include "CloudFixture.h"
#include "format/SyncRecords.h"
#include "services/MainCopyWriter.h"

namespace {

class SyncPagesTest : public CloudFixture {
  protected:
    SyncPagesTest()
        : CloudFixture({"--hold-ms", "800", "--page-parts", "2", "--max-upload-parts", "1000"}) {}
};

// One synchronisation brings every page of the answer, and the next goes on from where the last
// page ended.
TEST_F(SyncPagesTest, OneSynchronisationBringsEveryPage) {
    ASSERT_NO_FATAL_FAILURE(twoComputers());
    std::vector<int64_t> made;
    for (const char* name : {"Rent", "Fuel", "Food", "Books", "Bills"}) {
        made.push_back(addCategory(*b, name));
        ASSERT_TRUE(uploadsDone(*b));  // a part each
    }

    use(first);
    const Outcome outcome = syncNow(a);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.status, 200u);
    for (const int64_t id : made) EXPECT_FALSE(nameOf(*a, id).empty()) << id;
    const QString reached = timeStamp(*a);

    use(second);
    const int64_t more = addCategory(*b, "More");
    ASSERT_TRUE(uploadsDone(*b));
    use(first);
    EXPECT_EQ(syncNow(a).status, 200u);
    EXPECT_EQ(nameOf(*a, more), "More");
    EXPECT_GT(timeStamp(*a).toLongLong(), reached.toLongLong());
}

// More parts waiting than the server takes in one upload (a long time away from it) go in
// several uploads, and every one arrives.
TEST_F(SyncPagesTest, ManyWaitingPartsGoInSeveralUploads) {
    a = newBook("a/Books.mfd");
    link(*a);
    ASSERT_TRUE(uploadsDone(*a));
    const QString prefix =
        a->GetUploadFolder() + QString::number(static_cast<int64_t>(a->stamp)) + u'.';
    for (int stamp = 1; stamp <= 2500; ++stamp) {
        QFile part(prefix + QString::number(stamp));
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write("part " + QByteArray::number(stamp));
    }
    MoxelCloud::StartUpload(*a);
    ASSERT_TRUE(uploadsDone(*a));

    const auto listed = server.tool({"list-parts", account.name});
    EXPECT_EQ(listed.code, 0);
    for (const char* held : {"\n  1\t", "\n  1000\t", "\n  1001\t", "\n  2500\t"})
        EXPECT_TRUE(listed.out.contains(QString::fromLatin1(held))) << held;
}

// A server that asks the long poll to come back later (429 with the seconds to wait) is asked
// again once that time has passed, by the client itself; meanwhile the book says it is not in
// step.
TEST_F(SyncPagesTest, LongPollComesBackAfterTheTimeTheServerNames) {
    a = newBook("a/Books.mfd");
    link(*a);
    ASSERT_TRUE(uploadsDone(*a));
    ASSERT_EQ(syncNow(a).status, 200u);
    server.fault("/sync", "status", 429, 0, 1, 2);
    MoxelCloud::StartLongPoll(a);
    ASSERT_TRUE(waitUntil([] { return !MoxelCloud::LongPollRunning(); }));
    QElapsedTimer waited;
    waited.start();
    EXPECT_TRUE(MoxelCloud::Unreachable(*a));
    ASSERT_TRUE(waitUntil([] { return MoxelCloud::LongPollRunning(); }, 10000));
    EXPECT_GE(waited.elapsed(), 1500);
    EXPECT_TRUE(waitUntil([&] { return !MoxelCloud::Unreachable(*a); }, 5000));
}

}  // namespace

namespace {

// A server whose pages are smaller than a book's full copy.
class SmallPagesTest : public CloudFixture {
  protected:
    SmallPagesTest() : CloudFixture({"--hold-ms", "800", "--page-size", "2K"}) {}
};

// A full copy larger than a page comes in pieces and is put together: a computer's first
// synchronisation brings it whole, and the changes after it; cut on its way, it leaves nothing
// and comes whole next time.
TEST_F(SmallPagesTest, AFullCopyLargerThanAPageComesInPiecesAndWhole) {
    ASSERT_NO_FATAL_FAILURE(twoComputers());
    QFile book(home.path("a/Books.mfd"));
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    const QByteArray copy = book.readAll();
    ASSERT_GT(copy.size(), 3 * 2048);
    std::string record;
    moxel::format::SyncRecord{0, copy.toStdString()}.appendTo(record);
    ASSERT_EQ(kit::Https::post(server.host(), "upload",
                               "account: ann\ntoken: " + token +
                                   "\ndatabase_id: " + QString::number(b->stamp),
                               QByteArray::fromStdString(record), kit::TimestampHeader::kIgnored,
                               server.options())
                  .status,
              200u);
    use(first);
    const int64_t rent = addCategory(*a, "Rent");
    ASSERT_TRUE(uploadsDone(*a));

    use(second);
    // The whole copy the book's own changes wrote for the folder is in place.
    b->MainCopy()->wait();
    const QDir folder(b->GetSyncFolder());
    const QStringList before = folder.entryList(QDir::Files | QDir::Hidden);
    server.fault("/sync", "cut", 500, 0, 1);
    EXPECT_EQ(syncNow(b, 1).result, kit::HttpsResult::kConnectionAborted);
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), before);
    // Cut after its first piece came: what came of it is dropped.
    server.fault("/sync", "cut", 500, 0, 1, 0, 1);
    syncNow(b, 1);
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), before);

    EXPECT_EQ(syncNow(b).status, 200u);
    QFile main(b->GetSyncFolder() + "main");
    ASSERT_TRUE(main.open(QIODevice::ReadOnly));
    EXPECT_EQ(main.readAll(), copy);
    EXPECT_EQ(nameOf(*b, rent), "Rent");
}

}  // namespace
