#pragma once

// The sync server's answers to the cloud client's requests, over HTTPS (cpp-httplib with
// OpenSSL). Paths may sit below a prefix (an address such as https://host/books): "/sync" is any
// path ending in "/sync". Long polls are held until a change for their database arrives or the
// hold time ends (204).
//
// For tests a fault mode (only when enabled) takes scripted faults through "/_fault": the next
// `count` requests whose path ends in a given path answer slowly, with a status, with a body cut
// in half, or with the connection dropped after the headers.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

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
    std::unique_ptr<httplib::SSLServer> server_;

    std::mutex faultMutex_;
    std::map<std::string, Fault> faults_;  // by path suffix

    // Woken whenever something is stored, so that held long polls look again.
    std::mutex changeMutex_;
    std::condition_variable changed_;
    uint64_t generation_ = 0;
    std::atomic<bool> stopping_{false};
};

// "\u0041\u0062" -> "Ab" in UTF-8; text that is no such escape is kept as it is.
std::string unescapeText(const std::string& escaped);

}  // namespace moxelserver
