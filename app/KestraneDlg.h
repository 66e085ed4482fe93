// The main window of Kestrane: the menu commands with their enabling and check
// rules, the state the window owns (the result list, the status bar, the
// panes) and the handlers, which call the session for everything they do to
// the database, the repair script and the log. It holds no widget code: it
// reaches the screen through IKestraneView.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analyses/Analysis.h"
#include "app/ColumnLayout.h"
#include "app/KestraneView.h"
#include "app/RepairPreviewDlg.h"
#include "app/Resource.h"
#include "services/CheckReport.h"
#include "services/DatabaseTool.h"
#include "services/Fingerprint.h"
#include "services/ListExport.h"
#include "services/Notice.h"
#include "services/Outcomes.h"
#include "services/ReportList.h"
#include "services/Session.h"

namespace kestrane {

class CKestraneDlg {
  public:
    // `logPath` is the activity log file, "Kestrane.log" in the working directory.
    explicit CKestraneDlg(IKestraneView& view, std::string logPath = "Kestrane.log");
    ~CKestraneDlg();
    CKestraneDlg(const CKestraneDlg&) = delete;
    CKestraneDlg& operator=(const CKestraneDlg&) = delete;

    // ---- Window life --------------------------------------------------------
    // Window set-up: status bar, "Disconnected", "Kestrane start up".
    void OnInitDialog();
    // Window destruction: "Kestrane closed". Called once, by the view or the destructor.
    void OnDestroy();

    // ---- Commands -----------------------------------------------------------
    // A command chosen by the user: carried out when its rule enables it, then
    // every command posted meanwhile, in posting order.
    void OnCommand(int id);
    // Queues a command behind the current one.
    void PostCommand(int id);
    // Carries out the queued commands (each obeys its rule when dispatched).
    void RunPostedCommands();
    bool IsCommandEnabled(int id) const;
    bool IsCommandChecked(int id) const;
    // Buttons Repair and Save Script: enabled exactly when the repair script is
    // not empty and no run is in progress.
    bool AreScriptButtonsEnabled() const { return !m_session.Script().Empty() && !IsRunning(); }
    // The Repair button: Repair(), its outcome shown as a message.
    void OnRepair();
    // Runs the script pane's text as one transaction, then the last analysis again.
    RepairOutcome Repair();
    void OnSaveScript();
    // The Preview Repair... button: PreviewRepair with the view's dialog.
    void OnPreviewRepair();
    // Runs the script pane's text inside a transaction, runs the last analysis
    // again inside it, shows the comparison through `decide` (which ends the
    // dialog with Commit or Roll Back), then commits or rolls back. No path
    // leaves the session in a transaction.
    RepairPreviewOutcome PreviewRepair(const std::function<void(CRepairPreviewDlg&)>& decide);
    // How long a preview's transaction may stay open while its dialog is shown.
    void SetPreviewTimeLimit(std::chrono::seconds limit) { m_previewTimeLimit = limit; }
    // Double-click in the result list.
    void OnResultListDoubleClick();
    // The selection of the result list changed (by mouse or keyboard): the
    // details pane shows the explanation of the first selected row.
    void OnResultSelectionChanged();
    // What the details pane shows for the view's selection now.
    ExplanationShown ExplainSelection();
    // The explanation of an "Error" row of the list (counted from the top) as
    // JSON; empty for any other row and where there is none.
    std::string ErrorRowExplanationJson(int row);

