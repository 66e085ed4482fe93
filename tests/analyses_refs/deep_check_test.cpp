// The deep check against the real server: damage whose counts cancel out (one
// referrer's row deleted, another's "Count" raised by one, on one object) is
// "Error" with its reason and its repair when the rows are checked, and "Ok"
// when only the counts are; kestrane-cli check looks that deep by default.
#include "RefsFixture.h"
#include "tests/support/CliRun.h"
#include "tests/support/Readers.h"

namespace kestrane::refs_test {
namespace {

using testsupport::CliRun;

// Top-level category 1000 with keywords 400 and 401, child category 1001
// with keyword 402, protocol 2001 with notifications 500 and 501, and
// category set 300 listing 1000 and 1001 with disposition 40. References as
// the objects imply.
constexpr const char* kObjects = R"sql(
select kx.category(1000), kx.category(1001, 1000), kx.keyword(400, 1000), kx.keyword(401, 1000),
       kx.keyword(402, 1001), kx.protocol(2001), kx.protocol_notification(500, 2001),
       kx.protocol_notification(501, 2001), kx.category_disposition(40), kx.category_set(300, '1000,40,1001,40');
select kx.sync_references();
)sql";

// The balanced pair on category 1000: 400's row gone, 401's counted twice.
constexpr const char* kBalancedCategory = R"sql(
delete from "References" where "Src" = 400 and "Dst" = 1000;
update "References" set "Count" = 2 where "Src" = 401 and "Dst" = 1000;
)sql";

class DeepCheckTest : public RefsTest {
  protected:
    void SetUp() override { ASSERT_TRUE(policy.Exec(kObjects)); }

    CliRun Run(const std::string& arguments) {
        return testsupport::RunCli(KX_CLI_PATH, policy.Name(), arguments, Dir() / "cli");
    }
    // The status of `id`'s row in a printed list (TSV, ObjectID in column 1).
    static std::string StatusOf(const std::string& out, const std::string& id) {
        for (const Row& row : testsupport::ReadTsv(out)) {
            if (row.size() > 1 && row[1] == id) return row[0];
        }
        return "no row";
    }
};

