// The main window widget: menu 129 and its rules as menus open, the script
// buttons, the status panes, the two panes, the result list, and the modal
// things that go through the prompt seam.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <cstdlib>
#include <set>

#include "QtFixture.h"
#include "app/Resource.h"
#include "app/qt/AboutDialog.h"
#include "app/qt/CatProFilterDialog.h"
#include "app/qt/ConnectDialog.h"
#include "app/qt/HelpWindow.h"
#include "app/qt/ObjectIdDialog.h"
#include "app/qt/QtText.h"
#include "app/qt/ReportListView.h"
#include "app/qt/StatusIcons.h"
#include "app/qt/StatusPane.h"
#include "services/BuildInfo.h"

// Drives a real main window through menus, keys, buttons and mouse clicks, and compares what its
// widgets show with what the core behind it holds. Most tests build their own WindowHarness, which
// gives them the window, the core as h.dlg, the view as h.view and the prompt seam as
// h.prompts.seam. A typical test changes the core, lets pending events run so that the widgets
// catch up, then reads the widgets. File names, yes/no answers and the onDialog callback have to
// be in the seam before the command that asks for them is triggered. Tests that need a connection
// open one to the test database server. The metatype lets the table of menu rules carry sets of
// command ids.
Q_DECLARE_METATYPE(std::set<int>)

using namespace kestrane;
using namespace kestrane::qt;
using namespace kestrane::qt::testing;

namespace {

// Separators come out as "-", so a comparison with the expected list also fixes where the
// separator lines stand, not just the order of the items.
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
        // The rules for enabled and checked items are applied as a menu opens, so the flags are
        // read after this call; read before it, they could still show an earlier state.
        WindowHarness::OpenMenu(menu);
        for (QAction* action : menu->actions()) {
            // A separator has no command id, and its empty data would turn into 0. Since a
            // separator action is enabled by default, 0 would end up in the set and break the
            // comparison.
            if (action->isSeparator()) continue;
            // One flag picks which state is collected: with checked true the result holds the ids
            // of items with a check mark, with false the ids of items that can be chosen.
            if (checked ? action->isChecked() : action->isEnabled()) ids.insert(action->data().toInt());
        }
    }
    return ids;
}

// The nine commands that are enabled in every row of the rule table below, connected or not.
// Connect is not among them because a connection disables it; the rows add it, or the commands
// that need a connection, with Plus.
const std::set<int> kAlwaysEnabled = {cmd::kExit,       cmd::kNormalMode,       cmd::kExpertMode,
                                      cmd::kAllEntries, cmd::kErrorEntriesOnly, cmd::kHelpTopic,
                                      cmd::kAbout,      cmd::kExactStatements,  cmd::kDeepCheck};

// The client area's template rectangle of a control, moved and grown as the
// window grows by (dx, dy).

// Rows of a small analysis: statuses, numbers that sort apart from their
// texts, and names; added in this order, so the list shows them reversed.
void FillSortableList(CKestraneDlg& dlg) {
    // Tests call this helper again on a list that is already filled and expect four rows, so the
    // old rows have to go first.
    dlg.ResetResultList();
    dlg.SetResultColumns({{"Status", 1, 4}, {"ObjectID", 1, 4}, {"Type", 1, 4}, {"Name", 1, 4}});
    // The status is an argument of its own and fills column 0; the other texts fill columns 1 to
    // 3. Newest first, the list ends up with the ObjectIDs 1000, 100, 9, 10 in rows 0 to 3, and
    // the sorting tests count on exactly that order.
    dlg.AddResultRow("Ok", {"10", "Category Filter", "beta"});
    dlg.AddResultRow("Error", {"9", "Category Filter", "Alpha"});
    dlg.AddResultRow("Ok", {"100", "Protocol Filter", "gamma"});
    dlg.AddResultRow("Error", {"1000", "Category Filter", "alpha 2"});
    // New rows reach the widget's model when events are processed, not at the call that adds them.
    // Without this step a test could read the model as it was before.
    QCoreApplication::processEvents();
}

// Column `column` of the list as shown, top to bottom.
QStringList ShownColumn(CReportListView* list, int column) {
    QStringList texts;
    QAbstractItemModel* model = list->model();
    // The texts are read from the model and not from the painted view, so rows scrolled out of
    // sight are included.
    for (int row = 0; row < model->rowCount(); ++row)
        texts.append(model->index(row, column).data().toString());
    return texts;
}

// A click on the header section of `column`, as a person makes it.
void ClickHeader(CReportListView* list, int column) {
    QHeaderView* header = list->horizontalHeader();
    // The middle of the section keeps clear of its borders, where a press would resize the column
    // instead of sorting. A section that starts at 200 and is 100 wide is clicked at x = 250.
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

// Makes the window active, so its shortcuts are taken.
bool Activate(QWidget* window) {
    window->activateWindow();
    // Activation is up to the window system and can take a while, so this waits for it. It returns
    // false if the wait runs out, and callers have to check that, because key presses would then
    // miss the shortcuts.
    return QTest::qWaitForWindowActive(window);
}

// The set is taken by value, so adding to it leaves kAlwaysEnabled and the other shared sets
// unchanged. An id that is already present is simply kept once.
std::set<int> Plus(std::set<int> ids, std::initializer_list<int> more) {
    ids.insert(more);
    return ids;
}

// A connection to the test cluster's postgres database.
db::Connection OpenTestCluster() {
    const char* port = std::getenv("KESTRANE_TEST_PGPORT");
    // A port variable that is unset or set to an empty text both lead to 6432. The null check has
    // to come before the look at the first character. A failed open is not reported here; the
    // caller has to check the connection.
    return db::Connection::Open(db::ConnectParams{"localhost", port != nullptr && *port ? port : "6432", "",
                                                  "", "postgres", "postgres", ""});
}

}  // namespace

// Qt Test runs the private slots as tests in the order they are declared. A slot whose name ends
// in _data is not a test itself but supplies the rows for the slot of the same name without that
// ending.
class WindowTest : public QObject {
    Q_OBJECT

  private slots:
    void menuHoldsEveryItemOfMenu129() {
        WindowHarness h;
        const QList<QMenu*> menus = h.Window()->Menus();
        // A failed QCOMPARE returns from the test, so the count is checked before menus[0] to
        // menus[4] are indexed.
        QCOMPARE(menus.size(), 5);
        QCOMPARE(menus[0]->title(), QStringLiteral("&Database"));
        // The ampersands belong to the compared texts, so a changed access key fails here just as
        // a changed word does.
        QCOMPARE(MenuTexts(menus[0]), (QStringList{"&Connect...", "&Disconnect", "Connection &Info...", "-",
                                                   "Database backup", "Database restore", "-",
                                                   "Export &Findings...", "Save &Report...", "-", "&Exit"}));
        QCOMPARE(menus[1]->title(), QStringLiteral("&Mode"));
        QCOMPARE(MenuTexts(menus[1]), (QStringList{"&Normal Mode", "&Expert Mode", "-", "&All Entries",
                                                   "Error Entries &Only", "-", "Exact Statements"}));
        QCOMPARE(menus[2]->title(), QStringLiteral("Vie&w"));
        QCOMPARE(MenuTexts(menus[2]), (QStringList{"&Deep Check"}));
        QCOMPARE(menus[3]->title(), QStringLiteral("Analy&ze"));
        QCOMPARE(MenuTexts(menus[3]),
                 (QStringList{"&Clients", "Category/Protocol &Filters", "&Health Check", "-", "&ObjectID",
                              "Category/&Protocol", "Delegated &Administrator", "-", "Refresh"}));
        QCOMPARE(menus[4]->title(), QStringLiteral("&Help"));
        QCOMPARE(MenuTexts(menus[4]), (QStringList{"Help Topic", "&About Kestrane..."}));
        QCOMPARE(h.Window()->windowTitle(), QStringLiteral("Kestrane"));
    }

