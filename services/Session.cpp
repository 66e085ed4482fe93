#include "services/Session.h"

#include <optional>

#include "db/Transaction.h"
#include "services/AnalysisCatalog.h"
#include "services/LockWait.h"
#include "services/ReportList.h"
#include "services/ServiceFile.h"
#include "services/Texts.h"
#include "util/Wipe.h"

namespace kestrane {
namespace {

// The analysis whose findings a preview can compare, or nullptr.
const CatalogEntry* FindPreviewable(const analyses::AnalysisInfo* info) {
    const CatalogEntry* analysis = info == nullptr ? nullptr : FindAnalysis(*info);
    return analysis != nullptr && analysis->previews ? analysis : nullptr;
}

// The script's checks before anything is sent: a NUL byte would end the text
// the server receives, and a statement of the script's own that commits,
// rolls back or opens a transaction would break the one transaction promised.
// Nothing when the script may run; else its outcome's notice.
std::optional<Notice> RefuseScript(const RepairScript& script, bool backslashEscapes, const char* button,
                                   bool& nothingToFix, long long& statements) {
    const ScriptCheck check = script.Check(backslashEscapes);
    statements = check.statements;
    nothingToFix = false;
    if (check.nulOffset == std::string_view::npos && check.statements == 0) {
        nothingToFix = true;
        return Warning(texts::kNothingToFix);
    }
    if (check.nulOffset != std::string_view::npos || !check.transactionCommand.empty()) {
        return Warning(ScriptRefusalText(check, button));
    }
    return std::nullopt;
}

}  // namespace

ProgressFeed ProgressTextFeed(
    std::string name, std::function<void(const std::string& text, long long done, long long total)> show) {
    return [name = std::move(name), show = std::move(show), shown = std::string()](
               long long done, long long total, const std::string& pass) mutable {
        std::string text = texts::Progress(pass.empty() ? name : name + ", " + pass, done, total);
        if (text == shown) return;
        shown = std::move(text);
        show(shown, done, total);
    };
}

// ---- Connection ----------------------------------------------------------------

void Session::Attach(db::Connection connection, ConnectionType type) {
    ForgetExplanationFacts();
    m_db = std::move(connection);
    m_connected = m_db.Ok();
    m_type = type;
}

std::optional<db::Connection> Session::OpenBeside(const db::ConnectParams& params, const std::string& where,
                                                  const RunWatch& watch) {
    if (!watch.wait) return db::Connection::Open(params);
    db::Connection opened;
    bool shown = false;
    m_runner.RunBeside(
        [&] { opened = db::Connection::Open(params, [this] { return m_runner.CancelRequested(); }); },
        [&] {
            if (shown || !watch.show) return;
            shown = true;
            watch.show(texts::Connecting(where), 0, kProgressWithoutEnd);
        },
        watch.wait);
    // A connection made just as Cancel came is not kept: Cancel promised none.
    if (m_runner.CancelRequested()) return std::nullopt;
    return opened;
}

ConnectOutcome Session::ConnectLocal(Notices& notices, const RunWatch& watch) {
    // No password is sent for the local host.
    std::optional<db::Connection> opened =
        OpenBeside(db::ConnectParams{"localhost", m_port, "", "", kPolicyDatabase, "postgres", ""},
                   texts::kLocalHostName, watch);
    if (!opened) {
        notices.push_back(Warning(texts::kConnectCancelled));
        return ConnectOutcome::Cancelled;
    }
    if (!opened->Ok()) {
        notices.push_back(Warning(texts::kConnectLocalFailed));
        return ConnectOutcome::Failed;
    }
    m_db = std::move(*opened);
    m_connected = true;
    m_type = ConnectionType::LocalHost;
    if (!WriteLog(texts::kConnectedLocal, notices)) return ConnectOutcome::Connected;
    notices.push_back(Success(texts::kConnectLocalSucceeded));
    return ConnectOutcome::Connected;
}

db::ConnectParams RemoteConnectParams(const RemoteConnectOptions& options) {
    db::ConnectParams params{options.address, options.port,    "", "", options.database,
                             options.user,    options.password};
    switch (options.encryption) {
        case Encryption::IfOffered:
            // Nothing set: the library's default, as a remote attempt always had.
            break;
        case Encryption::Required:
            params.sslMode = "require";
            break;
        case Encryption::Verified:
            params.sslMode = "verify-full";
            if (!options.caFile.empty()) {
                params.sslRootCert = options.caFile;
            } else if (db::SystemTrustStoreSupported()) {
                params.sslRootCert = "system";
            }
            break;
    }
    return params;
}

std::optional<db::ConnectParams> ServiceConnectParams(const std::string& name, std::string& error) {
    const std::optional<ServiceEntry> entry = FindServiceEntry(name, LibraryServiceFiles(), error);
    if (!entry) return std::nullopt;
    db::ConnectParams params;
    params.service = name;
    // A value given here would win over the entry's: only what it lacks.
    if (!entry->Has("port")) params.port = kPolicyPort;
    if (!entry->Has("dbname")) params.database = kPolicyDatabase;
    return params;
}

namespace {

// The library refused the server's certificate (its chain, its name, or the
// authorities' file). Read from the library's English words; under a
// translated message the failure is told as any other refusal, with the
// same words as its detail.
bool IsCertificateFailure(const std::string& reason) {
    return reason.find("certificate") != std::string::npos;
}

}  // namespace

RemoteConnectResult Session::ConnectRemote(const RemoteConnectOptions& options, const RunWatch& watch) {
    db::ConnectParams params = RemoteConnectParams(options);
    std::optional<db::Connection> opened = OpenBeside(params, options.address, watch);
    util::Wipe(params.password);
    RemoteConnectResult result;
    if (!opened) {
        result.failure = RemoteConnectResult::Failure::Cancelled;
        result.notices.push_back(Warning(texts::kConnectCancelled));
        return result;
    }
    db::Connection& attempt = *opened;
    if (!attempt.Ok()) {
        result.reason = attempt.ErrorMessage();
        if (options.password.empty() && attempt.NeedsPassword()) {
            result.failure = RemoteConnectResult::Failure::PasswordNeeded;
            result.notices.push_back(Warning(texts::kRemoteFieldsEmpty));
        } else if (IsCertificateFailure(result.reason)) {
            result.failure = RemoteConnectResult::Failure::Certificate;
            result.notices.push_back(WithDetail(texts::kCertificateRefused, result.reason));
        } else {
            result.failure = RemoteConnectResult::Failure::Refused;
            result.notices.push_back(WithDetail(texts::kRemoteConnectFailed, result.reason));
        }
        return result;
    }
    result.encryption = texts::EncryptionText(attempt.Tls());
    result.connectedText = texts::ConnectedRemote(options.address, result.encryption);
    m_db = std::move(attempt);
    m_connected = true;
    m_type = ConnectionType::RemoteServer;
    return result;
}

RemoteConnectResult Session::ConnectService(const std::string& name, const RunWatch& watch) {
    RemoteConnectResult result;
    const std::optional<db::ConnectParams> params = ServiceConnectParams(name, result.reason);
    if (!params) {
        result.failure = RemoteConnectResult::Failure::ServiceFile;
        result.notices.push_back(WithDetail(texts::kServiceConnectFailed, result.reason));
        return result;
    }
    std::optional<db::Connection> opened = OpenBeside(*params, name, watch);
    if (!opened) {
        result.failure = RemoteConnectResult::Failure::Cancelled;
        result.notices.push_back(Warning(texts::kConnectCancelled));
        return result;
    }
    db::Connection& attempt = *opened;
    if (!attempt.Ok()) {
        // The entry's password, encryption and certificates are the
        // library's business: its reason tells what failed.
        result.reason = attempt.ErrorMessage();
        result.failure = attempt.NeedsPassword()               ? RemoteConnectResult::Failure::PasswordNeeded
                         : IsCertificateFailure(result.reason) ? RemoteConnectResult::Failure::Certificate
                                                               : RemoteConnectResult::Failure::Refused;
        result.notices.push_back(WithDetail(texts::kServiceConnectFailed, result.reason));
        return result;
    }
    result.encryption = texts::EncryptionText(attempt.Tls());
    result.connectedText = texts::ConnectedService(name, result.encryption);
    m_db = std::move(attempt);
    m_connected = true;
    m_type = ConnectionType::Service;
    return result;
}

std::string Session::ConnectionInfo() const {
    if (!m_connected) return {};
    return texts::ConnectionInfo(m_db.Host(), m_db.Port(), m_db.DatabaseName(), m_db.UserName(),
                                 m_db.ServerVersion(), m_db.Setting("sslmode"), m_db.Tls());
}

void Session::Disconnect(Notices& notices) {
    ForgetExplanationFacts();
    m_db.Close();
    m_connected = false;
    m_script.Clear();
    if (!WriteLog(texts::kDisconnectedLog, notices)) return;
    notices.push_back(Success(texts::kDisconnectSucceeded));
}

void Session::OnConnectionLost(Notices& notices) {
    ForgetExplanationFacts();
    m_db.Close();
    m_connected = false;
    (void)WriteLog(texts::kConnectionLostLog, notices);
    notices.push_back(Warning(texts::kConnectionLost));
}

bool Session::CheckConnectionLost(Notices& notices) {
    if (!m_db.Lost()) return false;
    OnConnectionLost(notices);
    return true;
}

// ---- Runs ------------------------------------------------------------------------

analyses::RunEnd Session::Run(const AnalysisFunction& analysis, const FindingFeed& feed,
                              const RunWatch& watch) {
    const AnalysisRunner::Options options{
        m_options.expert, m_options.exact ? analyses::FactSource::Exact : analyses::FactSource::Snapshot,
        m_options.deep ? analyses::Depth::Deep : analyses::Depth::Counts};
    return m_runner.Run(m_db, options, analysis, AnalysisRunner::Feed{feed, watch.progress, watch.wake},
                        watch.wait);
}

analyses::RunEnd Session::RunMain(const analyses::AnalysisInfo& info, const AnalysisFunction& analysis,
                                  const FindingFeed& feed, const RunWatch& watch) {
    ForgetLastFindings();
    const analyses::RunEnd end = Run(
        analysis,
        [&](std::vector<analyses::Finding>& arrived) {
            for (const analyses::Finding& finding : arrived) {
                for (const auto& [source, destination] : finding.inserts)
                    m_script.AppendInsert(source, destination);
            }
            if (feed) feed(arrived);
            for (analyses::Finding& finding : arrived) KeepLastFinding(std::move(finding));
        },
        watch);
    if (end == analyses::RunEnd::Complete) {
        m_lastRunInfo = &info;
        if (m_keepLastFindings) m_lastFindingsInfo = &info;
    }
    return end;
}

bool Session::FinishMain(analyses::RunEnd end, const std::string& subject, Notices& notices) {
    switch (end) {
        case analyses::RunEnd::Complete:
            m_script.TrimEnd();
            return WriteLog(texts::AnalysisComplete(subject), notices);
        case analyses::RunEnd::Cancelled:
            m_script.TrimEnd();
            (void)WriteLog(texts::AnalysisCancelled(subject), notices);
            return false;
        case analyses::RunEnd::ConnectionLost:
            m_script.TrimEnd();
            OnConnectionLost(notices);
            return false;
        case analyses::RunEnd::ListFailed:
            notices.push_back(m_runner.Failures().Empty()
                                  ? Warning(texts::kDatabaseException)
                                  : FailedStatements(texts::kDatabaseException,
                                                     texts::FailureReasons(m_runner.Failures())));
            return false;
        case analyses::RunEnd::StatementsFailed:
            // The rows stand, with the errors that cover what could not be
            // read; the run is told, logged, and kept out of the history.
            m_script.TrimEnd();
            (void)WriteLog(texts::AnalysisIncompleteLog(subject, m_runner.Failures()), notices);
            notices.push_back(FailedStatements(texts::AnalysisIncomplete(subject, m_runner.Failures()),
                                               texts::FailureReasons(m_runner.Failures())));
            return false;
    }
    return false;
}

void Session::KeepLastFinding(analyses::Finding&& finding) {
    // Every row, Ok rows included: a repair preview compares with them.
    if (m_keepLastFindings) m_lastRows.Append(finding.status, finding.cells);
    // The run history takes the error rows whole and counts the others.
    if (finding.status == kErrorStatus) {
        m_lastFindings.push_back(std::move(finding));
    } else {
        ++m_lastRunOkNotKept;
    }
}

analyses::Finding Session::LastRowFinding(std::size_t row) const {
    std::vector<std::string> cells = m_lastRows.Cells(row);
    analyses::Finding finding;
    if (!cells.empty()) {
        finding.status = std::move(cells.front());
        cells.erase(cells.begin());
    }
    finding.cells = std::move(cells);
    return finding;
}

void Session::ForgetLastFindings() {
    ForgetExplanationFacts();
    // Swapped with an empty one, so that a million findings give their memory back.
    std::vector<analyses::Finding>().swap(m_lastFindings);
    m_lastRows.Clear();
    m_lastFindingsInfo = nullptr;
    m_lastRunInfo = nullptr;
    m_lastRunOkNotKept = 0;
}

bool Session::Shows(const std::string& status) const {
    return m_options.allEntries || status == kErrorStatus;
}

const std::vector<std::string>& Session::ColumnTitles(const analyses::AnalysisInfo& info) const {
    return info.Titles(m_options.expert);
}

// ---- Commands ----------------------------------------------------------------------

ObjectIdOutcome Session::LookUpObject(const std::string& id, VersionedObject& object, Notices& notices) {
    if (id.empty()) {
        notices.push_back(Warning(texts::kNoIdTyped));
        return ObjectIdOutcome::NoId;
    }
    switch (LookupVersionedObject(m_db, id, object)) {
        case LookupOutcome::Failed:
            if (CheckConnectionLost(notices)) return ObjectIdOutcome::ConnectionLost;
            notices.push_back(Warning(texts::kDatabaseException));
            return ObjectIdOutcome::LookupFailed;
        case LookupOutcome::NotFound:
            notices.push_back(Warning(texts::kIdNotFound));
            (void)WriteLog(texts::InvalidObjectIdLog(id), notices);
            return ObjectIdOutcome::NotFound;
        case LookupOutcome::Found:
            break;
    }
    return ObjectIdOutcome::Accepted;
}

void Session::RunWriteBeside(const std::function<void()>& work, const std::string& name,
                             const std::string& running, const RunWatch& watch) {
    // Asked on a session of its own: who holds the lock the work waits for.
    const LockWatcher locks(m_db.Parameters(), m_db.BackendPid());
    std::string shown;
    const auto show = [&] {
        if (!watch.show) return;
        const std::optional<LockWait> wait = locks.Latest();
        std::string text = wait ? texts::WaitingForLock(name, wait->what, wait->holderPid,
                                                        wait->holderApplication, wait->seconds)
                                : running;
        if (text == shown) return;
        shown = std::move(text);
        watch.show(shown, 0, kProgressWithoutEnd);
    };
    m_runner.RunBeside(m_db, work, show, watch.wait, watch.wake);
}

Session::ScriptEnd Session::RunScriptBeside(db::Transaction& transaction, const std::string& script,
                                            long long statements, bool commit, const RunWatch& watch,
                                            std::string& why) {
    ScriptEnd end = ScriptEnd::Failed;
    RunWriteBeside(
        [&] {
            // BEGIN, the script as one request, and COMMIT: all of it takes
            // effect or none does.
            transaction = db::Transaction(m_db);
            if (!transaction.Ok()) {
                why = transaction.Begun().Error();
                end = m_runner.CancelRequested() ? ScriptEnd::Cancelled : ScriptEnd::Failed;
                return;
            }
            if (m_lockTimeoutSeconds) {
                const db::Result set = m_db.Query(db::Sql("set local lock_timeout = ")
                                                      .Id(std::to_string(*m_lockTimeoutSeconds * 1000))
                                                      .Add(";"));
                if (!set.CommandOk()) {
                    why = set.Error();
                    transaction.Rollback();
                    end = m_runner.CancelRequested() ? ScriptEnd::Cancelled : ScriptEnd::Failed;
                    return;
                }
            }
            db::ScriptTransactionEnd ended;
            const db::Result run = transaction.RunScript(script, &ended);
            if (ended.happened) {
                // Whatever the script ran before may be committed: neither
                // success nor failure can be said, and Cancel no longer matters.
                why = texts::ScriptEndedTransactionDetail(ended.commandTag, ended.statement);
                end = ScriptEnd::EndedItself;
                return;
            }
            if (!transaction.Ok() || m_runner.CancelRequested()) {
                why = run.Error();
                transaction.Rollback();
                end = m_runner.CancelRequested() ? ScriptEnd::Cancelled : ScriptEnd::Failed;
                return;
            }
            if (!commit) {
                end = ScriptEnd::Open;
                return;
            }
            // From here on Cancel no longer applies: the outcome is whatever
            // the server answers to the COMMIT.
            if (!m_runner.CloseCancel()) {
                transaction.Rollback();
                end = ScriptEnd::Cancelled;
                return;
            }
            end = transaction.Commit(why) ? ScriptEnd::Committed : ScriptEnd::Failed;
        },
        "Repair", texts::RepairRunning(statements), watch);
    return end;
}

Session::RepairResult Session::Repair(const RunWatch& watch) {
    RepairResult result;
    if (!m_connected) {
        result.notices.push_back(Warning(texts::kConnectFirst));
        return result;
    }
    bool nothingToFix = false;
    long long statements = 0;
    if (std::optional<Notice> refusal =
            RefuseScript(m_script, m_db.BackslashEscapesInStrings(), "Repair", nothingToFix, statements)) {
        result.outcome = nothingToFix ? RepairOutcome::NothingToFix : RepairOutcome::Refused;
        result.notices.push_back(std::move(*refusal));
        return result;
    }

    const std::string script = m_script.Text();
    // No transaction stays open on the session, whichever way the script ends.
    db::Transaction transaction;
    std::string why;
    const ScriptEnd end = RunScriptBeside(transaction, script, statements, true, watch, why);
    if (end == ScriptEnd::Cancelled) {
        result.outcome = RepairOutcome::Cancelled;
        result.notices.push_back(Warning(texts::kFixCancelled));
        (void)WriteLog(texts::kFixCancelled, result.notices);
        (void)CheckConnectionLost(result.notices);
        return result;
    }
    if (end == ScriptEnd::EndedItself) {
        ForgetExplanationFacts();
        result.outcome = RepairOutcome::EndedItsOwnTransaction;
        // The pane keeps the script: it shows what may have taken effect.
        if (!WriteLog(texts::FixEndedLog(script), result.notices)) return result;
        result.notices.push_back(ServerFailure(texts::ScriptEndedTransaction("Repair"), why));
        if (CheckConnectionLost(result.notices)) return result;
        result.refresh = true;
        return result;
    }
    if (end == ScriptEnd::Committed) {
        ForgetExplanationFacts();
        // Emptied before the log line, so a log file that cannot be written
        // (which stops the command) still leaves no committed script to run twice.
        m_script.Clear();
        result.outcome = RepairOutcome::CommittedLogFailed;
        if (!WriteLogLines(texts::FixLog(script, true), result.notices)) return result;
        result.notices.push_back(Success(texts::kFixSucceeded));
        result.outcome = RepairOutcome::Committed;
    } else {
        result.outcome = RepairOutcome::Failed;
        if (!WriteLogLines(texts::FixLog(script, false), result.notices)) return result;
        // The server's own words tell which statement failed and why.
        result.notices.push_back(ServerFailure(texts::kFixFailed, why));
        // A connection that broke under the script leaves nothing to refresh.
        if (CheckConnectionLost(result.notices)) return result;
    }
    result.refresh = true;
    return result;
}

Session::PreviewResult Session::Preview(const analyses::AnalysisInfo* against,
                                        const std::function<PreviewDecision(const PreviewFindings&)>& decide,
                                        const RunWatch& watch, std::chrono::seconds timeLimit) {
    PreviewResult result;
    Notices& notices = result.notices;
    if (!m_connected) {
        notices.push_back(Warning(texts::kConnectFirst));
        return result;
    }
    // The same checks as Repair, before anything is sent.
    bool nothingToFix = false;
    long long statements = 0;
    if (std::optional<Notice> refusal = RefuseScript(m_script, m_db.BackslashEscapesInStrings(),
                                                     "Preview Repair", nothingToFix, statements)) {
        result.outcome = nothingToFix ? RepairPreviewOutcome::NothingToFix : RepairPreviewOutcome::Refused;
        notices.push_back(std::move(*refusal));
        return result;
    }
    // The findings before the script are those of the last completed run, Ok
    // rows included whatever the filter shows.
    const CatalogEntry* analysis = against == m_lastFindingsInfo ? FindPreviewable(against) : nullptr;
    if (analysis == nullptr) {
        result.outcome = RepairPreviewOutcome::NoAnalysis;
        notices.push_back(Warning(texts::kPreviewNeedsAnalysis));
        return result;
    }

    const std::string script = m_script.Text();
    // A failed script is reported exactly as Repair reports it: the log line,
    // and the server's own message as the detail.
    const auto scriptFailed = [&](RepairPreviewOutcome outcome, const std::string& serverMessage) {
        result.outcome = outcome;
        if (!WriteLogLines(texts::FixLog(script, false), notices)) return;
        notices.push_back(ServerFailure(texts::kFixFailed, serverMessage));
        (void)CheckConnectionLost(notices);
    };
    // Whatever ends the preview, the session is left idle: the transaction
    // is rolled back unless it was committed.
    db::Transaction transaction;
    std::string scriptError;
    const ScriptEnd scriptEnd = RunScriptBeside(transaction, script, statements, false, watch, scriptError);
    if (scriptEnd == ScriptEnd::Cancelled) {
        result.outcome = RepairPreviewOutcome::AnalysisStopped;
        if (CheckConnectionLost(notices)) return result;
        (void)WriteLog(texts::kPreviewRolledBackLog, notices);
        notices.push_back(Warning(texts::kPreviewCancelled));
        return result;
    }
    if (scriptEnd == ScriptEnd::EndedItself) {
        ForgetExplanationFacts();
        result.outcome = RepairPreviewOutcome::EndedItsOwnTransaction;
        if (!WriteLog(texts::FixEndedLog(script), notices)) return result;
        notices.push_back(ServerFailure(texts::ScriptEndedTransaction("Preview Repair"), scriptError));
        (void)CheckConnectionLost(notices);
        return result;
    }
    if (scriptEnd != ScriptEnd::Open) {
        // The pane keeps the text.
        scriptFailed(RepairPreviewOutcome::Failed, scriptError);
        return result;
    }

    // The same analysis, mode and session: it sees the script's uncommitted
    // rows. Its findings go to a list of their own; the main list and script
    // stay as they are.
    std::vector<analyses::Finding> after;
    const analyses::RunEnd end = Run(
        analysis->run,
        [&after](std::vector<analyses::Finding>& arrived) {
            for (analyses::Finding& finding : arrived) after.push_back(std::move(finding));
        },
        watch);
    result.rerun = end;
    // A statement that failed inside the transaction aborted it: every later
    // one failed too, and the findings would lie.
    const bool aborted = m_db.Transaction() == db::TransactionState::InFailedTransaction;
    if (end != analyses::RunEnd::Complete || aborted) {
        result.outcome = RepairPreviewOutcome::AnalysisStopped;
        if (end == analyses::RunEnd::ConnectionLost || m_db.Lost()) {
            OnConnectionLost(notices);
            return result;
        }
        transaction.Rollback();
        if (CheckConnectionLost(notices)) return result;
        (void)WriteLog(texts::kPreviewRolledBackLog, notices);
        notices.push_back(Warning(end == analyses::RunEnd::Cancelled ? texts::kPreviewCancelled
                                                                     : texts::kPreviewAnalysisStopped));
        return result;
    }
    result.compared = true;

    RepairScript newScript;
    for (const analyses::Finding& finding : after) {
        for (const auto& [source, destination] : finding.inserts) newScript.AppendInsert(source, destination);
    }
    newScript.TrimEnd();
    // The findings before, whole for the comparison only (their inserts are
    // not compared).
    std::vector<analyses::Finding> before;
    before.reserve(m_lastRows.Size());
    for (std::size_t row = 0; row < m_lastRows.Size(); ++row) before.push_back(LastRowFinding(row));
    const PreviewFindings shown{analyses::CompareFindings(before, after), ColumnTitles(*against),
                                newScript.Text()};
    std::vector<analyses::Finding>().swap(before);
    const auto shownAt = std::chrono::steady_clock::now();
    PreviewDecision decision = decide(shown);
    // A Commit after the time limit (a window that could not paint its
    // countdown) is a roll back all the same: the promise was the limit.
    if (decision == PreviewDecision::Commit && std::chrono::steady_clock::now() - shownAt >= timeLimit)
        decision = PreviewDecision::TimedOut;

    if (decision != PreviewDecision::Commit) {
        result.outcome = decision == PreviewDecision::TimedOut ? RepairPreviewOutcome::TimedOut
                                                               : RepairPreviewOutcome::RolledBack;
        transaction.Rollback();
        if (CheckConnectionLost(notices)) {
            result.outcome = RepairPreviewOutcome::RolledBack;
            return result;
        }
        (void)WriteLog(texts::kPreviewRolledBackLog, notices);
        if (decision == PreviewDecision::TimedOut) notices.push_back(Warning(texts::kPreviewTimedOut));
        return result;
    }

    // The COMMIT runs beside the caller, which repaints (a server that waits
    // for its standbys may take a while); Cancel no longer applies to it.
    std::string why;
    bool committed = false;
    RunWriteBeside(
        [&] {
            (void)m_runner.CloseCancel();
            committed = transaction.Commit(why);
        },
        "Repair", texts::kRepairCommitting, watch);
    if (!committed) {
        scriptFailed(RepairPreviewOutcome::CommitFailed, why);
        return result;
    }
    // The findings and the script of the re-run take the place of the old
    // ones, as a Refresh after Repair would leave them.
    m_script = std::move(newScript);
    std::vector<analyses::Finding>().swap(m_lastFindings);
    m_lastRows.Clear();
    m_lastRunOkNotKept = 0;
    for (analyses::Finding& finding : after) KeepLastFinding(std::move(finding));
    ForgetExplanationFacts();
    result.outcome = RepairPreviewOutcome::CommittedLogFailed;
    if (!WriteLogLines(texts::FixLog(script, true), notices)) return result;
    notices.push_back(Success(texts::kFixSucceeded));
    result.outcome = RepairPreviewOutcome::Committed;
    return result;
}

}  // namespace kestrane
