// A view without a screen for the tests: it keeps what the main window shows
// as plain data, answers questions and dialogs from scripts, and records every
// message.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/KestraneView.h"

namespace kestrane {

class CScriptedView : public IKestraneView {
  public:
    // ---- What the window showed ---------------------------------------------
    std::array<std::string, 4> statusPanes;
    std::string scriptPane;
    std::string logPane;
    std::vector<std::string> messages;        // every message box text, in order
    std::vector<std::string> successes;       // the messages that told of a success
    std::vector<std::string> serverMessages;  // the server's messages behind failures
    // Every message box shown with a detail text, as (text, detail), in order;
    // its text is in `messages` as well.
    std::vector<std::pair<std::string, std::string>> detailedMessages;
    std::vector<std::string> questions;  // every Yes/No question, in order
    // The questions asked with No as their default, in order (also in `questions`).
    std::vector<std::string> defaultNoQuestions;
    std::vector<std::string> helpOpened;
    int aboutShown = 0;
    bool ended = false;
    int waitCursorDepth = 0;
    std::string listCounts;

    // ---- How it answers -----------------------------------------------------
    int resultListWidth = 1000;
    std::vector<int> selectedResultRows;
    // Every selection the window made in the list, in order.
    std::vector<std::vector<int>> selectionsMade;
    // The order in which the list is shown; empty: the list's own order.
    std::vector<int> shownResultRows;
    // What the details pane under the list was told last.
    ExplanationShown explanation;
    // Yes/No answers in order; when none is left, Yes to AskYesNo and No to
    // AskYesNoDefaultNo.
    std::deque<bool> yesNoAnswers;
    // File dialog answers in order; a dialog with no answer left is cancelled.
    // A save answer without an extension gets the dialog's default extension.
    std::deque<std::optional<std::string>> saveFileAnswers;
    std::deque<std::optional<std::string>> openFileAnswers;
    // Answers of AskText, in order; nothing (cancelled) when they run out.
    std::deque<std::optional<std::string>> textAnswers;
    std::vector<FileDialogOptions> fileDialogsShown;
    // Dialog scripts: called once per showing, after the dialog's set-up; a
    // dialog without a script is closed with its close box.
    std::function<void(CConnectIDDlg&)> connectDialog;
    std::function<void(CObjectIDDlg&)> objectIdDialog;
    std::function<void(CDelegatedRoleDlg&)> delegatedRoleDialog;
    std::function<void(CCatProFilterDlg&)> catProFilterDialog;
    // Without a script the preview dialog is closed, which rolls back.
    std::function<void(CRepairPreviewDlg&)> repairPreviewDialog;
    std::optional<std::string> installPath;
    // Called for every message box, as it is shown.
    std::function<void(const std::string&)> onMessage;
    // Called on the window's thread each time a run beside it is polled
    // (a test cancels a run or ends the connection from here).
    std::function<void()> onPoll;
    // The last progress shown, and whether a run showed it.
    std::string progressText;
    int progressShown = 0;

    // ---- IKestraneView ------------------------------------------------------
    void SetStatusPanes(const std::array<std::string, 4>& panes) override { statusPanes = panes; }
    void PushPanes(const std::string& script, const std::string& log) override {
        scriptPane = script;
        logPane = log;
    }
    std::string PullScriptPane() override { return scriptPane; }
    void PushLogPane(const std::string& log) override { logPane = log; }
    int ResultListClientWidth() override { return resultListWidth; }
    std::vector<int> SelectedResultRows() override { return selectedResultRows; }
    void SelectResultRows(const std::vector<int>& rows) override {
        selectedResultRows = rows;
        selectionsMade.push_back(rows);
    }
    std::vector<int> ShownResultRows() override { return shownResultRows; }
    void ShowListCounts(const std::string& text) override { listCounts = text; }
    void ShowExplanation(const ExplanationShown& shown) override { explanation = shown; }
    void ShowMessage(const std::string& text) override;
    void ShowMessageWithDetail(const std::string& text, const std::string& detail) override;
    void ShowSuccess(const std::string& text, const std::string& detail = {}) override;
    void ShowServerFailure(const std::string& text, const std::string& serverMessage) override;
    bool AskYesNo(const std::string& text) override;
    bool AskYesNoDefaultNo(const std::string& text) override;
    std::optional<std::string> AskSaveFile(const FileDialogOptions& options) override;
    std::optional<std::string> AskOpenFile(const FileDialogOptions& options) override;
    std::optional<std::string> AskText(const std::string& caption, const std::string& label) override;
    void SetWaitCursor(bool on) override { waitCursorDepth += on ? 1 : -1; }
    void WaitBeside(const std::function<bool()>& poll) override;
    void ShowProgress(bool running, const std::string& text, long long done, long long total) override;
    void RunConnectDialog(CConnectIDDlg& dialog) override;
    void RunObjectIDDialog(CObjectIDDlg& dialog) override;
    void RunDelegatedRoleDialog(CDelegatedRoleDlg& dialog) override;
    void RunCatProFilterDialog(CCatProFilterDlg& dialog) override;
    void RunRepairPreviewDialog(CRepairPreviewDlg& dialog) override;
    void ShowAbout() override { ++aboutShown; }
    void OpenHelp(const std::string& path) override { helpOpened.push_back(path); }
    void EndMainWindow() override { ended = true; }
    std::optional<std::string> ReadInstallPath() override { return installPath; }
};

}  // namespace kestrane
