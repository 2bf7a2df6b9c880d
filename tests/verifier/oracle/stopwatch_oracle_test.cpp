// The engine on random closed networks with stopwatches (x' == 0 and
// x' == 1 in location invariants, some as expressions over an integer)
// against the integer-time oracle, whose delays advance each clock by its
// rate.  A zone whose delay holds some clocks still is an
// over-approximation, so the oracle holds the engine to what it can prove:
//
// - every state integer time reaches is a state of a dense run: what the
//   oracle reaches the engine must find (no F for E<> p, no T for A[] p),
//   with the deadlock atom too, which integer delays decide exactly from
//   an integer valuation;
// - a definite finding (T for E<> p, F for A[] p) says that no stopwatch
//   was used, so the search was exact: the oracle must reach the goal
//   (queries without the deadlock atom), and the trace must be a run;
// - where the oracle reaches no state in which time passes with a clock
//   held still, the engine must answer as on a network without rates.
//
// With clock differences a clock held still changes the difference of two
// clocks, which no finite normal form keeps: the oracle keeps the clocks
// exact and explores up to a limit, and only what it reached counts.
//
// E[] p and A<> p over locations and integers: a cycle of integer time
// within the goal that holds a delay (time diverges), or a dead end, is a
// maximal dense run, which the engine must find.
//
// STOPWATCH_MODELS=n checks n random models (STOPWATCH_LIVENESS_MODELS=n
// n for the liveness test), STOPWATCH_SEED=s starts at
// seed s, STOPWATCH_OPTION_SETS=k checks each under k random option sets
// besides the defaults, STOPWATCH_CLOCKS and STOPWATCH_CONSTANT bound the
// clocks and constants.  A failure prints the seed, the model text, the
// query and the options.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_run.h"
#include "integer_time_oracle.h"
#include "model/system.h"
#include "random_network.h"
#include "simulation_oracle.h"
#include "verifier/trace.h"