    void menuRulesAreAppliedWhenAMenuOpens_data() {
        // The column names and types have to match the QFETCH lines of the test below; a mismatch
        // shows up when the test runs, not when it is compiled.
        QTest::addColumn<bool>("connect");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("expert");
        QTest::addColumn<bool>("errorsOnly");
        QTest::addColumn<bool>("exact");
        QTest::addColumn<bool>("deep");
        QTest::addColumn<std::set<int>>("enabled");
        QTest::addColumn<std::set<int>>("checked");
        // The connection type travels through the table as an int and is cast back in the test, so
        // std::set<int> is the one column type that needs a declared metatype.
        const int local = int(ConnectionType::LocalHost);
        const int remote = int(ConnectionType::RemoteServer);
        // A connection on the local host in normal mode adds eight commands to the nine that are
        // enabled anyway. Connect is absent, since it is disabled while connected.
        const auto normalConnected =
            Plus(kAlwaysEnabled,
                 {cmd::kDisconnect, cmd::kConnectionInfo, cmd::kDatabaseBackup, cmd::kDatabaseRestore,
                  cmd::kClients, cmd::kFilters, cmd::kHealthCheck, cmd::kRefresh});
        QTest::newRow("after start") << false << local << false << false << false << false
                                     << Plus(kAlwaysEnabled, {cmd::kConnect})
                                     << std::set<int>{cmd::kNormalMode, cmd::kAllEntries};
        // Expert mode without a connection enables none of the three expert analyses: they need
        // both. The connection type in this row has no effect, because nothing is attached.
        QTest::newRow("expert, errors only, disconnected")
            << false << local << true << true << false << false << Plus(kAlwaysEnabled, {cmd::kConnect})
            << std::set<int>{cmd::kExpertMode, cmd::kErrorEntriesOnly};
        QTest::newRow("local host, normal mode")
            << true << local << false << false << false << false << normalConnected
            << std::set<int>{cmd::kNormalMode, cmd::kAllEntries};
        // Exact Statements adds a check mark and changes nothing about which items can be chosen;
        // the next row shows the same for Deep Check.
        QTest::newRow("local host, exact statements")
            << true << local << false << false << true << false << normalConnected
            << std::set<int>{cmd::kNormalMode, cmd::kAllEntries, cmd::kExactStatements};
        QTest::newRow("local host, deep check")
            << true << local << false << false << false << true << normalConnected
            << std::set<int>{cmd::kNormalMode, cmd::kAllEntries, cmd::kDeepCheck};
        // With a connection, expert mode adds ObjectID, Category/Protocol and Delegated
        // Administrator, and the check mark moves from Normal Mode to Expert Mode.
        QTest::newRow("local host, expert mode")
            << true << local << true << false << false << false
            << Plus(normalConnected,
                    {cmd::kObjectId, cmd::kCategoriesProtocols, cmd::kDelegatedAdministrator})
            << std::set<int>{cmd::kExpertMode, cmd::kAllEntries};
        // The set is spelled out from kAlwaysEnabled because Plus can add ids but not remove them,
        // and normalConnected already holds backup and restore, which have to be missing here.
        QTest::newRow("remote server: no backup or restore")
            << true << remote << true << false << false << false
            << Plus(kAlwaysEnabled,
                    {cmd::kDisconnect, cmd::kConnectionInfo, cmd::kClients, cmd::kFilters, cmd::kHealthCheck,
                     cmd::kRefresh, cmd::kObjectId, cmd::kCategoriesProtocols, cmd::kDelegatedAdministrator})
            << std::set<int>{cmd::kExpertMode, cmd::kAllEntries};
    }

    void menuRulesAreAppliedWhenAMenuOpens() {
        QFETCH(bool, connect);
        QFETCH(int, type);
        QFETCH(bool, expert);
        QFETCH(bool, errorsOnly);
        QFETCH(bool, exact);
        QFETCH(bool, deep);
        QFETCH(std::set<int>, enabled);
        QFETCH(std::set<int>, checked);
        WindowHarness h;
        // Open every menu once in the start state, so that each later state
        // has to be drawn anew when the menus open again.
        OpenMenusAndCollect(h.Window(), false);
        // Rows without a connection keep the window as it starts, so those rows need no database
        // server.
        if (connect) {
            db::Connection connection = ConnectToCluster();
            QVERIFY2(connection.Ok(), connection.ErrorMessage().c_str());
            // The core takes the connection over by move, so the local variable must not be used
            // after this call. The int from the table becomes a ConnectionType again here.
            h.dlg->AttachConnection(std::move(connection), ConnectionType(type), "Connected to LocalHost");
        }
        // Through the menu, as a person would choose them.
        if (expert) h.Window()->CommandAction(cmd::kExpertMode)->trigger();
        // Triggering a disabled QAction does nothing, so this way of setting up the state works
        // because these four commands are enabled in every state of the table. A fresh window
        // starts with normal mode, all entries and both options off, so one trigger is enough to
        // switch each of them.
        if (errorsOnly) h.Window()->CommandAction(cmd::kErrorEntriesOnly)->trigger();
        if (exact) h.Window()->CommandAction(cmd::kExactStatements)->trigger();
        if (deep) h.Window()->CommandAction(cmd::kDeepCheck)->trigger();
        QCOMPARE(OpenMenusAndCollect(h.Window(), false), enabled);
        // The menus are opened a second time for the check marks. Comparing whole sets also
        // catches an item that is enabled or checked although it should not be.
        QCOMPARE(OpenMenusAndCollect(h.Window(), true), checked);
    }

    void scriptButtonsFollowTheScriptAsItChanges() {
        WindowHarness h;
        QPushButton* repair = h.Window()->RepairButton();
        QPushButton* save = h.Window()->SaveScriptButton();
        QCOMPARE(repair->text(), QStringLiteral("Re&pair"));
        QCOMPARE(save->text(), QStringLiteral("&Save Script..."));
        QCOMPARE(h.Window()->PreviewRepairButton()->text(), QStringLiteral("Pre&view Repair..."));
        QCOMPARE(h.Window()->CancelButton()->text(), QStringLiteral("Cancel"));
        QStringList labels;
        for (QLabel* label : h.Window()->findChildren<QLabel*>()) labels << label->text();
        QVERIFY(labels.contains(QStringLiteral("Script statement(s):")));
        QVERIFY(labels.contains(QStringLiteral("Log")));
        // A fresh window has an empty script, so there is nothing to repair or save yet.
        QVERIFY(!repair->isEnabled());
        QVERIFY(!save->isEnabled());

        // A log line pushes the panes: the buttons follow at once, no paint needed.
        h.dlg->SetRepairScript("insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (1, 2, 1); ");
        QVERIFY(h.dlg->WriteLog("script ready"));
        QVERIFY(repair->isEnabled());
        QVERIFY(save->isEnabled());
        QVERIFY(h.Window()->PreviewRepairButton()->isEnabled());

        // Every command ends with the buttons brought up to date.
        h.dlg->EmptyRepairScript();
        // Normal Mode is already set, so the command changes no mode; it is chosen because going
        // through the dispatch is enough to make the buttons follow the emptied script.
        h.Window()->CommandAction(cmd::kNormalMode)->trigger();
        QVERIFY(!repair->isEnabled());
        QVERIFY(!save->isEnabled());
    }

