// Both fact sources while the policy service writes: a second connection
// keeps moving clients between their two roles and categories between
// category sets and templates, each move with its references in one
// committed transaction, so the database is consistent at every commit. The
// exact Clients, Category/Protocol and Filters analyses, each statement of
// which would otherwise see the database as of its own moment, must find
// exactly the damage the fixture planted, and so must the snapshot source.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SourcesFixture.h"
#include "db/Connection.h"
#include "tests/support/PolicyWindow.h"

namespace kestrane::sources_test {
namespace {

// Clients 10000 to 11999 (directory objects) and 12000 to 12199 (networks)
// managed by role 10 or 11; categories 1000 to 1299, each in one of the
// category sets 400 to 479 or the templates 500 to 539. Planted: three
// clients without their role reference, and category 1300 in set 480
// without the set's reference to it.
constexpr const char* kFixture = R"sql(
    select kx.role(10), kx.role(11), kx.policy(20), kx.client_rule(30, 20);
    select kx.client_directory(id, 10 + id % 2, 30) from generate_series(10000, 11999) id;
    select kx.client_network(id, 10 + id % 2, 30) from generate_series(12000, 12199) id;
    select kx.category(id) from generate_series(1000, 1300) id;
    select kx.category_disposition(40), kx.category_disposition(41);
    select kx.category_set(400 + h, coalesce((select string_agg(c || ',40', ',' order by c)
                                              from generate_series(1000, 1299) c where (c - 1000) % 120 = h), ''),
                           41)
        from generate_series(0, 79) h;
    select kx.category_set_template(500 + h - 80, coalesce((select string_agg(c || ',40', ',' order by c)
                                                            from generate_series(1000, 1299) c
                                                            where (c - 1000) % 120 = h), ''))
        from generate_series(80, 119) h;
    select kx.category_set(480, '1300,40', 41);
    select kx.sync_references();
    delete from "References" where ("Src", "Dst") in ((11234, 10), (10500, 10), (12100, 10), (480, 1300));
)sql";

constexpr int kFirstCategory = 1000;
constexpr int kCategories = 300;
constexpr int kSets = 80;       // holders 0 to 79: category sets 400 to 479
constexpr int kTemplates = 40;  // holders 80 to 119: templates 500 to 539
constexpr int kFirstClient = 10000;
constexpr int kDirectoryObjects = 2000;
const std::vector<int> kPlantedClients = {11234, 10500};

int HolderId(int holder) { return holder < kSets ? 400 + holder : 500 + holder - kSets; }

std::string Joined(const std::vector<int>& ids) {
    std::string text;
    for (const int id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
}

// The policy service, as far as the test needs it: moves on its own
// connection until it is stopped, every move one transaction that leaves the
// references as the objects imply them.
class ServiceWriter {
  public:
    explicit ServiceWriter(const std::string& database) : m_db(testsupport::OpenConnection(database)) {
        m_members.resize(kSets + kTemplates);
        for (int c = 0; c < kCategories; ++c)
            m_members[c % (kSets + kTemplates)].push_back(kFirstCategory + c);
        m_thread = std::jthread([this](const std::stop_token& stop) { Run(stop); });
    }
    // Stops and waits for the move in progress; the failure, if one did.
    std::string Stop() {
        m_thread.request_stop();
        m_thread.join();
        return m_failure;
    }
    long long Moves() const { return m_moves.load(); }

  private:
    void Run(const std::stop_token& stop) {
        if (!m_db.Ok()) {
            m_failure = m_db.ErrorMessage();
            return;
        }
        for (long long n = 0; !stop.stop_requested(); ++n) {
            const db::Result moved = m_db.ExecuteScript(n % 2 == 0 ? ClientMove() : CategoryMove());
            if (!moved.CommandOk() && !moved.TuplesOk()) {
                m_failure = moved.Error();
                return;
            }
            ++m_moves;
        }
    }

    // Ten clients change to their other role, their references with them.
    std::string ClientMove() {
        std::vector<int> clients;
        std::uniform_int_distribution<int> pick(kFirstClient, kFirstClient + kDirectoryObjects - 1);
        while (clients.size() < 10) {
            const int client = pick(m_random);
            if (std::find(kPlantedClients.begin(), kPlantedClients.end(), client) == kPlantedClients.end())
                clients.push_back(client);
        }
        const std::string ids = "'{" + Joined(clients) + "}'::integer[]";
        return "begin;"
               "update \"VTX_DirectoryObjects\" set \"ManagingRoleID\" = 21 - \"ManagingRoleID\" where "
               "\"VersionID\" in (select kx.live_version(id) from unnest(" +
               ids +
               ") id);"
               "update \"References\" set \"Dst\" = 21 - \"Dst\" where \"Src\" = any(" +
               ids + ") and \"Dst\" in (10, 11);commit;";
    }

    // Up to three categories go from a category set to a template or back:
    // both "Entries", the references to the members, and the set's count of
    // its disposition.
    std::string CategoryMove() {
        const int set = std::uniform_int_distribution<int>(0, kSets - 1)(m_random);
        const int templ = std::uniform_int_distribution<int>(kSets, kSets + kTemplates - 1)(m_random);
        const bool toTemplate = m_members[templ].empty() ||
                                (!m_members[set].empty() && std::bernoulli_distribution(0.5)(m_random));
        std::vector<int>& from = m_members[toTemplate ? set : templ];
        std::vector<int>& to = m_members[toTemplate ? templ : set];
        if (from.empty()) return "select 1";  // both empty: nothing to move this time
        std::shuffle(from.begin(), from.end(), m_random);
        const std::size_t count = std::min<std::size_t>(from.size(), 1 + m_random() % 3);
        const std::vector<int> moving(from.end() - static_cast<std::ptrdiff_t>(count), from.end());
        from.resize(from.size() - count);
        to.insert(to.end(), moving.begin(), moving.end());

        const int setId = HolderId(set);
        const int templateId = HolderId(templ);
        const std::string fromId = std::to_string(toTemplate ? setId : templateId);
        const std::string toId = std::to_string(toTemplate ? templateId : setId);
        const std::string n = std::to_string(count);
        std::string sql = "begin;" + SetEntries("VTX_CategorySets", setId, m_members[set]) +
                          SetEntries("VTX_CategorySetTemplates", templateId, m_members[templ]) +
                          "update \"References\" set \"Src\" = " + toId + " where \"Src\" = " + fromId +
                          " and \"Dst\" in (" + Joined(moving) + ");";
        if (toTemplate) {
            sql += "update \"References\" set \"Count\" = \"Count\" - " + n + " where \"Src\" = " + fromId +
                   " and \"Dst\" = 40;delete from \"References\" where \"Src\" = " + fromId +
                   " and \"Dst\" = 40 and \"Count\" <= 0;";
        } else {
            sql += "select kx.ref(" + toId + ", 40, " + n + ");";
        }
        return sql + "commit;";
    }

    static std::string SetEntries(const char* table, int id, const std::vector<int>& members) {
        std::string entries;
        for (const int member : members)
            entries += (entries.empty() ? "" : ",") + std::to_string(member) + ",40";
        return std::string("update \"") + table + "\" set \"Entries\" = '" + entries +
               "' where \"VersionID\" = kx.live_version(" + std::to_string(id) + ");";
    }

    db::Connection m_db;
    std::mt19937 m_random{27};
    std::vector<std::vector<int>> m_members;
    std::atomic<long long> m_moves{0};
    std::string m_failure;
    std::jthread m_thread;
};

std::string Inserts(const std::vector<std::pair<const char*, const char*>>& pairs) {
    std::string script;
    for (const auto& [source, destination] : pairs) {
        script += std::string("insert into \"References\" (\"Src\", \"Dst\", \"Count\") values (") + source +
                  ", " + destination + ", 1); \r\n";
    }
    if (!script.empty()) script.resize(script.size() - 2);
    return script;
}

struct Expected {
    Analysis analysis;
    // The "Error" rows' ObjectIDs, top to bottom, and the repair script.
    std::vector<std::string> errors;
    std::string script;
};

TEST(ConcurrentWriter, BothSourcesFindExactlyThePlantedDamageWhileTheServiceMovesObjects) {
    testsupport::TestDb policy;
    ASSERT_TRUE(policy.Exec(kFixture));
    const Expected expected[] = {
        {Analysis::Clients,
         {"12100", "10500", "11234"},
         Inserts({{"11234", "10"}, {"10500", "10"}, {"12100", "10"}})},
        {Analysis::CategoriesProtocols, {"1300"}, Inserts({{"480", "1300"}})},
        {Analysis::Filters, {"480"}, ""},
    };

    ServiceWriter writer(policy.Name());
    // Under way before the first run (a writer that failed stops at once).
    for (int waited = 0; waited < 10000 && writer.Moves() < 20; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(writer.Moves(), 20) << writer.Stop();
    for (const Expected& e : expected) {
        for (const bool exact : {true, false}) {
            SCOPED_TRACE(std::string(NameOf(e.analysis)) + (exact ? ", exact statements" : ", snapshot"));
            const long long movesBefore = writer.Moves();
            const RunOutcome run =
                RunOnce(policy.Name(), e.analysis, /*expert=*/true, /*errorsOnly=*/true, exact);
            // The writer moved objects while the analysis read.
            EXPECT_GT(writer.Moves(), movesBefore);
            EXPECT_EQ(run.end, analyses::RunEnd::Complete);
            std::vector<std::string> errors;
            for (const Row& row : run.rows) {
                EXPECT_EQ(row.at(0), "Error");
                errors.push_back(row.at(1));
            }
            EXPECT_EQ(errors, e.errors);
            EXPECT_EQ(run.script, e.script);
        }
    }
    EXPECT_EQ(writer.Stop(), "");
    // Every move kept the references as the objects imply them: only the
    // planted rows are missing.
    EXPECT_EQ(policy.Rows("select \"Src\", \"Dst\", \"Problem\" from kx.reference_diff()"),
              (std::vector<Row>{{"480", "1300", "missing"},
                                {"10500", "10", "missing"},
                                {"11234", "10", "missing"},
                                {"12100", "10", "missing"}}));
}

}  // namespace
}  // namespace kestrane::sources_test
