// The internal error scan: dangling IDs, set entries naming missing objects,
// policy periods without their sets.
#include <set>

#include "ObjectIdFixture.h"

namespace kestrane::objectid_test {
namespace {

// A small database in which every link and every reference is sound.
constexpr const char* kConsistent = R"(
select kx.category(12), kx.category(112, 12), kx.category_disposition(40), kx.category_disposition(41),
       kx.protocol_group(19), kx.protocol(20, 19), kx.protocol_disposition(45),
       kx.category_set(300, '12,40,112,41', 40), kx.protocol_set(310, '20,45', 45),
       kx.category_set_template(305, '12,40'), kx.protocol_set_template(315, '20,45'),
       kx.policy_period(320, 300, 310),
       kx.unfiltered_url(330, 12), kx.recategorized_url(331, 112), kx.keyword(332, 12),
       kx.category_notification(333, 12), kx.protocol_notification(334, 20),
       kx.policy(350), kx.client_rule(351, 350), kx.role(352), kx.client_directory(353, 352, 351),
       kx.sync_references()
)";

TEST_F(ObjectIdTest, AConsistentDatabaseGivesNoRowsButTheClosingTexts) {
    policy.Exec(kConsistent);
    Connect();
    Dlg().SetObjectIdText("12");

    RunInternalErrors();

    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(Dlg().ResultList().ColumnCount(), 6);
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Pane3(), "Analyze finished!");
    EXPECT_EQ(LastLog(), "Internal Error analyzed complete");
    EXPECT_EQ(Dlg().ObjectIdText(), "12");
    EXPECT_EQ(Dlg().RepairScript(), "");
    EXPECT_EQ(Dlg().LastAnalysisCommand(), cmd::kObjectId);
}

// One dangling ID for each of the 13 scans, 9001 twice for scan 1.
constexpr const char* kDangling = R"(
select kx.ref(9001, 12), kx.ref(9001, 112), kx.ref(12, 9002),
       kx.category_set(301, '12,40', 9003), kx.category(21, 9004), kx.protocol(22, 9005),
       kx.protocol_set(311, '20,45', 9006), kx.unfiltered_url(336, 9007), kx.recategorized_url(337, 9008),
       kx.keyword(338, 9009), kx.category_notification(339, 9010),
       kx.policy_period(321, 9013, 310), kx.policy_period(322, 300, 9014), kx.protocol_notification(340, 9015)
)";

struct Dangling {
    const char* table;
    const char* column;
    const char* id;
    const char* typeId;  // of the object that is no longer live
};

// In scan order; scan 1 reports 9001 once per reference row.
const std::vector<Dangling> kDanglingIds = {
    {"View_References", "Src", "9001", "68"},
    {"View_References", "Src", "9001", "68"},
    {"View_References", "Dst", "9002", "54"},
    {"View_VTX_CategorySets", "DefaultDispID", "9003", "63"},
    {"View_VTX_Categories", "ParentID", "9004", "54"},
    {"View_VTX_Protocols", "ParentID", "9005", "64"},
    {"View_VTX_ProtocolSets", "DefaultDispID", "9006", "65"},
    {"View_VTX_UnfilteredUrls", "CategoryID", "9007", "54"},
    {"View_VTX_RecategorizedUrls", "CategoryID", "9008", "54"},
    {"View_VTX_Keywords", "CategoryID", "9009", "54"},
    {"View_VTX_CategoryNotifications", "CategoryID", "9010", "54"},
    {"View_VTX_PolicyPeriods", "TargetID", "9013", "56"},
    {"View_VTX_PolicyPeriods", "TrafficID", "9014", "57"},
    {"View_VTX_ProtocolNotifications", "ProtocolID", "9015", "55"},
};

enum class Outcome { Found, NotFound, Failed };

class DanglingIdTest : public ObjectIdTest, public ::testing::WithParamInterface<Outcome> {};