    void statusBarHasFourPanesWithTheirTexts() {
        WindowHarness h;
        CKestraneWindow* w = h.Window();
        const QStringList start = {w->StatusPane(0)->text(), w->StatusPane(1)->text(),
                                   w->StatusPane(2)->text(), w->StatusPane(3)->text()};
        QCOMPARE(start, (QStringList{"Disconnected", "Normal Mode", "All entries", ""}));

        w->CommandAction(cmd::kExpertMode)->trigger();
        w->CommandAction(cmd::kErrorEntriesOnly)->trigger();
        // The space at the end is part of the text the pane shows, so the comparison fails without
        // it.
        QCOMPARE(w->StatusPane(1)->text(), QStringLiteral("Expert Mode "));
        QCOMPARE(w->StatusPane(2)->text(), QStringLiteral("Error entries only"));
        // Handing back the last status text keeps the first pane as it was, which its accessible
        // name further down confirms; only the text for the fourth pane is new.
        h.dlg->UpdateStatusBar(h.dlg->LastStatusText(), "Analyzing, please wait...");
        QCOMPARE(w->StatusPane(3)->text(), QStringLiteral("Analyzing, please wait..."));

        // A status bar of four panes, 300, 200 and 200 pixels wide on a
        // screen with room for them, the last to the window's edge.
        QStatusBar* bar = w->statusBar();
        const int widths[] = {300, 200, 200};
        for (int i = 0; i < 4; ++i) {
            // QCOMPARE wants both sides to have the same type, so the status bar pointer is cast
            // to QWidget*.
            QCOMPARE(w->StatusPane(i)->parentWidget(), static_cast<QWidget*>(bar));
            if (i < 3) QCOMPARE(w->StatusPane(i)->width(), widths[i]);
            // right() is the last pixel inside a rectangle, so "greater than" means no overlap: a
            // pane at x = 0 that is 300 wide ends at 299, and the next may start at 300 or later.
            if (i > 0) QVERIFY(w->StatusPane(i)->x() > w->StatusPane(i - 1)->geometry().right());
        }
        // The last pane has no fixed width to compare, so the test asks that it reach to within 40
        // pixels of the bar's right end.
        QVERIFY(w->StatusPane(3)->geometry().right() > bar->width() - 40);
        // Each pane tells a screen reader which it is and what it says.
        QCOMPARE(w->StatusPane(0)->accessibleName(), QStringLiteral("Connection: Disconnected"));
        QCOMPARE(w->StatusPane(2)->accessibleName(), QStringLiteral("Filter: Error entries only"));
    }

    void windowOpensAtTheTemplateAndResizesWithTheListGrowing() {
        WindowHarness h;
        CKestraneWindow* w = h.Window();
        // Opened at 579 by 359 dialog units of its font, the menu bar added.
        QCOMPARE(w->size(), w->StartSize());
        QVERIFY(w->LogPane()->isReadOnly());
        QVERIFY(!w->ScriptPane()->isReadOnly());
        QVERIFY(w->windowFlags() & Qt::WindowMaximizeButtonHint);
        // Equal minimum and maximum sizes would make the window fixed, however the maximize hint
        // is set.
        QVERIFY(w->minimumSize() != w->maximumSize());
        // The list, the script pane and the log in this order in one splitter.
        QSplitter* splitter = w->PaneSplitter();
        QCOMPARE(splitter->orientation(), Qt::Vertical);
        QCOMPARE(splitter->count(), 3);
        // The list shares its place with the explanation pane below it, in a splitter.
        QWidget* listArea = splitter->widget(0);
        QVERIFY(listArea->isAncestorOf(w->ResultList()));
        QVERIFY(splitter->widget(1)->isAncestorOf(w->ScriptPane()));
        QVERIFY(splitter->widget(1)->isAncestorOf(w->RepairButton()));
        QVERIFY(splitter->widget(2)->isAncestorOf(w->LogPane()));

        // Grown by 400 x 300: the list takes it all, the panes keep their height.
        const QSize list = listArea->size();
        const int scriptHeight = w->ScriptPane()->height();
        const int logHeight = w->LogPane()->height();
        const int dx = 400;
        const int dy = 300;
        // The heights have to be taken before the resize, since they are what the later ones are
        // compared with.
        const int listHeight = w->ResultList()->height();
        w->resize(w->width() + dx, w->height() + dy);
        // The layouts and the splitter settle while events are processed; sizes read before that
        // could still be the old ones.
        QCoreApplication::processEvents();
        // The whole area must grow by exactly 400 x 300. The list inside it is only asked to get
        // taller, as part of the 300 may go to the pane below it.
        QCOMPARE(listArea->size(), list + QSize(dx, dy));
        QVERIFY(w->ResultList()->height() > listHeight);
        QCOMPARE(w->ScriptPane()->height(), scriptHeight);
        QCOMPARE(w->LogPane()->height(), logHeight);
        // Repair and Save Script stay at the right edge.
        QVERIFY(w->SaveScriptButton()->mapTo(w, QPoint(w->SaveScriptButton()->width(), 0)).x() >
                w->width() - 40);
        // The list's client width, the base of the next analysis' columns, grew too.
        h.dlg->ResetResultList();
        h.dlg->SetResultColumns({{"Status", 1, 1}});
        // A column with the share 1/1 is as wide as the whole client width, so its section size
        // shows which width the column shares were worked out from.
        QCOMPARE(w->ResultList()->horizontalHeader()->sectionSize(0), w->ResultList()->ClientWidth());
        // The client width is the area's width without the list's frame on both sides. With a
        // frame of 1 pixel and an area 800 wide before the resize, that is 800 + 400 - 2 = 1198.
        QCOMPARE(w->ResultList()->ClientWidth(), list.width() + dx - 2 * w->ResultList()->frameWidth());

        // Maximized on the 1600 x 1000 screen: the list grows, the panes keep their height.
        w->showMaximized();
        // The window system maximizes in its own time, so the state and the new height are polled
        // for instead of read once.
        QTRY_VERIFY(w->isMaximized());
        QTRY_VERIFY(listArea->height() > list.height() + dy);
        QCOMPARE(w->ScriptPane()->height(), scriptHeight);
        QCOMPARE(w->LogPane()->height(), logHeight);

        // Smaller than it opened, down to what the layouts need.
        w->showNormal();
        w->resize(200, 150);
        QCoreApplication::processEvents();
        // 200 x 150 is less than the layouts need, so the window stops at its minimum size. The
        // two lines below make sure this minimum really is smaller than the opening size, or
        // nothing would have been shown to shrink.
        QCOMPARE(w->size(), w->minimumSize());
        QVERIFY(w->minimumSize().width() < w->StartSize().width());
        QVERIFY(w->minimumSize().height() < w->StartSize().height());
    }

    // Left of the repair buttons, on the row of the script pane's label, the
    // progress bar and Cancel.
    void progressAndCancelStayLeftOfRepairWhenResized() {
        WindowHarness h;
        CKestraneWindow* w = h.Window();
        w->resize(w->width() + 500, w->height() + 100);
        QCoreApplication::processEvents();
        // The bar and the Cancel button appear with the first argument true; the count 5 and the
        // total 10 set the bar's position.
        h.view.ShowProgress(true, "Clients: 5 of 10", 5, 10);
        QCoreApplication::processEvents();
        const QRect repair = w->RepairButton()->geometry();
        const QRect cancel = w->CancelButton()->geometry();
        // geometry() is relative to a widget's parent, so comparing these rectangles with one
        // another holds as long as the widgets share one parent. The events above have to be
        // processed first, or the positions would be those from before the resize.
        const QRect bar = w->ProgressBar()->geometry();
        QVERIFY(w->CancelButton()->isVisible());
        QVERIFY(w->ProgressBar()->isVisible());
        QCOMPARE(cancel.center().y(), repair.center().y());
        QVERIFY(cancel.right() < repair.left());
        QVERIFY(cancel.right() < w->PreviewRepairButton()->geometry().left());
        QVERIFY(bar.right() < cancel.left());
        // 5 of 10 gives 500, so the position is counted in thousandths of the total and not in the
        // units of the analysis.
        QCOMPARE(w->ProgressBar()->value(), 500);
        h.view.ShowProgress(false, {}, 0, 0);
        QVERIFY(!w->CancelButton()->isVisible());
    }

