// The Clients analysis: every directory object and network must have a
// reference to the role that manages it, and its client rule a reference to
// the policy the rule applies.
#pragma once

#include "analyses/Analysis.h"

namespace kestrane::analyses {

extern const AnalysisInfo kClientsInfo;

// One finding per client, directory objects first, each pass by descending
// ObjectID. A missing reference makes the client "Error" and asks for the
// insert that creates it.
RunEnd AnalyzeClients(AnalysisContext& ctx);

class ClientFacts;
// The same decisions over the facts of one source (RunOverFacts.h makes them
// and ends the source's transaction): the findings go to the context's sink.
RunEnd DecideClients(AnalysisContext& ctx, ClientFacts& facts);

}  // namespace kestrane::analyses
