// Runs one analysis through a main window with either fact source and keeps
// everything the window shows and writes: the columns, the rows, the repair
// script, the messages, the log lines, the status panes, the last progress it
// showed and how the run ended.
// Two runs are the same exactly when all of it is.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "analyses/Analysis.h"
#include "tests/support/TestDb.h"

namespace kestrane::sources_test {

using testsupport::Row;

enum class Analysis { Clients, Filters, CategoriesProtocols, InternalErrors, Delegated };

const char* NameOf(Analysis analysis);

struct RunOutcome {
    std::vector<std::string> columns;
    std::vector<Row> rows;
    std::string script;
    std::vector<std::string> messages;
    std::vector<std::string> log;
    std::array<std::string, 4> panes;
    // The last progress the window showed during the run ("Clients: 498 of 498").
    std::string progress;
    analyses::RunEnd end = analyses::RunEnd::Complete;
};

// One run on a fresh window connected to `database`; `role` is the role the
// delegated administrator analysis analyses; `deep`: with View > Deep Check.
RunOutcome RunOnce(const std::string& database, Analysis analysis, bool expert, bool errorsOnly, bool exact,
                   const std::string& role = {}, bool deep = false);

// Fails the test at the first difference between the two runs' outcomes.
void ExpectSameOutcome(const RunOutcome& exact, const RunOutcome& snapshot);

// Every analysis in every view mode it runs in (the expert-only ones in
// expert mode) and both filters, once with each source, the delegated
// administrator analysis for each of `roles`; each pair of runs must be the
// same. Returns the exact runs in expert mode with all entries, for the
// callers that check the runs found something. `deep`: every run with View >
// Deep Check.
std::vector<RunOutcome> CompareSources(const std::string& database,
                                       const std::vector<std::string>& roles = {}, bool deep = false);

}  // namespace kestrane::sources_test