    // F8 and Shift+F8 step through the Error rows as the list shows them,
    // from the current row; past the last one nothing moves.
    void f8StepsThroughTheErrorRows() {
        WindowHarness h;
        CKestraneWindow* w = h.Window();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        h.dlg->SetResultColumns({{"Status", 1, 4}, {"Name", 1, 4}});
        // Added bottom up: the list shows e, d, c, b, a.
        for (const auto& [status, name] : std::vector<std::pair<std::string, std::string>>{
                 {"Error", "a"}, {"Ok", "b"}, {"Error", "c"}, {"Ok", "d"}, {"Ok", "e"}}) {
            h.dlg->AddResultRow(status, {name});
        }
        QCoreApplication::processEvents();
        CReportListView* list = w->ResultList();
        // The current row is looked up anew at each call, and the name is taken from column 1 of
        // that row whichever column is current.
        const auto currentName = [&] { return list->currentIndex().siblingAtColumn(1).data().toString(); };
        list->setFocus();
        // From the top the rows are e Ok, d Ok, c Error, b Ok, a Error. The first F8 lands on c
        // and the second on a; the third finds no further error and stays on a. Shift+F8 then goes
        // back over b to c.
        QTest::keyClick(list, Qt::Key_F8);
        QCOMPARE(currentName(), QStringLiteral("c"));
        QTest::keyClick(list, Qt::Key_F8);
        QCOMPARE(currentName(), QStringLiteral("a"));
        QTest::keyClick(list, Qt::Key_F8);
        QCOMPARE(currentName(), QStringLiteral("a"));
        QTest::keyClick(list, Qt::Key_F8, Qt::ShiftModifier);
        QCOMPARE(currentName(), QStringLiteral("c"));
        // Stepping moves the selection along and does not extend it, so after four steps one row
        // is selected.
        QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
        // The status is read out as text, not left to the icon.
        QCOMPARE(list->currentIndex().siblingAtColumn(0).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("Error"));
    }

    // The empty list says what to do next; a list an analysis gave columns says nothing.
    void emptyListSaysWhatToDoNext() {
        WindowHarness h;
        CReportListView* list = h.Window()->ResultList();
        QCOMPARE(list->EmptyHint(), QStringLiteral("Not connected. Choose Database > Connect..."));
        h.dlg->AttachConnection(OpenTestCluster(), ConnectionType::LocalHost, "Connected to LocalHost");
        // The connection was handed over without a look at its own state, so this check catches a
        // server that could not be reached.
        QVERIFY(h.dlg->IsConnected());
        QCOMPARE(list->EmptyHint(), QStringLiteral("Connected. Choose an analysis in the Analyze menu."));
        h.dlg->SetResultColumns({{"Status", 1, 1}});
        // Columns alone silence the hint. The list has no rows here, so the hint does not depend
        // on the row count.
        QCOMPARE(list->EmptyHint(), QString());
        h.Window()->CommandAction(cmd::kDisconnect)->trigger();
        QCOMPARE(list->EmptyHint(), QStringLiteral("Not connected. Choose Database > Connect..."));
    }

    // On a remote connection the menu says why backup and restore are disabled.
    void backupAndRestoreSayWhyTheyAreDisabledOnARemoteConnection() {
        for (const ConnectionType type : {ConnectionType::RemoteServer, ConnectionType::LocalHost}) {
            // A new window for each type, so that nothing the first connection set is left when
            // the second is checked.
            WindowHarness h;
            h.dlg->AttachConnection(OpenTestCluster(), type, "Connected");
            // The enabled state and the tool tips follow the connection when the menus open, so
            // they are opened after the connection is attached.
            for (QMenu* menu : h.Window()->Menus()) WindowHarness::OpenMenu(menu);
            const bool remote = type == ConnectionType::RemoteServer;
            for (const int id : {cmd::kDatabaseBackup, cmd::kDatabaseRestore}) {
                QAction* action = h.Window()->CommandAction(id);
                QCOMPARE(action->isEnabled(), !remote);
                // An enabled item has its plain text as tool tip, which is what a QAction shows
                // when no other is set. These two texts contain no ampersand, so text and tool tip
                // can be compared directly.
                QCOMPARE(action->toolTip(),
                         remote ? QStringLiteral(
                                      "Backup and restore work on the policy database of this host only")
                                : action->text());
            }
        }
    }

    // A closed menu leaves its items to the rule applied as a command is
    // dispatched: a shortcut reaches the core, which drops a disabled command.
    void shortcutsObeyTheRuleAtDispatch() {
        WindowHarness h;
        QMenu* database = h.Window()->Menus().front();
        WindowHarness::OpenMenu(database);
        QVERIFY(!h.Window()->CommandAction(cmd::kExportFindings)->isEnabled());
        // The signal is sent by hand to stand for the menu closing, without a real popup to close.
        emit database->aboutToHide();
        // The action is enabled again although the command still cannot run. Qt ignores both the
        // shortcut and trigger() of a disabled action, so without this the next line would not
        // reach the core and its own check would go untested. For code that reads the flag, it
        // tells the truth only while the menu is open.
        QVERIFY(h.Window()->CommandAction(cmd::kExportFindings)->isEnabled());
        h.Window()->CommandAction(cmd::kExportFindings)->trigger();
        QVERIFY(h.prompts.seam.fileDialogs.empty());  // dropped: no list to export
    }

    void countsShowAboveTheList() {
        WindowHarness h;
        QLabel* counts = h.Window()->CountsPane();
        QCOMPARE(counts->text(), QString());  // no list yet
        // The label stays visible without a text, so its place above the list is kept before the
        // first analysis.
        QVERIFY(counts->isVisible());
        // Above the list's right end.
        const QPoint corner = counts->mapTo(h.Window(), QPoint(counts->width(), counts->height()));
        // The list and the label are both mapped to the window's coordinates, because their own
        // positions are relative to their parents and could not be compared.
        const QRect list(h.Window()->ResultList()->mapTo(h.Window(), QPoint(0, 0)),
                         h.Window()->ResultList()->size());
        QVERIFY(corner.y() <= list.top());
        QVERIFY(corner.x() > list.right() - 20);

        FillSortableList(*h.dlg);
        QCOMPARE(counts->text(), QStringLiteral("0 rows, 0 errors"));  // columns set, rows not told yet
        (void)h.dlg->FinishAnalysis(analyses::RunEnd::Complete, "Sample");
        // The numbers arrive with FinishAnalysis, not as rows are added: the same four rows were
        // counted as 0 just before. The two Error rows make up the errors.
        QCOMPARE(counts->text(), QStringLiteral("4 rows, 2 errors"));
        // The whole text is in view, whatever its length.
        QCoreApplication::processEvents();
        // The text is set on the label directly to try a length that no small sample reaches; the
        // check is that the label grows with it and cuts nothing off.
        counts->setText(QStringLiteral("1,234,567 rows, 1,234,567 errors"));
        QVERIFY(counts->contentsRect().width() >= counts->fontMetrics().horizontalAdvance(counts->text()));
        // With what changed since the previous run, too.
        h.view.ShowListCounts("1,199,998 rows, 7 errors; 7 new, 0 fixed since 12/16 07:45");
        QCoreApplication::processEvents();
        QVERIFY(counts->contentsRect().width() >= counts->fontMetrics().horizontalAdvance(counts->text()));
        QVERIFY(counts->isVisible());
        QVERIFY(counts->mapTo(h.Window(), QPoint(counts->width(), 0)).x() > list.right() - 20);

        // An analysis without errors says so, an empty list too.
        h.dlg->ResetResultList();
        h.dlg->SetResultColumns({{"Status", 1, 2}, {"Name", 1, 2}});
        h.dlg->AddResultRow("Ok", {"a"});
        (void)h.dlg->FinishAnalysis(analyses::RunEnd::Complete, "Sample");
        // With no errors the wording changes once the analysis has finished. Before that, zero
        // errors read "0 rows, 0 errors", so a list still being filled makes no claim to be free
        // of errors.
        QCOMPARE(counts->text(), QStringLiteral("1 rows. No errors found"));
        h.dlg->ResetResultList();
        h.dlg->SetResultColumns({{"Status", 1, 2}, {"Name", 1, 2}});
        (void)h.dlg->FinishAnalysis(analyses::RunEnd::Complete, "Sample");
        QCOMPARE(counts->text(), QStringLiteral("0 rows. No errors found"));
        // Delegated Administrator empties the list: no counts.
        h.dlg->ClearResultList();
        QCOMPARE(counts->text(), QString());
    }

