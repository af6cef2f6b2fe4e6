#include "Connections.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace moxelserver {

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

// The connection the current worker thread serves: handshakes and requests of one connection
// all run on the thread that took it.
thread_local uint64_t currentConnection = 0;

struct Tag {
    Connections* owner;
    uint64_t id;
};

int tagIndex() {
    static const int index =
        SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &Connections::onFree);
    return index;
}

// Ends a connection the server will not serve any further: its worker's reads and writes fail at
// once, and the client's, with a reset when its socket closes (no half-closed socket left
// waiting for a client that keeps sending).
void abortConnection(int fd) {
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::shutdown(fd, SHUT_RDWR);
}

std::string peerAddress(int fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return "?";
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text,
                  sizeof text);
    return text;
}

// Threads started as connections come, up to the limit; further connections wait for one. Of the
// threads left idle after a burst, those beyond a few end after a few seconds, and what the
// burst's requests held goes back to the system.
class Workers : public httplib::TaskQueue {
  public:
    explicit Workers(size_t limit) : limit_(limit) {}
    ~Workers() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        reap();
        tasks_.push_back(std::move(fn));
        // Idle threads that were woken but have not yet taken a task still count as idle: a
        // thread is started for every task beyond them.
        if (tasks_.size() > idle_ && threads_.size() < limit_) {
            std::thread thread([this] { run(); });
            const auto id = thread.get_id();
            threads_.emplace(id, std::move(thread));
        } else {
            ready_.notify_one();
        }
    }
    void shutdown() override {
        std::map<std::thread::id, std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            threads.swap(threads_);
            finished_.clear();
        }
        ready_.notify_all();
        for (auto& [id, thread] : threads) thread.join();
    }

  private:
    static constexpr size_t kKeptIdle = 8;
    static constexpr auto kIdleLife = std::chrono::seconds(5);

    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            ++idle_;
            const bool woken =
                ready_.wait_for(lock, kIdleLife, [&] { return stopping_ || !tasks_.empty(); });
            --idle_;
            if (stopping_ && tasks_.empty())
                return;
            if (!woken) {
                if (idle_ >= kKeptIdle) {
                    // Joined by the next thread to end or the next enqueue; it needs the lock no
                    // more once it returns.
                    reap();
                    finished_.push_back(std::this_thread::get_id());
                    const bool last = threads_.size() - finished_.size() <= kKeptIdle;
                    lock.unlock();
                    // The memory the burst's threads freed stays with the process otherwise.
                    if (last)
                        malloc_trim(0);
                    return;
                }
                continue;
            }
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }
    // REQUIRES: mutex_ held.
    void reap() {
        for (const std::thread::id id : finished_) {
            auto found = threads_.find(id);
            if (found != threads_.end()) {
                found->second.join();
                threads_.erase(found);
            }
        }
        finished_.clear();
    }

    const size_t limit_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    std::map<std::thread::id, std::thread> threads_;
    std::vector<std::thread::id> finished_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace

Connections::Connections(ConnectionLimits limits, Log log)
    : limits_(limits), log_(std::move(log)), watchdog_([this] { watchdog(); }) {}

Connections::~Connections() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    watchdog_.join();
}

void Connections::watch(SSL_CTX* context) {
    tagIndex();
    SSL_CTX_set_app_data(context, this);
    SSL_CTX_set_info_callback(context, &Connections::onInfo);
}

httplib::TaskQueue* Connections::newWorkers() {
    // Beyond the connections held: a new one reaches its handshake at once, where it is refused
    // or another gives way for it, instead of waiting for a thread behind others being refused.
    return new Workers(limits_.total * 4);
}

uint64_t Connections::current() {
    return currentConnection;
}

void Connections::holding(Wait wait) {
    if (currentConnection == 0)
        return;
    std::lock_guard lock(mutex_);
    auto found = entries_.find(currentConnection);
    if (found != entries_.end())
        found->second.wait = wait;
}

void Connections::retire(Entry& entry, bool shut) {
    if (shut && !entry.shut) {
        abortConnection(entry.fd);
        entry.shut = true;
    }
    if (!entry.retired) {
        entry.retired = true;
        --live_;
    }
}

