// The delegated administrator roles of the policy database, for the
// Delegated Administrator dialog and `kestrane-cli delegated`.
#pragma once

#include <string>
#include <vector>

#include "db/Connection.h"

namespace kestrane {

struct DelegatedRole {
    std::string objectId;
    std::string objectPath;
    std::string name;  // as the lists show it
};

// Every role by descending ObjectID, as the statement reads them. False when
// the statement failed.
bool ReadDelegatedRoles(db::Connection& db, std::vector<DelegatedRole>& roles);

}  // namespace kestrane
