#include "app/qt/KestraneWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "app/KestraneDlg.h"
#include "app/Resource.h"
#include "app/qt/ExplanationPane.h"
#include "app/qt/FindBar.h"
#include "app/qt/FindingMenu.h"
#include "app/qt/FontSize.h"
#include "app/qt/QtText.h"
#include "app/qt/ReportListView.h"
#include "app/qt/StatusIcons.h"
#include "app/qt/StatusPane.h"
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
          {cmd::kConnectionInfo, texts::kMenuConnectionInfo, false},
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
        {texts::kMenuView, {{cmd::kDeepCheck, texts::kMenuDeepCheck, true}}},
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
         {{cmd::kHelpTopic, texts::kMenuHelpTopic, false, "F1"}, {cmd::kAbout, texts::kMenuAbout, false}}},
    };
    return table;
}

// Status bar: the widths of the first three panes at the starting size, in
// pixels (their right edges at 300, 500 and 700); the last one takes the rest.
constexpr std::array<int, 3> kPaneWidths = {300, 200, 200};
// What a screen reader calls the four panes.
constexpr std::array<const char*, 4> kStatusPaneNames = {texts::kNameStatusConnection, texts::kNameStatusMode,
                                                         texts::kNameStatusFilter,
                                                         texts::kNameStatusActivity};
// The splitter's share of the list, the script pane and the log at the start,
// in dialog units of the window's height.
constexpr std::array<int, 3> kPaneHeights = {210, 66, 53};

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
    BuildStatusBar();
    BuildShortcuts();
    connect(this, &CKestraneWindow::StateChanged, this, &CKestraneWindow::UpdateScriptButtons);
    connect(this, &CKestraneWindow::StateChanged, this, &CKestraneWindow::UpdateListHint);
    // A menu open while the state changes (a run ends) shows the new state.
    connect(this, &CKestraneWindow::StateChanged, this, [this] {
        for (QMenu* menu : m_menus) {
            if (menu->isVisible()) ApplyMenuRules(menu);
        }
    });
    FitMinimumSizeToScreen();
    resize(StartSize());
    UpdateScriptButtons();
    UpdateListHint();
}

QSize CKestraneWindow::StartSize() const {
    const QSize client = DialogUnitSize(font(), 579, 359);
    QSize size(client.width(), client.height() + menuBar()->sizeHint().height());
    if (const QScreen* shown = screen()) size = size.boundedTo(shown->availableSize() - FrameRoom());
    return size.expandedTo(minimumSize());
}

QSize CKestraneWindow::FrameRoom() const {
    const QSize framed = frameGeometry().size();
    if (isVisible() && framed != size()) return framed - size();
    // Not framed yet: a title bar and a thin border, as most window managers draw them.
    const int border = 2 * style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
    return {border, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + border};
}

void CKestraneWindow::FitMinimumSizeToScreen() {
    QSize needed = minimumSizeHint();
    if (const QScreen* shown = screen()) needed = needed.boundedTo(shown->availableSize() - FrameRoom());
    setMinimumSize(needed);
}

void CKestraneWindow::FitFrameToScreen() {
    const QScreen* shown = screen();
    if (shown == nullptr || isMaximized() || isFullScreen()) return;
    const QRect available = shown->availableGeometry();
    if (available.contains(frameGeometry())) return;
    const QSize room = FrameRoom();
    resize(size().boundedTo(available.size() - room).expandedTo(minimumSize()));
    QRect framed = frameGeometry();
    framed.moveLeft(qBound(available.left(), framed.left(),
                           qMax(available.left(), available.right() - framed.width() + 1)));
    framed.moveTop(qBound(available.top(), framed.top(),
                          qMax(available.top(), available.bottom() - framed.height() + 1)));
    move(framed.topLeft());
}

