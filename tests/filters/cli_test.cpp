// kestrane-cli filters, set-categories and restore-categories, end to end: the
// program run as a separate process against a test database.
#include "FiltersFixture.h"
#include "tests/support/CliRun.h"

namespace kestrane::filters_test {
namespace {

using ::testing::HasSubstr;

using testsupport::CliRun;

// Runs the command line program as a separate process against a freshly built policy database and
// checks its exit status, standard output, standard error, log and script file. Each test loads
// the same small set of categories and filters, runs one or more commands, then compares the
// printed list or reads the tables back through `policy`. The inherited main window is never
// connected here; it only supplies the directory. Expected figures depend on the order of steps,
// since later runs see what earlier runs and statements left in the database.
class FiltersCliTest : public FiltersTest {
  protected:
    // Runs kestrane-cli with `arguments` in a working directory of its own;
    // "--script script.sql" there is read back.
    CliRun Run(const std::string& arguments) {
        return testsupport::RunCli(KX_CLI_PATH, policy.Name(), arguments, Dir() / "cli");
    }
};

// Entries holds category,disposition pairs, so set 301 contains 10 and 11 and lacks 12, while set
// 302 contains 10 and lacks 11 and 12. The two sets open with different dispositions, 40 and 41,
// which lets the restore tests tell which one was appended to which set. Only category 12 has
// names in several languages. The references must be synced last, after the sets exist, or the
// balances would not start at 0.
constexpr const char* kSets = R"sql(
select kx.category(10), kx.category(11), kx.category(12, 0, 'de-DE,Erwachsene,en-US,Adult,fr-FR,Adulte');
select kx.category_disposition(40), kx.category_disposition(41);
select kx.protocol(500), kx.protocol_disposition(60), kx.protocol_set(600, '500,60');
select kx.category_set(301, '10,40,11,41');
select kx.category_set(302, '10,41');
select kx.sync_references();
)sql";

// The seven columns of normal mode. A restore prints this same header, because its output is the
// filter list and not the category list.
constexpr const char* kNormalHeader =
    "Status\tObjectID\tType\tName\tBalance\tDisposition Error\tMiss Items\n";

TEST_F(FiltersCliTest, FiltersPrintsTheListAndExitsByItsErrors) {
    policy.Exec(kSets);
    // Missed categories alone do not make a row an error: 302 lacks two, yet it reads Ok and the
    // status is 0.
    CliRun sound = Run("filters");
    EXPECT_EQ(sound.exitStatus, 0) << sound.err;
    EXPECT_EQ(sound.out,
              std::string(kNormalHeader) +
                  "Ok\t600\tProtocol Filter\ten-US,Protocol filter 600\t0\t0\tMissed [ 0 ] Protocols\n"
                  "Ok\t301\tCategory Filter\ten-US,Category filter 301\t0\t0\tMissed [ 1 ] Categories\n"
                  "Ok\t302\tCategory Filter\ten-US,Category filter 302\t0\t0\tMissed [ 2 ] Categories\n");
    EXPECT_EQ(sound.err, "");
    EXPECT_THAT(sound.log, HasSubstr("Category and Protocol filters analyzed complete\r\n"));

    // Entries of 302 still names two ids, 10 and 41, but only one reference is left, so the
    // balance is 2 - 1 = 1 and the row becomes an error. The missed count stays at 2 because
    // Entries itself did not change.
    policy.Exec("delete from \"References\" where \"Src\" = 302 and \"Dst\" = 10");
    CliRun damaged = Run("--errors-only filters");
    // Status 1 means the analysis ran and found error rows; 2, as for the surplus argument below,
    // means the command was refused.
    EXPECT_EQ(damaged.exitStatus, 1);
    EXPECT_EQ(damaged.out,
              std::string(kNormalHeader) +
                  "Error\t302\tCategory Filter\ten-US,Category filter 302\t1\t0\tMissed [ 2 ] Categories\n");
    EXPECT_EQ(Run("filters extra").exitStatus, 2);
}

TEST_F(FiltersCliTest, SetCategoriesPrintsTheDialogsList) {
    policy.Exec(kSets);
    CliRun run = Run("--expert set-categories 301");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // Category 12 has no pair in set 301, so its disposition column is empty, and only the en-US
    // part of its three names is shown.
    EXPECT_EQ(run.out,
              "Status\tObjectID\tType\tParentID\tDisposition\tName\n"
              "Ok\t10\tCategory\t0\t40\ten-US,Category 10\n"
              "Ok\t11\tCategory\t0\t41\ten-US,Category 11\n"
              "Missed\t12\tCategory\t0\t\ten-US,Adult\n");
    EXPECT_EQ(run.err, "");

    CliRun protocol = Run("set-categories 600");
    EXPECT_EQ(protocol.exitStatus, 2);
    EXPECT_EQ(protocol.out, "");
    EXPECT_EQ(protocol.err, "message: Sorry, currently don't support Protocol Filter analyze.\n");

    // An id that no set has, no id at all, and one id too many.
    for (const char* arguments : {"set-categories 399", "set-categories", "set-categories 301 302"}) {
        SCOPED_TRACE(arguments);
        CliRun bad = Run(arguments);
        EXPECT_EQ(bad.exitStatus, 2);
        EXPECT_EQ(bad.out, "");
    }
}

TEST_F(FiltersCliTest, RestoreCategoriesRestoresAndPrintsTheRerunAnalysis) {
    policy.Exec(kSets);
    // Category 12 is missing from both sets and goes into both, although only 302 is named; 11 is
    // missing from 302 alone.
    CliRun run = Run("restore-categories --set 302 11 12");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err,
              "message: Are you sure to restore these selected items?\n"
              "message: Successfully restored the selected items\n");
    EXPECT_EQ(run.out,
              std::string(kNormalHeader) +
                  "Ok\t600\tProtocol Filter\ten-US,Protocol filter 600\t0\t0\tMissed [ 0 ] Protocols\n"
                  "Ok\t301\tCategory Filter\ten-US,Category filter 301\t0\t0\tMissed [ 0 ] Categories\n"
                  "Ok\t302\tCategory Filter\ten-US,Category filter 302\t0\t0\tMissed [ 0 ] Categories\n");
    EXPECT_EQ(policy.Entries("301"), "10,40,11,41,12,40");
    // Disposition 41 is now used three times in 302, so its stored count has to be 3: six ids in
    // Entries against 1 + 1 + 1 + 3 references gives the balance of 0 printed above.
    EXPECT_EQ(policy.Entries("302"), "10,41,11,41,12,41");
    EXPECT_THAT(policy.Rows("select * from kx.reference_diff()"), ::testing::IsEmpty());
}

