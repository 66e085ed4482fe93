/*
 * Answers the questions about categories and protocols by sending a statement for each one, with
 * nothing kept between calls, so they may come in any order. A question picks a fixed statement
 * head for its kind of referrer, the object's ID completes it, and the rows become a count, a sum
 * or a list. A statement that fails is reported as a failure and never as zero or an empty list,
 * which the verdicts rely on. The list and sum statements and their row readers also serve the
 * snapshot source, so their columns and order must suit both.
 */
#include "analyses/CategoryProtocolFacts.h"

namespace kestrane::analyses {
namespace {

// A statement about one object: a fixed head followed either by the object's
// ID or by the "Entries" element test for it.
struct ObjectStatement {
    // Ends where the condition on the object begins: after "where " for an element test, after "=
    // " for an ID.
    db::Fragment head;
    // True for the sets and templates, which name the object inside "Entries"; false where a link
    // column holds its ID.
    bool elementTest;
};

// The flag has to match the head: a head ending in "= " needs the bare ID, one ending in "where "
// the whole condition.
db::Sql Build(const ObjectStatement& statement, const std::string& id) {
    db::Sql sql(statement.head);
    if (statement.elementTest) {
        sql.ElementTest(id);
    } else {
        sql.Id(id);
    }
    return sql;
}

// The theory statements, by kind of referrer: each counts its rows.
ObjectStatement TheoryStatement(Referrers referrers) {
    // The number of rows is the answer, so the selected columns are not read by CountReferrers;
    // the "where" condition alone decides the count.
    switch (referrers) {
        case Referrers::CategorySets:
            return {"select \"Entries\" from \"View_VTX_CategorySets\" where ", true};
        case Referrers::CategorySetTemplates:
            return {"select \"Entries\" from \"View_VTX_CategorySetTemplates\" where ", true};
        case Referrers::RecategorizedUrls:
            return {"select \"ObjectID\" from \"View_VTX_RecategorizedUrls\" where \"CategoryID\" = ", false};
        case Referrers::UnfilteredUrls:
            return {
                "select \"ObjectID\", \"CategoryID\" from \"View_VTX_UnfilteredUrls\" where \"CategoryID\" "
                "= ",
                false};
        case Referrers::Keywords:
            return {"select \"ObjectID\", \"CategoryID\" from \"View_VTX_Keywords\" where \"CategoryID\" = ",
                    false};
        case Referrers::CategoryNotifications:
            return {
                "select \"ObjectID\", \"CategoryID\" from \"View_VTX_CategoryNotifications\" where "
                "\"CategoryID\" = ",
                false};
        case Referrers::ChildCategories:
            return {"select \"ObjectID\", \"ParentID\" from \"View_VTX_Categories\" where \"ParentID\" = ",
                    false};
        case Referrers::ProtocolSets:
            return {"select \"Entries\" from \"View_VTX_ProtocolSets\" where ", true};
        case Referrers::ProtocolSetTemplates:
            return {"select \"Entries\" from \"View_VTX_ProtocolSetTemplates\" where ", true};
        case Referrers::ProtocolNotifications:
            return {
                "select \"ObjectID\", \"ProtocolID\" from \"View_VTX_ProtocolNotifications\" where "
                "\"ProtocolID\" = ",
                false};
    }
    // Every enumerator returns above; this only gives the function a value on the remaining path.
    return {"", false};
}

// The repair lists of a category's referrers, each giving the referrer in column 0.
std::optional<ObjectStatement> ListStatement(Referrers referrers) {
    // Unlike the theory statements, these must select "ObjectID" first, because ReferrerIds takes
    // column 0 as the source of a possible insert.
    switch (referrers) {
        case Referrers::ChildCategories:
            return ObjectStatement{"select \"ObjectID\" from \"View_VTX_Categories\" where \"ParentID\" = ",
                                   false};
        case Referrers::CategorySets:
            return ObjectStatement{"select \"ObjectID\", \"Entries\" from \"View_VTX_CategorySets\" where ",
                                   true};
        case Referrers::CategorySetTemplates:
            return ObjectStatement{
                "select \"ObjectID\", \"Entries\" from \"View_VTX_CategorySetTemplates\" where ", true};
        case Referrers::RecategorizedUrls:
            return ObjectStatement{
                "select \"ObjectID\" from \"View_VTX_RecategorizedUrls\" where \"CategoryID\" = ", false};
        case Referrers::UnfilteredUrls:
            return ObjectStatement{
                "select \"ObjectID\" from \"View_VTX_UnfilteredUrls\" where \"CategoryID\" = ", false};
        case Referrers::Keywords:
            return ObjectStatement{"select \"ObjectID\" from \"View_VTX_Keywords\" where \"CategoryID\" = ",
                                   false};
        case Referrers::CategoryNotifications:
            return ObjectStatement{
                "select \"ObjectID\" from \"View_VTX_CategoryNotifications\" where \"CategoryID\" = ", false};
        case Referrers::ProtocolSets:
        case Referrers::ProtocolSetTemplates:
        case Referrers::ProtocolNotifications:
            break;  // protocols are only reported, never repaired
    }
    return std::nullopt;
}

}  // namespace

// The column order is the one ListedObjects reads by position, and the descending order is the
// order in which the findings are reported.
db::Sql ObjectListStatement(ObjectKind kind) {
    return kind == ObjectKind::Category
               ? db::Sql(
                     "select \"ObjectID\", \"Name\", \"ParentID\", \"ObjectPath\" from "
                     "\"View_VTX_Categories\" order by \"ObjectID\" desc")
               : db::Sql(
                     "select \"ObjectID\", \"Name\", \"ParentID\", \"ObjectPath\" from "
                     "\"View_VTX_Protocols\" order by \"ObjectID\" desc");
}

db::Sql ReferrerListStatement(Referrers referrers, const std::string& id) {
    const std::optional<ObjectStatement> statement = ListStatement(referrers);
    // Not valid, so never sent: there is no list of protocol referrers.
    if (!statement) return db::Sql().IdList("");
    return Build(*statement, id);
}

// With eitherWay the object's own reference to its parent is summed too, matching the "1 + " in
// the theory. For category 7 under parent 2, with one referrer 3, the rows 3 -> 7 and 7 -> 2 of
// "Count" 1 give a fact of 2 against a theory of 1 + 1, so the balance is 0. Because the two
// conditions are joined by "or" in one statement, a row from the object to itself is returned
// once.
db::Sql ReferenceSumStatement(const std::string& id, bool eitherWay) {
    db::Sql sql("select \"Src\", \"Dst\", \"Count\" from \"View_References\" where ");
    if (eitherWay) sql.Add("\"Src\" = ").Id(id).Add(" or ");
    return sql.Add("\"Dst\" = ").Id(id).Add(" order by \"Dst\" desc");
}

// Keeps the server's row order, which becomes the order of the inserts.
std::vector<std::string> ReferrerIds(const db::Result& rows) {
    std::vector<std::string> ids;
    ids.reserve(static_cast<std::size_t>(rows.Rows()));
    for (int row = 0; row < rows.Rows(); ++row) ids.push_back(rows.Text(row, 0));
    return ids;
}

// Columns 0 to 3 fill objectId, name, parentId and path in the order the struct declares them.
std::vector<ListedObject> ListedObjects(const db::Result& rows) {
    std::vector<ListedObject> objects;
    objects.reserve(static_cast<std::size_t>(rows.Rows()));
    for (int row = 0; row < rows.Rows(); ++row) {
        objects.push_back({rows.Text(row, 0), rows.Text(row, 1), rows.Text(row, 2), rows.Text(row, 3)});
    }
    return objects;
}

// An empty list is a success; false ends the run. On failure the caller's vector is left as it
// was.
bool ExactCategoryProtocolFacts::ListObjects(ObjectKind kind, std::vector<ListedObject>& objects) {
    const db::Result list = m_db.Query(ObjectListStatement(kind));
    if (!list.TuplesOk()) return false;
    objects = ListedObjects(list);
    return true;
}

// No rows means a known count of 0, while nullopt makes the whole theory unknown, so the object
// reads "Error" without a balance.
std::optional<long long> ExactCategoryProtocolFacts::CountReferrers(Referrers referrers,
                                                                    const std::string& id) {
    const db::Result rows = m_db.Query(Build(TheoryStatement(referrers), id));
    if (!rows.TuplesOk()) return std::nullopt;
    return rows.Rows();
}

// A nullopt leaves the fact unknown, so no balance is formed and no repair is started from it.
std::optional<long long> ExactCategoryProtocolFacts::SumReferences(const std::string& id, bool eitherWay) {
    const db::Result rows = m_db.Query(ReferenceSumStatement(id, eitherWay));
    if (!rows.TuplesOk()) return std::nullopt;
    return SumCounts(rows);
}

// Replaces what sources held instead of appending to it. On false the repair walk skips this kind
// of referrer and goes on with the next.
bool ExactCategoryProtocolFacts::ListReferrers(Referrers referrers, const std::string& id,
                                               std::vector<std::string>& sources) {
    const db::Result rows = m_db.Query(ReferrerListStatement(referrers, id));
    if (!rows.TuplesOk()) return false;
    sources = ReferrerIds(rows);
    return true;
}

// Only whether the row exists matters here, so the row that the lookup takes as its last argument
// is dropped. The repair asks for an insert on Answer::None alone; any other answer adds nothing.
Answer ExactCategoryProtocolFacts::Reference(const std::string& source, const std::string& destination) {
    ReferenceRow row;
    return LookUpReference(m_db, source, destination, row);
}

}  // namespace kestrane::analyses
