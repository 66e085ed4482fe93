/*
 * Fetches the row of one ID with a single query and sorts the result into three outcomes.
 */
#include "objectid/VersionedObjectLookup.h"

#include "db/Connection.h"

namespace kestrane {

LookupOutcome LookupVersionedObject(db::Connection& connection, const std::string& id,
                                    VersionedObject& object) {
    const db::Result result = connection.QueryParams(
        "select \"ID\", \"TypeID\", \"AuditName\", \"Path\" from \"VersionedObjects\" where \"ID\" = $1",
        {id});
    // Tested before the row count, so that a failed statement is not reported as a missing ID.
    if (!result.TuplesOk()) return LookupOutcome::Failed;
    if (result.Rows() == 0) return LookupOutcome::NotFound;
    object = VersionedObject{result.Text(0, 0), result.Text(0, 1), result.Text(0, 2), result.Text(0, 3)};
    return LookupOutcome::Found;
}

}  // namespace kestrane
