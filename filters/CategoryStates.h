// The list of the filter restore dialog: every category with its state in one
// category set, "Missed" when the set does not list it, "Ok" with the
// disposition beside it when it does.
#pragma once

#include <string>
#include <vector>

#include "analyses/Analysis.h"

namespace kestrane::analyses {

inline constexpr const char* kMissed = "Missed";
inline constexpr const char* kCategory = "Category";

// The titles of the filter restore's list in the view mode.
std::vector<std::string> CategoryStateTitles(bool expert);

// One finding per category (status, ObjectID, "Category", in expert mode
// ParentID and Disposition, then Name), by descending ObjectID; under
// `allEntries` false only the missed ones. A set listed by no row gives none.
RunEnd ListCategoryStates(AnalysisContext& ctx, const std::string& setObjectId, bool allEntries);

}  // namespace kestrane::analyses
