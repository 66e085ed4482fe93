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
#include "app/qt/FindingMenu.h"
#include "app/qt/QtText.h"
#include "app/qt/ReportListView.h"
#include "app/qt/StatusIcons.h"
#include "services/Texts.h"

namespace kestrane::qt {
namespace {

struct MenuItem {
    int id;  // 0: separator
    const char* text;
    bool checkable;
    const char* shortcut = nullptr;  // a key sequence in Qt's portable text form
};

struct MenuSpec {
    const char* title;
    std::vector<MenuItem> items;
};

// Menu 129.
const std::vector<MenuSpec>& MenuTable() {
    static const std::vector<MenuSpec> table = {
        {texts::kMenuDatabase,
         {{cmd::kConnect, texts::kMenuConnect, false},
          {cmd::kDisconnect, texts::kMenuDisconnect, false},
          {0, nullptr, false},
          {cmd::kDatabaseBackup, texts::kMenuDatabaseBackup, false},
          {cmd::kDatabaseRestore, texts::kMenuDatabaseRestore, false},
          {0, nullptr, false},
          {cmd::kExportFindings, texts::kMenuExportFindings, false, "Ctrl+E"},
          {cmd::kSaveReport, texts::kSaveReportButton, false},
          {0, nullptr, false},
          {cmd::kExit, texts::kMenuExit, false, "Ctrl+Q"}}},
        {texts::kMenuMode,
         {{cmd::kNormalMode, texts::kMenuNormalMode, true},
          {cmd::kExpertMode, texts::kMenuExpertMode, true},
          {0, nullptr, false},
          {cmd::kAllEntries, texts::kMenuAllEntries, true},
          {cmd::kErrorEntriesOnly, texts::kMenuErrorEntriesOnly, true},
          {0, nullptr, false},
          {cmd::kExactStatements, texts::kMenuExactStatements, true}}},
        {texts::kMenuAnalyze,
         {{cmd::kClients, texts::kMenuClients, false},
          {cmd::kFilters, texts::kMenuFilters, false},
          {cmd::kHealthCheck, texts::kMenuHealthCheck, false},
          {0, nullptr, false},
          {cmd::kObjectId, texts::kMenuObjectId, false},
          {cmd::kCategoriesProtocols, texts::kMenuCategoriesProtocols, false},
          {cmd::kDelegatedAdministrator, texts::kMenuDelegatedAdministrator, false},
          {0, nullptr, false},
          {cmd::kRefresh, texts::kMenuRefresh, false, "F5"}}},
        {texts::kMenuHelp,
         {{cmd::kHelpTopic, texts::kMenuHelpTopic, false}, {cmd::kAbout, texts::kMenuAbout, false}}},
    };
    return table;
}

// Status bar: the right edges of the first three panes, in pixels.
constexpr std::array<int, 3> kPaneRightEdges = {300, 500, 700};
constexpr int kStatusBarHeight = 20;
// The progress bar and Cancel left of Repair: their gaps and the bar's width.
constexpr int kProgressGap = 8;
constexpr int kBarWidth = 160;

void ScrollToEnd(QPlainTextEdit* pane) {
    pane->moveCursor(QTextCursor::End);
    pane->ensureCursorVisible();
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
}

}  // namespace

CKestraneWindow::CKestraneWindow(CKestraneDlg& dlg, QWidget* parent) : QMainWindow(parent), m_dlg(dlg) {
    setWindowTitle(QString::fromLatin1(kProgramName));
    setWindowIcon(IconFor(IconId::Application));
    // A system menu, minimise and maximise boxes; the frame resizes it.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    BuildMenu();
    BuildControls();
    BuildShortcuts();
    // Opens at the template's size, which is also the smallest it gets.
    adjustSize();
    resize(sizeHint());
}

void CKestraneWindow::BuildMenu() {
    for (const MenuSpec& spec : MenuTable()) {
        QMenu* menu = menuBar()->addMenu(ToQ(spec.title));
        for (const MenuItem& item : spec.items) {
            if (item.id == 0) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(ToQ(item.text));
            action->setData(item.id);
            action->setCheckable(item.checkable);
            if (item.shortcut != nullptr)
                action->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut)));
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
    const QSize templateSize(u.X(579), u.Y(359));
    client->setMinimumSize(templateSize);
    m_anchors = std::make_unique<CAnchors>(templateSize);
    CAnchors& anchors = *m_anchors;

