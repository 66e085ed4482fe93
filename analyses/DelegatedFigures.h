// The reference figures of one object in a delegated administrator's scope:
// how many references the object ought to have (theory), how many the
// database stores (fact), their balance, which direction was counted, and for
// a policy period the two sets it names. The figures depend on the object's
// kind; eleven kinds are known.
#pragma once

#include <string>
#include <string_view>

namespace kestrane {

namespace analyses {
class DelegatedFacts;
}

// The texts one row of the delegated administrator analysis takes from the
// figures. Every text that no step sets stays empty.
struct DelegatedFigures {
    // Whether the object is live ("Yes", "No", "--"); set by the walk and
    // changed here only for a protocol set that its view does not return.
    std::string valid;
    std::string srcRefer;  // "Yes" when references from the object were counted, "--" when not
    std::string dstRefer;  // "Yes" when references to the object were counted, "--" when not
    std::string theoryText;
    std::string factText;
    std::string balanceText;
    std::string missed;    // policy periods: target set " - " traffic set
    long long theory = 0;  // T
    long long fact = 0;    // F
};

// True for the eleven kinds ("TypeID" texts) whose figures are known.
bool IsFigureKind(std::string_view typeId);

// Computes the figures of object `id` of kind `typeId` into `figures`, whose
// `valid` the caller has set, from the facts of `facts`. Facts that cannot be
// had are silent and leave the texts they would have set empty. Does nothing
// for an unknown kind.
void ComputeDelegatedFigures(analyses::DelegatedFacts& facts, const std::string& id, std::string_view typeId,
                             DelegatedFigures& figures);

}  // namespace kestrane
