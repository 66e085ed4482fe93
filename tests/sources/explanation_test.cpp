// Explanations against the real server: one case per kind of damage the
// generator inflicts, each checking that the explanation of the damaged
// object names the damaged row exactly (missing, unexplained, or stored with
// the count the damage left), by both fact sources alike, and that the
// explanation's query returns exactly the stored rows it lists.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Explainer.h"
#include "analyses/CategoryProtocolAnalysis.h"
#include "objectid/ObjectIdDiagnostics.h"

namespace kestrane::sources_test {
namespace {

using analyses::Explained;
using analyses::ExplainedRow;
using analyses::Explanation;
using analyses::RowMark;
using testsupport::Row;
using testsupport::TestDb;

const ExplainedRow* FindRow(const Explanation& explanation, const std::string& source,
                            const std::string& destination) {
    for (const ExplainedRow& row : explanation.references) {
        if (row.source == source && row.destination == destination) return &row;
    }
    return nullptr;
}

// The query of the explanation, run on the server, returns the stored rows it
// lists, in its order.
void ExpectQueryListsStoredRows(const TestDb& policy, const Explanation& explanation) {
    std::vector<Row> listed;
    for (const ExplainedRow& row : explanation.references) {
        if (row.mark != RowMark::Missing) listed.push_back({row.source, row.destination, row.count});
    }
    EXPECT_EQ(policy.Rows(explanation.query), listed) << explanation.query;
}

void ExpectMark(const Explanation& explanation, const std::string& source, const std::string& destination,
                RowMark mark) {
    const ExplainedRow* row = FindRow(explanation, source, destination);
    ASSERT_NE(row, nullptr) << source << " -> " << destination << " is not listed:\n"
                            << analyses::ExplanationText(explanation);
    EXPECT_EQ(row->mark, mark) << source << " -> " << destination << "\n"
                               << analyses::ExplanationText(explanation);
}

bool Holds(const TestDb& policy, const char* objects, const std::string& id) {
    return policy.Value(std::string("select exists (select 1 from (") + objects + ") o where o.id = " + id +
                        ")") == "t";
}

constexpr const char* kCategoriesProtocols =
    "select \"ObjectID\" as id from \"View_VTX_Categories\" union all select \"ObjectID\" from "
    "\"View_VTX_Protocols\"";
constexpr const char* kClients =
    "select \"ObjectID\" as id from \"View_VTX_DirectoryObjects\" union all select \"ObjectID\" from "
    "\"View_VTX_Networks\"";
constexpr const char* kSets =
    "select \"ObjectID\" as id from \"View_VTX_CategorySets\" union all select \"ObjectID\" from "
    "\"View_VTX_ProtocolSets\"";

// The analysis whose row judges the reference `source` -> `destination`:
// the Category/Protocol row of the category or protocol it names, else the
// client's own row, else the set's filter row.
std::optional<std::pair<Explained, std::string>> JudgedBy(const TestDb& policy, const std::string& source,
                                                          const std::string& destination) {
    if (Holds(policy, kCategoriesProtocols, destination))
        return std::make_pair(Explained::CategoriesProtocols, destination);
    if (Holds(policy, kClients, source)) return std::make_pair(Explained::Clients, source);
    if (Holds(policy, kSets, source)) return std::make_pair(Explained::Filters, source);
    return std::nullopt;
}

// One manifest row: the damaged object, the reference's ends, the note.
struct Damage {
    std::string object;
    std::string source;
    std::string destination;
    std::string note;
};

// The source a missing row from `source` is listed with: a protocol set
// template's view shows no ID, so its missing row comes from a template the
// explanation cannot name.
std::string MissingRowSource(const TestDb& policy, const std::string& source) {
    const bool anonymousTemplate =
        policy.Value("select count(*) from \"VersionedObjects\" where \"TypeID\" = 59 and \"ID\" = " +
                     source) == "1";
    return anonymousTemplate ? "" : source;
}

// Checks the explanations of every place of one kind; returns how many it checked.
using Check = int (*)(const TestDb& policy, Explainer& explainer, const std::vector<Damage>& places);

// A reference row made missing, or stored with another count, or added.
int CheckReferenceRows(const TestDb& policy, Explainer& explainer, const std::vector<Damage>& places,
                       RowMark mark) {
    int checked = 0;
    for (const Damage& place : places) {
        const auto judged = JudgedBy(policy, place.source, place.destination);
        if (!judged) continue;
        SCOPED_TRACE(std::string(CatalogEntryOf(judged->first).key) + " " + judged->second);
        const std::optional<Explanation> explanation = explainer.Both(judged->first, judged->second);
        if (!explanation) {
            ADD_FAILURE() << "no explanation";
            continue;
        }
        ExpectMark(*explanation,
                   mark == RowMark::Missing ? MissingRowSource(policy, place.source) : place.source,
                   place.destination, mark);
        // A client's reference counts as present whatever its count, so its
        // row is "Error" only for a reason of its own.
        if (judged->first != Explained::Clients || mark != RowMark::Expected) {
            EXPECT_EQ(explanation->status, "Error") << analyses::ExplanationText(*explanation);
        }
        if (mark == RowMark::Expected) {
            // The row shows the count the damage left (NULL as empty).
            const ExplainedRow* row = FindRow(*explanation, place.source, place.destination);
            if (row != nullptr) {
                EXPECT_EQ(row->count, policy.Value("select \"Count\" from \"References\" where \"Src\" = " +
                                                   place.source + " and \"Dst\" = " + place.destination));
            }
        }
        if (mark == RowMark::Missing && judged->first != Explained::Filters &&
            !Holds(policy, "select \"ObjectID\" as id from \"View_VTX_Protocols\"", place.destination)) {
            // The repair inserts exactly the missing row.
            EXPECT_NE(std::find(explanation->repair.begin(), explanation->repair.end(),
                                analyses::InsertStatement(place.source, place.destination)),
                      explanation->repair.end());
        }
        if (mark == RowMark::Unexplained) {
            EXPECT_FALSE(explanation->notFixed.empty());
        }
        ExpectQueryListsStoredRows(policy, *explanation);
        ++checked;
    }
    return checked;
}

// Sets whose "Entries" lost their pairs while their references stayed.
int CheckEntriesGone(const TestDb& policy, Explainer& explainer, const std::vector<Damage>& places) {
    int checked = 0;
    for (const Damage& place : places) {
        const std::optional<Explanation> explanation = explainer.Both(Explained::Filters, place.object);
        if (!explanation) {
            ADD_FAILURE() << "no explanation of set " << place.object;
            continue;
        }
        const std::string defaultDisp = policy.Value(
            "select \"DefaultDispID\" from (select \"ObjectID\", \"DefaultDispID\" from "
            "\"View_VTX_CategorySets\" "
            "union all select \"ObjectID\", \"DefaultDispID\" from \"View_VTX_ProtocolSets\") s where "
            "s.\"ObjectID\" = " +
            place.object);
        int unexplained = 0;
        for (const ExplainedRow& row : explanation->references) {
            if (row.destination == defaultDisp) continue;
            EXPECT_EQ(row.mark, RowMark::Unexplained) << row.source << " -> " << row.destination;
            ++unexplained;
        }
        EXPECT_GT(unexplained, 0);
        EXPECT_EQ(explanation->status, "Error");
        ExpectQueryListsStoredRows(policy, *explanation);
        ++checked;
    }
    return checked;
}

// A reference whose other end has no live version, explained from that ID.
int CheckDanglingEnd(const TestDb& policy, Explainer& explainer, const std::vector<Damage>& places) {
    int checked = 0;
    for (const Damage& place : places) {
        const std::string dead = place.source == place.object ? place.destination : place.source;
        const std::optional<Explanation> explanation = explainer.Both(Explained::InternalErrors, dead);
        if (!explanation) {
            ADD_FAILURE() << "no explanation of " << dead;
            continue;
        }
        ExpectMark(*explanation, place.source, place.destination, RowMark::Unexplained);
        ExpectQueryListsStoredRows(policy, *explanation);
        ++checked;
    }
    return checked;
}

const struct DamageCase {
    const char* kind;
    Check check;
} kDamageCases[] = {
    {"missing_from_set",
     [](const TestDb&, Explainer& explainer, const std::vector<Damage>& places) -> int {
         int checked = 0;
         for (const Damage& place : places) {
             const std::optional<Explanation> explanation = explainer.Both(Explained::Filters, place.object);
             if (!explanation) continue;
             const auto missed =
                 std::find_if(explanation->missedMembers.begin(), explanation->missedMembers.end(),
                              [&](const analyses::NamedId& m) { return m.id == place.destination; });
             EXPECT_NE(missed, explanation->missedMembers.end()) << analyses::ExplanationText(*explanation);
             if (missed != explanation->missedMembers.end()) {
                 EXPECT_FALSE(missed->name.empty());
             }
             ++checked;
         }
         return checked;
     }},
    {"empty_entries", CheckEntriesGone},
    {"one_element_entries", CheckEntriesGone},
    {"blank_after_comma",
     [](const TestDb& policy, Explainer& explainer, const std::vector<Damage>& places) {
         int checked = 0;
         for (const Damage& place : places) {
             const std::optional<Explanation> explanation = explainer.Both(Explained::Filters, place.object);
             if (!explanation) continue;
             // The stored row no longer matches the member written with its blank.
             ExpectMark(*explanation, place.object, place.destination, RowMark::Unexplained);
             ExpectMark(*explanation, place.object, " " + place.destination, RowMark::Missing);
             ExpectQueryListsStoredRows(policy, *explanation);
             ++checked;
         }
         return checked;
     }},
    {"dangling_entry",
     [](const TestDb& policy, Explainer& explainer, const std::vector<Damage>& places) {
         int checked = 0;
         for (const Damage& place : places) {
             const std::optional<Explanation> explanation =
                 explainer.Both(Explained::InternalErrors, place.destination);
             if (!explanation) continue;
             ExpectMark(*explanation, place.object, place.destination, RowMark::Unexplained);
             EXPECT_TRUE(
                 std::any_of(explanation->referrers.begin(), explanation->referrers.end(),
                             [&](const analyses::ExplainedReferrer& r) { return r.id == place.object; }));
             ExpectQueryListsStoredRows(policy, *explanation);
             ++checked;
         }
         return checked;
     }},
    {"name_without_en_us",
     [](const TestDb& policy, Explainer& explainer, const std::vector<Damage>& places) {
         // A name changes no reference: the row is explained by its references alone.
         int checked = 0;
         for (const Damage& place : places) {
             const bool categoryOrProtocol = Holds(policy, kCategoriesProtocols, place.object);
             const bool set = Holds(policy, kSets, place.object);
             if (!categoryOrProtocol && !set) continue;
             const std::optional<Explanation> explanation = explainer.Both(
                 categoryOrProtocol ? Explained::CategoriesProtocols : Explained::Filters, place.object);
             if (!explanation) continue;
             EXPECT_NE(explanation->verdict.find(" " + place.object), std::string::npos);
             ++checked;
         }
         return checked;
     }},
    {"ended_live",
     [](const TestDb& policy, Explainer& explainer, const std::vector<Damage>& places) {
         int checked = 0;
         for (const Damage& place : places) {
             const std::optional<Explanation> explanation =
                 explainer.Both(Explained::InternalErrors, place.object);
             if (!explanation) continue;
             EXPECT_FALSE(explanation->references.empty());
             for (const ExplainedRow& row : explanation->references)
                 EXPECT_EQ(row.mark, RowMark::Unexplained);
             EXPECT_NE(explanation->verdict.find("no live version"), std::string::npos);
             ExpectQueryListsStoredRows(policy, *explanation);
             ++checked;
         }
         return checked;
     }},
    {"dangling_id", CheckDanglingEnd},
    {"dangling_reference", CheckDanglingEnd},
    {"missing_reference",
     [](const TestDb& policy, Explainer& explainer, const std::vector<Damage>& places) {
         return CheckReferenceRows(policy, explainer, places, RowMark::Missing);
     }},
    {"wrong_count",
     [](const TestDb& policy, Explainer& explainer, const std::vector<Damage>& places) {
         return CheckReferenceRows(policy, explainer, places, RowMark::Expected);
     }},
    {"count_zero",
     [](const TestDb& policy, Explainer& explainer, const std::vector<Damage>& places) {
         return CheckReferenceRows(policy, explainer, places, RowMark::Expected);
     }},
    {"count_null",
     [](const TestDb& policy, Explainer& explainer, const std::vector<Damage>& places) {
         return CheckReferenceRows(policy, explainer, places, RowMark::Expected);
     }},
    {"extra_reference",
     [](const TestDb& policy, Explainer& explainer, const std::vector<Damage>& places) {
         return CheckReferenceRows(policy, explainer, places, RowMark::Unexplained);
     }},
    {"balanced_pair",
     [](const TestDb& policy, Explainer& explainer, const std::vector<Damage>& places) {
         // The deleted row is missing and the raised one counted 2 where 1 is
         // expected, at either depth; only the deep check calls that an error.
         int checked = 0;
         for (const Damage& place : places) {
             SCOPED_TRACE(place.note);
             for (const analyses::Depth depth : {analyses::Depth::Counts, analyses::Depth::Deep}) {
                 const std::optional<Explanation> explanation =
                     explainer.Both(Explained::CategoriesProtocols, place.destination, depth);
                 if (!explanation) {
                     ADD_FAILURE() << "no explanation";
                     continue;
                 }
                 ExpectMark(*explanation, MissingRowSource(policy, place.source), place.destination,
                            RowMark::Missing);
                 const ExplainedRow* raised = FindRow(*explanation, place.object, place.destination);
                 if (raised == nullptr) {
                     ADD_FAILURE() << "the raised row is not listed";
                     continue;
                 }
                 EXPECT_EQ(raised->mark, RowMark::Expected);
                 EXPECT_EQ(raised->count, "2");
                 EXPECT_EQ(raised->expectedCount, 1);
                 if (depth == analyses::Depth::Counts) continue;
                 EXPECT_EQ(explanation->status, "Error") << analyses::ExplanationText(*explanation);
                 const bool repaired =
                     std::find(explanation->repair.begin(), explanation->repair.end(),
                               analyses::InsertStatement(place.source, place.destination)) !=
                     explanation->repair.end();
                 EXPECT_EQ(repaired, Holds(policy, "select \"ObjectID\" as id from \"View_VTX_Categories\"",
                                           place.destination));
             }
             ++checked;
         }
         return checked;
     }},
};

class ExplanationTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_policy = new TestDb();
        // Every kind, and more places of the kinds that the classification
        // above may skip some of.
        ASSERT_TRUE(s_policy->Exec(
            "select kx.generate(1, 'demo'); select kx.inflict_all(); "
            "select kx.inflict('name_without_en_us', 6); select kx.inflict('missing_reference', 20); "
            "select kx.inflict('wrong_count', 10); select kx.inflict('count_zero', 10); "
            "select kx.inflict('count_null', 10); select kx.inflict('extra_reference', 10); "
            "select kx.inflict('balanced_pair', 6);"));
    }
    static void TearDownTestSuite() {
        delete s_policy;
        s_policy = nullptr;
    }
    static TestDb* s_policy;
};
TestDb* ExplanationTest::s_policy = nullptr;

