/*
 * Draws small random timed-automata networks, with priorities for them, and prints networks and
 * predicates over them as model and query text. The generators take their values from a caller's
 * random engine through uniform and chance, so the order of the draws decides which network a seed
 * gives. They fill plain structs, which modelText turns into text piece by piece through the
 * smaller text functions and the scan functions search for constants and features. Variables,
 * processes, locations and channels are referred to by index, and the name functions turn an index
 * into the same name in models and queries. Builders for hand-made edges, processes and predicates
 * complete the set.
 */
#include "random_network.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace oracle {

// The return after the switch is reached only for a value outside the enumeration, such as one
// made by a bad cast.
const char* clockOpText(ClockOp op)
{
    switch (op) {
    case ClockOp::LE: return "<=";
    case ClockOp::GE: return ">=";
    case ClockOp::EQ: return "==";
    case ClockOp::LT: return "<";
    case ClockOp::GT: return ">";
    }
    return "?";
}

const char* intOpText(IntOp op)
{
    switch (op) {
    case IntOp::LT: return "<";
    case IntOp::LE: return "<=";
    case IntOp::EQ: return "==";
    case IntOp::NE: return "!=";
    case IntOp::GE: return ">=";
    case IntOp::GT: return ">";
    }
    return "?";
}

namespace {

// Needs at least one clock. Where no second clock is drawn, y keeps its default 0, which makes the
// constraint a plain bound on x.
ClockConstraint randomGuardConstraint(std::mt19937& random, const Network& n, const Features& f)
{
    ClockConstraint k;
    k.x = uniform(random, 1, n.clocks);
    // The cast relies on the order of ClockOp: 0 to 2 are the non-strict operators and 3 and 4 the
    // strict ones, so reordering the enumeration would let strict constraints into closed
    // networks.
    k.op = ClockOp(uniform(random, 0, f.strictConstraints ? 4 : 2));
    if (f.diagonals && n.clocks > 1 && chance(random, 0.5)) {
        // Redraws until the clocks differ; this ends because the branch is entered only with two
        // clocks or more.
        do {
            k.y = uniform(random, 1, n.clocks);
        } while (k.y == k.x);
        // A difference of clocks can be negative, so the range is symmetric about 0. With
        // maxConstant 5, integer division gives -2 - 1 = -3 up to 2 + 1 = 3.
        k.c = uniform(random, -f.maxConstant / 2 - 1, f.maxConstant / 2 + 1);
    } else {
        k.c = uniform(random, 0, f.maxConstant);
    }
    return k;
}

// An invariant conjunct: x <= c, or with diagonals x - y <= c; c >= 0 so
// that the initial valuation satisfies it (c >= 1 for x - y < c).
ClockConstraint randomInvariantConstraint(std::mt19937& random, const Network& n, const Features& f)
{
    ClockConstraint k;
    k.x = uniform(random, 1, n.clocks);
    // The draw for strictness happens only when strict constraints are on, so switching that
    // feature also shifts the draws that follow.
    const bool strict = f.strictConstraints && chance(random, 0.4);
    k.op = strict ? ClockOp::LT : ClockOp::LE;
    if (f.diagonals && n.clocks > 1 && chance(random, 0.25)) {
        do {
            k.y = uniform(random, 1, n.clocks);
        } while (k.y == k.x);
        k.c = uniform(random, strict ? 1 : 0, f.maxConstant / 2 + 1);
    } else {
        // Starting at 1 serves both operators, since x < 1 and x <= 1 both hold when the clocks
        // are 0.
        k.c = uniform(random, 1, f.maxConstant);
    }
    return k;
}

// The network must have an integer, which callers check first. The constant lies within the
// integer's range, yet a guard can still be trivial: v >= 0 holds in every state and v < 0 in
// none.
IntGuard randomIntGuard(std::mt19937& random, const Network& n)
{
    IntGuard g;
    g.var = uniform(random, 0, int(n.intTops.size()) - 1);
    g.op = IntOp(uniform(random, 0, 5));
    g.c = uniform(random, 0, n.intTops[size_t(g.var)]);
    return g;
}

} // namespace

