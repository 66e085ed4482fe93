// Analyze > Health Check and Save Report...: the check of every analysis from
// one snapshot, shown as one summary row per analysis, compared with the run
// history of the database, and written out as an HTML page, with or without
// the object names and paths.
#include <ctime>

#include "analyses/CategoryProtocolAnalysis.h"
#include "analyses/ClientAnalysis.h"
#include "app/KestraneDlg.h"
#include "objectid/ObjectIdDiagnostics.h"
#include "services/CheckOutput.h"
#include "services/Fingerprint.h"
#include "services/HealthCheck.h"
#include "services/History.h"
#include "services/Texts.h"
#include "util/WholeFile.h"

namespace kestrane {

void CKestraneDlg::OnHealthCheck() {
    if (!BeginAnalysis(cmd::kHealthCheck, kHealthCheckListContent, kHealthCheckInfo)) return;
    m_checkReport.reset();
    m_listAnalysis = texts::kHealthCheckProgress;
    m_listDatabase = Db().DatabaseName();
    m_listTime = static_cast<long long>(std::time(nullptr));

    Notices notices;
    const CheckResult result = RunHealthCheck(m_session, {}, Watch(texts::kHealthCheckProgress), notices);
    (void)EndWatch(result.end);
    History history;
    if (IsConnected()) (void)history.Open(m_historyPath, notices);
    auto report =
        std::make_unique<CheckReport>(MakeCheckReport(result, history, Db(), RepairScript(), notices));

    // The first analysis on top: the last row added stands at the top.
    for (auto it = report->parts.rbegin(); it != report->parts.rend(); ++it) {
        const ReportPart& part = *it;
        // An analysis that did not run to its end is no evidence of a healthy database.
        AddResultRow(
            part.Unaccepted() > 0 || part.end != analyses::RunEnd::Complete ? "Error" : "Ok",
            {part.key, texts::Grouped(part.checked), texts::Grouped(part.errors), texts::Grouped(part.fresh),
             texts::Grouped(part.accepted), texts::Grouped(static_cast<long long>(part.fixed.size())),
             part.previousTime ? IsoLocalTime(*part.previousTime) : texts::kNoEarlierRun});
    }
    m_checkReport = std::move(report);
    m_listComplete = result.end == analyses::RunEnd::Complete;
    UpdateListCounts();
    switch (result.end) {
        case analyses::RunEnd::Complete:
            UpdateStatusBar(m_lastStatusText, texts::kFinished);
            break;
        case analyses::RunEnd::Cancelled:
            UpdateStatusBar(m_lastStatusText, texts::kCancelled);
            break;
        case analyses::RunEnd::ListFailed:
            UpdateStatusBar(m_lastStatusText, texts::kException);
            break;
        case analyses::RunEnd::StatementsFailed:
            UpdateStatusBar(m_lastStatusText, texts::kIncomplete);
            break;
        case analyses::RunEnd::ConnectionLost:
            ShowConnectionLost(notices);
            return;
    }
    PushPanes();
    ShowNotices(notices);
}

void CKestraneDlg::OpenCheckedAnalysis(const std::string& key) {
    if (key == "clients") {
        PostCommand(cmd::kClients);
    } else if (key == "filters") {
        PostCommand(cmd::kFilters);
    } else if (key == "categories-protocols") {
        // An analysis of expert mode, as the check is: the mode changes
        // without the Refresh a menu choice posts, which would run the check again.
        if (!ExpertMode()) {
            m_session.Options().expert = true;
            UpdateStatusBar(m_lastStatusText, "");
        }
        PostCommand(cmd::kCategoriesProtocols);
    } else if (key == "internal-errors") {
        // As the ObjectID dialog's Internal Error button runs it.
        if (!CheckConnection()) return;
        m_lastAnalysisCommand = cmd::kObjectId;
        m_listContent = 0;
        EmptyRepairScript();
        ResetResultList();
        SetResultColumns(ListColumns(analyses::kObjectIdInfo, false));
        UpdateStatusBar(m_lastStatusText, texts::kAnalyzing);
        const analyses::RunEnd end = RunAnalysis(analyses::kInternalErrorsInfo, analyses::ScanInternalErrors);
        (void)FinishAnalysis(end, texts::kInternalErrorSubject);
    }
    RunPostedCommands();
}

void CKestraneDlg::OnSaveReport() {
    if (m_checkReport == nullptr) return;
    // A report to share outside may leave out the names and paths (and the
    // server's address and the reasons given), as check --redact does.
    const bool redact = m_view.AskYesNoDefaultNo(texts::kRedactReportQuestion);
    FileDialogOptions options;
    options.filters = {{texts::kHtmlFiles, "*.html"}};
    options.defaultExtension = "html";
    options.confirmOverwrite = true;
    const std::optional<std::string> path = m_view.AskSaveFile(options);
    if (!path) return;
    std::string why;
    if (!util::ReplaceWholeFile(*path, WriteCheckHtml(*m_checkReport, redact), why)) {
        m_view.ShowMessage(texts::kSaveReportFailed);
        return;
    }
    (void)WriteLog(texts::SaveReportLog(*path));
}

void CKestraneDlg::OnAcceptFinding() {
    std::vector<int> rows;
    for (const int row : m_view.SelectedResultRows()) {
        if (row >= 0 && row < m_resultList.RowCount() && m_resultList.Cell(row, 0) == "Error")
            rows.push_back(row);
    }
    if (rows.empty()) {
        m_view.ShowMessage(texts::kAcceptNeedsErrorRow);
        return;
    }
    const std::optional<std::string> reason =
        m_view.AskText(texts::kAcceptFindingCaption, texts::kAcceptReasonLabel);
    if (!reason || reason->empty()) return;
    History history;
    Notices notices;
    const bool open = history.Open(m_historyPath, notices);
    ShowNotices(notices);
    if (!open) return;
    const HistoryKey key = IdentifyDatabase(Db());
    std::vector<std::string> titles;
    for (const auto& column : m_resultList.Columns()) titles.push_back(column.title);
    for (const int row : rows) {
        analyses::Finding finding{"Error", {}, {}};
        for (int column = 1; column < m_resultList.ColumnCount(); ++column)
            finding.cells.push_back(m_resultList.Text(row, column));
        const FindingIdentity identity = IdentifyFinding(m_listKey, titles, finding);
        std::string why;
        if (!history.Accept(key,
                            {m_listKey, identity.objectId, identity.type, *reason, identity.verdict,
                             static_cast<long long>(std::time(nullptr))},
                            why)) {
            m_view.ShowMessage(texts::HistoryUnusable(history.Path(), why));
            return;
        }
        if (!WriteLog(texts::AcceptedLog(m_listKey, identity.objectId, *reason))) return;
    }
    // The list shows the accepted rows as such once the analysis has run again.
    PostCommand(cmd::kRefresh);
}

}  // namespace kestrane
