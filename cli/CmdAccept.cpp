// accept ANALYSIS OBJECTID --reason TEXT and unaccept ANALYSIS OBJECTID: an
// error of the last run of the analysis on this database, accepted with its
// cells as they are, or taken back.
#include <ctime>

#include "cli/CliCommands.h"
#include "services/Fingerprint.h"
#include "services/Texts.h"

namespace kestrane::cli {
namespace {

// Checks ANALYSIS OBJECTID; an empty text when they are usable.
std::string CheckOperands(const CliContext& ctx, const char* command) {
    // The count comes first because the checks below index both operands. With one operand, accept
    // gets "accept needs ANALYSIS and OBJECTID".
    if (ctx.args.commandArgs.size() != 2) return std::string(command) + " needs ANALYSIS and OBJECTID";
    // RunAccept later uses the result of CheckAnalysisInfo without a null test and relies on this
    // check.
    if (CheckAnalysisInfo(ctx.args.commandArgs[0]) == nullptr)
        return "unknown analysis " + ctx.args.commandArgs[0];
    if (ctx.args.commandArgs[1].empty()) return std::string(command) + " needs a non-empty OBJECTID";
    // The history is keyed by the database that the connection identifies, so even unaccept, which
    // reads no run, needs one.
    if (!ctx.session.Connected()) return std::string(command) + " needs a connection";
    return {};
}

// The result of WriteLog is dropped: the history is already changed when this is called, so a
// failed log line shows its notices but leaves the exit status alone.
void Log(CliContext& ctx, const std::string& line) {
    Notices notices;
    (void)ctx.session.WriteLog(line, notices);
    ctx.reporter.Show(notices);
}

}  // namespace

int RunAccept(CliContext& ctx) {
    if (const std::string error = CheckOperands(ctx, "accept"); !error.empty()) return UsageError(error);
    if (!ctx.args.reason || ctx.args.reason->empty()) return UsageError("accept needs --reason TEXT");
    const std::string& analysis = ctx.args.commandArgs[0];
    const std::string& objectId = ctx.args.commandArgs[1];
    History history;
    if (!OpenHistory(ctx, history)) return kExitCannotRun;
    const HistoryKey key = IdentifyDatabase(ctx.session.Db());

    // The last run in expert mode (a check's) knows the most cells; else the last one at all.
    std::vector<StoredFinding> findings;
    std::optional<StoredRun> run = history.LastRun(key, analysis, true, &findings);
    if (!run) run = history.LastRun(key, analysis, false, &findings);
    // Tested before run, so that a failed read is reported as trouble with the history and not as
    // a missing run.
    if (!history.Ok()) {
        Notices notices;
        history.ReportTrouble(notices);
        ctx.reporter.Show(notices);
        return kExitCannotRun;
    }
    if (!run)
        return UsageError("no run of " + analysis + " on this database is in the history: run check first");
    // The titles follow the mode of the stored run, not of this session, because they have to
    // match the cells which that run stored.
    const std::vector<std::string>& titles = CheckAnalysisInfo(analysis)->Titles(run->expert);
    int accepted = 0;
    for (const StoredFinding& stored : findings) {
        // More than one finding of the run can match the object, and each match is accepted under
        // its own type and verdict.
        if (stored.objectId != objectId) continue;
        const FindingIdentity identity = IdentifyFinding(analysis, titles, {stored.status, stored.cells, {}});
        AcceptedFinding finding{analysis,         stored.objectId,
                                stored.type,      *ctx.args.reason,
                                identity.verdict, static_cast<long long>(std::time(nullptr))};
        std::string why;
        if (!history.Accept(key, finding, why)) {
            std::fprintf(stderr, "kestrane-cli: could not accept the finding: %s\n", why.c_str());
            return kExitCannotRun;
        }
        ++accepted;
    }
    if (accepted == 0)
        return UsageError("the last run of " + analysis + " has no error of object " + objectId);
    Log(ctx, texts::AcceptedLog(analysis, objectId, *ctx.args.reason));
    return kExitOk;
}

int RunUnaccept(CliContext& ctx) {
    if (const std::string error = CheckOperands(ctx, "unaccept"); !error.empty()) return UsageError(error);
    const std::string& analysis = ctx.args.commandArgs[0];
    const std::string& objectId = ctx.args.commandArgs[1];
    History history;
    if (!OpenHistory(ctx, history)) return kExitCannotRun;
    std::string why;
    // A negative result is a failure with its reason in why, 0 means that nothing matched, and any
    // other value leads on to the log line.
    const int removed = history.Unaccept(IdentifyDatabase(ctx.session.Db()), analysis, objectId, why);
    if (removed < 0) {
        std::fprintf(stderr, "kestrane-cli: could not take the acceptance back: %s\n", why.c_str());
        return kExitCannotRun;
    }
    // UsageError also returns kExitCannotRun, so by exit status alone this case looks the same as
    // a failed removal.
    if (removed == 0) return UsageError("object " + objectId + " has no accepted finding of " + analysis);
    Log(ctx, texts::UnacceptedLog(analysis, objectId));
    return kExitOk;
}

}  // namespace kestrane::cli
