#pragma once

// The server's connections: a worker thread for each (started as needed, up to a limit, so that
// held long polls do not keep other requests waiting) and a deadline for each, so that a client
// sending slowly or not at all cannot keep its thread. A connection whose deadline passes is
// shut down. Connections are counted per address from the moment the TLS handshake starts; one
// over the limit of its address is closed at once. Only so many handshakes may wait at once:
// past that, a new one closes the oldest waiting handshake of the address that has the most, so
// that connections which never begin theirs cannot keep another address out.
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
    size_t handshakes = 0;  // waiting at once; 0: a quarter of `total`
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

    size_t open();
    // Called on a connection's own thread as it ends.
    void onEnd(std::function<void()> ended) { ended_ = std::move(ended); }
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
        std::chrono::steady_clock::time_point began;
    };
    void begin(SSL* ssl);
    void handshakeDone(uint64_t id);
    // REQUIRES: mutex_ held. Makes room for one more waiting handshake; the address of the one
    // closed, or nothing.
    std::optional<std::string> evictHandshake();
    void end(uint64_t id);
    void setDeadline(std::chrono::steady_clock::time_point deadline, std::optional<bool> headers);
    void received(uint64_t id, size_t bytes);
    std::chrono::steady_clock::time_point transferDeadline(uint64_t size) const;
    void watchdog();

    const ConnectionLimits limits_;
    const Log log_;
    std::function<void()> ended_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    uint64_t nextId_ = 1;
    std::map<uint64_t, Entry> entries_;
    std::map<std::string, size_t> perAddress_;
    std::thread watchdog_;
};

}  // namespace moxelserver
