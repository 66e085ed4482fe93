// The statements that the analyses and the filter restore send, compared whole
// and in order with texts written out here by hand, on the smallest fixture
// that makes each statement run. The texts are spelled out independently of
// the program's builders on purpose: a lost blank, a changed quote or a
// statement run once too often or in another order fails a test. Every run
// of the exact statements reads inside one read-only transaction, and a
// statement that fails there is taken back alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CatProFilterDlg.h"
#include "app/DelegatedRoleDlg.h"
#include "app/KestraneDlg.h"
#include "app/ObjectIDDlg.h"
#include "app/Resource.h"
#include "tests/support/PolicyWindow.h"
#include "tests/support/ScriptedView.h"
#include "tests/support/TestDb.h"

namespace kestrane::statements_test {
namespace {

using Stream = std::vector<std::string>;
using S = std::string;

// ---- Statement texts ---------------------------------------------------------

// The "Entries" element test: the ID between commas, or as the first element.
S Element(const S& id) {
    return "position('," + id +
           ",' in \"Entries\") > 0 or substring(\"Entries\", 0, position(',' in \"Entries\")) = '" + id + "'";
}
// One reference row, both ends given (also the default disposition's reference).
S ReferenceCheck(const S& source, const S& destination) {
    return "select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Src\" = " + source +
           " and \"Dst\" = " + destination;
}
S ReferencesFrom(const S& id) {
    return "select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Src\" = " + id +
           " order by \"Dst\" desc";
}
S ReferencesTo(const S& id) {
    return "select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Dst\" = " + id +
           " order by \"Dst\" desc";
}
S ReferencesEitherWay(const S& id) {
    return "select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Src\" = " + id +
           " or \"Dst\" = " + id + " order by \"Dst\" desc";
}
S Insert(const S& source, const S& destination) {
    return "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (" + source + ", " + destination +
           ", 1); \r\n";
}
S ClientRule(const S& ruleId) {
    return "select \"ObjectID\", \"PolicyID\" from \"View_VTX_ClientRules\" where \"ObjectID\" = " + ruleId;
}

// Clients analysis.
const S kDirectoryObjects =
    "select \"ObjectID\",\"ManagingRoleID\",\"ClientRuleID\",\"Name\" from \"View_VTX_DirectoryObjects\" "
    "order by \"ObjectID\" desc";
const S kNetworks =
    "select \"ObjectID\",\"ManagingRoleID\",\"ClientRuleID\",\"Name\" from \"View_VTX_Networks\" order by "
    "\"ObjectID\" desc";

// Category/Protocol analysis.
const S kCategoryList =
    "select \"ObjectID\", \"Name\", \"ParentID\", \"ObjectPath\" from \"View_VTX_Categories\" order by "
    "\"ObjectID\" desc";
const S kProtocolList =
    "select \"ObjectID\", \"Name\", \"ParentID\", \"ObjectPath\" from \"View_VTX_Protocols\" order by "
    "\"ObjectID\" desc";
S CategorySets(const S& id) {
    return "select \"Entries\" from \"View_VTX_CategorySets\" where " + Element(id);
}
S CategorySetTemplates(const S& id) {
    return "select \"Entries\" from \"View_VTX_CategorySetTemplates\" where " + Element(id);
}
S RecategorizedUrls(const S& id) {
    return "select \"ObjectID\" from \"View_VTX_RecategorizedUrls\" where \"CategoryID\" = " + id;
}
S UnfilteredUrls(const S& id) {
    return "select \"ObjectID\", \"CategoryID\" from \"View_VTX_UnfilteredUrls\" where \"CategoryID\" = " +
           id;
}
S Keywords(const S& id) {
    return "select \"ObjectID\", \"CategoryID\" from \"View_VTX_Keywords\" where \"CategoryID\" = " + id;
}
S CategoryNotifications(const S& id) {
    return "select \"ObjectID\", \"CategoryID\" from \"View_VTX_CategoryNotifications\" where \"CategoryID\" "
           "= " +
           id;
}
S ChildCategories(const S& id) {
    return "select \"ObjectID\", \"ParentID\" from \"View_VTX_Categories\" where \"ParentID\" = " + id;
}
S ProtocolSets(const S& id) {
    return "select \"Entries\" from \"View_VTX_ProtocolSets\" where " + Element(id);
}
S ProtocolSetTemplates(const S& id) {
    return "select \"Entries\" from \"View_VTX_ProtocolSetTemplates\" where " + Element(id);
}
S ProtocolNotifications(const S& id) {
    return "select \"ObjectID\", \"ProtocolID\" from \"View_VTX_ProtocolNotifications\" where \"ProtocolID\" "
           "= " +
           id;
}
// Referrer lists of the repair walk.
S ChildList(const S& id) {
    return "select \"ObjectID\" from \"View_VTX_Categories\" where \"ParentID\" = " + id;
}
S SetList(const S& id) {
    return "select \"ObjectID\", \"Entries\" from \"View_VTX_CategorySets\" where " + Element(id);
}
S TemplateList(const S& id) {
    return "select \"ObjectID\", \"Entries\" from \"View_VTX_CategorySetTemplates\" where " + Element(id);
}
S RecategorizedUrlList(const S& id) {
    return "select \"ObjectID\" from \"View_VTX_RecategorizedUrls\" where \"CategoryID\" = " + id;
}
S UnfilteredUrlList(const S& id) {
    return "select \"ObjectID\" from \"View_VTX_UnfilteredUrls\" where \"CategoryID\" = " + id;
}
S KeywordList(const S& id) {
    return "select \"ObjectID\" from \"View_VTX_Keywords\" where \"CategoryID\" = " + id;
}
S NotificationList(const S& id) {
    return "select \"ObjectID\" from \"View_VTX_CategoryNotifications\" where \"CategoryID\" = " + id;
}

// Filter analysis.
const S kAllCategories = "select \"ObjectID\", \"Name\" from \"View_VTX_Categories\" order by \"ObjectID\"";
const S kAllProtocols = "select \"ObjectID\", \"Name\" from \"View_VTX_Protocols\" order by \"ObjectID\"";
const S kFilterCategorySets =
    "select \"ObjectID\",\"ObjectPath\",\"Name\", \"Entries\", \"DefaultDispID\" from "
    "\"View_VTX_CategorySets\" order by "
    "\"ObjectID\" desc";
const S kFilterProtocolSets =
    "select \"ObjectID\",\"ObjectPath\",\"Name\", \"Entries\", \"DefaultDispID\" from "
    "\"View_VTX_ProtocolSets\" order by "
    "\"ObjectID\" desc";
S NonMemberReferences(const S& setId, const S& members) {
    return "select \"Src\", \"Dst\", \"Count\" from \"View_References\" where \"Src\" = " + setId +
           " and \"Dst\" not in (" + members + ") order by \"Dst\" desc";
}

// Filter restore dialog and its statements.
const S kAllCategoriesDescending =
    "select \"ObjectID\", \"Name\" from \"View_VTX_Categories\" order by \"ObjectID\" desc";
S SetEntries(const S& setId) {
    return "select \"Entries\" from \"View_VTX_CategorySets\" where \"ObjectID\" = " + setId;
}
S CategoryDetail(const S& id) {
    return "select \"Name\", \"ParentID\" from \"View_VTX_Categories\" where \"ObjectID\" = " + id;
}
// The two blanks before the set ObjectID belong to the statement.
S SetEntriesByFormat(const S& setId) {
    return "select \"Entries\" from \"View_VTX_CategorySets\" where \"ObjectID\" =  " + setId;
}
S RestoreReferenceCheck(const S& setId, const S& categoryId) {
    return "select * from \"References\" where \"Src\"=" + setId + " and \"Dst\"=" + categoryId + ";";
}
S EntriesAndReferences(const S& category, const S& disposition, const S& set) {
    return "update \"VTX_CategorySets\" set \"Entries\" = \"Entries\" || '," + category + "," + disposition +
           "' where \"VersionID\" = (select \"ID\" from \"View_VTX_CategorySets\" where \"ObjectID\" = " +
           set + ");\r\ninsert into \"References\" (\"Src\", \"Dst\", \"Count\") values (" + set + ", " +
           category + ", 1);\r\nupdate \"References\" set \"Count\" = \"Count\" + 1\twhere \"Src\" = " + set +
           " and \"Dst\" = " + disposition + ";";
}
// For a set that already references the category: the pair and the
// disposition's count, without the insert.
S EntriesAndDispositionCount(const S& category, const S& disposition, const S& set) {
    return "update \"VTX_CategorySets\" set \"Entries\" = \"Entries\" || '," + category + "," + disposition +
           "' where \"VersionID\" = (select \"ID\" from \"View_VTX_CategorySets\" where \"ObjectID\" = " +
           set + ");\r\nupdate \"References\" set \"Count\" = \"Count\" + 1\twhere \"Src\" = " + set +
           " and \"Dst\" = " + disposition + ";";
}

// Internal error scan: scans 1 to 10, the two set entry checks, scans 13 to 15.
const Stream kScans1To10 = {
    "select \"Src\" from \"View_References\" where \"Src\" not in (select \"ObjectID\" from \"Versions\" "
    "where "
    "\"EndViewID\" = 2147483647)",
    "select \"Dst\" from \"View_References\" where \"Dst\" not in (select \"ObjectID\" from \"Versions\" "
    "where "
    "\"EndViewID\" = 2147483647)",
    "select distinct(\"DefaultDispID\") from \"View_VTX_CategorySets\" where \"DefaultDispID\" != 0 and "
    "\"DefaultDispID\" not in (select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647)",
    "select distinct(\"ParentID\") from \"View_VTX_Categories\" where \"ParentID\" != 0 and \"ParentID\" not "
    "in "
    "(select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647)",
    "select distinct(\"ParentID\") from \"View_VTX_Protocols\" where \"ParentID\" != 0 and \"ParentID\" not "
    "in "
    "(select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647)",
    "select distinct(\"DefaultDispID\") from \"View_VTX_ProtocolSets\" where \"DefaultDispID\" != 0 and "
    "\"DefaultDispID\" not in (select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647)",
    "select distinct(\"CategoryID\") from \"View_VTX_UnfilteredUrls\" where \"CategoryID\" != 0 and "
    "\"CategoryID\" "
    "not in (select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647)",
    "select distinct(\"CategoryID\") from \"View_VTX_RecategorizedUrls\" where \"CategoryID\" != 0 and "
    "\"CategoryID\" "
    "not in (select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647)",
    "select distinct(\"CategoryID\") from \"View_VTX_Keywords\" where \"CategoryID\" != 0 and \"CategoryID\" "
    "not in "
    "(select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647)",
    "select distinct(\"CategoryID\") from \"View_VTX_CategoryNotifications\" where \"CategoryID\" != 0 and "
    "\"CategoryID\" not in (select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647)",
};
const Stream kSetEntryChecks = {
    "select \"ObjectID\" from \"View_VTX_Categories\" order by \"ObjectID\" desc",
    "select \"ObjectID\" from \"View_VTX_CategoryDispositions\" order by \"ObjectID\" desc",
    "select \"Entries\" from \"View_VTX_CategorySets\" order by \"ObjectID\" desc",
    "select \"ObjectID\" from \"View_VTX_Protocols\" order by \"ObjectID\" desc",
    "select \"ObjectID\" from \"View_VTX_ProtocolDispositions\" order by \"ObjectID\" desc",
    "select \"Entries\" from \"View_VTX_ProtocolSets\" order by \"ObjectID\" desc",
};
const Stream kScans13To15 = {
    "select distinct(\"TargetID\") from \"View_VTX_PolicyPeriods\" where \"TargetID\" not in (select "
    "\"ObjectID\" "
    "from \"View_VTX_CategorySets\")",
    "select distinct(\"TrafficID\") from \"View_VTX_PolicyPeriods\" where \"TrafficID\" not in (select "
    "\"ObjectID\" "
    "from \"View_VTX_ProtocolSets\")",
    "select distinct(\"ProtocolID\") from \"View_VTX_ProtocolNotifications\" where \"ProtocolID\" not in "
    "(select "
    "\"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647)",
};

// Delegated administrator walk and figures.
S Scope(const S& role) {
    return "select \"ID\",\"TypeID\",\"Path\",\"AuditName\" from \"VersionedObjects\" where " + role +
           " = any(\"Path\") or \"ID\" = " + role + " order by \"ID\" desc";
}
S TypeName(const S& typeId) {
    return "select \"AuditName\" from \"TypeToTable\" where \"TypeID\" = " + typeId;
}
S LiveTest(const S& id) {
    return "select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647 and \"ObjectID\" = " + id;
}
S CategorySetFigures(const S& id) {
    return "select \"Entries\", \"DefaultDispID\" from \"View_VTX_CategorySets\" where \"ObjectID\" = " + id;
}
S CategoryFigures(const S& id) {
    return "select \"ParentID\", \"Name\" from \"View_VTX_Categories\" where \"ObjectID\" = " + id;
}
S PolicyPeriod(const S& id) {
    return "select \"TargetID\", \"TrafficID\" from \"View_VTX_PolicyPeriods\" where \"ObjectID\" = " + id;
}
S Network(const S& id) {
    return "select \"ObjectID\",\"ManagingRoleID\",\"ClientRuleID\",\"Name\" from \"View_VTX_Networks\" "
           "where "
           "\"ObjectID\"=" +
           id;
}

Stream Concat(std::initializer_list<Stream> parts) {
    Stream all;
    for (const Stream& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The transaction one run of the exact statements reads in: one snapshot for
// all of them, and the savepoint a failed statement is taken back to.
const S kBeginRead = "begin isolation level repeatable read, read only";
const S kReadStart = "savepoint read_start";
const S kBackToReadStart = "rollback to savepoint read_start";
const S kEndRead = "rollback";
Stream InOneRead(const Stream& statements) {
    return Concat({{kBeginRead, kReadStart}, statements, {kEndRead}});
}

// ---- Fixture -------------------------------------------------------------------

class StatementsTest : public ::testing::Test {
  protected:
    CKestraneDlg& Dlg() { return window.Dlg(); }

    // Connects the window to the test database and traces what it sends from
    // then on. The streams pinned here are those of the exact statements.
    void Connect(bool expert = false, bool exact = true) {
        ASSERT_TRUE(window.AttachTo(policy.Name()));
        if (expert) Dlg().OnCommand(cmd::kExpertMode);
        if (exact) Dlg().OnCommand(cmd::kExactStatements);
        Dlg().Db().SetTrace(&sent);
    }
    // What was sent since the last call, and the trace emptied.
    Stream Take() {
        Stream taken;
        taken.swap(sent);
        return taken;
    }

    Stream sent;  // outlives the window, whose connection appends to it
    testsupport::TestDb policy;
    testsupport::PolicyWindow window{"statements"};
    CScriptedView& view = window.View();
};

// ---- Clients -----------------------------------------------------------------

TEST_F(StatementsTest, ClientsListsChecksAndRepairs) {
    // One client of each kind on the same rule; the network's role reference missing.
    policy.Exec(R"sql(
        select kx.role(10), kx.policy(20), kx.client_rule(30, 20);
        select kx.client_directory(100, 10, 30), kx.client_network(200, 10, 30);
        select kx.sync_references();
        delete from "References" where "Src" = 200 and "Dst" = 10;
    )sql");
    Connect();
    Dlg().OnCommand(cmd::kClients);

    const Stream analysis = {
        kDirectoryObjects, ReferenceCheck("100", "10"), ClientRule("30"), ReferenceCheck("30", "20"),
        kNetworks,         ReferenceCheck("200", "10"), ClientRule("30"), ReferenceCheck("30", "20"),
    };
    EXPECT_EQ(Take(), InOneRead(analysis));
    // The one insert, its final CR LF removed: the script ends with "1); ".
    const S script = Insert("200", "10").substr(0, Insert("200", "10").size() - 2);
    EXPECT_EQ(Dlg().RepairScript(), script);

    // Repair sends the script as it stands in a transaction of its own, then
    // the analysis runs again.
    Dlg().OnRepair();
    Dlg().RunPostedCommands();
    EXPECT_EQ(Take(), Concat({{"BEGIN", script, "COMMIT"}, InOneRead(analysis)}));
    EXPECT_EQ(Dlg().RepairScript(), "");
}

// A statement that fails inside the read is taken back to the savepoint right
// after it, and only it is skipped: client 101's rule fails, client 100's
// checks and the networks' list run as they would have.
TEST_F(StatementsTest, FailedStatementIsTakenBackAloneAndTheRunGoesOn) {
    policy.Exec(R"sql(
        create function public.kx_fail() returns integer language plpgsql volatile as $$
        begin
            raise exception 'statement made to fail by the fixture';
        end
        $$;
        select kx.role(10), kx.policy(20), kx.client_rule(30, 20), kx.client_rule(31, 20);
        select kx.client_directory(100, 10, 30), kx.client_directory(101, 10, 31);
        select kx.sync_references();
        delete from "References" where "Src" = 100 and "Dst" = 10;
        create or replace view "View_VTX_ClientRules" as
            select v."ObjectID", b."PolicyID" + case when v."ObjectID" = 31 then public.kx_fail() else 0 end
                       as "PolicyID"
            from "VTX_ClientRules" b join "Versions" v on v."ID" = b."VersionID"
            where v."EndViewID" = 2147483647;
    )sql");
    Connect();
    Dlg().OnCommand(cmd::kClients);

    EXPECT_EQ(Take(), InOneRead({
                          kDirectoryObjects,
                          ReferenceCheck("101", "10"),
                          ClientRule("31"),
                          kBackToReadStart,
                          ReferenceCheck("100", "10"),
                          ClientRule("30"),
                          ReferenceCheck("30", "20"),
                          kNetworks,
                      }));
    // Every client was analysed, but client 101's verdict rests on a refused statement.
    EXPECT_EQ(Dlg().LastRunEnd(), analyses::RunEnd::StatementsFailed);
    const S script = Insert("100", "10");
    EXPECT_EQ(Dlg().RepairScript(), script.substr(0, script.size() - 2));
}

// ---- Category/Protocol ---------------------------------------------------------

TEST_F(StatementsTest, CategoryProtocolTheoryFactAndRepairWalk) {
    // Top-level 12 with child 13, 13 in set 300, and a protocol. The set's
    // reference to 13 and 13's reference to its parent are missing, so both
    // categories walk their referrers.
    policy.Exec(R"sql(
        select kx.category(12), kx.category(13, 12), kx.category_disposition(40);
        select kx.category_set(300, '13,40'), kx.protocol(70);
        select kx.sync_references();
        delete from "References" where ("Src", "Dst") in ((300, 13), (13, 12));
    )sql");
    Connect(/*expert=*/true);
    Dlg().OnCommand(cmd::kCategoriesProtocols);

    const Stream expected = {
        kCategoryList,
        // 13, with a parent: theory, fact, own reference, then the referrers.
        CategorySets("13"),
        RecategorizedUrls("13"),
        UnfilteredUrls("13"),
        Keywords("13"),
        CategorySetTemplates("13"),
        CategoryNotifications("13"),
        ReferencesEitherWay("13"),
        ReferenceCheck("13", "12"),
        SetList("13"),
        ReferenceCheck("300", "13"),
        TemplateList("13"),
        RecategorizedUrlList("13"),
        UnfilteredUrlList("13"),
        KeywordList("13"),
        NotificationList("13"),
        // 12, top-level.
        CategorySets("12"),
        RecategorizedUrls("12"),
        UnfilteredUrls("12"),
        CategorySetTemplates("12"),
        ChildCategories("12"),
        CategoryNotifications("12"),
        Keywords("12"),
        ReferencesTo("12"),
        ChildList("12"),
        ReferenceCheck("13", "12"),
        SetList("12"),
        TemplateList("12"),
        RecategorizedUrlList("12"),
        UnfilteredUrlList("12"),
        KeywordList("12"),
        NotificationList("12"),
        // Protocols are only counted.
        kProtocolList,
        ProtocolSets("70"),
        ProtocolSetTemplates("70"),
        ProtocolNotifications("70"),
        ReferencesEitherWay("70"),
    };
    EXPECT_EQ(Take(), InOneRead(expected));
    // 13's own insert first; 12's child walk finds the same row missing but
    // does not append it again.
    const S script = Insert("13", "12") + Insert("300", "13");
    EXPECT_EQ(Dlg().RepairScript(), script.substr(0, script.size() - 2));
}

// ---- Filter analysis and restore ---------------------------------------------------

TEST_F(StatementsTest, FilterAnalysisWithDefaultDispositionAndBalancedSets) {
    // Both sets consistent (balance 0), so the non-member statement runs; the
    // category set has a default disposition, the protocol set none.
    policy.Exec(R"sql(
        select kx.category(12), kx.category(13), kx.category(14);
        select kx.category_disposition(40), kx.category_disposition(41);
        select kx.category_set(300, '12,40,13,40', 41);
        select kx.protocol(70), kx.protocol_disposition(80), kx.protocol_set(400, '70,80');
        select kx.sync_references();
    )sql");
    Connect();
    Dlg().OnCommand(cmd::kFilters);

    EXPECT_EQ(Take(), InOneRead({
                          kAllCategories,
                          kAllProtocols,
                          kFilterCategorySets,
                          ReferenceCheck("300", "41"),
                          ReferencesFrom("300"),
                          NonMemberReferences("300", "12,13"),
                          kFilterProtocolSets,
                          ReferencesFrom("400"),
                          NonMemberReferences("400", "70"),
                      }));
    const auto rows = window.ResultRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "Ok");  // the protocol set
    EXPECT_EQ(rows[1][0], "Ok");  // the category set
}

// Category 14 is in no set. Set 300 has no reference to it: the three-line
// form. Set 301 already references it: the pair and the disposition's count,
// without the insert.
constexpr const char* kRestoreFixture = R"sql(
    select kx.category(12), kx.category(13), kx.category(14);
    select kx.category_disposition(40), kx.category_disposition(41);
    select kx.category_set(300, '12,40,13,40', 41), kx.category_set(301, '12,41');
    select kx.sync_references(), kx.ref(301, 14);
)sql";

class FilterRestoreStatements : public StatementsTest {
  protected:
    // The filter analysis, then set 300's dialog with category 14 selected and
    // Restore or Generate Script pressed. Keeps what the dialog's set-up sent
    // in `atSetUp` and what the button sent in `onButton`.
    void RestoreCategory14(bool script) {
        policy.Exec(kRestoreFixture);
        Connect();
        Dlg().OnCommand(cmd::kFilters);
        // 301 is out of balance (the extra reference); 300 is balanced.
        ASSERT_EQ(Take(), InOneRead({
                              kAllCategories,
                              kAllProtocols,
                              kFilterCategorySets,
                              ReferencesFrom("301"),
                              ReferenceCheck("300", "41"),
                              ReferencesFrom("300"),
                              NonMemberReferences("300", "12,13"),
                              kFilterProtocolSets,
                          }));
        int setRow = -1;
        for (int r = 0; r < Dlg().ResultList().RowCount(); ++r) {
            if (Dlg().ResultList().Text(r, 1) == "300") setRow = r;
        }
        ASSERT_GE(setRow, 0);
        view.selectedResultRows = {setRow};
        view.catProFilterDialog = [&](CCatProFilterDlg& dialog) {
            atSetUp = Take();
            int categoryRow = -1;
            for (int r = 0; r < dialog.FilterList().RowCount(); ++r) {
                if (dialog.FilterList().Text(r, 1) == "14") categoryRow = r;
            }
            ASSERT_GE(categoryRow, 0);
            dialog.OnSelectionChanged({categoryRow});
            if (script) {
                dialog.OnGenerateScript();
            } else {
                dialog.OnRestore();
            }
            onButton = Take();
        };
        Dlg().OnResultListDoubleClick();
        view.catProFilterDialog = nullptr;
    }

