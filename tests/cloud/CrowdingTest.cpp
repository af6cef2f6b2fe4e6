// Other accounts crowding the sync server from addresses of their own, with long polls and with
// connections that send nothing, leave a good client its requests.

#include <QThread>
#include <future>

#include "ServerRequests.h"

namespace {

class CrowdingTest : public ServerRequests {
  protected:
    // A long poll of mallory's book from the address, its answer not read.
    static std::string longPoll(const QString& token, const std::string& since) {
        const std::string body = R"({"files":[],"timestamp":")" + since + R"("})";
        return "POST /sync HTTP/1.1\r\nHost: 127.0.0.1\r\naccount: mallory\r\ntoken: " +
               token.toStdString() + "\r\ndatabase_id: 9\r\nlongpoll: 1\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    static std::string since(SyncServerProcess& server, const QString& token) {
        const kit::HttpsAnswer first =
            post(server, "/sync", "account: mallory\ntoken: " + token + "\ndatabase_id: 9",
                 R"({"files":[],"timestamp":""})");
        return first.timestamp.value_or(QString()).toStdString();
    }
};

// Past the connections the server holds, the idlest connection of the address holding the most
// makes room for one from an address holding fewer: one waiting for its handshake or for its next
// request, else a held long poll (answered as though nothing came). The good client does not wait
// for any deadline.
TEST_F(CrowdingTest, AFullServerMakesRoomForAnAddressHoldingFewer) {
    SyncServerProcess server({"--max-connections", "10", "--max-per-address", "10",
                              "--max-handshakes", "10", "--handshake-seconds", "30",
                              "--header-seconds", "30", "--hold-ms", "30000"});
    const QString ann = signIn(server, "ann");
    const QString mallory = signIn(server, "mallory");
    const std::string from = since(server, mallory);
    ASSERT_FALSE(from.empty());

    // Mallory's: long polls from one address, connections between requests and connections
    // that never begin their handshake from another.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.3"));
        ASSERT_TRUE(held.back()->secure(server.caFile()));
        ASSERT_TRUE(held.back()->write(longPoll(mallory, from)));
    }
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.2"));
        ASSERT_TRUE(held.back()->secure(server.caFile()));
        ASSERT_TRUE(held.back()->write(
            "POST /list-files HTTP/1.1\r\nHost: 127.0.0.1\r\naccount: mallory\r\ntoken: " +
            mallory.toStdString() + "\r\nContent-Length: 0\r\n\r\n"));
        ASSERT_EQ(held.back()->answer(5000).status, 200);
    }
    for (int i = 0; i < 3; ++i)
        held.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.2"));
    QThread::msleep(300);

    // Well under the 30 s deadlines, with room for a loaded machine's handshakes.
    constexpr int kPatienceMs = 10000;
    int answered = 0;
    for (int i = 0; i < 6; ++i) {
        const kit::HttpsAnswer answer =
            post(server, "/sync", headers(ann, 7), R"({"files":[],"timestamp":""})", kPatienceMs);
        answered += answer.result == 0 && answer.status == 200 ? 1 : 0;
    }
    EXPECT_EQ(answered, 6);
    // The ones that made room, the idle first: none of the long polls needed to.
    int closed = 0;
    for (size_t i = 4; i < held.size(); ++i) closed += held[i]->closedWithin(100) ? 1 : 0;
    EXPECT_GE(closed, 1);
    for (size_t i = 0; i < 4; ++i) EXPECT_FALSE(held[i]->closedWithin(100)) << i;

    // With only long polls left to give way, one of them ends as though nothing came.
    std::vector<std::unique_ptr<RawConnection>> polls;
    for (int i = 0; i < 10; ++i) {
        polls.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.4"));
        if (polls.back()->secure(server.caFile()))
            polls.back()->write(longPoll(mallory, from));
    }
    QThread::msleep(300);
    const kit::HttpsAnswer another =
        post(server, "/sync", headers(ann, 7), R"({"files":[],"timestamp":""})", kPatienceMs);
    EXPECT_EQ(another.result, 0);
    EXPECT_EQ(another.status, 200u);
}

// Long polls have a budget of an address besides that of an account: past it they wait only a
// short while and are told when to ask again, while another address's are held.
TEST_F(CrowdingTest, LongPollsHaveABudgetOfAnAddress) {
    SyncServerProcess server({"--long-polls-per-address", "4", "--hold-ms", "30000"});
    const QString mallory = signIn(server, "mallory");
    const std::string from = since(server, mallory);
    std::vector<std::unique_ptr<RawConnection>> polls;
    for (int i = 0; i < 8; ++i) {
        polls.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.2"));
        ASSERT_TRUE(polls.back()->secure(server.caFile()));
        ASSERT_TRUE(polls.back()->write(longPoll(mallory, from)));
    }
    RawConnection elsewhere(server.port(), "127.0.0.3");
    ASSERT_TRUE(elsewhere.secure(server.caFile()));
    ASSERT_TRUE(elsewhere.write(longPoll(mallory, from)));
    int refused = 0, answered = 0;
    QDeadlineTimer deadline(8000);
    while (answered < 4 && !deadline.hasExpired()) {
        for (auto& poll : polls) {
            const RawConnection::Answer answer = poll->answer(20);
            answered += answer.status != 0 ? 1 : 0;
            refused += answer.status == 429 && answer.headers.count("retry-after") == 1 ? 1 : 0;
        }
    }
    EXPECT_EQ(refused, 4);
    EXPECT_EQ(answered, 4);  // the others are still held
    EXPECT_EQ(elsewhere.answer(500).status, 0);
}

}  // namespace
