// Runs an external program (the save/restore tool) beside its caller: the
// caller's Waiter keeps its thread going (a window paints and takes input)
// while the program runs as a child process, the lines the program writes on
// its standard error and the time since its start go to a feed on every
// poll, and Cancel asks the program to stop (SIGTERM, then SIGKILL after a
// grace period). Everything happens on the caller's thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "services/AnalysisRunner.h"
#include "util/ProcessRunner.h"

namespace kestrane {

namespace util {
class ChildProcess;
}

struct ToolRunEnd {
    // How the program ended, with the first 64 KiB of its standard error.
    util::ProcessOutcome process;
    // Cancel was asked while it ran.
    bool cancelled = false;
    // It had not ended when the grace period after SIGTERM ran out, and was
    // killed with everything it started: it could not clean up after itself.
    bool killed = false;
};

class ToolRunner {
  public:
    // What a program has after SIGTERM to stop by itself.
    static constexpr std::chrono::milliseconds kDefaultStopGrace{5000};

    // After every poll: the time since the start, and the lines of its
    // standard error that arrived since the last call (often none).
    using Feed = std::function<void(std::chrono::steady_clock::duration elapsed,
                                    const std::vector<std::string>& arrived)>;

    // Runs `program` with `arguments` (its standard error is always
    // collected; it runs in a process group of its own) until it ends.
    ToolRunEnd Run(const std::string& program, const std::vector<std::string>& arguments,
                   util::ProcessOptions options, const Feed& feed, const Waiter& wait);

    bool Running() const { return m_child != nullptr; }
    // Asks the program in progress to stop; nothing happens when none runs.
    void Cancel();
    void SetStopGrace(std::chrono::milliseconds grace) { m_grace = grace; }

  private:
    util::ChildProcess* m_child = nullptr;
    bool m_cancelled = false;
    std::chrono::milliseconds m_grace = kDefaultStopGrace;
};

}  // namespace kestrane
