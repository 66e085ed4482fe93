// Every role of a generated, damaged policy database: each object of the
// role's scope is listed or left out by the walk's rules, and the figures
// agree with counts taken straight from "References".
#include <set>
#include <sstream>

#include "DelegatedFixture.h"

namespace kestrane::delegated_test {
namespace {

// The objects a role's analysis lists, by ascending ID, with their status:
// known kinds only, and of those only the live ones, categories and
// protocols aside.
constexpr const char* kExpectedScope = R"sql(
select o."ID"::text,
       case when exists (select 1 from "Versions" v where v."ObjectID" = o."ID" and v."EndViewID" = 2147483647)
            then 'Ok' else 'Error' end
from "VersionedObjects" o
where (%1$s = any(o."Path") or o."ID" = %1$s)
  and o."TypeID" in (54, 55, 56, 57, 64, 66, 67, 68, 73, 79, 80)
  and (o."TypeID" in (54, 55)
       or exists (select 1 from "Versions" v where v."ObjectID" = o."ID" and v."EndViewID" = 2147483647))
order by o."ID"
)sql";

// The fact text of every object, counted from "References" by the object's
// kind; empty where the object's view does not return it.
constexpr const char* kExpectedFacts = R"sql(
with sums as (
    select o."ID" as id, o."TypeID" as type_id,
           (select coalesce(sum(r."Count"), 0) from "References" r where r."Src" = o."ID") as from_sum,
           (select count(*) from "References" r where r."Src" = o."ID") as from_rows,
           (select coalesce(sum(r."Count"), 0) from "References" r where r."Dst" = o."ID") as to_sum,
           (select coalesce(sum(r."Count"), 0) from "References" r
             where r."Src" = o."ID" or r."Dst" = o."ID") as either_sum
    from "VersionedObjects" o
),
clients as (
    select c."ObjectID" as id,
           2 - (case when exists (select 1 from "References" r
                                   where r."Src" = c."ObjectID" and r."Dst" = c."ManagingRoleID")
                     then 0 else 1 end)
             - (case when exists (select 1 from "View_VTX_ClientRules" cr
                                   where cr."ObjectID" = c."ClientRuleID"
                                     and not exists (select 1 from "References" r
                                                      where r."Src" = cr."ObjectID" and r."Dst" = cr."PolicyID"))
                     then 1 else 0 end) as present
    from (select "ObjectID", "ManagingRoleID", "ClientRuleID" from "View_VTX_Networks"
          union all
          select "ObjectID", "ManagingRoleID", "ClientRuleID" from "View_VTX_DirectoryObjects") c
)
select s.id::text,
       coalesce(case
           when s.type_id = 56 and exists (select 1 from "View_VTX_CategorySets" v where v."ObjectID" = s.id)
               then s.from_sum::text
           when s.type_id = 57 and exists (select 1 from "View_VTX_ProtocolSets" v where v."ObjectID" = s.id)
               then s.from_sum::text
           when s.type_id in (73, 79, 80) then s.from_sum::text
           when s.type_id = 66 then s.from_rows::text
           when s.type_id = 64 then s.to_sum::text
           when s.type_id = 54 then (select case when c."ParentID" = 0 then s.to_sum else s.either_sum end::text
                                     from "View_VTX_Categories" c where c."ObjectID" = s.id)
           when s.type_id = 55 then (select s.either_sum::text from "View_VTX_Protocols" p where p."ObjectID" = s.id)
           when s.type_id in (67, 68) then (select c.present::text from clients c where c.id = s.id)
       end, '')
from sums s
)sql";

// Objects whose references the damage touched, or that the damage changed;
// and the clients of a touched client rule, whose figures count the rule's
// reference to its policy.
constexpr const char* kTouched = R"sql(
with touched(id) as (
    select "Src"::text from kx.reference_diff() union select "Dst"::text from kx.reference_diff()
    union select object_id::text from kx.damage where object_id is not null
    union select src::text from kx.damage where src is not null
    union select dst::text from kx.damage where dst is not null
)
select id from touched
union select "ObjectID"::text from "View_VTX_DirectoryObjects" where "ClientRuleID"::text in (select id from touched)
union select "ObjectID"::text from "View_VTX_Networks" where "ClientRuleID"::text in (select id from touched)
)sql";

