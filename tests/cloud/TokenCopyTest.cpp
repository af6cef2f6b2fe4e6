// Two computers of a book, each signed in with a token of its own, and a third token (one taken
// from a computer, say) that sends the server a full copy of junk claiming to hold the book:
// the computer that is behind still receives every change of the other, and the junk waits aside.

#include <nlohmann/json.hpp>

#include "CloudFixture.h"
#include "format/SyncRecords.h"

namespace {

class TokenCopyTest : public CloudFixture {
  protected:
    QString newToken() {
        const kit::HttpsAnswer signedIn = kit::Https::post(
            server.host(), "auth/account", "Content-Type: application/json\ntoken: " + account.key,
            "{}", kit::TimestampHeader::kIgnored, server.options());
        const nlohmann::json answer =
            nlohmann::json::parse(signedIn.body.toStdString(), nullptr, false);
        EXPECT_TRUE(answer.is_object() && answer.contains("token"));
        return answer.is_object() && answer.contains("token")
                   ? QString::fromStdString(answer["token"].get<std::string>())
                   : QString();
    }
};

TEST_F(TokenCopyTest, TwoComputersBehindATokensCopyKeepEveryChange) {
    twoComputers();
    // The second computer has a token of its own, and has synchronised once.
    const QString own = newToken();
    AppSettings::GetIniFile().writeString(AppSettings::Keys::kMain,
                                          AppSettings::Keys::kSyncToken, own);
    ASSERT_EQ(syncNow(b).status, 200u);

    use(first);
    std::vector<int64_t> made;
    for (int i = 0; i < 20; ++i) {
        made.push_back(addCategory(*a, "Change " + std::to_string(i)));
        ASSERT_TRUE(uploadsDone(*a));
    }
    ASSERT_EQ(syncNow(a).status, 200u);

    // A third token takes what the server holds and sends junk that claims all of it.
    const QString thief = newToken();
    const QString book = "account: ann\ntoken: " + thief +
                         "\ndatabase_id: " + QString::number(static_cast<int64_t>(a->stamp));
    const kit::HttpsAnswer taken =
        kit::Https::post(server.host(), "sync", book + "\nclient_id: 666",
                         R"({"files":[],"timestamp":""})", kit::TimestampHeader::kWanted,
                         server.options());
    ASSERT_EQ(taken.status, 200u);
    ASSERT_TRUE(taken.timestamp);
    std::string junk;
    moxel::format::SyncRecord{0, std::string(4000, 'j')}.appendTo(junk);
    ASSERT_EQ(kit::Https::post(server.host(), "upload", book + "\nmain_timestamp: " + *taken.timestamp,
                               QByteArray::fromStdString(junk), kit::TimestampHeader::kIgnored,
                               server.options())
                  .status,
              200u);

    use(second);
    AppSettings::GetIniFile().writeString(AppSettings::Keys::kMain,
                                          AppSettings::Keys::kSyncToken, own);
    ASSERT_EQ(syncNow(b).status, 200u);
    int kept = 0;
    for (size_t i = 0; i < made.size(); ++i)
        kept += nameOf(*b, made[i]) == "Change " + std::to_string(i) ? 1 : 0;
    EXPECT_EQ(kept, 20);
    // And the other way: the first computer receives what the second changes now.
    const int64_t rent = addCategory(*b, "Rent");
    ASSERT_TRUE(uploadsDone(*b));
    use(first);
    ASSERT_EQ(syncNow(a).status, 200u);
    EXPECT_EQ(nameOf(*a, rent), "Rent");
}

}  // namespace
