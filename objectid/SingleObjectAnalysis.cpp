// The analysis of one object: is it live, and which places of the policy views
// name it. The typed ID is always a bound parameter: "= $1" lets the server
// read it as the column's type (a text it cannot read fails the check), and
// position($1 in ...) searches a list column for the ID's text.
#include <string>
#include <vector>

#include "analyses/ExactRead.h"
#include "db/Connection.h"
#include "objectid/ObjectIdDiagnostics.h"

namespace kestrane::analyses {
namespace {

// How a returned row becomes the Column and Value texts.
enum class Labelling {
    Plain,            // one column: its name and its text
    SourceOrDest,     // "Src", "Dst": the end that is the ID names the column, the other end is the value
    TargetOrTraffic,  // "TargetID", "TrafficID": the one that is the ID, else "TrafficID"
    RoleTemplates,    // "CatsToRCs", "CSTemplateID", "PSTemplateID": a template that is the ID, else
                      // "CatsToRCs"
};

struct ReferenceCheck {
    db::Fragment statement;
    const char* table;
    const char* column;  // for Labelling::Plain
    Labelling labelling;
    // The statement names the ID twice: once as text ($1) and once as a
    // column's value ($2). One parameter cannot have both types.
    bool textAndValue;
};

// In the order in which they run and add their rows.
constexpr ReferenceCheck kChecks[] = {
    {"select \"Extensions\" from \"View_GlobalContext\" where position($1 in \"Extensions\")>0",
     "View_GlobalContext", "Extensions", Labelling::Plain, false},
    {"select \"Src\", \"Dst\" from \"View_References\" where \"Src\" = $1 or \"Dst\" = $1", "View_References",
     nullptr, Labelling::SourceOrDest, false},
    {"select \"ParentID\" from \"View_VTX_Categories\" where \"ParentID\" = $1", "View_VTX_Categories",
     "ParentID", Labelling::Plain, false},
    {"select \"CategoryID\" from \"View_VTX_CategoryNotifications\" where \"CategoryID\" = $1",
     "View_VTX_CategoryNotifications", "CategoryID", Labelling::Plain, false},
    {"select \"Entries\" from \"View_VTX_CategorySetTemplates\" where position($1 in \"Entries\")>0",
     "View_VTX_CategorySetTemplates", "Entries", Labelling::Plain, false},
    {"select \"Entries\" from \"View_VTX_CategorySets\" where position($1 in \"Entries\")>0",
     "View_VTX_CategorySets", "Entries", Labelling::Plain, false},
    {"select \"PolicyID\" from \"View_VTX_ClientRules\" where \"PolicyID\" = $1", "View_VTX_ClientRules",
     "PolicyID", Labelling::Plain, false},
    {"select \"ClientRuleID\" from \"View_VTX_DirectoryObjects\" where \"ClientRuleID\" = $1",
     "View_VTX_DirectoryObjects", "ClientRuleID", Labelling::Plain, false},
    {"select \"FileTypeID\" from \"View_VTX_FileExtensionSets\" where \"FileTypeID\" = $1",
     "View_VTX_FileExtensionSets", "FileTypeID", Labelling::Plain, false},
    {"select \"CategoryID\" from \"View_VTX_Keywords\" where \"CategoryID\" = $1", "View_VTX_Keywords",
     "CategoryID", Labelling::Plain, false},
    {"select \"ClientRuleID\" from \"View_VTX_Networks\" where \"ClientRuleID\" = $1", "View_VTX_Networks",
     "ClientRuleID", Labelling::Plain, false},
    {"select \"TargetID\", \"TrafficID\" from \"View_VTX_PolicyPeriods\" where \"TargetID\" = $1 or "
     "\"TrafficID\" = $1",
     "View_VTX_PolicyPeriods", nullptr, Labelling::TargetOrTraffic, false},
    {"select \"ProtocolID\" from \"View_VTX_ProtocolNotifications\" where \"ProtocolID\" = $1",
     "View_VTX_ProtocolNotifications", "ProtocolID", Labelling::Plain, false},
    {"select \"Entries\" from \"View_VTX_ProtocolSetTemplates\" where position($1 in \"Entries\")>0",
     "View_VTX_ProtocolSetTemplates", "Entries", Labelling::Plain, false},
    {"select \"Entries\" from \"View_VTX_ProtocolSets\" where position($1 in \"Entries\")>0",
     "View_VTX_ProtocolSets", "Entries", Labelling::Plain, false},
    {"select \"ParentID\" from \"View_VTX_Protocols\" where \"ParentID\" = $1", "View_VTX_Protocols",
     "ParentID", Labelling::Plain, false},
    {"select \"CategoryID\" from \"View_VTX_RecategorizedUrls\" where \"CategoryID\" = $1",
     "View_VTX_RecategorizedUrls", "CategoryID", Labelling::Plain, false},
    {"select \"CatsToRCs\", \"CSTemplateID\", \"PSTemplateID\" from \"View_VTX_Roles\" where position($1 in "
     "\"CatsToRCs\")>0 or \"CSTemplateID\" = $2 or \"PSTemplateID\" = $2",
     "View_VTX_Roles", nullptr, Labelling::RoleTemplates, true},
    {"select \"CategoryID\" from \"View_VTX_UnfilteredUrls\" where \"CategoryID\" = $1",
     "View_VTX_UnfilteredUrls", "CategoryID", Labelling::Plain, false},
};

struct Labelled {
    std::string column;
    std::string value;
};

// The Column and Value of one returned row. Comparisons with the ID are exact
// text comparisons: a row the server matched through a different spelling of
// the number ("012", " 12") takes the last choice.
Labelled LabelRow(const ReferenceCheck& check, const db::Result& result, int row, const std::string& id) {
    switch (check.labelling) {
        case Labelling::Plain:
            return {check.column, result.Text(row, 0)};
        case Labelling::SourceOrDest:
            if (result.Text(row, 0) == id) return {"Src", result.Text(row, 1)};
            return {"Dst", result.Text(row, 0)};
        case Labelling::TargetOrTraffic:
            if (result.Text(row, 0) == id) return {"TargetID", result.Text(row, 0)};
            return {"TrafficID", result.Text(row, 1)};
        case Labelling::RoleTemplates:
            if (result.Text(row, 1) == id) return {"CSTemplateID", result.Text(row, 1)};
            if (result.Text(row, 2) == id) return {"PSTemplateID", result.Text(row, 2)};
            return {"CatsToRCs", result.Text(row, 0)};
    }
    return {};
}

// "Ok" when the object has a live version, "Error" when not, empty when the
// statement failed.
std::string LiveStatus(db::Connection& connection, const std::string& id) {
    const db::Result result = connection.QueryParams(
        "select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647 and \"ObjectID\" = $1", {id});
    if (!result.TuplesOk()) return {};
    return result.Rows() > 0 ? "Ok" : "Error";
}

}  // namespace

RunEnd AnalyzeSingleObject(AnalysisContext& ctx, const VersionedObject& object) {
    db::Connection& connection = ctx.Db();
    // The ID as the server returned it: a typed "+1011" or "01011" found the
    // object 1011, and the list searches below must look for "1011".
    const std::string& id = object.id;
    const long long total = static_cast<long long>(std::size(kChecks)) + 1;
    // The object and every place that names it, as of one moment.
    db::Transaction reading = BeginExactRead(connection);

    std::string live = LiveStatus(connection, id);
    if (ctx.Stopped()) return ctx.StopReason();
    ctx.Sink().Add(
        {std::move(live),
         {"VersionedObjects", "ID", object.typeId, object.auditName, id + ", path = " + object.path},
         {}});
    long long done = 1;
    ctx.Sink().Progress(done, total);

    const std::vector<std::string> once{id};
    const std::vector<std::string> twice{id, id};
    for (const ReferenceCheck& check : kChecks) {
        const db::Result result = connection.QueryParams(check.statement, check.textAndValue ? twice : once);
        if (ctx.Stopped()) return ctx.StopReason();
        ctx.Sink().Progress(++done, total);
        if (!result.TuplesOk()) continue;  // a failed check adds nothing; the others still run
        for (int row = 0; row < result.Rows(); ++row) {
            Labelled labelled = LabelRow(check, result, row, id);
            ctx.Sink().Add(
                {"", {check.table, std::move(labelled.column), "", std::move(labelled.value), ""}, {}});
        }
    }
    reading.Rollback();
    return ctx.Finish();
}

}  // namespace kestrane::analyses
