// Preview Repair... in the Qt window: the button beside Repair, the dialog with
// the counts line, the changed rows, the lock note and the countdown, Roll Back
// as the default; Commit, the close box and the countdown's end.
#include <libpq-fe.h>
#include <unistd.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <string>

#include "QtFixture.h"
#include "app/RepairPreviewDlg.h"
#include "app/Resource.h"
#include "app/qt/RepairPreviewDialog.h"

using namespace kestrane;
using namespace kestrane::qt;
using namespace kestrane::qt::testing;

namespace {

// A policy database of its own, copied from "kx_template": client 101 misses
// its role reference, client 100 is sound.
class PreviewDb {
  public:
    // The process id in the name keeps test runs going on at the same time apart; the drop first
    // clears a database left under the same name.
    PreviewDb() : m_name("kxqtpreview_" + std::to_string(getpid())) {
        // Each statement gets a call of its own because PostgreSQL refuses to create or drop a
        // database inside a transaction, and several statements in one PQexec share one.
        Value("postgres", "drop database if exists " + m_name);
        Value("postgres", "create database " + m_name + " template kx_template");
        // Both clients get their references from the sync; the delete then takes the row from 101
        // to 11 away again, which leaves exactly one error for the analysis to find.
        Value(m_name, R"sql(
            select kx.role(10), kx.role(11), kx.policy(20), kx.client_rule(30, 20);
            select kx.client_directory(100, 10, 30, 'sound'), kx.client_directory(101, 11, 30, 'missing');
            select kx.sync_references();
            delete from "References" where "Src" = 101 and "Dst" = 11;
        )sql");
    }
    ~PreviewDb() {
        // A database with open sessions cannot be dropped, so they are ended first. This runs from
        // "postgres", so the session doing it is not among them.
        Value("postgres",
              "select pg_terminate_backend(pid) from pg_stat_activity where datname = '" + m_name + "'");
        Value("postgres", "drop database if exists " + m_name);
    }
    const std::string& Name() const { return m_name; }
    // Rows of References from 101 to 11, as another session sees them.
    std::string Repaired() const {
        // Value connects anew on each call, so a row the window has inserted but not committed
        // does not count: "0" while a preview is open or rolled back, "1" after Commit.
        return Value(m_name, "select count(*) from \"References\" where \"Src\" = 101 and \"Dst\" = 11");
    }

  private:
    // The first cell of `sql`'s last result on `database`.
    static std::string Value(const std::string& database, const std::string& sql) {
        const std::string info =
            "host=127.0.0.1 port=" + ClusterPort() + " dbname=" + database + " user=postgres";
        // A failed connection needs no branch of its own: libpq then gives a null result, which
        // reads as a fatal error with no rows. The caller gets an empty string and the log a
        // warning.
        PGconn* connection = PQconnectdb(info.c_str());
        PGresult* result = PQexec(connection, sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            qWarning("%s", PQerrorMessage(connection));
        // The text belongs to the result, so it is copied before PQclear frees it. A null cell
        // reads as an empty string, like no row at all.
        std::string value = PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
        PQclear(result);
        PQfinish(connection);
        return value;
    }
    std::string m_name;
};

}  // namespace

// The cases share one database and run in the order they are declared, so each must leave the row
// from 101 to 11 missing, as it found it.
class RepairPreviewTest : public QObject {
    Q_OBJECT

  private:
    // The window connected to the database, after Clients.
    void Analyse(WindowHarness& h) {
        h.dlg->AttachConnection(db::Connection::Open(db::ConnectParams{"localhost", ClusterPort(), "", "",
                                                                       db.Name(), "postgres", ""}),
                                ConnectionType::LocalHost, "Connected to LocalHost");
        // Being connected is not enough for a preview; the button waits for an analysis. A failed
        // check here leaves only this helper, and the calling case goes on.
        QVERIFY(!h.Window()->PreviewRepairButton()->isEnabled());
        h.Window()->CommandAction(cmd::kClients)->trigger();
        QVERIFY(h.Window()->PreviewRepairButton()->isEnabled());
    }
    // The log's last line, after its timestamp, is `message`.
    static bool LoggedLast(WindowHarness& h, const std::string& message) {
        // The two spaces and the line end are part of the match, so a longer message that merely
        // ends in the same words does not pass.
        return h.dlg->LogText().ends_with("  " + message + "\r\n");
    }