void Connections::onInfo(const SSL* ssl, int where, int) {
    if (where & SSL_CB_HANDSHAKE_START) {
        auto* self = static_cast<Connections*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
        if (self && !SSL_get_ex_data(ssl, tagIndex()))
            self->begin(const_cast<SSL*>(ssl));
    }
    if (where & SSL_CB_HANDSHAKE_DONE) {
        if (auto* tag = static_cast<Tag*>(SSL_get_ex_data(ssl, tagIndex())))
            tag->owner->handshakeDone(tag->id);
    }
}

void Connections::begin(SSL* ssl) {
    currentConnection = 0;
    const int fd = SSL_get_fd(ssl);
    if (fd < 0)
        return;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const std::string address = peerAddress(fd);
    uint64_t id = 0;
    std::optional<std::string> evicted;
    std::optional<uint64_t> madeRoomBy;
    {
        std::lock_guard lock(mutex_);
        size_t& count = perAddress_[address];
        const bool room = count < limits_.perAddress && makeHandshakeRoom(address, evicted) &&
                          (live_ < limits_.total || (madeRoomBy = evictFor(address)));
        if (!room) {
            if (count == 0)
                perAddress_.erase(address);
        } else {
            ++count;
            ++live_;
            id = nextId_++;
            const Clock::time_point now = Clock::now();
            Entry& entry = entries_[id];
            entry.fd = fd;
            entry.address = address;
            entry.deadline = now + std::min(limits_.handshakeTime, limits_.headerTime);
            entry.began = now;
        }
    }
    if (evicted)
        log_("closed a connection from " + *evicted + ": too many handshakes waiting");
    if (madeRoomBy && *madeRoomBy != 0 && endHeld_)
        endHeld_(*madeRoomBy);
    if (id == 0) {
        abortConnection(fd);
        log_("refused a connection from " + address + ": too many open");
        return;
    }
    currentConnection = id;
    // Freed with the SSL object, before its socket is closed: the watchdog never shuts down a
    // socket number that a new connection may have taken.
    auto* tag = new Tag{this, id};
    SSL_set_ex_data(ssl, tagIndex(), tag);
    if (BIO* bio = SSL_get_rbio(ssl)) {
        BIO_set_callback_arg(bio, reinterpret_cast<char*>(tag));
        BIO_set_callback_ex(bio, &Connections::onRead);
    }
}

long Connections::onRead(BIO* bio, int operation, const char*, size_t, int, long, int ret,
                         size_t* processed) {
    if (operation == (BIO_CB_READ | BIO_CB_RETURN) && ret > 0 && processed) {
        if (auto* tag = reinterpret_cast<Tag*>(BIO_get_callback_arg(bio)))
            tag->owner->received(tag->id, *processed);
    }
    return ret;
}

void Connections::received(uint64_t id, size_t bytes) {
    std::string address;
    {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(id);
        if (found == entries_.end() || !found->second.headers || found->second.shut)
            return;
        found->second.received += bytes;
        if (found->second.received <= limits_.headerBytes)
            return;
        retire(found->second);
        address = found->second.address;
    }
    log_("closed a connection from " + address + ": headers too large");
}

