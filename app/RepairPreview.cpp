// Preview Repair...: the script pane's text runs inside a transaction that
// stays open while the last analysis runs again on the same session; the
// findings before and after are compared, and the administrator commits that
// very transaction or rolls it back.
#include <chrono>
#include <cstdio>
#include <unordered_set>

#include "analyses/CategoryProtocolAnalysis.h"
#include "analyses/ClientAnalysis.h"
#include "analyses/FindingComparison.h"
#include "app/KestraneDlg.h"
#include "app/ScriptCheck.h"
#include "filters/FilterAnalysis.h"

namespace kestrane {
namespace {

// The analyses whose findings a preview can compare: those of the main list,
// whose rows are named by ObjectID and Type.
struct PreviewableAnalysis {
    int command;
    const analyses::AnalysisInfo* info;
    analyses::RunEnd (*run)(analyses::AnalysisContext&);
};

const PreviewableAnalysis* FindPreviewable(int command) {
    static const PreviewableAnalysis kAnalyses[] = {
        {cmd::kClients, &analyses::kClientsInfo, &analyses::AnalyzeClients},
        {cmd::kCategoriesProtocols, &analyses::kCategoriesProtocolsInfo,
         &analyses::AnalyzeCategoriesProtocols},
        {cmd::kFilters, &analyses::kFiltersInfo, &analyses::AnalyzeFilterSets},
    };
    for (const auto& analysis : kAnalyses) {
        if (analysis.command == command) return &analysis;
    }
    return nullptr;
}

// Whatever ends the preview, the window's session leaves it idle: a
// transaction still open when the command returns is rolled back.
class OpenTransactionGuard {
  public:
    explicit OpenTransactionGuard(db::Connection& db) : m_db(db) {}
    ~OpenTransactionGuard() {
        if (m_db.Ok()) m_db.RollBackOpenTransaction();
    }
    OpenTransactionGuard(const OpenTransactionGuard&) = delete;
    OpenTransactionGuard& operator=(const OpenTransactionGuard&) = delete;

