// Robust reachability (E<>* p) and robust safety (A[]* p) against two
// one-sided oracles on random networks.  Whatever the exact robust
// semantics, its reachable states lie between two sets that the
// integer-time oracle (closed networks) or the region graph (networks with
// strict constraints) decides exactly:
//
//   (a) every state reachable without drift is reachable with it: when the
//       oracle reaches p, E<>* p holds (A[]* p fails);
//   (b) a state reachable under every small drift is reachable in the
//       network whose constraints are all widened by a fixed small epsilon
//       (x <= c + eps, x >= c - eps, x < c + eps, on invariants and clock
//       differences too): when E<>* p holds, the widened network reaches p.
//       With eps = 1/k, multiplying every constant (and reset value) by k
//       and widening by 1 gives a network with integer constants that the
//       oracles decide exactly; the query's constants are multiplied by k
//       and not widened.
//
// The checker follows drift further than any fixed widening in two ways,
// where (b) is not checked:
//   - over unbounded time any drift takes two clocks arbitrarily far
//     apart, so the checker widens a zone in which every clock may grow to
//     every valuation above the clock bounds, their differences free, while
//     the widened network keeps the differences of waiting clocks.  Without
//     clock differences in the network or the query this adds nothing that
//     the regions above the bounds do not already hold; with them, (b) is
//     not checked where the widened network reaches a state in which time
//     passes with every clock above every constant;
//   - the clocks that a cycle does not reset grow at one rate, and over
//     many rounds drift takes them apart only as they grow: the stable
//     zone keeps their differences while they are within the constants
//     and frees them beyond every constant.  As above, that matters only
//     with clock differences in the network or the query; then (b) is not
//     checked where a cycle of a process leaves two clocks unreset
//     (UnresetClocksGrowTogether and UnresetClocksDriftApartBeyondTheConstants
//     below).
//
// The verdict letters follow the precision of the option set as in the
// plain reachability tests (the convex hull and an inexact extrapolation
// make them "maybe", bit-state hashing makes a goal not found "maybe"),
// and a trace the engine rebuilds for a robust goal is a run of the
// network without drift: it is replayed in the oracle.  Searches without
// extrapolation are not run: the robust search has no state budget, and
// its zone graph may be infinite.
//
// ROBUST_MODELS=n checks n random closed models, ROBUST_SEED=s starts at
// seed s; ROBUST_STRICT_MODELS and ROBUST_STRICT_SEED do that for the
// networks with strict constraints.  ROBUST_OPTION_SETS=k checks each
// under k random option sets besides the defaults, ROBUST_CLOCKS and
// ROBUST_CONSTANT bound the clocks and constants of the networks,
// ROBUST_SCALE=k widens by 1/k (the default is 3 per clock, at least 4),
// ROBUST_VERBOSE=1 prints each model and check, ROBUST_FORMULAS=1 draws
// the queries as formula trees of any shape (random_formula.h; clock
// constraints only where the region graph decides them).  A failure prints the
// seed, the model text, the query, the options and both oracles' answers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_run.h"
#include "integer_time_oracle.h"
#include "model/system.h"
#include "model/typechecker/parseandcheck.h"
#include "random_formula.h"
#include "random_network.h"
#include "region_oracle.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "verifier/job.h"
#include "verifier/model_checker.h"
#include "verifier/trace_generation.h"