    // ---- Handlers of the menu commands --------------------------------------
    void OnConnect();
    void OnDisconnect();
    // Connection Info: the server, its version and what protects the connection.
    void OnConnectionInfo();
    void OnDatabaseBackup();
    void OnDatabaseRestore();
    // Connect with the service the dialog submitted: true when Connect ends
    // (connected, cancelled, or the dialog left), false when the dialog was
    // shown again after a failure and its answer is still to be handled.
    bool ConnectWithService(CConnectIDDlg& dialog);
    // The two commands' work, with how it ended.
    DatabaseToolOutcome BackUpDatabase();
    DatabaseToolOutcome RestoreDatabase();
    void OnExit();
    void OnNormalMode();
    void OnExpertMode();
    void OnAllEntries();
    void OnErrorEntriesOnly();
    void OnExactStatements();
    void OnDeepCheck();
    void AnalyzeClients();
    void AnalyzeFilters();
    void OnObjectID();
    void AnalyzeCategoriesProtocols();
    void OnDelegatedAdministrator();
    void OnRefresh();
    void OnHelpTopic();
    void OnAbout();
    // Export Findings...: the result list as the view shows it (mode, filter,
    // sort) to a CSV file, or to a JSON file when the name ends in ".json".
    void OnExportFindings();
    // Analyze > Health Check: the check of every analysis from one snapshot,
    // compared with the history; the list shows one row per analysis, and a
    // double-click on a row runs that analysis.
    void OnHealthCheck();
    // Save Report...: the last health check as one HTML page.
    void OnSaveReport();
    // The last health check while the list shows it; nullptr otherwise.
    const CheckReport* LastCheckReport() const {
        return m_listContent == kHealthCheckListContent ? m_checkReport.get() : nullptr;
    }
    // Accept Finding...: the selected "Error" rows of the list's analysis are
    // accepted with the reason the user gives, then the analysis runs again.
    void OnAcceptFinding();
    // The run history file (History::DefaultPath() unless a test chose
    // another); empty: no run is kept.
    void SetHistoryPath(std::string path) { m_historyPath = std::move(path); }

    // ---- Activity log, messages and status bar -------------------------------
    // Appends one timestamped line to the log (text, pane and file). False
    // when the file could not be written (the user was told).
    [[nodiscard]] bool WriteLog(const std::string& message);
    // Shows what a service told, in order.
    void ShowNotices(const Notices& notices);
    void UpdateStatusBar(const std::string& first, const std::string& fourth);
    const std::array<std::string, 4>& StatusPanes() const { return m_panes; }

    // ---- Result list frame --------------------------------------------------
    void ResetResultList();
    // Adds a row at the top (status text, then columns 1 and up) or, under the
    // error filter, drops a row whose status is not "Error".
    // `fresh`: an "Error" row new since the previous run, marked by its icon.
    void AddResultRow(const std::string& status, const std::vector<std::string>& cells, bool fresh = false);
    // Deletes the rows and the columns; the icon list is left as it is.
    void ClearResultList();
    // Inserts `columns` with widths from the base width: the list's client
    // width less `widthReduction` pixels.
    void SetResultColumns(const std::vector<ColumnSpec>& columns, int widthReduction = 0);
    // The analysis start: pane 3, the connection check, the last analysis
    // command and list content, a reset list with the columns of the current
    // mode, an empty repair script. False when not connected (the user was told).
    bool BeginAnalysis(int commandId, int listContent, const analyses::AnalysisInfo& info);
    // A role's analysis in the delegated administrator dialog takes the list
    // over: the last analysis command, an empty list and repair script.
    void BeginDelegatedAnalysis();

    // ---- Runs beside the window ---------------------------------------------
    // Runs an analysis of the main list beside the window (see Session::RunMain):
    // its rows go to the result list as they arrive, pane 3 shows the progress,
    // and every command that could start another run or change the database is
    // disabled meanwhile.
    // `subjectId` names what an analysis of one subject looks at (the role of
    // a delegated walk, the object of the single object analysis), so that
    // its runs are kept in the history apart from those of other subjects.
    analyses::RunEnd RunAnalysis(const analyses::AnalysisInfo& info, const AnalysisFunction& analysis,
                                 const std::string& subjectId = {});
    // Runs an analysis whose findings go to `apply` (a dialog's own list)
    // instead of the main list and script.
    analyses::RunEnd RunAnalysis(const analyses::AnalysisInfo& info, const AnalysisFunction& analysis,
                                 const std::function<void(analyses::Finding)>& apply);
    // Closes an analysis of the main list the way its run ended (see
    // Session::FinishMain), with the status bar and the messages. True only
    // when the analysis completed and was logged.
    bool FinishAnalysis(analyses::RunEnd end, const std::string& subject);
    bool IsRunning() const { return m_session.Running(); }
    // Cancel and Escape: asks the run in progress to stop (the statement in
    // flight is cancelled on the server). Nothing happens when none runs.
    void CancelAnalysis() { m_session.Cancel(); }
    // A dialog's Cancel while a run is in progress stops the run, not the
    // dialog: true when there was a run to stop.
    bool CancelRunFromDialog() {
        if (!IsRunning()) return false;
        CancelAnalysis();
        return true;
    }
    // How a run of `name` is watched: its progress in pane 3 and the progress
    // bar, the window kept alive meanwhile (a dialog's Restore runs so too).
    // EndWatch hides the progress and keeps how the run ended.
    RunWatch Watch(const std::string& name);
    analyses::RunEnd EndWatch(analyses::RunEnd end);
    // How the last run ended.
    analyses::RunEnd LastRunEnd() const { return m_lastRunEnd; }
    // How the last ObjectID command ended.
    ObjectIdOutcome LastObjectIdOutcome() const { return m_objectIdOutcome; }
    ConnectOutcome LastConnectOutcome() const { return m_connectOutcome; }
    // The error findings of the last analysis run by a menu command (see
    // Session::LastFindings; every finding is a row of Session::LastRows).
    const std::vector<analyses::Finding>& LastFindings() const { return m_session.LastFindings(); }
    // After a failed statement outside a run: when the connection is gone,
    // puts the window in the disconnected state (the user is told) and
    // answers true.
    bool CheckConnectionLost();
    // The disconnected state after the session found the connection lost,
    // with what it told.
    void ShowConnectionLost(const Notices& notices);
    CReportList& ResultList() { return m_resultList; }
    const CReportList& ResultList() const { return m_resultList; }
    int RowCounter() const { return m_rowCounter; }
    // The counts shown beside the result list: "N rows, M errors", and
    // "N rows. No errors found" once an analysis has completed without an
    // error row; empty while the list has no columns.
    std::string ListCountsText() const;
    // What an export says about the list: the analysis, the database, the time it ran.
    ListExportInfo ResultListInfo() const;