    // The list takes every pixel the window grows by; below it everything
    // keeps its height and its distance from the bottom edge.
    m_resultList = new CReportListView(m_dlg.ResultList(), client);
    anchors.Add(m_resultList, u.Rect(0, 7, 579, 210), CAnchors::kGrowX | CAnchors::kGrowY);
    connect(m_resultList, &QAbstractItemView::doubleClicked, this, [this] {
        m_dlg.OnResultListDoubleClick();
        AfterEvent();
    });
    m_resultList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_resultList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        ShowFindingMenu(m_resultList, at, m_dlg.IsCommandEnabled(cmd::kAcceptFinding),
                        [this] { RunCommand(cmd::kAcceptFinding); });
    });

    QLabel* scriptLabel = PlaceLabel(client, u, ToQ(texts::kScriptLabel), 3, 223, 64, 8);
    anchors.Add(scriptLabel, scriptLabel->geometry(), CAnchors::kMoveY);
    m_repair = PlaceButton(client, u, ToQ(texts::kRepairButton), 426, 221, 60, 12);
    m_saveScript = PlaceButton(client, u, ToQ(texts::kSaveScriptButton), 508, 221, 60, 12);
    anchors.Add(m_repair, m_repair->geometry(), CAnchors::kMoveX | CAnchors::kMoveY);
    anchors.Add(m_saveScript, m_saveScript->geometry(), CAnchors::kMoveX | CAnchors::kMoveY);
    connect(m_repair, &QPushButton::clicked, this, [this] {
        m_dlg.OnRepair();
        AfterEvent();
    });
    m_previewRepair = PlaceButton(client, u, ToQ(texts::kPreviewRepairButton), 344, 221, 76, 12);
    connect(m_previewRepair, &QPushButton::clicked, this, [this] {
        m_dlg.OnPreviewRepair();
        AfterEvent();
    });
    connect(m_saveScript, &QPushButton::clicked, this, [this] {
        m_dlg.OnSaveScript();
        AfterEvent();
    });

    m_scriptPane = new QPlainTextEdit(client);
    anchors.Add(m_scriptPane, u.Rect(0, 236, 579, 53), CAnchors::kGrowX | CAnchors::kMoveY);
    QLabel* logLabel = PlaceLabel(client, u, ToQ(texts::kLogLabel), 4, 292, 12, 8);
    anchors.Add(logLabel, logLabel->geometry(), CAnchors::kMoveY);
    m_logPane = new QPlainTextEdit(client);
    m_logPane->setReadOnly(true);
    anchors.Add(m_logPane, u.Rect(0, 303, 579, 42), CAnchors::kGrowX | CAnchors::kMoveY);
    for (QPlainTextEdit* pane : {m_scriptPane, m_logPane}) {
        // Lines are not wrapped; the pane scrolls sideways with the caret.
        pane->setLineWrapMode(QPlainTextEdit::NoWrap);
        pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    // Four sunken panes along the bottom edge (placed by LayOutControls).
    for (QLabel*& pane : m_statusPanes) {
        pane = new QLabel(client);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pane->setContentsMargins(2, 0, 2, 0);
    }
    // The progress bar of a run and its Cancel stand left of the repair buttons, on the
    // row of the script pane's label; the last status pane tells the progress
    // in words (placed by LayOutControls).
    m_cancel = new QPushButton(ToQ(texts::kCancelButton), client);
    m_progress = new QProgressBar(client);
    m_progress->setTextVisible(false);
    m_cancel->hide();
    m_progress->hide();
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_dlg.CancelAnalysis(); });

    // The list's counts stand at the right end of the menu bar, above the list.
    // The menu bar lays its corner out only when it is resized, so the pane is
    // as wide as the longest counts from the start, its text to the right.
    m_countsPane = new QLabel(menuBar());
    m_countsPane->setContentsMargins(8, 0, 8, 0);
    m_countsPane->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_countsPane->setMinimumWidth(
        m_countsPane->fontMetrics().horizontalAdvance(QStringLiteral("10,000,000 rows, 10,000,000 errors")) +
        16);
    menuBar()->setCornerWidget(m_countsPane, Qt::TopRightCorner);

    client->installEventFilter(this);
    setCentralWidget(client);
    LayOutControls();
    UpdateScriptButtons();
}

