// Runs the Clients or the Category/Protocol analysis once on a policy database,
// with the exact statements, and prints its figures; then records the analysis' statement stream and
// replays it on a fresh connection, one statement at a time and pipelined, to
// show how much of the time is the server's.
//
//   analyses_bench [-h HOST] [-p PORT] -d DBNAME [--sample K] clients|categories-protocols
//
// Without --sample the analysis runs twice (the second run records) and the
// whole stream is replayed. With --sample K the first run records, and every
// statement in K, drawn at random, is replayed: for streams that take too long to replay whole.
//
// Prints "key: value" lines; no assertions.
#include <libpq-fe.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/KestraneDlg.h"
#include "tests/support/ScriptedView.h"

// Every PQexec of the program goes through here; while a recording file is
// set, the statement text is written to it, one statement per line.
extern "C" PGresult* __real_PQexec(PGconn* conn, const char* query);
using namespace kestrane;

namespace {
std::FILE* g_recording = nullptr;
}
extern "C" PGresult* __wrap_PQexec(PGconn* conn, const char* query) {
    if (g_recording != nullptr && query != nullptr) {
        std::fputs(query, g_recording);
        std::fputc('\n', g_recording);
    }
    return __real_PQexec(conn, query);
}

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}

struct Options {
    std::string host = "localhost";
    std::string port = "6432";
    std::string dbname;
    std::string analysis;
};

db::ConnectParams Params(const Options& options) {
    db::ConnectParams params;
    params.host = options.host;
    params.port = options.port;
    params.database = options.dbname;
    params.user = "postgres";
    return params;
}

std::string ConnInfo(const Options& options) {
    return "host=" + options.host + " port=" + options.port + " dbname=" + options.dbname + " user=postgres";
}

struct RunFigures {
    long long statements = 0;
    double seconds = 0;
    int rows = 0;
    std::size_t scriptBytes = 0;
    std::size_t scriptStatements = 0;
};

// One analysis on a fresh window and connection.
bool RunAnalysis(const Options& options, int command, RunFigures& figures) {
    kestrane::CScriptedView view;
    kestrane::CKestraneDlg dlg(view, "/dev/null");
    dlg.OnInitDialog();
    db::Connection connection = db::Connection::Open(Params(options));
    if (!connection.Ok()) {
        std::fprintf(stderr, "analyses_bench: could not connect: %s\n", connection.ErrorMessage().c_str());
        return false;
    }
    dlg.AttachConnection(std::move(connection), kestrane::ConnectionType::LocalHost,
                         "Connected to LocalHost");
    if (command == kestrane::cmd::kCategoriesProtocols) dlg.OnCommand(kestrane::cmd::kExpertMode);
    // The stream recorded and replayed is that of the exact statements.
    dlg.OnCommand(kestrane::cmd::kExactStatements);

    const long long before = dlg.Db().StatementsSent();
    const Clock::time_point start = Clock::now();
    dlg.OnCommand(command);
    figures.seconds = Seconds(start);
    figures.statements = dlg.Db().StatementsSent() - before;
    figures.rows = dlg.ResultList().RowCount();
    figures.scriptBytes = dlg.RepairScript().size();
    for (std::size_t at = dlg.RepairScript().find("insert into"); at != std::string::npos;
         at = dlg.RepairScript().find("insert into", at + 1)) {
        ++figures.scriptStatements;
    }
    return true;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
    return lines;
}

// Time and number of one kind of statement in a replay.
struct KindFigures {
    double seconds = 0;
    long long count = 0;
};

// A statement's kind: its text up to the first condition.
std::string KindOf(const std::string& statement) {
    const std::size_t where = statement.find(" where ");
    return where == std::string::npos ? statement : statement.substr(0, where);
}

// The statements one after another, each waiting for its result, as the analysis sends them.
double ReplaySequential(PGconn* conn, const std::vector<std::string>& statements, long long& failed,
                        std::map<std::string, KindFigures>& kinds) {
    const Clock::time_point start = Clock::now();
    for (const std::string& statement : statements) {
        const Clock::time_point sent = Clock::now();
        PGresult* result = PQexec(conn, statement.c_str());
        if (PQresultStatus(result) != PGRES_TUPLES_OK) ++failed;
        PQclear(result);
        KindFigures& kind = kinds[KindOf(statement)];
        kind.seconds += Seconds(sent);
        ++kind.count;
    }
    return Seconds(start);
}

// The same statements pipelined in batches, so the client's round trips
// overlap with the server's work: close to the server's own time.
double ReplayPipelined(PGconn* conn, const std::vector<std::string>& statements, long long& failed) {
    constexpr std::size_t kBatch = 256;
    const Clock::time_point start = Clock::now();
    if (PQenterPipelineMode(conn) != 1) return -1;
    for (std::size_t first = 0; first < statements.size(); first += kBatch) {
        const std::size_t last = std::min(statements.size(), first + kBatch);
        for (std::size_t i = first; i < last; ++i) {
            if (PQsendQueryParams(conn, statements[i].c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) !=
                1) {
                return -1;
            }
        }
        if (PQpipelineSync(conn) != 1) return -1;
        for (;;) {
            PGresult* result = PQgetResult(conn);
            if (result == nullptr) continue;  // end of one statement's results
            const ExecStatusType status = PQresultStatus(result);
            PQclear(result);
            if (status == PGRES_PIPELINE_SYNC) break;
            if (status != PGRES_TUPLES_OK) ++failed;
        }
    }
    PQexitPipelineMode(conn);
    return Seconds(start);
}

