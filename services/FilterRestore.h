// Puts missing categories back into category sets: each category goes to the
// end of a set's live "Entries" with the disposition the set uses most, its
// reference from the set is added unless it is there, and the disposition's
// reference count grows by one. Restore runs the statements at once, one
// category and set at a time; Generate Script writes them out instead.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "db/Connection.h"
#include "services/Notice.h"

namespace kestrane {

class Session;
struct RunWatch;

// How the last Restore or Generate Script of the filter restore dialog ended.
enum class CategoryRestoreOutcome {
    None,             // not pressed, or nothing selected
    Declined,         // the confirmation was answered No
    Restored,         // "Successfully restored the selected items"
    ScriptGenerated,  // the statements are in the repair script
    RestoreFailed,    // "Failed while adding Category ..."
    GenerateFailed,   // "Failed while generating script"
    ConnectionLost,   // the connection broke on the way
    Cancelled,        // Cancel came first: nothing was changed or generated
};

struct CategoryRestoreRequest {
    // Restore (run the statements) or Generate Script (write them out).
    bool restore = true;
    // The categories to put back, in the order chosen.
    std::vector<std::string> categories;
    // The category sets to put them into, in list order.
    std::vector<std::string> sets;
};

struct CategoryRestoreResult {
    CategoryRestoreOutcome outcome = CategoryRestoreOutcome::None;
    Notices notices;
    // Generate Script: the statement blocks built, each followed by CR LF
    // (up to a failure, when one stopped it).
    std::string script;
    // Restore changed a category set (also when a later one failed).
    bool changed = false;
    // Restore: each category with the sets the committed transaction changed
    // for it, in the order they were put back (also when a later one failed).
    std::vector<std::pair<std::string, std::vector<std::string>>> restored;
    // RestoreFailed: the category and set whose statements failed; nothing
    // after them was tried.
    std::string failedCategory;
    std::string failedSet;
};

// Restores or generates beside the caller (`watch`), logging the categories
// and sets that a Restore changed. A Restore is one transaction: what was
// changed before a failure is committed, as each category and set is put
// back on its own; Cancel before the COMMIT rolls all of it back.
CategoryRestoreResult RestoreCategories(Session& session, const CategoryRestoreRequest& request,
                                        const RunWatch& watch);

// The disposition the set uses most often, among equals the one first in its
// "Entries"; empty when the set has none or cannot be read.
std::string ProposeDisposition(db::Connection& db, const std::string& setObjectId);

enum class RestoreBuild { Failed, Unchanged, Built };
// The statements that put `categoryId` into `setObjectId`: built into
// `output` when given, else run. Unchanged when the set lacks whole entry
// pairs or holds the category already. `serverError` gets the server's
// message when a statement failed.
RestoreBuild BuildCategoryRestore(db::Connection& db, const std::string& categoryId,
                                  const std::string& setObjectId, const std::string& disposition,
                                  std::string* output, std::string& serverError);

}  // namespace kestrane
