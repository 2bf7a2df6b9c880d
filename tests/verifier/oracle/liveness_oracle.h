// An explicit oracle for the liveness properties E[] p, A<> p and
// p --> q of a random closed network: on a time grid for predicates over
// locations and integers, on the region graph for predicates that also
// compare clocks (see the end of this comment).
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
//
// Predicates with clock constraints (x ~ c, x - y ~ c, strict or not, in
// any Boolean combination with locations and integers).  A run is in a
// state at every instant, delays included: E[] p asks for a maximal run
// along which p holds at every time point; A<> p, its dual, holds when
// every maximal run passes through a time point where p holds, also one
// strictly inside a delay; p --> q holds when from every reachable
// valuation where p holds (inside delays too) every maximal run meets q at
// some time point, the valuation itself included.  This is what the
// engine's delay stages build: for E[] p they keep of a delayed zone only
// the valuations whose whole delay from the zone stayed in p.
//
// No time grid decides these, however fine.  With y reset on the edge
// l1 -> l0 and p = x < 1 && (P.l0 || y > 0), the loop l0 -> l1 -> l0
// keeps p only when each round spends some time in l0: on a grid x reaches
// 1 after finitely many rounds, but a run whose rounds take ever shorter
// times keeps p for ever, and such a run is maximal (see above): E[] p
// holds, and A<> !p does not, although !p is closed.
//
// The region graph decides them exactly.  Its regions (integer parts up
// to a cap at least every constant of the network and of the predicates,
// the order of the fractional parts, and the clock differences where they
// matter) form a time-abstract bisimulation, and a predicate over their
// constants is a union of regions.  A real delay passes through every
// region between its first and its last valuation, in the order of the
// graph's delay steps, each of which goes to the next region: p holds at
// every instant of a real delay exactly when it holds in every region of
// the graph's delay steps.  The maximal runs are its paths:
//  - infinite with infinitely many action steps, both ways by the
//    bisimulation (the real run may converge, which counts);
//  - a delay that never ends: a path into a region where every clock is
//    above its cap and time may pass, the only region a delay does not
//    leave; the oracle gives it a delay step to itself.  Delay steps
//    form no other cycle, so a path with finitely many action steps ends
//    there or in a dead end;
//  - dead ends: regions without successors, no action step and no delay
//    step because urgency stops time or the invariant fails in the next
//    region.  Closed invariants hold on the boundary of the open regions
//    they hold in, so such a region is one where no valuation can delay at
//    all: the run stops in it, as the engine's dead end does.
// Refused: networks with strict constraints (a strict invariant stops a
// run at no valuation), and the deadlock atom (the engine refuses it in
// these properties).
#ifndef VESKAR_TESTS_VERIFIER_ORACLE_LIVENESS_ORACLE_H
#define VESKAR_TESTS_VERIFIER_ORACLE_LIVENESS_ORACLE_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "integer_time_oracle.h"
#include "random_network.h"
#include "region_oracle.h"

namespace oracle {

// The network with every clock constant (guards, invariants, reset values)
// multiplied by the factor: its integer time is the original's time grid
// of unit 1/factor.
Network scaledTime(const Network& network, int factor);

// Whether the predicate compares a clock.
bool readsClock(const Predicate& p);

// The graph of a network's liveness oracle, on which its maximal runs are
// decided: the time grid, or the region graph.
class LivenessOracle {
public:
    // The time grid: predicates over locations and integers only.  The
    // network must stay alive as long as the oracle.
    explicit LivenessOracle(const Network& network);
    // The region graph, for predicates whose clock constraints are among
    // these (their constants set the caps); the exploration stops once
    // the graph has more than `limit` states (complete() tells).
    LivenessOracle(const Network& network, const std::vector<ClockConstraint>& queryConstraints,
                   size_t limit = SIZE_MAX);
    bool complete() const { return explored; }
    bool onRegions() const { return regions != nullptr; }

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
    // The states begin with the locations and the integers.
    const State& state(int i) const { return states[size_t(i)]; }
    // The network whose edges the steps name.
    const Network& grid() const { return scaled; }
    bool holds(const Predicate& p, int state) const;

private:
    // The graph of the states reachable from start.
    template <typename Successors> void build(const State& start, const Successors& successorsOf, size_t limit);
    // The delay closure within p: delay steps while p holds.
    std::vector<int> delays(const std::vector<int>& from, const Predicate& p) const;

    const Network& original;
    Network scaled;
    std::unique_ptr<RegionGraph> regions;  // null on the grid
    bool explored = true;
    std::vector<State> states;  // states[0] is the initial state
    std::vector<std::vector<std::pair<Step, int>>> next;
};

} // namespace oracle

#endif