int Usage() {
    std::fprintf(
        stderr,
        "usage: analyses_bench [-h HOST] [-p PORT] -d DBNAME [--sample K] clients|categories-protocols\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::size_t sample = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if ((word == "-h" || word == "-p" || word == "-d") && i + 1 < argc) {
            std::string& target = word == "-h" ? options.host : word == "-p" ? options.port : options.dbname;
            target = argv[++i];
        } else if (word == "--sample" && i + 1 < argc) {
            sample = static_cast<std::size_t>(std::max(1L, std::strtol(argv[++i], nullptr, 10)));
        } else if (options.analysis.empty() && word[0] != '-') {
            options.analysis = word;
        } else {
            return Usage();
        }
    }
    if (options.dbname.empty()) return Usage();
    int command = 0;
    if (options.analysis == "clients") {
        command = kestrane::cmd::kClients;
    } else if (options.analysis == "categories-protocols") {
        command = kestrane::cmd::kCategoriesProtocols;
    } else {
        return Usage();
    }

    std::printf("database: %s\nanalysis: %s\n", options.dbname.c_str(), options.analysis.c_str());
    const long rssBefore = PeakRssKiB();
    char recordingPath[] = "/tmp/analyses_bench_XXXXXX";
    const int fd = mkstemp(recordingPath);
    if (fd < 0) return 1;
    std::FILE* recording = fdopen(fd, "w");

    // 1. The analysis as the program runs it. With --sample the statement
    // stream is recorded in this run already (a line written to a file per
    // statement), so a long analysis runs only once.
    RunFigures run;
    if (sample > 1) g_recording = recording;
    const bool firstOk = RunAnalysis(options, command, run);
    g_recording = nullptr;
    if (!firstOk) return 1;
    const long rssPeak = PeakRssKiB();
    std::printf("statements sent: %lld\n", run.statements);
    std::printf("wall time s: %.3f\n", run.seconds);
    std::printf("statements per second: %.0f\n", run.seconds > 0 ? run.statements / run.seconds : 0.0);
    std::printf("result rows: %d\n", run.rows);
    std::printf("repair statements: %zu (%zu bytes)\n", run.scriptStatements, run.scriptBytes);
    std::printf("peak memory MiB: %.1f (at start %.1f)\n", rssPeak / 1024.0, rssBefore / 1024.0);
    std::fflush(stdout);

    // 2. Without --sample: the same analysis again, recording its statement stream.
    double analysisSeconds = run.seconds;
    if (sample == 1) {
        g_recording = recording;
        RunFigures recorded;
        const bool ok = RunAnalysis(options, command, recorded);
        g_recording = nullptr;
        if (!ok) return 1;
        analysisSeconds = recorded.seconds;
        std::printf("wall time, second run (warm caches, recording) s: %.3f\n", recorded.seconds);
    }
    std::fclose(recording);
    std::vector<std::string> statements = ReadLines(recordingPath);
    std::remove(recordingPath);
    const std::size_t recordedCount = statements.size();
    if (sample > 1) {
        // About one statement in `sample`, drawn at random with a fixed seed: a
        // stride would follow the stream's period (four statements per
        // protocol) and miss whole kinds of statement.
        std::mt19937 random(12345);
        std::uniform_int_distribution<std::size_t> draw(0, sample - 1);
        std::vector<std::string> sampled;
        for (std::string& statement : statements) {
            if (draw(random) == 0) sampled.push_back(std::move(statement));
        }
        statements = std::move(sampled);
    }
    const double scale = statements.empty() ? 0.0 : static_cast<double>(recordedCount) / statements.size();

    // 3. Replays without the analysis.
    PGconn* conn = PQconnectdb(ConnInfo(options).c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "analyses_bench: could not connect: %s", PQerrorMessage(conn));
        PQfinish(conn);
        return 1;
    }
    long long failedSequential = 0;
    long long failedPipelined = 0;
    std::map<std::string, KindFigures> kinds;
    const double sequential = ReplaySequential(conn, statements, failedSequential, kinds);
    const double pipelined = ReplayPipelined(conn, statements, failedPipelined);
    PQfinish(conn);
    std::printf("recorded statements: %zu; replayed: %zu%s\n", recordedCount, statements.size(),
                sample > 1 ? (" (about 1 in " + std::to_string(sample) + ", at random)").c_str() : "");
    std::printf("replay one at a time s: %.3f (%.0f statements/s, %lld not TUPLES_OK)\n", sequential,
                sequential > 0 ? statements.size() / sequential : 0.0, failedSequential);
    std::printf("replay pipelined s: %.3f (%.0f statements/s, %lld not TUPLES_OK)\n", pipelined,
                pipelined > 0 ? statements.size() / pipelined : 0.0, failedPipelined);
    if (sample > 1) {
        std::printf("whole stream, estimated from the sample: one at a time s: %.1f, pipelined s: %.1f\n",
                    sequential * scale, pipelined * scale);
    }
    std::printf("analysis time beyond sequential replay s: %.3f\n", analysisSeconds - sequential * scale);
    std::printf("replay time by statement kind (one at a time):\n");
    std::vector<std::pair<std::string, KindFigures>> byTime(kinds.begin(), kinds.end());
    std::sort(byTime.begin(), byTime.end(),
              [](const auto& a, const auto& b) { return a.second.seconds > b.second.seconds; });
    for (const auto& [kind, figures] : byTime) {
        std::printf("  %8.3f s  %8lld x  %7.1f us each  %s\n", figures.seconds * scale,
                    static_cast<long long>(figures.count * scale), figures.seconds / figures.count * 1e6,
                    kind.c_str());
    }
    return 0;
}
