// How the sync server refuses an upload: an account's uploads past their bytes under way are told
// when to come again before their bodies come, when their sender waits for leave to send, and
// after the body is passed over otherwise; refusals of signed-in uploads fill no log.

#include <QThread>

#include "ServerRequests.h"

namespace {

class UploadRefusalTest : public ServerRequests {};

TEST_F(UploadRefusalTest, AnUploadPastItsAccountsBytesIsToldWhenToComeAgain) {
    SyncServerProcess server({"--upload-bytes-per-account", "2100"});
    const QString token = signIn(server, "ann");
    const std::string body = records({{1, 1000}});
    const std::string head = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\naccount: ann\r\ntoken: " +
                             token.toStdString() + "\r\ndatabase_id: 7\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n";
    // Two uploads under way, their bodies still coming.
    std::vector<std::unique_ptr<RawConnection>> sending;
    for (int i = 0; i < 2; ++i) {
        sending.push_back(std::make_unique<RawConnection>(server.port()));
        ASSERT_TRUE(sending.back()->secure(server.caFile()));
        ASSERT_TRUE(sending.back()->write(head + "\r\n" + body.substr(0, 100)));
    }
    QThread::msleep(200);  // both read up to their bodies; the asks below do not depend on it

    // Asking leave to send: refused at once, before anything of the body is sent.
    RawConnection asking(server.port());
    ASSERT_TRUE(asking.secure(server.caFile()));
    ASSERT_TRUE(asking.write(head + "Expect: 100-continue\r\n\r\n"));
    const RawConnection::Answer refused = asking.answer(5000);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.headers.count("retry-after"), 1u);
    // ...with no leave given before the refusal.
    RawConnection again(server.port());
    ASSERT_TRUE(again.secure(server.caFile()));
    ASSERT_TRUE(again.write(head + "Expect: 100-continue\r\n\r\n"));
    EXPECT_EQ(again.status(5000), 429);

    // Sending the body at once: it is passed over, and the refusal heard.
    RawConnection direct(server.port());
    ASSERT_TRUE(direct.secure(server.caFile()));
    ASSERT_TRUE(direct.write(head + "\r\n" + body));
    const RawConnection::Answer heard = direct.answer(5000);
    EXPECT_EQ(heard.status, 429);
    EXPECT_EQ(heard.headers.count("retry-after"), 1u);

    // The program's own upload asks leave, and hears the refusal whatever the size of its body.
    kit::HttpsOptions options = server.options();
    options.expectContinue = true;
    for (const size_t size : {size_t{1000}, size_t{3} << 20}) {
        const kit::HttpsAnswer answer = kit::Https::post(
            server.host(), "/upload", headers(token, 7),
            QByteArray::fromStdString(records({{2, size}})), kit::TimestampHeader::kIgnored,
            options);
        EXPECT_EQ(answer.result, 0) << size;
        EXPECT_EQ(answer.status, 429u) << size;
        EXPECT_FALSE(answer.headers.value("retry-after").isEmpty()) << size;
    }

    // Once one is stored, another fits.
    ASSERT_TRUE(sending[0]->write(body.substr(100)));
    EXPECT_EQ(sending[0]->status(5000), 200);
    sending.clear();
    const kit::HttpsAnswer taken =
        kit::Https::post(server.host(), "/upload", headers(token, 7),
                         QByteArray::fromStdString(records({{3, 1000}})),
                         kit::TimestampHeader::kIgnored, options);
    EXPECT_EQ(taken.status, 200u);
}

// An account that sends refused uploads over and over writes a few lines a minute to the log,
// and the next line says how many were left out.
TEST_F(UploadRefusalTest, RefusalsOfAnAccountsUploadsAreLimitedInTheLog) {
    SyncServerProcess server({"--max-upload-parts", "1", "--max-part", "1K"});
    const QString token = signIn(server, "ann");
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(upload(server, token, 7, records({{1, 10}, {2, 10}})), 413u);
        EXPECT_EQ(upload(server, token, 7, records({{3, 2000}})), 413u);
    }
    const QString log = server.log();
    EXPECT_EQ(log.count("refused an upload of more than 1 parts from \"ann\"") +
                  log.count("refused a part of 2000 bytes from \"ann\""),
              10)
        << log.toStdString();
}

}  // namespace
