#include "services/History.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "services/Texts.h"

namespace kestrane {
namespace {

// Cells and verdict pairs are kept as one text each: unit separators between
// cells, a record separator between a verdict's title and value. No cell of
// the policy database's lists holds either.
constexpr char kCellSeparator = '\x1f';
constexpr char kPairSeparator = '\x1e';

constexpr const char* kSchema =
    "create table if not exists runs ("
    " id integer primary key,"
    " server text not null, database text not null, analysis text not null,"
    " origin text not null, expert integer not null, time integer not null, seconds real not null,"
    " checked integer not null, errors integer not null, fresh integer not null, fixed integer not null,"
    " accepted integer not null);"
    "create index if not exists runs_by_analysis on runs (server, database, analysis, expert, id);"
    "create table if not exists findings ("
    " run integer not null references runs (id) on delete cascade,"
    " fingerprint text not null, object_id text not null, type text not null, status text not null,"
    " cells text not null);"
    "create index if not exists findings_by_run on findings (run);"
    "create table if not exists accepted ("
    " server text not null, database text not null, analysis text not null,"
    " object_id text not null, type text not null, reason text not null, verdict text not null,"
    " time integer not null,"
    " primary key (server, database, analysis, object_id, type));";

struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

Statement Prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    return Statement(raw);
}

void Bind(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string Column(sqlite3_stmt* statement, int index) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    return text == nullptr
               ? std::string()
               : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
}

std::string JoinCells(const std::vector<std::string>& cells) {
    std::string joined;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) joined += kCellSeparator;
        joined += cells[i];
    }
    return joined;
}

std::vector<std::string> SplitCells(const std::string& joined) {
    std::vector<std::string> cells;
    if (joined.empty()) return cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = joined.find(kCellSeparator, start);
        cells.push_back(joined.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return cells;
        start = end + 1;
    }
}

std::string JoinVerdict(const std::vector<std::pair<std::string, std::string>>& verdict) {
    std::vector<std::string> pairs;
    pairs.reserve(verdict.size());
    for (const auto& [title, value] : verdict) {
        std::string pair = title;
        pair += kPairSeparator;
        pair += value;
        pairs.push_back(std::move(pair));
    }
    return JoinCells(pairs);
}

std::vector<std::pair<std::string, std::string>> SplitVerdict(const std::string& joined) {
    std::vector<std::pair<std::string, std::string>> verdict;
    for (const std::string& pair : SplitCells(joined)) {
        const std::size_t separator = pair.find(kPairSeparator);
        if (separator == std::string::npos) continue;
        verdict.emplace_back(pair.substr(0, separator), pair.substr(separator + 1));
    }
    return verdict;
}

StoredRun ReadRun(sqlite3_stmt* statement) {
    StoredRun run;
    run.id = sqlite3_column_int64(statement, 0);
    run.analysis = Column(statement, 1);
    run.origin = Column(statement, 2);
    run.expert = sqlite3_column_int(statement, 3) != 0;
    run.time = sqlite3_column_int64(statement, 4);
    run.seconds = sqlite3_column_double(statement, 5);
    run.checked = sqlite3_column_int64(statement, 6);
    run.errors = sqlite3_column_int64(statement, 7);
    run.fresh = sqlite3_column_int64(statement, 8);
    run.fixed = sqlite3_column_int64(statement, 9);
    run.accepted = sqlite3_column_int64(statement, 10);
    return run;
}

constexpr const char* kRunColumns =
    "select id, analysis, origin, expert, time, seconds, checked, errors, fresh, fixed, accepted from runs ";

// "history.sqlite3.corrupt-20261216T021500".
std::string AsideName(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[32] = "unknown";
    if (localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &local);
    return path + ".corrupt-" + stamp;
}

}  // namespace

void History::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

History::History() = default;
History::~History() = default;

std::string History::DefaultPath() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : ".") + "/.local/share";
    }
    return base + "/kestrane/history.sqlite3";
}

