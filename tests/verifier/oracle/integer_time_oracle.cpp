#include "integer_time_oracle.h"

#include <algorithm>
#include <deque>
#include <map>
#include <utility>

namespace oracle {

namespace {

typedef std::pair<int, const Edge*> Move;
typedef std::vector<std::pair<Step, State>> Successors;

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
    return false;
}

class Interpreter {
public:
    Interpreter(const Network& n, int queryConstant)
        : n(n), processes(int(n.processes.size())), ints(int(n.intTops.size())),
          constant(std::max(largestClockConstant(n), queryConstant)), exact(constant + largestResetValue(n))
    {
    }

    State initial() const
    {
        State s(size_t(processes + ints + n.clocks), 0);
        for (size_t v = 0; v < n.intInitial.size(); ++v) s[size_t(processes) + v] = n.intInitial[v];
        return s;
    }

    // Every successor of the state, normalised, with its step.
    void successors(const State& s, Successors& out) const
    {
        if (canDelay(s)) {
            State t = s;
            for (int c = 1; c <= n.clocks; ++c) ++t[clockIndex(c)];
            if (invariantsHold(t)) {
                normalise(t);
                out.push_back({Step(), t});
            }
        }
        bool committed = false;
        for (int p = 0; p < processes; ++p) committed = committed || isCommitted(s, p);
        // Enabled edges by process; synchronising edges by channel.
        std::vector<std::vector<const Edge*>> enabledBy{size_t(processes)};
        for (int p = 0; p < processes; ++p) {
            for (const Edge& e : n.processes[size_t(p)].edges) {
                if (e.source == s[size_t(p)] && enabled(e, s)) {
                    enabledBy[size_t(p)].push_back(&e);
                }
            }
        }
        for (int p = 0; p < processes; ++p) {
            for (const Edge* e : enabledBy[size_t(p)]) {
                if (e->channel < 0 && (!committed || isCommitted(s, p))) {
                    fire(s, {{p, e}}, out);
                }
            }
        }
        for (int k = 0; k < int(n.channels.size()); ++k) {
            const bool broadcast = n.channels[size_t(k)].broadcast;
            for (int p = 0; p < processes; ++p) {
                for (const Edge* sender : enabledBy[size_t(p)]) {
                    if (sender->channel != k || !sender->send) continue;
                    // The receivers of every other process.
                    std::vector<std::vector<Move>> receivers;
                    for (int q = 0; q < processes; ++q) {
                        if (q == p) continue;
                        std::vector<Move> mine;
                        for (const Edge* r : enabledBy[size_t(q)]) {
                            if (r->channel == k && !r->send) mine.push_back({q, r});
                        }
                        if (!mine.empty()) receivers.push_back(mine);
                    }
                    if (!broadcast) {
                        for (const std::vector<Move>& group : receivers) {
                            for (const Move& r : group) {
                                if (!committed || isCommitted(s, p) || isCommitted(s, r.first)) {
                                    fire(s, {{p, sender}, r}, out);
                                }
                            }
                        }
                        continue;
                    }
                    bool allowed = !committed || isCommitted(s, p);
                    for (const std::vector<Move>& group : receivers) {
                        allowed = allowed || isCommitted(s, group.front().first);
                    }
                    if (!allowed) continue;
                    // Every process that can receive takes part, with one
                    // of its edges.
                    std::vector<size_t> choice(receivers.size(), 0);
                    for (;;) {
                        std::vector<Move> moves{{p, sender}};
                        for (size_t g = 0; g < receivers.size(); ++g)
                            moves.push_back(receivers[g][choice[g]]);
                        fire(s, moves, out);
                        size_t g = 0;
                        while (g < receivers.size() && ++choice[g] == receivers[g].size()) choice[g++] = 0;
                        if (g == receivers.size()) break;
                    }
                }
            }
        }
    }

