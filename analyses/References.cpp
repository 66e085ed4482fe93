/*
 * Builds the statement for one reference row, runs it and joins the cells into text; a separate
 * sum runs over a whole result. The readers take cells by index, so they depend on the select's
 * order: "Src" 0, "Dst" 1, "Count" 2.
 */
#include "analyses/References.h"

#include <string_view>

#include "model/PolicyModel.h"

namespace kestrane::analyses {

db::Sql ReferenceBetween(std::string_view source, std::string_view destination) {
    db::Sql sql("select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Src\" = ");
    sql.Id(source).Add(" and \"Dst\" = ").Id(destination);
    return sql;
}

Answer LookUpReference(db::Connection& db, std::string_view source, std::string_view destination,
                       ReferenceRow& row) {
    const db::Result reference = db.Query(ReferenceBetween(source, destination));
    if (!reference.TuplesOk()) return Answer::Failed;
    // `row` is written only on Found; after Failed or None it keeps what the caller had in it.
    if (reference.Rows() == 0) return Answer::None;
    row = {reference.Text(0, 0), reference.Text(0, 1), reference.Text(0, 2)};
    return Answer::Found;
}

std::string ReferenceText(const ReferenceRow& row) {
    constexpr std::string_view kArrow = " <--> ";
    constexpr std::string_view kAssign = " := ";
    std::string text;
    // The exact final length, so no append reallocates: "12", "7" and "3" need 2 + 6 + 1 + 4 + 1 =
    // 14.
    text.reserve(row.source.size() + kArrow.size() + row.destination.size() + kAssign.size() +
                 row.count.size());
    text.append(row.source).append(kArrow).append(row.destination).append(kAssign).append(row.count);
    return text;
}

long long SumCounts(const db::Result& references) {
    long long sum = 0;
    const int rows = references.Rows();
    for (int row = 0; row < rows; ++row) sum += model::ReadCount(references.View(row, 2));
    return sum;
}

}  // namespace kestrane::analyses
