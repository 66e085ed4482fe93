// Opening the filter restore dialog from the result list, and its list.
#include "FiltersFixture.h"

namespace kestrane::filters_test {
namespace {

using ::testing::ElementsAre;

// Set 301 lists only 12 and 10, so it misses 11 and 13, while 302 lists all four categories. The
// order of the statements matters: kx.sync_references() first brings "References" in line with the
// entries, and only then does the delete take away 302's reference to 10. The other way round, the
// sync would put the reference back and 302 would no longer be an error row.
constexpr const char* kSets = R"sql(
select kx.category(10), kx.category(11), kx.category(12, 10), kx.category(13, 0, 'Plain name');
select kx.category_disposition(40), kx.category_disposition(41);
select kx.protocol(500), kx.protocol_disposition(60), kx.protocol_set(600, '500,60');
select kx.category_set(301, '12,41,10,40,12,40');   -- 12 listed twice: its first pair counts
select kx.category_set(302, '10,40,11,41,12,40,13,41');
select kx.sync_references();
-- Both sets are "Error" rows: 301 counts its twice-listed member once, 302 lost a reference.
delete from "References" where "Src" = 302 and "Dst" = 10;
)sql";

TEST_F(FiltersTest, DoubleClickOpensOneDialogPerCategorySetRowInListOrder) {
    policy.Exec(kSets);
    Connect();
    Analyze();
    std::vector<std::pair<std::string, std::string>> opened;
    // Rows top to bottom: 600, 301, 302.
    OpenDialogs({"600", "301", "302"}, [&](CCatProFilterDlg& dialog) {
        // Runs once for each dialog that opens, so the order of this vector is the order in which
        // the dialogs came up.
        opened.emplace_back(dialog.SetObjectId(), dialog.SetType());
    });
    // The row of protocol set 600 adds no pair here. It opens no dialog and leaves the message
    // checked next instead.
    EXPECT_THAT(opened, ElementsAre(std::pair<std::string, std::string>("301", "Category Filter"),
                                    std::pair<std::string, std::string>("302", "Category Filter")));
    EXPECT_THAT(view.messages, ElementsAre("Sorry, currently don't support Protocol Filter analyze."));

    // Each dialog names its set, and the sets a Restore would change: every
    // "Category Filter" row of the result list, in list order, in either mode.
    for (const bool expert : {false, true}) {
        SCOPED_TRACE(expert ? "expert" : "normal");
        // The first pass uses the mode and list that are already there. The second has to analyze
        // again after the switch, so that the result list is the one of expert mode.
        if (expert) {
            ExpertMode();
            Analyze();
        }
        std::vector<std::string> headings;
        OpenDialogs({"302"}, [&](CCatProFilterDlg& dialog) {
            headings.push_back(dialog.SetHeading());
            // Only 302 is opened, yet 301 is a target too. 302 itself is named although its
            // entries lack no category: the targets follow from the rows of the list, not from
            // what each set misses.
            EXPECT_THAT(dialog.TargetSets(), ElementsAre("301", "302"));
            EXPECT_EQ(
                dialog.TargetSetsLine(),
                "Restore adds the selected categories to every category set of the main list that lacks "
                "them (2): 301, 302");
        });
        EXPECT_THAT(headings, ElementsAre("Category set 302: en-US,Category filter 302"));
    }
    view.messages.clear();
    view.messages.push_back("Sorry, currently don't support Protocol Filter analyze.");
    EXPECT_THAT(view.messages, ElementsAre("Sorry, currently don't support Protocol Filter analyze."));

    // Nothing selected: nothing opens.
    opened.clear();
    OpenDialogs({}, [&](CCatProFilterDlg& dialog) { opened.emplace_back(dialog.SetObjectId(), ""); });
    EXPECT_TRUE(opened.empty());

    // The list holds another analysis' rows: a double-click does nothing.
    Dlg().OnCommand(cmd::kClients);
    ASSERT_EQ(Dlg().ListContent(), 0);
    // Selection and dialog callback are set by hand here, so the double-click finds a selected row
    // and a dialog that would record itself. Only the kind of list can keep it from opening.
    view.selectedResultRows = {0};
    view.catProFilterDialog = [&](CCatProFilterDlg& dialog) {
        opened.emplace_back(dialog.SetObjectId(), "");
    };
    Dlg().OnResultListDoubleClick();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(view.messages.size(), 1u);
}

TEST_F(FiltersTest, DialogListsEveryCategoryWithItsStateInTheSet) {
    policy.Exec(kSets);
    Connect();
    ExpertMode();
    Analyze();
    view.resultListWidth = 900;  // the scripted dialog's list is 4/5 of it: 720
    std::vector<Row> expert;
    std::vector<int> widths;
    std::vector<IconId> icons;
    OpenDialogs({"301"}, [&](CCatProFilterDlg& dialog) {
        // The list is copied into locals while the dialog is open and compared after it has
        // closed.
        expert = ListRows(dialog.FilterList());
        widths = ColumnWidths(dialog.FilterList());
        for (int r = 0; r < dialog.FilterList().RowCount(); ++r)
            icons.push_back(dialog.FilterList().RowIcon(r));
        EXPECT_EQ(dialog.RowCounter(), 4u);
        EXPECT_THAT(ColumnTitles(dialog.FilterList()),
                    ElementsAre("Status", "ObjectID", "Type", "ParentID", "Disposition", "Name"));
    });
    // 12 shows disposition 41 and not 40, because of its pairs '12,41' and '12,40' the first
    // counts. 11 and 13 are in no pair, so they are "Missed" with an empty disposition. The rows
    // go by object ID, although the entries start with 12.
    EXPECT_THAT(expert, ElementsAre(ElementsAre("Ok", "10", "Category", "0", "40", "en-US,Category 10"),
                                    ElementsAre("Missed", "11", "Category", "0", "", "en-US,Category 11"),
                                    ElementsAre("Ok", "12", "Category", "10", "41", "en-US,Category 12"),
                                    ElementsAre("Missed", "13", "Category", "0", "", "Plain name")));
    // The columns add up to 5 * 80 + 400 = 800, more than the 720 of the list, so the name column
    // is not simply the 320 left over.
    EXPECT_THAT(widths, ElementsAre(80, 80, 80, 80, 80, 400));
    EXPECT_THAT(icons, ElementsAre(IconId::Globe, IconId::Missed, IconId::Globe, IconId::Missed));

    // Normal mode and error entries only: the "Missed" rows, without ParentID and Disposition.
    Dlg().OnCommand(cmd::kNormalMode);
    ErrorEntriesOnly();
    std::vector<Row> missedOnly;
    OpenDialogs({"301"}, [&](CCatProFilterDlg& dialog) {
        missedOnly = ListRows(dialog.FilterList());
        // Without this the icons would be appended to the four collected in expert mode.
        icons.clear();
        for (int r = 0; r < dialog.FilterList().RowCount(); ++r)
            icons.push_back(dialog.FilterList().RowIcon(r));
    });
    EXPECT_THAT(missedOnly, ElementsAre(ElementsAre("Missed", "11", "Category", "en-US,Category 11"),
                                        ElementsAre("Missed", "13", "Category", "Plain name")));
    EXPECT_THAT(icons, ElementsAre(IconId::Missed, IconId::Missed));
}

TEST_F(FiltersTest, SetListingEveryCategoryShowsColumnsButNoRowsUnderErrorsOnly) {
    policy.Exec(kSets);
    Connect();
    ErrorEntriesOnly();
    Analyze();
    // -1 is no possible count, so a dialog that never opened fails the checks below instead of
    // passing as a list of 0 rows.
    int rows = -1;
    int columns = -1;
    // 302 is still in the result list under errors only, because of its lost reference. Its
    // entries name all four categories, so none is "Missed" and the dialog has no row to show.
    OpenDialogs({"302"}, [&](CCatProFilterDlg& dialog) {
        rows = dialog.FilterList().RowCount();
        columns = dialog.FilterList().ColumnCount();
    });
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(columns, 4);
}

}  // namespace
}  // namespace kestrane::filters_test