    // The constraints that every valuation the normalised state stands for
    // satisfies, and only those valuations: see normalise.
    std::vector<ClockConstraint> valuationClass(const State& s) const
    {
        std::vector<ClockConstraint> out;
        std::vector<std::pair<int, int>> large;
        for (int c = 1; c <= n.clocks; ++c) {
            if (clock(s, c) > exact)
                large.push_back({clock(s, c), c});
            else
                out.push_back({c, 0, ClockOp::EQ, clock(s, c)});
        }
        std::sort(large.begin(), large.end());
        for (size_t i = 0; i < large.size(); ++i) {
            const int y = i == 0 ? 0 : large[i - 1].second;
            const int gap = large[i].first - (i == 0 ? 0 : large[i - 1].first);
            const int cap = i == 0 ? exact + constant + 1 : constant + 1;
            out.push_back({large[i].second, y, gap < cap ? ClockOp::EQ : ClockOp::GE, gap});
        }
        return out;
    }

private:
    size_t clockIndex(int c) const { return size_t(processes + ints + c - 1); }
    int clock(const State& s, int c) const { return c == 0 ? 0 : s[clockIndex(c)]; }

    const Location& location(const State& s, int p) const
    {
        return n.processes[size_t(p)].locations[size_t(s[size_t(p)])];
    }
    bool isCommitted(const State& s, int p) const { return location(s, p).kind == LocationKind::COMMITTED; }

    bool satisfies(const ClockConstraint& k, const State& s) const
    {
        const int d = clock(s, k.x) - clock(s, k.y);
        switch (k.op) {
        case ClockOp::LE: return d <= k.c;
        case ClockOp::GE: return d >= k.c;
        case ClockOp::EQ: return d == k.c;
        }
        return false;
    }

    bool enabled(const Edge& e, const State& s) const
    {
        for (const ClockConstraint& k : e.clockGuard)
            if (!satisfies(k, s)) return false;
        for (const IntGuard& g : e.intGuard)
            if (!compare(s[size_t(processes + g.var)], g.op, g.c)) return false;
        return true;
    }

    bool invariantsHold(const State& s) const
    {
        for (int p = 0; p < processes; ++p)
            for (const ClockConstraint& k : location(s, p).invariant)
                if (!satisfies(k, s)) return false;
        return true;
    }

    // No urgent or committed location, and no synchronisation on an urgent
    // channel whose guards hold (edges of urgent channels have no clock
    // guards, so this is a test of the discrete part; target invariants
    // take no part in it).
    bool canDelay(const State& s) const
    {
        for (int p = 0; p < processes; ++p)
            if (location(s, p).kind != LocationKind::NORMAL) return false;
        for (int k = 0; k < int(n.channels.size()); ++k) {
            const Channel& ch = n.channels[size_t(k)];
            if (!ch.urgent) continue;
            for (int p = 0; p < processes; ++p) {
                for (const Edge& e : n.processes[size_t(p)].edges) {
                    if (e.source != s[size_t(p)] || e.channel != k || !e.send || !enabled(e, s)) continue;
                    if (ch.broadcast) return false;
                    for (int q = 0; q < processes; ++q) {
                        if (q == p) continue;
                        for (const Edge& r : n.processes[size_t(q)].edges) {
                            if (r.source == s[size_t(q)] && r.channel == k && !r.send && enabled(r, s))
                                return false;
                        }
                    }
                }
            }
        }
        return true;
    }

    // Guards were tested on the source; the sender's updates run first.
    void fire(const State& s, const std::vector<Move>& moves, Successors& out) const
    {
        State t = s;
        for (const Move& m : moves) t[size_t(m.first)] = m.second->target;
        for (const Move& m : moves) {
            for (const IntUpdate& u : m.second->updates) {
                int& v = t[size_t(processes + u.var)];
                const int top = n.intTops[size_t(u.var)];
                switch (u.kind) {
                case IntUpdateKind::SET: v = u.c; break;
                case IntUpdateKind::ADD_MOD: v = (v + u.c) % (top + 1); break;
                case IntUpdateKind::MIRROR: v = top - v; break;
                }
            }
            for (const ClockReset& r : m.second->resets) t[clockIndex(r.clock)] = r.value;
        }
        if (invariantsHold(t)) {
            normalise(t);
            Step step;
            for (const Move& m : moves) {
                const std::vector<Edge>& edges = n.processes[size_t(m.first)].edges;
                step.push_back({m.first, int(m.second - edges.data())});
            }
            std::sort(step.begin(), step.end());
            out.push_back({step, t});
        }
    }

