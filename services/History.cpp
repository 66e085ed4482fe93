/*
 * Keeps analysis runs, their error findings and the accepted findings in one SQLite file. Open
 * goes through OpenFile, which brings the layout up to date in one transaction, and a damaged file
 * is set aside for a new one. The reading and writing methods prepare a statement, bind their
 * values and step it; lists of cells pass through EncodeCells and DecodeCells on the way. They
 * share m_db: a failed statement goes to Fail, which closes the connection, so later calls stop at
 * their Ok test until Open runs again. ReportTrouble hands over the message Fail kept.
 */
#include "services/History.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "services/CellCodec.h"
#include "services/Texts.h"
#include "util/Fd.h"

namespace kestrane {
namespace {

// The version of the file's layout, kept in SQLite's user_version: 0 a file
// written before the version was kept, whose cells were joined with unit
// separators (0x1F) between cells and a record separator (0x1E) between a
// verdict's title and value; 1 cells in the length-prefixed form of
// EncodeCells.
constexpr int kLayout = 1;
constexpr char kOldCellSeparator = '\x1f';
constexpr char kOldPairSeparator = '\x1e';

// "if not exists" lets the same text run on a new file and on one of layout 0 that already has its
// tables. The id of a run is SQLite's rowid, so a higher id means a later run, which is what
// LastRun and the pruning in AddRun sort by. Deleting a run takes its findings along through the
// cascade, which works only while foreign keys are switched on for the connection.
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

// Finalizes a statement on every way out of a method, the early returns after a failure included.
struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// The result is null when SQLite cannot compile the text, for instance because a table is missing
// or the file is damaged. Callers test for that before they bind; the reason stays with the
// connection, where Fail and OpenFile read it.
Statement Prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    return Statement(raw);
}

// SQLITE_TRANSIENT makes SQLite take its own copy, so a temporary such as the result of
// EncodeCells may be passed. The length is given in bytes, and an empty string is bound as empty
// text, not as NULL, which the "not null" columns would refuse.
void Bind(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string Column(sqlite3_stmt* statement, int index) {
    // The text is asked for before its length: sqlite3_column_text may convert the value, and
    // sqlite3_column_bytes then counts the bytes of the converted form. A null pointer, as for SQL
    // NULL, becomes an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    return text == nullptr
               ? std::string()
               : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
}

// A verdict is kept as its titles and values one after the other.
std::string JoinVerdict(const std::vector<std::pair<std::string, std::string>>& verdict) {
    // Two pairs (a, b) and (c, d) become the four cells a, b, c, d. SplitVerdict relies on that
    // order and on the count being even.
    std::vector<std::string> cells;
    cells.reserve(verdict.size() * 2);
    for (const auto& [title, value] : verdict) {
        cells.push_back(title);
        cells.push_back(value);
    }
    return EncodeCells(cells);
}

// The reverse of JoinVerdict. An odd number of cells cannot be pairs and is refused like text that
// does not decode; in both cases `verdict` is left empty.
bool SplitVerdict(const std::string& joined, std::vector<std::pair<std::string, std::string>>& verdict) {
    verdict.clear();
    std::vector<std::string> cells;
    if (!DecodeCells(joined, cells) || cells.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < cells.size(); i += 2) verdict.emplace_back(cells[i], cells[i + 1]);
    return true;
}

// The cells of a file of layout 0. A cell that held a separator itself was
// split there when it was written; that cannot be undone.
std::vector<std::string> SplitOldCells(const std::string& joined) {
    std::vector<std::string> cells;
    // Without this test the loop below would turn empty text into one empty cell instead of none.
    if (joined.empty()) return cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = joined.find(kOldCellSeparator, start);
        // The last cell has no separator after it, so it runs to the end of the text. "a", 0x1F,
        // "b" gives a and b; "a", 0x1F gives a and an empty cell, because the search then starts
        // at the end of the text and finds nothing.
        cells.push_back(joined.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return cells;
        start = end + 1;
    }
}

std::vector<std::pair<std::string, std::string>> SplitOldVerdict(const std::string& joined) {
    std::vector<std::pair<std::string, std::string>> verdict;
    for (const std::string& pair : SplitOldCells(joined)) {
        // The first separator divides title from value, so any further one stays in the value. A
        // piece without one has no title to go by and is dropped.
        const std::size_t separator = pair.find(kOldPairSeparator);
        if (separator == std::string::npos) continue;
        verdict.emplace_back(pair.substr(0, separator), pair.substr(separator + 1));
    }
    return verdict;
}

// The column numbers follow the order of the select list in kRunColumns; change the two together.
// The statement must be standing on a row.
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

// The trailing space matters: callers append their "where" clause directly.
constexpr const char* kRunColumns =
    "select id, analysis, origin, expert, time, seconds, checked, errors, fresh, fixed, accepted from runs ";

// SQLite's own word that the file is no database or a damaged one: the only
// reasons to set it aside. A locked file, one the user may not read, or a
// full disk is left as it is.
bool IsDamage(int code) { return code == SQLITE_NOTADB || code == SQLITE_CORRUPT; }

// The file at `path` (device and inode), to tell whether another program set
// it aside and began a new one meanwhile.
std::optional<std::pair<dev_t, ino_t>> FileId(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return std::make_pair(status.st_dev, status.st_ino);
}

// Renames the file to "<path>.corrupt-20261216T021500", or with "-2", "-3"
// ... after it where that name is taken: a file set aside earlier in the
// same second, by this program or another, is never replaced.
bool SetAside(const std::string& path, std::string& aside, std::string& why) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The name keeps "unknown" in place of the time when the clock's value cannot be converted, so
    // the file can still be set aside.
    char stamp[32] = "unknown";
    if (localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &local);
    for (int n = 1; n <= 1000; ++n) {
        // The first try has no number, the second ends in "-2", and so on up to "-1000".
        aside = path + ".corrupt-" + stamp + (n == 1 ? std::string() : "-" + std::to_string(n));
        // RENAME_NOREPLACE makes the check for a taken name and the rename one step, so two
        // programs cannot both claim the same name. A separate test beforehand would leave a gap
        // between them.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) break;
        // A file system that cannot rename without replacing: a new link
        // claims the name or fails, then the old name goes.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            // The file has both names until this succeeds. If the old name cannot be removed, the
            // new link is taken away again, so that a failure leaves the file where it was.
            if (::unlink(path.c_str()) == 0) return true;
            // Removing the link may change errno, and the reason reported below must be that of
            // the first unlink.
            const int error = errno;
            (void)::unlink(aside.c_str());
            errno = error;
            break;
        }
        if (errno != EEXIST) break;
    }
    // EEXIST is left in errno here only when all 1000 names were taken; other errors ended the
    // loop early.
    why = errno == EEXIST ? std::string("no free name to set it aside") : util::ErrorText(errno);
    return false;
}

