// The analyses that run by name: kestrane-cli's commands, the check, the
// history, the repair preview and the explanation of a row all find an
// analysis here, so each fact about one is stated once.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "analyses/Analysis.h"
#include "analyses/Explanation.h"

namespace kestrane {

struct CatalogEntry {
    // How kestrane-cli, the check and the history name it: "clients".
    const char* key;
    // The list's name and column titles.
    const analyses::AnalysisInfo* info;
    // How messages and the activity log name it: "Clients".
    const char* subject;
    // Runs it over the fact source its context names.
    analyses::RunEnd (*run)(analyses::AnalysisContext&);
    // The explanation of its rows.
    analyses::Explained explained;
    // The cell of a row that holds the ID of the object the row is about.
    std::size_t idColumn;
    // A repair preview compares its findings before and after a script:
    // its rows are named by ObjectID and Type.
    bool previews;
    // It runs in expert mode only, as the window offers it.
    bool expertOnly;
};

// Every analysis that runs by name, in the order a check runs them.
std::span<const CatalogEntry> AnalysisCatalog();
// The entry named `key`, or nullptr.
const CatalogEntry* FindAnalysis(std::string_view key);
// The entry whose list is `info`, or nullptr (the delegated walk and the
// single object analysis run with arguments, not by name).
const CatalogEntry* FindAnalysis(const analyses::AnalysisInfo& info);
// The entry of the analysis whose rows `explained` explains.
const CatalogEntry& CatalogEntryOf(analyses::Explained explained);

}  // namespace kestrane
