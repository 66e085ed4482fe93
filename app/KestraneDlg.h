// The main window of Kestrane: all state that outlives a single command, the
// menu commands with their enabling and check rules, the activity log, the
// status bar, the result-list frame every analysis shares and the repair script.
// It holds no widget code: it reaches the screen through IKestraneView.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "analyses/Analysis.h"
#include "app/CommandOutcome.h"
#include "app/KestraneView.h"
#include "app/ListExport.h"
#include "app/ObjectIDDlg.h"
#include "app/RepairPreviewDlg.h"
#include "app/ReportList.h"
#include "app/Resource.h"
#include "db/Connection.h"

namespace kestrane {

enum class ConnectionType { NotSet, LocalHost, RemoteServer };

// How the last Connect command ended.
enum class ConnectOutcome {
    AlreadyConnected,  // "Dababase is connected"
    Cancelled,         // the dialog was left without a connection
    Connected,         // the connection is open (its log line may still have failed)
    Failed,            // "Connect vardel database failed!"
};

// An analysis as the window runs it: a function of the analysis context.
using AnalysisFunction = std::function<analyses::RunEnd(analyses::AnalysisContext&)>;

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
    bool AreScriptButtonsEnabled() const { return !m_repairScript.empty() && !m_running; }
    // The Repair button: Repair(), its outcome shown as a message.
    void OnRepair();
    // Runs the script pane's text as one transaction (see RepairScript.cpp).
    RepairOutcome Repair();
    void OnSaveScript();
    // The Preview Repair... button: PreviewRepair with the view's dialog.
    void OnPreviewRepair();
    // Runs the script pane's text inside a transaction, runs the last analysis
    // again inside it, shows the comparison through `decide` (which ends the
    // dialog with Commit or Roll Back), then commits or rolls back. No path
    // leaves the session in a transaction (see RepairPreview.cpp).
    RepairPreviewOutcome PreviewRepair(const std::function<void(CRepairPreviewDlg&)>& decide);
    // How long a preview's transaction may stay open while its dialog is shown.
    void SetPreviewTimeLimit(std::chrono::seconds limit) { m_previewTimeLimit = limit; }
    // Double-click in the result list.
    void OnResultListDoubleClick();

    // ---- Handlers of the menu commands --------------------------------------
    void OnConnect();
    void OnDisconnect();
    void OnDatabaseBackup();
    void OnDatabaseRestore();
    // The two commands' work, with how it ended (see db/BackupRestore.cpp).
    DatabaseToolOutcome BackUpDatabase();
    DatabaseToolOutcome RestoreDatabase();
    void OnExit();
    void OnNormalMode();
    void OnExpertMode();
    void OnAllEntries();
    void OnErrorEntriesOnly();
    void OnExactStatements();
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

    // ---- Activity log and status bar ----------------------------------------
    // Appends one timestamped line to the log text, the log pane and the log
    // file. False when the file could not be written (the user was told).
    [[nodiscard]] bool WriteLog(const std::string& message);
    void UpdateStatusBar(const std::string& first, const std::string& fourth);
    const std::array<std::string, 4>& StatusPanes() const { return m_panes; }

    // ---- Result list frame --------------------------------------------------
    void ResetResultList();
    // Adds a row at the top (status text, then columns 1 and up) or, under the
    // error filter, drops a row whose status is not "Error".
    void AddResultRow(const std::string& status, const std::vector<std::string>& cells);
    // Deletes the rows and the columns; the icon list is left as it is.
    void ClearResultList();
    // Inserts `columns` with widths from the base width: the list's client
    // width less `widthReduction` pixels.
    void SetResultColumns(const std::vector<ColumnSpec>& columns, int widthReduction = 0);
    // The analysis start: pane 3, the connection check, the last analysis
    // command and list content, a reset list with the columns of the current
    // mode, an empty repair script. False when not connected (the user was told).
    bool BeginAnalysis(int commandId, int listContent, const analyses::AnalysisInfo& info);
    // The analysis end: "Analyze finished!" and the closing log line. False
    // when the log file could not be written: the command stops there.
    bool EndAnalysis(const std::string& closingLine);