bool Connections::makeHandshakeRoom(const std::string& address,
                                    std::optional<std::string>& evicted) {
    const size_t limit = limits_.handshakes ? limits_.handshakes : limits_.total;
    std::map<std::string, size_t> waiting;
    size_t all = 0;
    for (const auto& [id, entry] : entries_) {
        if (entry.handshaking && !entry.retired) {
            ++waiting[entry.address];
            ++all;
        }
    }
    if (all < limit)
        return true;
    const auto most =
        std::max_element(waiting.begin(), waiting.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    // An address never closes its own, nor one of an address holding as many: its new ones
    // would only go round closing each other.
    const auto mine = waiting.find(address);
    if (most->second <= (mine == waiting.end() ? 0 : mine->second) + 1)
        return false;
    // Entries are kept in the order they began: the first found is the oldest.
    for (auto& [id, entry] : entries_) {
        if (entry.handshaking && !entry.retired && entry.address == most->first) {
            retire(entry);
            evicted = entry.address;
            return true;
        }
    }
    return false;
}

std::optional<uint64_t> Connections::evictFor(const std::string& address) {
    std::map<std::string, size_t> held;
    for (const auto& [id, entry] : entries_) {
        if (!entry.retired)
            ++held[entry.address];
    }
    const auto most =
        std::max_element(held.begin(), held.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto mine = held.find(address);
    if (most == held.end() || most->second <= (mine == held.end() ? 0 : mine->second) + 1)
        return std::nullopt;
    // The idlest first: a handshake, then a connection between requests, then a long poll past
    // its budgets, then one within them; of each the oldest (entries are kept in the order they
    // began). A request being read or answered does not give way.
    const auto rank = [](const Entry& entry) {
        if (entry.handshaking)
            return 0;
        if (entry.headers && entry.received == 0)
            return 1;
        return entry.wait == Wait::kPastBudget ? 2 : entry.wait == Wait::kWithinBudget ? 3 : 4;
    };
    Entry* chosen = nullptr;
    uint64_t chosenId = 0;
    for (auto& [id, entry] : entries_) {
        if (entry.retired || entry.address != most->first || rank(entry) == 4)
            continue;
        if (!chosen || rank(entry) < rank(*chosen)) {
            chosen = &entry;
            chosenId = id;
        }
    }
    if (!chosen)
        return std::nullopt;
    // A waiting long poll is answered before its connection closes; the others close at once.
    const bool poll = rank(*chosen) >= 2;
    retire(*chosen, !poll);
    if (!poll)
        return 0;
    return chosenId;
}

void Connections::handshakeDone(uint64_t id) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end() || !found->second.handshaking)
        return;
    found->second.handshaking = false;
    // The headers of the first request are due `headerTime` after the connection began.
    if (!found->second.shut)
        found->second.deadline = found->second.began + limits_.headerTime;
}

void Connections::onFree(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
    auto* tag = static_cast<Tag*>(ptr);
    if (!tag)
        return;
    tag->owner->end(tag->id);
    delete tag;
}

void Connections::end(uint64_t id) {
    if (ended_)
        ended_(id);
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end())
        return;
    if (!found->second.retired)
        --live_;
    auto count = perAddress_.find(found->second.address);
    if (count != perAddress_.end() && --count->second == 0)
        perAddress_.erase(count);
    entries_.erase(found);
    if (currentConnection == id)
        currentConnection = 0;
}

void Connections::setDeadline(Clock::time_point deadline, std::optional<bool> headers) {
    if (currentConnection == 0)
        return;
    std::lock_guard lock(mutex_);
    auto found = entries_.find(currentConnection);
    if (found == entries_.end())
        return;
    found->second.deadline = deadline;
    if (headers) {
        found->second.headers = *headers;
        found->second.received = 0;
    }
}

Clock::time_point Connections::transferDeadline(uint64_t size) const {
    const auto seconds = std::chrono::seconds(size / limits_.minimumRate);
    return Clock::now() + limits_.transferTime + seconds;
}

void Connections::headersRead(uint64_t bodySize) {
    setDeadline(transferDeadline(bodySize), false);
}

void Connections::answering() {
    setDeadline(kNoDeadline, std::nullopt);
}

void Connections::answered(uint64_t bodySize) {
    setDeadline(transferDeadline(bodySize), std::nullopt);
}

void Connections::requestDone(bool close) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(currentConnection);
    // One that made room for another ends with the request it was answering.
    if (!close && found != entries_.end() && !found->second.retired) {
        found->second.deadline = Clock::now() + limits_.headerTime;
        found->second.headers = true;
        found->second.received = 0;
        return;
    }
    if (found != entries_.end() && !found->second.shut) {
        ::shutdown(found->second.fd, SHUT_RDWR);
        found->second.shut = true;
        retire(found->second, false);
    }
}

size_t Connections::open() {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void Connections::closeAll() {
    std::lock_guard lock(mutex_);
    for (auto& [id, entry] : entries_) retire(entry);
}

void Connections::watchdog() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, std::chrono::milliseconds(100));
        const auto now = Clock::now();
        std::vector<std::string> closed;
        for (auto& [id, entry] : entries_) {
            if (!entry.shut && entry.deadline <= now) {
                retire(entry);
                closed.push_back(entry.address);
            }
        }
        // Not while holding the lock: a slow log must not hold up the connections.
        lock.unlock();
        for (const std::string& address : closed) log_("closed a slow connection from " + address);
        lock.lock();
    }
}

}  // namespace moxelserver
