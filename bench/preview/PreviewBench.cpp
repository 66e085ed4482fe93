// Times Preview Repair on a policy database next to the analysis alone: runs
// the analysis through the window logic (as the window does), then previews
// the repair script it generated and rolls it back. The database is left as it
// was: the preview never commits, and the program checks that the references
// are unchanged afterwards.
//
//   preview_bench [-h HOST] [-p PORT] -d DBNAME [--runs N] clients|categories-protocols|filters
//
// Prints "key: value" lines; exits 1 when a run did not end as expected.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/KestraneDlg.h"
#include "tests/support/ScriptedView.h"

using namespace kestrane;

namespace {

using Clock = std::chrono::steady_clock;

// Reads the steady clock, so a change of the system time during a run can't distort the figure.
double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

struct Options {
    std::string host = "localhost";
    std::string port = "6432";
    std::string dbname;
    // Empty until the first word that isn't an option with its value; Parse lets only the three
    // known names through.
    std::string analysis;
    int runs = 1;
};

// An option that comes last, without its value, isn't matched as an option and lands in the
// analysis branch. With "-d" as the only word, the analysis becomes "-d" and the check at the end
// refuses it.
bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool hasValue = i + 1 < argc;
        if (word == "-h" && hasValue) {
            options.host = argv[++i];
        } else if (word == "-p" && hasValue) {
            options.port = argv[++i];
        } else if (word == "-d" && hasValue) {
            options.dbname = argv[++i];
        } else if (word == "--runs" && hasValue) {
            // atoi gives 0 for a word that isn't a number, and the runs > 0 test below then
            // refuses it.
            options.runs = std::atoi(argv[++i]);
        } else if (options.analysis.empty()) {
            options.analysis = word;
        } else {
            return false;
        }
    }
    return !options.dbname.empty() && options.runs > 0 &&
           (options.analysis == "clients" || options.analysis == "categories-protocols" ||
            options.analysis == "filters");
}

// The last return stands for categories-protocols without a test, so this relies on Parse having
// refused other names. A new analysis has to be added in both places.
int Command(const std::string& analysis) {
    if (analysis == "clients") return kestrane::cmd::kClients;
    if (analysis == "filters") return kestrane::cmd::kFilters;
    return kestrane::cmd::kCategoriesProtocols;
}

// Sum and count of the references: a preview that rolled back leaves both as they were.
std::string ReferenceFigures(kestrane::CKestraneDlg& dlg) {
    // The coalesce matters for an empty table: sum over no rows is null, and joining text with
    // null would make the whole line null.
    const db::Result result =
        dlg.Db().Query(db::Sql("select count(*) || ' rows, count sum ' || coalesce(sum(\"Count\"), 0) "
                               "from \"References\""));
    return result.TuplesOk() ? result.Text(0, 0) : "(" + result.Error() + ")";
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: preview_bench [-h HOST] [-p PORT] -d DBNAME [--runs N] "
                     "clients|categories-protocols|filters\n");
        return 2;
    }
    kestrane::CScriptedView view;
    // The process id keeps the logs of two benches running at once apart.
    const std::string logPath = "/tmp/preview_bench_" + std::to_string(::getpid()) + ".log";
    kestrane::CKestraneDlg dlg(view, logPath);
    dlg.OnInitDialog();
    db::ConnectParams params;
    params.host = options.host;
    params.port = options.port;
    params.database = options.dbname;
    params.user = "postgres";
    db::Connection connection = db::Connection::Open(params);
    if (!connection.Ok()) {
        std::fprintf(stderr, "preview_bench: %s\n", connection.ErrorMessage().c_str());
        return 2;
    }
    // The connection is moved into the dialog, so from here on statements go through dlg.Db() and
    // the local variable must not be used.
    dlg.AttachConnection(std::move(connection), kestrane::ConnectionType::LocalHost,
                         "Connected to LocalHost");
    if (options.analysis == "categories-protocols") dlg.OnCommand(kestrane::cmd::kExpertMode);
    // Taken before the first run, so the comparison at the end spans all runs and not just the
    // last one.
    const std::string referencesBefore = ReferenceFigures(dlg);

    std::printf("database: %s\nanalysis: %s\n", options.dbname.c_str(), options.analysis.c_str());
    bool ok = true;
    for (int run = 1; run <= options.runs; ++run) {
        const auto analysisStart = Clock::now();
        dlg.OnCommand(Command(options.analysis));
        const double analysisSeconds = Seconds(analysisStart);
        // Both figures are read before the preview starts, because the preview runs the analysis
        // again.
        const std::size_t findings = dlg.GetSession().LastRows().Size();
        const std::size_t scriptBytes = dlg.RepairScript().size();

        // The callback below fills these two by reference. If no dialog is shown they stay empty
        // and 0.
        std::string counts;
        double shownAfter = 0;
        const auto previewStart = Clock::now();
        const kestrane::RepairPreviewOutcome outcome =
            dlg.PreviewRepair([&](kestrane::CRepairPreviewDlg& dialog) {
                // Read first in the callback, so neither the counts text nor the roll back is in
                // this figure. With 2.0 s here and 2.3 s for previewSeconds, those two and the
                // return took 0.3 s.
                shownAfter = Seconds(previewStart);
                counts = dialog.CountsText();
                dialog.OnRollBack();
            });
        const double previewSeconds = Seconds(previewStart);
        const bool rolledBack = outcome == kestrane::RepairPreviewOutcome::RolledBack;
        // One bad run makes the exit status 1, but the remaining runs still go ahead.
        ok = ok && rolledBack;
        std::printf("run %d: analysis alone %.3f s (%zu findings, script %zu bytes)\n", run, analysisSeconds,
                    findings, scriptBytes);
        std::printf(
            "run %d: preview %.3f s until the dialog (BEGIN, script, analysis again, comparison), "
            "%.3f s with the roll back; %s\n",
            run, shownAfter, previewSeconds, rolledBack ? "rolled back" : "DID NOT ROLL BACK");
        std::printf("run %d: %s\n", run, counts.c_str());
    }
    const std::string referencesAfter = ReferenceFigures(dlg);
    std::printf("references before: %s\nreferences after: %s\n", referencesBefore.c_str(),
                referencesAfter.c_str());
    // The two texts are compared whole, so a changed row count or a changed sum shows: "10 rows,
    // count sum 25" differs from "10 rows, count sum 26".
    if (referencesAfter != referencesBefore) ok = false;
    for (const std::string& message : view.messages) std::printf("message: %s\n", message.c_str());
    std::remove(logPath.c_str());
    return ok ? 0 : 1;
}
