// The window's process and the signals that used to end it wherever it was:
// SIGTERM, SIGHUP and SIGINT close the window as Exit does, so the activity
// log ends with "Kestrane closed" and the program exits 0.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/TempDir.h"

namespace kestrane::testing {
namespace {

TEST(WindowProcess, AStopSignalClosesTheWindowAsExitDoes) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        const testsupport::TempDir dir("stopsignal");
        const std::string log = (dir.Path() / "Kestrane.log").string();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.Path().c_str()) != 0) _exit(127);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            execl(KESTRANE_WINDOW_PATH, KESTRANE_WINDOW_PATH, static_cast<char*>(nullptr));
            _exit(127);
        }
        // The window is up once its start is logged.
        bool started = false;
        for (int i = 0; i < 1000 && !started; ++i) {
            started = testsupport::ReadBytes(log).find("Kestrane start up") != std::string::npos;
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(started);
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string written = testsupport::ReadBytes(log);
        EXPECT_TRUE(written.ends_with("Kestrane closed\r\n")) << written;
    }
}

}  // namespace
}  // namespace kestrane::testing