std::string Format(const char* pattern, const std::string& value) {
    std::string text = pattern;
    for (std::size_t at = text.find("%1$s"); at != std::string::npos; at = text.find("%1$s", at)) {
        text.replace(at, 4, value);
    }
    return text;
}

// The value of a theory text: numbers joined by " + " and " - ".
bool EvaluateTheory(const std::string& text, long long& value) {
    std::istringstream in(text);
    long long term = 0;
    if (!(in >> term)) return false;
    value = term;
    std::string op;
    while (in >> op) {
        if ((op != "+" && op != "-") || !(in >> term)) return false;
        value += op == "+" ? term : -term;
    }
    return true;
}

class DelegatedGeneratedTest : public DelegatedTest {
  protected:
    void SetUp() override {
        // Every kind of damage, and more objects whose live version has ended.
        policy.Exec(
            "select kx.generate(11, 'demo'); select kx.inflict_all(); select kx.inflict('ended_live', 20)");
        // The generator keeps categories and protocols outside the roles' scopes:
        // give the first role a third of them, and every one that is not live.
        policy.Exec(
            "update \"VersionedObjects\" o set \"Path\" = o.\"Path\" || "
            "    (select min(\"ObjectID\") from \"View_VTX_Roles\")"
            " where o.\"TypeID\" in (54, 55) and (o.\"ID\" % 3 = 0 or not exists (select 1 from \"Versions\" "
            "v"
            "     where v.\"ObjectID\" = o.\"ID\" and v.\"EndViewID\" = 2147483647))");
        Connect();
    }
};

TEST_F(DelegatedGeneratedTest, EveryRoleListsItsScopeByTheRulesWithFiguresFromReferences) {
    const auto roles = policy.Rows("select \"ObjectID\"::text from \"View_VTX_Roles\" order by 1");
    ASSERT_GE(roles.size(), 2u);
    std::map<std::string, std::string> facts;
    for (const auto& row : policy.Rows(kExpectedFacts)) facts[row[0]] = row[1];
    std::set<std::string> touched;
    for (const auto& row : policy.Rows(kTouched)) touched.insert(row[0]);

    // All roles in one showing of the dialog, which stays open between analyses.
    std::map<std::string, std::vector<Row>> shown;
    view.delegatedRoleDialog = [&](CDelegatedRoleDlg& dialog) {
        for (const auto& role : roles) {
            dialog.OnRoleListClick({RoleRow(dialog, role[0])});
            dialog.Analyze();
            shown[role[0]] = Rows();
        }
    };
    Dlg().OnCommand(cmd::kDelegatedAdministrator);

    int errors = 0;
    int zeroBalances = 0;
    for (const auto& role : roles) {
        SCOPED_TRACE("role " + role[0]);
        const std::vector<Row>& rows = shown[role[0]];
        std::vector<std::vector<std::string>> listed;
        for (const Row& row : rows) listed.push_back({row[kObjectId], row[kStatus]});
        EXPECT_EQ(listed, policy.Rows(Format(kExpectedScope, role[0])));

        for (const Row& row : rows) {
            const std::string& id = row[kObjectId];
            SCOPED_TRACE("object " + id + " type " + row[kTypeId]);
            if (row[kStatus] == "Error") ++errors;
            EXPECT_EQ(row[kFact], facts[id]);
            long long theory = 0;
            if (EvaluateTheory(row[kTheory], theory)) {
                const long long fact = row[kFact].empty() ? 0 : std::stoll(row[kFact]);
                // Clients count their missing references negatively.
                const bool client = row[kTypeId] == "67" || row[kTypeId] == "68";
                EXPECT_EQ(row[kBalance], std::to_string(client ? fact - theory : theory - fact));
            } else {
                // No figures: an object its view does not return.
                EXPECT_EQ(row[kBalance], "");
            }
            // Where the damage left an object and its references alone, they balance.
            if (row[kStatus] == "Ok" && row[kTheory] != "No" && touched.count(id) == 0) {
                EXPECT_EQ(row[kBalance], "0");
                ++zeroBalances;
            }
        }
    }
    // The database shows both sides.
    EXPECT_GT(errors, 0);
    EXPECT_GT(zeroBalances, 0);
}

}  // namespace
}  // namespace kestrane::delegated_test
