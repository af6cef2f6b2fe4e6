#pragma once

// The server's connections: a worker thread for each (started as needed, up to a limit, so that
// held long polls do not keep other requests waiting) and a deadline for each, so that a client
// sending slowly or not at all cannot keep its thread. A connection whose deadline passes is
// shut down. Connections are counted per address from the moment the TLS handshake starts; one
// over the limit of its address is closed at once. When the server holds all the connections it
// may, a new one from an address holding fewer than the address holding the most makes room:
// that address's oldest connection still in its handshake, else its oldest waiting for its next
// request, else its oldest waiting long poll, one past its budgets first (which its server ends
// as though nothing came); from an address holding as many, it is closed. Handshakes waiting at
// once may be held to fewer: past them a new one closes the oldest of the address with the
// most, likewise. No address closes its own that way, nor those of one holding as many: new
// connections of a crowd would only go round closing each other. There are more worker threads
// than connections, so that a new connection reaches this choice at once rather than wait for a
// thread behind others.
//
// The phases of a connection and their deadlines: the TLS handshake, `handshakeTime` (at most
// `headerTime`); from its start or the end of the last answer until the next request's headers
// are read, `headerTime`; the body then, `transferTime` plus its size at `minimumRate`; no
// deadline while a request is being answered; the answer's body again `transferTime` plus its
// size at `minimumRate`. Until the headers are read, a connection may also send no more than
// `headerBytes`.

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace moxelserver {

struct ConnectionLimits {
    size_t total = 400;
    size_t perAddress = 160;
    size_t handshakes = 0;  // waiting at once; 0: `total`
    std::chrono::milliseconds handshakeTime{5000};
    std::chrono::milliseconds headerTime{10000};
    // Of the TLS handshake and a request's headers: the library keeps headers in memory.
    uint64_t headerBytes = 256 * 1024;
    std::chrono::milliseconds transferTime{60000};
    size_t minimumRate = 16 * 1024;  // bytes per second
};

class Connections {
  public:
    using Log = std::function<void(const std::string&)>;
    Connections(ConnectionLimits limits, Log log);
    ~Connections();
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    // Follows the handshakes of the server's TLS context.
    void watch(SSL_CTX* context);
    // The worker threads, for the server's `new_task_queue`.
    httplib::TaskQueue* newWorkers();

    // Called on the connection's own thread.
    void headersRead(uint64_t bodySize);
    void answering();
    void answered(uint64_t bodySize);
    // The answer has gone and the request is over: wait for the next one, or close when the
    // request's body was left unread.
    void requestDone(bool close);

    // Called on the connection's own thread: its request is a long poll that waits, within the
    // budgets of long polls or past them, or no longer waits.
    enum class Wait { kNone, kPastBudget, kWithinBudget };
    void holding(Wait wait);
    // The connection the calling thread serves; 0 for none.
    static uint64_t current();

    size_t open();
    // Called on a connection's own thread as it ends, with its number.
    void onEnd(std::function<void(uint64_t)> ended) { ended_ = std::move(ended); }
    // Called with the number of a connection whose held long poll is to end and close, to make
    // room for another.
    void onEndHeld(std::function<void(uint64_t)> end) { endHeld_ = std::move(end); }
    // Shuts every connection down, as the server stops: none waits for its client.
    void closeAll();

    // OpenSSL's callbacks.
    static void onInfo(const SSL* ssl, int where, int ret);
    static void onFree(void* parent, void* ptr, CRYPTO_EX_DATA* data, int index, long argl,
                       void* argp);
    static long onRead(BIO* bio, int operation, const char* argp, size_t length, int argi,
                       long argl, int ret, size_t* processed);

  private:
    struct Entry {
        int fd = -1;
        std::string address;
        std::chrono::steady_clock::time_point deadline;
        bool shut = false;
        bool headers = true;    // reading a request's headers (or the handshake)
        uint64_t received = 0;  // since the headers began
        bool handshaking = true;
        Wait wait = Wait::kNone;  // of a long poll
        bool retired = false;  // shut, or on its way out: it no longer counts
        std::chrono::steady_clock::time_point began;
    };
    void begin(SSL* ssl);
    void handshakeDone(uint64_t id);
    // REQUIRES: mutex_ held. Makes room for one more waiting handshake, from `address`: past the
    // limit, closes the oldest of the address with the most, when that holds more than
    // `address` (whose address goes to `evicted`); false when none gives way.
    bool makeHandshakeRoom(const std::string& address, std::optional<std::string>& evicted);
    // REQUIRES: mutex_ held. Makes room for a connection from `address` when the address holding
    // the most holds more; the entry made room by (a held long poll is to be ended by its
    // server), or nothing when none gives way.
    std::optional<uint64_t> evictFor(const std::string& address);
    // REQUIRES: mutex_ held. Shuts the connection down, or (`shut` false) only counts it out.
    void retire(Entry& entry, bool shut = true);
    void end(uint64_t id);
    void setDeadline(std::chrono::steady_clock::time_point deadline, std::optional<bool> headers);
    void received(uint64_t id, size_t bytes);
    std::chrono::steady_clock::time_point transferDeadline(uint64_t size) const;
    void watchdog();

    const ConnectionLimits limits_;
    const Log log_;
    std::function<void(uint64_t)> ended_;
    std::function<void(uint64_t)> endHeld_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    uint64_t nextId_ = 1;
    std::map<uint64_t, Entry> entries_;
    size_t live_ = 0;  // entries not retired
    std::map<std::string, size_t> perAddress_;
    std::thread watchdog_;
};

}  // namespace moxelserver
