/*
 * Routes the main window's commands through one table and keeps the result list, status bar and
 * text panes in step with the session. A command enters at OnCommand, must pass its rule in
 * Dispatch, and then runs; commands it posts wait until it has returned. An analysis calls
 * BeginAnalysis to empty the list and set its columns, RunAnalysis to fill it as findings arrive,
 * and FinishAnalysis to show the outcome and record the run. m_listKey links these steps: the
 * reset clears it, the run sets it, and the recording files the run under it.
 */
#include "app/KestraneDlg.h"

#include <ctime>
#include <filesystem>
#include <unordered_set>

#include "app/HelpFile.h"
#include "services/Fingerprint.h"
#include "services/Texts.h"

namespace kestrane {
namespace {

// Commands that neither start a run nor change anything, so they stay
// available while one runs.
bool AvailableWhileRunning(int id) {
    return id == cmd::kHelpTopic || id == cmd::kAbout || id == cmd::kSystemAbout;
}

}  // namespace

// The listener captures this object and ends in calls on the view, so the view must outlive the
// window logic, its destructor included: that one can still write a log line.
CKestraneDlg::CKestraneDlg(IKestraneView& view, std::string logPath)
    : m_view(view), m_session(std::move(logPath)) {
    // Every log line shows in the log pane at once.
    m_session.Log().SetListener([this] { PushPanes(); });
}

CKestraneDlg::~CKestraneDlg() {
    // Without OnInitDialog no start was logged, so no close is logged either. If OnDestroy has
    // already run, m_destroyed makes this second call do nothing.
    if (m_initialised) OnDestroy();
}

void CKestraneDlg::OnInitDialog() {
    m_initialised = true;
    m_objectIdText.clear();
    m_listContent = 0;
    UpdateStatusBar(texts::kDisconnected, "");
    (void)WriteLog(texts::kStartUp);
}

void CKestraneDlg::OnDestroy() {
    if (m_destroyed) return;
    m_destroyed = true;
    (void)WriteLog(texts::kClosed);
}

// ---- Commands ---------------------------------------------------------------

const std::vector<CKestraneDlg::CommandEntry>& CKestraneDlg::CommandTable() {
    using D = CKestraneDlg;
    // The columns are the command ID, its handler, the rule that enables it and the rule that
    // gives it a check mark. A null enabling rule leaves the command available except during a
    // run; a null check rule means it has no check mark. A command without a row here is disabled
    // and does nothing.
    static const std::vector<CommandEntry> table = {
        {cmd::kConnect, &D::OnConnect, &D::RuleNotConnected, nullptr},
        {cmd::kDisconnect, &D::OnDisconnect, &D::RuleConnected, nullptr},
        {cmd::kConnectionInfo, &D::OnConnectionInfo, &D::RuleConnected, nullptr},
        {cmd::kDatabaseBackup, &D::OnDatabaseBackup, &D::RuleLocalConnection, nullptr},
        {cmd::kDatabaseRestore, &D::OnDatabaseRestore, &D::RuleLocalConnection, nullptr},
        {cmd::kExit, &D::OnExit, nullptr, nullptr},
        {cmd::kNormalMode, &D::OnNormalMode, nullptr, &D::RuleNormalMode},
        {cmd::kExpertMode, &D::OnExpertMode, nullptr, &D::RuleExpertMode},
        {cmd::kAllEntries, &D::OnAllEntries, nullptr, &D::RuleAllEntries},
        {cmd::kErrorEntriesOnly, &D::OnErrorEntriesOnly, nullptr, &D::RuleErrorEntriesOnly},
        {cmd::kExactStatements, &D::OnExactStatements, nullptr, &D::RuleExactStatements},
        {cmd::kDeepCheck, &D::OnDeepCheck, nullptr, &D::RuleDeepCheck},
        {cmd::kClients, &D::AnalyzeClients, &D::RuleConnected, nullptr},
        {cmd::kFilters, &D::AnalyzeFilters, &D::RuleConnected, nullptr},
        {cmd::kObjectId, &D::OnObjectID, &D::RuleConnectedExpert, nullptr},
        {cmd::kCategoriesProtocols, &D::AnalyzeCategoriesProtocols, &D::RuleConnectedExpert, nullptr},
        {cmd::kDelegatedAdministrator, &D::OnDelegatedAdministrator, &D::RuleConnectedExpert, nullptr},
        {cmd::kRefresh, &D::OnRefresh, &D::RuleConnected, nullptr},
        {cmd::kHelpTopic, &D::OnHelpTopic, nullptr, nullptr},
        {cmd::kAbout, &D::OnAbout, nullptr, nullptr},
        {cmd::kSystemAbout, &D::OnAbout, nullptr, nullptr},
        {cmd::kExportFindings, &D::OnExportFindings, &D::RuleListShown, nullptr},
        {cmd::kHealthCheck, &D::OnHealthCheck, &D::RuleConnected, nullptr},
        {cmd::kSaveReport, &D::OnSaveReport, &D::RuleReportShown, nullptr},
        {cmd::kAcceptFinding, &D::OnAcceptFinding, &D::RuleFindingsAcceptable, nullptr},
    };
    return table;
}

// The pointer refers to the static table, so it stays valid after the call; an unknown ID gives
// null, which callers must test.
const CKestraneDlg::CommandEntry* CKestraneDlg::FindCommand(int id) {
    for (const auto& entry : CommandTable()) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

bool CKestraneDlg::IsCommandEnabled(int id) const {
    const CommandEntry* entry = FindCommand(id);
    if (entry == nullptr) return false;
    // Tested before the command's own rule, so a run blocks even commands that have no rule, Exit
    // among them.
    if (IsRunning() && !AvailableWhileRunning(id)) return false;
    return entry->enabled == nullptr || (this->*(entry->enabled))();
}

bool CKestraneDlg::IsCommandChecked(int id) const {
    const CommandEntry* entry = FindCommand(id);
    return entry != nullptr && entry->checked != nullptr && (this->*(entry->checked))();
}

void CKestraneDlg::Dispatch(int id) {
    const CommandEntry* entry = FindCommand(id);
    // A command whose rule disables it at dispatch time is dropped silently.
    if (entry == nullptr || !IsCommandEnabled(id)) return;
    // A handler can be interrupted by another command, such as Help during a run. Only the
    // outermost call clears the flag; if the inner one did, posted commands could start while the
    // outer handler is still at work.
    const bool outermost = !m_dispatching;
    m_dispatching = true;
    (this->*(entry->handler))();
    if (outermost) m_dispatching = false;
}

void CKestraneDlg::OnCommand(int id) {
    Dispatch(id);
    RunPostedCommands();
}

void CKestraneDlg::PostCommand(int id) { m_posted.push_back(id); }

void CKestraneDlg::RunPostedCommands() {
    if (m_dispatching) return;  // the outermost command runs them when it returns
    // A dispatched command may post another, and this loop picks that up too. Choosing expert mode
    // after a client analysis posts kRefresh, OnRefresh then posts kClients, and the loop ends
    // once that has run. Taking the ID off the queue before dispatching it keeps it from running
    // twice.
    while (!m_posted.empty()) {
        const int id = m_posted.front();
        m_posted.pop_front();
        Dispatch(id);
    }
}

void CKestraneDlg::OnExit() { m_view.EndMainWindow(); }

// A change of view mode or filter takes effect through a re-run of the last
// analysis; panes 1 and 2 show the new setting at once.
void CKestraneDlg::SetViewOption(bool& option, bool value) {
    option = value;
    // Posting only queues the re-run, so the status bar below is updated first. The option must
    // already be set by then, because the panes are built from the current settings.
    PostCommand(cmd::kRefresh);
    UpdateStatusBar(m_lastStatusText, "");
}

void CKestraneDlg::OnNormalMode() { SetViewOption(m_session.Options().expert, false); }

void CKestraneDlg::OnExpertMode() { SetViewOption(m_session.Options().expert, true); }

void CKestraneDlg::OnAllEntries() { SetViewOption(m_session.Options().allEntries, true); }

void CKestraneDlg::OnErrorEntriesOnly() { SetViewOption(m_session.Options().allEntries, false); }

// A switch: the last analysis runs again from the other source, so the
// administrator sees (and can audit) the statements it sends.
void CKestraneDlg::OnExactStatements() { SetViewOption(m_session.Options().exact, !ExactStatements()); }

// A switch, kept for the session: the last analysis runs again at the other
// depth, and the explanations follow it.
void CKestraneDlg::OnDeepCheck() { SetViewOption(m_session.Options().deep, !DeepCheck()); }

void CKestraneDlg::OnRefresh() {
    // Zero means that no analysis has been started yet. Posting sends the command through its own
    // rule again, so an analysis that the current mode or connection no longer allows is dropped
    // and the list stays as it is.
    if (m_lastAnalysisCommand != 0) PostCommand(m_lastAnalysisCommand);
}

void CKestraneDlg::OnHelpTopic() {
    std::filesystem::path program = m_programPath;
    // With no path set, the running executable is found through Linux's /proc link. If that cannot
    // be read, the command ends without opening anything.
    if (program.empty()) {
        std::error_code error;
        program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) return;
    }
    m_view.OpenHelp(HelpFilePath(program).string());
}

void CKestraneDlg::OnAbout() { m_view.ShowAbout(); }

// ---- Activity log, messages and status bar -------------------------------------

bool CKestraneDlg::WriteLog(const std::string& message) {
    Notices notices;
    const bool written = m_session.WriteLog(message, notices);
    // Shown whether or not the line was written; the return value alone tells the caller if it may
    // go on.
    ShowNotices(notices);
    return written;
}

void CKestraneDlg::ShowNotices(const Notices& notices) {
    for (const Notice& notice : notices) {
        switch (notice.kind) {
            case Notice::Kind::Warning:
                m_view.ShowMessage(notice.text);
                break;
            case Notice::Kind::Success:
                m_view.ShowSuccess(notice.text, notice.detail);
                break;
            case Notice::Kind::Detail:
            case Notice::Kind::FailedStatements:
                m_view.ShowMessageWithDetail(notice.text, notice.detail);
                break;
            case Notice::Kind::ServerFailure:
                m_view.ShowServerFailure(notice.text, notice.detail);
                break;
        }
    }
}

void CKestraneDlg::UpdateStatusBar(const std::string& first, const std::string& fourth) {
    m_panes = {first, ExpertMode() ? texts::kExpertMode : texts::kNormalMode,
               AllEntries() ? texts::kAllEntries : texts::kErrorEntriesOnly, fourth};
    m_view.SetStatusPanes(m_panes);
    // Callers often pass m_lastStatusText itself as `first` to change only the last pane. It is
    // then assigned to itself, which leaves the text intact.
    m_lastStatusText = first;
}

// ---- Result list frame ------------------------------------------------------

void CKestraneDlg::ResetResultList() {
    m_listHistory.reset();
    m_listKey.clear();
    m_resultList.DeleteAllRows();
    m_resultList.DeleteAllColumns();
    m_resultList.RemoveAllIcons();
    // The counter goes back to zero together with the icons, because AddResultRow uses it as the
    // number of icons added before the current one. Resetting one without the other would pair
    // rows with the wrong icons.
    m_rowCounter = 0;
    m_listComplete = false;
    UpdateListCounts();
    m_view.ShowExplanation({});
}

void CKestraneDlg::ClearResultList() {
    m_listHistory.reset();
    m_listKey.clear();
    m_resultList.DeleteAllRows();
    m_resultList.DeleteAllColumns();
    m_listComplete = false;
    UpdateListCounts();
    m_view.ShowExplanation({});
}

std::string CKestraneDlg::ListCountsText() const {
    // No columns means that no list is shown, so there is nothing to count. A list with columns
    // but no rows still gets its counts.
    if (m_resultList.ColumnCount() == 0) return {};
    const int errors = m_resultList.ErrorRowCount();
    std::string counts = texts::ListCounts(m_resultList.RowCount(), errors, m_listComplete && errors == 0);
    // What changed since the previous run of the analysis on this database.
    if (m_listHistory && m_listHistory->previousTime) {
        counts += "; " + texts::ChangesSince(m_listHistory->fresh,
                                             static_cast<long long>(m_listHistory->fixed.size()),
                                             *m_listHistory->previousTime);
    }
    return counts;
}

void CKestraneDlg::UpdateListCounts() { m_view.ShowListCounts(ListCountsText()); }

ListExportInfo CKestraneDlg::ResultListInfo() const {
    // A list time of zero stands for no run so far and is exported as an empty text, not as a date
    // in 1970.
    return {m_listAnalysis, m_listDatabase, m_listTime != 0 ? IsoLocalTime(m_listTime) : ""};
}

void CKestraneDlg::AddResultRow(const std::string& status, const std::vector<std::string>& cells,
                                bool fresh) {
    // A row that the current filter hides never enters the list, so it is missing from the counts
    // and the export too. Returning before AddIcon keeps the icons and m_rowCounter in step.
    if (!m_session.Shows(status)) return;
    const bool isError = status == kErrorStatus;
    m_resultList.AddIcon(isError ? (fresh ? IconId::NewError : IconId::Error) : IconId::Globe);
    m_resultList.InsertTop(status, cells, m_rowCounter);
    ++m_rowCounter;
}

void CKestraneDlg::SetResultColumns(const std::vector<ColumnSpec>& columns, int widthReduction) {
    const int base = m_view.ResultListClientWidth() - widthReduction;
    for (const auto& column : columns) {
        // Multiplying first keeps the fraction: with a base of 600, a column of 4/6 gets 600 * 4 /
        // 6 = 400, while 4 / 6 in whole numbers would already be 0. Columns are added to those
        // present, so the list must be reset beforehand.
        m_resultList.AddColumn(column.title, base * column.numerator / column.denominator);
    }
    UpdateListCounts();
}

bool CKestraneDlg::CheckConnection() {
    if (IsConnected()) return true;
    m_view.ShowMessage(texts::kConnectFirst);
    return false;
}

bool CKestraneDlg::BeginAnalysis(int commandId, int listContent, const analyses::AnalysisInfo& info) {
    UpdateStatusBar(m_lastStatusText, texts::kAnalyzing);
    if (!CheckConnection()) {
        UpdateStatusBar(m_lastStatusText, "");
        return false;
    }
    // From here on the old list is given up; a failed connection check above leaves the list, the
    // script and the command to refresh untouched. The reset has to come before the new columns,
    // which it would otherwise delete.
    m_lastAnalysisCommand = commandId;
    m_listContent = listContent;
    ResetResultList();
    SetResultColumns(ListColumns(info, ExpertMode()), WidthReduction(info));
    EmptyRepairScript();
    return true;
}

// ---- Runs beside the window ---------------------------------------------------

RunWatch CKestraneDlg::Watch(const std::string& name) {
    // The callbacks capture this object, so a watch must not be used after the window logic is
    // gone.
    RunWatch watch;
    watch.show = [this](const std::string& text, long long done, long long total) {
        UpdateStatusBar(m_lastStatusText, text);
        m_view.ShowProgress(true, text, done, total);
    };
    watch.progress = ProgressTextFeed(name, watch.show);
    watch.wait = [this](const std::function<bool()>& poll) { m_view.WaitBeside(poll); };
    watch.wake = [this] { m_view.WakeWaiter(); };
    return watch;
}

analyses::RunEnd CKestraneDlg::EndWatch(analyses::RunEnd end) {
    m_view.ShowProgress(false, {}, 0, 0);
    m_lastRunEnd = end;
    return end;
}

analyses::RunEnd CKestraneDlg::RunAnalysis(const analyses::AnalysisInfo& info,
                                           const AnalysisFunction& analysis, const std::string& subjectId) {
    // The run names the list until its end names it better.
    m_listAnalysis = info.progressName;
    m_listDatabase = Db().DatabaseName();
    m_listTime = static_cast<long long>(std::time(nullptr));
    m_listStarted = std::chrono::steady_clock::now();
    // An accepted finding shows "Accepted" in place of "Error"; its repair
    // statements stay in the script.
    const std::string key = HistoryAnalysisKey(info, subjectId);
    // An error the previous run of the analysis (same database, same mode)
    // did not have is marked new.
    std::vector<AcceptedFinding> accepted;
    std::unordered_set<std::string> before;
    // Kept apart from `before`, which is empty both without an earlier run and after one without
    // errors. In the first case no error is marked new; in the second every error that is not
    // accepted is.
    bool hasPrevious = false;
    if (!m_historyPath.empty() && !key.empty()) {
        History history;
        Notices notices;
        // If the history cannot be opened, the analysis still runs: its errors appear unmarked,
        // and the notices say why.
        if (history.Open(m_historyPath, notices)) {
            const HistoryKey database = IdentifyDatabase(Db());
            accepted = history.Accepted(database);
            std::vector<StoredFinding> previous;
            hasPrevious = history.LastRun(database, key, ExpertMode(), &previous).has_value();
            for (const StoredFinding& finding : previous) before.insert(finding.fingerprint);
            history.ReportTrouble(notices);
        }
        ShowNotices(notices);
    }
    const std::vector<std::string>& titles = info.Titles(ExpertMode());
    m_listKey = key;
    // The callback below refers to local variables, so it may be called only until RunMain
    // returns.
    return EndWatch(m_session.RunMain(
        info, analysis,
        [&](std::vector<analyses::Finding>& arrived) {
            for (const analyses::Finding& finding : arrived) {
                // Acceptance is tested before novelty, so an accepted finding is not marked new
                // even if the previous run lacked it. With only A in `before` and nothing
                // accepted, A shows as a plain error and B as a new one.
                if (finding.status != kErrorStatus || (accepted.empty() && !hasPrevious)) {
                    AddResultRow(finding.status, finding.cells);
                } else if (IsAccepted(accepted, key, titles, finding)) {
                    AddResultRow(texts::kAcceptedStatus, finding.cells);
                } else {
                    const bool fresh =
                        hasPrevious && !before.contains(IdentifyFinding(key, titles, finding).fingerprint);
                    AddResultRow(finding.status, finding.cells, fresh);
                }
            }
            UpdateListCounts();
        },
        Watch(info.progressName)));
}

analyses::RunEnd CKestraneDlg::RunAnalysis(const analyses::AnalysisInfo& info,
                                           const AnalysisFunction& analysis,
                                           const std::function<void(analyses::Finding)>& apply) {
    // This overload hands the findings to `apply` and leaves the result list, its key and the
    // history alone. Each finding is moved out, so `arrived` holds only spent entries afterwards.
    return EndWatch(m_session.Run(
        analysis,
        [&apply](std::vector<analyses::Finding>& arrived) {
            for (analyses::Finding& finding : arrived) apply(std::move(finding));
        },
        Watch(info.progressName)));
}

bool CKestraneDlg::FinishAnalysis(analyses::RunEnd end, const std::string& subject) {
    m_listAnalysis = subject;
    m_listComplete = end == analyses::RunEnd::Complete;
    UpdateListCounts();
    if (end == analyses::RunEnd::Complete) UpdateStatusBar(m_lastStatusText, texts::kFinished);
    if (end == analyses::RunEnd::Cancelled) UpdateStatusBar(m_lastStatusText, texts::kCancelled);
    if (end == analyses::RunEnd::StatementsFailed) UpdateStatusBar(m_lastStatusText, texts::kIncomplete);
    if (end == analyses::RunEnd::ListFailed) {
        UpdateStatusBar(m_lastStatusText, texts::kException);
        PushPanes();
    }
    Notices notices;
    const bool logged = m_session.FinishMain(end, subject, notices);
    // A lost connection leaves before the history step, so such a run is not recorded here.
    if (end == analyses::RunEnd::ConnectionLost) {
        ShowConnectionLost(notices);
        return logged;
    }
    // A completed run joins the history of the database (never the policy database).
    // Under the key its run was shown with (a delegated walk's names its role).
    const std::string key = m_session.LastFindingsAnalysis() != nullptr ? m_listKey : std::string();
    if (logged && !m_historyPath.empty() && !key.empty()) {
        // How long it ran, measured to the millisecond, not in whole seconds of the clock.
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - m_listStarted;
        std::optional<ReportPart> part = RecordMainRun(m_session, m_historyPath, History::kDefaultKeep, key,
                                                       subject, "window", m_listTime, took.count(), notices);
        if (part) m_listHistory = std::make_unique<ReportPart>(std::move(*part));
        // Counted a second time because the changes since the previous run are known only now that
        // the run has been recorded.
        UpdateListCounts();
    }
    ShowNotices(notices);
    if (logged) SelectAcceptedRows();
    m_reselect.clear();
    return logged;
}

bool CKestraneDlg::CheckConnectionLost() {
    Notices notices;
    if (!m_session.CheckConnectionLost(notices)) return false;
    ShowConnectionLost(notices);
    return true;
}

// The connection broke under a command: the window goes to the disconnected
// state as after Disconnect, but keeps the list and the script it has.
void CKestraneDlg::ShowConnectionLost(const Notices& notices) {
    // The status bar and the panes change first, so the window already shows the disconnected
    // state when the messages appear.
    UpdateStatusBar(texts::kDisconnected, "");
    PushPanes();
    ShowNotices(notices);
}

// ---- Repair script ----------------------------------------------------------

void CKestraneDlg::PushPanes() {
    // The script pane takes the repair script only when the program has changed
    // it since the last push; otherwise it keeps its text, edits included, and
    // only the log pane is brought up to date.
    const unsigned long revision = m_session.Script().Revision();
    // m_scriptPushed forces the first push, when there is no earlier revision to compare with.
    // After that, with revision 5 pushed, a new log line at revision 5 updates only the log pane,
    // and revision 6 replaces the script text as well.
    if (!m_scriptPushed || revision != m_pushedScriptRevision) {
        m_view.PushPanes(RepairScript(), LogText());
        m_pushedScriptRevision = revision;
        m_scriptPushed = true;
    } else {
        m_view.PushLogPane(LogText());
    }
}

void CKestraneDlg::PullPanes() {
    // The revision is read after the script has been stored, so it includes any change this call
    // makes. Read earlier, it could be out of date, and the next PushPanes would write over the
    // pane the text just came from.
    SetRepairScript(m_view.PullScriptPane());
    // The pane shows it already.
    m_pushedScriptRevision = m_session.Script().Revision();
    m_scriptPushed = true;
}

// ---- Connection -------------------------------------------------------------

void CKestraneDlg::AttachConnection(db::Connection connection, ConnectionType type,
                                    const std::string& statusText) {
    // The session takes over the connection; the status bar follows once it is attached, and its
    // last pane is cleared.
    m_session.Attach(std::move(connection), type);
    UpdateStatusBar(statusText, "");
}

}  // namespace kestrane