    PreviewDb db;

  private slots:
    void dialogShowsTheComparisonAndCommitCommits() {
        WindowHarness h;
        Analyse(h);
        QString counts;
        QString countdown;
        QStringList cells;
        bool rollBackIsDefault = false;
        bool lockNote = false;
        // Runs inside the click on Preview Repair, while the dialog is open. A failed check in
        // here only leaves the handler, so what it reads is kept in locals and compared after the
        // click; if the cast fails they stay empty and those comparisons fail too.
        h.prompts.seam.onDialog = [&](QDialog& dialog) {
            auto* preview = qobject_cast<CQtRepairPreviewDialog*>(&dialog);
            QVERIFY(preview != nullptr);
            counts = preview->CountsLabel()->text();
            countdown = preview->CountdownLabel()->text();
            rollBackIsDefault =
                preview->RollBackButton()->isDefault() && !preview->CommitButton()->isDefault();
            for (QLabel* label : preview->findChildren<QLabel*>()) {
                lockNote = lockNote || label->text().contains(QStringLiteral("holds its locks"));
            }
            // Each row becomes one string, for example "fixed|before|Error|101|Directory|missing",
            // so a single comparison covers the cells and their order.
            QTableWidget* rows = preview->Rows();
            for (int r = 0; r < rows->rowCount(); ++r) {
                QStringList line;
                for (int c = 0; c < rows->columnCount(); ++c) line << rows->item(r, c)->text();
                cells << line.join(QLatin1Char('|'));
            }
            QTest::mouseClick(preview->CommitButton(), Qt::LeftButton);
        };
        QTest::mouseClick(h.Window()->PreviewRepairButton(), Qt::LeftButton);

        // Client 101 is the one error before and is Ok after: 1 of 1 fixed. Client 100 is Ok both
        // times and gets no row.
        QCOMPARE(counts, QStringLiteral("Fixes 1 of 1 errors, breaks 0, 0 still wrong"));
        QCOMPARE(countdown, QStringLiteral("Rolls back by itself in 10:00"));
        QVERIFY(rollBackIsDefault);
        QVERIFY(lockNote);
        QCOMPARE(cells, (QStringList{QStringLiteral("fixed|before|Error|101|Directory|missing"),
                                     QStringLiteral("fixed|after|Ok|101|Directory|missing")}));
        QCOMPARE(db.Repaired(), std::string("1"));
        // A success, told as Repair tells it: the information icon, no warning.
        QCOMPARE(h.prompts.seam.informations, QStringList{QStringLiteral("Fix DB Successfully!")});
        QVERIFY(h.prompts.seam.warnings.isEmpty());
        QVERIFY(h.Window()->ScriptPane()->toPlainText().isEmpty());
        QVERIFY(!h.Window()->PreviewRepairButton()->isEnabled());
        QCOMPARE(h.dlg->Db().Transaction(), db::TransactionState::Idle);
        // Undone for the next case.
        QCOMPARE(h.dlg->Db()
                     .Query(db::Sql("delete from \"References\" where \"Src\" = 101 and \"Dst\" = 11"))
                     .CommandOk(),
                 true);
    }

