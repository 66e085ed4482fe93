// Runs an analysis on a worker thread beside its caller: the worker has the
// connection to itself until the run ends, findings and progress travel to
// the caller's thread through a queue, and Cancel stops the run within a
// moment (the statement in flight is cancelled on the server, and no further
// statement is sent). The window and kestrane-cli run every analysis here.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "analyses/Analysis.h"
#include "db/Connection.h"

namespace kestrane {

// An analysis as a function of the context it runs in.
using AnalysisFunction = std::function<analyses::RunEnd(analyses::AnalysisContext&)>;

// Keeps the caller's thread going while a run goes on beside it: calls `poll`
// every few milliseconds (a window paints and takes input in between) until
// it returns true.
using Waiter = std::function<void(const std::function<bool()>& poll)>;

// A Waiter for a caller without an event loop: sleeps between polls and calls
// `onPoll`, when given, after each (kestrane-cli checks for Ctrl-C there).
Waiter SleepingWaiter(std::function<void()> onPoll = {});

class AnalysisRunner {
  public:
    struct Options {
        bool expert = false;
        analyses::FactSource source = analyses::FactSource::Snapshot;
    };
    // What arrives on the caller's thread while the run goes on.
    struct Feed {
        // The findings that arrived since the last call, in the order found.
        std::function<void(std::vector<analyses::Finding>& arrived)> findings;
        // Objects done of the total so far, after every poll.
        std::function<void(long long done, long long total)> progress;
    };

    // Runs `analysis` on `db` and returns how it ended, once every finding has
    // been handed to `feed`.
    analyses::RunEnd Run(db::Connection& db, const Options& options, const AnalysisFunction& analysis,
                         const Feed& feed, const Waiter& wait);

    bool Running() const { return m_running; }
    // Asks the run in progress to stop; nothing happens when none runs. Called
    // on the caller's thread (from the Waiter's poll or an event it handles).
    void Cancel();

  private:
    bool m_running = false;
    std::atomic<bool> m_cancelRequested{false};
    db::CancelHandle m_cancelHandle;
};

}  // namespace kestrane
