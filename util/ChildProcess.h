// A program running beside its caller, who polls it: is it still running,
// what has it written on its standard error so far, how did it end. It can be
// asked to stop: SIGTERM first, so that it can clean up after itself, then
// SIGKILL when it has not ended within a grace period. The window runs the
// save/restore tool this way, and the tool its dump and restore programs.
//
//     ChildProcess child;
//     if (!child.Start(program, arguments, options)) ... child.Outcome().error;
//     while (child.PollFor(std::chrono::milliseconds(50))) {
//         for (const std::string& line : child.TakeLines()) ...;
//         if (stopWanted) child.Stop(grace);
//     }
//     child.Outcome().exitCode;
//
// Not thread-safe: one thread starts, polls and stops it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "util/Fd.h"
#include "util/ProcessRunner.h"

namespace kestrane::util {

class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is stopped (without a grace period) and waited for.
    ~ChildProcess();

    // Starts `program` (a path; it is not searched for in PATH) with
    // `arguments` as argv[1] and up, its standard input from /dev/null. False
    // when it could not be started; Outcome().error says why.
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const ProcessOptions& options = {});

    // Takes what the child has written, notes its end, and kills it when a
    // stop's grace period has run out. Never blocks. True while it runs.
    bool Poll();
    // Poll after waiting up to `timeout` for output, the child's end or a
    // signal to this process, whichever comes first. True while it runs.
    bool PollFor(std::chrono::milliseconds timeout);
    // Polls until the child has ended, and returns how it ended.
    const ProcessOutcome& Wait();

    bool Running() const { return m_pid > 0 && !m_ended; }
    // Its process ID once started (-1 before); it stays after the child ended.
    pid_t Pid() const { return m_pid; }
    // The complete lines of its standard error that arrived since the last
    // call (captured output only), without their line ends; once it has
    // ended, an unterminated last line as well. At most the latest
    // kMaxPendingLines are kept between calls.
    std::vector<std::string> TakeLines();

    // Asks the child to stop: SIGTERM now, and SIGKILL when it still runs
    // `grace` later (a Poll sends it). A child started in a process group of
    // its own is killed with its whole group. A second call changes nothing.
    void Stop(std::chrono::milliseconds grace);
    bool StopRequested() const { return m_stopRequested; }
    // The child did not end within the grace period and was killed.
    bool Killed() const { return m_killed; }

    // How it ended (or why it did not start); complete once Running() is false.
    const ProcessOutcome& Outcome() const { return m_outcome; }

    static constexpr std::size_t kMaxPendingLines = 256;

  private:
    void ReadAvailable();
    void TakeBytes(const char* bytes, std::size_t size);
    void Reap(bool block);
    void SendKill();

    pid_t m_pid = -1;
    bool m_ended = false;
    bool m_ownGroup = false;
    std::string m_program;
    Fd m_errorOutput;  // read end of the pipe to its standard error, non-blocking
    std::string m_partialLine;
    std::deque<std::string> m_lines;
    bool m_stopRequested = false;
    bool m_killed = false;
    std::chrono::steady_clock::time_point m_killAt;
    ProcessOutcome m_outcome;
};

}  // namespace kestrane::util