    // The dialog's own words: caption, the two columns before the analysis'
    // titles, the run of each line, the next script's label and the buttons.
    void dialogWordsAroundTheComparison() {
        const analyses::Finding broken{"Error", {"101", "Directory", "missing"}, {}};
        const analyses::Finding sound{"Ok", {"101", "Directory", "missing"}, {}};
        // The two findings differ only in status, so they pair up as one change: row 0 is the run
        // before, row 1 the run after. No database is involved.
        CRepairPreviewDlg logic(analyses::CompareFindings({broken}, {sound}),
                                {"Status", "ObjectID", "Type", "Name"}, "select 1;\r\n");
        // Never shown: the words must be in place once the dialog is constructed.
        CQtRepairPreviewDialog preview(logic, nullptr);
        QCOMPARE(preview.windowTitle(), QStringLiteral("Preview Repair"));
        QStringList titles;
        for (int c = 0; c < preview.Rows()->columnCount(); ++c)
            titles << preview.Rows()->horizontalHeaderItem(c)->text();
        QCOMPARE(titles, (QStringList{"Change", "Run", "Status", "ObjectID", "Type", "Name"}));
        QCOMPARE(preview.Rows()->item(0, 1)->text(), QStringLiteral("before"));
        QCOMPARE(preview.Rows()->item(1, 1)->text(), QStringLiteral("after"));
        QStringList labels;
        for (QLabel* label : preview.findChildren<QLabel*>()) labels << label->text();
        QVERIFY(labels.contains(QStringLiteral("Repair script after the repair:")));
        QCOMPARE(preview.CommitButton()->text(), QStringLiteral("&Commit"));
        QCOMPARE(preview.RollBackButton()->text(), QStringLiteral("&Roll Back"));
    }

    void closingTheDialogRollsBackAndKeepsThePane() {
        WindowHarness h;
        Analyse(h);
        const QString pane = h.Window()->ScriptPane()->toPlainText();
        bool shown = false;
        h.prompts.seam.onDialog = [&](QDialog&) { shown = true; };  // the seam closes it with the close box
        QTest::mouseClick(h.Window()->PreviewRepairButton(), Qt::LeftButton);
        QVERIFY(shown);
        QCOMPARE(db.Repaired(), std::string("0"));
        QVERIFY(LoggedLast(h, "Fix DB preview rolled back"));
        // Closing by hand is the user's choice and is only logged; the countdown's end also warns.
        QVERIFY(h.prompts.seam.warnings.isEmpty());
        QCOMPARE(h.Window()->ScriptPane()->toPlainText(), pane);
        QCOMPARE(h.dlg->Db().Transaction(), db::TransactionState::Idle);
    }

    void theCountdownRollsBackByItself() {
        WindowHarness h;
        Analyse(h);
        // Set before the click, since the dialog opens within it. One second reads as "0:01" and
        // keeps the case short.
        h.dlg->SetPreviewTimeLimit(std::chrono::seconds(1));
        bool closedByItself = false;
        h.prompts.seam.onDialog = [&](QDialog& dialog) {
            auto* preview = qobject_cast<CQtRepairPreviewDialog*>(&dialog);
            QVERIFY(preview != nullptr);
            QVERIFY(preview->CountdownTimer()->isActive());
            QCOMPARE(preview->CountdownLabel()->text(), QStringLiteral("Rolls back by itself in 0:01"));
            // Keeps handling events while it waits, so the countdown can tick; five seconds is
            // only the upper limit. The closed dialog still exists here, so its label can be read
            // for the final "0:00".
            QTRY_VERIFY_WITH_TIMEOUT(!preview->isVisible(), 5000);
            closedByItself =
                preview->CountdownLabel()->text() == QStringLiteral("Rolls back by itself in 0:00");
        };
        QTest::mouseClick(h.Window()->PreviewRepairButton(), Qt::LeftButton);
        QVERIFY(closedByItself);
        QCOMPARE(db.Repaired(), std::string("0"));
        QVERIFY(LoggedLast(h, "Fix DB preview rolled back"));
        QCOMPARE(
            h.prompts.seam.warnings,
            QStringList{QStringLiteral("The preview stayed open past its time limit and was rolled back: "
                                       "nothing of the script took effect.")});
        QCOMPARE(h.dlg->Db().Transaction(), db::TransactionState::Idle);
    }
};

// The test object, and with it the database, is made once before the first case and destroyed
// after the last.
QTEST_MAIN(RepairPreviewTest)
#include "RepairPreviewTest.moc"
