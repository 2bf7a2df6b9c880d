// The symbolic engine against the integer-time oracle: random closed
// networks, E<> and A[] queries over locations and integers, each checked
// under many option sets that must not change the verdict (or may change
// it only as an approximation allows), and compared with the locations and
// integers the oracle reaches.  Every trace the engine gives for a goal it
// finds is replayed in the oracle, and shortest and fastest traces are
// weighed against the oracle's fewest steps and least time.
//
// The same engine against the region oracle: random networks with strict
// clock constraints, queries with strict constraints and the deadlock atom
// (A[] not deadlock among them); traces replayed in the region graph.  The
// region oracle is checked itself against integer time on closed networks.
// Networks with channel and process priorities are decided on the region
// graph too.
//
// ORACLE_MODELS=n checks n random models instead of the default number,
// ORACLE_SEED=s starts at seed s, ORACLE_OPTION_SETS=k checks each under
// k random option sets besides the defaults, ORACLE_CLOCKS and
// ORACLE_CONSTANT bound the clocks and constants of the networks; the
// REGION_ variables of the same names do that for the region tests,
// PRIORITY_MODELS and PRIORITY_SEED choose the networks with priorities,
// FORMULA_MODELS and FORMULA_SEED those checked with formula trees.
// A failure prints the seed, the model text, the query and the options.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_run.h"
#include "integer_time_oracle.h"
#include "model/system.h"
#include "model/typechecker/parseandcheck.h"
#include "random_formula.h"
#include "random_network.h"
#include "random_progress.h"
#include "region_oracle.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "verifier/job.h"
#include "verifier/model_checker.h"
#include "verifier/property_builder.h"
#include "verifier/server_options.h"
#include "verifier/trace_generation.h"

namespace {

using namespace oracle;

// States taken from the waiting list before a search without
// extrapolation, whose zone graph may be infinite, is given up.
const int64_t STATE_BUDGET = 4000;

struct Query {
    bool always = false;  // A[] p, else E<> p
    Predicate predicate;
    // The formula as the query writes it, where it is not predicate's own
    // text: a random formula tree, whose expansion predicate is.
    std::string spelling;
    std::string text() const
    {
        return (always ? "A[] " : "E<> ") + (spelling.empty() ? predicateText(predicate) : spelling);
    }
};

const char* claimText(Claim c)
{
    static const char* const texts[] = {"reachable", "maybe reachable", "maybe unreachable", "unreachable",
                                        "no verdict"};
    return texts[c];
}

// The option sets under which the network can be checked: the local
// extrapolations and the fastest trace refuse clock differences, and
// bit-state hashing refuses an inexact extrapolation, which the lower and
// upper bounds are for the deadlock atom.
std::vector<Options> allOptionSets(const Network& n, bool queryDiagonals, bool queryDeadlock = false)
{
    const bool diagonals = hasDiagonals(n) || queryDiagonals;
    const bool inexact = diagonals && hasNonZeroResets(n);
    return optionSets(diagonals, [&](const Options& o) {
        return o.representation == REPRESENTATION_BIT_STATE &&
               (inexact || (queryDeadlock && o.extrapolation == EXTRAPOLATION_LOWER_UPPER));
    });
}

// The deadlock atom needs the zones as they are: lower and upper bounds
// asked for make the search an over-approximation.
Precision precision(const Network& n, bool queryDiagonals, const Options& o, bool queryDeadlock = false)
{
    const bool diagonals = hasDiagonals(n) || queryDiagonals;
    if (o.representation == REPRESENTATION_CONVEX_HULL || (diagonals && hasNonZeroResets(n))) return OVER;
    if (queryDeadlock && o.extrapolation == EXTRAPOLATION_LOWER_UPPER) return OVER;
    if (o.representation == REPRESENTATION_BIT_STATE) return UNDER;
    return EXACT;
}

// A state of a rebuilt trace: the locations, the integers and the zone as
// integer bounds of x_i - x_j (clock 0 the reference, NO_BOUND for none),
// closed, over the model's clocks: the fastest trace's extra clock is
// projected away.  A strict bound < c is <= c - 1 among integer
// valuations, so the bounds hold exactly the zone's integer valuations.
const long long NO_BOUND = LLONG_MAX / 4;
typedef std::vector<std::vector<long long>> Bounds;

struct TraceState {
    std::vector<int> locations;
    std::vector<int> integers;
    Bounds bounds;
    bool noIntegerValuation = false;
};

// The trace a check hands back: its steps and, when the engine could
// rebuild them, its states.
struct EngineTrace {
    bool given = false;
    bool rebuilt = false;
    std::vector<Step> steps;
    std::vector<TraceState> states;
};

// Closes the bounds (shortest paths); false when a negative cycle leaves
// no integer valuation.
bool close(Bounds& b)
{
    const size_t dim = b.size();
    for (size_t k = 0; k < dim; ++k)
        for (size_t i = 0; i < dim; ++i)
            for (size_t j = 0; j < dim; ++j)
                if (b[i][k] < NO_BOUND && b[k][j] < NO_BOUND) b[i][j] = std::min(b[i][j], b[i][k] + b[k][j]);
    for (size_t i = 0; i < dim; ++i)
        if (b[i][i] < 0) return false;
    return true;
}

TraceState traceState(SymbolicState& state)
{
    TraceState t;
    for (uint32_t p = 0; p < state.processCount; ++p) t.locations.push_back(state.locations[p]->number);
    for (int32_t v = 0; v < state.integers.size(); ++v) t.integers.push_back(state.getIntegers()[v]);
    const dbm::FedNode* node = state.zone.first();
    if (node == nullptr || node->dbm.isEmpty()) {
        t.noIntegerValuation = true;
        return t;
    }
    const uint32_t dim = node->dbm.getDimension();
    Bounds all(dim, std::vector<long long>(dim, NO_BOUND));
    for (uint32_t i = 0; i < dim; ++i)
        for (uint32_t j = 0; j < dim; ++j) {
            const dbm::RawBound r = node->dbm(i, j);
            if (dbm::isFinite(r)) all[i][j] = dbm::rawConstant(r) - (dbm::rawIsStrict(r) ? 1 : 0);
        }
    t.noIntegerValuation = !close(all);
    // Closed bounds without a row and column are the projection.
    const int32_t tau = getTauClock();
    for (uint32_t i = 0; i < dim; ++i) {
        if (int32_t(i) == tau) continue;
        std::vector<long long> row;
        for (uint32_t j = 0; j < dim; ++j)
            if (int32_t(j) != tau) row.push_back(all[i][j]);
        t.bounds.push_back(row);
    }
    return t;
}

// The steps of the job's trace and the states the engine rebuilds for
// them, as the command server would write them.
EngineTrace engineTrace(ModelChecker& checker, AbstractJob& job)
{
    EngineTrace t;
    if (!job.trace) return t;
    t.given = true;
    Trace& trace = *job.trace;
    t.steps = stepsOf(&trace);
    base::Ref<System> system = checker.getSystem();
    SymbolicState* initial = system->initialState();
    base::Ref<Path> last;
    try {
        last = checker.generateTrace(initial, trace, job.getExpression(0).get());
    } catch (...) {
        initial->release();
        throw;
    }
    initial->release();
    if (!last) return t;
    t.rebuilt = true;
    for (Path* step = Path::first(last.get()); step != nullptr; step = step->next) {
        t.states.push_back(traceState(*step->state));
        if (step == last.get()) break;
    }
    return t;
}

// The engine's verdicts for the queries under one option set, all on one
// verifier in turn (so that reuse carries a state space from one to the
// next), and the traces it gives.  NO_VERDICT where the search without
// extrapolation gave up.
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
        claims.push_back(claimOf(run.job().status, !q.always));
        traces.push_back(engineTrace(run.checker(), run.job()));
    }
    return claims;
}

