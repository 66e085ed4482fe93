/*
 * Plays both screen and user for the main window: what it shows is stored in public members, and
 * its questions and file dialogs take their replies from queues the test fills beforehand. The
 * message variants all pass through ShowMessage, so the onMessage hook runs once per box whatever
 * its kind. Dialog objects run without a window: they go to the test's script and are then closed
 * if the script left them open.
 */
#include "tests/support/ScriptedView.h"

#include <filesystem>

#include "app/CatProFilterDlg.h"
#include "app/ConnectIDDlg.h"
#include "app/DelegatedRoleDlg.h"
#include "app/KestraneDlg.h"
#include "app/ObjectIDDlg.h"
#include "app/RepairPreviewDlg.h"
#include "services/AnalysisRunner.h"

namespace kestrane {
namespace {

// Takes the oldest answer first. An empty queue gives a value-initialized element: nullopt for the
// optional queues, which callers read as cancelled, and false for yesNoAnswers.
template <typename Answers>
auto NextAnswer(Answers& answers) -> typename Answers::value_type {
    if (answers.empty()) return {};
    auto answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

}  // namespace

void CScriptedView::ShowMessage(const std::string& text) {
    messages.push_back(text);
    if (onMessage) onMessage(text);
}

void CScriptedView::ShowMessageWithDetail(const std::string& text, const std::string& detail) {
    // Recorded before ShowMessage, so an onMessage hook already finds the detail.
    detailedMessages.emplace_back(text, detail);
    ShowMessage(text);
}

void CScriptedView::ShowSuccess(const std::string& text, const std::string& detail) {
    successes.push_back(text);
    if (detail.empty()) {
        ShowMessage(text);
    } else {
        ShowMessageWithDetail(text, detail);
    }
}

void CScriptedView::ShowServerFailure(const std::string& text, const std::string& serverMessage) {
    serverMessages.push_back(serverMessage);
    ShowMessageWithDetail(text, serverMessage);
}

bool CScriptedView::AskYesNo(const std::string& text) {
    questions.push_back(text);
    // Tested here because NextAnswer would turn an empty queue into No. With only false queued,
    // the first call returns false and the second true.
    if (yesNoAnswers.empty()) return true;
    return NextAnswer(yesNoAnswers);
}

// Shares its queue with AskYesNo, so answers must be queued in the order the questions come,
// whichever kind they are.
bool CScriptedView::AskYesNoDefaultNo(const std::string& text) {
    questions.push_back(text);
    defaultNoQuestions.push_back(text);
    return NextAnswer(yesNoAnswers);  // false when none is left
}

std::optional<std::string> CScriptedView::AskSaveFile(const FileDialogOptions& options) {
    fileDialogsShown.push_back(options);
    std::optional<std::string> answer = NextAnswer(saveFileAnswers);
    // Like a save dialog, a name typed without an extension gets the default one.
    if (answer && !options.defaultExtension.empty() && !std::filesystem::path(*answer).has_extension()) {
        *answer += "." + options.defaultExtension;
    }
    return answer;
}

std::optional<std::string> CScriptedView::AskText(const std::string&, const std::string&) {
    return NextAnswer(textAnswers);
}

std::optional<std::string> CScriptedView::AskOpenFile(const FileDialogOptions& options) {
    fileDialogsShown.push_back(options);
    return NextAnswer(openFileAnswers);
}

void CScriptedView::WaitBeside(const std::function<bool()>& poll) {
    // The lambda looks up onPoll at each call, so a hook set or replaced during the run takes
    // effect.
    SleepingWaiter([this] {
        if (onPoll) onPoll();
    })(poll);
}

void CScriptedView::ShowProgress(bool running, const std::string& text, long long, long long) {
    // The call that ends a run changes nothing, so the last text stays readable.
    if (!running) return;
    progressText = text;
    ++progressShown;
}

void CScriptedView::RunConnectDialog(CConnectIDDlg& dialog) {
    dialog.Restart();
    dialog.OnInitDialog();
    if (connectDialog) connectDialog(dialog);
    if (!dialog.Ended()) dialog.OnClose();
}

void CScriptedView::RunObjectIDDialog(CObjectIDDlg& dialog) {
    dialog.Restart();
    dialog.OnInitDialog();
    if (objectIdDialog) objectIdDialog(dialog);
    if (!dialog.Ended()) dialog.OnClose();
}

void CScriptedView::RunDelegatedRoleDialog(CDelegatedRoleDlg& dialog) {
    dialog.Restart();
    // Half the list's width, 500 for the default 1000.
    dialog.OnInitDialog(resultListWidth / 2);
    if (delegatedRoleDialog) delegatedRoleDialog(dialog);
    if (!dialog.Ended()) dialog.OnCancel();
}

// Unlike the other dialogs, this one is neither restarted nor initialized here, so the script gets
// it in the state the caller left it.
void CScriptedView::RunRepairPreviewDialog(CRepairPreviewDlg& dialog) {
    if (repairPreviewDialog) repairPreviewDialog(dialog);
    if (!dialog.Ended()) dialog.OnRollBack();
}

void CScriptedView::RunCatProFilterDialog(CCatProFilterDlg& dialog) {
    dialog.Restart();
    // Multiplies before dividing, as 4 / 5 alone is 0 in integers: 1000 gives 800.
    dialog.OnInitDialog(resultListWidth * 4 / 5);
    if (catProFilterDialog) catProFilterDialog(dialog);
    if (!dialog.Ended()) dialog.OnCancel();
}

}  // namespace kestrane
