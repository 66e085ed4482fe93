#include "app/KestraneDlg.h"

#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/HelpFile.h"
#include "model/PolicyModel.h"
#include "util/WholeFile.h"

namespace kestrane {
namespace {

CKestraneDlg* g_mainWindow = nullptr;

constexpr const char* kAnalyzing = "Analyzing, please wait...";
constexpr const char* kFinished = "Analyze finished!";
constexpr const char* kCancelled = "Analyze cancelled!";

// Commands that neither start a run nor change anything, so they stay
// available while one runs.
bool AvailableWhileRunning(int id) {
    return id == cmd::kHelpTopic || id == cmd::kAbout || id == cmd::kSystemAbout;
}

// "12,345": a count as the progress text shows it.
std::string Grouped(long long value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<std::size_t>(i), ",");
    return value < 0 ? "-" + digits : digits;
}

// Findings on their way from the worker thread to the window's thread.
class FindingQueue : public analyses::FindingSink {
  public:
    void Add(analyses::Finding finding) override {
        const std::lock_guard lock(m_mutex);
        m_findings.push_back(std::move(finding));
    }
    void Progress(long long done, long long total) override {
        const std::lock_guard lock(m_mutex);
        m_done = done;
        m_total = total;
    }
    // What arrived since the last call, and the latest progress.
    std::vector<analyses::Finding> Take(long long& done, long long& total) {
        std::vector<analyses::Finding> taken;
        const std::lock_guard lock(m_mutex);
        taken.swap(m_findings);
        // About as many arrive before the next call: room made now is not
        // grown again one doubling at a time.
        m_findings.reserve(taken.size());
        done = m_done;
        total = m_total;
        return taken;
    }

  private:
    std::mutex m_mutex;
    std::vector<analyses::Finding> m_findings;
    long long m_done = 0;
    long long m_total = 0;
};

std::string Timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return {};
    char buffer[128];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%m/%d/%Y %H:%M:%S  ", &local);
    return std::string(buffer, length);
}

}  // namespace

CKestraneDlg* TheMainWindow() { return g_mainWindow; }

CKestraneDlg::CKestraneDlg(IKestraneView& view, std::string logPath)
    : m_view(view), m_logPath(std::move(logPath)) {}

CKestraneDlg::~CKestraneDlg() {
    if (m_initialised) OnDestroy();
    if (g_mainWindow == this) g_mainWindow = nullptr;
}

void CKestraneDlg::OnInitDialog() {
    m_initialised = true;
    m_connected = 0;
    m_internalErrorRequest = 0;
    g_mainWindow = this;
    m_objectIdText.clear();
    m_listContent = 0;
    UpdateStatusBar("Disconnected", "");
    (void)WriteLog("Kestrane start up");
}

void CKestraneDlg::OnDestroy() {
    if (m_destroyed) return;
    m_destroyed = true;
    (void)WriteLog("Kestrane closed");
}

// ---- Commands ---------------------------------------------------------------

const std::vector<CKestraneDlg::CommandEntry>& CKestraneDlg::CommandTable() {
    using D = CKestraneDlg;
    static const std::vector<CommandEntry> table = {
        {cmd::kConnect, &D::OnConnect, &D::RuleNotConnected, nullptr},
        {cmd::kDisconnect, &D::OnDisconnect, &D::RuleConnected, nullptr},
        {cmd::kDatabaseBackup, &D::OnDatabaseBackup, &D::RuleLocalConnection, nullptr},
        {cmd::kDatabaseRestore, &D::OnDatabaseRestore, &D::RuleLocalConnection, nullptr},
        {cmd::kExit, &D::OnExit, nullptr, nullptr},
        {cmd::kNormalMode, &D::OnNormalMode, nullptr, &D::RuleNormalMode},
        {cmd::kExpertMode, &D::OnExpertMode, nullptr, &D::RuleExpertMode},
        {cmd::kAllEntries, &D::OnAllEntries, nullptr, &D::RuleAllEntries},
        {cmd::kErrorEntriesOnly, &D::OnErrorEntriesOnly, nullptr, &D::RuleErrorEntriesOnly},
        {cmd::kExactStatements, &D::OnExactStatements, nullptr, &D::RuleExactStatements},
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
    };
    return table;
}

