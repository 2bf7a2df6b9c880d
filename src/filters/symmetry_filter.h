// Symmetry reduction: the elements of a scalarset may be permuted without
// changing the behaviour of the model, so every successor that passes is
// put into a canonical form in which, for each scalarset, the elements are
// ordered by a fixed comparison of what they index in the state (the
// locations of their processes, then their variables, then their clocks).
// States that differ only by such a permutation then arrive identical at
// the passed/waiting list.
//
// A zone of several DBMs is split first: each DBM after the first becomes
// a successor of its own (a copy of the discrete part, no attachment),
// canonised and sent on; the incoming item keeps the first DBM and its
// attachment and is sent last.  put answers whether any of these sends
// was accepted.
//
// The permutation applied is always one of the scalarset's elements, so
// the canonical state is equivalent to the state it came from; how well
// equivalent states meet depends only on the comparison.
//
// Settings: keys::SCALARSET_INFO (a copy of the entries is kept) and
// keys::SYSTEM.  start makes the identity permutations.
//
// Ownership: put hands the item on with its state; on an exception the
// state not yet handed on goes back to its pool.
//
// Preconditions: the elements of one scalarset index equally many parts
// (lists of equal length); the states belong to the System the
// information was compiled with.
#ifndef VESKAR_FILTERS_SYMMETRY_FILTER_H
#define VESKAR_FILTERS_SYMMETRY_FILTER_H

#include <cstdint>
#include <vector>

#include "base/object.h"
#include "compiler/scalarset_info.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "runtime/system.h"

class FilterConfiguration;
class SymbolicState;

class SymmetryFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void setProperty(const char* key, void* value) override;
    void start() override;
    bool put(Successor* item) override;

    // Permutes the state (whose zone is one DBM) into its canonical form.
    void canonize(SymbolicState* state);

private:
    // Element a must come after element b.
    bool compareElements(SymbolicState* state, const ScalarsetEntry& entry, int32_t a,
                         int32_t b) const;
    // 1: a comes first, -1: b comes first, 0: no difference.
    int32_t compareVariables(SymbolicState* state, const ScalarsetEntry& entry,
                             const ScalarsetElement& a, const ScalarsetElement& b) const;
    int32_t compareClocks(SymbolicState* state, const ScalarsetElement& a,
                          const ScalarsetElement& b) const;
    void swapElements(SymbolicState* state, const ScalarsetEntry& entry, int32_t a, int32_t b);
    void resetPermutations();

    std::vector<ScalarsetEntry> entries;
    std::vector<std::vector<int32_t>> permutations;  // the identity between uses
    base::Ref<System> system;
};

pipeline::Connectable* createSymmetryFilter(FilterConfiguration* registry);

#endif