// Queries near the border of the reachable states: built from a reachable
// discrete state, or from a random one, whose components the oracle may
// or may not reach together.  With strict, clock constraints may be strict
// and stand under a negation too.
std::vector<Query> randomQueries(std::mt19937& random, const Network& n, const std::set<State>& discrete,
                                 int count, bool strict = false)
{
    const std::vector<State> states(discrete.begin(), discrete.end());
    std::vector<Query> queries;
    for (int k = 0; k < count; ++k) {
        State d;
        if (std::bernoulli_distribution(0.5)(random)) {
            d = states[random() % states.size()];
        } else {
            for (const oracle::Process& p : n.processes) d.push_back(int(random() % p.locations.size()));
            for (int top : n.intTops) d.push_back(int(random() % size_t(top + 1)));
        }
        Predicate p;
        const int shape = int(random() % 5);
        switch (shape) {
        case 0: {  // the whole discrete state
            std::vector<Predicate> all;
            for (size_t i = 0; i < n.processes.size(); ++i) all.push_back(at(int(i), d[i]));
            for (size_t v = 0; v < n.intTops.size(); ++v)
                all.push_back(intIs(int(v), IntOp::EQ, d[n.processes.size() + v]));
            p = combine(Predicate::AND, all);
            break;
        }
        case 1: p = combine(Predicate::AND, {component(random, n, d, 0.7), component(random, n, d, 0.7)}); break;
        case 2:
            p = combine(Predicate::OR,
                        {combine(Predicate::AND, {component(random, n, d, 0.7), component(random, n, d, 0.7)}),
                         component(random, n, d, 0.7)});
            break;
        case 3: p = component(random, n, d, 0.7); break;
        default:
            p = combine(Predicate::NOT,
                        {combine(Predicate::OR, {component(random, n, d, 0.7), component(random, n, d, 0.7)})});
        }
        // A closed clock constraint where no negation makes it strict:
        // integer time reaches it exactly when dense time does.
        if ((shape != 4 || strict) && std::bernoulli_distribution(0.35)(random)) {
            Predicate clock;
            clock.kind = Predicate::CLOCK;
            clock.constraint.x = 1 + int(random() % size_t(n.clocks));
            clock.constraint.op = ClockOp(random() % (strict ? 5 : 3));
            clock.constraint.c = int(random() % 6);
            if (n.clocks > 1 && std::bernoulli_distribution(hasDiagonals(n) ? 0.5 : 0.1)(random)) {
                do {
                    clock.constraint.y = 1 + int(random() % size_t(n.clocks));
                } while (clock.constraint.y == clock.constraint.x);
                clock.constraint.c = int(random() % 7) - 3;
            }
            // Negated, a strict constraint becomes non-strict and the
            // other way round.
            if (strict && std::bernoulli_distribution(0.4)(random)) clock = combine(Predicate::NOT, {clock});
            p = combine(Predicate::AND, {p, clock});
        }
        Query q;
        q.always = std::bernoulli_distribution(0.4)(random);
        q.predicate = q.always ? combine(Predicate::NOT, {p}) : p;
        queries.push_back(q);
    }
    return queries;
}

bool queryDeadlock(const std::vector<Query>& queries)
{
    bool any = false;
    for (const Query& q : queries) any = any || mentionsDeadlock(q.predicate);
    return any;
}

bool queryDiagonals(const std::vector<Query>& queries)
{
    bool any = false;
    for (const Query& q : queries)
        forEachClockConstraint(q.predicate, [&any](const ClockConstraint& k) { any = any || k.y != 0; });
    return any;
}

std::vector<ClockConstraint> queryConstraints(const std::vector<Query>& queries)
{
    std::vector<ClockConstraint> all;
    for (const Query& q : queries)
        forEachClockConstraint(q.predicate, [&all](const ClockConstraint& k) { all.push_back(k); });
    return all;
}

int queryConstant(const std::vector<Query>& queries)
{
    int m = 0;
    for (const Query& q : queries)
        forEachClockConstraint(q.predicate,
                               [&m](const ClockConstraint& k) { m = std::max(m, std::abs(k.c)); });
    return m;
}

struct Tally {
    int64_t checks = 0;
    int64_t gaveUp = 0;
    int64_t gaveUpExtrapolating = 0;  // of them, searches with extrapolation
    int64_t queries = 0;
    int64_t reachable = 0;  // queries whose states the oracle reaches
    int64_t traces = 0;     // traces replayed in the oracle
    int64_t optimal = 0;    // of them, shortest or fastest ones weighed
};

std::string traceText(const EngineTrace& t)
{
    std::string s = "trace of " + std::to_string(t.steps.size()) + " steps:";
    for (const Step& step : t.steps) s += "\n  " + stepText(step);
    return s;
}

// The oracle's answers about one query's goal, found once per model.
struct Goal {
    Predicate predicate;
    bool reachable = false;
    int fewestSteps = -2;  // -2: not yet found
    int leastTime = -2;
};

// The integer valuations of the zone that the normalised oracle state
// stands for, as closed bounds; false when there is none.
bool meet(const Bounds& zone, const std::vector<ClockConstraint>& valuations, Bounds& b)
{
    b = zone;
    for (const ClockConstraint& k : valuations) {
        const size_t x = size_t(k.x), y = size_t(k.y);
        if (k.op != ClockOp::GE) b[x][y] = std::min(b[x][y], (long long)k.c);
        if (k.op != ClockOp::LE) b[y][x] = std::min(b[y][x], (long long)-k.c);
    }
    return close(b);
}

// The trace the engine gave for a query it found reachable, replayed in
// the oracle: its steps must be taken one after the other, with delays,
// from the initial state into a goal state.  Every rebuilt state must have
// the locations and integers of the oracle's states there, and its zone
// exactly the integer valuations the oracle reaches there: every run of
// the oracle is a dense run along the same steps, and for closed networks
// every integer valuation of the exact zone along the steps is reached by
// a run with integer delays (the zones of a rebuilt trace are not
// extrapolated).  A shortest trace has the oracle's fewest steps, a
// fastest one the least time, when the search is exact.  "" when all is
// well, else a report.
std::string checkTrace(const Network& n, int qc, Goal& goal, const Options& o, Precision p,
                       const EngineTrace& t, Tally& tally)
{
    if (!t.given) return "no trace";
    if (!t.rebuilt) return "the engine cannot rebuild its trace\n" + traceText(t);
    ++tally.traces;
    for (size_t i = 0; i < t.steps.size(); ++i) {
        for (const auto& m : t.steps[i]) {
            if (m.first >= int(n.processes.size()) || m.second >= int(n.processes[size_t(m.first)].edges.size()))
                return "step " + std::to_string(i) + " names no edge of the network\n" + traceText(t);
        }
    }
    const PathStates path = followSteps(n, qc, t.steps, goal.predicate);
    if (path.states.size() != t.steps.size() + 1)
        return "step " + std::to_string(path.states.size() - 1) + " cannot be taken\n" + traceText(t);
    if (path.leastTime < 0) return "the trace ends in no goal state\n" + traceText(t);
    if (t.states.size() != t.steps.size() + 1)
        return std::to_string(t.states.size()) + " states rebuilt\n" + traceText(t);
    const size_t discrete = n.processes.size() + n.intTops.size();
    for (size_t i = 0; i < t.states.size(); ++i) {
        const TraceState& s = t.states[i];
        const std::string where = "state " + std::to_string(i) + " of the trace: ";
        State d(s.locations.begin(), s.locations.end());
        d.insert(d.end(), s.integers.begin(), s.integers.end());
        const State& first = *path.states[i].begin();
        if (d != State(first.begin(), first.begin() + long(discrete)))
            return where + "locations or integers differ from the oracle's\n" + traceText(t);
        if (s.noIntegerValuation) return where + "no integer valuation in its zone\n" + traceText(t);
        // The largest bounds of the valuations the oracle reaches in the
        // zone.
        Bounds hull(s.bounds.size(), std::vector<long long>(s.bounds.size(), -NO_BOUND));
        for (const State& state : path.states[i]) {
            Bounds b;
            if (!meet(s.bounds, valuationClass(n, qc, state), b))
                return where + "its zone misses a valuation the oracle reaches\n" + traceText(t);
            for (size_t x = 0; x < b.size(); ++x)
                for (size_t y = 0; y < b.size(); ++y) hull[x][y] = std::max(hull[x][y], b[x][y]);
        }
        // Every bound of a closed zone with integer bounds is met by an
        // integer valuation of the zone, which some run of the oracle
        // reaches.
        if (hull != s.bounds) return where + "its zone holds a valuation the oracle does not reach\n" + traceText(t);
    }
    if (p != EXACT) return "";
    if (o.criterion == CRITERION_SHORTEST) {
        ++tally.optimal;
        if (goal.fewestSteps == -2) goal.fewestSteps = fewestSteps(n, qc, goal.predicate);
        if (int(t.steps.size()) != goal.fewestSteps)
            return "a shortest trace of " + std::to_string(t.steps.size()) + " steps, the oracle's fewest " +
                   std::to_string(goal.fewestSteps) + "\n" + traceText(t);
    }
    if (o.criterion == CRITERION_FASTEST) {
        ++tally.optimal;
        if (goal.leastTime == -2) goal.leastTime = leastTime(n, qc, goal.predicate);
        if (path.leastTime != goal.leastTime)
            return "a fastest trace reaching the goal at time " + std::to_string(path.leastTime) +
                   ", the oracle's least time " + std::to_string(goal.leastTime) + "\n" + traceText(t);
    }
    return "";
}

