// Single steps of a random network over integer time, for checking a
// simulator step by step: the transitions enabled in one state (each a
// list of the moving processes' edges), the state a transition leads to,
// and delay by one time unit.  The rules: committed locations first,
// binary and broadcast synchronisation, the sender's updates before the
// receivers', target invariants, no delay in urgent or committed
// locations or with an urgent synchronisation enabled; states are exact
// unless normalised.  The integer-time oracle's exploration is built on
// these steps, so the simulator and the verifier are held to one set of
// rules.
#ifndef VESKAR_TESTS_VERIFIER_ORACLE_SIMULATION_ORACLE_H
#define VESKAR_TESTS_VERIFIER_ORACLE_SIMULATION_ORACLE_H

#include <utility>
#include <vector>

#include "integer_time_oracle.h"
#include "random_network.h"

namespace oracle {

// Whether value op c holds.
bool compare(int value, IntOp op, int c);

// (process, index of the edge in its process's list), the sender first,
// then the other processes in process order.
typedef std::vector<std::pair<int, int>> Move;

class Stepper {
public:
    // queryConstant: the largest constant a query compares a clock with,
    // which the normal form must keep apart too.
    explicit Stepper(const Network& network, int queryConstant = 0);

    // Locations 0, the initial integers, clocks 0 (not normalised).
    State initial() const;

    // The transitions enabled in the state: guards hold, committed
    // locations honoured.  Target invariants are not looked at.
    std::vector<Move> enabled(const State& s) const;

    // Takes an enabled move; false when the target invariants fail.
    bool fire(const State& s, const Move& move, State& target) const;

    // Whether time may pass (no urgent or committed location, no urgent
    // synchronisation enabled) and the state one time unit later, when
    // its invariants hold.
    bool canDelay(const State& s) const;
    bool delay(const State& s, State& later) const;

    bool invariantsHold(const State& s) const;
    bool guardsHold(const State& s, const Move& move) const;

    // The normal form the oracle keeps states in: clocks up to exact()
    // stay, larger ones keep their order and their differences up to the
    // largest constant.  A normalised state with every clock at most
    // exact() is its own and only preimage.
    void normalise(State& s) const;
    int exact() const { return exactBound; }
    // The largest constant of a clock constraint or of the query.
    int constant() const { return largest; }

    int processes() const { return processCount; }
    int ints() const { return intCount; }
    int clockIndex(int clock) const { return processCount + intCount + clock - 1; }

private:
    const Edge& edge(int process, int index) const;
    bool edgeEnabled(const Edge& e, const State& s) const;
    bool isCommitted(const State& s, int p) const;
    bool satisfies(const ClockConstraint& k, const State& s) const;

    const Network& n;
    const int processCount;
    const int intCount;
    const int largest;
    const int exactBound;
};

} // namespace oracle

#endif
