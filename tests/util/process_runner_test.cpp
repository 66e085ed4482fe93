// The process runner: a child's error output collected to its end (a child
// that writes more than a pipe holds is read, not left blocked), its lines
// handed over as they come while the caller polls, and a stop that lets the
// child clean up after SIGTERM but kills it, and what it started, when it
// does not end within its grace period.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "util/ChildProcess.h"
#include "util/ProcessRunner.h"

namespace kestrane::util {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(RunProcess, KeepsTheFirstBytesOfALongErrorOutputAndWaitsForTheEnd) {
    // 200,000 bytes: three times the kept part, and more than a pipe holds.
    const ProcessOutcome outcome =
        RunProcess("/bin/sh", {"-c", "{ printf first; head -c 199995 /dev/zero | tr '\\0' x; } >&2; exit 3"},
                   ProcessOptions{.captureErrorOutput = true});
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_EQ(outcome.errorOutput.size(), 64u * 1024u);
    EXPECT_TRUE(outcome.errorOutput.starts_with("first")) << outcome.errorOutput.substr(0, 20);
}

TEST(ChildProcess, HandsOverEachLineWhileItRunsAndTheUnterminatedLastOneAtItsEnd) {
    // The child waits for each line to be taken before it writes the next:
    // a runner that only read at the end would never see the second line.
    const std::string gate = ::testing::TempDir() + "kx_child_gate_" + std::to_string(::getpid());
    std::remove(gate.c_str());
    ChildProcess child;
    ASSERT_TRUE(child.Start("/bin/sh",
                            {"-c",
                             "echo 'step one' >&2; while [ ! -e \"$0\" ]; do sleep 0.01; done; "
                             "printf 'step two\\r\\nthe end' >&2; exit 4",
                             gate},
                            ProcessOptions{.captureErrorOutput = true}))
        << child.Outcome().error;
    std::vector<std::string> lines;
    while (lines.empty() && child.PollFor(milliseconds(50))) lines = child.TakeLines();
    EXPECT_EQ(lines, std::vector<std::string>{"step one"});
    EXPECT_TRUE(child.Running());
    std::ofstream(gate).put('x');

    EXPECT_EQ(child.Wait().exitCode, 4);
    EXPECT_EQ(child.TakeLines(), (std::vector<std::string>{"step two", "the end"}));
    EXPECT_EQ(child.Outcome().errorOutput, "step one\nstep two\r\nthe end");
    EXPECT_FALSE(child.Killed());
    std::remove(gate.c_str());
}

TEST(ChildProcess, AFailedStartSaysWhy) {
    ChildProcess child;
    EXPECT_FALSE(child.Start("/no/such/program", {}, {}));
    EXPECT_FALSE(child.Outcome().started);
    EXPECT_EQ(child.Outcome().error, "cannot start /no/such/program: No such file or directory");
    EXPECT_FALSE(child.Running());
}

// True when the process is gone (or only a zombie waiting for its new parent).
bool Gone(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    return !(stat >> pidText >> name >> state) || state == "Z";
}

// True when the process is gone within two seconds.
bool GoneSoon(int pid) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(2);
    while (!Gone(pid) && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
    return Gone(pid);
}

TEST(ChildProcess, StopSendsSigtermFirstAndKillsWhatIgnoresItWithEverythingItStarted) {
    constexpr milliseconds kGrace{300};
    // Each child starts a program of its own and prints its process id first.
    const struct {
        const char* name;
        const char* script;
        int exitCode;
        bool killed;
    } cases[] = {
        {"ends on SIGTERM", "sleep 30 & echo $! >&2; wait", 128 + SIGTERM, false},
        {"cleans up on SIGTERM and says how it ended",
         "sleep 30 & pid=$!; trap 'kill $pid; exit 3' TERM; echo $pid >&2; wait", 3, false},
        // An ignored signal stays ignored in the programs a shell starts.
        {"ignores SIGTERM", "trap '' TERM; sleep 30 & echo $! >&2; wait", 128 + SIGKILL, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess child;
        ASSERT_TRUE(child.Start("/bin/sh", {"-c", c.script},
                                ProcessOptions{.captureErrorOutput = true, .ownProcessGroup = true}));
        std::vector<std::string> lines;
        while (lines.empty() && child.PollFor(milliseconds(50))) lines = child.TakeLines();
        ASSERT_EQ(lines.size(), 1u);
        const int started = std::stoi(lines[0]);

        const auto stopped = steady_clock::now();
        child.Stop(kGrace);
        const ProcessOutcome& outcome = child.Wait();
        const auto took = steady_clock::now() - stopped;

        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.error;
        EXPECT_EQ(child.Killed(), c.killed);
        if (c.killed) {
            EXPECT_GE(took, kGrace);
        } else {
            EXPECT_LT(took, kGrace);
        }
        // Killed, the program it started went with it; cleaning up, it ended that program itself.
        if (c.exitCode != 128 + SIGTERM) {
            EXPECT_TRUE(GoneSoon(started)) << "process " << started << " survived";
        }
        if (!Gone(started)) ::kill(started, SIGKILL);
    }
}

}  // namespace
}  // namespace kestrane::util