  private:
    db::Connection& m_db;
};

}  // namespace

std::string CRepairPreviewDlg::CountdownText(std::chrono::seconds left) {
    const long long seconds = left.count() < 0 ? 0 : left.count();
    char text[64];
    std::snprintf(text, sizeof text, "Rolls back by itself in %lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

void CKestraneDlg::OnPreviewRepair() {
    (void)PreviewRepair([this](CRepairPreviewDlg& dialog) { m_view.RunRepairPreviewDialog(dialog); });
}

RepairPreviewOutcome CKestraneDlg::PreviewRepair(const std::function<void(CRepairPreviewDlg&)>& decide) {
    if (!CheckConnection()) return RepairPreviewOutcome::NotConnected;
    PullPanes();
    // The same checks as Repair, before anything is sent.
    const ScriptCheck check = CheckScript(m_repairScript, Db().BackslashEscapesInStrings());
    if (check.nulOffset == std::string_view::npos && check.statements == 0) {
        m_view.ShowMessage("No need to fix DB!");
        return RepairPreviewOutcome::NothingToFix;
    }
    if (check.nulOffset != std::string_view::npos || !check.transactionCommand.empty()) {
        m_view.ShowMessage(ScriptRefusalText(check, "Preview Repair"));
        return RepairPreviewOutcome::Refused;
    }
    // The findings before the script are those of the last completed run, Ok
    // rows included whatever the filter shows.
    const PreviewableAnalysis* analysis =
        m_lastFindingsCommand == m_lastAnalysisCommand ? FindPreviewable(m_lastFindingsCommand) : nullptr;
    if (analysis == nullptr) {
        m_view.ShowMessage(
            "Preview Repair compares the findings of Clients, Category/Protocol or Filters before and after "
            "the script: run one of them to the end first.");
        return RepairPreviewOutcome::NoAnalysis;
    }

    const std::string script = m_repairScript;
    OpenTransactionGuard guard(Db());
    db::Connection::ScriptRun run = Db().BeginWithScript(script);
    if (Db().Transaction() != db::TransactionState::InTransaction) {
        // Reported as Repair reports a failed script; the pane keeps the text.
        run.result.Release();
        if (!WriteLog("Fix DB:\r\n" + script + "Failed")) return RepairPreviewOutcome::Failed;
        m_view.ShowMessage("Fix DB Failed!");
        (void)CheckConnectionLost();
        return RepairPreviewOutcome::Failed;
    }
    run.result.Release();

    // The same analysis, mode and session: it sees the script's uncommitted
    // rows. Its findings go to a list of their own; the window's list and
    // script stay as they are.
    std::vector<analyses::Finding> after;
    const analyses::RunEnd end =
        RunAnalysis(*analysis->info, analysis->run,
                    [&after](analyses::Finding finding) { after.push_back(std::move(finding)); });
    // A statement that failed inside the transaction aborted it: every later
    // one failed too, and the findings would lie.
    const bool aborted = Db().Transaction() == db::TransactionState::InFailedTransaction;
    if (end != analyses::RunEnd::Complete || aborted) {
        if (end == analyses::RunEnd::ConnectionLost || Db().Lost()) {
            OnConnectionLost();
            return RepairPreviewOutcome::AnalysisStopped;
        }
        Db().RollBackOpenTransaction();
        if (CheckConnectionLost()) return RepairPreviewOutcome::AnalysisStopped;
        UpdateStatusBar(m_lastStatusText, "");
        (void)WriteLog("Fix DB preview rolled back");
        m_view.ShowMessage(
            end == analyses::RunEnd::Cancelled
                ? "The preview was cancelled and rolled back: nothing of the script took effect."
                : "The analysis could not run to its end inside the transaction, so the preview "
                  "was rolled back: nothing of the script took effect.");
        return RepairPreviewOutcome::AnalysisStopped;
    }
    UpdateStatusBar(m_lastStatusText, "Analyze finished!");

    std::string newScript;
    std::unordered_set<std::string> inserts;
    for (const analyses::Finding& finding : after) {
        for (const auto& [source, destination] : finding.inserts) {
            const std::string statement = ReferenceInsert(source, destination);
            if (!statement.empty() && inserts.insert(statement).second) newScript += statement;
        }
    }
    if (newScript.size() >= 2) newScript.resize(newScript.size() - 2);
    std::vector<std::string> titles;
    for (const auto& column : m_resultList.Columns()) titles.push_back(column.title);

    CRepairPreviewDlg dialog(analyses::CompareFindings(m_lastFindings, after), std::move(titles), newScript,
                             m_previewTimeLimit);
    const auto shown = std::chrono::steady_clock::now();
    decide(dialog);
    if (!dialog.Ended()) dialog.OnRollBack();
    // A Commit after the time limit (a window that could not paint its
    // countdown) is a roll back all the same: the promise was the limit.
    if (dialog.Chosen() == CRepairPreviewDlg::Choice::Commit &&
        std::chrono::steady_clock::now() - shown >= m_previewTimeLimit) {
        dialog.OnTimeout();
    }

    if (dialog.Chosen() == CRepairPreviewDlg::Choice::RollBack || dialog.TimedOut()) {
        Db().RollBackOpenTransaction();
        if (CheckConnectionLost()) return RepairPreviewOutcome::RolledBack;
        (void)WriteLog("Fix DB preview rolled back");
        if (dialog.TimedOut()) {
            m_view.ShowMessage(
                "The preview stayed open past its time limit and was rolled back: nothing of the "
                "script took effect.");
            return RepairPreviewOutcome::TimedOut;
        }
        return RepairPreviewOutcome::RolledBack;
    }

    std::string why;
    if (!Db().CommitOpenTransaction(why)) {
        if (!WriteLog("Fix DB:\r\n" + script + "Failed")) return RepairPreviewOutcome::CommitFailed;
        m_view.ShowMessage("Fix DB Failed!");
        (void)CheckConnectionLost();
        return RepairPreviewOutcome::CommitFailed;
    }
    // The list and the script of the re-run take the place of the old ones,
    // as a Refresh after Repair would leave them.
    EmptyRepairScript();
    m_resultList.DeleteAllRows();
    m_resultList.RemoveAllIcons();
    m_rowCounter = 0;
    m_lastFindings.clear();
    for (analyses::Finding& finding : after) {
        ApplyFinding(finding);
        m_lastFindings.push_back(std::move(finding));
    }
    TrimRepairScriptEnd();
    if (!WriteLog("Fix DB:\r\n" + script + "Successfully")) return RepairPreviewOutcome::CommittedLogFailed;
    m_view.ShowMessage("Fix DB Successfully!");
    return RepairPreviewOutcome::Committed;
}

}  // namespace kestrane
