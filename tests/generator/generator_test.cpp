// The policy database generator, its damage and the reference oracle that
// both the generator and the analyses' tests rely on.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/TestDb.h"

namespace kestrane {
namespace {

using testsupport::Row;
using testsupport::TestDb;

// "src>dst:count" for each row of a (Src, Dst, Count) query, sorted.
std::vector<std::string> Triples(TestDb& db, const std::string& sql) {
    // Needs three columns in the order source, destination, count. The sort compares text, not
    // numbers, so expected lists must be written in text order as well.
    std::vector<std::string> triples;
    for (const Row& row : db.Rows(sql)) triples.push_back(row[0] + ">" + row[1] + ":" + row[2]);
    std::sort(triples.begin(), triples.end());
    return triples;
}

// ---------------------------------------------------------------------------
// The oracle: kx.expected_references() on small fixtures built with kx.

struct OracleCase {
    const char* name;
    const char* setup;
    std::vector<std::string> expected;  // sorted "src>dst:count"
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OracleCase. Without it a failure would print the bytes of the struct.
void PrintTo(const OracleCase& c, std::ostream* out) { *out << c.name; }

// A set refers to each member once, and to a disposition once per pair plus once as default:
// '12,40,13,40,12,41' with default 40 gives 12 one reference, 41 one and 40 three (2 + 1). A last
// element without a partner, such as 14 or 15, gives nothing, but in ',42,16,x' the readable half
// of each pair still counts. An ID of 0 refers to nothing. The target need not exist: 41 is
// counted in sets whose setup creates no such object.
const OracleCase kOracleCases[] = {
    {"SetMembersOnceDispositionsPerPairPlusDefault",
     "select kx.category(12), kx.category(13), kx.category_disposition(40), kx.category_disposition(41),"
     "       kx.category_set(300, '12,40,13,40,12,41', 40)",
     {"300>12:1", "300>13:1", "300>40:3", "300>41:1"}},
    {"DefaultDispositionNotUsedByAnyPair",
     "select kx.category(12), kx.category_set(300, '12,41', 40)",
     {"300>12:1", "300>40:1", "300>41:1"}},
    {"ProtocolSetLikeCategorySet",
     "select kx.protocol(501), kx.protocol(502), kx.protocol_set(520, '501,510,502,510', 0)",
     {"520>501:1", "520>502:1", "520>510:2"}},
    {"TemplatesReferMembersOnly",
     "select kx.category_set_template(310, '12,40,13,41'), kx.protocol_set_template(311, '501,510')",
     {"310>12:1", "310>13:1", "311>501:1"}},
    {"MalformedEntriesGiveTheirPairs",
     "select kx.category_set(300, '12,40, 13,41,14'), kx.category_set(301, ''),"
     "       kx.category_set(302, '15'), kx.category_set(303, ',42,16,x')",
     {"300>12:1", "300>13:1", "300>40:1", "300>41:1", "303>16:1", "303>42:1"}},
    {"ParentsOfCategoriesAndProtocols",
     "select kx.category(12), kx.category(13, 12), kx.protocol_group(500), kx.protocol(501, 500),"
     "       kx.protocol(502, 0)",
     {"13>12:1", "501>500:1"}},
    {"CategoryAndProtocolLinks",
     "select kx.keyword(600, 13), kx.recategorized_url(601, 12), kx.unfiltered_url(602, 12),"
     "       kx.category_notification(603, 12), kx.protocol_notification(604, 502),"
     "       kx.keyword(605, 0)",
     {"600>13:1", "601>12:1", "602>12:1", "603>12:1", "604>502:1"}},
    {"ClientsRulesPeriodsFileTypes",
     "select kx.role(700), kx.policy(710), kx.client_rule(720, 710), kx.client_rule(721, 0),"
     "       kx.client_directory(730, 700, 720), kx.client_network(731, 700, 721),"
     "       kx.client_directory(732, 0, 720), kx.policy_period(740, 300, 520),"
     "       kx.file_type(750), kx.file_type(751), kx.file_extension_set(760, '{750,751}'),"
     "       kx.global_context(1, '760')",
     {"720>710:1", "730>700:1", "731>700:1", "740>300:1", "740>520:1", "760>750:1", "760>751:1"}},
    {"OnlyLiveVersionsCount",
     "select kx.category(12), kx.category(13, 12), kx.end_live(13), kx.keyword(600, 12), kx.end_live(600),"
     "       kx.category_set(300, '12,40', 40);"
     "select kx.revise(300);"
     "update \"VTX_CategorySets\" set \"Entries\" = '14,41' where \"VersionID\" = kx.live_version(300)",
     {"300>14:1", "300>40:1", "300>41:1"}},
};

// The parameter is a whole case; the fixture itself holds no state.
class OracleTest : public testing::TestWithParam<OracleCase> {};

TEST_P(OracleTest, ExpectedReferences) {
    // Each case gets a database of its own, so the cases can use the same IDs, such as 12 and 300,
    // for different things.
    TestDb db;
    // A setup that failed would leave nothing or only part of the objects, and the comparison
    // below would then report misleading differences.
    ASSERT_TRUE(db.Exec(GetParam().setup));
    EXPECT_EQ(Triples(db, "select * from kx.expected_references()"), GetParam().expected);
}

// The case name becomes part of the test name, so it must be unique and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, OracleTest, testing::ValuesIn(kOracleCases),
                         [](const testing::TestParamInfo<OracleCase>& param) { return param.param.name; });

// Correct on purpose are 13>12, 300>12 and 300>13, which therefore must not show up. 14>12 is
// stored as 2 instead of 1, 15>12 has a null count, 300>40 is stored as 2 although two pairs and
// the default make 3, and 300>99 has no entry behind it.
TEST(OracleTest, DiffNamesEveryKindOfDifferenceAndSyncRemovesThem) {
    TestDb db;
    ASSERT_TRUE(db.Exec(
        "select kx.category(12), kx.category(13, 12), kx.category(14, 12), kx.category(15, 12),"
        "       kx.category_set(300, '12,40,13,40', 40);"
        "select kx.ref(13, 12), kx.ref(14, 12, 2), kx.ref(300, 12), kx.ref(300, 13), kx.ref(300, 40, 2),"
        "       kx.ref(300, 99);"
        "insert into \"References\" values (15, 12, null)"));
    // The columns are source, destination, expected count, stored count and problem. An empty
    // string stands for null: no stored count for 15, no expected one for 99.
    std::vector<Row> diff = db.Rows("select * from kx.reference_diff()");
    EXPECT_EQ(diff, (std::vector<Row>{{"14", "12", "1", "2", "count"},
                                      {"15", "12", "1", "", "count"},
                                      {"300", "40", "3", "2", "count"},
                                      {"300", "99", "", "1", "extra"}}));
    // Returns 4, one for each difference listed above.
    EXPECT_EQ(db.Value("select kx.sync_references()"), "4");
    EXPECT_EQ(db.Value("select count(*) from kx.reference_diff()"), "0");
}

TEST(OracleTest, RefAddsOrRaisesOneRowPerPair) {
    TestDb db;
    ASSERT_TRUE(
        db.Exec("select kx.ref(1, 2), kx.ref(1, 2, 3), kx.ref(2, 1);"
                "insert into \"References\" values (3, 1, null); select kx.ref(3, 1)"));
    // The two calls for 1>2 add up to 1 + 3 = 4. 2>1 is a pair of its own, since the direction
    // counts. Raising a null count by 1 gives 1, so null is taken as 0 and does not swallow the
    // addition.
    EXPECT_EQ(Triples(db, "select * from \"View_References\""),
              (std::vector<std::string>{"1>2:4", "2>1:1", "3>1:1"}));
}

// ---------------------------------------------------------------------------
// Versions as the views show them.

TEST(SchemaTest, ViewsShowOnlyTheLiveVersion) {
    // Object 12 gets a second version with a new name, and 13 loses its live one. The update picks
    // its row through kx.live_version(12), so it must run after kx.revise(12) or it would rename
    // the first version.
    TestDb db;
    ASSERT_TRUE(
        db.Exec("select kx.category(12, 0, 'en-US,Adult'), kx.category(13, 12), kx.end_live(13);"
                "select kx.revise(12);"
                "update \"VTX_Categories\" set \"Name\" = 'en-US,Grown-up'"
                "    where \"VersionID\" = kx.live_version(12)"));
    EXPECT_EQ(db.Rows("select \"ObjectID\", \"Name\" from \"View_VTX_Categories\""),
              (std::vector<Row>{{"12", "en-US,Grown-up"}}));
    // Three rows remain in the table: two versions of 12 and the ended one of 13. Ending or
    // revising hides a version from the view but deletes nothing.
    EXPECT_EQ(db.Value("select count(*) from \"VTX_Categories\""), "3");
    // Both objects keep their row here, so 13 still exists as an object without a live version.
    EXPECT_EQ(db.Value("select string_agg(\"ID\"::text, ',' order by \"ID\") from \"VersionedObjects\""),
              "12,13");
    EXPECT_EQ(
        db.Value("select count(*) from \"Versions\" where \"ObjectID\" = 13 and \"EndViewID\" = 2147483647"),
        "0");
}

TEST(SchemaTest, FilterRestoreStatementEditsTheLiveVersionOfTheSet) {
    // kx.revise(300) leaves the set with two versions of equal entries, so the test can tell which
    // of them the statement changes.
    TestDb db;
    ASSERT_TRUE(db.Exec("select kx.category_set(300, '12,40', 40); select kx.revise(300)"));
    ASSERT_TRUE(
        db.Exec("update \"VTX_CategorySets\" set \"Entries\" = \"Entries\" || ',13,40' where \"VersionID\" = "
                "(select \"ID\" from \"View_VTX_CategorySets\" where \"ObjectID\" = 300);"));
    EXPECT_EQ(db.Value("select \"Entries\" from \"View_VTX_CategorySets\" where \"ObjectID\" = 300"),
              "12,40,13,40");
    // In order of version, the earlier entries are untouched and only the live ones have grown.
    // The appended text starts with a comma, because it continues the list '12,40'.
    EXPECT_EQ(
        db.Value("select string_agg(\"Entries\", ' | ' order by \"VersionID\") from \"VTX_CategorySets\""),
        "12,40 | 12,40,13,40");
}

// The SQLSTATE of a statement that is expected to fail, "" when it succeeds.
std::string FailureState(TestDb& db, const char* sql) {
    // This text is neither empty nor an SQLSTATE, so a missing connection fails the comparison
    // with a readable reason.
    if (db.Raw() == nullptr) return "no database";
    std::unique_ptr<PGresult, decltype(&PQclear)> result{PQexec(db.Raw(), sql), &PQclear};
    // The field is null for a statement that succeeded. Otherwise it points into the result, so it
    // is copied into the returned string before the result is freed.
    const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
    return state != nullptr ? state : "";
}

TEST(SchemaTest, ReferencesHoldOneRowPerPairAndMayHoldNoCount) {
    TestDb db;
    ASSERT_TRUE(db.Exec("insert into \"References\" values (1, 2, 1), (2, 1, null)"));
    // 23505 is PostgreSQL's code for a unique violation. The first insert has shown that 1>2 and
    // 2>1 may stand side by side, so it is the repeated pair that is refused.
    EXPECT_EQ(FailureState(db, "insert into \"References\" values (1, 2, 1)"), "23505");
    // The coalesce spells a null count out, so that it can't be mistaken for an empty value in the
    // joined text.
    EXPECT_EQ(
        Triples(db, "select \"Src\", \"Dst\", coalesce(\"Count\"::text, 'NULL') from \"View_References\""),
        (std::vector<std::string>{"1>2:1", "2>1:NULL"}));
}

// ---------------------------------------------------------------------------
// Undamaged generated databases.

class GeneratedTest : public testing::TestWithParam<const char*> {};

// The parameter is the size name given to kx.generate; the seed is fixed at 3.
TEST_P(GeneratedTest, StoresExactlyTheExpectedReferences) {
    TestDb db;
    ASSERT_TRUE(db.Exec(std::string("select kx.generate(3, '") + GetParam() + "')"));
    // The limit keeps the failure output short when many references differ. One row is enough to
    // fail.
    EXPECT_EQ(db.Rows("select * from kx.reference_diff() limit 5"), std::vector<Row>{});
    // kx.generate alone records no damage; that is left to kx.inflict and kx.inflict_all.
    EXPECT_EQ(db.Value("select count(*) from kx.damage"), "0");
}

// The rules that make consistency worth checking are all exercised.
TEST_P(GeneratedTest, CoversEveryReferenceRule) {
    TestDb db;
    ASSERT_TRUE(db.Exec(std::string("select kx.generate(3, '") + GetParam() + "')"));
    // Each query returns at least one row when its rule occurs in the data. Without this list, the
    // comparison of references could pass on a database in which a rule never comes into play.
    // Where an ID is searched in "Entries", both sides are wrapped in commas, so that 4 is not
    // found inside 40.
    const struct {
        const char* what;
        const char* sql;
    } kPresent[] = {
        {"top-level category", "select 1 from \"View_VTX_Categories\" where \"ParentID\" = 0"},
        {"child category", "select 1 from \"View_VTX_Categories\" where \"ParentID\" <> 0"},
        {"protocol without parent", "select 1 from \"View_VTX_Protocols\" where \"ParentID\" = 0"},
        {"protocol with a type 64 parent",
         "select 1 from \"View_VTX_Protocols\" p join \"VersionedObjects\" o on o.\"ID\" = p.\"ParentID\""
         " where o.\"TypeID\" = 64"},
        {"default disposition also used in Entries",
         "select 1 from \"View_VTX_CategorySets\" where position(',' || \"DefaultDispID\" || ',' in"
         " ',' || \"Entries\" || ',') > 0 and \"DefaultDispID\" <> 0"},
        {"set without default disposition",
         "select 1 from (select \"DefaultDispID\" from \"View_VTX_CategorySets\" union all"
         " select \"DefaultDispID\" from \"View_VTX_ProtocolSets\") s where \"DefaultDispID\" = 0"},
        {"category set template", "select 1 from \"View_VTX_CategorySetTemplates\" where \"Entries\" <> ''"},
        {"protocol set template", "select 1 from \"View_VTX_ProtocolSetTemplates\" where \"Entries\" <> ''"},
        {"recategorized URL", "select 1 from \"View_VTX_RecategorizedUrls\""},
        {"unfiltered URL", "select 1 from \"View_VTX_UnfilteredUrls\""},
        {"keyword", "select 1 from \"View_VTX_Keywords\""},
        {"category notification", "select 1 from \"View_VTX_CategoryNotifications\""},
        {"protocol notification", "select 1 from \"View_VTX_ProtocolNotifications\""},
        {"file extension set with two types",
         "select 1 from \"View_VTX_FileExtensionSets\" group by \"ObjectID\" having count(*) > 1"},
        {"policy period", "select 1 from \"View_VTX_PolicyPeriods\""},
        {"directory object", "select 1 from \"View_VTX_DirectoryObjects\""},
        {"network", "select 1 from \"View_VTX_Networks\""},
        {"client rule", "select 1 from \"View_VTX_ClientRules\""},
        {"role with templates", "select 1 from \"View_VTX_Roles\" where \"CSTemplateID\" <> 0"},
        {"object in a role's scope",
         "select 1 from \"VersionedObjects\" o join \"View_VTX_Roles\" r on r.\"ObjectID\" = "
         "any(o.\"Path\")"},
        {"multilingual name",
         "select 1 from \"View_VTX_Categories\" where \"Name\" like 'de-DE,%,en-US,%,fr-FR,%'"},
        {"earlier version, with other values, that the views hide",
         "select 1 from \"Versions\" e join \"Versions\" l on l.\"ObjectID\" = e.\"ObjectID\""
         " and l.\"EndViewID\" = 2147483647 where e.\"EndViewID\" <> 2147483647 and ("
         " exists (select 1 from \"VTX_Categories\" a, \"VTX_Categories\" b where a.\"VersionID\" = e.\"ID\""
         "  and b.\"VersionID\" = l.\"ID\" and (a.\"Name\", a.\"ParentID\") <> (b.\"Name\", b.\"ParentID\"))"
         " or exists (select 1 from \"VTX_CategorySets\" a, \"VTX_CategorySets\" b where a.\"VersionID\" = "
         "e.\"ID\""
         "  and b.\"VersionID\" = l.\"ID\" and a.\"Entries\" <> b.\"Entries\")"
         " or exists (select 1 from \"VTX_DirectoryObjects\" a, \"VTX_DirectoryObjects\" b"
         "  where a.\"VersionID\" = e.\"ID\" and b.\"VersionID\" = l.\"ID\""
         "  and a.\"ManagingRoleID\" <> b.\"ManagingRoleID\"))"},
        {"global context naming a file extension set",
         "select 1 from \"View_GlobalContext\" g, \"View_VTX_FileExtensionSets\" f"
         " where position(f.\"ObjectID\"::text in g.\"Extensions\") > 0"},
    };
    for (const auto& present : kPresent) {
        // The query is wrapped as a subquery, so it needs no particular columns. "t" is how
        // PostgreSQL sends a boolean as text.
        EXPECT_EQ(db.Value(std::string("select count(*) > 0 from (") + present.sql + ") x"), "t")
            << present.what;
    }
    // Every category set lists every category once (nothing missing from a
    // filter unless damaged).
    EXPECT_EQ(
        db.Value("select count(*) from \"View_VTX_CategorySets\" s where (select count(distinct member)"
                 " from kx.entry_pairs(s.\"Entries\")) <> (select count(*) from \"View_VTX_Categories\")"),
        "0");
}

INSTANTIATE_TEST_SUITE_P(Sizes, GeneratedTest, testing::Values("tiny", "demo"));

TEST(GeneratedTest, RefusesADatabaseThatIsNotEmptyAndAnUnknownSize) {
    TestDb db;
    // The unknown size is tried while the database is still empty, so the refusal can't come from
    // the other rule. P0001 is the code of an exception raised in PL/pgSQL.
    EXPECT_EQ(FailureState(db, "select kx.generate(1, 'gigantic')"), "P0001");
    ASSERT_TRUE(db.Exec("select kx.category(12)"));
    EXPECT_EQ(FailureState(db, "select kx.generate(1, 'tiny')"), "P0001");
    // Still the one category: the refused run left no objects behind.
    EXPECT_EQ(db.Value("select count(*) from \"VersionedObjects\""), "1");
}

// ---------------------------------------------------------------------------
// Damage, on one demo database with every kind.

struct DamageCheck {
    // Selects the manifest rows of this kind and also names the test, so it must equal the kind as
    // kx.damage spells it.
    const char* kind;
    // True for one manifest row: $O, $S and $D stand for its object_id, src
    // and dst, $E for the "Entries" of the live set $O.
    const char* holds;
};

void PrintTo(const DamageCheck& c, std::ostream* out) { *out << c.kind; }

// "in step": the damage moved the references along with the objects.
const DamageCheck kDamageChecks[] = {
    {"missing_from_set", R"(kx.live_version($O) is not null
        and $D in (select "ObjectID" from "View_VTX_Categories")
        and $D not in (select member from kx.entry_pairs($E) where member is not null)
        and not exists (select 1 from kx.reference_diff() d where d."Src" = $O))"},
    {"empty_entries", R"($E = ''
        and exists (select 1 from kx.reference_diff() d where d."Src" = $O and d."Problem" <> 'missing'))"},
    {"one_element_entries", R"($E <> '' and position(',' in $E) = 0
        and exists (select 1 from kx.reference_diff() d where d."Src" = $O and d."Problem" <> 'missing'))"},
    {"blank_after_comma", R"(position(', ' || $D || ',' in $E) > 0
        and not exists (select 1 from kx.reference_diff() d where d."Src" = $O))"},
    {"dangling_entry", R"(kx.live_version($D) is null
        and $D in (select member from kx.entry_pairs($E))
        and exists (select 1 from "References" where "Src" = $O and "Dst" = $D)
        and not exists (select 1 from kx.reference_diff() d where d."Src" = $O))"},
    {"name_without_en_us", R"((select "Name" not like '%en-US%' from (
            select "ObjectID", "Name" from "View_VTX_Categories"
            union all select "ObjectID", "Name" from "View_VTX_Protocols"
            union all select "ObjectID", "Name" from "View_VTX_Roles"
            union all select "ObjectID", "Name" from "View_VTX_CategorySets"
            union all select "ObjectID", "Name" from "View_VTX_ProtocolSets") n
        where "ObjectID" = $O))"},
    {"ended_live", R"(kx.live_version($O) is null
        and exists (select 1 from "VersionedObjects" where "ID" = $O)
        and exists (select 1 from "Versions" where "ObjectID" = $O))"},
    {"dangling_id", R"(kx.live_version($D) is null
        and exists (select 1 from kx.expected_references() e where e."Src" = $S and e."Dst" = $D)
        and exists (select 1 from "References" where "Src" = $S and "Dst" = $D)
        and not exists (select 1 from kx.reference_diff() d where d."Src" = $S))"},
    {"dangling_reference", R"((kx.live_version($S) is null or kx.live_version($D) is null)
        and exists (select 1 from kx.reference_diff() d
                    where d."Src" = $S and d."Dst" = $D and d."Problem" = 'extra'))"},
    {"missing_reference", R"(exists (select 1 from kx.reference_diff() d
        where d."Src" = $S and d."Dst" = $D and d."Problem" = 'missing'))"},
    {"wrong_count", R"(exists (select 1 from kx.reference_diff() d
        where d."Src" = $S and d."Dst" = $D and d."Problem" = 'count' and d."Stored" > 0))"},
    {"count_zero", R"(exists (select 1 from kx.reference_diff() d
        where d."Src" = $S and d."Dst" = $D and d."Problem" = 'count' and d."Stored" = 0))"},
    {"count_null", R"(exists (select 1 from kx.reference_diff() d
        where d."Src" = $S and d."Dst" = $D and d."Problem" = 'count' and d."Stored" is null))"},
    {"extra_reference", R"(exists (select 1 from kx.reference_diff() d
        where d."Src" = $S and d."Dst" = $D and d."Problem" = 'extra' and d."Expected" is null))"},
    // One row gone and another counted once too often, on the same object:
    // the sum over the object's rows is what its referrers imply.
    {"balanced_pair", R"(exists (select 1 from kx.reference_diff() d
            where d."Src" = $S and d."Dst" = $D and d."Problem" = 'missing')
        and exists (select 1 from kx.reference_diff() d
            where d."Src" = $O and d."Dst" = $D and d."Problem" = 'count' and d."Stored" = d."Expected" + 1)
        and (select sum("Count") from "References" where "Dst" = $D and "Src" in ($S, $O))
            = (select sum("Count") from kx.expected_references() where "Dst" = $D and "Src" in ($S, $O)))"},
};