TEST_F(ExplanationTest, EveryDamageKindIsNamedExactlyByBothSources) {
    Explainer explainer(s_policy->Name());
    std::vector<std::string> kinds;
    for (const Row& row : s_policy->Rows("select kx.damage_kinds()")) kinds.push_back(row[0]);
    // The table covers every kind the generator knows.
    ASSERT_EQ(kinds.size(), std::size(kDamageCases));
    for (const DamageCase& damageCase : kDamageCases) {
        SCOPED_TRACE(damageCase.kind);
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), damageCase.kind), kinds.end());
        std::vector<Damage> places;
        for (const Row& row : s_policy->Rows(
                 std::string("select coalesce(object_id::text, ''), coalesce(src::text, ''), "
                             "coalesce(dst::text, ''), coalesce(note, '') from kx.damage where kind = '") +
                 damageCase.kind + "' order by 1, 2, 3")) {
            places.push_back({row[0], row[1], row[2], row[3]});
        }
        ASSERT_FALSE(places.empty());
        EXPECT_GT(damageCase.check(*s_policy, explainer, places), 0);
    }
}

TEST_F(ExplanationTest, ExampleRowsReadAsTheAdministratorSeesThem) {
    // A small fixture of its own: top-level category 12 listed by set 300 and
    // named by keyword 500, whose row from 500 is missing, with one row no
    // referrer explains; a protocol with a parent, counted once too often.
    TestDb policy;
    ASSERT_TRUE(policy.Exec(R"sql(
        select kx.category(12), kx.category_disposition(40);
        select kx.category_set(300, '12,40', 0);
        select kx.keyword(500, 12);
        select kx.sync_references();
        delete from "References" where ("Src", "Dst") = (500, 12);
        insert into "References" values (77, 12, 2);
    )sql"));
    Explainer explainer(policy.Name());
    const std::optional<Explanation> category = explainer.Both(Explained::CategoriesProtocols, "12");
    ASSERT_TRUE(category);
    EXPECT_EQ(category->status, "Error");
    EXPECT_EQ(category->verdict,
              "Category 12 is named by 2 referrers but \"References\" counts 3 for it: 1 expected row(s) "
              "missing, 1 "
              "row(s) not explained by any referrer");
    ASSERT_EQ(category->references.size(), 3u);
    EXPECT_EQ(category->references[0], (ExplainedRow{"77", "12", "2", 0, RowMark::Unexplained}));
    EXPECT_EQ(category->references[1], (ExplainedRow{"300", "12", "1", 1, RowMark::Expected}));
    EXPECT_EQ(category->references[2], (ExplainedRow{"500", "12", "", 1, RowMark::Missing}));
    EXPECT_EQ(category->repair,
              std::vector<std::string>{
                  "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (500, 12, 1);"});
    ASSERT_EQ(category->notFixed.size(), 1u);
    EXPECT_EQ(category->notFixed[0],
              "the 1 unexplained row(s) stay: Kestrane does not delete references it cannot account for");
    ExpectQueryListsStoredRows(policy, *category);

    // The set is sound: an Ok row says why in one line.
    const std::optional<Explanation> set = explainer.Both(Explained::Filters, "300");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, "Ok");
    EXPECT_EQ(
        analyses::ExplanationLine(*set),
        "Category set 300 holds as many references as its \"Entries\" imply, and each disposition is counted "
        "as used.");

    // Objects an analysis does not list have no explanation there; an ID
    // that is no decimal number has none anywhere.
    EXPECT_FALSE(explainer.Both(Explained::Clients, "12"));
    EXPECT_FALSE(explainer.Both(Explained::Filters, "12"));
    EXPECT_FALSE(explainer.Both(Explained::CategoriesProtocols, "12; drop table x"));
}