TEST_P(DanglingIdTest, EachScanReportsItsDanglingIdWithTheLookupsOutcome) {
    policy.Exec(kConsistent);
    policy.Exec(kDangling);
    const Outcome outcome = GetParam();
    if (outcome == Outcome::Found) {
        // The objects exist but have no live version.
        std::string objects;
        std::set<std::string> made;
        for (const auto& d : kDanglingIds) {
            if (!made.insert(d.id).second) continue;
            objects += std::string(objects.empty() ? "select " : ", ") + "kx.object(" + d.id + ", " +
                       d.typeId + "), kx.end_live(" + d.id + ")";
        }
        policy.Exec(objects);
    }
    if (outcome == Outcome::Failed) {
        policy.Exec("alter table \"VersionedObjects\" rename to \"VersionedObjectsAway\"");
    }
    Connect();
    // The statements counted are those of the exact source: one lookup per ID.
    Dlg().OnCommand(cmd::kExactStatements);
    const long long sent = Dlg().Db().StatementsSent();

    RunInternalErrors();

    std::vector<Row> expected;  // top to bottom: the last finding first
    for (auto d = kDanglingIds.rbegin(); d != kDanglingIds.rend(); ++d) {
        switch (outcome) {
            case Outcome::Found:
                expected.push_back(
                    {"Error", d->table, d->column, d->typeId, std::string("Object ") + d->id, d->id});
                break;
            case Outcome::NotFound:
                expected.push_back({"--", d->table, d->column, "", "", d->id});
                break;
            case Outcome::Failed:
                expected.push_back({"", d->table, d->column, "", "", d->id});
                break;
        }
    }
    EXPECT_EQ(Rows(), expected);
    // Inside one read (its begin, savepoint and end): 13 scans, three
    // statements for each of the two set checks, one lookup per reported ID,
    // each failed lookup taken back alone.
    const auto lookups = static_cast<long long>(kDanglingIds.size());
    EXPECT_EQ(Dlg().Db().StatementsSent() - sent,
              3 + 13 + 6 + lookups + (outcome == Outcome::Failed ? lookups : 0));
    // Lookups the server refused make the run incomplete, with their reason.
    const std::string endLog =
        outcome == Outcome::Failed
            ? "Internal Error analysis incomplete: 14 statements failed (the server refused: relation "
              "\"VersionedObjects\" does not exist (14 statements, SQLSTATE 42P01))"
            : "Internal Error analyzed complete";
    EXPECT_EQ(Pane3(),
              outcome == Outcome::Failed ? "Analyze incomplete: statements failed!" : "Analyze finished!");
    EXPECT_EQ(LastLog(), endLog);

    // Under "Error Entries Only" only the IDs of objects that are no longer
    // live remain.
    ErrorEntriesOnly();  // re-runs the command: the dialog is answered again
    if (outcome == Outcome::Found) {
        EXPECT_EQ(Rows(), expected);
    } else {
        EXPECT_TRUE(Rows().empty());
    }
    EXPECT_EQ(LastLog(), endLog);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, DanglingIdTest,
                         ::testing::Values(Outcome::Found, Outcome::NotFound, Outcome::Failed),
                         [](const ::testing::TestParamInfo<Outcome>& param) {
                             switch (param.param) {
                                 case Outcome::Found:
                                     return std::string("ObjectNotLive");
                                 case Outcome::NotFound:
                                     return std::string("NoObject");
                                 case Outcome::Failed:
                                     return std::string("LookupFails");
                             }
                             return std::string();
                         });

Row Missing(const char* table, const char* typeId, const char* kind, const char* id) {
    return {"Error", table, "Entries", typeId, kind, id};
}

// Sets are read in descending "ObjectID" order; within a set the missing
// members come before the missing dispositions. Templates are not checked.
TEST_F(ObjectIdTest, SetEntriesNamingMissingObjectsAreReportedOncePerMention) {
    policy.Exec(R"(
select kx.category(12), kx.category_disposition(40), kx.category_disposition(41),
       kx.category_set(300, '12,40,13'), kx.category_set(301, '77,40,77,41'),
       kx.category_set(302, '12, 40'), kx.category_set(303, '12,88'),
       kx.category_set_template(305, '99,98'),
       kx.protocol(20), kx.protocol_disposition(45),
       kx.protocol_set(310, '20,45,21,46'), kx.protocol_set(311, '21,45')
)");
    Connect();
    ErrorEntriesOnly();  // every missing entry is an error and stays in the list
    const char* cs = "View_VTX_CategorySets";
    const char* ps = "View_VTX_ProtocolSets";
    const std::vector<Row> protocolRows = {
        Missing(ps, "65", "ProtocolDisposition", "46"), Missing(ps, "55", "Protocol", "21"),  // set 310
        Missing(ps, "55", "Protocol", "21"),                                                  // set 311
    };

    RunInternalErrors();

    // 13 in "12,40,13" is no pair and not tested; " 40" is not "40".
    std::vector<Row> expected = protocolRows;
    for (const Row& row :
         {Missing(cs, "54", "Category", "77"), Missing(cs, "54", "Category", "77"),
          Missing(cs, "63", "CategoryDisposition", " 40"), Missing(cs, "63", "CategoryDisposition", "88")}) {
        expected.push_back(row);
    }
    EXPECT_EQ(Rows(), expected);

    // Without the member list every member of every category set is missing.
    policy.Exec("alter view \"View_VTX_Categories\" rename to \"View_VTX_CategoriesAway\"");
    RunInternalErrors();
    expected = protocolRows;
    for (const Row& row :
         {Missing(cs, "54", "Category", "12"),                                       // set 300
          Missing(cs, "54", "Category", "77"), Missing(cs, "54", "Category", "77"),  // set 301
          Missing(cs, "63", "CategoryDisposition", " 40"), Missing(cs, "54", "Category", "12"),
          Missing(cs, "63", "CategoryDisposition", "88"), Missing(cs, "54", "Category", "12")}) {
        expected.push_back(row);
    }
    EXPECT_EQ(Rows(), expected);
    // The run says that its member list could not be read.
    EXPECT_EQ(LastLog(),
              "Internal Error analysis incomplete: 2 statements failed (the server refused: relation "
              "\"View_VTX_Categories\" does not exist (2 statements, SQLSTATE 42P01))");
}

// 0 names no object: scans 3 to 10 leave it out, scan 13 compares it with the
// category sets like any other value.
TEST_F(ObjectIdTest, AZeroTargetIsReportedButAZeroDefaultDispositionIsNot) {
    policy.Exec(R"(
select kx.category(12), kx.category_disposition(40), kx.protocol(20), kx.protocol_disposition(45),
       kx.category_set(300, '12,40', 0), kx.protocol_set(310, '20,45', 0),
       kx.unfiltered_url(330, 0), kx.policy_period(320, 0, 310), kx.sync_references()
)");
    Connect();

    RunInternalErrors();

    EXPECT_EQ(Rows(), (std::vector<Row>{{"--", "View_VTX_PolicyPeriods", "TargetID", "", "", "0"}}));
}

}  // namespace
}  // namespace kestrane::objectid_test
