// The restore statements, Restore and Generate Script: what is built, what the
// database holds afterwards, how failures end a run, and the refresh.
#include <chrono>

#include "FiltersFixture.h"

namespace kestrane::filters_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The statement texts, filled in the order of their placeholders.
std::string EntriesAndReferences(const std::string& category, const std::string& disposition,
                                 const std::string& set) {
    return "update \"VTX_CategorySets\" set \"Entries\" = \"Entries\" || '," + category + "," + disposition +
           "' where \"VersionID\" = (select \"ID\" from \"View_VTX_CategorySets\" where \"ObjectID\" = " +
           set + ");\r\ninsert into \"References\" (\"Src\", \"Dst\", \"Count\") values (" + set + ", " +
           category + ", 1);\r\nupdate \"References\" set \"Count\" = \"Count\" + 1\twhere \"Src\" = " + set +
           " and \"Dst\" = " + disposition + ";";
}

std::string EntriesAndCount(const std::string& category, const std::string& disposition,
                            const std::string& set) {
    return "update \"VTX_CategorySets\" set \"Entries\" = \"Entries\" || '," + category + "," + disposition +
           "' where \"VersionID\" = (select \"ID\" from \"View_VTX_CategorySets\" where \"ObjectID\" = " +
           set + ");\r\nupdate \"References\" set \"Count\" = \"Count\" + 1\twhere \"Src\" = " + set +
           " and \"Dst\" = " + disposition + ";";
}

TEST_F(FiltersTest, ProposedDispositionIsTheMostUsedFirstAmongEquals) {
    policy.Exec(R"sql(
select kx.category_set(301, '10,41,11,40,12,41,13,40');
select kx.category_set(302, '10,40,11,41,12,41');
select kx.category_set(303, '');
select kx.category_set(304, '10');
select kx.category_set(305, '10,40,11');
)sql");
    Connect();
    CCatProFilterDlg dialog(Dlg(), "301", "Category Filter");
    const std::pair<const char*, const char*> cases[] = {
        {"301", "41"}, {"302", "41"}, {"303", ""}, {"304", ""}, {"305", "40"}, {"399", ""},
    };
    for (const auto& [set, expected] : cases) {
        EXPECT_EQ(dialog.ProposeDisposition(set), expected) << "set " << set;
    }
}

TEST_F(FiltersTest, RestoreStatementsChosenByTheSetAndItsReferences) {
    policy.Exec(R"sql(
select kx.category(10), kx.category(11), kx.category(12), kx.category_disposition(40), kx.category_disposition(41);
select kx.category_set(301, '10,40,11,41');
select kx.category_set(302, '10,40');
select kx.category_set(303, '12,40,10,41');
select kx.category_set(304, '');
select kx.category_set(305, '10,40,11');
select kx.category_set(306, '10,40,');
select kx.category_set(307, '10, 41');
select kx.sync_references();
select kx.ref(302, 12);   -- the reference outlived the pair
)sql");
    Connect();
    CCatProFilterDlg dialog(Dlg(), "301", "Category Filter");
    struct Case {
        const char* set;
        const char* disposition;
        bool ok;
        std::string text;
    };
    const Case cases[] = {
        {"301", "40", true, EntriesAndReferences("12", "40", "301")},
        {"302", "40", true, EntriesAndCount("12", "40", "302")},
        {"303", "40", true, ""},    // lists 12 as its first member
        {"304", "", true, ""},      // empty Entries
        {"305", "40", true, ""},    // an element left over: appending would shift the pairs
        {"306", "40", true, ""},    // the same with an empty last element
        {"307", " 41", false, ""},  // the blank makes the disposition no object ID
        {"301", "0", false, ""},    // a disposition of 0 names no object, in any spelling
        {"301", "00", false, ""},
        {"301", "-0", false, ""},
        {"301", "", false, ""},    // no disposition to give
        {"399", "40", false, ""},  // no such set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("set ") + c.set + " disposition '" + c.disposition + "'");
        std::string text;
        EXPECT_EQ(dialog.BuildRestoreStatements("12", c.set, c.disposition, &text), c.ok);
        EXPECT_EQ(text, c.text);
    }
    // Nor does a category of 0.
    for (const char* category : {"0", "00", "-0"}) {
        SCOPED_TRACE(std::string("category ") + category);
        std::string text;
        EXPECT_FALSE(dialog.BuildRestoreStatements(category, "301", "40", &text));
        EXPECT_EQ(text, "");
    }
    // Nothing of that changed the database.
    EXPECT_EQ(policy.Entries("301"), "10,40,11,41");
    EXPECT_EQ(policy.Value("select count(*) from kx.reference_diff()"), "1");

    // Run, each text keeps the counts in step: only the stale reference
    // (302 -> 12) was out of step, and it is now explained by the pair.
    EXPECT_TRUE(dialog.BuildRestoreStatements("12", "301", "40", nullptr));
    EXPECT_TRUE(dialog.BuildRestoreStatements("12", "302", "40", nullptr));
    EXPECT_EQ(policy.Entries("301"), "10,40,11,41,12,40");
    EXPECT_EQ(policy.Entries("302"), "10,40,12,40");
    EXPECT_THAT(policy.Rows("select * from kx.reference_diff()"), IsEmpty());
    // A value that is not an object ID fails in run mode as well, before anything is sent.
    const auto sent = Dlg().Db().StatementsSent();
    EXPECT_FALSE(dialog.BuildRestoreStatements("11", "302", "40 or 1=1", nullptr));
    EXPECT_EQ(policy.Entries("302"), "10,40,12,40");
    EXPECT_EQ(Dlg().Db().StatementsSent() - sent, 2);  // set entries and reference check; no update
}

