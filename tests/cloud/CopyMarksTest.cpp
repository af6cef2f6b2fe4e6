// What a full copy lets go on the sync server: only the parts that every computer of the book
// has received, so that a computer that is behind keeps every change whatever copy another
// token, or another computer on the same password, sends.

#include "ServerRequests.h"

namespace {

class CopyMarksTest : public ServerRequests {
  protected:
    // A synchronisation of the book from `since` by a computer: the stamps it brought, and where
    // it ended.
    struct Synced {
        std::set<uint64_t> stamps;
        QString reached;
    };
    static Synced syncAs(SyncServerProcess& server, const QString& token, const QString& computer,
                         const QString& since) {
        const kit::HttpsAnswer answer = sync(server, token, 7, since, "\nclient_id: " + computer);
        Synced out;
        out.reached = answer.timestamp.value_or(QString());
        for (const auto& record : moxel::format::decodeSyncRecords(answer.body.toStdString()).records)
            out.stamps.insert(record.stamp);
        return out;
    }
    // A full copy of junk that claims to hold everything up to `claim`.
    static uint32_t junkCopy(SyncServerProcess& server, const QString& token, const QString& claim) {
        return post(server, "/upload", headers(token, 7, "\nmain_timestamp: " + claim),
                    QByteArray::fromStdString(records({{0, 500}})))
            .status;
    }
    static size_t partsHeld(SyncServerProcess& server) {
        const auto listed = server.tool({"list-parts", "ann"});
        const qsizetype at = listed.out.indexOf("\tparts ");
        return at < 0 ? 0 : listed.out.mid(at + 7).section('\t', 0, 0).toULong();
    }
};

TEST_F(CopyMarksTest, ACopyLetsGoOnlyWhatEveryComputerReceived) {
    SyncServerProcess server;
    // The computers of the book share the password of a server of one's own; a thief signs in
    // with the account's key and has a token of their own.
    const SyncServerProcess::Account ann = server.addAccount("ann");
    const QString thief = anotherToken(server, ann.key);
    ASSERT_FALSE(thief.isEmpty());

    ASSERT_EQ(upload(server, ann.password, 7, records({{1, 10}})), 200u);
    const Synced behind = syncAs(server, ann.password, "2002", {});
    ASSERT_EQ(behind.stamps, (std::set<uint64_t>{1}));
    std::string changes;
    std::set<uint64_t> made;
    for (uint64_t stamp = 10; stamp < 30; ++stamp) {
        moxel::format::SyncRecord{stamp, std::string(20, 'c')}.appendTo(changes);
        made.insert(stamp);
    }
    ASSERT_EQ(upload(server, ann.password, 7, changes), 200u);
    const Synced ahead = syncAs(server, ann.password, "1001", {});
    ASSERT_EQ(ahead.stamps.size(), 21u);

    // The thief's copy, and one sent with the computers' own password from another computer,
    // each claiming everything they were handed: only the part every computer received goes,
    // the parts the computer behind has not received stay.
    const Synced stolen = syncAs(server, thief, "666", {});
    EXPECT_EQ(junkCopy(server, thief, stolen.reached), 200u);
    const Synced shared = syncAs(server, ann.password, "667", {});
    EXPECT_EQ(junkCopy(server, ann.password, shared.reached), 200u);
    EXPECT_EQ(partsHeld(server), 20u);
    const Synced caughtUp = syncAs(server, ann.password, "2002", behind.reached);
    for (const uint64_t stamp : made) EXPECT_EQ(caughtUp.stamps.count(stamp), 1u) << stamp;

    // Once every computer received them, a copy lets them go.
    const Synced last = syncAs(server, ann.password, "1001", ahead.reached);
    EXPECT_EQ(junkCopy(server, ann.password, last.reached), 200u);
    EXPECT_EQ(partsHeld(server), 0u);
}

}  // namespace
