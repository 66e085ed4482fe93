#include "objectid/ObjectIdDiagnostics.h"

namespace kestrane::analyses {
namespace {

const std::vector<ColumnSpec> kColumns = {
    {"Status", 1, 17}, {"Table", 3, 17}, {"Column", 2, 17},
    {"TypeID", 1, 17}, {"Value", 7, 17}, {"Comment", 3, 17},
};

}  // namespace

const AnalysisInfo kObjectIdInfo{"ObjectID", &kColumns, &kColumns, 0};
const AnalysisInfo kInternalErrorsInfo{"Internal Error", &kColumns, &kColumns, 0};

}  // namespace kestrane::analyses
