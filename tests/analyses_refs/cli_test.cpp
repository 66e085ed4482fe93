// kestrane-cli clients and categories-protocols, end to end: the program run
// as a separate process against a test database.
#include "RefsFixture.h"
#include "tests/support/CliRun.h"

namespace kestrane::refs_test {
namespace {

using testsupport::CliRun;

// Adds the program to the fixture. A test damages the database through `policy` in its own
// process, then judges the run only by what the program leaves behind: exit status, both output
// streams, script file and log.
class RefsCliTest : public RefsTest {
  protected:
    // Runs kestrane-cli with `arguments` in a working directory of its own;
    // "--script script.sql" there is read back.
    CliRun Run(const std::string& arguments) {
        return testsupport::RunCli(KX_CLI_PATH, policy.Name(), arguments, Dir() / "cli");
    }
};

// Category 1001 expects two rows: keyword 400's row to it and its own row to parent 1000. Category
// 1000 expects only the one from its child.
constexpr const char* kObjects = R"sql(
select kx.role(10), kx.policy(20), kx.client_rule(30, 20);
select kx.client_directory(100, 10, 30, 'alice'), kx.client_network(200, 10, 30, 'lab');
select kx.category(1000), kx.category(1001, 1000), kx.keyword(400, 1001), kx.protocol(2001);
select kx.sync_references();
)sql";

TEST_F(RefsCliTest, ClientsPrintsTheListWritesTheScriptAndExitsByItsErrors) {
    policy.Exec(kObjects);
    const CliRun sound = Run("--script script.sql clients");
    EXPECT_EQ(sound.exitStatus, 0) << sound.err;
    EXPECT_EQ(sound.out,
              "Status\tObjectID\tType\tName\n"
              "Ok\t200\tNetwork\tlab\n"
              "Ok\t100\tDirectory\talice\n");
    EXPECT_EQ(sound.err, "");
    EXPECT_EQ(sound.script, "");
    EXPECT_NE(sound.log.find("Clients analyzed complete\r\n"), std::string::npos);

    // Removes 100 -> 10 and 30 -> 20. Client 200 keeps its own role row and turns to "Error" only
    // through rule 30.
    policy.Exec("delete from \"References\" where \"Src\" in (100, 30)");
    const CliRun damaged = Run("--errors-only --script script.sql clients");
    EXPECT_EQ(damaged.exitStatus, 1);
    // Both clients share rule 30, whose insert is written once.
    EXPECT_EQ(damaged.out,
              "Status\tObjectID\tType\tName\nError\t200\tNetwork\tlab\nError\t100\tDirectory\talice\n");
    EXPECT_EQ(damaged.script, Script({{"100", "10"}, {"30", "20"}}));

    // A surplus argument gives 2, which keeps a wrong command line apart from 1, the status for
    // errors found.
    EXPECT_EQ(Run("clients extra").exitStatus, 2);
}

TEST_F(RefsCliTest, CategoriesProtocolsRunsInExpertModeWithoutTheOption) {
    policy.Exec(kObjects);
    // 1001 now stores one row where "1 + 1" are expected, so its balance is 2 - 1 = 1. Parent 1000
    // still has its child's row and stays "Ok".
    policy.Exec("delete from \"References\" where \"Src\" = 400");
    const CliRun run = Run("--script script.sql categories-protocols");
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_EQ(run.out,
              "Status\tObjectID\tType\tPath\tName\tTheory Num\tFact Num\tBalance\n"
              "Ok\t2001\tprotocol\t/Protocols/2001\ten-US,Protocol 2001\t0\t0\t0\n"
              "Ok\t1000\tCategory\t/Categories/1000\ten-US,Category 1000\t1\t1\t0\n"
              "Error\t1001\tCategory\t/Categories/1000/1001\ten-US,Category 1001\t1 + 1\t1\t1\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.script, Script({{"400", "1001"}}));
    EXPECT_NE(run.log.find("Category and Protocol analyzed complete\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kestrane::refs_test
