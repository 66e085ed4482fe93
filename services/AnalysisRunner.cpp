#include "services/AnalysisRunner.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace kestrane {
namespace {

// Findings on their way from the worker thread to the caller's thread.
class FindingQueue : public analyses::FindingSink {
  public:
    void Add(analyses::Finding finding) override {
        const std::lock_guard lock(m_mutex);
        m_findings.push_back(std::move(finding));
    }
    void Progress(long long done, long long total) override {
        const std::lock_guard lock(m_mutex);
        m_done = done;
        m_total = total;
    }
    // What arrived since the last call, and the latest progress.
    std::vector<analyses::Finding> Take(long long& done, long long& total) {
        std::vector<analyses::Finding> taken;
        const std::lock_guard lock(m_mutex);
        taken.swap(m_findings);
        // About as many arrive before the next call: room made now is not
        // grown again one doubling at a time.
        m_findings.reserve(taken.size());
        done = m_done;
        total = m_total;
        return taken;
    }

  private:
    std::mutex m_mutex;
    std::vector<analyses::Finding> m_findings;
    long long m_done = 0;
    long long m_total = 0;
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

analyses::RunEnd AnalysisRunner::Run(db::Connection& db, const Options& options,
                                     const AnalysisFunction& analysis, const Feed& feed, const Waiter& wait) {
    FindingQueue queue;
    m_cancelRequested.store(false);
    m_cancelHandle = db::CancelHandle(db);
    db.SetStopFlag(&m_cancelRequested);
    m_running = true;

    std::atomic<bool> finished{false};
    analyses::RunEnd end = analyses::RunEnd::Complete;
    std::thread worker([&] {
        analyses::AnalysisContext context(db, options.expert, queue, &m_cancelRequested, options.source);
        end = analysis(context);
        finished.store(true, std::memory_order_release);
    });

    const auto handOver = [&] {
        long long done = 0;
        long long total = 0;
        std::vector<analyses::Finding> arrived = queue.Take(done, total);
        if (!arrived.empty() && feed.findings) feed.findings(arrived);
        if (feed.progress) feed.progress(done, total);
    };
    // Whatever the worker adds before it says it has finished is taken by the
    // same call that sees it finished.
    wait([&] {
        const bool last = finished.load(std::memory_order_acquire);
        handOver();
        return last;
    });
    worker.join();
    handOver();

    db.SetStopFlag(nullptr);
    m_running = false;
    m_cancelHandle = db::CancelHandle();
    return end;
}

void AnalysisRunner::Cancel() {
    if (!m_running) return;
    m_cancelRequested.store(true);
    (void)m_cancelHandle.Cancel();
}

}  // namespace kestrane