namespace {

using namespace oracle;

#ifdef VESKAR_CHECKS
const int DEFAULT_MODELS = 4;
const int DEFAULT_LIVENESS_MODELS = 3;
#else
const int DEFAULT_MODELS = 40;
const int DEFAULT_LIVENESS_MODELS = 25;
#endif
const int OPTION_SETS_PER_MODEL = 6;
const int QUERIES_PER_MODEL = 8;
const int64_t STATE_BUDGET = 4000;
// Integer states beyond which the oracle stops exploring (only networks
// whose clock differences keep clocks exact reach it).
const size_t STATE_LIMIT = 20000;

struct Query {
    bool always = false;  // A[] p, else E<> p
    Predicate predicate;
    std::string text() const { return (always ? "A[] " : "E<> ") + predicateText(predicate); }
};

// Queries near the border of the reachable states, as the other oracle
// tests draw them, with closed clock constraints (differences only where
// the network has them: the normal form keeps them exact only there) and
// the deadlock atom, plain or negated.
std::vector<Query> randomQueries(std::mt19937& random, const Network& n, const std::set<State>& discrete)
{
    const std::vector<State> states(discrete.begin(), discrete.end());
    std::vector<Query> queries;
    for (int k = 0; k < QUERIES_PER_MODEL; ++k) {
        State d;
        if (chance(random, 0.6)) {
            d = states[size_t(uniform(random, 0, int(states.size()) - 1))];
        } else {
            for (const oracle::Process& p : n.processes) d.push_back(uniform(random, 0, int(p.locations.size()) - 1));
            for (int top : n.intTops) d.push_back(uniform(random, 0, top));
        }
        Predicate p = component(random, n, d, 0.7);
        if (chance(random, 0.6)) p = combine(Predicate::AND, {p, component(random, n, d, 0.7)});
        if (chance(random, 0.5)) {
            ClockConstraint k;
            k.x = uniform(random, 1, n.clocks);
            k.op = ClockOp(uniform(random, 0, 2));
            k.c = uniform(random, 0, 5);
            if (hasDiagonals(n) && chance(random, 0.4)) {
                do {
                    k.y = uniform(random, 1, n.clocks);
                } while (k.y == k.x);
                k.c = uniform(random, -3, 3);
            }
            p = combine(Predicate::AND, {p, clockIs(k.x, k.y, k.op, k.c)});
        }
        const int atom = uniform(random, 0, 5);
        if (atom == 0) p = combine(Predicate::AND, {p, deadlockAtom()});
        if (atom == 1) p = combine(Predicate::AND, {p, negation(deadlockAtom())});
        if (atom == 2) p = deadlockAtom();
        Query q;
        q.always = chance(random, 0.4);
        q.predicate = q.always ? negation(p) : p;
        queries.push_back(q);
    }
    return queries;
}

// What the oracle knows of one query's goal (p for E<> p, not p for
// A[] p).
struct Goal {
    Predicate predicate;
    bool reached = false;
    bool deadlock = false;
    bool differences = false;
};

// Whether the engine's claim is one the oracle can prove wrong; "" when
// not, else why.  complete: the oracle explored every integer state;
// stopwatches: some state it reached lets time pass with a clock still.
std::string judge(Claim claim, const Goal& g, bool complete, bool stopwatches, Precision p)
{
    if (claim == NO_VERDICT) return "";
    // The past of a zone with a clock held still is widened to a zone, so
    // after a stopwatch was used the deadlock atom may miss deadlocked
    // states: the engine calls its absence uncertain then, never certain.
    if (g.deadlock && claim == NONE_APPROXIMATE) return "";
    // Without a stopwatch in any reachable state the search is exact, as
    // it is on networks without rates (the deadlock atom aside, which
    // integer time decides only where it is found); the engine may still
    // call a finding approximate, having delayed a zone before its
    // invariants emptied it.
    if (complete && !stopwatches && (g.reached || !g.deadlock))
        return allowed(claim, g.reached, p) || claim == FOUND_APPROXIMATE
                   ? ""
                   : "the verdict of a network whose stopwatches are never used";
    if (g.reached && claim == NONE_EXACT) return "integer time reaches what the engine calls unreachable";
    if (g.reached && claim == NONE_APPROXIMATE && p != UNDER) return "a possible miss without bit-state hashing";
    if (!g.reached && complete && !g.deadlock && claim == FOUND_EXACT)
        return "a definite finding that integer time does not reach";
    if (claim == FOUND_EXACT && p == OVER) return "a definite finding of an over-approximation";
    if (claim == NONE_APPROXIMATE && p != UNDER) return "a possible miss without bit-state hashing";
    return "";
}

const char* claimText(Claim c)
{
    static const char* const texts[] = {"found", "maybe found", "maybe not found", "not found", "no verdict"};
    return texts[c];
}

// Bit-state hashing refuses an inexact extrapolation (clock differences
// with resets to other values than 0, or lower and upper bounds with the
// deadlock atom).
std::vector<Options> usableOptionSets(const Network& n, bool queryDiagonals, bool queryDeadlock)
{
    const bool diagonals = hasDiagonals(n) || queryDiagonals;
    const bool inexact = diagonals && hasNonZeroResets(n);
    return optionSets(diagonals, [&](const Options& o) {
        return o.representation == REPRESENTATION_BIT_STATE &&
               (inexact || (queryDeadlock && o.extrapolation == EXTRAPOLATION_LOWER_UPPER));
    });
}

Precision precisionOf(const Network& n, const Goal& g, const Options& o)
{
    const bool diagonals = hasDiagonals(n) || g.differences;
    if (o.representation == REPRESENTATION_CONVEX_HULL || (diagonals && hasNonZeroResets(n))) return OVER;
    if (g.deadlock && o.extrapolation == EXTRAPOLATION_LOWER_UPPER) return OVER;
    if (o.representation == REPRESENTATION_BIT_STATE) return UNDER;
    return EXACT;
}

struct Tally {
    int64_t models = 0;
    int64_t incomplete = 0;  // models the oracle explored up to its limit
    int64_t used = 0;        // models where the oracle lets time pass with a clock still
    int64_t checks = 0;
    int64_t gaveUp = 0;
    int64_t reached = 0;  // queries whose goal integer time reaches
    int64_t traces = 0;
};

// Checks one model: "" when the engine agrees, else a report.
std::string checkModel(std::mt19937& random, const Network& n, int optionSets, Tally& tally)
{
    const Reachable first = explore(n, 0, STATE_LIMIT);
    const std::vector<Query> queries = randomQueries(random, n, first.discrete);
    int qc = 0;
    bool queryDiagonals = false, queryDeadlock = false;
    std::vector<Goal> goals;
    for (const Query& q : queries) {
        Goal g;
        g.predicate = q.always ? negation(q.predicate) : q.predicate;
        g.deadlock = mentionsDeadlock(q.predicate);
        forEachClockConstraint(q.predicate, [&](const ClockConstraint& k) {
            qc = std::max(qc, std::abs(k.c));
            g.differences = g.differences || k.y != 0;
        });
        queryDiagonals = queryDiagonals || g.differences;
        queryDeadlock = queryDeadlock || g.deadlock;
        goals.push_back(g);
    }
    const Reachable r = explore(n, qc, STATE_LIMIT);
    const Stepper stepper(n, qc);
    bool stopwatches = false;
    for (const State& s : r.states) {
        stopwatches = stopwatches || stopwatchActive(stepper, n, s);
        const int deadlock = queryDeadlock ? deadlockStatus(stepper, s) : -1;
        for (Goal& g : goals) {
            try {
                g.reached = g.reached || holdsWithDeadlock(g.predicate, stepper, s, deadlock);
            } catch (const std::domain_error&) {
                // Undecided here: the state does not count.
            }
        }
    }
    ++tally.models;
    tally.incomplete += r.complete ? 0 : 1;
    tally.used += stopwatches ? 1 : 0;
    for (const Goal& g : goals) tally.reached += g.reached ? 1 : 0;

    std::unique_ptr<NARV::TimedAutomataSystem> model;
    const std::string rejected = parseModel(modelText(n), model);
    if (!rejected.empty()) return rejected;
    std::vector<Options> sets = usableOptionSets(n, queryDiagonals, queryDeadlock);
    std::shuffle(sets.begin(), sets.end(), random);
    sets.resize(std::min(sets.size(), size_t(optionSets)));
    sets.insert(sets.begin(), Options());
    const std::string states = std::to_string(r.states.size()) + " integer states" +
                               (r.complete ? "" : ", not all") + (stopwatches ? ", stopwatches used" : "");
    for (const Options& o : sets) {
        EngineRun run(*model, o, STATE_BUDGET);
        for (size_t i = 0; i < queries.size(); ++i) {
            const std::string error = run.check(queries[i].text());
            if (!error.empty()) return error + "\noptions: " + o.text();
            ++tally.checks;
            if (run.spent()) {
                ++tally.gaveUp;
                continue;
            }
            const Goal& g = goals[i];
            const Claim claim = claimOf(run.job().status, !queries[i].always);
            const Precision p = precisionOf(n, g, o);
            std::string why = judge(claim, g, r.complete, stopwatches, p);
            // A definite finding was exact: its trace is a run that
            // integer time follows into the goal.
            if (why.empty() && claim == FOUND_EXACT && o.traceKind != TRACE_NONE && !g.deadlock &&
                !stepper.stopwatchDifferences()) {
                ++tally.traces;
                const std::vector<Step> steps = stepsOf(run.job().trace.get());
                const PathStates path = followSteps(n, qc, steps, g.predicate);
                if (path.states.size() != steps.size() + 1)
                    why = "step " + std::to_string(path.states.size()) + " of its trace is taken by no run";
                else if (path.leastTime < 0)
                    why = "its trace ends in no goal state";
            }
            if (!why.empty())
                return "query: " + queries[i].text() + "\noracle: " + (g.reached ? "reached" : "not reached") +
                       " (of " + states + ")\nengine: " + claimText(claim) + "\n" + why + "\noptions: " + o.text();
        }
    }
    return "";
}

Features stopwatchFeatures(std::mt19937& random)
{
    Features f;
    f.diagonals = chance(random, 0.3);
    f.nonZeroResets = chance(random, 0.35);
    f.maxClocks = environment("STOPWATCH_CLOCKS", 3);
    f.maxConstant = environment("STOPWATCH_CONSTANT", 5);
    f.stopwatches = true;
    return f;
}

TEST(StopwatchOracle, EngineFindsWhatIntegerTimeReaches)
{
    const int models = environment("STOPWATCH_MODELS", DEFAULT_MODELS);
    const int firstSeed = environment("STOPWATCH_SEED", 1);
    const int optionSets = environment("STOPWATCH_OPTION_SETS", OPTION_SETS_PER_MODEL);
    Tally tally;
    for (int seed = firstSeed; seed < firstSeed + models; ++seed) {
        std::mt19937 random(static_cast<uint32_t>(seed));
        const Network n = randomNetwork(random, stopwatchFeatures(random));
        const std::string report = checkModel(random, n, optionSets, tally);
        if (!report.empty()) {
            ADD_FAILURE() << "seed " << seed << "\n" << modelText(n) << report;
            return;
        }
    }
    std::printf("%lld models (%lld with a stopwatch used, %lld explored up to the limit), %lld checks (%lld "
                "given up), %lld goals reached, %lld traces followed\n",
                (long long)tally.models, (long long)tally.used, (long long)tally.incomplete,
                (long long)tally.checks, (long long)tally.gaveUp, (long long)tally.reached,
                (long long)tally.traces);
    EXPECT_LT(tally.gaveUp * 5, tally.checks);
}

// Whether integer time has a maximal run that stays in states where the
// goal holds: from the initial state through goal states only, a cycle of
// the (finite) normalised state graph that holds a delay (time diverges),
// or a state from which no step is possible now or after any delay (a
// dead end).  With a goal over locations and integers the goal holds
// through each delay too, so the run is a dense one.
bool maximalRunWithin(const Network& n, const Predicate& goal, size_t limit, bool& complete)
{
    const Stepper stepper(n);
    complete = true;
    const State start = initialState(n);
    if (!holds(goal, n, start)) return false;
    // The goal states reachable through goal states, with their edges (a
    // flag for a delay).
    std::map<State, size_t> index{{start, 0}};
    std::vector<State> states{start};
    std::vector<std::vector<std::pair<size_t, bool>>> edges;
    for (size_t i = 0; i < states.size(); ++i) {
        if (states.size() > limit) {
            complete = false;
            return false;
        }
        if (deadlockStatus(stepper, states[i]) == 1) return true;
        edges.emplace_back();
        for (const auto& t : successors(n, 0, states[i])) {
            if (!holds(goal, n, t.second)) continue;
            auto found = index.find(t.second);
            size_t j = states.size();
            if (found == index.end()) {
                index.emplace(t.second, j);
                states.push_back(t.second);
            } else {
                j = found->second;
            }
            edges[i].push_back({j, t.first.empty()});
        }
    }
    // Strongly connected components (Kosaraju, without recursion): a delay
    // within one makes the run.
    const size_t count = states.size();
    std::vector<std::vector<size_t>> reverse(count);
    for (size_t i = 0; i < count; ++i)
        for (const auto& e : edges[i]) reverse[e.first].push_back(i);
    std::vector<size_t> order;
    std::vector<bool> seen(count, false);
    for (size_t root = 0; root < count; ++root) {
        if (seen[root]) continue;
        std::vector<std::pair<size_t, size_t>> stack{{root, 0}};
        seen[root] = true;
        while (!stack.empty()) {
            auto& top = stack.back();
            if (top.second < edges[top.first].size()) {
                const size_t next = edges[top.first][top.second++].first;
                if (!seen[next]) {
                    seen[next] = true;
                    stack.push_back({next, 0});
                }
            } else {
                order.push_back(top.first);
                stack.pop_back();
            }
        }
    }
    std::vector<size_t> component(count, SIZE_MAX);
    size_t components = 0;
    for (size_t k = order.size(); k-- > 0;) {
        const size_t root = order[k];
        if (component[root] != SIZE_MAX) continue;
        std::vector<size_t> stack{root};
        component[root] = components;
        while (!stack.empty()) {
            const size_t v = stack.back();
            stack.pop_back();
            for (size_t u : reverse[v])
                if (component[u] == SIZE_MAX) {
                    component[u] = components;
                    stack.push_back(u);
                }
        }
        ++components;
    }
    for (size_t i = 0; i < count; ++i)
        for (const auto& e : edges[i])
            if (e.second && component[e.first] == component[i]) return true;
    return false;
}

// E[] p and A<> p over locations and integers on networks without clock
// differences (whose normal form is finite): where integer time has a
// maximal run that stays in p (for A<> p: in not p), letting time diverge
// or ending in a dead end, the engine must find one: no F for E[] p, no T
// for A<> p.
TEST(StopwatchOracle, EngineFindsTheMaximalRunsOfIntegerTime)
{
    const int models = environment("STOPWATCH_LIVENESS_MODELS", DEFAULT_LIVENESS_MODELS);
    const int firstSeed = environment("STOPWATCH_SEED", 1);
    const int optionSets = environment("STOPWATCH_OPTION_SETS", OPTION_SETS_PER_MODEL);
    int64_t checks = 0, witnessed = 0, gaveUp = 0;
    for (int seed = firstSeed; seed < firstSeed + models; ++seed) {
        std::mt19937 random(static_cast<uint32_t>(seed));
        Features f = stopwatchFeatures(random);
        f.diagonals = false;
        const Network n = randomNetwork(random, f);
        const Reachable r = explore(n, 0, STATE_LIMIT);
        if (!r.complete) continue;
        std::vector<std::pair<bool, Predicate>> queries;  // (A<>, p)
        for (int k = 0; k < 6; ++k) {
            const std::vector<State> discrete(r.discrete.begin(), r.discrete.end());
            const State& d = discrete[size_t(uniform(random, 0, int(discrete.size()) - 1))];
            Predicate p = component(random, n, d, 0.5);
            if (chance(random, 0.5)) p = combine(chance(random, 0.5) ? Predicate::AND : Predicate::OR,
                                                 {p, component(random, n, d, 0.5)});
            if (chance(random, 0.3)) p = negation(p);
            queries.push_back({chance(random, 0.5), p});
        }
        std::unique_ptr<NARV::TimedAutomataSystem> model;
        const std::string rejected = parseModel(modelText(n), model);
        ASSERT_EQ(rejected, "") << modelText(n);
        // Lower and upper bounds are inexact for liveness, which bit-state
        // hashing refuses; no state budget stops a liveness search, which
        // need not end without extrapolation.
        std::vector<Options> sets = oracle::optionSets(false, [](const Options& o) {
            return (o.representation == REPRESENTATION_BIT_STATE && o.extrapolation == EXTRAPOLATION_LOWER_UPPER) ||
                   o.extrapolation == EXTRAPOLATION_NONE;
        });
        std::shuffle(sets.begin(), sets.end(), random);
        sets.resize(std::min(sets.size(), size_t(optionSets)));
        sets.insert(sets.begin(), Options());
        for (const auto& q : queries) {
            const Predicate goal = q.first ? negation(q.second) : q.second;
            bool complete = true;
            const bool witness = maximalRunWithin(n, goal, STATE_LIMIT, complete);
            if (!complete) continue;
            witnessed += witness ? 1 : 0;
            const std::string text = (q.first ? "A<> " : "E[] ") + predicateText(q.second);
            for (const Options& o : sets) {
                EngineRun run(*model, o, STATE_BUDGET);
                const std::string error = run.check(text);
                ASSERT_EQ(error, "") << "seed " << seed << "\n" << modelText(n) << "options: " << o.text();
                ++checks;
                if (run.spent()) {
                    ++gaveUp;
                    continue;
                }
                const Claim claim = claimOf(run.job().status, !q.first);
                const bool missed = witness && (claim == NONE_EXACT || (claim == NONE_APPROXIMATE &&
                                                                         o.representation != REPRESENTATION_BIT_STATE));
                if (missed) {
                    ADD_FAILURE() << "seed " << seed << "\n" << modelText(n) << "query: " << text
                                  << "\ninteger time runs within the goal for ever, the engine: "
                                  << claimText(claim) << "\noptions: " << o.text();
                    return;
                }
            }
        }
    }
    std::printf("%d models, %lld checks (%lld given up), %lld queries with a maximal run\n", models,
                (long long)checks, (long long)gaveUp, (long long)witnessed);
}

} // namespace
