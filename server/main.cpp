// moxel-sync-server: the synchronisation service for Moxel Finance, run on a machine of one's
// own. See the README for how to start it and point the program at it.

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "SqliteSyncStore.h"
#include "SyncServer.h"

namespace {

// The signal handler only writes a byte here; a thread of the server reads it and stops it.
int stopPipe[2] = {-1, -1};

// write() is among the few calls allowed in a signal handler, so the real work of stopping is left
// to the thread that reads the pipe. main() also calls this directly to wake that thread.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
}

int usage() {
    std::cerr
        << "usage: moxel-sync-server --db FILE --cert PEM --key PEM [--host ADDRESS] [--port N]\n"
           "         [--hold-ms N] [--update-text FILE] [--quotes FILE] [--quotes-password TEXT]\n"
           "         [--translation-password TEXT] [--accept-translations]\n"
           "         [--translations-per-address N] [--max-connections N]\n"
           "         [--max-per-address N] [--header-seconds N] [--transfer-seconds N]\n"
           "         [--max-handshakes N] [--handshake-seconds N]\n"
           "         [--long-polls-per-account N] [--long-polls-per-address N]\n"
           "         [--large-reads-per-account N] [--upload-bytes-per-account SIZE]\n"
           "         [--max-request SIZE] [--max-part SIZE] [--max-upload-parts N]\n"
           "         [--max-book SIZE] [--max-parts N] [--max-books N] [--keep-copies N]\n"
           "         [--page-parts N] [--page-size SIZE]\n"
           "         [--token-idle-days N] [--sign-in-failures N] [--sign-in-seconds N]\n"
           "         [--fault-control]\n"
           "       moxel-sync-server --db FILE add-account NAME\n"
           "       moxel-sync-server --db FILE list-accounts\n"
           "       moxel-sync-server --db FILE reset-password NAME\n"
           "       moxel-sync-server --db FILE revoke-tokens NAME\n"
           "       moxel-sync-server --db FILE remove-account NAME\n"
           "       moxel-sync-server --db FILE list-parts NAME\n"
           "       moxel-sync-server --db FILE remove-parts NAME DATABASE STAMP|FIRST..LAST...\n"
           "SIZE is a number of bytes with an optional K, M or G.\n";
    return 2;
}

// "64M" -> 67108864; nothing for text that is no size.
std::optional<uint64_t> sizeOf(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // strtoull() would take "-1" and wrap it to a huge number, so a leading minus is turned down
    // by hand. errno was cleared above because the call sets it on overflow but does not reset it.
    if (text.empty() || text[0] == '-' || end == text.c_str() || errno != 0)
        return std::nullopt;
    const std::string unit = end;
    // Whatever follows the digits has to be nothing or exactly one of these capital letters: "64k"
    // and "64KB" both come out as -1.
    const int shift = unit.empty()  ? 0
                      : unit == "K" ? 10
                      : unit == "M" ? 20
                      : unit == "G" ? 30
                                    : -1;
    // The sign is tested first, since shifting by -1 is undefined. The second test keeps the
    // result within 64 bits: for G the largest value is 17179869183, and 17179869184 would be
    // shifted out altogether.
    if (shift < 0 || value > (~0ULL >> shift))
        return std::nullopt;
    return static_cast<uint64_t>(value) << shift;
}

