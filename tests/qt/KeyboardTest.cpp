// The window from the keyboard alone: Tab and Shift+Tab walk every control and
// come back, Ctrl+Tab leaves the editors, the result list's keys (Home, End,
// Enter, Shift+F10), F1, mnemonics that do not clash, the dialogs' Enter, and
// a cancelled dialog that leaves the list and an edited script as they were.
#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <map>

#include "QtFixture.h"
#include "app/DelegatedRoleDlg.h"
#include "app/ObjectIDDlg.h"
#include "app/Resource.h"
#include "app/qt/DelegatedRoleDialog.h"
#include "app/qt/ExplanationPane.h"
#include "app/qt/HelpWindow.h"
#include "app/qt/ObjectIdDialog.h"
#include "app/qt/ReportListView.h"
#include "app/qt/StatusPane.h"

using namespace kestrane;
using namespace kestrane::qt;
using namespace kestrane::qt::testing;

namespace {

bool Activate(QWidget* window) {
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Rows of a filter analysis: an error, two Ok rows, a protocol set last.
void FillFilterList(CKestraneDlg& dlg) {
    dlg.ResetResultList();
    dlg.SetResultColumns({{"Status", 1, 3}, {"ObjectID", 1, 3}, {"Type", 1, 3}});
    dlg.AddResultRow("Ok", {"501", "Protocol Filter"});
    dlg.AddResultRow("Ok", {"302", "Category Filter"});
    dlg.AddResultRow("Error", {"301", "Category Filter"});
    dlg.AddResultRow("Ok", {"300", "Category Filter"});
    dlg.SetListContent(kFilterListContent);
    QCoreApplication::processEvents();
}

// The controls the focus visits from `start` with `key` pressed `count` times.
QList<QWidget*> Walk(QWidget* start, Qt::Key key, int count, Qt::KeyboardModifiers modifiers = {}) {
    start->setFocus();
    QList<QWidget*> visited{QApplication::focusWidget()};
    for (int i = 0; i < count; ++i) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        visited.append(QApplication::focusWidget());
    }
    return visited;
}

QString Names(const QList<QWidget*>& widgets) {
    QStringList names;
    for (QWidget* widget : widgets) {
        QString name = widget == nullptr ? QStringLiteral("(none)") : widget->accessibleName();
        if (auto* button = qobject_cast<QPushButton*>(widget)) name = button->text();
        names.append(name.isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : name);
    }
    return names.join(QStringLiteral(" > "));
}

// The letter after the single '&' of `text`, lower case; none for a text without one.
QChar Mnemonic(const QString& text) {
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return {};
}

// Every mnemonic among `texts` is used once.
void VerifyNoClash(const QStringList& texts, const QString& where) {
    std::map<QChar, QString> taken;
    for (const QString& text : texts) {
        const QChar letter = Mnemonic(text);
        if (letter.isNull()) continue;
        const auto [at, inserted] = taken.emplace(letter, text);
        QVERIFY2(inserted, qPrintable(where + QStringLiteral(": \"%1\" and \"%2\" share Alt+%3")
                                                  .arg(at->second, text, QString(letter))));
    }
}

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

