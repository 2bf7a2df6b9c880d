/*
 * Explores a network one integer time unit or one action step at a time and answers reachability,
 * least-cost, deadlock and path questions by exhaustive search. Interpreter turns the Stepper's
 * raw results into normalised states, each paired with its step, where an empty step means a
 * delay; explore, leastCostOf and followSteps draw their successors from it. Normalising keeps the
 * state sets finite, so states can serve as set and map keys. States are comparable only when
 * built from the same network and query constant, and clock predicates put to them should stay
 * within that constant.
 */
#include "integer_time_oracle.h"

#include "simulation_oracle.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <stdexcept>
#include <utility>

namespace oracle {

namespace {

typedef std::vector<std::pair<Step, State>> Successors;

// The stepper's single steps, normalised, with the
// step's processes in increasing order.
class Interpreter {
public:
    Interpreter(const Network& n, int queryConstant) : n(n), stepper(n, queryConstant) {}

    State initial() const { return stepper.initial(); }

    // Every successor of the state, normalised, with its step: the delay
    // first, then the moves in the order the stepper lists them.
    void successors(const State& s, Successors& out) const
    {
        State t;
        if (stepper.delay(s, t)) {
            stepper.normalise(t);
            out.push_back({Step(), t});
        }
        for (const Move& move : stepper.enabled(s)) {
            if (!stepper.fire(s, move, t)) continue;
            stepper.normalise(t);
            // fire has already taken the move in the stepper's own order; only this copy is
            // sorted, so that followSteps can compare steps for equality whichever process the
            // move lists first.
            Step step = move;
            std::sort(step.begin(), step.end());
            out.push_back({step, t});
        }
    }