std::string dateOf(int64_t seconds, const char* format = "%Y-%m-%d %H:%M UTC") {
    if (seconds == 0)
        return "never";
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    // The longer format in use, the one with seconds, gives 23 characters for a four-digit year. A
    // format that gives more than 31 needs a larger array, because strftime() leaves the text
    // undefined when it does not fit.
    char text[32];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

// "5" or "5..9" (stamps as the program names its parts, signed); nothing for anything else.
std::optional<moxelserver::StampRange> rangeOf(const std::string& text) {
    auto number = [](const std::string& digits) -> std::optional<int64_t> {
        if (digits.empty() || digits.size() > 20)
            return std::nullopt;
        char* end = nullptr;
        errno = 0;
        const long long value = std::strtoll(digits.c_str(), &end, 10);
        if (errno != 0 || *end != '\0' ||
            !(std::isdigit(static_cast<unsigned char>(digits.back()))))
            return std::nullopt;
        return value;
    };
    // "5..9" splits into "5" and "9", and "-9..-5" works as well. A lone stamp becomes a range of
    // itself; "5.." fails for its empty end and "9..5" for running backwards.
    const size_t dots = text.find("..");
    const auto first = number(dots == std::string::npos ? text : text.substr(0, dots));
    const auto last = dots == std::string::npos ? first : number(text.substr(dots + 2));
    if (!first || !last || *first > *last)
        return std::nullopt;
    return moxelserver::StampRange{*first, *last};
}

void printKey(const std::string& name, const std::string& key,
              const std::optional<std::string>& password) {
    std::cout << "account: " << name << "\nsign-in key: " << key
              << "\npassword for a server of your own: " << password.value_or("") << std::endl;
}

// Runs one command of the keeper against the store and gives the exit code of the process: 0 when
// done, 1 when the account or database is unknown or a new name cannot be had, 2 through usage().
// `more` matters to remove-parts alone, where its first item is the database and the rest are
// stamps.
int command(moxelserver::SyncStore& store, const std::string& verb, const std::string& name,
            const std::vector<std::string>& more) {
    if (verb == "add-account") {
        std::string key;
        // createAccount() answers false both for an unusable name and for a taken one; testing the
        // name first lets each get its own message.
        if (!moxelserver::usableAccountName(name)) {
            std::cerr << "unusable account name (no blanks at either end, no control "
                         "characters, no '%', at most 64 bytes)\n";
            return 1;
        }
        if (!store.createAccount(name, key)) {
            std::cerr << "account exists: " << name << "\n";
            return 1;
        }
        printKey(name, key, store.issueToken(name));
        return 0;
    }
    if (verb == "list-accounts") {
        for (const moxelserver::AccountSummary& account : store.accounts()) {
            std::cout << account.name << "\ttokens " << account.tokens << "\tlast used "
                      << dateOf(account.lastUsed) << "\tdatabases " << account.databases
                      << "\tbytes " << account.bytes << "\n";
        }
        return 0;
    }
    if (verb == "reset-password") {
        std::string key;
        if (!store.resetKey(name, key)) {
            std::cerr << "no account: " << name << "\n";
            return 1;
        }
        // The order counts: resetKey() revokes every token of the account, so the token printed as
        // the new password has to be issued after it.
        printKey(name, key, store.issueToken(name));
        return 0;
    }
    if (verb == "revoke-tokens") {
        const std::optional<int> revoked = store.revokeTokens(name);
        // An account without tokens gives 0, which is a success; only the absent value means an
        // unknown account.
        if (!revoked) {
            std::cerr << "no account: " << name << "\n";
            return 1;
        }
        std::cout << "revoked " << *revoked << " tokens of " << name << std::endl;
        return 0;
    }
    if (verb == "list-parts") {
        const auto books = store.parts(name);
        if (!books) {
            std::cerr << "no account: " << name << "\n";
            return 1;
        }
        for (const moxelserver::BookParts& book : *books) {
            std::cout << "database " << book.databaseId << "\t\"" << book.name << "\"\tparts "
                      << book.parts.size() << "\tcopies " << book.snapshots << "\tbytes "
                      << book.bytes << "\n";
            for (const moxelserver::PartListing& part : book.parts) {
                std::cout << "  " << part.stamp << "\tbytes " << part.size << "\tstored "
                          << dateOf(part.storedMs / 1000, "%Y-%m-%d %H:%M:%S UTC") << "\n";
            }
        }
        std::cout << std::flush;
        return 0;
    }
    if (verb == "remove-parts") {
        std::vector<moxelserver::StampRange> ranges;
        // All stamps are parsed before the store is touched, so one bad argument among several
        // removes nothing. Counting starts at 1 because more[0] is the database.
        for (size_t i = 1; i < more.size(); ++i) {
            const auto range = rangeOf(more[i]);
            if (!range)
                return usage();
            ranges.push_back(*range);
        }
        if (more.empty() || ranges.empty())
            return usage();
        const std::optional<size_t> removed = store.removeParts(name, more[0], ranges);
        if (!removed) {
            std::cerr << "no database " << more[0] << " of " << name << "\n";
            return 1;
        }
        std::cout << "removed " << *removed << " parts of database " << more[0] << " of " << name
                  << std::endl;
        return 0;
    }
    if (verb == "remove-account") {
        if (!store.removeAccount(name)) {
            std::cerr << "no account: " << name << "\n";
            return 1;
        }
        std::cout << "removed " << name << " with its tokens and databases" << std::endl;
        return 0;
    }
    return usage();
}

}  // namespace

