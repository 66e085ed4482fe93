// Both analyses on generated policy databases with known damage: they flag
// exactly the objects whose references the damage upset, of the kinds each
// analysis checks; every insert they write repairs a missing reference; and
// after Repair the re-run analysis finds nothing left that Repair can fix.
#include <algorithm>
#include <set>

#include "RefsFixture.h"

namespace kestrane::refs_test {
namespace {

// Clients whose reference to their role, or whose rule's reference to its
// policy, is missing by the oracle of expected references.
constexpr const char* kExpectedClientErrors = R"sql(
with clients as (
    select "ObjectID" as id, "ManagingRoleID" as role, "ClientRuleID" as rule from "View_VTX_DirectoryObjects"
    union all
    select "ObjectID", "ManagingRoleID", "ClientRuleID" from "View_VTX_Networks"
),
missing as materialized (select "Src", "Dst" from kx.reference_diff() where "Problem" = 'missing')
select c.id from clients c
where exists (select 1 from missing m where m."Src" = c.id and m."Dst" = c.role)
   or exists (select 1 from "View_VTX_ClientRules" r join missing m on m."Src" = r."ObjectID" and m."Dst" = r."PolicyID"
              where r."ObjectID" = c.rule)
order by 1
)sql";

// Categories and protocols whose stored counts do not add up to what the
// oracle expects. The counted directions: references to the object, and for
// an object with a parent (every protocol, where a parent of 0 simply adds
// nothing) also references from it. A member that a list names in a form the
// "Entries" element test cannot find (a blank after a comma) is not counted as
// expected, since the analysis cannot see it either.
constexpr const char* kExpectedCatProErrors = R"sql(
with expected as materialized (select * from kx.expected_references()),
objects as (
    select "ObjectID" as id, "ParentID" <> 0 as both_ways from "View_VTX_Categories"
    union all
    select "ObjectID", true from "View_VTX_Protocols"
),
sums as (
    select o.id,
           coalesce((select sum(e."Count") from expected e
                     where e."Dst" = o.id or (o.both_ways and e."Src" = o.id)), 0) as expected,
           coalesce((select sum(coalesce(r."Count", 0)) from "References" r
                     where r."Dst" = o.id or (o.both_ways and r."Src" = o.id)), 0) as stored
    from objects o
),
lists as (
    select "Entries" as e from "View_VTX_CategorySets"
    union all select "Entries" from "View_VTX_CategorySetTemplates"
    union all select "Entries" from "View_VTX_ProtocolSets"
    union all select "Entries" from "View_VTX_ProtocolSetTemplates"
),
unseen as (
    select p.member as id, count(*) as n
    from lists l cross join lateral (select distinct member from kx.entry_pairs(l.e) where member is not null) p
    where not (position(',' || p.member || ',' in l.e) > 0
               or substring(l.e, 0, position(',' in l.e)) = p.member::text)
    group by p.member
)
select s.id from sums s left join unseen u on u.id = s.id
where s.expected - coalesce(u.n, 0) <> s.stored
order by 1
)sql";

std::vector<std::string> SortedIds(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end(),
              [](const std::string& a, const std::string& b) { return std::stoll(a) < std::stoll(b); });
    return ids;
}

std::string IdArray(const std::vector<std::string>& ids) {
    std::string text = "array[";
    for (std::size_t i = 0; i < ids.size(); ++i) text += (i > 0 ? "," : "") + ids[i];
    return text + "]::integer[]";
}

class DamagedDbTest : public RefsTest, public ::testing::WithParamInterface<int> {
  protected:
    void Generate() {
        // Every kind of damage, and more of the kinds these analyses look
        // for, spread over every kind of referring object.
        policy.Exec("select kx.generate(" + std::to_string(GetParam()) +
                    ", 'demo'); select kx.inflict_all(); select kx.inflict('missing_reference', 40); "
                    "select kx.inflict('wrong_count', 20); select kx.inflict('extra_reference', 10);");
    }