void CKestraneWindow::DistributePaneHeights() {
    auto* top = qobject_cast<QSplitter*>(m_splitter->widget(0));
    QWidget* script = m_splitter->widget(1);
    QWidget* log = m_splitter->widget(2);
    if (top == nullptr || script == nullptr || log == nullptr) return;
    const int handles = 2 * m_splitter->handleWidth();
    const int total = m_splitter->height() - handles;
    if (total <= 0) return;
    // The template's shares of the height.
    int sum = 0;
    for (const int height : kPaneHeights) sum += height;
    int topHeight = total * kPaneHeights[0] / sum;
    int scriptHeight = total * kPaneHeights[1] / sum;
    // Eight rows of the list under its header, and the explanation's smallest height.
    const int rowsHeight = m_resultList->horizontalHeader()->sizeHint().height() +
                           8 * m_resultList->verticalHeader()->defaultSectionSize() +
                           m_resultList->horizontalScrollBar()->sizeHint().height() +
                           2 * m_resultList->frameWidth();
    QWidget* explanation = top->widget(1);
    const int explanationHeight = explanation != nullptr ? explanation->minimumSizeHint().height() : 0;
    const int wanted = rowsHeight + top->handleWidth() + explanationHeight;
    const int scriptLeast = script->minimumSizeHint().height();
    const int logLeast = log->minimumSizeHint().height();
    if (topHeight < wanted) {
        // The script and the log yield to the list, down to their smallest height.
        topHeight = qMax(topHeight, qMin(wanted, total - scriptLeast - logLeast));
        scriptHeight =
            qMax(scriptLeast, (total - topHeight) * kPaneHeights[1] / (kPaneHeights[1] + kPaneHeights[2]));
    }
    const int logHeight = qMax(logLeast, total - topHeight - scriptHeight);
    m_splitter->setSizes({topHeight, scriptHeight, logHeight});
    if (topHeight < wanted) {
        // No room for the explanation beside eight rows: it starts closed, to be dragged open.
        top->setSizes({topHeight, 0});
    } else {
        const int listHeight = qMax(rowsHeight, (topHeight - top->handleWidth()) * 3 / 4);
        top->setSizes({listHeight, topHeight - top->handleWidth() - listHeight});
    }
}

void CKestraneWindow::showEvent(QShowEvent* event) {
    FitMinimumSizeToScreen();
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        // The frame is known and the layouts have placed the panes once the window is shown.
        QTimer::singleShot(0, this, [this] {
            FitFrameToScreen();
            DistributePaneHeights();
        });
    }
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
        // The rules are applied as the menu opens; while it is closed its items
        // stay enabled, so that a shortcut reaches the core, which applies the
        // rule again as it dispatches the command (and drops a disabled one).
        menu->setToolTipsVisible(true);
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { ApplyMenuRules(menu); });
        connect(menu, &QMenu::aboutToHide, this, [menu] {
            for (QAction* action : menu->actions()) action->setEnabled(true);
        });
        m_menus.append(menu);
    }
}

