#include "analyses/References.h"

#include "model/PolicyModel.h"

namespace kestrane::analyses {

db::Sql ReferenceBetween(std::string_view source, std::string_view destination) {
    db::Sql sql("select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Src\" = ");
    sql.Id(source).Add(" and \"Dst\" = ").Id(destination);
    return sql;
}

std::string ReferenceText(const db::Result& references, int row) {
    return references.Text(row, 0) + " <--> " + references.Text(row, 1) + " := " + references.Text(row, 2);
}

long long SumCounts(const db::Result& references) {
    long long sum = 0;
    const int rows = references.Rows();
    for (int row = 0; row < rows; ++row) sum += model::ReadCount(references.Text(row, 2));
    return sum;
}

}  // namespace kestrane::analyses
