// A working session with one policy database: the connection, the view mode
// and filter, the fact source, the repair script and the activity log. It
// runs the analyses to findings, Repair and its preview, and the lookups the
// commands need. The window and kestrane-cli each hold one and draw or print
// what it returns; it shows nothing itself.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyses/Analysis.h"
#include "analyses/Explanation.h"
#include "analyses/ExplanationFacts.h"
#include "analyses/FindingComparison.h"
#include "db/Connection.h"
#include "db/Transaction.h"
#include "objectid/VersionedObjectLookup.h"
#include "services/ActivityLog.h"
#include "services/AnalysisRunner.h"
#include "services/Notice.h"
#include "services/Outcomes.h"
#include "services/PolicyServer.h"
#include "services/Progress.h"
#include "services/RepairScript.h"
#include "services/RowStore.h"
#include "services/ToolRunner.h"

namespace kestrane {

// How the analyses show their findings: the column set, the row filter, and
// where they take their facts from.
struct ViewOptions {
    bool expert = false;
    bool allEntries = true;
    // The exact statements, one object at a time, instead of one bulk read.
    bool exact = false;
    // Beyond the counts: the rows behind each balance are checked too.
    bool deep = false;
};

// Findings on their way to a front end, in the order found.
using FindingFeed = std::function<void(std::vector<analyses::Finding>& arrived)>;
// Progress of a run: objects done of the total of the current pass, and the
// pass ("networks"; empty for an analysis of one pass).
using ProgressFeed = std::function<void(long long done, long long total, const std::string& pass)>;

// A progress feed that hands `show` the progress text of a run of `name`
// ("Clients: 12,345 of 100,000", "Clients, networks: 12 of 19,999") each
// time the text changes.
ProgressFeed ProgressTextFeed(
    std::string name, std::function<void(const std::string& text, long long done, long long total)> show);

// How a run is watched by its front end.
struct RunWatch {
    ProgressFeed progress;
    Waiter wait;
    // What a write is doing ("Repair: running 12 statements"), with how far
    // it is (a total of kProgressWithoutEnd: the end cannot be foreseen);
    // called each time the text changes.
    std::function<void(const std::string& text, long long done, long long total)> show;
    // Called on the worker thread when something arrived for the front end
    // or the work has ended (see AnalysisRunner::Feed::wake); may be empty.
    std::function<void()> wake;
};

// What a repair preview shows before the administrator decides.
struct PreviewFindings {
    analyses::FindingComparison comparison;
    std::vector<std::string> columnTitles;
    // The repair script the analysis would generate after this repair.
    std::string newScript;
};

enum class PreviewDecision { Commit, RollBack, TimedOut };

// How a remote connection is protected, as the connection dialog offers it.
enum class Encryption {
    // The library's default (prefer, unless PGSSLMODE or a service file says
    // otherwise): encrypted when the server offers it, nothing verified.
    IfOffered,
    // Encrypted or no connection (require).
    Required,
    // Encrypted, and the server's certificate must be signed by an authority
    // trusted here and name the address connected to (verify-full).
    Verified,
};

// What a remote connection attempt is made with.
struct RemoteConnectOptions {
    std::string address{};
    std::string user{};
    // Empty: the library's password file or service file may give one.
    std::string password{};
    Encryption encryption = Encryption::IfOffered;
    // For Verified: the file of the authorities that vouch for the server;
    // empty for the system's trust store where the library supports it,
    // else the library's default file (~/.postgresql/root.crt).
    std::string caFile{};
    // The policy database's port and name.
    std::string port = kPolicyPort;
    std::string database = kPolicyDatabase;
};

// How a remote connection attempt ended, or one with a named service.
struct RemoteConnectResult {
    enum class Failure {
        None,            // connected
        PasswordNeeded,  // the server wants a password and none was given or found
        Cancelled,       // Cancel gave the attempt up
        Certificate,     // the server's certificate was refused
        Refused,         // anything else: a wrong password, no route, refused, a timeout
        ServiceFile,     // the service is not defined, or its entry cannot be read
    };
    Failure failure = Failure::None;
    // The library's own words on why the attempt failed (for ServiceFile:
    // what is wrong, with the file and the line).
    std::string reason;
    // What protects the open connection: "TLS 1.3" or "not encrypted".
    std::string encryption;
    // The status bar's and the log's text of the open connection:
    // "Connected to RemoteServer(10.0.0.5), TLS 1.3".
    std::string connectedText;
    // What to tell the administrator about a failure (with `reason` as its detail).
    Notices notices;

