// The script check Repair runs before it sends anything: statements are
// counted and transaction commands found where the server would see them, and
// nowhere else.
#include <gtest/gtest.h>

#include <string>

#include "services/ScriptCheck.h"

namespace kestrane {
namespace {

using namespace std::string_literals;

// One row of the table below: a script and what CheckScript must report for it. The rows are
// brace-initialised by position, so a field added or moved here shifts the meaning of every row.
struct Case {
    const char* name;
    std::string script;
    // Counts only statements with content: " ; ;\r\n;" gives 0. Statements after a transaction
    // command still count, so "select 1; commit; begin" gives 3.
    int statements;
    // Expected in upper case with single spaces, however the script spells it: "Rollback Prepared
    // 'x'" gives "ROLLBACK PREPARED". A rollback to a savepoint is reported as plain "ROLLBACK".
    std::string command;  // the transaction command found, "" for none
    // Counted from 1, so 0 is free to mean that no command was found. Rows with an empty command
    // leave it out and get this default.
    int commandStatement = 0;
};

TEST(ScriptCheck, CountsStatementsAndFindsTransactionCommandsOnlyAsStatements) {
    // Backslashes are doubled for C++, so \\' reaches the checker as a backslash and a quote. The
    // E string continuation row shows why that matters: the second piece inherits the escapes,
    // '\'' is a complete string holding one quote, and commit stands as statement 2. Read as a
    // plain string, the piece would run on to the last quote and hide the commit.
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
        // Where the server's lexer differs from a loose reading of the text.
        {"a line comment ends at a lone CR",
         "insert into t values (1); -- x\rCOMMIT; insert into t values (1)", 3, "COMMIT", 2},
        {"a line comment ends at the CR of CR LF", "select 1; -- x\r\nend", 2, "END", 2},
        {"a routine named begin has no body",
         "create function begin() returns int language sql as 'select 1'; "
         "commit; insert into t values (1)",
         3, "COMMIT", 2},
        {"a function's BEGIN in parentheses opens no body",
         "create function f(begin int) returns int language sql as 'select 1'; commit", 2, "COMMIT", 2},
        {"a hidden trailing BEGIN",
         "insert into t values (1); -- a\rcommit; insert into t values (2); -- b\rbegin", 4, "COMMIT", 2},
        {"an E string goes on with escapes in a continuation on the next line",
         "select E'x'\n'\\'';commit;--'", 2, "COMMIT", 2},
        {"a plain string goes on in a continuation after a comment", "select 'x' -- c\n 'y;commit'", 1, ""},
        {"no continuation without a line break", "select 'x' 'y'; commit", 2, "COMMIT", 2},
        {"an escaped quote in a continuation hides what follows", "select E'x'\n'\\'; commit; select 1", 1,
         ""},
        {"bit and hex strings", "select B'01', x'1F'; commit", 2, "COMMIT", 2},
        {"U& strings double their quotes and take no backslash", "select U&'a\\''; commit'", 1, ""},
        {"a U& quoted name", "select 1 as U&\"x;\"\"commit\"; select 2", 2, ""},
        {"a dollar inside a name starts no quote", "select 1 as a$b$; commit; select $b$ x $b$", 3, "COMMIT",
         2},
        {"a tag starts with no digit", "select $1$; commit", 2, "COMMIT", 2},
        {"a tag closes only exactly", "select $a$ $b$; commit; $ab$ $a$", 1, ""},
        {"nested block comments", "/* a /* b */ commit; */ select 1", 1, ""},
        {"a body whose statements end in END and CASE labels",
         "create function f() returns int language sql begin atomic select 1 end; select 1 case; "
         "select case when true then 1 end end; end; commit",
         2, "COMMIT", 2},
        {"a body ends at END where a statement would start",
         "create procedure p() language sql begin atomic select 1 as end; commit; end; rollback", 2,
         "ROLLBACK", 2},
        {"a body holding a routine with a body of its own",
         "create function f() returns int language sql begin atomic "
         "create function g() returns int language sql begin atomic select 1; end; select 2; end; end",
         2, "END", 2},
        {"a column named begin followed by atomic opens no body outside a routine",
         "select begin atomic from t; commit", 2, "COMMIT", 2},
    };
    for (const Case& c : cases) {
        // The label appears in the failure messages of this pass only. The checks below are
        // EXPECTs, so a wrong row does not keep the later rows from running.
        SCOPED_TRACE(c.name);
        // The escape setting is left at its default. No plain quoted string in the table holds a
        // backslash; the test of that setting passes it explicitly.
        const ScriptCheck check = CheckScript(c.script);
        EXPECT_EQ(check.statements, c.statements);
        // Only the first command is reported: for "select 1; commit; begin" that is COMMIT at
        // statement 2, and the later BEGIN shows up in the count alone.
        EXPECT_EQ(check.transactionCommand, c.command);
        EXPECT_EQ(check.transactionStatement, c.commandStatement);
        // npos means that no NUL was found. None of these literals holds one.
        EXPECT_EQ(check.nulOffset, std::string_view::npos);
    }
}

TEST(ScriptCheck, NamesTheLineOfTheTransactionCommand) {
    const struct {
        const char* name;
        std::string script;
        int line;
    } cases[] = {
        {"first line", "commit", 1},
        {"after CR LF", "select 1;\r\n\r\nrollback", 3},
        {"after a lone CR", "select 1; -- x\rcommit", 2},
        {"after LF in a string", "select 'a\nb';\nbegin", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckScript(c.script).transactionLine, c.line);
    }
    // The refusal text must carry both numbers from the check. Only this fragment is compared, so
    // the wording around it may change freely.
    EXPECT_NE(ScriptRefusalText(CheckScript("select 1;\r\ncommit"), "Repair").find("(statement 2, line 2)"),
              std::string::npos);
}

// The second argument says whether a backslash escapes inside plain quoted strings, which
// PostgreSQL decides by standard_conforming_strings. It must match the session that will run the
// script, because the same text holds a COMMIT under one setting and none under the other.
TEST(ScriptCheck, ABackslashEscapesInPlainStringsOnlyWhenTheServerSaysSo) {
    // The server would read: select 'a\'; commit; select '. Without escapes the last quote opens a
    // string that never closes, and the COMMIT before it must be reported all the same.
    const std::string script = "select 'a\\'; commit; select '";
    // Standard strings: the backslash is a character, the string ends after
    // it, and COMMIT stands as a statement.
    EXPECT_EQ(CheckScript(script, false).transactionCommand, "COMMIT");
    // Backslash escapes: the quote is escaped and everything after is string.
    const ScriptCheck escaped = CheckScript(script, true);
    EXPECT_EQ(escaped.transactionCommand, "");
    // The last quote now closes the string opened before the a, so both semicolons lie inside it
    // and one select is left.
    EXPECT_EQ(escaped.statements, 1);
}

// The offset is a byte index from 0, while the refusal message Repair shows counts bytes from 1.
// The s suffix is needed: a std::string built from a plain literal would stop at the NUL and the
// checker would never see it.
TEST(ScriptCheck, FindsTheFirstNulByteAnywhere) {
    // The first insert with its semicolon fills bytes 0 to 24, which puts the NUL at 25.
    EXPECT_EQ(CheckScript("insert into t values (1);\0insert into t values (2);"s).nulOffset, 25u);
    // Comments and strings hide transaction commands but not a NUL: here it is found in a line
    // comment, and in the next line between quotes.
    EXPECT_EQ(CheckScript("-- \0"s).nulOffset, 3u);
    EXPECT_EQ(CheckScript("select '\0'"s).nulOffset, 8u);
}

}  // namespace
}  // namespace kestrane