// Reads the whole command line first, then opens the store and either runs one command and ends,
// or serves until a signal or a failure ends it. Options can stand before or after a command,
// except after remove-parts, which takes the rest of the line for itself.
int main(int argc, char** argv) {
    moxelserver::ServerOptions options;
    moxelserver::StoreSettings storeSettings;
    std::string dbFile, verb, name;
    std::vector<std::string> more;  // what follows a command's name
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i on to the next argument, so that the loop does not see a value as an option. The
        // value is taken as it stands, even when it begins with dashes; false at the end of the
        // line.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        auto number = [&](auto& into) {
            std::string text;
            if (!value(text))
                return false;
            const std::optional<uint64_t> parsed = sizeOf(text);
            // sizeOf() takes units, so the test of the last character is what refuses "5K" for a
            // plain count. An empty text already fails in sizeOf(), before back() is called on it.
            // The upper bound fits a signed 32-bit integer and leaves milliseconds() room to
            // multiply by 1000 in 64 bits.
            if (!parsed || text.back() < '0' || text.back() > '9' || *parsed > 1'000'000'000)
                return false;
            into = static_cast<std::remove_reference_t<decltype(into)>>(*parsed);
            return true;
        };
        auto size = [&](uint64_t& into) {
            std::string text;
            if (!value(text))
                return false;
            const std::optional<uint64_t> parsed = sizeOf(text);
            if (parsed)
                into = *parsed;
            return parsed.has_value();
        };
        auto atLeastOne = [&](auto& into) { return number(into) && into >= 1; };
        auto milliseconds = [&](std::chrono::milliseconds& into, int64_t unit) {
            int64_t count = 0;
            if (!number(count))
                return false;
            into = std::chrono::milliseconds(count * unit);
            return true;
        };
        // Filled inside the condition of its own option: a bad count makes that condition false,
        // no later branch matches, and the chain ends in usage().
        int64_t days = 0;
        bool ok = true;
        if (arg == "--db")
            ok = value(dbFile);
        else if (arg == "--cert")
            ok = value(options.certFile);
        else if (arg == "--key")
            ok = value(options.keyFile);
        else if (arg == "--host")
            ok = value(options.host);
        else if (arg == "--update-text")
            ok = value(options.updateTextFile);
        else if (arg == "--quotes")
            ok = value(options.quotesFile);
        else if (arg == "--quotes-password")
            ok = value(options.quotesPassword);
        else if (arg == "--translation-password")
            ok = value(options.translationPassword);
        else if (arg == "--accept-translations")
            options.acceptTranslations = true;
        else if (arg == "--translations-per-address")
            ok = number(options.translationsPerAddress);
        else if (arg == "--fault-control")
            options.faultControl = true;
        else if (arg == "--port")
            ok = number(options.port) && options.port <= 65535;
        else if (arg == "--hold-ms")
            ok = milliseconds(options.longPollHold, 1);
        else if (arg == "--max-connections")
            ok = number(options.connections.total);
        else if (arg == "--max-per-address")
            ok = number(options.connections.perAddress);
        else if (arg == "--max-handshakes")
            ok = atLeastOne(options.connections.handshakes);
        else if (arg == "--handshake-seconds")
            ok = milliseconds(options.connections.handshakeTime, 1000);
        else if (arg == "--header-seconds")
            ok = milliseconds(options.connections.headerTime, 1000);
        else if (arg == "--transfer-seconds")
            ok = milliseconds(options.connections.transferTime, 1000);
        else if (arg == "--long-polls-per-account")
            ok = atLeastOne(options.longPollsPerAccount);
        else if (arg == "--long-polls-per-address")
            ok = atLeastOne(options.longPollsPerAddress);
        else if (arg == "--large-reads-per-account")
            ok = atLeastOne(options.largeReadsPerAccount);
        else if (arg == "--upload-bytes-per-account")
            ok = size(options.uploadBytesPerAccount) && options.uploadBytesPerAccount >= 1;
        else if (arg == "--max-request")
            ok = size(options.maxRequestBytes);
        else if (arg == "--max-part")
            ok = size(options.maxPartBytes);
        else if (arg == "--max-upload-parts")
            ok = atLeastOne(options.maxUploadParts);
        else if (arg == "--max-book")
            ok = size(options.book.bytes);
        else if (arg == "--max-parts")
            ok = atLeastOne(options.book.parts);
        else if (arg == "--max-books")
            ok = atLeastOne(options.book.books);
        else if (arg == "--keep-copies")
            ok = atLeastOne(options.book.snapshots);
        else if (arg == "--page-parts")
            ok = atLeastOne(options.page.files);
        else if (arg == "--page-size")
            ok = size(options.page.bytes) && options.page.bytes >= 1;
        else if (arg == "--sign-in-failures")
            ok = number(options.signInFailures);
        else if (arg == "--sign-in-seconds") {
            std::chrono::milliseconds window{};
            ok = milliseconds(window, 1000);
            options.signInWindow = std::chrono::duration_cast<std::chrono::seconds>(window);
        } else if (arg == "--token-idle-days" && number(days))
            storeSettings.tokenIdleLimit = std::chrono::hours(24 * days);
        else if (arg == "list-accounts")
            verb = arg;
        else if (arg == "add-account" || arg == "reset-password" || arg == "revoke-tokens" ||
                 arg == "remove-account" || arg == "list-parts") {
            verb = arg;
            ok = value(name);
        } else if (arg == "remove-parts") {
            // The database and the stamps: everything to the end.
            verb = arg;
            ok = value(name);
            // After value(), i stands on the account's name: for "remove-parts NAME 12 5..9"
            // `more` becomes "12" and "5..9". Without a name, i is still the last argument, so
            // nothing is copied and ok is false. Since the rest of the line goes here, --db has to
            // come before this command.
            more.assign(argv + i + 1, argv + argc);
            i = argc;
        } else
            return usage();
        if (!ok)
            return usage();
    }
    // Commands and the server alike need --db. number() lets 0 through for the two connection
    // limits, so it is turned down here, once the whole line is read.
    if (dbFile.empty() || options.connections.total == 0 || options.connections.perAddress == 0)
        return usage();
    ::umask(077);
    // Each thread would otherwise get a heap of its own, which keeps what a burst of requests
    // freed long after the burst.
    mallopt(M_ARENA_MAX, 4);
    // A block of this size or more gets a mapping of its own, given back whole when freed: the
    // allocator's own bar rises after each such free (up to 32 MB), so that the bodies and pages
    // of a burst came from those heaps instead and stayed resident after it.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Each connection is a socket, and each thread that reads the database may hold three files.
    rlimit files{};
    // A process may raise its soft limit up to the hard one without privileges. The result is not
    // checked: when raising fails, the server runs on with the limit it had.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    try {
        moxelserver::SqliteSyncStore store(dbFile, storeSettings);
        // Commands run ahead of the test for certificate and key, so the keeper has to give only
        // --db with them.
        if (!verb.empty())
            return command(store, verb, name, more);
        if (options.certFile.empty() || options.keyFile.empty())
            return usage();
        // Large uploads wait beside the database, on the disk that is to take them.
        const size_t slash = dbFile.rfind('/');
        // The slash is kept: for "/sync.db" the folder is "/", where cutting before the slash
        // would leave an empty name, and UploadSpool reads an empty folder as /tmp.
        options.spoolFolder = slash == std::string::npos ? "." : dbFile.substr(0, slash + 1);
        moxelserver::SyncServer server(store, options);
        if (!server.valid()) {
            std::cerr << "cannot load the certificate or key\n";
            return 1;
        }
        const int port = server.bind();
        if (port < 0) {
            std::cerr << "cannot bind " << options.host << "\n";
            return 1;
        }
        // The pipe has to exist before the handlers are installed and the stopper starts: until
        // then both ends are -1, and a byte written there would be lost.
        if (::pipe2(stopPipe, O_CLOEXEC) != 0) {
            std::cerr << "cannot make a pipe\n";
            return 1;
        }
        std::thread stopper([&server] {
            char byte = 0;
            // The handlers are installed without SA_RESTART, so a signal delivered to this thread
            // breaks the read with EINTR; the next turn then finds the byte that the handler
            // wrote.
            while (::read(stopPipe[0], &byte, 1) < 0 && errno == EINTR) {
            }
            server.stop();
        });
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        // A write to a connection that the other side has closed then fails with EPIPE instead of
        // ending the process.
        std::signal(SIGPIPE, SIG_IGN);
        std::cout << "listening on " << options.host << ":" << port << std::endl;
        const bool served = server.listen();
        onSignal(0);  // ends the stopper when the server ended by itself
        // The stopper holds a reference to the server, so it has to end before the server is
        // destroyed; a thread destroyed unjoined would also end the process. When a signal had
        // already woken it, the byte written just above simply stays unread in the pipe.
        stopper.join();
        return served ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