// Turns a condition template into SQL for one manifest row, given as object_id, src and dst in the
// first three columns. With object 300 and dst 12, "$D in (... $E)" becomes 12 in (...) with the
// entries of 300 read by a subquery.
std::string Fill(std::string text, const Row& manifest) {
    // The ID belongs either to a category set or to a protocol set, so the union is expected to
    // give a single row and can stand where a value is needed.
    const std::string entries =
        "(select \"Entries\" from \"View_VTX_CategorySets\" where \"ObjectID\" = $O"
        " union all select \"Entries\" from \"View_VTX_ProtocolSets\" where \"ObjectID\" = $O)";
    // The order matters: the text put in for $E contains $O itself, so $E has to be replaced
    // before $O.
    const std::pair<std::string, std::string> marks[] = {
        {"$E", entries}, {"$O", manifest[0]}, {"$S", manifest[1]}, {"$D", manifest[2]}};
    for (const auto& [mark, value] : marks) {
        // An empty column becomes null, which keeps the SQL valid. A blank would leave a
        // comparison with one side missing.
        const std::string bound = value.empty() ? "null" : value;
        // The search goes on behind the text just put in, so that text is not searched again for
        // the same mark and the loop comes to an end.
        for (std::size_t at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at + bound.size())) {
            text.replace(at, mark.size(), bound);
        }
    }
    return text;
}