// A generated database with two category sets each missing a category (the
// second keeping its reference to it) and a third one emptied.
class GeneratedRestoreTest : public FiltersTest {
  protected:
    static void Generate(PolicyDb& db) {
        db.Exec(R"sql(
select kx.generate(11, 'tiny');
select kx.inflict('missing_from_set', 2);
select kx.ref(src, dst) from (select src, dst from kx.damage order by src desc limit 1) d;
select kx.set_entries(max("ObjectID"), '') from "View_VTX_CategorySets" where not kx.touched("ObjectID");
)sql");
    }

    void SetUp() override {
        Generate(policy);
        for (const auto& row : policy.Rows("select src::text, dst::text from kx.damage order by dst")) {
            missing.push_back({row[0], row[1]});
        }
        ASSERT_EQ(missing.size(), 2u);
        emptied = policy.Value("select \"ObjectID\" from \"View_VTX_CategorySets\" where \"Entries\" = ''");
        ASSERT_FALSE(emptied.empty());
        for (const auto& [set, category] : missing) {
            before[set] = policy.Entries(set);
            // The disposition the set uses most often, the first in "Entries" among equals.
            mostUsed[set] = policy.Value(
                "select disp from kx.entry_pairs((select \"Entries\" from \"View_VTX_CategorySets\" where "
                "\"ObjectID\" = " +
                set +
                ")) with ordinality p(member, disp, k) "
                "group by disp order by count(*) desc, min(k) limit 1");
        }
        stale = policy.Value("select src || '>' || dst from kx.damage order by src desc limit 1");
        // One of the two pairs keeps its reference, the other does not: one block of each kind.
        ASSERT_TRUE(stale == missing[0].first + ">" + missing[0].second ||
                    stale == missing[1].first + ">" + missing[1].second);
    }

    // Opens the emptied set's dialog (every category is missed there) and
    // restores the two missing categories.
    void RestoreMissing(bool script) {
        Analyze();
        RestoreInto(emptied, {missing[0].second, missing[1].second}, script);
    }

    // The block that restores `category` into `set`: the stale reference is not inserted again.
    std::string Block(const std::string& set, const std::string& category) {
        return stale == set + ">" + category ? EntriesAndCount(category, mostUsed[set], set)
                                             : EntriesAndReferences(category, mostUsed[set], set);
    }

    std::vector<std::pair<std::string, std::string>> missing;  // (set, category), by category
    std::map<std::string, std::string> before;
    std::map<std::string, std::string> mostUsed;
    std::string emptied;
    std::string stale;
};

