#include "SyncServer.h"

#include <sys/socket.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "AnswerStream.h"
#include "BoundedJson.h"
#include "SyncRequest.h"
#include "UploadSpool.h"
#include "accounts/CurrencyTable.h"
#include "format/SyncRecords.h"

namespace moxelserver {

namespace {

using json = nlohmann::json;
using moxel::format::SyncRecord;

// Bodies of the requests other than uploads, synchronisations and translations are small JSON
// texts. A synchronisation lists the stamps of the parts its client holds. A request for quotes
// names a book's currencies (there are fewer than 200 codes, of three letters each).
constexpr uint64_t kSmallBody = 1 << 20;
constexpr uint64_t kSyncBody = 4 << 20;
constexpr uint64_t kQuotesBody = 64 << 10;

// What the small JSON bodies may hold: a request for quotes, a scripted fault and a translation
// nest two or three deep.
constexpr JsonLimits kQuotesJson{4, 4096};
constexpr JsonLimits kFaultJson{2, 64};
constexpr JsonLimits kTranslationJson{4, 32768};
// Codes of one request for quotes that are answered: every pair of them is looked up.
constexpr size_t kMostQuotedCodes = 1000;

// An answer of more than this counts among its account's large reads.
constexpr uint64_t kLargeAnswer = uint64_t{1} << 20;
// When one told to wait for a large read's place asks again: most large reads of a book in use
// end within that.
constexpr int kLargeReadRetrySeconds = 2;

// A long poll past its budgets waits this long at most before it is told to ask again later.
constexpr std::chrono::milliseconds kPastBudgetWait{2000};

// Of the name a computer gives itself in a synchronisation, at most this much is kept.
constexpr size_t kLongestClientName = 64;

// Log lines of one kind that anyone can cause, written a minute.
constexpr size_t kLimitedLinesPerMinute = 10;
// Failed sign-ins remembered before those that are not yet refused are forgotten.
constexpr size_t kFailuresKept = 10000;

// The methods whose bodies the library reads.
bool takesBody(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "PRI" ||
           method == "DELETE";
}

// A member of a JSON object of the kind asked for; nothing when it is missing or of another kind.
std::optional<std::string> textOf(const json& object, const char* key) {
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::optional<int64_t> integerOf(const json& object, const char* key) {
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer())
        return std::nullopt;
    return found->get<int64_t>();
}

// What the checks before the body found out about the request the current thread answers.
thread_local std::string checkedAccount;
thread_local bool bodyLeftUnread = false;
// The request was let in before its body was sent (it asked leave: "Expect: 100-continue").
thread_local bool admittedEarly = false;
// An upload past its account's bytes under way, from a sender that did not ask leave: its body
// is passed over and the refusal heard after it.
thread_local bool overBudget = false;
// The upload the current thread answers: its place is given back when the request ends, or the
// connection, whichever comes first.
struct Upload {
    std::string account;
    uint64_t bytes = 0;
};
thread_local std::optional<Upload> uploading;

// A name from a request, fit for a log line.
std::string printable(const std::string& text) {
    std::string out;
    for (const char c : text.substr(0, 80)) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    return out;
}

std::optional<int64_t> numberOf(const std::string& text) {
    if (!isDecimal(text, true))
        return std::nullopt;
    try {
        return std::stoll(text);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<uint64_t> unsignedOf(const std::string& text) {
    if (!isDecimal(text, false))
        return std::nullopt;
    try {
        return std::stoull(text);
    } catch (...) {
        return std::nullopt;
    }
}

void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string readFile(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string unescapeText(const std::string& escaped) {
    std::string out;
    size_t i = 0;
    auto unit = [&](size_t at) -> std::optional<uint32_t> {
        if (at + 6 > escaped.size() || escaped[at] != '\\' || escaped[at + 1] != 'u')
            return std::nullopt;
        uint32_t value = 0;
        for (size_t k = at + 2; k < at + 6; ++k) {
            const char c = escaped[k];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<uint32_t>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return value;
    };
    while (i < escaped.size()) {
        const std::optional<uint32_t> first = unit(i);
        if (!first) {
            out += escaped[i++];
            continue;
        }
        i += 6;
        uint32_t code = *first;
        if (code >= 0xD800 && code < 0xDC00) {
            const std::optional<uint32_t> low = unit(i);
            if (low && *low >= 0xDC00 && *low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                i += 6;
            } else {
                code = 0xFFFD;
            }
        } else if (code >= 0xDC00 && code < 0xE000) {
            code = 0xFFFD;
        }
        appendUtf8(out, code);
    }
    return out;
}

SyncServer::SyncServer(SyncStore& store, ServerOptions options)
    : store_(store),
      options_(std::move(options)),
      logLimiter_(kLimitedLinesPerMinute),
      // Anyone can open connections: what they cause is limited like the other such lines.
      connections_(options_.connections,
                   [this](const std::string& line) { logLimited("connections", line); }) {
    table_ = routeTable();
    server_ =
        std::make_unique<httplib::SSLServer>(options_.certFile.c_str(), options_.keyFile.c_str());
    if (!server_->is_valid())
        return;
    connections_.watch(server_->ssl_context());
    server_->new_task_queue = [this] { return connections_.newWorkers(); };
    server_->set_payload_max_length(
        std::max({options_.maxRequestBytes, options_.maxTranslationBytes, kSyncBody}));
    server_->set_tcp_nodelay(true);
    server_->set_socket_options([this](socket_t sock) {
        const int on = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        listener_ = sock;
    });
    // Each wait for bytes; the connection's deadlines bound the whole.
    server_->set_read_timeout(std::chrono::seconds(30));
    server_->set_write_timeout(std::chrono::seconds(30));
    server_->set_keep_alive_timeout(5);
    server_->set_keep_alive_max_count(100);
    // A sender that asks leave to send its body hears a refusal before it sends it; one let in
    // is not checked again.
    server_->set_expect_100_continue_handler(
        [this](const httplib::Request& req, httplib::Response& res) {
            if (admit(req, res) == httplib::Server::HandlerResponse::Handled)
                return res.status;
            admittedEarly = true;
            return 100;
        });
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (admittedEarly) {
            admittedEarly = false;
            return httplib::Server::HandlerResponse::Unhandled;
        }
        return admit(req, res);
    });
    // What went wrong stays in the server: the answer says only that something did.
    server_->set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            res.status = 500;
            res.headers.clear();
            res.body.clear();
        });
    server_->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        if (res.status >= 500)
            logLimited("error " + req.remote_addr, "answered " + std::to_string(res.status) +
                                                       " to " + printable(req.path) + " from " +
                                                       req.remote_addr);
        checkedAccount.clear();
        endUpload();
        const bool close = bodyLeftUnread;
        bodyLeftUnread = false;
        admittedEarly = false;
        overBudget = false;
        connections_.requestDone(close);
    });
    // A connection that ends while its body is read is never logged.
    connections_.onEnd([this](uint64_t connection) {
        endUpload();
        std::lock_guard lock(changeMutex_);
        endedPolls_.erase(connection);
    });
    connections_.onEndHeld([this](uint64_t connection) { endHeld(connection); });
    routes();
}

