// The script check against the server's own reading. Each script, written by
// hand or generated from the pieces a lexer can misread (comments ending at
// CR, continued strings, escapes, dollar quotes, routine bodies, END and CASE
// as names), is run as Repair runs it: BEGIN, then the script as one request.
// Whenever the check finds no transaction command, no statement may be
// answered with one and nothing may stay committed; whenever every statement
// ran, the server answered as many statements as the check counted, and the
// command the check names is the one the server answered.
//
// KESTRANE_SCRIPT_SERVER_SCRIPTS sets how many scripts are generated per
// string setting (default 1500).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/Sql.h"
#include "services/ScriptCheck.h"
#include "tests/support/PolicyWindow.h"
#include "tests/support/TestDb.h"
#include "util/ControlText.h"

namespace kestrane {
namespace {

// The command tag the server answers to a transaction command the check names.
std::string TagOf(const std::string& command) {
    // The server answers END with the tag COMMIT and ABORT with ROLLBACK, so a script's `abort` is
    // compared as ROLLBACK. Other commands pass through unchanged and must match the server's tag
    // letter for letter.
    if (command == "END") return "COMMIT";
    if (command == "ABORT") return "ROLLBACK";
    return command;
}

bool IsTransactionTag(const std::string& tag) {
    for (const char* known : {"BEGIN", "START TRANSACTION", "COMMIT", "ROLLBACK", "PREPARE TRANSACTION",
                              "COMMIT PREPARED", "ROLLBACK PREPARED", "SAVEPOINT", "RELEASE"}) {
        if (tag == known) return true;
    }
    return false;
}

// The script on one line, its line breaks shown as escapes.
std::string Printable(const std::string& script) { return util::EscapeControls(script); }

class ScriptServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_db.Exec("create table kx_marks (n integer)"));
        m_connection = testsupport::OpenConnection(m_db.Name());
        ASSERT_TRUE(m_connection.Ok()) << m_connection.ErrorMessage();
        // The server's warnings about backslashes and nested BEGINs are expected here.
        ASSERT_TRUE(m_connection.Query(db::Sql("set client_min_messages = error")).CommandOk());
    }

    // With standard_conforming_strings off a backslash escapes inside plain '...' strings, so `on`
    // here is the reverse of the setting. The last assertion matters because Agrees hands the
    // connection's reading to the check: a stale value would make check and server lex by
    // different rules.
    void SetBackslashEscapes(bool on) {
        ASSERT_TRUE(m_connection
                        .Query(on ? db::Sql("set standard_conforming_strings = off")
                                  : db::Sql("set standard_conforming_strings = on"))
                        .CommandOk());
        ASSERT_EQ(m_connection.BackslashEscapesInStrings(), on);
    }

    // Checks `script`, runs it as Repair would, and compares. Returns false
    // on a disagreement (the failure is reported).
    bool Agrees(const std::string& script) {
        // The same text splits differently under the two settings: in 'a\'; commit; select ' the
        // commit is live when backslashes are plain characters and part of the string when they
        // escape.
        const ScriptCheck check = CheckScript(script, m_connection.BackslashEscapesInStrings());
        if (!m_connection.Query(db::Sql("BEGIN")).CommandOk()) {
            ADD_FAILURE() << "BEGIN failed";
            return false;
        }
        std::vector<std::string> tags;
        const db::Result result = m_connection.ExecuteScript(script, &tags);
        const bool ranAll = result.CommandOk() || result.TuplesOk();
        // A statement that failed leaves the block open but failed, which still is the transaction
        // begun above. Being in a transaction is not proof enough, since `commit; begin` ends in
        // one too; the tags and the row count below catch that.
        const bool stillOurs = m_connection.Transaction() == db::TransactionState::InTransaction ||
                               m_connection.Transaction() == db::TransactionState::InFailedTransaction;
        // Rolled back before the count, so what remains in kx_marks was committed by the script
        // itself. It also frees the connection for the next script's BEGIN.
        if (m_connection.InTransaction()) (void)m_connection.Query(db::Sql("ROLLBACK"));
        const std::string committed = m_db.Value("select count(*) from kx_marks");
        // Rows left over would be blamed on the next script.
        if (committed != "0") (void)m_db.Exec("delete from kx_marks");
        ++m_scripts;

        bool agrees = true;
        if (check.transactionCommand.empty()) {
            for (std::size_t i = 0; i < tags.size(); ++i) {
                if (IsTransactionTag(tags[i])) {
                    ADD_FAILURE() << "the check passed a script whose statement " << i + 1
                                  << " the server answered " << tags[i] << ": " << Printable(script);
                    agrees = false;
                }
            }
            if (!stillOurs || committed != "0") {
                ADD_FAILURE() << "the check passed a script that ended its transaction (" << committed
                              << " row(s) committed): " << Printable(script);
                agrees = false;
            }
        } else {
            ++m_refused;
        }
        // The two counts are comparable only when nothing failed. For an insert followed by
        // `commit` the server answers INSERT 0 1 and COMMIT, so the check must have counted 2.
        if (ranAll) {
            ++m_ranAll;
            if (static_cast<int>(tags.size()) != check.statements) {
                ADD_FAILURE() << "the server ran " << tags.size() << " statement(s), the check counted "
                              << check.statements << ": " << Printable(script);
                agrees = false;
            }
            // transactionStatement counts from 1. In `select 1; rollback; ...` it is 2 and tags[1]
            // must be ROLLBACK. The size is tested first so that a number past the last tag is
            // reported instead of read out of bounds.
            if (!check.transactionCommand.empty() &&
                (check.transactionStatement > static_cast<int>(tags.size()) ||
                 tags[static_cast<std::size_t>(check.transactionStatement) - 1] !=
                     TagOf(check.transactionCommand))) {
                ADD_FAILURE() << "the check named " << check.transactionCommand << " at statement "
                              << check.transactionStatement
                              << ", the server answered otherwise: " << Printable(script);
                agrees = false;
            }
        }
        return agrees;
    }

    testsupport::TestDb m_db;
    db::Connection m_connection;
    int m_scripts = 0;
    int m_refused = 0;
    int m_ranAll = 0;
};