// The reference clock is left out of the text: x = 1, y = 0, LE, 3 gives "x1 <= 3", while x = 1, y
// = 2, LT, -1 gives "x1 - x2 < -1".
std::string constraintText(const ClockConstraint& k)
{
    std::string s = clockName(k.x);
    if (k.y != 0) {
        s += " - " + clockName(k.y);
    }
    return s + " " + clockOpText(k.op) + " " + std::to_string(k.c);
}

std::string intGuardText(const IntGuard& g)
{
    return intName(g.var) + " " + intOpText(g.op) + " " + std::to_string(g.c);
}

// Needs the network for the top of the integer's range. With top 3, adding 2 is written modulo 4,
// so a value of 3 becomes 5 % 4 = 1, and the mirror is written 3 - v.
std::string updateText(const Network& n, const IntUpdate& u)
{
    const std::string v = intName(u.var);
    const int top = n.intTops[size_t(u.var)];
    switch (u.kind) {
    case IntUpdateKind::SET: return v + " = " + std::to_string(u.c);
    case IntUpdateKind::ADD_MOD:
        return v + " = (" + v + " + " + std::to_string(u.c) + ") % " + std::to_string(top + 1);
    case IntUpdateKind::MIRROR: return v + " = " + std::to_string(top) + " - " + v;
    }
    return "?";
}

// Signs are written as separators, so that no "+ -" appears: terms (-2, 0) and (1, 1) with
// constant -3 give "-2 * v0 + v1 - 3". A coefficient of 1 or -1 is left implicit.
std::string progressText(const ProgressMeasure& m)
{
    std::string s = m.guarded ? intGuardText(m.guard) + " : " : "";
    bool first = true;
    for (const auto& term : m.terms) {
        const int a = term.first;
        s += first ? (a < 0 ? "-" : "") : (a < 0 ? " - " : " + ");
        s += (std::abs(a) == 1 ? "" : std::to_string(std::abs(a)) + " * ") + intName(term.second);
        first = false;
    }
    // Without terms the constant is written even when it is 0, since the measure would otherwise
    // have no expression.
    if (first) return s + std::to_string(m.constant);
    if (m.constant != 0) s += (m.constant < 0 ? " - " : " + ") + std::to_string(std::abs(m.constant));
    return s;
}

// A clock constraint of a guard: x ~ c, or with diagonals x - y ~ c.
std::string clockName(int clock)
{
    return "x" + std::to_string(clock);
}

std::string intName(int var)
{
    return "v" + std::to_string(var);
}

std::string processName(int process)
{
    return "P" + std::to_string(process);
}

std::string locationName(int location)
{
    return "l" + std::to_string(location);
}

