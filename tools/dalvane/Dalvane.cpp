#include "tools/dalvane/Dalvane.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "db/Connection.h"
#include "util/ChildProcess.h"
#include "util/Fd.h"
#include "util/ProcessRunner.h"
#include "util/WholeFile.h"

namespace kestrane::dalvane {
namespace {

namespace fs = std::filesystem;
using kestrane::util::ChildProcess;
using kestrane::util::ErrorText;
using kestrane::util::FileReplacement;
using kestrane::util::ProcessOptions;
using kestrane::util::ProcessOutcome;

// The first bytes of an archive in the dump program's custom format.
constexpr char kArchiveMagic[] = "PGDMP";
// Sessions on the old database may take a moment to end; renaming retries.
constexpr int kSwapAttempts = 5;
// SQLSTATE object_in_use: another session is still on the database.
constexpr const char* kObjectInUse = "55006";
// How often a running dump or restore program is looked at for a stop (a
// stop signal cuts the wait short), and how long it has to end after SIGTERM.
constexpr std::chrono::milliseconds kStopCheck{100};
constexpr std::chrono::milliseconds kProgramGrace{2000};

Outcome Fail(std::string error) { return Outcome{false, std::move(error), {}}; }
Outcome Success(std::string warning = {}) { return Outcome{true, {}, std::move(warning)}; }
Outcome Stopped(std::string what) { return Outcome{false, std::move(what), {}, true}; }

bool StopWanted(const JobControl& control) { return control.stop != nullptr && *control.stop != 0; }

void Step(const JobControl& control, const std::string& step) {
    if (control.step) control.step(step);
}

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
// answer, and the administrator's window waits for them. A stop wanted while
// one runs stops it (SIGTERM, then SIGKILL after a grace period); the caller
// sees the stop and does not use what it did. When the tool itself is killed,
// the program is killed with it, rather than running on and writing a file
// nobody removes.
ProcessOutcome RunPgProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const JobControl& control) {
    ChildProcess child;
    if (!child.Start(program, arguments, ProcessOptions{.captureErrorOutput = true, .dieWithParent = true}))
        return child.Outcome();
    while (child.PollFor(kStopCheck)) {
        if (StopWanted(control)) child.Stop(kProgramGrace);
    }
    return child.Outcome();
}

// The file must be an archive of the custom format; anything else is refused
// before the server is touched.
std::optional<std::string> CheckArchiveHeader(const std::string& file) {
    std::error_code error;
    if (fs::is_directory(file, error)) return file + " is a directory, not a database backup";
    const kestrane::util::Fd in = kestrane::util::OpenFd(file, O_RDONLY);
    if (!in.Ok()) return "cannot read " + file + ": " + ErrorText(errno);
    const std::string_view magic = kArchiveMagic;
    std::string start;
    if (!kestrane::util::ReadUpTo(in.Get(), start, magic.size()) || start != magic) {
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

// A text array literal of names that need no escaping, for a bound parameter.
std::string ArrayLiteral(std::span<const std::string_view> names) {
    std::string literal = "{";
    for (const std::string_view name : names) {
        if (literal.size() > 1) literal += ',';
        literal += '"';
        literal += name;
        literal += '"';
    }
    return literal + "}";
}

// The names of `wanted` that the database lacks, in their order; nothing when
// the server could not be asked.
std::optional<std::vector<std::string>> MissingRelations(db::Connection& restored, db::Fragment query,
                                                         std::span<const std::string_view> wanted) {
    db::Result missing = restored.QueryParams(query, {ArrayLiteral(wanted)});
    if (!missing.TuplesOk()) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(missing.Rows()));
    for (int row = 0; row < missing.Rows(); ++row) names.push_back(missing.Text(row, 0));
    return names;
}

// Why the restored database is not a policy database; nothing when it is one.
// `error` is set instead when the database could not be examined.
std::optional<std::string> CheckPolicyDatabase(const Server& server, const std::string& database,
                                               std::string& error) {
    db::Connection restored = db::Connection::Open(
        {server.host, server.port, "-c client_min_messages=warning", "", database, server.user, ""});
    if (!restored.Ok()) {
        error = OneLine(restored.ErrorMessage());
        return std::nullopt;
    }
    const auto tables =
        MissingRelations(restored,
                         "select name from unnest($1::text[]) with ordinality as w(name, position) "
                         "where not exists (select from pg_class c join pg_namespace n "
                         "on n.oid = c.relnamespace where n.nspname = 'public' "
                         "and c.relname = w.name and c.relkind in ('r', 'p')) order by position",
                         PolicyTables());
    const auto views =
        MissingRelations(restored,
                         "select name from unnest($1::text[]) with ordinality as w(name, position) "
                         "where not exists (select from pg_class c join pg_namespace n "
                         "on n.oid = c.relnamespace where n.nspname = 'public' "
                         "and c.relname = w.name and c.relkind in ('v', 'm')) order by position",
                         PolicyViews());
    if (!tables || !views) {
        error = "cannot read its tables and views";
        return std::nullopt;
    }
    const std::size_t lacking = tables->size() + views->size();
    if (lacking > 0) {
        const std::string first = Quoted(tables->empty() ? views->front() : tables->front());
        const std::string kind = tables->empty() ? "view " : "table ";
        return "it lacks the policy " + kind + first +
               (lacking > 1 ? " and " + std::to_string(lacking - 1) + " more of its tables and views" : "");
    }
    db::Result objects = restored.Query(db::Sql("select exists (select from \"VersionedObjects\")"));
    if (!objects.TuplesOk()) {
        error = "cannot read its objects: " + ServerError(objects);
        return std::nullopt;
    }
    if (objects.Text(0, 0) != "t") return "it holds no policy objects (a backup without data?)";
    return std::nullopt;
}

// The statements that give database `to` what belongs to database `from`
// itself rather than to its content, which a dump of its content leaves
// behind: its access list, the settings made for it (for every role and for
// some roles), its connection limit and its comment. The server quotes every
// name and value. Settings whose values are lists of names (search_path and
// the like) are stored quoted as names; each element becomes a literal.
std::optional<std::vector<std::string>> DatabasePropertyStatements(db::Connection& admin,
                                                                   const std::string& from,
                                                                   const std::string& to) {
    db::Result statements = admin.QueryParams(
        "with d as (select oid, datdba, datacl, datconnlimit from pg_database where datname = $1), "
        "setting as (select s.setrole, split_part(e.item, '=', 1) as name, "
        "                   substr(e.item, strpos(e.item, '=') + 1) as raw "
        "            from d join pg_db_role_setting s on s.setdatabase = d.oid "
        "            cross join lateral unnest(s.setconfig) as e(item)), "
        "valued as (select setrole, name, case when name in ('search_path', 'temp_tablespaces', "
        "                  'local_preload_libraries', 'session_preload_libraries') "
        "              then (select coalesce(string_agg(quote_literal(case when m.part[1] like '\"%' "
        "                        then replace(substr(m.part[1], 2, length(m.part[1]) - 2), '\"\"', '\"') "
        "                        else m.part[1] end), ', ' order by m.position), '''''') "
        "                    from regexp_matches(raw, '\"(?:[^\"]|\"\")*\"|[^\", ]+', 'g') "
        "                         with ordinality as m(part, position)) "
        "              else quote_literal(raw) end as value from setting) "
        "select statement from ("
        "  select 1 as step, format('REVOKE ALL ON DATABASE %I FROM PUBLIC', $2::text) as statement "
        "  from d where datacl is not null "
        "  union all select 1, format('REVOKE ALL ON DATABASE %I FROM %I', $2::text, "
        "pg_get_userbyid(datdba)) "
        "  from d where datacl is not null "
        "  union all select 2, format('GRANT %s ON DATABASE %I TO %s%s', a.privilege_type, $2::text, "
        "    case when a.grantee = 0 then 'PUBLIC' else quote_ident(pg_get_userbyid(a.grantee)) end, "
        "    case when a.is_grantable then ' WITH GRANT OPTION' else '' end) "
        "  from d cross join lateral aclexplode(d.datacl) a "
        "  union all select 3, case when setrole = 0 "
        "    then format('ALTER DATABASE %I SET %I = %s', $2::text, name, value) "
        "    else format('ALTER ROLE %I IN DATABASE %I SET %I = %s', pg_get_userbyid(setrole), $2::text, "
        "name, value) "
        "    end from valued "
        "  union all select 4, format('ALTER DATABASE %I CONNECTION LIMIT %s', $2::text, datconnlimit) "
        "  from d where datconnlimit <> -1 "
        "  union all select 5, format('COMMENT ON DATABASE %I IS %L', $2::text, shobj_description(oid, "
        "'pg_database')) "
        "  from d where shobj_description(oid, 'pg_database') is not null"
        ") s order by step",
        {from, to});
    if (!statements.TuplesOk()) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(statements.Rows()));
    for (int row = 0; row < statements.Rows(); ++row) texts.push_back(statements.Text(row, 0));
    return texts;
}

}  // namespace