// Checks a trace the engine gave for query i under the options: "" when
// all is well, else a report.
typedef std::function<std::string(size_t, const Options&, Precision, const EngineTrace&)> TraceCheck;

// Checks the queries on the network under the option sets against the
// oracle's goals (reached or not; states: the size of its state space);
// the first disagreement is returned as a report, else "".
std::string compareGoals(const Network& n, const std::vector<Query>& queries, const std::vector<Goal>& goals,
                         const std::string& states, const std::vector<Options>& optionSets,
                         const TraceCheck& checkTrace, Tally& tally)
{
    const std::string text = modelText(n);
    std::unique_ptr<NARV::TimedAutomataSystem> model;
    const std::string rejected = parseModel(text, model);
    if (!rejected.empty()) return rejected;
    for (const Goal& g : goals) {
        ++tally.queries;
        tally.reachable += g.reachable ? 1 : 0;
    }
    for (const Options& o : optionSets) {
        std::string error;
        std::vector<EngineTrace> traces;
        const std::vector<Claim> claims = engineClaims(*model, o, queries, traces, error);
        if (!error.empty()) return error + "\noptions: " + o.text();
        for (size_t i = 0; i < queries.size(); ++i) {
            // Each check weighs the differences of its own query.
            const Precision p = precision(n, queryDiagonals({queries[i]}), o, queryDeadlock({queries[i]}));
            ++tally.checks;
            if (claims[i] == NO_VERDICT) {
                ++tally.gaveUp;
                if (o.extrapolation != EXTRAPOLATION_NONE) ++tally.gaveUpExtrapolating;
                continue;
            }
            const std::string oracleText = "\noracle: " +
                                           std::string(claimText(goals[i].reachable ? FOUND_EXACT : NONE_EXACT)) +
                                           " (of " + states + ")";
            if (!allowed(claims[i], goals[i].reachable, p)) {
                return "query: " + queries[i].text() + oracleText + "\nengine: " + claimText(claims[i]) +
                       "\noptions: " + o.text();
            }
            // A trace of an over-approximation may pass through states
            // that no run reaches (the engine gives none for a finding it
            // calls approximate).
            if (claims[i] != FOUND_EXACT || o.traceKind == TRACE_NONE || p == OVER) continue;
            const std::string report = checkTrace(i, o, p, traces[i]);
            if (!report.empty())
                return "query: " + queries[i].text() + oracleText + "\n" + report + "\noptions: " + o.text();
        }
    }
    return "";
}

// The goal of each query: p for E<> p, not p for A[] p (whose verdict is
// whether not p is reachable).
std::vector<Goal> goalsOf(const std::vector<Query>& queries)
{
    std::vector<Goal> goals;
    for (const Query& q : queries) {
        Goal g;
        g.predicate = q.always ? combine(Predicate::NOT, {q.predicate}) : q.predicate;
        goals.push_back(g);
    }
    return goals;
}

// Checks the queries on the network under the option sets against the
// integer-time oracle.
std::string compare(const Network& n, const Reachable& r, const std::vector<Query>& queries,
                    const std::vector<Options>& optionSets, Tally& tally)
{
    const int qc = queryConstant(queries);
    std::vector<Goal> goals = goalsOf(queries);
    for (Goal& g : goals) g.reachable = reachable(r, n, g.predicate);
    return compareGoals(n, queries, goals, std::to_string(r.states.size()) + " integer states", optionSets,
                        [&](size_t i, const Options& o, Precision p, const EngineTrace& t) {
                            return checkTrace(n, qc, goals[i], o, p, t, tally);
                        },
                        tally);
}

// The number of random models the test checks by default; more are
// checked while the engine's search changes (ORACLE_MODELS).  The
// sanitizer build, where every preparation of the verifier costs much more,
// checks a few.
#ifdef VESKAR_CHECKS
const int DEFAULT_MODELS = 5;
#else
const int DEFAULT_MODELS = 300;
#endif
#ifdef VESKAR_CHECKS
const int DEFAULT_REGION_MODELS = 5;
const int DEFAULT_CROSS_CHECKED_MODELS = 40;
const int DEFAULT_PRIORITY_MODELS = 3;
const int DEFAULT_FORMULA_MODELS = 3;
#else
const int DEFAULT_REGION_MODELS = 100;
const int DEFAULT_CROSS_CHECKED_MODELS = 200;
const int DEFAULT_PRIORITY_MODELS = 30;
const int DEFAULT_FORMULA_MODELS = 30;
#endif
const int OPTION_SETS_PER_MODEL = 10;
// Region states beyond which a model is skipped: a few networks with clock
// differences and large resets have hundreds of thousands.
const size_t REGION_LIMIT = 50000;
const int QUERIES_PER_MODEL = 8;

// Clock differences in 40 % of the networks, resets to other values than
// 0 in 35 %.
Features randomFeatures(std::mt19937& random, int maxClocks, int maxConstant, bool strictConstraints)
{
    Features features;
    features.diagonals = std::bernoulli_distribution(0.4)(random);
    features.nonZeroResets = std::bernoulli_distribution(0.35)(random);
    features.maxClocks = maxClocks;
    features.maxConstant = maxConstant;
    features.strictConstraints = strictConstraints;
    return features;
}

TEST(IntegerTimeOracle, AgreesWithTheEngineOnRandomClosedNetworks)
{
    const int models = environment("ORACLE_MODELS", DEFAULT_MODELS);
    const int firstSeed = environment("ORACLE_SEED", 1);
    const int optionSets = environment("ORACLE_OPTION_SETS", OPTION_SETS_PER_MODEL);
    const int maxClocks = environment("ORACLE_CLOCKS", 3);
    const int maxConstant = environment("ORACLE_CONSTANT", 5);
    Tally tally;
    for (int seed = firstSeed; seed < firstSeed + models; ++seed) {
        std::mt19937 random(static_cast<uint32_t>(seed));
        const Network n = randomNetwork(random, randomFeatures(random, maxClocks, maxConstant, false));
        const std::vector<Query> queries = randomQueries(random, n, explore(n).discrete, QUERIES_PER_MODEL);
        const Reachable r = explore(n, queryConstant(queries));
        std::vector<Options> sets = allOptionSets(n, queryDiagonals(queries));
        std::shuffle(sets.begin(), sets.end(), random);
        sets.resize(std::min(sets.size(), size_t(optionSets)));
        sets.insert(sets.begin(), Options());  // the defaults always
        const std::string report = compare(n, r, queries, sets, tally);
        if (!report.empty()) {
            ADD_FAILURE() << "seed " << seed << "\n" << modelText(n) << report;
            return;
        }
    }
    std::printf("%d models, %lld queries (%lld reached by the oracle), %lld checks (%lld given up without "
                "extrapolation), %lld traces replayed (%lld shortest or fastest)\n",
                models, (long long)tally.queries, (long long)tally.reachable, (long long)tally.checks,
                (long long)tally.gaveUp, (long long)tally.traces, (long long)tally.optimal);
    // Most searches without extrapolation end within the budget.
    EXPECT_LT(tally.gaveUp * 10, tally.checks);
}

Query query(bool always, Predicate p)
{
    Query q;
    q.always = always;
    q.predicate = std::move(p);
    return q;
}

struct FixedCase {
    const char* name;
    Network network;
    std::vector<Query> queries;
    std::vector<bool> holds;
};

