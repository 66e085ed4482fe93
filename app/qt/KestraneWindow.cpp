#include "app/qt/KestraneWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include "app/KestraneDlg.h"
#include "app/Resource.h"
#include "app/qt/DialogControls.h"
#include "app/qt/QtText.h"
#include "app/qt/ReportListView.h"
#include "app/qt/StatusIcons.h"

namespace kestrane::qt {
namespace {

struct MenuItem {
    int id;  // 0: separator
    const char* text;
    bool checkable;
};

struct MenuSpec {
    const char* title;
    std::vector<MenuItem> items;
};

// Menu 129.
const std::vector<MenuSpec>& MenuTable() {
    static const std::vector<MenuSpec> table = {
        {"&Database",
         {{cmd::kConnect, "&Connect...", false},
          {cmd::kDisconnect, "&Disconnect", false},
          {0, nullptr, false},
          {cmd::kDatabaseBackup, "Database backup", false},
          {cmd::kDatabaseRestore, "Database restore", false},
          {0, nullptr, false},
          {cmd::kExit, "&Exit", false}}},
        {"&Mode",
         {{cmd::kNormalMode, "&Normal Mode", true},
          {cmd::kExpertMode, "&Expert Mode", true},
          {0, nullptr, false},
          {cmd::kAllEntries, "&All Entries", true},
          {cmd::kErrorEntriesOnly, "Error Entries &Only", true},
          {0, nullptr, false},
          {cmd::kExactStatements, "Exact Statements", true}}},
        {"Analy&ze",
         {{cmd::kClients, "&Clients", false},
          {cmd::kFilters, "Category/Protocol &Filters", false},
          {0, nullptr, false},
          {cmd::kObjectId, "&ObjectID", false},
          {cmd::kCategoriesProtocols, "&Category/Protocol", false},
          {cmd::kDelegatedAdministrator, "Delegated &Administrator", false},
          {0, nullptr, false},
          {cmd::kRefresh, "Refresh", false}}},
        {"&Help", {{cmd::kHelpTopic, "Help Topic", false}, {cmd::kAbout, "&About Kestrane...", false}}},
    };
    return table;
}

// Status bar: the right edges of the first three panes, in pixels.
constexpr std::array<int, 3> kPaneRightEdges = {300, 500, 700};
constexpr int kStatusBarHeight = 20;

void ScrollToEnd(QPlainTextEdit* pane) {
    pane->moveCursor(QTextCursor::End);
    pane->ensureCursorVisible();
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
}

}  // namespace

CKestraneWindow::CKestraneWindow(CKestraneDlg& dlg, QWidget* parent) : QMainWindow(parent), m_dlg(dlg) {
    setWindowTitle(QString::fromLatin1(kProgramName));
    setWindowIcon(IconFor(IconId::Application));
    // A system menu and a minimise box; no maximise box, not resizable.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    BuildMenu();
    BuildControls();
    adjustSize();
    setFixedSize(sizeHint());
}

void CKestraneWindow::BuildMenu() {
    for (const MenuSpec& spec : MenuTable()) {
        QMenu* menu = menuBar()->addMenu(QString::fromLatin1(spec.title));
        for (const MenuItem& item : spec.items) {
            if (item.id == 0) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromLatin1(item.text));
            action->setData(item.id);
            action->setCheckable(item.checkable);
            m_actions[item.id] = action;
            connect(action, &QAction::triggered, this, [this, id = item.id] { RunCommand(id); });
        }
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { ApplyMenuRules(menu); });
        m_menus.append(menu);
    }
}

void CKestraneWindow::BuildControls() {
    auto* client = new QWidget(this);
    const CDialogUnits u(font());
    const int width = u.X(579);
    const int height = u.Y(359);
    client->setFixedSize(width, height);

    m_resultList = new CReportListView(m_dlg.ResultList(), client);
    m_resultList->setGeometry(u.Rect(0, 7, 579, 210));
    connect(m_resultList, &QAbstractItemView::doubleClicked, this, [this] {
        m_dlg.OnResultListDoubleClick();
        AfterEvent();
    });

    PlaceLabel(client, u, QStringLiteral("Script statement(s):"), 3, 223, 64, 8);
    m_repair = PlaceButton(client, u, QStringLiteral("Re&pair"), 426, 221, 60, 12);
    m_saveScript = PlaceButton(client, u, QStringLiteral("&Save Script..."), 508, 221, 60, 12);
    connect(m_repair, &QPushButton::clicked, this, [this] {
        m_dlg.OnRepair();
        AfterEvent();
    });
    connect(m_saveScript, &QPushButton::clicked, this, [this] {
        m_dlg.OnSaveScript();
        AfterEvent();
    });

    m_scriptPane = new QPlainTextEdit(client);
    m_scriptPane->setGeometry(u.Rect(0, 236, 579, 53));
    PlaceLabel(client, u, QStringLiteral("Log"), 4, 292, 12, 8);
    m_logPane = new QPlainTextEdit(client);
    m_logPane->setReadOnly(true);
    m_logPane->setGeometry(u.Rect(0, 303, 579, 42));
    for (QPlainTextEdit* pane : {m_scriptPane, m_logPane}) {
        // Lines are not wrapped; the pane scrolls sideways with the caret.
        pane->setLineWrapMode(QPlainTextEdit::NoWrap);
        pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    // Four sunken panes along the bottom edge; the last one reaches the window edge.
    int left = 0;
    for (std::size_t i = 0; i < m_statusPanes.size(); ++i) {
        const int right = i < kPaneRightEdges.size() ? qMin(kPaneRightEdges[i], width) : width;
        auto* pane = new QLabel(client);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pane->setContentsMargins(2, 0, 2, 0);
        pane->setGeometry(left, height - kStatusBarHeight, qMax(0, right - left), kStatusBarHeight);
        m_statusPanes[i] = pane;
        left = right;
    }
    // The progress of a run and its Cancel share the right end of the last
    // pane, whose text then tells the progress in words.
    const QRect last = m_statusPanes.back()->geometry();
    constexpr int kCancelWidth = 64;
    constexpr int kBarWidth = 110;
    m_cancel = new QPushButton(QStringLiteral("Cancel"), client);
    m_cancel->setGeometry(last.right() - kCancelWidth, last.top() + 1, kCancelWidth, last.height() - 2);
    m_progress = new QProgressBar(client);
    m_progress->setTextVisible(false);
    m_progress->setGeometry(m_cancel->x() - kBarWidth - 4, last.top() + 3, kBarWidth, last.height() - 6);
    m_cancel->hide();
    m_progress->hide();
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_dlg.CancelAnalysis(); });

    client->installEventFilter(this);
    setCentralWidget(client);
    UpdateScriptButtons();
}