bool History::OpenFile(std::string& why) {
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(m_path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    m_db.reset(raw);
    if (opened != SQLITE_OK) {
        why = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(opened);
        m_db.reset();
        return false;
    }
    sqlite3_busy_timeout(m_db.get(), kBusyTimeoutMs);
    // The schema statements read the file's header first: a file that is no
    // database, or a damaged one, fails here.
    char* error = nullptr;
    const int prepared = sqlite3_exec(m_db.get(), "pragma foreign_keys = on;", nullptr, nullptr, &error);
    const int created =
        prepared == SQLITE_OK ? sqlite3_exec(m_db.get(), kSchema, nullptr, nullptr, &error) : prepared;
    if (created != SQLITE_OK) {
        why = error != nullptr ? error : sqlite3_errstr(created);
        sqlite3_free(error);
        m_db.reset();
        return false;
    }
    return true;
}

bool History::Open(const std::string& path, Notices& notices) {
    m_path = path;
    m_db.reset();
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ignored);
        // Findings name objects of the policy database: the folder is the user's own.
        (void)::chmod(folder.c_str(), 0700);
    }
    std::string why;
    if (OpenFile(why)) return true;
    // Set the file aside (a missing one cannot be the trouble) and begin anew.
    if (std::filesystem::exists(path, ignored)) {
        const std::string aside = AsideName(path);
        std::error_code renamed;
        std::filesystem::rename(path, aside, renamed);
        if (!renamed) {
            notices.push_back(Warning(texts::HistorySetAside(path, why, aside)));
            std::string again;
            if (OpenFile(again)) return true;
            notices.push_back(Warning(texts::HistoryUnusable(path, again)));
            return false;
        }
        why += "; " + renamed.message();
    }
    notices.push_back(Warning(texts::HistoryUnusable(path, why)));
    return false;
}

std::optional<StoredRun> History::LastRun(const HistoryKey& key, const std::string& analysis, bool expert,
                                          std::vector<StoredFinding>* findings) {
    if (!Ok()) return std::nullopt;
    Statement statement = Prepare(m_db.get(), std::string(kRunColumns) +
                                                  "where server = ?1 and database = ?2 and analysis = ?3 and "
                                                  "expert = ?4 order by id desc limit 1");
    if (!statement) return std::nullopt;
    Bind(statement.get(), 1, key.server);
    Bind(statement.get(), 2, key.database);
    Bind(statement.get(), 3, analysis);
    sqlite3_bind_int(statement.get(), 4, expert ? 1 : 0);
    if (sqlite3_step(statement.get()) != SQLITE_ROW) return std::nullopt;
    StoredRun run = ReadRun(statement.get());
    if (findings != nullptr) *findings = Findings(run.id);
    return run;
}

std::vector<StoredFinding> History::Findings(long long runId) {
    std::vector<StoredFinding> findings;
    if (!Ok()) return findings;
    Statement statement = Prepare(
        m_db.get(),
        "select fingerprint, object_id, type, status, cells from findings where run = ?1 order by rowid");
    if (!statement) return findings;
    sqlite3_bind_int64(statement.get(), 1, runId);
    while (sqlite3_step(statement.get()) == SQLITE_ROW) {
        findings.push_back({Column(statement.get(), 0), Column(statement.get(), 1),
                            Column(statement.get(), 2), Column(statement.get(), 3),
                            SplitCells(Column(statement.get(), 4))});
    }
    return findings;
}

