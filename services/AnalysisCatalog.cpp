/*
 * Holds one fixed table of the analyses that run by name and three linear searches over it: by
 * key, by list description and by explanation. The table is a constant with static storage, so the
 * span, pointers and references handed out stay valid for as long as the program runs.
 */
#include "services/AnalysisCatalog.h"

#include "analyses/CategoryProtocolAnalysis.h"
#include "analyses/ClientAnalysis.h"
#include "filters/FilterAnalysis.h"
#include "objectid/ObjectIdDiagnostics.h"
#include "services/Texts.h"

namespace kestrane {
namespace {

using analyses::Explained;

// Each row fills CatalogEntry by position, so a field added or moved there shifts what these
// values mean: the 4, false, true of the scan are idColumn, previews and expertOnly.
const CatalogEntry kCatalog[] = {
    {"clients", &analyses::kClientsInfo, texts::kClientsSubject, &analyses::AnalyzeClients,
     Explained::Clients, 0, true, false},
    {"categories-protocols", &analyses::kCategoriesProtocolsInfo, texts::kCategoriesProtocolsSubject,
     &analyses::AnalyzeCategoriesProtocols, Explained::CategoriesProtocols, 0, true, true},
    {"filters", &analyses::kFiltersInfo, texts::kFiltersSubject, &analyses::AnalyzeFilterSets,
     Explained::Filters, 0, true, false},
    // A row of the scan is about the ID in its Comment column.
    {"internal-errors", &analyses::kInternalErrorsInfo, texts::kInternalErrorSubject,
     &analyses::ScanInternalErrors, Explained::InternalErrors, 4, false, true},
};

}  // namespace

std::span<const CatalogEntry> AnalysisCatalog() { return kCatalog; }

const CatalogEntry* FindAnalysis(std::string_view key) {
    for (const CatalogEntry& entry : kCatalog) {
        if (key == entry.key) return &entry;
    }
    return nullptr;
}

// Compares addresses, not contents: a copy of a listed AnalysisInfo is not found.
const CatalogEntry* FindAnalysis(const analyses::AnalysisInfo& info) {
    for (const CatalogEntry& entry : kCatalog) {
        if (&info == entry.info) return &entry;
    }
    return nullptr;
}

const CatalogEntry& CatalogEntryOf(analyses::Explained explained) {
    for (const CatalogEntry& entry : kCatalog) {
        if (entry.explained == explained) return entry;
    }
    // Every Explained value has its entry (the catalog's test walks them all).
    return kCatalog[0];
}

}  // namespace kestrane