const CKestraneDlg::CommandEntry* CKestraneDlg::FindCommand(int id) {
    for (const auto& entry : CommandTable()) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

bool CKestraneDlg::IsCommandEnabled(int id) const {
    const CommandEntry* entry = FindCommand(id);
    if (entry == nullptr) return false;
    if (m_running && !AvailableWhileRunning(id)) return false;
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
    PostCommand(cmd::kRefresh);
    UpdateStatusBar(m_lastStatusText, "");
}

void CKestraneDlg::OnNormalMode() { SetViewOption(m_expertMode, false); }

void CKestraneDlg::OnExpertMode() { SetViewOption(m_expertMode, true); }

void CKestraneDlg::OnAllEntries() { SetViewOption(m_allEntries, true); }

void CKestraneDlg::OnErrorEntriesOnly() { SetViewOption(m_allEntries, false); }

// A switch: the last analysis runs again from the other source, so the
// administrator sees (and can audit) the statements it sends.
void CKestraneDlg::OnExactStatements() { SetViewOption(m_exactStatements, !m_exactStatements); }

void CKestraneDlg::OnRefresh() {
    if (m_lastAnalysisCommand != 0) PostCommand(m_lastAnalysisCommand);
}

void CKestraneDlg::OnHelpTopic() {
    std::filesystem::path program = m_programPath;
    if (program.empty()) {
        std::error_code error;
        program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) return;
    }
    m_view.OpenHelp(HelpFilePath(program).string());
}

void CKestraneDlg::OnAbout() { m_view.ShowAbout(); }

// ---- Activity log and status bar --------------------------------------------

bool CKestraneDlg::WriteLog(const std::string& message) {
    const std::string line = Timestamp() + message + "\r\n";
    m_logText += line;
    PushPanes();
    std::string why;
    // The file is opened, appended to and closed for every line.
    if (!util::AppendWholeLine(m_logPath, line, why)) {
        m_view.ShowMessage("The log file " + m_logPath + " could not be written: " + why + ".");
        return false;
    }
    return true;
}

void CKestraneDlg::UpdateStatusBar(const std::string& first, const std::string& fourth) {
    m_panes = {first, m_expertMode ? "Expert Mode " : "Normal Mode",
               m_allEntries ? "All entries" : "Error entries only", fourth};
    m_view.SetStatusPanes(m_panes);
    m_lastStatusText = first;
}

// ---- Result list frame ------------------------------------------------------

void CKestraneDlg::ResetResultList() {
    m_resultList.DeleteAllRows();
    m_resultList.DeleteAllColumns();
    m_resultList.RemoveAllIcons();
    m_rowCounter = 0;
    m_listComplete = false;
    UpdateListCounts();
}

void CKestraneDlg::ClearResultList() {
    m_resultList.DeleteAllRows();
    m_resultList.DeleteAllColumns();
    m_listComplete = false;
    UpdateListCounts();
}

std::string CKestraneDlg::ListCountsText() const {
    if (m_resultList.ColumnCount() == 0) return {};
    const std::string rows = Grouped(m_resultList.RowCount()) + " rows";
    const int errors = m_resultList.ErrorRowCount();
    if (m_listComplete && errors == 0) return rows + ". No errors found";
    return rows + ", " + Grouped(errors) + " errors";
}

void CKestraneDlg::UpdateListCounts() { m_view.ShowListCounts(ListCountsText()); }

ListExportInfo CKestraneDlg::ResultListInfo() const {
    return {m_listAnalysis, m_listDatabase, m_listTime != 0 ? IsoLocalTime(m_listTime) : ""};
}

void CKestraneDlg::AddResultRow(const std::string& status, const std::vector<std::string>& cells) {
    const bool isError = status == "Error";
    if (!m_allEntries && !isError) return;
    m_resultList.AddIcon(isError ? IconId::Error : IconId::Globe);
    m_resultList.InsertTop(status, cells, m_rowCounter);
    ++m_rowCounter;
}