std::span<const std::string_view> PolicyTables() {
    static constexpr std::array<std::string_view, 25> kTables = {
        "TypeToTable",
        "VersionedObjects",
        "Versions",
        "References",
        "VTX_GlobalContext",
        "VTX_Roles",
        "VTX_ClientRules",
        "VTX_DirectoryObjects",
        "VTX_Networks",
        "VTX_Categories",
        "VTX_Protocols",
        "VTX_CategoryDispositions",
        "VTX_ProtocolDispositions",
        "VTX_CategorySets",
        "VTX_ProtocolSets",
        "VTX_CategorySetTemplates",
        "VTX_ProtocolSetTemplates",
        "VTX_RecategorizedUrls",
        "VTX_UnfilteredUrls",
        "VTX_Keywords",
        "VTX_CategoryNotifications",
        "VTX_ProtocolNotifications",
        "VTX_PolicyPeriods",
        "VTX_FileExtensionSets",
        "VTX_FileExtensionSetTypes",
    };
    return kTables;
}

std::span<const std::string_view> PolicyViews() {
    static constexpr std::array<std::string_view, 21> kViews = {
        "View_References",
        "View_GlobalContext",
        "View_VTX_Roles",
        "View_VTX_ClientRules",
        "View_VTX_DirectoryObjects",
        "View_VTX_Networks",
        "View_VTX_Categories",
        "View_VTX_Protocols",
        "View_VTX_CategoryDispositions",
        "View_VTX_ProtocolDispositions",
        "View_VTX_CategorySets",
        "View_VTX_ProtocolSets",
        "View_VTX_CategorySetTemplates",
        "View_VTX_ProtocolSetTemplates",
        "View_VTX_RecategorizedUrls",
        "View_VTX_UnfilteredUrls",
        "View_VTX_Keywords",
        "View_VTX_CategoryNotifications",
        "View_VTX_ProtocolNotifications",
        "View_VTX_PolicyPeriods",
        "View_VTX_FileExtensionSets",
    };
    return kViews;
}

