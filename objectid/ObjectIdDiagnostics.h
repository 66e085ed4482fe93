// The object ID diagnostics behind the ObjectID command: the acceptance of a
// typed object ID, the analysis of that one object and the scan of the whole
// database for internal errors. All of them only read: they write neither to
// the database nor to the repair script.
#pragma once

#include <string>
#include <vector>

#include "objectid/VersionedObjectLookup.h"

namespace kestrane {

class CKestraneDlg;
struct ColumnSpec;

// The six columns both analyses fill, the same in normal and in expert mode.
const std::vector<ColumnSpec>& ObjectIdColumns();

// Accepts the main window's object ID text exactly as typed: pane 3 shows the
// analysis start; an empty ID, a failed lookup and an ID no object has each end
// with their message and status text (the last also with a log line). True
// with the looked-up object when the ID names an object.
bool AcceptObjectId(CKestraneDlg& dlg, VersionedObject& object);

// Lists the object `id` (as typed) with whether it is live, then every place of
// the policy views that names it. `object` is what the lookup returned for it.
void AnalyzeSingleObject(CKestraneDlg& dlg, const std::string& id, const VersionedObject& object);

// Lists references to IDs without a live version, set entries that name
// missing members or dispositions, and policy periods without their sets.
void ScanInternalErrors(CKestraneDlg& dlg);

}  // namespace kestrane