void SyncServer::log(const std::string& line) {
    if (options_.log) {
        options_.log(line);
        return;
    }
    std::lock_guard lock(logMutex_);
    std::cerr << line << std::endl;
}

void SyncServer::logLimited(const std::string& kind, const std::string& line) {
    if (const std::optional<std::string> passed = logLimiter_.pass(kind, line))
        log(*passed);
}

void SyncServer::refuse(httplib::Response& res, int status) {
    res.status = status;
    res.body.clear();
}

int64_t SyncServer::refusedFor(const std::string& address, const std::string& account) {
    std::lock_guard lock(failuresMutex_);
    auto found = failures_.find(address + '\n' + account);
    if (found == failures_.end())
        return 0;
    const auto left =
        options_.signInWindow - (std::chrono::steady_clock::now() - found->second.since);
    if (left <= std::chrono::steady_clock::duration::zero()) {
        failures_.erase(found);
        return 0;
    }
    if (found->second.count < options_.signInFailures)
        return 0;
    return std::max<int64_t>(1, std::chrono::ceil<std::chrono::seconds>(left).count());
}

void SyncServer::failedSignIn(const httplib::Request& req, const std::string& account) {
    const auto now = std::chrono::steady_clock::now();
    int count = 0;
    {
        std::lock_guard lock(failuresMutex_);
        // Old entries go, so that many addresses and names cannot fill the memory; when that is
        // not enough, those not yet refused go too.
        if (failures_.size() > kFailuresKept) {
            for (auto it = failures_.begin(); it != failures_.end();) {
                it = now - it->second.since > options_.signInWindow ? failures_.erase(it)
                                                                    : std::next(it);
            }
        }
        if (failures_.size() > kFailuresKept) {
            for (auto it = failures_.begin(); it != failures_.end();) {
                it = it->second.count < options_.signInFailures ? failures_.erase(it)
                                                                : std::next(it);
            }
        }
        Failures& failures = failures_[req.remote_addr + '\n' + account];
        if (failures.count == 0 || now - failures.since > options_.signInWindow)
            failures = {0, now};
        count = ++failures.count;
    }
    const std::string as =
        account.empty() ? std::string(" with a key") : " as \"" + printable(account) + "\"";
    // One address can name any number of accounts: its lines are limited as a whole.
    const std::string kind = "sign-in " + req.remote_addr;
    logLimited(kind, "failed sign-in from " + req.remote_addr + " to " + printable(req.path) +
                         (account.empty() ? std::string() : as));
    if (count == options_.signInFailures)
        logLimited(kind, "refusing sign-ins from " + req.remote_addr + as + " for a while");
}