    // The dialog's list of set 300.
    const Stream fillList = InOneRead({kAllCategoriesDescending, SetEntries("300"), CategoryDetail("14"),
                                       CategoryDetail("13"), CategoryDetail("12")});
    Stream atSetUp;
    Stream onButton;
};

TEST_F(FilterRestoreStatements, GenerateScriptBuildsBothStatementForms) {
    RestoreCategory14(/*script=*/true);
    EXPECT_EQ(atSetUp, fillList);
    // Each receiving set, in list order (300 above 301): the disposition
    // proposal, the entries again and the reference check; nothing is run.
    // Then the dialog's list and the unchanged filter analysis again.
    EXPECT_EQ(
        onButton,
        Concat({{SetEntriesByFormat("300"), SetEntriesByFormat("300"), RestoreReferenceCheck("300", "14"),
                 SetEntriesByFormat("301"), SetEntriesByFormat("301"), RestoreReferenceCheck("301", "14")},
                fillList,
                InOneRead({kAllCategories, kAllProtocols, kFilterCategorySets, ReferencesFrom("301"),
                           ReferenceCheck("300", "41"), ReferencesFrom("300"),
                           NonMemberReferences("300", "12,13"), kFilterProtocolSets})}));
    EXPECT_EQ(Dlg().RepairScript(), EntriesAndReferences("14", "40", "300") + "\r\n" +
                                        EntriesAndDispositionCount("14", "41", "301") + "\r\n");
}

TEST_F(FilterRestoreStatements, RestoreSendsEachSetsTextInOneRequest) {
    RestoreCategory14(/*script=*/false);
    EXPECT_EQ(atSetUp, fillList);
    // As in script mode, but each set's text is sent right after its check,
    // all in one transaction with a savepoint around each category and set
    // (a failure takes back only its own statements; Cancel takes back all).
    // Afterwards both sets list 14 and are balanced, so both run the
    // non-member statement.
    const S savepoint = "savepoint category_restore";
    const S release = "release savepoint category_restore";
    EXPECT_EQ(onButton, Concat({{"BEGIN", savepoint, SetEntriesByFormat("300"), SetEntriesByFormat("300"),
                                 RestoreReferenceCheck("300", "14"), EntriesAndReferences("14", "40", "300"),
                                 release, savepoint, SetEntriesByFormat("301"), SetEntriesByFormat("301"),
                                 RestoreReferenceCheck("301", "14"),
                                 EntriesAndDispositionCount("14", "41", "301"), release, "COMMIT"},
                                fillList,
                                InOneRead({kAllCategories, kAllProtocols, kFilterCategorySets,
                                           ReferencesFrom("301"), NonMemberReferences("301", "12,14"),
                                           ReferenceCheck("300", "41"), ReferencesFrom("300"),
                                           NonMemberReferences("300", "12,13,14"), kFilterProtocolSets})}));
    EXPECT_EQ(Dlg().RepairScript(), "");
}

// ---- Internal error scan --------------------------------------------------------------

TEST_F(StatementsTest, InternalErrorScanRunsEveryScanInOrderAndLooksUpWithAParameter) {
    // One reference to an ID that has no version: scan 2 reports it once.
    policy.Exec(R"sql(
        select kx.category(12), kx.category_disposition(40), kx.category_set(300, '12,40');
        select kx.sync_references(), kx.ref(300, 999);
    )sql");
    Connect(/*expert=*/true);
    view.objectIdDialog = [](CObjectIDDlg& dialog) { dialog.OnInternalError(); };
    Dlg().OnCommand(cmd::kObjectId);

    Stream sentNow = Take();
    ASSERT_GE(sentNow.size(), 5u);
    // The lookup after scan 2 carries the ID as a parameter, not in its text.
    const S lookup = sentNow[4];
    EXPECT_NE(lookup.find("\"VersionedObjects\""), S::npos) << lookup;
    EXPECT_NE(lookup.find("$1"), S::npos) << lookup;
    EXPECT_EQ(lookup.find("999"), S::npos) << lookup;
    EXPECT_EQ(sentNow, InOneRead(Concat({{kScans1To10[0], kScans1To10[1], lookup},
                                         Stream(kScans1To10.begin() + 2, kScans1To10.end()),
                                         kSetEntryChecks,
                                         kScans13To15})));
}

// ---- Delegated administrator figures ---------------------------------------------------

TEST_F(StatementsTest, DelegatedFiguresOfCategorySetPolicyPeriodNetworkAndCategories) {
    // Role 10's scope: a category set with a default disposition, a policy
    // period, a network, a top-level category and a category with a parent;
    // the role itself is walked but has no figures.
    policy.Exec(R"sql(
        select kx.role(10), kx.category(12), kx.category_disposition(40);
        select kx.protocol(70), kx.protocol_disposition(80), kx.protocol_set(400, '70,80');
        select kx.category_set(300, '12,40', 40, null, '{10}');
        select kx.policy_period(500, 300, 400, '{10}');
        select kx.policy(20), kx.client_rule(30, 20), kx.client_network(200, 10, 30, null, '{10}');
        select kx.category(14, 0, null, '{10}'), kx.category(13, 12, null, '{10}');
        select kx.sync_references();
    )sql");
    Connect(/*expert=*/true);
    Stream walk;
    view.delegatedRoleDialog = [&](CDelegatedRoleDlg& dialog) {
        int row = -1;
        for (int r = 0; r < dialog.RoleList().RowCount(); ++r) {
            if (dialog.RoleList().Text(r, 0) == "10") row = r;
        }
        ASSERT_GE(row, 0);
        dialog.OnRoleListClick({row});
        Take();
        dialog.Analyze();
        walk = Take();
    };
    Dlg().OnCommand(cmd::kDelegatedAdministrator);

    EXPECT_EQ(walk, InOneRead({
                        Scope("10"),
                        TypeName("66"),
                        LiveTest("500"),
                        PolicyPeriod("500"),
                        ReferencesFrom("500"),
                        TypeName("56"),
                        LiveTest("300"),
                        CategorySetFigures("300"),
                        ReferenceCheck("300", "40"),
                        ReferencesFrom("300"),
                        TypeName("67"),
                        LiveTest("200"),
                        Network("200"),
                        ReferenceCheck("200", "10"),
                        ClientRule("30"),
                        ReferenceCheck("30", "20"),
                        // A top-level category counts its keywords last, as
                        // the category analysis does.
                        TypeName("54"),
                        LiveTest("14"),
                        CategoryFigures("14"),
                        CategorySets("14"),
                        RecategorizedUrls("14"),
                        UnfilteredUrls("14"),
                        CategorySetTemplates("14"),
                        ChildCategories("14"),
                        CategoryNotifications("14"),
                        Keywords("14"),
                        ReferencesTo("14"),
                        // A category with a parent finds its sets by the
                        // element test, as the category analysis does.
                        TypeName("54"),
                        LiveTest("13"),
                        CategoryFigures("13"),
                        CategorySets("13"),
                        RecategorizedUrls("13"),
                        UnfilteredUrls("13"),
                        Keywords("13"),
                        CategorySetTemplates("13"),
                        CategoryNotifications("13"),
                        ReferencesEitherWay("13"),
                        TypeName("51"),
                        LiveTest("10"),
                    }));
}

}  // namespace
}  // namespace kestrane::statements_test