// Declarations come before the processes that use them, and the system line after the processes it
// lists. Nothing is checked here: indices in edges, guards and updates must already fit the
// network.
std::string modelText(const Network& n)
{
    std::ostringstream out;
    out << "clock";
    for (int c = 1; c <= n.clocks; ++c) {
        out << (c == 1 ? " " : ", ") << clockName(c);
    }
    out << ";\n";
    for (size_t v = 0; v < n.intTops.size(); ++v) {
        out << "int[0," << n.intTops[v] << "] " << intName(int(v));
        // The initial values may be a shorter list than the integers; a missing or zero one needs
        // no initialiser.
        if (v < n.intInitial.size() && n.intInitial[v] != 0) out << " = " << n.intInitial[v];
        out << ";\n";
    }
    for (size_t c = 0; c < n.channels.size(); ++c) {
        const Channel& ch = n.channels[c];
        out << (ch.urgent ? "urgent " : "") << (ch.broadcast ? "broadcast " : "") << "chan c" << c << ";\n";
    }
    const Priorities& priorities = n.priorities;
    if (!priorities.channels.empty()) {
        // Level by level upwards: '<' between levels, ',' within one.
        out << "chan priority ";
        // The default may lie above every channel, so it counts towards the top level. Channels
        // and defaults at -1 match no level of the loop below and so stay out of the declaration.
        int top = priorities.defaultLevel;
        for (int level : priorities.channels) top = std::max(top, level);
        bool first = true;
        for (int level = 0; level <= top; ++level) {
            bool opened = false;
            // first covers the whole declaration and opened only the current level, which picks
            // the separator. Channel levels {1, 0} with default level 1 give "c1 < c0, default".
            auto put = [&](const std::string& name) {
                out << (first ? "" : opened ? ", " : " < ") << name;
                first = false;
                opened = true;
            };
            for (size_t c = 0; c < priorities.channels.size(); ++c)
                if (priorities.channels[c] == level) put("c" + std::to_string(c));
            if (priorities.defaultLevel == level) put("default");
        }
        out << ";\n";
    }
    for (size_t p = 0; p < n.processes.size(); ++p) {
        const Process& proc = n.processes[p];
        out << "process " << processName(int(p)) << "() {\n    state ";
        // Urgent and committed locations are collected while the states are written, because their
        // names go into separate lists after the state list.
        std::vector<std::string> urgent, committed;
        for (size_t l = 0; l < proc.locations.size(); ++l) {
            const Location& loc = proc.locations[l];
            out << (l == 0 ? "" : ", ") << locationName(int(l));
            if (!loc.invariant.empty() || !loc.rates.empty()) {
                std::vector<std::string> conjuncts;
                for (const ClockConstraint& k : loc.invariant) conjuncts.push_back(constraintText(k));
                for (const ClockRate& r : loc.rates) conjuncts.push_back(rateText(r));
                out << " { ";
                for (size_t i = 0; i < conjuncts.size(); ++i) out << (i == 0 ? "" : " && ") << conjuncts[i];
                out << " }";
            }
            if (loc.kind == LocationKind::URGENT) urgent.push_back(locationName(int(l)));
            if (loc.kind == LocationKind::COMMITTED) committed.push_back(locationName(int(l)));
        }
        out << ";\n";
        for (int pass = 0; pass < 2; ++pass) {
            const std::vector<std::string>& names = pass == 0 ? committed : urgent;
            // An empty list gets no line, as the keyword needs at least one name after it.
            if (names.empty()) continue;
            out << (pass == 0 ? "    commit " : "    urgent ");
            for (size_t i = 0; i < names.size(); ++i) out << (i == 0 ? "" : ", ") << names[i];
            out << ";\n";
        }
        out << "    init " << locationName(0) << ";\n";
        if (!proc.edges.empty()) out << "    trans ";
        for (size_t e = 0; e < proc.edges.size(); ++e) {
            const Edge& edge = proc.edges[e];
            out << (e == 0 ? "" : ",\n          ") << locationName(edge.source) << " -> "
                << locationName(edge.target) << " {";
            // Clock and integer conditions share one guard, so they are gathered first and the
            // joining && is placed only between them.
            std::vector<std::string> guard;
            for (const ClockConstraint& k : edge.clockGuard) guard.push_back(constraintText(k));
            for (const IntGuard& g : edge.intGuard) guard.push_back(intGuardText(g));
            if (!guard.empty()) {
                out << " guard ";
                for (size_t i = 0; i < guard.size(); ++i) out << (i == 0 ? "" : " && ") << guard[i];
                out << ";";
            }
            if (edge.channel >= 0) {
                out << " sync c" << edge.channel << (edge.send ? "!" : "?") << ";";
            }
            // Updates go before resets to keep the execution order that Edge promises.
            std::vector<std::string> assign;
            for (const IntUpdate& u : edge.updates) assign.push_back(updateText(n, u));
            for (const ClockReset& r : edge.resets)
                assign.push_back(clockName(r.clock) + " = " + std::to_string(r.value));
            if (!assign.empty()) {
                out << " assign ";
                for (size_t i = 0; i < assign.size(); ++i) out << (i == 0 ? "" : ", ") << assign[i];
                out << ";";
            }
            out << " }";
        }
        out << (proc.edges.empty() ? "}\n" : ";\n}\n");
    }
    out << "system ";
    for (size_t p = 0; p < n.processes.size(); ++p) {
        // Only neighbours are compared, which is enough because process levels do not decrease in
        // process order: levels {0, 1, 1} give "P0 < P1, P2".
        const bool higher = p > 0 && !priorities.processes.empty() &&
                            priorities.processes[p] > priorities.processes[p - 1];
        out << (p == 0 ? "" : higher ? " < " : ", ") << processName(int(p));
    }
    out << ";\n";
    if (!n.progress.empty()) {
        out << "progress {\n";
        for (const ProgressMeasure& m : n.progress) out << "    " << progressText(m) << ";\n";
        out << "}\n";
    }
    return out.str();
}

