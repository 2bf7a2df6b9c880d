// An explicit oracle for the liveness properties E[] p, A<> p and
// p --> q of a random closed network, for predicates over locations and
// integers (no clocks).
//
// Maximal runs.  The engine takes a run to be maximal when it is
//  - infinite with infinitely many action steps, whether or not time
//    diverges along it (a cycle of action steps that takes no time, as in
//    urgent or committed locations, counts);
//  - infinite with finitely many action steps and a last delay that never
//    ends: time may pass (no urgent or committed location, no urgent
//    synchronisation enabled) and no invariant bounds it;
//  - finite, ending in a valuation from which no action step can be
//    taken, neither now nor after any delay: a deadlock, where time
//    diverges, or a time-lock, where an invariant or urgency stops time
//    first.  The run then waits into the point where time stops.
// A run that stops waiting while an action step is still possible later
// is not maximal; neither is a run of infinitely many delays whose total
// time converges (only a real delay of unbounded length ends a run).
//
// Over a time grid these are the infinite paths of the grid's transition
// graph (delays of one grid unit and action steps) and its finite paths
// that end in a state with no successor at all: a delay of a grid unit
// blocked by an invariant x <= c that the grid state meets exactly, or by
// urgency, and no action step enabled.  Such a state is a real dead end:
// closed invariants with integer bounds block every positive delay where
// they block one grid unit.
//
// Why a grid with units 1/(n+1), n the number of clocks, decides them
// exactly for closed networks (every constraint non-strict, with integer
// constants, diagonal ones and resets to non-zero values included):
//  - Infinite runs: rounding every time stamp of a real run down or up at
//    one common threshold keeps each non-strict constraint between time
//    stamps with an integer constant, so every real run has a grid run
//    along the same action steps (the standard digitisation); a delay is
//    rounded to zero only where it may be zero, and a delay that never
//    ends stays one (whether it may depends on the discrete part alone:
//    urgent synchronisations read no clock, and a diagonal invariant is
//    unchanged by delay).  Grid runs are real runs.
//  - Dead ends: a real dead end reached along some action steps lies in
//    the exact zone Z of those steps and in the set D of dead ends of its
//    location; both are Boolean combinations of difference constraints
//    with integer constants, so their intersection is a union of regions
//    (integer parts and the order of the fractional parts of the clocks).
//    A region with m <= n distinct non-zero fractional parts holds the
//    point whose fractional parts are 1/(n+1), ..., m/(n+1): a grid point.
//    Every grid point of Z is reached by a grid run along the same steps
//    (the constraints between the time stamps of a step form a difference
//    system with integer constants, which has an integer solution when it
//    has any).  Plain integer time is not enough: with x reset at any time
//    in [0, 1] while y runs from 0, an invariant x <= 1 and guards y <= 1
//    and y >= 2 out, the run that resets x at time 1/2 dead-ends at
//    x == 1, y == 3/2, and no integer run dead-ends there.
// The grid is the integer time of the network with every clock constant
// multiplied by n + 1; the integer-time normal form keeps that graph
// finite and is a bisimulation, so cycles and dead ends are kept.
#ifndef VESKAR_TESTS_VERIFIER_ORACLE_LIVENESS_ORACLE_H
#define VESKAR_TESTS_VERIFIER_ORACLE_LIVENESS_ORACLE_H

#include <map>
#include <vector>

#include "integer_time_oracle.h"
#include "random_network.h"

namespace oracle {

// The network with every clock constant (guards, invariants, reset values)
// multiplied by the factor: its integer time is the original's time grid
// of unit 1/factor.
Network scaledTime(const Network& network, int factor);

// The grid of a network's liveness oracle: the integer time of this
// network decides its maximal runs.
class LivenessOracle {
public:
    // The network must stay alive as long as the oracle.
    explicit LivenessOracle(const Network& network);

    // E[] p: some maximal run from the initial state keeps p in every
    // state.  A<> p is its dual.
    bool possiblyAlways(const Predicate& p) const;
    bool inevitably(const Predicate& p) const;
    // p --> q: from every reachable state where p holds, every maximal run
    // meets q (the state itself included).
    bool leadsTo(const Predicate& p, const Predicate& q) const;

    // The states of the grid graph, their successors, and which of them
    // have a maximal run that keeps p for ever.
    size_t size() const { return states.size(); }
    std::vector<bool> staysFor(const Predicate& p) const;

    // The grid steps of a trace: the states a run can be in after taking
    // the action steps in order from the given states, with any delays
    // before, between and after them, all within p.  Empty when some step
    // cannot be taken.
    std::vector<int> follow(const std::vector<int>& from, const std::vector<Step>& steps,
                            const Predicate& p) const;
    // Whether from some of the states a run that keeps p takes the loop's
    // steps again and again for ever (delays between them allowed).
    bool loopsFor(const std::vector<int>& from, const std::vector<Step>& loop, const Predicate& p) const;
    // Whether from some of the states a run that keeps p delays into a dead
    // end or delays for ever.
    bool endsByWaiting(const std::vector<int>& from, const Predicate& p) const;

    int initial() const { return 0; }
    const State& state(int i) const { return states[size_t(i)]; }
    const Network& grid() const { return scaled; }

private:
    bool holds(const Predicate& p, int state) const;
    // The delay closure within p.
    std::vector<int> delays(const std::vector<int>& from, const Predicate& p) const;

    const Network& original;
    Network scaled;
    std::vector<State> states;  // states[0] is the initial state
    std::vector<std::vector<std::pair<Step, int>>> next;
};

} // namespace oracle

#endif
