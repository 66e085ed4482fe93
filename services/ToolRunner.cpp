/*
 * Run lends its local child to Cancel through m_child while wait polls it, so code running inside
 * the wait can stop the program.
 */
#include "services/ToolRunner.h"

#include "util/ChildProcess.h"

namespace kestrane {

ToolRunEnd ToolRunner::Run(const std::string& program, const std::vector<std::string>& arguments,
                           util::ProcessOptions options, const Feed& feed, const Waiter& wait) {
    options.captureErrorOutput = true;
    // A kill after the grace period reaches the programs it started as well.
    options.ownProcessGroup = true;
    util::ChildProcess child;
    const auto started = std::chrono::steady_clock::now();
    if (!child.Start(program, arguments, options)) return ToolRunEnd{child.Outcome(), false, false};

    m_child = &child;
    m_cancelled = false;
    wait([&] {
        // The feed still runs on the poll that finds the program ended, so lines taken then are
        // delivered too.
        const bool running = child.Poll();
        if (feed) feed(std::chrono::steady_clock::now() - started, child.TakeLines());
        return !running;
    });
    // Cleared before child is destroyed, so a later Cancel returns early.
    m_child = nullptr;
    return ToolRunEnd{child.Outcome(), m_cancelled, child.Killed()};
}

void ToolRunner::Cancel() {
    if (m_child == nullptr) return;
    // Run reads this only after wait returns.
    m_cancelled = true;
    m_child->Stop(m_grace);
}

}  // namespace kestrane
