// The main window widget: menu 129 and its rules as menus open, the script
// buttons, the status panes, the two panes, the result list, and the modal
// things that go through the prompt seam.
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <set>

#include "QtFixture.h"
#include "app/Resource.h"
#include "app/qt/AboutDialog.h"
#include "app/qt/ConnectDialog.h"
#include "app/qt/DialogUnits.h"
#include "app/qt/QtText.h"
#include "app/qt/ReportListView.h"
#include "app/qt/StatusIcons.h"

Q_DECLARE_METATYPE(std::set<int>)

using namespace kestrane;
using namespace kestrane::qt;
using namespace kestrane::qt::testing;

namespace {

QStringList MenuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// The command ids of every menu item whose action is enabled (or checked),
// after each menu has been opened.
std::set<int> OpenMenusAndCollect(CKestraneWindow* window, bool checked) {
    std::set<int> ids;
    for (QMenu* menu : window->Menus()) {
        WindowHarness::OpenMenu(menu);
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            if (checked ? action->isChecked() : action->isEnabled()) ids.insert(action->data().toInt());
        }
    }
    return ids;
}

const std::set<int> kAlwaysEnabled = {cmd::kExit,       cmd::kNormalMode,       cmd::kExpertMode,
                                      cmd::kAllEntries, cmd::kErrorEntriesOnly, cmd::kHelpTopic,
                                      cmd::kAbout,      cmd::kExactStatements};