TEST_F(ScriptServerTest, WrittenScriptsAreRefusedOrRunAsOneTransaction) {
    const std::string a = "insert into kx_marks values (1);";
    // In the first script the carriage return ends the comment, so COMMIT is live: the check must
    // count 3 statements and name COMMIT at statement 2. Reading the comment on to a line feed
    // would give 1 statement and no command. The two E'x' scripts form a pair, since the continued
    // part still takes escapes: in the first, \' is a character, the next quote closes the string
    // and commit is live; in the second the string swallows the commit.
    const std::string scripts[] = {
        a + " -- x\rCOMMIT; " + a,
        a + " -- x\r\nend",
        "create or replace function begin() returns int language sql as 'select 1'; commit; " + a,
        "create or replace function kx_f(begin int) returns int language sql as 'select 1'; commit",
        a + " -- a\rcommit; " + a + " -- b\rbegin",
        "select E'x'\n'\\'';commit;--'",
        "select E'x'\n'\\'; commit; select 1'",
        "select 'x' -- c\n 'y;commit'",
        "select 'x' 'y'; commit",
        "select B'01', x'1F'; commit",
        "select U&'a\\''; commit'",
        "select 1 as U&\"x;\"\"commit\"; select 2",
        "select 1 as a$b$; commit; select $b$ x $b$",
        "select $a$ $b$; commit; $ab$ $a$",
        "/* a /* b */ commit; */ select 1",
        "create or replace function kx_f() returns int language sql begin atomic select 1 end; select 1 "
        "case; "
        "select case when true then 1 end end; end; commit",
        "create or replace procedure kx_p() language sql begin atomic select 1 as end; commit; end; rollback",
        "create or replace procedure kx_p() language sql begin atomic " + a + " select begin atomic; end; " +
            a,
        "create or replace function kx_f() returns int language sql begin atomic select 1 end; end; commit; "
        "select 1 end",
        "select begin atomic from (select 1 as begin) t; commit",
        "do $$ begin perform 1; end $$; " + a,
        "select 1; rollback; " + a,
    };
    for (const std::string& script : scripts) {
        SCOPED_TRACE(Printable(script));
        (void)Agrees(script);
    }
    // Backslashes now escape in plain strings. The first script is one string and one statement;
    // in the second the doubled backslash is a character, the quote closes, and the commit is
    // statement 2 of 3.
    SetBackslashEscapes(true);
    for (const std::string& script :
         {std::string("select 'a\\'; commit; select '"), std::string("select 'a\\\\'; commit; select 'b'"),
          std::string("select 'x'\n'\\'';commit;--'")}) {
        SCOPED_TRACE(Printable(script));
        (void)Agrees(script);
    }
}

