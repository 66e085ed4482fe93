// Times the health check on a policy database next to each of its analyses
// run alone (snapshot source, expert mode, best of --runs), the check on one
// connection next to the check side by side on several, and the Clients
// run with and without keeping it in a run history (a file in a fresh
// temporary folder). The check should stay within 1.5 times the slowest
// analysis plus the others' reads (their whole runs bound those from above);
// the history should add less than a tenth to a Clients run.
//
//   check_bench [-h HOST] [-p PORT] -d DBNAME [--runs N]
//
// Prints "key: value" lines; exits 1 when a run did not complete.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analyses/CategoryProtocolAnalysis.h"
#include "analyses/ClientAnalysis.h"
#include "filters/FilterAnalysis.h"
#include "objectid/ObjectIdDiagnostics.h"
#include "services/CheckReport.h"
#include "services/HealthCheck.h"
#include "services/Session.h"

using namespace kestrane;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// CPU seconds the process has used, on every thread: what the analyses spend
// deciding and parsing; the rest of a run's wall time is spent waiting for the
// server, which is how long its reads take.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Options {
    std::string host = "localhost";
    std::string port = "6432";
    std::string dbname;
    int runs = 3;
};

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (i + 1 >= argc) return false;
        if (word == "-h")
            options.host = argv[++i];
        else if (word == "-p")
            options.port = argv[++i];
        else if (word == "-d")
            options.dbname = argv[++i];
        else if (word == "--runs")
            options.runs = std::atoi(argv[++i]);
        else
            return false;
    }
    return !options.dbname.empty() && options.runs > 0;
}

RunWatch QuietWatch() {
    RunWatch watch;
    watch.wait = SleepingWaiter();
    return watch;
}

struct Single {
    const char* key;
    const analyses::AnalysisInfo* info;
    analyses::RunEnd (*run)(analyses::AnalysisContext&);
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: check_bench [-h HOST] [-p PORT] -d DBNAME [--runs N]\n");
        return 2;
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kestrane-check-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    Session session((folder / "Kestrane.log").string());
    db::Connection connection = db::Connection::Open(
        db::ConnectParams{options.host, options.port, "", "", options.dbname, "postgres", ""});
    if (!connection.Ok()) {
        std::fprintf(stderr, "check_bench: could not connect: %s\n", connection.ErrorMessage().c_str());
        return 2;
    }
    session.Attach(std::move(connection), ConnectionType::LocalHost);
    session.Options().expert = true;
    std::printf("database: %s\nruns: %d (best of)\n", options.dbname.c_str(), options.runs);

    const Single singles[] = {
        {"clients", &analyses::kClientsInfo, &analyses::AnalyzeClients},
        {"categories-protocols", &analyses::kCategoriesProtocolsInfo, &analyses::AnalyzeCategoriesProtocols},
        {"filters", &analyses::kFiltersInfo, &analyses::AnalyzeFilterSets},
        {"internal-errors", &analyses::kInternalErrorsInfo, &analyses::ScanInternalErrors},
    };
    bool failed = false;
    double slowest = 0;
    double slowestWait = 0;
    double sum = 0;
    double waits = 0;
    for (const Single& single : singles) {
        double best = 1e300;
        double wait = 0;
        std::size_t rows = 0;
        for (int run = 0; run < options.runs; ++run) {
            const Clock::time_point start = Clock::now();
            const double cpu = CpuSeconds();
            const analyses::RunEnd end = session.RunMain(*single.info, single.run, {}, QuietWatch());
            const double wall = Seconds(start);
            if (wall < best) {
                best = wall;
                wait = std::max(0.0, wall - (CpuSeconds() - cpu));
            }
            rows = session.LastRows().Size();
            failed = failed || end != analyses::RunEnd::Complete;
        }
        std::printf("alone %s: %.3f s, of it waiting for its reads %.3f s (%zu rows)\n", single.key, best,
                    wait, rows);
        if (best > slowest) {
            slowest = best;
            slowestWait = wait;
        }
        sum += best;
        waits += wait;
    }

    // The check on the session's connection alone, then side by side on one
    // connection per analysis, all reading the session's snapshot.
    double sequential = 1e300;
    double check = 1e300;
    int connections = 0;
    for (int run = 0; run < options.runs; ++run) {
        for (const int limit : {1, 0}) {
            Notices notices;
            const CheckResult result = RunHealthCheck(session, {.connections = limit}, QuietWatch(), notices);
            (limit == 1 ? sequential : check) = std::min(limit == 1 ? sequential : check, result.seconds);
            if (limit == 0) connections = result.connections.used;
            failed = failed || result.end != analyses::RunEnd::Complete;
        }
    }
    std::printf("slowest alone: %.3f s\nall alone, one after another: %.3f s\n", slowest, sum);
    std::printf("check on one connection: %.3f s\n", sequential);
    std::printf("check side by side (%d connections, one snapshot): %.3f s\n", connections, check);
    const double bound = 1.5 * (slowest + waits - slowestWait);
    std::printf("slowest alone plus the others' reads: %.3f s\n", slowest + waits - slowestWait);
    std::printf("check / (slowest alone plus the others' reads): %.2f (bound 1.5, that is %.3f s)\n",
                check / (slowest + waits - slowestWait), bound);
    std::printf("check on one connection / (slowest alone plus the others' reads): %.2f\n",
                sequential / (slowest + waits - slowestWait));
    std::printf("check / slowest alone: %.2f\n", check / slowest);
    std::printf("check / all alone: %.2f\n", check / sum);

    // The history of a Clients run: the run alone, then run and kept.
    double plain = 1e300;
    double kept = 1e300;
    double keeping = 1e300;
    const std::string historyPath = (folder / "history.sqlite3").string();
    for (int run = 0; run < options.runs; ++run) {
        Clock::time_point start = Clock::now();
        analyses::RunEnd end =
            session.RunMain(analyses::kClientsInfo, analyses::AnalyzeClients, {}, QuietWatch());
        plain = std::min(plain, Seconds(start));
        failed = failed || end != analyses::RunEnd::Complete;

        start = Clock::now();
        end = session.RunMain(analyses::kClientsInfo, analyses::AnalyzeClients, {}, QuietWatch());
        const Clock::time_point keepStart = Clock::now();
        Notices notices;
        const std::optional<ReportPart> part = RecordMainRun(session, historyPath, History::kDefaultKeep,
                                                             "clients", "Clients", "bench", 0, 0, notices);
        keeping = std::min(keeping, Seconds(keepStart));
        kept = std::min(kept, Seconds(start));
        failed = failed || end != analyses::RunEnd::Complete || !part || !notices.empty();
    }
    std::printf("clients rows: %zu\n", session.LastRows().Size());
    std::printf("clients run: %.3f s\nclients run kept in the history: %.3f s (keeping: %.3f s)\n", plain,
                kept, keeping);
    std::printf("history overhead: %.1f %% (bound 10 %%)\n", 100.0 * keeping / plain);
    std::filesystem::remove_all(folder);
    return failed ? 1 : 0;
}
