// explain ANALYSIS OBJECT_ID: why the object's row of the analysis has its
// verdict, as text or (--format json) as one JSON object. Read-only: nothing
// is logged and no list is printed.
#include <cstdio>

#include "cli/CliCommands.h"
#include "services/AnalysisCatalog.h"
#include "services/ExplanationJson.h"
#include "util/ControlText.h"

namespace kestrane::cli {
namespace {

// The explanation with every text from the database escaped where it holds a
// control character: each of its lines stays one line on the terminal, and
// no name can send the terminal a command.
analyses::Explanation ForTerminal(analyses::Explanation explanation) {
    const auto escape = [](std::string& text) { text = util::EscapeControls(text); };
    escape(explanation.objectId);
    escape(explanation.verdict);
    for (analyses::ExplainedReferrer& referrer : explanation.referrers) {
        escape(referrer.kind);
        escape(referrer.id);
        escape(referrer.name);
        escape(referrer.why);
    }
    for (analyses::ExplainedRow& row : explanation.references) {
        escape(row.source);
        escape(row.destination);
        escape(row.count);
    }
    for (analyses::NamedId& member : explanation.missedMembers) {
        escape(member.id);
        escape(member.name);
    }
    for (std::vector<std::string>* lines :
         {&explanation.wrongDispositions, &explanation.repair, &explanation.notFixed}) {
        for (std::string& line : *lines) escape(line);
    }
    escape(explanation.query);
    return explanation;
}

}  // namespace

int RunExplain(CliContext& ctx) {
    if (ctx.args.commandArgs.size() != 2) return UsageError("explain needs an analysis and an object ID");
    const std::string& name = ctx.args.commandArgs[0];
    const CatalogEntry* entry = FindAnalysis(name);
    if (entry == nullptr) {
        return UsageError("explain takes clients, categories-protocols, filters or internal-errors, not \"" +
                          name + "\"");
    }
    if (!ctx.session.Connected()) return UsageError("explain needs a connection");
    const std::string& id = ctx.args.commandArgs[1];
    const std::optional<analyses::Explanation> explanation = ctx.session.Explain(entry->explained, id);
    if (!explanation) {
        std::fprintf(stderr, "kestrane-cli: %s has no row %s to explain\n", name.c_str(),
                     util::EscapeControls(id).c_str());
        return kExitCannotRun;
    }
    const std::string out = ctx.args.format == ListFormat::Json
                                ? ExplanationJson(*explanation) + "\n"
                                : analyses::ExplanationText(ForTerminal(*explanation));
    StdOut().Write(out);
    return explanation->status == kErrorStatus ? kExitErrorRows : kExitOk;
}

}  // namespace kestrane::cli