void CKestraneDlg::SetResultColumns(const std::vector<ColumnSpec>& columns, int widthReduction) {
    const int base = m_view.ResultListClientWidth() - widthReduction;
    for (const auto& column : columns) {
        m_resultList.AddColumn(column.title, base * column.numerator / column.denominator);
    }
    UpdateListCounts();
}

bool CKestraneDlg::CheckConnection() {
    if (IsConnected()) return true;
    m_view.ShowMessage("Please connect database firstly!");
    return false;
}

bool CKestraneDlg::BeginAnalysis(int commandId, int listContent, const analyses::AnalysisInfo& info) {
    UpdateStatusBar(m_lastStatusText, kAnalyzing);
    if (!CheckConnection()) {
        UpdateStatusBar(m_lastStatusText, "");
        return false;
    }
    m_lastAnalysisCommand = commandId;
    m_listContent = listContent;
    ResetResultList();
    SetResultColumns(m_expertMode ? *info.expertColumns : *info.normalColumns, info.widthReduction);
    EmptyRepairScript();
    return true;
}

bool CKestraneDlg::EndAnalysis(const std::string& closingLine) {
    UpdateStatusBar(m_lastStatusText, kFinished);
    return WriteLog(closingLine);
}

// ---- Runs beside the window ---------------------------------------------------

analyses::RunEnd CKestraneDlg::RunAnalysis(const analyses::AnalysisInfo& info,
                                           const AnalysisFunction& analysis,
                                           const std::function<void(analyses::Finding)>& apply) {
    FindingQueue queue;
    // A run that fills the result list names the list until its end names it better.
    const bool mainList = !apply;
    if (mainList) {
        m_listAnalysis = info.progressName;
        m_listDatabase = m_connection.DatabaseName();
        m_listTime = static_cast<long long>(std::time(nullptr));
        m_lastFindings.clear();
        m_lastFindingsCommand = 0;
    }
    m_cancelRequested.store(false);
    m_cancelHandle = db::CancelHandle(m_connection);
    m_connection.SetStopFlag(&m_cancelRequested);
    m_running = true;

    std::atomic<bool> finished{false};
    analyses::RunEnd end = analyses::RunEnd::Complete;
    const bool expert = m_expertMode;
    const analyses::FactSource source =
        m_exactStatements ? analyses::FactSource::Exact : analyses::FactSource::Snapshot;
    std::thread worker([&] {
        analyses::AnalysisContext context(m_connection, expert, queue, &m_cancelRequested, source);
        end = analysis(context);
        finished.store(true, std::memory_order_release);
    });

    std::string progressText;
    const auto applyArrived = [&] {
        long long done = 0;
        long long total = 0;
        std::vector<analyses::Finding> arrived = queue.Take(done, total);
        for (analyses::Finding& finding : arrived) {
            if (apply) {
                apply(std::move(finding));
            } else {
                ApplyFinding(finding);
                // Kept whole, Ok rows included: a repair preview compares with them.
                m_lastFindings.push_back(std::move(finding));
            }
        }
        if (mainList && !arrived.empty()) UpdateListCounts();
        std::string text = std::string(info.progressName) + ": " + Grouped(done) + " of " + Grouped(total);
        if (text != progressText) {
            progressText = std::move(text);
            UpdateStatusBar(m_lastStatusText, progressText);
            m_view.ShowProgress(true, progressText, done, total);
        }
    };
    // Whatever the worker adds before it says it has finished is taken by the
    // same call that sees it finished.
    m_view.WaitBeside([&] {
        const bool last = finished.load(std::memory_order_acquire);
        applyArrived();
        return last;
    });
    worker.join();
    applyArrived();

    m_view.ShowProgress(false, {}, 0, 0);
    m_connection.SetStopFlag(nullptr);
    m_running = false;
    m_cancelHandle = db::CancelHandle();
    m_lastRunEnd = end;
    if (mainList) m_lastFindingsCommand = end == analyses::RunEnd::Complete ? m_lastAnalysisCommand : 0;
    return end;
}