TEST_F(FiltersCliTest, RestoreCategoriesGenerateScriptWritesTheScriptOnly) {
    policy.Exec(kSets);
    const auto untouched = policy.RestoredState();
    CliRun run = Run("--script script.sql restore-categories --generate-script --set 301 12");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Each set gets three statements: the pair is appended, category 12 gets a new reference row
    // with count 1, and the disposition's existing row is raised by one, since the set already
    // refers to it.
    EXPECT_EQ(
        run.script,
        "update \"VTX_CategorySets\" set \"Entries\" = \"Entries\" || ',12,40' where \"VersionID\" = (select "
        "\"ID\" from \"View_VTX_CategorySets\" where \"ObjectID\" = 301);\r\n"
        "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (301, 12, 1);\r\n"
        "update \"References\" set \"Count\" = \"Count\" + 1\twhere \"Src\" = 301 and \"Dst\" = 40;\r\n"
        "update \"VTX_CategorySets\" set \"Entries\" = \"Entries\" || ',12,41' where \"VersionID\" = (select "
        "\"ID\" from \"View_VTX_CategorySets\" where \"ObjectID\" = 302);\r\n"
        "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (302, 12, 1);\r\n"
        "update \"References\" set \"Count\" = \"Count\" + 1\twhere \"Src\" = 302 and \"Dst\" = 41;\r\n");
    // The snapshot covers the Entries of every category set and all reference rows, so a write to
    // either would show up here.
    EXPECT_EQ(policy.RestoredState(), untouched);
}

