// The health check: Clients, Category/Protocol, Filters and the internal error
// scan (and, when asked, the delegated walk of every delegated role), all in
// expert mode and all from one consistent snapshot of the database, so the
// counts of one check describe one moment. Both front ends run it through the
// session; it shows nothing itself.
#pragma once

#include <string>
#include <vector>

#include "analyses/Analysis.h"
#include "services/Session.h"

namespace kestrane {

// One analysis of a check and what it found.
struct CheckPart {
    // How history and the command line name the analysis: "clients",
    // "categories-protocols", "filters", "internal-errors", or
    // "delegated:<role ID>".
    std::string key;
    const analyses::AnalysisInfo* info = nullptr;
    // The subject of its log line and its name in the summary ("Clients").
    std::string subject;
    // Every row, Ok rows included, in the order found.
    std::vector<analyses::Finding> findings;
    analyses::RunEnd end = analyses::RunEnd::Complete;
    // The statements of this analysis the server refused, by reason.
    db::FailureLog failures{};
};

struct CheckOptions {
    // Also walk every delegated administrator role.
    bool delegated = false;
    // At most this many connections read the analyses side by side; 0: one
    // per analysis (the walks of all delegated roles count as one), 1: one
    // after another on the session's connection.
    int connections = 0;
};

// The connections a check read on.
struct CheckConnections {
    // How many it meant to use, and how many ran analyses.
    int wanted = 1;
    int used = 1;
    // Why a further connection could not be opened or could not read in the
    // session's snapshot (the library's or server's first line); empty when
    // every one did.
    std::string why;
};

struct CheckResult {
    // Complete only when every part ran to its end; ListFailed when one part
    // could not read its objects (the others still ran); StatementsFailed
    // when a part went through its objects but the server refused
    // statements of it.
    analyses::RunEnd end = analyses::RunEnd::Complete;
    std::vector<CheckPart> parts;
    // When the check started (seconds since the epoch) and how long it took.
    long long startedAt = 0;
    double seconds = 0;
    CheckConnections connections;
};

// The summary list of a check in the window: one row per analysis.
extern const analyses::AnalysisInfo kHealthCheckInfo;

// The key of a fixed analysis ("clients"), or nullptr for an unknown one;
// "delegated:<role ID>" names the walk of one role, "object:<ObjectID>" the
// single object analysis of one object.
const analyses::AnalysisInfo* CheckAnalysisInfo(const std::string& key);
// The keys of the analyses every check runs, in the order it runs them.
const std::vector<std::string>& CheckAnalysisKeys();

// Runs the check beside the caller (`watch`), in the session's fact source:
// the session's connection begins one read-only repeatable-read transaction
// and exports its snapshot, and the analyses run side by side on it and on
// further connections made with the same parameters that read inside that
// snapshot (one after another on the session's connection alone when no
// further one can be opened). The findings come out in the fixed order of
// the analyses, as one connection would give them. The repair script becomes the
// inserts of every finding; the log gets "Health check complete" (or its
// cancelled line); a lost connection is handled as after any run.
CheckResult RunHealthCheck(Session& session, const CheckOptions& options, const RunWatch& watch,
                           Notices& notices);

}  // namespace kestrane
