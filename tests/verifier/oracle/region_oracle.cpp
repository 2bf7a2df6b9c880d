/*
 * Explores a timed network over clock regions held as integer vectors: locations, integers, the
 * integer part and fractional rank of each clock and, when clocks are compared with each other,
 * their pairwise differences. RegionGraph supplies the steps, a delay to the next region or a
 * transition, and brings the clocks into one canonical form through normalise. The free functions
 * search on top of that and keep states in sets, which relies on equal regions being equal
 * vectors.
 */
#include "region_oracle.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <stdexcept>

namespace oracle {

// Each cap is the largest absolute constant its clock meets in invariants, guards and queries, so
// query constraints must be given here: satisfies throws for larger ones. With differences the
// caps are raised together: for a largest constant 3 and resets up to 2 the cap is 5, and a clock
// reset to 2 lies more than 3 below one above 5.
RegionGraph::RegionGraph(const Network& network, const std::vector<ClockConstraint>& queryConstraints)
    : DiscreteRules(network), largest(largestClockConstant(network)), differences(hasDiagonals(network)),
      caps(size_t(network.clocks + 1), 0)
{
    auto bound = [this](const ClockConstraint& k) {
        for (int clock : {k.x, k.y})
            if (clock != 0) caps[size_t(clock)] = std::max(caps[size_t(clock)], std::abs(k.c));
    };
    for (const Process& p : network.processes) {
        for (const Location& l : p.locations)
            for (const ClockConstraint& k : l.invariant) bound(k);
        for (const Edge& e : p.edges)
            for (const ClockConstraint& k : e.clockGuard) bound(k);
    }
    for (const ClockConstraint& k : queryConstraints) {
        bound(k);
        largest = std::max(largest, std::abs(k.c));
        differences = differences || (k.x != 0 && k.y != 0);
    }
    // A clock reset to r while another is above the cap lies more than
    // the largest constant below it.
    if (differences) std::fill(caps.begin(), caps.end(), largest + largestResetValue(network));
}

size_t RegionGraph::pair(int x, int y) const
{
    // The pairs with x < y lie row by row after the ranks. With three clocks, (1,2), (1,3) and
    // (2,3) take offsets 0, 1 and 2; x and y in the other order would hit a wrong entry.
    const int c = n.clocks;
    return size_t(processCount + intCount + 2 * c + (x - 1) * c - (x - 1) * x / 2 + (y - x - 1));
}

State RegionGraph::initial() const
{
    const int c = n.clocks;
    State s(discreteSize() + size_t(2 * c + (differences ? c * (c - 1) / 2 : 0)), 0);
    for (size_t v = 0; v < n.intInitial.size(); ++v) s[size_t(processCount) + v] = n.intInitial[v];
    return s;
}

int RegionGraph::code(const State& s, int clock) const
{
    if (clock == 0) return 0;
    if (!bounded(s, clock)) return 2 * caps[size_t(clock)] + 1;
    return 2 * s[integerPart(clock)] + (s[rank(clock)] > 0 ? 1 : 0);
}

int RegionGraph::computedDifference(const State& s, int x, int y) const
{
    // When the fraction of x is below that of y, one is borrowed from the integer parts: parts 3
    // and 1 with ranks 1 and 2 give floor 1 and code 3, a difference between 1 and 2. Equal ranks
    // mean an integer difference.
    const int rx = s[rank(x)], ry = s[rank(y)];
    const int floor = s[integerPart(x)] - s[integerPart(y)] - (rx < ry ? 1 : 0);
    const int beyond = 2 * largest + 1;
    return std::max(-beyond, std::min(beyond, 2 * floor + (rx != ry ? 1 : 0)));
}

int RegionGraph::differenceCode(const State& s, int x, int y) const
{
    if (!differences) throw std::logic_error("the region graph keeps no clock differences");
    if (x == y) return 0;
    if (bounded(s, x) && bounded(s, y)) return computedDifference(s, x, y);
    return x < y ? s[pair(x, y)] : -s[pair(y, x)];
}

bool RegionGraph::satisfies(const ClockConstraint& k, const State& s) const
{
    // Above its cap a clock's value is no longer known, so a larger constant could not be decided.
    for (int clock : {k.x, k.y})
        if (clock != 0 && std::abs(k.c) > caps[size_t(clock)])
            throw std::logic_error("a constant beyond the region graph's");
    int value;
    if (k.y == 0)
        value = code(s, k.x);
    else if (k.x == 0)
        value = -code(s, k.y);
    else
        value = differenceCode(s, k.x, k.y);
    return compare(value, k.op, 2 * k.c);
}

void RegionGraph::normalise(State& s) const
{
    // Clocks above the cap get one fixed form, then the ranks are squeezed, so 2, 5, 2 become 1,
    // 2, 1. A stored difference is left untouched where a clock is above its cap, since the
    // clock's value can no longer supply it.
    std::vector<int> ranks;
    for (int c = 1; c <= n.clocks; ++c) {
        if (!bounded(s, c)) {
            s[integerPart(c)] = caps[size_t(c)] + 1;
            s[rank(c)] = 0;
        } else if (s[rank(c)] > 0) {
            ranks.push_back(s[rank(c)]);
        }
    }
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    for (int c = 1; c <= n.clocks; ++c) {
        int& r = s[rank(c)];
        if (r > 0) r = int(std::lower_bound(ranks.begin(), ranks.end(), r) - ranks.begin()) + 1;
    }
    if (!differences) return;
    for (int x = 1; x <= n.clocks; ++x)
        for (int y = x + 1; y <= n.clocks; ++y)
            if (bounded(s, x) && bounded(s, y)) s[pair(x, y)] = computedDifference(s, x, y);
}

void RegionGraph::reset(State& s, int clock, int value) const
{
    if (differences && value > caps[size_t(clock)]) throw std::logic_error("a reset beyond the cap");
    s[integerPart(clock)] = std::min(value, caps[size_t(clock)] + 1);
    s[rank(clock)] = 0;
    if (differences) {
        const int beyond = 2 * largest + 1;
        for (int y = 1; y <= n.clocks; ++y) {
            if (y == clock || bounded(s, y)) continue;
            // value - y < value - cap <= -largest
            if (clock < y)
                s[pair(clock, y)] = -beyond;
            else
                s[pair(y, clock)] = beyond;
        }
    }
    normalise(s);
}

bool RegionGraph::delay(const State& s, State& later) const
{
    if (!canDelay(s)) return false;
    bool any = false, zero = false;
    int highest = 0;
    for (int c = 1; c <= n.clocks; ++c) {
        if (!bounded(s, c)) continue;
        any = true;
        zero = zero || s[rank(c)] == 0;
        highest = std::max(highest, s[rank(c)]);
    }
    if (!any) return false;
    later = s;
    for (int c = 1; c <= n.clocks; ++c) {
        if (!bounded(s, c)) continue;
        // With a clock on an integer, time first moves off it: ranks 0 and 1 become 1 and 2, and a
        // clock on its cap passes above. Hence a bounded clock with a positive rank is below its
        // cap, and the other branch can add 1 without exceeding it.
        if (zero) {
            // The integers leave them first; the others keep their order
            // above them.
            if (s[integerPart(c)] == caps[size_t(c)])
                later[integerPart(c)] = caps[size_t(c)] + 1;
            else
                ++later[rank(c)];
        } else if (s[rank(c)] == highest) {
            // The largest fractional parts reach the next integer.
            ++later[integerPart(c)];
            later[rank(c)] = 0;
        }
    }
    normalise(later);
    // later has been overwritten even when the answer is false; callers must then ignore it.
    return invariantsHold(later);
}

void RegionGraph::successors(const State& s, std::vector<std::pair<Step, State>>& out) const
{
    State t;
    if (delay(s, t)) out.push_back({Step(), t});
    for (const Move& move : enabled(s)) {
        if (!fire(s, move, t)) continue;
        Step step = move;
        std::sort(step.begin(), step.end());
        out.push_back({step, t});
    }
}

bool RegionGraph::deadlocked(const State& s) const
{
    // Follows the single chain of delays from s. It ends at the latest when the clocks are all
    // above their caps, where delay answers false.
    State r = s, t;
    for (;;) {
        for (const Move& move : enabled(r))
            if (fire(r, move, t)) return false;
        if (!delay(r, t)) return true;
        r.swap(t);
    }
}

bool RegionGraph::waitsForEver(const State& s) const
{
    for (int c = 1; c <= n.clocks; ++c)
        if (bounded(s, c)) return false;
    return canDelay(s);
}

bool RegionGraph::holds(const Predicate& p, const State& s) const
{
    return holdsWith(
        p, n, s, [&](const ClockConstraint& k) { return satisfies(k, s); }, [&]() { return deadlocked(s); });
}

size_t StateHash::operator()(const State& s) const
{
    size_t h = s.size();
    for (int v : s) h = h * 1000003u ^ size_t(v);
    return h;
}

RegionStates exploreRegions(const RegionGraph& graph, size_t limit)
{
    // The size is tested after a state's successors are added, so the result can exceed limit by
    // some of them. The discrete part is recorded when a state leaves the queue, so after a stop
    // the parts of waiting states may be missing.
    RegionStates result;
    std::deque<State> waiting;
    const State start = graph.initial();
    result.states.insert(start);
    waiting.push_back(start);
    std::vector<std::pair<Step, State>> next;
    while (!waiting.empty()) {
        const State s = waiting.front();
        waiting.pop_front();
        result.discrete.insert(State(s.begin(), s.begin() + long(graph.discreteSize())));
        next.clear();
        graph.successors(s, next);
        for (const auto& t : next)
            if (result.states.insert(t.second).second) waiting.push_back(t.second);
        if (result.states.size() > limit) {
            result.complete = false;
            break;
        }
    }
    return result;
}

bool anyHolds(const RegionGraph& graph, const RegionStates& reachable, const Predicate& predicate)
{
    for (const State& s : reachable.states)
        if (graph.holds(predicate, s)) return true;
    return false;
}

int fewestRegionSteps(const RegionGraph& graph, const Predicate& goal)
{
    return leastCost(
        graph.initial(),
        [&](const State& s, std::vector<std::pair<Step, State>>& next) { graph.successors(s, next); },
        [&](const State& s) { return graph.holds(goal, s); }, 0, 1);
}

namespace {

// The states and every region that delays reach from them.
std::set<State> delayClosure(const RegionGraph& graph, std::set<State> states)
{
    std::vector<State> waiting(states.begin(), states.end());
    State later;
    while (!waiting.empty()) {
        const State s = waiting.back();
        waiting.pop_back();
        if (graph.delay(s, later) && states.insert(later).second) waiting.push_back(later);
    }
    return states;
}

} // namespace

std::vector<std::set<State>> followRegionSteps(const RegionGraph& graph, const std::vector<Step>& steps)
{
    // Layer i holds the regions possible after i steps, so a result shorter than steps.size() + 1
    // means that some step could not be taken. The given steps must list their processes in
    // increasing order, because successors sorts its own and the comparison is exact.
    std::vector<std::set<State>> layers;
    std::set<State> layer = delayClosure(graph, {graph.initial()});
    std::vector<std::pair<Step, State>> next;
    for (size_t i = 0;; ++i) {
        layers.push_back(layer);
        if (i == steps.size()) break;
        std::set<State> following;
        for (const State& s : layer) {
            next.clear();
            graph.successors(s, next);
            for (const auto& t : next)
                if (!t.first.empty() && t.first == steps[i]) following.insert(t.second);
        }
        if (following.empty()) break;
        layer = delayClosure(graph, following);
    }
    return layers;
}

} // namespace oracle