    // The constraints that every valuation the normalised state stands for
    // satisfies, and only those valuations: clocks up to exact() are
    // exact; the larger ones keep their order, the first of them at most
    // exact() + constant() + 1 and each gap to the next at most
    // constant() + 1.
    std::vector<ClockConstraint> valuationClass(const State& s) const
    {
        const int exact = stepper.exact(), constant = stepper.constant();
        std::vector<ClockConstraint> out;
        if (stepper.stopwatchDifferences()) {
            // In this mode clock values are kept exact, so each clock is pinned by its own
            // equality and no gaps are needed.
            for (int c = 1; c <= n.clocks; ++c) out.push_back({c, 0, ClockOp::EQ, s[size_t(stepper.clockIndex(c))]});
            return out;
        }
        std::vector<std::pair<int, int>> large;
        for (int c = 1; c <= n.clocks; ++c) {
            const int value = s[size_t(stepper.clockIndex(c))];
            if (value > exact)
                large.push_back({value, c});
            else
                out.push_back({c, 0, ClockOp::EQ, value});
        }
        // Sorting by value puts each large clock next to its predecessor. Clocks of equal value
        // follow in index order with a gap of 0, which comes out as an equality.
        std::sort(large.begin(), large.end());
        for (size_t i = 0; i < large.size(); ++i) {
            const int y = i == 0 ? 0 : large[i - 1].second;
            const int gap = large[i].first - (i == 0 ? 0 : large[i - 1].first);
            // A gap at its cap stands for that gap or any larger one, hence GE. With exact 5 and
            // constant 3, stored values 9 and 11 give x >= 9, since the first cap is 9, and y - x
            // == 2, since 2 is below the second cap of 4.
            const int cap = i == 0 ? exact + constant + 1 : constant + 1;
            out.push_back({large[i].second, y, gap < cap ? ClockOp::EQ : ClockOp::GE, gap});
        }
        return out;
    }

private:
    // A reference, so the network has to outlive the interpreter.
    const Network& n;
    const Stepper stepper;
};

} // namespace

// Breadth-first search in which seen holds expanded and waiting states alike, so no state is
// queued twice. The limit is tested before a state is expanded, so the last expansion may take the
// set past it. When that stops the search, the returned states still include the waiting ones,
// while discrete covers only those expanded.
Reachable explore(const Network& network, int queryConstant, size_t limit)
{
    Interpreter interpreter(network, queryConstant);
    Reachable result;
    std::set<State> seen;
    std::deque<State> waiting;
    const State start = interpreter.initial();
    seen.insert(start);
    waiting.push_back(start);
    const size_t discreteSize = network.processes.size() + network.intTops.size();
    Successors next;
    while (!waiting.empty()) {
        if (seen.size() > limit) {
            result.complete = false;
            break;
        }
        const State s = waiting.front();
        waiting.pop_front();
        result.discrete.insert(State(s.begin(), s.begin() + long(discreteSize)));
        next.clear();
        interpreter.successors(s, next);
        for (const auto& t : next) {
            if (seen.insert(t.second).second) waiting.push_back(t.second);
        }
    }
    result.states = std::move(seen);
    return result;
}

bool holds(const Predicate& p, const Network& network, const State& state)
{
    // One less than the offset of the clocks, because clocks count from 1: with two processes and
    // one integer this is 2, and clock 1 sits at index 3. Clock 0 in a constraint reads as the
    // value zero.
    const size_t clocks = network.processes.size() + network.intTops.size() - 1;
    auto clock = [&](const ClockConstraint& k) {
        // Integer points cannot settle strict bounds: 0 < x < 1 has dense solutions but no integer
        // one.
        if (k.op == ClockOp::LT || k.op == ClockOp::GT)
            throw std::invalid_argument("integer time decides no strict clock constraint");
        const int x = k.x == 0 ? 0 : state[clocks + size_t(k.x)];
        return compare(x - (k.y == 0 ? 0 : state[clocks + size_t(k.y)]), k.op, k.c);
    };
    auto deadlock = []() -> bool { throw std::invalid_argument("integer time decides no deadlock"); };
    return holdsWith(p, network, state, clock, deadlock);
}

// Does not look at r.complete: after a search cut short by its limit, true still rests on a state
// that was reached, but false says only that no state found so far matches.
bool reachable(const Reachable& r, const Network& network, const Predicate& predicate)
{
    for (const State& s : r.states)
        if (holds(predicate, network, s)) return true;
    return false;
}

State initialState(const Network& network)
{
    return Interpreter(network, 0).initial();
}

// Walks forward one time unit at a time and looks for a move that fires at each point. The answer
// is 1 once time is blocked, a normalised state repeats or the bound is passed, since later delays
// then offer nothing new.
int deadlockStatus(const Stepper& stepper, const State& state)
{
    // Normalised, the delays end in a cycle; with clocks kept exact (clock
    // differences under rates) every constraint has settled once the
    // delay exceeds the largest constant and clock value, a bound too far
    // for large clocks.
    int largest = 0;
    for (int c = 1; c <= stepper.clockCount(); ++c)
        largest = std::max(largest, state[size_t(stepper.clockIndex(c))]);
    // With exact 5 and a largest clock of 7 the bound is 21. In the mode that keeps clocks exact,
    // a clock above 28 would give -1 before any move is tried.
    const int bound = 2 * stepper.exact() + 4 + largest;
    if (stepper.stopwatchDifferences() && largest > 4 * stepper.exact() + 8) return -1;
    std::set<State> seen;
    State now = state, later;
    for (int d = 0; d <= bound; ++d) {
        // Being listed as enabled is not enough: fire can still refuse the move, so only one that
        // succeeds disproves the deadlock.
        for (const Move& move : stepper.enabled(now))
            if (stepper.fire(now, move, later)) return 0;
        if (!stepper.delay(now, later)) return 1;
        stepper.normalise(later);
        if (!seen.insert(later).second) return 1;
        now.swap(later);
    }
    return 1;
}

// The status is consulted only when evaluation reaches a deadlock atom, so a status of -1 does not
// disturb predicates without one.
bool holdsWithDeadlock(const Predicate& p, const Stepper& stepper, const State& state, int deadlock)
{
    const Network& network = stepper.network();
    auto clock = [&](const ClockConstraint& k) {
        if (k.op == ClockOp::LT || k.op == ClockOp::GT)
            throw std::invalid_argument("integer time decides no strict clock constraint");
        const int x = k.x == 0 ? 0 : state[size_t(stepper.clockIndex(k.x))];
        return compare(x - (k.y == 0 ? 0 : state[size_t(stepper.clockIndex(k.y))]), k.op, k.c);
    };
    return holdsWith(p, network, state, clock, [&]() {
        if (deadlock < 0) throw std::domain_error("the deadlock atom is not decided");
        return deadlock == 1;
    });
}

bool stopwatchActive(const Stepper& stepper, const Network& network, const State& state)
{
    if (!stepper.canDelay(state)) return false;
    const std::vector<int> rates = clockRates(network, state);
    // Entry 0 belongs to no clock, so the search starts at entry 1.
    return std::find(rates.begin() + 1, rates.end(), 0) != rates.end();
}

// Builds a fresh interpreter for each call, which suits single queries; explore, leastCostOf and
// followSteps keep one for their whole search.
std::vector<std::pair<Step, State>> successors(const Network& network, int queryConstant, const State& state)
{
    Successors out;
    Interpreter(network, queryConstant).successors(state, out);
    return out;
}

std::vector<ClockConstraint> valuationClass(const Network& network, int queryConstant, const State& state)
{
    return Interpreter(network, queryConstant).valuationClass(state);
}

namespace {

int leastCostOf(const Network& network, int queryConstant, const Predicate& goal, int delay, int action)
{
    const Interpreter interpreter(network, queryConstant);
    return leastCost(
        interpreter.initial(), [&](const State& s, Successors& next) { interpreter.successors(s, next); },
        [&](const State& s) { return holds(goal, network, s); }, delay, action);
}

} // namespace

// For a run of 3 delays, an action, 2 delays and an action, this weighting counts 2 and that of
// leastTime counts 5.
int fewestSteps(const Network& network, int queryConstant, const Predicate& goal)
{
    return leastCostOf(network, queryConstant, goal, 0, 1);
}

int leastTime(const Network& network, int queryConstant, const Predicate& goal)
{
    return leastCostOf(network, queryConstant, goal, 1, 0);
}

// Advances a layer of states through the steps. Each round closes the layer under delays, records
// it, then fires the next step, so a path taken in full yields one more entry than there are
// steps. The given steps must list their processes in increasing order, as Interpreter emits them,
// or they match nothing.
PathStates followSteps(const Network& network, int queryConstant, const std::vector<Step>& steps,
                       const Predicate& goal)
{
    const Interpreter interpreter(network, queryConstant);
    PathStates result;
    // The states of one position of the path with the least time at which
    // a run along the steps reaches them; closed under delays in time
    // order (Dijkstra's search, delays costing 1).
    std::map<State, int> layer{{interpreter.initial(), 0}};
    Successors next;
    for (size_t i = 0;; ++i) {
        std::set<std::pair<int, State>> waiting;
        for (const auto& entry : layer) waiting.insert({entry.second, entry.first});
        while (!waiting.empty()) {
            const std::pair<int, State> item = *waiting.begin();
            waiting.erase(waiting.begin());
            next.clear();
            interpreter.successors(item.second, next);
            for (const auto& t : next) {
                if (!t.first.empty()) continue;
                auto known = layer.find(t.second);
                if (known != layer.end() && known->second <= item.first + 1) continue;
                // The queue is a set ordered by time, so the old entry has to go before a better
                // one is added: if B waits with time 3 and a delay from A at time 0 reaches it, B
                // is entered again with 1.
                if (known != layer.end()) waiting.erase({known->second, t.second});
                layer[t.second] = item.first + 1;
                waiting.insert({item.first + 1, t.second});
            }
        }
        std::set<State> states;
        for (const auto& entry : layer) states.insert(entry.first);
        result.states.push_back(states);
        if (i == steps.size()) break;
        std::map<State, int> following;
        for (const auto& entry : layer) {
            next.clear();
            interpreter.successors(entry.first, next);
            for (const auto& t : next) {
                if (t.first != steps[i]) continue;
                auto known = following.find(t.second);
                // Action steps take no time, so the time carries over unchanged, and the smallest
                // is kept when several states lead to the same target.
                if (known == following.end() || known->second > entry.second) following[t.second] = entry.second;
            }
        }
        // This return leaves leastTime at -1 and makes the layer before the blocked step the last
        // one recorded.
        if (following.empty()) return result;  // the step is enabled nowhere
        layer.swap(following);
    }
    for (const auto& entry : layer) {
        if (holds(goal, network, entry.first) && (result.leastTime < 0 || entry.second < result.leastTime))
            result.leastTime = entry.second;
    }
    return result;
}

} // namespace oracle