std::vector<SyncServer::Route> SyncServer::routeTable() const {
    // In the order they are tried: "/quotes/download" must come before "/download", which it
    // would match as a prefixed path.
    return {
        {"/quotes/download", &SyncServer::quotes, false, kQuotesBody},
        {"/sync", nullptr, true, kSyncBody, &SyncServer::sync},
        {"/upload", nullptr, true, options_.maxRequestBytes, &SyncServer::upload},
        {"/auth/account", &SyncServer::signIn, false, kSmallBody},
        {"/list-files", &SyncServer::listFiles, true, kSmallBody},
        {"/download", &SyncServer::download, true, kSmallBody},
        {"/delete", &SyncServer::remove, true, kSmallBody},
        {"/quotes/list", &SyncServer::currencies, false, kSmallBody},
        {"/translation/update", &SyncServer::translation, false, options_.maxTranslationBytes},
        {"/downloads/update.txt", &SyncServer::updateText, false, kSmallBody},
    };
}

namespace {

// The path a route answers, or the route's path below a prefix made of segments (an address such
// as https://host/books): "/books/sync" is "/sync", as the library's patterns read it.
bool answers(const std::string& path, const std::string& route) {
    if (path.size() < route.size() ||
        path.compare(path.size() - route.size(), route.size(), route) != 0)
        return false;
    const auto plain = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '~' || c == '-';
    };
    const size_t end = path.size() - route.size();
    for (size_t at = 0; at < end;) {
        size_t next = at + 1;
        while (next < end && plain(path[next])) ++next;
        if (path[at] != '/' || next == at + 1)
            return false;
        at = next;
    }
    return true;
}

}  // namespace

const SyncServer::Route* SyncServer::routeOf(const httplib::Request& req) const {
    if (req.method != "POST")
        return nullptr;
    for (const Route& route : table_) {
        if (answers(req.path, route.path))
            return &route;
    }
    return nullptr;
}

httplib::Server::HandlerResponse SyncServer::admit(const httplib::Request& req,
                                                   httplib::Response& res) {
    using httplib::Server;
    checkedAccount.clear();
    endUpload();
    const std::string length = req.get_header_value("Content-Length");
    const bool chunked = req.has_header("Transfer-Encoding");
    const std::optional<uint64_t> size = length.empty() ? uint64_t{0} : unsignedOf(length);
    // Until the body is known to be read, the answer ends the connection: what follows the
    // headers is never taken for another request.
    bodyLeftUnread = !size || *size > 0 || chunked || (takesBody(req.method) && length.empty());
    auto refused = [&](int status) {
        refuse(res, status);
        return Server::HandlerResponse::Handled;
    };
    // The client sends plain bodies of a stated length: anything else could grow without bound.
    if (!size)
        return refused(400);
    if (chunked)
        return refused(length.empty() ? 411 : 400);
    if (takesBody(req.method) && length.empty())
        return refused(411);
    connections_.headersRead(*size);
    const std::string encoding = req.get_header_value("Content-Encoding");
    if (!encoding.empty() && encoding != "identity")
        return refused(400);

    const bool fault = options_.faultControl && req.path == "/_fault" && req.method == "POST";
    const Route* route = fault ? nullptr : routeOf(req);
    if (!route && !fault) {
        const bool page =
            (req.method == "GET" || req.method == "HEAD") && req.path == "/auth/start";
        if (!page || *size > 0)
            return refused(404);
        bodyLeftUnread = false;
        return Server::HandlerResponse::Unhandled;
    }
    if (fault || route->needsAccount) {
        const std::string account = req.get_header_value("account");
        if (!store_.checkToken(account, req.get_header_value("token"))) {
            if (const int64_t wait = refusedFor(req.remote_addr, account)) {
                res.set_header("Retry-After", std::to_string(wait));
                return refused(429);
            }
            failedSignIn(req, account);
            return refused(401);
        }
        checkedAccount = account;
    }
    if (*size > (fault ? kSmallBody : route->maxBody))
        return refused(413);
    if (route && route->handler == &SyncServer::translation && !options_.acceptTranslations)
        return refused(403);
    // Each upload keeps its body until it is stored: one account has only so many at once. A
    // sender waiting for leave hears it before it sends its body; one that sends it at once has
    // it passed over, so that it hears the refusal rather than a connection cut.
    overBudget = false;
    if (route && route->reader == &SyncServer::upload && !beginUpload(checkedAccount, *size)) {
        res.set_header("Retry-After", "1");
        if (req.get_header_value("Expect") == "100-continue")
            return refused(429);
        overBudget = true;
    }
    bodyLeftUnread = false;
    return Server::HandlerResponse::Unhandled;
}

SyncServer::~SyncServer() {
    stop();
}

int SyncServer::bind() {
    if (!valid())
        return -1;
    const int port = options_.port == 0 ? server_->bind_to_any_port(options_.host)
                     : server_->bind_to_port(options_.host, options_.port) ? options_.port
                                                                           : -1;
    // The library listens with a queue of 5: clients arriving together would wait a second
    // for their connections to be taken again.
    if (port >= 0 && listener_ >= 0)
        ::listen(listener_, SOMAXCONN);
    return port;
}

bool SyncServer::listen() {
    return server_->listen_after_bind();
}