// Draws the declarations first, then the processes that refer to them by index, then repairs
// synchronisations across processes, which needs all of them present. Progress measures and
// priorities stay empty for the caller to set. Adding, removing or moving a draw changes the
// network a given seed yields.
Network randomNetwork(std::mt19937& random, const Features& f)
{
    Network n;
    n.clocks = uniform(random, 1, f.maxClocks);
    // The weights give no integer in 20 of 100 networks, one in 50 and two in 30. The code below
    // therefore checks for integers before drawing a guard or an update.
    const int ints = std::discrete_distribution<int>({2, 5, 3})(random);
    for (int v = 0; v < ints; ++v) {
        n.intTops.push_back(uniform(random, 1, 4));
        n.intInitial.push_back(chance(random, 0.3) ? uniform(random, 1, n.intTops.back()) : 0);
    }
    const int channels = uniform(random, 0, 3);
    for (int c = 0; c < channels; ++c) {
        Channel ch;
        ch.broadcast = f.broadcast && chance(random, 0.3);
        ch.urgent = f.urgentChannels && chance(random, 0.25);
        n.channels.push_back(ch);
    }
    // Rare resets let clocks grow apart beyond every constant.
    const double resetChance = chance(random, 0.5) ? 0.15 : 0.3;
    // Some networks are rich in urgent and committed locations, where
    // synchronisations from and into them are frequent.
    const bool specialRich = chance(random, 0.3);
    const int special = specialRich ? 20 : 7;
    const int processes = uniform(random, 2, 3);
    for (int p = 0; p < processes; ++p) {
        Process proc;
        const int locations = uniform(random, 2, 4);
        for (int l = 0; l < locations; ++l) {
            Location loc;
            // One draw decides both special kinds, low values for urgent and high ones for
            // committed, so that a location is never given both.
            const int kind = uniform(random, 0, 99);
            if (f.urgentLocations && kind <= special)
                loc.kind = LocationKind::URGENT;
            else if (f.committedLocations && kind >= 100 - special)
                loc.kind = LocationKind::COMMITTED;
            if (chance(random, 0.3)) {
                loc.invariant.push_back(randomInvariantConstraint(random, n, f));
                // A second conjunct may repeat the first or be weaker; the invariant is simply
                // their conjunction.
                if (chance(random, 0.2)) loc.invariant.push_back(randomInvariantConstraint(random, n, f));
            }
            proc.locations.push_back(loc);
        }
        // At least as many edges as locations, so that the ring always closes. With 3 locations
        // and 5 edges, the first three are 0 to 1, 1 to 2 and 2 to 0, and the last two are free.
        const int edges = uniform(random, locations, locations + 2);
        for (int e = 0; e < edges; ++e) {
            Edge edge;
            // The first edges join the locations in a ring.
            edge.source = e < locations ? e : uniform(random, 0, locations - 1);
            edge.target = e < locations ? (e + 1) % locations : uniform(random, 0, locations - 1);
            // An urgent or committed location gets one way out that only
            // its integers can block, so that most models live long.
            const bool way = e < locations && proc.locations[size_t(e)].kind != LocationKind::NORMAL &&
                             (!specialRich || chance(random, 0.5));
            // An edge kept as a way out gets neither a channel nor, below, a clock guard: waiting
            // for a partner or for a clock value could block a location where time may not pass.
            if (!way && !n.channels.empty() && chance(random, 0.45)) {
                edge.channel = uniform(random, 0, int(n.channels.size()) - 1);
                edge.send = chance(random, 0.5);
            }
            const Channel* ch = edge.channel >= 0 ? &n.channels[size_t(edge.channel)] : nullptr;
            // Clock guards are barred on urgent channels in both directions, but on a broadcast
            // channel only for receivers, so a sender on a non-urgent broadcast channel may have
            // one.
            const bool clockGuardAllowed = ch == nullptr || (!ch->urgent && !(ch->broadcast && !edge.send));
            if (clockGuardAllowed && !way) {
                // No, one or two constraints with weights 4, 5 and 1. Two of them may contradict
                // each other, which leaves an edge that is never enabled.
                const int k = std::discrete_distribution<int>({4, 5, 1})(random);
                for (int i = 0; i < k; ++i) edge.clockGuard.push_back(randomGuardConstraint(random, n, f));
            }
            if (!n.intTops.empty() && chance(random, 0.4)) edge.intGuard.push_back(randomIntGuard(random, n));
            if (!n.intTops.empty() && chance(random, 0.5)) {
                IntUpdate u;
                u.var = uniform(random, 0, int(n.intTops.size()) - 1);
                u.kind = IntUpdateKind(uniform(random, 0, 2));
                // A value to set must lie in the integer's range, while an amount to add may
                // exceed it because the update wraps: with top 1, adding 2 leaves the value as it
                // was. The mirror ignores the constant.
                u.c = u.kind == IntUpdateKind::SET ? uniform(random, 0, n.intTops[size_t(u.var)])
                                                   : uniform(random, 1, 2);
                edge.updates.push_back(u);
            }
            // Clocks are drawn one by one, so an edge resets a clock at most once and the order of
            // its resets does not matter.
            for (int c = 1; c <= n.clocks; ++c) {
                if (chance(random, resetChance)) {
                    ClockReset r;
                    r.clock = c;
                    r.value = f.nonZeroResets && chance(random, 0.3) ? uniform(random, 1, 3) : 0;
                    edge.resets.push_back(r);
                }
            }
            proc.edges.push_back(edge);
        }
        n.processes.push_back(proc);
    }
    // A synchronisation that no other process can answer becomes an
    // internal edge, unless it sends on a broadcast channel.
    for (size_t p = 0; p < n.processes.size(); ++p) {
        for (Edge& e : n.processes[p].edges) {
            // One pass in any order is enough: answering is mutual, so an edge that nobody answers
            // answers nobody, and making it internal takes no partner from another edge. It keeps
            // the guards drawn for its channel.
            if (e.channel < 0 || (e.send && n.channels[size_t(e.channel)].broadcast)) continue;
            bool answered = false;
            for (size_t q = 0; q < n.processes.size(); ++q) {
                if (q == p) continue;
                for (const Edge& r : n.processes[q].edges)
                    answered = answered || (r.channel == e.channel && r.send != e.send);
            }
            if (!answered) e.channel = -1;
        }
    }
    if (f.stopwatches) {
        // Each clock gets its rates from one process, so that no two
        // locations of a state give it different ones.
        for (int c = 1; c <= n.clocks; ++c) {
            const int owner = uniform(random, 0, int(n.processes.size()) - 1);
            for (Location& loc : n.processes[size_t(owner)].locations) {
                if (!chance(random, 0.4)) continue;
                ClockRate r;
                r.clock = c;
                // A rate of 1 only states what holds without it, but puts that form of conjunct
                // into the model too.
                r.rate = chance(random, 0.85) ? 0 : 1;
                if (!n.intTops.empty() && chance(random, 0.3)) {
                    r.var = uniform(random, 0, int(n.intTops.size()) - 1);
                    // Within the integer's range, so that both branches of the rate expression can
                    // come into play.
                    r.c = uniform(random, 0, n.intTops[size_t(r.var)]);
                }
                loc.rates.push_back(r);
            }
        }
    }
    return n;
}