void CKestraneWindow::BuildControls() {
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    const int gap = style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing);
    layout->setContentsMargins(0, qMax(gap, 2), 0, 0);

    // The list, the script pane and the log, one above the other: the list
    // takes what the window grows by, and the user may move the borders.
    m_splitter = new QSplitter(Qt::Vertical, client);
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter);

    m_resultList = new CReportListView(m_dlg.ResultList(), m_splitter);
    m_resultList->setAccessibleName(ToQ(texts::kNameResultList));
    // Enter opens the selected rows as a double-click does (a health check's
    // analysis, a filter set's restore).
    const auto open = [this] {
        m_dlg.OnResultListDoubleClick();
        AfterEvent();
    };
    connect(m_resultList, &QAbstractItemView::doubleClicked, this, open);
    connect(m_resultList, &CReportListView::RowsOpened, this, open);
    m_resultList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_resultList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        ShowFindingMenu(m_resultList, at, m_dlg.IsCommandEnabled(cmd::kAcceptFinding),
                        [this] { RunCommand(cmd::kAcceptFinding); });
    });

    // Above the list, hidden until Ctrl+F: the find bar.
    m_findBar = new CFindBar(*m_resultList, client);
    m_findBar->AddShortcutsTo(this);
    layout->insertWidget(0, m_findBar);

    // Below the list, in a splitter of its own, the explanation of its selected row.
    m_splitter->addWidget(CExplanationPane::SplitBelow(m_resultList, m_dlg, m_splitter));

    // Above the script pane: its label, then (while a run goes on) the
    // progress bar and Cancel, then Preview Repair..., Repair and Save Script.
    auto* scriptBox = new QWidget(m_splitter);
    auto* scriptLayout = new QVBoxLayout(scriptBox);
    scriptLayout->setContentsMargins(0, 0, 0, 0);
    auto* buttonRow = new QHBoxLayout;
    auto* scriptLabel = new QLabel(ToQ(texts::kScriptLabel), scriptBox);
    buttonRow->addWidget(scriptLabel);
    buttonRow->addStretch(1);
    m_progress = new QProgressBar(scriptBox);
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(ToQ(texts::kNameProgress));
    m_progress->setMaximumWidth(fontMetrics().averageCharWidth() * 24);
    m_progress->hide();
    m_cancel = new QPushButton(ToQ(texts::kCancelButton), scriptBox);
    m_cancel->setAutoDefault(false);
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_dlg.CancelAnalysis(); });
    m_previewRepair = new QPushButton(ToQ(texts::kPreviewRepairButton), scriptBox);
    m_repair = new QPushButton(ToQ(texts::kRepairButton), scriptBox);
    m_saveScript = new QPushButton(ToQ(texts::kSaveScriptButton), scriptBox);
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_progress, m_cancel, m_previewRepair, m_repair, m_saveScript}) {
        buttonRow->addWidget(control);
    }
    for (QPushButton* button : {m_previewRepair, m_repair, m_saveScript}) button->setAutoDefault(false);
    connect(m_repair, &QPushButton::clicked, this, [this] {
        m_dlg.OnRepair();
        AfterEvent();
    });
    connect(m_previewRepair, &QPushButton::clicked, this, [this] {
        m_dlg.OnPreviewRepair();
        AfterEvent();
    });
    connect(m_saveScript, &QPushButton::clicked, this, [this] {
        m_dlg.OnSaveScript();
        AfterEvent();
    });
    scriptLayout->addLayout(buttonRow);
    m_scriptPane = new QPlainTextEdit(scriptBox);
    m_scriptPane->setAccessibleName(ToQ(texts::kNameScriptPane));
    scriptLabel->setBuddy(m_scriptPane);
    scriptLayout->addWidget(m_scriptPane);
    m_splitter->addWidget(scriptBox);

    auto* logBox = new QWidget(m_splitter);
    auto* logLayout = new QVBoxLayout(logBox);
    logLayout->setContentsMargins(0, 0, 0, 0);
    auto* logLabel = new QLabel(ToQ(texts::kLogLabel), logBox);
    logLayout->addWidget(logLabel);
    m_logPane = new QPlainTextEdit(logBox);
    m_logPane->setReadOnly(true);
    m_logPane->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_logPane->setFocusPolicy(Qt::StrongFocus);
    m_logPane->setAccessibleName(ToQ(texts::kNameLogPane));
    logLabel->setBuddy(m_logPane);
    logLayout->addWidget(m_logPane);
    m_splitter->addWidget(logBox);

    for (QPlainTextEdit* pane : {m_scriptPane, m_logPane}) {
        // Tab goes on to the next control (Ctrl+Tab too); a script needs no tab characters.
        pane->setTabChangesFocus(true);
        // Lines are not wrapped; the pane scrolls sideways with the caret.
        pane->setLineWrapMode(QPlainTextEdit::NoWrap);
        pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Two lines at least, whatever the screen.
        pane->setMinimumHeight(pane->fontMetrics().lineSpacing() * 2 + 2 * pane->frameWidth() + 4);
    }
    m_resultList->setMinimumHeight(m_resultList->fontMetrics().lineSpacing() * 4);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setStretchFactor(2, 0);
    QList<int> heights;
    for (const int height : kPaneHeights) heights.append(DialogUnitSize(font(), 0, height).height());
    m_splitter->setSizes(heights);

    // The list's counts stand at the right end of the menu bar, above the list.
    // The menu bar lays its corner out only when it is resized, so the pane is
    // as wide as the longest counts from the start, its text to the right.
    m_countsPane = new QLabel(menuBar());
    m_countsPane->setContentsMargins(8, 0, 8, 0);
    m_countsPane->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_countsPane->setAccessibleName(ToQ(texts::kNameListCounts));
    m_countsPane->setMinimumWidth(
        m_countsPane->fontMetrics().horizontalAdvance(QStringLiteral("10,000,000 rows, 10,000,000 errors")) +
        16);
    menuBar()->setCornerWidget(m_countsPane, Qt::TopRightCorner);

    setCentralWidget(client);
}

void CKestraneWindow::BuildStatusBar() {
    // Four sunken panes: connection, view mode, filter, activity. The last
    // one takes the rest of the window's width.
    for (std::size_t i = 0; i < m_statusPanes.size(); ++i) {
        const int width = i < kPaneWidths.size() ? kPaneWidths[i] : 0;
        m_statusPanes[i] = new CStatusPane(width, statusBar());
        m_statusPanes[i]->setObjectName(QStringLiteral("statusPane%1").arg(i));
        m_statusPanes[i]->setAccessibleName(ToQ(kStatusPaneNames[i]));
        statusBar()->addPermanentWidget(m_statusPanes[i], i + 1 < m_statusPanes.size() ? 0 : 1);
    }
    statusBar()->installEventFilter(this);
}

