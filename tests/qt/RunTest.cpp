// An analysis, or the save/restore tool, run beside the Qt window: the window
// keeps taking events while it runs, shows the progress with a Cancel button,
// keeps every command that could start a run disabled, and Cancel or Escape
// stop the run.
#include <libpq-fe.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <functional>
#include <string>

#include "QtFixture.h"
#include "app/Resource.h"

using namespace kestrane;
using namespace kestrane::qt;
using namespace kestrane::qt::testing;

namespace {

// A policy database of its own, copied from the test cluster's template
// "kx_template": four clients, the third of which stalls its rule's statement
// on the server for a minute.
class StallingDb {
  public:
    StallingDb() : m_name("kxqt_" + std::to_string(getpid())) {
        Run("postgres", "drop database if exists " + m_name);
        Run("postgres", "create database " + m_name + " template kx_template");
        Run(m_name, R"sql(
            create function public.kx_stall() returns integer language sql volatile as $$
                select 0 from pg_sleep(60)
            $$;
            select kx.role(10), kx.policy(20), kx.client_rule(30, 20), kx.client_rule(31, 20);
            select kx.client_directory(100, 10, 30), kx.client_directory(101, 10, 31),
                   kx.client_directory(102, 10, 30), kx.client_directory(103, 10, 30);
            select kx.sync_references();
            create or replace view "View_VTX_ClientRules" as
                select v."ObjectID",
                       b."PolicyID" + case when v."ObjectID" = 31 then public.kx_stall() else 0 end as "PolicyID"
                from "VTX_ClientRules" b join "Versions" v on v."ID" = b."VersionID"
                where v."EndViewID" = 2147483647;
        )sql");
    }
    ~StallingDb() {
        Run("postgres",
            "select pg_terminate_backend(pid) from pg_stat_activity where datname = '" + m_name + "'");
        Run("postgres", "drop database if exists " + m_name);
    }
    const std::string& Name() const { return m_name; }
    // A connection of the program's own to the database.
    db::Connection Open() const {
        return db::Connection::Open(
            db::ConnectParams{"localhost", ClusterPort(), "", "", m_name, "postgres", ""});
    }
    // True while a session of the program sleeps in the stall.
    bool Stalled() const {
        return Run("postgres", "select 1 from pg_stat_activity where datname = '" + m_name +
                                   "' and wait_event = 'PgSleep'") > 0;
    }

  private:
    // Runs `sql` on `database`; the number of rows of its last result.
    static int Run(const std::string& database, const std::string& sql) {
        const std::string info =
            "host=127.0.0.1 port=" + ClusterPort() + " dbname=" + database + " user=postgres";
        PGconn* connection = PQconnectdb(info.c_str());
        PGresult* result = PQexec(connection, sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            qWarning("%s", PQerrorMessage(connection));
        }
        const int rows = PQntuples(result);
        PQclear(result);
        PQfinish(connection);
        return rows;
    }
    std::string m_name;
};

}  // namespace

class RunTest : public QObject {
    Q_OBJECT