void SyncServer::stop() {
    {
        std::lock_guard lock(changeMutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (server_)
        server_->stop();
    connections_.closeAll();
}

void SyncServer::routes() {
    for (const Route& route : table_) {
        const std::string pattern = std::string("(/[A-Za-z0-9._~-]+)*") + route.path;
        if (route.reader) {
            server_->Post(pattern, [this, reader = route.reader](const httplib::Request& req,
                                                                 httplib::Response& res,
                                                                 const httplib::ContentReader& content) {
                // Until the handler has read the whole body, the answer ends the connection.
                bodyLeftUnread = true;
                answer(req, res, [&] { (this->*reader)(req, res, content); });
            });
            continue;
        }
        server_->Post(pattern, [this, handler = route.handler](const httplib::Request& req,
                                                               httplib::Response& res) {
            answer(req, res, [&] { (this->*handler)(req, res); });
        });
    }
    server_->Get("/auth/start", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<html><body><p>Ask the keeper of this server for a sign-in key "
            "(moxel-sync-server add-account NAME).</p></body></html>",
            "text/html");
    });
    if (options_.faultControl) {
        server_->Post("/_fault", [this](const httplib::Request& req, httplib::Response& res) {
            const json order = parseBounded(req.body, kFaultJson).value_or(json());
            const std::optional<std::string> path = textOf(order, "path");
            const std::optional<std::string> mode = textOf(order, "mode");
            if (!path || !mode) {
                res.status = 400;
                return;
            }
            Fault fault;
            fault.mode = *mode;
            for (auto [key, field] :
                 {std::pair{"status", &fault.status}, std::pair{"delayMs", &fault.delayMs},
                  std::pair{"count", &fault.count}, std::pair{"retryAfter", &fault.retryAfter},
                  std::pair{"skip", &fault.skip}}) {
                if (!order.contains(key))
                    continue;
                const std::optional<int64_t> value = integerOf(order, key);
                if (!value || *value < 0 || *value > 1'000'000) {
                    res.status = 400;
                    return;
                }
                *field = static_cast<int>(*value);
            }
            // Only the ordering account's own requests meet it.
            const std::string key = checkedAccount + '\n' + *path;
            std::lock_guard lock(faultMutex_);
            faults_[fault.mode == "cut" || fault.mode == "drop" ? key + "#after" : key] = fault;
            res.status = 200;
        });
    }
}

void SyncServer::answer(const httplib::Request& req, httplib::Response& res,
                        const std::function<void()>& handle) {
    // An answer read from the store as it goes out has no body of its own: its length counts.
    const auto bodySize = [&res] {
        return res.content_provider_ ? res.content_length_ : res.body.size();
    };
    connections_.answering();
    if (applyFault(req, res)) {
        connections_.answered(bodySize());
        return;
    }
    handle();
    connections_.answered(bodySize());
    std::string mode;
    {
        std::lock_guard lock(faultMutex_);
        auto found = faults_.find(faultKey(req) + "#after");
        if (found != faults_.end() && found->second.skip > 0) {
            --found->second.skip;
        } else if (found != faults_.end()) {
            mode = found->second.mode;
            if (--found->second.count <= 0)
                faults_.erase(found);
        }
    }
    if (mode == "cut" || mode == "drop") {
        auto body = std::make_shared<std::string>(res.body);
        if (res.content_provider_) {
            // Read whole first: the fault cuts what the store would have sent.
            httplib::DataSink collect;
            collect.write = [&body](const char* data, size_t size) {
                body->append(data, size);
                return true;
            };
            collect.is_writable = [] { return true; };
            while (body->size() < res.content_length_ &&
                   res.content_provider_(body->size(), res.content_length_ - body->size(),
                                         collect)) {
            }
            res.content_provider_ = nullptr;
        }
        // Headers promise the whole body; half of it, or none, comes before the connection
        // closes.
        const size_t sent = mode == "cut" ? body->size() / 2 : 0;
        const std::string type = res.get_header_value("Content-Type");
        res.body.clear();
        res.set_content_provider(body->size(), type.empty() ? "application/octet-stream" : type,
                                 [body, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset < sent)
                                         sink.write(body->data() + offset, sent - offset);
                                     return false;
                                 });
    }
}

std::string SyncServer::faultKey(const httplib::Request& req) const {
    // A path that needs an account names the one checked; another names whichever it says,
    // which only the request itself then meets.
    return (checkedAccount.empty() ? req.get_header_value("account") : checkedAccount) + '\n' +
           req.path;
}

bool SyncServer::applyFault(const httplib::Request& req, httplib::Response& res) {
    if (!options_.faultControl)
        return false;
    Fault fault;
    {
        std::lock_guard lock(faultMutex_);
        auto found = faults_.find(faultKey(req));
        if (found == faults_.end())
            return false;
        if (found->second.skip > 0) {
            --found->second.skip;
            return false;
        }
        fault = found->second;
        if (--found->second.count <= 0)
            faults_.erase(found);
    }
    if (fault.mode == "slow") {
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
        return false;
    }
    if (fault.mode == "status") {
        res.status = fault.status;
        if (fault.retryAfter > 0)
            res.set_header("Retry-After", std::to_string(fault.retryAfter));
        res.set_content("scripted fault", "text/plain");
        return true;
    }
    return false;
}

bool SyncServer::authorised(const httplib::Request& req, httplib::Response& res,
                            std::string& account) {
    // Checked before the body was read.
    account = req.get_header_value("account");
    if (checkedAccount.empty() || checkedAccount != account) {
        res.status = 401;
        return false;
    }
    return true;
}

