/*
 * Compares the categories in the database with the entries of one category set and hands the
 * findings to the sink. The category IDs are read first, then the set's entries, then the name and
 * parent of one category at a time, all within one read transaction that ends in a rollback. The
 * entries become a map from member to disposition, and a category absent from that map is a missed
 * one. A stop request is looked at after each detail query.
 */
#include "filters/CategoryStates.h"

#include <map>

#include "analyses/ExactRead.h"
#include "db/Sql.h"
#include "model/PolicyModel.h"

namespace kestrane::analyses {

std::vector<std::string> CategoryStateTitles(bool expert) {
    // The order must match the cells ListCategoryStates pushes: ParentID and Disposition stand
    // between Type and Name in expert mode only.
    if (expert) return {"Status", "ObjectID", "Type", "ParentID", "Disposition", "Name"};
    return {"Status", "ObjectID", "Type", "Name"};
}

RunEnd ListCategoryStates(AnalysisContext& ctx, const std::string& setObjectId, bool allEntries) {
    db::Connection& connection = ctx.Db();
    // The categories, the set's entries and each category's detail as of one
    // moment: a category listed still has its detail when it is read.
    db::Transaction reading = BeginExactRead(connection);
    std::vector<std::string> categories;
    {
        const db::Result result = connection.Query(
            db::Sql("select \"ObjectID\", \"Name\" from \"View_VTX_Categories\" order by \"ObjectID\" desc"));
        if (!result.TuplesOk()) return ctx.ListFailure();
        categories.reserve(static_cast<std::size_t>(result.Rows()));
        for (int row = 0; row < result.Rows(); ++row) categories.push_back(result.Text(row, 0));
    }

    std::vector<std::string> entriesRows;
    {
        const db::Result result = connection.Query(
            db::Sql("select \"Entries\" from \"View_VTX_CategorySets\" where \"ObjectID\" = ")
                .Id(setObjectId));
        if (!result.TuplesOk()) {
            reading.Rollback();
            return ctx.Finish();
        }
        for (int row = 0; row < result.Rows(); ++row) entriesRows.push_back(result.Text(row, 0));
    }

    long long done = 0;
    const long long total = std::ssize(categories) * std::ssize(entriesRows);
    ctx.Sink().Progress(done, total);
    for (const auto& entries : entriesRows) {
        std::vector<std::string> members;
        std::vector<std::string> dispositions;
        model::SplitEntryPairs(entries, members, dispositions);
        // The disposition beside the first pair of each member.
        std::map<std::string, std::string> dispositionOf;
        // emplace leaves an existing key alone, so the pairs (5, 10) and (5, 12) keep disposition
        // 10 for category 5.
        for (std::size_t i = 0; i < members.size(); ++i) dispositionOf.emplace(members[i], dispositions[i]);

        for (const auto& category : categories) {
            std::string name;
            std::string parentId;
            {
                const db::Result detail = connection.Query(
                    db::Sql(
                        "select \"Name\", \"ParentID\" from \"View_VTX_Categories\" where \"ObjectID\" = ")
                        .Id(category));
                // Tested before the result is judged, so a query cut short by a stop is not passed
                // over as a category without detail.
                if (ctx.Stopped()) return ctx.StopReason();
                // Skipped categories count too, so done reaches total: 80 categories and one set
                // row make 80 steps.
                ctx.Sink().Progress(++done, total);
                if (!detail.TuplesOk() || detail.Rows() == 0) continue;
                name = detail.Text(0, 0);
                parentId = detail.Text(0, 1);
            }
            const auto listed = dispositionOf.find(category);
            const bool missed = listed == dispositionOf.end();
            if (!allEntries && !missed) continue;

            Finding finding{missed ? kMissed : "Ok", {category, kCategory}, {}};
            if (ctx.Expert()) {
                finding.cells.push_back(parentId);
                // A missed category gets an empty cell, which keeps Name in its column.
                finding.cells.push_back(missed ? std::string() : listed->second);
            }
            finding.cells.push_back(model::DisplayName(name));
            ctx.Sink().Add(std::move(finding));
        }
    }
    reading.Rollback();
    return ctx.Finish();
}

}  // namespace kestrane::analyses