// One demo database with every kind of damage, shared by the tests of a suite.
class DamagedDemo : public testing::Test {
  public:
    // GoogleTest calls this once per suite, not per test, as building and damaging a demo database
    // for every check would be costly. DamageTest inherits it but is a suite of its own and gets
    // its own database. The tests must only read, since a change would be seen by those that
    // follow.
    static void SetUpTestSuite() {
        s_db = std::make_unique<TestDb>();
        // Damage comes after generation, and kx.damage then lists where each kind was applied.
        // That list is the manifest the tests read.
        s_db->Exec("select kx.generate(5, 'demo'); select kx.inflict_all()");
    }
    // Ends the database with its suite, before another suite fills the same pointer.
    static void TearDownTestSuite() { s_db.reset(); }

  protected:
    // Static, because the suite's setup runs without a test object. It is set only between setup
    // and teardown of a suite.
    static std::unique_ptr<TestDb> s_db;
};

std::unique_ptr<TestDb> DamagedDemo::s_db;

// WithParamInterface adds just the parameter. TestWithParam would bring in testing::Test a second
// time beside the one from DamagedDemo.
class DamageTest : public DamagedDemo, public testing::WithParamInterface<DamageCheck> {};

TEST_P(DamageTest, EveryRecordedPlaceShowsTheDamage) {
    // Null IDs are read as empty strings, which Fill turns back into null. The fixed order keeps
    // the output the same from run to run.
    const std::vector<Row> manifest = s_db->Rows(
        std::string(
            "select coalesce(object_id::text, ''), coalesce(src::text, ''), coalesce(dst::text, ''), note"
            " from kx.damage where kind = '") +
        GetParam().kind + "' order by 1, 2, 3");
    // Without a minimum, a kind that was never inflicted would pass, as the loop below would have
    // nothing to check.
    EXPECT_GE(manifest.size(), 2u) << "demo size damages several places of each kind";
    for (const Row& row : manifest) {
        // A boolean cast to text reads "true", unlike the "t" of an uncast one. A condition that
        // comes out null is shown as 'null', so a failure tells an undecided condition from a
        // false one.
        EXPECT_EQ(s_db->Value("select coalesce((" + Fill(GetParam().holds, row) + ")::text, 'null')"), "true")
            << GetParam().kind << " object " << row[0] << " src " << row[1] << " dst " << row[2] << ": "
            << row[3];
    }
}

