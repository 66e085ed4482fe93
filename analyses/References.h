// Statements and texts about reference rows that the reference analyses share.
#pragma once

#include <string>
#include <string_view>

#include "db/Connection.h"
#include "db/Result.h"
#include "db/Sql.h"

namespace kestrane::analyses {

// What a fact source answers about a row it was asked for: the statement
// failed (or was never sent, as a value failed its check), it found no row,
// or it found one.
enum class Answer { Failed, None, Found };

// One row of "View_References", its cells as read.
struct ReferenceRow {
    std::string source;
    std::string destination;
    std::string count;
};

// The reference rows from `source` to `destination` (at most one).
db::Sql ReferenceBetween(std::string_view source, std::string_view destination);

// Runs ReferenceBetween and reads its first row into `row` when there is one.
Answer LookUpReference(db::Connection& db, std::string_view source, std::string_view destination,
                       ReferenceRow& row);

// "Src <--> Dst := Count" of a reference row.
std::string ReferenceText(const ReferenceRow& row);

// The sum of the "Count" column (column 2) over every row; no row gives 0.
long long SumCounts(const db::Result& references);

}  // namespace kestrane::analyses