// With clock 1, rate 0, integer 0 and c 2 this gives "x1' == (v0 == 2 ? 0 : 1)". The parentheses
// are needed because ?: binds more weakly than ==.
std::string rateText(const ClockRate& r)
{
    const std::string clock = clockName(r.clock) + "' == ";
    if (r.var < 0) return clock + std::to_string(r.rate);
    return clock + "(" + intName(r.var) + " == " + std::to_string(r.c) + " ? " + std::to_string(r.rate) + " : " +
           std::to_string(1 - r.rate) + ")";
}

// A declared rate counts even where it is 1, so the answer may be true although no clock ever
// stops.
bool hasStopwatches(const Network& n)
{
    for (const Process& p : n.processes)
        for (const Location& l : p.locations)
            if (!l.rates.empty()) return true;
    return false;
}

// The state holds one location per process, followed by the integers: with 2 processes, integer 1
// is s[3]. A later rate for the same clock overwrites an earlier one, so the result relies on at
// most one rate per clock in a state.
std::vector<int> clockRates(const Network& n, const std::vector<int>& s)
{
    std::vector<int> rates(size_t(n.clocks) + 1, 1);
    const size_t processes = n.processes.size();
    for (size_t p = 0; p < processes; ++p)
        for (const ClockRate& r : n.processes[p].locations[size_t(s[p])].rates) {
            const bool equal = r.var < 0 || s[processes + size_t(r.var)] == r.c;
            rates[size_t(r.clock)] = equal ? r.rate : 1 - r.rate;
        }
    return rates;
}

