// What every snapshot fact source shares: one snapshot to answer from, and the
// exact source for every fact the snapshot cannot answer exactly as its
// statement would (a value beyond what it read, a statement that failed).
#pragma once

#include <optional>
#include <utility>

#include "analyses/IdKey.h"
#include "analyses/References.h"
#include "analyses/Snapshot.h"

namespace kestrane::analyses {

// What a question answers when its statement is never sent, as a value failed
// the decimal check: Answer::Failed, or no count.
template <typename Result>
inline constexpr Result kNotSent = Result{};
template <>
inline constexpr Answer kNotSent<Answer> = Answer::Failed;

// `Facts` is the analysis' facts interface, `Exact` its exact source.
template <typename Facts, typename Exact>
class SnapshotFacts : public Facts {
  public:
    explicit SnapshotFacts(db::Connection& db) : m_snapshot(db), m_exact(db) {}

  protected:
    // Whether a question about an ID (or a pair of IDs) that reads as `text`
    // is answered without the snapshot, and then how: a text that is no
    // decimal ID goes into no statement, so the question fails; one beyond
    // the integers the snapshot compares goes to the exact statement (`ask`).
    // Nothing for a value: the snapshot answers.
    template <typename Ask>
    static auto WithoutSnapshot(IdText text, Ask ask) -> std::optional<decltype(ask())> {
        using Result = decltype(ask());
        switch (text) {
            case IdText::NotDecimal:
                return std::optional<Result>(std::in_place, kNotSent<Result>);
            case IdText::OutOfRange:
                return std::optional<Result>(std::in_place, ask());
            case IdText::Value:
                break;
        }
        return std::nullopt;
    }

    Snapshot m_snapshot;
    Exact m_exact;
};

}  // namespace kestrane::analyses
