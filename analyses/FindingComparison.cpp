/*
 * Matches the findings of two runs by their first two cells and gives each row one change. The
 * earlier run is indexed by key; the later run is then walked backwards, each row claiming its
 * partner, and whatever stays unclaimed has disappeared. The counters gathered on the way, not the
 * listed rows, decide the verdict on the repair and fill the summary line.
 */
#include "analyses/FindingComparison.h"

#include <unordered_map>

namespace kestrane::analyses {
namespace {

bool IsError(const Finding& finding) { return finding.status == "Error"; }

// ObjectID and Type, separated by a TAB, which neither cell holds.
std::string RowKey(const Finding& finding) {
    std::string key;
    // Fewer than two cells are allowed: one cell gives a key without a TAB, none the empty key.
    for (std::size_t i = 0; i < finding.cells.size() && i < 2; ++i) {
        if (i > 0) key += '\t';
        key += finding.cells[i];
    }
    return key;
}

RowChange Classify(const Finding& before, const Finding& after) {
    const bool wasError = IsError(before);
    const bool isError = IsError(after);
    if (wasError && isError) return RowChange::StillWrong;
    if (wasError) return RowChange::Fixed;
    if (isError) return RowChange::Broken;
    return RowChange::Unchanged;
}

}  // namespace

bool FindingComparison::Better() const {
    // Every error after the repair is one that was there before: an "Error"
    // row that appeared breaks as much as an "Ok" row that turned.
    return fixed > 0 && broken == 0 && errorsAfter == stillWrong;
}

FindingComparison CompareFindings(const std::vector<Finding>& before, const std::vector<Finding>& after) {
    FindingComparison result;
    std::unordered_map<std::string, std::size_t> beforeAt;
    beforeAt.reserve(before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        // emplace keeps the first index of a repeated key, so a later duplicate is never matched
        // and ends among the disappeared rows.
        beforeAt.emplace(RowKey(before[i]), i);
        if (IsError(before[i])) ++result.errorsBefore;
    }
    std::vector<bool> matched(before.size(), false);
    // The list shows the last finding on top: rows are listed in that order.
    for (auto it = after.rbegin(); it != after.rend(); ++it) {
        const Finding& now = *it;
        if (IsError(now)) ++result.errorsAfter;
        const auto found = beforeAt.find(RowKey(now));
        // An earlier row is claimed once: a second later row with the same key counts as appeared.
        if (found == beforeAt.end() || matched[found->second]) {
            ++result.appeared;
            result.rows.push_back({RowChange::Appeared, std::nullopt, now});
            continue;
        }
        matched[found->second] = true;
        const Finding& was = before[found->second];
        const RowChange change = Classify(was, now);
        switch (change) {
            case RowChange::Fixed:
                ++result.fixed;
                break;
            case RowChange::Broken:
                ++result.broken;
                break;
            case RowChange::StillWrong:
                ++result.stillWrong;
                break;
            default:
                break;
        }
        // An Unchanged row whose status or cells differ is still listed, though no counter records
        // it.
        if (change == RowChange::Unchanged && was.status == now.status && was.cells == now.cells) continue;
        result.rows.push_back({change, was, now});
    }
    for (std::size_t i = before.size(); i-- > 0;) {
        if (matched[i]) continue;
        // An error row that vanished counts here and not as fixed, so errorsBefore can exceed
        // fixed plus stillWrong.
        ++result.disappeared;
        result.rows.push_back({RowChange::Disappeared, before[i], std::nullopt});
    }
    return result;
}

std::string CountsLine(const FindingComparison& c) {
    std::string line = "Fixes " + std::to_string(c.fixed) + " of " + std::to_string(c.errorsBefore) +
                       " errors, breaks " + std::to_string(c.broken) + ", " + std::to_string(c.stillWrong) +
                       " still wrong";
    // The errors left over belong to appeared rows: with 5 errors after, 2 still wrong and 1
    // broken, 2 are new.
    const int newErrors = c.errorsAfter - c.stillWrong - c.broken;
    if (c.appeared > 0 || c.disappeared > 0) {
        line += "; " + std::to_string(c.appeared) + " rows appeared (" + std::to_string(newErrors) +
                " of them errors), " + std::to_string(c.disappeared) + " disappeared";
    }
    return line;
}

const char* RowChangeName(RowChange change) {
    switch (change) {
        case RowChange::Fixed:
            return "fixed";
        case RowChange::Broken:
            return "broken";
        case RowChange::StillWrong:
            return "still wrong";
        case RowChange::Appeared:
            return "appeared";
        case RowChange::Disappeared:
            return "disappeared";
        // Rows of this kind reach the list only when status or cells differ, hence the word.
        case RowChange::Unchanged:
            return "changed";
    }
    return "changed";
}

}  // namespace kestrane::analyses