TEST_F(FiltersCliTest, RestoreCategoriesUsageAndFailures) {
    policy.Exec(kSets);
    const auto untouched = policy.RestoredState();
    for (const char* arguments :
         {"restore-categories 12", "restore-categories --set 301", "restore-categories --set 600 12",
          "restore-categories --set 399 12", "restore-categories --set 301 99",
          "restore-categories --set 301 --bogus 12", "--errors-only restore-categories --set 301 12"}) {
        SCOPED_TRACE(arguments);
        CliRun bad = Run(arguments);
        EXPECT_EQ(bad.exitStatus, 2);
        EXPECT_EQ(bad.out, "");
        EXPECT_THAT(bad.err, HasSubstr("kestrane-cli: "));
    }
    EXPECT_EQ(policy.RestoredState(), untouched);

    // A restore that fails stops at its message, and prints the list it
    // leaves: the filter analysis from before the restore.
    const CliRun before = Run("filters");
    // Appending ',12,40' to the Entries of 301 produces ',12,' and breaks the check. The
    // constraint can be added because no stored set contains 12 yet.
    policy.Exec(
        "alter table \"VTX_CategorySets\" add constraint no_12 check (position(',12,' in \"Entries\") = 0)");
    CliRun failed = Run("restore-categories --set 301 12");
    // The very first insertion fails, so nothing was committed and the status is 2, unlike the
    // partly done restore in the next test.
    EXPECT_EQ(failed.exitStatus, 2);
    EXPECT_EQ(failed.out, before.out);
    EXPECT_THAT(
        failed.err,
        HasSubstr("message: Failed while adding Category 12 to CategorySet 301 with Disposition 40\n"
                  "kestrane-cli: server: ERROR:  new row for relation \"VTX_CategorySets\" violates check "
                  "constraint \"no_12\""));
}

// The second category fails on the server (a constraint refuses category 12
// in any set) after the first was put back: the first stays committed, the
// message names what was restored and what failed, and the status is 1
// (ran, not everything succeeded), never 2 once something was committed.
TEST_F(FiltersCliTest, RestoreCategoriesPartlyDoneExitsOneAndSaysWhatWasRestored) {
    policy.Exec(kSets);
    policy.Exec(
        "alter table \"VTX_CategorySets\" add constraint no_12 check (position(',12,' in \"Entries\") = 0)");
    // The order of work decides the result: 11 goes into 302 first, then 12 is tried on 301 and
    // fails, so 12 is never tried on 302.
    CliRun run = Run("restore-categories --set 302 11 12");
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_THAT(run.err,
                HasSubstr("message: Failed while adding Category 12 to CategorySet 301 with Disposition 40\n"
                          "kestrane-cli: server: ERROR:  new row for relation \"VTX_CategorySets\" violates "
                          "check constraint \"no_12\""));
    EXPECT_THAT(run.err,
                ::testing::EndsWith("kestrane-cli: restore-categories partly done: restored Category 11 "
                                    "to CategorySet 302; failed: Category 12 to CategorySet 301, and "
                                    "nothing after it was tried\n"));
    EXPECT_EQ(policy.Entries("301"), "10,40,11,41");
    EXPECT_EQ(policy.Entries("302"), "10,41,11,41");
    EXPECT_THAT(run.log, HasSubstr("Restored Category 11 to CategorySet 302\r\n"));
    // The list is the filter analysis run again after the restore: 302 lacks only 12 now.
    EXPECT_THAT(
        run.out,
        HasSubstr("Ok\t302\tCategory Filter\ten-US,Category filter 302\t0\t0\tMissed [ 1 ] Categories\n"));
}

}  // namespace
}  // namespace kestrane::filters_test
