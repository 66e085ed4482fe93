// How every analysis runs: over the facts of the source the context chose, the
// exact statements or one snapshot, deciding the same way over either.
#pragma once

#include <memory>

#include "analyses/Analysis.h"
#include "analyses/ExactRead.h"
#include "analyses/ExplanationFacts.h"

namespace kestrane::analyses {

// Runs `decide`, the analysis over its facts, with the facts from the exact
// statements (`Exact`) or from one snapshot (`makeSnapshot`), as the context
// chose. Either way every statement reads one snapshot of the database, and
// the transaction that holds it ends before the run does: a run that went
// through every statement ends as the context says after that.
//
// A deep run of an analysis that `checksRows` also gets the facts its
// objects' reference rows are checked against (ctx.DeepFacts()), from the
// same source and the same snapshot: the exact statements ask them object by
// object inside the run's transaction; the snapshot source reads them all at
// once inside a transaction begun here, which its own facts then read in too.
template <typename Exact, bool checksRows = false, typename Facts, typename Decide>
RunEnd RunOverFacts(AnalysisContext& ctx, std::unique_ptr<Facts> (*makeSnapshot)(db::Connection&),
                    Decide decide) {
    const bool deep = checksRows && ctx.RunDepth() == Depth::Deep;
    // The exact statements' own transaction, and a deep run's; the snapshot
    // source of a run of the counts holds its own.
    db::Transaction read;
    std::unique_ptr<ExplanationFacts> deepFacts;
    std::unique_ptr<Facts> facts;
    if (ctx.Source() == FactSource::Exact) {
        read = BeginExactRead(ctx.Db());
        if (deep) deepFacts = MakeExactExplanationFacts(ctx.Db());
        facts = std::make_unique<Exact>(ctx.Db());
    } else {
        if (deep) {
            read = BeginExactRead(ctx.Db());
            deepFacts = MakeSnapshotExplanationFacts(ctx.Db());
            // A bulk read that failed leaves the questions to the exact statements.
            if (!deepFacts) deepFacts = MakeExactExplanationFacts(ctx.Db());
        }
        facts = makeSnapshot(ctx.Db());
    }
    ctx.SetDeepFacts(deepFacts.get());
    const RunEnd end = decide(*facts);
    ctx.SetDeepFacts(nullptr);
    facts.reset();
    deepFacts.reset();
    read.Rollback();
    return end == RunEnd::Complete ? ctx.Finish() : end;
}

}  // namespace kestrane::analyses
