// An explanation as JSON, for kestrane-cli's explain command and for the
// rows of a JSON list.
#pragma once

#include <string>

#include "analyses/Explanation.h"

namespace kestrane {

// One JSON object on one line: "analysis", "objectId", "status", "verdict",
// "referrers" (kind, id, name, why), "references" (src, dst, count — null
// for a missing row —, expected, mark), "missedMembers" (id, name),
// "wrongDispositions", "repair", "notFixed" and "query".
std::string ExplanationJson(const analyses::Explanation& explanation);

}  // namespace kestrane