// The statement's only row's first column, as a number.
bool QueryNumber(sqlite3* db, const char* sql, int& number) {
    // The statement is finalized on return, so no read stays open on the connection while OpenFile
    // begins its transaction.
    Statement statement = Prepare(db, sql);
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return false;
    number = sqlite3_column_int(statement.get(), 0);
    return true;
}

// Rewrites the cells and verdicts of a layout 0 file in the form of EncodeCells.
bool ConvertOldCells(sqlite3* db) {
    // A row's id with its text, so that the rewritten text finds its way back to the same row.
    struct Text {
        sqlite3_int64 row;
        std::string text;
    };
    // Reads a whole result into memory before anything is written, so no select is walking a table
    // while its rows are updated. Success means the steps ended with SQLITE_DONE; any other end
    // would leave rows out and is a failure.
    const auto read = [db](const char* sql, std::vector<Text>& texts) {
        Statement statement = Prepare(db, sql);
        if (!statement) return false;
        int stepped = SQLITE_ROW;
        while ((stepped = sqlite3_step(statement.get())) == SQLITE_ROW)
            texts.push_back({sqlite3_column_int64(statement.get(), 0), Column(statement.get(), 1)});
        return stepped == SQLITE_DONE;
    };
    const auto write = [db](const char* sql, const std::vector<Text>& texts) {
        Statement statement = Prepare(db, sql);
        if (!statement) return false;
        for (const Text& text : texts) {
            // A statement that has been stepped must be reset before new values can be bound. On
            // the first pass this does nothing.
            sqlite3_reset(statement.get());
            Bind(statement.get(), 1, text.text);
            sqlite3_bind_int64(statement.get(), 2, text.row);
            if (sqlite3_step(statement.get()) != SQLITE_DONE) return false;
        }
        return true;
    };
    std::vector<Text> cells;
    std::vector<Text> verdicts;
    if (!read("select rowid, cells from findings", cells) ||
        !read("select rowid, verdict from accepted", verdicts))
        return false;
    // Must run once only on a given file: text already in the form of EncodeCells would be taken
    // for old cells and encoded again. OpenFile guards this by storing the new version in the same
    // transaction.
    for (Text& text : cells) text.text = EncodeCells(SplitOldCells(text.text));
    for (Text& text : verdicts) text.text = JoinVerdict(SplitOldVerdict(text.text));
    return write("update findings set cells = ?1 where rowid = ?2", cells) &&
           write("update accepted set verdict = ?1 where rowid = ?2", verdicts);
}

}  // namespace

