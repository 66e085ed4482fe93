// What the main window's logic needs from the screen. The Qt window, the
// headless command line front end and the tests each provide one.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/Progress.h"

namespace kestrane {

class CConnectIDDlg;
class CObjectIDDlg;
class CDelegatedRoleDlg;
class CCatProFilterDlg;
class CRepairPreviewDlg;

struct FileDialogOptions {
    // Choices as (label, pattern) pairs, e.g. ("Sql Files (*.sql)", "*.sql"); empty for none.
    std::vector<std::pair<std::string, std::string>> filters;
    // Added to a name typed without an extension; empty for none.
    std::string defaultExtension;
    // Ask before an existing file is overwritten (save dialogs).
    bool confirmOverwrite = false;
    // The file name a save dialog offers at first; empty for none.
    std::string suggestedName;
};

// What the details pane under the result list shows for the selected row:
// the row's explanation (one line for an "Ok" row), and the read-only query
// that "Copy Query" copies. Both empty: nothing is selected.
struct ExplanationShown {
    std::string text;
    std::string query;
    bool operator==(const ExplanationShown&) const = default;
};

class IKestraneView {
  public:
    virtual ~IKestraneView() = default;

    // The four panes of the status bar.
    virtual void SetStatusPanes(const std::array<std::string, 4>& panes) = 0;
    // Shows the repair script in the script pane and the log text in the log
    // pane, with the log pane scrolled to its newest line.
    virtual void PushPanes(const std::string& script, const std::string& log) = 0;
    // The script pane's current text, edits included.
    virtual std::string PullScriptPane() = 0;
    // Shows the log text in the log pane, scrolled to its newest line; the
    // script pane keeps its text, edits included.
    virtual void PushLogPane(const std::string& log) = 0;

    // Width in pixels of the result list's client area.
    virtual int ResultListClientWidth() = 0;
    // Selected rows of the result list, counted from the top, in list order.
    virtual std::vector<int> SelectedResultRows() = 0;
    // Every row of the result list in the order the view shows it (a view
    // may sort what it shows), each counted from the top of the list itself;
    // empty for a view that shows the list in its own order.
    virtual std::vector<int> ShownResultRows() = 0;
    // Selects these rows of the result list (counted from the top), the first
    // of them current and scrolled into view; a view without a selection ignores it.
    virtual void SelectResultRows(const std::vector<int>& /*rows*/) {}
    // The counts beside the result list ("12 rows, 3 errors"); empty hides them.
    virtual void ShowListCounts(const std::string& text) = 0;
    // The details pane under the result list; a view without one ignores it.
    virtual void ShowExplanation(const ExplanationShown& /*shown*/) {}

    // A modal message box with an OK button, a warning icon and the program's name as caption.
    virtual void ShowMessage(const std::string& text) = 0;
    // ShowMessage with a second text: the detail of what went wrong (the
    // failing tool's own words), shown with the message but apart from it.
    virtual void ShowMessageWithDetail(const std::string& text, const std::string& detail) = 0;
    // A message box like ShowMessage that tells of a success: the information
    // icon instead of the warning; a non-empty `detail` is its detailed text.
    virtual void ShowSuccess(const std::string& text, const std::string& detail = {}) = 0;
    // A failure caused by a statement: the message box with the server's own
    // message as its detailed text (kestrane-cli prints it as "server: ...").
    virtual void ShowServerFailure(const std::string& text, const std::string& serverMessage) = 0;
    // A modal question with Yes and No; true for Yes.
    virtual bool AskYesNo(const std::string& text) = 0;
    // AskYesNo for a question whose safe answer is No: No is the default
    // button, and a front end that cannot ask answers No.
    virtual bool AskYesNoDefaultNo(const std::string& text) = 0;
    // File dialogs: the chosen full path, or nothing when cancelled.
    virtual std::optional<std::string> AskSaveFile(const FileDialogOptions& options) = 0;
    virtual std::optional<std::string> AskOpenFile(const FileDialogOptions& options) = 0;
    // Asks for one line of text (why a finding is accepted); nothing when the
    // user cancelled. A view without such a prompt answers nothing.
    virtual std::optional<std::string> AskText(const std::string& caption, const std::string& label) {
        (void)caption;
        (void)label;
        return std::nullopt;
    }
    virtual void SetWaitCursor(bool on) = 0;

    // Keeps the window alive while an analysis runs on another thread: calls
    // `poll` on this thread every few tens of milliseconds, painting and
    // taking input in between, until `poll` returns true.
    virtual void WaitBeside(const std::function<bool()>& poll) = 0;
    // Called on the run's worker thread when findings or progress arrived or
    // the run ended: a view whose WaitBeside can be woken polls at once. Safe
    // to call from any thread; does nothing by default.
    virtual void WakeWaiter() {}
    // The progress of the run in progress ("Clients: 12,345 of 100,000", done
    // of total objects) with a way to cancel it; `running` false hides it.
    // A `total` of kProgressWithoutEnd: a run whose end cannot be foreseen
    // (the save/restore tool); the bar shows that it is busy.
    virtual void ShowProgress(bool running, const std::string& text, long long done, long long total) = 0;

    // Modal dialogs: each shows the dialog, forwards its events to the logic
    // and returns when the logic has ended it or the user closed it.
    virtual void RunConnectDialog(CConnectIDDlg& dialog) = 0;
    virtual void RunObjectIDDialog(CObjectIDDlg& dialog) = 0;
    virtual void RunDelegatedRoleDialog(CDelegatedRoleDlg& dialog) = 0;
    virtual void RunCatProFilterDialog(CCatProFilterDlg& dialog) = 0;
    // The preview of a repair: returns when the logic's dialog has ended
    // (Commit, Roll Back, the time limit) or the user closed it (Roll Back).
    virtual void RunRepairPreviewDialog(CRepairPreviewDlg& dialog) = 0;
    virtual void ShowAbout() = 0;

    // Opens a help file with the desktop's viewer; silent when it cannot.
    virtual void OpenHelp(const std::string& path) = 0;
    // Ends the main window's modal run.
    virtual void EndMainWindow() = 0;

    // The product's installation directory from the machine-wide setting, or
    // nothing when the setting is missing.
    virtual std::optional<std::string> ReadInstallPath() = 0;
};

}  // namespace kestrane
