/*
 * Builds the SQL for each question about a role's scope and answers it straight from the database,
 * one statement per call. A builder function yields the statement, the connection runs it, and two
 * helpers reduce the result to an Answer with the first row's cell, or to a row count. Cells are
 * read by position, so a builder's select list and the method that reads it must change together.
 * The builders are also declared for the snapshot source, so a changed statement reaches both
 * sources.
 */
#include "analyses/DelegatedFacts.h"

namespace kestrane::analyses {
namespace {

// The first row's cell `column`.
Answer FirstCell(const db::Result& result, int column, std::string& cell) {
    // Failure is tested before emptiness so that a failed statement is not taken for a missing
    // row. In both cases `cell` keeps what the caller had in it; rows after the first are ignored.
    if (!result.TuplesOk()) return Answer::Failed;
    if (result.Rows() == 0) return Answer::None;
    cell = result.Text(0, column);
    return Answer::Found;
}

// An empty result counts as 0, while nullopt means that the statement failed. The figures add the
// first to their theory and leave the text empty for the second.
std::optional<long long> RowCount(const db::Result& result) {
    if (!result.TuplesOk()) return std::nullopt;
    return result.Rows();
}

}  // namespace

// The second condition brings in the role itself even when its own path does not hold its ID.
db::Sql ScopeStatement(const std::string& roleId) {
    return db::Sql("select \"ID\",\"TypeID\",\"Path\",\"AuditName\" from \"VersionedObjects\" where ")
        .Id(roleId)
        .Add(" = any(\"Path\") or \"ID\" = ")
        .Id(roleId)
        .Add(" order by \"ID\" desc");
}

// The "EndViewID" condition decides the answer of Live: without it, a row of any version would
// make the object Found.
db::Sql LiveStatement(const std::string& id) {
    return db::Sql(
               "select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647 and \"ObjectID\" = ")
        .Id(id);
}

db::Sql TypeNameStatement(const std::string& typeId) {
    return db::Sql("select \"AuditName\" from \"TypeToTable\" where \"TypeID\" = ").Id(typeId);
}

db::Sql EntrySetStatement(bool protocolSet, const std::string& id) {
    return (protocolSet
                ? db::Sql("select \"Entries\", \"DefaultDispID\" from \"View_VTX_ProtocolSets\" where "
                          "\"ObjectID\" = ")
                : db::Sql("select \"Entries\", \"DefaultDispID\" from \"View_VTX_CategorySets\" where "
                          "\"ObjectID\" = "))
        .Id(id);
}

// EitherWay is one statement, not From plus To, so a row that meets both conditions comes back
// once. For object 7 the rows 7 -> 1, 3 -> 7 and 7 -> 7 give three rows; the two separate
// statements would give four, with 7 -> 7 in both.
db::Sql SumStatement(ReferenceSum sum, const std::string& id) {
    db::Sql sql("select \"Src\", \"Dst\", \"Count\" from \"View_References\" where ");
    switch (sum) {
        case ReferenceSum::From:
            return sql.Add("\"Src\" = ").Id(id).Add(" order by \"Dst\" desc");
        case ReferenceSum::To:
            return sql.Add("\"Dst\" = ").Id(id).Add(" order by \"Dst\" desc");
        case ReferenceSum::ToBySource:
            return sql.Add("\"Dst\" = ").Id(id).Add(" order by \"Src\" desc");
        case ReferenceSum::EitherWay:
            return sql.Add("\"Src\" = ").Id(id).Add(" or \"Dst\" = ").Id(id).Add(" order by \"Dst\" desc");
    }
    return sql;
}

db::Sql PolicyPeriodStatement(const std::string& id) {
    return db::Sql("select \"TargetID\", \"TrafficID\" from \"View_VTX_PolicyPeriods\" where \"ObjectID\" = ")
        .Id(id);
}

db::Sql ParentStatement(bool protocol, const std::string& id) {
    return (protocol
                ? db::Sql("select \"ParentID\", \"Name\" from \"View_VTX_Protocols\" where \"ObjectID\" = ")
                : db::Sql("select \"ParentID\", \"Name\" from \"View_VTX_Categories\" where \"ObjectID\" = "))
        .Id(id);
}

// The result is counted by its rows, so what matters is the condition. Child protocols are found
// by the "ParentID" that names the object; the other three read the rows of the object itself.
db::Sql OwnCountStatement(OwnCount count, const std::string& id) {
    switch (count) {
        case OwnCount::ChildProtocols:
            return db::Sql("select \"ParentID\" from \"View_VTX_Protocols\" where \"ParentID\" = ").Id(id);
        case OwnCount::FileTypes:
            return db::Sql("select \"FileTypeID\" from \"View_VTX_FileExtensionSets\" where \"ObjectID\" = ")
                .Id(id);
        case OwnCount::NotifiedProtocol:
            return db::Sql(
                       "select \"ProtocolID\" from \"View_VTX_ProtocolNotifications\" where \"ObjectID\" = ")
                .Id(id);
        case OwnCount::NotifiedCategory:
            return db::Sql(
                       "select \"CategoryID\" from \"View_VTX_CategoryNotifications\" where \"ObjectID\" = ")
                .Id(id);
    }
    return db::Sql();
}

db::Sql ClientStatement(bool network, const std::string& id) {
    return (network ? db::Sql("select \"ObjectID\",\"ManagingRoleID\",\"ClientRuleID\",\"Name\" from "
                              "\"View_VTX_Networks\" where \"ObjectID\"=")
                    : db::Sql("select \"ObjectID\",\"ManagingRoleID\",\"ClientRuleID\",\"Name\" from "
                              "\"View_VTX_DirectoryObjects\" where \"ObjectID\"="))
        .Id(id);
}

// Rows are appended and `objects` is not cleared; on failure it is left as it was.
bool ExactDelegatedFacts::Scope(const std::string& roleId, std::vector<ScopeRow>& objects) {
    const db::Result scope = m_db.Query(ScopeStatement(roleId));
    if (!scope.TuplesOk()) return false;
    objects.reserve(static_cast<std::size_t>(scope.Rows()));
    for (int row = 0; row < scope.Rows(); ++row) {
        // The four cells fill ScopeRow in the order of its fields, which must match the select
        // list.
        objects.push_back({scope.Text(row, 0), scope.Text(row, 1), scope.Text(row, 2), scope.Text(row, 3)});
    }
    return true;
}

Answer ExactDelegatedFacts::TypeName(const std::string& typeId, std::string& name) {
    return FirstCell(m_db.Query(TypeNameStatement(typeId)), 0, name);
}

// The ID read here is dropped, since only whether a row came back matters.
Answer ExactDelegatedFacts::Live(const std::string& id) {
    std::string objectId;
    return FirstCell(m_db.Query(LiveStatement(id)), 0, objectId);
}

Answer ExactDelegatedFacts::EntrySet(bool protocolSet, const std::string& id, EntrySetRow& set) {
    const db::Result result = m_db.Query(EntrySetStatement(protocolSet, id));
    const Answer answer = FirstCell(result, 0, set.entries);
    // The second cell is read only after Found, because otherwise there is no row 0.
    if (answer == Answer::Found) set.defaultDisp = result.Text(0, 1);
    return answer;
}

Answer ExactDelegatedFacts::Reference(const std::string& source, const std::string& destination,
                                      std::string& count) {
    // A local row takes the lookup, so `count` changes only when the reference is found.
    ReferenceRow row;
    const Answer answer = LookUpReference(m_db, source, destination, row);
    if (answer == Answer::Found) count = std::move(row.count);
    return answer;
}

std::optional<long long> ExactDelegatedFacts::SumReferences(ReferenceSum sum, const std::string& id) {
    const db::Result result = m_db.Query(SumStatement(sum, id));
    // A failed statement must not pass for a sum: on nullopt the figures leave the fact text
    // empty.
    if (!result.TuplesOk()) return std::nullopt;
    return SumCounts(result);
}

// Counts the rows and ignores their "Count": two references with counts 2 and 3 give 2 here, but 5
// from SumReferences with From.
std::optional<long long> ExactDelegatedFacts::CountReferencesFrom(const std::string& id) {
    return RowCount(m_db.Query(SumStatement(ReferenceSum::From, id)));
}

Answer ExactDelegatedFacts::PolicyPeriod(const std::string& id, PolicyPeriodRow& period) {
    const db::Result result = m_db.Query(PolicyPeriodStatement(id));
    const Answer answer = FirstCell(result, 0, period.target);
    if (answer == Answer::Found) period.traffic = result.Text(0, 1);
    return answer;
}

Answer ExactDelegatedFacts::Parent(bool protocol, const std::string& id, std::string& parentId) {
    return FirstCell(m_db.Query(ParentStatement(protocol, id)), 0, parentId);
}

std::optional<long long> ExactDelegatedFacts::CountOwn(OwnCount count, const std::string& id) {
    return RowCount(m_db.Query(OwnCountStatement(count, id)));
}

Answer ExactDelegatedFacts::Client(bool network, const std::string& id, ClientLinks& client) {
    const db::Result result = m_db.Query(ClientStatement(network, id));
    // Column 0 is the object's own ID, so the two links start at column 1.
    const Answer answer = FirstCell(result, 1, client.roleId);
    if (answer == Answer::Found) client.ruleId = result.Text(0, 2);
    return answer;
}

}  // namespace kestrane::analyses
