// Why one row of an analysis has its verdict: the references the object
// ought to have and why, the "References" rows stored for it and which of
// them are expected, missing or explained by nothing, what the repair would
// do and leave, and a read-only query that shows the same stored rows. The
// explanation is decided here alone, over the facts of either source
// (ExplanationFacts.h), so both sources explain a row the same way.
#pragma once

#include <string>
#include <vector>

#include "analyses/Analysis.h"
#include "analyses/References.h"

namespace kestrane::analyses {

class ExplanationFacts;

// The analyses whose rows explain themselves.
enum class Explained { Clients, CategoriesProtocols, Filters, InternalErrors };

// How a row of "References" stands against what the objects imply.
enum class RowMark {
    Expected,     // an object explains it
    Missing,      // an object implies it, but it is not stored
    Unexplained,  // stored, but no object explains it
};

const char* MarkText(RowMark mark);

// An object that ought to refer to the explained one, and why.
struct ExplainedReferrer {
    std::string kind;  // "category set", "keyword", ...
    std::string id;
    std::string name;  // its "AuditName"
    std::string why;   // "listed in the "Entries" of category set 1203", ...
    bool operator==(const ExplainedReferrer&) const = default;
};

// One reference row: stored (count as read) or missing (count empty).
struct ExplainedRow {
    std::string source;
    std::string destination;
    std::string count;
    // The count the objects imply; 0 for a row no object explains.
    long long expectedCount = 0;
    RowMark mark = RowMark::Expected;
    bool operator==(const ExplainedRow&) const = default;
};

struct NamedId {
    std::string id;
    std::string name;
    bool operator==(const NamedId&) const = default;
};

struct Explanation {
    Explained analysis = Explained::Clients;
    std::string objectId;
    // "Error" or "Ok", decided as the analysis decides its row.
    std::string status;
    // One plain sentence of the verdict.
    std::string verdict;
    std::vector<ExplainedReferrer> referrers;
    // The stored rows first, then the missing ones, each by Src and Dst.
    std::vector<ExplainedRow> references;
    // A set: the categories (protocols) it does not list.
    std::vector<NamedId> missedMembers;
    // A set: one sentence per disposition whose stored count is wrong.
    std::vector<std::string> wrongDispositions;
    // The statements the repair script holds for this object.
    std::vector<std::string> repair;
    // What the repair leaves as it is, one sentence each.
    std::vector<std::string> notFixed;
    // A read-only statement that returns the stored rows listed above.
    std::string query;
    bool operator==(const Explanation&) const = default;
};

// Explains the row of `objectId` in `analysis` from `facts`. False when the
// object is not one the analysis lists, or its facts could not be read.
// For the internal error scan `objectId` is the ID a finding names. `depth`
// is that of the run whose row is explained: a deep one also calls a
// category, protocol or set "Error" whose rows disagree with what its
// referrers imply although its counts balance.
bool Explain(ExplanationFacts& facts, Explained analysis, const std::string& objectId,
             Explanation& explanation, Depth depth = Depth::Counts);

// Whether a deep run calls the row of `objectId` in `analysis` "Error": its
// explanation at that depth says so, or it could not be made (rows that
// could not be read are no evidence that they are sound).
bool DeepError(ExplanationFacts& facts, Explained analysis, const std::string& objectId);

// The explanation as text for a person: the verdict, then one section per
// part that has something to say.
std::string ExplanationText(const Explanation& explanation);
// The one line an Ok row shows: its verdict.
std::string ExplanationLine(const Explanation& explanation);

// A Src -> Dst pair as the repair script inserts it, without its line break.
std::string InsertStatement(const std::string& source, const std::string& destination);

}  // namespace kestrane::analyses
