/*
 * Runs a fixed statement and copies out its first column as texts, in row order with duplicates
 * kept.
 */
#include "objectid/ScanFacts.h"

#include "db/Connection.h"

namespace kestrane::analyses {

std::vector<std::string> FirstColumnOf(const db::Result& rows) {
    std::vector<std::string> values;
    values.reserve(static_cast<std::size_t>(rows.Rows()));
    for (int row = 0; row < rows.Rows(); ++row) values.push_back(rows.Text(row, 0));
    return values;
}

bool ExactScanFacts::FirstColumn(db::Fragment statement, std::vector<std::string>& values) {
    const db::Result rows = m_db.Query(db::Sql(statement));
    // Returning before the assignment leaves `values` untouched on failure; zero rows succeed and
    // empty it.
    if (!rows.TuplesOk()) return false;
    values = FirstColumnOf(rows);
    return true;
}

}  // namespace kestrane::analyses