std::vector<FixedCase> fixedCases()
{
    std::vector<FixedCase> cases;
    {
        // x1 - x2 == 2 holds from l1 on; l2 is entered when x2 == 5 and
        // x1 == 7, beyond every constant, so only a normal form that keeps
        // the difference of two large clocks reaches it.
        FixedCase c{"DifferenceOfLargeClocks", {}, {}, {}};
        c.network.clocks = 2;
        c.network.processes = {process(4, {edge(0, 1, {{1, 0, ClockOp::EQ, 2}}, {}, {}, {{2, 0}}),
                                           edge(1, 2, {{1, 0, ClockOp::GE, 5}}),
                                           edge(2, 3, {{2, 0, ClockOp::GE, 5}, {1, 2, ClockOp::EQ, 2}})}),
                               process(1, {})};
        c.queries = {query(false, at(0, 3)), query(true, combine(Predicate::NOT, {at(0, 3)}))};
        c.holds = {true, false};
        cases.push_back(c);
    }
    {
        // The urgent synchronisation is enabled at once, so P0 cannot wait
        // for x1 >= 1.
        FixedCase c{"UrgentSynchronisationForbidsDelay", {}, {}, {}};
        c.network.clocks = 1;
        c.network.channels = {Channel{false, true}};
        c.network.processes = {process(3, {sync(edge(0, 1), 0, true), edge(0, 2, {{1, 0, ClockOp::GE, 1}})}),
                               process(2, {sync(edge(0, 1), 0, false)})};
        c.queries = {query(false, at(0, 2)), query(false, at(1, 1))};
        c.holds = {false, true};
        cases.push_back(c);
    }
    {
        // P0 starts committed: P1 cannot move before P0 has left l0.
        FixedCase c{"CommittedLocationGoesFirst", {}, {}, {}};
        c.network.processes = {process(2, {edge(0, 1)}), process(2, {edge(0, 1)})};
        c.network.processes[0].locations[0].kind = LocationKind::COMMITTED;
        c.queries = {query(false, combine(Predicate::AND, {at(0, 0), at(1, 1)})), query(false, at(1, 1))};
        c.holds = {false, true};
        cases.push_back(c);
    }
    {
        // Every process that can receive a broadcast takes part; the
        // sender's update runs before the receiver's.
        FixedCase c{"BroadcastTakesEveryReceiver", {}, {}, {}};
        c.network.intTops = {2};
        c.network.channels = {Channel{true, false}};
        c.network.processes = {
            process(2, {sync(edge(0, 1, {}, {}, {{0, IntUpdateKind::SET, 1}}), 0, true)}),
            process(2, {sync(edge(0, 1, {}, {}, {{0, IntUpdateKind::ADD_MOD, 1}}), 0, false)}),
            process(2, {sync(edge(0, 1, {}, {{0, IntOp::EQ, 1}}), 0, false)})};
        c.queries = {query(false, combine(Predicate::AND, {at(0, 1), at(1, 0)})), query(false, at(2, 1)),
                     query(true, combine(Predicate::OR, {at(0, 0), intIs(0, IntOp::EQ, 2)}))};
        c.holds = {false, false, true};
        cases.push_back(c);
    }
    {
        // P0 enters l2 at once by c0 (a kept state: P1 re-enters its loop)
        // or through l1 at x1 == 4 (a state dropped after its expansion
        // under the strongest space reduction); a convex-hull list joins
        // the two.  l3 (x2 == 3) is reached only from the first.  A check
        // that reuses the state space of an earlier exhaustive one must
        // still find it.
        FixedCase c{"HullOfKeptAndDroppedStates", {}, {}, {}};
        c.network.clocks = 2;
        c.network.channels = {Channel{false, false}};
        c.network.processes = {process(4, {edge(0, 1), edge(1, 2, {{1, 0, ClockOp::EQ, 4}}),
                                           edge(2, 3, {{2, 0, ClockOp::EQ, 3}}), sync(edge(0, 2), 0, false)}),
                               process(3, {edge(0, 1), sync(edge(0, 0), 0, true)})};
        c.network.processes[1].locations[1].invariant = {{1, 0, ClockOp::LE, 1}};
        c.queries = {query(true, combine(Predicate::NOT, {combine(Predicate::AND, {at(0, 2), at(1, 2)})})),
                     query(false, at(0, 3))};
        c.holds = {true, true};
        cases.push_back(c);
    }
    return cases;
}

// A few settings for the hand-made networks, without those that the
// network's or the queries' clock differences rule out (the local
// extrapolations, the fastest trace).
std::vector<Options> handMadeOptionSets(const Network& n, const std::vector<Query>& queries)
{
    std::vector<Options> sets(6);
    sets[1].order = ORDER_DEPTH_FIRST;
    sets[1].traceKind = TRACE_SOME;
    sets[2].representation = REPRESENTATION_DBM;
    sets[2].extrapolation = EXTRAPOLATION_DIFFERENCE;
    sets[3].traceKind = TRACE_OPTIMAL;
    sets[3].criterion = CRITERION_SHORTEST;
    sets[4].traceKind = TRACE_OPTIMAL;
    sets[4].criterion = CRITERION_FASTEST;
    sets[5].representation = REPRESENTATION_CONVEX_HULL;
    sets[5].reduction = 2;
    sets[5].reuse = true;
    Options tracedReuse;
    tracedReuse.traceKind = TRACE_SOME;
    tracedReuse.reduction = 2;
    tracedReuse.reuse = true;
    sets.push_back(tracedReuse);
    Options local;
    local.extrapolation = EXTRAPOLATION_LOCAL;
    sets.push_back(local);
    std::vector<Options> usable;
    for (const Options& o : sets)
        if ((o.criterion != CRITERION_FASTEST && !localExtrapolation(o.extrapolation)) ||
            !(hasDiagonals(n) || queryDiagonals(queries))) {
            usable.push_back(o);
        }
    return usable;
}

// Hand-made networks whose verdicts are known: the oracle and the engine
// (under a few settings) must both give them.
TEST(IntegerTimeOracle, GivesTheKnownVerdictsOfHandMadeNetworks)
{
    for (const FixedCase& c : fixedCases()) {
        const Reachable r = explore(c.network, queryConstant(c.queries));
        for (size_t i = 0; i < c.queries.size(); ++i) {
            const Query& q = c.queries[i];
            const bool found =
                reachable(r, c.network, q.always ? combine(Predicate::NOT, {q.predicate}) : q.predicate);
            EXPECT_EQ(found != q.always, c.holds[i]) << c.name << ": " << q.text();
        }
        Tally tally;
        const std::string report = compare(c.network, r, c.queries, handMadeOptionSets(c.network, c.queries), tally);
        EXPECT_EQ(report, "") << c.name << "\n" << modelText(c.network);
    }
}

// The sweep-line lists, which every representation but bit-state hashing
// uses for a model with progress measures: random networks with random
// measures, some of which only grow along every step and some of which
// fall back, checked as the networks without measures are.  A measure
// changes the order of the search and which states it forgets, never a
// verdict.  SWEEP_MODELS=n checks n models, SWEEP_SEED=s starts at seed
// s; ORACLE_OPTION_SETS, ORACLE_CLOCKS and ORACLE_CONSTANT apply as above.
#ifdef VESKAR_CHECKS
const int DEFAULT_SWEEP_MODELS = 8;  // one of them steps back
#else
const int DEFAULT_SWEEP_MODELS = 60;
#endif

TEST(IntegerTimeOracle, AgreesWithTheSweepLineOnNetworksWithProgressMeasures)
{
    const int models = environment("SWEEP_MODELS", DEFAULT_SWEEP_MODELS);
    const int firstSeed = environment("SWEEP_SEED", 1);
    const int optionSets = environment("ORACLE_OPTION_SETS", OPTION_SETS_PER_MODEL);
    const int maxClocks = environment("ORACLE_CLOCKS", 3);
    const int maxConstant = environment("ORACLE_CONSTANT", 5);
    Tally tally;
    int growing = 0;  // models whose measures no reachable step lowers
    for (int seed = firstSeed; seed < firstSeed + models; ++seed) {
        std::mt19937 random(static_cast<uint32_t>(seed));
        Network n = randomNetwork(random, randomFeatures(random, maxClocks, maxConstant, false));
        const bool madeToGrow = addRandomProgress(random, n);
        const Reachable untimed = explore(n);
        const bool grows = progressNeverFalls(n, 0, untimed);
        // Incomparable vectors that step back may make the search endless.
        if (!grows) keepFirstMeasure(n);
        growing += grows ? 1 : 0;
        const std::vector<Query> queries = randomQueries(random, n, untimed.discrete, QUERIES_PER_MODEL);
        const Reachable r = explore(n, queryConstant(queries));
        // Without its measures the model would not be swept.
        NARV::TimedAutomataSystem parsed;
        ASSERT_TRUE(parseAndCheckXTABuffer(modelText(n).c_str(), &parsed, true)) << modelText(n);
        ASSERT_EQ(parsed.getGlobals().progressMeasures.size(), n.progress.size()) << modelText(n);
        std::vector<Options> sets;
        for (const Options& o : allOptionSets(n, queryDiagonals(queries)))
            if (o.representation != REPRESENTATION_BIT_STATE) sets.push_back(o);
        std::shuffle(sets.begin(), sets.end(), random);
        sets.resize(std::min(sets.size(), size_t(optionSets)));
        sets.insert(sets.begin(), Options());
        const std::string report = compare(n, r, queries, sets, tally);
        if (!report.empty()) {
            ADD_FAILURE() << "seed " << seed << (madeToGrow ? " (made to grow)" : "")
                          << (grows ? ", measures never fall\n" : ", measures fall\n") << modelText(n) << report;
            return;
        }
    }
    std::printf("%d models (%d whose measures never fall), %lld queries (%lld reached by the oracle), %lld "
                "checks (%lld given up, %lld of them with extrapolation), %lld traces replayed (%lld shortest or "
                "fastest)\n",
                models, growing, (long long)tally.queries, (long long)tally.reachable, (long long)tally.checks,
                (long long)tally.gaveUp, (long long)tally.gaveUpExtrapolating, (long long)tally.traces,
                (long long)tally.optimal);
    EXPECT_LT(tally.gaveUp * 10, tally.checks);
    // A search with extrapolation ends; the few that spend the budget are
    // large, many of them would be sweeps that never end.
    EXPECT_LE(tally.gaveUpExtrapolating * 500, tally.checks);
    // Both kinds of measure are drawn.
    if (models >= 20) {
        EXPECT_GT(growing * 10, models);
        EXPECT_GT((models - growing) * 10, models);
    }
}

