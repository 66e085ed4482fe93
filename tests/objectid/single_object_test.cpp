// The single object analysis: the object row and the 19 reference checks.
#include <algorithm>
#include <string>
#include <vector>

#include "ObjectIdFixture.h"
#include "objectid/ObjectIdDiagnostics.h"

namespace kestrane::objectid_test {
namespace {

// Object 12 named in every one of the 19 places, some of them twice, beside
// objects that must not match: 112 and "112,40" contain 12 only as text, and
// equality checks must not find 12 in 112.
constexpr const char* kEveryPlace = R"(
select kx.category(12, 0, null, '{5}'), kx.category(112, 12), kx.category(13),
       kx.category_disposition(40), kx.category_disposition(41),
       kx.global_context(900, '5,12,7'),
       kx.category_notification(610, 12), kx.category_notification(611, 112),
       kx.category_set_template(620, '12,40'), kx.category_set_template(621, '13,40'),
       kx.category_set(300, '112,40'), kx.category_set(301, '12,40,12,41'), kx.category_set(302, '13,40'),
       kx.client_rule(630, 12), kx.client_rule(631, 112),
       kx.client_directory(640, 0, 12), kx.client_directory(641, 12, 631),
       kx.file_extension_set(650, '{12,13}'), kx.file_extension_set(651, '{112}'),
       kx.keyword(660, 12), kx.keyword(661, 112),
       kx.client_network(670, 0, 12), kx.client_network(671, 12, 0),
       kx.policy_period(680, 12, 12), kx.policy_period(681, 13, 12), kx.policy_period(682, 112, 13),
       kx.protocol_notification(690, 12),
       kx.protocol_set_template(700, '12,41'),
       kx.protocol_set(710, '12,41'), kx.protocol_set(711, '13,41'),
       kx.protocol(720, 12), kx.protocol(721, 0),
       kx.recategorized_url(730, 12),
       kx.role(740, null, 12, 12), kx.role(741, null, 0, 12), kx.role(742, null, 0, 0, '3:12,4:13'),
       kx.role(743, null, 13, 112, '3:13'),
       kx.unfiltered_url(750, 12),
       kx.category(14), kx.end_live(14), kx.keyword(662, 14),
       kx.ref(12, 12), kx.ref(112, 12), kx.ref(13, 40), kx.ref(12, 112)
)";

Row Ref(const char* table, const char* column, const char* value) {
    return {"", table, column, "", value, ""};
}

// Rows grouped by the check that adds them, checks in their order. The server
// returns the rows of one check in no fixed order, so each group is compared
// as a collection.
std::vector<std::vector<Row>> EveryPlaceRowsOf12() {
    return {
        {{"Ok", "VersionedObjects", "ID", "54", "Category 12", "12, path = {5}"}},
        {Ref("View_GlobalContext", "Extensions", "5,12,7")},
        {Ref("View_References", "Src", "12"), Ref("View_References", "Dst", "112"),
         Ref("View_References", "Src", "112")},
        {Ref("View_VTX_Categories", "ParentID", "12")},
        {Ref("View_VTX_CategoryNotifications", "CategoryID", "12")},
        {Ref("View_VTX_CategorySetTemplates", "Entries", "12,40")},
        {Ref("View_VTX_CategorySets", "Entries", "112,40"),
         Ref("View_VTX_CategorySets", "Entries", "12,40,12,41")},
        {Ref("View_VTX_ClientRules", "PolicyID", "12")},
        {Ref("View_VTX_DirectoryObjects", "ClientRuleID", "12")},
        {Ref("View_VTX_FileExtensionSets", "FileTypeID", "12")},
        {Ref("View_VTX_Keywords", "CategoryID", "12")},
        {Ref("View_VTX_Networks", "ClientRuleID", "12")},
        {Ref("View_VTX_PolicyPeriods", "TargetID", "12"), Ref("View_VTX_PolicyPeriods", "TrafficID", "12")},
        {Ref("View_VTX_ProtocolNotifications", "ProtocolID", "12")},
        {Ref("View_VTX_ProtocolSetTemplates", "Entries", "12,41")},
        {Ref("View_VTX_ProtocolSets", "Entries", "12,41")},
        {Ref("View_VTX_Protocols", "ParentID", "12")},
        {Ref("View_VTX_RecategorizedUrls", "CategoryID", "12")},
        {Ref("View_VTX_Roles", "CSTemplateID", "12"), Ref("View_VTX_Roles", "PSTemplateID", "12"),
         Ref("View_VTX_Roles", "CatsToRCs", "3:12,4:13")},
        {Ref("View_VTX_UnfilteredUrls", "CategoryID", "12")},
    };
}

void ExpectGroupsBottomUp(const std::vector<Row>& shown, const std::vector<std::vector<Row>>& groups) {
    std::vector<Row> added(shown.rbegin(), shown.rend());
    std::size_t total = 0;
    for (const auto& group : groups) total += group.size();
    ASSERT_EQ(added.size(), total);
    auto next = added.begin();
    for (const auto& group : groups) {
        std::vector<Row> actual(next, next + static_cast<std::ptrdiff_t>(group.size()));
        next += static_cast<std::ptrdiff_t>(group.size());
        std::vector<Row> expected = group;
        std::sort(actual.begin(), actual.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(actual, expected);
    }
}

TEST_F(ObjectIdTest, EveryPlaceThatNamesTheObjectGivesOneRowInCheckOrder) {
    policy.Exec(kEveryPlace);
    Connect();
    view.messages.clear();

    RunObject("12");

    EXPECT_TRUE(view.messages.empty());
    ExpectGroupsBottomUp(Rows(), EveryPlaceRowsOf12());
    // Rows of a later check stand above those of an earlier one: the last
    // check's row is the top row, the object row the bottom one.
    EXPECT_EQ(Rows().front()[1], "View_VTX_UnfilteredUrls");
    EXPECT_EQ(Rows().back()[1], "VersionedObjects");
    EXPECT_EQ(Dlg().ResultList().RowIcon(Dlg().ResultList().RowCount() - 1), IconId::Globe);
    EXPECT_EQ(Pane3(), "Analyze finished!");
    EXPECT_EQ(LastLog(), "ObjectID: 12 analyzed complete");
    EXPECT_EQ(Dlg().RepairScript(), "");
    EXPECT_EQ(policy.Value("select count(*) from \"References\""), "4");
}

struct LiveCase {
    const char* name;
    std::string id;
    bool allEntries;
    std::vector<Row> shown;  // top to bottom
};

TEST_F(ObjectIdTest, TheObjectRowSaysWhetherTheObjectIsLiveAndTheFilterKeepsOnlyErrors) {
    policy.Exec(kEveryPlace);
    Connect();
    const Row deadRow = {"Error", "VersionedObjects", "ID", "54", "Category 14", "14, path = {}"};
    const std::vector<LiveCase> cases = {
        {"live, error entries only", "12", false, {}},
        {"not live, error entries only", "14", false, {deadRow}},
        {"not live, all entries", "14", true, {Ref("View_VTX_Keywords", "CategoryID", "14"), deadRow}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dlg().OnCommand(c.allEntries ? cmd::kAllEntries : cmd::kErrorEntriesOnly);
        RunObject(c.id);
        EXPECT_EQ(Rows(), c.shown);
        EXPECT_EQ(Pane3(), "Analyze finished!");
        EXPECT_EQ(LastLog(), "ObjectID: " + c.id + " analyzed complete");
        if (!c.shown.empty()) {
            EXPECT_EQ(Dlg().ResultList().RowIcon(static_cast<int>(c.shown.size()) - 1), IconId::Error);
        }
    }
}

// The server reads "012", " 12" and "+12" as 12, so the lookup finds object
// 12; from then on the analysis works with the ID the server returned, and
// finds every place that names 12, exactly as for "12" typed plainly. A line
// break in the typed text never splits a log line.
TEST_F(ObjectIdTest, AnIdTypedInAnotherSpellingIsAnalysedAsTheObjectsId) {
    policy.Exec(kEveryPlace);
    Connect();
    RunObject("12");
    const std::vector<Row> plain = Rows();
    ASSERT_GT(plain.size(), 10u);
    for (const std::string id : {"012", " 12", "+12", "12\n"}) {
        SCOPED_TRACE("'" + id + "'");
        RunObject(id);
        EXPECT_EQ(Rows(), plain);
        EXPECT_EQ(LastLog(), "ObjectID: 12 analyzed complete");
    }
    RunObject("999\r\n");
    EXPECT_EQ(LastLog(), "Invalid object ID: 999\\r\\n to analyze");
    for (const std::string& message : LogMessages())
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

// Typed text reaches every statement as a bound parameter: the equality checks
// fail, the list checks search for the text itself, and nothing in the
// database changes.
TEST_F(ObjectIdTest, TypedSqlNeverChangesWhatAStatementDoes) {
    policy.Exec(kEveryPlace);
    Connect();
    for (const std::string id : {"12 or 1=1", "12' or '1'='1", "0 or \"ParentID\" <> 0",
                                 "12; delete from \"References\"", "12) or (1=1", "%"}) {
        SCOPED_TRACE(id);
        const VersionedObject object{id, "54", "Category 12", "{5}"};
        analyses::FindingList found;
        analyses::AnalysisContext context(Dlg().Db(), true, found);
        std::vector<std::string> sent;
        Dlg().Db().SetTrace(&sent);

        // The refused statements make the run incomplete; they change nothing.
        EXPECT_EQ(analyses::AnalyzeSingleObject(context, object), analyses::RunEnd::StatementsFailed);
        Dlg().Db().SetTrace(nullptr);

        // All 20 statements ran inside one read: the 15 that fail (the live
        // check and every check with an equality) were each taken back alone.
        const auto takenBack = std::count(sent.begin(), sent.end(), "rollback to savepoint read_start");
        EXPECT_EQ(takenBack, 15);
        EXPECT_EQ(static_cast<long long>(sent.size()) - takenBack, 3 + 20);
        EXPECT_FALSE(Dlg().Db().InTransaction());
        // The live check fails too: the object row has the empty status.
        ASSERT_EQ(found.findings.size(), 1u);
        EXPECT_EQ(found.findings[0].status, "");
        EXPECT_EQ(found.findings[0].cells, (std::vector<std::string>{"VersionedObjects", "ID", "54",
                                                                     "Category 12", id + ", path = {5}"}));
        EXPECT_EQ(policy.Value("select count(*) from \"References\""), "4");
    }
}

}  // namespace
}  // namespace kestrane::objectid_test
