/*
 * Asks the server over a separate connection what a session waits for, and keeps the newest answer
 * for other threads. Watch loops on its own thread: pause, connect if needed, query, store.
 * m_mutex guards m_stopping and m_latest but is free during the query, so Latest need not wait for
 * the server.
 */
#include "services/LockWait.h"

#include <charconv>
#include <chrono>
#include <string_view>

#include "util/Wipe.h"

namespace kestrane {

bool ReadLockWait(db::Connection& observer, int pid, LockWait& wait) {
    // The lock the session waits for, the first session that blocks it, and
    // since when it waits. A table lock names the table; a transaction or row
    // lock is what a writer of the same rows holds.
    const db::Result result = observer.QueryParams(
        db::Fragment("select case when l.relation is not null then l.relation::regclass::text else '' end, "
                     "b.pid::text, coalesce(b.application_name, ''), "
                     "coalesce(floor(extract(epoch from now() - l.waitstart))::bigint, 0)::text "
                     "from pg_locks l cross join lateral unnest(pg_blocking_pids(l.pid)) as h(pid) "
                     "join pg_stat_activity b on b.pid = h.pid "
                     "where l.pid = $1::integer and not l.granted limit 1"),
        {std::to_string(pid)});
    // On false, `wait` keeps whatever it held before.
    if (!result.TuplesOk() || result.Rows() == 0) return false;
    // A lock without a relation, such as one on a transaction ID, arrives as empty text.
    wait.what = result.Text(0, 0).empty() ? "a row" : result.Text(0, 0);
    wait.holderPid = result.Text(0, 1);
    wait.holderApplication = result.Text(0, 2);
    const std::string_view seconds = result.View(0, 3);
    // from_chars leaves its target alone when parsing fails, so the zero must be set first.
    wait.seconds = 0;
    (void)std::from_chars(seconds.data(), seconds.data() + seconds.size(), wait.seconds);
    return true;
}

// m_thread is declared last, so the mutex, condition and flag exist before the thread uses them.
LockWatcher::LockWatcher(std::vector<std::pair<std::string, std::string>> parameters, int pid)
    : m_thread([this, parameters = std::move(parameters), pid]() mutable {
          Watch(parameters, pid);
          // They hold the session's password.
          util::WipeValues(parameters, "password");
      }) {}

LockWatcher::~LockWatcher() {
    {
        // Setting the flag under the mutex keeps the wake-up from falling between Watch's check
        // and its sleep.
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Waits for a connect or query in progress to end.
    m_thread.join();
}

std::optional<LockWait> LockWatcher::Latest() const {
    const std::lock_guard lock(m_mutex);
    return m_latest;
}

void LockWatcher::Watch(const std::vector<std::pair<std::string, std::string>>& parameters, int pid) {
    db::Connection observer;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; })) return;
        }
        // A connection that failed or broke is opened again on the next round.
        if (!observer.Ok()) observer = db::Connection::OpenWith(parameters);
        LockWait wait;
        const bool waiting = observer.Ok() && ReadLockWait(observer, pid, wait);
        const std::lock_guard lock(m_mutex);
        if (waiting) {
            m_latest = wait;
        } else {
            // A failed query clears the answer too, so no outdated wait stays visible.
            m_latest.reset();
        }
    }
}

}  // namespace kestrane