    // Clocks up to `exact` stay; the larger ones keep their order, the
    // first of them at most exact + constant + 1 and each gap to the next
    // at most constant + 1.
    void normalise(State& s) const
    {
        std::vector<std::pair<int, int>> large;
        for (int c = 1; c <= n.clocks; ++c) {
            if (clock(s, c) > exact) large.push_back({clock(s, c), c});
        }
        std::sort(large.begin(), large.end());
        int previousOld = 0, previousNew = 0;
        for (size_t i = 0; i < large.size(); ++i) {
            const int old = large[i].first;
            const int now = i == 0 ? std::min(old, exact + constant + 1)
                                   : previousNew + std::min(old - previousOld, constant + 1);
            s[clockIndex(large[i].second)] = now;
            previousOld = old;
            previousNew = now;
        }
    }

    const Network& n;
    const int processes;
    const int ints;
    const int constant;  // the largest constant of a clock constraint
    const int exact;     // clocks up to this value are kept exactly
};

} // namespace

Reachable explore(const Network& network, int queryConstant)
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
    const size_t clocks = network.processes.size() + network.intTops.size() - 1;
    switch (p.kind) {
    case Predicate::AT: return state[size_t(p.process)] == p.location;
    case Predicate::INT:
        return compare(state[network.processes.size() + size_t(p.guard.var)], p.guard.op, p.guard.c);
    case Predicate::CLOCK: {
        const ClockConstraint& k = p.constraint;
        const int d = state[clocks + size_t(k.x)] - (k.y == 0 ? 0 : state[clocks + size_t(k.y)]);
        return k.op == ClockOp::LE ? d <= k.c : k.op == ClockOp::GE ? d >= k.c : d == k.c;
    }
    case Predicate::NOT: return !holds(p.operands[0], network, state);
    case Predicate::AND:
        for (const Predicate& q : p.operands)
            if (!holds(q, network, state)) return false;
        return true;
    case Predicate::OR:
        for (const Predicate& q : p.operands)
            if (holds(q, network, state)) return true;
        return false;
    }
    return false;
}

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

// The least cost of a run from the initial state to a goal state, where a
// delay costs `delay` and a discrete step `action` (each 0 or 1): a
// breadth-first search with a double-ended queue.  -1 when no goal state
// is reachable.
int leastCost(const Network& network, int queryConstant, const Predicate& goal, int delay, int action)
{
    const Interpreter interpreter(network, queryConstant);
    std::map<State, int> cost;
    std::deque<std::pair<int, State>> waiting;
    const State start = interpreter.initial();
    cost[start] = 0;
    waiting.push_back({0, start});
    Successors next;
    while (!waiting.empty()) {
        const std::pair<int, State> item = waiting.front();
        waiting.pop_front();
        if (cost[item.second] < item.first) continue;  // reached cheaper since
        if (holds(goal, network, item.second)) return item.first;
        next.clear();
        interpreter.successors(item.second, next);
        for (const auto& t : next) {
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

} // namespace

int fewestSteps(const Network& network, int queryConstant, const Predicate& goal)
{
    return leastCost(network, queryConstant, goal, 0, 1);
}

int leastTime(const Network& network, int queryConstant, const Predicate& goal)
{
    return leastCost(network, queryConstant, goal, 1, 0);
}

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
                if (known == following.end() || known->second > entry.second) following[t.second] = entry.second;
            }
        }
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
