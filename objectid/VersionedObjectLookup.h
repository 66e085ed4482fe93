// The object lookup shared by the object ID diagnostics: the "VersionedObjects"
// row of one ID, live or not.
#pragma once

#include <string>

namespace kestrane::db {
class Connection;
}

namespace kestrane {

// The four texts of a "VersionedObjects" row.
struct VersionedObject {
    std::string id;
    std::string typeId;
    std::string auditName;
    std::string path;
};

enum class LookupOutcome {
    Failed,    // the statement failed (its result is not a row set)
    NotFound,  // no object has the ID
    Found,     // the first row was read into the object
};

// Selects "ID", "TypeID", "AuditName" and "Path" of the rows whose "ID" equals
// `id` and reads the first one. The ID travels as a bound parameter, so a typed
// text can never change what the statement does: one the server cannot compare
// with "ID" makes the statement fail. `object` is set only when Found.
LookupOutcome LookupVersionedObject(db::Connection& connection, const std::string& id,
                                    VersionedObject& object);

}  // namespace kestrane
