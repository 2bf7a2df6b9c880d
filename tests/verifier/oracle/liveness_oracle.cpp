/*
 * Builds a finite transition graph in the constructor and then decides liveness questions on it by
 * graph algorithms. build numbers the states in order of discovery and fills states and next,
 * which the const queries share and address by number, with an empty step marking a delay.
 * staysFor finds the states from which some maximal run keeps a predicate, and possiblyAlways,
 * inevitably and leadsTo reduce to it. The trace checks follow, loopsFor and endsByWaiting work
 * from the delay closure instead.
 */
#include "liveness_oracle.h"

#include <algorithm>
#include <deque>
#include <set>
#include <stdexcept>

namespace oracle {

namespace {

void scale(std::vector<ClockConstraint>& constraints, int factor)
{
    for (ClockConstraint& k : constraints) k.c *= factor;
}

} // namespace

// Works on a copy and leaves locations, integers and edge order alone, so a step names the same
// edges in both networks. With two clocks the grid constructor passes factor 3, and x <= 2 becomes
// x <= 6.
Network scaledTime(const Network& network, int factor)
{
    Network n = network;
    for (Process& p : n.processes) {
        for (Location& l : p.locations) scale(l.invariant, factor);
        for (Edge& e : p.edges) {
            scale(e.clockGuard, factor);
            for (ClockReset& r : e.resets) r.value *= factor;
        }
    }
    return n;
}

namespace {

// Searches the whole tree, so an atom counts even in a branch that evaluation might skip.
bool mentions(const Predicate& p, Predicate::Kind kind)
{
    if (p.kind == kind) return true;
    return std::any_of(p.operands.begin(), p.operands.end(), [kind](const Predicate& q) { return mentions(q, kind); });
}

} // namespace

bool readsClock(const Predicate& p)
{
    return mentions(p, Predicate::CLOCK);
}

LivenessOracle::LivenessOracle(const Network& network)
    : original(network), scaled(scaledTime(network, network.clocks + 1))
{
    // A query constant of 0 is enough because holds refuses clock comparisons on the grid.
    build(initialState(scaled), [this](const State& s) { return successors(scaled, 0, s); }, SIZE_MAX);
}

LivenessOracle::LivenessOracle(const Network& network, const std::vector<ClockConstraint>& queryConstraints,
                               size_t limit)
    : original(network), scaled(network)
{
    if (hasStrictConstraints(network)) throw std::invalid_argument("the liveness oracle needs a closed network");
    regions.reset(new RegionGraph(network, queryConstraints));
    const RegionGraph& graph = *regions;
    // The step to itself, added for a region that can wait for ever, lets a run stay there.
    // Without it, such a region with action steps would look as if one of them had to be taken.
    build(graph.initial(),
          [&graph](const State& s) {
              std::vector<std::pair<Step, State>> out;
              graph.successors(s, out);
              // The region a delay never leaves: time passes for ever.
              if (graph.waitsForEver(s)) out.insert(out.begin(), {Step(), s});
              return out;
          },
          limit);
}

// Appends new states to the list it is walking, so the order is breadth-first and next gets row i
// when state i is expanded. Once the limit stops it, next has fewer rows than states, so
// complete() must be consulted before the graph is queried.
template <typename Successors>
void LivenessOracle::build(const State& start, const Successors& successorsOf, size_t limit)
{
    std::map<State, int> index;
    states.push_back(start);
    index[states[0]] = 0;
    for (size_t i = 0; i < states.size(); ++i) {
        if (states.size() > limit) {
            explored = false;
            return;
        }
        std::vector<std::pair<Step, int>> out;
        // successorsOf returns a vector of its own, so states may grow and reallocate inside this
        // loop.
        for (auto& t : successorsOf(states[i])) {
            auto known = index.find(t.second);
            int j;
            if (known == index.end()) {
                j = int(states.size());
                index[t.second] = j;
                states.push_back(t.second);
            } else {
                j = known->second;
            }
            out.push_back({t.first, j});
        }
        next.push_back(out);
    }
}

bool LivenessOracle::holds(const Predicate& p, int state) const
{
    if (regions) {
        // Tested over the whole predicate up front, not just when evaluation gets to the atom.
        if (mentions(p, Predicate::DEADLOCK)) throw std::invalid_argument("the liveness oracle decides no deadlock");
        return regions->holds(p, states[size_t(state)]);
    }
    // Grid states hold clocks in grid units.
    if (readsClock(p)) throw std::invalid_argument("the time grid decides no clock constraint");
    return oracle::holds(p, original, states[size_t(state)]);
}

std::vector<bool> LivenessOracle::staysFor(const Predicate& p) const
{
    // The greatest set of p-states each of which is a dead end or has a
    // successor in the set.
    const size_t count = states.size();
    std::vector<bool> in(count);
    std::vector<int> inside(count, 0);  // successors in the set, per edge
    std::vector<std::vector<int>> previous(count);
    for (size_t s = 0; s < count; ++s) in[s] = holds(p, int(s));
    for (size_t s = 0; s < count; ++s)
        for (const auto& t : next[s]) {
            previous[size_t(t.second)].push_back(int(s));
            // The count relies on membership being filled in for all states first. Parallel edges
            // count separately here and in previous, so two edges from s to t add 2, and dropping
            // t takes away 2.
            if (in[size_t(t.second)]) ++inside[s];
        }
    std::vector<int> dropped;
    // States without successors are exempt, because a maximal run may end there.
    for (size_t s = 0; s < count; ++s)
        if (in[s] && !next[s].empty() && inside[s] == 0) {
            in[s] = false;
            dropped.push_back(int(s));
        }
    while (!dropped.empty()) {
        const int t = dropped.back();
        dropped.pop_back();
        // Removal spreads backwards: if a leads only to b, and b only to a state outside p, then b
        // is dropped first, which takes the count of a from 1 to 0 and drops a too. A count falls
        // to 0 at most once, so no state is dropped twice.
        for (int s : previous[size_t(t)])
            if (--inside[size_t(s)] == 0 && in[size_t(s)]) {
                in[size_t(s)] = false;
                dropped.push_back(s);
            }
    }
    return in;
}

bool LivenessOracle::possiblyAlways(const Predicate& p) const
{
    return staysFor(p)[0];
}

bool LivenessOracle::inevitably(const Predicate& p) const
{
    return !possiblyAlways(negation(p));
}

bool LivenessOracle::leadsTo(const Predicate& p, const Predicate& q) const
{
    // Every state is reachable: the graph holds only those.
    const std::vector<bool> avoiding = staysFor(negation(q));
    // A counterexample is a state where p holds and from which some maximal run avoids q. A state
    // where q already holds is not in avoiding, so having both p and q there satisfies the
    // property at once.
    for (size_t s = 0; s < states.size(); ++s)
        if (avoiding[s] && holds(p, int(s))) return false;
    return true;
}

// Start states where p fails are dropped, and no delay is followed through a state outside p. The
// result is sorted and free of duplicates.
std::vector<int> LivenessOracle::delays(const std::vector<int>& from, const Predicate& p) const
{
    std::set<int> seen;
    std::vector<int> todo;
    for (int s : from)
        if (holds(p, s) && seen.insert(s).second) todo.push_back(s);
    while (!todo.empty()) {
        const int s = todo.back();
        todo.pop_back();
        for (const auto& t : next[size_t(s)])
            if (t.first.empty() && holds(p, t.second) && seen.insert(t.second).second) todo.push_back(t.second);
    }
    return std::vector<int>(seen.begin(), seen.end());
}

// With no steps this is just the delay closure. A step that leads outside p counts as not taken.
std::vector<int> LivenessOracle::follow(const std::vector<int>& from, const std::vector<Step>& steps,
                                        const Predicate& p) const
{
    std::vector<int> layer = delays(from, p);
    for (const Step& step : steps) {
        std::set<int> after;
        for (int s : layer)
            for (const auto& t : next[size_t(s)])
                if (t.first == step && holds(p, t.second)) after.insert(t.second);
        layer = delays(std::vector<int>(after.begin(), after.end()), p);
        if (layer.empty()) break;
    }
    return layer;
}

bool LivenessOracle::loopsFor(const std::vector<int>& from, const std::vector<Step>& loop,
                              const Predicate& p) const
{
    if (loop.empty()) return false;
    // The states the loop reaches from the start, each with its states
    // one round of the loop later; then the greatest subset whose every
    // state reaches one of the subset in a round.
    std::map<int, std::vector<int>> round;
    std::vector<int> todo = delays(from, p);
    while (!todo.empty()) {
        const int s = todo.back();
        todo.pop_back();
        // A state can be queued several times before its round is computed.
        if (round.count(s) != 0) continue;
        round[s] = follow({s}, loop, p);
        for (int t : round[s])
            if (round.count(t) == 0) todo.push_back(t);
    }
    std::set<int> alive;
    for (const auto& entry : round) alive.insert(entry.first);
    // If 1 leads to 2, 2 to 3 and 3 to nothing, the passes remove 3, then 2, then 1, and the
    // answer is false; if 2 also leads to itself, 1 and 2 survive. In a finite set where each
    // state has a successor inside the set, rounds can be chained for ever.
    for (bool changed = true; changed;) {
        changed = false;
        for (auto it = alive.begin(); it != alive.end();) {
            const std::vector<int>& later = round[*it];
            if (std::none_of(later.begin(), later.end(), [&alive](int t) { return alive.count(t) != 0; })) {
                it = alive.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
    }
    return !alive.empty();
}

bool LivenessOracle::endsByWaiting(const std::vector<int>& from, const Predicate& p) const
{
    for (int s : delays(from, p)) {
        if (next[size_t(s)].empty()) return true;
        // A state has at most one delay successor: time passes for ever
        // within p when the delays from s come back to a state seen.
        std::set<int> seen{s};
        for (int at = s;;) {
            auto delay = std::find_if(next[size_t(at)].begin(), next[size_t(at)].end(),
                                      [](const std::pair<Step, int>& t) { return t.first.empty(); });
            // Breaking here rules out only endless waiting from s. A dead end further along the
            // chain is still found, because the outer loop visits every state of the delay
            // closure.
            if (delay == next[size_t(at)].end() || !holds(p, delay->second)) break;
            at = delay->second;
            if (!seen.insert(at).second) return true;
        }
    }
    return false;
}

} // namespace oracle
