#include "services/FilterRestore.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "db/Sql.h"
#include "model/PolicyModel.h"
#include "services/Session.h"
#include "services/Texts.h"

namespace kestrane {
namespace {

// The "Entries" of a category set; nothing when the statement fails or the
// set does not exist.
std::optional<std::string> ReadSetEntries(db::Connection& db, const std::string& setObjectId) {
    const db::Result result = db.Query(
        db::Sql("select \"Entries\" from \"View_VTX_CategorySets\" where \"ObjectID\" =  ").Id(setObjectId));
    if (!result.TuplesOk() || result.Rows() == 0) return std::nullopt;
    return result.Text(0, 0);
}

// True when the elements of an "Entries" text make whole pairs. Appending a
// pair to a list with an element left over would shift every later pair.
bool HoldsWholePairs(const std::string& entries) {
    return std::count(entries.begin(), entries.end(), ',') % 2 == 1;
}

// "301, 305, 312".
std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += ", ";
        text += item;
    }
    return text;
}

// One log line naming every category and the sets a Restore changed.
void LogRestored(Session& session,
                 const std::vector<std::pair<std::string, std::vector<std::string>>>& changed,
                 Notices& notices) {
    if (changed.empty()) return;
    std::string line = "Restored";
    for (std::size_t i = 0; i < changed.size(); ++i) {
        line += i == 0 ? " " : "; ";
        line += "Category " + changed[i].first + " to CategorySet " + Joined(changed[i].second);
    }
    (void)session.WriteLog(line, notices);
}

}  // namespace

std::string ProposeDisposition(db::Connection& db, const std::string& setObjectId) {
    const std::optional<std::string> entries = ReadSetEntries(db, setObjectId);
    if (!entries || entries->empty()) return {};
    std::vector<std::string> members;
    std::vector<std::string> dispositions;
    model::SplitEntryPairs(*entries, members, dispositions);
    if (dispositions.empty()) return {};

    std::map<std::string, std::size_t> uses;
    for (const auto& disposition : dispositions) ++uses[disposition];
    const std::string* best = &dispositions.front();
    std::size_t bestCount = 0;
    for (const auto& disposition : dispositions) {
        const std::size_t count = uses[disposition];
        if (count > bestCount) {
            best = &disposition;
            bestCount = count;
        }
    }
    return *best;
}

RestoreBuild BuildCategoryRestore(db::Connection& db, const std::string& categoryId,
                                  const std::string& setObjectId, const std::string& disposition,
                                  std::string* output, std::string& serverError) {
    const std::optional<std::string> entries = ReadSetEntries(db, setObjectId);
    if (!entries) return RestoreBuild::Failed;
    // A set without entries, or whose entries do not make whole pairs, is left as it is.
    if (entries->empty() || !HoldsWholePairs(*entries)) return RestoreBuild::Unchanged;
    std::vector<std::string> members;
    std::vector<std::string> dispositions;
    model::SplitEntryPairs(*entries, members, dispositions);
    if (std::find(members.begin(), members.end(), categoryId) != members.end())
        return RestoreBuild::Unchanged;

    bool referenced = false;
    {
        const db::Result check = db.Query(db::Sql("select * from \"References\" where \"Src\"=")
                                              .Id(setObjectId)
                                              .Add(" and \"Dst\"=")
                                              .Id(categoryId)
                                              .Add(";"));
        if (!check.TuplesOk()) {
            serverError = check.Error();
            return RestoreBuild::Failed;
        }
        referenced = check.Rows() > 0;
    }

    // The pair goes to the end of the set's live version; the reference to the
    // category is added unless it is there already; the disposition's count
    // grows by the one new use.
    db::Sql statement("update \"VTX_CategorySets\" set \"Entries\" = \"Entries\" || ',");
    statement.Id(categoryId)
        .Add(",")
        .Id(disposition)
        .Add("' where \"VersionID\" = (select \"ID\" from \"View_VTX_CategorySets\" where \"ObjectID\" = ")
        .Id(setObjectId)
        .Add(");\r\n");
    if (!referenced) {
        statement.Add("insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (")
            .Id(setObjectId)
            .Add(", ")
            .Id(categoryId)
            .Add(", 1);\r\n");
    }
    statement.Add("update \"References\" set \"Count\" = \"Count\" + 1\twhere \"Src\" = ")
        .Id(setObjectId)
        .Add(" and \"Dst\" = ")
        .Id(disposition)
        .Add(";");
    // Every value is checked in both modes: a value that is not a decimal
    // object ID (an empty disposition included) fails this category and set.
    if (!statement.Valid()) return RestoreBuild::Failed;

    if (output != nullptr) {
        *output = statement.Text();
        return RestoreBuild::Built;
    }
    const db::Result result = db.Query(statement);
    if (result.CommandOk()) return RestoreBuild::Built;
    serverError = result.Error();
    return RestoreBuild::Failed;
}

CategoryRestoreResult RestoreCategories(Session& session, const CategoryRestoreRequest& request) {
    CategoryRestoreResult result;
    const bool restore = request.restore;
    // In restore mode: each category with the sets the run changed for it.
    std::vector<std::pair<std::string, std::vector<std::string>>> changed;
    // Each statement takes effect on its own: how long one may wait for a lock
    // holds for the session while the restore runs.
    const std::optional<int> lockTimeout = session.LockTimeout();
    if (restore && lockTimeout) {
        (void)session.Db().Query(
            db::Sql("set lock_timeout = ").Id(std::to_string(*lockTimeout * 1000)).Add(";"));
    }
    for (const std::string& categoryId : request.categories) {
        for (const std::string& setObjectId : request.sets) {
            const std::string disposition = ProposeDisposition(session.Db(), setObjectId);
            std::string block;
            std::string serverError;
            const RestoreBuild end = BuildCategoryRestore(session.Db(), categoryId, setObjectId, disposition,
                                                          restore ? nullptr : &block, serverError);
            if (restore && end == RestoreBuild::Built) {
                result.changed = true;
                if (changed.empty() || changed.back().first != categoryId)
                    changed.push_back({categoryId, {}});
                changed.back().second.push_back(setObjectId);
            }
            if (end == RestoreBuild::Failed) {
                // What was changed before the failure stays in the database.
                LogRestored(session, changed, result.notices);
                if (session.CheckConnectionLost(result.notices)) {
                    result.outcome = CategoryRestoreOutcome::ConnectionLost;
                    return result;
                }
                if (restore) {
                    result.outcome = CategoryRestoreOutcome::RestoreFailed;
                    const std::string text = texts::RestoreFailed(categoryId, setObjectId, disposition);
                    result.notices.push_back(serverError.empty() ? Warning(text)
                                                                 : ServerFailure(text, serverError));
                } else {
                    result.outcome = CategoryRestoreOutcome::GenerateFailed;
                    result.notices.push_back(Warning(texts::kGenerateFailed));
                }
                return result;
            }
            if (!block.empty()) {
                result.script += block;
                result.script += "\r\n";
            }
        }
    }
    LogRestored(session, changed, result.notices);
    if (restore) {
        result.outcome = CategoryRestoreOutcome::Restored;
        result.notices.push_back(Warning(texts::kRestored));
    } else {
        result.outcome = CategoryRestoreOutcome::ScriptGenerated;
    }
    return result;
}

}  // namespace kestrane
