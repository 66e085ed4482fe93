// check: every analysis from one snapshot, compared with the history of this
// database, with the report, the JSON document, the Nagios line and the
// textfile metrics that the options ask for.
#include <cstdio>

#include "cli/CliCommands.h"
#include "services/CheckOutput.h"
#include "services/HealthCheck.h"
#include "services/Texts.h"
#include "util/WholeFile.h"

namespace kestrane::cli {
namespace {

bool WriteFile(const std::string& path, const std::string& bytes, const char* what) {
    std::string why;
    if (util::ReplaceWholeFile(path, bytes, why)) return true;
    std::fprintf(stderr, "kestrane-cli: could not write the %s to %s: %s\n", what, path.c_str(), why.c_str());
    return false;
}

}  // namespace

int RunCheck(CliContext& ctx) {
    if (!ctx.args.commandArgs.empty()) return UsageError("check takes no arguments");
    if (ctx.args.format == ListFormat::Csv) return UsageError("check prints text, json or nagios, not csv");
    UseExpertMode(ctx);
    if (!ctx.session.Connected()) return UsageError("check needs a connection");

    History history;
    (void)OpenHistory(ctx, history);
    Notices notices;
    CheckOptions options{ctx.args.delegated};
    if (ctx.check.only) {
        // "delegated" among the analyses walks every delegated role.
        options.only.emplace();
        for (const std::string& name : *ctx.check.only) {
            if (name == "delegated") {
                options.delegated = true;
            } else {
                options.only->push_back(name);
            }
        }
    }
    const CheckResult result =
        RunHealthCheck(ctx.session, options, ctx.Watch(texts::kHealthCheckProgress), notices);
    ctx.reporter.Progress(false, {});
    // A check its --timeout ended is UNKNOWN, and nothing of it is recorded,
    // reported or written: what it read is not the whole database.
    if (ctx.timedOut && result.end == analyses::RunEnd::Cancelled) {
        ctx.reporter.Show(notices);
        const std::string why = texts::CheckTimedOut(*ctx.check.timeout);
        std::fprintf(stderr, "kestrane-cli: %s\n", why.c_str());
        if (!ctx.args.nagios) return kExitCannotRun;
        StdOut().Line(NagiosCannotRun(why).line);
        return kNagiosUnknown;
    }
    // Fewer connections only make the check slower: one line, no error.
    if (!result.connections.why.empty())
        std::fprintf(
            stderr, "kestrane-cli: %s\n",
            EscapeCell(texts::CheckFewerConnections(result.connections.used, result.connections.wanted,
                                                    result.connections.why))
                .c_str());
    const CheckReport report = MakeCheckReport(result, history, ctx.session.Db(), ctx.session.Script().Text(),
                                               notices, ctx.check.excluded);
    ctx.reporter.Show(notices);

    // The files first: a monitoring system that reads the line next finds them written.
    bool written = true;
    const bool ran = report.end == analyses::RunEnd::Complete;
    if (ctx.args.reportFile)
        written =
            WriteFile(*ctx.args.reportFile, WriteCheckHtml(report, ctx.args.redact), "report") && written;
    // The metrics of a check that did not run to its end would read as a
    // healthy database: the file keeps the last complete check's, so its
    // success time grows old.
    if (ctx.args.prometheusFile && ran)
        written = WriteFile(*ctx.args.prometheusFile, WriteCheckPrometheus(report), "metrics") && written;

    if (ctx.args.nagios) {
        const NagiosResult nagios = WriteCheckNagios(report, ctx.args.failLevel, ctx.check.thresholds);
        StdOut().Line(nagios.line);
        return written ? nagios.status : kNagiosUnknown;
    }
    const std::string text =
        ctx.args.format == ListFormat::Json ? WriteCheckJson(report) : WriteCheckText(report);
    StdOut().Write(text);
    const int status = CheckExitStatus(report, ctx.args.failLevel, ctx.check.thresholds);
    return written ? status : kExitCannotRun;
}

}  // namespace kestrane::cli
