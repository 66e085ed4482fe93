// What a health check (or one analysis run) means against its history: which
// errors are new since the previous run of the same analysis on the same
// database, which errors of that run are fixed now, which errors were accepted
// and why. The report writers (HTML, JSON, the monitoring formats) and both
// front ends read it; it is computed before the run joins the history.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analyses/Analysis.h"
#include "db/Connection.h"
#include "services/HealthCheck.h"
#include "services/History.h"

namespace kestrane {

// One error row: "Error", or "Accepted" for an accepted finding.
struct ReportError {
    std::string status;
    std::vector<std::string> cells;
    std::string objectId;
    std::string type;
    std::string fingerprint;
    // Not among the errors of the previous run (always false once accepted).
    bool fresh = false;
    // Why it was accepted.
    std::string reason;
};

// One analysis of a report.
struct ReportPart {
    std::string key;
    std::string subject;
    std::vector<std::string> titles;  // "Status" first
    bool expert = true;
    analyses::RunEnd end = analyses::RunEnd::Complete;
    long long checked = 0;   // rows
    long long errors = 0;    // "Error" rows, accepted ones included
    long long fresh = 0;     // unaccepted errors new since the previous run
    long long accepted = 0;  // errors accepted
    long long ok = 0;        // rows that are no error ("Ok", "--", empty)
    // The error rows as the list shows them, top first (the last found on top).
    std::vector<ReportError> errorRows;
    // Errors of the previous run that this run no longer has.
    std::vector<StoredFinding> fixed;
    // When the previous run of the analysis in the same mode was made.
    std::optional<long long> previousTime;
    // The statements the server refused, by reason (an analysis that ended
    // StatementsFailed or ListFailed).
    db::FailureLog failures{};

    long long Unaccepted() const { return errors - accepted; }
};

struct CheckReport {
    std::string version;
    std::string server;  // "host:port" as connected
    std::string database;
    long long startedAt = 0;
    double seconds = 0;
    analyses::RunEnd end = analyses::RunEnd::Complete;
    std::vector<ReportPart> parts;
    // Every accepted finding of the database, with its reason.
    std::vector<AcceptedFinding> accepted;
    std::string script;

    long long Errors() const;
    long long Unaccepted() const;
    long long Fresh() const;
    long long Accepted() const;
    long long Fixed() const;
};

// What a check should fail on.
enum class FailLevel {
    Errors,  // any unaccepted error
    New,     // only unaccepted errors new since the previous run
};

// The history's name for the database of `db`: the server's system
// identifier (one statement, run outside any analysis), or "host:port" where
// the server does not tell it.
HistoryKey IdentifyDatabase(db::Connection& db);

// The analysis key of an analysis of the main list, or empty for one the
// history does not keep. The analyses of one subject need it: the delegated
// walk its role ("delegated:<role ID>"), the single object analysis its
// object ("object:<ObjectID>").
std::string HistoryAnalysisKey(const analyses::AnalysisInfo& info, const std::string& subjectId = {});

// Evaluates the findings of one run against `history` (when it is open) and
// the acceptances in `accepted`.
ReportPart EvaluateFindings(History& history, const HistoryKey& key,
                            const std::vector<AcceptedFinding>& accepted, const std::string& analysisKey,
                            const std::string& subject, const std::vector<std::string>& titles, bool expert,
                            const std::vector<analyses::Finding>& findings, analyses::RunEnd end);

// Whether an "Error" finding of `analysisKey` (in a list with `titles`) is
// covered by one of the acceptances.
bool IsAccepted(const std::vector<AcceptedFinding>& accepted, const std::string& analysisKey,
                const std::vector<std::string>& titles, const analyses::Finding& finding);

// Adds an evaluated run that completed to the history. False with `why`.
bool RecordRun(History& history, const HistoryKey& key, const ReportPart& part, const std::string& origin,
               long long time, double seconds, std::string& why);

// Keeps the last main-list run of `session` (its LastFindings, in the
// session's mode) in the history at `historyPath` under `analysisKey`, and
// returns it evaluated against the run before it and the acceptances.
// `origin` says who ran it ("cli", "window"). The history's one message, or
// why the run could not be kept, goes to `notices`; nothing when the last
// run did not complete.
std::optional<ReportPart> RecordMainRun(Session& session, const std::string& historyPath, int keepRuns,
                                        const std::string& analysisKey, const std::string& subject,
                                        const std::string& origin, long long startedAt, double seconds,
                                        Notices& notices);

// Evaluates every part of a check, and records those that completed.
// Recording failures go to `notices` once.
CheckReport MakeCheckReport(const CheckResult& result, History& history, db::Connection& db,
                            const std::string& script, Notices& notices);

// The exit status of kestrane-cli check: 0 nothing to fail on, 1 something,
// 2 the check could not run, 130 it was cancelled.
int CheckExitStatus(const CheckReport& report, FailLevel level);

}  // namespace kestrane