bool CKestraneWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == statusBar() && event->type() == QEvent::Resize) FitStatusPanes();
    return QMainWindow::eventFilter(watched, event);
}

void CKestraneWindow::FitStatusPanes() {
    // The first three panes are 300, 200 and 200 pixels wide while the bar
    // has 1000 pixels or more; on a narrower bar all four share it in the
    // same proportions, so the activity pane keeps room for its text.
    constexpr int kRoomForAll = 1000;
    const int width = statusBar()->width();
    for (std::size_t i = 0; i < kPaneWidths.size(); ++i) {
        const int preferred = width >= kRoomForAll ? kPaneWidths[i] : kPaneWidths[i] * width / kRoomForAll;
        m_statusPanes[i]->SetPreferredWidth(preferred);
    }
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
    // F8 and Shift+F8 go to the next and the previous Error row of the list.
    auto* nextError = new QAction(this);
    nextError->setShortcut(QKeySequence(Qt::Key_F8));
    addAction(nextError);
    connect(nextError, &QAction::triggered, this, [this] { m_resultList->GoToErrorRow(true); });
    auto* previousError = new QAction(this);
    previousError->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F8));
    addAction(previousError);
    connect(previousError, &QAction::triggered, this, [this] { m_resultList->GoToErrorRow(false); });
    // Ctrl+Tab and Ctrl+Shift+Tab go to the next and the previous control from
    // anywhere, the list and the editors included.
    auto* nextControl = new QAction(this);
    nextControl->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab));
    addAction(nextControl);
    connect(nextControl, &QAction::triggered, this, [this] { focusNextChild(); });
    auto* previousControl = new QAction(this);
    previousControl->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)});
    addAction(previousControl);
    connect(previousControl, &QAction::triggered, this, [this] { focusPreviousChild(); });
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
        if (id == cmd::kDatabaseBackup || id == cmd::kDatabaseRestore) {
            // Why the two are disabled on a remote connection.
            const bool remote = m_dlg.IsConnected() && m_dlg.GetSession().Type() != ConnectionType::LocalHost;
            const QString why = remote ? ToQ(texts::kBackupLocalOnly) : QString();
            action->setToolTip(why);
            action->setStatusTip(why);
        }
    }
}

void CKestraneWindow::RunCommand(int id) {
    // The core checks the command's rule again as it dispatches it.
    m_dlg.OnCommand(id);
    AfterEvent();
}

void CKestraneWindow::AfterEvent() {
    m_dlg.RunPostedCommands();
    emit StateChanged();
}

void CKestraneWindow::UpdateListHint() {
    // Only a list that no analysis has given columns says what to do next.
    QString hint;
    if (m_dlg.ResultList().ColumnCount() == 0 && !m_dlg.IsRunning())
        hint = ToQ(m_dlg.IsConnected() ? texts::kHintConnected : texts::kHintNotConnected);
    m_resultList->SetEmptyHint(hint);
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
            emit StateChanged();
        }
        return;
    }
    m_progress->hide();
    m_cancel->hide();
    m_resultList->SetSortingAllowed(true);
    emit StateChanged();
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

void CKestraneWindow::SetStatusTexts(const std::array<std::string, 4>& panes) {
    for (std::size_t i = 0; i < panes.size(); ++i) {
        const QString text = ToQ(panes[i]);
        if (m_statusPanes[i]->text() == text) continue;
        m_statusPanes[i]->setText(text);
        // A screen reader hears which pane it is and its text.
        m_statusPanes[i]->setAccessibleName(ToQ(kStatusPaneNames[i]) + QStringLiteral(": ") + text);
    }
    // Every change of connection, mode or activity passes here.
    emit StateChanged();
}

void CKestraneWindow::SetListCounts(const std::string& text) {
    m_countsPane->setText(ToQ(text));
    // Counts with what changed since the previous run may be longer than the
    // pane: it widens, and the menu bar, told of its corner anew, lays it out.
    const int needed = m_countsPane->sizeHint().width();
    if (needed > m_countsPane->minimumWidth()) {
        m_countsPane->setMinimumWidth(needed);
        menuBar()->setCornerWidget(m_countsPane, Qt::TopRightCorner);
    }
    // A list shown or gone enables or disables Export Findings...
    emit StateChanged();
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
    emit StateChanged();
}

std::string CKestraneWindow::ScriptPaneText() const {
    // An unedited pane holds exactly what was pushed into it.
    if (!m_scriptPane->document()->isModified()) return m_pushedScript;
    return FromPaneText(m_scriptPane->toPlainText());
}

}  // namespace kestrane::qt
