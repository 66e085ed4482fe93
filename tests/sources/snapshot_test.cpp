// The snapshot source's statements and its transaction: what it sends for
// one analysis, that it only reads, that it sends a referrer list where the
// order of the repair inserts depends on it, and that its transaction ends
// however the run ends (completed, cancelled, a statement failed, the
// connection lost), leaving the connection ready for the next command.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "analyses/ClientAnalysis.h"
#include "analyses/ClientFacts.h"
#include "app/DelegatedRoleDlg.h"
#include "app/KestraneDlg.h"
#include "app/ObjectIDDlg.h"
#include "app/Resource.h"
#include "tests/support/CliRun.h"
#include "tests/support/PolicyWindow.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDb.h"

namespace kestrane::sources_test {
namespace {

using Stream = std::vector<std::string>;

constexpr const char* kBegin = "begin isolation level repeatable read, read only";

// Functions that make a view's row fail its statement, end its session, or
// take its time.
constexpr const char* kSabotage = R"sql(
create function public.kx_end_session() returns integer language sql volatile as $$
    select case when pg_terminate_backend(pg_backend_pid()) then 0 else 0 end
$$;
create function public.kx_slow() returns integer language sql volatile as $$
    select 0 from pg_sleep(30)
$$;
)sql";

// Clients whose rule 31 makes the client rules' view call `function`.
std::string ClientsWithRuleView(const std::string& function) {
    return std::string(kSabotage) + R"sql(
        select kx.role(10), kx.policy(20), kx.policy(21), kx.client_rule(30, 20), kx.client_rule(31, 21);
        select kx.client_directory(100, 10, 30, 'after the end'),
               kx.client_directory(101, 10, 31, 'the end comes here'),
               kx.client_directory(102, 10, 30, 'before'),
               kx.client_network(200, 10, 30, 'network');
        select kx.sync_references();
        delete from "References" where "Src" = 102;
        create or replace view "View_VTX_ClientRules" as
            select v."ObjectID",
                   b."PolicyID" + case when v."ObjectID" = 31 then public.)sql" +
           function + R"sql(() else 0 end as "PolicyID"
            from "VTX_ClientRules" b join "Versions" v on v."ID" = b."VersionID"
            where v."EndViewID" = 2147483647;
    )sql";
}

class SnapshotTest : public ::testing::Test {
  protected:
    CKestraneDlg& Dlg() { return window.Dlg(); }
    void Connect(bool expert) {
        ASSERT_TRUE(window.AttachTo(policy.Name()));
        if (expert) Dlg().OnCommand(cmd::kExpertMode);
        Dlg().Db().SetTrace(&sent);
    }
    Stream Take() {
        Stream taken;
        taken.swap(sent);
        return taken;
    }

    Stream sent;
    testsupport::TestDb policy;
    testsupport::PolicyWindow window{"snapshot"};
};