// sqlite3_close_v2 accepts a connection that still has statements and frees it when the last of
// them is finalized. Fail depends on this, since it closes the connection while its caller's
// Statement is still alive.
void History::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

History::History() = default;
History::~History() = default;

std::string History::DefaultPath() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string base;
    // A relative XDG_DATA_HOME is passed over like an unset one, so the place of the file does not
    // depend on the working directory.
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        // Without HOME the path is relative to the working directory:
        // "./.local/share/kestrane/history.sqlite3".
        base = std::string(home != nullptr ? home : ".") + "/.local/share";
    }
    return base + "/kestrane/history.sqlite3";
}

int History::OpenFile(std::string& why) {
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(m_path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // SQLite usually hands out a connection even when opening fails, and it must be closed. Owning
    // it at once covers that case, and it also carries the error message.
    m_db.reset(raw);
    sqlite3* db = m_db.get();
    // Message and code are taken before the rollback, which would replace them. The code passed in
    // counts only when there is no connection; otherwise SQLite's own is used. The mask cuts an
    // extended code to its primary one, as IsDamage expects: 267 (SQLITE_CORRUPT_VTAB) becomes 11
    // (SQLITE_CORRUPT).
    const auto failed = [&](int code) {
        why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
        if (db != nullptr) code = sqlite3_errcode(db);
        if (db != nullptr) sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
        m_db.reset();
        return code & 0xff;
    };
    if (opened != SQLITE_OK) return failed(opened);
    // Set before the first read, since that read may already meet another program's lock.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // The layout's version is read from the file's header: a file that is no
    // database, or a damaged one, fails here; a file another program holds
    // locked past the busy timeout fails as busy.
    int layout = 0;
    if (sqlite3_exec(db, "pragma foreign_keys = on", nullptr, nullptr, nullptr) != SQLITE_OK ||
        !QueryNumber(db, "pragma user_version", layout))
        return failed(SQLITE_ERROR);
    if (layout == kLayout) return SQLITE_OK;
    if (layout > kLayout) {
        why = "written by a later version of Kestrane, layout " + std::to_string(layout);
        m_db.reset();
        return SQLITE_ERROR;
    }
    // A new file, or one of an earlier layout: one program brings it up to
    // date, and another that waited for it finds it done.
    if (sqlite3_exec(db, "begin immediate", nullptr, nullptr, nullptr) != SQLITE_OK ||
        !QueryNumber(db, "pragma user_version", layout))
        return failed(SQLITE_ERROR);
    // The version was read again under the write lock, because another program may have done the
    // work since the first reading. Tables, converted cells and version number are committed
    // together: a failure at any point undoes all of them, and the next open starts again from
    // layout 0. In a new file the conversion finds the tables empty.
    if (layout < kLayout) {
        if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK || !ConvertOldCells(db) ||
            sqlite3_exec(db, ("pragma user_version = " + std::to_string(kLayout)).c_str(), nullptr, nullptr,
                         nullptr) != SQLITE_OK)
            return failed(SQLITE_ERROR);
    }
    if (sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) != SQLITE_OK) return failed(SQLITE_ERROR);
    return SQLITE_OK;
}

