// The walk over a role's scope: which objects are listed, type names, the live
// test, the error filter.
#include "DelegatedFixture.h"

namespace kestrane::delegated_test {
namespace {

class DelegatedWalkTest : public DelegatedTest {
  protected:
    void SetUp() override {
        policy.Exec(
            "select kx.role(2000, 'de-DE,Filiale,en-US,Branch,fr-FR,Agence'), kx.role(2001, 'en-US,Empty'),"
            // Live objects in the scope of 2000, and one outside it.
            "       kx.category(60, 0, null, '{2000}'), kx.protocol(66, 0, null, '{5,2000}'),"
            "       kx.category(69, 0, null, '{2001999}'),"
            // Objects that are no longer live.
            "       kx.category(61, 0, null, '{2000}'), kx.end_live(61),"
            "       kx.protocol(62, 0, null, '{2000}'), kx.end_live(62),"
            "       kx.category_set(63, '60,65', 0, null, '{2000}'), kx.end_live(63),"
            // Objects of kinds without figures, live.
            "       kx.category_disposition(65, null, '{2000}'), kx.object(67, 99, 'Odd', '{2000}'),"
            // A file extension set whose type has no name.
            "       kx.file_type(71), kx.file_extension_set(70, '{71}', null, '{2000}');"
            "delete from \"TypeToTable\" where \"TypeID\" = 73;"
            "select kx.ref(70, 71)");
        Connect();
    }
};

TEST_F(DelegatedWalkTest, ListsLiveObjectsOfKnownKindsAndCategoriesAndProtocolsThatAreNotLive) {
    Analyze("2000");
    EXPECT_EQ(ShownIds(), (std::vector<std::string>{"60", "61", "62", "66", "70"}));
    auto rows = RowsById();

    // A category that is not live: "Error", and no figures since its view no longer returns it.
    const Row expected61 = {"Error", "61", "54", "Category", "No",          "{2000}", "",
                            "",      "",   "",   "",         "Category 61", ""};
    EXPECT_EQ(rows["61"], expected61);
    EXPECT_EQ(rows["62"][kStatus], "Error");
    EXPECT_EQ(rows["62"][kValid], "No");
    EXPECT_EQ(rows["62"][kTheory], "");

    // A live category: "Ok" with its figures; the path is shown as the server writes it.
    const Row expected60 = {"Ok",  "60", "54", "Category", "Yes",         "{2000}", "--",
                            "Yes", "0",  "0",  "0",        "Category 60", ""};
    EXPECT_EQ(rows["60"], expected60);
    EXPECT_EQ(rows["66"][kPath], "{5,2000}");

    // A type without a name in "TypeToTable".
    EXPECT_EQ(rows["70"][kTypeName], "None");
    EXPECT_EQ(rows["70"][kTheory], "1");
    EXPECT_EQ(rows["70"][kBalance], "0");
}

TEST_F(DelegatedWalkTest, ErrorEntriesOnlyShowsOnlyObjectsThatAreNotLive) {
    Dlg().OnCommand(cmd::kErrorEntriesOnly);
    Analyze("2000");
    EXPECT_EQ(ShownIds(), (std::vector<std::string>{"61", "62"}));
    EXPECT_EQ(Dlg().ResultList().RowIcon(0), IconId::Error);
    EXPECT_EQ(Dlg().ResultList().RowIcon(1), IconId::Error);
}

TEST_F(DelegatedWalkTest, RoleWithEmptyScopeListsNothingButStillEnds) {
    Analyze("2001");
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Dlg().ResultList().ColumnCount(), 13);
    EXPECT_EQ(Pane3(), "Analyze finished!");
    EXPECT_EQ(LastLog(), "Delegated Administrator \"en-US,Empty\" analyzed complete");
}

TEST_F(DelegatedWalkTest, RoleItselfIsListedWhenItsTypeIsAKnownKind) {
    // A role row whose object the service records as a protocol group.
    policy.Exec(
        "select kx.object(2002, 64, 'Group role'), kx.protocol(68, 2002);"
        "insert into \"VTX_Roles\" (\"VersionID\", \"Name\") values (kx.live_version(2002), 'en-US,Group');"
        "select kx.ref(68, 2002)");
    Analyze("2002");
    const std::vector<Row> expected = {
        {"Ok", "2002", "64", "ProtocolGroup", "Yes", "{}", "--", "Yes", "1", "1", "0", "Group role", ""}};
    EXPECT_EQ(Rows(), expected);
}

TEST_F(DelegatedWalkTest, FailingTypeNameAndLiveStatementsShowDashes) {
    policy.Exec("alter table \"TypeToTable\" rename to \"Types_Hidden\"");
    Analyze("2000");
    auto rows = RowsById();
    ASSERT_EQ(rows.size(), 5u);
    for (const auto& [id, row] : rows) EXPECT_EQ(row[kTypeName], "--") << id;

    // Without the live test every object of a known kind is listed, as
    // neither live nor dead; a test that could not run is no evidence that an
    // object is live, so none of them reads "Ok".
    policy.Exec("alter table \"Versions\" rename to \"Versions_Hidden\"");
    Analyze("2000");
    EXPECT_EQ(ShownIds(), (std::vector<std::string>{"60", "61", "62", "63", "66", "70"}));
    for (const Row& row : Rows()) {
        EXPECT_EQ(row[kValid], "--") << row[kObjectId];
        EXPECT_EQ(row[kStatus], "Error") << row[kObjectId];
    }
}

}  // namespace
}  // namespace kestrane::delegated_test
