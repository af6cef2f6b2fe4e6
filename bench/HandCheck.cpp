// The outside parts of tools/hand-check-edits.sh, which drives the real program under Xvfb as a
// person would:
//   hand_check ping PID [interval-ms=50]
//     Asks the program's main window every interval whether it answers (the window manager's
//     ping, _NET_WM_PING, sent through the X server), until the process ends or this one is
//     stopped. The window thread answers a ping when its loop next takes the X server's events,
//     so a ping's wait is how long the window stood still, seen from outside. One line per ping:
//     the wall-clock second it went (as `date +%s.%N` gives it) and its wait in ms; one that was
//     never answered is printed with its age and "unanswered".
//   hand_check stored BOOK TEXT...
//     Reads the book file as the program loads it and prints, for each text, how many live
//     transactions carry it as their description, then "stored N of M".
// The ping is not held back with the keys: a window that takes no input for a while but runs
// its loop answers it. The script times the keys' own answers (the editor shown, the editor
// closed by OK) from outside too.

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "book/DataBase.h"
#include "store/Storage.h"
#include "transactions/Transaction.h"

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

double wallSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double steadyMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

volatile sig_atomic_t stopped = 0;
void stop(int) {
    stopped = 1;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The 32-bit values of a window's property; empty when it has none.
std::vector<uint32_t> property(xcb_connection_t* connection, xcb_window_t window,
                               xcb_atom_t name, xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, name, type, 0, 4096),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// The first managed window of the process (the main window, mapped first); 0 while it has none.
xcb_window_t windowOf(xcb_connection_t* connection, xcb_window_t root, uint32_t pid,
                      xcb_atom_t clientList, xcb_atom_t wmPid) {
    for (const uint32_t window : property(connection, root, clientList, XCB_ATOM_WINDOW)) {
        const std::vector<uint32_t> owner =
            property(connection, window, wmPid, XCB_ATOM_CARDINAL);
        if (!owner.empty() && owner[0] == pid)
            return window;
    }
    return 0;
}

int ping(uint32_t pid, int intervalMs) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no connection to the X server\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t pingAtom = atom(connection, "_NET_WM_PING");
    const xcb_atom_t clientList = atom(connection, "_NET_CLIENT_LIST");
    const xcb_atom_t wmPid = atom(connection, "_NET_WM_PID");
    // A window answers a ping by sending it to the root window for the window manager, to those
    // that listen there for the root's own structure: this process hears it too.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    ::signal(SIGTERM, stop);
    ::signal(SIGINT, stop);

    struct Sent {
        double wall;
        double at;
    };
    std::map<uint32_t, Sent> waiting;
    uint32_t next = 1;
    xcb_window_t window = 0;
    double nextAt = steadyMs();
    while (!stopped && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) {
        const double now = steadyMs();
        if (now >= nextAt) {
            nextAt = now + intervalMs;
            if (!window)
                window = windowOf(connection, root, pid, clientList, wmPid);
            if (window) {
                xcb_client_message_event_t event{};
                event.response_type = XCB_CLIENT_MESSAGE;
                event.format = 32;
                event.window = window;
                event.type = protocols;
                event.data.data32[0] = pingAtom;
                event.data.data32[1] = XCB_CURRENT_TIME;
                event.data.data32[2] = window;
                event.data.data32[3] = next;  // the answer carries it back
                xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&event));
                xcb_flush(connection);
                waiting[next++] = {wallSeconds(), now};
            }
        }
        pollfd wait{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&wait, 1, std::max(1, static_cast<int>(nextAt - steadyMs())));
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
                const auto found = waiting.find(answer->data.data32[3]);
                if (answer->type == protocols && answer->data.data32[0] == pingAtom &&
                    found != waiting.end()) {
                    std::printf("%.3f %.1f\n", found->second.wall, steadyMs() - found->second.at);
                    std::fflush(stdout);
                    waiting.erase(found);
                }
            }
            if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY &&
                reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == window)
                window = 0;
            std::free(event);
        }
        if (xcb_connection_has_error(connection))
            break;
    }
    for (const auto& [number, sent] : waiting)
        std::printf("%.3f %.1f unanswered\n", sent.wall, steadyMs() - sent.at);
    xcb_disconnect(connection);
    return 0;
}

int stored(const char* book, int count, char** texts) {
    moxel::DataBase db(nullptr);
    if (db.load(std::filesystem::path(book)) != moxel::DbResult::Ok) {
        std::fprintf(stderr, "%s could not be read\n", book);
        return 1;
    }
    std::map<std::string, int> found;
    for (int i = 0; i < count; ++i) found[texts[i]] = 0;
    {
        const auto lock = db.storage->readLock();
        const auto& table = db.storage->entries();
        const auto transactions = table.find(moxel::EntryType::kTransaction);
        if (transactions != table.end())
            for (const auto& [id, entry] : transactions->second) {
                const auto* t = dynamic_cast<const moxel::Transaction*>(entry.get());
                if (!t || t->status() == moxel::Status::kRemoved)
                    continue;
                const auto text = found.find(t->description.str());
                if (text != found.end())
                    ++text->second;
            }
    }
    int present = 0;
    for (int i = 0; i < count; ++i) {
        std::printf("%s: %d\n", texts[i], found[texts[i]]);
        present += found[texts[i]] > 0 ? 1 : 0;
    }
    std::printf("stored %d of %d\n", present, count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "ping" && argc > 2)
        return ping(static_cast<uint32_t>(std::atol(argv[2])), argc > 3 ? std::atoi(argv[3]) : 50);
    if (mode == "stored" && argc > 2)
        return stored(argv[2], argc - 3, argv + 3);
    std::fprintf(stderr,
                 "usage: hand_check ping PID [interval-ms]\n"
                 "       hand_check stored BOOK TEXT...\n");
    return 2;
}