// The kind serves as test name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, DamageTest, testing::ValuesIn(kDamageChecks),
                         [](const testing::TestParamInfo<DamageCheck>& param) { return param.param.kind; });

TEST_F(DamagedDemo, EveryKindIsChecked) {
    std::vector<std::string> checked;
    for (const DamageCheck& check : kDamageChecks) checked.emplace_back(check.kind);
    std::vector<std::string> kinds;
    for (const Row& row : s_db->Rows("select kx.damage_kinds()")) kinds.push_back(row[0]);
    // The vectors are compared element by element, so a new kind needs an entry in kDamageChecks
    // at the same position that kx.damage_kinds() gives it.
    EXPECT_EQ(kinds, checked);
}

TEST_F(DamagedDemo, EveryDifferenceComesFromARecordedPlace) {
    // The reverse of EveryRecordedPlaceShowsTheDamage: a difference whose source is neither
    // object_id nor src of a manifest row would be damage that nobody recorded. The source alone
    // decides; the destination is not compared.
    EXPECT_EQ(s_db->Rows("select * from kx.reference_diff() d where not exists (select 1 from kx.damage m"
                         " where d.\"Src\" in (m.object_id, m.src))"),
              std::vector<Row>{});
    // Keeps the check above from passing merely because there are no differences at all.
    EXPECT_NE(s_db->Value("select count(*) from kx.reference_diff()"), "0");
}

