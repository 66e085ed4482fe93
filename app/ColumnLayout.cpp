/*
 * Pairs each list's column titles with widths, given as fractions of a base width. Analysis lists
 * look their fractions up in a fixed table, the filter restore's list has two sets of its own, and
 * both end in WithWidths, which matches titles and numerators by position. A title added or moved
 * in an analysis therefore needs the same change here; when the counts differ, the whole list
 * falls back to equal widths.
 */
#include "app/ColumnLayout.h"

#include "analyses/CategoryProtocolAnalysis.h"
#include "analyses/ClientAnalysis.h"
#include "analyses/DelegatedWalk.h"
#include "filters/CategoryStates.h"
#include "filters/FilterAnalysis.h"
#include "objectid/ObjectIdDiagnostics.h"

namespace kestrane {
namespace {

// The widths of a list's columns, in the order of its titles, as numerators
// over one denominator.
struct Widths {
    std::vector<int> numerators;
    int denominator;
};

struct ListWidths {
    const analyses::AnalysisInfo* info;
    Widths normal;
    Widths expert;
    int reduction;
};

const ListWidths* FindWidths(const analyses::AnalysisInfo& info) {
    // Static, so the entry returned, and the Widths that ListColumns takes from it, outlive the
    // call.
    static const ListWidths kLists[] = {
        {&analyses::kClientsInfo, {{1, 1, 1, 5}, 8}, {{1, 1, 1, 2, 1, 1, 2, 1, 5}, 15}, 0},
        {&analyses::kCategoriesProtocolsInfo,
         {{1, 1, 2, 2, 4, 1, 1, 1}, 13},
         {{1, 1, 2, 2, 4, 1, 1, 1}, 13},
         15},
        {&analyses::kFiltersInfo, {{1, 1, 2, 3, 1, 1, 3}, 12}, {{1, 1, 2, 2, 3, 1, 1, 1, 1, 1, 2}, 16}, 15},
        {&analyses::kDelegatedInfo,
         {{1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 5, 2}, 20},
         {{1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 5, 2}, 20},
         15},
        {&analyses::kObjectIdInfo, {{1, 3, 2, 1, 7, 3}, 17}, {{1, 3, 2, 1, 7, 3}, 17}, 0},
        {&analyses::kInternalErrorsInfo, {{1, 3, 2, 1, 7, 3}, 17}, {{1, 3, 2, 1, 7, 3}, 17}, 0},
    };
    for (const ListWidths& list : kLists) {
        // Matched by address, not content: a copy of an AnalysisInfo finds no entry and gets equal
        // widths and no reduction.
        if (list.info == &info) return &list;
    }
    return nullptr;
}

// The titles with their widths; a list without widths of its own shares the
// base width equally.
std::vector<ColumnSpec> WithWidths(const std::vector<std::string>& titles, const Widths* widths) {
    std::vector<ColumnSpec> columns;
    // The equal counts keep the indexing of numerators below in range.
    const bool fits = widths != nullptr && widths->numerators.size() == titles.size();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (fits) {
            columns.push_back({titles[i], widths->numerators[i], widths->denominator});
        } else {
            // Five titles get 1/5 each; with no titles the loop never runs, so no zero denominator
            // arises.
            columns.push_back({titles[i], 1, static_cast<int>(titles.size())});
        }
    }
    return columns;
}

}  // namespace

std::vector<ColumnSpec> ListColumns(const analyses::AnalysisInfo& info, bool expert) {
    const ListWidths* list = FindWidths(info);
    const Widths* widths = list == nullptr ? nullptr : expert ? &list->expert : &list->normal;
    return WithWidths(info.Titles(expert), widths);
}

int WidthReduction(const analyses::AnalysisInfo& info) {
    const ListWidths* list = FindWidths(info);
    return list == nullptr ? 0 : list->reduction;
}

std::vector<ColumnSpec> CategoryStateColumns(bool expert) {
    // The numerators add up to 8 of 9: a base of 900 pixels gives 100, 100, 100 and 500, leaving
    // 100 free.
    static const Widths kNormal{{1, 1, 1, 5}, 9};
    static const Widths kExpert{{1, 1, 1, 1, 1, 5}, 9};
    return WithWidths(analyses::CategoryStateTitles(expert), expert ? &kExpert : &kNormal);
}

}  // namespace kestrane