Outcome SaveDatabase(const Server& server, const PgPrograms& programs, const std::string& file,
                     const JobControl& control) {
    std::error_code error;
    const fs::path target = fs::absolute(file, error);
    if (error) return Fail("cannot write " + file + ": " + error.message());
    if (fs::is_directory(target, error)) return Fail("cannot write " + file + ": it is a directory");

    // The dump program writes the new file beside its final name; it is put
    // there only when the dump is complete, so a failed backup leaves an
    // existing file as it was and removes what it wrote.
    // A new backup is the owner's alone, as the database it holds is.
    // A backup to this file that was killed left its partial file beside it:
    // the process its name holds is gone, and so is the file.
    (void)kestrane::util::RemoveDeadReplacements(target.string());
    FileReplacement partial;
    std::string why;
    const bool replacing = fs::exists(target, error);
    if (!partial.Begin(target.string(), why, 0600)) return Fail("cannot write " + file + ": " + why);
    // Stopped before the new file takes the name: the partial file goes with
    // `partial`, and an existing file keeps its content.
    const auto stopped = [&] {
        return Stopped("backup cancelled, " +
                       (replacing ? file + " left as it was" : "nothing written to " + file));
    };

    Step(control, "dumping database " + Quoted(server.database) + " into " + file);
    const ProcessOutcome dump =
        RunPgProgram(programs.dump,
                     {"--no-password", "--format=custom", "--file=" + partial.TemporaryPath(),
                      "--dbname=" + ConnInfo(server, server.database)},
                     control);
    if (StopWanted(control)) return stopped();
    if (!dump.Succeeded()) {
        return Fail("backup of database " + Quoted(server.database) + " failed: " + Why(dump));
    }
    // On disk before it takes the name, and the name on disk before success is
    // reported: a crash leaves the old backup or the whole new one. From here
    // on the backup is finished rather than stopped.
    Step(control, "writing " + file + " to disk");
    std::string unflushed;
    if (!partial.Commit(why, &unflushed)) return Fail("cannot write " + file + ": " + why);
    if (!unflushed.empty()) {
        return Success("the folder of " + file + " could not be flushed to disk: " + unflushed);
    }
    return Success();
}

