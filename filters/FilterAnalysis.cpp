// The category/protocol filter analysis: for every category set and protocol
// set, the reference balance, the disposition counts and the number of
// categories (protocols) that the set does not list.
#include "filters/FilterAnalysis.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/Sql.h"
#include "model/PolicyModel.h"

namespace kestrane::analyses {
namespace {

// The list's client width less this many pixels is the base of the column widths.
constexpr int kWidthReduction = 15;

const std::vector<ColumnSpec> kNormalColumns = {
    {"Status", 1, 12},  {"ObjectID", 1, 12},          {"Type", 2, 12},       {"Name", 3, 12},
    {"Balance", 1, 12}, {"Disposition Error", 1, 12}, {"Miss Items", 3, 12},
};

const std::vector<ColumnSpec> kExpertColumns = {
    {"Status", 1, 16},  {"ObjectID", 1, 16},          {"Type", 2, 16},       {"ObjectPath", 2, 16},
    {"Name", 3, 16},    {"DefaultDispID", 1, 16},     {"Theory Num", 1, 16}, {"Fact Num", 1, 16},
    {"Balance", 1, 16}, {"Disposition Error", 1, 16}, {"Miss Items", 2, 16},
};

// The ObjectIDs (column 0) of every row; empty when the statement fails.
std::vector<std::string> ReadObjectIds(db::Connection& connection, const db::Sql& sql) {
    std::vector<std::string> ids;
    const db::Result result = connection.Query(sql);
    if (!result.TuplesOk()) return ids;
    ids.reserve(static_cast<std::size_t>(result.Rows()));
    for (int row = 0; row < result.Rows(); ++row) ids.push_back(result.Text(row, 0));
    return ids;
}

// "Missed [ %d ] Categories" / "Missed [ %d ] Protocols".
std::string MissedText(std::size_t count, bool categories) {
    return "Missed [ " + std::to_string(count) + (categories ? " ] Categories" : " ] Protocols");
}

struct SetKind {
    const char* typeText;
    const std::vector<std::string>* referenceList;
    bool categories;
};

// The values read for one set, as texts.
struct SetRow {
    std::string objectId;
    std::string objectPath;
    std::string name;
    std::string entries;
    std::string defaultDisp;
};

// Checks one set.
Finding AnalyzeOneSet(AnalysisContext& ctx, const SetRow& set, const SetKind& kind) {
    db::Connection& connection = ctx.Db();
    const std::string& objectId = set.objectId;
    const std::string& defaultDisp = set.defaultDisp;
    const std::string displayName = model::DisplayName(set.name);

    std::vector<std::string> members;
    std::vector<std::string> dispositions;
    model::SplitEntryPairs(set.entries, members, dispositions);

    // What the set should own: one reference per member and one use per pair
    // of a disposition, and for the default disposition its stored count less
    // the pairs that use it.
    long long theory = static_cast<long long>(members.size() + dispositions.size());
    std::string theoryText = std::to_string(theory);
    const bool hasDefault = defaultDisp != model::kNoObject;
    long long defaultUses = 0;
    for (const auto& disposition : dispositions) {
        if (disposition == defaultDisp) ++defaultUses;
    }
    if (hasDefault) {
        const db::Result reference = connection.Query(
            db::Sql("select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Src\" = ")
                .Id(objectId)
                .Add(" and \"Dst\" = ")
                .Id(defaultDisp));
        if (reference.TuplesOk()) {
            if (reference.Rows() > 0) {
                const std::string stored = reference.Text(0, 2);
                theoryText += " + " + stored + " - " + std::to_string(defaultUses);
                theory += model::ReadCount(stored) - defaultUses;
            } else {
                theoryText += " + 0";
            }
        }
    }

    // What the set owns. When the sum cannot be formed the balance is unknown:
    // the row shows empty Fact Num and Balance cells and reads "Error", since an
    // unknown balance must not pass for a sound one.
    bool factKnown = false;
    long long fact = 0;
    {
        const db::Result references = connection.Query(
            db::Sql("select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Src\" = ")
                .Id(objectId)
                .Add(" order by \"Dst\" desc"));
        if (references.TuplesOk()) {
            factKnown = true;
            for (int r = 0; r < references.Rows(); ++r) fact += model::ReadCount(references.Text(r, 2));
        }
    }
    const long long balance = theory - fact;

    std::vector<std::string> missed;
    model::ItemsMissingFrom(*kind.referenceList, members, missed);

    // Disposition counts are judged only for a set whose total is in balance.
    int dispositionErrors = 0;
    if (factKnown && balance == 0) {
        std::map<std::string, long long> stored;
        const db::Result nonMembers = connection.Query(
            db::Sql("select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Src\" = ")
                .Id(objectId)
                .Add(" and \"Dst\" not in (")
                .IdList(model::Join(members, ","))
                .Add(") order by \"Dst\" desc"));
        if (nonMembers.TuplesOk()) {
            for (int r = 0; r < nonMembers.Rows(); ++r) {
                stored.emplace(nonMembers.Text(r, 1), model::ReadCount(nonMembers.Text(r, 2)));
            }
        }
        std::map<std::string, long long> uses;
        for (const auto& disposition : dispositions) ++uses[disposition];
        for (const auto& [disposition, count] : uses) {
            // The default disposition's row counts its pairs plus one for being the default.
            const long long expected = count + (hasDefault && disposition == defaultDisp ? 1 : 0);
            const auto found = stored.find(disposition);
            if (found == stored.end() || found->second != expected) ++dispositionErrors;
        }
    }

    const std::string factText = factKnown ? std::to_string(fact) : std::string();
    const std::string balanceText = factKnown ? std::to_string(balance) : std::string();
    const std::string errorsText = std::to_string(dispositionErrors);
    const std::string status = balanceText == "0" && errorsText == "0" ? "Ok" : "Error";
    const std::string missText = MissedText(missed.size(), kind.categories);

    if (ctx.Expert()) {
        return {status,
                {objectId, kind.typeText, set.objectPath, displayName, defaultDisp, theoryText, factText,
                 balanceText, errorsText, missText},
                {}};
    }
    return {status, {objectId, kind.typeText, displayName, balanceText, errorsText, missText}, {}};
}

// The sets of one kind, as the list statement returned them; false when it failed.
bool ReadSets(db::Connection& connection, const db::Sql& setsStatement, std::vector<SetRow>& rows) {
    const db::Result sets = connection.Query(setsStatement);
    if (!sets.TuplesOk()) return false;
    rows.reserve(static_cast<std::size_t>(sets.Rows()));
    for (int row = 0; row < sets.Rows(); ++row) {
        rows.push_back(
            {sets.Text(row, 0), sets.Text(row, 1), sets.Text(row, 2), sets.Text(row, 3), sets.Text(row, 4)});
    }
    return true;
}

}  // namespace

const AnalysisInfo kFiltersInfo{"Filters", &kNormalColumns, &kExpertColumns, kWidthReduction};

RunEnd AnalyzeFilterSets(AnalysisContext& ctx) {
    db::Connection& connection = ctx.Db();
    const std::vector<std::string> categories = ReadObjectIds(
        connection,
        db::Sql("select \"ObjectID\", \"Name\" from \"View_VTX_Categories\" order by \"ObjectID\""));
    const std::vector<std::string> protocols = ReadObjectIds(
        connection,
        db::Sql("select \"ObjectID\", \"Name\" from \"View_VTX_Protocols\" order by \"ObjectID\""));

    const struct {
        db::Sql statement;
        SetKind kind;
    } passes[] = {
        {db::Sql("select \"ObjectID\",\"ObjectPath\",\"Name\", \"Entries\", \"DefaultDispID\" from "
                 "\"View_VTX_CategorySets\" order by \"ObjectID\" desc"),
         SetKind{kCategoryFilter, &categories, true}},
        {db::Sql("select \"ObjectID\",\"ObjectPath\",\"Name\", \"Entries\", \"DefaultDispID\" from "
                 "\"View_VTX_ProtocolSets\" order by \"ObjectID\" desc"),
         SetKind{kProtocolFilter, &protocols, false}},
    };
    long long done = 0;
    long long total = 0;
    for (const auto& pass : passes) {
        std::vector<SetRow> sets;
        if (!ReadSets(connection, pass.statement, sets)) return ctx.ListFailure();
        total += static_cast<long long>(sets.size());
        ctx.Sink().Progress(done, total);
        for (const auto& set : sets) {
            Finding finding = AnalyzeOneSet(ctx, set, pass.kind);
            if (ctx.Stopped()) return ctx.StopReason();
            ctx.Sink().Add(std::move(finding));
            ctx.Sink().Progress(++done, total);
        }
    }
    return ctx.Finish();
}

}  // namespace kestrane::analyses
