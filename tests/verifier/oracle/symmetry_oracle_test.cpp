// Symmetry reduction against the unreduced engine and the oracles: random
// networks of 2 to 4 elements of a scalarset, one or two instances of a
// template each, with arrays indexed by it (integers, Booleans, element
// ids, a matrix, clocks, channels), selects over it and perhaps a helper
// process (symmetric_network.h).  Each network is checked twice, as written over
// the scalarset (the engine reduces it) and over an integer range (it does
// not), with symmetric queries: E<> and A[] over locations, integers and
// closed clock constraints, decided by the integer-time oracle on the
// flattened network; the deadlock atom (A[] not deadlock among them) and
// p --> q, whose search for the states of p is reduced too, decided on its
// region graph; the supremum of the global integers.  Each check must give
// the oracle's verdict or maximum (or a verdict its precision allows), and
// a reduced search that explored everything must store no more states than
// the unreduced one under the same options (see compare for where this
// does not follow); under a trace option, which switches the reduction
// off, the two models must store exactly as many.  Traces are not replayed
// here: a trace is never made under the reduction.
//
// SYMMETRY_MODELS=n checks n random models instead of the default number,
// SYMMETRY_SEED=s starts at seed s, SYMMETRY_OPTION_SETS=k checks each
// under k random option sets besides the defaults, SYMMETRY_SIZE bounds
// the instances (2 to 4) and SYMMETRY_CONSTANT the constants;
// SYMMETRY_VERBOSE=1 prints every model.  A failure prints the seed, the
// model text over the scalarset, the query and the options.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_run.h"
#include "integer_time_oracle.h"
#include "liveness_oracle.h"
#include "model/system.h"
#include "pipeline/statistics.h"
#include "region_oracle.h"
#include "symmetric_network.h"
#include "verifier/job.h"

