// The script check Repair runs before it sends anything: statements are
// counted and transaction commands found where the server would see them, and
// nowhere else.
#include <gtest/gtest.h>

#include <string>

#include "services/ScriptCheck.h"

namespace kestrane {
namespace {

using namespace std::string_literals;

struct Case {
    const char* name;
    std::string script;
    int statements;
    std::string command;  // the transaction command found, "" for none
    int commandStatement = 0;
};

TEST(ScriptCheck, CountsStatementsAndFindsTransactionCommandsOnlyAsStatements) {
    const Case cases[] = {
        // Nothing to run.
        {"empty", "", 0, ""},
        {"blanks and line breaks", " \r\n\t\r\n", 0, ""},
        {"comments only", "-- fix later\r\n/* nothing /* nested */ yet */\r\n", 0, ""},
        {"semicolons only", " ; ;\r\n;", 0, ""},
        // Statements, split where the server splits them.
        {"one without a semicolon", "insert into t values (1)", 1, ""},
        {"two with CR LF", "insert into t values (1); \r\ninsert into t values (2); ", 2, ""},
        {"semicolon in a string", "select 'a;b'; select 1", 2, ""},
        {"semicolon in parentheses (a rule's actions)",
         "create rule r as on insert to t do also (insert into u values (1); insert into u values (2)); "
         "select 1",
         2, ""},
        {"routine body with BEGIN ATOMIC and CASE",
         "create or replace function f(x int) returns int language sql begin atomic "
         "select case when x > 0 then 1 else 0 end; select 2; end; select f(1)",
         2, ""},
        // Transaction commands as statements of their own.
        {"BEGIN first", "BEGIN; insert into t values (1); COMMIT; insert into t values (1)", 4, "BEGIN", 1},
        {"an open BEGIN", "begin; insert into t values (1)", 2, "BEGIN", 1},
        {"ROLLBACK last", "insert into t values (1); ROLLBACK;", 2, "ROLLBACK", 2},
        {"COMMIT after a comment", "insert into t values (1);\r\n-- done\r\n  commit", 2, "COMMIT", 2},
        {"END", "insert into t values (1); end", 2, "END", 2},
        {"ABORT", "abort", 1, "ABORT", 1},
        {"START TRANSACTION", "start transaction isolation level serializable; select 1", 2,
         "START TRANSACTION", 1},
        {"SAVEPOINT", "select 1; savepoint a; select 2", 3, "SAVEPOINT", 2},
        {"RELEASE", "select 1; release savepoint a", 2, "RELEASE", 2},
        {"ROLLBACK TO SAVEPOINT", "select 1; rollback to savepoint a", 2, "ROLLBACK", 2},
        {"PREPARE TRANSACTION", "insert into t values (1); prepare transaction 'x'", 2, "PREPARE TRANSACTION",
         2},
        {"COMMIT PREPARED", "commit prepared 'x'", 1, "COMMIT PREPARED", 1},
        {"ROLLBACK PREPARED", "Rollback Prepared 'x'", 1, "ROLLBACK PREPARED", 1},
        {"the first of several", "select 1; commit; begin", 3, "COMMIT", 2},
        {"behind a block comment", "/* now */ COMMIT", 1, "COMMIT", 1},
        // The same words where the server does not read them as commands.
        {"in a string", "select 'COMMIT'; select 'x; ROLLBACK'", 2, ""},
        {"in a string with a doubled quote", "select 'it''s; commit'", 1, ""},
        {"in an escape string", "select E'a\\'; commit; --'", 1, ""},
        {"in a quoted name", "select 1 as \"commit\"; select 1 as \"x\"\"; begin\"", 2, ""},
        {"in a line comment", "insert into t values (1); -- commit\r\n", 1, ""},
        {"in a block comment", "insert into t values (1) /* ; rollback; */", 1, ""},
        {"in a dollar quote", "do $$ begin insert into t values (1); commit; end $$", 1, ""},
        {"in a tagged dollar quote", "do $body$ begin perform 1; end; $x$ commit $x$ $body$; select 1", 2,
         ""},
        {"a parameter is no dollar quote", "prepare p as select $1; execute p(1)", 2, ""},
        {"a prepared statement", "prepare q as select 1", 1, ""},
        {"a name that starts with a command", "select 1 as beginning; select endpoint from t", 2, ""},
        {"a later word", "select 1 begin; create table commit_log (x int)", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptCheck check = CheckScript(c.script);
        EXPECT_EQ(check.statements, c.statements);
        EXPECT_EQ(check.transactionCommand, c.command);
        EXPECT_EQ(check.transactionStatement, c.commandStatement);
        EXPECT_EQ(check.nulOffset, std::string_view::npos);
    }
}

TEST(ScriptCheck, ABackslashEscapesInPlainStringsOnlyWhenTheServerSaysSo) {
    const std::string script = "select 'a\\'; commit; select '";
    // Standard strings: the backslash is a character, the string ends after
    // it, and COMMIT stands as a statement.
    EXPECT_EQ(CheckScript(script, false).transactionCommand, "COMMIT");
    // Backslash escapes: the quote is escaped and everything after is string.
    const ScriptCheck escaped = CheckScript(script, true);
    EXPECT_EQ(escaped.transactionCommand, "");
    EXPECT_EQ(escaped.statements, 1);
}

TEST(ScriptCheck, FindsTheFirstNulByteAnywhere) {
    EXPECT_EQ(CheckScript("insert into t values (1);\0insert into t values (2);"s).nulOffset, 25u);
    EXPECT_EQ(CheckScript("-- \0"s).nulOffset, 3u);
    EXPECT_EQ(CheckScript("select '\0'"s).nulOffset, 8u);
}

}  // namespace
}  // namespace kestrane
