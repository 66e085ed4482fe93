#include "analyses/DelegatedWalk.h"

#include "analyses/DelegatedFigures.h"
#include "model/PolicyModel.h"

namespace kestrane::analyses {
namespace {

// Result list columns; the base width is the list's client width less 15.
const std::vector<ColumnSpec> kResultColumns = {
    {"Status", 1, 20},     {"ObjectID", 1, 20}, {"TypeID", 1, 20},    {"TypeName", 2, 20},
    {"Valid", 1, 20},      {"Path", 2, 20},     {"Src Refer", 1, 20}, {"Dst Refer", 1, 20},
    {"Theory Num", 1, 20}, {"Fact Num", 1, 20}, {"Balance", 1, 20},   {"AuditName", 5, 20},
    {"Missed", 2, 20},
};

// Figures are computed for categories and protocols even when they are not
// live; every other object that is not live is left out.
bool ListedWhenNotLive(const std::string& typeId) {
    return typeId == model::type::kCategory || typeId == model::type::kProtocol;
}

}  // namespace

const AnalysisInfo kDelegatedInfo{"Delegated Administrator", &kResultColumns, &kResultColumns, 15};

RunEnd AnalyzeDelegatedRole(AnalysisContext& ctx, const std::string& roleId) {
    db::Connection& connection = ctx.Db();
    // Every object whose path holds the role, and the role itself.
    db::Result scope = connection.Query(
        db::Sql("select \"ID\",\"TypeID\",\"Path\",\"AuditName\" from \"VersionedObjects\" where ")
            .Id(roleId)
            .Add(" = any(\"Path\") or \"ID\" = ")
            .Id(roleId)
            .Add(" order by \"ID\" desc"));
    if (!scope.TuplesOk()) return ctx.ListFailure();
    const long long total = scope.Rows();
    ctx.Sink().Progress(0, total);
    for (int row = 0; row < scope.Rows(); ++row) {
        const std::string id = scope.Text(row, 0);
        const std::string typeId = scope.Text(row, 1);

        std::string typeName;
        {
            db::Result name = connection.Query(
                db::Sql("select \"AuditName\" from \"TypeToTable\" where \"TypeID\" = ").Id(typeId));
            typeName = !name.TuplesOk() ? "--" : name.Rows() > 0 ? name.Text(0, 0) : "None";
        }
        DelegatedFigures figures;
        {
            db::Result live = connection.Query(
                db::Sql("select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647 and "
                        "\"ObjectID\" = ")
                    .Id(id));
            figures.valid = !live.TuplesOk() ? "--" : live.Rows() > 0 ? "Yes" : "No";
        }
        const bool listed = (figures.valid != "No" || ListedWhenNotLive(typeId)) && IsFigureKind(typeId);
        if (listed) ComputeDelegatedFigures(connection, id, typeId, figures);
        if (ctx.Stopped()) return ctx.StopReason();
        ctx.Sink().Progress(row + 1, total);
        if (!listed) continue;

        ctx.Sink().Add(
            {figures.valid == "No" ? "Error" : "Ok",
             {id, typeId, typeName, figures.valid, scope.Text(row, 2), figures.srcRefer, figures.dstRefer,
              figures.theoryText, figures.factText, figures.balanceText, scope.Text(row, 3), figures.missed},
             {}});
    }
    return ctx.Finish();
}

}  // namespace kestrane::analyses
