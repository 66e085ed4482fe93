// The history of analysis runs on the administrator's machine: one SQLite
// file under $XDG_DATA_HOME/kestrane/, never the policy database. Each run is
// kept under the server's system identifier and the database's name, with
// its error findings by fingerprint, so the next run can tell what is new and
// what was fixed since. The accepted findings and their reasons live beside
// the runs. The window and a timer's kestrane-cli may use the file at the same
// time: each waits a few seconds for the other's write, and then goes on
// without the history. Only a file SQLite calls no database or damaged is set
// aside; a run is never failed for the history's sake.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/Notice.h"

struct sqlite3;

namespace kestrane {

// The database a run was made on: the server's system identifier (or its
// address where the server does not tell it) and the database name.
struct HistoryKey {
    std::string server;
    std::string database;
};

// An error finding as the history keeps it.
struct StoredFinding {
    std::string fingerprint;
    std::string objectId;
    std::string type;
    std::string status;
    std::vector<std::string> cells;
};

struct StoredRun {
    long long id = 0;
    // "clients", "categories-protocols", "filters", "internal-errors",
    // "delegated:<role ID>", "object:<ObjectID>" (the single object analysis).
    std::string analysis;
    // Who ran it: "check", "cli" or "window".
    std::string origin;
    bool expert = false;
    long long time = 0;  // seconds since the epoch
    double seconds = 0;
    long long checked = 0;
    long long errors = 0;
    long long fresh = 0;  // errors the previous run of the analysis did not have
    long long fixed = 0;  // errors of the previous run that are gone
    long long accepted = 0;
};

struct AcceptedFinding {
    std::string analysis;
    std::string objectId;
    std::string type;
    std::string reason;
    // The cells that carried the verdict when it was accepted.
    std::vector<std::pair<std::string, std::string>> verdict;
    long long time = 0;
};

class History {
  public:
    // How many runs of each analysis on each database are kept.
    static constexpr int kDefaultKeep = 100;
    // How long a read or write waits for another program's hold on the file.
    static constexpr int kBusyTimeoutMs = 5000;

    History();
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // $XDG_DATA_HOME/kestrane/history.sqlite3, or under ~/.local/share
    // where XDG_DATA_HOME is not set.
    static std::string DefaultPath();

    // Opens the file at `path`, creating it and its folder, and brings a file
    // of an earlier layout up to date. A file SQLite calls no database or
    // damaged is renamed to "<path>.corrupt-<time>" (with "-2", "-3" ... where
    // that name is taken) and a new one begun; `notices` gets one message
    // then. False (with its one message) when no history can be used: held by
    // another program past the busy timeout, unreadable, or written by a
    // later version.
    bool Open(const std::string& path, Notices& notices);
    // False after a statement failed too: the file is closed then, so that
    // the rest of the run waits for nothing more (see ReportTrouble).
    bool Ok() const { return m_db != nullptr; }
    const std::string& Path() const { return m_path; }
    void SetKeep(int runs) { m_keep = runs < 1 ? 1 : runs; }

    // The latest run of `analysis` on `key` made in the same mode, with its
    // error findings when `findings` is given.
    std::optional<StoredRun> LastRun(const HistoryKey& key, const std::string& analysis, bool expert,
                                     std::vector<StoredFinding>* findings);
    // Stores a run and its error findings in one transaction, then prunes the
    // runs of that analysis on that database to the newest `keep`. Sets
    // run.id. False with the reason in `why`.
    bool AddRun(const HistoryKey& key, StoredRun& run, const std::vector<StoredFinding>& errors,
                std::string& why);
    // The runs on `key`, newest first; only those of `analysis` unless it is empty.
    std::vector<StoredRun> Runs(const HistoryKey& key, const std::string& analysis);
    // The error findings stored with a run.
    std::vector<StoredFinding> Findings(long long runId);

    std::vector<AcceptedFinding> Accepted(const HistoryKey& key);
    // Accepts a finding (replacing an earlier acceptance of the same object).
    bool Accept(const HistoryKey& key, const AcceptedFinding& finding, std::string& why);
    // Removes the acceptances of an object; how many, or -1 with `why`.
    int Unaccept(const HistoryKey& key, const std::string& analysis, const std::string& objectId,
                 std::string& why);

    // Gives `notices` one message when a statement failed since Open (and
    // only once): the reads then answered as if the history were empty.
    void ReportTrouble(Notices& notices);

  private:
    // Opens and prepares the file: SQLITE_OK, or SQLite's primary result
    // code with the library's reason.
    int OpenFile(std::string& why);
    // After a failed statement: rolls back, closes the file, sets a damaged
    // one aside and keeps the message for ReportTrouble. Always false; `why`
    // gets the library's reason.
    bool Fail(std::string* why = nullptr);

    struct Closer {
        void operator()(sqlite3* db) const;
    };
    std::string m_path;
    std::unique_ptr<sqlite3, Closer> m_db;
    int m_keep = kDefaultKeep;
    std::string m_trouble;
    bool m_troubleTold = false;
};

}  // namespace kestrane
