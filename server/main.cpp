// moxel-sync-server: the synchronisation service for Moxel Finance, run on a machine of one's
// own. See the README for how to start it and point the program at it.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "SqliteSyncStore.h"
#include "SyncServer.h"

namespace {

moxelserver::SyncServer* running = nullptr;

void onSignal(int) {
    if (running)
        running->stop();
}

int usage() {
    std::cerr << "usage: moxel-sync-server --db FILE --cert PEM --key PEM [--host ADDRESS] "
                 "[--port N] [--hold-ms N] [--update-text FILE] [--quotes FILE] "
                 "[--quotes-password TEXT] [--translation-password TEXT] [--fault-control]\n"
                 "       moxel-sync-server --db FILE add-account NAME\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    moxelserver::ServerOptions options;
    std::string dbFile, newAccount;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        std::string number;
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
        else if (arg == "--fault-control")
            options.faultControl = true;
        else if (arg == "--port" && value(number))
            options.port = std::atoi(number.c_str());
        else if (arg == "--hold-ms" && value(number))
            options.longPollHold = std::chrono::milliseconds(std::atol(number.c_str()));
        else if (arg == "add-account")
            ok = value(newAccount);
        else
            return usage();
        if (!ok)
            return usage();
    }
    if (dbFile.empty())
        return usage();
    try {
        moxelserver::SqliteSyncStore store(dbFile);
        if (!newAccount.empty()) {
            std::string key;
            if (!store.createAccount(newAccount, key)) {
                std::cerr << "account exists: " << newAccount << "\n";
                return 1;
            }
            const auto password = store.issueToken(newAccount);
            std::cout << "account: " << newAccount << "\nsign-in key: " << key
                      << "\npassword for a server of your own: " << password.value_or("")
                      << std::endl;
            return 0;
        }
        if (options.certFile.empty() || options.keyFile.empty())
            return usage();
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
        running = &server;
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
        std::cout << "listening on " << options.host << ":" << port << std::endl;
        const bool served = server.listen();
        running = nullptr;
        return served ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
