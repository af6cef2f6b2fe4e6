#pragma once

// What the tests of the sync server send it: raw connections (RawConnection.h), records of
// parts, and requests of a signed-in account.

#include <zlib.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "RawConnection.h"
#include "SyncServerProcess.h"
#include "format/SyncRecords.h"

inline std::string records(std::initializer_list<std::pair<uint64_t, size_t>> parts) {
    std::string out;
    for (const auto& [stamp, size] : parts)
        moxel::format::SyncRecord{stamp, std::string(size, 'x')}.appendTo(out);
    return out;
}

inline std::string gzip(const std::string& bytes) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

class ServerRequests : public testing::Test {
  protected:
    // A signed-in account on the server: its token.
    static QString signIn(SyncServerProcess& server, const QString& name) {
        const SyncServerProcess::Account account = server.addAccount(name);
        return account.password;
    }

    static kit::HttpsAnswer post(SyncServerProcess& server, const QString& path,
                                 const QString& headers, const QByteArray& body = {},
                                 int timeoutMs = 10000) {
        kit::HttpsOptions options = server.options();
        options.totalTimeoutMs = timeoutMs;
        return kit::Https::post(server.host(), path, headers, body, kit::TimestampHeader::kWanted,
                                options);
    }

    static QString headers(const QString& token, int database, const QString& more = {}) {
        return "account: ann\ntoken: " + token + "\ndatabase_id: " + QString::number(database) +
               "\nContent-Type: application/octet-stream" + more;
    }

    static uint32_t upload(SyncServerProcess& server, const QString& token, int database,
                           const std::string& body) {
        return post(server, "/upload", headers(token, database), QByteArray::fromStdString(body))
            .status;
    }

    // A synchronisation from `since` (from nothing when empty), with more header lines.
    static kit::HttpsAnswer sync(SyncServerProcess& server, const QString& token, int database,
                                 const QString& since = {}, const QString& more = {}) {
        return post(server, "/sync", headers(token, database, more),
                    R"({"files":[],"timestamp":")" + since.toUtf8() + R"("})");
    }

    // Another token of the account, as a computer signing in with its key gets.
    static QString anotherToken(SyncServerProcess& server, const QString& key) {
        const kit::HttpsAnswer signedIn = post(server, "/auth/account", "token: " + key);
        const nlohmann::json answer =
            nlohmann::json::parse(signedIn.body.toStdString(), nullptr, false);
        EXPECT_TRUE(answer.is_object() && answer.contains("token"));
        return answer.is_object() && answer.contains("token")
                   ? QString::fromStdString(answer["token"].get<std::string>())
                   : QString();
    }

    // The stamps a first synchronisation of the database brings.
    static std::set<uint64_t> stamps(SyncServerProcess& server, const QString& token,
                                     int database) {
        const kit::HttpsAnswer answer =
            post(server, "/sync", headers(token, database), R"({"files":[],"timestamp":""})");
        std::set<uint64_t> out;
        for (const auto& record :
             moxel::format::decodeSyncRecords(answer.body.toStdString()).records)
            out.insert(record.stamp);
        return out;
    }
};