// One ID that names nothing live in each column the internal error scan
// checks: the column's view and column, the object that holds it, the ID.
// The IDs from 9001 on have no live version; 9001 and 9012 have an ended one
// ("VersionedObjects" still knows them, so their rows are "Error").
const struct ScannedColumnCase {
    const char* view;
    const char* column;
    const char* holder;
    const char* id;
} kScannedColumnCases[] = {
    {"View_References", "Src", "", "9016"},
    {"View_References", "Dst", "", "9017"},
    {"View_VTX_Categories", "ParentID", "101", "9001"},
    {"View_VTX_Protocols", "ParentID", "102", "9002"},
    {"View_VTX_CategorySets", "DefaultDispID", "103", "9003"},
    {"View_VTX_ProtocolSets", "DefaultDispID", "104", "9004"},
    {"View_VTX_UnfilteredUrls", "CategoryID", "105", "9005"},
    {"View_VTX_RecategorizedUrls", "CategoryID", "106", "9006"},
    {"View_VTX_Keywords", "CategoryID", "107", "9007"},
    {"View_VTX_CategoryNotifications", "CategoryID", "108", "9008"},
    {"View_VTX_PolicyPeriods", "TargetID", "109", "9009"},
    {"View_VTX_PolicyPeriods", "TrafficID", "110", "9010"},
    {"View_VTX_ProtocolNotifications", "ProtocolID", "111", "9011"},
    {"View_VTX_CategorySets", "Entries", "112", "9012"},  // a member
    {"View_VTX_CategorySets", "Entries", "113", "9013"},  // a disposition
    {"View_VTX_ProtocolSets", "Entries", "114", "9014"},  // a member
    {"View_VTX_ProtocolSets", "Entries", "115", "9015"},  // a disposition
};

