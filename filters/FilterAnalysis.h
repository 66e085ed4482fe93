// The category/protocol filter analysis: for every category set and protocol
// set, the reference balance, the disposition counts and the number of
// categories (protocols) that the set does not list.
#pragma once

#include "analyses/Analysis.h"

namespace kestrane::analyses {

// The Type texts of the two kinds of rows.
inline constexpr const char* kCategoryFilter = "Category Filter";
inline constexpr const char* kProtocolFilter = "Protocol Filter";

extern const AnalysisInfo kFiltersInfo;

// One finding per category set, then per protocol set, each by descending ObjectID.
RunEnd AnalyzeFilterSets(AnalysisContext& ctx);

}  // namespace kestrane::analyses
