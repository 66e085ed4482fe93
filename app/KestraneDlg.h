// The main window of Kestrane: all state that outlives a single command, the
// menu commands with their enabling and check rules, the activity log, the
// status bar, the result-list frame every analysis shares and the repair script.
// It holds no widget code: it reaches the screen through IKestraneView.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "analyses/Analysis.h"
#include "app/KestraneView.h"
#include "app/ObjectIDDlg.h"
#include "app/ReportList.h"
#include "app/Resource.h"
#include "db/Connection.h"

namespace kestrane {

enum class ConnectionType { NotSet, LocalHost, RemoteServer };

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
    // Buttons Repair and Save Script: enabled exactly when the repair script is not empty.
    bool AreScriptButtonsEnabled() const { return !m_repairScript.empty() && !m_running; }
    void OnRepair();
    void OnSaveScript();
    // Double-click in the result list.
    void OnResultListDoubleClick();

    // ---- Handlers of the menu commands --------------------------------------
    void OnConnect();
    void OnDisconnect();
    void OnDatabaseBackup();
    void OnDatabaseRestore();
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
    void AddResultRow(const std::string& status, std::vector<std::string> cells);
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
    // How the last run ended.
    analyses::RunEnd LastRunEnd() const { return m_lastRunEnd; }
    // How the last ObjectID command ended.
    ObjectIdOutcome LastObjectIdOutcome() const { return m_objectIdOutcome; }
    // Applies one finding: its inserts to the repair script, its row to the list.
    void ApplyFinding(analyses::Finding finding);
    // After a failed statement outside a run: when the connection is gone,
    // puts the window in the disconnected state (the user is told) and
    // answers true.
    bool CheckConnectionLost();
    CReportList& ResultList() { return m_resultList; }
    const CReportList& ResultList() const { return m_resultList; }
    int RowCounter() const { return m_rowCounter; }

    // ---- Repair script ------------------------------------------------------
    const std::string& RepairScript() const { return m_repairScript; }
    void SetRepairScript(std::string script) {
        m_repairScript = std::move(script);
        m_appendedInserts.clear();
    }
    void EmptyRepairScript() { SetRepairScript({}); }
    // Appends the insert that adds the reference Src -> Dst with "Count" 1,
    // unless Src or Dst is "0" (no object) or the same insert is already in the
    // script. Returns true when it was appended.
    bool AppendReferenceInsert(const std::string& source, const std::string& destination);
    // Removes the CR LF that ends the last appended statement.
    void TrimRepairScriptEnd();
    // Copies the repair script and the log text into the two panes.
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
    bool RuleExactStatements() const { return m_exactStatements; }

    IKestraneView& m_view;
    std::string m_logPath;
    std::string m_programPath;
    bool m_destroyed = false;
    bool m_initialised = false;

    int m_connected = 0;
    db::Connection m_connection;
    CReportList m_resultList;
    int m_rowCounter = 0;
    std::string m_repairScript;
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
};

// The process-wide pointer to the main window, published at window set-up.
CKestraneDlg* TheMainWindow();

}  // namespace kestrane
