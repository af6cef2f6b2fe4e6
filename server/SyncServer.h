#pragma once

// The sync server's answers to the cloud client's requests, over HTTPS (cpp-httplib with
// OpenSSL). Paths may sit below a prefix (an address such as https://host/books): "/sync" is any
// path ending in "/sync". Long polls are held until a change for their database arrives or the
// hold time ends (204).
//
// No body is read unless its length is stated and within what its path takes, and, for a path
// that needs an account, the account's token was good: everything is checked from the headers.
// A body without a length, in chunks, compressed, too large or for no known path is refused
// unread, and the connection ends with the answer. Failed sign-ins are counted per account name
// and address: past the limit, that name is refused from that address for a while (429, with the
// seconds to wait), while a good token is always taken.
//
// "/sync" answers in pages: when a page is full it says "more: 1", and its "timestamp" is where
// the next page begins, so that a client that asks again from there (or simply at its next
// synchronisation) gets the rest.
//
// For tests a fault mode (only when enabled, and only for a signed-in account) takes scripted
// faults through "/_fault": the next `count` requests of that same account whose path ends in a
// given path (after `skip` of them) answer slowly, with a status, with a body cut in half, or
// with the connection dropped after the headers. Requests of paths that need no account meet the faults of the
// account they name.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Connections.h"
#include "LogLimiter.h"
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
    // Long polls held at once: of one account (0: half of the connections), and of all (0:
    // three quarters of the connections), so that they leave connections for requests. Past
    // that, a long poll is answered at once, and told when to ask again when there is nothing
    // new.
    size_t longPollsPerAccount = 0;
    size_t longPolls = 0;
    // Long polls held at once from one address (0: a quarter of the connections an address may
    // hold), so that one network's windows cannot take every long poll there is.
    size_t longPollsPerAddress = 0;
    // Answers of more than a few buffers that one account reads at once: past that, one is told
    // to ask again shortly (429), so that one account's downloads leave the disk to others.
    size_t largeReadsPerAccount = 4;
    // Bytes of one account's uploads under way at once (0: twice `maxRequestBytes`): each keeps
    // its body on disk until it is stored. One upload is always taken.
    uint64_t uploadBytesPerAccount = 0;
    // Where an upload's body waits while it arrives, once it is larger than a few buffers (an
    // unnamed file); empty: the system's temporary folder.
    std::string spoolFolder;
    uint64_t maxRequestBytes = uint64_t{128} << 20;  // of one upload
    uint64_t maxPartBytes = uint64_t{64} << 20;      // of one part or snapshot
    size_t maxUploadParts = 10000;                   // parts of one upload
    BookLimits book = defaultBookLimits();
    Page page{1000, uint64_t{16} << 20};  // of one answer to "/sync"
    // Shared translations come from anyone who has the program: taken only when the keeper
    // wants them, in small numbers per address.
    bool acceptTranslations = false;
    uint64_t maxTranslationBytes = 64 << 10;
    size_t translationsPerAddress = 100;
    // Per account name and address within `signInWindow`; then refused until it ends.
    int signInFailures = 10;
    std::chrono::seconds signInWindow{600};

    static BookLimits defaultBookLimits() {
        BookLimits limits;
        limits.bytes = uint64_t{1} << 30;
        limits.parts = 100000;
        limits.books = 20;
        limits.snapshots = 10;
        return limits;
    }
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
        int retryAfter = 0;  // seconds, for "status": sent as "Retry-After" when not 0
        int skip = 0;        // requests of the path that pass before the fault is met
    };
    using Handler = void (SyncServer::*)(const httplib::Request&, httplib::Response&);
    // A handler that reads the body itself, as it arrives.
    using Reader = void (SyncServer::*)(const httplib::Request&, httplib::Response&,
                                        const httplib::ContentReader&);
    struct Route {
        const char* path;  // what the request's path ends with, after segments of a prefix
        Handler handler;   // or, when null, `reader`
        bool needsAccount;
        uint64_t maxBody;
        Reader reader = nullptr;
    };
    // What a request to a book names.
    struct BookRequest {
        std::string account, databaseId, name;
        bool binding = false;
    };

    std::vector<Route> routeTable() const;
    void routes();
    // Runs a route's handler between the scripted faults.
    void answer(const httplib::Request& req, httplib::Response& res,
                const std::function<void()>& handle);
    // Before any body: refuses what needs an account and has none, bodies without a stated
    // length or larger than their path takes, compressed ones, and paths that do not exist.
    httplib::Server::HandlerResponse admit(const httplib::Request& req, httplib::Response& res);
    const Route* routeOf(const httplib::Request& req) const;
    void refuse(httplib::Response& res, int status);
    // 0 when the account name may be tried from the address; else the seconds until it may.
    int64_t refusedFor(const std::string& address, const std::string& account);
    void failedSignIn(const httplib::Request& req, const std::string& account);
    void log(const std::string& line);
    // For lines anyone can cause: a few of each kind a minute, the rest counted.
    void logLimited(const std::string& kind, const std::string& line);
    // Takes a scripted fault for the path; true when it answered the request itself.
    bool applyFault(const httplib::Request& req, httplib::Response& res);
    std::string faultKey(const httplib::Request& req) const;
    // The account when the request's account and token are good; else answers 401.
    bool authorised(const httplib::Request& req, httplib::Response& res, std::string& account);
    // Authorised, with a database id, under a name that does not contradict the one the book is
    // known under: else answers 401, 400 or 409.
    bool admitBook(const httplib::Request& req, httplib::Response& res, BookRequest& book);

    // Asks the sender for a full copy of a book that fills, or was refused for its size, when a
    // copy would let parts go.
    void askForCopy(const BookRequest& book, httplib::Response& res, bool refused = false);
    // The answer read from the store as it goes out, holding `slot` (a large read's place) until
    // it has gone or the connection ended.
    void stream(httplib::Response& res, const std::string& account, const std::string& databaseId,
                std::vector<FileRef> files, bool records, std::shared_ptr<void> slot);
    // A place among the account's large reads: empty when there is none (the answer is then a
    // 429 with the seconds to wait, set here).
    std::shared_ptr<void> largeRead(const std::string& account, httplib::Response& res);
    // Reads the request's body as it arrives, refusing it where it stops being a request.
    void sync(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader& content);
    // Stores the records as the body brings them, checked as they come.
    void upload(const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader& content);
    void signIn(const httplib::Request& req, httplib::Response& res);
    void listFiles(const httplib::Request& req, httplib::Response& res);
    void download(const httplib::Request& req, httplib::Response& res);
    void remove(const httplib::Request& req, httplib::Response& res);
    void quotes(const httplib::Request& req, httplib::Response& res);
    void currencies(const httplib::Request& req, httplib::Response& res);
    void translation(const httplib::Request& req, httplib::Response& res);
    void updateText(const httplib::Request& req, httplib::Response& res);

    // A long poll's place within the budgets; false when there is none.
    bool holdPoll(const std::string& account, const std::string& address);
    void endPoll(const std::string& account, const std::string& address);
    // A held long poll on the connection is to end at once, to make room for another's.
    void endHeld(uint64_t connection);
    // An upload's place among its account's; false when there is none.
    bool beginUpload(const std::string& account, uint64_t bytes);
    // Ends the upload the current thread began, if any.
    void endUpload();

    SyncStore& store_;
    ServerOptions options_;
    std::vector<Route> table_;
    std::mutex logMutex_;
    LogLimiter logLimiter_;
    Connections connections_;
    std::unique_ptr<httplib::SSLServer> server_;
    int listener_ = -1;

    struct Failures {
        int count = 0;
        std::chrono::steady_clock::time_point since;
    };
    std::mutex failuresMutex_;
    std::map<std::string, Failures> failures_;  // by address and account name

    std::mutex budgetMutex_;
    std::map<std::string, size_t> pollsOf_;    // held long polls by account
    std::map<std::string, size_t> pollsFrom_;  // and by address
    size_t polls_ = 0;                         // of all accounts
    std::map<std::string, uint64_t> uploadsOf_;  // bytes of uploads under way by account
    std::map<std::string, size_t> largeReadsOf_;  // large answers going out, by account

    std::mutex faultMutex_;
    std::map<std::string, Fault> faults_;  // by account and path

    // Woken whenever something is stored; a held long poll looks again only when its own
    // database changed.
    std::mutex changeMutex_;
    std::condition_variable changed_;
    std::map<std::string, uint64_t> generations_;  // by account and database
    std::set<uint64_t> endedPolls_;  // connections whose held long poll is to end
    std::atomic<bool> stopping_{false};
};

// "\u0041\u0062" -> "Ab" in UTF-8; text that is no such escape is kept as it is.
std::string unescapeText(const std::string& escaped);

}  // namespace moxelserver
