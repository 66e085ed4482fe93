// The real save/restore tool against the test cluster: a round trip through
// the main window, damaged and foreign files, the database's own grants and
// settings, and bad input to the tool.
#include "tools/dalvane/Dalvane.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include "BackupFixture.h"
#include "app/Resource.h"
#include "services/DatabaseTool.h"
#include "tests/support/TestDb.h"
#include "tools/dalvane/PgPrograms.h"
#include "util/ChildProcess.h"
#include "util/ProcessRunner.h"

namespace kestrane::backup_test {
namespace {

using util::ProcessOptions;
using util::ProcessOutcome;
using util::RunProcess;

// A database of its own for one test, copied from the policy template (the
// policy schema, the kx fixture functions and the generator), where a test adds a few
// objects plus some tables, a view and a sequence of its own; dropped at the
// end. The window's connection names it to the tool. A restore ends every
// other session on the database and swaps in the restored copy, so each step
// here opens a session of its own.
class ScratchDatabase {
  public:
    ScratchDatabase() : m_admin(testsupport::OpenConnection("postgres")) {
        EXPECT_TRUE(m_admin.Ok()) << m_admin.ErrorMessage();
    }

    const std::string& Name() const { return m_db.Name(); }
    // Runs a script on the database in a session of its own.
    void Exec(const std::string& sql) const {
        db::Connection connection = testsupport::OpenConnection(Name());
        ASSERT_TRUE(connection.Ok()) << connection.ErrorMessage();
        const db::Result result = connection.ExecuteScript(sql);
        ASSERT_TRUE(result.CommandOk() || result.TuplesOk()) << result.Error();
    }
    // Every table of the database with its columns and a digest of its rows,
    // one line each; what a restore must bring back exactly.
    std::string Fingerprint() const {
        db::Connection connection = testsupport::OpenConnection(Name());
        if (!connection.Ok()) {
            ADD_FAILURE() << "cannot connect to " << Name() << ": " << connection.ErrorMessage();
            return {};
        }
        const db::Result tables = connection.Query(db::Sql(R"(
            select n.nspname || '.' || c.relname || '(' ||
                coalesce((select string_agg(a.attname || ' ' || format_type(a.atttypid, a.atttypmod), ', '
                                            order by a.attnum)
                          from pg_attribute a
                          where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped), '') || ') ' ||
                (xpath('/row/f/text()', query_to_xml(
                    case c.relkind
                    when 'S' then format('select md5(last_value || '' '' || is_called) as f from %I.%I',
                                         n.nspname, c.relname)
                    else format('select md5(coalesce(string_agg(t::text, chr(10) order by t::text), ''''))
                                 as f from %I.%I t', n.nspname, c.relname)
                    end, false, true, '')))[1]::text
            from pg_class c join pg_namespace n on n.oid = c.relnamespace
            where c.relkind in ('r', 'v', 'S') and n.nspname not in ('pg_catalog', 'information_schema')
              and n.nspname not like 'pg_toast%'
            order by 1)"));
        if (!tables.TuplesOk() || tables.Rows() == 0) {
            ADD_FAILURE() << "cannot read the tables of " << Name() << ": " << tables.Error();
            return {};
        }
        std::string fingerprint;
        for (int row = 0; row < tables.Rows(); ++row) fingerprint += tables.Text(row, 0) + "\n";
        return fingerprint;
    }
    // Databases the tool made for its restores of this database and left behind.
    std::vector<std::string> Leftovers() {
        const db::Result names = m_admin.QueryParams(
            "select datname from pg_database where starts_with(datname, 'dalvane_' || left(md5($1), 12))",
            {Name()});
        EXPECT_TRUE(names.TuplesOk()) << names.Error();
        std::vector<std::string> leftovers;
        for (int row = 0; row < names.Rows(); ++row) leftovers.push_back(names.Text(row, 0));
        return leftovers;
    }

    // What belongs to the database itself rather than to its content: its
    // access list, its settings (for all roles and for single roles), its
    // connection limit and its comment.
    std::string OwnProperties() {
        const db::Result properties = m_admin.QueryParams(
            "select coalesce(datacl::text, 'default') || ' | ' || datconnlimit || ' | ' || "
            "coalesce(shobj_description(d.oid, 'pg_database'), '') || ' | ' || "
            "coalesce((select string_agg(coalesce(r.rolname, '*') || ':' || array_to_string(s.setconfig, "
            "';'), "
            "' ' order by r.rolname nulls first) from pg_db_role_setting s "
            "left join pg_roles r on r.oid = s.setrole where s.setdatabase = d.oid), '') "
            "from pg_database d where datname = $1",
            {Name()});
        EXPECT_TRUE(properties.TuplesOk()) << properties.Error();
        return properties.Text(0, 0);
    }
    // A session on the database waits for a lock.
    bool SessionWaitsForLock() {
        return Holds(
            m_admin.QueryParams("select exists (select from pg_stat_activity "
                                "where datname = $1 and wait_event_type = 'Lock')",
                                {Name()}));
    }
    // A restore of the database loads into its fresh database, and a session
    // there sleeps (in pg_sleep).
    // The names the server's activity view shows for the sessions of
    // `application`, in any database: who holds a lock or runs a job.
    bool ApplicationConnected(const std::string& application) {
        return Holds(m_admin.QueryParams(
            "select exists (select from pg_stat_activity where application_name = $1)", {application}));
    }
    bool RestoreSleeps() {
        return Holds(
            m_admin.QueryParams("select exists (select from pg_stat_activity where starts_with("
                                "datname, 'dalvane_' || left(md5($1), 12)) and wait_event = 'PgSleep')",
                                {Name()}));
    }

    // Runs a script on the maintenance database (for statements about the
    // database as a whole).
    void Admin(const std::string& sql) {
        const db::Result result = m_admin.ExecuteScript(sql);
        ASSERT_TRUE(result.CommandOk()) << result.Error();
    }

  private:
    // The answer of a "select exists (...)".
    static bool Holds(const db::Result& found) {
        EXPECT_TRUE(found.TuplesOk()) << found.Error();
        return found.TuplesOk() && found.Text(0, 0) == "t";
    }

    testsupport::TestDb m_db;
    db::Connection m_admin;
};

// A role of the cluster for one test, dropped with its grants at the end.
class ScratchRole {
  public:
    explicit ScratchRole(const std::string& stem = "kx_reader")
        : m_name(stem + "_" + std::to_string(::getpid())) {
        db::Connection admin = testsupport::OpenConnection("postgres");
        const db::Result created = admin.ExecuteScript("create role " + m_name);
        EXPECT_TRUE(created.CommandOk()) << created.Error();
    }
    ~ScratchRole() {
        db::Connection admin = testsupport::OpenConnection("postgres");
        const db::Result dropped = admin.ExecuteScript("drop owned by " + m_name + "; drop role " + m_name);
        EXPECT_TRUE(dropped.CommandOk()) << dropped.Error();
    }
    ScratchRole(const ScratchRole&) = delete;
    ScratchRole& operator=(const ScratchRole&) = delete;
    const std::string& Name() const { return m_name; }

  private:
    std::string m_name;
};

// The processes whose parent is `parent`, from the system's process table.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (command) state ppid ...": the command may hold blanks and parentheses.
        const std::string stat = ReadBytes(entry.path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
    }
    return children;
}

// The process runs (or sleeps): it exists and has not ended as a zombie
// whose parent has yet to reap it.
bool ProcessRuns(pid_t pid) {
    const std::string stat = ReadBytes("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

// Waits up to ten seconds for every process of `pids` to end; the ones that
// still run.
std::vector<pid_t> StillRunning(const std::vector<pid_t>& pids) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<pid_t> running = pids;
    while (true) {
        std::erase_if(running, [](pid_t pid) { return !ProcessRuns(pid); });
        if (running.empty() || std::chrono::steady_clock::now() >= deadline) return running;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

constexpr const char* kPolicyTables =
    "select kx.category(12), kx.category(112, 12), kx.category_disposition(40), kx.category_disposition(41),"
    "       kx.category_set(300, '12,40,112,41', 40), kx.sync_references();"
    "create table items (id integer primary key, name text not null, note text);"
    "create sequence item_numbers start 500;"
    "create table links (src integer references items (id), dst integer, count integer default 1);"
    "create view named_links as select i.name, l.dst from links l join items i on i.id = l.src;"
    "insert into items select g, 'item ' || g, case when g % 7 = 0 then null else repeat('x', g % 50) end "
    "from generate_series(1, 400) g;"
    "insert into links select g, g * 3, g % 4 from generate_series(1, 400, 2) g;"
    "select setval('item_numbers', 777);";

constexpr const char* kDamage =
    "select kx.end_live(112);"
    "delete from \"References\" where \"Dst\" = 12;"
    "update items set name = 'broken' where id < 40;"
    "delete from links where src > 100;"
    "drop view named_links;"
    "create table intruder (x integer);"
    "select setval('item_numbers', 5);";

// The environment names a decoy: a policy database of the same cluster that
// the tool would back up or replace if it took PGDATABASE and the like from
// there. Every test checks that the decoy is left alone.
class DalvaneTest : public BackupWindowTest {
  protected:
    DalvaneTest() {
        m_db.Exec(kPolicyTables);
        m_decoy.Exec(kPolicyTables);
        m_decoy.Exec("insert into items values (9999, 'the decoy', null)");
        m_decoyBefore = m_decoy.Fingerprint();
        ::setenv("PGHOST", "127.0.0.1", 1);
        ::setenv("PGPORT", testsupport::TestPort().c_str(), 1);
        ::setenv("PGUSER", "postgres", 1);
        ::setenv("PGDATABASE", m_decoy.Name().c_str(), 1);
        InstallRealTool();
    }
    ~DalvaneTest() override {
        for (const char* name : {"PGHOST", "PGPORT", "PGUSER", "PGDATABASE"}) ::unsetenv(name);
        EXPECT_EQ(m_decoy.Fingerprint(), m_decoyBefore) << "the tool worked on the database PGDATABASE names";
    }

    // Backup through the window; true when it reported success.
    bool BackUp(const std::string& path) {
        AttachTo(m_db.Name());
        m_view.messages.clear();
        m_view.saveFileAnswers = {path};
        return Dlg().BackUpDatabase() == DatabaseToolOutcome::Succeeded &&
               m_view.messages == std::vector<std::string>{"Save vardel database successfully"};
    }

    // The tool's command line for `database` of the test cluster, named the
    // way the window names it.
    static std::vector<std::string> ToolWords(const std::string& database,
                                              const std::vector<std::string>& arguments) {
        std::vector<std::string> words = {"--host",   "127.0.0.1", "--port", testsupport::TestPort(),
                                          "--dbname", database};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return words;
    }
    // The tool run directly on `database`.
    ProcessOutcome RunTool(const std::string& database, const std::vector<std::string>& arguments) {
        return RunProcess(KX_DALVANE_PATH, ToolWords(database, arguments),
                          ProcessOptions{.captureErrorOutput = true});
    }
    ProcessOutcome RunTool(const std::vector<std::string>& arguments) {
        return RunTool(m_db.Name(), arguments);
    }

    // The tool's word on how its job ended: the last line of its error
    // output. Every line before it must be one where it says which step it
    // begins, and each line is whole.
    static std::string OutcomeLine(const std::string& errorOutput) {
        EXPECT_TRUE(errorOutput.ends_with('\n')) << errorOutput;
        std::vector<std::string> lines;
        std::istringstream in(errorOutput);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        if (lines.empty()) return {};
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_TRUE(IsToolStepLine(lines[i])) << lines[i];
        return lines.back();
    }

    // The database an archive was made from, as its table of contents says.
    static std::string ArchiveDatabase(const std::string& path) {
        const std::optional<dalvane::PgPrograms> programs = dalvane::FindPgPrograms();
        if (!programs) return "no pg_restore";
        const ProcessOutcome listed =
            RunProcess(programs->restore, {"--list", "--file=" + path + ".toc", path}, {});
        const std::string toc = ReadBytes(path + ".toc");
        const std::size_t at = toc.find("dbname: ");
        if (!listed.Succeeded() || at == std::string::npos) return "unreadable";
        return toc.substr(at + 8, toc.find('\n', at) - at - 8);
    }

    // A second session that holds "References" locked in an open
    // transaction, as a maintenance job would: a dump waits for it.
    db::Connection LockReferences() {
        db::Connection holder = testsupport::OpenConnection(m_db.Name());
        const db::Result locked =
            holder.ExecuteScript("begin; lock table \"References\" in access exclusive mode");
        EXPECT_TRUE(locked.CommandOk()) << locked.Error();
        return holder;
    }
    // The lock holder's transaction is still open and works; it ends here.
    static void ExpectLockHolderUnaffected(db::Connection& holder) {
        const db::Result read = holder.ExecuteScript("select count(*) from \"References\"");
        EXPECT_TRUE(read.TuplesOk()) << read.Error();
        const db::Result committed = holder.ExecuteScript("commit");
        EXPECT_TRUE(committed.CommandOk()) << committed.Error();
    }

    // Backs up the database to `path` with a table whose rows pass their
    // check only while a role exists, then drops the role: a restore of that
    // backup stalls while it loads the table, midway, until it is stopped.
    void BackUpStallingRestore(const std::string& path) {
        const ScratchRole gate("kx_gate");
        m_db.Exec(
            "create function gate_open() returns boolean language plpgsql as $$ begin "
            "while not exists (select from pg_roles where rolname = '" +
            gate.Name() +
            "') loop perform pg_sleep(0.05); end loop; return true; end $$;"
            "create table gated (id integer check (gate_open())); insert into gated values (1), (2);");
        const ProcessOutcome saved = RunTool({"--save", path});
        ASSERT_TRUE(saved.Succeeded()) << saved.errorOutput;
    }

    // The names in the test's folder, sorted.
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Work()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchDatabase m_db;
    ScratchDatabase m_decoy;
    std::string m_decoyBefore;
};

TEST_F(DalvaneTest, RestoreBringsBackExactlyWhatWasBackedUpWhileTheWindowIsConnected) {
    const std::string dump = (Work() / "policy.dump").string();
    ASSERT_TRUE(BackUp(dump)) << ::testing::PrintToString(m_view.messages);
    EXPECT_EQ(Log().back(), "Save vardel database to " + dump + " successfully.");
    // A new backup holds the whole policy database: it is readable by its owner only.
    EXPECT_EQ(fs::status(dump).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    // The database the window is connected to, not the one PGDATABASE names.
    EXPECT_EQ(ArchiveDatabase(dump), m_db.Name());
    const std::string backedUp = m_db.Fingerprint();

    m_db.Exec(kDamage);
    ASSERT_NE(m_db.Fingerprint(), backedUp);

    // The window's own session is open on the database while the tool runs.
    ASSERT_TRUE(Dlg().IsConnected());
    m_view.messages.clear();
    m_view.openFileAnswers = {dump};
    m_view.yesNoAnswers = {true};
    EXPECT_EQ(Dlg().RestoreDatabase(), DatabaseToolOutcome::Succeeded);

    EXPECT_EQ(m_view.messages,
              (std::vector<std::string>{"Restore vardel database successfully", "Disconnect Successfully!"}));
    const auto log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Restore vardel database from " + dump + " successfully.");
    EXPECT_EQ(log.back(), "Disconnected from DB");
    EXPECT_FALSE(Dlg().IsConnected());
    EXPECT_FALSE(Dlg().IsCommandEnabled(cmd::kDatabaseBackup));
    EXPECT_FALSE(Dlg().IsCommandEnabled(cmd::kDatabaseRestore));
    EXPECT_EQ(m_db.Fingerprint(), backedUp);
    EXPECT_EQ(m_db.Leftovers(), std::vector<std::string>{});
}

TEST_F(DalvaneTest, ABadFileFailsLeavesTheDatabaseWholeAndEndsDisconnected) {
    const std::string dump = (Work() / "policy.dump").string();
    ASSERT_TRUE(BackUp(dump));
    const std::string good = ReadBytes(dump);
    ASSERT_GT(good.size(), 2000u);
    // The database now differs from the backup, so that a partial restore shows.
    m_db.Exec(kDamage);
    const std::string before = m_db.Fingerprint();

    const struct {
        const char* name;
        std::string bytes;
        const char* says;
    } files[] = {
        {"cut inside the table data", good.substr(0, good.size() - 300), "left unchanged"},
        {"cut inside the header", good.substr(0, 200), "is a damaged database backup"},
        {"a plain SQL script", "drop table items;\n", "is not a database backup"},
        {"empty", "", "is not a database backup"},
    };
    const std::string tool = ToolPath().string();
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = (Work() / "bad.dump").string();
        WriteBytes(path, file.bytes);
        AttachTo(m_db.Name());
        m_view.messages.clear();
        m_view.detailedMessages.clear();
        m_view.openFileAnswers = {path};
        m_view.yesNoAnswers = {true};

        EXPECT_EQ(Dlg().RestoreDatabase(), DatabaseToolOutcome::Failed);

        EXPECT_EQ(m_view.messages, (std::vector<std::string>{
                                       "Failed to restore vardel database\"" + tool + "\" --restore " + path,
                                       "Disconnect Successfully!"}));
        // The tool's own reason: with the message as its detail, and in the log line.
        ASSERT_EQ(m_view.detailedMessages.size(), 1u);
        const std::string reason = m_view.detailedMessages[0].second;
        EXPECT_TRUE(reason.starts_with("Dalvane: ")) << reason;
        EXPECT_NE(reason.find(file.says), std::string::npos) << reason;
        const auto log = Log();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "Restore vardel database from " + path + " failed. " + reason);
        EXPECT_FALSE(Dlg().IsConnected());
        EXPECT_EQ(m_db.Fingerprint(), before);
        EXPECT_EQ(m_db.Leftovers(), std::vector<std::string>{});
    }
}

TEST_F(DalvaneTest, BadInputEndsWithAnErrorCodeAndOneLine) {
    const fs::path regular = Work() / "plain.txt";
    WriteBytes(regular, "not a backup\n");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* says;
    } cases[] = {
        {"restore from a missing file", {"--restore", (Work() / "missing.dump").string()}, "cannot read"},
        {"restore from a folder", {"--restore", Work().string()}, "is a directory"},
        {"restore from a file that is no backup",
         {"--restore", regular.string()},
         "is not a database backup"},
        {"save into a missing folder",
         {"--save", (Work() / "no" / "such" / "a.dump").string()},
         "cannot write"},
        {"save below a plain file", {"--save", (regular / "a.dump").string()}, "cannot write"},
        {"save onto a folder", {"--save", Work().string()}, "cannot write"},
        {"no action", {}, "usage:"},
        {"unknown action", {"--load", regular.string()}, "usage:"},
        {"no file", {"--save"}, "usage:"},
        {"two actions", {"--save", regular.string(), "--restore", regular.string()}, "usage:"},
        {"an option without its value", {"--save", regular.string(), "--port"}, "usage:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessOutcome outcome = RunTool(c.arguments);
        ASSERT_TRUE(outcome.started) << outcome.error;
        EXPECT_NE(outcome.exitCode, 0);
        EXPECT_NE(outcome.errorOutput.find(c.says), std::string::npos) << outcome.errorOutput;
        ASSERT_FALSE(outcome.errorOutput.empty());
        EXPECT_EQ(outcome.errorOutput.find('\n'), outcome.errorOutput.size() - 1) << outcome.errorOutput;
    }
    EXPECT_EQ(ReadBytes(regular), "not a backup\n");
}

TEST_F(DalvaneTest, AFailedBackupKeepsTheFileItWouldHaveReplaced) {
    const fs::path target = Work() / "policy.dump";
    WriteBytes(target, "the previous backup");

    const ProcessOutcome failed = RunTool("kx_backup_no_such_database", {"--save", target.string()});
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_NE(failed.errorOutput.find("kx_backup_no_such_database"), std::string::npos) << failed.errorOutput;
    EXPECT_EQ(ReadBytes(target), "the previous backup");

    const ProcessOutcome saved = RunTool({"--save", target.string()});
    EXPECT_EQ(saved.exitCode, 0) << saved.errorOutput;
    EXPECT_EQ(ReadBytes(target).substr(0, 5), "PGDMP");

    // Nothing but the backup and the log is left in the folder.
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"Kestrane.log", "policy.dump", "vantorix"}));
}

// The tables and views a restored database must hold are exactly those of
// the policy schema.
TEST(DalvanePolicyRelations, AreTheTablesAndViewsOfThePolicySchema) {
    const testsupport::TestDb policy;
    ASSERT_TRUE(policy.Ok());
    const auto relations = [&](const char* kinds) {
        std::vector<std::string> names;
        for (const auto& row : policy.Rows(std::string("select c.relname from pg_class c join pg_namespace n "
                                                       "on n.oid = c.relnamespace where n.nspname = 'public' "
                                                       "and c.relkind in (") +
                                           kinds + ") order by 1")) {
            names.push_back(row.at(0));
        }
        std::sort(names.begin(), names.end());  // byte order, whatever the database's collation
        return names;
    };
    const auto sorted = [](std::span<const std::string_view> list) {
        std::vector<std::string> names(list.begin(), list.end());
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(sorted(dalvane::PolicyTables()), relations("'r', 'p'"));
    EXPECT_EQ(sorted(dalvane::PolicyViews()), relations("'v', 'm'"));
}

// Any valid archive restores; only one of a policy database may replace it.
TEST_F(DalvaneTest, AnArchiveOfAnotherDatabaseIsRefusedAndTheOldDatabaseStays) {
    m_db.Exec(kDamage);
    const std::string before = m_db.Fingerprint();
    const std::optional<dalvane::PgPrograms> programs = dalvane::FindPgPrograms();
    ASSERT_TRUE(programs.has_value());

    // A dump of the server's maintenance database.
    const std::string foreign = (Work() / "postgres.dump").string();
    const ProcessOutcome dumped = RunTool("postgres", {"--save", foreign});
    ASSERT_TRUE(dumped.Succeeded()) << dumped.errorOutput;
    // The policy database without its content.
    const std::string schemaOnly = (Work() / "schema.dump").string();
    const ProcessOutcome schema =
        RunProcess(programs->dump,
                   {"--no-password", "--format=custom", "--schema-only", "--file=" + schemaOnly,
                    "--dbname=" + testsupport::TestConnInfo(m_db.Name())},
                   ProcessOptions{.captureErrorOutput = true});
    ASSERT_TRUE(schema.Succeeded()) << schema.errorOutput;
    // A policy database that lacks one of its views.
    ScratchDatabase partial;
    partial.Exec("select kx.category(12); drop view \"View_VTX_Keywords\";");
    const std::string lacking = (Work() / "lacking.dump").string();
    const ProcessOutcome saved = RunTool(partial.Name(), {"--save", lacking});
    ASSERT_TRUE(saved.Succeeded()) << saved.errorOutput;

    const struct {
        const char* name;
        std::string path;
        std::string says;
    } archives[] = {
        {"the postgres database", foreign, "it lacks the policy table \"TypeToTable\" and 45 more"},
        {"a schema-only archive", schemaOnly, "it holds no policy objects (a backup without data?)"},
        {"a database without one view", lacking, "it lacks the policy view \"View_VTX_Keywords\""},
    };
    for (const auto& archive : archives) {
        SCOPED_TRACE(archive.name);
        const ProcessOutcome refused = RunTool({"--restore", archive.path});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(OutcomeLine(refused.errorOutput),
                  "Dalvane: " + archive.path +
                      " is not a backup of the policy database, "
                      "database \"" +
                      m_db.Name() + "\" left unchanged: " + archive.says +
                      (archive.says.ends_with("more") ? " of its tables and views" : ""));
        EXPECT_EQ(m_db.Fingerprint(), before);
        EXPECT_EQ(m_db.Leftovers(), std::vector<std::string>{});
    }
}

// What belongs to the database itself, not to its content, survives the swap:
// an access list that keeps PUBLIC out, settings for everyone and for one
// role (a list setting among them), the connection limit and the comment.
TEST_F(DalvaneTest, RestoreKeepsTheDatabasesOwnGrantsSettingsCommentAndConnectionLimit) {
    const ScratchRole reader;
    const std::string db = "\"" + m_db.Name() + "\"";
    m_db.Admin("revoke all on database " + db + " from public; grant connect on database " + db + " to " +
               reader.Name() + "; alter database " + db + " set work_mem = '7MB'; alter database " + db +
               " set search_path = \"$user\", public, \"odd, name\"; alter role " + reader.Name() +
               " in database " + db + " set statement_timeout = '5s'; comment on database " + db +
               " is 'the policy database''s comment'; alter database " + db + " connection limit 40;");
    const std::string properties = m_db.OwnProperties();
    ASSERT_NE(properties.find("7MB"), std::string::npos) << properties;
    ASSERT_NE(properties.find(reader.Name() + "=c/"), std::string::npos) << properties;

    const std::string dump = (Work() / "policy.dump").string();
    ASSERT_TRUE(BackUp(dump)) << ::testing::PrintToString(m_view.messages);
    m_view.openFileAnswers = {dump};
    m_view.yesNoAnswers = {true};
    ASSERT_EQ(Dlg().RestoreDatabase(), DatabaseToolOutcome::Succeeded)
        << ::testing::PrintToString(m_view.detailedMessages);

    EXPECT_EQ(m_db.OwnProperties(), properties);
    EXPECT_EQ(m_db.Leftovers(), std::vector<std::string>{});
}

// SIGTERM stops the tool midway (a dump waiting for a lock, a restore loading
// a table), and so does SIGHUP (the terminal it ran in went away): it stops
// the program it runs, removes what it began, and exits with status 3 and one
// line on what it left as it was.
TEST_F(DalvaneTest, SigtermOrSighupStopsTheJobMidwayWithStatusThreeAndLeavesEverythingAsItWas) {
    const std::string gated = (Work() / "gated.dump").string();
    BackUpStallingRestore(gated);
    const std::string previous = (Work() / "previous.dump").string();
    WriteBytes(previous, "the previous backup");
    const std::string added = (Work() / "new.dump").string();
    const std::string hungUp = (Work() / "hung-up.dump").string();
    m_db.Exec(kDamage);
    const std::string before = m_db.Fingerprint();
    db::Connection lock = LockReferences();

    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool (ScratchDatabase::*midway)();
        std::string says;
        int signal = SIGTERM;
    } cases[] = {
        {"backup over a previous file",
         {"--save", previous},
         &ScratchDatabase::SessionWaitsForLock,
         "Dalvane: backup cancelled, " + previous + " left as it was"},
        {"backup to a new file",
         {"--save", added},
         &ScratchDatabase::SessionWaitsForLock,
         "Dalvane: backup cancelled, nothing written to " + added},
        {"restore",
         {"--restore", gated},
         &ScratchDatabase::RestoreSleeps,
         "Dalvane: restore cancelled, database \"" + m_db.Name() + "\" left unchanged"},
        {"backup to a new file, hung up",
         {"--save", hungUp},
         &ScratchDatabase::SessionWaitsForLock,
         "Dalvane: backup cancelled, nothing written to " + hungUp,
         SIGHUP},
        {"restore, hung up",
         {"--restore", gated},
         &ScratchDatabase::RestoreSleeps,
         "Dalvane: restore cancelled, database \"" + m_db.Name() + "\" left unchanged",
         SIGHUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        util::ChildProcess tool;
        ASSERT_TRUE(tool.Start(KX_DALVANE_PATH, ToolWords(m_db.Name(), c.arguments),
                               ProcessOptions{.captureErrorOutput = true}))
            << tool.Outcome().error;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(m_db.*c.midway)() && std::chrono::steady_clock::now() < deadline &&
               tool.PollFor(std::chrono::milliseconds(20))) {
        }
        ASSERT_TRUE(tool.Running()) << tool.Outcome().errorOutput;
        // The activity view tells the tool's sessions apart: the restore's
        // own and the program it runs.
        if (c.arguments.front() == "--restore") {
            EXPECT_TRUE(m_db.ApplicationConnected("Dalvane"));
            EXPECT_TRUE(m_db.ApplicationConnected("pg_restore"));
        }

        const std::vector<pid_t> programs = ChildrenOf(tool.Pid());
        EXPECT_EQ(programs.size(), 1u);
        if (c.signal == SIGTERM) {
            tool.Stop(std::chrono::seconds(20));
        } else {
            ASSERT_EQ(::kill(tool.Pid(), c.signal), 0);
        }
        const ProcessOutcome& outcome = tool.Wait();

        EXPECT_EQ(outcome.exitCode, 3) << outcome.errorOutput;
        EXPECT_FALSE(tool.Killed());
        EXPECT_EQ(StillRunning(programs), std::vector<pid_t>{});
        EXPECT_EQ(OutcomeLine(outcome.errorOutput), c.says);
        EXPECT_EQ(m_db.Leftovers(), std::vector<std::string>{});
    }
    EXPECT_EQ(ReadBytes(previous), "the previous backup");
    // No partial file is left beside the backups.
    EXPECT_EQ(FolderNames(),
              (std::vector<std::string>{"Kestrane.log", "gated.dump", "previous.dump", "vantorix"}));
    ExpectLockHolderUnaffected(lock);
    EXPECT_EQ(m_db.Fingerprint(), before);
}

// Killed outright while its dump waits for a lock (SIGKILL: nothing of the
// tool runs any more), the tool takes the dump program with it, and the
// partial file that was left beside the backup goes with the next backup to
// that file. The previous backup stays as it was until then.
TEST_F(DalvaneTest, AKilledBackupLeavesNoDumpRunningAndTheNextBackupRemovesItsPartialFile) {
    const std::string dump = (Work() / "policy.dump").string();
    WriteBytes(dump, "the previous backup");
    db::Connection lock = LockReferences();
    util::ChildProcess tool;
    ASSERT_TRUE(tool.Start(KX_DALVANE_PATH, ToolWords(m_db.Name(), {"--save", dump}),
                           ProcessOptions{.captureErrorOutput = true}))
        << tool.Outcome().error;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!m_db.SessionWaitsForLock() && std::chrono::steady_clock::now() < deadline &&
           tool.PollFor(std::chrono::milliseconds(20))) {
    }
    ASSERT_TRUE(tool.Running()) << tool.Outcome().errorOutput;
    const std::vector<pid_t> programs = ChildrenOf(tool.Pid());
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_TRUE(ProcessRuns(programs.front()));

    ASSERT_EQ(::kill(tool.Pid(), SIGKILL), 0);
    EXPECT_EQ(tool.Wait().exitCode, 128 + SIGKILL);
    EXPECT_EQ(StillRunning(programs), std::vector<pid_t>{});
    const std::string partial = ".policy.dump." + std::to_string(tool.Pid()) + ".0.tmp";
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{partial, "Kestrane.log", "policy.dump", "vantorix"}));
    EXPECT_EQ(ReadBytes(dump), "the previous backup");
    ExpectLockHolderUnaffected(lock);

    const ProcessOutcome saved = RunTool({"--save", dump});
    ASSERT_TRUE(saved.Succeeded()) << saved.errorOutput;
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"Kestrane.log", "policy.dump", "vantorix"}));
    EXPECT_TRUE(ReadBytes(dump).starts_with("PGDMP"));
}

// Cancel in the window while the dump waits for a lock: the tool stops, its
// partial file goes, the previous backup stays byte for byte.
TEST_F(DalvaneTest, CancelledBackupRemovesItsPartialFileAndKeepsThePreviousBackup) {
    const std::string dump = (Work() / "policy.dump").string();
    ASSERT_TRUE(BackUp(dump)) << ::testing::PrintToString(m_view.messages);
    const std::string previous = ReadBytes(dump);
    m_db.Exec(kDamage);  // a backup taken now would differ
    db::Connection lock = LockReferences();
    m_view.messages.clear();
    m_view.saveFileAnswers = {dump};
    std::vector<std::string> namesWhileWaiting;
    std::string paneWhileWaiting;
    bool cancelled = false;
    m_view.onPoll = [&] {
        if (cancelled || !m_db.SessionWaitsForLock()) return;
        namesWhileWaiting = FolderNames();
        paneWhileWaiting = Dlg().StatusPanes()[3];
        cancelled = true;
        Dlg().CancelAnalysis();
    };

    EXPECT_EQ(Dlg().BackUpDatabase(), DatabaseToolOutcome::Stopped);
    m_view.onPoll = nullptr;

    // While the dump waited, its partial file lay beside the backup.
    EXPECT_EQ(namesWhileWaiting.size(), 4u) << ::testing::PrintToString(namesWhileWaiting);
    EXPECT_TRUE(paneWhileWaiting.starts_with("Database backup (0:")) << paneWhileWaiting;
    EXPECT_TRUE(
        paneWhileWaiting.ends_with("): dumping database \"" + m_db.Name() + "\" into " + dump + " ..."))
        << paneWhileWaiting;
    // The tool stopped by itself: no word of a kill.
    EXPECT_EQ(m_view.messages, std::vector<std::string>{"Save/Restore vardel database cancelled"});
    EXPECT_TRUE(m_view.detailedMessages.empty());
    EXPECT_EQ(Log().back(), "Save/Restore vardel database cancelled");
    EXPECT_EQ(ReadBytes(dump), previous);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"Kestrane.log", "policy.dump", "vantorix"}));
    EXPECT_TRUE(Dlg().IsConnected());
    ExpectLockHolderUnaffected(lock);
}

// Cancel in the window while the restore loads a table into its fresh
// database: the old database stays byte for byte (every table's checksum),
// the fresh one is dropped, and the window disconnects as after any restore.
TEST_F(DalvaneTest, RestoreCancelledMidwayLeavesTheOldDatabaseAsItWas) {
    const std::string dump = (Work() / "gated.dump").string();
    BackUpStallingRestore(dump);
    m_db.Exec(kDamage);  // a restore that got through would show
    const std::string before = m_db.Fingerprint();
    AttachTo(m_db.Name());
    m_view.messages.clear();
    m_view.openFileAnswers = {dump};
    m_view.yesNoAnswers = {true};
    bool cancelled = false;
    m_view.onPoll = [&] {
        if (cancelled || !m_db.RestoreSleeps()) return;
        cancelled = true;
        Dlg().CancelAnalysis();
    };

    EXPECT_EQ(Dlg().RestoreDatabase(), DatabaseToolOutcome::Stopped);
    m_view.onPoll = nullptr;

    EXPECT_TRUE(cancelled);
    EXPECT_EQ(m_view.messages, (std::vector<std::string>{"Save/Restore vardel database cancelled",
                                                         "Disconnect Successfully!"}));
    EXPECT_TRUE(m_view.detailedMessages.empty());
    const auto log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Save/Restore vardel database cancelled");
    EXPECT_EQ(log.back(), "Disconnected from DB");
    EXPECT_FALSE(Dlg().IsConnected());
    EXPECT_EQ(m_db.Fingerprint(), before);
    EXPECT_EQ(m_db.Leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrane::backup_test
