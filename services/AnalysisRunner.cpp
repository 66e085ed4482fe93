#include "services/AnalysisRunner.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace kestrane {
namespace {

// Raised by the first CloseCancel that lets a COMMIT go; read by a signal
// handler, so it must need no lock.
std::atomic<bool> g_commitSent{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Findings on their way from the worker thread to the caller's thread.
// The caller is woken once for whatever arrives until it takes it. A full
// queue holds the worker back until the caller has taken it, so that a run
// deciding a million objects faster than a window shows them neither keeps
// them all here nor hands the window more at once than it shows in a moment;
// Cancel lets the worker go on at once.
class FindingQueue : public analyses::FindingSink {
  public:
    FindingQueue(std::function<void()> wake, const std::atomic<bool>& cancelled)
        : m_wake(std::move(wake)), m_cancelled(cancelled) {}

    void Add(analyses::Finding finding) override {
        {
            std::unique_lock lock(m_mutex);
            if (m_findings.size() >= kMostQueued) {
                Wake();
                // Cancel is not told to this queue: it is looked at every few milliseconds.
                while (m_findings.size() >= kMostQueued && !m_cancelled.load())
                    m_taken.wait_for(lock, std::chrono::milliseconds(5));
            }
            m_findings.push_back(std::move(finding));
        }
        Wake();
    }
    void Progress(long long done, long long total) override {
        {
            const std::lock_guard lock(m_mutex);
            // A new pass shows together with its first figures, never with
            // those of the pass before.
            const bool newPass = m_nextPass != nullptr;
            if (newPass) m_pass = std::exchange(m_nextPass, nullptr);
            if (!newPass && m_reported && m_done == done && m_total == total) return;
            m_done = done;
            m_total = total;
            m_reported = true;
        }
        Wake();
    }
    void Pass(const char* name) override {
        const std::lock_guard lock(m_mutex);
        m_nextPass = name;
    }
    // What arrived since the last call, and the latest progress with the pass it counts.
    // False for the progress while the analysis has told none: its total is
    // not known yet.
    std::vector<analyses::Finding> Take(long long& done, long long& total, std::string& pass,
                                        bool& reported) {
        // Cleared before the take: what arrives from now on wakes again.
        m_wakePending.store(false);
        std::vector<analyses::Finding> taken;
        {
            const std::lock_guard lock(m_mutex);
            taken.swap(m_findings);
            // About as many arrive before the next call: room made now is not
            // grown again one doubling at a time.
            m_findings.reserve(taken.size());
            done = m_done;
            total = m_total;
            pass = m_pass;
            reported = m_reported;
        }
        m_taken.notify_one();
        return taken;
    }

  private:
    void Wake() {
        if (m_wake && !m_wakePending.exchange(true)) m_wake();
    }

    // A window takes this many in a few milliseconds.
    static constexpr std::size_t kMostQueued = 16384;

    std::function<void()> m_wake;
    const std::atomic<bool>& m_cancelled;
    std::atomic<bool> m_wakePending{false};
    std::mutex m_mutex;
    std::condition_variable m_taken;
    std::vector<analyses::Finding> m_findings;
    long long m_done = 0;
    long long m_total = 0;
    bool m_reported = false;
    const char* m_pass = "";
    const char* m_nextPass = nullptr;
};

}  // namespace

Waiter SleepingWaiter(std::function<void()> onPoll) {
    return [onPoll = std::move(onPoll)](const std::function<bool()>& poll) {
        for (;;) {
            const bool finished = poll();
            if (onPoll) onPoll();
            if (finished) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
}

void AnalysisRunner::RunBeside(db::Connection& db, const std::function<void()>& work,
                               const std::function<void()>& poll, const Waiter& wait,
                               const std::function<void()>& wake) {
    m_cancelHandle = db::CancelHandle(db);
    db.SetStopFlag(&m_cancelRequested);
    RunBeside(work, poll, wait, wake);
    db.SetStopFlag(nullptr);
    m_cancelHandle = db::CancelHandle();
}

void AnalysisRunner::RunBeside(const std::function<void()>& work, const std::function<void()>& poll,
                               const Waiter& wait, const std::function<void()>& wake) {
    m_cancelRequested.store(false);
    m_cancelClosed = false;
    m_running = true;

    std::atomic<bool> finished{false};
    std::thread worker([&] {
        work();
        finished.store(true, std::memory_order_release);
        if (wake) wake();
    });
    // Whatever the worker does before it says it has finished is seen by the
    // same poll that sees it finished.
    wait([&] {
        const bool last = finished.load(std::memory_order_acquire);
        if (poll) poll();
        return last;
    });
    worker.join();
    if (poll) poll();
    m_running = false;
}

analyses::RunEnd AnalysisRunner::Run(db::Connection& db, const Options& options,
                                     const AnalysisFunction& analysis, const Feed& feed, const Waiter& wait) {
    FindingQueue queue(feed.wake, m_cancelRequested);
    analyses::RunEnd end = analyses::RunEnd::Complete;
    m_failures.Clear();
    RunBeside(
        db,
        [&] {
            db::FailureLog* const outer = db.SetFailureLog(&m_failures);
            analyses::AnalysisContext context(db, options.expert, queue, &m_cancelRequested, options.source,
                                              options.depth);
            end = analysis(context);
            db.SetFailureLog(outer);
        },
        [&] {
            long long done = 0;
            long long total = 0;
            std::string pass;
            bool reported = false;
            std::vector<analyses::Finding> arrived = queue.Take(done, total, pass, reported);
            if (!arrived.empty() && feed.findings) feed.findings(arrived);
            if (feed.progress && reported) feed.progress(done, total, pass);
        },
        wait, feed.wake);
    return end;
}

void AnalysisRunner::Cancel() {
    if (!m_running) return;
    const std::lock_guard lock(m_cancelMutex);
    if (m_cancelClosed) return;
    m_cancelRequested.store(true);
    (void)m_cancelHandle.Cancel();
}

bool AnalysisRunner::CloseCancel() {
    const std::lock_guard lock(m_cancelMutex);
    if (m_cancelRequested.load()) return false;
    m_cancelClosed = true;
    g_commitSent.store(true);
    return true;
}

bool AnalysisRunner::CommitSent() noexcept { return g_commitSent.load(); }

}  // namespace kestrane