bool History::AddRun(const HistoryKey& key, StoredRun& run, const std::vector<StoredFinding>& errors,
                     std::string& why) {
    if (!Ok()) {
        why = "no history file is open";
        return false;
    }
    sqlite3* db = m_db.get();
    const auto fail = [&] {
        why = sqlite3_errmsg(db);
        sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
        return false;
    };
    // "begin immediate" takes the write lock at once, waiting (busy timeout)
    // for another program's write to end, so the run goes in whole.
    if (sqlite3_exec(db, "begin immediate", nullptr, nullptr, nullptr) != SQLITE_OK) {
        why = sqlite3_errmsg(db);
        return false;
    }
    Statement insertRun =
        Prepare(db,
                "insert into runs (server, database, analysis, origin, expert, time, seconds, "
                "checked, errors, fresh, fixed, accepted) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                "?8, ?9, ?10, ?11, ?12)");
    if (!insertRun) return fail();
    Bind(insertRun.get(), 1, key.server);
    Bind(insertRun.get(), 2, key.database);
    Bind(insertRun.get(), 3, run.analysis);
    Bind(insertRun.get(), 4, run.origin);
    sqlite3_bind_int(insertRun.get(), 5, run.expert ? 1 : 0);
    sqlite3_bind_int64(insertRun.get(), 6, run.time);
    sqlite3_bind_double(insertRun.get(), 7, run.seconds);
    sqlite3_bind_int64(insertRun.get(), 8, run.checked);
    sqlite3_bind_int64(insertRun.get(), 9, run.errors);
    sqlite3_bind_int64(insertRun.get(), 10, run.fresh);
    sqlite3_bind_int64(insertRun.get(), 11, run.fixed);
    sqlite3_bind_int64(insertRun.get(), 12, run.accepted);
    if (sqlite3_step(insertRun.get()) != SQLITE_DONE) return fail();
    run.id = sqlite3_last_insert_rowid(db);

    Statement insertFinding = Prepare(db,
                                      "insert into findings (run, fingerprint, object_id, type, status, "
                                      "cells) values (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insertFinding) return fail();
    for (const StoredFinding& finding : errors) {
        sqlite3_reset(insertFinding.get());
        sqlite3_bind_int64(insertFinding.get(), 1, run.id);
        Bind(insertFinding.get(), 2, finding.fingerprint);
        Bind(insertFinding.get(), 3, finding.objectId);
        Bind(insertFinding.get(), 4, finding.type);
        Bind(insertFinding.get(), 5, finding.status);
        Bind(insertFinding.get(), 6, JoinCells(finding.cells));
        if (sqlite3_step(insertFinding.get()) != SQLITE_DONE) return fail();
    }

    Statement prune =
        Prepare(db,
                "delete from runs where server = ?1 and database = ?2 and analysis = ?3 and id not in "
                "(select id from runs where server = ?1 and database = ?2 and analysis = ?3 "
                "order by id desc limit ?4)");
    if (!prune) return fail();
    Bind(prune.get(), 1, key.server);
    Bind(prune.get(), 2, key.database);
    Bind(prune.get(), 3, run.analysis);
    sqlite3_bind_int(prune.get(), 4, m_keep);
    if (sqlite3_step(prune.get()) != SQLITE_DONE) return fail();
    if (sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
    return true;
}

std::vector<StoredRun> History::Runs(const HistoryKey& key, const std::string& analysis) {
    std::vector<StoredRun> runs;
    if (!Ok()) return runs;
    Statement statement =
        Prepare(m_db.get(), std::string(kRunColumns) +
                                "where server = ?1 and database = ?2 and (?3 = '' or analysis = ?3) "
                                "order by id desc");
    if (!statement) return runs;
    Bind(statement.get(), 1, key.server);
    Bind(statement.get(), 2, key.database);
    Bind(statement.get(), 3, analysis);
    while (sqlite3_step(statement.get()) == SQLITE_ROW) runs.push_back(ReadRun(statement.get()));
    return runs;
}

std::vector<AcceptedFinding> History::Accepted(const HistoryKey& key) {
    std::vector<AcceptedFinding> accepted;
    if (!Ok()) return accepted;
    Statement statement = Prepare(m_db.get(),
                                  "select analysis, object_id, type, reason, verdict, time from accepted "
                                  "where server = ?1 and database = ?2 order by analysis, object_id, type");
    if (!statement) return accepted;
    Bind(statement.get(), 1, key.server);
    Bind(statement.get(), 2, key.database);
    while (sqlite3_step(statement.get()) == SQLITE_ROW) {
        accepted.push_back({Column(statement.get(), 0), Column(statement.get(), 1),
                            Column(statement.get(), 2), Column(statement.get(), 3),
                            SplitVerdict(Column(statement.get(), 4)),
                            sqlite3_column_int64(statement.get(), 5)});
    }
    return accepted;
}

bool History::Accept(const HistoryKey& key, const AcceptedFinding& finding, std::string& why) {
    if (!Ok()) {
        why = "no history file is open";
        return false;
    }
    Statement statement =
        Prepare(m_db.get(),
                "insert or replace into accepted (server, database, analysis, object_id, type, "
                "reason, verdict, time) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (statement) {
        Bind(statement.get(), 1, key.server);
        Bind(statement.get(), 2, key.database);
        Bind(statement.get(), 3, finding.analysis);
        Bind(statement.get(), 4, finding.objectId);
        Bind(statement.get(), 5, finding.type);
        Bind(statement.get(), 6, finding.reason);
        Bind(statement.get(), 7, JoinVerdict(finding.verdict));
        sqlite3_bind_int64(statement.get(), 8, finding.time);
        if (sqlite3_step(statement.get()) == SQLITE_DONE) return true;
    }
    why = sqlite3_errmsg(m_db.get());
    return false;
}

int History::Unaccept(const HistoryKey& key, const std::string& analysis, const std::string& objectId,
                      std::string& why) {
    if (!Ok()) {
        why = "no history file is open";
        return -1;
    }
    Statement statement = Prepare(
        m_db.get(),
        "delete from accepted where server = ?1 and database = ?2 and analysis = ?3 and object_id = ?4");
    if (statement) {
        Bind(statement.get(), 1, key.server);
        Bind(statement.get(), 2, key.database);
        Bind(statement.get(), 3, analysis);
        Bind(statement.get(), 4, objectId);
        if (sqlite3_step(statement.get()) == SQLITE_DONE) return sqlite3_changes(m_db.get());
    }
    why = sqlite3_errmsg(m_db.get());
    return -1;
}

}  // namespace kestrane
