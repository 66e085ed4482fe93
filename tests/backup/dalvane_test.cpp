// The real save/restore tool against the test cluster: a round trip through
// the main window, damaged and foreign files, and bad input to the tool.
#include <gtest/gtest.h>

#include <algorithm>

#include "BackupFixture.h"
#include "app/ProcessRunner.h"
#include "app/Resource.h"
#include "tests/support/TestDb.h"

namespace kestrane::backup_test {
namespace {

// A database of its own for one test, copied from the policy template (the
// policy schema, the kx fixture functions and the generator), where a test adds a few
// objects plus some tables, a view and a sequence of its own; dropped at the
// end. The tool is pointed at it through PGDATABASE. A restore ends every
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

  private:
    testsupport::TestDb m_db;
    db::Connection m_admin;
};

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

class DalvaneTest : public BackupWindowTest {
  protected:
    DalvaneTest() {
        m_db.Exec(kPolicyTables);
        ::setenv("PGHOST", "localhost", 1);
        ::setenv("PGPORT", testsupport::TestPort().c_str(), 1);
        ::setenv("PGDATABASE", m_db.Name().c_str(), 1);
        InstallRealTool();
    }
    ~DalvaneTest() override { ::unsetenv("PGDATABASE"); }

    // Backup through the window; true when it reported success.
    bool BackUp(const std::string& path) {
        AttachTo(m_db.Name());
        m_view.messages.clear();
        m_view.saveFileAnswers = {path};
        Dlg().OnCommand(cmd::kDatabaseBackup);
        return m_view.messages == std::vector<std::string>{"Save vardel database successfully"};
    }

    ProcessOutcome RunTool(const std::vector<std::string>& arguments) {
        return RunProcess(KX_DALVANE_PATH, arguments, ProcessOptions{.captureErrorOutput = true});
    }

    ScratchDatabase m_db;
};

TEST_F(DalvaneTest, RestoreBringsBackExactlyWhatWasBackedUpWhileTheWindowIsConnected) {
    const std::string dump = (Work() / "policy.dump").string();
    ASSERT_TRUE(BackUp(dump)) << ::testing::PrintToString(m_view.messages);
    EXPECT_EQ(Log().back(), "Save vardel database to " + dump + " successfully.");
    const std::string backedUp = m_db.Fingerprint();

    m_db.Exec(kDamage);
    ASSERT_NE(m_db.Fingerprint(), backedUp);

    // The window's own session is open on the database while the tool runs.
    ASSERT_TRUE(Dlg().IsConnected());
    m_view.messages.clear();
    m_view.openFileAnswers = {dump};
    Dlg().OnCommand(cmd::kDatabaseRestore);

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
    } files[] = {
        {"cut inside the table data", good.substr(0, good.size() - 300)},
        {"cut inside the header", good.substr(0, 200)},
        {"a plain SQL script", "drop table items;\n"},
        {"empty", ""},
    };
    const std::string tool = ToolPath().string();
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = (Work() / "bad.dump").string();
        WriteBytes(path, file.bytes);
        AttachTo(m_db.Name());
        m_view.messages.clear();
        m_view.openFileAnswers = {path};

        Dlg().OnCommand(cmd::kDatabaseRestore);

        EXPECT_EQ(m_view.messages, (std::vector<std::string>{
                                       "Failed to restore vardel database\"" + tool + "\" --restore " + path,
                                       "Disconnect Successfully!"}));
        const auto log = Log();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "Restore vardel database from " + path + " failed.");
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
        {"no arguments", {}, "usage:"},
        {"unknown action", {"--load", regular.string()}, "usage:"},
        {"no file", {"--save"}, "usage:"},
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

    ::setenv("PGDATABASE", "kx_backup_no_such_database", 1);
    const ProcessOutcome failed = RunTool({"--save", target.string()});
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_NE(failed.errorOutput.find("kx_backup_no_such_database"), std::string::npos) << failed.errorOutput;
    EXPECT_EQ(ReadBytes(target), "the previous backup");

    ::setenv("PGDATABASE", m_db.Name().c_str(), 1);
    const ProcessOutcome saved = RunTool({"--save", target.string()});
    EXPECT_EQ(saved.exitCode, 0) << saved.errorOutput;
    EXPECT_EQ(ReadBytes(target).substr(0, 5), "PGDMP");

    // Nothing but the backup and the log is left in the folder.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Work()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Kestrane.log", "policy.dump", "vantorix"}));
}

}  // namespace
}  // namespace kestrane::backup_test