  private:
    // Runs Clients in the window; `whileStalled` acts once, when the run
    // waits on the stalled statement. Checks what the window shows meanwhile.
    void RunClients(WindowHarness& h, const std::function<void()>& whileStalled) {
        // The probe acting at all shows the window took events while the run went on.
        bool acted = false;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&] {
            // Waits for the two clients before the stall to reach the list.
            if (acted || !h.dlg->IsRunning() || h.dlg->ResultList().RowCount() < 2 || !db.Stalled()) return;
            QVERIFY(h.Window()->CancelButton()->isVisible());
            QVERIFY(h.Window()->ProgressBar()->isVisible());
            QCOMPARE(h.dlg->StatusPanes()[3], std::string("Clients, directory objects: 2 of 4"));
            for (QMenu* menu : h.Window()->Menus()) WindowHarness::OpenMenu(menu);
            for (const int id : {cmd::kClients, cmd::kDisconnect, cmd::kExpertMode, cmd::kRefresh}) {
                QVERIFY(!h.Window()->CommandAction(id)->isEnabled());
            }
            QVERIFY(h.Window()->CommandAction(cmd::kAbout)->isEnabled());
            acted = true;
            whileStalled();
        });
        probe.start(20);
        h.Window()->CommandAction(cmd::kClients)->trigger();
        probe.stop();
        QVERIFY(acted);
    }

    StallingDb db;

  private slots:
    void cancelButtonStopsTheRun() {
        WindowHarness h;
        h.dlg->AttachConnection(db::Connection::Open(db::ConnectParams{"localhost", ClusterPort(), "", "",
                                                                       db.Name(), "postgres", ""}),
                                ConnectionType::LocalHost, "Connected to LocalHost");
        h.dlg->OnCommand(cmd::kExactStatements);
        RunClients(h, [&] { QTest::mouseClick(h.Window()->CancelButton(), Qt::LeftButton); });
        QCOMPARE(h.dlg->LastRunEnd(), analyses::RunEnd::Cancelled);
        QCOMPARE(h.dlg->ResultList().RowCount(), 2);
        QCOMPARE(h.dlg->StatusPanes()[3], std::string("Analyze cancelled!"));
        QVERIFY(!h.Window()->CancelButton()->isVisible());
        QVERIFY(!h.Window()->ProgressBar()->isVisible());
        QVERIFY(h.dlg->IsConnected());
    }

    void escapeStopsTheRunAndTheCommandsComeBack() {
        WindowHarness h;
        h.dlg->AttachConnection(db::Connection::Open(db::ConnectParams{"localhost", ClusterPort(), "", "",
                                                                       db.Name(), "postgres", ""}),
                                ConnectionType::LocalHost, "Connected to LocalHost");
        h.dlg->OnCommand(cmd::kExactStatements);
        RunClients(h, [&] { QTest::keyClick(h.Window(), Qt::Key_Escape); });
        QCOMPARE(h.dlg->LastRunEnd(), analyses::RunEnd::Cancelled);
        for (QMenu* menu : h.Window()->Menus()) WindowHarness::OpenMenu(menu);
        QVERIFY(h.Window()->CommandAction(cmd::kClients)->isEnabled());
    }

    // Database backup runs the save/restore tool beside the window: the bar
    // shows that it is busy (no end can be foreseen), pane 3 the time and the
    // tool's step, the commands wait, and Escape stops the tool.
    void backupRunsBesideTheWindowAndEscapeStopsTheTool() {
        // The installation directory, named by the machine-wide setting, with
        // a stand-in tool that says its step and waits until it is stopped.
        QTemporaryDir install;
        QVERIFY(QDir().mkpath(install.filePath(QStringLiteral("bin"))));
        QFile tool(install.filePath(QStringLiteral("bin/Dalvane")));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write(
            "#!/bin/sh\ntrap 'exit 3' TERM\necho 'Dalvane: waiting ...' >&2\n"
            "i=0; while [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done\n");
        tool.close();
        QVERIFY(tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                           install.filePath(QStringLiteral("settings")));
        QSettings(QSettings::SystemScope, QStringLiteral("Vantorix"))
            .setValue(QStringLiteral("InstallPath"), install.path());

        WindowHarness h;
        h.prompts.seam.fileNames = {install.filePath(QStringLiteral("policy.dump"))};
        h.dlg->AttachConnection(db.Open(), ConnectionType::LocalHost, "Connected to LocalHost");
        bool acted = false;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&] {
            if (acted || !h.dlg->IsRunning() || !h.dlg->StatusPanes()[3].ends_with("): waiting ...")) return;
            QVERIFY(h.dlg->StatusPanes()[3].starts_with("Database backup (0:"));
            QVERIFY(h.Window()->CancelButton()->isVisible());
            QVERIFY(h.Window()->ProgressBar()->isVisible());
            QCOMPARE(h.Window()->ProgressBar()->maximum(), 0);
            for (QMenu* menu : h.Window()->Menus()) WindowHarness::OpenMenu(menu);
            for (const int id :
                 {cmd::kDatabaseBackup, cmd::kDatabaseRestore, cmd::kClients, cmd::kDisconnect}) {
                QVERIFY(!h.Window()->CommandAction(id)->isEnabled());
            }
            QVERIFY(h.Window()->CommandAction(cmd::kAbout)->isEnabled());
            acted = true;
            QTest::keyClick(h.Window(), Qt::Key_Escape);
        });
        probe.start(20);
        h.Window()->CommandAction(cmd::kDatabaseBackup)->trigger();
        probe.stop();

        QVERIFY(acted);
        QCOMPARE(h.prompts.seam.warnings,
                 QStringList{QStringLiteral("Save/Restore vardel database cancelled")});
        QVERIFY(!h.Window()->CancelButton()->isVisible());
        QVERIFY(!h.Window()->ProgressBar()->isVisible());
        for (QMenu* menu : h.Window()->Menus()) WindowHarness::OpenMenu(menu);
        QVERIFY(h.Window()->CommandAction(cmd::kDatabaseBackup)->isEnabled());
        QVERIFY(h.dlg->IsConnected());
    }
};

QTEST_MAIN(RunTest)
#include "RunTest.moc"