namespace {

// Renumbers the declared levels (those not -1) to 0, 1, ... in order, and
// sets them as the channels' levels followed by the default's.
void setChannelLevels(Priorities& p, std::vector<int> all)
{
    // Levels {2, -1, 0, 2} give used = {0, 2}, so they become {1, -1, 0, 1}: the channels get 1,
    // -1 and 0 and the default gets 1. The list must hold at least the default's entry.
    std::vector<int> used;
    for (int level : all)
        if (level >= 0) used.push_back(level);
    std::sort(used.begin(), used.end());
    // unique drops only neighbouring duplicates, and lower_bound below searches a sorted range, so
    // the sort has to come first.
    used.erase(std::unique(used.begin(), used.end()), used.end());
    for (int& level : all)
        if (level >= 0) level = int(std::lower_bound(used.begin(), used.end(), level) - used.begin());
    p.defaultLevel = all.back();
    p.channels.assign(all.begin(), all.end() - 1);
}

// Process levels not decreasing in process order, some process above
// another: the model declares priorities.
void drawProcessLevels(std::mt19937& random, const Network& n, Priorities& p)
{
    // The level rises by at most one from a process to the next, so no level is skipped. The
    // levels are appended, so p.processes must be empty on entry, and the network needs a process.
    int level = 0;
    for (size_t q = 0; q < n.processes.size(); ++q) {
        if (q > 0 && chance(random, 0.6)) ++level;
        p.processes.push_back(level);
    }
    // If no step was drawn, the last process is raised: {0, 0, 0} becomes {0, 0, 1}.
    if (level == 0) p.processes.back() = 1;
}

} // namespace

