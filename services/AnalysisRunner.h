// Runs the work of a command on a worker thread beside its caller: an
// analysis, or a script that writes. The worker has the connection to itself
// until the work ends, findings and progress travel to the caller's thread
// through a queue, and Cancel stops the work within a moment (the statement
// in flight is cancelled on the server, and no further statement is sent)
// until the work closes it (a COMMIT on its way is not cancelled). The window
// and kestrane-cli run every analysis and every write here.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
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
        analyses::Depth depth = analyses::Depth::Counts;
    };
    // What arrives on the caller's thread while the run goes on.
    struct Feed {
        // The findings that arrived since the last call, in the order found.
        std::function<void(std::vector<analyses::Finding>& arrived)> findings;
        // Objects done of the current pass's total, and the pass (empty for
        // an analysis of one pass), after every poll once the analysis has
        // told its first total.
        std::function<void(long long done, long long total, const std::string& pass)> progress;
        // Called on the worker thread when findings or progress arrived and
        // the caller has not taken them yet (once until it has), and when the
        // work has ended, so that a caller with an event loop polls at once
        // instead of at its next turn. Empty: the Waiter's turns alone.
        std::function<void()> wake;
    };

    // Runs `analysis` on `db` and returns how it ended, once every finding has
    // been handed to `feed`. The statements the server refused meanwhile are
    // in Failures() afterwards.
    analyses::RunEnd Run(db::Connection& db, const Options& options, const AnalysisFunction& analysis,
                         const Feed& feed, const Waiter& wait);

    // Runs `work` on a worker thread that has `db` to itself until it
    // returns, while `wait` keeps the caller's thread going; `poll` is called
    // on the caller's thread at each turn of the wait.
    // `wake`, when given, is called on the worker thread once the work has returned.
    void RunBeside(db::Connection& db, const std::function<void()>& work, const std::function<void()>& poll,
                   const Waiter& wait, const std::function<void()>& wake = {});
    // The same for work that has no connection yet (Connect makes one):
    // Cancel only raises the flag the work watches (CancelRequested).
    void RunBeside(const std::function<void()>& work, const std::function<void()>& poll, const Waiter& wait,
                   const std::function<void()>& wake = {});

    bool Running() const { return m_running; }
    // The statements the server refused during the last Run, by reason.
    const db::FailureLog& Failures() const { return m_failures; }
    // Asks the run in progress to stop; nothing happens when none runs or the
    // work has closed Cancel. Called on the caller's thread (from the
    // Waiter's poll or an event it handles), never from a signal handler.
    void Cancel();
    // Called by the work: whether Cancel was asked for.
    bool CancelRequested() const { return m_cancelRequested.load(); }
    // Called by the work before a step that must not be cancelled (COMMIT):
    // false when Cancel came first (the work then stops instead); otherwise
    // Cancel does nothing from now on.
    bool CloseCancel();
    // Whether work of this process has closed Cancel before its COMMIT, on
    // any runner: from then on what the database holds is whatever the
    // server answers, and only the answer, its log line and the exit status
    // that follows tell it. Stays true (kestrane-cli runs one command);
    // safe to call from a signal handler.
    static bool CommitSent() noexcept;

  private:
    bool m_running = false;
    std::atomic<bool> m_cancelRequested{false};
    // Cancel and CloseCancel decide under this lock, so no cancel request
    // reaches the server once the work has closed Cancel.
    std::mutex m_cancelMutex;
    bool m_cancelClosed = false;
    db::CancelHandle m_cancelHandle;
    db::FailureLog m_failures;
};

}  // namespace kestrane
