#include "analyses/DelegatedWalk.h"

#include "analyses/DelegatedFacts.h"
#include "analyses/DelegatedFigures.h"
#include "analyses/RunOverFacts.h"
#include "model/PolicyModel.h"

namespace kestrane::analyses {
namespace {

// The result list's titles.
const std::vector<std::string> kResultTitles = {
    "Status",    "ObjectID",   "TypeID",   "TypeName", "Valid",     "Path",   "Src Refer",
    "Dst Refer", "Theory Num", "Fact Num", "Balance",  "AuditName", "Missed",
};

// Figures are computed for categories and protocols even when they are not
// live; every other object that is not live is left out.
bool ListedWhenNotLive(const std::string& typeId) {
    return typeId == model::type::kCategory || typeId == model::type::kProtocol;
}

}  // namespace

const AnalysisInfo kDelegatedInfo{"Delegated Administrator", kResultTitles, kResultTitles};

namespace {

RunEnd AnalyzeDelegatedRole(AnalysisContext& ctx, DelegatedFacts& facts, const std::string& roleId) {
    // Every object whose path holds the role, and the role itself.
    std::vector<ScopeRow> scope;
    if (!facts.Scope(roleId, scope)) return ctx.ListFailure();
    const long long total = static_cast<long long>(scope.size());
    ctx.Sink().Progress(0, total);
    long long done = 0;
    for (ScopeRow& object : scope) {
        std::string typeName;
        switch (facts.TypeName(object.typeId, typeName)) {
            case Answer::Found:
                break;
            case Answer::None:
                typeName = "None";
                break;
            case Answer::Failed:
                typeName = "--";
                break;
        }
        DelegatedFigures figures;
        switch (facts.Live(object.id)) {
            case Answer::Found:
                figures.valid = "Yes";
                break;
            case Answer::None:
                figures.valid = "No";
                break;
            case Answer::Failed:
                figures.valid = "--";
                break;
        }
        const bool listed =
            (figures.valid != "No" || ListedWhenNotLive(object.typeId)) && IsFigureKind(object.typeId);
        if (listed) ComputeDelegatedFigures(facts, object.id, object.typeId, figures);
        if (ctx.Stopped()) return ctx.StopReason();
        ctx.Sink().Progress(++done, total);
        if (!listed) continue;

        // "Ok" only for an object known to be live: "--" (its statement
        // failed) is no evidence that it is.
        ctx.Sink().Add({figures.valid == "Yes" ? "Ok" : "Error",
                        {std::move(object.id), std::move(object.typeId), std::move(typeName), figures.valid,
                         std::move(object.path), figures.srcRefer, figures.dstRefer, figures.theoryText,
                         figures.factText, figures.balanceText, std::move(object.auditName), figures.missed},
                        {}});
    }
    return ctx.Finish();
}

}  // namespace

RunEnd AnalyzeDelegatedRole(AnalysisContext& ctx, const std::string& roleId) {
    return RunOverFacts<ExactDelegatedFacts>(
        ctx, MakeSnapshotDelegatedFacts,
        [&ctx, &roleId](DelegatedFacts& facts) { return AnalyzeDelegatedRole(ctx, facts, roleId); });
}

}  // namespace kestrane::analyses
