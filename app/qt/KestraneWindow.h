// The main window (dialog 102, menu 129): the result list, the script pane
// and the log pane one above the other in a splitter, Repair and Save Script
// above the script pane, a status bar of four panes, and the list's counts
// above its right end, all placed by Qt's layouts so that every font and
// scale factor fits. It draws what the view tells it and forwards menu
// commands, buttons, shortcuts and list double-clicks to CKestraneDlg.
#pragma once

#include <QMainWindow>
#include <array>
#include <map>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;

namespace kestrane {
class CKestraneDlg;
}

namespace kestrane::qt {

class CFindBar;
class CReportListView;
class CStatusPane;

class CKestraneWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit CKestraneWindow(CKestraneDlg& dlg, QWidget* parent = nullptr);

    // ---- Drawing ------------------------------------------------------------
    void SetStatusTexts(const std::array<std::string, 4>& panes);
    // Shows the repair script and the log text, each scrolled to its newest line.
    void ShowPanes(const std::string& script, const std::string& log);
    // Shows the log text, scrolled to its newest line; the script pane is left as it is.
    void ShowLog(const std::string& log);
    // The script pane's text, edits included, with CR LF line breaks.
    std::string ScriptPaneText() const;
    // Enables Preview Repair..., Repair and Save Script exactly when the repair
    // script is not empty.
    void UpdateScriptButtons();
    // The progress bar and Cancel of a run beside the window; `running` false hides them.
    void ShowProgress(bool running, long long done, long long total);
    // The counts of the result list, at the right end of the menu bar, above the list.
    void SetListCounts(const std::string& text);

    // ---- Controls (tests look at them) --------------------------------------
    CReportListView* ResultList() const { return m_resultList; }
    // Above the list: Ctrl+F opens it.
    CFindBar* FindBar() const { return m_findBar; }
    QPlainTextEdit* ScriptPane() const { return m_scriptPane; }
    QPlainTextEdit* LogPane() const { return m_logPane; }
    QPushButton* RepairButton() const { return m_repair; }
    QPushButton* SaveScriptButton() const { return m_saveScript; }
    QPushButton* PreviewRepairButton() const { return m_previewRepair; }
    CStatusPane* StatusPane(int index) const { return m_statusPanes[static_cast<std::size_t>(index)]; }
    QLabel* CountsPane() const { return m_countsPane; }
    // The list, the script pane and the log, one above the other; a pane may
    // be inserted between them.
    QSplitter* PaneSplitter() const { return m_splitter; }
    QPushButton* CancelButton() const { return m_cancel; }
    QProgressBar* ProgressBar() const { return m_progress; }
    QAction* CommandAction(int id) const;
    QList<QMenu*> Menus() const { return m_menus; }
    // The size the window opens at: 579 by 359 dialog units of its font, no
    // larger than the screen's available area.
    QSize StartSize() const;

  signals:
    // The repair script, a run or the connection changed: the buttons follow.
    void StateChanged();

  protected:
    // Escape cancels a run in progress.
    void keyPressEvent(QKeyEvent* event) override;
    // Closing while a run is in progress cancels it; the window closes when it has ended.
    void closeEvent(QCloseEvent* event) override;
    // The minimum size follows the screen the window is on.
    void showEvent(QShowEvent* event) override;
    // The status panes share a narrow status bar in proportion.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildMenu();
    void BuildControls();
    void BuildStatusBar();
    void FitStatusPanes();
    // Keyboard shortcuts of the buttons and the list (the menu items carry their own).
    void BuildShortcuts();
    // Gives every item of `menu` the enabled and checked state of its rules.
    void ApplyMenuRules(QMenu* menu);
    // Runs a command or button of the core, then the commands it posted.
    void RunCommand(int id);
    void AfterEvent();
    // What the empty result list says: how to connect, or which menu to use.
    void UpdateListHint();
    // Never larger than the screen's available area, never smaller than the layouts need.
    void FitMinimumSizeToScreen();
    // The room the window manager's frame takes around the window (an
    // estimate until the window has been shown in its frame).
    QSize FrameRoom() const;
    // Moves and shrinks the window, frame included, into the screen's available area.
    void FitFrameToScreen();
    // The heights of the list, its explanation, the script and the log at the
    // start: the template's shares where the screen has room; on a small
    // screen the list keeps eight rows, the script and the log their
    // smallest height, and the explanation pane starts closed.
    void DistributePaneHeights();

    CKestraneDlg& m_dlg;
    QList<QMenu*> m_menus;
    std::map<int, QAction*> m_actions;
    QSplitter* m_splitter = nullptr;
    CReportListView* m_resultList = nullptr;
    CFindBar* m_findBar = nullptr;
    QPlainTextEdit* m_scriptPane = nullptr;
    QPlainTextEdit* m_logPane = nullptr;
    QPushButton* m_repair = nullptr;
    QPushButton* m_saveScript = nullptr;
    QPushButton* m_previewRepair = nullptr;
    std::array<CStatusPane*, 4> m_statusPanes{};
    QLabel* m_countsPane = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_closeAfterRun = false;
    bool m_shownOnce = false;
    std::string m_pushedScript;
    std::string m_pushedLog;
};

}  // namespace kestrane::qt