bool SyncServer::admitBook(const httplib::Request& req, httplib::Response& res, BookRequest& book) {
    if (!authorised(req, res, book.account))
        return false;
    book.databaseId = req.get_header_value("database_id");
    if (!numberOf(book.databaseId)) {
        res.status = 400;
        return false;
    }
    // The linked cloud file name binds the database's name; the local file name only names it.
    const std::string bound = unescapeText(req.get_header_value("filename"));
    book.binding = !bound.empty();
    book.name = book.binding ? bound : unescapeText(req.get_header_value("database"));
    if (store_.checkName(book.account, book.databaseId, book.name, book.binding) ==
        Registration::NameMismatch) {
        res.status = 409;
        return false;
    }
    return true;
}

bool SyncServer::holdPoll(const std::string& account, const std::string& address) {
    const size_t all = options_.longPolls ? options_.longPolls : options_.connections.total * 3 / 4;
    const size_t perAccount = options_.longPollsPerAccount ? options_.longPollsPerAccount
                                                           : options_.connections.total / 2;
    const size_t perAddress = options_.longPollsPerAddress
                                  ? options_.longPollsPerAddress
                                  : std::max<size_t>(1, options_.connections.perAddress / 4);
    std::lock_guard lock(budgetMutex_);
    const auto mine = pollsOf_.find(account);
    const auto theirs = pollsFrom_.find(address);
    if ((mine != pollsOf_.end() && mine->second >= perAccount) ||
        (theirs != pollsFrom_.end() && theirs->second >= perAddress) || polls_ >= all)
        return false;
    ++pollsOf_[account];
    ++pollsFrom_[address];
    ++polls_;
    return true;
}

void SyncServer::endPoll(const std::string& account, const std::string& address) {
    std::lock_guard lock(budgetMutex_);
    for (auto [held, key] : {std::pair{&pollsOf_, &account}, std::pair{&pollsFrom_, &address}}) {
        const auto found = held->find(*key);
        if (found != held->end() && --found->second == 0)
            held->erase(found);
    }
    --polls_;
}

void SyncServer::endHeld(uint64_t connection) {
    {
        std::lock_guard lock(changeMutex_);
        endedPolls_.insert(connection);
    }
    changed_.notify_all();
}

bool SyncServer::beginUpload(const std::string& account, uint64_t bytes) {
    const uint64_t budget = options_.uploadBytesPerAccount ? options_.uploadBytesPerAccount
                                                           : 2 * options_.maxRequestBytes;
    std::lock_guard lock(budgetMutex_);
    uint64_t& mine = uploadsOf_[account];
    if (mine > 0 && bytes > budget - std::min(budget, mine))
        return false;
    mine += bytes;
    uploading = Upload{account, bytes};
    return true;
}

void SyncServer::endUpload() {
    if (!uploading)
        return;
    std::lock_guard lock(budgetMutex_);
    const auto found = uploadsOf_.find(uploading->account);
    if (found != uploadsOf_.end()) {
        found->second -= std::min(found->second, uploading->bytes);
        if (found->second == 0)
            uploadsOf_.erase(found);
    }
    uploading.reset();
}