// Scripts made at random of pieces that matter to a lexer. Most are valid
// SQL, so the server runs them; the rest must at least not hide a command.
class ScriptGenerator {
  public:
    explicit ScriptGenerator(unsigned seed) : m_random(seed) {}

    std::string Script() {
        std::string script;
        const int statements = Pick(1, 5);
        for (int i = 0; i < statements; ++i) {
            script += Gap();
            script += Statement();
            script += Gap();
            // A semicolon stands between any two statements, but the last one has it only half the
            // time. The count must come out the same either way.
            if (i + 1 < statements || Chance(50)) script += ";";
        }
        return script;
    }

  private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool Chance(int percent) { return Pick(1, 100) <= percent; }
    template <std::size_t N>
    const char* OneOf(const char* const (&choices)[N]) {
        return choices[static_cast<std::size_t>(Pick(0, static_cast<int>(N) - 1))];
    }

    // What strings, names and comments hold: the characters and words a
    // lexer must not misread.
    std::string Noise() {
        static const char* const kBits[] = {";",    " commit", " begin",  " end", "'",  "''", "\\",   "\\'",
                                            "\"",   "$$",      "$a$",     "--",   "/*", "*/", "\r",   "\n",
                                            "\r\n", "x",       " atomic", "E'",   "(",  ")",  " case"};
        std::string noise;
        for (int i = Pick(0, 6); i > 0; --i) noise += OneOf(kBits);
        return noise;
    }

    // Doubling the quote keeps the noise from closing the literal: a'b becomes a''b. Backslashes
    // are left alone, so when they escape, noise ending in one takes the closing quote into the
    // string and the literal runs on.
    static std::string Doubled(const std::string& text, char quote) {
        std::string doubled;
        for (const char c : text) {
            doubled += c;
            if (c == quote) doubled += c;
        }
        return doubled;
    }

    // Escapes the backslash as well as the quote, so \' becomes \\\' and an E string closes where
    // intended under either string setting.
    static std::string Escaped(const std::string& text) {
        std::string escaped;
        for (const char c : text) {
            if (c == '\\' || c == '\'') escaped += '\\';
            escaped += c;
        }
        return escaped;
    }

    // Blanks and comments between tokens; a comment may hold a CR or "*/",
    // which the server reads as its end.
    std::string Gap() {
        switch (Pick(0, 6)) {
            case 0:
                return "";
            case 1:
                return " ";
            case 2:
                return "\r\n";
            case 3:
                // Noise holding a carriage return ends this comment early and puts the rest in
                // live text: with x, a carriage return and commit, the commit is real.
                return " -- " + Noise() + "\n";
            case 4:
                return " /* " + Noise() + " */ ";
            case 5:
                return "\n-- " + Noise() + "\r";
            default:
                return "\n";
        }
    }