    // ---- Repair script ------------------------------------------------------
    const std::string& RepairScript() const { return m_session.Script().Text(); }
    void SetRepairScript(std::string script) { m_session.Script().Replace(std::move(script)); }
    void EmptyRepairScript() { SetRepairScript({}); }
    // Copies the log text into the log pane, and the repair script into the
    // script pane when the program has changed the script since the last push
    // (an analysis, Repair, a filter restore, Disconnect); edits typed into the
    // pane survive every other push, a log line's included.
    void PushPanes();
    // Copies the script pane's text into the repair script.
    void PullPanes();

    // ---- Connection ---------------------------------------------------------
    bool IsConnected() const { return m_session.Connected(); }
    // The connection check of every analysis: shows "Please connect database
    // firstly!" and answers false when no connection is open.
    bool CheckConnection();
    db::Connection& Db() { return m_session.Db(); }
    // Adopts an open connection made elsewhere (tests connect directly,
    // without the connection dialog).
    void AttachConnection(db::Connection connection, ConnectionType type, const std::string& statusText);

    // ---- Modes and other state ----------------------------------------------
    Session& GetSession() { return m_session; }
    const Session& GetSession() const { return m_session; }
    bool ExpertMode() const { return m_session.Options().expert; }
    bool AllEntries() const { return m_session.Options().allEntries; }
    // Whether the analyses take their facts from the exact statements, one at
    // a time ("Exact Statements" checked), or from one bulk read (the default).
    bool ExactStatements() const { return m_session.Options().exact; }
    // Whether the analyses check the rows behind each balance too ("Deep
    // Check" checked), or the counts alone (the default).
    bool DeepCheck() const { return m_session.Options().deep; }
    int LastAnalysisCommand() const { return m_lastAnalysisCommand; }
    void SetLastAnalysisCommand(int id) { m_lastAnalysisCommand = id; }
    int ListContent() const { return m_listContent; }
    void SetListContent(int content) { m_listContent = content; }
    const std::string& LastStatusText() const { return m_lastStatusText; }
    const std::string& LogText() const { return m_session.Log().Text(); }
    IKestraneView& View() { return m_view; }
    const std::string& LogPath() const { return m_session.Log().Path(); }
    // Path of the program file, for the help file beside it.
    void SetProgramPath(std::string path) { m_programPath = std::move(path); }
    // The object ID the object-ID dialog shows when it opens: the last one submitted.
    const std::string& ObjectIdText() const { return m_objectIdText; }
    void SetObjectIdText(std::string text) { m_objectIdText = std::move(text); }