void SyncServer::sync(const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& content) {
    BookRequest book;
    if (!admitBook(req, res, book)) {
        bodyLeftUnread = !content([](const char*, size_t) { return true; });
        return;
    }
    // Read as it arrives: a body that nests past any request is refused there, the rest unread.
    SyncRequestReader reader(unsignedOf(req.get_header_value("Content-Length")).value_or(0));
    const bool read =
        content([&reader](const char* data, size_t size) { return reader.take(data, size); });
    bodyLeftUnread = !read;
    std::optional<SyncRequest> request = reader.finish();
    if (!read || !request) {
        res.status = 400;
        return;
    }
    const std::optional<int64_t> since = request->since;
    const bool withSnapshot = req.get_header_value("include_archive") == "1" || !since;
    const bool asksToWait = req.get_header_value("longpoll") == "1";
    // A client that puts pieces together takes a file larger than a page in pieces, and names
    // where it goes on: "<row> <at>".
    const bool pieces = req.get_header_value("pieces") == "1";
    std::optional<Resume> resume;
    if (const std::string piece = req.get_header_value("piece"); !piece.empty()) {
        const size_t blank = piece.find(' ');
        const std::optional<int64_t> row = numberOf(piece.substr(0, blank));
        const std::optional<uint64_t> at =
            blank == std::string::npos ? std::nullopt : unsignedOf(piece.substr(blank + 1));
        if (row && at)
            resume = Resume{*row, *at};
    }
    // Held within the budgets; past them it waits a short while only, as the first to give way
    // to another connection, so that a client asking again at once costs the server little.
    const bool longPoll = asksToWait && holdPoll(book.account, req.remote_addr);
    struct Held {
        SyncServer* server;
        const std::string* account;
        const std::string* address;
        ~Held() {
            if (server)
                server->endPoll(*account, *address);
        }
    } held{longPoll ? this : nullptr, &book.account, &req.remote_addr};
    const auto deadline =
        std::chrono::steady_clock::now() +
        (longPoll ? options_.longPollHold : std::min(options_.longPollHold, kPastBudgetWait));

    Changes changes;
    const std::string key = book.account + '\n' + book.databaseId;
    const uint64_t connection = Connections::current();
    if (asksToWait)
        connections_.holding(longPoll ? Connections::Wait::kWithinBudget
                                      : Connections::Wait::kPastBudget);
    bool waited = false;  // to the end of its time, with nothing new
    while (true) {
        uint64_t seen;
        {
            std::lock_guard lock(changeMutex_);
            seen = generations_[key];
        }
        changes = store_.changesSince(book.account, book.databaseId, since, request->held,
                                      withSnapshot, options_.page, pieces, resume);
        if (!asksToWait || !changes.files.empty() || changes.more)
            break;
        std::unique_lock lock(changeMutex_);
        const bool woken = changed_.wait_until(lock, deadline, [&] {
            return generations_[key] != seen || stopping_.load() || endedPolls_.count(connection);
        });
        const bool ended = endedPolls_.erase(connection) != 0;
        if (!woken || stopping_ || ended) {
            // One that made room for another's connection is answered as though nothing came,
            // and its connection closed.
            bodyLeftUnread = bodyLeftUnread || ended;
            waited = !ended && !stopping_;
            break;
        }
    }
    if (asksToWait)
        connections_.holding(Connections::Wait::kNone);
    if (asksToWait && changes.files.empty() && !changes.more) {
        res.status = 204;
        if (!longPoll && waited) {
            // Past the budgets with nothing new: asked again after the time a poll is held.
            const auto seconds = std::chrono::ceil<std::chrono::seconds>(options_.longPollHold);
            res.set_header("Retry-After", std::to_string(std::max<int64_t>(1, seconds.count())));
            res.status = 429;
        }
        return;
    }
    std::shared_ptr<void> slot;
    if (changes.bytes() > kLargeAnswer && !(slot = largeRead(book.account, res)))
        return;
    // What this computer was handed is all that a full copy it sends may stand for, and holds
    // back what a copy of another lets go. A piece hands over its file only with the last of it.
    // A mark that cannot be written only lets such a copy hold less: the answer stands.
    const bool whole = !changes.piece || changes.files[0].from + changes.files[0].length ==
                                             changes.files[0].size;
    if (whole) {
        try {
            // A computer names itself in a few digits: a longer name is cut, not kept.
            store_.noteHanded(book.account, req.get_header_value("token"),
                              req.get_header_value("client_id").substr(0, kLongestClientName),
                              book.databaseId, changes.timestamp);
        } catch (const std::exception& e) {
            logLimited("handed", std::string("cannot note a synchronisation: ") + e.what());
        }
    }
    res.set_header("timestamp", std::to_string(changes.timestamp));
    if (changes.more)
        res.set_header("more", "1");
    if (changes.piece) {
        const FileRef& file = changes.files[0];
        res.set_header("piece", std::to_string(file.row) + ' ' + std::to_string(file.from) + ' ' +
                                    std::to_string(file.size));
    }
    stream(res, book.account, book.databaseId, std::move(changes.files), true, std::move(slot));
}

std::shared_ptr<void> SyncServer::largeRead(const std::string& account, httplib::Response& res) {
    {
        std::lock_guard lock(budgetMutex_);
        size_t& mine = largeReadsOf_[account];
        if (mine < std::max<size_t>(1, options_.largeReadsPerAccount)) {
            ++mine;
            return std::shared_ptr<void>(this, [account](SyncServer* server) {
                std::lock_guard lock(server->budgetMutex_);
                const auto found = server->largeReadsOf_.find(account);
                if (found != server->largeReadsOf_.end() && --found->second == 0)
                    server->largeReadsOf_.erase(found);
            });
        }
        if (mine == 0)
            largeReadsOf_.erase(account);
    }
    res.set_header("Retry-After", std::to_string(kLargeReadRetrySeconds));
    res.status = 429;
    return nullptr;
}

void SyncServer::stream(httplib::Response& res, const std::string& account,
                        const std::string& databaseId, std::vector<FileRef> files, bool records,
                        std::shared_ptr<void> slot) {
    auto answer = std::make_shared<AnswerStream>(
        store_, account, databaseId, std::move(files),
        records ? AnswerStream::Framing::kRecords : AnswerStream::Framing::kBytes);
    if (answer->size() <= AnswerStream::kBuffer) {
        // A small answer, as most are, is read at once: the store's connection is not held
        // while it goes out.
        std::string body;
        httplib::DataSink collect;
        collect.write = [&body](const char* data, size_t size) {
            body.append(data, size);
            return true;
        };
        collect.is_writable = [] { return true; };
        if (!answer->write(0, collect)) {
            // A file went since it was named: asked again, it is named no more.
            res.set_header("Retry-After", "1");
            res.status = 503;
            return;
        }
        res.set_content(body, "application/octet-stream");
        return;
    }
    res.set_content_provider(
        static_cast<size_t>(answer->size()), "application/octet-stream",
        [answer, slot = std::move(slot)](size_t offset, size_t, httplib::DataSink& sink) {
            return answer->write(offset, sink);
        });
}

