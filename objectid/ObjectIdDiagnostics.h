// The object ID diagnostics behind the ObjectID command: the analysis of one
// object and the scan of the whole database for internal errors. Both only
// read: they write neither to the database nor to the repair script.
#pragma once

#include "analyses/Analysis.h"
#include "objectid/VersionedObjectLookup.h"

namespace kestrane::analyses {

// The six columns both analyses fill, the same in normal and in expert mode.
extern const AnalysisInfo kObjectIdInfo;
extern const AnalysisInfo kInternalErrorsInfo;

// Lists `object` (as the lookup returned it) with whether it is live, then
// every place of the policy views that names its ID.
RunEnd AnalyzeSingleObject(AnalysisContext& ctx, const VersionedObject& object);

// Lists references to IDs without a live version, set entries that name
// missing members or dispositions, and policy periods without their sets.
RunEnd ScanInternalErrors(AnalysisContext& ctx);

}  // namespace kestrane::analyses
