// main() for the tests that need a real X server with a window manager, where windows get frames:
// starts Xvfb and openbox for the run, each with a deadline, and ends them afterwards. Without
// them the tests skip (WindowManagerRunning() is false).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Application.h"
#include "WmTest.h"

namespace {

bool g_running = false;
std::vector<pid_t> g_children;

// A child that ends with this process, also when a test crashes; 0 when it cannot be started.
pid_t Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int check[2];
    if (pipe2(check, O_CLOEXEC) != 0)
        return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execvp(argv[0], argv.data());
        const char failed = 1;
        (void)!write(check[1], &failed, 1);
        _exit(127);
    }
    close(check[1]);
    char failed = 0;
    const bool started = pid > 0 && read(check[0], &failed, 1) == 0;   // closed by the exec
    close(check[0]);
    if (pid > 0 && !started) {
        waitpid(pid, nullptr, 0);
        return 0;
    }
    if (pid > 0)
        g_children.push_back(pid);
    return started ? pid : 0;
}

// Xvfb on a display of its own choice, told back through a pipe; empty when it did not start.
std::string StartServer() {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"});
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (pid && poll(&p, 1, 10000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
}

// openbox on the display, ready once its start-up command has run.
bool StartWindowManager(const std::filesystem::path& ready) {
    if (!Spawn({"openbox", "--startup", "touch " + ready.string()}))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(ready))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void StopChildren() {
    for (auto it = g_children.rbegin(); it != g_children.rend(); ++it) {
        kill(*it, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(*it, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(*it, SIGKILL);
                waitpid(*it, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

}  // namespace

bool WindowManagerRunning() { return g_running; }

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    const std::filesystem::path ready =
        std::filesystem::temp_directory_path() / ("ordalo-wm-" + std::to_string(getpid()));
    std::filesystem::remove(ready);
    const std::string display = StartServer();
    if (!display.empty()) {
        setenv("DISPLAY", display.c_str(), 1);
        g_running = StartWindowManager(ready);
    }
    std::filesystem::remove(ready);
    // a run without them still needs a platform for its (skipped) tests
    setenv("QT_QPA_PLATFORM", g_running ? "xcb" : "offscreen", 1);
    int rc;
    {
        TApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    StopChildren();
    return rc;
}