QAction* CKestraneWindow::CommandAction(int id) const {
    const auto found = m_actions.find(id);
    return found == m_actions.end() ? nullptr : found->second;
}

void CKestraneWindow::ApplyMenuRules(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        const int id = action->data().toInt();
        action->setEnabled(m_dlg.IsCommandEnabled(id));
        if (action->isCheckable()) action->setChecked(m_dlg.IsCommandChecked(id));
    }
}

void CKestraneWindow::RunCommand(int id) {
    // The core checks the command's rule again as it dispatches it.
    m_dlg.OnCommand(id);
    AfterEvent();
}

void CKestraneWindow::AfterEvent() {
    m_dlg.RunPostedCommands();
    UpdateScriptButtons();
}

void CKestraneWindow::UpdateScriptButtons() {
    const bool enabled = m_dlg.AreScriptButtonsEnabled();
    if (m_repair->isEnabled() != enabled) m_repair->setEnabled(enabled);
    if (m_saveScript->isEnabled() != enabled) m_saveScript->setEnabled(enabled);
}

void CKestraneWindow::ShowProgress(bool running, long long done, long long total) {
    if (running) {
        // The bar counts in thousandths, whatever the size of the run.
        m_progress->setRange(0, 1000);
        m_progress->setValue(total > 0 ? static_cast<int>(done * 1000 / total) : 0);
        if (!m_cancel->isVisible()) {
            m_progress->show();
            m_cancel->show();
            UpdateScriptButtons();
        }
        return;
    }
    m_progress->hide();
    m_cancel->hide();
    UpdateScriptButtons();
    if (m_closeAfterRun) {
        m_closeAfterRun = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void CKestraneWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && m_dlg.IsRunning()) {
        m_dlg.CancelAnalysis();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void CKestraneWindow::closeEvent(QCloseEvent* event) {
    if (m_dlg.IsRunning()) {
        m_closeAfterRun = true;
        m_dlg.CancelAnalysis();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void CKestraneWindow::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    UpdateScriptButtons();
}

bool CKestraneWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == centralWidget() && event->type() == QEvent::Paint) UpdateScriptButtons();
    return QMainWindow::eventFilter(watched, event);
}

void CKestraneWindow::SetStatusTexts(const std::array<std::string, 4>& panes) {
    for (std::size_t i = 0; i < panes.size(); ++i) m_statusPanes[i]->setText(ToQ(panes[i]));
}

void CKestraneWindow::ShowPanes(const std::string& script, const std::string& log) {
    if (m_scriptPane->document()->isModified() || script != m_pushedScript) {
        m_scriptPane->setPlainText(ToPaneText(script));
        m_pushedScript = script;
        m_scriptPane->document()->setModified(false);
        ScrollToEnd(m_scriptPane);
    }
    if (log != m_pushedLog) {
        if (log.size() > m_pushedLog.size() && log.compare(0, m_pushedLog.size(), m_pushedLog) == 0) {
            // The log only grows: append the new lines.
            QTextCursor end(m_logPane->document());
            end.movePosition(QTextCursor::End);
            end.insertText(ToPaneText(log.substr(m_pushedLog.size())));
        } else {
            m_logPane->setPlainText(ToPaneText(log));
        }
        m_pushedLog = log;
        ScrollToEnd(m_logPane);
    }
    UpdateScriptButtons();
}

std::string CKestraneWindow::ScriptPaneText() const {
    // An unedited pane holds exactly what was pushed into it.
    if (!m_scriptPane->document()->isModified()) return m_pushedScript;
    return FromPaneText(m_scriptPane->toPlainText());
}

}  // namespace kestrane::qt
