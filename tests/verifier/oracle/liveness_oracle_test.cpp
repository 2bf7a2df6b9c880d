// The engine's liveness checks against the liveness oracle: random closed
// networks, E[] p, A<> p and p --> q over locations and integers, each
// checked under the option sets the liveness and leads-to checkers read,
// and compared with the maximal runs of the oracle's time grid.  Every
// lasso or dead end the engine gives as a trace is replayed on the grid.
// A second test draws predicates that compare clocks as well, decided
// and replayed on the region graph.
//
// LIVENESS_MODELS=n checks n random models instead of the default number,
// LIVENESS_SEED=s starts at seed s, LIVENESS_OPTION_SETS=k checks each
// under k random option sets besides the defaults, LIVENESS_CLOCKS and
// LIVENESS_CONSTANT bound the clocks and constants of the networks;
// LIVENESS_CLOCK_MODELS and LIVENESS_CLOCK_SEED do the same for the test
// with clock predicates, LIVENESS_FORMULA_MODELS and LIVENESS_FORMULA_SEED
// for the test with formula trees.  A failure prints the seed, the model text, the
// query and the options.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_run.h"
#include "liveness_oracle.h"
#include "model/system.h"
#include "model/typechecker/parseandcheck.h"
#include "random_formula.h"
#include "random_network.h"
#include "runtime/edge.h"
#include "runtime/process.h"
#include "verifier/job.h"
#include "verifier/model_checker.h"
#include "verifier/property_builder.h"
#include "verifier/server_options.h"
#include "verifier/trace.h"