std::set<int> Plus(std::set<int> ids, std::initializer_list<int> more) {
    ids.insert(more);
    return ids;
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

  private slots:
    void menuHoldsEveryItemOfMenu129() {
        WindowHarness h;
        const QList<QMenu*> menus = h.Window()->Menus();
        QCOMPARE(menus.size(), 4);
        QCOMPARE(menus[0]->title(), QStringLiteral("&Database"));
        QCOMPARE(MenuTexts(menus[0]), (QStringList{"&Connect...", "&Disconnect", "-", "Database backup",
                                                   "Database restore", "-", "&Exit"}));
        QCOMPARE(menus[1]->title(), QStringLiteral("&Mode"));
        QCOMPARE(MenuTexts(menus[1]), (QStringList{"&Normal Mode", "&Expert Mode", "-", "&All Entries",
                                                   "Error Entries &Only", "-", "Exact Statements"}));
        QCOMPARE(menus[2]->title(), QStringLiteral("Analy&ze"));
        QCOMPARE(MenuTexts(menus[2]),
                 (QStringList{"&Clients", "Category/Protocol &Filters", "-", "&ObjectID",
                              "&Category/Protocol", "Delegated &Administrator", "-", "Refresh"}));
        QCOMPARE(menus[3]->title(), QStringLiteral("&Help"));
        QCOMPARE(MenuTexts(menus[3]), (QStringList{"Help Topic", "&About Kestrane..."}));
        QCOMPARE(h.Window()->windowTitle(), QStringLiteral("Kestrane"));
    }

    void menuRulesAreAppliedWhenAMenuOpens_data() {
        QTest::addColumn<bool>("connect");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("expert");
        QTest::addColumn<bool>("errorsOnly");
        QTest::addColumn<bool>("exact");
        QTest::addColumn<std::set<int>>("enabled");
        QTest::addColumn<std::set<int>>("checked");
        const int local = int(ConnectionType::LocalHost);
        const int remote = int(ConnectionType::RemoteServer);
        const auto normalConnected =
            Plus(kAlwaysEnabled, {cmd::kDisconnect, cmd::kDatabaseBackup, cmd::kDatabaseRestore,
                                  cmd::kClients, cmd::kFilters, cmd::kRefresh});
        QTest::newRow("after start") << false << local << false << false << false
                                     << Plus(kAlwaysEnabled, {cmd::kConnect})
                                     << std::set<int>{cmd::kNormalMode, cmd::kAllEntries};
        QTest::newRow("expert, errors only, disconnected")
            << false << local << true << true << false << Plus(kAlwaysEnabled, {cmd::kConnect})
            << std::set<int>{cmd::kExpertMode, cmd::kErrorEntriesOnly};
        QTest::newRow("local host, normal mode")
            << true << local << false << false << false << normalConnected
            << std::set<int>{cmd::kNormalMode, cmd::kAllEntries};
        QTest::newRow("local host, exact statements")
            << true << local << false << false << true << normalConnected
            << std::set<int>{cmd::kNormalMode, cmd::kAllEntries, cmd::kExactStatements};
        QTest::newRow("local host, expert mode")
            << true << local << true << false << false
            << Plus(normalConnected,
                    {cmd::kObjectId, cmd::kCategoriesProtocols, cmd::kDelegatedAdministrator})
            << std::set<int>{cmd::kExpertMode, cmd::kAllEntries};
        QTest::newRow("remote server: no backup or restore")
            << true << remote << true << false << false
            << Plus(kAlwaysEnabled, {cmd::kDisconnect, cmd::kClients, cmd::kFilters, cmd::kRefresh,
                                     cmd::kObjectId, cmd::kCategoriesProtocols, cmd::kDelegatedAdministrator})
            << std::set<int>{cmd::kExpertMode, cmd::kAllEntries};
    }

    void menuRulesAreAppliedWhenAMenuOpens() {
        QFETCH(bool, connect);
        QFETCH(int, type);
        QFETCH(bool, expert);
        QFETCH(bool, errorsOnly);
        QFETCH(bool, exact);
        QFETCH(std::set<int>, enabled);
        QFETCH(std::set<int>, checked);
        WindowHarness h;
        // Open every menu once in the start state, so that each later state
        // has to be drawn anew when the menus open again.
        OpenMenusAndCollect(h.Window(), false);
        if (connect) {
            db::Connection connection = ConnectToCluster();
            QVERIFY2(connection.Ok(), connection.ErrorMessage().c_str());
            h.dlg->AttachConnection(std::move(connection), ConnectionType(type), "Connected to LocalHost");
        }
        // Through the menu, as a person would choose them.
        if (expert) h.Window()->CommandAction(cmd::kExpertMode)->trigger();
        if (errorsOnly) h.Window()->CommandAction(cmd::kErrorEntriesOnly)->trigger();
        if (exact) h.Window()->CommandAction(cmd::kExactStatements)->trigger();
        QCOMPARE(OpenMenusAndCollect(h.Window(), false), enabled);
        QCOMPARE(OpenMenusAndCollect(h.Window(), true), checked);
    }

    void scriptButtonsFollowTheScriptWhenTheWindowPaints() {
        WindowHarness h;
        QPushButton* repair = h.Window()->RepairButton();
        QPushButton* save = h.Window()->SaveScriptButton();
        QCOMPARE(repair->text(), QStringLiteral("Re&pair"));
        QCOMPARE(save->text(), QStringLiteral("&Save Script..."));
        QVERIFY(!repair->isEnabled());
        QVERIFY(!save->isEnabled());

        // The script changes without a pane push; the next paint enables the buttons.
        h.dlg->SetRepairScript("insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (1, 2, 1); ");
        h.Window()->repaint();
        QVERIFY(repair->isEnabled());
        QVERIFY(save->isEnabled());

        // A paint of the client area alone (where the controls are) does the same.
        h.dlg->EmptyRepairScript();
        h.Window()->centralWidget()->repaint();
        QVERIFY(!repair->isEnabled());
        QVERIFY(!save->isEnabled());

        // A log line pushes the panes: the buttons follow at once.
        h.dlg->SetRepairScript("select 1;");
        QVERIFY(h.dlg->WriteLog("script ready"));
        QVERIFY(repair->isEnabled());
    }

    void statusBarHasFourPanesWithTheirTexts() {
        WindowHarness h;
        CKestraneWindow* w = h.Window();
        const QStringList start = {w->StatusPane(0)->text(), w->StatusPane(1)->text(),
                                   w->StatusPane(2)->text(), w->StatusPane(3)->text()};
        QCOMPARE(start, (QStringList{"Disconnected", "Normal Mode", "All entries", ""}));

        w->CommandAction(cmd::kExpertMode)->trigger();
        w->CommandAction(cmd::kErrorEntriesOnly)->trigger();
        QCOMPARE(w->StatusPane(1)->text(), QStringLiteral("Expert Mode "));
        QCOMPARE(w->StatusPane(2)->text(), QStringLiteral("Error entries only"));
        h.dlg->UpdateStatusBar(h.dlg->LastStatusText(), "Analyzing, please wait...");
        QCOMPARE(w->StatusPane(3)->text(), QStringLiteral("Analyzing, please wait..."));

        // Right edges at 300, 500 and 700 pixels, the last pane to the window's edge,
        // along the bottom of the window.
        QWidget* client = w->centralWidget();
        const int edges[] = {300, 500, 700, client->width()};
        for (int i = 0; i < 4; ++i) {
            const QRect pane = w->StatusPane(i)->geometry();
            QCOMPARE(pane.x() + pane.width(), edges[i]);
            QCOMPARE(pane.bottom(), client->height() - 1);
            QCOMPARE(pane.height(), 20);
        }
    }

    void windowIsLaidOutInDialogUnitsAndFixed() {
        WindowHarness h;
        CKestraneWindow* w = h.Window();
        const CDialogUnits u(w->font());
        QCOMPARE(w->centralWidget()->size(), QSize(u.X(579), u.Y(359)));
        QCOMPARE(w->ResultList()->geometry(), u.Rect(0, 7, 579, 210));
        QCOMPARE(w->ScriptPane()->geometry(), u.Rect(0, 236, 579, 53));
        QCOMPARE(w->LogPane()->geometry(), u.Rect(0, 303, 579, 42));
        QCOMPARE(w->RepairButton()->geometry(), u.Rect(426, 221, 60, 12));
        QCOMPARE(w->SaveScriptButton()->geometry(), u.Rect(508, 221, 60, 12));
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w->LogPane()->isReadOnly());
        QVERIFY(!w->ScriptPane()->isReadOnly());
    }

    void logPaneShowsTheLogScrolledToTheNewestLine() {
        WindowHarness h;
        for (int i = 0; i < 60; ++i) QVERIFY(h.dlg->WriteLog("line " + std::to_string(i)));
        QPlainTextEdit* log = h.Window()->LogPane();
        QCOMPARE(log->toPlainText(), ToPaneText(h.dlg->LogText()));
        QVERIFY(log->verticalScrollBar()->maximum() > 0);
        QCOMPARE(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
        QCOMPARE(log->textCursor().position(), log->document()->characterCount() - 1);
    }

    void scriptPaneHandsBackItsTextWithEdits() {
        WindowHarness h;
        const std::string script =
            "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (1, 2, 1); \r\n"
            "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (3, 4, 1); ";
        h.dlg->SetRepairScript(script);
        h.dlg->PushPanes();
        QPlainTextEdit* pane = h.Window()->ScriptPane();
        QCOMPARE(pane->toPlainText(), ToPaneText(script));
        // Unedited: exactly the bytes pushed.
        QCOMPARE(h.view.PullScriptPane(), script);

        // Typed by a person: the pane's lines come back with CR LF.
        pane->setFocus();
        pane->moveCursor(QTextCursor::End);
        QTest::keyClick(pane, Qt::Key_Return);
        QTest::keyClicks(pane, "select 1;");
        QCOMPARE(h.view.PullScriptPane(), script + "\r\nselect 1;");

        // A log line pushes the panes again: the edit is replaced by the script.
        QVERIFY(h.dlg->WriteLog("something happened"));
        QCOMPARE(h.view.PullScriptPane(), script);
        QCOMPARE(pane->toPlainText(), ToPaneText(script));
    }

    void resultListShowsTheCoreRowsNewestFirst() {
        WindowHarness h;
        CReportListView* list = h.Window()->ResultList();
        h.dlg->ResetResultList();
        h.dlg->SetResultColumns({{"Status", 1, 4}, {"Name", 3, 4}});
        h.dlg->AddResultRow("Ok", {"first"});
        h.dlg->AddResultRow("Error", {"second"});
        h.dlg->AddResultRow("--", {"third"});
        QCoreApplication::processEvents();

        QAbstractItemModel* model = list->model();
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Status"));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
        const QStringList names = {model->index(0, 1).data().toString(), model->index(1, 1).data().toString(),
                                   model->index(2, 1).data().toString()};
        QCOMPARE(names, (QStringList{"third", "second", "first"}));
        QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("Error"));
        const auto iconKey = [&](int row) {
            return model->index(row, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey();
        };
        QCOMPARE(iconKey(1), IconFor(IconId::Error).cacheKey());
        QCOMPARE(iconKey(0), IconFor(IconId::Globe).cacheKey());
        QCOMPARE(iconKey(2), IconFor(IconId::Globe).cacheKey());

        const int base = list->ClientWidth();
        QCOMPARE(list->horizontalHeader()->sectionSize(0), base / 4);
        QCOMPARE(list->horizontalHeader()->sectionSize(1), base * 3 / 4);
        QVERIFY(list->horizontalHeader()->sectionsMovable());
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        QVERIFY(list->showGrid());

        list->selectionModel()->select(model->index(2, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        list->selectionModel()->select(model->index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(h.view.SelectedResultRows(), (std::vector<int>{0, 2}));
        // Rows added since (not yet drawn) shift the rows the core is told.
        h.dlg->AddResultRow("Ok", {"fourth"});
        QCOMPARE(h.view.SelectedResultRows(), (std::vector<int>{1, 3}));
    }

    void doubleClickOnTheListGoesToTheCore() {
        WindowHarness h;
        // The rows of a filter analysis: a protocol-set row opens no dialog but a message.
        h.dlg->ResetResultList();
        h.dlg->SetResultColumns({{"Status", 1, 3}, {"ObjectID", 1, 3}, {"Type", 1, 3}});
        h.dlg->AddResultRow("Ok", {"501", "Protocol Filter"});
        h.dlg->SetListContent(kFilterListContent);
        QCoreApplication::processEvents();
        CReportListView* list = h.Window()->ResultList();
        const QRect cell = list->visualRect(list->model()->index(0, 1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(h.prompts.seam.warnings,
                 QStringList{QStringLiteral("Sorry, currently don't support Protocol Filter analyze.")});
    }

    void modalThingsGoThroughTheSeam() {
        WindowHarness h;
        h.view.ShowMessage("Please connect database firstly!");
        QCOMPARE(h.prompts.seam.warnings, QStringList{QStringLiteral("Please connect database firstly!")});

        h.prompts.seam.answers = {true, false};
        QVERIFY(h.view.AskYesNo("Are you sure?"));
        QVERIFY(!h.view.AskYesNo("Are you sure?"));
        QVERIFY(!h.view.AskYesNo("Are you sure?"));  // no answer left: No
        QCOMPARE(h.prompts.seam.questions.size(), 3);

        // Help Topic: help.html beside the program.
        h.Window()->CommandAction(cmd::kHelpTopic)->trigger();
        QCOMPARE(h.prompts.seam.openedDocuments,
                 QStringList{QCoreApplication::applicationDirPath() + QStringLiteral("/help.html")});

        // About: the About box is shown modally and OK closes it.
        QString aboutText;
        h.prompts.seam.onDialog = [&](QDialog& dialog) {
            auto* about = qobject_cast<CAboutDialog*>(&dialog);
            QVERIFY(about != nullptr);
            for (QLabel* label : about->findChildren<QLabel*>())
                aboutText += label->text() + QLatin1Char('\n');
            QTest::mouseClick(about->OkButton(), Qt::LeftButton);
            QVERIFY(!about->isVisible());
        };
        h.Window()->CommandAction(cmd::kAbout)->trigger();
        QVERIFY(aboutText.contains(QStringLiteral("Kestrane")));
        QVERIFY(aboutText.contains(QStringLiteral("Version")));
    }

    void saveDialogAddsTheDefaultExtensionAndAsksBeforeOverwriting() {
        WindowHarness h;
        FileDialogOptions options;
        options.filters = {{"Sql Files (*.sql)", "*.sql"}, {"All Files (*.*)", "*.*"}};
        options.defaultExtension = "sql";
        options.confirmOverwrite = true;
        QCOMPARE(CPrompts::NameFilters(options), (QStringList{"Sql Files (*.sql)", "All Files (*)"}));

        const QString typed = h.temp.filePath(QStringLiteral("fix"));
        h.prompts.seam.fileNames = {typed, h.temp.filePath(QStringLiteral("fix.txt"))};
        QCOMPARE(h.view.AskSaveFile(options), std::optional<std::string>(FromQ(typed + ".sql")));
        QCOMPARE(h.view.AskSaveFile(options), std::optional<std::string>(FromQ(typed + ".txt")));
        QCOMPARE(h.view.AskSaveFile(options), std::nullopt);  // cancelled

        // An existing file: replaced only after Yes.
        QFile existing(typed + ".sql");
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        h.prompts.seam.fileNames = {typed, typed};
        h.prompts.seam.answers = {false, true};
        QCOMPARE(h.view.AskSaveFile(options), std::nullopt);
        QCOMPARE(h.view.AskSaveFile(options), std::optional<std::string>(FromQ(typed + ".sql")));
        QCOMPARE(h.prompts.seam.questions.size(), 2);
    }

    void connectCommandShowsTheConnectionDialog() {
        WindowHarness h;
        QString caption;
        h.prompts.seam.onDialog = [&](QDialog& dialog) {
            caption = dialog.windowTitle();
            auto* connect = qobject_cast<CQtConnectDialog*>(&dialog);
            QVERIFY(connect != nullptr);
            QTest::mouseClick(connect->CancelButton(), Qt::LeftButton);
        };
        h.Window()->CommandAction(cmd::kConnect)->trigger();
        QCOMPARE(caption, QStringLiteral("Connect to Database"));
        QCOMPARE(h.dlg->m_cancelPressed, 1);
        QVERIFY(!h.dlg->IsConnected());
        QCOMPARE(h.Window()->StatusPane(0)->text(), QStringLiteral("Disconnected"));
    }

    void waitCursorNests() {
        WindowHarness h;
        h.view.SetWaitCursor(true);
        h.view.SetWaitCursor(true);
        QVERIFY(QApplication::overrideCursor() != nullptr);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        h.view.SetWaitCursor(false);
        QVERIFY(QApplication::overrideCursor() != nullptr);
        h.view.SetWaitCursor(false);
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void installPathComesFromTheSystemSetting() {
        QTemporaryDir dir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir.path());
        CQtKestraneView view;
        QCOMPARE(view.ReadInstallPath(), std::nullopt);
        {
            QSettings settings(QSettings::SystemScope, QStringLiteral("Vantorix"));
            settings.setValue(QStringLiteral("InstallPath"), QStringLiteral("/opt/vantorix"));
        }
        QCOMPARE(view.ReadInstallPath(), std::optional<std::string>("/opt/vantorix"));
    }

    void exitClosesTheWindow() {
        WindowHarness h;
        QVERIFY(h.Window()->isVisible());
        h.Window()->CommandAction(cmd::kExit)->trigger();
        QVERIFY(!h.Window()->isVisible());
    }
};

QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