TEST_F(DeepCheckTest, ListsFindBalancedDamageOnlyWhenDeep) {
    // Each damage keeps the sums of every object it touches; the rows do not.
    const struct {
        const char* name;
        const char* damage;
        const char* command;
        const char* id;
        // The deep run's script: the inserts of the missing rows.
        std::string deepScript;
    } cases[] = {
        {"top-level category", kBalancedCategory, "categories-protocols", "1000", Script({{"400", "1000"}})},
        // A child category's own row to its parent is expected too.
        {"child category",
         "delete from \"References\" where \"Src\" = 1001 and \"Dst\" = 1000;"
         "update \"References\" set \"Count\" = 2 where \"Src\" = 402 and \"Dst\" = 1001;",
         "categories-protocols", "1001", Script({{"1001", "1000"}})},
        // Protocols are reported, never repaired.
        {"protocol",
         "delete from \"References\" where \"Src\" = 500; "
         "update \"References\" set \"Count\" = 2 where \"Src\" = 501;",
         "categories-protocols", "2001", ""},
        // A row no referrer explains, paid for by one that is gone.
        {"unexplained row",
         "delete from \"References\" where \"Src\" = 400 and \"Dst\" = 1000;"
         "insert into \"References\" values (402, 1000, 1);",
         "categories-protocols", "1000", Script({{"400", "1000"}})},
        // A set's member row gone and another member's counted twice: the
        // members' balances move, the set's does not. The filter analysis
        // generates no repair.
        {"category set",
         "delete from \"References\" where \"Src\" = 300 and \"Dst\" = 1000;"
         "update \"References\" set \"Count\" = 2 where \"Src\" = 300 and \"Dst\" = 1001;",
         "filters", "300", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(policy.Exec(c.damage));
        const CliRun counts = Run(std::string("--expert --script script.sql ") + c.command);
        EXPECT_EQ(StatusOf(counts.out, c.id), "Ok") << counts.out << counts.err;
        for (const char* source : {"", "--exact "}) {
            SCOPED_TRACE(source);
            const CliRun deep =
                Run(std::string("--expert --deep ") + source + "--script script.sql " + c.command);
            EXPECT_EQ(deep.exitStatus, 1) << deep.err;
            EXPECT_EQ(StatusOf(deep.out, c.id), "Error") << deep.out;
            // The row's cells are the counts' own: only the status differs.
            Row countsRow;
            Row deepRow;
            for (const Row& row : testsupport::ReadTsv(counts.out)) {
                if (row.size() > 1 && row[1] == c.id) countsRow.assign(row.begin() + 1, row.end());
            }
            for (const Row& row : testsupport::ReadTsv(deep.out)) {
                if (row.size() > 1 && row[1] == c.id) deepRow.assign(row.begin() + 1, row.end());
            }
            EXPECT_EQ(deepRow, countsRow);
            if (std::string(c.command) == "categories-protocols") {
                EXPECT_EQ(deep.script, c.deepScript);
            }
        }
        ASSERT_TRUE(policy.Exec("select kx.sync_references()"));
    }
}

TEST_F(DeepCheckTest, ExplainGivesTheReasonAndTheRepair) {
    ASSERT_TRUE(policy.Exec(kBalancedCategory));
    const CliRun counts = Run("explain categories-protocols 1000");
    EXPECT_EQ(counts.exitStatus, 0) << counts.out << counts.err;
    EXPECT_EQ(counts.out.substr(0, counts.out.find('\n')),
              "Category 1000 is named by 4 referrers and \"References\" counts 4 for it.");
    EXPECT_EQ(counts.out.find("Repair:"), std::string::npos) << counts.out;

    for (const char* source : {"", "--exact "}) {
        SCOPED_TRACE(source);
        const CliRun deep = Run(std::string("--deep ") + source + "explain categories-protocols 1000");
        EXPECT_EQ(deep.exitStatus, 1) << deep.out << deep.err;
        EXPECT_EQ(
            deep.out.substr(0, deep.out.find('\n')),
            "Category 1000 is named by 4 referrers and \"References\" counts 4 for it, but its rows are "
            "not the ones its referrers imply: 1 expected row(s) missing, 1 row(s) with a count other "
            "than expected.");
        EXPECT_NE(deep.out.find("  400 -> 1000 := -  missing (ought to be 1)\n"), std::string::npos)
            << deep.out;
        EXPECT_NE(deep.out.find("  401 -> 1000 := 2  expected (ought to be 1)\n"), std::string::npos)
            << deep.out;
        EXPECT_NE(deep.out.find("Repair:\n  " + analyses::InsertStatement("400", "1000") + "\n"),
                  std::string::npos)
            << deep.out;
        EXPECT_NE(deep.out.find("the count of 1 row(s) stays as it is"), std::string::npos) << deep.out;
    }
}

TEST_F(DeepCheckTest, CheckLooksDeepUnlessTold) {
    ASSERT_TRUE(policy.Exec(kBalancedCategory));
    const CliRun deep = Run("check");
    EXPECT_EQ(deep.exitStatus, 1) << deep.out << deep.err;
    EXPECT_NE(deep.out.find("categories-protocols: 3 checked, 1 error (1 new"), std::string::npos)
        << deep.out;
    EXPECT_NE(deep.out.find("categories-protocols\tNew\tError\t1000\t"), std::string::npos) << deep.out;

    const CliRun counts = Run("check --no-deep");
    EXPECT_EQ(counts.exitStatus, 0) << counts.out << counts.err;
    EXPECT_NE(counts.out.find("categories-protocols: 3 checked, 0 errors"), std::string::npos) << counts.out;
    EXPECT_EQ(counts.out.find("\tError\t"), std::string::npos) << counts.out;
}

TEST_F(DeepCheckTest, WindowSwitchRerunsAndExplainsAtItsDepth) {
    ASSERT_TRUE(policy.Exec(kBalancedCategory));
    Connect();
    Command(cmd::kExpertMode);
    Command(cmd::kCategoriesProtocols);
    EXPECT_EQ(RowOf("1000").at(0), "Ok");
    EXPECT_EQ(Dlg().RepairScript(), "");

    // View > Deep Check runs the list again, and stays checked for the session.
    Command(cmd::kDeepCheck);
    EXPECT_TRUE(Dlg().DeepCheck());
    EXPECT_EQ(ErrorIds(), std::vector<std::string>{"1000"});
    EXPECT_EQ(Dlg().RepairScript(), Script({{"400", "1000"}}));
    const std::optional<analyses::Explanation> deep =
        Dlg().GetSession().Explain(analyses::Explained::CategoriesProtocols, "1000");
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->status, "Error");
    EXPECT_EQ(deep->repair, std::vector<std::string>{analyses::InsertStatement("400", "1000")});
    Command(cmd::kFilters);
    EXPECT_TRUE(Dlg().DeepCheck());

    Command(cmd::kDeepCheck);
    Command(cmd::kCategoriesProtocols);
    EXPECT_EQ(RowOf("1000").at(0), "Ok");
    const std::optional<analyses::Explanation> counts =
        Dlg().GetSession().Explain(analyses::Explained::CategoriesProtocols, "1000");
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->status, "Ok");
    EXPECT_TRUE(counts->repair.empty());
}

}  // namespace
}  // namespace kestrane::refs_test
