/*
 * Builds both analyses' descriptions from one title list, defined first because initialisation
 * follows definition order within a file.
 */
#include "objectid/ObjectIdDiagnostics.h"

namespace kestrane::analyses {
namespace {

const std::vector<std::string> kTitles = {"Status", "Table", "Column", "TypeID", "Value", "Comment"};

}  // namespace

const AnalysisInfo kObjectIdInfo{"ObjectID", kTitles, kTitles};
const AnalysisInfo kInternalErrorsInfo{"Internal Error", kTitles, kTitles};

}  // namespace kestrane::analyses
