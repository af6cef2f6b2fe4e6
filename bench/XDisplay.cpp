/*
 * Starts Xvfb, learns its display number through a pipe, then starts openbox on that display and
 * waits until it announces itself as window manager. Both are child processes held by pid until
 * the object ends. The order matters: the display's name comes from what the server writes, and
 * the manager needs it in its environment. When a step fails, the processes are ended and name_ is
 * left empty, while why_ keeps the reason.
 */
#include "XDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kDisplayFd = 3;  // where Xvfb writes its display number
constexpr auto kStartLimit = std::chrono::seconds(10);

// Starts `program` (found on PATH) with `arguments` and `environment`, its output to /dev/null,
// and `pass` as descriptor kDisplayFd when given; 0 when it did not start.
pid_t spawn(const char* program, std::vector<std::string> arguments,
            const std::vector<std::string>& environment, int pass = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (pass >= 0)
        posix_spawn_file_actions_adddup2(&actions, pass, kDisplayFd);
    // Inserting moves the strings, so the pointers in argv are taken only afterwards; both lists
    // end with a null pointer, as posix_spawnp requires.
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment;
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, program, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : 0;
}

// Asks the process to terminate and waits for it, so that no zombie stays. Zeroing pid makes a
// second call do nothing, as when the destructor follows a failed start; the guard matters because
// kill with 0 would signal the caller's whole process group.
void end(pid_t& pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = 0;
}

}  // namespace

XDisplay::XDisplay() {
    if (!start()) {
        end(manager_);
        end(server_);
        name_.clear();
    }
}

XDisplay::~XDisplay() {
    end(manager_);
    end(server_);
    if (!home_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
}

bool XDisplay::start() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        why_ = "no pipe for the display number";
        return false;
    }
    // Above the descriptor it is handed on as, so that the child's copy is not close-on-exec.
    const int writeEnd = ::fcntl(ends[1], F_DUPFD_CLOEXEC, kDisplayFd + 1);
    ::close(ends[1]);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    server_ = spawn("Xvfb",
                    {"-displayfd", std::to_string(kDisplayFd), "-screen", "0", "1600x1000x24",
                     "-nolisten", "tcp"},
                    environment, writeEnd);
    ::close(writeEnd);
    std::string number;
    const auto until = std::chrono::steady_clock::now() + kStartLimit;
    while (server_ > 0 && number.find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        // The 100 ms limit on each poll lets the loop look at the deadline again even when the
        // server writes nothing.
        pollfd wait{ends[0], POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0)
            continue;
        char bytes[16];
        const ssize_t got = ::read(ends[0], bytes, sizeof bytes);
        // The parent closed its write end, so a server that exits early gives end of file here and
        // the wait stops before the limit.
        if (got <= 0)
            break;
        number.append(bytes, static_cast<size_t>(got));
    }
    ::close(ends[0]);
    if (server_ <= 0 || number.find('\n') == std::string::npos) {
        why_ = "Xvfb did not start";
        return false;
    }
    // The number may come in several reads up to the newline; 7 and a newline give ":7".
    name_ = ":" + number.substr(0, number.find('\n'));

    char home[] = "/tmp/window_bench_wmXXXXXX";
    if (!::mkdtemp(home)) {
        why_ = "no home for the window manager";
        return false;
    }
    // Kept before the manager starts, so that the destructor removes the folder even when that
    // start fails.
    home_ = home;
    // The manager gets the caller's environment with DISPLAY and HOME replaced: the old entries
    // are dropped first, since with two of one name a lookup could find the old one.
    std::vector<std::string> wmEnvironment;
    for (const std::string& e : environment)
        if (e.rfind("DISPLAY=", 0) != 0 && e.rfind("HOME=", 0) != 0)
            wmEnvironment.push_back(e);
    wmEnvironment.push_back("DISPLAY=" + name_);
    wmEnvironment.push_back("HOME=" + home_);
    manager_ = spawn("openbox", {"--sm-disable"}, wmEnvironment);
    if (manager_ <= 0 || !waitForWindowManager()) {
        why_ = "openbox did not start";
        return false;
    }
    return true;
}

bool XDisplay::waitForWindowManager() const {
    xcb_connection_t* connection = xcb_connect(name_.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    static const char kCheck[] = "_NET_SUPPORTING_WM_CHECK";
    // The 0 has the server create the atom when nobody has used the name yet, so the wait can
    // begin before the manager sets the property.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof kCheck - 1, kCheck),
                              nullptr),
        &std::free);
    bool up = false;
    const auto until = std::chrono::steady_clock::now() + kStartLimit;
    // The window manager is up once it names itself on the root window.
    while (atom && !up && std::chrono::steady_clock::now() < until) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
            xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr),
            &std::free);
        up = property && xcb_get_property_value_length(property.get()) > 0;
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    xcb_disconnect(connection);
    return up;
}
