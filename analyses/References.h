// Statements and texts about reference rows that the reference analyses share.
#pragma once

#include <string>
#include <string_view>

#include "db/Result.h"
#include "db/Sql.h"

namespace kestrane::analyses {

// The reference rows from `source` to `destination` (at most one).
db::Sql ReferenceBetween(std::string_view source, std::string_view destination);

// "Src <--> Dst := Count" of one row of a reference statement.
std::string ReferenceText(const db::Result& references, int row);

// The sum of the "Count" column (column 2) over every row; no row gives 0.
long long SumCounts(const db::Result& references);

}  // namespace kestrane::analyses
