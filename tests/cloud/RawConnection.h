#pragma once

// A TCP connection to the sync server that sends only what its user tells it to, from another
// loopback address when asked (as another computer would): plain, or over TLS verified against a
// CA file; it reads answers whole or a byte count at a time. For the server's tests and
// benchmarks.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QString>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <map>
#include <string>

// A TCP connection to the server that sends only what a test tells it to; from another loopback
// address (127.0.0.2 and on) when one is given, as another computer would.
class RawConnection {
  public:
    explicit RawConnection(int port, const char* from = nullptr) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (from) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            inet_pton(AF_INET, from, &source.sin_addr);
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)
                return;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() {
        if (ssl_)
            SSL_free(ssl_);
        if (context_)
            SSL_CTX_free(context_);
        ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    // Whether a read found the connection failed or closed by the server.
    bool closed() const { return closed_; }
    bool sendPlain(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // True when the server closed the connection within `ms`.
    bool closedWithin(int ms) {
        QDeadlineTimer deadline(ms);
        do {
            pollfd wait{fd_, POLLIN, 0};
            if (::poll(&wait, 1, 50) > 0) {
                char byte;
                const ssize_t got = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                    return true;
            }
        } while (!deadline.hasExpired());
        return false;
    }

    // TLS to the server, verified against the test CA.
    bool secure(const QString& caFile) {
        // A write after the server closed the connection fails instead of ending the program.
        std::signal(SIGPIPE, SIG_IGN);
        context_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(context_, caFile.toLocal8Bit().constData(), nullptr);
        SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
        ssl_ = SSL_new(context_);
        SSL_set_fd(ssl_, fd_);
        SSL_set1_host(ssl_, "127.0.0.1");
        if (SSL_connect(ssl_) != 1)
            return false;
        // A read waits a little at a time, so that waiting for an answer keeps its deadline.
        const timeval wait{0, 100000};
        return ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) == 0;
    }
    bool write(const std::string& bytes) {
        return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) ==
               static_cast<int>(bytes.size());
    }
    // The status of the answer that comes within `ms`, 0 when none comes.
    int status(int ms) {
        const std::string got = head(ms, "\r\n");
        if (got.rfind("HTTP/1.1 ", 0) != 0 || got.size() < 12)
            return 0;
        return std::stoi(got.substr(9, 3));
    }
    // What of the answer came within `ms`, up to the end of its headers (or of `until`); what
    // came after it is kept for the next read.
    std::string head(int ms, const std::string& until = "\r\n\r\n") {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired() && got_.find(until) == std::string::npos && receive()) {
        }
        const size_t end = got_.find(until);
        const size_t taken = end == std::string::npos ? got_.size() : end + until.size();
        std::string head = got_.substr(0, taken);
        got_.erase(0, taken);
        return head;
    }
    struct Answer {
        int status = 0;  // 0: no whole answer came in time
        std::map<std::string, std::string> headers;  // by their names in lower case
        std::string body;
    };
    // The next final answer within `ms`, with its body of the length it states.
    Answer answer(int ms) {
        QDeadlineTimer deadline(ms);
        Answer answer;
        while (answer.status < 200) {
            const std::string got = head(static_cast<int>(deadline.remainingTime()));
            if (got.rfind("HTTP/1.1 ", 0) != 0 || got.size() < 12 ||
                got.find("\r\n\r\n") == std::string::npos)
                return {};
            answer.status = std::stoi(got.substr(9, 3));
            answer.headers.clear();
            for (size_t at = got.find("\r\n") + 2; at < got.size();) {
                const size_t end = got.find("\r\n", at);
                const std::string line = got.substr(at, end - at);
                const size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string name = line.substr(0, colon);
                    for (char& c : name) c = static_cast<char>(std::tolower(c));
                    answer.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
                }
                at = end + 2;
            }
        }
        const auto length = answer.headers.find("content-length");
        const size_t size = length == answer.headers.end() ? 0 : std::stoul(length->second);
        while (got_.size() < size && !deadline.hasExpired() && receive()) {
        }
        if (got_.size() < size)
            return {};
        answer.body = got_.substr(0, size);
        got_.erase(0, size);
        return answer;
    }
    // The next `size` bytes of the answer, or fewer when they did not come within `ms`.
    std::string read(size_t size, int ms) {
        QDeadlineTimer deadline(ms);
        while (got_.size() < size && !deadline.hasExpired() && receive()) {
        }
        std::string bytes = got_.substr(0, std::min(size, got_.size()));
        got_.erase(0, bytes.size());
        return bytes;
    }
    // Bytes written before the connection failed, of at most `most`.
    size_t writeUntilRefused(size_t most) {
        const std::string chunk(64 * 1024, 'x');
        size_t sent = 0;
        while (sent < most && write(chunk)) sent += chunk.size();
        return sent;
    }

  private:
    // Adds what came within a short wait; false once the connection failed or closed.
    bool receive() {
        pollfd wait{fd_, POLLIN, 0};
        if (SSL_pending(ssl_) == 0 && ::poll(&wait, 1, 50) <= 0)
            return true;
        char buffer[16384];
        const int n = SSL_read(ssl_, buffer, sizeof buffer);
        if (n <= 0 && SSL_get_error(ssl_, n) == SSL_ERROR_WANT_READ)
            return true;  // a message of TLS itself, or nothing yet
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        got_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string got_;  // what came and was not read yet
    bool connected_ = false;
    bool closed_ = false;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
};