TEST_F(GeneratedRestoreTest, RestoreAddsEachMissingCategoryWithTheSetsMostUsedDisposition) {
    Connect();
    ExpertMode();
    const auto diffBefore =
        policy.Rows("select \"Src\" || '>' || \"Dst\", \"Problem\" from kx.reference_diff()");
    const auto setsBefore =
        policy.Rows("select \"ObjectID\", \"Entries\" from \"View_VTX_CategorySets\" order by 1");

    RestoreMissing(false);
    EXPECT_THAT(view.questions, ElementsAre("Are you sure to restore these selected items?"));
    EXPECT_THAT(view.messages, ElementsAre("Successfully restored the selected items"));
    EXPECT_EQ(view.waitCursorDepth, 0);

    // Each set that missed a category has it now; every other set is as it was.
    for (const auto& row : setsBefore) {
        const std::string& set = row[0];
        std::string expected = row[1];
        for (const auto& [damagedSet, category] : missing) {
            if (damagedSet == set) expected += "," + category + "," + mostUsed[set];
        }
        EXPECT_EQ(policy.Entries(set), expected) << "set " << set;
    }
    EXPECT_EQ(policy.Entries(emptied), "");
    // The counts stay in step: only the stale reference is no longer out of step.
    std::vector<Row> diffExpected;
    for (const auto& row : diffBefore) {
        if (row[0] != stale) diffExpected.push_back(row);
    }
    ASSERT_EQ(diffExpected.size() + 1, diffBefore.size());
    EXPECT_EQ(policy.Rows("select \"Src\" || '>' || \"Dst\", \"Problem\" from kx.reference_diff()"),
              diffExpected);

    // The filter analysis ran again: the categories are no longer missed, and a
    // set that received a category is as sound as before.
    EXPECT_EQ(Dlg().ListContent(), kFilterListContent);
    EXPECT_EQ(Dlg().RepairScript(), "");
    for (const auto& [set, category] : missing) {
        const Row row = SetRow(set);
        ASSERT_EQ(row.size(), 11u) << "set " << set;
        EXPECT_EQ(row[0], "Ok") << "set " << set;
        EXPECT_EQ(row[8], "0") << "set " << set;
        EXPECT_EQ(row[9], "0") << "set " << set;
        EXPECT_EQ(row[10], "Missed [ 0 ] Categories") << "set " << set;
    }
}

TEST_F(GeneratedRestoreTest, GeneratedScriptSurvivesTheRerunAndRepairsLikeRestore) {
    Connect();
    const auto untouched = policy.RestoredState();
    std::vector<Row> dialogRowsAfter;
    Analyze();
    OpenDialogs({emptied}, [&](CCatProFilterDlg& dialog) {
        dialog.OnSelectionChanged(RowsOfCategories(dialog, {missing[0].second, missing[1].second}));
        dialog.OnGenerateScript();
        dialogRowsAfter = ListRows(dialog.FilterList());
        EXPECT_THAT(dialog.SelectedRows(), IsEmpty());  // the refill drops the selection with the old rows
    });
    const std::string expected = Block(missing[0].first, missing[0].second) + "\r\n" +
                                 Block(missing[1].first, missing[1].second) + "\r\n";
    EXPECT_EQ(Dlg().RepairScript(), expected);
    EXPECT_EQ(view.scriptPane, expected);
    EXPECT_THAT(view.questions, IsEmpty());
    EXPECT_THAT(view.messages, IsEmpty());
    EXPECT_EQ(policy.RestoredState(), untouched);
    EXPECT_EQ(Dlg().ListContent(), kFilterListContent);
    EXPECT_EQ(LogMessages().back(), "Category and Protocol filters analyzed complete");
    EXPECT_FALSE(dialogRowsAfter.empty());

    Dlg().OnRepair();
    EXPECT_THAT(view.messages, ElementsAre("Fix DB Successfully!"));

    // The same database restored at once.
    PolicyDb other;
    Generate(other);
    testsupport::PolicyWindow otherWindow("filters");
    ASSERT_TRUE(otherWindow.AttachTo(other.Name()));
    CKestraneDlg& otherDlg = otherWindow.Dlg();
    CScriptedView& otherView = otherWindow.View();
    otherDlg.OnCommand(cmd::kFilters);
    const CReportList& list = otherDlg.ResultList();
    for (int r = 0; r < list.RowCount(); ++r) {
        if (list.Text(r, 1) == emptied) otherView.selectedResultRows = {r};
    }
    otherView.catProFilterDialog = [&](CCatProFilterDlg& dialog) {
        dialog.OnSelectionChanged(RowsOfCategories(dialog, {missing[0].second, missing[1].second}));
        dialog.OnRestore();
    };
    otherDlg.OnResultListDoubleClick();
    EXPECT_THAT(otherView.messages, ElementsAre("Successfully restored the selected items"));
    EXPECT_EQ(policy.RestoredState(), other.RestoredState());
    EXPECT_NE(policy.RestoredState(), untouched);
    otherDlg.OnDestroy();
}

