// An explicit-state interpreter of a random network over integer time:
// clocks hold integers, a delay adds each clock's rate (1, or 0 where a
// location stops the clock), and action steps
// follow the language (committed locations first, binary and broadcast
// synchronisation, guards on the source, the sender's updates before the
// receivers', the target invariants).  For closed timed automata the
// locations and integer values reachable under integer time are those
// reachable under dense time, so the oracle's answer to a reachability
// question over locations and integers is exact.  With stopwatches every
// integer-time run is still a dense run, but dense time may reach more.
//
// Clock values are kept finite by a normal form that keeps every clock up
// to B (the largest constant plus the largest reset value) exactly, and of
// the larger clocks their order and their differences up to the largest
// constant: equivalent valuations satisfy the same constraints and stay
// equivalent under delays and resets, with diagonal constraints too
// (without stopwatches; see Stepper::normalise for them).
#ifndef VESKAR_TESTS_VERIFIER_ORACLE_INTEGER_TIME_ORACLE_H
#define VESKAR_TESTS_VERIFIER_ORACLE_INTEGER_TIME_ORACLE_H

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "random_network.h"

namespace oracle {

class Stepper;

// A location of each process, the value of each integer, then the value
// of each clock (in the normal form).
typedef std::vector<int> State;

struct Reachable {
    std::set<State> states;
    std::set<State> discrete;  // the states without their clocks
    bool complete = true;      // false: the exploration stopped at its limit
};

// queryConstant: the largest constant a query compares a clock with; the
// exploration stops once it has found more than limit states.
Reachable explore(const Network& network, int queryConstant = 0, size_t limit = SIZE_MAX);

bool holds(const Predicate& predicate, const Network& network, const State& state);

// Whether some reachable state satisfies the predicate.
bool reachable(const Reachable& reachable, const Network& network, const Predicate& predicate);

State initialState(const Network& network);

// Whether no discrete step is possible from the state now or after any
// delay (the deadlock atom): 1 when none is, 0 when one is, -1 when the
// state keeps clocks too large to tell.  From an integer valuation each
// constraint, read along the delays, holds on a closed interval with
// integer ends (the rates are 0 or 1), so integer delays decide it
// exactly, stopwatches or not.
int deadlockStatus(const Stepper& stepper, const State& state);

// Whether the predicate holds in the state, given its deadlock status;
// std::domain_error where the predicate needs a status of -1.
bool holdsWithDeadlock(const Predicate& predicate, const Stepper& stepper, const State& state, int deadlock);

// Whether time may pass in the state while some clock stands still.
bool stopwatchActive(const Stepper& stepper, const Network& network, const State& state);

// A discrete step: the moving processes in increasing order, each with the
// position of its edge in its process's edge list.  The empty step is a
// delay of one time unit.
typedef std::vector<std::pair<int, int>> Step;

// Every successor of a normalised state, with its step.
std::vector<std::pair<Step, State>> successors(const Network& network, int queryConstant, const State& state);

// The clock valuations a normalised state stands for, as constraints over
// integer clocks (x ~ c and x - y ~ c).
std::vector<ClockConstraint> valuationClass(const Network& network, int queryConstant, const State& state);

// The least cost of a run from start to a state where goal holds, where
// a delay (the empty step) costs `delay` and a discrete step `action`
// (each 0 or 1): a breadth-first search with a double-ended queue over the
// steps and states that next(state, out) appends.  -1 when no goal state
// is reachable.
template <typename Next, typename Goal>
int leastCost(const State& start, const Next& next, const Goal& goal, int delay, int action)
{
    std::map<State, int> cost;
    std::deque<std::pair<int, State>> waiting;
    cost[start] = 0;
    waiting.push_back({0, start});
    std::vector<std::pair<Step, State>> successors;
    while (!waiting.empty()) {
        const std::pair<int, State> item = waiting.front();
        waiting.pop_front();
        if (cost[item.second] < item.first) continue;  // reached cheaper since
        if (goal(item.second)) return item.first;
        successors.clear();
        next(item.second, successors);
        for (const auto& t : successors) {
            const int weight = t.first.empty() ? delay : action;
            const int c = item.first + weight;
            auto known = cost.find(t.second);
            if (known != cost.end() && known->second <= c) continue;
            cost[t.second] = c;
            if (weight == 0)
                waiting.push_front({c, t.second});
            else
                waiting.push_back({c, t.second});
        }
    }
    return -1;
}

// The fewest discrete steps (delays free), and the least time (steps
// free), from the initial state to a state that satisfies the goal; -1
// when no such state is reachable.  For closed networks the least time
// over dense runs is attained at integer delays.
int fewestSteps(const Network& network, int queryConstant, const Predicate& goal);
int leastTime(const Network& network, int queryConstant, const Predicate& goal);

// The runs that take the given steps in order, with any delays before,
// between and after them.
struct PathStates {
    // The states before the first step (the delays from the initial
    // state), and after each step (with the delays that follow it); it
    // ends early at the first step that no state there can take.
    std::vector<std::set<State>> states;
    // The least total time of such a run that ends in a goal state after
    // the last step; -1 when none does.
    int leastTime = -1;
};
PathStates followSteps(const Network& network, int queryConstant, const std::vector<Step>& steps,
                       const Predicate& goal);

} // namespace oracle

#endif
