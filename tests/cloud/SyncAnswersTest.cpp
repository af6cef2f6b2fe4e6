// What the sync server's answers cost it: a page carries at most its bytes, a file larger than a
// page goes in pieces to a client that takes them (and whole to one that does not), and one
// account reads only so many large answers at once.

#include <QThread>
#include <future>
#include <nlohmann/json.hpp>
#include <random>

#include "ServerRequests.h"

namespace {

class SyncAnswersTest : public ServerRequests {
  protected:
    static std::string randomBytes(size_t size, unsigned seed) {
        std::mt19937 random(seed);
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        return bytes;
    }

    // A request for the book's history version, read whole or not at all.
    static QString downloadHeaders(const QString& token, int database, const QString& version) {
        return headers(token, database, "\nhistory_id: " + version);
    }

    // The id of the newest stored copy of the book.
    static QString newestCopy(SyncServerProcess& server, const QString& token, int database) {
        const kit::HttpsAnswer listed = post(server, "/list-files", "account: ann\ntoken: " + token);
        const nlohmann::json files = nlohmann::json::parse(listed.body.toStdString(), nullptr, false);
        for (const nlohmann::json& file : files) {
            if (file.value("database_id", "") == std::to_string(database) &&
                !file["history"].empty())
                return QString::fromStdString(file["history"][0]["id"].get<std::string>());
        }
        return {};
    }

    // Every page of a synchronisation from `since`, as a client that takes pieces reads them:
    // the files in the order they came whole, each page's body size, and where it ended.
    struct Pages {
        std::vector<moxel::format::SyncRecord> files;
        std::vector<size_t> sizes;
        QString reached;
        bool whole = true;  // every piece followed the one before
    };
    static Pages readPieces(SyncServerProcess& server, const QString& token, int database,
                            const QString& since) {
        Pages out;
        QString from = since, resume;
        std::string assembling;
        for (int page = 0; page < 200; ++page) {
            const QString more = "\npieces: 1" + (resume.isEmpty() ? QString() : "\npiece: " + resume);
            const kit::HttpsAnswer answer = sync(server, token, database, from, more);
            if (answer.status != 200 || !answer.timestamp) {
                out.whole = false;
                return out;
            }
            out.sizes.push_back(static_cast<size_t>(answer.body.size()));
            const auto records = moxel::format::decodeSyncRecords(answer.body.toStdString());
            const QByteArray piece = answer.headers.value("piece");
            if (!piece.isEmpty()) {
                // "<row> <at> <size>": these bytes of a file of that size.
                const QList<QByteArray> fields = piece.split(' ');
                if (fields.size() != 3 || records.records.size() != 1 ||
                    fields[1].toULongLong() != assembling.size()) {
                    out.whole = false;
                    return out;
                }
                assembling += records.records[0].content;
                if (assembling.size() == fields[2].toULongLong()) {
                    out.files.push_back({records.records[0].stamp, std::move(assembling)});
                    assembling.clear();
                    resume.clear();
                    from = *answer.timestamp;
                } else {
                    resume = fields[0] + ' ' + QByteArray::number(qulonglong(assembling.size()));
                }
                continue;
            }
            for (const auto& record : records.records) out.files.push_back(record);
            from = *answer.timestamp;
            if (answer.headers.value("more") != "1")
                break;
        }
        out.reached = from;
        return out;
    }
};

// A page carries at most its bytes: a copy larger than a page goes in pieces to a client that
// asks for them, and comes back whole; a client that knows no pieces gets it whole in a page of
// its own, and then the parts after it.
TEST_F(SyncAnswersTest, APageCarriesAtMostItsBytesAndALargerFileGoesInPieces) {
    SyncServerProcess server({"--page-size", "64K"});
    const QString token = signIn(server, "ann");
    const std::string copy = randomBytes(300000, 1), large = randomBytes(100000, 2);
    std::string body;
    moxel::format::SyncRecord{0, copy}.appendTo(body);
    moxel::format::SyncRecord{5, std::string(1000, '5')}.appendTo(body);
    moxel::format::SyncRecord{6, large}.appendTo(body);
    moxel::format::SyncRecord{7, std::string(1000, '7')}.appendTo(body);
    ASSERT_EQ(upload(server, token, 7, body), 200u);

    const Pages pieces = readPieces(server, token, 7, {});
    ASSERT_TRUE(pieces.whole);
    ASSERT_EQ(pieces.files.size(), 4u);
    EXPECT_EQ(pieces.files[0].stamp, 0u);
    EXPECT_TRUE(pieces.files[0].content == copy);
    EXPECT_TRUE(pieces.files[2].stamp == 6 && pieces.files[2].content == large);
    EXPECT_EQ(pieces.files[3].stamp, 7u);
    for (const size_t size : pieces.sizes)
        EXPECT_LE(size, size_t{64 << 10} + 2 * moxel::format::SyncRecord::kHeaderSize);

    // Without pieces: the copy whole, alone in its page, then the rest.
    const kit::HttpsAnswer first = sync(server, token, 7);
    const auto read = moxel::format::decodeSyncRecords(first.body.toStdString()).records;
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(read[0].stamp == 0 && read[0].content == copy);
    EXPECT_EQ(first.headers.value("more"), "1");
    ASSERT_TRUE(first.timestamp);
    const kit::HttpsAnswer next = sync(server, token, 7, *first.timestamp);
    const auto rest = moxel::format::decodeSyncRecords(next.body.toStdString()).records;
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest[0].stamp, 5u);
}

