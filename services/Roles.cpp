/*
 * Reads the delegated roles with one query into text fields, the name passed through DisplayName.
 */
#include "services/Roles.h"

#include "model/PolicyModel.h"

namespace kestrane {

bool ReadDelegatedRoles(db::Connection& db, std::vector<DelegatedRole>& roles) {
    // Emptied before the query, so a failed read leaves no roles from an earlier call.
    roles.clear();
    const db::Result result = db.Query(db::Sql(
        "select \"ObjectID\",\"ObjectPath\",\"Name\" from \"View_VTX_Roles\" order by \"ObjectID\" desc"));
    if (!result.TuplesOk()) return false;
    for (int row = 0; row < result.Rows(); ++row) {
        roles.push_back({result.Text(row, 0), result.Text(row, 1), model::DisplayName(result.Text(row, 2))});
    }
    return true;
}

}  // namespace kestrane