// The result always declares something: a network without channels gets process levels even when
// only channel levels were drawn.
Priorities randomPriorities(std::mt19937& random, const Network& n)
{
    Priorities p;
    const int kind = uniform(random, 0, 2);  // channels, processes, both
    if (kind != 1 && !n.channels.empty()) {
        // Every level from 0 to the top is used.
        const int levels = uniform(random, 2, 3);
        std::vector<int> all;
        // The loop runs one past the channels to add the default's level last, where
        // setChannelLevels expects it. Draws may miss a level or all agree; renumbering closes
        // such gaps, so a single level can remain.
        for (size_t c = 0; c <= n.channels.size(); ++c) all.push_back(uniform(random, 0, levels - 1));
        setChannelLevels(p, all);
    }
    if (kind != 0 || p.channels.empty()) drawProcessLevels(random, n, p);
    return p;
}

Priorities randomPartialPriorities(std::mt19937& random, const Network& n)
{
    Priorities p;
    std::vector<int> all;  // the channels, then the default
    int declared = 0;
    for (size_t c = 0; c <= n.channels.size(); ++c) {
        all.push_back(chance(random, 0.35) ? -1 : uniform(random, 0, 2));
        declared += all.back() >= 0 ? 1 : 0;
    }
    // A declaration with fewer than two entries orders nothing, so it is dropped and process
    // levels take its place. Without channels only the default can be declared, which always leads
    // there.
    if (declared >= 2) setChannelLevels(p, all);
    if (p.channels.empty() || chance(random, 0.4)) drawProcessLevels(random, n, p);
    return p;
}

bool mentionsDeadlock(const Predicate& p)
{
    if (p.kind == Predicate::DEADLOCK) return true;
    for (const Predicate& q : p.operands)
        if (mentionsDeadlock(q)) return true;
    return false;
}

// Conjunctions, disjunctions and the operand of a negation are put in parentheses, so the text
// never depends on operator precedence: a negated conjunction reads "!((a && b))". A negation must
// have an operand, and so must the other two, as an empty one would print "()".
std::string predicateText(const Predicate& p)
{
    switch (p.kind) {
    case Predicate::AT: return processName(p.process) + "." + locationName(p.location);
    case Predicate::INT: return intGuardText(p.guard);
    case Predicate::CLOCK: return constraintText(p.constraint);
    case Predicate::DEADLOCK: return "deadlock";
    case Predicate::NOT: return "!(" + predicateText(p.operands[0]) + ")";
    case Predicate::AND:
    case Predicate::OR: {
        std::string s = "(";
        for (size_t i = 0; i < p.operands.size(); ++i) {
            s += (i == 0 ? "" : (p.kind == Predicate::AND ? " && " : " || ")) + predicateText(p.operands[i]);
        }
        return s + ")";
    }
    }
    return "?";
}

namespace {

// Visits invariants and clock guards, but not rates or resets, which are no clock constraints. The
// visitor is passed by value, so callers collect results through captured references.
template <typename F> void forEachConstraint(const Network& n, F f)
{
    for (const Process& p : n.processes) {
        for (const Location& l : p.locations)
            for (const ClockConstraint& k : l.invariant) f(k);
        for (const Edge& e : p.edges)
            for (const ClockConstraint& k : e.clockGuard) f(k);
    }
}

} // namespace

// Absolute values matter for differences of clocks, where -3 reaches as far as 3. A network
// without clock constraints gives 0.
int largestClockConstant(const Network& n)
{
    int m = 0;
    forEachConstraint(n, [&m](const ClockConstraint& k) { m = std::max(m, std::abs(k.c)); });
    return m;
}

int largestResetValue(const Network& n)
{
    int m = 0;
    for (const Process& p : n.processes)
        for (const Edge& e : p.edges)
            for (const ClockReset& r : e.resets) m = std::max(m, r.value);
    return m;
}

