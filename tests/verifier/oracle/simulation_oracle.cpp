/*
 * Runs a timed-automata network in integer time: from one state it computes the moves that can be
 * taken, the state after a move and the state after one time unit. A state is one flat vector of
 * ints, the location of each process first, then the integer variables, then the clocks. The
 * DiscreteRules methods decide on committed locations, synchronisation, priorities and urgency,
 * and touch clocks only through satisfies and reset, which Stepper supplies. States go in and come
 * out as arguments, so a search is driven entirely by the caller. Folding large clock values with
 * normalise is a separate call that fire and delay do not make.
 */
#include "simulation_oracle.h"

#include <algorithm>

namespace oracle {

bool compare(int value, IntOp op, int c)
{
    switch (op) {
    case IntOp::LT: return value < c;
    case IntOp::LE: return value <= c;
    case IntOp::EQ: return value == c;
    case IntOp::NE: return value != c;
    case IntOp::GE: return value >= c;
    case IntOp::GT: return value > c;
    }
    // Reached only by a value outside the listed operators, which then counts as a constraint that
    // does not hold.
    return false;
}

bool compare(int value, ClockOp op, int c)
{
    switch (op) {
    case ClockOp::LE: return value <= c;
    case ClockOp::GE: return value >= c;
    case ClockOp::EQ: return value == c;
    case ClockOp::LT: return value < c;
    case ClockOp::GT: return value > c;
    }
    return false;
}

DiscreteRules::DiscreteRules(const Network& network)
    : n(network), processCount(int(network.processes.size())), intCount(int(network.intTops.size()))
{
}

// The query's constant counts towards largest so that normalise cannot change the answer to a
// query constraint. Adding the largest reset value keeps folded clocks distinguishable from
// freshly set ones: with largest 5 and a reset to 3, exactBound is 8, and a clock at 9 is still 6,
// more than 5, above the one just set. exactBound is computed from largest, so largest must stay
// declared before it in the class.
Stepper::Stepper(const Network& network, int queryConstant)
    : DiscreteRules(network), largest(std::max(largestClockConstant(network), queryConstant)),
      exactBound(largest + largestResetValue(network)),
      differencesUnderRates(hasStopwatches(network) && hasDiagonals(network))
{
    // Integer delays miss the valuations strictly between two integers.
    if (hasStrictConstraints(network)) throw std::invalid_argument("integer time needs a closed network");
}

// Every process starts in its location 0 and every clock at 0. Invariants are not tested here.
State Stepper::initial() const
{
    State s(size_t(processCount + intCount + n.clocks), 0);
    for (size_t v = 0; v < n.intInitial.size(); ++v) s[size_t(processCount) + v] = n.intInitial[v];
    return s;
}

const Edge& DiscreteRules::edge(int process, int index) const
{
    return n.processes[size_t(process)].edges[size_t(index)];
}

bool DiscreteRules::isCommitted(const State& s, int p) const
{
    return n.processes[size_t(p)].locations[size_t(s[size_t(p)])].kind == LocationKind::COMMITTED;
}

bool Stepper::satisfies(const ClockConstraint& k, const State& s) const
{
    // Clock 0 is the reference clock, always 0, on either side.
    const int x = k.x == 0 ? 0 : s[size_t(clockIndex(k.x))];
    const int y = k.y == 0 ? 0 : s[size_t(clockIndex(k.y))];
    return compare(x - y, k.op, k.c);
}

void Stepper::reset(State& s, int clock, int value) const
{
    s[size_t(clockIndex(clock))] = value;
}

// Tests guards only; that the process stands at the edge's source is for the caller to check.
bool DiscreteRules::edgeEnabled(const Edge& e, const State& s) const
{
    for (const ClockConstraint& k : e.clockGuard)
        if (!satisfies(k, s)) return false;
    for (const IntGuard& g : e.intGuard)
        if (!compare(s[size_t(processCount + g.var)], g.op, g.c)) return false;
    return true;
}

// True does not mean that enabled would list the move: source locations, channels, committed
// locations and priorities are not looked at.
bool DiscreteRules::guardsHold(const State& s, const Move& move) const
{
    for (const auto& m : move)
        if (!edgeEnabled(edge(m.first, m.second), s)) return false;
    return true;
}

bool DiscreteRules::invariantsHold(const State& s) const
{
    for (int p = 0; p < processCount; ++p)
        for (const ClockConstraint& k : n.processes[size_t(p)].locations[size_t(s[size_t(p)])].invariant)
            if (!satisfies(k, s)) return false;
    return true;
}

// Collects the edges each process could take, combines them into internal moves, pairs and
// broadcasts, then drops those that priorities rule out. Target invariants are not tested here;
// fire reports them. In a synchronisation the sender is always the first step, which preempts
// relies on.
std::vector<Move> DiscreteRules::enabled(const State& s) const
{
    std::vector<Move> moves;
    bool committed = false;
    for (int p = 0; p < processCount; ++p) committed = committed || isCommitted(s, p);
    std::vector<std::vector<int>> enabledBy{size_t(processCount)};
    for (int p = 0; p < processCount; ++p) {
        const std::vector<Edge>& edges = n.processes[size_t(p)].edges;
        for (int e = 0; e < int(edges.size()); ++e)
            if (edges[size_t(e)].source == s[size_t(p)] && edgeEnabled(edges[size_t(e)], s))
                enabledBy[size_t(p)].push_back(e);
    }
    // Once some process is in a committed location, a move counts only if a committed process
    // takes part in it.
    for (int p = 0; p < processCount; ++p)
        for (int e : enabledBy[size_t(p)])
            if (edge(p, e).channel < 0 && (!committed || isCommitted(s, p))) moves.push_back({{p, e}});
    for (int k = 0; k < int(n.channels.size()); ++k) {
        const bool broadcast = n.channels[size_t(k)].broadcast;
        for (int p = 0; p < processCount; ++p) {
            for (int sender : enabledBy[size_t(p)]) {
                if (edge(p, sender).channel != k || !edge(p, sender).send) continue;
                std::vector<Move> receivers;  // per receiving process, its edges
                for (int q = 0; q < processCount; ++q) {
                    if (q == p) continue;
                    Move mine;
                    for (int r : enabledBy[size_t(q)])
                        if (edge(q, r).channel == k && !edge(q, r).send) mine.push_back({q, r});
                    // Processes without a matching edge add no group, so the code below may read
                    // front() of each group and index it from 0.
                    if (!mine.empty()) receivers.push_back(mine);
                }
                if (!broadcast) {
                    for (const Move& group : receivers)
                        for (const auto& r : group)
                            if (!committed || isCommitted(s, p) || isCommitted(s, r.first))
                                moves.push_back({{p, sender}, r});
                    continue;
                }
                bool allowed = !committed || isCommitted(s, p);
                for (const Move& group : receivers) allowed = allowed || isCommitted(s, group.front().first);
                if (!allowed) continue;
                // Each receiving process takes exactly one of its edges, in every combination.
                // choice counts like an odometer with the first group turning fastest: groups of 2
                // and 3 edges give 6 moves. With no receivers the loop runs once and the sender
                // moves alone.
                std::vector<size_t> choice(receivers.size(), 0);
                for (;;) {
                    Move move{{p, sender}};
                    for (size_t g = 0; g < receivers.size(); ++g) move.push_back(receivers[g][choice[g]]);
                    moves.push_back(move);
                    size_t g = 0;
                    while (g < receivers.size() && ++choice[g] == receivers[g].size()) choice[g++] = 0;
                    if (g == receivers.size()) break;
                }
            }
        }
    }
    const Priorities& priorities = n.priorities;
    if (priorities.channels.empty() && priorities.processes.empty()) return moves;
    std::vector<Move> kept;
    // Compared with the full list, so a move that is itself preempted can still preempt others.
    for (const Move& b : moves) {
        bool preempted = false;
        for (const Move& a : moves) preempted = preempted || preempts(a, b);
        if (!preempted) kept.push_back(b);
    }
    return kept;
}

// Channel levels decide first; process levels are consulted only if these are equal or one of them
// is undeclared.
bool DiscreteRules::preempts(const Move& a, const Move& b) const
{
    const Priorities& priorities = n.priorities;
    if (!priorities.channels.empty()) {
        // -1: the channel (or the default) is left out of the declaration.
        auto level = [&](const Move& m) {
            const int channel = edge(m.front().first, m.front().second).channel;
            const int own = channel < 0 ? -1 : priorities.channels[size_t(channel)];
            return own >= 0 ? own : priorities.defaultLevel;
        };
        const int la = level(a), lb = level(b);
        if (la >= 0 && lb >= 0 && la != lb) return la > lb;
    }
    if (priorities.processes.empty()) return false;
    auto levels = [&](const Move& m) {
        std::vector<int> l;
        for (const auto& step : m) l.push_back(priorities.processes[size_t(step.first)]);
        // Highest level first, so that the comparison does not depend on who sends: {3, 1} beats
        // {2, 2} at the first entry.
        std::sort(l.rbegin(), l.rend());
        return l;
    };
    const std::vector<int> la = levels(a), lb = levels(b);
    for (size_t k = 0; k < std::min(la.size(), lb.size()); ++k)
        if (la[k] != lb[k]) return la[k] > lb[k];
    // Equal levels up to the shorter move's length leave both moves: {3, 1} and {3} do not preempt
    // each other.
    return false;
}

// t is overwritten even when the result is false, so it is a valid successor only on true.
bool DiscreteRules::fire(const State& s, const Move& move, State& t) const
{
    t = s;
    for (const auto& m : move) t[size_t(m.first)] = edge(m.first, m.second).target;
    // Steps apply in move order, so a receiver's updates see the values the sender has just
    // written. ADD_MOD wraps past the top: with top 3, adding 2 to 3 gives 1.
    for (const auto& m : move) {
        const Edge& e = edge(m.first, m.second);
        for (const IntUpdate& u : e.updates) {
            int& v = t[size_t(processCount + u.var)];
            const int top = n.intTops[size_t(u.var)];
            switch (u.kind) {
            case IntUpdateKind::SET: v = u.c; break;
            case IntUpdateKind::ADD_MOD: v = (v + u.c) % (top + 1); break;
            case IntUpdateKind::MIRROR: v = top - v; break;
            }
        }
        for (const ClockReset& r : e.resets) reset(t, r.clock, r.value);
    }
    return invariantsHold(t);
}

// Time stands still in any location that is not NORMAL, and while an urgent channel could
// synchronise. Edges are examined directly, so a synchronisation that enabled drops for its
// priority still stops time.
bool DiscreteRules::canDelay(const State& s) const
{
    for (int p = 0; p < processCount; ++p)
        if (n.processes[size_t(p)].locations[size_t(s[size_t(p)])].kind != LocationKind::NORMAL) return false;
    for (int k = 0; k < int(n.channels.size()); ++k) {
        const Channel& ch = n.channels[size_t(k)];
        if (!ch.urgent) continue;
        for (int p = 0; p < processCount; ++p) {
            for (const Edge& e : n.processes[size_t(p)].edges) {
                if (e.source != s[size_t(p)] || e.channel != k || !e.send || !edgeEnabled(e, s)) continue;
                // A broadcast needs no receiver, so an enabled sender is enough.
                if (ch.broadcast) return false;
                for (int q = 0; q < processCount; ++q) {
                    if (q == p) continue;
                    for (const Edge& r : n.processes[size_t(q)].edges)
                        if (r.source == s[size_t(q)] && r.channel == k && !r.send && edgeEnabled(r, s))
                            return false;
                }
            }
        }
    }
    return true;
}

// Advances by exactly one time unit; longer delays are repeated calls. If time cannot pass at all,
// later is left untouched, but if only the invariants fail it already holds the advanced state.
bool Stepper::delay(const State& s, State& later) const
{
    if (!canDelay(s)) return false;
    later = s;
    const std::vector<int> rates = clockRates(n, s);
    for (int c = 1; c <= n.clocks; ++c) later[size_t(clockIndex(c))] += rates[size_t(c)];
    return invariantsHold(later);
}

// Replaces large clock values by smaller ones that satisfy the same constraints up to largest, so
// that states differing only in irrelevant amounts become equal.
void Stepper::normalise(State& s) const
{
    // When some clocks can stand still, a difference beyond largest may shrink back into the range
    // that diagonal constraints compare, so no value may be folded.
    if (differencesUnderRates) return;
    std::vector<std::pair<int, int>> large;
    for (int c = 1; c <= n.clocks; ++c)
        if (s[size_t(clockIndex(c))] > exactBound) large.push_back({s[size_t(clockIndex(c))], c});
    // Ascending order lets each clock be placed relative to the one below it, which preserves
    // their order and ties.
    std::sort(large.begin(), large.end());
    int previousOld = 0, previousNew = 0;
    for (size_t i = 0; i < large.size(); ++i) {
        const int old = large[i].first;
        // Gaps up to largest stay exact and wider ones become largest + 1. With largest 5 and
        // exactBound 8, clocks at 20, 22 and 40 become 14, 16 and 22. The first stays more than
        // largest above every clock that was not folded.
        const int now = i == 0 ? std::min(old, exactBound + largest + 1)
                               : previousNew + std::min(old - previousOld, largest + 1);
        s[size_t(clockIndex(large[i].second))] = now;
        previousOld = old;
        previousNew = now;
    }
}

} // namespace oracle