void CKestraneDlg::CancelAnalysis() {
    if (!m_running) return;
    m_cancelRequested.store(true);
    (void)m_cancelHandle.Cancel();
}

void CKestraneDlg::ApplyFinding(const analyses::Finding& finding) {
    for (const auto& [source, destination] : finding.inserts) AppendReferenceInsert(source, destination);
    AddResultRow(finding.status, finding.cells);
}

bool CKestraneDlg::FinishAnalysis(analyses::RunEnd end, const std::string& subject) {
    m_listAnalysis = subject;
    m_listComplete = end == analyses::RunEnd::Complete;
    UpdateListCounts();
    switch (end) {
        case analyses::RunEnd::Complete:
            TrimRepairScriptEnd();
            return EndAnalysis(subject + " analyzed complete");
        case analyses::RunEnd::Cancelled:
            TrimRepairScriptEnd();
            UpdateStatusBar(m_lastStatusText, kCancelled);
            (void)WriteLog(subject + " analysis cancelled");
            return false;
        case analyses::RunEnd::ConnectionLost:
            TrimRepairScriptEnd();
            OnConnectionLost();
            return false;
        case analyses::RunEnd::ListFailed:
            UpdateStatusBar(m_lastStatusText, "Exception!");
            PushPanes();
            m_view.ShowMessage("Database exception!");
            return false;
    }
    return false;
}

bool CKestraneDlg::CheckConnectionLost() {
    if (!m_connection.Lost()) return false;
    OnConnectionLost();
    return true;
}

// The connection broke under a command: the window goes to the disconnected
// state as after Disconnect, but keeps the list and the script it has.
void CKestraneDlg::OnConnectionLost() {
    m_connection.Close();
    m_connected = 0;
    UpdateStatusBar("Disconnected", "");
    (void)WriteLog("Connection to DB lost");
    m_view.ShowMessage("The connection to the database was lost.");
}

// ---- Repair script ----------------------------------------------------------

std::string CKestraneDlg::ReferenceInsert(const std::string& source, const std::string& destination) {
    // A link of 0 names no object, and a value that is not an object ID never
    // goes into a statement.
    if (source == model::kNoObject || destination == model::kNoObject) return {};
    if (!model::IsDecimalInteger(source) || !model::IsDecimalInteger(destination)) return {};
    return "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (" + source + ", " + destination +
           ", 1); \r\n";
}

bool CKestraneDlg::AppendReferenceInsert(const std::string& source, const std::string& destination) {
    const std::string statement = ReferenceInsert(source, destination);
    if (statement.empty()) return false;
    // "References" holds one row per pair: the same insert twice would make the
    // whole script fail.
    if (!m_appendedInserts.insert(statement).second) return false;
    m_repairScript += statement;
    m_scriptReplaced = true;
    return true;
}

void CKestraneDlg::TrimRepairScriptEnd() {
    m_scriptReplaced = true;
    if (m_repairScript.size() >= 2) {
        m_repairScript.resize(m_repairScript.size() - 2);
    } else {
        m_repairScript.clear();
    }
}

void CKestraneDlg::PushPanes() {
    // The script pane takes the repair script only when the program has put a
    // new one there since the last push; otherwise it keeps its text, edits
    // included, and only the log pane is brought up to date.
    if (m_scriptReplaced) {
        m_view.PushPanes(m_repairScript, m_logText);
        m_scriptReplaced = false;
    } else {
        m_view.PushLogPane(m_logText);
    }
}

void CKestraneDlg::PullPanes() {
    SetRepairScript(m_view.PullScriptPane());
    m_scriptReplaced = false;  // the pane shows it already
}

// ---- Connection -------------------------------------------------------------

void CKestraneDlg::AttachConnection(db::Connection connection, ConnectionType type,
                                    const std::string& statusText) {
    m_connection = std::move(connection);
    m_connected = m_connection.Ok() ? 1 : 0;
    m_connectionType = type;
    UpdateStatusBar(statusText, "");
}

}  // namespace kestrane
