#pragma once

// The sync server's answers to the cloud client's requests, over HTTPS (cpp-httplib with
// OpenSSL). Paths may sit below a prefix (an address such as https://host/books): "/sync" is any
// path ending in "/sync". Long polls are held until a change for their database arrives or the
// hold time ends (204).
//
// Requests that need an account are checked from their headers before any body is read; a
// body larger than its path allows, or compressed, is refused unread. Failed sign-ins are
// counted per address: past the limit, the address is refused for a while.
//
// For tests a fault mode (only when enabled, and only for a signed-in account) takes scripted
// faults through "/_fault": the next `count` requests whose path ends in a given path answer
// slowly, with a status, with a body cut in half, or with the connection dropped after the
// headers.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Connections.h"
#include "SyncStore.h"

namespace moxelserver {

struct ServerOptions {
    std::string certFile, keyFile;
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port
    std::chrono::milliseconds longPollHold{25000};
    std::string updateTextFile;  // the text of "downloads/update.txt"; none: 404
    std::string quotesFile;      // JSON {"A": {"B": rate}}; none: every code is invalid
    std::string quotesPassword = "Qv7Lm2Xp9Rt4Wn8Zk3Hb6Jd5Fs1";
    std::string translationPassword = "Tz4Nq8Wc2Pm6Yr9Lx3Kv7Bg5Hd";
    bool faultControl = false;

    ConnectionLimits connections;
    uint64_t maxRequestBytes = uint64_t{128} << 20;  // of one upload
    uint64_t maxPartBytes = uint64_t{64} << 20;      // of one part or snapshot
    uint64_t maxBookBytes = uint64_t{1} << 30;       // of all a database's parts and snapshots
    // Shared translations come from anyone who has the program: taken only when the keeper
    // wants them, in small numbers per address.
    bool acceptTranslations = false;
    uint64_t maxTranslationBytes = 64 << 10;
    size_t translationsPerAddress = 100;
    int signInFailures = 10;  // per address within `signInWindow`; then refused until it ends
    std::chrono::seconds signInWindow{600};
    // Where the server says what it refused; stderr when not set.
    std::function<void(const std::string&)> log;
};

class SyncServer {
  public:
    SyncServer(SyncStore& store, ServerOptions options);
    ~SyncServer();
    SyncServer(const SyncServer&) = delete;
    SyncServer& operator=(const SyncServer&) = delete;

    // Binds; the port bound, or -1.
    int bind();
    // Serves until stop(); false when it could not.
    bool listen();
    void stop();
    bool valid() const { return server_ && server_->is_valid(); }

  private:
    struct Fault {
        std::string mode;  // "slow", "status", "cut", "drop"
        int status = 500;
        int delayMs = 0;
        int count = 1;
    };

    void routes();
    // Before any body: refuses what needs an account and has none, and bodies that are too large
    // or compressed.
    httplib::Server::HandlerResponse admit(const httplib::Request& req, httplib::Response& res);
    void refuse(httplib::Response& res, int status);
    bool throttled(const std::string& address);
    void failedSignIn(const httplib::Request& req, const std::string& account);
    void log(const std::string& line);
    // Takes a scripted fault for the path; true when it answered the request itself.
    bool applyFault(const httplib::Request& req, httplib::Response& res);
    // The account when the request's account and token are good; else answers 401.
    bool authorised(const httplib::Request& req, httplib::Response& res, std::string& account);
    // Authorised, with a database id, under a name that matches: else answers 401, 400 or 409.
    bool admitDatabase(const httplib::Request& req, httplib::Response& res, std::string& account,
                       std::string& databaseId);

    void sync(const httplib::Request& req, httplib::Response& res);
    void upload(const httplib::Request& req, httplib::Response& res);
    void signIn(const httplib::Request& req, httplib::Response& res);
    void listFiles(const httplib::Request& req, httplib::Response& res);
    void download(const httplib::Request& req, httplib::Response& res);
    void remove(const httplib::Request& req, httplib::Response& res);
    void quotes(const httplib::Request& req, httplib::Response& res);
    void currencies(const httplib::Request& req, httplib::Response& res);
    void translation(const httplib::Request& req, httplib::Response& res);
    void updateText(const httplib::Request& req, httplib::Response& res);

    SyncStore& store_;
    ServerOptions options_;
    Connections connections_;
    std::unique_ptr<httplib::SSLServer> server_;
    int listener_ = -1;

    std::mutex logMutex_;
    struct Failures {
        int count = 0;
        std::chrono::steady_clock::time_point since;
    };
    std::mutex failuresMutex_;
    std::map<std::string, Failures> failures_;  // by address

    std::mutex faultMutex_;
    std::map<std::string, Fault> faults_;  // by path suffix

    // Woken whenever something is stored; a held long poll looks again only when its own
    // database changed.
    std::mutex changeMutex_;
    std::condition_variable changed_;
    std::map<std::string, uint64_t> generations_;  // by account and database
    std::atomic<bool> stopping_{false};
};

// "\u0041\u0062" -> "Ab" in UTF-8; text that is no such escape is kept as it is.
std::string unescapeText(const std::string& escaped);

}  // namespace moxelserver
