// Runs the Clients or the Category/Protocol analysis once on a policy database
// and prints its figures; then records the analysis' statement stream and
// replays it on a fresh connection, one statement at a time and pipelined, to
// show how much of the time is the server's.
//
//   analyses_bench [-h HOST] [-p PORT] -d DBNAME clients|categories-protocols
//
// Prints "key: value" lines; no assertions.
#include <libpq-fe.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/KestraneDlg.h"
#include "app/ScriptedView.h"

// Every PQexec of the program goes through here; while a recording file is
// set, the statement text is written to it, one statement per line.
extern "C" PGresult* __real_PQexec(PGconn* conn, const char* query);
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

// The statements one after another, each waiting for its result, as the analysis sends them.
double ReplaySequential(PGconn* conn, const std::vector<std::string>& statements, long long& failed) {
    const Clock::time_point start = Clock::now();
    for (const std::string& statement : statements) {
        PGresult* result = PQexec(conn, statement.c_str());
        if (PQresultStatus(result) != PGRES_TUPLES_OK) ++failed;
        PQclear(result);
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
    std::fprintf(stderr,
                 "usage: analyses_bench [-h HOST] [-p PORT] -d DBNAME clients|categories-protocols\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if ((word == "-h" || word == "-p" || word == "-d") && i + 1 < argc) {
            std::string& target = word == "-h" ? options.host : word == "-p" ? options.port : options.dbname;
            target = argv[++i];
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

    // 1. The analysis as the program runs it.
    RunFigures run;
    if (!RunAnalysis(options, command, run)) return 1;
    const long rssPeak = PeakRssKiB();
    std::printf("statements sent: %lld\n", run.statements);
    std::printf("wall time s: %.3f\n", run.seconds);
    std::printf("statements per second: %.0f\n", run.seconds > 0 ? run.statements / run.seconds : 0.0);
    std::printf("result rows: %d\n", run.rows);
    std::printf("repair statements: %zu (%zu bytes)\n", run.scriptStatements, run.scriptBytes);
    std::printf("peak memory MiB: %.1f (at start %.1f)\n", rssPeak / 1024.0, rssBefore / 1024.0);
    std::fflush(stdout);

    // 2. The same analysis again, recording its statement stream.
    char recordingPath[] = "/tmp/analyses_bench_XXXXXX";
    const int fd = mkstemp(recordingPath);
    if (fd < 0) return 1;
    g_recording = fdopen(fd, "w");
    RunFigures recorded;
    const bool ok = RunAnalysis(options, command, recorded);
    std::fclose(g_recording);
    g_recording = nullptr;
    const std::vector<std::string> statements = ReadLines(recordingPath);
    std::remove(recordingPath);
    if (!ok) return 1;
    std::printf("wall time, second run (warm caches, recording) s: %.3f\n", recorded.seconds);

    // 3. Replays without the analysis.
    PGconn* conn = PQconnectdb(ConnInfo(options).c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "analyses_bench: could not connect: %s", PQerrorMessage(conn));
        PQfinish(conn);
        return 1;
    }
    long long failedSequential = 0;
    long long failedPipelined = 0;
    const double sequential = ReplaySequential(conn, statements, failedSequential);
    const double pipelined = ReplayPipelined(conn, statements, failedPipelined);
    PQfinish(conn);
    std::printf("replayed statements: %zu\n", statements.size());
    std::printf("replay one at a time s: %.3f (%.0f statements/s, %lld not TUPLES_OK)\n", sequential,
                sequential > 0 ? statements.size() / sequential : 0.0, failedSequential);
    std::printf("replay pipelined s: %.3f (%.0f statements/s, %lld not TUPLES_OK)\n", pipelined,
                pipelined > 0 ? statements.size() / pipelined : 0.0, failedPipelined);
    std::printf("second run's time beyond sequential replay s: %.3f\n", recorded.seconds - sequential);
    return 0;
}