constexpr const char* kSmallSets = R"sql(
select kx.category(10), kx.category(11), kx.category(12), kx.category(13);
select kx.category_disposition(40), kx.category_disposition(41);
select kx.category_set(301, '10,40,11,41');
select kx.category_set(302, '10,41,11,41');
select kx.category_set(303, '10,40');
select kx.sync_references();
)sql";

TEST_F(FiltersTest, FailureOnTheSecondCategoryKeepsTheFirstAndNamesTheSecond) {
    policy.Exec(kSmallSets);
    // The server refuses category 13 in any set.
    policy.Exec(
        "alter table \"VTX_CategorySets\" add constraint no_13 check (position(',13,' in \"Entries\") = 0)");
    Connect();
    Analyze();
    std::vector<Row> dialogRows;
    OpenDialogs({"301"}, [&](CCatProFilterDlg& dialog) {
        dialog.OnSelectionChanged(RowsOfCategories(dialog, {"12", "13"}));
        const auto rowsBefore = ListRows(dialog.FilterList());
        dialog.OnRestore();
        EXPECT_EQ(ListRows(dialog.FilterList()), rowsBefore);  // not filled again
    });
    EXPECT_THAT(view.messages,
                ElementsAre("Failed while adding Category 13 to CategorySet 301 with Disposition 40"));
    EXPECT_EQ(view.waitCursorDepth, 0);
    EXPECT_EQ(policy.Entries("301"), "10,40,11,41,12,40");
    EXPECT_EQ(policy.Entries("302"), "10,41,11,41,12,41");
    EXPECT_EQ(policy.Entries("303"), "10,40,12,40");
    EXPECT_THAT(policy.Rows("select * from kx.reference_diff()"), IsEmpty());
    // The result list was not refreshed either.
    EXPECT_EQ(SetRow("301").back(), "Missed [ 2 ] Categories");
    // What did change is logged, once.
    EXPECT_EQ(LogMessages().back(), "Restored Category 12 to CategorySet 301, 302, 303");
}

// Another session holds set 302's row, as the policy service editing it
// would: the restore of 12 into 301 is done and the one into 302 waits beside
// the window, which says who holds the lock. The dialog's Cancel ends the
// run at once and takes back all of it, 301 included; the dialog stays.
TEST_F(FiltersTest, CancelWhileWaitingForALockTakesBackEverySet) {
    policy.Exec(kSmallSets);
    Connect();
    Analyze();
    const std::vector<Row> before = policy.RestoredState();
    db::Connection holder = testsupport::OpenConnection(policy.Name());
    ASSERT_TRUE(holder.Query(db::Sql("begin")).CommandOk());
    ASSERT_TRUE(holder
                    .Query(db::Sql("select 1 from \"VTX_CategorySets\" where \"VersionID\" = (select \"ID\" "
                                   "from \"View_VTX_CategorySets\" where \"ObjectID\" = 302) for update"))
                    .TuplesOk());

    std::string waiting;
    std::chrono::steady_clock::time_point cancelled;
    OpenDialogs({"301"}, [&](CCatProFilterDlg& dialog) {
        dialog.OnSelectionChanged(RowsOfCategories(dialog, {"12"}));
        view.onPoll = [&] {
            const std::string pane = Dlg().StatusPanes()[3];
            if (!waiting.empty() || pane.find("waiting") == std::string::npos) return;
            waiting = pane;
            cancelled = std::chrono::steady_clock::now();
            dialog.OnCancel();
        };
        dialog.OnRestore();
        view.onPoll = nullptr;
        EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(1));
        EXPECT_EQ(dialog.LastOutcome(), CategoryRestoreOutcome::Cancelled);
        EXPECT_FALSE(dialog.Ended());
        dialog.OnCancel();
    });
    EXPECT_EQ(waiting.rfind("Restore: waiting for a lock on ", 0), 0u) << waiting;
    EXPECT_NE(waiting.find("held by process " + std::to_string(holder.BackendPid())), std::string::npos)
        << waiting;
    EXPECT_THAT(view.messages, ElementsAre("Restore cancelled: nothing was changed"));
    EXPECT_EQ(LogMessages().back(), "Restore cancelled: nothing was changed");
    EXPECT_EQ(Dlg().StatusPanes()[3], "");
    EXPECT_EQ(Dlg().Db().Transaction(), db::TransactionState::Idle);
    // The lock holder's transaction goes on; nothing of the restore is there.
    EXPECT_TRUE(holder.Query(db::Sql("select 1")).TuplesOk());
    ASSERT_TRUE(holder.Query(db::Sql("rollback")).CommandOk());
    EXPECT_EQ(policy.RestoredState(), before);
    EXPECT_EQ(policy.Entries("301"), "10,40,11,41");
}