void SyncServer::upload(const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& content) {
    // Nothing of the body is kept unless the book may be written; a refused one is passed over,
    // within the length already allowed, so that its sender hears why.
    BookRequest book;
    if (!admitBook(req, res, book)) {
        bodyLeftUnread = !content([](const char*, size_t) { return true; });
        return;
    }
    if (overBudget) {
        bodyLeftUnread = !content([](const char*, size_t) { return true; });
        res.set_header("Retry-After", "1");
        res.status = 429;
        return;
    }
    // Appended: a literal joined before a text makes gcc 12 at -O3 warn (-Wrestrict) of a copy
    // that cannot overlap.
    const std::string who = std::string(1, '"').append(printable(book.account)).append(1, '"');
    // An account can send refused uploads over and over: its lines are limited as a whole.
    const auto refused = [&](const char* limit, const std::string& line) {
        logLimited(std::string("refusals of ").append(book.account), line);
        res.status = 413;
        res.set_header("limit", limit);
    };
    // The records go to the spool as they arrive, each checked as soon as its header is read.
    UploadSpool spool(options_.spoolFolder,
                      {unsignedOf(req.get_header_value("Content-Length")).value_or(0),
                       options_.maxPartBytes, options_.maxUploadParts});
    const bool read =
        content([&spool](const char* data, size_t size) { return spool.take(data, size); });
    bodyLeftUnread = !read;
    if (!read || !spool.finish()) {
        switch (spool.state()) {
            case UploadSpool::State::PartTooLarge:
                refused("part", "refused a part of " + std::to_string(spool.refusedSize()) +
                                    " bytes from " + who);
                break;
            case UploadSpool::State::TooManyParts:
                refused("upload-parts", "refused an upload of more than " +
                                            std::to_string(options_.maxUploadParts) +
                                            " parts from " + who);
                break;
            case UploadSpool::State::WriteFailed:
                logLimited("spool", spool.failure());
                res.status = 503;
                res.set_header("Retry-After", "10");
                break;
            default:
                res.status = 400;  // the client keeps its files and sends them again
        }
        res.body.clear();
        return;
    }
    // A full copy says up to where its sender had received the others' parts: those go. It
    // can hold no more than the server handed that same token, so that a token that never
    // received them (one taken from a computer) cannot make the book lose them; and the store
    // lets go only what every computer of the book received.
    const std::optional<int64_t> claim = numberOf(req.get_header_value("main_timestamp"));
    const int64_t holds =
        claim ? std::min(*claim, store_.handed(book.account, req.get_header_value("token"),
                                               book.databaseId))
              : -1;
    const std::vector<StoredFile> files = spool.files(holds);
    if (!files.empty()) {
        try {
            const Stored stored = store_.store(book.account, book.databaseId, book.name,
                                               book.binding, files, options_.book);
            if (stored == Stored::OverAccountBooks) {
                refused("books", "refused an upload from " + who +
                                     ": the account would hold more databases than its limit");
                return;
            }
            if (stored != Stored::Ok) {
                const bool parts = stored == Stored::OverBookParts;
                refused(parts ? "book-parts" : "book-bytes",
                        "refused an upload from " + who + ": database " + book.databaseId +
                            " would hold more " + (parts ? "parts" : "bytes") + " than its limit");
                askForCopy(book, res, true);
                return;
            }
        } catch (const PartClash& clash) {
            // The client renames these parts of its own and sends them again.
            res.status = 409;
            res.set_content(json{{"clash", clash.stamps}}.dump(), "application/json");
            return;
        }
        {
            std::lock_guard lock(changeMutex_);
            ++generations_[book.account + '\n' + book.databaseId];
        }
        changed_.notify_all();
    }
    // No "timestamp" here: the client would take it for the point up to which it has seen the
    // changes of the others, and skip what they sent since its last synchronisation.
    res.status = 200;
    askForCopy(book, res);
}

void SyncServer::askForCopy(const BookRequest& book, httplib::Response& res, bool refused) {
    // A book asks its computers for a full copy before it fills, by its parts or by their bytes,
    // so that a book in use never fills; and when it was refused for its size. Only when the
    // copy would let parts go: those every computer of the book has received.
    const std::optional<BookTotals> totals = store_.totals(book.account, book.databaseId);
    const auto past = [&](const BookTotals& parts) {
        return parts.parts > options_.book.parts / 2 || parts.bytes > options_.book.bytes / 4;
    };
    // Most uploads come to a book far from its limits: only one near them is looked into.
    if (!totals || (!refused && !past(*totals)))
        return;
    const BookTotals lettable = store_.lettable(book.account, book.databaseId);
    if (lettable.parts > 0 && (refused || past(lettable)))
        res.set_header("main_wanted", "1");
}

void SyncServer::signIn(const httplib::Request& req, httplib::Response& res) {
    std::string account;
    const std::optional<std::string> token = store_.signIn(req.get_header_value("token"), account);
    if (token) {
        res.set_content(json{{"account", account}, {"token", *token}}.dump(), "application/json");
        return;
    }
    // A key names no account: its guesses are counted for the address alone.
    if (const int64_t wait = refusedFor(req.remote_addr, {})) {
        res.set_header("Retry-After", std::to_string(wait));
        res.status = 429;
        return;
    }
    failedSignIn(req, {});
    res.status = 404;
}

