#include "tools/dalvane/Dalvane.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/ProcessRunner.h"
#include "db/Connection.h"

namespace dalvane {
namespace {

namespace fs = std::filesystem;
using kestrane::ProcessOptions;
using kestrane::ProcessOutcome;
using kestrane::RunProcess;

// The first bytes of an archive in the dump program's custom format.
constexpr char kArchiveMagic[] = "PGDMP";
// Sessions on the old database may take a moment to end; renaming retries.
constexpr int kSwapAttempts = 5;
// SQLSTATE object_in_use: another session is still on the database.
constexpr const char* kObjectInUse = "55006";

Outcome Fail(std::string error) { return Outcome{false, std::move(error), {}}; }
Outcome Success(std::string warning = {}) { return Outcome{true, {}, std::move(warning)}; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The most telling line of a program's or the server's error output: the first
// one that reports an error, else the first one.
std::string OneLine(const std::string& text) {
    std::string first;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) {
            if (line.find("error:") != std::string::npos || line.find("ERROR:") != std::string::npos)
                return line;
            if (first.empty()) first = line;
        }
        start = end + 1;
    }
    return first.empty() ? "no message" : first;
}

std::string Why(const ProcessOutcome& outcome) {
    if (!outcome.started || !outcome.error.empty()) return outcome.error;
    if (!outcome.errorOutput.empty()) return OneLine(outcome.errorOutput);
    return "exit code " + std::to_string(outcome.exitCode);
}

// A value of a connection string, in single quotes with \ and ' escaped, so a
// name can never add settings of its own.
std::string ConnValue(const std::string& value) {
    std::string quoted = "'";
    for (const char c : value) {
        if (c == '\\' || c == '\'') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

std::string ConnInfo(const Server& server, const std::string& database) {
    return "host=" + ConnValue(server.host) + " port=" + ConnValue(server.port) +
           " user=" + ConnValue(server.user) + " dbname=" + ConnValue(database);
}

// The dump and restore programs never ask for a password: there is nobody to
// answer, and the administrator's window waits for them.
ProcessOutcome RunPgProgram(const std::string& program, const std::vector<std::string>& arguments) {
    return RunProcess(program, arguments, ProcessOptions{.captureErrorOutput = true});
}

std::string ErrnoText() { return std::strerror(errno); }

// A file in `folder` that is removed again unless it was kept.
class TemporaryFile {
  public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    // Creates the file; false with errno set when that fails.
    bool Create(const fs::path& folder) {
        std::string pattern = (folder / ".dalvane.XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) return false;
        ::close(fd);
        m_path = pattern;
        return true;
    }
    const std::string& Path() const { return m_path; }
    // Moves the file to `target`; afterwards it is no longer removed.
    bool MoveTo(const std::string& target) {
        if (::rename(m_path.c_str(), target.c_str()) != 0) return false;
        m_path.clear();
        return true;
    }

  private:
    std::string m_path;
};

// The file must be an archive of the custom format; anything else is refused
// before the server is touched.
std::optional<std::string> CheckArchiveHeader(const std::string& file) {
    std::error_code error;
    if (fs::is_directory(file, error)) return file + " is a directory, not a database backup";
    std::unique_ptr<std::FILE, decltype(&std::fclose)> in{std::fopen(file.c_str(), "rb"), &std::fclose};
    if (!in) return "cannot read " + file + ": " + ErrnoText();
    char magic[sizeof kArchiveMagic - 1] = {};
    if (std::fread(magic, 1, sizeof magic, in.get()) != sizeof magic ||
        std::memcmp(magic, kArchiveMagic, sizeof magic) != 0) {
        return file + " is not a database backup";
    }
    return std::nullopt;
}

// The names of the two databases a restore works with besides the target:
// the fresh one it restores into and the replaced one it drops at the end.
// Both derive from the target's name, so a run that died leaves names that
// the next restore of the same database clears away. The quoted forms are the
// server's own quoting, for the statements that cannot take bound parameters
// (CREATE, ALTER and DROP DATABASE).
struct WorkNames {
    std::string fresh;
    std::string quotedTarget;
    std::string quotedFresh;
    std::string quotedReplaced;
};

std::optional<WorkNames> MakeWorkNames(db::Connection& admin, const std::string& target) {
    db::Result names = admin.QueryParams(
        "select stem || '_restore', quote_ident($1), quote_ident(stem || '_restore'), "
        "quote_ident(stem || '_replaced') from (select 'dalvane_' || left(md5($1), 12) as stem) s",
        {target});
    if (!names.TuplesOk() || names.Rows() != 1) return std::nullopt;
    return WorkNames{names.Text(0, 0), names.Text(0, 1), names.Text(0, 2), names.Text(0, 3)};
}

// The clauses that give the fresh database the owner, encoding and locale of
// the one it replaces; empty when there is none to replace. False when the
// server could not be asked.
bool ReadDatabaseClauses(db::Connection& admin, const std::string& target, bool& exists,
                         std::string& clauses) {
    db::Result properties = admin.QueryParams(
        "select quote_ident(pg_get_userbyid(datdba)), quote_literal(pg_encoding_to_char(encoding)), "
        "quote_literal(datcollate), quote_literal(datctype) from pg_database where datname = $1",
        {target});
    if (!properties.TuplesOk()) return false;
    exists = properties.Rows() == 1;
    clauses.clear();
    if (exists) {
        clauses = " OWNER " + properties.Text(0, 0) + " ENCODING " + properties.Text(0, 1) + " LC_COLLATE " +
                  properties.Text(0, 2) + " LC_CTYPE " + properties.Text(0, 3);
    }
    return true;
}

std::string ServerError(const db::Result& result) { return OneLine(result.Error()); }

// Ends every other session on `database` so that it can be renamed.
void EndSessions(db::Connection& admin, const std::string& database) {
    db::Result ended = admin.QueryParams(
        "select count(pg_terminate_backend(pid)) from pg_stat_activity "
        "where datname = $1 and pid <> pg_backend_pid()",
        {database});
    (void)ended;
}

}  // namespace

Server Server::FromEnvironment() {
    Server server;
    const auto take = [](const char* name, std::string& value) {
        const char* set = std::getenv(name);
        if (set != nullptr && *set != '\0') value = set;
    };
    take("PGHOST", server.host);
    take("PGPORT", server.port);
    take("PGUSER", server.user);
    take("PGDATABASE", server.database);
    return server;
}

Outcome SaveDatabase(const Server& server, const PgPrograms& programs, const std::string& file) {
    std::error_code error;
    const fs::path target = fs::absolute(file, error);
    if (error) return Fail("cannot write " + file + ": " + error.message());
    if (fs::is_directory(target, error)) return Fail("cannot write " + file + ": it is a directory");

    TemporaryFile partial;
    if (!partial.Create(target.parent_path())) return Fail("cannot write " + file + ": " + ErrnoText());

    const ProcessOutcome dump =
        RunPgProgram(programs.dump, {"--no-password", "--format=custom", "--file=" + partial.Path(),
                                     "--dbname=" + ConnInfo(server, server.database)});
    if (!dump.Succeeded()) {
        return Fail("backup of database " + Quoted(server.database) + " failed: " + Why(dump));
    }
    if (!partial.MoveTo(target.string())) return Fail("cannot write " + file + ": " + ErrnoText());
    return Success();
}

Outcome RestoreDatabase(const Server& server, const PgPrograms& programs, const std::string& file) {
    std::error_code error;
    const fs::path source = fs::absolute(file, error);
    if (error) return Fail("cannot read " + file + ": " + error.message());
    if (auto refused = CheckArchiveHeader(source.string())) return Fail(*refused);
    // Reading the archive's table of contents finds most damage before any
    // database is created.
    const ProcessOutcome list =
        RunPgProgram(programs.restore, {"--list", "--file=/dev/null", source.string()});
    if (!list.Succeeded()) return Fail(file + " is a damaged database backup: " + Why(list));

    // The maintenance connection stays off the database being replaced.
    const std::string maintenance = server.database == "postgres" ? "template1" : "postgres";
    db::Connection admin = db::Connection::Open(
        {server.host, server.port, "-c client_min_messages=warning", "", maintenance, server.user, ""});
    if (!admin.Ok()) return Fail("cannot connect to the database server: " + OneLine(admin.ErrorMessage()));

    const std::optional<WorkNames> names = MakeWorkNames(admin, server.database);
    bool exists = false;
    std::string clauses;
    if (!names || !ReadDatabaseClauses(admin, server.database, exists, clauses)) {
        return Fail("cannot read the properties of database " + Quoted(server.database));
    }
    const std::string unchanged = ", database " + Quoted(server.database) + " left unchanged";

    // Databases of these names can only be left over from a run that died.
    (void)admin.ExecuteScript("DROP DATABASE IF EXISTS " + names->quotedFresh + " WITH (FORCE)");
    (void)admin.ExecuteScript("DROP DATABASE IF EXISTS " + names->quotedReplaced + " WITH (FORCE)");
    db::Result created =
        admin.ExecuteScript("CREATE DATABASE " + names->quotedFresh + " TEMPLATE template0" + clauses);
    if (!created.CommandOk()) {
        return Fail("cannot create a database to restore into" + unchanged + ": " + ServerError(created));
    }
    const auto dropFresh = [&] {
        (void)admin.ExecuteScript("DROP DATABASE IF EXISTS " + names->quotedFresh + " WITH (FORCE)");
    };

    const ProcessOutcome restored = RunPgProgram(
        programs.restore,
        {"--no-password", "--exit-on-error", "--dbname=" + ConnInfo(server, names->fresh), source.string()});
    if (!restored.Succeeded()) {
        dropFresh();
        return Fail("restore from " + file + " failed" + unchanged + ": " + Why(restored));
    }

    // One implicit transaction: both renames happen, or neither.
    const std::string swap =
        exists ? "ALTER DATABASE " + names->quotedTarget + " RENAME TO " + names->quotedReplaced +
                     "; ALTER DATABASE " + names->quotedFresh + " RENAME TO " + names->quotedTarget
               : "ALTER DATABASE " + names->quotedFresh + " RENAME TO " + names->quotedTarget;
    db::Result swapped;
    for (int attempt = 1; attempt <= kSwapAttempts; ++attempt) {
        if (exists) EndSessions(admin, server.database);
        swapped = admin.ExecuteScript(swap);
        if (swapped.CommandOk() || swapped.SqlState() != kObjectInUse) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
    }
    if (!swapped.CommandOk()) {
        dropFresh();
        return Fail("cannot swap in the restored database" + unchanged + ": " + ServerError(swapped));
    }
    if (!exists) return Success();

    db::Result dropped = admin.ExecuteScript("DROP DATABASE " + names->quotedReplaced + " WITH (FORCE)");
    if (!dropped.CommandOk()) {
        return Success("the replaced database was kept as " + names->quotedReplaced + ": " +
                       ServerError(dropped));
    }
    return Success();
}

}  // namespace dalvane
