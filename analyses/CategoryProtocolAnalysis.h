// The Category/Protocol analysis (expert mode): for every category and
// protocol, the references it ought to have (theory), the counts stored for it
// (fact) and their difference (balance).
#pragma once

#include "analyses/Analysis.h"

namespace kestrane::analyses {

extern const AnalysisInfo kCategoriesProtocolsInfo;

// One finding per category, then per protocol, each by descending ObjectID. A
// category out of balance asks for the inserts of its missing references.
RunEnd AnalyzeCategoriesProtocols(AnalysisContext& ctx);

}  // namespace kestrane::analyses