TEST(DamageKindTest, OnlyTheKindsAskedFor) {
    TestDb db;
    // The tiny size is enough here, as just two places of one kind are asked for.
    ASSERT_TRUE(db.Exec("select kx.generate(5, 'tiny'); select kx.inflict('count_null', 2)"));
    EXPECT_EQ(db.Rows("select kind, count(*) from kx.damage group by kind"),
              (std::vector<Row>{{"count_null", "2"}}));
    EXPECT_EQ(
        db.Value(
            "select count(*) from kx.reference_diff() where \"Stored\" is null and \"Problem\" = 'count'"),
        "2");
    // Both counts are 2, so the null counts are the only differences and the damage had no side
    // effect on other references.
    EXPECT_EQ(db.Value("select count(*) from kx.reference_diff()"), "2");
}

// ---------------------------------------------------------------------------
// Same seed, same database.

// A digest of every row of every table of the policy schema and the manifest.
std::string Digest(TestDb& db) {
    // Collects one select per table into a single query. Each row becomes the table's name
    // followed by the whole row as text, so equal rows in different tables still count as
    // different.
    std::string sql;
    for (const Row& row :
         db.Rows("select format('%I.%I', table_schema, table_name) from information_schema.tables"
                 " where table_schema = 'public' and table_type = 'BASE TABLE'"
                 " union all select 'kx.damage' order by 1")) {
        // The first select goes without "union all", as nothing stands before it.
        sql += (sql.empty() ? "" : " union all ") + std::string("select '") + row[0] + "' || t::text from " +
               row[0] + " t";
    }
    // The rows are sorted inside the aggregate, so the digest depends on the content and not on
    // the order in which the server happens to return the rows.
    return db.Value("select md5(string_agg(x, E'\\n' order by x)) from (" + sql + ") d(x)");
}

TEST(SeedTest, SameSeedSameDatabaseOtherSeedOtherDatabase) {
    // %s is no printf format here; the lambda below puts the seed in its place.
    const char* kMake = "select kx.generate(%s, 'demo'); select kx.inflict_all()";
    auto make = [&](TestDb& db, const char* seed) {
        std::string sql = kMake;
        // The 2 is the length of "%s"; the seed may be longer or shorter.
        sql.replace(sql.find("%s"), 2, seed);
        return db.Exec(sql);
    };
    // Two databases from seed 17 and one from 18, each built from scratch, so that equality can't
    // come from shared data.
    TestDb first, second, other;
    ASSERT_TRUE(make(first, "17"));
    ASSERT_TRUE(make(second, "17"));
    ASSERT_TRUE(make(other, "18"));
    const std::string digest = Digest(first);
    // An MD5 digest has 32 hex digits. A failed query would give some other text for every
    // database, and the comparison of equals below would then pass without proving anything.
    EXPECT_EQ(digest.size(), 32u);
    EXPECT_EQ(Digest(second), digest);
    // Shows that the seed has an effect: a generator that ignored it would pass the check before
    // this one.
    EXPECT_NE(Digest(other), digest);
}

}  // namespace
}  // namespace kestrane