  private slots:
    // Tab goes from the list through the explanation pane, the script's
    // buttons and editor and the log back to the list; Shift+Tab the other
    // way; Tab in an editor moves on instead of typing a tab.
    void tabWalksEveryControlAndComesBack() {
        WindowHarness h;
        CKestraneWindow* w = h.Window();
        QVERIFY(Activate(w));
        FillFilterList(*h.dlg);
        auto* pane = w->findChild<CExplanationPane*>();
        QVERIFY(pane != nullptr);
        ExplanationShown shown;
        shown.text = "Category set 301 misses category 12.";
        shown.query = "select 1";
        pane->Show(shown);
        h.dlg->SetRepairScript("select 1;");
        h.dlg->PushPanes();
        emit w->StateChanged();

        const QList<QWidget*> cycle = {w->ResultList(),    pane->CopyButton(),    pane->CopyQueryButton(),
                                       pane->HideButton(), pane->Text(),          w->PreviewRepairButton(),
                                       w->RepairButton(),  w->SaveScriptButton(), w->ScriptPane(),
                                       w->LogPane(),       w->ResultList()};
        const QList<QWidget*> forward = Walk(w->ResultList(), Qt::Key_Tab, int(cycle.size()) - 1);
        QVERIFY2(forward == cycle, qPrintable(Names(forward)));
        QList<QWidget*> backward = cycle;
        std::reverse(backward.begin(), backward.end());
        const QList<QWidget*> back =
            Walk(w->ResultList(), Qt::Key_Backtab, int(cycle.size()) - 1, Qt::ShiftModifier);
        QVERIFY2(back == backward, qPrintable(Names(back)));
        QCOMPARE(w->ScriptPane()->toPlainText(), QStringLiteral("select 1;"));

        // Ctrl+Tab and Ctrl+Shift+Tab leave the list and the editors too.
        for (QWidget* from :
             {static_cast<QWidget*>(w->ResultList()), static_cast<QWidget*>(w->ScriptPane())}) {
            from->setFocus();
            QTest::keyClick(from, Qt::Key_Tab, Qt::ControlModifier);
            QVERIFY2(QApplication::focusWidget() != from, qPrintable(from->accessibleName()));
            from->setFocus();
            QTest::keyClick(from, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
            QVERIFY2(QApplication::focusWidget() != from, qPrintable(from->accessibleName()));
        }
        QCOMPARE(w->ScriptPane()->toPlainText(), QStringLiteral("select 1;"));

        // The explanation pane's buttons answer their mnemonics.
        w->ResultList()->setFocus();
        auto* split = qobject_cast<QSplitter*>(pane->parentWidget());
        QVERIFY(split != nullptr);
        QVERIFY(split->sizes().value(1) > 0);
        QTest::keyClick(w, Qt::Key_I, Qt::AltModifier);
        // A mnemonic presses its button as a short animated click.
        QTRY_COMPARE(split->sizes().value(1), 0);
    }

    // Home and End go to the first and the last row; Enter does what a
    // double-click does; Shift+F10 and the menu key open the row's menu.
    void resultListKeys() {
        WindowHarness h;
        CKestraneWindow* w = h.Window();
        QVERIFY(Activate(w));
        FillFilterList(*h.dlg);
        CReportListView* list = w->ResultList();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(list->currentIndex().row(), 3);
        QCOMPARE(list->SelectedListRows(), std::vector<int>{3});
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(list->currentIndex().row(), 0);
        QCOMPARE(list->SelectedListRows(), std::vector<int>{0});

        // Enter on a protocol set's row: the filter restore's answer, as for a double-click.
        QTest::keyClick(list, Qt::Key_End);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(h.prompts.seam.warnings,
                 QStringList{QStringLiteral("Sorry, currently don't support Protocol Filter analyze.")});
        QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(h.prompts.seam.warnings.size(), 2);

        // The row's menu: Accept Finding..., over the current row.
        for (const auto& [key, modifiers] :
             {std::pair{Qt::Key_F10, Qt::ShiftModifier}, std::pair{Qt::Key_Menu, Qt::NoModifier}}) {
            QStringList items;
            QPoint at;
            QTimer::singleShot(0, this, [&items, &at] {
                QWidget* popup = QApplication::activePopupWidget();
                if (auto* menu = qobject_cast<QMenu*>(popup)) {
                    for (QAction* action : menu->actions()) items.append(action->text());
                    at = menu->pos();
                    menu->close();
                }
            });
            QTest::keyClick(list, key, modifiers);
            QCOMPARE(items, QStringList{QStringLiteral("Accept Finding...")});
            const QRect row = list->visualRect(list->currentIndex());
            QVERIFY(list->viewport()->rect().contains(list->viewport()->mapFromGlobal(at)));
            QVERIFY(qAbs(list->viewport()->mapFromGlobal(at).y() - row.center().y()) <= row.height());
        }
    }

    void f1OpensTheHelp() {
        WindowHarness h;
        CKestraneWindow* w = h.Window();
        QVERIFY(Activate(w));
        QCOMPARE(w->CommandAction(cmd::kHelpTopic)->shortcut(), QKeySequence(Qt::Key_F1));
        QTest::keyClick(w, Qt::Key_F1);
        QVERIFY(h.view.HelpWindow() != nullptr);
        QVERIFY(h.view.HelpWindow()->isVisible());
        h.view.HelpWindow()->close();
    }

    // Each menu's items, and the menu titles with the window's own buttons,
    // have a letter each.
    void mnemonicsDoNotClash() {
        WindowHarness h;
        CKestraneWindow* w = h.Window();
        QStringList windowLevel;
        for (QMenu* menu : w->Menus()) {
            windowLevel.append(menu->title());
            QStringList items;
            for (QAction* action : menu->actions()) items.append(action->text());
            VerifyNoClash(items, menu->title());
        }
        for (QPushButton* button : w->findChildren<QPushButton*>()) windowLevel.append(button->text());
        VerifyNoClash(windowLevel, QStringLiteral("window"));
        auto* pane = w->findChild<CExplanationPane*>();
        for (QPushButton* button : {pane->CopyButton(), pane->CopyQueryButton(), pane->HideButton()})
            QVERIFY2(!Mnemonic(button->text()).isNull(), qPrintable(button->text()));
    }

    // Accept Finding's reason: OK (and Enter) take a reason only, never a blank one.
    void acceptReasonMustNotBeBlank() {
        WindowHarness h;
        QStringList states;
        h.prompts.seam.onDialog = [&states](QDialog& dialog) {
            auto* buttons = dialog.findChild<QDialogButtonBox*>();
            QVERIFY(buttons != nullptr);
            QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
            auto* edit = dialog.findChild<QLineEdit*>();
            QVERIFY(ok != nullptr && edit != nullptr);
            edit->setFocus();
            states.append(ok->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"));
            QTest::keyClicks(edit, QStringLiteral("   "));
            QTest::keyClick(edit, Qt::Key_Return);
            states.append(dialog.isVisible() ? QStringLiteral("open") : QStringLiteral("closed"));
            QTest::keyClicks(edit, QStringLiteral("known"));
            states.append(ok->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"));
            QTest::keyClick(edit, Qt::Key_Return);
        };
        const std::optional<std::string> reason = h.view.AskText("Accept Finding", "Reason:");
        QCOMPARE(states, (QStringList{QStringLiteral("disabled"), QStringLiteral("open"),
                                      QStringLiteral("enabled")}));
        QVERIFY(reason.has_value());
        QCOMPARE(*reason, std::string("   known"));
    }

    // A status text longer than its pane keeps its start and its end, and
    // shows whole as the pane's tooltip.
    void longStatusTextShowsWholeAsTooltip() {
        WindowHarness h;
        CStatusPane* pane = h.Window()->StatusPane(3);
        const QString wait = QStringLiteral(
            "Repair: waiting for a lock on \"References\" held by process 4711 (vxpolicyd) for 12 s");
        h.Window()->SetStatusTexts(
            {"Connected to LocalHost", "Normal Mode", "All entries", wait.toStdString()});
        h.Window()->resize(400, h.Window()->height());
        QCoreApplication::processEvents();
        QCOMPARE(pane->toolTip(), wait);
        h.Window()->SetStatusTexts({"Connected to LocalHost", "Normal Mode", "All entries", "Ok"});
        QCOMPARE(pane->toolTip(), QString());
    }

    // Enter in the object-ID dialog submits the typed ID; on a focused button
    // it presses that button; with an empty edit it does nothing.
    void objectIdDialogEnter_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("focus");  // Tabs from the edit: 0 the edit, 2 Internal Error, 3 Cancel
        QTest::addColumn<int>("chosen");
        QTest::addColumn<bool>("open");
        QTest::newRow("ID typed") << QStringLiteral("7001") << 0 << int(CObjectIDDlg::Choice::Submit)
                                  << false;
        QTest::newRow("edit empty") << QString() << 0 << int(CObjectIDDlg::Choice::None) << true;
        QTest::newRow("on Internal Error")
            << QStringLiteral("7001") << 2 << int(CObjectIDDlg::Choice::InternalError) << false;
        QTest::newRow("on Cancel") << QStringLiteral("7001") << 3 << int(CObjectIDDlg::Choice::Cancel)
                                   << false;
    }

    void objectIdDialogEnter() {
        QFETCH(QString, typed);
        QFETCH(int, focus);
        QFETCH(int, chosen);
        QFETCH(bool, open);
        CObjectIDDlg logic;
        CQtObjectIdDialog window(logic, nullptr);
        logic.Restart();
        logic.OnInitDialog();
        window.Redraw();
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(window.SubmitButton()->isDefault());
        window.IdEdit()->setFocus();
        QTest::keyClicks(window.IdEdit(), typed);
        // Tab goes from the edit to the buttons in their row's order.
        for (int i = 0; i < focus; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        if (focus == 2) QCOMPARE(focused, static_cast<QWidget*>(window.InternalErrorButton()));
        if (focus == 3) QCOMPARE(focused, static_cast<QWidget*>(window.CancelButton()));
        QTest::keyClick(focused, Qt::Key_Return);
        QCOMPARE(int(logic.Chosen()), chosen);
        QCOMPARE(window.isVisible(), open);
        if (chosen == int(CObjectIDDlg::Choice::Submit)) QCOMPARE(logic.IdText(), typed.toStdString());
    }

    // The role list does not trap Tab, the arrow keys choose a role, and
    // Enter in the list presses Analyze.
    void delegatedDialogFromTheKeyboard() {
        WindowHarness h;
        CDelegatedRoleDlg logic(*h.dlg);
        CQtDelegatedRoleDialog window(logic, nullptr);
        logic.Restart();
        window.InitLogic();  // not connected: filled below
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        logic.RoleList().InsertTop({{"20", "/Roles/20", "Beta"}});
        logic.RoleList().InsertTop({{"10", "/Roles/10", "Alpha"}});
        window.RoleList()->Model().FlushPendingRows();
        QVERIFY(window.AnalyzeButton()->isDefault());

        const QList<QWidget*> cycle = {window.RoleList(), window.AnalyzeButton(), window.CancelButton(),
                                       window.RoleList()};
        const QList<QWidget*> walked = Walk(window.RoleList(), Qt::Key_Tab, 3);
        QVERIFY2(walked == cycle, qPrintable(Names(walked)));

        // Enter before a role is chosen reaches Analyze, which asks for one.
        window.RoleList()->setFocus();
        QTest::keyClick(window.RoleList(), Qt::Key_Return);
        QCOMPARE(h.prompts.seam.warnings, QStringList{QStringLiteral("Please choose a Delegated Role!")});
        QVERIFY(window.isVisible());
        QTest::keyClick(window.RoleList(), Qt::Key_Down);
        QTest::keyClick(window.RoleList(), Qt::Key_Down);
        QCOMPARE(logic.ChosenRoleId(), std::string("20"));
        QTest::keyClick(window.RoleList(), Qt::Key_Escape);
        QVERIFY(logic.Ended());
    }

    // The ObjectID and the Delegated Administrator dialogs, left with Escape
    // after some typing, leave the list, the script pane with its edit, and
    // the last analysis as they were.
    void cancelledDialogsKeepListAndEditedScript() {
        WindowHarness h;
        CKestraneWindow* w = h.Window();
        db::Connection connection = ConnectToCluster();
        QVERIFY2(connection.Ok(), connection.ErrorMessage().c_str());
        h.dlg->AttachConnection(std::move(connection), ConnectionType::LocalHost, "Connected to LocalHost");
        w->CommandAction(cmd::kExpertMode)->trigger();
        QVERIFY(Activate(w));
        FillFilterList(*h.dlg);
        h.dlg->SetLastAnalysisCommand(cmd::kFilters);
        h.dlg->SetRepairScript("insert into \"References\" values (1, 2, 1);\r\n");
        h.dlg->PushPanes();
        w->ScriptPane()->setFocus();
        w->ScriptPane()->moveCursor(QTextCursor::End);
        QTest::keyClicks(w->ScriptPane(), QStringLiteral("-- checked by hand"));
        w->ScriptPane()->insertPlainText(QStringLiteral("\t\u00e9dit"));
        const QString edited = w->ScriptPane()->toPlainText();
        const std::string editedText = w->ScriptPaneText();

        int dialogs = 0;
        h.prompts.seam.onDialog = [&](QDialog& dialog) {
            ++dialogs;
            if (auto* objectId = qobject_cast<CQtObjectIdDialog*>(&dialog)) {
                QTest::keyClicks(objectId->IdEdit(), QStringLiteral("12"));
            }
            QTest::keyClick(&dialog, Qt::Key_Escape);
        };
        for (const int command : {cmd::kObjectId, cmd::kDelegatedAdministrator}) {
            w->CommandAction(command)->trigger();
            QCOMPARE(w->ScriptPane()->toPlainText(), edited);
            QCOMPARE(w->ScriptPaneText(), editedText);
            QCOMPARE(w->ResultList()->model()->rowCount(), 4);
            QCOMPARE(w->ResultList()->model()->index(1, 1).data().toString(), QStringLiteral("301"));
            QCOMPARE(h.dlg->LastAnalysisCommand(), cmd::kFilters);
            QCOMPARE(h.dlg->ListContent(), kFilterListContent);
        }
        QCOMPARE(dialogs, 2);
    }
};

QTEST_MAIN(KeyboardTest)
#include "KeyboardTest.moc"
