// kestrane-cli delegated ROLE_ID, end to end: the program against the test
// cluster, its output, exit status and log file.
#include "DelegatedFixture.h"
#include "tests/support/CliRun.h"

namespace kestrane::delegated_test {
namespace {

using testsupport::CliRun;

// Checks the command line program from outside, comparing its output, exit status and log with
// fixed texts. SetUp fills the fresh database with two small roles, and each test hands that
// database's name to the program through Run. The inherited window is not connected here and only
// lends its directory. Status 0 means all shown rows are Ok, 1 that an Error row is shown, 2 that
// the role argument is unusable.
class DelegatedCliTest : public DelegatedTest {
  protected:
    void SetUp() override {
        // Category 82 stays in role 800's scope after its live version ends, giving that role its
        // one Error row. Keyword 84 has no role path, so 801 does not list it, but its reference
        // is the 1 counted for 83.
        policy.Exec(
            "select kx.role(800, 'fr-FR,Vente,en-US,Sales,de-DE,Verkauf'), kx.role(801, 'en-US,Tidy'),"
            "       kx.category(81, 0, null, '{800}'), kx.category(82, 0, null, '{800}'), kx.end_live(82),"
            "       kx.category(83, 0, null, '{801}'), kx.keyword(84, 83);"
            "select kx.ref(84, 83)");
    }

    // Runs the program in a working directory of its own, where it writes Kestrane.log.
    CliRun Run(const std::string& arguments) {
        return testsupport::RunCli(KX_CLI_PATH, policy.Name(), arguments, Dir() / "cli");
    }
};

constexpr const char* kTitles =
    "Status\tObjectID\tTypeID\tTypeName\tValid\tPath\tSrc Refer\tDst Refer\tTheory Num\tFact Num\tBalance\t"
    "AuditName\tMissed\n";

TEST_F(DelegatedCliTest, PrintsTheRoleScopeAndExitsOneForAnObjectThatIsNotLive) {
    // Expert mode is switched on although --expert is not given.
    const CliRun run = Run("delegated 800");
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_EQ(run.out, std::string(kTitles) +
                           "Ok\t81\t54\tCategory\tYes\t{800}\t--\tYes\t0\t0\t0\tCategory 81\t\n"
                           "Error\t82\t54\tCategory\tNo\t{800}\t\t\t\t\t\tCategory 82\t\n");
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.log.find("  Delegated Administrator \"en-US,Sales\" analyzed complete\r\n"),
              std::string::npos)
        << run.log;
}

TEST_F(DelegatedCliTest, ExitsZeroWhenEveryShownRowIsOkAndHonoursErrorsOnly) {
    const CliRun tidy = Run("--expert delegated 801");
    EXPECT_EQ(tidy.exitStatus, 0) << tidy.err;
    EXPECT_EQ(tidy.out,
              std::string(kTitles) + "Ok\t83\t54\tCategory\tYes\t{801}\t--\tYes\t1\t1\t0\tCategory 83\t\n");

    // Row 81 is filtered out but 82 remains, so the status is still 1.
    const CliRun errorsOnly = Run("--errors-only delegated 800");
    EXPECT_EQ(errorsOnly.exitStatus, 1);
    EXPECT_EQ(errorsOnly.out,
              std::string(kTitles) + "Error\t82\t54\tCategory\tNo\t{800}\t\t\t\t\t\tCategory 82\t\n");
}

TEST_F(DelegatedCliTest, RoleNotInTheRoleListIsAUsageError) {
    // 81 is an object, but not a role.
    for (const char* role : {"81", "999", "0800"}) {
        // 0800 equals 800 as a number yet is refused: the ID must match the listed text.
        const CliRun run = Run(std::string("delegated ") + role);
        EXPECT_EQ(run.exitStatus, 2) << role;
        EXPECT_EQ(run.out, "") << role;
        EXPECT_EQ(run.err, std::string("kestrane-cli: role ") + role + " is not in the role list\n");
        EXPECT_EQ(run.log.find("analyzed complete"), std::string::npos);
    }
    // For a missing or extra role the message's wording is left open.
    for (const char* arguments : {"delegated", "delegated 800 801"}) {
        const CliRun run = Run(arguments);
        EXPECT_EQ(run.exitStatus, 2) << arguments;
        EXPECT_EQ(run.out, "") << arguments;
    }
}

}  // namespace
}  // namespace kestrane::delegated_test