    bool Connected() const { return failure == Failure::None; }
};

// The library's settings for a remote attempt (the password included).
db::ConnectParams RemoteConnectParams(const RemoteConnectOptions& options);
// The library's settings for the service `name`: the service itself, and the
// policy database's port and name where its entry gives none (the library
// takes every other value from the entry). Nothing, with `error` naming the
// file and the line, when the entry cannot be used.
std::optional<db::ConnectParams> ServiceConnectParams(const std::string& name, std::string& error);

class Session {
  public:
    // How long a preview's transaction may stay open while its comparison is shown.
    static constexpr std::chrono::seconds kDefaultPreviewTimeLimit{600};

    // `logPath`: the activity log file.
    explicit Session(std::string logPath) : m_log(std::move(logPath)) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // ---- Activity log ---------------------------------------------------------
    ActivityLog& Log() { return m_log; }
    const ActivityLog& Log() const { return m_log; }
    [[nodiscard]] bool WriteLog(const std::string& message, Notices& notices) {
        return m_log.Write(message, notices);
    }
    // The record of a repair, with its script's lines.
    [[nodiscard]] bool WriteLogLines(const std::string& message, Notices& notices) {
        return m_log.WriteLines(message, notices);
    }

    // ---- Connection -----------------------------------------------------------
    bool Connected() const { return m_connected; }
    ConnectionType Type() const { return m_type; }
    db::Connection& Db() { return m_db; }
    const db::Connection& Db() const { return m_db; }
    // Adopts an open connection (kestrane-cli and tests connect directly).
    void Attach(db::Connection connection, ConnectionType type);
    // The port the policy database listens on, local and remote: "6432"
    // unless set otherwise (tests point it at their own cluster).
    void SetServerPort(std::string port) { m_port = std::move(port); }
    const std::string& ServerPort() const { return m_port; }
    // Connects to the policy database of this host with its fixed values:
    // "Connected to LocalHost" in the log, and the message. With a `watch`
    // the attempt runs beside the caller, which repaints, and Cancel gives it
    // up: Cancelled, with its message, and no connection.
    ConnectOutcome ConnectLocal(Notices& notices, const RunWatch& watch = {});
    // Connects to a remote server, beside the caller as above. On failure
    // the connection stays closed and nothing is logged: the result says why,
    // and the connection dialog comes back (not after Cancel). Every copy of
    // the password this makes is wiped before it returns.
    RemoteConnectResult ConnectRemote(const RemoteConnectOptions& options, const RunWatch& watch = {});
    // Connects with the named entry of the client library's service file,
    // beside the caller as above; a failure leaves the connection closed and
    // logs nothing.
    RemoteConnectResult ConnectService(const std::string& name, const RunWatch& watch = {});
    // What the open connection is: the server, its version, the encryption
    // with protocol, cipher and the certificate's subject; one fact a line.
    std::string ConnectionInfo() const;
    // Closes the connection: "Disconnected from DB" and the message.
    void Disconnect(Notices& notices);
    // The connection broke under a command: it is closed, "Connection to DB
    // lost" goes to the log and the administrator is told.
    void OnConnectionLost(Notices& notices);
    // After a failed statement outside a run: when the connection is gone,
    // handles it as above and answers true.
    bool CheckConnectionLost(Notices& notices);

    // ---- View options and repair script ----------------------------------------
    ViewOptions& Options() { return m_options; }
    const ViewOptions& Options() const { return m_options; }
    RepairScript& Script() { return m_script; }
    const RepairScript& Script() const { return m_script; }