    // ---- Runs beside the window ---------------------------------------------
    // Runs `analysis` on a worker thread, which has the connection to itself
    // until it returns, while the view keeps the window alive. Findings are
    // applied as they arrive (AddResultRow, inserts into the repair script)
    // and pane 3 shows the progress. Meanwhile every command that could start
    // another run or change the database is disabled.
    // `apply`, when given, takes the findings instead (a dialog's own list).
    analyses::RunEnd RunAnalysis(const analyses::AnalysisInfo& info, const AnalysisFunction& analysis,
                                 const std::function<void(analyses::Finding)>& apply = {});
    // Closes an analysis the way its run ended. Complete: the repair script's
    // last line break goes, then EndAnalysis with "<subject> analyzed
    // complete". Cancelled: "<subject> analysis cancelled" in the log. A lost
    // connection disconnects; a list that could not be read is a database
    // exception. True only when the analysis completed and was logged.
    bool FinishAnalysis(analyses::RunEnd end, const std::string& subject);
    bool IsRunning() const { return m_running; }
    // Cancel and Escape: asks the run in progress to stop (the statement in
    // flight is cancelled on the server). Nothing happens when none runs.
    void CancelAnalysis();
    // A dialog's Cancel while a run is in progress stops the run, not the
    // dialog: true when there was a run to stop.
    bool CancelRunFromDialog() {
        if (!m_running) return false;
        CancelAnalysis();
        return true;
    }
    // How the last run ended.
    analyses::RunEnd LastRunEnd() const { return m_lastRunEnd; }
    // How the last ObjectID command ended.
    ObjectIdOutcome LastObjectIdOutcome() const { return m_objectIdOutcome; }
    ConnectOutcome LastConnectOutcome() const { return m_connectOutcome; }
    // Every finding of the last analysis run by a menu command, Ok rows
    // included whatever the filter shows, and the command; 0 when that run did
    // not complete.
    const std::vector<analyses::Finding>& LastFindings() const { return m_lastFindings; }
    int LastFindingsCommand() const { return m_lastFindingsCommand; }
    // Applies one finding: its inserts to the repair script, its row to the list.
    void ApplyFinding(const analyses::Finding& finding);
    // After a failed statement outside a run: when the connection is gone,
    // puts the window in the disconnected state (the user is told) and
    // answers true.
    bool CheckConnectionLost();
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
    const std::string& RepairScript() const { return m_repairScript; }
    void SetRepairScript(std::string script) {
        m_repairScript = std::move(script);
        m_appendedInserts.clear();
        m_scriptReplaced = true;
    }
    void EmptyRepairScript() { SetRepairScript({}); }
    // Appends the insert that adds the reference Src -> Dst with "Count" 1,
    // unless Src or Dst is "0" (no object) or the same insert is already in the
    // script. Returns true when it was appended.
    bool AppendReferenceInsert(const std::string& source, const std::string& destination);
    // The insert of the reference Src -> Dst with "Count" 1, CR LF included;
    // empty when Src or Dst is "0" (no object) or not a decimal object ID.
    static std::string ReferenceInsert(const std::string& source, const std::string& destination);
    // Removes the CR LF that ends the last appended statement.
    void TrimRepairScriptEnd();
    // Copies the log text into the log pane, and the repair script into the
    // script pane when the program has changed the script since the last push
    // (an analysis, Repair, a filter restore, Disconnect); edits typed into the
    // pane survive every other push, a log line's included.
    void PushPanes();
    // Copies the script pane's text into the repair script.
    void PullPanes();

    // ---- Connection ---------------------------------------------------------
    bool IsConnected() const { return m_connected != 0; }
    // The connection check of every analysis: shows "Please connect database
    // firstly!" and answers false when no connection is open.
    bool CheckConnection();
    db::Connection& Db() { return m_connection; }
    // Adopts an open connection made elsewhere (the command line front end and
    // tests connect directly, without the connection dialog).
    void AttachConnection(db::Connection connection, ConnectionType type, const std::string& statusText);