// A computer from before the parts a copy let go gets that copy, and then the parts after it:
// the page after the copy goes on past it, however small the pages.
TEST_F(SyncAnswersTest, AComputerBehindACopyGetsItOnceAndThenTheRest) {
    SyncServerProcess server({"--page-size", "4K"});
    const QString token = signIn(server, "ann");
    const kit::HttpsAnswer early = sync(server, token, 7);
    ASSERT_TRUE(early.timestamp);
    ASSERT_EQ(upload(server, token, 7, records({{1, 100}, {2, 100}})), 200u);
    const kit::HttpsAnswer reached = sync(server, token, 7);
    ASSERT_TRUE(reached.timestamp);
    ASSERT_EQ(post(server, "/upload", headers(token, 7, "\nmain_timestamp: " + *reached.timestamp),
                   QByteArray::fromStdString(records({{0, 10000}})))
                  .status,
              200u);
    ASSERT_EQ(upload(server, token, 7, records({{3, 100}})), 200u);

    // As a client that knows no pieces reads the pages.
    std::vector<uint64_t> seen;
    QString since = *early.timestamp;
    int pages = 0;
    for (bool more = true; more && pages < 10; ++pages) {
        const kit::HttpsAnswer page = sync(server, token, 7, since);
        ASSERT_EQ(page.status, 200u);
        ASSERT_TRUE(page.timestamp);
        for (const auto& record : moxel::format::decodeSyncRecords(page.body.toStdString()).records)
            seen.push_back(record.stamp);
        since = *page.timestamp;
        more = page.headers.value("more") == "1";
    }
    EXPECT_EQ(seen, (std::vector<uint64_t>{0, 3}));
    EXPECT_EQ(pages, 2);
    // And in pieces.
    const Pages pieces = readPieces(server, token, 7, *early.timestamp);
    ASSERT_TRUE(pieces.whole);
    ASSERT_EQ(pieces.files.size(), 2u);
    EXPECT_EQ(pieces.files[0].content.size(), 10000u);
    EXPECT_EQ(pieces.files[1].stamp, 3u);
}

// One account reads only so many large answers at once: past that a download or a
// synchronisation of a large book is told when to ask again, and is answered once one ends.
TEST_F(SyncAnswersTest, OneAccountReadsFewLargeAnswersAtOnce) {
    SyncServerProcess server({"--large-reads-per-account", "1"});
    const QString token = signIn(server, "ann");
    const std::string copy = randomBytes(size_t{24} << 20, 3);
    std::string body;
    moxel::format::SyncRecord{0, copy}.appendTo(body);
    ASSERT_EQ(upload(server, token, 7, body), 200u);
    const QString version = newestCopy(server, token, 7);
    ASSERT_FALSE(version.isEmpty());

    // A reader that takes its answer slowly holds its place while the answer waits for it.
    RawConnection slow(server.port());
    ASSERT_TRUE(slow.secure(server.caFile()));
    ASSERT_TRUE(slow.write("POST /download HTTP/1.1\r\nHost: 127.0.0.1\r\naccount: ann\r\ntoken: " +
                           token.toStdString() + "\r\ndatabase_id: 7\r\nhistory_id: " +
                           version.toStdString() + "\r\nContent-Length: 0\r\n\r\n"));
    const std::string head = slow.head(5000);
    ASSERT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
    for (const QString& path : {QStringLiteral("/download"), QStringLiteral("/sync")}) {
        const kit::HttpsAnswer refused =
            path == "/download"
                ? post(server, path, downloadHeaders(token, 7, version))
                : sync(server, token, 7);
        EXPECT_EQ(refused.status, 429u) << path.toStdString();
        EXPECT_FALSE(refused.headers.value("retry-after").isEmpty()) << path.toStdString();
    }
    // A small answer is never held back.
    EXPECT_EQ(sync(server, token, 8).status, 200u);
    const std::string whole = slow.read(copy.size(), 60000);
    EXPECT_EQ(whole.size(), copy.size());
    EXPECT_TRUE(whole == copy);
    const kit::HttpsAnswer after = post(server, "/download", downloadHeaders(token, 7, version));
    EXPECT_EQ(after.status, 200u);
    EXPECT_TRUE(after.body.toStdString() == copy);
}

}  // namespace
