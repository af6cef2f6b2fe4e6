// What waits to be sent when the program opens a book goes at once, and the window shows that
// changes wait for as long as any do.

#include <QDir>
#include <QRegularExpression>

#include "CloudFixture.h"

namespace {

// A server that holds each long poll longer than any test waits.
class SyncAtStartTest : public CloudFixture {
  protected:
    SyncAtStartTest() : CloudFixture({"--hold-ms", "30000"}) {}

};

// Changes made while the server was away, left waiting in the upload folder when the program
// ended, go at once when the book opens again, not after the first long poll's answer.
TEST_F(SyncAtStartTest, ChangesWaitingWhenTheBookOpensGoAtOnce) {
    a = newBook("a/Books.mfd");
    link(*a);
    ASSERT_TRUE(uploadsDone(*a));
    server.stop();
    addCategory(*a, "Rent");
    addCategory(*a, "Fuel");
    idle();
    ASSERT_EQ(QDir(a->GetUploadFolder()).entryList(QDir::Files).size(), 2);
    ASSERT_EQ(a->Save(), moxel::DbResult::Ok);
    a.reset();
    documents.clear();
    idle();
    server.restart();

    // Opened again, as the window opens it and starts its long poll.
    a = open("a/Books.mfd");
    MoxelCloud::StartLongPoll(a);
    EXPECT_TRUE(waitUntil(
        [&] { return QDir(a->GetUploadFolder()).entryList(QDir::Files).isEmpty(); }, 8000));
    const auto listed = server.tool({"list-parts", "ann"});
    const auto parts = QRegularExpression("\tparts ([0-9]+)\t").match(listed.out);
    ASSERT_TRUE(parts.hasMatch()) << listed.out.toStdString();
    EXPECT_GE(parts.captured(1).toInt(), 3) << listed.out.toStdString();
}

}  // namespace
