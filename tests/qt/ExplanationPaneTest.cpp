// The details pane under the result list: it follows the list's selection by
// mouse and keyboard, shows an "Error" row's explanation whole and an "Ok"
// row's in one line, copies the text and the query, hides, and empties when
// the list is filled anew.
#include <libpq-fe.h>
#include <unistd.h>

#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <string>

#include "QtFixture.h"
#include "app/Resource.h"
#include "app/qt/ExplanationPane.h"
#include "app/qt/ReportListView.h"

using namespace kestrane;
using namespace kestrane::qt;
using namespace kestrane::qt::testing;

namespace {

std::string Port() {
    const char* port = std::getenv("KESTRANE_TEST_PGPORT");
    return port != nullptr && *port != '\0' ? port : "6432";
}

// Runs `sql` on `database` of the test cluster.
void Run(const std::string& database, const std::string& sql) {
    const std::string info = "host=127.0.0.1 port=" + Port() + " dbname=" + database + " user=postgres";
    PGconn* connection = PQconnectdb(info.c_str());
    PGresult* result = PQexec(connection, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) qWarning("%s", PQerrorMessage(connection));
    PQclear(result);
    PQfinish(connection);
}

// Three directory objects; the middle one lost its reference to its role.
class PolicyDb {
  public:
    PolicyDb() : m_name("kxpane_" + std::to_string(getpid())) {
        Run("postgres", "drop database if exists " + m_name);
        Run("postgres", "create database " + m_name + " template kx_template");
        Run(m_name, R"sql(
            select kx.role(10), kx.policy(20), kx.client_rule(30, 20);
            select kx.client_directory(100, 10, 30), kx.client_directory(101, 10, 30),
                   kx.client_directory(102, 10, 30);
            select kx.sync_references();
            delete from "References" where "Src" = 101 and "Dst" = 10;
        )sql");
    }
    ~PolicyDb() { Run("postgres", "drop database if exists " + m_name + " with (force)"); }
    db::Connection Open() const {
        return db::Connection::Open(db::ConnectParams{"localhost", Port(), "", "", m_name, "postgres", ""});
    }

  private:
    std::string m_name;
};

}  // namespace

class ExplanationPaneTest : public QObject {
    Q_OBJECT

  private slots:
    void FollowsTheSelectionAndCopies() {
        PolicyDb policy;
        WindowHarness h;
        h.dlg->AttachConnection(policy.Open(), ConnectionType::LocalHost, "Connected to LocalHost");
        QVERIFY(h.dlg->IsConnected());
        for (QMenu* menu : h.Window()->Menus()) WindowHarness::OpenMenu(menu);
        h.Window()->CommandAction(cmd::kClients)->trigger();
        QCOMPARE(h.prompts.seam.warnings, QStringList());
        QCOMPARE(h.dlg->StatusPanes()[3], std::string("Analyze finished!"));
        CReportListView* list = h.Window()->ResultList();
        auto* pane = h.Window()->findChild<CExplanationPane*>();
        QVERIFY(pane != nullptr);
        QCOMPARE(h.dlg->ResultList().RowCount(), 3);
        QTRY_COMPARE(list->model()->rowCount(), 3);
        QVERIFY(pane->Text()->toPlainText().isEmpty());
        QVERIFY(!pane->CopyQueryButton()->isEnabled());

        // Rows top to bottom: 100, 101, 102. A click on the Error row.
        QCOMPARE(list->model()->index(1, 1).data().toString(), QStringLiteral("101"));
        list->setFocus();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(1, 1)).center());
        const QString error = pane->Text()->toPlainText();
        QVERIFY2(
            error.startsWith(QStringLiteral("Directory object 101 has no reference to its managing role 10")),
            qPrintable(error));
        QVERIFY(error.contains(QStringLiteral("101 -> 10 := -  missing")));
        const QString query = QStringLiteral(
            "select \"Src\", \"Dst\", \"Count\" from \"View_References\" where (\"Src\" = 101 and \"Dst\" = "
            "10) "
            "or (\"Src\" = 30 and \"Dst\" = 20) order by \"Src\", \"Dst\"");
        pane->CopyQueryButton()->click();
        QCOMPARE(QApplication::clipboard()->text(), query);
        pane->CopyButton()->click();
        QCOMPARE(QApplication::clipboard()->text(), error);

        // The Down key moves to an Ok row, which says why in one line.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 2);
        QCOMPARE(pane->Text()->toPlainText(),
                 QStringLiteral(
                     "Directory object 102 refers to its managing role 10, and its client rule 30 refers "
                     "to its policy 20."));

        // Hide gives the list the pane's height; the list keeps its rows.
        pane->HideButton()->click();
        auto* splitter = qobject_cast<QSplitter*>(pane->parentWidget());
        QVERIFY(splitter != nullptr);
        QCOMPARE(splitter->sizes().value(1), 0);
        QVERIFY(splitter->sizes().value(0) > 0);

        // The next run fills the list anew and the pane empties.
        for (QMenu* menu : h.Window()->Menus()) WindowHarness::OpenMenu(menu);
        h.Window()->CommandAction(cmd::kRefresh)->trigger();
        QVERIFY(pane->Text()->toPlainText().isEmpty());
    }
};

QTEST_MAIN(ExplanationPaneTest)
#include "ExplanationPaneTest.moc"