void SyncServer::listFiles(const httplib::Request& req, httplib::Response& res) {
    std::string account;
    if (!authorised(req, res, account))
        return;
    json listing = json::array();
    for (const DatabaseListing& database : store_.list(account)) {
        json history = json::array();
        for (const SnapshotVersion& version : database.history) {
            history.push_back({{"id", std::to_string(version.id)},
                               {"date_ms", version.dateMs},
                               {"size", version.size}});
        }
        listing.push_back({{"name", database.name + ".mfd"},
                           {"database_id", database.databaseId},
                           {"size", database.size},
                           {"history", history}});
    }
    res.set_content(listing.dump(), "application/json");
}

void SyncServer::download(const httplib::Request& req, httplib::Response& res) {
    std::string account;
    if (!authorised(req, res, account))
        return;
    const std::string databaseId = req.get_header_value("database_id");
    const std::optional<int64_t> version = numberOf(req.get_header_value("history_id"));
    const std::optional<FileRef> file =
        version ? store_.snapshotFile(account, databaseId, *version) : std::nullopt;
    if (!file) {
        res.status = 404;
        return;
    }
    std::shared_ptr<void> slot;
    if (file->size > kLargeAnswer && !(slot = largeRead(account, res)))
        return;
    stream(res, account, databaseId, {*file}, false, std::move(slot));
}

void SyncServer::remove(const httplib::Request& req, httplib::Response& res) {
    std::string account;
    if (!authorised(req, res, account))
        return;
    res.status = store_.remove(account, req.get_header_value("database_id")) ? 200 : 404;
}

void SyncServer::quotes(const httplib::Request& req, httplib::Response& res) {
    // Read within the limits of a request for quotes, so that what anyone may send costs
    // little before its password is checked.
    const json body = parseBounded(req.body, kQuotesJson).value_or(json());
    if (textOf(body, "password") != options_.quotesPassword) {
        res.status = 401;
        return;
    }
    json known = json::object();
    if (!options_.quotesFile.empty()) {
        bool ok = false;
        known = json::parse(readFile(options_.quotesFile, ok), nullptr, false);
        if (!ok || !known.is_object())
            known = json::object();
    }
    std::vector<std::string> codes;
    std::set<std::string> named;  // each code once: every pair of them is looked up
    if (body.contains("currencies") && body["currencies"].is_array()) {
        for (const json& code : body["currencies"]) {
            if (code.is_string() && codes.size() < kMostQuotedCodes) {
                codes.push_back(code.get<std::string>());
                named.insert(codes.back());
            }
        }
    }
    json quoted = json::object();
    std::set<std::string> answered;
    for (const std::string& from : named) {
        const auto rates = known.find(from);
        if (rates == known.end() || !rates->is_object())
            continue;
        for (const std::string& to : named) {
            const auto rate = rates->find(to);
            if (to != from && rate != rates->end() && rate->is_number()) {
                quoted[from][to] = *rate;
                answered.insert(from);
                answered.insert(to);
            }
        }
    }
    json invalid = json::array();
    for (const std::string& code : codes) {
        if (!answered.count(code))
            invalid.push_back(code);
    }
    res.set_content(json{{"invalid", invalid}, {"quotes", quoted}}.dump(), "application/json");
}

void SyncServer::currencies(const httplib::Request&, httplib::Response& res) {
    json list = json::array();
    for (size_t row = 0; row < moxel::kCurrencyCodeCount; ++row) {
        const moxel::Currency currency = moxel::builtInCurrency(row);
        list.push_back({{"id", currency.id()},
                        {"code", currency.code},
                        {"name", currency.displayName},
                        {"symbol", currency.symbol},
                        {"type", 0},
                        {"decimals", currency.options.decimals},
                        {"rightAlign", currency.options.rightAlign}});
    }
    res.set_content(json{{"currencies", list}}.dump(), "application/json");
}

void SyncServer::translation(const httplib::Request& req, httplib::Response& res) {
    const json body = parseBounded(req.body, kTranslationJson).value_or(json());
    if (textOf(body, "password") != options_.translationPassword || !body.contains("translation") ||
        !body["translation"].is_array()) {
        res.status = 401;
        return;
    }
    if (!store_.storeTranslation(req.remote_addr, textOf(body, "language").value_or(""),
                                 textOf(body, "window").value_or(""),
                                 integerOf(body, "id").value_or(0), body["translation"].dump(),
                                 options_.translationsPerAddress)) {
        res.status = 429;
        return;
    }
    res.status = 200;
}

void SyncServer::updateText(const httplib::Request&, httplib::Response& res) {
    bool ok = false;
    const std::string text =
        options_.updateTextFile.empty() ? std::string() : readFile(options_.updateTextFile, ok);
    if (!ok) {
        res.status = 404;
        return;
    }
    res.set_content(text, "text/plain; charset=utf-8");
}

}  // namespace moxelserver