ProgressMeasure measureOf(std::vector<std::pair<int, int>> terms, int constant = 0)
{
    ProgressMeasure m;
    m.terms = std::move(terms);
    m.constant = constant;
    return m;
}

// The hand-made networks swept: with one constant measure, all in one
// layer (the convex-hull list then joins states as it does without a
// measure), and networks whose goal lies behind a step back in progress.
TEST(IntegerTimeOracle, GivesTheKnownVerdictsOfHandMadeNetworksWhenSwept)
{
    std::vector<FixedCase> cases = fixedCases();
    for (FixedCase& c : cases) c.network.progress = {measureOf({}, 1)};
    {
        // v0 rises to 2 and falls back to 0 on the way to l3, which is
        // reached only after the fall: a state behind the sweep.
        FixedCase c{"GoalBehindAStepBack", {}, {}, {}};
        c.network.clocks = 1;
        c.network.intTops = {2};
        c.network.processes = {process(4, {edge(0, 1, {}, {}, {{0, IntUpdateKind::SET, 2}}),
                                           edge(1, 2, {{1, 0, ClockOp::GE, 1}}, {}, {{0, IntUpdateKind::SET, 0}}),
                                           edge(2, 3, {{1, 0, ClockOp::GE, 3}})})};
        c.network.progress = {measureOf({{1, 0}})};
        c.queries = {query(false, at(0, 3)), query(true, combine(Predicate::NOT, {at(0, 3)}))};
        c.holds = {true, false};
        cases.push_back(c);
    }
    {
        // A loop at l1 lowers v0 in every round, each time a step behind
        // the sweep; l2 needs two rounds, and v0 never gets below 1 there.
        FixedCase c{"LoopBehindAStepBack", {}, {}, {}};
        c.network.clocks = 2;
        c.network.intTops = {3};
        c.network.processes = {
            process(3, {edge(0, 1, {}, {}, {{0, IntUpdateKind::SET, 3}}),
                        edge(1, 1, {{1, 0, ClockOp::GE, 1}}, {{0, IntOp::GT, 1}}, {{0, IntUpdateKind::ADD_MOD, 3}},
                             {{1, 0}}),
                        edge(1, 2, {{2, 0, ClockOp::GE, 2}}, {{0, IntOp::EQ, 1}})})};
        c.network.progress = {measureOf({{1, 0}})};
        c.queries = {query(false, at(0, 2)), query(false, combine(Predicate::AND, {at(0, 1), intIs(0, IntOp::EQ, 0)}))};
        c.holds = {true, false};
        cases.push_back(c);
    }
    std::vector<Options> sets(6);
    sets[1].order = ORDER_DEPTH_FIRST;
    sets[1].traceKind = TRACE_SOME;
    sets[2].representation = REPRESENTATION_DBM;
    sets[2].traceKind = TRACE_OPTIMAL;
    sets[2].criterion = CRITERION_SHORTEST;
    sets[3].representation = REPRESENTATION_CONVEX_HULL;
    sets[3].reduction = 2;
    sets[4] = sets[3];
    sets[4].order = ORDER_DEPTH_FIRST;
    sets[5].reduction = 2;
    sets[5].order = ORDER_CLOSEST;
    for (const FixedCase& c : cases) {
        const Reachable r = explore(c.network, queryConstant(c.queries));
        for (size_t i = 0; i < c.queries.size(); ++i) {
            const Query& q = c.queries[i];
            const bool found =
                reachable(r, c.network, q.always ? combine(Predicate::NOT, {q.predicate}) : q.predicate);
            EXPECT_EQ(found != q.always, c.holds[i]) << c.name << ": " << q.text();
        }
        Tally tally;
        const std::string report = compare(c.network, r, c.queries, sets, tally);
        EXPECT_EQ(report, "") << c.name << "\n" << modelText(c.network);
    }
}

// The oracle's fewest steps and least time to a goal, and its replay of
// given steps, on hand-made networks where they are known.
TEST(IntegerTimeOracle, FindsTheFewestStepsAndTheLeastTime)
{
    // l1 directly once x1 >= 3, or at once through l2.
    Network detour;
    detour.clocks = 1;
    detour.processes = {process(3, {edge(0, 1, {{1, 0, ClockOp::GE, 3}}), edge(0, 2), edge(2, 1)})};
    // Enabled at x1 == 2, then x1 >= 5 and x2 >= 5: l3 at time 7 at the
    // earliest (see DifferenceOfLargeClocks).
    Network large = fixedCases().front().network;
    struct Case {
        const char* name;
        const Network* network;
        Predicate goal;
        int fewestSteps;
        int leastTime;
        std::vector<Step> steps;
        size_t followed;     // states of the replay: steps taken + 1
        int leastPathTime;  // -1: the replay ends in no goal state
    };
    const Case cases[] = {
        {"direct", &detour, at(0, 1), 1, 0, {{{0, 0}}}, 2, 3},
        {"detour", &detour, at(0, 1), 1, 0, {{{0, 1}}, {{0, 2}}}, 3, 0},
        {"detour not taken", &detour, at(0, 1), 1, 0, {{{0, 2}}}, 1, -1},
        {"short of the goal", &detour, at(0, 1), 1, 0, {{{0, 1}}}, 2, -1},
        {"unreachable", &detour, combine(Predicate::NOT, {at(0, 0)}), 1, 0, {}, 1, -1},
        {"large clocks", &large, at(0, 3), 3, 7, {{{0, 0}}, {{0, 1}}, {{0, 2}}}, 4, 7},
        {"never", &large, combine(Predicate::AND, {at(0, 3), at(1, 1)}), -1, -1, {}, 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fewestSteps(*c.network, 0, c.goal), c.fewestSteps) << c.name;
        EXPECT_EQ(leastTime(*c.network, 0, c.goal), c.leastTime) << c.name;
        const PathStates path = followSteps(*c.network, 0, c.steps, c.goal);
        EXPECT_EQ(path.states.size(), c.followed) << c.name;
        EXPECT_EQ(path.leastTime, c.leastPathTime) << c.name;
    }
}

