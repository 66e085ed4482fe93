// kestrane-cli object ID and internal-errors, end to end: the program run as a
// separate process against a test database.
#include "ObjectIdFixture.h"
#include "tests/support/CliRun.h"

namespace kestrane::objectid_test {
namespace {

using testsupport::CliRun;

// The tests fill the policy database through SQL and don't call Connect, because the separate
// process is given the database by name.
class ObjectIdCliTest : public ObjectIdTest {
  protected:
    // Runs kestrane-cli with `arguments` (already quoted for the shell) in a
    // working directory of its own.
    CliRun Run(const std::string& arguments) {
        return testsupport::RunCli(KX_CLI_PATH, policy.Name(), arguments, Dir() / "cli");
    }
};

// Printed even when there are no rows, so an empty result is compared with this line alone. An
// empty cell shows as two tabs in a row.
constexpr const char* kHeader = "Status\tTable\tColumn\tTypeID\tValue\tComment\n";

TEST_F(ObjectIdCliTest, ObjectPrintsTheListTopToBottomAndExitsByItsErrors) {
    // Category 12 is live and in use, while 14 has ended, so the same command gives an Ok row for
    // one and an Error row for the other.
    policy.Exec(
        "select kx.category(12), kx.category(112, 12), kx.category(14), kx.end_live(14), kx.ref(112, 12)");

    CliRun live = Run("object 12");
    EXPECT_EQ(live.exitStatus, 0) << live.err;
    // The whole text is compared, which also fixes the order: the rows of use, with an empty
    // status, come before the object's own row.
    EXPECT_EQ(live.out, std::string(kHeader) +
                            "\tView_VTX_Categories\tParentID\t\t12\t\n"
                            "\tView_References\tDst\t\t112\t\n"
                            "Ok\tVersionedObjects\tID\t54\tCategory 12\t12, path = {}\n");
    EXPECT_EQ(live.err, "");
    EXPECT_NE(live.log.find("ObjectID: 12 analyzed complete\r\n"), std::string::npos);

    // An Error row in the list turns the exit status from 0 to 1.
    CliRun dead = Run("--errors-only object 14");
    EXPECT_EQ(dead.exitStatus, 1) << dead.err;
    EXPECT_EQ(dead.out,
              std::string(kHeader) + "Error\tVersionedObjects\tID\t54\tCategory 14\t14, path = {}\n");
}

TEST_F(ObjectIdCliTest, ObjectStopsAtItsMessageWithExitStatus2) {
    policy.Exec("select kx.category(12)");
    // 999 is a valid ID that isn't in the database; the other two are not decimal and get a
    // different message. The inner quotes keep "12 or 1=1" a single argument.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"object 999", "message: Can Not find the ID, re-input again!\n"},
        {"object abc", "message: Database exception!\n"},
        {"object '12 or 1=1'", "message: Database exception!\n"},
    };
    for (const auto& [arguments, err] : cases) {
        SCOPED_TRACE(arguments);
        CliRun run = Run(arguments);
        EXPECT_EQ(run.exitStatus, 2);
        // The list the command leaves: its titles and no rows.
        EXPECT_EQ(run.out, kHeader);
        EXPECT_EQ(run.err, err);
    }
    // A wrong number of arguments also exits with 2: object takes exactly one ID, internal-errors
    // none.
    EXPECT_EQ(Run("object").exitStatus, 2);
    EXPECT_EQ(Run("object 12 13").exitStatus, 2);
    EXPECT_EQ(Run("internal-errors 12").exitStatus, 2);
}

TEST_F(ObjectIdCliTest, InternalErrorsPrintsTheFindings) {
    // Category 21 stays live while its parent 9004 has ended, which is the one finding expected.
    policy.Exec("select kx.category(12), kx.category(21, 9004), kx.object(9004, 54), kx.end_live(9004)");

    CliRun run = Run("--script script.sql internal-errors");
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_EQ(run.out,
              std::string(kHeader) + "Error\tView_VTX_Categories\tParentID\t54\tObject 9004\t9004\n");
    EXPECT_NE(run.log.find("Internal Error analyzed complete\r\n"), std::string::npos);

    // With 21 ended too, the finding goes away although 9004 is still ended: only a live
    // category's parent counts.
    policy.Exec("select kx.end_live(21)");
    CliRun clean = Run("internal-errors");
    EXPECT_EQ(clean.exitStatus, 0) << clean.err;
    EXPECT_EQ(clean.out, kHeader);
}

}  // namespace
}  // namespace kestrane::objectid_test