bool hasDiagonals(const Network& n)
{
    bool any = false;
    forEachConstraint(n, [&any](const ClockConstraint& k) { any = any || k.y != 0; });
    return any;
}

bool hasNonZeroResets(const Network& n)
{
    return largestResetValue(n) > 0;
}

bool hasStrictConstraints(const Network& n)
{
    bool any = false;
    forEachConstraint(n, [&any](const ClockConstraint& k) { any = any || k.op == ClockOp::LT || k.op == ClockOp::GT; });
    return any;
}

// The channel keeps its default -1, so the edge is internal until it is passed through sync.
Edge edge(int source, int target, std::vector<ClockConstraint> clockGuard, std::vector<IntGuard> intGuard,
          std::vector<IntUpdate> updates, std::vector<ClockReset> resets)
{
    Edge e;
    e.source = source;
    e.target = target;
    e.clockGuard = std::move(clockGuard);
    e.intGuard = std::move(intGuard);
    e.updates = std::move(updates);
    e.resets = std::move(resets);
    return e;
}

// Works on its own copy and returns it, so calls nest: sync(edge(0, 1), 0, true) is an edge from
// l0 to l1 that sends on c0.
Edge sync(Edge e, int channel, bool send)
{
    e.channel = channel;
    e.send = send;
    return e;
}

// The locations are normal ones without invariants or rates; a caller who needs more changes them
// in the result.
Process process(int locations, std::vector<Edge> edges)
{
    Process p;
    p.locations.resize(size_t(locations));
    p.edges = std::move(edges);
    return p;
}

Predicate at(int process, int location)
{
    Predicate p;
    p.kind = Predicate::AT;
    p.process = process;
    p.location = location;
    return p;
}

Predicate intIs(int var, IntOp op, int c)
{
    Predicate p;
    p.kind = Predicate::INT;
    p.guard.var = var;
    p.guard.op = op;
    p.guard.c = c;
    return p;
}

// Pass 0 as y to compare a single clock with c. The braces fill ClockConstraint by position, so
// they depend on the order of its fields.
Predicate clockIs(int x, int y, ClockOp op, int c)
{
    Predicate p;
    p.kind = Predicate::CLOCK;
    p.constraint = {x, y, op, c};
    return p;
}

Predicate deadlockAtom()
{
    Predicate p;
    p.kind = Predicate::DEADLOCK;
    return p;
}

// The number of operands is not checked; a NOT must get exactly one.
Predicate combine(Predicate::Kind kind, std::vector<Predicate> operands)
{
    Predicate p;
    p.kind = kind;
    p.operands = std::move(operands);
    return p;
}

Predicate negation(Predicate p)
{
    return combine(Predicate::NOT, {std::move(p)});
}

// Processes and integers are equally likely. With 2 processes, index 3 stands for integer 1 and
// also finds its value in d, as the state has the same layout. An integer's atom need not hold in
// the state: != , < and > against its own value are false there. The random comparison can be ==
// again, so equality is more frequent than equalChance says.
Predicate component(std::mt19937& random, const Network& n, const std::vector<int>& d, double equalChance)
{
    const int processes = int(n.processes.size());
    const int i = std::uniform_int_distribution<int>(0, processes + int(n.intTops.size()) - 1)(random);
    if (i < processes) return at(i, d[size_t(i)]);
    const IntOp op = std::bernoulli_distribution(equalChance)(random) ? IntOp::EQ : IntOp(random() % 6);
    return intIs(i - processes, op, d[size_t(i)]);
}

// Both ends are included and lo must not exceed hi. The standard leaves the distributions'
// algorithms open, so a seed may give other networks with another standard library.
int uniform(std::mt19937& random, int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(random);
}

bool chance(std::mt19937& random, double p)
{
    return std::bernoulli_distribution(p)(random);
}

} // namespace oracle