TEST_F(FiltersTest, ScriptFailureKeepsTheBlocksBuiltBefore) {
    policy.Exec(kSmallSets);
    policy.Exec("select kx.category_set(304, '10, 41')");  // its disposition is no object ID
    Connect();
    Analyze();
    OpenDialogs({"301"}, [&](CCatProFilterDlg& dialog) {
        dialog.OnSelectionChanged(RowsOfCategories(dialog, {"12"}));
        dialog.OnGenerateScript();
    });
    EXPECT_THAT(view.messages, ElementsAre("Failed while generating script"));
    EXPECT_EQ(view.waitCursorDepth, 0);
    EXPECT_EQ(Dlg().RepairScript(), EntriesAndReferences("12", "40", "301") + "\r\n" +
                                        EntriesAndReferences("12", "41", "302") + "\r\n" +
                                        EntriesAndReferences("12", "40", "303") + "\r\n");
}

TEST_F(FiltersTest, ErrorEntriesOnlyRestrictsTheReceivingSets) {
    policy.Exec(kSmallSets);
    policy.Exec("delete from \"References\" where \"Src\" in (302, 303) and \"Dst\" = 10");
    Connect();
    ErrorEntriesOnly();
    Analyze();
    ASSERT_EQ(RowOfSet("301"), -1);
    RestoreInto("302", {"13", "12"});
    EXPECT_EQ(policy.Entries("301"), "10,40,11,41");
    EXPECT_EQ(policy.Entries("302"), "10,41,11,41,12,41,13,41");
    EXPECT_EQ(policy.Entries("303"), "10,40,12,40,13,40");
    // One log line names every category with the sets it went into, before
    // the filter analysis ran again.
    const auto log = LogMessages();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2],
              "Restored Category 12 to CategorySet 302, 303; Category 13 to CategorySet 302, 303");
    EXPECT_EQ(log.back(), "Category and Protocol filters analyzed complete");
}

TEST_F(FiltersTest, RestoreAsksFirstAndSkipsRowsThatAreOk) {
    policy.Exec(kSmallSets);
    Connect();
    Analyze();
    const auto untouched = policy.RestoredState();
    view.yesNoAnswers = {false};
    RestoreInto("301", {"12"});
    EXPECT_THAT(view.questions, ElementsAre("Are you sure to restore these selected items?"));
    EXPECT_THAT(view.messages, IsEmpty());
    EXPECT_EQ(policy.RestoredState(), untouched);

    // Only "Ok" rows selected: nothing to restore, yet the run completes and refreshes.
    const auto analysesBefore = LogMessages().size();
    RestoreInto("301", {"10", "11"});
    EXPECT_THAT(view.messages, ElementsAre("Successfully restored the selected items"));
    EXPECT_EQ(policy.RestoredState(), untouched);
    EXPECT_EQ(LogMessages().size(), analysesBefore + 1);

    // Nothing changed, so no line names a restore.
    for (const auto& message : LogMessages()) EXPECT_FALSE(message.starts_with("Restored")) << message;

    // No row selected: not even the question; the dialog says what is missing.
    view.questions.clear();
    view.messages.clear();
    for (const bool script : {false, true}) {
        std::string hint;
        OpenDialogs({"301"}, [&](CCatProFilterDlg& dialog) {
            EXPECT_EQ(dialog.Hint(), "");
            dialog.OnSelectionChanged({});
            if (script) {
                dialog.OnGenerateScript();
            } else {
                dialog.OnRestore();
            }
            hint = dialog.Hint();
            EXPECT_EQ(dialog.LastOutcome(), CCatProFilterDlg::Outcome::None);
            // A selection takes the hint away.
            dialog.OnSelectionChanged(RowsOfCategories(dialog, {"12"}));
            EXPECT_EQ(dialog.Hint(), "");
        });
        EXPECT_EQ(hint, "Select the missed categories to restore first.");
    }
    EXPECT_THAT(view.questions, IsEmpty());
    EXPECT_THAT(view.messages, IsEmpty());
    EXPECT_EQ(policy.RestoredState(), untouched);
}

}  // namespace
}  // namespace kestrane::filters_test
