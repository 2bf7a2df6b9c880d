// An explicit-state interpreter of a random network over dense time: the
// region graph.  A state holds a location of each process, the value of
// each integer and the region of the clocks: the integer part of each
// clock up to its cap, the largest constant it is compared with (above it
// only "above the cap"), and the order of the fractional parts of the
// clocks up to their caps, with ties and those that are zero.  Valuations
// of one region satisfy the same constraints, strict or not, and stay in
// one region under delays and resets, so reachability over regions is
// exact for every network, closed or not.
//
// With clock differences in the network or in a query every clock's cap is
// the largest constant plus the largest reset value, and the state also
// keeps, for every pair of clocks, x - y within [-M, M] (M the largest
// constant): its integer part and whether it is an integer, or only that
// it is beyond M.  Two clocks up to the cap determine it; it carries the
// difference of clocks that have grown apart beyond the cap, which delays
// do not change.
//
// The discrete rules are those of the integer-time oracle (DiscreteRules);
// only the clock part differs.  A state is deadlocked when neither it nor
// any region that delays reach from it within the invariants enables a
// transition whose target invariants hold.
#ifndef VESKAR_TESTS_VERIFIER_ORACLE_REGION_ORACLE_H
#define VESKAR_TESTS_VERIFIER_ORACLE_REGION_ORACLE_H

#include <cstdint>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "integer_time_oracle.h"
#include "random_network.h"
#include "simulation_oracle.h"

namespace oracle {

class RegionGraph : public DiscreteRules {
public:
    // queryConstraints: the clock constraints of the queries, which the
    // regions must decide too.
    explicit RegionGraph(const Network& network, const std::vector<ClockConstraint>& queryConstraints = {});

    // Locations 0, the initial integers, every clock 0.
    State initial() const;

    // The next region that time reaches, when time may pass and the
    // invariants hold there; false also where every clock is above the cap
    // (the region is its own successor).
    bool delay(const State& s, State& later) const;

    // The delay to the next region (the empty step) first, then the
    // transitions in the order of enabled(), each with its processes in
    // increasing order.
    void successors(const State& s, std::vector<std::pair<Step, State>>& out) const;

    bool deadlocked(const State& s) const;
    // Whether time may pass and every clock is above its cap: the region
    // is the whole future of each of its valuations.
    bool waitsForEver(const State& s) const;
    bool holds(const Predicate& p, const State& s) const;

    // The size of the discrete part, which leads every state.
    size_t discreteSize() const { return size_t(processCount + intCount); }

private:
    bool satisfies(const ClockConstraint& k, const State& s) const override;
    void reset(State& s, int clock, int value) const override;

    size_t integerPart(int clock) const { return size_t(processCount + intCount + clock - 1); }
    size_t rank(int clock) const { return size_t(processCount + intCount + n.clocks + clock - 1); }
    size_t pair(int x, int y) const;  // x < y
    bool bounded(const State& s, int clock) const { return s[integerPart(clock)] <= caps[size_t(clock)]; }
    // Twice the value, plus 1 when it lies strictly between two integers;
    // every value above the cap counts as cap + 1/2.
    int code(const State& s, int clock) const;
    // The same for x - y, clamped to [-2M - 1, 2M + 1].
    int differenceCode(const State& s, int x, int y) const;
    int computedDifference(const State& s, int x, int y) const;
    // Ranks 1, 2, ... without gaps, the differences of clocks up to the cap
    // computed: one state for each region.
    void normalise(State& s) const;

    int largest;
    bool differences;
    std::vector<int> caps;  // of clock 1, 2, ... at 1, 2, ...
};

struct StateHash {
    size_t operator()(const State& s) const;
};

struct RegionStates {
    std::unordered_set<State, StateHash> states;
    std::set<State> discrete;  // the states without their clocks
    bool complete = true;      // false: the exploration stopped at its limit
};

// Every region state reachable from the initial one, and their discrete
// parts; the exploration stops once it has found more than limit states.
RegionStates exploreRegions(const RegionGraph& graph, size_t limit = SIZE_MAX);

// Whether a reachable state satisfies the predicate.
bool anyHolds(const RegionGraph& graph, const RegionStates& reachable, const Predicate& predicate);

// The fewest transitions (delays free) from the initial state to a state
// that satisfies the goal; -1 when none is reachable.
int fewestRegionSteps(const RegionGraph& graph, const Predicate& goal);

// The states that the runs taking the given steps in order (with delays
// before, between and after them) reach before the first step and after
// each step; it ends early at the first step that none of them can take.
std::vector<std::set<State>> followRegionSteps(const RegionGraph& graph, const std::vector<Step>& steps);

} // namespace oracle

#endif