// The trace check itself: the engine's traces of a small network pass,
// and each way a trace can be wrong is reported.
TEST(IntegerTimeOracle, RejectsTracesThatAreNoRunsOrNotOptimal)
{
    // P0.l1 directly once x1 >= 3 (the fewest steps), or at once through
    // l2, which sets v0 (the least time); l0 has the invariant x1 <= 4.
    Network n;
    n.clocks = 1;
    n.intTops = {1};
    n.processes = {process(3, {edge(0, 1, {{1, 0, ClockOp::GE, 3}}), edge(0, 2, {}, {}, {{0, IntUpdateKind::SET, 1}}),
                               edge(2, 1)}),
                   process(1, {})};
    n.processes[0].locations[0].invariant = {{1, 0, ClockOp::LE, 4}};
    const std::vector<Query> queries = {query(false, at(0, 1))};
    Options shortest, fastest;
    shortest.traceKind = fastest.traceKind = TRACE_OPTIMAL;
    shortest.criterion = CRITERION_SHORTEST;
    fastest.criterion = CRITERION_FASTEST;

    std::unique_ptr<NARV::TimedAutomataSystem> model(new NARV::TimedAutomataSystem());
    ASSERT_TRUE(parseAndCheckXTABuffer(modelText(n).c_str(), model.get(), true));
    std::string error;
    std::vector<EngineTrace> traces;
    engineClaims(*model, shortest, queries, traces, error);
    engineClaims(*model, fastest, queries, traces, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(traces.size(), 2u);
    const EngineTrace& direct = traces[0];
    const EngineTrace& detour = traces[1];
    ASSERT_EQ(direct.steps, (std::vector<Step>{{{0, 0}}}));
    ASSERT_EQ(detour.steps, (std::vector<Step>{{{0, 1}}, {{0, 2}}}));

    typedef void (*Alteration)(EngineTrace&);
    struct Case {
        const char* name;
        const EngineTrace* trace;
        const Options* options;
        Alteration alter;
        const char* report;  // the start of the report; "" for none
    };
    const Case cases[] = {
        {"shortest", &direct, &shortest, [](EngineTrace&) {}, ""},
        {"fastest", &detour, &fastest, [](EngineTrace&) {}, ""},
        {"a step dropped", &detour, &fastest, [](EngineTrace& t) { t.steps.erase(t.steps.begin()); },
         "step 0 cannot be taken"},
        {"another edge", &detour, &fastest, [](EngineTrace& t) { t.steps[0][0].second = 0; },
         "step 1 cannot be taken"},
        {"short of the goal", &detour, &fastest, [](EngineTrace& t) { t.steps.pop_back(); },
         "the trace ends in no goal state"},
        {"a state too few", &detour, &fastest, [](EngineTrace& t) { t.states.pop_back(); }, "2 states rebuilt"},
        {"another integer", &detour, &fastest, [](EngineTrace& t) { t.states[1].integers[0] = 0; },
         "state 1 of the trace: locations or integers differ"},
        {"another location", &detour, &fastest, [](EngineTrace& t) { t.states[2].locations[0] = 2; },
         "state 2 of the trace: locations or integers differ"},
        {"an empty zone", &direct, &shortest, [](EngineTrace& t) { t.states[0].noIntegerValuation = true; },
         "state 0 of the trace: no integer valuation"},
        {"a zone too small", &detour, &fastest, [](EngineTrace& t) { t.states[1].bounds[1][0] = 2; },
         "state 1 of the trace: its zone misses"},
        {"a zone too large", &direct, &shortest, [](EngineTrace& t) { t.states[0].bounds[1][0] = NO_BOUND; },
         "state 0 of the trace: its zone holds"},
        {"not the shortest", &detour, &shortest, [](EngineTrace&) {}, "a shortest trace of 2 steps"},
        {"not the fastest", &direct, &fastest, [](EngineTrace&) {}, "a fastest trace reaching the goal at time 3"},
    };
    for (const Case& c : cases) {
        EngineTrace t = *c.trace;
        c.alter(t);
        Goal goal;
        goal.predicate = queries[0].predicate;
        Tally tally;
        const std::string report = checkTrace(n, 0, goal, *c.options, EXACT, t, tally);
        EXPECT_EQ(report.substr(0, std::string(c.report).size()), c.report) << c.name << ": " << report;
        if (*c.report == '\0') {
            EXPECT_EQ(report, "") << c.name;
        }
    }
}


// --- The region oracle -------------------------------------------------------------

// A[] not deadlock, and two queries that mix the deadlock atom with a
// component of a discrete state or a clock constraint, under a negation
// or a disjunction.
void addDeadlockQueries(std::mt19937& random, const Network& n, const std::set<State>& discrete,
                       std::vector<Query>& queries)
{
    queries.push_back(query(true, negation(deadlockAtom())));
    const std::vector<State> states(discrete.begin(), discrete.end());
    for (int k = 0; k < 2; ++k) {
        const State& d = states[random() % states.size()];
        const Predicate part = component(random, n, d, 0.7);
        const int x = 1 + int(random() % size_t(n.clocks));
        const Predicate clock = clockIs(x, 0, ClockOp(random() % 5), int(random() % 4));
        switch (random() % 4) {
        case 0: queries.push_back(query(false, combine(Predicate::AND, {deadlockAtom(), part}))); break;
        case 1: queries.push_back(query(true, combine(Predicate::OR, {part, negation(deadlockAtom())}))); break;
        case 2: queries.push_back(query(false, combine(Predicate::AND, {deadlockAtom(), clock}))); break;
        default:
            queries.push_back(query(false, negation(combine(Predicate::OR, {negation(deadlockAtom()), part}))));
        }
    }
}

// The trace the engine gave for a query it found reachable, replayed in
// the region graph: its steps must be taken one after the other, with
// delays, from the initial state into a goal state, and every rebuilt
// state must have the locations and integers of the oracle's states
// there.  A shortest trace has the oracle's fewest steps when the search is
// exact.  "" when all is well, else a report.
std::string checkRegionTrace(const RegionGraph& graph, Goal& goal, const Options& o, Precision p,
                             const EngineTrace& t, Tally& tally)
{
    if (!t.given) return "no trace";
    if (!t.rebuilt) return "the engine cannot rebuild its trace\n" + traceText(t);
    ++tally.traces;
    const std::vector<std::set<State>> layers = followRegionSteps(graph, t.steps);
    if (layers.size() != t.steps.size() + 1)
        return "step " + std::to_string(layers.size() - 1) + " cannot be taken\n" + traceText(t);
    bool reached = false;
    for (const State& s : layers.back()) reached = reached || graph.holds(goal.predicate, s);
    if (!reached) return "the trace ends in no goal state\n" + traceText(t);
    if (t.states.size() != t.steps.size() + 1)
        return std::to_string(t.states.size()) + " states rebuilt\n" + traceText(t);
    for (size_t i = 0; i < t.states.size(); ++i) {
        State d(t.states[i].locations.begin(), t.states[i].locations.end());
        d.insert(d.end(), t.states[i].integers.begin(), t.states[i].integers.end());
        const State& first = *layers[i].begin();
        if (d != State(first.begin(), first.begin() + long(graph.discreteSize())))
            return "state " + std::to_string(i) + " of the trace: locations or integers differ from the oracle's\n" +
                   traceText(t);
    }
    if (p == EXACT && o.criterion == CRITERION_SHORTEST) {
        ++tally.optimal;
        if (goal.fewestSteps == -2) goal.fewestSteps = fewestRegionSteps(graph, goal.predicate);
        if (int(t.steps.size()) != goal.fewestSteps)
            return "a shortest trace of " + std::to_string(t.steps.size()) + " steps, the oracle's fewest " +
                   std::to_string(goal.fewestSteps) + "\n" + traceText(t);
    }
    return "";
}

// Checks the queries on the network under the option sets against the
// region oracle's states.
std::string compareRegions(const Network& n, const RegionGraph& graph, const RegionStates& r,
                           const std::vector<Query>& queries, const std::vector<Options>& optionSets, Tally& tally)
{
    std::vector<Goal> goals = goalsOf(queries);
    for (Goal& g : goals) g.reachable = anyHolds(graph, r, g.predicate);
    return compareGoals(n, queries, goals, std::to_string(r.states.size()) + " region states", optionSets,
                        [&](size_t i, const Options& o, Precision p, const EngineTrace& t) {
                            return checkRegionTrace(graph, goals[i], o, p, t, tally);
                        },
                        tally);
}

// For closed networks the region graph reaches the locations and integers
// that integer time reaches, and decides the closed queries alike: the two
// oracles check each other.
TEST(RegionOracle, ReachesWhatIntegerTimeReachesOnClosedNetworks)
{
    // Without the engine the oracles are cheap.
    const int models = environment("REGION_MODELS", DEFAULT_CROSS_CHECKED_MODELS);
    const int firstSeed = environment("REGION_SEED", 1);
    // The closed networks of the integer-time test.
    const int maxClocks = environment("ORACLE_CLOCKS", 3);
    const int maxConstant = environment("ORACLE_CONSTANT", 5);
    int64_t states = 0, skipped = 0;
    for (int seed = firstSeed; seed < firstSeed + models; ++seed) {
        std::mt19937 random(static_cast<uint32_t>(seed));
        const Network n = randomNetwork(random, randomFeatures(random, maxClocks, maxConstant, false));
        const std::vector<Query> queries = randomQueries(random, n, explore(n).discrete, QUERIES_PER_MODEL);
        const Reachable integer = explore(n, queryConstant(queries));
        const RegionGraph graph(n, queryConstraints(queries));
        const RegionStates regions = exploreRegions(graph, REGION_LIMIT);
        if (!regions.complete) {
            ++skipped;
            continue;
        }
        states += int64_t(regions.states.size());
        ASSERT_EQ(regions.discrete, integer.discrete) << "seed " << seed << "\n" << modelText(n);
        for (const Goal& g : goalsOf(queries)) {
            ASSERT_EQ(anyHolds(graph, regions, g.predicate), reachable(integer, n, g.predicate))
                << "seed " << seed << ": " << predicateText(g.predicate) << "\n" << modelText(n);
        }
    }
    std::printf("%d models (%lld with too many regions skipped), %lld region states\n", models, (long long)skipped,
                (long long)states);
    EXPECT_TRUE(fewSkipped(skipped, models)) << skipped << " of " << models << " models skipped";
}

std::vector<FixedCase> regionCases()
{
    std::vector<FixedCase> cases;
    {
        // l2 is entered strictly between 0 and 1 and must be left before 1;
        // l1 needs x1 >= 1, which the invariant of l0 forbids.  l2 has no
        // way out: the network deadlocks there, and only there.
        FixedCase c{"StrictBoundsBetweenIntegers", {}, {}, {}};
        c.network.clocks = 1;
        c.network.processes = {process(3, {edge(0, 1, {{1, 0, ClockOp::GE, 1}}), edge(0, 2, {{1, 0, ClockOp::GT, 0}})}),
                               process(1, {})};
        c.network.processes[0].locations[0].invariant = {{1, 0, ClockOp::LT, 1}};
        c.network.processes[0].locations[2].invariant = {{1, 0, ClockOp::LT, 1}};
        c.queries = {query(false, at(0, 1)),
                     query(false, at(0, 2)),
                     query(false, combine(Predicate::AND, {at(0, 2), clockIs(1, 0, ClockOp::GE, 1)})),
                     query(true, combine(Predicate::OR, {negation(at(0, 2)), clockIs(1, 0, ClockOp::GT, 0)})),
                     query(false, combine(Predicate::AND, {deadlockAtom(), at(0, 0)})),
                     query(false, combine(Predicate::AND, {deadlockAtom(), at(0, 2)}))};
        c.holds = {false, true, false, true, false, true};
        cases.push_back(c);
    }
    {
        // x2 is reset strictly between 0 and 1, so x1 - x2 stays there.
        FixedCase c{"FractionalOrderOfTwoClocks", {}, {}, {}};
        c.network.clocks = 2;
        c.network.processes = {
            process(4, {edge(0, 1, {{1, 0, ClockOp::GT, 0}, {1, 0, ClockOp::LT, 1}}, {}, {}, {{2, 0}}),
                        edge(1, 2, {{1, 2, ClockOp::GE, 1}}),
                        edge(1, 3, {{1, 0, ClockOp::EQ, 1}, {2, 0, ClockOp::GT, 0}})}),
            process(1, {})};
        c.queries = {query(false, at(0, 2)), query(false, at(0, 3)),
                     query(false, combine(Predicate::AND, {at(0, 1), clockIs(2, 0, ClockOp::EQ, 1),
                                                           clockIs(1, 0, ClockOp::LT, 2)})),
                     query(true, combine(Predicate::OR, {at(0, 0), clockIs(1, 2, ClockOp::GT, 0)}))};
        c.holds = {false, true, true, true};
        cases.push_back(c);
    }
    {
        // x1 >= 2 is never enabled under x1 < 2: every state deadlocks.
        FixedCase c{"StrictInvariantDeadlocks", {}, {}, {}};
        c.network.clocks = 1;
        c.network.processes = {process(1, {edge(0, 0, {{1, 0, ClockOp::GE, 2}}, {}, {}, {{1, 0}})})};
        c.network.processes[0].locations[0].invariant = {{1, 0, ClockOp::LT, 2}};
        c.queries = {query(true, negation(deadlockAtom())),
                     query(false, combine(Predicate::AND, {deadlockAtom(), clockIs(1, 0, ClockOp::EQ, 0)}))};
        c.holds = {false, true};
        cases.push_back(c);
    }
    {
        // The same loop under x1 <= 2 never deadlocks.
        FixedCase c{"NonStrictInvariantLoops", {}, {}, {}};
        c.network.clocks = 1;
        c.network.processes = {process(1, {edge(0, 0, {{1, 0, ClockOp::GE, 2}}, {}, {}, {{1, 0}})})};
        c.network.processes[0].locations[0].invariant = {{1, 0, ClockOp::LE, 2}};
        c.queries = {query(true, negation(deadlockAtom())), query(false, deadlockAtom())};
        c.holds = {true, false};
        cases.push_back(c);
    }
    {
        // l1's invariant x1 < 1 blocks the edge into it from x1 == 1 on.
        FixedCase c{"TargetInvariantBlocks", {}, {}, {}};
        c.network.clocks = 1;
        c.network.processes = {process(2, {edge(0, 1), edge(1, 0)})};
        c.network.processes[0].locations[1].invariant = {{1, 0, ClockOp::LT, 1}};
        c.queries = {query(false, deadlockAtom()),
                     query(false, combine(Predicate::AND, {deadlockAtom(), clockIs(1, 0, ClockOp::LT, 1)})),
                     query(false, combine(Predicate::AND, {deadlockAtom(), clockIs(1, 0, ClockOp::EQ, 1)})),
                     query(false, combine(Predicate::AND, {deadlockAtom(), at(0, 1)}))};
        c.holds = {true, false, true, false};
        cases.push_back(c);
    }
    {
        // The committed P0 cannot leave (v0 == 1 fails) and keeps P1 from
        // moving; the urgent P2 could leave after a delay it may not take.
        FixedCase c{"CommittedAndUrgentDeadlock", {}, {}, {}};
        c.network.clocks = 1;
        c.network.intTops = {1};
        c.network.processes = {process(2, {edge(0, 1, {}, {{0, IntOp::EQ, 1}})}), process(1, {edge(0, 0)})};
        c.network.processes[0].locations[0].kind = LocationKind::COMMITTED;
        c.queries = {query(false, deadlockAtom()), query(true, negation(deadlockAtom()))};
        c.holds = {true, false};
        cases.push_back(c);
        FixedCase u{"UrgentLocationDeadlock", {}, {}, {}};
        u.network.clocks = 1;
        u.network.processes = {process(2, {edge(0, 1, {{1, 0, ClockOp::GE, 1}})})};
        u.network.processes[0].locations[0].kind = LocationKind::URGENT;
        u.queries = {query(false, at(0, 1)), query(false, deadlockAtom())};
        u.holds = {false, true};
        cases.push_back(u);
    }
    {
        // P0's zones in l0 before and after x2 reaches 4 touch (x2 < 4 in
        // P1.l1) and merge once passed; the union keeps the trace of one of
        // them.  P1.l1 is one step from the start, and a check that reuses
        // the state space of the first query must still give a run.
        FixedCase c{"MergedZoneKeepsOneTrace", {}, {}, {}};
        c.network.clocks = 2;
        c.network.processes = {process(3, {edge(0, 2, {{2, 0, ClockOp::GE, 4}}),
                                           edge(0, 0, {{1, 0, ClockOp::EQ, 2}}, {}, {}, {{1, 0}}),
                                           edge(2, 0, {}, {}, {}, {{2, 0}})}),
                               process(2, {edge(0, 1)})};
        c.network.processes[0].locations[0].invariant = {{1, 0, ClockOp::LE, 3}};
        c.network.processes[1].locations[1].invariant = {{2, 0, ClockOp::LT, 4}};
        c.queries = {query(true, negation(combine(Predicate::AND, {at(0, 2), at(1, 1)}))),
                     query(false, at(1, 1))};
        c.holds = {true, true};
        cases.push_back(c);
    }
    {
        // P0 and P1 may synchronise on the urgent c0 from the start, but
        // P2's loop (the default above c0) pre-empts it while x1 <= 2.  A
        // pre-empted urgent synchronisation still stops time: x1 stays 0,
        // the loop keeps pre-empting, and the synchronisation never
        // happens.  Were time to pass, c0 would be taken once x1 > 2.
        // Without priorities c0 is taken at once, and time passes after.
        FixedCase c{"PreemptedUrgentSynchronisationStopsTime", {}, {}, {}};
        c.network.clocks = 1;
        c.network.channels = {Channel{false, true}};
        c.network.processes = {process(2, {sync(edge(0, 1), 0, true)}), process(2, {sync(edge(0, 1), 0, false)}),
                               process(1, {edge(0, 0, {{1, 0, ClockOp::LE, 2}})})};
        c.queries = {query(false, at(0, 1)), query(false, clockIs(1, 0, ClockOp::GT, 0)),
                     query(true, clockIs(1, 0, ClockOp::LE, 0))};
        c.holds = {false, false, true};
        FixedCase plain = c;
        c.network.priorities.channels = {0};
        c.network.priorities.defaultLevel = 1;
        cases.push_back(c);
        plain.name = "UrgentSynchronisationWithoutPriorities";
        plain.holds = {true, true, false};
        cases.push_back(plain);
        // With P2's loop guarded by x1 < 0 nothing pre-empts the
        // synchronisation, which is taken at once; then time passes.
        FixedCase free = c;
        free.name = "UrgentSynchronisationNotPreempted";
        free.network.processes[2].edges[0].clockGuard = {{1, 0, ClockOp::LT, 0}};
        free.holds = {true, true, false};
        cases.push_back(free);
    }
    return cases;
}

// Hand-made networks with strict constraints and deadlocks whose verdicts
// are known: the region oracle and the engine (under a few settings) must
// both give them.
TEST(RegionOracle, GivesTheKnownVerdictsOfHandMadeNetworks)
{
    for (const FixedCase& c : regionCases()) {
        const RegionGraph graph(c.network, queryConstraints(c.queries));
        const RegionStates r = exploreRegions(graph);
        for (size_t i = 0; i < c.queries.size(); ++i) {
            const Query& q = c.queries[i];
            const bool found = anyHolds(graph, r, q.always ? negation(q.predicate) : q.predicate);
            EXPECT_EQ(found != q.always, c.holds[i]) << c.name << ": " << q.text();
        }
        Tally tally;
        EXPECT_EQ(compareRegions(c.network, graph, r, c.queries, handMadeOptionSets(c.network, c.queries), tally), "")
            << c.name << "\n" << modelText(c.network);
    }
}

// The loop the random region tests share: for each seed, a network and its
// queries from the two makers (drawn in that order from the seed's
// generator), the region graph, and the engine under the defaults and
// REGION_OPTION_SETS random option sets.  Prints the tally; answers false
// after a disagreement, which fails the calling test.
template <class MakeNetwork, class MakeQueries>
bool agreeOnRandomRegionModels(int models, int firstSeed, MakeNetwork makeNetwork, MakeQueries makeQueries,
                               Tally& tally, int64_t& skipped)
{
    const int optionSets = environment("REGION_OPTION_SETS", OPTION_SETS_PER_MODEL);
    const int maxClocks = environment("REGION_CLOCKS", 3);
    const int maxConstant = environment("REGION_CONSTANT", 4);
    for (int seed = firstSeed; seed < firstSeed + models; ++seed) {
        std::mt19937 random(static_cast<uint32_t>(seed));
        const Network n = makeNetwork(random, maxClocks, maxConstant);
        const RegionStates plain = exploreRegions(RegionGraph(n), REGION_LIMIT);
        if (!plain.complete) {
            ++skipped;
            continue;
        }
        const std::vector<Query> queries = makeQueries(random, n, plain.discrete);
        const RegionGraph graph(n, queryConstraints(queries));
        const RegionStates r = exploreRegions(graph, REGION_LIMIT);
        if (!r.complete) {
            ++skipped;
            continue;
        }
        std::vector<Options> sets = allOptionSets(n, queryDiagonals(queries), queryDeadlock(queries));
        std::shuffle(sets.begin(), sets.end(), random);
        sets.resize(std::min(sets.size(), size_t(optionSets)));
        sets.insert(sets.begin(), Options());  // the defaults always
        const std::string report = compareRegions(n, graph, r, queries, sets, tally);
        if (!report.empty()) {
            ADD_FAILURE() << "seed " << seed << "\n" << modelText(n) << report;
            return false;
        }
    }
    std::printf("%d models (%lld with too many regions skipped), %lld queries (%lld reached by the oracle), %lld "
                "checks (%lld given up without extrapolation), %lld traces replayed (%lld shortest)\n",
                models, (long long)skipped, (long long)tally.queries, (long long)tally.reachable,
                (long long)tally.checks, (long long)tally.gaveUp, (long long)tally.traces, (long long)tally.optimal);
    return true;
}

// Random networks with strict clock constraints, E<> and A[] queries with
// strict constraints and the deadlock atom, checked by the engine under
// random option sets against the region oracle.  REGION_MODELS,
// REGION_SEED, REGION_OPTION_SETS, REGION_CLOCKS and REGION_CONSTANT as
// the ORACLE_ variables of the integer-time test.
TEST(RegionOracle, AgreesWithTheEngineOnStrictConstraintsAndDeadlocks)
{
    const int models = environment("REGION_MODELS", DEFAULT_REGION_MODELS);
    Tally tally;
    int64_t skipped = 0;
    const bool agreed = agreeOnRandomRegionModels(
        models, environment("REGION_SEED", 1),
        [](std::mt19937& random, int maxClocks, int maxConstant) {
            return randomNetwork(random, randomFeatures(random, maxClocks, maxConstant, true));
        },
        [](std::mt19937& random, const Network& n, const std::set<State>& discrete) {
            std::vector<Query> queries = randomQueries(random, n, discrete, QUERIES_PER_MODEL - 3, true);
            addDeadlockQueries(random, n, discrete, queries);
            return queries;
        },
        tally, skipped);
    if (!agreed) {
        return;
    }
    EXPECT_LT(tally.gaveUp * 10, tally.checks);
    EXPECT_TRUE(fewSkipped(skipped, models)) << skipped << " of " << models << " models skipped";
}

// Channel and process priorities on the region graph: a pre-empted
// transition is enabled only where no transition that pre-empts it is,
// which turns its closed guards into strict ones, so integer time does not
// decide them.  An urgent synchronisation stops time wherever its edges are
// enabled, also where a transition of higher priority pre-empts it (as in
// PreemptedUrgentSynchronisationStopsTime above).
TEST(RegionOracle, AgreesWithTheEngineOnPriorities)
{
    Tally tally;
    int64_t skipped = 0;
    const bool agreed = agreeOnRandomRegionModels(
        environment("PRIORITY_MODELS", DEFAULT_PRIORITY_MODELS), environment("PRIORITY_SEED", 1),
        [](std::mt19937& random, int maxClocks, int maxConstant) {
            Features features =
                randomFeatures(random, maxClocks, maxConstant, std::bernoulli_distribution(0.5)(random));
            Network n = randomNetwork(random, features);
            n.priorities = randomPriorities(random, n);
            return n;
        },
        // The engine refuses the deadlock atom under priorities.
        [](std::mt19937& random, const Network& n, const std::set<State>& discrete) {
            return randomQueries(random, n, discrete, QUERIES_PER_MODEL, true);
        },
        tally, skipped);
    if (!agreed) {
        return;
    }
    EXPECT_LT(tally.gaveUp * 10, tally.checks);
}

// Formula trees of any shape: conjunctions, disjunctions, implications,
// negations, ternaries and quantifiers nested up to four deep over
// locations, integers, clock constraints (strict or not, differences, !=,
// either way round) and the deadlock atom, under E<> and A[].  The order
// of the atoms and the nesting must not change what the engine finds:
// the deadlock atom, for one, is judged at each valuation whatever
// conjunct cut the zone before it.  A quarter of the networks have
// priorities, and then no deadlock atom.  FORMULA_MODELS, FORMULA_SEED;
// the option sets, clocks and constants of the REGION_ variables;
// FORMULA_VERBOSE=1 prints each query.
TEST(RegionOracle, AgreesWithTheEngineOnFormulaTrees)
{
    const int models = environment("FORMULA_MODELS", DEFAULT_FORMULA_MODELS);
    Tally tally;
    int64_t skipped = 0;
    const bool agreed = agreeOnRandomRegionModels(
        models, environment("FORMULA_SEED", 1),
        [](std::mt19937& random, int maxClocks, int maxConstant) {
            const bool priorities = chance(random, 0.25);
            Network n = randomNetwork(random, randomFeatures(random, maxClocks, maxConstant, true));
            if (priorities) n.priorities = randomPriorities(random, n);
            return n;
        },
        [](std::mt19937& random, const Network& n, const std::set<State>& discrete) {
            FormulaFeatures features;
            features.deadlock = n.priorities.channels.empty() && n.priorities.processes.empty();
            features.maxConstant = environment("REGION_CONSTANT", 4);
            const std::vector<State> states(discrete.begin(), discrete.end());
            std::vector<Query> queries;
            for (int k = 0; k < QUERIES_PER_MODEL; ++k) {
                const Formula f = randomFormula(random, n, states, features);
                Query q;
                q.always = chance(random, 0.5);
                q.predicate = expand(f);
                q.spelling = chance(random, 0.5) ? formulaText(f) : formulaTextWithFewestParentheses(f);
                if (environment("FORMULA_VERBOSE", 0) != 0) std::printf("%s\n", q.text().c_str());
                queries.push_back(q);
            }
            return queries;
        },
        tally, skipped);
    if (!agreed) {
        return;
    }
    EXPECT_LT(tally.gaveUp * 10, tally.checks);
    EXPECT_TRUE(fewSkipped(skipped, models)) << skipped << " of " << models << " models skipped";
}

} // namespace
