// An explicit-state interpreter of a random network over integer time:
// clocks hold integers, a delay adds 1 to every clock, and action steps
// follow the language (committed locations first, binary and broadcast
// synchronisation, guards on the source, the sender's updates before the
// receivers', the target invariants).  For closed timed automata the
// locations and integer values reachable under integer time are those
// reachable under dense time, so the oracle's answer to a reachability
// question over locations and integers is exact.
//
// Clock values are kept finite by a normal form that keeps every clock up
// to B (the largest constant plus the largest reset value) exactly, and of
// the larger clocks their order and their differences up to the largest
// constant: equivalent valuations satisfy the same constraints and stay
// equivalent under delays and resets, with diagonal constraints too.
#ifndef VESKAR_TESTS_VERIFIER_ORACLE_INTEGER_TIME_ORACLE_H
#define VESKAR_TESTS_VERIFIER_ORACLE_INTEGER_TIME_ORACLE_H

#include <set>
#include <vector>

#include "random_network.h"

namespace oracle {

// A location of each process, the value of each integer, then the value
// of each clock (in the normal form).
typedef std::vector<int> State;

struct Reachable {
    std::set<State> states;
    std::set<State> discrete;  // the states without their clocks
};

// queryConstant: the largest constant a query compares a clock with.
Reachable explore(const Network& network, int queryConstant = 0);

bool holds(const Predicate& predicate, const Network& network, const State& state);

// Whether some reachable state satisfies the predicate.
bool reachable(const Reachable& reachable, const Network& network, const Predicate& predicate);

} // namespace oracle

#endif
