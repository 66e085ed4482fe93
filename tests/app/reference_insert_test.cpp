// The IDs that go into the statements which write references: a generated
// insert and a statement of the filter restore take an end only when it names
// an object, and 0 names none however it is written.
#include <gtest/gtest.h>

#include <string>

#include "db/Sql.h"
#include "services/RepairScript.h"

namespace kestrane {
namespace {

// Spellings of an end that names no object, and ones that are no decimal ID.
constexpr const char* kNoObject[] = {"0", "00", "-0", "-000", "+0", " 0", "0 ", "", "-", "12 or 1=1"};

TEST(ReferenceInsert, TakesOnlyEndsThatNameAnObject) {
    EXPECT_EQ(RepairScript::ReferenceInsert("12", "40"),
              "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (12, 40, 1); \r\n");
    // A decimal ID is taken as it is written; the server reads "007" as 7.
    EXPECT_EQ(RepairScript::ReferenceInsert("007", "-5"),
              "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (007, -5, 1); \r\n");
    for (const char* end : kNoObject) {
        SCOPED_TRACE(std::string("end '") + end + "'");
        EXPECT_EQ(RepairScript::ReferenceInsert(end, "40"), "");
        EXPECT_EQ(RepairScript::ReferenceInsert("12", end), "");
        EXPECT_EQ(RepairScript::ReferenceInsert(end, end), "");
    }
}

TEST(ReferenceInsert, TheScriptAppendsNothingForAnEndThatNamesNoObject) {
    RepairScript script;
    for (const char* end : kNoObject) {
        EXPECT_FALSE(script.AppendInsert(end, "40")) << end;
        EXPECT_FALSE(script.AppendInsert("12", end)) << end;
    }
    EXPECT_TRUE(script.Empty());
    EXPECT_TRUE(script.AppendInsert("12", "40"));
    EXPECT_EQ(script.Text(), RepairScript::ReferenceInsert("12", "40"));
}

// A statement that writes about an object refuses an ID of 0 and is never
// sent; a value that is a number rather than an object (a timeout, a count)
// may be 0.
TEST(ReferenceInsert, AWritingStatementRefusesAnObjectIdOfZero) {
    for (const char* id : kNoObject) {
        SCOPED_TRACE(std::string("ID '") + id + "'");
        db::Sql statement("insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (");
        statement.ObjectId("301").Add(", ").ObjectId(id).Add(", 1);");
        EXPECT_FALSE(statement.Valid());
        EXPECT_EQ(statement.RejectedValue(), id);
        EXPECT_STREQ(statement.RejectedKind(), "a decimal object ID other than 0");
    }
    db::Sql statement("update \"References\" set \"Count\" = \"Count\" + 1 where \"Src\" = ");
    statement.ObjectId("301").Add(" and \"Dst\" = ").ObjectId("-40");
    EXPECT_TRUE(statement.Valid());
    EXPECT_EQ(statement.Text(),
              "update \"References\" set \"Count\" = \"Count\" + 1 where \"Src\" = 301 and "
              "\"Dst\" = -40");

    db::Sql timeout("set local lock_timeout = ");
    timeout.Id("0");
    EXPECT_TRUE(timeout.Valid());
    EXPECT_EQ(timeout.Text(), "set local lock_timeout = 0");
}

}  // namespace
}  // namespace kestrane