void CKestraneWindow::BuildShortcuts() {
    // Ctrl+S presses Save Script, and only while the button is enabled; its
    // own access key stays Alt+S.
    auto* saveScript = new QAction(this);
    saveScript->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    addAction(saveScript);
    connect(saveScript, &QAction::triggered, this, [this] {
        if (!m_dlg.AreScriptButtonsEnabled()) return;
        m_dlg.OnSaveScript();
        AfterEvent();
    });
}

void CKestraneWindow::LayOutControls() {
    QWidget* client = centralWidget() != nullptr ? centralWidget() : m_resultList->parentWidget();
    const int width = client->width();
    const int height = client->height();
    m_anchors->Apply(client->size());

    // The first three panes end at fixed edges; the last one reaches the window edge.
    int left = 0;
    for (std::size_t i = 0; i < m_statusPanes.size(); ++i) {
        const int right = i < kPaneRightEdges.size() ? qMin(kPaneRightEdges[i], width) : width;
        m_statusPanes[i]->setGeometry(left, height - kStatusBarHeight, qMax(0, right - left),
                                      kStatusBarHeight);
        left = right;
    }
    // Left of the repair buttons (Preview Repair... is the leftmost).
    const QRect buttons = m_previewRepair->geometry();
    const QRect repair = m_repair->geometry();
    m_cancel->setGeometry(buttons.left() - kProgressGap - repair.width(), repair.top(), repair.width(),
                          repair.height());
    m_progress->setGeometry(m_cancel->x() - kProgressGap - kBarWidth, repair.top() + 2, kBarWidth,
                            repair.height() - 4);
}

QAction* CKestraneWindow::CommandAction(int id) const {
    const auto found = m_actions.find(id);
    return found == m_actions.end() ? nullptr : found->second;
}

void CKestraneWindow::ApplyAllMenuRules() {
    for (QMenu* menu : m_menus) ApplyMenuRules(menu);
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
    ApplyAllMenuRules();
}

void CKestraneWindow::UpdateScriptButtons() {
    const bool enabled = m_dlg.AreScriptButtonsEnabled();
    if (m_repair->isEnabled() != enabled) m_repair->setEnabled(enabled);
    if (m_saveScript->isEnabled() != enabled) m_saveScript->setEnabled(enabled);
    if (m_previewRepair->isEnabled() != enabled) m_previewRepair->setEnabled(enabled);
}

void CKestraneWindow::ShowProgress(bool running, long long done, long long total) {
    if (running) {
        if (total == kProgressWithoutEnd) {
            // A range of nothing: the bar shows that the run is busy.
            m_progress->setRange(0, 0);
        } else {
            // The bar counts in thousandths, whatever the size of the run.
            m_progress->setRange(0, 1000);
            m_progress->setValue(total > 0 ? static_cast<int>(done * 1000 / total) : 0);
        }
        if (!m_cancel->isVisible()) {
            m_progress->show();
            m_cancel->show();
            // The run fills the list: its order is the list's own until the run ends.
            m_resultList->SetSortingAllowed(false);
            UpdateScriptButtons();
            ApplyAllMenuRules();
        }
        return;
    }
    m_progress->hide();
    m_cancel->hide();
    m_resultList->SetSortingAllowed(true);
    UpdateScriptButtons();
    ApplyAllMenuRules();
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
    if (watched == centralWidget() && event->type() == QEvent::Resize) LayOutControls();
    return QMainWindow::eventFilter(watched, event);
}

void CKestraneWindow::SetStatusTexts(const std::array<std::string, 4>& panes) {
    for (std::size_t i = 0; i < panes.size(); ++i) m_statusPanes[i]->setText(ToQ(panes[i]));
    // Every change of connection, mode or activity passes here: the menu
    // items (and so their shortcuts) follow their rules at once.
    ApplyAllMenuRules();
}

void CKestraneWindow::SetListCounts(const std::string& text) {
    m_countsPane->setText(ToQ(text));
    // A list shown or gone enables or disables Export Findings...
    ApplyAllMenuRules();
}

void CKestraneWindow::ShowPanes(const std::string& script, const std::string& log) {
    if (m_scriptPane->document()->isModified() || script != m_pushedScript) {
        m_scriptPane->setPlainText(ToPaneText(script));
        m_pushedScript = script;
        m_scriptPane->document()->setModified(false);
        ScrollToEnd(m_scriptPane);
    }
    ShowLog(log);
}

void CKestraneWindow::ShowLog(const std::string& log) {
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
