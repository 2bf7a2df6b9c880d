// Single steps of a random network over integer time, for checking a
// simulator step by step: the transitions enabled in one state (each a
// list of the moving processes' edges), the state a transition leads to,
// and delay by one time unit.  The rules: committed locations first,
// binary and broadcast synchronisation, the sender's updates before the
// receivers', target invariants, no delay in urgent or committed
// locations or with an urgent synchronisation enabled; states are exact
// unless normalised.  The integer-time oracle's exploration is built on
// these steps, and the region oracle on the same discrete rules, so the
// simulator and the verifier are held to one set of rules.
#ifndef VESKAR_TESTS_VERIFIER_ORACLE_SIMULATION_ORACLE_H
#define VESKAR_TESTS_VERIFIER_ORACLE_SIMULATION_ORACLE_H

#include <stdexcept>
#include <utility>
#include <vector>

#include "integer_time_oracle.h"
#include "random_network.h"

namespace oracle {

// Whether value op c holds.
bool compare(int value, IntOp op, int c);
bool compare(int value, ClockOp op, int c);

// (process, index of the edge in its process's list), the sender first,
// then the other processes in process order.
typedef std::vector<std::pair<int, int>> Move;

// The discrete rules over states that hold a location of each process and
// the value of each integer, followed by a clock part that a derived class
// interprets: it decides clock constraints and performs clock resets.
class DiscreteRules {
public:
    explicit DiscreteRules(const Network& network);
    virtual ~DiscreteRules() = default;

    // The transitions enabled in the state: guards hold, committed
    // locations honoured.  Target invariants are not looked at.
    std::vector<Move> enabled(const State& s) const;

    // Takes an enabled move; false when the target invariants fail.
    bool fire(const State& s, const Move& move, State& target) const;

    // Whether time may pass: no urgent or committed location, no urgent
    // synchronisation enabled.  Priorities play no part: a synchronisation
    // that a transition of higher priority pre-empts still stops time.
    bool canDelay(const State& s) const;

    bool invariantsHold(const State& s) const;
    bool guardsHold(const State& s, const Move& move) const;

    int processes() const { return processCount; }
    int ints() const { return intCount; }
    int clockCount() const { return n.clocks; }
    const Network& network() const { return n; }

protected:
    // Whether the clock part satisfies the constraint; it must decide
    // every constraint of the network.
    virtual bool satisfies(const ClockConstraint& k, const State& s) const = 0;
    virtual void reset(State& s, int clock, int value) const = 0;

    const Network& n;
    const int processCount;
    const int intCount;

private:
    const Edge& edge(int process, int index) const;
    bool edgeEnabled(const Edge& e, const State& s) const;
    bool isCommitted(const State& s, int p) const;
    // Whether move a pre-empts move b under the network's priorities.
    bool preempts(const Move& a, const Move& b) const;
};

class Stepper : public DiscreteRules {
public:
    // queryConstant: the largest constant a query compares a clock with,
    // which the normal form must keep apart too.  Integer time is exact
    // only for closed networks: strict constraints are refused.
    explicit Stepper(const Network& network, int queryConstant = 0);

    // Locations 0, the initial integers, clocks 0 (not normalised).
    State initial() const;

    // The state one time unit later, when time may pass and its
    // invariants hold: each clock advances by its rate there.
    bool delay(const State& s, State& later) const;

    // The normal form the oracle keeps states in: clocks up to exact()
    // stay, larger ones keep their order and their differences up to the
    // largest constant.  A normalised state with every clock at most
    // exact() is its own and only preimage.  Where a clock stands still
    // the difference of two clocks changes in time, so with clock rates
    // and clock differences every clock stays exact (the state space may
    // then be infinite).
    void normalise(State& s) const;
    bool stopwatchDifferences() const { return differencesUnderRates; }
    int exact() const { return exactBound; }
    // The largest constant of a clock constraint or of the query.
    int constant() const { return largest; }

    int clockIndex(int clock) const { return processCount + intCount + clock - 1; }

protected:
    bool satisfies(const ClockConstraint& k, const State& s) const override;
    void reset(State& s, int clock, int value) const override;

private:
    const int largest;
    const int exactBound;
    const bool differencesUnderRates;
};

// Whether the predicate holds in a state whose locations and integers lead
// it; the caller decides the clock constraints and the deadlock atom.
template <typename Clock, typename Deadlock>
bool holdsWith(const Predicate& p, const Network& network, const State& state, const Clock& clock,
               const Deadlock& deadlock)
{
    switch (p.kind) {
    case Predicate::AT: return state[size_t(p.process)] == p.location;
    case Predicate::INT:
        return compare(state[network.processes.size() + size_t(p.guard.var)], p.guard.op, p.guard.c);
    case Predicate::CLOCK: return clock(p.constraint);
    case Predicate::DEADLOCK: return deadlock();
    case Predicate::NOT: return !holdsWith(p.operands[0], network, state, clock, deadlock);
    case Predicate::AND:
        for (const Predicate& q : p.operands)
            if (!holdsWith(q, network, state, clock, deadlock)) return false;
        return true;
    case Predicate::OR:
        for (const Predicate& q : p.operands)
            if (holdsWith(q, network, state, clock, deadlock)) return true;
        return false;
    }
    throw std::logic_error("unknown predicate");
}

} // namespace oracle

#endif