    // ---- Runs beside the caller ------------------------------------------------
    // An analysis or the save/restore tool runs.
    bool Running() const { return m_runner.Running() || m_tool.Running(); }
    // Cancel: the run in progress stops within a moment.
    void Cancel() {
        m_runner.Cancel();
        m_tool.Cancel();
    }
    // Runs `work`, which writes through the session's connection, beside the
    // caller (see AnalysisRunner::RunBeside). Pane 3 shows `running`, or,
    // while the server says the work waits for a lock, who holds it (asked
    // on a short-lived session of its own), after `name` ("Repair").
    void RunWriteBeside(const std::function<void()>& work, const std::string& name,
                        const std::string& running, const RunWatch& watch);
    // Called by such work: whether Cancel was asked for; and, before its
    // COMMIT, false when Cancel came first, else Cancel no longer applies.
    bool CancelRequested() const { return m_runner.CancelRequested(); }
    [[nodiscard]] bool CloseCancel() { return m_runner.CloseCancel(); }
    // Runs the save/restore tool beside the caller (see DatabaseTool.h).
    ToolRunner& Tool() { return m_tool; }
    // Runs `analysis` in the session's mode and fact source; its findings go
    // to `feed` as they arrive.
    analyses::RunEnd Run(const AnalysisFunction& analysis, const FindingFeed& feed, const RunWatch& watch);
    // Runs an analysis of the main list (`info` names it): the repair script
    // starts empty and takes each finding's inserts, every finding (Ok rows
    // included, whatever the filter shows) is kept as a row of the last
    // findings unless KeepLastFindings(false) said otherwise, the error
    // findings are kept whole, and `feed` gets them for the list.
    analyses::RunEnd RunMain(const analyses::AnalysisInfo& info, const AnalysisFunction& analysis,
                             const FindingFeed& feed, const RunWatch& watch);
    // The statements the server refused during the last run, by reason.
    const db::FailureLog& LastFailures() const { return m_runner.Failures(); }
    // Ends a main-list run the way it ended. Complete: the script's last line
    // break goes and "<subject> analyzed complete" is logged. Cancelled: the
    // same with "<subject> analysis cancelled". A lost connection is handled;
    // an object list that could not be read is a database exception.
    // StatementsFailed: the script's last line break goes, the run's
    // incomplete line with the server's reasons is logged and told. True
    // only when the analysis completed and was logged.
    bool FinishMain(analyses::RunEnd end, const std::string& subject, Notices& notices);
    // The error findings of the last main-list run, whole (with their
    // inserts), in the order found; the others are only counted
    // (LastRunOkNotKept) and kept as rows (LastRows).
    const std::vector<analyses::Finding>& LastFindings() const { return m_lastFindings; }
    // Every finding of the last main-list run as a row, the status first, in
    // the order found: what a repair preview compares with. A million
    // findings cost tens of bytes each here, against hundreds kept whole.
    // Empty when KeepLastFindings(false) was said.
    const RowStore& LastRows() const { return m_lastRows; }
    // Whether RunMain keeps its findings as rows for a repair preview; it does
    // until told otherwise (kestrane-cli's analysis commands make no preview,
    // and a million rows would be kept for nothing). The error findings and
    // the count of the others are kept either way, for the run history.
    void KeepLastFindings(bool keep) { m_keepLastFindings = keep; }
    // The analysis of the last findings when they are kept as rows; nullptr
    // when the last run did not complete or kept only its error findings.
    const analyses::AnalysisInfo* LastFindingsAnalysis() const { return m_lastFindingsInfo; }
    // The analysis of the last main-list run that completed, whichever
    // findings it kept, and how many of its findings were not errors.
    const analyses::AnalysisInfo* LastRunAnalysis() const { return m_lastRunInfo; }
    long long LastRunOkNotKept() const { return m_lastRunOkNotKept; }
    // The main list no longer shows the last findings (another command took it).
    void ForgetLastFindings();

    // Whether a row of this status is shown in the current filter.
    bool Shows(const std::string& status) const;
    // The column titles of an analysis in the current mode, "Status" first.
    const std::vector<std::string>& ColumnTitles(const analyses::AnalysisInfo& info) const;

    // ---- Explanations ----------------------------------------------------------
    // Which explained analysis `info` is and the ID its `finding` is about;
    // false for the analyses whose rows do not explain themselves.
    static bool ExplainedRow(const analyses::AnalysisInfo& info, const analyses::Finding& finding,
                             analyses::Explained& analysis, std::string& id);
    // Who asks for an explanation: the selected row alone, or a list that
    // explains every error row it writes.
    enum class ExplainFor { OneRow, EveryErrorRow };
    // The explanation of `id` in `analysis`. A few statements about this
    // object alone read it, in a read-only transaction of their own: tens of
    // milliseconds, however large the database. In the snapshot source, once
    // lists have asked for more than kPerObjectExplanations of them since the
    // last run, one bulk read of every fact answers the rest (and any later
    // row) from memory. Nothing while a run holds the connection, without a
    // connection, or when the object is not one the analysis lists.
    std::optional<analyses::Explanation> Explain(analyses::Explained analysis, const std::string& id,
                                                 ExplainFor asker = ExplainFor::OneRow);
    // The explanation of one row of the last findings (counted in LastRows).
    std::optional<analyses::Explanation> ExplainLastFinding(std::size_t row,
                                                            ExplainFor asker = ExplainFor::OneRow);
    // The depth of the session's runs, which its explanations share.
    analyses::Depth Depth() const { return m_options.deep ? analyses::Depth::Deep : analyses::Depth::Counts; }
    // The snapshot read for explanations is dropped; the next one reads anew.
    void ForgetExplanationFacts() {
        m_explanationSnapshot.reset();
        m_objectExplanations = 0;
    }
    // Past this many explanations for lists, the snapshot source reads every
    // fact at once.
    static constexpr int kPerObjectExplanations = 64;