bool History::Open(const std::string& path, Notices& notices) {
    m_path = path;
    // Lets Open be called again: the earlier connection is closed and its trouble forgotten before
    // the new path is tried.
    m_db.reset();
    m_trouble.clear();
    m_troubleTold = false;
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has no folder part, and then no folder is created or has its mode changed.
    // A failure to create one is not reported here; opening the file fails next and gives the
    // reason.
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ignored);
        // Findings name objects of the policy database: the folder is the user's own.
        (void)::chmod(folder.c_str(), 0700);
    }
    // Taken before opening, which may itself create the file. If there was none, this stays empty
    // and neither branch for damage below is entered.
    const auto before = FileId(path);
    std::string why;
    const int code = OpenFile(why);
    if (code == SQLITE_OK) return true;
    // Only a file SQLite itself calls damaged is set aside, and only the
    // one this program read: another program may have set it aside and
    // begun a new one meanwhile.
    if (IsDamage(code) && before && FileId(path) == before) {
        std::string aside;
        std::string asideWhy;
        if (SetAside(path, aside, asideWhy)) {
            notices.push_back(Warning(texts::HistorySetAside(path, why, aside)));
            std::string again;
            if (OpenFile(again) == SQLITE_OK) return true;
            notices.push_back(Warning(texts::HistoryUnusable(path, again)));
            return false;
        }
        why += "; " + asideWhy;
    } else if (IsDamage(code) && before) {
        // The path now leads to another file than the damaged one, or to none, so it is opened
        // afresh and nothing is renamed.
        std::string again;
        if (OpenFile(again) == SQLITE_OK) return true;
        why = again;
    }
    notices.push_back(Warning(texts::HistoryUnusable(path, why)));
    return false;
}

bool History::Fail(std::string* why) {
    sqlite3* db = m_db.get();
    if (db == nullptr) {
        if (why != nullptr) *why = "no history file is open";
        return false;
    }
    // Code and message are read first, because the rollback below replaces both. When no
    // transaction is open, as after a failed read, the rollback merely returns an error, which is
    // ignored.
    const int code = sqlite3_errcode(db) & 0xff;
    std::string reason = sqlite3_errmsg(db);
    if (why != nullptr) *why = reason;
    sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
    // Nothing more is read or written this run: each further statement
    // would wait for the same lock, or read the same damage.
    m_db.reset();
    if (!m_trouble.empty()) return false;
    std::string aside;
    std::string asideWhy;
    // Only damage leads to a rename. A lock or a full disk leaves the file in place, and
    // `asideWhy` is filled only when a rename was tried and failed.
    if (IsDamage(code) && SetAside(m_path, aside, asideWhy)) {
        m_trouble = texts::HistorySetAsideLater(m_path, reason, aside);
    } else {
        m_trouble = texts::HistoryUnusable(m_path, IsDamage(code) ? reason + "; " + asideWhy : reason);
    }
    return false;
}

void History::ReportTrouble(Notices& notices) {
    // The message itself stays in m_trouble after it was told; the flag is what stops a second
    // notice, until Open clears both.
    if (m_trouble.empty() || m_troubleTold) return;
    notices.push_back(Warning(m_trouble));
    m_troubleTold = true;
}

std::optional<StoredRun> History::LastRun(const HistoryKey& key, const std::string& analysis, bool expert,
                                          std::vector<StoredFinding>* findings) {
    if (!Ok()) return std::nullopt;
    Statement statement = Prepare(m_db.get(), std::string(kRunColumns) +
                                                  "where server = ?1 and database = ?2 and analysis = ?3 and "
                                                  "expert = ?4 order by id desc limit 1");
    // The comma runs Fail for its effects and then returns the empty result; the other reading
    // methods do the same.
    if (!statement) return Fail(), std::nullopt;
    Bind(statement.get(), 1, key.server);
    Bind(statement.get(), 2, key.database);
    Bind(statement.get(), 3, analysis);
    sqlite3_bind_int(statement.get(), 4, expert ? 1 : 0);
    const int stepped = sqlite3_step(statement.get());
    if (stepped != SQLITE_ROW) {
        // SQLITE_DONE means that no such run is stored, which is no failure and leaves the history
        // open. Any other code is one.
        if (stepped != SQLITE_DONE) Fail();
        return std::nullopt;
    }
    StoredRun run = ReadRun(statement.get());
    if (findings != nullptr) {
        *findings = Findings(run.id);
        // Without its findings the run cannot tell what is new.
        if (!Ok()) return std::nullopt;
    }
    return run;
}