    // Flagged objects that no damage of the manifest touches: the object
    // itself (or, for a client, its rule) named by a damage, or referred to by
    // an object a damage names.
    std::vector<std::string> Untouched(const std::vector<std::string>& ids, bool clients) {
        const std::string touched = R"sql(
            exists (select 1 from kx.damage d
                    where x.id in (d.object_id, d.src, d.dst)
                       or exists (select 1 from "References" r where r."Src" in (d.object_id, d.src) and r."Dst" = x.id)))sql";
        const std::string ruleTouched = R"sql(
            or exists (select 1 from kx.damage d,
                              (select "ClientRuleID" as rule from "View_VTX_DirectoryObjects" where "ObjectID" = x.id
                               union all
                               select "ClientRuleID" from "View_VTX_Networks" where "ObjectID" = x.id) c
                       where c.rule in (d.object_id, d.src, d.dst)))sql";
        return policy.Column("select x.id from unnest(" + IdArray(ids) + ") x(id) where not (" + touched +
                             (clients ? ruleTouched : "") + ") order by 1");
    }

    // Checks the inserts of the repair script against the missing references.
    void ExpectOnlyMissingReferencesRepaired() {
        std::set<std::pair<std::string, std::string>> missing;
        for (const Row& row :
             policy.Rows("select \"Src\", \"Dst\" from kx.reference_diff() where \"Problem\" = 'missing'")) {
            missing.emplace(row[0], row[1]);
        }
        for (const auto& pair : ScriptPairs(Dlg().RepairScript())) {
            EXPECT_TRUE(missing.count(pair))
                << "insert of a reference that is not missing: " << pair.first << " -> " << pair.second;
        }
    }

    // Repairs and lets Refresh run the analysis again until its script is
    // empty; returns the number of repairs. A missing reference can hide
    // behind an extra one to the same object (the balance is 0, so the
    // analysis does not walk that object's referrers); a repair of a
    // neighbour can tip that balance, and the next round finds it.
    int RepairUntilNothingLeft(const char* closingLine) {
        int rounds = 0;
        for (; rounds < 3 && !Dlg().RepairScript().empty(); ++rounds) {
            ExpectOnlyMissingReferencesRepaired();
            view.messages.clear();
            Dlg().OnRepair();
            EXPECT_EQ(view.messages, (std::vector<std::string>{"Fix DB Successfully!"}));
            EXPECT_EQ(LastLogMessage(), closingLine);
        }
        EXPECT_EQ(Dlg().RepairScript(), "") << "after " << rounds << " repairs";
        return rounds;
    }
};

TEST_P(DamagedDbTest, AnalysesFlagTheDamagedObjectsAndRepairWhatTheyCan) {
    Generate();
    Connect();
    Command(cmd::kExpertMode);

    // Category/Protocol.
    Command(cmd::kCategoriesProtocols);
    const std::vector<std::string> catProErrors = SortedIds(ErrorIds());
    EXPECT_FALSE(catProErrors.empty());
    EXPECT_EQ(catProErrors, policy.Column(kExpectedCatProErrors));
    EXPECT_EQ(Untouched(catProErrors, false), std::vector<std::string>{});
    EXPECT_FALSE(Dlg().RepairScript().empty());
    EXPECT_GE(RepairUntilNothingLeft("Category and Protocol analyzed complete"), 1);
    // What is left are imbalances that no insert explains.
    EXPECT_EQ(SortedIds(ErrorIds()), policy.Column(kExpectedCatProErrors));

    // Clients.
    Command(cmd::kClients);
    const std::vector<std::string> clientErrors = SortedIds(ErrorIds());
    EXPECT_FALSE(clientErrors.empty());
    EXPECT_EQ(clientErrors, policy.Column(kExpectedClientErrors));
    EXPECT_EQ(Untouched(clientErrors, true), std::vector<std::string>{});
    // Client checks do not depend on each other: one repair is enough.
    EXPECT_EQ(RepairUntilNothingLeft("Clients analyzed complete"), 1);
    EXPECT_EQ(ErrorIds(), std::vector<std::string>{});
    EXPECT_EQ(policy.Column(kExpectedClientErrors), std::vector<std::string>{});

    // The client repair touched nothing the category/protocol analysis sees.
    Command(cmd::kCategoriesProtocols);
    EXPECT_EQ(Dlg().RepairScript(), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, DamagedDbTest, ::testing::Values(1, 2, 3));

}  // namespace
}  // namespace kestrane::refs_test