    std::string Literal() {
        switch (Pick(0, 8)) {
            case 0:
                return "'" + Doubled(Noise(), '\'') + "'";
            case 1:
                return "E'" + Escaped(Noise()) + "'";
            case 2: {
                const std::string tag = std::string("$") + OneOf({"", "a", "b_1"}) + "$";
                return tag + Noise() + tag;
            }
            case 3:
                return OneOf({"B'01'", "X'1f'", "N'n'", "1e0"});
            case 4:
                return "U&'" + Doubled(Noise(), '\'') + "'";
            case 5:
                // The gap between the two strings holds a line break, so the server reads them as
                // one constant. In the E form below, the second part takes escapes without an E of
                // its own.
                return "'" + Doubled(Noise(), '\'') + "'" + OneOf({"\n", " -- c\r", "\r\n  "}) + "'" +
                       Doubled(Noise(), '\'') + "'";
            case 6:
                return "E'" + Escaped(Noise()) + "'" + OneOf({"\n", " -- c\n", "\r"}) + "'" +
                       Escaped(Noise()) + "'";
            case 7:
                return "'" + Noise();  // perhaps left open
            default:
                return "$" + std::to_string(Pick(1, 2));
        }
    }

    // Makes statements for a begin atomic body, where end, case and begin also occur as column
    // names and must neither close the body nor open a CASE. A commit here belongs to the routine,
    // not to the script. The plain select at the end gives the function its integer result.
    std::string Body() {
        std::string body;
        for (int i = Pick(0, 3); i > 0; --i) {
            body += Gap();
            body +=
                OneOf({"select 1 end", "select 1 case", "select case when true then 1 end end",
                       "select 1 as end", "insert into kx_marks values (1)", "commit", "select 1 as begin"});
            body += ";";
        }
        if (Chance(20)) body += " select " + Literal() + ";";
        return body + Gap() + " select 1;" + Gap();
    }

    std::string Statement() {
        switch (Pick(0, 10)) {
            case 0:
            case 1:
                return "insert into kx_marks values (1)";
            case 2:
                return "select " + Literal() + Gap();
            case 3:
                return std::string("select 1 ") +
                       OneOf({"end", "case", "begin", "atomic", "as end", "as begin"});
            case 4:
                return "select " + Literal() + " as \"n" + Doubled(Noise(), '"') + "\"";
            case 5:
                // No blank follows atomic. If the body starts with an empty gap and one of its
                // pieces, the words join, as in atomicselect, which is no routine body and a
                // syntax error to the server.
                return "create or replace function kx_f() returns int language sql begin atomic" + Body() +
                       "end";
            case 6:
                return "create or replace procedure kx_p() language sql begin atomic" + Body() + "end";
            case 7:
                // Drawn with 1 chance in 11, so of scripts with three statements about a quarter,
                // 1 - (10/11)^3, hold at least one of these.
                return OneOf(
                    {"commit", "end", "rollback", "abort", "begin", "savepoint s", "start transaction"});
            case 8:
                return "do " + std::string("$$ begin perform 1; end $$");
            case 9:
                return "create or replace function begin() returns int language sql as 'select 1'";
            default:
                return "select 1 from kx_marks where n = " + std::to_string(Pick(0, 9));
        }
    }

    std::mt19937 m_random;
};

TEST_F(ScriptServerTest, GeneratedScriptsAreRefusedOrRunAsOneTransaction) {
    int count = 1500;
    // Text that is no number gives 0. Then no script runs and the checks below fail, since 0 is
    // not greater than 0 / 10.
    if (const char* set = std::getenv("KESTRANE_SCRIPT_SERVER_SCRIPTS")) count = std::atoi(set);
    int disagreements = 0;
    for (const bool escapes : {false, true}) {
        SetBackslashEscapes(escapes);
        ScriptGenerator generator(escapes ? 20261218u : 1218u);
        // The limit of ten disagreements is shared by both settings, so a check that is badly off
        // does not flood the output; once it is reached, the second setting runs nothing.
        for (int i = 0; i < count && disagreements < 10; ++i) {
            if (!Agrees(generator.Script())) ++disagreements;
        }
    }
    // The generator must reach both sides, or the test proves little.
    EXPECT_GT(m_refused, m_scripts / 10);
    // With the default of 1500 per setting m_scripts is 3000, so more than 300 scripts must run to
    // their end. Otherwise the count comparison in Agrees would hardly be exercised.
    EXPECT_GT(m_ranAll, m_scripts / 10);
    std::printf("scripts: %d, refused by the check: %d, run to their end: %d\n", m_scripts, m_refused,
                m_ranAll);
}

}  // namespace
}  // namespace kestrane
