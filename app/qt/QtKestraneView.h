// The Qt front end of the main window's logic: it owns the main window widget,
// draws what CKestraneDlg tells it, and shows message boxes, file dialogs and
// the four modal dialogs through CPrompts, and the help window.
#pragma once

#include <QObject>
#include <atomic>
#include <memory>

#include "app/KestraneView.h"

class QWidget;

namespace kestrane {
class CKestraneDlg;
}

namespace kestrane::qt {

class CHelpWindow;
class CKestraneWindow;

// Lives on the window's thread: a run's worker thread wakes the waiting
// window through it with a queued signal.
class CRunWaker : public QObject {
    Q_OBJECT

  public:
    // Any thread: Woken is emitted on the window's thread, once for every
    // wake that arrives while none is pending.
    void Wake();

  signals:
    void Woken();

  private:
    std::atomic<bool> m_pending{false};
};

class CQtKestraneView : public IKestraneView {
  public:
    CQtKestraneView();
    ~CQtKestraneView() override;

    // Creates the window for `dlg`; the view draws nothing before.
    void Attach(CKestraneDlg& dlg);
    // Destroys the window (and the help window) while `dlg`, whose lists the
    // window shows, still exists; the view draws nothing after.
    void Detach();
    CKestraneWindow* Window() const { return m_window.get(); }
    // The help window, once Help Topic has opened it.
    CHelpWindow* HelpWindow() const { return m_help.get(); }

    void SetStatusPanes(const std::array<std::string, 4>& panes) override;
    void PushPanes(const std::string& script, const std::string& log) override;
    std::string PullScriptPane() override;
    void PushLogPane(const std::string& log) override;
    int ResultListClientWidth() override;
    std::vector<int> SelectedResultRows() override;
    std::vector<int> ShownResultRows() override;
    void SelectResultRows(const std::vector<int>& rows) override;
    void ShowListCounts(const std::string& text) override;
    void ShowExplanation(const ExplanationShown& shown) override;
    void ShowMessage(const std::string& text) override;
    void ShowMessageWithDetail(const std::string& text, const std::string& detail) override;
    void ShowSuccess(const std::string& text, const std::string& detail = {}) override;
    void ShowServerFailure(const std::string& text, const std::string& serverMessage) override;
    bool AskYesNo(const std::string& text) override;
    bool AskYesNoDefaultNo(const std::string& text) override;
    std::optional<std::string> AskSaveFile(const FileDialogOptions& options) override;
    std::optional<std::string> AskOpenFile(const FileDialogOptions& options) override;
    std::optional<std::string> AskText(const std::string& caption, const std::string& label) override;
    void SetWaitCursor(bool on) override;
    void WaitBeside(const std::function<bool()>& poll) override;
    void WakeWaiter() override;
    void ShowProgress(bool running, const std::string& text, long long done, long long total) override;
    void RunConnectDialog(CConnectIDDlg& dialog) override;
    void RunObjectIDDialog(CObjectIDDlg& dialog) override;
    void RunDelegatedRoleDialog(CDelegatedRoleDlg& dialog) override;
    void RunCatProFilterDialog(CCatProFilterDlg& dialog) override;
    void RunRepairPreviewDialog(CRepairPreviewDlg& dialog) override;
    void ShowAbout() override;
    void OpenHelp(const std::string& path) override;
    void EndMainWindow() override;
    std::optional<std::string> ReadInstallPath() override;

  private:
    // The owner of a message box or dialog: the open modal dialog, else the window.
    QWidget* PromptParent() const;

    std::unique_ptr<CKestraneWindow> m_window;
    std::unique_ptr<CHelpWindow> m_help;
    std::string m_pendingCounts;
    std::string m_pendingScript;
    std::string m_pendingLog;
    std::array<std::string, 4> m_pendingPanes;
    int m_waitCursorDepth = 0;
    CRunWaker m_waker;
};

}  // namespace kestrane::qt