Outcome RestoreDatabase(const Server& server, const PgPrograms& programs, const std::string& file,
                        const JobControl& control) {
    std::error_code error;
    const fs::path source = fs::absolute(file, error);
    if (error) return Fail("cannot read " + file + ": " + error.message());
    if (auto refused = CheckArchiveHeader(source.string())) return Fail(*refused);
    const std::string unchanged = ", database " + Quoted(server.database) + " left unchanged";
    const auto stopped = [&] { return Stopped("restore cancelled" + unchanged); };

    // Reading the archive's table of contents finds most damage before any
    // database is created.
    Step(control, "reading " + file);
    const ProcessOutcome list =
        RunPgProgram(programs.restore, {"--list", "--file=/dev/null", source.string()}, control);
    if (StopWanted(control)) return stopped();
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
    if (StopWanted(control)) return stopped();

    // Databases of these names can only be left over from a run that died.
    (void)admin.ExecuteScript("DROP DATABASE IF EXISTS " + names->quotedFresh + " WITH (FORCE)");
    (void)admin.ExecuteScript("DROP DATABASE IF EXISTS " + names->quotedReplaced + " WITH (FORCE)");
    Step(control, "creating database " + Quoted(names->fresh));
    db::Result created =
        admin.ExecuteScript("CREATE DATABASE " + names->quotedFresh + " TEMPLATE template0" + clauses);
    if (!created.CommandOk()) {
        return Fail("cannot create a database to restore into" + unchanged + ": " + ServerError(created));
    }
    const auto dropFresh = [&] {
        (void)admin.ExecuteScript("DROP DATABASE IF EXISTS " + names->quotedFresh + " WITH (FORCE)");
    };
    // Until the swap, a stop drops the fresh database and leaves the old one.
    const auto stopAndDropFresh = [&] {
        dropFresh();
        return stopped();
    };
    if (StopWanted(control)) return stopAndDropFresh();

    Step(control, "restoring " + file + " into database " + Quoted(names->fresh));
    const ProcessOutcome restored = RunPgProgram(
        programs.restore,
        {"--no-password", "--exit-on-error", "--dbname=" + ConnInfo(server, names->fresh), source.string()},
        control);
    if (StopWanted(control)) return stopAndDropFresh();
    if (!restored.Succeeded()) {
        dropFresh();
        return Fail("restore from " + file + " failed" + unchanged + ": " + Why(restored));
    }

    // Any valid archive restores; only a policy database may replace the old one.
    Step(control, "checking database " + Quoted(names->fresh));
    std::string unchecked;
    const std::optional<std::string> foreign = CheckPolicyDatabase(server, names->fresh, unchecked);
    if (StopWanted(control)) return stopAndDropFresh();
    if (foreign || !unchecked.empty()) {
        dropFresh();
        if (foreign)
            return Fail(file + " is not a backup of the policy database" + unchanged + ": " + *foreign);
        return Fail("cannot check the restored database" + unchanged + ": " + unchecked);
    }

    // The old database's own grants, settings, comment and connection limit
    // are not in the archive's content: they go over to the new one first.
    if (exists) {
        const auto properties = DatabasePropertyStatements(admin, server.database, names->fresh);
        if (!properties) {
            dropFresh();
            return Fail("cannot read the grants and settings of database " + Quoted(server.database) +
                        unchanged);
        }
        for (const std::string& statement : *properties) {
            db::Result applied = admin.ExecuteScript(statement);
            if (!applied.CommandOk()) {
                dropFresh();
                return Fail("cannot give the restored database the grants and settings of the old one" +
                            unchanged + ": " + ServerError(applied));
            }
        }
    }

    // One implicit transaction: both renames happen, or neither.
    const std::string swap =
        exists ? "ALTER DATABASE " + names->quotedTarget + " RENAME TO " + names->quotedReplaced +
                     "; ALTER DATABASE " + names->quotedFresh + " RENAME TO " + names->quotedTarget
               : "ALTER DATABASE " + names->quotedFresh + " RENAME TO " + names->quotedTarget;
    Step(control, "swapping in database " + Quoted(names->fresh) + " for " + Quoted(server.database));
    db::Result swapped;
    for (int attempt = 1; attempt <= kSwapAttempts; ++attempt) {
        if (StopWanted(control)) return stopAndDropFresh();
        if (exists) EndSessions(admin, server.database);
        swapped = admin.ExecuteScript(swap);
        if (swapped.CommandOk() || swapped.SqlState() != kObjectInUse) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
    }
    if (!swapped.CommandOk()) {
        dropFresh();
        return Fail("cannot swap in the restored database" + unchanged + ": " + ServerError(swapped));
    }
    // The restored database is in place: a stop wanted from here on is too late.
    if (!exists) return Success();

    Step(control, "dropping the replaced database");
    db::Result dropped = admin.ExecuteScript("DROP DATABASE " + names->quotedReplaced + " WITH (FORCE)");
    if (!dropped.CommandOk()) {
        return Success("the replaced database was kept as " + names->quotedReplaced + ": " +
                       ServerError(dropped));
    }
    return Success();
}

}  // namespace kestrane::dalvane