// Every row the scan reports, from either source, is explained by both
// sources alike, and names the place of its row: the object whose column
// holds the ID (by view and column), or the "References" row with it.
TEST(ScanExplanationTest, EveryColumnTheScanChecksNamesThePlaceThatHoldsTheId) {
    TestDb policy;
    ASSERT_TRUE(policy.Exec(R"sql(
        select kx.category(12), kx.category_disposition(40), kx.protocol(14), kx.protocol_disposition(41);
        select kx.category(9001), kx.end_live(9001), kx.category(9012), kx.end_live(9012);
        select kx.category(101, 9001), kx.protocol(102, 9002);
        select kx.category_set(103, '12,40', 9003), kx.protocol_set(104, '14,41', 9004);
        select kx.unfiltered_url(105, 9005), kx.recategorized_url(106, 9006), kx.keyword(107, 9007);
        select kx.category_notification(108, 9008), kx.protocol_notification(111, 9011);
        select kx.policy_period(109, 9009, 104), kx.policy_period(110, 103, 9010);
        select kx.category_set(112, '9012,40'), kx.category_set(113, '12,9013');
        select kx.protocol_set(114, '9014,41'), kx.protocol_set(115, '14,9015');
        select kx.ref(9016, 12), kx.ref(12, 9017);
    )sql"));
    Explainer explainer(policy.Name());
    for (const analyses::FactSource source : {analyses::FactSource::Exact, analyses::FactSource::Snapshot}) {
        SCOPED_TRACE(source == analyses::FactSource::Exact ? "exact scan" : "snapshot scan");
        analyses::FindingList found;
        analyses::AnalysisContext ctx(explainer.Db(), true, found, nullptr, source);
        ASSERT_EQ(analyses::ScanInternalErrors(ctx), analyses::RunEnd::Complete);
        for (const ScannedColumnCase& place : kScannedColumnCases) {
            SCOPED_TRACE(std::string(place.view) + "." + place.column + " " + place.id);
            const auto row = std::find_if(found.findings.begin(), found.findings.end(), [&](const auto& f) {
                return f.cells[0] == place.view && f.cells[1] == place.column && f.cells[4] == place.id;
            });
            ASSERT_NE(row, found.findings.end()) << "the scan does not report it";
            const std::optional<Explanation> explanation =
                explainer.Both(Explained::InternalErrors, place.id);
            ASSERT_TRUE(explanation);
            EXPECT_EQ(explanation->status, row->status) << analyses::ExplanationText(*explanation);
            if (std::string(place.view) == "View_References") {
                const bool asSource = std::string(place.column) == "Src";
                ExpectMark(*explanation, asSource ? place.id : "12", asSource ? "12" : place.id,
                           RowMark::Unexplained);
            } else {
                const std::string why = std::string("\"") + place.view + "\".\"" + place.column + "\"" +
                                        (std::string(place.column) == "Entries" ? " lists it" : " names it");
                EXPECT_TRUE(std::any_of(explanation->referrers.begin(), explanation->referrers.end(),
                                        [&](const analyses::ExplainedReferrer& r) {
                                            return r.id == place.holder && r.why == why;
                                        }))
                    << why << "\n"
                    << analyses::ExplanationText(*explanation);
            }
            ExpectQueryListsStoredRows(policy, *explanation);
        }
        // Every other row of the scan explains itself too.
        for (const analyses::Finding& finding : found.findings) {
            const std::optional<Explanation> explanation =
                explainer.Both(Explained::InternalErrors, finding.cells[4]);
            EXPECT_TRUE(explanation) << finding.cells[0] << "." << finding.cells[1] << " "
                                     << finding.cells[4];
        }
    }
}

// The link columns that no scan checks but that name an object all the same:
// the explanation of a dead ID names each of them, and its advice names
// every place and every "References" row to change by hand. The IDs from
// 9101 on have no live version.
const struct LinkPlaceCase {
    const char* kind;
    const char* view;
    const char* column;
    const char* holder;  // empty: the view shows no "ObjectID"
    const char* id;
    const char* verb;
} kLinkPlaceCases[] = {
    {"role", "View_VTX_Roles", "CSTemplateID", "201", "9101", "names it"},
    {"role", "View_VTX_Roles", "PSTemplateID", "202", "9102", "names it"},
    {"role", "View_VTX_Roles", "CatsToRCs", "203", "9103", "holds its digits as a number"},
    {"client rule", "View_VTX_ClientRules", "PolicyID", "204", "9104", "names it"},
    {"directory object", "View_VTX_DirectoryObjects", "ManagingRoleID", "205", "9105", "names it"},
    {"directory object", "View_VTX_DirectoryObjects", "ClientRuleID", "205", "9106", "names it"},
    {"network", "View_VTX_Networks", "ManagingRoleID", "206", "9107", "names it"},
    {"network", "View_VTX_Networks", "ClientRuleID", "206", "9108", "names it"},
    {"file extension set", "View_VTX_FileExtensionSets", "FileTypeID", "207", "9109", "names it"},
    {"global context", "View_GlobalContext", "Extensions", "", "9110", "holds its digits as a number"},
    {"protocol set template", "View_VTX_ProtocolSetTemplates", "Entries", "", "9111", "names it"},
};

TEST(ScanExplanationTest, EveryLinkColumnNamesItsPlaceAndTheAdviceNamesThemAll) {
    TestDb policy;
    // "CatsToRCs" and "Extensions" hold the ID among other numbers, and
    // numbers that only contain its digits (91030, 19110), which name
    // other objects.
    ASSERT_TRUE(policy.Exec(R"sql(
        select kx.role(201, null, 9101), kx.role(202, null, 0, 9102), kx.role(203, null, 0, 0, '5:91030;7:9103');
        select kx.role(210, null, 0, 0, '91030');
        select kx.client_rule(204, 9104), kx.client_directory(205, 9105, 9106), kx.client_network(206, 9107, 9108);
        select kx.file_extension_set(207, array[9109]);
        select kx.global_context(208, '19110,9110,.exe');
        select kx.protocol_set_template(209, '9111,41');
        select kx.ref(204, 9104), kx.ref(9104, 12);
    )sql"));
    Explainer explainer(policy.Name());
    for (const LinkPlaceCase& place : kLinkPlaceCases) {
        SCOPED_TRACE(std::string(place.view) + "." + place.column + " " + place.id);
        const std::optional<Explanation> explanation = explainer.Both(Explained::InternalErrors, place.id);
        ASSERT_TRUE(explanation);
        const std::string where = std::string("\"") + place.view + "\".\"" + place.column + "\"";
        const std::string why =
            where + " " + (std::string(place.column) == "Entries" ? "lists it" : place.verb);
        ASSERT_EQ(explanation->referrers.size(), 1u) << analyses::ExplanationText(*explanation);
        const analyses::ExplainedReferrer& held = explanation->referrers[0];
        EXPECT_EQ(held.kind, place.kind);
        EXPECT_EQ(held.id, place.holder);
        EXPECT_EQ(held.why, why);
        EXPECT_NE(explanation->verdict.find("has no live version, but 1 place(s) name it"), std::string::npos)
            << explanation->verdict;
        ASSERT_FALSE(explanation->notFixed.empty());
        EXPECT_EQ(explanation->notFixed[0],
                  std::string("the internal error scan generates no repair: change by hand the place(s) that "
                              "name ID ") +
                      place.id + ": " + place.kind +
                      (*place.holder != 0 ? std::string(" ") + place.holder : "") + " (" + where + ")");
        ExpectQueryListsStoredRows(policy, *explanation);
    }
}

// A policy deleted while a client rule still names it: the scan's
// explanation of the policy names the rule and the reference row from it,
// and the client's explanation does not call that row expected.
TEST(ScanExplanationTest, DeletedPolicyThatAClientRuleStillNames) {
    TestDb policy;
    ASSERT_TRUE(policy.Exec(R"sql(
        select kx.role(10), kx.policy(20), kx.client_rule(30, 20), kx.client_directory(100, 10, 30);
        select kx.sync_references();
        select kx.end_live(20);
    )sql"));
    Explainer explainer(policy.Name());
    const std::optional<Explanation> dead = explainer.Both(Explained::InternalErrors, "20");
    ASSERT_TRUE(dead);
    EXPECT_EQ(dead->status, "Error");
    EXPECT_EQ(dead->verdict,
              "ID 20 has no live version, but 1 place(s) name it and \"References\" holds 1 row(s) with it");
    ASSERT_EQ(dead->referrers.size(), 1u);
    EXPECT_EQ(dead->referrers[0],
              (analyses::ExplainedReferrer{"client rule", "30", "Client rule 30",
                                           "\"View_VTX_ClientRules\".\"PolicyID\" names it"}));
    ASSERT_EQ(dead->references.size(), 1u);
    EXPECT_EQ(dead->references[0], (ExplainedRow{"30", "20", "1", 0, RowMark::Unexplained}));
    EXPECT_EQ(dead->notFixed,
              (std::vector<std::string>{
                  "the internal error scan generates no repair: change by hand the place(s) that name ID 20: "
                  "client rule 30 (\"View_VTX_ClientRules\".\"PolicyID\")",
                  "the \"References\" row(s) that hold ID 20 stay until changed by hand: 30 -> 20"}));
    ExpectQueryListsStoredRows(policy, *dead);

    // The client keeps its verdict (its rule's reference is there), but the
    // row is marked as the scan marks it, and the policy is said to be gone.
    const std::optional<Explanation> client = explainer.Both(Explained::Clients, "100");
    ASSERT_TRUE(client);
    EXPECT_EQ(client->status, "Ok");
    EXPECT_EQ(
        client->verdict,
        "Directory object 100 refers to its managing role 10, and its client rule 30 refers to its policy "
        "20 (no live version)");
    ExpectMark(*client, "30", "20", RowMark::Unexplained);
    ExpectMark(*client, "100", "10", RowMark::Expected);
    ExpectQueryListsStoredRows(policy, *client);

    // The scan reports the ID, from either source.
    for (const analyses::FactSource source : {analyses::FactSource::Exact, analyses::FactSource::Snapshot}) {
        analyses::FindingList found;
        analyses::AnalysisContext ctx(explainer.Db(), true, found, nullptr, source);
        ASSERT_EQ(analyses::ScanInternalErrors(ctx), analyses::RunEnd::Complete);
        EXPECT_TRUE(std::any_of(found.findings.begin(), found.findings.end(), [](const analyses::Finding& f) {
            return f.cells[0] == "View_References" && f.cells[1] == "Dst" && f.cells[4] == "20";
        }));
    }
}

// Protocols on the service's own views, where the protocol set templates'
// view shows "Entries" only: a protocol that the analysis lists "Error" is
// explained, each template's row found through the role that names the
// template; a template that no role names leaves its row to nobody.
TEST(ProtocolExplanationTest, TemplatesAreFoundWithoutAnIdInTheirView) {
    TestDb policy;
    ASSERT_TRUE(policy.Exec(R"sql(
        select kx.protocol(14), kx.protocol(15), kx.protocol_disposition(41);
        select kx.protocol_set(104, '14,41,15,41');
        select kx.protocol_set_template(201, '14,41,15,41'), kx.protocol_set_template(202, '14,41');
        select kx.protocol_set_template(203, '15,41');
        select kx.role(301, null, 0, 201), kx.role(302, null, 0, 202);
        select kx.sync_references();
        delete from "References" where ("Src", "Dst") in ((104, 14), (203, 15));
    )sql"));
    Explainer explainer(policy.Name());

    // Both protocols are "Error" rows of the analysis.
    analyses::FindingList found;
    analyses::AnalysisContext ctx(explainer.Db(), true, found, nullptr, analyses::FactSource::Exact);
    ASSERT_EQ(analyses::AnalyzeCategoriesProtocols(ctx), analyses::RunEnd::Complete);
    for (const char* protocol : {"14", "15"}) {
        SCOPED_TRACE(protocol);
        const auto row = std::find_if(found.findings.begin(), found.findings.end(),
                                      [&](const analyses::Finding& f) { return f.cells[0] == protocol; });
        ASSERT_NE(row, found.findings.end());
        EXPECT_EQ(row->status, "Error");
    }

    // 14: the set's row is missing; both templates' rows stand, each
    // found through the role that names the template.
    const std::optional<Explanation> fourteen = explainer.Both(Explained::CategoriesProtocols, "14");
    ASSERT_TRUE(fourteen);
    EXPECT_EQ(fourteen->status, "Error");
    EXPECT_EQ(
        fourteen->verdict,
        "Protocol 14 is named by 3 referrers but \"References\" counts 2 for it: 1 expected row(s) missing");
    EXPECT_EQ(fourteen->references, (std::vector<ExplainedRow>{{"201", "14", "1", 1, RowMark::Expected},
                                                               {"202", "14", "1", 1, RowMark::Expected},
                                                               {"104", "14", "", 1, RowMark::Missing}}));
    ExpectQueryListsStoredRows(policy, *fourteen);

    // 15: template 203, which no role names, lost its row: one template row
    // is missing, from a template the view cannot name.
    const std::optional<Explanation> fifteen = explainer.Both(Explained::CategoriesProtocols, "15");
    ASSERT_TRUE(fifteen);
    EXPECT_EQ(fifteen->status, "Error");
    EXPECT_EQ(fifteen->references, (std::vector<ExplainedRow>{{"104", "15", "1", 1, RowMark::Expected},
                                                              {"201", "15", "1", 1, RowMark::Expected},
                                                              {"", "15", "", 1, RowMark::Missing}}));
    const auto anonymous = std::count_if(fifteen->referrers.begin(), fifteen->referrers.end(),
                                         [](const analyses::ExplainedReferrer& r) {
                                             return r.kind == "protocol set template" && r.id.empty();
                                         });
    EXPECT_EQ(anonymous, 1);
    ExpectQueryListsStoredRows(policy, *fifteen);
}

}  // namespace
}  // namespace kestrane::sources_test
