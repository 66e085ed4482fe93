// The delegated administrator analysis: the objects in one role's scope, each
// with its reference figures.
#pragma once

#include <string>

#include "analyses/Analysis.h"

namespace kestrane::analyses {

extern const AnalysisInfo kDelegatedInfo;

// One finding per object whose path holds the role, and the role itself, by
// descending ID. Objects of unknown kinds are left out, and so are objects
// that are not live, except categories and protocols.
RunEnd AnalyzeDelegatedRole(AnalysisContext& ctx, const std::string& roleId);

}  // namespace kestrane::analyses