namespace {

using namespace oracle;

const int64_t STATE_BUDGET = 20000;
#ifdef VESKAR_CHECKS
const int DEFAULT_MODELS = 4;
#else
const int DEFAULT_MODELS = 5;
#endif
const int OPTION_SETS_PER_MODEL = 4;
const int QUERIES_PER_MODEL = 6;
// Integer and region states beyond which a model, or its deadlock and
// leads-to queries, are skipped.
const size_t INTEGER_LIMIT = 60000;
const size_t REGION_LIMIT = 20000;

enum Kind { REACHABLE, ALWAYS, LEADS_TO, SUPREMUM };

struct Query {
    Kind kind = REACHABLE;
    SymPredicate p;
    SymPredicate q;  // LEADS_TO
    bool found = false;  // the oracle's: p reached, not p reached, a run from p avoiding q
    // SUPREMUM: the expressions (global integers) and the largest values
    // the oracle reaches.
    std::vector<std::string> expressions;
    std::vector<int> maxima;
    std::string text(const SymmetricNetwork& n) const
    {
        switch (kind) {
        case REACHABLE: return "E<> " + symPredicateText(n, p);
        case ALWAYS: return "A[] " + symPredicateText(n, p);
        case LEADS_TO: return symPredicateText(n, p) + " --> " + symPredicateText(n, q);
        case SUPREMUM: {
            std::string text = "sup: ";
            for (size_t k = 0; k < expressions.size(); ++k) text += (k == 0 ? "" : ", ") + expressions[k];
            return text;
        }
        }
        return "";
    }
    bool deadlock() const { return symDeadlock(p); }
};

const char* claimText(Claim c)
{
    static const char* const texts[] = {"found", "maybe found", "maybe not found", "not found", "no verdict"};
    return texts[c];
}

bool queryDifferences(const SymPredicate& p)
{
    if (p.kind == SymPredicate::CLOCK) return p.constraint.difference;
    for (const SymPredicate& q : p.operands)
        if (queryDifferences(q)) return true;
    return false;
}

bool anyDifferences(const std::vector<Query>& queries)
{
    for (const Query& q : queries)
        if (queryDifferences(q.p) || queryDifferences(q.q)) return true;
    return false;
}

bool anyDeadlock(const std::vector<Query>& queries)
{
    for (const Query& q : queries)
        if (q.deadlock()) return true;
    return false;
}

bool anyOfKind(const std::vector<Query>& queries, Kind kind)
{
    for (const Query& q : queries)
        if (q.kind == kind) return true;
    return false;
}

// The option sets all the queries can run under: the local extrapolations
// and the fastest trace refuse clock differences, bit-state hashing an
// inexact extrapolation (lower and upper bounds are one for the deadlock
// atom, leads-to and a supremum); a leads-to check needs an extrapolation
// (its liveness search reports no progress and would not end) and no
// fastest trace.
std::vector<Options> allOptionSets(const Network& flat, const std::vector<Query>& queries)
{
    const bool diagonals = hasDiagonals(flat) || anyDifferences(queries);
    const bool inexact = diagonals && hasNonZeroResets(flat);
    const bool deadlock = anyDeadlock(queries);
    const bool leadsTo = anyOfKind(queries, LEADS_TO);
    const bool supremum = anyOfKind(queries, SUPREMUM);
    return optionSets(diagonals, [&](const Options& o) {
        if (leadsTo && (o.criterion == CRITERION_FASTEST || o.extrapolation == EXTRAPOLATION_NONE)) return true;
        return o.representation == REPRESENTATION_BIT_STATE &&
               (inexact || ((deadlock || leadsTo || supremum) && o.extrapolation == EXTRAPOLATION_LOWER_UPPER));
    });
}

// As the other oracle tests weigh them: the deadlock atom and liveness
// need the zones as they are, so lower and upper bounds over-approximate.
Precision precision(const Network& flat, const Query& q, const Options& o)
{
    const bool diagonals = hasDiagonals(flat) || queryDifferences(q.p) || queryDifferences(q.q);
    if (o.representation == REPRESENTATION_CONVEX_HULL || (diagonals && hasNonZeroResets(flat))) return OVER;
    if ((q.deadlock() || q.kind == LEADS_TO) && o.extrapolation == EXTRAPOLATION_LOWER_UPPER) return OVER;
    if (o.representation == REPRESENTATION_BIT_STATE) return UNDER;
    return EXACT;
}

struct Run {
    std::vector<Claim> claims;
    std::vector<int64_t> stored;  // -1: not reported
    std::vector<std::string> messages;
    std::string error;
};

Run runQueries(NARV::TimedAutomataSystem& model, const SymmetricNetwork& n, const Options& options,
               const std::vector<Query>& queries)
{
    Run r;
    // Random depth-first search draws from rand(): both forms draw the
    // same numbers.
    std::srand(1);
    EngineRun run(model, options, STATE_BUDGET);
    for (const Query& q : queries) {
        r.error = run.check(q.text(n));
        if (!r.error.empty()) return r;
        if (run.spent()) {
            r.claims.push_back(NO_VERDICT);
            r.stored.push_back(-1);
            r.messages.push_back("");
            continue;
        }
        r.messages.push_back(run.checker().getMessage());
        r.claims.push_back(claimOf(run.job().status, q.kind == REACHABLE));
        const StatisticInfo* size = run.job().statistics->find("Size");
        r.stored.push_back(size == nullptr ? -1 : size->provider->getStatistic(size->id));
    }
    return r;
}

std::unique_ptr<NARV::TimedAutomataSystem> load(const std::string& text, std::string& error)
{
    std::unique_ptr<NARV::TimedAutomataSystem> model;
    error = parseModel(text, model);
    return model;
}

struct Tally {
    int64_t models = 0;
    int64_t skipped = 0;  // too many integer states
    int64_t queries = 0;
    int64_t found = 0;
    int64_t deadlock = 0;
    int64_t leadsTo = 0;
    int64_t checks = 0;
    int64_t gaveUp = 0;
    int64_t compared = 0;        // exhaustive searches whose stored states were compared
    int64_t reduced = 0;         // of them, where the reduction stored fewer
    int64_t storedReduced = 0;   // their states, with the reduction
    int64_t storedPlain = 0;     // and without
};

// The engine's answers to a supremum query with the reduction and
// without, against the oracle's maxima: "" when they agree.
std::string compareSupremum(const Query& q, const std::string& reduced, const std::string& plain)
{
    const std::string both = "with the scalarset:\n" + reduced + "with integers:\n" + plain;
    if (reduced != plain) return "the answers differ\n" + both;
    std::istringstream lines(reduced);
    std::string line;
    if (!std::getline(lines, line) || line != "sup:") return "no sup: header\n" + both;
    for (size_t k = 0; k < q.expressions.size(); ++k) {
        const std::string expected = " <= " + std::to_string(q.maxima[k]);
        if (!std::getline(lines, line) || line.size() < expected.size() ||
            line.compare(line.size() - expected.size(), expected.size(), expected) != 0)
            return "line " + std::to_string(k + 1) + ", the oracle's maximum " + std::to_string(q.maxima[k]) +
                   "\n" + both;
    }
    return "";
}

// Whether every state the reduction stores is a permutation of one the
// unreduced search stores: the start must single out no element (an
// element-id variable starts at the first), and the canonical form must
// not depend on the zone, as it does once elements own clocks (two zones
// of one discrete state, one covering the other, may then be permuted
// differently and no longer cover).
bool storesComparable(const SymmetricNetwork& n)
{
    for (const IntDecl& d : n.ints)
        if (d.kind == IntKind::ID || d.kind == IntKind::ID_ARRAY) return false;
    for (ClockKind k : n.clocks)
        if (k != ClockKind::GLOBAL) return false;
    return true;
}

// The two model texts under the option sets against the oracle's answers;
// "" when all is well, else a report.
std::string compare(const SymmetricNetwork& n, const Network& flat, const std::vector<Query>& queries,
                    const std::vector<Options>& optionSets, Tally& tally)
{
    std::string error;
    const auto reduced = load(symmetricModelText(n, true), error);
    if (!error.empty()) return "scalarset form " + error;
    const auto plain = load(symmetricModelText(n, false), error);
    if (!error.empty()) return "integer form " + error;
    for (const Options& o : optionSets) {
        const Run a = runQueries(*reduced, n, o, queries);
        if (!a.error.empty()) return "scalarset form: " + a.error + "\noptions: " + o.text();
        const Run b = runQueries(*plain, n, o, queries);
        if (!b.error.empty()) return "integer form: " + b.error + "\noptions: " + o.text();
        for (size_t i = 0; i < queries.size(); ++i) {
            const Query& q = queries[i];
            const Precision p = precision(flat, q, o);
            if (q.kind == SUPREMUM) {
                const std::string report = compareSupremum(q, a.messages[i], b.messages[i]);
                ++tally.checks;
                // Lower and upper bounds asked for are an approximation for
                // a supremum.
                if (p != EXACT || o.extrapolation == EXTRAPOLATION_LOWER_UPPER || a.claims[i] == NO_VERDICT ||
                    b.claims[i] == NO_VERDICT || report.empty())
                    continue;
                return "query: " + q.text(n) + "\noptions: " + o.text() + "\n" + report;
            }
            const std::string head = "query: " + q.text(n) + "\noracle: " +
                                     claimText(q.found ? FOUND_EXACT : NONE_EXACT) + "\noptions: " + o.text();
            for (const Run* run : {&a, &b}) {
                ++tally.checks;
                if (run->claims[i] == NO_VERDICT) {
                    ++tally.gaveUp;
                    continue;
                }
                if (!allowed(run->claims[i], q.found, p))
                    return head + "\n" + (run == &a ? "scalarset" : "integer") + " form: " + claimText(run->claims[i]);
            }
            // The stores compared where both searches went through the
            // whole state space, exactly.
            if (p != EXACT || o.representation > REPRESENTATION_COMPACT || q.kind == LEADS_TO) continue;
            if (a.claims[i] != NONE_EXACT || b.claims[i] != NONE_EXACT || a.stored[i] < 0 || b.stored[i] < 0) continue;
            const std::string sizes = "\nstored with the scalarset " + std::to_string(a.stored[i]) +
                                      ", with integers " + std::to_string(b.stored[i]);
            if (o.traceKind != TRACE_NONE) {
                if (a.stored[i] != b.stored[i]) return head + "\nwithout the reduction" + sizes;
                continue;
            }
            // A random order takes other turns once the reduction has
            // drawn differently, and the closest-first order weighs states
            // before they are put into canonical form, which may lead it
            // to store more where the space reduction drops states that
            // enter no loop.  The canonical form is not unique (a matrix
            // is compared by position, clocks by the zone), so where the
            // unreduced search reaches only some permutations of a state
            // or covers zones that the reduction permutes apart, the
            // reduction may store more (16 against 13 for two elements
            // with a clock each).
            if (o.order == ORDER_RANDOM_DEPTH_FIRST || o.order == ORDER_CLOSEST) continue;
            ++tally.compared;
            tally.reduced += a.stored[i] < b.stored[i] ? 1 : 0;
            tally.storedReduced += a.stored[i];
            tally.storedPlain += b.stored[i];
            if (a.stored[i] > b.stored[i] && storesComparable(n)) return head + "\nthe reduction stored more" + sizes;
        }
    }
    return "";
}

std::vector<ClockConstraint> clockConstraints(const Predicate& p)
{
    std::vector<ClockConstraint> all;
    std::function<void(const Predicate&)> visit = [&](const Predicate& q) {
        if (q.kind == Predicate::CLOCK) all.push_back(q.constraint);
        for (const Predicate& r : q.operands) visit(r);
    };
    visit(p);
    return all;
}

// A discrete state near the reachable ones: a reachable one, or one with
// random locations and values.
std::vector<int> nearState(std::mt19937& random, const Network& flat, const std::vector<State>& discrete)
{
    if (chance(random, 0.45)) return discrete[size_t(uniform(random, 0, int(discrete.size()) - 1))];
    std::vector<int> d;
    for (const oracle::Process& p : flat.processes) d.push_back(uniform(random, 0, int(p.locations.size()) - 1));
    for (int top : flat.intTops) d.push_back(uniform(random, 0, top));
    return d;
}

// Checks one random model; "" when all is well, "skip" when it is too
// large for the oracles, else a report.
std::string checkModel(int seed, int maxSize, int maxConstant, int optionSets, Tally& tally, std::string& shown)
{
    std::mt19937 random(static_cast<uint32_t>(seed));
    SymmetricFeatures features;
    features.maxSize = maxSize;
    features.maxConstant = maxConstant;
    features.clockDifferences = chance(random, 0.4);
    const SymmetricNetwork n = randomSymmetricNetwork(random, features);
    const Network flat = flatten(n);
    shown = symmetricModelText(n, true);
    const Reachable r = explore(flat, 5, INTEGER_LIMIT);
    if (!r.complete) return "skip";
    if (environment("SYMMETRY_VERBOSE", 0) != 0)
        std::printf("seed %d: %zu integer states, %zu discrete\n%s", seed, r.states.size(), r.discrete.size(),
                    shown.c_str());
    const std::vector<State> discrete(r.discrete.begin(), r.discrete.end());
    std::vector<Query> queries;
    // One query that holds, whose check searches the whole state space.
    Query all;
    all.kind = ALWAYS;
    all.p.kind = SymPredicate::COUNT_AT;
    all.p.guard.op = IntOp::LE;
    all.p.guard.c = n.size;
    queries.push_back(all);
    for (int k = 0; k < QUERIES_PER_MODEL; ++k) {
        Query q;
        q.kind = chance(random, 0.4) ? ALWAYS : REACHABLE;
        q.p = randomSymPredicate(random, n, nearState(random, flat, discrete), 0.3);
        if (q.kind == ALWAYS) q.p = symCombine(SymPredicate::NOT, {q.p});
        const Predicate goal = flattenPredicate(n, q.p);
        q.found = reachable(r, flat, q.kind == ALWAYS ? negation(goal) : goal);
        queries.push_back(q);
    }
    // The deadlock atom and leads-to on the region graph, when it is
    // small enough.
    {
        Query d;
        d.kind = chance(random, 0.5) ? ALWAYS : REACHABLE;
        SymPredicate dead;
        dead.kind = SymPredicate::DEADLOCK;
        d.p = d.kind == ALWAYS ? symCombine(SymPredicate::NOT, {dead})
                               : symCombine(SymPredicate::AND, {dead, randomSymPredicate(random, n,
                                                                       nearState(random, flat, discrete), 0)});
        Query l;
        l.kind = LEADS_TO;
        l.p = randomSymPredicate(random, n, nearState(random, flat, discrete), 0);
        l.q = randomSymPredicate(random, n, nearState(random, flat, discrete), 0);
        const Predicate goal = flattenPredicate(n, d.p);
        const RegionGraph graph(flat, clockConstraints(goal));
        const RegionStates regions = exploreRegions(graph, REGION_LIMIT);
        if (regions.complete) {
            d.found = anyHolds(graph, regions, d.kind == ALWAYS ? negation(goal) : goal);
            queries.push_back(d);
            ++tally.deadlock;
            const LivenessOracle live(flat, {}, REGION_LIMIT);
            if (live.complete()) {
                l.found = !live.leadsTo(flattenPredicate(n, l.p), flattenPredicate(n, l.q));
                queries.push_back(l);
                ++tally.leadsTo;
            }
        }
    }
    // The largest values of the global integers (the range analysis of a
    // supremum refuses quantifiers and sums, so no array is summed).
    {
        Query sup;
        sup.kind = SUPREMUM;
        const size_t processes = flat.processes.size();
        int cell = 0;
        for (size_t k = 0; k < n.ints.size(); ++k) {
            const IntKind kind = n.ints[k].kind;
            const int cells = kind == IntKind::GLOBAL || kind == IntKind::ID ? 1
                              : kind == IntKind::MATRIX                     ? n.size * n.size
                              : kind == IntKind::WIDE || kind == IntKind::TALL ? 2 * n.size
                              : kind == IntKind::LOCAL                         ? n.size * n.copies
                                                                               : n.size;
            if (kind == IntKind::GLOBAL) {
                int most = 0;
                for (const State& state : r.states) {
                    int value = 0;
                    for (int c = 0; c < cells; ++c) value += state[processes + size_t(cell + c)];
                    most = std::max(most, value);
                }
                sup.expressions.push_back("g" + std::to_string(k));
                sup.maxima.push_back(most);
            }
            cell += cells;
        }
        if (!sup.expressions.empty()) queries.push_back(sup);
    }
    for (const Query& q : queries) {
        ++tally.queries;
        tally.found += q.found ? 1 : 0;
    }
    std::vector<Options> sets = allOptionSets(flat, queries);
    std::shuffle(sets.begin(), sets.end(), random);
    // Most sets without a trace, where the reduction is on.
    std::stable_partition(sets.begin(), sets.end(), [&](const Options& o) {
        return o.traceKind == TRACE_NONE || chance(random, 0.2);
    });
    sets.resize(std::min(sets.size(), size_t(optionSets)));
    sets.insert(sets.begin(), Options());
    ++tally.models;
    return compare(n, flat, queries, sets, tally);
}

TEST(SymmetryOracle, ReducedSearchesAgreeWithTheUnreducedOnesAndTheOracles)
{
    const int models = environment("SYMMETRY_MODELS", DEFAULT_MODELS);
    const int firstSeed = environment("SYMMETRY_SEED", 1);
    const int optionSets = environment("SYMMETRY_OPTION_SETS", OPTION_SETS_PER_MODEL);
    const int maxSize = std::max(2, std::min(4, environment("SYMMETRY_SIZE", 4)));
    const int maxConstant = environment("SYMMETRY_CONSTANT", 3);
    Tally tally;
    for (int seed = firstSeed; seed < firstSeed + models; ++seed) {
        std::string shown;
        const std::string report = checkModel(seed, maxSize, maxConstant, optionSets, tally, shown);
        if (report == "skip") {
            ++tally.skipped;
            continue;
        }
        if (!report.empty()) {
            ADD_FAILURE() << "seed " << seed << "\n" << shown << report;
            return;
        }
    }
    std::printf("%lld models (%lld skipped as too large), %lld queries (%lld found by the oracles, %lld on "
                "deadlocks, %lld leads-to), %lld checks (%lld given up); %lld exhaustive searches compared, %lld "
                "reduced, %lld states stored with the reduction, %lld without\n",
                (long long)tally.models, (long long)tally.skipped, (long long)tally.queries, (long long)tally.found,
                (long long)tally.deadlock, (long long)tally.leadsTo, (long long)tally.checks,
                (long long)tally.gaveUp, (long long)tally.compared, (long long)tally.reduced,
                (long long)tally.storedReduced, (long long)tally.storedPlain);
    // The reduction must show on a run of some size (one small network may
    // offer nothing to reduce, or be permuted apart, see compare).
    if (tally.storedPlain >= 1000) {
        EXPECT_LT(tally.storedReduced, tally.storedPlain);
    }
}

} // namespace