    // ---- Modes and other state ----------------------------------------------
    bool ExpertMode() const { return m_expertMode; }
    bool AllEntries() const { return m_allEntries; }
    // Whether the analyses take their facts from the exact statements, one at
    // a time ("Exact Statements" checked), or from one bulk read (the default).
    bool ExactStatements() const { return m_exactStatements; }
    int LastAnalysisCommand() const { return m_lastAnalysisCommand; }
    void SetLastAnalysisCommand(int id) { m_lastAnalysisCommand = id; }
    int ListContent() const { return m_listContent; }
    void SetListContent(int content) { m_listContent = content; }
    const std::string& LastStatusText() const { return m_lastStatusText; }
    const std::string& LogText() const { return m_logText; }
    IKestraneView& View() { return m_view; }
    const std::string& LogPath() const { return m_logPath; }
    // Path of the program file, for the help file beside it.
    void SetProgramPath(std::string path) { m_programPath = std::move(path); }

    // ---- State shared with the dialogs --------------------------------------
    // Connection dialog.
    std::string m_userName;
    std::string m_password;
    int m_connectPressed = 0;
    int m_cancelPressed = 0;
    std::string m_serverAddress;
    bool m_remoteChosen = false;
    ConnectionType m_connectionType = ConnectionType::NotSet;
    std::array<std::uint8_t, 4> m_addressNumbers{};
    // Which of the four address fields were left blank (a blank field reads as
    // 0 in the address, but 0 typed into a field is a valid part of it).
    std::array<bool, 4> m_addressFieldBlank{};
    // Object-ID dialog.
    int m_internalErrorRequest = 0;
    std::string m_objectIdText;
    bool m_objectIdCancelPressed = false;
    bool m_objectIdSubmitPressed = false;
    // How the last ObjectID command ended.
    ObjectIdOutcome m_objectIdOutcome = ObjectIdOutcome::Cancelled;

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
    void OnConnectionLost();
    void SetViewOption(bool& option, bool value);

    // Enabling and check rules.
    bool RuleNotConnected() const { return !IsConnected(); }
    bool RuleConnected() const { return IsConnected(); }
    bool RuleConnectedExpert() const { return IsConnected() && m_expertMode; }
    bool RuleLocalConnection() const {
        return IsConnected() && m_connectionType == ConnectionType::LocalHost;
    }
    bool RuleNormalMode() const { return !m_expertMode; }
    bool RuleExpertMode() const { return m_expertMode; }
    bool RuleAllEntries() const { return m_allEntries; }
    bool RuleErrorEntriesOnly() const { return !m_allEntries; }
    bool RuleListShown() const { return m_resultList.ColumnCount() > 0; }
    // Tells the view the counts of the result list.
    void UpdateListCounts();
    bool RuleExactStatements() const { return m_exactStatements; }

    IKestraneView& m_view;
    std::string m_logPath;
    std::string m_programPath;
    bool m_destroyed = false;
    bool m_initialised = false;

    int m_connected = 0;
    db::Connection m_connection;
    ConnectOutcome m_connectOutcome = ConnectOutcome::Cancelled;
    CReportList m_resultList;
    int m_rowCounter = 0;
    // The analysis that filled the result list, as its log line names it, the
    // database it ran on, when it started, and whether it ran to its end.
    std::string m_listAnalysis;
    std::string m_listDatabase;
    long long m_listTime = 0;
    bool m_listComplete = false;
    std::string m_repairScript;
    // The repair script changed since the panes were last pushed.
    bool m_scriptReplaced = true;
    // The inserts appended since the script was last emptied or replaced.
    std::unordered_set<std::string> m_appendedInserts;
    int m_listContent = 0;
    bool m_expertMode = false;
    int m_lastAnalysisCommand = 0;
    bool m_allEntries = true;
    bool m_exactStatements = false;
    std::string m_lastStatusText;
    std::string m_logText;
    std::array<std::string, 4> m_panes;

    std::deque<int> m_posted;
    bool m_dispatching = false;

    // The run in progress.
    bool m_running = false;
    std::atomic<bool> m_cancelRequested{false};
    db::CancelHandle m_cancelHandle;
    analyses::RunEnd m_lastRunEnd = analyses::RunEnd::Complete;
    std::vector<analyses::Finding> m_lastFindings;
    int m_lastFindingsCommand = 0;
    std::chrono::seconds m_previewTimeLimit = CRepairPreviewDlg::kDefaultTimeLimit;
};

// The process-wide pointer to the main window, published at window set-up.
CKestraneDlg* TheMainWindow();

}  // namespace kestrane
