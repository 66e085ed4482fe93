#include "services/HealthCheck.h"

#include <chrono>
#include <ctime>
#include <utility>

#include "analyses/CategoryProtocolAnalysis.h"
#include "analyses/ClientAnalysis.h"
#include "analyses/DelegatedWalk.h"
#include "db/Transaction.h"
#include "filters/FilterAnalysis.h"
#include "objectid/ObjectIdDiagnostics.h"
#include "services/Roles.h"
#include "services/Texts.h"

namespace kestrane {
namespace {

constexpr const char* kDelegatedPrefix = "delegated:";

struct FixedAnalysis {
    const char* key;
    const analyses::AnalysisInfo* info;
    const char* subject;
    analyses::RunEnd (*run)(analyses::AnalysisContext&);
};

const FixedAnalysis kFixedAnalyses[] = {
    {"clients", &analyses::kClientsInfo, texts::kClientsSubject, &analyses::AnalyzeClients},
    {"categories-protocols", &analyses::kCategoriesProtocolsInfo, texts::kCategoriesProtocolsSubject,
     &analyses::AnalyzeCategoriesProtocols},
    {"filters", &analyses::kFiltersInfo, texts::kFiltersSubject, &analyses::AnalyzeFilterSets},
    {"internal-errors", &analyses::kInternalErrorsInfo, texts::kInternalErrorSubject,
     &analyses::ScanInternalErrors},
};

// Keeps the findings of one part and adds its progress to that of the parts
// before it, so the check's progress runs once from 0 to its total.
class PartSink : public analyses::FindingSink {
  public:
    PartSink(analyses::FindingSink& outer, long long doneBefore) : m_outer(outer), m_doneBefore(doneBefore) {}
    void Add(analyses::Finding finding) override { findings.push_back(std::move(finding)); }
    void Progress(long long done, long long total) override {
        m_total = total;
        m_outer.Progress(m_doneBefore + done, m_doneBefore + total);
    }
    long long Total() const { return m_total; }

    std::vector<analyses::Finding> findings;

  private:
    analyses::FindingSink& m_outer;
    long long m_doneBefore;
    long long m_total = 0;
};

// Runs every part inside one transaction on the worker thread. Each analysis
// finds the transaction open and reads inside it, as a repair preview's
// re-run does: the snapshot sources adopt it, and the exact statements read
// in it too. A failed statement is taken back to the savepoint alone, so it
// costs only what depended on it, in whichever part it failed.
analyses::RunEnd RunParts(analyses::AnalysisContext& ctx, std::vector<CheckPart>& parts, bool delegated) {
    db::Transaction snapshot(
        ctx.Db(), {.isolation = db::Isolation::RepeatableRead, .readOnly = true, .failedReadsGoOn = true});
    if (!snapshot.Ok()) return ctx.ListFailure();

    std::vector<analyses::RunEnd (*)(analyses::AnalysisContext&)> fixedRuns;
    for (const FixedAnalysis& analysis : kFixedAnalyses) {
        parts.push_back({analysis.key, analysis.info, analysis.subject, {}, analyses::RunEnd::Complete});
        fixedRuns.push_back(analysis.run);
    }
    std::vector<DelegatedRole> roles;
    bool rolesRead = true;
    if (delegated) {
        rolesRead = ReadDelegatedRoles(ctx.Db(), roles);
        if (ctx.Stopped()) return ctx.StopReason();
        for (const DelegatedRole& role : roles) {
            parts.push_back({kDelegatedPrefix + role.objectId,
                             &analyses::kDelegatedInfo,
                             texts::DelegatedSubject(role.name),
                             {},
                             analyses::RunEnd::Complete});
        }
    }

    analyses::RunEnd end = rolesRead ? analyses::RunEnd::Complete : analyses::RunEnd::ListFailed;
    long long doneBefore = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        CheckPart& part = parts[i];
        PartSink sink(ctx.Sink(), doneBefore);
        analyses::AnalysisContext partContext(ctx.Db(), true, sink, ctx.CancelFlag(), ctx.Source());
        if (i < fixedRuns.size()) {
            part.end = fixedRuns[i](partContext);
        } else {
            const std::string roleId = part.key.substr(std::string(kDelegatedPrefix).size());
            part.end = analyses::AnalyzeDelegatedRole(partContext, roleId);
        }
        part.findings = std::move(sink.findings);
        doneBefore += sink.Total();
        if (part.end == analyses::RunEnd::Cancelled || part.end == analyses::RunEnd::ConnectionLost)
            return part.end;
        if (part.end == analyses::RunEnd::ListFailed) end = analyses::RunEnd::ListFailed;
    }
    snapshot.Rollback();
    if (ctx.Stopped()) return ctx.StopReason();
    return end;
}

}  // namespace

const analyses::AnalysisInfo kHealthCheckInfo{
    texts::kHealthCheckProgress,
    {"Status", "Analysis", "Checked", "Errors", "New", "Accepted", "Fixed", "Since"},
    {"Status", "Analysis", "Checked", "Errors", "New", "Accepted", "Fixed", "Since"}};

const analyses::AnalysisInfo* CheckAnalysisInfo(const std::string& key) {
    for (const FixedAnalysis& analysis : kFixedAnalyses) {
        if (key == analysis.key) return analysis.info;
    }
    if (key.starts_with(kDelegatedPrefix) && key.size() > std::string(kDelegatedPrefix).size())
        return &analyses::kDelegatedInfo;
    return nullptr;
}

const std::vector<std::string>& CheckAnalysisKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all;
        for (const FixedAnalysis& analysis : kFixedAnalyses) all.emplace_back(analysis.key);
        return all;
    }();
    return keys;
}

CheckResult RunHealthCheck(Session& session, const CheckOptions& options, const RunWatch& watch,
                           Notices& notices) {
    CheckResult result;
    result.startedAt = static_cast<long long>(std::time(nullptr));
    const auto start = std::chrono::steady_clock::now();
    session.ForgetLastFindings();
    session.Script().Clear();
    std::vector<CheckPart> parts;
    result.end =
        session.Run([&parts, &options](
                        analyses::AnalysisContext& ctx) { return RunParts(ctx, parts, options.delegated); },
                    {}, watch);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.parts = std::move(parts);
    for (const CheckPart& part : result.parts) {
        for (const analyses::Finding& finding : part.findings) {
            for (const auto& [source, destination] : finding.inserts)
                session.Script().AppendInsert(source, destination);
        }
    }
    session.Script().TrimEnd();
    switch (result.end) {
        case analyses::RunEnd::Complete:
            (void)session.WriteLog(texts::kHealthCheckComplete, notices);
            break;
        case analyses::RunEnd::Cancelled:
            (void)session.WriteLog(texts::kHealthCheckCancelled, notices);
            break;
        case analyses::RunEnd::ConnectionLost:
            session.OnConnectionLost(notices);
            break;
        case analyses::RunEnd::ListFailed:
            notices.push_back(Warning(texts::kDatabaseException));
            break;
    }
    return result;
}

}  // namespace kestrane
