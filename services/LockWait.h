// Who holds the lock a session waits for: asked on a second, short-lived
// session while Repair's script waits, so the administrator sees why nothing
// moves ("waiting for a lock on "References" held by process 4711").
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/Connection.h"

namespace kestrane {

struct LockWait {
    // What is locked: a table's name as the server writes it ("\"References\""),
    // or "a row".
    std::string what;
    std::string holderPid;
    std::string holderApplication;
    // How long the session has waited so far.
    long long seconds = 0;
};

// Reads through `observer` whether the session with process id `pid` waits
// for a lock another session holds. False when it does not wait, or the
// question failed.
bool ReadLockWait(db::Connection& observer, int pid, LockWait& wait);

// Asks every second, on a thread and a session of its own, whether the
// session `pid` waits for a lock, from its first second on; the caller reads
// the latest answer whenever it likes. The session is made with `parameters`
// (those of the watched session) when it is first needed.
class LockWatcher {
  public:
    LockWatcher(std::vector<std::pair<std::string, std::string>> parameters, int pid);
    ~LockWatcher();
    LockWatcher(const LockWatcher&) = delete;
    LockWatcher& operator=(const LockWatcher&) = delete;

    // The wait seen last; nothing when the session did not wait then.
    std::optional<LockWait> Latest() const;

  private:
    void Watch(const std::vector<std::pair<std::string, std::string>>& parameters, int pid);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::optional<LockWait> m_latest;
    std::thread m_thread;
};

}  // namespace kestrane