    // ---- Commands --------------------------------------------------------------
    // Looks up a typed object ID for the single object analysis. Accepted,
    // with the object, when the ID names one; otherwise the notices say why
    // (an unknown ID is logged).
    ObjectIdOutcome LookUpObject(const std::string& id, VersionedObject& object, Notices& notices);

    // Repair: the script runs as one transaction. Committed: the script is
    // emptied. `refresh` is true when the last analysis should run again.
    struct RepairResult {
        RepairOutcome outcome = RepairOutcome::NotConnected;
        Notices notices;
        bool refresh = false;
    };
    // The script runs beside the caller (`watch`), which can cancel it until
    // its COMMIT is sent: then nothing of it took effect.
    RepairResult Repair(const RunWatch& watch);
    // How long a script's statements wait for a lock before they fail
    // (lock_timeout); nothing: as long as it takes (the server's default).
    void SetLockTimeout(std::optional<int> seconds) { m_lockTimeoutSeconds = seconds; }
    std::optional<int> LockTimeout() const { return m_lockTimeoutSeconds; }

    // Preview Repair: the script runs inside a transaction that stays open
    // while `against` (the analysis of the last completed main run) runs again
    // inside it; `decide` sees the comparison and chooses. A Commit chosen
    // after `timeLimit` is a roll back all the same. Committed: the findings
    // of the re-run become the last findings and their inserts the script.
    struct PreviewResult {
        RepairPreviewOutcome outcome = RepairPreviewOutcome::NotConnected;
        Notices notices;
        // The re-run ran to its end (the comparison was shown).
        bool compared = false;
        // How the re-run ended, when it ran.
        std::optional<analyses::RunEnd> rerun;
    };
    PreviewResult Preview(const analyses::AnalysisInfo* against,
                          const std::function<PreviewDecision(const PreviewFindings&)>& decide,
                          const RunWatch& watch, std::chrono::seconds timeLimit);

  private:
    // How a script run beside the caller ended.
    // EndedItself: a statement of the script ended the transaction (or began
    // one of its own), so part of it may have taken effect.
    enum class ScriptEnd { Committed, Open, Failed, Cancelled, EndedItself };
    // Runs `script` (`statements` of them) in `transaction`, begun here, and
    // commits it when `commit`; otherwise leaves it open (Open). Failed: the
    // server's message is in `why`.
    // Opens a connection with `params`, beside the caller when `watch` has a
    // wait; `where` names the server in what pane 3 shows meanwhile. Nothing
    // when Cancel gave the attempt up.
    std::optional<db::Connection> OpenBeside(const db::ConnectParams& params, const std::string& where,
                                             const RunWatch& watch);
    ScriptEnd RunScriptBeside(db::Transaction& transaction, const std::string& script, long long statements,
                              bool commit, const RunWatch& watch, std::string& why);

    ActivityLog m_log;
    std::optional<int> m_lockTimeoutSeconds;
    db::Connection m_db;
    std::string m_port = kPolicyPort;
    bool m_connected = false;
    ConnectionType m_type = ConnectionType::NotSet;
    ViewOptions m_options;
    RepairScript m_script;
    AnalysisRunner m_runner;
    ToolRunner m_tool;
    // Keeps `finding` among the last findings: as a row when they are kept,
    // whole when it is an error, else counted.
    void KeepLastFinding(analyses::Finding&& finding);
    // Row `row` of the last findings as a finding, without its inserts.
    analyses::Finding LastRowFinding(std::size_t row) const;

    std::vector<analyses::Finding> m_lastFindings;
    RowStore m_lastRows;
    const analyses::AnalysisInfo* m_lastFindingsInfo = nullptr;
    const analyses::AnalysisInfo* m_lastRunInfo = nullptr;
    long long m_lastRunOkNotKept = 0;
    // What the snapshot source explains rows from, once read.
    std::unique_ptr<analyses::ExplanationFacts> m_explanationSnapshot;
    // Explanations read object by object for lists since the facts were last dropped.
    int m_objectExplanations = 0;
    bool m_keepLastFindings = true;
};

}  // namespace kestrane