  private:
    struct CommandEntry {
        int id;
        void (CKestraneDlg::*handler)();
        bool (CKestraneDlg::*enabled)() const;  // nullptr: always enabled
        bool (CKestraneDlg::*checked)() const;  // nullptr: never checked
    };
    static const std::vector<CommandEntry>& CommandTable();
    static const CommandEntry* FindCommand(int id);
    void Dispatch(int id);
    void SetViewOption(bool& option, bool value);
    // Runs the save/restore tool beside the window (backup or restore of `path`).
    DatabaseToolResult RunDatabaseTool(bool backup, const std::string& tool, const std::string& path);
    // The single object analysis and the internal error scan, after the dialog.
    void RunObjectIdChoice(int choice, const std::string& id);
    // The main list's analysis for a command whose findings a preview compares.
    static const analyses::AnalysisInfo* PreviewableInfo(int command);
    // A row of the list (counted from the top) as its analysis found it, and
    // the explained analysis and ID it is about; false for a row that does
    // not explain itself.
    bool ExplainedListRow(int row, analyses::Finding& finding, analyses::Explained& analysis,
                          std::string& id) const;

    // Enabling and check rules.
    bool RuleNotConnected() const { return !IsConnected(); }
    bool RuleConnected() const { return IsConnected(); }
    bool RuleConnectedExpert() const { return IsConnected() && ExpertMode(); }
    bool RuleLocalConnection() const {
        return IsConnected() && m_session.Type() == ConnectionType::LocalHost;
    }
    bool RuleNormalMode() const { return !ExpertMode(); }
    bool RuleExpertMode() const { return ExpertMode(); }
    bool RuleAllEntries() const { return AllEntries(); }
    bool RuleErrorEntriesOnly() const { return !AllEntries(); }
    bool RuleListShown() const { return m_resultList.ColumnCount() > 0; }
    bool RuleExactStatements() const { return ExactStatements(); }
    bool RuleDeepCheck() const { return DeepCheck(); }
    bool RuleReportShown() const { return LastCheckReport() != nullptr; }
    bool RuleFindingsAcceptable() const {
        return IsConnected() && !m_historyPath.empty() && !m_listKey.empty();
    }
    // The identity of a row of the list as its analysis found it (status "Error").
    FindingIdentity IdentifyListRow(int row) const;
    // Selects the rows just accepted, once the analysis has shown them again.
    void SelectAcceptedRows();
    // The double-click on a summary row of a health check.
    void OpenCheckedAnalysis(const std::string& key);
    // Tells the view the counts of the result list.
    void UpdateListCounts();

    IKestraneView& m_view;
    Session m_session;
    std::string m_programPath;
    bool m_destroyed = false;
    bool m_initialised = false;

    ConnectOutcome m_connectOutcome = ConnectOutcome::Cancelled;
    // The encryption and the port of the last remote Connect, offered again
    // by the next (no port yet: the session's server port).
    Encryption m_remoteEncryption = Encryption::IfOffered;
    std::string m_remoteCaFile;
    std::string m_remotePort;
    // The connection type the last successful Connect used (and its service),
    // which the next Connect's dialog opens on.
    ConnectionType m_lastConnectType = ConnectionType::NotSet;
    std::string m_lastService;
    ObjectIdOutcome m_objectIdOutcome = ObjectIdOutcome::Cancelled;
    std::string m_objectIdText;
    CReportList m_resultList;
    int m_rowCounter = 0;
    // The analysis that filled the result list, as its log line names it, the
    // database it ran on, when it started, and whether it ran to its end.
    std::string m_listAnalysis;
    std::string m_listDatabase;
    long long m_listTime = 0;
    bool m_listComplete = false;
    // The revision of the repair script the script pane was last given; the
    // pane keeps its text (edits included) until the script changes again.
    unsigned long m_pushedScriptRevision = 0;
    bool m_scriptPushed = false;
    int m_listContent = 0;
    int m_lastAnalysisCommand = 0;
    std::string m_lastStatusText;
    std::array<std::string, 4> m_panes;

    std::deque<int> m_posted;
    bool m_dispatching = false;

    analyses::RunEnd m_lastRunEnd = analyses::RunEnd::Complete;
    std::string m_historyPath = History::DefaultPath();
    std::unique_ptr<CheckReport> m_checkReport;
    // The last analysis of the list compared with its previous run, for the counts.
    std::unique_ptr<ReportPart> m_listHistory;
    // The history's name of the analysis that filled the list ("clients"); empty for another list.
    std::string m_listKey;
    std::chrono::seconds m_previewTimeLimit = CRepairPreviewDlg::kDefaultTimeLimit;
    // Fingerprints of the rows the last Accept Finding accepted, to select again.
    std::vector<std::string> m_reselect;
    // When the list's analysis started, for how long it ran.
    std::chrono::steady_clock::time_point m_listStarted;
};

}  // namespace kestrane