namespace {

using namespace oracle;

// Robust searches report no progress, so no budget stops them.
const int64_t NO_BUDGET = INT64_MAX;

#ifdef VESKAR_CHECKS
const int DEFAULT_MODELS = 4;
const int DEFAULT_STRICT_MODELS = 2;
#else
const int DEFAULT_MODELS = 60;
const int DEFAULT_STRICT_MODELS = 20;
#endif
const int QUERIES_PER_MODEL = 6;
// Widened networks with more integer states are skipped (and counted).
const size_t STATE_LIMIT = 400000;

struct Query {
    bool always = false;  // A[]* p, else E<>* p
    Predicate predicate;
    // The formula as written, where it is not predicate's own text: a
    // random formula tree, whose expansion predicate is.
    std::string spelling;
    std::string text() const
    {
        return (always ? "A[]* " : "E<>* ") + (spelling.empty() ? predicateText(predicate) : spelling);
    }
    // The states the check looks for: p, or not p for A[]*.
    Predicate goal() const { return always ? negation(predicate) : predicate; }
};

// The constraint widened by 1 after its constant is multiplied by k: one
// or two constraints.
void widen(const ClockConstraint& k, int scale, std::vector<ClockConstraint>& out)
{
    const int c = k.c * scale;
    switch (k.op) {
    case ClockOp::LE: out.push_back({k.x, k.y, ClockOp::LE, c + 1}); break;
    case ClockOp::GE: out.push_back({k.x, k.y, ClockOp::GE, c - 1}); break;
    case ClockOp::EQ:
        out.push_back({k.x, k.y, ClockOp::GE, c - 1});
        out.push_back({k.x, k.y, ClockOp::LE, c + 1});
        break;
    case ClockOp::LT: out.push_back({k.x, k.y, ClockOp::LT, c + 1}); break;
    case ClockOp::GT: out.push_back({k.x, k.y, ClockOp::GT, c - 1}); break;
    }
}

std::vector<ClockConstraint> widened(const std::vector<ClockConstraint>& constraints, int scale)
{
    std::vector<ClockConstraint> out;
    for (const ClockConstraint& k : constraints) widen(k, scale, out);
    return out;
}

// The network with every constant multiplied by scale and every clock
// constraint widened by 1: the network widened by 1/scale, in units of
// 1/scale.
Network widenedNetwork(const Network& n, int scale)
{
    Network w = n;
    for (oracle::Process& p : w.processes) {
        for (oracle::Location& l : p.locations) l.invariant = widened(l.invariant, scale);
        for (oracle::Edge& e : p.edges) {
            e.clockGuard = widened(e.clockGuard, scale);
            for (ClockReset& r : e.resets) r.value *= scale;
        }
    }
    return w;
}

// The predicate in units of 1/scale, not widened.
Predicate scaled(Predicate p, int scale)
{
    if (p.kind == Predicate::CLOCK) p.constraint.c *= scale;
    for (Predicate& q : p.operands) q = scaled(q, scale);
    return p;
}

bool queryDiagonals(const Predicate& p)
{
    bool any = false;
    forEachClockConstraint(p, [&any](const ClockConstraint& k) { any = any || k.y != 0; });
    return any;
}

// Whether some state has every clock above every constant of the network
// and the query: from there the engine's drift frees the differences of
// the clocks.
bool waitsBeyondTheConstants(const Network& n, const Reachable& r, int queryConstant)
{
    const int largest = std::max(largestClockConstant(n), queryConstant);
    const size_t first = n.processes.size() + n.intTops.size();
    for (const State& s : r.states) {
        bool all = true;
        for (size_t c = 0; c < size_t(n.clocks) && all; ++c) all = s[first + c] > largest;
        if (all) return true;
    }
    return false;
}

// Whether some cycle of a process (its edges alone, the other processes
// standing still) leaves two clocks or more unreset.  When the search
// closes such a cycle, its stable zone lets those clocks drift apart
// beyond every constant, which the widened network never does.
bool cycleLeavesTwoClocks(const Network& n)
{
    for (const oracle::Process& p : n.processes) {
        const int locations = int(p.locations.size());
        // Simple cycles through start whose other locations lie above it:
        // each cycle once.
        for (int start = 0; start < locations; ++start) {
            std::vector<bool> on(size_t(locations), false);
            std::function<bool(int, std::set<int>)> walk = [&](int at, std::set<int> reset) {
                for (const oracle::Edge& e : p.edges) {
                    if (e.source != at || e.target < start) continue;
                    std::set<int> r = reset;
                    for (const ClockReset& c : e.resets) r.insert(c.clock);
                    if (e.target == start) {
                        if (n.clocks - int(r.size()) >= 2) return true;
                    } else if (!on[size_t(e.target)]) {
                        on[size_t(e.target)] = true;
                        const bool found = walk(e.target, r);
                        on[size_t(e.target)] = false;
                        if (found) return true;
                    }
                }
                return false;
            };
            on[size_t(start)] = true;
            if (walk(start, {})) return true;
        }
    }
    return false;
}

// Timing made exact, where drift makes a difference: a location left by
// an edge guarded by x >= c gets the invariant x <= c (so it is left when
// x == c), and some bounds of guards become x == c.
void tighten(std::mt19937& random, Network& n)
{
    for (oracle::Process& p : n.processes) {
        for (oracle::Edge& e : p.edges) {
            for (ClockConstraint& k : e.clockGuard) {
                if (k.op == ClockOp::LE && chance(random, 0.3)) k.op = ClockOp::EQ;
                oracle::Location& source = p.locations[size_t(e.source)];
                if (k.op != ClockOp::LE && k.y == 0 && k.c > 0 && source.invariant.empty() && chance(random, 0.6))
                    source.invariant.push_back({k.x, 0, ClockOp::LE, k.c});
            }
        }
    }
}

// A network built round a cycle on which drift may creep: one process goes
// round a ring of locations, each left when a clock reaches a constant
// (an invariant x <= c and a guard x >= c or x == c), each step resetting
// a clock or two; edges leave the ring for locations off it under random
// guards over clocks and their differences.  A second, random process
// runs beside it.
Network driftNetwork(std::mt19937& random, const Features& f)
{
    Network n;
    n.clocks = uniform(random, 2, std::max(2, f.maxClocks));
    const int ring = uniform(random, 2, 4), off = uniform(random, 1, 2);
    oracle::Process p = process(ring + off, {});
    for (int i = 0; i < ring; ++i) {
        const int x = uniform(random, 1, n.clocks), c = uniform(random, 1, f.maxConstant);
        p.locations[size_t(i)].invariant.push_back({x, 0, ClockOp::LE, c});
        // Mostly the clocks in turn, as in the classic creeping cycle.
        std::vector<ClockReset> resets{{chance(random, 0.7) ? i % n.clocks + 1 : uniform(random, 1, n.clocks), 0}};
        if (chance(random, 0.25)) resets.push_back({uniform(random, 1, n.clocks), 0});
        p.edges.push_back(edge(i, (i + 1) % ring, {{x, 0, chance(random, 0.5) ? ClockOp::GE : ClockOp::EQ, c}}, {},
                               {}, resets));
    }
    const int exits = uniform(random, 2, 4);
    for (int e = 0; e < exits; ++e) {
        ClockConstraint k;
        k.x = uniform(random, 1, n.clocks);
        k.op = ClockOp(uniform(random, 0, 2));
        k.c = uniform(random, 0, f.maxConstant + 1);
        if (f.diagonals && chance(random, 0.5)) {
            do {
                k.y = uniform(random, 1, n.clocks);
            } while (k.y == k.x);
            k.c = uniform(random, -f.maxConstant, f.maxConstant);
        }
        const int from = e == 0 || chance(random, 0.7) ? uniform(random, 0, ring - 1) : uniform(random, ring, ring + off - 1);
        p.edges.push_back(edge(from, uniform(random, ring, ring + off - 1), {k}));
    }
    n.processes.push_back(p);
    Features g = f;
    g.maxClocks = n.clocks;
    const Network other = randomNetwork(random, g);
    oracle::Process q = other.processes[0];
    // Its clocks are the ring's; no channels, integers of its own.
    n.intTops = other.intTops;
    n.intInitial = other.intInitial;
    for (oracle::Edge& e : q.edges) {
        e.channel = -1;
        for (ClockConstraint& k : e.clockGuard) {
            k.x = std::min(k.x, n.clocks);
            k.y = k.y == k.x ? 0 : std::min(k.y, n.clocks);
        }
        for (ClockReset& r : e.resets) r.clock = std::min(r.clock, n.clocks);
    }
    for (oracle::Location& l : q.locations)
        for (ClockConstraint& k : l.invariant) {
            k.x = std::min(k.x, n.clocks);
            k.y = k.y == k.x ? 0 : std::min(k.y, n.clocks);
        }
    n.processes.push_back(q);
    // Mostly without cycles on which the checker's stable zone frees two
    // clocks apart, where the widened network bounds the robust one.
    if (chance(random, 0.5) || (cycleLeavesTwoClocks(n) && chance(random, 0.8))) {
        n.processes.pop_back();
        n.intTops.clear();
        n.intInitial.clear();
    }
    return n;
}

// Formula trees of any shape, their atoms leaning on the discrete states
// that drift adds or on any the widened network reaches.  Integer time
// decides clock constraints only where they are closed under every
// negation: closed networks get none.
std::vector<Query> formulaQueries(std::mt19937& random, const Network& n, bool strict, const std::set<State>& plain,
                                  const std::set<State>& widened, int count)
{
    std::vector<State> added, all(widened.begin(), widened.end());
    std::set_difference(widened.begin(), widened.end(), plain.begin(), plain.end(), std::back_inserter(added));
    FormulaFeatures features;
    features.clocks = strict;
    features.maxConstant = largestClockConstant(n) + 1;
    std::vector<Query> queries;
    for (int i = 0; i < count; ++i) {
        const Formula f = randomFormula(random, n, chance(random, 0.6) && !added.empty() ? added : all, features);
        Query q;
        q.always = chance(random, 0.4);
        q.predicate = expand(f);
        q.spelling = chance(random, 0.5) ? formulaText(f) : formulaTextWithFewestParentheses(f);
        queries.push_back(q);
    }
    return queries;
}

// Queries over the discrete states that drift may add: most are built from
// a discrete state that the widened network reaches and the network itself
// does not, the others from one that the widened network reaches or from
// a random one; some add a closed clock constraint.
std::vector<Query> randomQueries(std::mt19937& random, const Network& n, const std::set<State>& plain,
                                 const std::set<State>& widened, int count)
{
    std::vector<State> added, all(widened.begin(), widened.end());
    std::set_difference(widened.begin(), widened.end(), plain.begin(), plain.end(), std::back_inserter(added));
    std::vector<Query> queries;
    for (int i = 0; i < count; ++i) {
        State d;
        const int from = uniform(random, 0, 9);
        if (from < 6 && !added.empty()) {
            d = added[random() % added.size()];
        } else if (from < 9) {
            d = all[random() % all.size()];
        } else {
            for (const oracle::Process& p : n.processes) d.push_back(int(random() % p.locations.size()));
            for (int top : n.intTops) d.push_back(int(random() % size_t(top + 1)));
        }
        std::vector<Predicate> parts;
        const int components = uniform(random, 1, 3);
        for (int k = 0; k < components; ++k) parts.push_back(component(random, n, d, 0.8));
        if (chance(random, 0.3)) {
            ClockConstraint k;
            k.x = uniform(random, 1, n.clocks);
            k.op = ClockOp(uniform(random, 0, 2));
            k.c = uniform(random, 0, largestClockConstant(n) + 1);
            if (n.clocks > 1 && chance(random, hasDiagonals(n) ? 0.5 : 0.15)) {
                do {
                    k.y = uniform(random, 1, n.clocks);
                } while (k.y == k.x);
                k.c = uniform(random, -2, 2);
            }
            parts.push_back(clockIs(k.x, k.y, k.op, k.c));
        }
        Query q;
        q.always = chance(random, 0.4);
        const Predicate p = parts.size() == 1 ? parts[0] : combine(Predicate::AND, parts);
        q.predicate = q.always ? negation(p) : p;
        queries.push_back(q);
    }
    return queries;
}

// The option sets the robust checker is run under: every one but those
// without extrapolation.
std::vector<Options> robustOptionSets(const Network& n, bool queryDiagonals)
{
    const bool diagonals = hasDiagonals(n) || queryDiagonals;
    const bool inexact = diagonals && hasNonZeroResets(n);
    return optionSets(diagonals, [&](const Options& o) {
        return o.extrapolation == EXTRAPOLATION_NONE || (o.representation == REPRESENTATION_BIT_STATE && inexact);
    });
}

Precision precision(const Network& n, bool queryDiagonals, const Options& o)
{
    const bool diagonals = hasDiagonals(n) || queryDiagonals;
    if (o.representation == REPRESENTATION_CONVEX_HULL || (diagonals && hasNonZeroResets(n))) return OVER;
    if (o.representation == REPRESENTATION_BIT_STATE) return UNDER;
    return EXACT;
}

const char* claimText(Claim c)
{
    static const char* const texts[] = {"found", "maybe found", "maybe not found", "not found", "no verdict"};
    return texts[c];
}

struct Tally {
    int64_t models = 0;
    int64_t skipped = 0;  // widened networks beyond the state limit
    int64_t checks = 0;
    int64_t plainReachable = 0;   // checks whose goal the network reaches
    int64_t widenedOnly = 0;      // ... that only the widened network reaches
    int64_t foundByDrift = 0;     // ... of them, found by the engine
    int64_t unchecked = 0;        // checks where (b) does not apply
    int64_t tracesReplayed = 0;
    int64_t tracesRefused = 0;  // goals whose trace the engine cannot rebuild
};

// Whether the engine rebuilds the trace it gave (a run of the model
// without drift), and its steps.
bool rebuiltTrace(ModelChecker& checker, AbstractJob& job, std::vector<Step>& steps)
{
    if (!job.trace) return false;
    steps = stepsOf(job.trace.get());
    base::Ref<System> system = checker.getSystem();
    SymbolicState* initial = system->initialState();
    base::Ref<Path> last;
    try {
        last = checker.generateTrace(initial, *job.trace, job.getExpression(0).get());
    } catch (...) {
        initial->release();
        throw;
    }
    initial->release();
    return bool(last);
}

struct Oracles {
    bool plain = false;    // the network reaches the goal
    bool widened = false;  // the widened network does
    bool widenedApplies = true;
};

std::string oracleText(const Oracles& o)
{
    return std::string("\noracle: goal ") + (o.plain ? "reached" : "not reached") + " without drift, " +
           (o.widened ? "reached" : "not reached") + " widened" + (o.widenedApplies ? "" : " (not binding)");
}

// Checks one model's queries under the option sets: "" or a report.
std::string compare(const Network& n, int scale, const std::vector<Query>& queries,
                    const std::vector<Oracles>& oracles, const std::vector<Options>& sets,
                    const std::function<bool(const std::vector<Step>&, const Predicate&)>& replays, Tally& tally)
{
    const std::string text = modelText(n);
    std::unique_ptr<NARV::TimedAutomataSystem> model;
    const std::string rejected = parseModel(text, model);
    if (!rejected.empty()) return rejected;
    const bool verbose = environment("ROBUST_VERBOSE", 0) != 0;
    if (verbose) std::printf("%s", text.c_str());
    for (const Options& o : sets) {
        EngineRun run(*model, o, NO_BUDGET);
        for (size_t i = 0; i < queries.size(); ++i) {
            const Query& q = queries[i];
            if (verbose) std::printf("%s under %s\n", q.text().c_str(), o.text().c_str()), std::fflush(stdout);
            const std::string error = run.check(q.text());
            const std::string where = "query: " + q.text() + oracleText(oracles[i]) + "\noptions: " + o.text() +
                                      "\nscale: " + std::to_string(scale);
            if (!error.empty()) return error + "\n" + where;
            const Claim claim = claimOf(run.job().status, !q.always);
            const Precision p = precision(n, queryDiagonals(q.predicate), o);
            ++tally.checks;
            tally.plainReachable += oracles[i].plain ? 1 : 0;
            const bool widenedOnly = oracles[i].widened && !oracles[i].plain;
            tally.widenedOnly += widenedOnly ? 1 : 0;
            tally.foundByDrift += widenedOnly && claim == FOUND_EXACT ? 1 : 0;
            tally.unchecked += oracles[i].widenedApplies ? 0 : 1;
            // (a) What is reached without drift is found, as the
            // precision allows.
            if (oracles[i].plain && !allowed(claim, true, p))
                return "(a) the goal is reachable without drift\nengine: " + std::string(claimText(claim)) +
                       "\n" + where;
            // Neither way reached: the verdict the precision allows for a
            // goal not reached.
            if (!oracles[i].plain && !oracles[i].widened && oracles[i].widenedApplies &&
                !allowed(claim, false, p))
                return "(b) the goal is not reachable in the widened network\nengine: " +
                       std::string(claimText(claim)) + "\n" + where;
            // (b) A goal the engine calls found is reached widened.
            if (claim == FOUND_EXACT && !oracles[i].widened && oracles[i].widenedApplies)
                return "(b) the goal is found but the widened network does not reach it\n" + where;
            if (claim != FOUND_EXACT || o.traceKind == TRACE_NONE) continue;
            std::vector<Step> steps;
            if (!rebuiltTrace(run.checker(), run.job(), steps)) {
                ++tally.tracesRefused;
                continue;
            }
            ++tally.tracesReplayed;
            if (!replays(steps, q.goal())) {
                std::string s = "a rebuilt trace that no run without drift follows into the goal:";
                for (const Step& step : steps) s += "\n  " + stepText(step);
                return s + "\n" + where;
            }
        }
    }
    return "";
}

// What one oracle answers about a network: integer time for closed
// networks, the region graph for networks with strict constraints.
struct Decided {
    bool complete = true;
    std::set<State> discrete;
    std::function<bool(const Predicate&)> reaches;
    // A state where time may pass and every clock is above every constant.
    bool waitsBeyond = false;
    // Whether a run without drift takes the steps into a goal state.
    std::function<bool(const std::vector<Step>&, const Predicate&)> replays;
};

Decided decide(const Network& n, bool strict, const std::vector<ClockConstraint>& queryConstraints, size_t limit)
{
    Decided d;
    int qc = 0;
    for (const ClockConstraint& k : queryConstraints) qc = std::max(qc, std::abs(k.c));
    if (!strict) {
        auto r = std::make_shared<Reachable>(explore(n, qc, limit));
        d.complete = r->complete;
        d.discrete = r->discrete;
        d.reaches = [r, &n](const Predicate& p) { return reachable(*r, n, p); };
        d.waitsBeyond = waitsBeyondTheConstants(n, *r, qc);
        d.replays = [&n, qc](const std::vector<Step>& steps, const Predicate& goal) {
            const PathStates path = followSteps(n, qc, steps, goal);
            return path.states.size() == steps.size() + 1 && path.leastTime >= 0;
        };
        return d;
    }
    auto graph = std::make_shared<RegionGraph>(n, queryConstraints);
    auto r = std::make_shared<RegionStates>(exploreRegions(*graph, limit));
    d.complete = r->complete;
    d.discrete = r->discrete;
    d.reaches = [graph, r](const Predicate& p) { return anyHolds(*graph, *r, p); };
    for (const State& s : r->states) d.waitsBeyond = d.waitsBeyond || graph->waitsForEver(s);
    d.replays = [graph](const std::vector<Step>& steps, const Predicate& goal) {
        const std::vector<std::set<State>> states = followRegionSteps(*graph, steps);
        if (states.size() != steps.size() + 1) return false;
        for (const State& s : states.back())
            if (graph->holds(goal, s)) return true;
        return false;
    };
    return d;
}

std::vector<ClockConstraint> constraintsOf(const std::vector<Query>& queries, int scale)
{
    std::vector<ClockConstraint> all;
    for (const Query& q : queries)
        forEachClockConstraint(q.predicate, [&](ClockConstraint k) {
            k.c *= scale;
            all.push_back(k);
        });
    return all;
}

// Random networks (strict: with strict constraints, decided on the region
// graph) checked against both oracles; "" or the first failure.
void checkRandomNetworks(bool strict, int defaultModels)
{
    const std::string prefix = strict ? "ROBUST_STRICT_" : "ROBUST_";
    auto variable = [&](const char* name, int fallback) { return environment((prefix + name).c_str(), fallback); };
    const int models = variable("MODELS", defaultModels);
    const int firstSeed = variable("SEED", 1);
    const int optionSets = environment("ROBUST_OPTION_SETS", 3);
    const int maxClocks = environment("ROBUST_CLOCKS", 2);
    const int maxConstant = environment("ROBUST_CONSTANT", 3);
    const int fixedScale = environment("ROBUST_SCALE", 0);
    const bool verbose = environment("ROBUST_VERBOSE", 0) != 0;
    const bool formulas = environment("ROBUST_FORMULAS", 0) != 0;
    Tally tally;
    for (int seed = firstSeed; seed < firstSeed + models; ++seed) {
        std::mt19937 random(static_cast<uint32_t>(seed));
        Features f;
        f.diagonals = chance(random, 0.4);
        f.nonZeroResets = chance(random, 0.3);
        f.maxClocks = maxClocks;
        f.maxConstant = maxConstant;
        f.strictConstraints = strict;
        Network n;
        if (chance(random, 0.5)) {
            n = driftNetwork(random, f);
        } else {
            n = randomNetwork(random, f);
            if (chance(random, 0.6)) tighten(random, n);
        }
        const int scale = fixedScale > 0 ? fixedScale : std::max(4, 3 * n.clocks);
        const Network w = widenedNetwork(n, scale);
        ++tally.models;
        const Decided plainAll = decide(n, strict, {}, STATE_LIMIT), widenedAll = decide(w, strict, {}, STATE_LIMIT);
        if (!plainAll.complete || !widenedAll.complete) {
            ++tally.skipped;
            continue;
        }
        if (verbose)
            std::printf("seed %d: %zu discrete states, %zu widened\n", seed, plainAll.discrete.size(),
                        widenedAll.discrete.size());
        const std::vector<Query> queries =
            formulas ? formulaQueries(random, n, strict, plainAll.discrete, widenedAll.discrete, QUERIES_PER_MODEL)
                     : randomQueries(random, n, plainAll.discrete, widenedAll.discrete, QUERIES_PER_MODEL);
        bool anyDiagonal = false;
        for (const Query& q : queries) anyDiagonal = anyDiagonal || queryDiagonals(q.predicate);
        const std::vector<ClockConstraint> qk = constraintsOf(queries, 1);
        const Decided plain = qk.empty() ? plainAll : decide(n, strict, qk, SIZE_MAX);
        const Decided wide = qk.empty() ? widenedAll : decide(w, strict, constraintsOf(queries, scale), SIZE_MAX);
        const bool freedApart = cycleLeavesTwoClocks(n);
        std::vector<Oracles> oracles;
        for (const Query& q : queries) {
            Oracles o;
            o.plain = plain.reaches(q.goal());
            o.widened = wide.reaches(scaled(q.goal(), scale));
            o.widenedApplies =
                !((freedApart || wide.waitsBeyond) && (hasDiagonals(n) || queryDiagonals(q.predicate)));
            ASSERT_TRUE(!o.plain || o.widened) << "seed " << seed << ": the widened network loses a goal\n"
                                               << modelText(n) << q.text();
            oracles.push_back(o);
        }
        std::vector<Options> sets = robustOptionSets(n, anyDiagonal);
        std::shuffle(sets.begin(), sets.end(), random);
        sets.resize(std::min(sets.size(), size_t(optionSets)));
        sets.insert(sets.begin(), Options());
        const std::string report = compare(n, scale, queries, oracles, sets, plain.replays, tally);
        if (!report.empty()) {
            ADD_FAILURE() << "seed " << seed << "\n" << modelText(n) << report;
            return;
        }
    }
    std::printf("%lld models (%lld skipped), %lld checks: %lld goals reached without drift, %lld only widened "
                "(%lld of them found), %lld not bound by the widened network; %lld traces replayed, %lld not "
                "rebuilt\n",
                (long long)tally.models, (long long)tally.skipped, (long long)tally.checks,
                (long long)tally.plainReachable, (long long)tally.widenedOnly, (long long)tally.foundByDrift,
                (long long)tally.unchecked, (long long)tally.tracesReplayed, (long long)tally.tracesRefused);
}

TEST(RobustOracle, LiesBetweenReachabilityAndTheWidenedNetwork)
{
    checkRandomNetworks(false, DEFAULT_MODELS);
}

TEST(RobustOracle, LiesBetweenReachabilityAndTheWidenedNetworkWithStrictConstraints)
{
    checkRandomNetworks(true, DEFAULT_STRICT_MODELS);
}

// Hand-made networks where drift matters (or where it must not), with the
// verdicts without drift, with drift, and in the network widened by 1/8.
struct DriftCase {
    const char* name;
    Network network;
    Predicate goal;
    bool plain;
    bool robust;
    bool widened;
};

// One process that goes round l0 {x1 <= 2} -> l1 {x2 <= 2} -> l0, leaving
// l0 at x1 == 2 (resetting x1) and l1 at x2 == 2 (resetting x2), and
// leaves the cycle by the given edge.  Without drift l1 is left with x1 ==
// 0 and l0 with x1 == x2; each round, drift lets x2 - x1 creep.
Network alternatingResets(const oracle::Edge& out)
{
    Network n;
    n.clocks = 2;
    n.processes = {process(3, {edge(0, 1, {{1, 0, ClockOp::GE, 2}}, {}, {}, {{1, 0}}),
                               edge(1, 0, {{2, 0, ClockOp::GE, 2}}, {}, {}, {{2, 0}}), out})};
    n.processes[0].locations[0].invariant = {{1, 0, ClockOp::LE, 2}};
    n.processes[0].locations[1].invariant = {{2, 0, ClockOp::LE, 2}};
    return n;
}

std::vector<DriftCase> driftCases()
{
    std::vector<DriftCase> cases;
    // l1 -> l2 when x1 >= 1: without drift l1 is left at once with x1 == 0.
    cases.push_back({"CreepingClock", alternatingResets(edge(1, 2, {{1, 0, ClockOp::GE, 1}})), at(0, 2), false,
                     true, true});
    // l0 -> l2 when x1 - x2 >= 1: without drift x1 == x2 in l0.
    cases.push_back({"CreepingDifference", alternatingResets(edge(0, 2, {{1, 2, ClockOp::GE, 1}})), at(0, 2),
                     false, true, true});
    {
        // Both clocks are reset on one edge: nothing creeps.
        Network n;
        n.clocks = 2;
        n.processes = {process(2, {edge(0, 0, {{1, 0, ClockOp::GE, 2}}, {}, {}, {{1, 0}, {2, 0}}),
                                   edge(0, 1, {{1, 2, ClockOp::GE, 1}})})};
        n.processes[0].locations[0].invariant = {{1, 0, ClockOp::LE, 2}};
        cases.push_back({"ResetTogether", n, at(0, 1), false, false, false});
    }
    {
        // A loop that resets x1 while x1 <= 0: no time passes without
        // drift, and a widened invariant lets a little pass on each round,
        // so x2 grows without bound.
        Network n;
        n.clocks = 2;
        n.processes = {process(2, {edge(0, 0, {}, {}, {}, {{1, 0}}), edge(0, 1, {{2, 0, ClockOp::GE, 1}})})};
        n.processes[0].locations[0].invariant = {{1, 0, ClockOp::LE, 0}};
        cases.push_back({"ZeroTimeLoop", n, at(0, 1), false, true, true});
    }
    {
        // Neither clock is ever reset or bounded: over unbounded time any
        // drift takes them apart, while the widened network keeps x1 ==
        // x2.  The robust checker follows drift here.
        Network n;
        n.clocks = 2;
        n.processes = {process(2, {edge(0, 1, {{1, 2, ClockOp::GE, 1}})})};
        cases.push_back({"UnboundedDrift", n, at(0, 1), false, true, false});
    }
    {
        // Neither clock is ever reset and x1 == x2 throughout; l1 keeps
        // x1 <= 1, so x2 >= 2 is never met there, with drift or widened.
        // The loop on l0 bounds and resets nothing: its clocks grow at one
        // rate, and drift takes them apart only once both are beyond every
        // constant, never while x1 stays small.
        Network n;
        n.clocks = 2;
        n.processes = {process(2, {edge(0, 0), edge(0, 1)})};
        n.processes[0].locations[1].invariant = {{1, 0, ClockOp::LE, 1}};
        cases.push_back({"UnresetClocksGrowTogether", n,
                         combine(Predicate::AND, {at(0, 1), clockIs(2, 0, ClockOp::GE, 2)}), false, false, false});
    }
    {
        // y is reset round the loop on l0 {y <= 1}; x1 and x2 never are,
        // and x1 == x2 without drift.  Cycling for ever, drift takes them
        // apart beyond every constant, which the widened network never
        // does.
        Network n;
        n.clocks = 3;
        n.processes = {process(2, {edge(0, 0, {{1, 0, ClockOp::GE, 1}}, {}, {}, {{1, 0}}),
                                   edge(0, 1, {{2, 3, ClockOp::GE, 1}})})};
        n.processes[0].locations[0].invariant = {{1, 0, ClockOp::LE, 1}};
        cases.push_back({"UnresetClocksDriftApartBeyondTheConstants", n, at(0, 1), false, true, false});
    }
    {
        // l1 is entered at x - y == 0 (from l0) and x - y == 2 (round its
        // loop) before it is entered at x - y == 1 from l2, the only zone
        // from which l3 is reached: the convex hull of the first two holds
        // the third, which must be explored all the same.
        Network n;
        n.clocks = 2;
        n.processes = {process(4, {edge(0, 2), edge(0, 1), edge(1, 1, {{1, 0, ClockOp::EQ, 2}}, {}, {}, {{2, 0}}),
                                   edge(1, 3, {{1, 2, ClockOp::EQ, 1}}),
                                   edge(2, 1, {{1, 0, ClockOp::EQ, 1}}, {}, {}, {{2, 0}})})};
        n.processes[0].locations[0].invariant = {{1, 0, ClockOp::LE, 0}};
        n.processes[0].locations[1].invariant = {{1, 0, ClockOp::LE, 2}};
        n.processes[0].locations[2].invariant = {{1, 0, ClockOp::LE, 2}};
        cases.push_back({"InsideTheHullOfExploredZones", n, at(0, 3), true, true, true});
    }
    return cases;
}

TEST(RobustOracle, GivesTheKnownVerdictsWhereDriftMatters)
{
    const int scale = 8;
    for (const DriftCase& c : driftCases()) {
        const Network w = widenedNetwork(c.network, scale);
        EXPECT_EQ(reachable(explore(c.network), c.network, c.goal), c.plain) << c.name;
        EXPECT_EQ(reachable(explore(w), w, scaled(c.goal, scale)), c.widened) << c.name;
        const std::string text = modelText(c.network);
        std::unique_ptr<NARV::TimedAutomataSystem> model(new NARV::TimedAutomataSystem());
        ASSERT_TRUE(parseAndCheckXTABuffer(text.c_str(), model.get(), true)) << c.name;
        std::vector<Options> sets(6);
        sets[1].traceKind = TRACE_SOME;
        sets[2].extrapolation = EXTRAPOLATION_DIFFERENCE;
        sets[2].representation = REPRESENTATION_DBM;
        sets[3].extrapolation = EXTRAPOLATION_LOWER_UPPER;
        sets[4].representation = REPRESENTATION_CONVEX_HULL;
        sets[5].representation = REPRESENTATION_BIT_STATE;
        // The optimal traces under every order: the robust search is
        // depth first whatever the order, and no cost is searched for.
        for (int32_t order = ORDER_BREADTH_FIRST; order <= ORDER_CLOSEST; ++order)
            for (int32_t criterion : {CRITERION_FASTEST, CRITERION_SHORTEST}) {
                Options o;
                o.order = order;
                o.traceKind = TRACE_OPTIMAL;
                o.criterion = criterion;
                sets.push_back(o);
            }
        for (const Options& o : sets) {
            if (hasDiagonals(c.network) && (localExtrapolation(o.extrapolation) || o.criterion == CRITERION_FASTEST))
                continue;
            EngineRun run(*model, o, NO_BUDGET);
            const std::string p = predicateText(c.goal);
            const struct {
                std::string query;
                bool holds;
            } checks[] = {{"E<> " + p, c.plain},
                          {"E<>* " + p, c.robust},
                          {"A[]* !" + p, !c.robust}};
            // The letters the option set's precision allows for what each
            // check looks for (found: E<> p holds, A[]* !p fails).
            const Precision precise = precision(c.network, false, o);
            for (const auto& check : checks) {
                ASSERT_EQ(run.check(check.query), "") << c.name;
                const bool always = check.query.compare(0, 3, "A[]") == 0;
                const Claim claim = claimOf(run.job().status, !always);
                EXPECT_TRUE(allowed(claim, check.holds != always, precise))
                    << c.name << ": " << check.query << " gives " << claimText(claim) << "\noptions: " << o.text()
                    << "\n" << text;
            }
        }
    }
}

} // namespace
