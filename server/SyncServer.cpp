#include "SyncServer.h"

#include <sys/socket.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "accounts/CurrencyTable.h"
#include "format/SyncRecords.h"

namespace moxelserver {

namespace {

using json = nlohmann::json;
using moxel::format::SyncRecord;

// Bodies of the requests other than uploads and translations are small JSON texts.
constexpr uint64_t kSmallBody = 1 << 20;

// What the checks before the body found out about the request the current thread answers.
thread_local std::string checkedAccount;
thread_local bool bodyLeftUnread = false;

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A name from a request, fit for a log line.
std::string printable(const std::string& text) {
    std::string out;
    for (const char c : text.substr(0, 80)) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    return out;
}

bool isDecimal(const std::string& text) {
    if (text.empty() || text.size() > 20)
        return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

std::optional<int64_t> numberOf(const std::string& text) {
    if (!isDecimal(text))
        return std::nullopt;
    try {
        return std::stoll(text);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<uint64_t> unsignedOf(const std::string& text) {
    if (!isDecimal(text) || text[0] == '-')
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
      connections_(options_.connections, [this](const std::string& line) { log(line); }) {
    server_ =
        std::make_unique<httplib::SSLServer>(options_.certFile.c_str(), options_.keyFile.c_str());
    if (!server_->is_valid())
        return;
    connections_.watch(server_->ssl_context());
    server_->new_task_queue = [this] { return connections_.newWorkers(); };
    server_->set_payload_max_length(
        std::max({options_.maxRequestBytes, options_.maxTranslationBytes, kSmallBody}));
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
    server_->set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return admit(req, res); });
    server_->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        if (res.status >= 500)
            log("answered " + std::to_string(res.status) + " to " + printable(req.path) + " from " +
                req.remote_addr);
        checkedAccount.clear();
        const bool close = bodyLeftUnread;
        bodyLeftUnread = false;
        connections_.requestDone(close);
    });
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

void SyncServer::refuse(httplib::Response& res, int status) {
    res.status = status;
    res.body.clear();
}

bool SyncServer::throttled(const std::string& address) {
    std::lock_guard lock(failuresMutex_);
    auto found = failures_.find(address);
    if (found == failures_.end())
        return false;
    if (std::chrono::steady_clock::now() - found->second.since > options_.signInWindow) {
        failures_.erase(found);
        return false;
    }
    return found->second.count >= options_.signInFailures;
}

void SyncServer::failedSignIn(const httplib::Request& req, const std::string& account) {
    const auto now = std::chrono::steady_clock::now();
    int count = 0;
    {
        std::lock_guard lock(failuresMutex_);
        // Old entries go, so that many addresses cannot fill the memory.
        if (failures_.size() > 10000) {
            for (auto it = failures_.begin(); it != failures_.end();) {
                it = now - it->second.since > options_.signInWindow ? failures_.erase(it)
                                                                    : std::next(it);
            }
        }
        Failures& failures = failures_[req.remote_addr];
        if (failures.count == 0 || now - failures.since > options_.signInWindow)
            failures = {0, now};
        count = ++failures.count;
    }
    log("failed sign-in from " + req.remote_addr + " to " + printable(req.path) +
        (account.empty() ? std::string() : " as \"" + printable(account) + "\""));
    if (count == options_.signInFailures)
        log("refusing sign-ins from " + req.remote_addr + " for a while");
}

httplib::Server::HandlerResponse SyncServer::admit(const httplib::Request& req,
                                                   httplib::Response& res) {
    using httplib::Server;
    checkedAccount.clear();
    bodyLeftUnread = false;
    const std::string& path = req.path;
    const bool quotes = endsWith(path, "/quotes/download");
    const bool upload = endsWith(path, "/upload");
    const bool translation = endsWith(path, "/translation/update");
    const bool signIn = endsWith(path, "/auth/account");
    const bool needsAccount = endsWith(path, "/sync") || upload || endsWith(path, "/list-files") ||
                              (endsWith(path, "/download") && !quotes) ||
                              endsWith(path, "/delete") ||
                              (options_.faultControl && path == "/_fault");

    uint64_t size = 0;
    const std::string length = req.get_header_value("Content-Length");
    if (!length.empty()) {
        const std::optional<uint64_t> parsed = unsignedOf(length);
        if (!parsed) {
            refuse(res, 400);
            bodyLeftUnread = true;
            return Server::HandlerResponse::Handled;
        }
        size = *parsed;
    }
    connections_.headersRead(size);
    bodyLeftUnread = size > 0 || req.has_header("Transfer-Encoding");
    auto refused = [&](int status) {
        refuse(res, status);
        return Server::HandlerResponse::Handled;
    };

    // The client sends plain bodies of a stated length: anything else could grow without bound.
    const std::string encoding = req.get_header_value("Content-Encoding");
    if (!encoding.empty() && encoding != "identity")
        return refused(400);
    if (req.method == "POST" && length.empty() && req.has_header("Transfer-Encoding"))
        return refused(411);
    if (needsAccount || signIn) {
        if (throttled(req.remote_addr))
            return refused(429);
    }
    if (needsAccount) {
        const std::string account = req.get_header_value("account");
        if (!store_.checkToken(account, req.get_header_value("token"))) {
            failedSignIn(req, account);
            return refused(401);
        }
        checkedAccount = account;
    }
    const uint64_t limit = upload        ? options_.maxRequestBytes
                           : translation ? options_.maxTranslationBytes
                                         : kSmallBody;
    if (size > limit)
        return refused(413);
    if (translation && !options_.acceptTranslations)
        return refused(403);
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
    using Handler = void (SyncServer::*)(const httplib::Request&, httplib::Response&);
    // The first pattern that matches answers: "/quotes/download" must come before "/download",
    // which it would match as a prefixed path.
    const std::pair<const char*, Handler> table[] = {
        {"/quotes/download", &SyncServer::quotes},
        {"/sync", &SyncServer::sync},
        {"/upload", &SyncServer::upload},
        {"/auth/account", &SyncServer::signIn},
        {"/list-files", &SyncServer::listFiles},
        {"/download", &SyncServer::download},
        {"/delete", &SyncServer::remove},
        {"/quotes/list", &SyncServer::currencies},
        {"/translation/update", &SyncServer::translation},
        {"/downloads/update.txt", &SyncServer::updateText},
    };
    for (const auto& [path, handler] : table) {
        const std::string pattern = std::string("(/[A-Za-z0-9._~-]+)*") + path;
        server_->Post(pattern, [this, handler = handler](const httplib::Request& req,
                                                         httplib::Response& res) {
            connections_.answering();
            if (applyFault(req, res)) {
                connections_.answered(res.body.size());
                return;
            }
            (this->*handler)(req, res);
            connections_.answered(res.body.size());
            std::string mode;
            {
                std::lock_guard lock(faultMutex_);
                auto found = faults_.find(req.path + "#after");
                if (found != faults_.end()) {
                    mode = found->second.mode;
                    if (--found->second.count <= 0)
                        faults_.erase(found);
                }
            }
            if (mode == "cut" || mode == "drop") {
                // Headers promise the whole body; half of it, or none, comes before the
                // connection closes.
                auto body = std::make_shared<std::string>(res.body);
                const size_t sent = mode == "cut" ? body->size() / 2 : 0;
                const std::string type = res.get_header_value("Content-Type");
                res.body.clear();
                res.set_content_provider(
                    body->size(), type.empty() ? "application/octet-stream" : type,
                    [body, sent](size_t offset, size_t, httplib::DataSink& sink) {
                        if (offset < sent)
                            sink.write(body->data() + offset, sent - offset);
                        return false;
                    });
            }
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
            const json order = json::parse(req.body, nullptr, false);
            if (!order.is_object() || !order.contains("path") || !order["path"].is_string() ||
                !order.contains("mode") || !order["mode"].is_string()) {
                res.status = 400;
                return;
            }
            Fault fault;
            fault.mode = order["mode"].get<std::string>();
            fault.status = order.value("status", 500);
            fault.delayMs = order.value("delayMs", 0);
            fault.count = order.value("count", 1);
            std::lock_guard lock(faultMutex_);
            const std::string path = order["path"].get<std::string>();
            if (fault.mode == "cut" || fault.mode == "drop")
                faults_[path + "#after"] = fault;
            else
                faults_[path] = fault;
            res.status = 200;
        });
    }
}

bool SyncServer::applyFault(const httplib::Request& req, httplib::Response& res) {
    Fault fault;
    {
        std::lock_guard lock(faultMutex_);
        auto found = faults_.find(req.path);
        if (found == faults_.end())
            return false;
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

bool SyncServer::admitDatabase(const httplib::Request& req, httplib::Response& res,
                               std::string& account, std::string& databaseId) {
    if (!authorised(req, res, account))
        return false;
    databaseId = req.get_header_value("database_id");
    if (!numberOf(databaseId)) {
        res.status = 400;
        return false;
    }
    // The linked cloud file name binds the database's name; the local file name only names it.
    const std::string bound = unescapeText(req.get_header_value("filename"));
    const std::string local = unescapeText(req.get_header_value("database"));
    if (store_.registerDatabase(account, databaseId, bound.empty() ? local : bound,
                                !bound.empty()) == Registration::NameMismatch) {
        res.status = 409;
        return false;
    }
    return true;
}

void SyncServer::sync(const httplib::Request& req, httplib::Response& res) {
    std::string account, databaseId;
    if (!admitDatabase(req, res, account, databaseId))
        return;
    const json body = json::parse(req.body, nullptr, false);
    std::set<uint64_t> have;
    std::optional<int64_t> since;
    if (body.is_object()) {
        if (body.contains("files") && body["files"].is_array()) {
            for (const json& file : body["files"]) {
                if (file.is_string()) {
                    if (const auto stamp = unsignedOf(file.get<std::string>()))
                        have.insert(*stamp);
                }
            }
        }
        if (body.contains("timestamp") && body["timestamp"].is_string())
            since = numberOf(body["timestamp"].get<std::string>());
    }
    const bool withSnapshot = req.get_header_value("include_archive") == "1" || !since;
    const bool longPoll = req.get_header_value("longpoll") == "1";
    const auto deadline = std::chrono::steady_clock::now() + options_.longPollHold;

    Changes changes;
    const std::string key = account + '\n' + databaseId;
    while (true) {
        uint64_t seen;
        {
            std::lock_guard lock(changeMutex_);
            seen = generations_[key];
        }
        changes = store_.changesSince(account, databaseId, since, have, withSnapshot);
        if (!longPoll || !changes.files.empty())
            break;
        std::unique_lock lock(changeMutex_);
        const bool woken = changed_.wait_until(
            lock, deadline, [&] { return generations_[key] != seen || stopping_.load(); });
        if (!woken || stopping_) {
            res.status = 204;
            return;
        }
    }
    std::string records;
    for (const StoredFile& file : changes.files)
        SyncRecord{file.stamp, file.bytes}.appendTo(records);
    res.set_header("timestamp", std::to_string(changes.timestamp));
    res.set_content(records, "application/octet-stream");
}

void SyncServer::upload(const httplib::Request& req, httplib::Response& res) {
    std::string account, databaseId;
    if (!admitDatabase(req, res, account, databaseId))
        return;
    const moxel::format::SyncRecords decoded = moxel::format::decodeSyncRecords(req.body);
    if (decoded.cut) {
        res.status = 400;  // the client keeps its files and sends them again
        return;
    }
    std::vector<StoredFile> files;
    for (const SyncRecord& record : decoded.records) {
        if (record.content.size() > options_.maxPartBytes) {
            log("refused a part of " + std::to_string(record.content.size()) + " bytes from \"" +
                printable(account) + "\"");
            res.status = 413;
            return;
        }
        files.push_back({record.stamp, record.content});
    }
    if (!files.empty()) {
        try {
            if (store_.store(account, databaseId, files, options_.maxBookBytes) != Stored::Ok) {
                log("refused an upload from \"" + printable(account) + "\": database " +
                    databaseId + " would hold more than its limit");
                res.status = 413;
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
            ++generations_[account + '\n' + databaseId];
        }
        changed_.notify_all();
    }
    // No "timestamp" here: the client would take it for the point up to which it has seen the
    // changes of the others, and skip what they sent since its last synchronisation.
    res.status = 200;
}

void SyncServer::signIn(const httplib::Request& req, httplib::Response& res) {
    std::string account;
    const std::optional<std::string> token = store_.signIn(req.get_header_value("token"), account);
    if (!token) {
        failedSignIn(req, {});
        res.status = 404;
        return;
    }
    res.set_content(json{{"account", account}, {"token", *token}}.dump(), "application/json");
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
    const std::optional<int64_t> version = numberOf(req.get_header_value("history_id"));
    const std::optional<std::string> bytes =
        version ? store_.snapshot(account, req.get_header_value("database_id"), *version)
                : std::nullopt;
    if (!bytes) {
        res.status = 404;
        return;
    }
    res.set_content(*bytes, "application/octet-stream");
}

void SyncServer::remove(const httplib::Request& req, httplib::Response& res) {
    std::string account;
    if (!authorised(req, res, account))
        return;
    res.status = store_.remove(account, req.get_header_value("database_id")) ? 200 : 404;
}

void SyncServer::quotes(const httplib::Request& req, httplib::Response& res) {
    const json body = json::parse(req.body, nullptr, false);
    if (!body.is_object() || body.value("password", std::string()) != options_.quotesPassword) {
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
    if (body.contains("currencies") && body["currencies"].is_array()) {
        for (const json& code : body["currencies"]) {
            if (code.is_string())
                codes.push_back(code.get<std::string>());
        }
    }
    json quoted = json::object();
    std::set<std::string> answered;
    for (const std::string& from : codes) {
        if (!known.contains(from) || !known[from].is_object())
            continue;
        for (const std::string& to : codes) {
            if (to != from && known[from].contains(to) && known[from][to].is_number()) {
                quoted[from][to] = known[from][to];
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
    const json body = json::parse(req.body, nullptr, false);
    if (!body.is_object() ||
        body.value("password", std::string()) != options_.translationPassword ||
        !body.contains("translation") || !body["translation"].is_array()) {
        res.status = 401;
        return;
    }
    const json& id = body.contains("id") ? body["id"] : json();
    if (!store_.storeTranslation(req.remote_addr, body.value("language", std::string()),
                                 body.value("window", std::string()),
                                 id.is_number_integer() ? id.get<int64_t>() : 0,
                                 body["translation"].dump(), options_.translationsPerAddress)) {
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