    void headerClicksSortTheShownRowsOnly() {
        WindowHarness h;
        CReportListView* list = h.Window()->ResultList();
        FillSortableList(*h.dlg);
        // The rows were added as 10, 9, 100, 1000, and the last one added stands on top.
        const QStringList listOrder = {"1000", "100", "9", "10"};
        QCOMPARE(ShownColumn(list, 1), listOrder);

        // Numbers as numbers, then reversed by a second click.
        ClickHeader(list, 1);
        // Compared as texts the order would be 10, 100, 1000, 9, so this shows that the column is
        // sorted by value.
        QCOMPARE(ShownColumn(list, 1), (QStringList{"9", "10", "100", "1000"}));
        QCOMPARE(list->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
        QVERIFY(list->horizontalHeader()->isSortIndicatorShown());
        ClickHeader(list, 1);
        QCOMPARE(ShownColumn(list, 1), (QStringList{"1000", "100", "10", "9"}));
        // Status: "Error" first, equal statuses in the list's order.
        ClickHeader(list, 0);
        // In list order the rows are 1000 Error, 100 Ok, 9 Error, 10 Ok. The errors come first as
        // 1000, 9 and then the others as 100, 10, so rows with equal statuses keep their list
        // order.
        QCOMPARE(ShownColumn(list, 1), (QStringList{"1000", "9", "100", "10"}));
        // Texts without regard to case, the number in a name by its value.
        ClickHeader(list, 3);
        QCOMPARE(ShownColumn(list, 3), (QStringList{"Alpha", "alpha 2", "beta", "gamma"}));

        // The list itself keeps its order; the core is told list rows.
        QCOMPARE(h.dlg->ResultList().Text(0, 1), std::string("1000"));
        // For each shown row, top to bottom, the view gives its row in the core's list. Sorted by
        // name, Alpha is list row 2, alpha 2 is row 0, beta is row 3 and gamma is row 1.
        QCOMPARE(h.view.ShownResultRows(), (std::vector<int>{2, 0, 3, 1}));
        list->selectionModel()->select(list->model()->index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        list->selectionModel()->select(list->model()->index(1, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The first two shown rows are list rows 2 and 0, and they are reported in ascending list
        // order, not in the order they are shown or were selected.
        QCOMPARE(h.view.SelectedResultRows(), (std::vector<int>{0, 2}));

        // A new analysis shows the list's own order again.
        FillSortableList(*h.dlg);
        // -1 means that no column sorts the list. Filling the list afresh has dropped the sort by
        // name, so shown rows and list rows are the same again.
        QCOMPARE(list->SortColumn(), -1);
        QVERIFY(!list->horizontalHeader()->isSortIndicatorShown());
        QCOMPARE(ShownColumn(list, 1), listOrder);
        QCOMPARE(h.view.ShownResultRows(), (std::vector<int>{0, 1, 2, 3}));
        // The first click on a column after the reset sorts ascending again.
        ClickHeader(list, 1);
        QCOMPARE(ShownColumn(list, 1), (QStringList{"9", "10", "100", "1000"}));

        // While a run fills the list, clicks do not sort it.
        FillSortableList(*h.dlg);
        // Showing progress is what tells the widget that a run is under way; hiding it again below
        // lifts the block on sorting.
        h.view.ShowProgress(true, "Sample: 1 of 2", 1, 2);
        ClickHeader(list, 1);
        QCOMPARE(ShownColumn(list, 1), listOrder);
        h.view.ShowProgress(false, {}, 0, 0);
        ClickHeader(list, 1);
        // The click during the run left no trace. Had it been remembered, this one would count as
        // the second click on the column and sort descending.
        QCOMPARE(ShownColumn(list, 1), (QStringList{"9", "10", "100", "1000"}));
    }

    void doubleClickActsOnTheSelectedRowsInListOrderWhenSorted() {
        WindowHarness h;
        db::Connection connection = ConnectToCluster();
        QVERIFY2(connection.Ok(), connection.ErrorMessage().c_str());
        h.dlg->AttachConnection(std::move(connection), ConnectionType::LocalHost, "Connected to LocalHost");
        CReportListView* list = h.Window()->ResultList();
        FillSortableList(*h.dlg);
        // The core decides by the kind of content what a double-click on a row does; with filter
        // rows it opens the filter dialog for a category set.
        h.dlg->SetListContent(kFilterListContent);
        ClickHeader(list, 1);
        ClickHeader(list, 1);  // shown: 1000, 100, 10, 9
        QStringList opened;
        // The callback runs once for each dialog the core opens. The QVERIFY in it returns from
        // the callback and not from the test, so a wrong dialog adds no heading and the comparison
        // below fails too.
        h.prompts.seam.onDialog = [&](QDialog& dialog) {
            auto* filter = qobject_cast<CQtCatProFilterDialog*>(&dialog);
            QVERIFY(filter != nullptr);
            opened.append(filter->HeadingLabel()->text());
        };
        // Shown rows 3 (9) and 2 (10): the list has 9 above 10.
        list->selectionModel()->select(list->model()->index(3, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        list->selectionModel()->select(list->model()->index(2, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The signal is sent directly, because a real press without a modifier key would first
        // reduce the selection to the row under the mouse, and two selected rows are needed here.
        emit list->doubleClicked(list->model()->index(2, 1));
        // One double-click opens a dialog for each of the two selected rows. They come in list
        // order, 9 in row 2 before 10 in row 3, although 10 is shown above 9.
        QCOMPARE(opened, (QStringList{"Category set 9: Alpha", "Category set 10: beta"}));
    }

    void shortcutsRunTheirCommands() {
        WindowHarness h;
        CKestraneWindow* w = h.Window();
        QCOMPARE(w->CommandAction(cmd::kRefresh)->shortcut(), QKeySequence(Qt::Key_F5));
        QCOMPARE(w->CommandAction(cmd::kExit)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        QCOMPARE(w->CommandAction(cmd::kExportFindings)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
        QVERIFY(Activate(w));

        // F5 is Refresh: nothing while disconnected, the last analysis again once connected.
        int objectIdDialogs = 0;
        h.prompts.seam.onDialog = [&](QDialog& dialog) {
            if (qobject_cast<CQtObjectIdDialog*>(&dialog) != nullptr) ++objectIdDialogs;
        };
        // The ObjectID analysis needs expert mode as well as a connection. With the mode set
        // first, the missing connection is what stops the first F5.
        w->CommandAction(cmd::kExpertMode)->trigger();
        // Refresh runs the command remembered here, so the test needs no earlier analysis to
        // repeat.
        h.dlg->SetLastAnalysisCommand(cmd::kObjectId);
        QTest::keyClick(w, Qt::Key_F5);
        QCOMPARE(objectIdDialogs, 0);
        db::Connection connection = ConnectToCluster();
        QVERIFY2(connection.Ok(), connection.ErrorMessage().c_str());
        h.dlg->AttachConnection(std::move(connection), ConnectionType::LocalHost, "Connected to LocalHost");
        QVERIFY(Activate(w));
        QTest::keyClick(w, Qt::Key_F5);
        QCOMPARE(objectIdDialogs, 1);
        QVERIFY(Activate(w));  // the dialog had the focus

        // Ctrl+S is Save Script, only while there is a script to save.
        h.prompts.seam.fileDialogs.clear();
        QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
        // There is no script yet, so the shortcut must not even ask for a file name.
        QVERIFY(h.prompts.seam.fileDialogs.empty());
        h.dlg->SetRepairScript("select 1;");
        // This brings the new script into the pane and the save button up to date; the shortcut
        // below depends on both.
        h.dlg->PushPanes();
        const QString scriptPath = h.temp.filePath(QStringLiteral("saved.sql"));
        h.prompts.seam.fileNames = {scriptPath};
        QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(h.prompts.seam.fileDialogs.size(), std::size_t{1});
        QCOMPARE(h.prompts.seam.fileDialogs[0].defaultExtension, std::string("sql"));
        QFile saved(scriptPath);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("select 1;"));

        // Ctrl+E is Export Findings..., once a list is shown.
        h.dlg->ClearResultList();
        h.prompts.seam.fileDialogs.clear();
        QTest::keyClick(w, Qt::Key_E, Qt::ControlModifier);
        // After the list is cleared there is nothing to export, so no file dialog opens. The
        // recorded dialogs were emptied before the key press, so the earlier one for the script
        // does not count.
        QVERIFY(h.prompts.seam.fileDialogs.empty());
        FillSortableList(*h.dlg);
        h.prompts.seam.fileNames = {h.temp.filePath(QStringLiteral("found"))};
        QTest::keyClick(w, Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(h.prompts.seam.fileDialogs.size(), std::size_t{1});
        // The name was given without an extension, so "found" is written as "found.csv".
        QVERIFY(QFile::exists(h.temp.filePath(QStringLiteral("found.csv"))));

        // Ctrl+Q is Exit.
        QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier);
        // Exit comes last because it closes the window that the other shortcuts need.
        QVERIFY(!w->isVisible());
    }

    void exportWritesTheListAsShown() {
        WindowHarness h;
        FillSortableList(*h.dlg);
        (void)h.dlg->FinishAnalysis(analyses::RunEnd::Complete, "Sample");
        ClickHeader(h.Window()->ResultList(), 1);  // shown by ObjectID: 9, 10, 100, 1000
        const QString csvPath = h.temp.filePath(QStringLiteral("shown.csv"));
        const QString jsonPath = h.temp.filePath(QStringLiteral("shown.json"));
        // The seam hands out the names in order: the first export below gets the CSV path and the
        // second the JSON path.
        h.prompts.seam.fileNames = {csvPath, jsonPath};
        h.Window()->CommandAction(cmd::kExportFindings)->trigger();
        h.Window()->CommandAction(cmd::kExportFindings)->trigger();
        const auto& options = h.prompts.seam.fileDialogs.at(0);
        QCOMPARE(CPrompts::NameFilters(options), (QStringList{"CSV Files (*.csv)", "JSON Files (*.json)"}));
        QVERIFY(options.confirmOverwrite);

        QFile csv(csvPath);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // The file has a header line, the rows in the shown order 9, 10, 100, 1000 and not in list
        // order, and CR LF after every line including the last.
        QCOMPARE(csv.readAll(), QByteArray("Status,ObjectID,Type,Name\r\n"
                                           "Error,9,Category Filter,Alpha\r\n"
                                           "Ok,10,Category Filter,beta\r\n"
                                           "Ok,100,Protocol Filter,gamma\r\n"
                                           "Error,1000,Category Filter,alpha 2\r\n"));
        QFile json(jsonPath);
        QVERIFY(json.open(QIODevice::ReadOnly));
        QJsonParseError error;
        const QJsonObject root = QJsonDocument::fromJson(json.readAll(), &error).object();
        // Parsing broken JSON yields an empty object, so the parser's own error is checked first;
        // otherwise a failure would show up merely as missing values.
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(root.value("analysis").toString(), QStringLiteral("Sample"));
        QCOMPARE(root.value("counts").toObject().value("rows").toInt(), 4);
        QCOMPARE(root.value("counts").toObject().value("errors").toInt(), 2);
        const QJsonArray rows = root.value("rows").toArray();
        QCOMPARE(rows.size(), 4);
        // ObjectIDs are written as JSON strings. toString() gives an empty text for a JSON number,
        // so a change of type would fail here.
        QCOMPARE(rows[0].toObject().value("ObjectID").toString(), QStringLiteral("9"));
        QCOMPARE(rows[3].toObject().value("Name").toString(), QStringLiteral("alpha 2"));

        QVERIFY(ToQ(h.dlg->LogText())
                    .contains(QStringLiteral("  Export findings to ") + csvPath +
                              QStringLiteral(" successfully\r\n")));
    }

    void columnsWidenAndABorderDoubleClickFitsTheContent() {
        WindowHarness h;
        CReportListView* list = h.Window()->ResultList();
        h.dlg->ResetResultList();
        h.dlg->SetResultColumns({{"Status", 1, 20}, {"Name", 1, 20}});
        h.dlg->AddResultRow("Ok", {"a name much wider than a twentieth of the list"});
        QCoreApplication::processEvents();
        QHeaderView* header = list->horizontalHeader();
        QCOMPARE(header->sectionResizeMode(1), QHeaderView::Interactive);
        // The column starts at a twentieth of the list, too narrow for the name, so fitting it has
        // to make it wider.
        const int before = header->sectionSize(1);
        // A double-click on the right border of the section fits the column.
        const int border = header->sectionViewportPosition(1) + header->sectionSize(1) - 1;
        QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, QPoint(border, header->height() / 2));
        QVERIFY(header->sectionSize(1) > before);
        // The fitted width is the wider of the content and the header text, so neither is cut off.
        // sizeHintForColumn is public in QAbstractItemView but protected in QTableView, which is
        // why the call goes through the base class.
        QCOMPARE(header->sectionSize(1), qMax(static_cast<QAbstractItemView*>(list)->sizeHintForColumn(1),
                                              header->sectionSizeHint(1)));
    }

    void helpTopicOpensTheGuideInTheProgramsOwnWindow() {
        WindowHarness h;
        h.Window()->CommandAction(cmd::kHelpTopic)->trigger();
        CHelpWindow* help = h.view.HelpWindow();
        QVERIFY(help != nullptr);
        QVERIFY(help->isVisible());
        // Without a parent the help is a top-level window of its own and does not have to stay in
        // front of the main window.
        QVERIFY(help->parentWidget() == nullptr);
        // The guide is expected beside the running program, here the test binary, so help.html has
        // to be in that directory when the test runs.
        const QUrl guide =
            QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/help.html"));
        QCOMPARE(help->Browser()->source(), guide);
        QCOMPARE(help->windowTitle(), QStringLiteral("Kestrane Help"));
        QCOMPARE(help->BackAction()->text(), QStringLiteral("Back"));
        QCOMPARE(help->ForwardAction()->text(), QStringLiteral("Forward"));
        QCOMPARE(help->HomeAction()->text(), QStringLiteral("Home"));
        QVERIFY(help->Browser()->toPlainText().contains(QStringLiteral("Restoring missing categories")));
        // Opening the guide must leave no earlier page in the history for Back to return to.
        QVERIFY(!help->BackAction()->isEnabled());

        // A click on a link of the contents follows it; Back and Forward go through the history.
        QTextCursor link = help->Browser()->document()->find(QStringLiteral("Restoring missing categories"));
        QVERIFY(!link.isNull());
        QVERIFY(link.charFormat().isAnchor());
        // Moving three characters into the found text drops the selection and puts the cursor well
        // inside the link, so that the click cannot land just outside its edge.
        link.setPosition(link.selectionStart() + 3);
        // Setting the cursor also scrolls it into view. The rectangle read next is in viewport
        // coordinates and would otherwise lie outside the area that can be clicked.
        help->Browser()->setTextCursor(link);
        const QPoint at = help->Browser()->cursorRect(link).center();
        QTest::mouseClick(help->Browser()->viewport(), Qt::LeftButton, {}, at);
        // The link leads to a place within the same page, so what changes in the address is the
        // part after the "#".
        QTRY_COMPARE(help->Browser()->source().fragment(), QStringLiteral("filters"));
        QVERIFY(help->BackAction()->isEnabled());
        help->BackAction()->trigger();
        // Going back has to restore the address without the "#filters" part, as the comparison
        // takes in the whole address.
        QCOMPARE(help->Browser()->source(), guide);
        QVERIFY(help->ForwardAction()->isEnabled());
        help->ForwardAction()->trigger();
        QCOMPARE(help->Browser()->source().fragment(), QStringLiteral("filters"));

        // Help Topic again raises the same window at the guide's start.
        h.Window()->CommandAction(cmd::kHelpTopic)->trigger();
        // The same pointer shows that the existing window is used again and no second one is
        // created.
        QCOMPARE(h.view.HelpWindow(), help);
        QCOMPARE(help->Browser()->source(), guide);
        // The help window does not keep the program alive.
        QVERIFY(!help->testAttribute(Qt::WA_QuitOnClose));
    }

    void helpTopicWithoutTheFileShowsNothing() {
        // A view by itself is enough here: without a help file no window is made, so the pointer
        // stays null.
        CQtKestraneView view;
        view.OpenHelp(QDir::temp().filePath(QStringLiteral("no-such-dir/help.html")).toStdString());
        QVERIFY(view.HelpWindow() == nullptr);
    }

    void logPaneShowsTheLogScrolledToTheNewestLine() {
        WindowHarness h;
        for (int i = 0; i < 60; ++i) QVERIFY(h.dlg->WriteLog("line " + std::to_string(i)));
        QPlainTextEdit* log = h.Window()->LogPane();
        QCOMPARE(log->toPlainText(), ToPaneText(h.dlg->LogText()));
        // Sixty lines have to be more than the pane can show. If nothing could be scrolled, the
        // position and the maximum would both be 0 and the next check would pass without proving
        // anything.
        QVERIFY(log->verticalScrollBar()->maximum() > 0);
        QCOMPARE(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
        // The document's character count includes its closing paragraph mark, so the last place a
        // cursor can stand is one less: an empty document counts 1 and its cursor is at 0.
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
        // The pane does not show the script's bytes as they are, so the expected text is converted
        // in the same way before the comparison.
        QCOMPARE(pane->toPlainText(), ToPaneText(script));
        // Unedited: exactly the bytes pushed.
        QCOMPARE(h.view.PullScriptPane(), script);

        // Typed by a person: the pane's lines come back with CR LF.
        pane->setFocus();
        // The cursor is put at the end so that the typed line follows the script; typed elsewhere,
        // it would split a statement.
        pane->moveCursor(QTextCursor::End);
        QTest::keyClick(pane, Qt::Key_Return);
        QTest::keyClicks(pane, "select 1;");
        QCOMPARE(h.view.PullScriptPane(), script + "\r\nselect 1;");

        // A log line leaves the edit in the pane.
        const std::string edited = script + "\r\nselect 1;";
        // Writing a log line pushes the panes. The script has not changed in the core since the
        // last push, so the text in the pane must not be overwritten, or the typed statement would
        // be lost.
        QVERIFY(h.dlg->WriteLog("something happened"));
        QCOMPARE(h.view.PullScriptPane(), edited);
        QVERIFY(h.Window()->LogPane()->toPlainText().endsWith(QStringLiteral("something happened\n")));

        // Save Script writes exactly what the pane shows, and the pane keeps it.
        const QString path = h.temp.filePath(QStringLiteral("edited.sql"));
        h.prompts.seam.fileNames = {path};
        QTest::mouseClick(h.Window()->SaveScriptButton(), Qt::LeftButton);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll().toStdString(), edited);
        QCOMPARE(pane->toPlainText(), ToPaneText(edited));
        QVERIFY(h.prompts.seam.warnings.isEmpty());

        // A new script from the program (an analysis) replaces the edit.
        h.dlg->SetRepairScript("select 2;");
        // The new script reaches the pane with the push that a log line makes; this time the
        // core's script has changed, so it wins over the edit.
        QVERIFY(h.dlg->WriteLog("analysis finished"));
        QCOMPARE(h.view.PullScriptPane(), std::string("select 2;"));
        QCOMPARE(pane->toPlainText(), QStringLiteral("select 2;"));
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
            // QIcon has no comparison of its own, so the cache keys are compared. That works as
            // long as IconFor hands out copies of one icon for an id, since copies share the key.
            return model->index(row, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey();
        };
        QCOMPARE(iconKey(1), IconFor(IconId::Error).cacheKey());
        // Both "--" and "Ok" get the globe; of the three statuses here, Error alone has an icon of
        // its own.
        QCOMPARE(iconKey(0), IconFor(IconId::Globe).cacheKey());
        QCOMPARE(iconKey(2), IconFor(IconId::Globe).cacheKey());

        const int base = list->ClientWidth();
        QCOMPARE(list->horizontalHeader()->sectionSize(0), base / 4);
        // The share is multiplied before it is divided, and whole pixels are cut off: a client
        // width of 401 gives columns of 100 and 300.
        QCOMPARE(list->horizontalHeader()->sectionSize(1), base * 3 / 4);
        QVERIFY(list->horizontalHeader()->sectionsMovable());
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        QVERIFY(list->showGrid());

        list->selectionModel()->select(model->index(2, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        list->selectionModel()->select(model->index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Row 2 was selected before row 0, yet the core is told the rows in ascending order.
        QCOMPARE(h.view.SelectedResultRows(), (std::vector<int>{0, 2}));
        // Rows added since (not yet drawn) shift the rows the core is told.
        h.dlg->AddResultRow("Ok", {"fourth"});
        // The model still shows three rows because no events ran, but the core already has the new
        // row on top as row 0. The selected rows 0 and 2 are therefore reported as 1 and 3;
        // reported unshifted, they would make the core act on the wrong rows.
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
        // The cell's rectangle is known once the added row has reached the widget, which is why
        // events are processed first.
        const QRect cell = list->visualRect(list->model()->index(0, 1));
        // A person's double-click begins with a press that selects the row, and the core acts on
        // the selected rows.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        // The comparison covers the whole list of warnings, so a message shown twice would fail as
        // well.
        QCOMPARE(h.prompts.seam.warnings,
                 QStringList{QStringLiteral("Sorry, currently don't support Protocol Filter analyze.")});
    }

    void modalThingsGoThroughTheSeam() {
        WindowHarness h;
        h.view.ShowMessage("Please connect database firstly!");
        QCOMPARE(h.prompts.seam.warnings, QStringList{QStringLiteral("Please connect database firstly!")});

        // The answers are used up in order: the first question gets Yes and the second No.
        h.prompts.seam.answers = {true, false};
        QVERIFY(h.view.AskYesNo("Are you sure?"));
        QVERIFY(!h.view.AskYesNo("Are you sure?"));
        QVERIFY(!h.view.AskYesNo("Are you sure?"));  // no answer left: No
        QVERIFY(!h.view.AskYesNoDefaultNo("Replace it?"));
        QCOMPARE(h.prompts.seam.questions.size(), 4);
        // A question that defaults to No counts among the four questions and is recorded here a
        // second time, so the test can tell the two kinds apart.
        QCOMPARE(h.prompts.seam.defaultNoQuestions, QStringList{QStringLiteral("Replace it?")});
        h.view.ShowMessageWithDetail("It failed", "Dalvane: the reason");
        QCOMPARE(h.prompts.seam.warnings.back(), QStringLiteral("It failed"));
        QCOMPARE(h.prompts.seam.warningDetails.back(), QStringLiteral("Dalvane: the reason"));

        // About: the About box is shown modally and OK closes it.
        QString aboutCaption;
        QStringList aboutText;
        QString okText;
        // The texts are copied out inside the callback, while the dialog still exists; the checks
        // after the command work on these copies.
        h.prompts.seam.onDialog = [&](QDialog& dialog) {
            auto* about = qobject_cast<CAboutDialog*>(&dialog);
            QVERIFY(about != nullptr);
            aboutCaption = about->windowTitle();
            for (QLabel* label : about->findChildren<QLabel*>())
                if (!label->text().isEmpty()) aboutText << label->text();
            okText = about->OkButton()->text();
            QTest::mouseClick(about->OkButton(), Qt::LeftButton);
            QVERIFY(!about->isVisible());
        };
        h.Window()->CommandAction(cmd::kAbout)->trigger();
        QCOMPARE(aboutCaption, QStringLiteral("About Kestrane"));
        QCOMPARE(aboutText,
                 (QStringList{QStringLiteral("Kestrane, Version ") + QString::fromLatin1(kVersion),
                              QStringLiteral("Checks and repairs the reference bookkeeping of the policy "
                                             "database.")}));
        QCOMPARE(okText, QStringLiteral("OK"));
    }

    // The boxes themselves, without the seam: a question whose safe answer is
    // No has No as its default button, and a warning carries its detail.
    void realBoxesDefaultToNoAndCarryTheDetail() {
        // Without the seam the real message boxes open and wait for an answer, so something inside
        // the test has to press their buttons.
        CPrompts::InstallSeam(nullptr);
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QString detail;
        // Question does not return until its box is closed, so the code that answers it is queued
        // beforehand; the zero timer then fires in the box's own event loop. The locals it
        // captures by reference outlive it, because the call returns after the click.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || box->defaultButton() == nullptr) return;
            defaultButton = box->standardButton(box->defaultButton());
            box->defaultButton()->click();  // what Enter does
        });
        const bool answer = CPrompts::Question(nullptr, QStringLiteral("Replace it?"), CPrompts::kDefaultNo);
        QVERIFY(!answer);
        QCOMPARE(defaultButton, QMessageBox::No);

        // The warning blocks in the same way, so its answer is queued before the call too. The
        // detail is read before the click, while the box is still open.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            detail = box->detailedText();
            box->button(QMessageBox::Ok)->click();
        });
        CPrompts::Warning(nullptr, QStringLiteral("It failed"), QStringLiteral("Dalvane: the reason"));
        QCOMPARE(detail, QStringLiteral("Dalvane: the reason"));
    }

    void saveDialogAddsTheDefaultExtensionAndAsksBeforeOverwriting() {
        WindowHarness h;
        FileDialogOptions options;
        options.filters = {{"Sql Files (*.sql)", "*.sql"}, {"All Files (*.*)", "*.*"}};
        options.defaultExtension = "sql";
        options.confirmOverwrite = true;
        // The pattern "*.*" is turned into "*" for Qt, where "*.*" would ask for a dot in the
        // name.
        QCOMPARE(CPrompts::NameFilters(options), (QStringList{"Sql Files (*.sql)", "All Files (*)"}));

        const QString typed = h.temp.filePath(QStringLiteral("fix"));
        h.prompts.seam.fileNames = {typed, h.temp.filePath(QStringLiteral("fix.txt"))};
        QCOMPARE(h.view.AskSaveFile(options), std::optional<std::string>(FromQ(typed + ".sql")));
        // A typed name that already has an extension keeps it: "fix" became "fix.sql", but
        // "fix.txt" does not become "fix.txt.sql".
        QCOMPARE(h.view.AskSaveFile(options), std::optional<std::string>(FromQ(typed + ".txt")));
        QCOMPARE(h.view.AskSaveFile(options), std::nullopt);  // cancelled

        // An existing file: replaced only after Yes.
        QFile existing(typed + ".sql");
        // Opening the file for writing creates it empty; that it exists is what the question
        // depends on.
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        h.prompts.seam.fileNames = {typed, typed};
        h.prompts.seam.answers = {false, true};
        QCOMPARE(h.view.AskSaveFile(options), std::nullopt);
        QCOMPARE(h.view.AskSaveFile(options), std::optional<std::string>(FromQ(typed + ".sql")));
        // The question names the file as it will be written, "fix.sql", though "fix" was typed, so
        // the extension is added before the check. There are two questions in all: the two saves
        // further up asked nothing, as no such file existed then.
        QCOMPARE(h.prompts.seam.questions,
                 QStringList(2, QStringLiteral("fix.sql already exists.\nDo you want to replace it?")));
    }

    void connectCommandShowsTheConnectionDialog() {
        WindowHarness h;
        QString caption;
        bool cancelled = false;
        h.prompts.seam.onDialog = [&](QDialog& dialog) {
            caption = dialog.windowTitle();
            auto* connect = qobject_cast<CQtConnectDialog*>(&dialog);
            QVERIFY(connect != nullptr);
            QTest::mouseClick(connect->CancelButton(), Qt::LeftButton);
            // This is read in the callback, since the dialog may be gone once the command returns.
            cancelled = connect->Logic().CancelPressed();
        };
        h.Window()->CommandAction(cmd::kConnect)->trigger();
        QCOMPARE(caption, QStringLiteral("Connect to Database"));
        QVERIFY(cancelled);
        // A cancelled dialog is an outcome of its own, and it leaves the core disconnected with
        // the first status pane unchanged.
        QCOMPARE(h.dlg->LastConnectOutcome(), ConnectOutcome::Cancelled);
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
        // Two calls switched the cursor on, so one call to switch it off must leave it in place.
        // Otherwise an inner step that ends would take the wait cursor away from the work around
        // it.
        QVERIFY(QApplication::overrideCursor() != nullptr);
        h.view.SetWaitCursor(false);
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void installPathComesFromTheSystemSetting() {
        QTemporaryDir dir;
        // The redirect applies to QSettings objects created after it, so it comes before the first
        // read. It points to an empty directory, so the test neither depends on the machine's real
        // setting nor changes it.
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir.path());
        CQtKestraneView view;
        QCOMPARE(view.ReadInstallPath(), std::nullopt);
        {
            // The inner block destroys the settings object, which writes the value to disk before
            // the view reads it.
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

    void escapeCancelsARunInProgress() {
        WindowHarness h;
        h.Window()->resize(h.Window()->width() + 300, h.Window()->height() + 300);
        db::Connection connection = ConnectToCluster();
        QVERIFY2(connection.Ok(), connection.ErrorMessage().c_str());
        h.dlg->AttachConnection(std::move(connection), ConnectionType::LocalHost, "Connected to LocalHost");
        // A run whose statement sleeps until it is cancelled on the server;
        // it tells its total first, as the analyses do, so that the bar shows.
        const analyses::AnalysisInfo info{"Sleeper", {"Status"}, {"Status"}};
        bool sawCancel = false;
        // RunAnalysis returns when the run is over, so Escape has to come from a timer that fires
        // while it is still going. This depends on the run letting the window handle events as the
        // statement waits.
        QTimer::singleShot(100, h.Window(), [&] {
            // Both widgets are looked at before the key is pressed, because they are hidden again
            // once the run ends.
            sawCancel = h.Window()->CancelButton()->isVisible() && h.Window()->ProgressBar()->isVisible();
            QTest::keyClick(h.Window(), Qt::Key_Escape);
        });
        const analyses::RunEnd end = h.dlg->RunAnalysis(info, [](analyses::AnalysisContext& context) {
            // The total is reported before the statement that blocks; reported afterwards, it
            // would come too late for the bar to be seen during the wait.
            context.Sink().Progress(0, 1);
            (void)context.Db().Query(db::Sql("select pg_sleep(30)"));
            return context.Finish();
        });
        QVERIFY(sawCancel);
        // The end must be the cancellation and not a completed run, which is what 30 seconds of
        // sleep without the Escape key would lead to.
        QCOMPARE(end, analyses::RunEnd::Cancelled);
        QVERIFY(!h.Window()->CancelButton()->isVisible());
    }
};

// This supplies a main function that creates the QApplication the widgets need and runs the slots.
// The class with Q_OBJECT is defined in a source file and not in a header, so the code moc
// generates for it has to be included below, after the class.
QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