namespace {

using namespace oracle;

// States the reachability search of a leads-to check takes before it is
// given up (the liveness search reports no progress).
const int64_t STATE_BUDGET = 20000;

enum QueryKind { POSSIBLY_ALWAYS, INEVITABLY, LEADS_TO };

struct Query {
    QueryKind kind = POSSIBLY_ALWAYS;
    Predicate p;
    Predicate q;  // LEADS_TO
    // p and q as the query writes them, where that is not their own text:
    // random formula trees, whose expansions p and q are.
    std::string pSpelling, qSpelling;
    std::string text() const
    {
        const std::string pText = pSpelling.empty() ? predicateText(p) : "(" + pSpelling + ")";
        const std::string qText = qSpelling.empty() ? predicateText(q) : "(" + qSpelling + ")";
        switch (kind) {
        case POSSIBLY_ALWAYS: return "E[] " + pText;
        case INEVITABLY: return "A<> " + pText;
        case LEADS_TO: return pText + " --> " + qText;
        }
        return "";
    }
};

const char* claimText(Claim c)
{
    static const char* const texts[] = {"witness", "maybe a witness", "maybe no witness", "no witness",
                                        "no verdict"};
    return texts[c];
}

// The option sets a liveness check can run under.  Left out: the fastest
// trace, whose extra clock is never extrapolated, and no extrapolation:
// both can make the zone graph infinite, and the liveness search, which
// reports no progress, would not end; the local extrapolations with clock
// differences, which the engine refuses; bit-state hashing with an inexact
// extrapolation, which it refuses too.
std::vector<Options> allOptionSets(const Network& n, bool queryDiagonals = false)
{
    const bool diagonals = hasDiagonals(n) || queryDiagonals;
    const bool inexact = diagonals && hasNonZeroResets(n);
    // Separate lower and upper bounds are inexact for liveness.
    return optionSets(diagonals, [&](const Options& o) {
        return o.criterion == CRITERION_FASTEST || o.extrapolation == EXTRAPOLATION_NONE ||
               (o.representation == REPRESENTATION_BIT_STATE &&
                (inexact || o.extrapolation == EXTRAPOLATION_LOWER_UPPER));
    });
}

Precision precision(const Network& n, const Options& o, bool queryDiagonals)
{
    const bool diagonals = hasDiagonals(n) || queryDiagonals;
    if (o.representation == REPRESENTATION_CONVEX_HULL || (diagonals && hasNonZeroResets(n)) ||
        o.extrapolation == EXTRAPOLATION_LOWER_UPPER) {
        return OVER;
    }
    if (o.representation == REPRESENTATION_BIT_STATE) return UNDER;
    return EXACT;
}

struct EngineTrace {
    bool given = false;
    std::vector<Step> prefix;
    std::vector<Step> loop;
};

std::string stepsText(const std::vector<Step>& steps)
{
    std::string s;
    for (const Step& step : steps) s += "\n    " + stepText(step);
    return s;
}

std::string traceText(const EngineTrace& t)
{
    return "prefix of " + std::to_string(t.prefix.size()) + " steps:" + stepsText(t.prefix) + "\nloop of " +
           std::to_string(t.loop.size()) + " steps:" + stepsText(t.loop);
}

// The engine's verdicts for the queries under one option set, all on one
// verifier in turn (so that reuse carries a state space from one to the
// next), with their traces.
std::vector<Claim> engineClaims(NARV::TimedAutomataSystem& model, const Options& options,
                                const std::vector<Query>& queries, std::vector<EngineTrace>& traces,
                                std::string& error)
{
    std::vector<Claim> claims;
    EngineRun run(model, options, STATE_BUDGET);
    for (const Query& q : queries) {
        error = run.check(q.text());
        if (!error.empty()) {
            return claims;
        }
        if (run.spent()) {
            claims.push_back(NO_VERDICT);
            traces.push_back(EngineTrace());
            continue;
        }
        const AbstractJob& job = run.job();
        claims.push_back(claimOf(job.status, q.kind == POSSIBLY_ALWAYS));
        EngineTrace t;
        t.given = bool(job.trace);
        t.prefix = stepsOf(job.trace.get());
        t.loop = stepsOf(job.loopTrace.get());
        traces.push_back(t);
    }
    return claims;
}

// The engine's witness replayed on the grid: the prefix leads into states
// where the witness's predicate holds, and from them the loop can be taken
// for ever within it, or, without a loop, waiting ends in a dead end or
// never ends.  For p --> q the prefix runs through any states into one
// where p holds and q does not, and keeps q false from there.  "" when all
// is well.
std::string checkWitness(const LivenessOracle& oracle, const Query& q, const EngineTrace& t)
{
    if (!t.given) return "no trace";
    const Predicate anything = combine(Predicate::AND, {});
    const Predicate keptPredicate = q.kind == POSSIBLY_ALWAYS ? q.p : q.kind == INEVITABLY ? negation(q.p) : negation(q.q);
    for (const std::vector<Step>* steps : {&t.prefix, &t.loop})
        for (const Step& step : *steps)
            for (const auto& m : step)
                if (m.first >= int(oracle.grid().processes.size()) ||
                    m.second >= int(oracle.grid().processes[size_t(m.first)].edges.size())) {
                    return "a step names no edge of the network\n" + traceText(t);
                }
    // Where the search for a run that keeps the predicate may have begun:
    // the initial state, or for p --> q any state of the prefix.
    const size_t latest = q.kind == LEADS_TO ? t.prefix.size() : 0;
    bool kept = false;
    for (size_t i = 0; i <= latest; ++i) {
        std::vector<int> start{oracle.initial()};
        if (q.kind == LEADS_TO) {
            const std::vector<Step> before(t.prefix.begin(), t.prefix.begin() + long(i));
            start = oracle.follow(start, before, anything);
            start.erase(std::remove_if(start.begin(), start.end(), [&](int s) { return !oracle.holds(q.p, s); }),
                        start.end());
        }
        const std::vector<Step> after(t.prefix.begin() + long(i), t.prefix.end());
        const std::vector<int> end = oracle.follow(start, after, keptPredicate);
        if (end.empty()) continue;
        kept = true;
        if (t.loop.empty() ? oracle.endsByWaiting(end, keptPredicate) : oracle.loopsFor(end, t.loop, keptPredicate))
            return "";
    }
    if (!kept) return "the prefix is no run that keeps the predicate\n" + traceText(t);
    return std::string(t.loop.empty() ? "no dead end or endless delay at the end of the prefix\n"
                                      : "the loop cannot be taken for ever\n") +
           traceText(t);
}

struct Tally {
    int64_t queries = 0;
    int64_t witnesses = 0;  // queries the oracle finds a witness for
    int64_t checks = 0;
    int64_t gaveUp = 0;
    int64_t traces = 0;
    int64_t loops = 0;  // of them, lassos
    int64_t gridStates = 0;
};

// Whether the oracle finds a witness for the query.
bool witness(const LivenessOracle& oracle, const Query& q)
{
    switch (q.kind) {
    case POSSIBLY_ALWAYS: return oracle.possiblyAlways(q.p);
    case INEVITABLY: return !oracle.inevitably(q.p);
    case LEADS_TO: return !oracle.leadsTo(q.p, q.q);
    }
    return false;
}

// The clock constraints of the queries' predicates.
void collectConstraints(const Predicate& p, std::vector<ClockConstraint>& out)
{
    if (p.kind == Predicate::CLOCK) out.push_back(p.constraint);
    for (const Predicate& q : p.operands) collectConstraints(q, out);
}

std::vector<ClockConstraint> queryConstraints(const std::vector<Query>& queries)
{
    std::vector<ClockConstraint> out;
    for (const Query& q : queries) {
        collectConstraints(q.p, out);
        if (q.kind == LEADS_TO) collectConstraints(q.q, out);
    }
    return out;
}

bool queryDiagonals(const std::vector<Query>& queries)
{
    const std::vector<ClockConstraint> all = queryConstraints(queries);
    return std::any_of(all.begin(), all.end(), [](const ClockConstraint& k) { return k.y != 0; });
}

// The oracle for the queries: the time grid, or the region graph where a
// predicate compares a clock.  Null when the region graph grows beyond
// the limit.
std::unique_ptr<LivenessOracle> oracleFor(const Network& n, const std::vector<Query>& queries,
                                          size_t limit = SIZE_MAX)
{
    const std::vector<ClockConstraint> constraints = queryConstraints(queries);
    std::unique_ptr<LivenessOracle> oracle(constraints.empty() ? new LivenessOracle(n)
                                                               : new LivenessOracle(n, constraints, limit));
    if (!oracle->complete()) oracle.reset();
    return oracle;
}

// Checks the queries on the network under the option sets against the
// oracle; the first disagreement is returned as a report, else "".
std::string compare(const Network& n, const LivenessOracle& oracle, const std::vector<Query>& queries,
                    const std::vector<Options>& optionSets, Tally& tally)
{
    const std::string text = modelText(n);
    std::unique_ptr<NARV::TimedAutomataSystem> model;
    const std::string rejected = parseModel(text, model);
    if (!rejected.empty()) return rejected;
    std::vector<bool> witnesses;
    for (const Query& q : queries) {
        witnesses.push_back(witness(oracle, q));
        ++tally.queries;
        tally.witnesses += witnesses.back() ? 1 : 0;
    }
    tally.gridStates += int64_t(oracle.size());
    for (const Options& o : optionSets) {
        std::string error;
        std::vector<EngineTrace> traces;
        const std::vector<Claim> claims = engineClaims(*model, o, queries, traces, error);
        if (!error.empty()) return error + "\noptions: " + o.text();
        for (size_t i = 0; i < queries.size(); ++i) {
            ++tally.checks;
            // The engine extrapolates for the query it checks.
            const Precision p = precision(n, o, queryDiagonals({queries[i]}));
            if (claims[i] == NO_VERDICT) {
                ++tally.gaveUp;
                continue;
            }
            const std::string oracleText = "\noracle: " +
                                           std::string(claimText(witnesses[i] ? FOUND_EXACT : NONE_EXACT)) +
                                           " (of " + std::to_string(oracle.size()) +
                                           (oracle.onRegions() ? " regions)" : " grid states)");
            if (!allowed(claims[i], witnesses[i], p))
                return "query: " + queries[i].text() + oracleText + "\nengine: " + claimText(claims[i]) +
                       "\noptions: " + o.text();
            if (claims[i] != FOUND_EXACT || o.traceKind == TRACE_NONE) continue;
            ++tally.traces;
            tally.loops += traces[i].loop.empty() ? 0 : 1;
            const std::string report = checkWitness(oracle, queries[i], traces[i]);
            if (!report.empty())
                return "query: " + queries[i].text() + oracleText + "\n" + report + "\noptions: " + o.text();
        }
    }
    return "";
}

// A predicate over locations and integers, built from a reachable discrete
// state or a random one: true on few states (a whole discrete state, a
// conjunction), on some (one component) or on many (negations and
// disjunctions).
Predicate randomPredicate(std::mt19937& random, const Network& n, const LivenessOracle& oracle)
{
    State d;
    if (std::bernoulli_distribution(0.7)(random)) {
        const State& s = oracle.state(int(random() % oracle.size()));
        d.assign(s.begin(), s.begin() + long(n.processes.size() + n.intTops.size()));
    } else {
        for (const oracle::Process& p : n.processes) d.push_back(int(random() % p.locations.size()));
        for (int top : n.intTops) d.push_back(int(random() % size_t(top + 1)));
    }
    switch (random() % 6) {
    case 0: {
        std::vector<Predicate> all;
        for (size_t i = 0; i < n.processes.size(); ++i) all.push_back(at(int(i), d[i]));
        for (size_t v = 0; v < n.intTops.size(); ++v)
            all.push_back(intIs(int(v), IntOp::EQ, d[n.processes.size() + v]));
        return combine(Predicate::AND, all);
    }
    case 1: return combine(Predicate::AND, {component(random, n, d, 0.5), component(random, n, d, 0.5)});
    case 2: return component(random, n, d, 0.5);
    case 3: return negation(component(random, n, d, 0.5));
    case 4: return combine(Predicate::OR, {component(random, n, d, 0.5), component(random, n, d, 0.5)});
    default: return negation(combine(Predicate::AND, {component(random, n, d, 0.5), component(random, n, d, 0.5)}));
    }
}

std::vector<Query> randomQueries(std::mt19937& random, const Network& n, const LivenessOracle& oracle, int count)
{
    std::vector<Query> queries;
    for (int k = 0; k < count; ++k) {
        Query q;
        q.kind = QueryKind(k % 3);
        q.p = randomPredicate(random, n, oracle);
        q.q = randomPredicate(random, n, oracle);
        queries.push_back(q);
    }
    return queries;
}

// A clock constraint of a predicate: x ~ c, or x - y ~ c where the network
// has two clocks, mostly as <=, >= or ==, at times < or >.
ClockConstraint randomClockAtom(std::mt19937& random, const Network& n, int maxConstant)
{
    ClockConstraint k;
    k.x = uniform(random, 1, n.clocks);
    k.op = chance(random, 0.2) ? ClockOp(uniform(random, 3, 4)) : ClockOp(uniform(random, 0, 2));
    if (n.clocks > 1 && chance(random, 0.25)) {
        do {
            k.y = uniform(random, 1, n.clocks);
        } while (k.y == k.x);
        k.c = uniform(random, -maxConstant / 2 - 1, maxConstant / 2 + 1);
    } else {
        k.c = uniform(random, 0, maxConstant);
    }
    return k;
}

Predicate randomClockAtomPredicate(std::mt19937& random, const Network& n, int maxConstant)
{
    const ClockConstraint k = randomClockAtom(random, n, maxConstant);
    return clockIs(k.x, k.y, k.op, k.c);
}

// A predicate that mostly compares clocks: a clock constraint alone, with
// a component of a discrete state (reachable or not) in a conjunction,
// disjunction or negated conjunction, two constraints in a conjunction or
// a disjunction (a union of zones), a negated constraint; at times a
// discrete component alone.
Predicate randomClockPredicate(std::mt19937& random, const Network& n, const std::vector<State>& discrete,
                               int maxConstant)
{
    State d;
    if (chance(random, 0.7)) {
        d = discrete[random() % discrete.size()];
    } else {
        for (const oracle::Process& p : n.processes) d.push_back(int(random() % p.locations.size()));
        for (int top : n.intTops) d.push_back(int(random() % size_t(top + 1)));
    }
    auto clock = [&]() { return randomClockAtomPredicate(random, n, maxConstant); };
    switch (random() % 9) {
    case 0: return clock();
    case 1: return combine(Predicate::AND, {component(random, n, d, 0.5), clock()});
    case 2: return combine(Predicate::OR, {component(random, n, d, 0.5), clock()});
    case 3: return negation(combine(Predicate::AND, {component(random, n, d, 0.5), clock()}));
    case 4: return combine(Predicate::AND, {clock(), clock()});
    case 5: return combine(Predicate::OR, {clock(), clock()});
    case 6: return combine(Predicate::AND, {component(random, n, d, 0.5), combine(Predicate::OR, {clock(), clock()})});
    case 7: return negation(clock());
    default: return component(random, n, d, 0.5);
    }
}

std::vector<Query> randomClockQueries(std::mt19937& random, const Network& n, const std::vector<State>& discrete,
                                      int maxConstant, int count)
{
    std::vector<Query> queries;
    for (int k = 0; k < count; ++k) {
        Query q;
        q.kind = QueryKind(k % 3);
        q.p = randomClockPredicate(random, n, discrete, maxConstant);
        q.q = randomClockPredicate(random, n, discrete, maxConstant);
        queries.push_back(q);
    }
    return queries;
}

// The number of random models checked by default; more while the
// liveness or leads-to checker changes (LIVENESS_MODELS).  The sanitizer
// build, where every preparation of the verifier costs much more, checks
// a few.
#ifdef VESKAR_CHECKS
const int DEFAULT_MODELS = 3;
#else
const int DEFAULT_MODELS = 24;
#endif
const int OPTION_SETS_PER_MODEL = 6;
const int QUERIES_PER_MODEL = 9;

// Region graphs beyond this are skipped.
const size_t REGION_LIMIT = 50000;

// The defaults and `count` of the given option sets drawn at random.
std::vector<Options> drawOptionSets(std::vector<Options> sets, int count, std::mt19937& random)
{
    std::shuffle(sets.begin(), sets.end(), random);
    sets.resize(std::min(sets.size(), size_t(count)));
    sets.insert(sets.begin(), Options());  // the defaults always
    return sets;
}

// Checks one network's queries against its region graph under the
// defaults and `optionSets` random option sets; a network whose graph is
// too large is counted in `skipped`.  False after reporting a failure.
bool agreesOnRegions(int seed, const Network& n, const std::vector<Query>& queries, int optionSets,
                     std::mt19937& random, Tally& tally, int64_t& skipped)
{
    const std::unique_ptr<LivenessOracle> oracle = oracleFor(n, queries, REGION_LIMIT);
    if (!oracle) {
        ++skipped;
        return true;
    }
    const std::string report = compare(
        n, *oracle, queries, drawOptionSets(allOptionSets(n, queryDiagonals(queries)), optionSets, random), tally);
    if (!report.empty()) {
        ADD_FAILURE() << "seed " << seed << "\n" << modelText(n) << report;
        return false;
    }
    return true;
}

void reportRegionTally(int models, int64_t skipped, const Tally& tally)
{
    std::printf("%d models (%lld with too many regions skipped, %lld regions), %lld queries (%lld with a "
                "witness), %lld checks (%lld given up), %lld witnesses replayed (%lld lassos)\n",
                models, (long long)skipped, (long long)tally.gridStates, (long long)tally.queries,
                (long long)tally.witnesses, (long long)tally.checks, (long long)tally.gaveUp, (long long)tally.traces,
                (long long)tally.loops);
    EXPECT_LT(tally.gaveUp * 10, tally.checks);
    EXPECT_TRUE(fewSkipped(skipped, models)) << skipped << " of " << models << " models skipped";
}

TEST(LivenessOracle, AgreesWithTheEngineOnRandomClosedNetworks)
{
    const int models = environment("LIVENESS_MODELS", DEFAULT_MODELS);
    const int firstSeed = environment("LIVENESS_SEED", 1);
    const int optionSets = environment("LIVENESS_OPTION_SETS", OPTION_SETS_PER_MODEL);
    const int maxClocks = environment("LIVENESS_CLOCKS", 2);
    const int maxConstant = environment("LIVENESS_CONSTANT", 4);
    Tally tally;
    for (int seed = firstSeed; seed < firstSeed + models; ++seed) {
        std::mt19937 random(static_cast<uint32_t>(seed));
        Features features;
        features.diagonals = std::bernoulli_distribution(0.3)(random);
        features.nonZeroResets = std::bernoulli_distribution(0.3)(random);
        features.maxClocks = maxClocks;
        features.maxConstant = maxConstant;
        const Network n = randomNetwork(random, features);
        const LivenessOracle oracle(n);
        // The grid reaches the locations and integers that integer time
        // reaches.
        std::set<State> discrete;
        for (size_t i = 0; i < oracle.size(); ++i) {
            const State& s = oracle.state(int(i));
            discrete.insert(State(s.begin(), s.begin() + long(n.processes.size() + n.intTops.size())));
        }
        if (discrete != explore(n).discrete) {
            ADD_FAILURE() << "seed " << seed << ": the grid reaches other discrete states\n" << modelText(n);
            return;
        }
        const std::vector<Query> queries = randomQueries(random, n, oracle, QUERIES_PER_MODEL);
        const std::string report =
            compare(n, oracle, queries, drawOptionSets(allOptionSets(n), optionSets, random), tally);
        if (!report.empty()) {
            ADD_FAILURE() << "seed " << seed << "\n" << modelText(n) << report;
            return;
        }
    }
    std::printf("%d models (%lld grid states), %lld queries (%lld with a witness), %lld checks (%lld given "
                "up), %lld witnesses replayed (%lld lassos)\n",
                models, (long long)tally.gridStates, (long long)tally.queries, (long long)tally.witnesses,
                (long long)tally.checks, (long long)tally.gaveUp, (long long)tally.traces,
                (long long)tally.loops);
    EXPECT_LT(tally.gaveUp * 10, tally.checks);
}

#ifdef VESKAR_CHECKS
const int DEFAULT_CLOCK_MODELS = 3;
#else
const int DEFAULT_CLOCK_MODELS = 24;
#endif

// The same with predicates that compare clocks, decided on the region
// graph: what p must do inside delays (at every instant for E[] p, at
// some instant for A<> p and for q of p --> q) is what these check.
// LIVENESS_CLOCK_MODELS and LIVENESS_CLOCK_SEED as LIVENESS_MODELS and
// LIVENESS_SEED; the option sets, clocks and constants as above.
// Random networks with queries of `draw` (random, network, its reachable
// discrete states, largest constant), checked on the region graph.  The
// number and first seed of the networks from the named variables; option
// sets, clocks and constants from the LIVENESS_ ones.
template <typename Draw>
void checkRandomNetworksOnRegions(const char* modelsVariable, int defaultModels, const char* seedVariable,
                                  Draw draw)
{
    const int models = environment(modelsVariable, defaultModels);
    const int firstSeed = environment(seedVariable, 1);
    const int optionSets = environment("LIVENESS_OPTION_SETS", OPTION_SETS_PER_MODEL);
    const int maxClocks = environment("LIVENESS_CLOCKS", 2);
    const int maxConstant = environment("LIVENESS_CONSTANT", 4);
    Tally tally;
    int64_t skipped = 0;
    for (int seed = firstSeed; seed < firstSeed + models; ++seed) {
        std::mt19937 random(static_cast<uint32_t>(seed));
        Features features;
        features.diagonals = chance(random, 0.3);
        features.nonZeroResets = chance(random, 0.3);
        features.maxClocks = maxClocks;
        features.maxConstant = maxConstant;
        const Network n = randomNetwork(random, features);
        const std::set<State> reachable = explore(n).discrete;
        const std::vector<State> discrete(reachable.begin(), reachable.end());
        const std::vector<Query> queries = draw(random, n, discrete, maxConstant);
        if (!agreesOnRegions(seed, n, queries, optionSets, random, tally, skipped)) {
            return;
        }
    }
    reportRegionTally(models, skipped, tally);
}

TEST(LivenessOracle, AgreesWithTheEngineOnClockPredicates)
{
    checkRandomNetworksOnRegions(
        "LIVENESS_CLOCK_MODELS", DEFAULT_CLOCK_MODELS, "LIVENESS_CLOCK_SEED",
        [](std::mt19937& random, const Network& n, const std::vector<State>& discrete, int maxConstant) {
            return randomClockQueries(random, n, discrete, maxConstant, QUERIES_PER_MODEL);
        });
}

#ifdef VESKAR_CHECKS
const int DEFAULT_FORMULA_MODELS = 2;
#else
const int DEFAULT_FORMULA_MODELS = 12;
#endif

// Formula trees of any shape (see random_formula.h; no deadlock atom,
// which the engine refuses here) as p and q, decided on the region graph
// where they compare clocks, on the time grid where not.
// LIVENESS_FORMULA_MODELS and LIVENESS_FORMULA_SEED; the option sets,
// clocks and constants as above.
TEST(LivenessOracle, AgreesWithTheEngineOnFormulaTrees)
{
    checkRandomNetworksOnRegions(
        "LIVENESS_FORMULA_MODELS", DEFAULT_FORMULA_MODELS, "LIVENESS_FORMULA_SEED",
        [](std::mt19937& random, const Network& n, const std::vector<State>& discrete, int maxConstant) {
            FormulaFeatures drawn;
            drawn.clocks = chance(random, 0.8);
            drawn.maxDepth = 3;
            drawn.maxConstant = maxConstant;
            std::vector<Query> queries;
            for (int k = 0; k < QUERIES_PER_MODEL; ++k) {
                Query q;
                q.kind = QueryKind(k % 3);
                const Formula p = randomFormula(random, n, discrete, drawn);
                q.p = expand(p);
                q.pSpelling = chance(random, 0.5) ? formulaText(p) : formulaTextWithFewestParentheses(p);
                if (q.kind == LEADS_TO) {
                    const Formula r = randomFormula(random, n, discrete, drawn);
                    q.q = expand(r);
                    q.qSpelling = chance(random, 0.5) ? formulaText(r) : formulaTextWithFewestParentheses(r);
                }
                queries.push_back(q);
            }
            return queries;
        });
}

Query query(QueryKind kind, Predicate p, Predicate q = Predicate())
{
    Query result;
    result.kind = kind;
    result.p = std::move(p);
    result.q = std::move(q);
    return result;
}

struct FixedCase {
    const char* name;
    Network network;
    std::vector<Query> queries;
    std::vector<bool> holds;
};

const ClockConstraint atMost(int clock, int c)
{
    return {clock, 0, ClockOp::LE, c};
}

const ClockConstraint atLeast(int clock, int c)
{
    return {clock, 0, ClockOp::GE, c};
}

std::vector<FixedCase> fixedCases()
{
    std::vector<FixedCase> cases;
    const Predicate l0 = at(0, 0), l1 = at(0, 1);
    {
        // x1 is reset at any time in [0, 1]; waiting in l1 up to x1 == 1
        // dead-ends where 1 < x2 < 2, between the guards x2 <= 1 and
        // x2 >= 2, which no integer time reaches.
        FixedCase c{"DeadEndBetweenIntegers", {}, {}, {}};
        c.network.clocks = 2;
        c.network.processes = {process(4, {edge(0, 1, {}, {}, {}, {{1, 0}}), edge(1, 2, {atMost(2, 1)}),
                                           edge(1, 3, {atLeast(2, 2)})})};
        c.network.processes[0].locations[0].invariant = {atMost(2, 1)};
        c.network.processes[0].locations[1].invariant = {atMost(1, 1)};
        const Predicate out = combine(Predicate::OR, {at(0, 2), at(0, 3)});
        c.queries = {query(POSSIBLY_ALWAYS, negation(out)), query(INEVITABLY, out),
                     query(LEADS_TO, l1, out)};
        c.holds = {true, false, false};
        cases.push_back(c);
    }
    {
        // A cycle that takes no time counts as a maximal run.
        FixedCase c{"CycleWithoutTime", {}, {}, {}};
        c.network.processes = {process(2, {edge(0, 0), edge(0, 1)})};
        c.network.processes[0].locations[0].kind = LocationKind::URGENT;
        c.queries = {query(POSSIBLY_ALWAYS, l0), query(INEVITABLY, l1)};
        c.holds = {true, false};
        cases.push_back(c);
    }
    {
        // The invariant forces the step out; no run waits in l0 for ever.
        FixedCase c{"InvariantForcesAStep", {}, {}, {}};
        c.network.processes = {process(2, {edge(0, 1, {atLeast(1, 1)})})};
        c.network.processes[0].locations[0].invariant = {atMost(1, 2)};
        c.queries = {query(POSSIBLY_ALWAYS, l0), query(INEVITABLY, l1), query(LEADS_TO, l0, l1)};
        c.holds = {false, true, true};
        cases.push_back(c);
    }
    {
        // Waiting past x1 == 1 runs into the invariant with no way out: a
        // time-lock ends a maximal run.
        FixedCase c{"TimeLock", {}, {}, {}};
        c.network.processes = {process(2, {edge(0, 1, {atMost(1, 1)})})};
        c.network.processes[0].locations[0].invariant = {atMost(1, 2)};
        c.queries = {query(POSSIBLY_ALWAYS, l0), query(INEVITABLY, l1), query(LEADS_TO, l0, l1)};
        c.holds = {true, false, false};
        cases.push_back(c);
    }
    {
        // Without an invariant a run may wait in l0 for ever.
        FixedCase c{"EndlessDelay", {}, {}, {}};
        c.network.processes = {process(2, {edge(0, 1)})};
        c.queries = {query(POSSIBLY_ALWAYS, l0), query(INEVITABLY, l1)};
        c.holds = {true, false};
        cases.push_back(c);
    }
    {
        // An enabled urgent synchronisation forbids the delay, so from the
        // start a step is taken: the synchronisation, or P1's own step,
        // after which P0 may wait in l0 for ever.
        FixedCase c{"UrgentSynchronisationForbidsDelay", {}, {}, {}};
        c.network.channels = {Channel{false, true}};
        c.network.processes = {process(2, {sync(edge(0, 1), 0, true)}),
                               process(3, {sync(edge(0, 1), 0, false), edge(0, 2)})};
        c.queries = {query(POSSIBLY_ALWAYS, l0), query(INEVITABLY, l1), query(LEADS_TO, at(1, 2), l1),
                     query(INEVITABLY, combine(Predicate::OR, {l1, at(1, 2)}))};
        c.holds = {true, false, false, true};
        cases.push_back(c);
    }
    const Predicate x1 = clockIs(1, 0, ClockOp::EQ, 1);
    {
        // x2 is reset on the way back to l0, and p asks for time in l0
        // before each way out: the rounds can take ever shorter times with
        // x1 < 1 for ever, a maximal run that no time grid has.
        FixedCase c{"RoundsOfEverShorterTimes", {}, {}, {}};
        c.network.clocks = 2;
        c.network.processes = {process(2, {edge(0, 1), edge(1, 0, {}, {}, {}, {{2, 0}})})};
        const Predicate p = combine(Predicate::AND, {clockIs(1, 0, ClockOp::LT, 1),
                                                     combine(Predicate::OR, {l0, clockIs(2, 0, ClockOp::GT, 0)})});
        c.queries = {query(POSSIBLY_ALWAYS, p), query(INEVITABLY, negation(p)),
                     query(POSSIBLY_ALWAYS, combine(Predicate::AND, {clockIs(1, 0, ClockOp::LE, 1), l0}))};
        c.holds = {true, false, false};
        cases.push_back(c);
    }
    {
        // The invariant x1 <= 3 and the guard x1 >= 3 force every run
        // through x1 == 1 and x1 == 2 inside its delay in l0.
        FixedCase c{"MetInsideADelay", {}, {}, {}};
        c.network.processes = {process(2, {edge(0, 1, {atLeast(1, 3)})})};
        c.network.processes[0].locations[0].invariant = {atMost(1, 3)};
        const Predicate two = clockIs(1, 0, ClockOp::EQ, 2);
        c.queries = {query(INEVITABLY, x1), query(POSSIBLY_ALWAYS, negation(x1)),
                     query(LEADS_TO, l0, two),
                     query(LEADS_TO, combine(Predicate::AND, {l0, clockIs(1, 0, ClockOp::LE, 2)}), two),
                     query(LEADS_TO, l0, clockIs(1, 0, ClockOp::GE, 3)),
                     query(POSSIBLY_ALWAYS, clockIs(1, 0, ClockOp::LE, 2))};
        c.holds = {true, false, false, true, true, false};
        cases.push_back(c);
    }
    {
        // Waiting in l0 stops at x1 == 2, which a run that keeps x1 < 2
        // cannot reach; leaving at x1 <= 1 waits in l1 for ever.
        FixedCase c{"StopsOnTheInvariantsBound", {}, {}, {}};
        c.network.processes = {process(2, {edge(0, 1, {atMost(1, 1)})})};
        c.network.processes[0].locations[0].invariant = {atMost(1, 2)};
        c.queries = {query(POSSIBLY_ALWAYS, clockIs(1, 0, ClockOp::LT, 2)),
                     query(POSSIBLY_ALWAYS, combine(Predicate::AND, {l0, clockIs(1, 0, ClockOp::LE, 2)})),
                     query(INEVITABLY, clockIs(1, 0, ClockOp::GE, 2)), query(LEADS_TO, l1, clockIs(1, 0, ClockOp::GT, 5)),
                     query(LEADS_TO, l0, combine(Predicate::AND, {l0, clockIs(1, 0, ClockOp::EQ, 2)}))};
        c.holds = {false, true, true, true, false};
        cases.push_back(c);
    }
    {
        // l1 is entered with x1 on both sides of 1; the loop l1 -> l2 -> l1
        // resets x1 at x1 == 3, and from x1 < 1 the next round waits
        // through x1 == 1 in l2.
        FixedCase c{"CycleThroughAGapOfThePredicate", {}, {}, {}};
        c.network.processes = {process(3, {edge(0, 1), edge(1, 2), edge(2, 1, {atLeast(1, 3)}, {}, {}, {{1, 0}})})};
        c.network.processes[0].locations[0].invariant = {atMost(1, 2)};
        c.network.processes[0].locations[1].invariant = {atMost(1, 3)};
        c.network.processes[0].locations[2].invariant = {atMost(1, 3)};
        c.queries = {query(POSSIBLY_ALWAYS, combine(Predicate::OR, {l0, negation(x1)})),
                     query(INEVITABLY, combine(Predicate::AND, {negation(l0), x1})), query(LEADS_TO, l1, x1)};
        c.holds = {false, true, true};
        cases.push_back(c);
    }
    return cases;
}

// Hand-made networks whose liveness verdicts are known: the oracle and the
// engine (under a few settings) must both give them.
TEST(LivenessOracle, GivesTheKnownVerdictsOfHandMadeNetworks)
{
    std::vector<Options> sets(4);
    sets[1].traceKind = TRACE_SOME;
    sets[1].order = ORDER_DEPTH_FIRST;
    sets[2].representation = REPRESENTATION_DBM;
    sets[2].extrapolation = EXTRAPOLATION_DIFFERENCE;
    sets[2].reduction = 2;
    sets[3].traceKind = TRACE_SOME;
    sets[3].extrapolation = EXTRAPOLATION_LOCAL;
    sets[3].reuse = true;
    for (const FixedCase& c : fixedCases()) {
        const std::unique_ptr<LivenessOracle> oracle = oracleFor(c.network, c.queries);
        for (size_t i = 0; i < c.queries.size(); ++i)
            EXPECT_EQ(witness(*oracle, c.queries[i]), c.holds[i] == (c.queries[i].kind == POSSIBLY_ALWAYS))
                << c.name << ": " << c.queries[i].text();
        Tally tally;
        EXPECT_EQ(compare(c.network, *oracle, c.queries, sets, tally), "") << c.name << "\n" << modelText(c.network);
    }
}

// The witness check itself: the engine's witnesses of two small networks
// pass, and each way a witness can be wrong is reported.
TEST(LivenessOracle, RejectsWitnessesThatAreNoMaximalRuns)
{
    const std::vector<FixedCase> cases = fixedCases();
    auto named = [&cases](const std::string& name) {
        return *std::find_if(cases.begin(), cases.end(), [&name](const FixedCase& c) { return c.name == name; });
    };
    // l0 is urgent with a self-loop e0 and a way e1 out; l0 has an
    // invariant x1 <= 2 and a way e0 out while x1 <= 1.
    const FixedCase cycle = named("CycleWithoutTime"), lock = named("TimeLock");
    const Query always = query(POSSIBLY_ALWAYS, at(0, 0));
    Options traced;
    traced.traceKind = TRACE_SOME;
    std::vector<EngineTrace> traces;
    for (const FixedCase* c : {&cycle, &lock}) {
        std::unique_ptr<NARV::TimedAutomataSystem> model(new NARV::TimedAutomataSystem());
        ASSERT_TRUE(parseAndCheckXTABuffer(modelText(c->network).c_str(), model.get(), true));
        std::string error;
        engineClaims(*model, traced, {always}, traces, error);
        ASSERT_EQ(error, "");
    }
    ASSERT_EQ(traces.size(), 2u);
    const EngineTrace& loop = traces[0];
    const EngineTrace& deadEnd = traces[1];
    ASSERT_EQ(loop.prefix, std::vector<Step>());
    ASSERT_EQ(loop.loop, (std::vector<Step>{{{0, 0}}}));
    ASSERT_EQ(deadEnd.prefix, std::vector<Step>());
    ASSERT_EQ(deadEnd.loop, std::vector<Step>());

    typedef void (*Alteration)(EngineTrace&);
    struct Case {
        const char* name;
        const FixedCase* network;
        const EngineTrace* trace;
        Alteration alter;
        const char* report;  // the start of the report; "" for none
    };
    const Case table[] = {
        {"a cycle", &cycle, &loop, [](EngineTrace&) {}, ""},
        {"a time-lock", &lock, &deadEnd, [](EngineTrace&) {}, ""},
        {"the loop dropped", &cycle, &loop, [](EngineTrace& t) { t.loop.clear(); }, "no dead end"},
        {"a loop that leaves p", &cycle, &loop, [](EngineTrace& t) { t.loop[0][0].second = 1; },
         "the loop cannot be taken for ever"},
        {"a loop where the run ends", &lock, &deadEnd, [](EngineTrace& t) { t.loop = {{{0, 0}}}; },
         "the loop cannot be taken for ever"},
        {"a prefix that leaves p", &cycle, &loop, [](EngineTrace& t) { t.prefix = {{{0, 1}}}; },
         "the prefix is no run"},
        {"an edge that is none", &lock, &deadEnd, [](EngineTrace& t) { t.prefix = {{{0, 5}}}; },
         "a step names no edge"},
    };
    for (const Case& c : table) {
        EngineTrace t = *c.trace;
        c.alter(t);
        const LivenessOracle oracle(c.network->network);
        const std::string report = checkWitness(oracle, always, t);
        EXPECT_EQ(report.substr(0, std::string(c.report).size()), c.report) << c.name << ": " << report;
        if (*c.report == '\0') {
            EXPECT_EQ(report, "") << c.name;
        }
    }

    // Witnesses whose steps keep a clock predicate but whose delays may
    // not: in the first network l0 -> l1, then l1 -> l2 -> l1 with x1 reset
    // at x1 == 3; in the second l0 waits up to x1 == 2.
    const FixedCase gap = named("CycleThroughAGapOfThePredicate"), bound = named("StopsOnTheInvariantsBound");
    EngineTrace lasso;
    lasso.given = true;
    lasso.prefix = {{{0, 0}}};
    lasso.loop = {{{0, 1}}, {{0, 2}}};
    EngineTrace end;
    end.given = true;
    const Predicate x1 = clockIs(1, 0, ClockOp::EQ, 1);
    const struct ClockCase {
        const char* name;
        const FixedCase* network;
        Query query;
        const EngineTrace* trace;
        const char* report;
    } clockTable[] = {
        {"a loop that waits through x1 == 1", &gap, query(POSSIBLY_ALWAYS, combine(Predicate::OR, {at(0, 0), negation(x1)})),
         &lasso, "the loop cannot be taken for ever"},
        {"a loop within x1 <= 3", &gap,
         query(POSSIBLY_ALWAYS, combine(Predicate::OR, {at(0, 0), clockIs(1, 0, ClockOp::LE, 3)})), &lasso, ""},
        {"a dead end beyond x1 < 2", &bound, query(POSSIBLY_ALWAYS, clockIs(1, 0, ClockOp::LT, 2)), &end,
         "no dead end"},
        {"a dead end within x1 <= 2", &bound, query(POSSIBLY_ALWAYS, clockIs(1, 0, ClockOp::LE, 2)), &end, ""},
    };
    for (const ClockCase& c : clockTable) {
        const std::unique_ptr<LivenessOracle> oracle = oracleFor(c.network->network, {c.query});
        const std::string report = checkWitness(*oracle, c.query, *c.trace);
        EXPECT_EQ(report.substr(0, std::string(c.report).size()), c.report) << c.name << ": " << report;
        if (*c.report == '\0') {
            EXPECT_EQ(report, "") << c.name;
        }
    }
}

} // namespace
