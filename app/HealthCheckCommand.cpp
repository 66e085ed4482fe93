// Analyze > Health Check and Save Report...: the check of every analysis from
// one snapshot, shown as one summary row per analysis, compared with the run
// history of the database, and written out as an HTML page.
#include <ctime>

#include "analyses/CategoryProtocolAnalysis.h"
#include "analyses/ClientAnalysis.h"
#include "app/KestraneDlg.h"
#include "objectid/ObjectIdDiagnostics.h"
#include "services/CheckOutput.h"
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
        AddResultRow(
            part.Unaccepted() > 0 ? "Error" : "Ok",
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
    FileDialogOptions options;
    options.filters = {{texts::kHtmlFiles, "*.html"}};
    options.defaultExtension = "html";
    options.confirmOverwrite = true;
    const std::optional<std::string> path = m_view.AskSaveFile(options);
    if (!path) return;
    std::string why;
    if (!util::ReplaceWholeFile(*path, WriteCheckHtml(*m_checkReport, false), why)) {
        m_view.ShowMessage(texts::kSaveReportFailed);
        return;
    }
    (void)WriteLog(texts::SaveReportLog(*path));
}

}  // namespace kestrane