TEST_F(SnapshotTest, ClientsReadInThreeStatementsInsideOneReadOnlyTransaction) {
    ASSERT_TRUE(policy.Exec(R"sql(
        select kx.role(10), kx.policy(20), kx.client_rule(30, 20);
        select kx.client_directory(100, 10, 30), kx.client_network(200, 10, 30);
        select kx.sync_references();
        delete from "References" where "Src" = 200 and "Dst" = 10;
    )sql"));
    Connect(false);
    Dlg().OnCommand(cmd::kClients);
    const auto withReferences = [](const std::string& view) {
        return "select c.\"ObjectID\",c.\"ManagingRoleID\",c.\"ClientRuleID\",c.\"Name\", (select "
               "coalesce(r.\"Count\"::text, '') from \"View_References\" r where r.\"Src\" = c.\"ObjectID\" "
               "and "
               "r.\"Dst\" = c.\"ManagingRoleID\") from \"" +
               view + "\" c";
    };
    const std::string rulesWithReferences =
        "select c.\"ObjectID\", c.\"PolicyID\", (select coalesce(r.\"Count\"::text, '') from "
        "\"View_References\" r where r.\"Src\" = c.\"ObjectID\" and r.\"Dst\" = c.\"PolicyID\") "
        "from \"View_VTX_ClientRules\" c";
    EXPECT_EQ(Take(), (Stream{
                          kBegin,
                          rulesWithReferences,
                          withReferences("View_VTX_DirectoryObjects"),
                          withReferences("View_VTX_Networks"),
                          "rollback",
                      }));
    EXPECT_EQ(Dlg().RepairScript(),
              "insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (200, 10, 1); ");
    EXPECT_FALSE(Dlg().Db().InTransaction());
}

// Every analysis with a snapshot source opens its transaction first, reads
// with "select" only (the delegated administrator analysis names its scope
// first, in a "with"), and ends it last: nothing is written or created.
TEST_F(SnapshotTest, EveryAnalysisOnlyReadsInsideItsTransaction) {
    ASSERT_TRUE(policy.Exec("select kx.generate(5, 'tiny'); select kx.inflict_all();"));
    Connect(true);
    window.View().objectIdDialog = [](CObjectIDDlg& dialog) { dialog.OnInternalError(); };
    window.View().delegatedRoleDialog = [](CDelegatedRoleDlg& dialog) {
        dialog.OnRoleListClick({0});
        dialog.Analyze();
    };
    for (const int command : {cmd::kClients, cmd::kFilters, cmd::kCategoriesProtocols, cmd::kObjectId,
                              cmd::kDelegatedAdministrator}) {
        SCOPED_TRACE(command);
        Dlg().OnCommand(command);
        Stream stream = Take();
        // The delegated administrator dialog lists the roles first, on its own.
        if (command == cmd::kDelegatedAdministrator) stream.erase(stream.begin());
        ASSERT_GE(stream.size(), 3u);
        EXPECT_EQ(stream.front(), kBegin);
        EXPECT_EQ(stream.back(), "rollback");
        for (std::size_t i = 1; i + 1 < stream.size(); ++i) {
            EXPECT_TRUE(stream[i].starts_with("select ") ||
                        stream[i].starts_with("with scope as materialized (select "))
                << stream[i];
        }
        EXPECT_EQ(Dlg().LastRunEnd(), analyses::RunEnd::Complete);
        EXPECT_FALSE(Dlg().Db().InTransaction());
    }
}

// The inserts of a category's repair follow the order of each referrer list,
// which is the server's. With one missing row in a list the order does not
// matter and nothing is asked; with two the list's own statement runs.
TEST_F(SnapshotTest, ReferrerListRunsOnlyWhereTwoOfItsRowsAreMissing) {
    ASSERT_TRUE(policy.Exec(R"sql(
        select kx.category(12), kx.category(13), kx.category_disposition(40);
        select kx.category_set(300, '12,40,13,40'), kx.category_set(301, '12,40,13,40'),
               kx.category_set(302, '12,40,13,40');
        select kx.sync_references();
        delete from "References" where ("Src", "Dst") in ((301, 12), (302, 12), (300, 13));
    )sql"));
    Connect(true);
    Dlg().OnCommand(cmd::kCategoriesProtocols);
    const Stream stream = Take();
    const auto sentCount = [&](const std::string& text) {
        return std::count(stream.begin(), stream.end(), text);
    };
    const std::string setList =
        "select \"ObjectID\", \"Entries\" from \"View_VTX_CategorySets\" where position(',";
    EXPECT_EQ(sentCount(setList + "12,' in \"Entries\") > 0 or substring(\"Entries\", 0, position(',' in "
                                  "\"Entries\")) = '12'"),
              1);
    EXPECT_EQ(sentCount(setList + "13,' in \"Entries\") > 0 or substring(\"Entries\", 0, position(',' in "
                                  "\"Entries\")) = '13'"),
              0);
    const std::string script = Dlg().RepairScript();
    EXPECT_NE(script.find("values (300, 13, 1)"), std::string::npos);
    EXPECT_NE(script.find("values (301, 12, 1)"), std::string::npos);
    EXPECT_NE(script.find("values (302, 12, 1)"), std::string::npos);
}

// A scan for the distinct dangling values of one column is counted first: its
// own statement, which orders several values its own way, runs only where
// there are two or more.
TEST_F(SnapshotTest, ScanStatementRunsOnlyWhereTwoOrMoreValuesDangle) {
    ASSERT_TRUE(policy.Exec(R"sql(
        select kx.category(12), kx.category(13, 900000001), kx.category(14, 900000002);
        select kx.keyword(500, 900000007), kx.keyword(501, 900000007), kx.unfiltered_url(510, 12);
        select kx.sync_references();
    )sql"));
    Connect(true);
    window.View().objectIdDialog = [](CObjectIDDlg& dialog) { dialog.OnInternalError(); };
    Dlg().OnCommand(cmd::kObjectId);
    const Stream stream = Take();
    const auto sentCount = [&](const std::string& start) {
        return std::count_if(stream.begin(), stream.end(),
                             [&](const std::string& text) { return text.starts_with(start); });
    };
    EXPECT_EQ(sentCount("select distinct(\"ParentID\") from \"View_VTX_Categories\""), 1);
    EXPECT_EQ(sentCount("select distinct(\"CategoryID\") from \"View_VTX_Keywords\""), 0);
    EXPECT_EQ(sentCount("select distinct(\"CategoryID\") from \"View_VTX_UnfilteredUrls\""), 0);
    EXPECT_EQ(sentCount("select count(distinct c.\"CategoryID\"), min(c.\"CategoryID\") from "
                        "\"View_VTX_Keywords\""),
              1);
    std::vector<std::string> keywordRows;
    for (const auto& row : window.ResultRows()) {
        if (row.size() > 1 && row[1] == "View_VTX_Keywords") keywordRows.push_back(row.back());
    }
    EXPECT_EQ(keywordRows, std::vector<std::string>{"900000007"});
    EXPECT_EQ(Dlg().LastRunEnd(), analyses::RunEnd::Complete);
}

// A cancel that reaches the server while a bulk statement runs cancels it:
// the run ends as cancelled, the transaction is over, and the connection
// takes the next analysis.
TEST_F(SnapshotTest, CancelDuringABulkStatementEndsTheRunAndTheTransaction) {
    ASSERT_TRUE(policy.Exec(ClientsWithRuleView("kx_slow")));
    Connect(true);
    int polls = 0;
    window.View().onPoll = [&] {
        if (++polls == 20) Dlg().CancelAnalysis();
    };
    Dlg().OnCommand(cmd::kClients);
    window.View().onPoll = nullptr;
    EXPECT_EQ(Dlg().LastRunEnd(), analyses::RunEnd::Cancelled);
    EXPECT_EQ(window.LastLogMessage(), "Clients analysis cancelled");
    EXPECT_EQ(Dlg().StatusPanes()[3], "Analyze cancelled!");
    EXPECT_TRUE(Dlg().IsConnected());
    EXPECT_FALSE(Dlg().Db().InTransaction());

    // The slow row gone, the same connection runs the analysis to its end.
    ASSERT_TRUE(
        policy.Exec("create or replace function public.kx_slow() returns integer language sql as "
                    "$$ select 0 $$;"));
    Dlg().OnCommand(cmd::kClients);
    EXPECT_EQ(Dlg().LastRunEnd(), analyses::RunEnd::Complete);
    EXPECT_EQ(window.LastLogMessage(), "Clients analyzed complete");
    EXPECT_EQ(window.ResultRows().size(), 4u);
}

// Cancel pressed while the snapshot puts what it read in order (a million
// pairs take a few hundred milliseconds there, sent no statement): the
// ordering looks at the stop flag between its steps, so the run ends as
// cancelled at the step it was in, with only the findings of the passes
// decided before, nothing more sent but the transaction's end, and the
// connection ready. Each case stops at another step; `asked` counts them
// through the seam that takes the stop flag's place.
TEST(SnapshotStop, CancelWhileOrderingWhatWasReadEndsTheRunAtThatStep) {
    testsupport::TestDb policy;
    ASSERT_TRUE(policy.Exec(R"sql(
        select kx.role(10), kx.policy(20), kx.policy(21), kx.client_rule(30, 20), kx.client_rule(31, 21);
        select kx.client_directory(103, 10, 31), kx.client_directory(100, 10, 30),
               kx.client_directory(105, 10, 30), kx.client_directory(101, 10, 31),
               kx.client_network(201, 10, 30), kx.client_network(200, 10, 31);
        select kx.sync_references();
        delete from "References" where "Src" in (100, 31);
    )sql"));
    db::Connection connection = testsupport::OpenConnection(policy.Name());
    ASSERT_TRUE(connection.Ok()) << connection.ErrorMessage();
    std::atomic<bool> stop{false};
    connection.SetStopFlag(&stop);
    const auto run = [&](analyses::FindingList& sink, const std::function<bool()>& stopped) {
        analyses::AnalysisContext ctx(connection, true, sink, &stop);
        auto facts = analyses::MakeSnapshotClientFactsStoppedBy(connection, stopped);
        const analyses::RunEnd end = analyses::DecideClients(ctx, *facts);
        facts.reset();
        return end;
    };

    // The whole run: how many steps are asked about.
    analyses::FindingList whole;
    int steps = 0;
    ASSERT_EQ(run(whole, [&] { return ++steps < 0; }), analyses::RunEnd::Complete);
    ASSERT_EQ(whole.findings.size(), 6u);
    // At least the ordering of each pass' clients.
    ASSERT_GE(steps, 2);

    for (int stopAt = 1; stopAt <= steps; ++stopAt) {
        SCOPED_TRACE(stopAt);
        std::vector<std::string> sent;
        connection.SetTrace(&sent);
        std::size_t sentBeforeStop = 0;
        int asked = 0;
        analyses::FindingList stopped;
        const analyses::RunEnd end = run(stopped, [&] {
            if (++asked == stopAt) {
                stop.store(true);
                sentBeforeStop = sent.size();
            }
            return stop.load();
        });
        connection.SetTrace(nullptr);
        EXPECT_EQ(end, analyses::RunEnd::Cancelled);
        EXPECT_EQ(asked, stopAt);
        // The directory objects' findings when the networks were being put in
        // order, as the whole run has them; none otherwise.
        ASSERT_TRUE(stopped.findings.size() == 0 || stopped.findings.size() == 4) << stopped.findings.size();
        for (std::size_t i = 0; i < stopped.findings.size(); ++i) {
            EXPECT_EQ(stopped.findings[i].status, whole.findings[i].status);
            EXPECT_EQ(stopped.findings[i].cells, whole.findings[i].cells);
        }
        EXPECT_EQ(
            std::vector<std::string>(sent.begin() + static_cast<std::ptrdiff_t>(sentBeforeStop), sent.end()),
            std::vector<std::string>{"rollback"});
        EXPECT_FALSE(connection.InTransaction());
        stop.store(false);
        EXPECT_TRUE(connection.Query(db::Sql("select 1")).TuplesOk());
    }
}

// The server ends the session while the snapshot reads the client rules,
// before the first client is decided: no row, the window disconnected.
TEST_F(SnapshotTest, ConnectionLostDuringABulkStatementEndsTheRun) {
    ASSERT_TRUE(policy.Exec(ClientsWithRuleView("kx_end_session")));
    Connect(true);
    Dlg().OnCommand(cmd::kClients);
    EXPECT_EQ(Dlg().LastRunEnd(), analyses::RunEnd::ConnectionLost);
    EXPECT_TRUE(window.ResultRows().empty());
    EXPECT_EQ(window.View().messages, std::vector<std::string>{"The connection to the database was lost."});
    EXPECT_EQ(window.LastLogMessage(), "Connection to DB lost");
    EXPECT_FALSE(Dlg().IsConnected());
}

// A statement that fails ends the transaction; the exact statements answer
// from there on, so every client is decided, and Repair then runs on a
// connection that is in no transaction. The exact statement of rule 31 fails
// too: the run is incomplete, for that statement alone (the bulk statement's
// failure was answered by the exact ones).
TEST_F(SnapshotTest, FailedBulkStatementLeavesTheExactStatementsAndNoOpenTransaction) {
    ASSERT_TRUE(policy.Exec(R"sql(
        create function public.kx_fail() returns integer language plpgsql volatile as $$
        begin
            raise exception 'statement made to fail by the fixture';
        end
        $$;
        select kx.role(10), kx.policy(20), kx.client_rule(30, 20), kx.client_rule(31, 20);
        select kx.client_directory(100, 10, 30), kx.client_directory(101, 10, 31);
        select kx.sync_references();
        delete from "References" where "Src" in (100, 101);
        create or replace view "View_VTX_ClientRules" as
            select v."ObjectID", b."PolicyID" + case when v."ObjectID" = 31 then public.kx_fail() else 0 end
                       as "PolicyID"
            from "VTX_ClientRules" b join "Versions" v on v."ID" = b."VersionID"
            where v."EndViewID" = 2147483647;
    )sql"));
    Connect(true);
    Dlg().OnCommand(cmd::kClients);
    const Stream stream = Take();
    // The rules failed inside the snapshot, which ended there; the exact list
    // statement read the networks.
    EXPECT_EQ(std::count(stream.begin(), stream.end(), "rollback"), 1);
    EXPECT_EQ(
        stream.back(),
        "select \"ObjectID\",\"ManagingRoleID\",\"ClientRuleID\",\"Name\" from \"View_VTX_Networks\" order "
        "by \"ObjectID\" desc");
    EXPECT_EQ(Dlg().LastRunEnd(), analyses::RunEnd::StatementsFailed);
    EXPECT_EQ(window.ResultRows().size(), 2u);
    EXPECT_EQ(Dlg().GetSession().LastFailures().Total(), 1);
    EXPECT_FALSE(Dlg().Db().InTransaction());
    window.View().messages.clear();
    Dlg().OnRepair();
    // The refresh after the repair meets the failing rule again.
    ASSERT_EQ(window.View().messages.size(), 2u);
    EXPECT_EQ(window.View().messages[0], "Fix DB Successfully!");
    EXPECT_EQ(
        window.View().messages[1].rfind("Clients analysis incomplete: the server refused 1 statement;", 0),
        0u);
}

// kestrane-cli --exact reads with the exact statements: where the two
// sources part (the session ends while client 101's rule is read), the exact
// run has decided client 102 first, the snapshot run decided nobody.
TEST(SnapshotCli, ExactOptionChoosesTheExactStatements) {
    testsupport::TestDb policy;
    ASSERT_TRUE(policy.Exec(ClientsWithRuleView("kx_end_session")));
    testsupport::TempDir dir("cli");
    const testsupport::CliRun exact =
        testsupport::RunCli(KX_CLI_PATH, policy.Name(), "--exact clients", dir.Path());
    EXPECT_EQ(exact.exitStatus, 2);
    EXPECT_NE(exact.out.find("\t102\tDirectory\tbefore\n"), std::string::npos) << exact.out;
    const testsupport::CliRun snapshot =
        testsupport::RunCli(KX_CLI_PATH, policy.Name(), "clients", dir.Path());
    EXPECT_EQ(snapshot.exitStatus, 2);
    EXPECT_EQ(snapshot.out.find("102"), std::string::npos) << snapshot.out;
}

}  // namespace
}  // namespace kestrane::sources_test
