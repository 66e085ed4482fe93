#include "services/CheckReport.h"

#include <algorithm>
#include <ctime>
#include <unordered_set>

#include "analyses/CategoryProtocolAnalysis.h"
#include "analyses/ClientAnalysis.h"
#include "analyses/DelegatedWalk.h"
#include "filters/FilterAnalysis.h"
#include "objectid/ObjectIdDiagnostics.h"
#include "services/BuildInfo.h"
#include "services/Fingerprint.h"
#include "services/Texts.h"

namespace kestrane {
namespace {

constexpr const char* kError = "Error";

template <typename Count>
long long Sum(const std::vector<ReportPart>& parts, Count count) {
    long long sum = 0;
    for (const ReportPart& part : parts) sum += count(part);
    return sum;
}

// The acceptance that covers an error: the same analysis and object, and
// every verdict cell it was accepted with still as it was (a cell the current
// list does not show cannot differ).
const AcceptedFinding* FindAcceptance(const std::vector<AcceptedFinding>& accepted,
                                      const std::string& analysisKey, const FindingIdentity& identity) {
    for (const AcceptedFinding& acceptance : accepted) {
        if (acceptance.analysis != analysisKey || acceptance.objectId != identity.objectId ||
            acceptance.type != identity.type)
            continue;
        const bool same =
            std::all_of(acceptance.verdict.begin(), acceptance.verdict.end(), [&](const auto& cell) {
                for (const auto& [title, value] : identity.verdict) {
                    if (title == cell.first) return value == cell.second;
                }
                return true;
            });
        if (same) return &acceptance;
    }
    return nullptr;
}

}  // namespace

long long CheckReport::Errors() const {
    return Sum(parts, [](const ReportPart& p) { return p.errors; });
}
long long CheckReport::Unaccepted() const {
    return Sum(parts, [](const ReportPart& p) { return p.Unaccepted(); });
}
long long CheckReport::Fresh() const {
    return Sum(parts, [](const ReportPart& p) { return p.fresh; });
}
long long CheckReport::Accepted() const {
    return Sum(parts, [](const ReportPart& p) { return p.accepted; });
}
long long CheckReport::Fixed() const {
    return Sum(parts, [](const ReportPart& p) { return static_cast<long long>(p.fixed.size()); });
}

HistoryKey IdentifyDatabase(db::Connection& db) {
    HistoryKey key{"", db.DatabaseName()};
    const db::Result result = db.Query(db::Sql("select system_identifier::text from pg_control_system()"));
    if (result.TuplesOk() && result.Rows() == 1) key.server = result.Text(0, 0);
    if (key.server.empty()) key.server = db.Host() + ":" + db.Port();
    return key;
}

std::string HistoryAnalysisKey(const analyses::AnalysisInfo& info, const std::string& subjectId) {
    const char* prefix = &info == &analyses::kDelegatedInfo  ? "delegated:"
                         : &info == &analyses::kObjectIdInfo ? "object:"
                                                             : nullptr;
    if (prefix != nullptr) return subjectId.empty() ? std::string() : prefix + subjectId;
    for (const std::string& key : CheckAnalysisKeys()) {
        if (CheckAnalysisInfo(key) == &info) return key;
    }
    return {};
}

ReportPart EvaluateFindings(History& history, const HistoryKey& key,
                            const std::vector<AcceptedFinding>& accepted, const std::string& analysisKey,
                            const std::string& subject, const std::vector<std::string>& titles, bool expert,
                            const std::vector<analyses::Finding>& findings, analyses::RunEnd end) {
    ReportPart part;
    part.key = analysisKey;
    part.subject = subject;
    part.titles = titles;
    part.expert = expert;
    part.end = end;
    part.checked = static_cast<long long>(findings.size());

    std::vector<StoredFinding> previous;
    const std::optional<StoredRun> previousRun = history.LastRun(key, analysisKey, expert, &previous);
    std::unordered_set<std::string> before;
    if (previousRun) {
        part.previousTime = previousRun->time;
        for (const StoredFinding& finding : previous) before.insert(finding.fingerprint);
    }

    std::unordered_set<std::string> now;
    // The list shows the last finding on top.
    for (auto it = findings.rbegin(); it != findings.rend(); ++it) {
        const analyses::Finding& finding = *it;
        if (finding.status != kError) {
            ++part.ok;
            continue;
        }
        ++part.errors;
        FindingIdentity identity = IdentifyFinding(analysisKey, titles, finding);
        ReportError row{kError, finding.cells, identity.objectId, identity.type, identity.fingerprint, false,
                        {}};
        now.insert(identity.fingerprint);
        if (const AcceptedFinding* acceptance = FindAcceptance(accepted, analysisKey, identity)) {
            row.status = texts::kAcceptedStatus;
            row.reason = acceptance->reason;
            ++part.accepted;
        } else if (!before.contains(identity.fingerprint)) {
            // Without a previous run every error is new: nothing said otherwise.
            row.fresh = true;
            ++part.fresh;
        }
        part.errorRows.push_back(std::move(row));
    }
    for (StoredFinding& finding : previous) {
        if (!now.contains(finding.fingerprint)) part.fixed.push_back(std::move(finding));
    }
    return part;
}

bool IsAccepted(const std::vector<AcceptedFinding>& accepted, const std::string& analysisKey,
                const std::vector<std::string>& titles, const analyses::Finding& finding) {
    if (finding.status != kError || accepted.empty()) return false;
    return FindAcceptance(accepted, analysisKey, IdentifyFinding(analysisKey, titles, finding)) != nullptr;
}

bool RecordRun(History& history, const HistoryKey& key, const ReportPart& part, const std::string& origin,
               long long time, double seconds, std::string& why) {
    StoredRun run;
    run.analysis = part.key;
    run.origin = origin;
    run.expert = part.expert;
    run.time = time;
    run.seconds = seconds;
    run.checked = part.checked;
    run.errors = part.errors;
    run.fresh = part.fresh;
    run.fixed = static_cast<long long>(part.fixed.size());
    run.accepted = part.accepted;
    std::vector<StoredFinding> errors;
    errors.reserve(part.errorRows.size());
    // Kept in the order found.
    for (auto it = part.errorRows.rbegin(); it != part.errorRows.rend(); ++it)
        errors.push_back({it->fingerprint, it->objectId, it->type, kError, it->cells});
    return history.AddRun(key, run, errors, why);
}

std::optional<ReportPart> RecordMainRun(Session& session, const std::string& historyPath, int keepRuns,
                                        const std::string& analysisKey, const std::string& subject,
                                        const std::string& origin, long long startedAt, double seconds,
                                        Notices& notices) {
    const analyses::AnalysisInfo* info = session.LastRunAnalysis();
    if (info == nullptr || analysisKey.empty() || !session.Connected()) return std::nullopt;
    History history;
    history.SetKeep(keepRuns);
    if (!history.Open(historyPath, notices)) return std::nullopt;
    const HistoryKey key = IdentifyDatabase(session.Db());
    const bool expert = session.Options().expert;
    ReportPart part =
        EvaluateFindings(history, key, history.Accepted(key), analysisKey, subject, info->Titles(expert),
                         expert, session.LastFindings(), analyses::RunEnd::Complete);
    // A run that kept only its error rows counted the others.
    part.checked += session.LastRunOkNotKept();
    part.ok += session.LastRunOkNotKept();
    std::string why;
    (void)RecordRun(history, key, part, origin, startedAt, seconds, why);
    // One message for a file that failed anywhere: busy past the timeout, or damaged.
    history.ReportTrouble(notices);
    return part;
}

CheckReport MakeCheckReport(const CheckResult& result, History& history, db::Connection& db,
                            const std::string& script, Notices& notices) {
    CheckReport report;
    report.version = kVersion;
    report.server = db.Host() + ":" + db.Port();
    report.database = db.DatabaseName();
    report.startedAt = result.startedAt;
    report.seconds = result.seconds;
    report.end = result.end;
    report.script = script;
    // The identifier needs the connection; after a lost one nothing is compared or kept.
    const bool connected = db.Ok() && !db.Lost();
    const HistoryKey key = connected ? IdentifyDatabase(db) : HistoryKey{};
    if (connected) report.accepted = history.Accepted(key);
    // Without the database's name in the history nothing can be compared.
    History none;
    History& source = connected ? history : none;
    for (const CheckPart& part : result.parts) {
        ReportPart evaluated = EvaluateFindings(source, key, report.accepted, part.key, part.subject,
                                                part.info->Titles(true), true, part.findings, part.end);
        evaluated.failures = part.failures;
        std::string why;
        const bool complete = part.end == analyses::RunEnd::Complete &&
                              result.end != analyses::RunEnd::Cancelled &&
                              result.end != analyses::RunEnd::ConnectionLost;
        // A history that failed once is closed: the other parts wait for nothing.
        if (connected && complete && history.Ok())
            (void)RecordRun(history, key, evaluated, "check", result.startedAt, result.seconds, why);
        report.parts.push_back(std::move(evaluated));
    }
    // One message for a file that failed anywhere: busy past the timeout, or damaged.
    history.ReportTrouble(notices);
    return report;
}

int CheckExitStatus(const CheckReport& report, FailLevel level) {
    switch (report.end) {
        case analyses::RunEnd::Cancelled:
            return 130;
        case analyses::RunEnd::ConnectionLost:
        case analyses::RunEnd::ListFailed:
        case analyses::RunEnd::StatementsFailed:
            return 2;
        case analyses::RunEnd::Complete:
            break;
    }
    const long long failing = level == FailLevel::New ? report.Fresh() : report.Unaccepted();
    return failing > 0 ? 1 : 0;
}

}  // namespace kestrane
