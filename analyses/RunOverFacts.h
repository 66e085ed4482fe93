// How every analysis runs: over the facts of the source the context chose, the
// exact statements or one snapshot, deciding the same way over either.
#pragma once

#include <memory>

#include "analyses/Analysis.h"
#include "analyses/ExactRead.h"

namespace kestrane::analyses {

// Runs `decide`, the analysis over its facts, with the facts from the exact
// statements (`Exact`) or from one snapshot (`makeSnapshot`), as the context
// chose. Either way every statement reads one snapshot of the database, and
// the transaction that holds it ends before the run does: a run that went
// through every statement ends as the context says after that.
template <typename Exact, typename Facts, typename Decide>
RunEnd RunOverFacts(AnalysisContext& ctx, std::unique_ptr<Facts> (*makeSnapshot)(db::Connection&),
                    Decide decide) {
    // The exact statements' own transaction; the snapshot source holds its own.
    db::Transaction exactRead;
    std::unique_ptr<Facts> facts;
    if (ctx.Source() == FactSource::Exact) {
        exactRead = BeginExactRead(ctx.Db());
        facts = std::make_unique<Exact>(ctx.Db());
    } else {
        facts = makeSnapshot(ctx.Db());
    }
    const RunEnd end = decide(*facts);
    facts.reset();
    exactRead.Rollback();
    return end == RunEnd::Complete ? ctx.Finish() : end;
}

}  // namespace kestrane::analyses
