// What names a finding across runs: its object (ObjectID and Type; for the
// internal error scan the ID it found and the table and column that name it;
// for the single object analysis the object its key names and that table and
// column),
// and the cells that carry its verdict. A name or a path is no part of the
// verdict: renaming an object changes nothing about what is wrong with it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "analyses/Analysis.h"

namespace kestrane {

struct FindingIdentity {
    std::string objectId;
    std::string type;
    // The cells that carry the verdict, each with its column title, in column order.
    std::vector<std::pair<std::string, std::string>> verdict;
    // 16 hexadecimal digits over the analysis, the object, the status and the
    // verdict cells: equal exactly when all of them are.
    std::string fingerprint;
};

// `titles` are the list's column titles, "Status" first; the finding's cells
// follow them from the second title on.
FindingIdentity IdentifyFinding(const std::string& analysisKey, const std::vector<std::string>& titles,
                                const analyses::Finding& finding);

// Whether a column shows an object's name or path (left out of fingerprints,
// and of a redacted report).
bool IsNameColumn(const std::string& title);

}  // namespace kestrane
