#include "services/FilterRestore.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "db/Sql.h"
#include "db/Transaction.h"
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
    statement.ObjectId(categoryId)
        .Add(",")
        .ObjectId(disposition)
        .Add("' where \"VersionID\" = (select \"ID\" from \"View_VTX_CategorySets\" where \"ObjectID\" = ")
        .ObjectId(setObjectId)
        .Add(");\r\n");
    if (!referenced) {
        statement.Add("insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (")
            .ObjectId(setObjectId)
            .Add(", ")
            .ObjectId(categoryId)
            .Add(", 1);\r\n");
    }
    statement.Add("update \"References\" set \"Count\" = \"Count\" + 1\twhere \"Src\" = ")
        .ObjectId(setObjectId)
        .Add(" and \"Dst\" = ")
        .ObjectId(disposition)
        .Add(";");
    // Every value is checked in both modes: a value that is not a decimal
    // object ID (an empty disposition included) or names no object (0 in any
    // spelling) fails this category and set.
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

namespace {

// What the statements of a Restore or a Generate Script did, on the worker.
struct RestoreRun {
    // Restore: each category with the sets the committed transaction changed for it.
    std::vector<std::pair<std::string, std::vector<std::string>>> changed;
    std::string script;
    bool cancelled = false;
    // The category and set whose statements failed, and the server's message.
    bool failed = false;
    std::string category;
    std::string set;
    std::string disposition;
    std::string serverError;
};

// A savepoint before each category and set: a failure takes back only its
// own statements, and what came before is committed.
const db::Sql kSavepoint("savepoint category_restore");
const db::Sql kBackToSavepoint("rollback to savepoint category_restore");
const db::Sql kReleaseSavepoint("release savepoint category_restore");

void RunRestore(Session& session, const CategoryRestoreRequest& request, RestoreRun& run) {
    db::Connection& db = session.Db();
    const bool restore = request.restore;
    const auto fail = [&](const std::string& category, const std::string& set, std::string serverError) {
        run.failed = true;
        run.category = category;
        run.set = set;
        run.serverError = std::move(serverError);
    };
    db::Transaction transaction;
    if (restore) {
        transaction = db::Transaction(db);
        if (!transaction.Ok()) {
            run.cancelled = session.CancelRequested();
            fail(request.categories.front(), request.sets.front(), transaction.Begun().Error());
            return;
        }
        // How long a statement may wait for a lock, for this transaction only.
        if (const std::optional<int> lockTimeout = session.LockTimeout()) {
            (void)db.Query(
                db::Sql("set local lock_timeout = ").Id(std::to_string(*lockTimeout * 1000)).Add(";"));
        }
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> changed;
    for (const std::string& categoryId : request.categories) {
        for (const std::string& setObjectId : request.sets) {
            if (session.CancelRequested()) break;
            if (restore) {
                const db::Result savepoint = db.Query(kSavepoint);
                if (!savepoint.CommandOk()) {
                    fail(categoryId, setObjectId, savepoint.Error());
                    break;
                }
            }
            const std::string disposition = ProposeDisposition(db, setObjectId);
            std::string block;
            std::string serverError;
            const RestoreBuild end = BuildCategoryRestore(db, categoryId, setObjectId, disposition,
                                                          restore ? nullptr : &block, serverError);
            if (end == RestoreBuild::Failed) {
                fail(categoryId, setObjectId, serverError);
                run.disposition = disposition;
                if (restore) (void)db.Query(kBackToSavepoint);
                break;
            }
            if (restore) (void)db.Query(kReleaseSavepoint);
            if (restore && end == RestoreBuild::Built) {
                if (changed.empty() || changed.back().first != categoryId)
                    changed.push_back({categoryId, {}});
                changed.back().second.push_back(setObjectId);
            }
            if (!block.empty()) {
                run.script += block;
                run.script += "\r\n";
            }
        }
        if (run.failed || session.CancelRequested()) break;
    }
    // A statement cancelled on the server fails like any other: Cancel, not
    // the failure, is what ended the run.
    if (session.CancelRequested()) {
        run = RestoreRun{};
        run.cancelled = true;
        return;
    }
    if (!restore) return;
    // From here on Cancel no longer applies: what is committed is what the
    // server answers.
    if (!session.CloseCancel()) {
        transaction.Rollback();
        run = RestoreRun{};
        run.cancelled = true;
        return;
    }
    std::string why;
    if (!transaction.Commit(why)) {
        if (!run.failed) fail(request.categories.back(), request.sets.back(), why);
        return;
    }
    run.changed = std::move(changed);
}

}  // namespace

CategoryRestoreResult RestoreCategories(Session& session, const CategoryRestoreRequest& request,
                                        const RunWatch& watch) {
    CategoryRestoreResult result;
    if (request.categories.empty() || request.sets.empty()) {
        result.outcome =
            request.restore ? CategoryRestoreOutcome::Restored : CategoryRestoreOutcome::ScriptGenerated;
        if (request.restore) result.notices.push_back(Warning(texts::kRestored));
        return result;
    }
    RestoreRun run;
    session.RunWriteBeside([&] { RunRestore(session, request, run); }, "Restore",
                           texts::RestoreRunning(request.categories.size(), request.sets.size()), watch);
    result.script = std::move(run.script);
    result.changed = !run.changed.empty();
    // What the committed transaction changed, also before a failure.
    LogRestored(session, run.changed, result.notices);
    result.restored = std::move(run.changed);
    if (session.CheckConnectionLost(result.notices)) {
        result.outcome = CategoryRestoreOutcome::ConnectionLost;
        return result;
    }
    if (run.cancelled) {
        result.outcome = CategoryRestoreOutcome::Cancelled;
        const char* text = request.restore ? texts::kRestoreCancelled : texts::kGenerateCancelled;
        result.notices.push_back(Warning(text));
        if (request.restore) (void)session.WriteLog(text, result.notices);
        return result;
    }
    if (run.failed) {
        if (request.restore) {
            result.outcome = CategoryRestoreOutcome::RestoreFailed;
            result.failedCategory = run.category;
            result.failedSet = run.set;
            const std::string text = texts::RestoreFailed(run.category, run.set, run.disposition);
            result.notices.push_back(run.serverError.empty() ? Warning(text)
                                                             : ServerFailure(text, run.serverError));
        } else {
            result.outcome = CategoryRestoreOutcome::GenerateFailed;
            result.notices.push_back(Warning(texts::kGenerateFailed));
        }
        return result;
    }
    if (request.restore) {
        result.outcome = CategoryRestoreOutcome::Restored;
        result.notices.push_back(Warning(texts::kRestored));
    } else {
        result.outcome = CategoryRestoreOutcome::ScriptGenerated;
    }
    return result;
}

}  // namespace kestrane