// Rows come back in the order AddRun inserted them. An empty result can mean a run without errors
// or a failed read; LastRun tells the two apart by testing Ok afterwards.
std::vector<StoredFinding> History::Findings(long long runId) {
    std::vector<StoredFinding> findings;
    if (!Ok()) return findings;
    Statement statement = Prepare(
        m_db.get(),
        "select fingerprint, object_id, type, status, cells from findings where run = ?1 order by rowid");
    if (!statement) return Fail(), findings;
    sqlite3_bind_int64(statement.get(), 1, runId);
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(statement.get())) == SQLITE_ROW) {
        StoredFinding finding{Column(statement.get(), 0),
                              Column(statement.get(), 1),
                              Column(statement.get(), 2),
                              Column(statement.get(), 3),
                              {}};
        // Cells that do not decode were not written by this program: the
        // finding keeps its fingerprint and shows no cells.
        (void)DecodeCells(Column(statement.get(), 4), finding.cells);
        findings.push_back(std::move(finding));
    }
    // Rows read before the failure are thrown away, so a caller never takes part of a run's
    // findings for all of them.
    if (stepped != SQLITE_DONE) {
        Fail();
        findings.clear();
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
    const auto fail = [&] { return Fail(&why); };
    // "begin immediate" takes the write lock at once, waiting (busy timeout)
    // for another program's write to end, so the run goes in whole.
    if (sqlite3_exec(db, "begin immediate", nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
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
    // The findings refer to this id, so the run's row has to go in first. A later failure rolls
    // that row back but leaves run.id set, so the id counts only when AddRun returns true.
    run.id = sqlite3_last_insert_rowid(db);

    Statement insertFinding = Prepare(db,
                                      "insert into findings (run, fingerprint, object_id, type, status, "
                                      "cells) values (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insertFinding) return fail();
    for (const StoredFinding& finding : errors) {
        // One statement serves all findings; the reset makes it ready for the next set of values.
        sqlite3_reset(insertFinding.get());
        sqlite3_bind_int64(insertFinding.get(), 1, run.id);
        Bind(insertFinding.get(), 2, finding.fingerprint);
        Bind(insertFinding.get(), 3, finding.objectId);
        Bind(insertFinding.get(), 4, finding.type);
        Bind(insertFinding.get(), 5, finding.status);
        Bind(insertFinding.get(), 6, EncodeCells(finding.cells));
        if (sqlite3_step(insertFinding.get()) != SQLITE_DONE) return fail();
    }

    // Runs in expert mode and others count together here, as `expert` is not part of the
    // condition. With 100 to keep and 101 stored, the one with the lowest id goes. SetKeep allows
    // no fewer than 1, so the run just added stays.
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
    // A commit that is refused may leave the transaction open; Fail rolls it back, so neither the
    // run nor the pruning remains.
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
    if (!statement) return Fail(), runs;
    Bind(statement.get(), 1, key.server);
    Bind(statement.get(), 2, key.database);
    Bind(statement.get(), 3, analysis);
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(statement.get())) == SQLITE_ROW) runs.push_back(ReadRun(statement.get()));
    if (stepped != SQLITE_DONE) {
        Fail();
        runs.clear();
    }
    return runs;
}

// The result is sorted by the parts of the primary key that are left once server and database are
// fixed, so its order does not depend on when findings were accepted.
std::vector<AcceptedFinding> History::Accepted(const HistoryKey& key) {
    std::vector<AcceptedFinding> accepted;
    if (!Ok()) return accepted;
    Statement statement = Prepare(m_db.get(),
                                  "select analysis, object_id, type, reason, verdict, time from accepted "
                                  "where server = ?1 and database = ?2 order by analysis, object_id, type");
    if (!statement) return Fail(), accepted;
    Bind(statement.get(), 1, key.server);
    Bind(statement.get(), 2, key.database);
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(statement.get())) == SQLITE_ROW) {
        AcceptedFinding finding{Column(statement.get(), 0),
                                Column(statement.get(), 1),
                                Column(statement.get(), 2),
                                Column(statement.get(), 3),
                                {},
                                sqlite3_column_int64(statement.get(), 5)};
        // An acceptance whose verdict does not decode cannot be compared
        // with a finding, and so accepts none.
        if (SplitVerdict(Column(statement.get(), 4), finding.verdict)) accepted.push_back(std::move(finding));
    }
    if (stepped != SQLITE_DONE) {
        Fail();
        accepted.clear();
    }
    return accepted;
}

bool History::Accept(const HistoryKey& key, const AcceptedFinding& finding, std::string& why) {
    if (!Ok()) {
        why = "no history file is open";
        return false;
    }
    // The table's primary key decides what is replaced: the same object with another type keeps
    // its own row. The single statement is its own transaction, so no "begin" is needed.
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
    // Reached both when the statement could not be prepared and when its step failed.
    return Fail(&why);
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
        // The condition leaves out the type, so an object accepted under two types gives 2.
        // Nothing to remove gives 0, which is no error.
        if (sqlite3_step(statement.get()) == SQLITE_DONE) return sqlite3_changes(m_db.get());
    }
    (void)Fail(&why);
    return -1;
}

}  // namespace kestrane
