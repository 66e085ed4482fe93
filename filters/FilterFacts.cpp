/*
 * Builds the statements the filter analysis needs and reads their answers into plain rows. The
 * ExactFilterFacts methods query the database at each call and tell a failed query from an empty
 * answer by false, nullopt or an Answer value, since the analysis must not take an unknown count
 * for zero. Columns are read by position, so a select list and the code that reads it must change
 * together.
 */
#include "filters/FilterFacts.h"

#include "model/PolicyModel.h"

namespace kestrane::analyses {

db::Sql ObjectIdListStatement(FilterKind kind) {
    return kind == FilterKind::Category
               ? db::Sql("select \"ObjectID\", \"Name\" from \"View_VTX_Categories\" order by \"ObjectID\"")
               : db::Sql("select \"ObjectID\", \"Name\" from \"View_VTX_Protocols\" order by \"ObjectID\"");
}

// SetRows takes these five columns as 0 to 4. The descending order is also that of the findings,
// as the analysis walks the sets as listed.
db::Sql SetListStatement(FilterKind kind) {
    return kind == FilterKind::Category
               ? db::Sql(
                     "select \"ObjectID\",\"ObjectPath\",\"Name\", \"Entries\", \"DefaultDispID\" from "
                     "\"View_VTX_CategorySets\" order by \"ObjectID\" desc")
               : db::Sql(
                     "select \"ObjectID\",\"ObjectPath\",\"Name\", \"Entries\", \"DefaultDispID\" from "
                     "\"View_VTX_ProtocolSets\" order by \"ObjectID\" desc");
}

db::Sql ReferencesFromStatement(const std::string& set) {
    return db::Sql("select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Src\" = ")
        .Id(set)
        .Add(" order by \"Dst\" desc");
}

// Leaves out the references to the set's members; the analysis compares the rest with the
// dispositions in use. Set 12 with members 3 and 7 asks for "Src" = 12 and "Dst" not in (3,7).
db::Sql NonMemberStatement(const std::string& set, const std::vector<std::string>& members) {
    return db::Sql("select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Src\" = ")
        .Id(set)
        .Add(" and \"Dst\" not in (")
        .IdList(model::Join(members, ","))
        .Add(") order by \"Dst\" desc");
}

std::vector<SetRow> SetRows(const db::Result& rows) {
    std::vector<SetRow> sets;
    sets.reserve(static_cast<std::size_t>(rows.Rows()));
    for (int row = 0; row < rows.Rows(); ++row) {
        sets.push_back(
            {rows.Text(row, 0), rows.Text(row, 1), rows.Text(row, 2), rows.Text(row, 3), rows.Text(row, 4)});
    }
    return sets;
}

bool ExactFilterFacts::ListObjectIds(FilterKind kind, std::vector<std::string>& ids) {
    const db::Result result = m_db.Query(ObjectIdListStatement(kind));
    if (!result.TuplesOk()) return false;
    ids.reserve(static_cast<std::size_t>(result.Rows()));
    for (int row = 0; row < result.Rows(); ++row) ids.push_back(result.Text(row, 0));
    return true;
}

bool ExactFilterFacts::ListSets(FilterKind kind, std::vector<SetRow>& sets) {
    const db::Result result = m_db.Query(SetListStatement(kind));
    if (!result.TuplesOk()) return false;
    sets = SetRows(result);
    return true;
}

Answer ExactFilterFacts::DefaultReference(const std::string& set, const std::string& disposition,
                                          std::string& count) {
    ReferenceRow row;
    const Answer answer = LookUpReference(m_db, set, disposition, row);
    // Only Found writes count; for None and Failed the caller's text stays as it was.
    if (answer == Answer::Found) count = std::move(row.count);
    return answer;
}

std::optional<long long> ExactFilterFacts::SumReferencesFrom(const std::string& set) {
    const db::Result references = m_db.Query(ReferencesFromStatement(set));
    // No sum rather than 0: the analysis then leaves Fact Num and Balance empty and reports
    // "Error".
    if (!references.TuplesOk()) return std::nullopt;
    return SumCounts(references);
}

bool ExactFilterFacts::NonMemberReferences(const std::string& set, const std::vector<std::string>& members,
                                           std::vector<StoredCount>& rows) {
    const db::Result result = m_db.Query(NonMemberStatement(set, members));
    // On failure rows stays untouched; the analysis then has no stored counts and takes each
    // disposition in use as an error.
    if (!result.TuplesOk()) return false;
    for (int row = 0; row < result.Rows(); ++row) rows.emplace_back(result.Text(row, 1), result.Text(row, 2));
    return true;
}

}  // namespace kestrane::analyses
