// The compiler's richer language against the small core: each random
// network is checked as the core text (modelText) and as a rewrite of it
// into selects, functions, structs, arrays, templates with parameters,
// channel arrays and quantifiers (rich_rewrite.h) that means the same.
// Both must give the same verdicts to the same queries (E<>, A[], A[] not
// deadlock, E[], A<>, -->) under the same options; where the rewrite keeps
// the state vector and the search (Rewritten::sameSearch) and the options
// fix the search order, they must also store and explore as many states
// and give traces as long; shortest traces must be as long under any order.
//
// METAMORPHIC_MODELS=n checks n random models instead of the default
// number, METAMORPHIC_SEED=s starts at seed s, METAMORPHIC_OPTION_SETS=k
// checks each under k random option sets besides the defaults, and
// METAMORPHIC_EVERY_SET=1 under every option set, reporting every
// difference.  A failure prints the seed, both model texts, the queries
// and the options.
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_run.h"
#include "integer_time_oracle.h"
#include "model/system.h"
#include "random_network.h"
#include "rich_rewrite.h"
#include "verifier/job.h"
#include "verifier/server_options.h"

namespace {

using namespace oracle;

#ifdef VESKAR_CHECKS
const int DEFAULT_MODELS = 4;
#else
const int DEFAULT_MODELS = 40;
#endif
const int DEFAULT_OPTION_SETS = 3;
const int64_t STATE_BUDGET = 4000;
const int QUERIES_PER_MODEL = 6;

struct QueryPair {
    std::string base, rich;
};

// What one check gave.
struct Outcome {
    std::string error;  // "" when the check ran
    Claim claim = NO_VERDICT;
    int64_t stored = -1, explored = -1;
    bool traced = false;
    size_t steps = 0;
};

std::string outcomeText(const Outcome& o)
{
    if (!o.error.empty()) return o.error;
    static const char* const claims[] = {"found", "maybe found", "maybe none", "none", "no verdict"};
    std::ostringstream s;
    s << claims[o.claim] << ", stored " << o.stored << ", explored " << o.explored;
    if (o.traced) s << ", trace of " << o.steps << " steps";
    return s.str();
}

bool reachability(const std::string& query)
{
    return query.compare(0, 3, "E<>") == 0 || query.compare(0, 3, "A[]") == 0;
}

std::vector<Outcome> outcomes(NARV::TimedAutomataSystem& model, const Options& options,
                              const std::vector<std::string>& queries)
{
    std::vector<Outcome> all;
    EngineRun run(model, options, STATE_BUDGET);
    for (const std::string& q : queries) {
        Outcome o;
        // A liveness search counts no states, so no budget stops it
        // where no extrapolation bounds the zone graph.
        if (options.extrapolation == EXTRAPOLATION_NONE && !reachability(q)) {
            all.push_back(o);
            continue;
        }
        o.error = run.check(q);
        // Rejections and errors are compared by whether they happen;
        // their texts name the query.
        if (!o.error.empty()) {
            o.error = o.error.substr(0, o.error.find(':'));
        } else if (!run.spent()) {
            o.claim = claimOf(run.job().status, true);
            o.stored = run.stored();
            o.explored = run.explored();
            o.traced = bool(run.job().trace);
            o.steps = stepsOf(run.job().trace.get()).size();
        }
        all.push_back(o);
    }
    return all;
}

// Queries near the border of what the base reaches: parts of reachable or
// random discrete states, with clock constraints now and then.
std::vector<QueryPair> randomQueries(std::mt19937& random, const Rewritten& r, bool closed)
{
    const Network& n = r.base;
    std::vector<State> states;
    if (closed) {
        const Reachable reach = explore(n);
        states.assign(reach.discrete.begin(), reach.discrete.end());
    }
    auto randomState = [&]() {
        if (!states.empty() && chance(random, 0.6)) return states[random() % states.size()];
        State d;
        for (const oracle::Process& p : n.processes) d.push_back(int(random() % p.locations.size()));
        for (int top : n.intTops) d.push_back(int(random() % size_t(top + 1)));
        return d;
    };
    auto predicate = [&]() {
        const State d = randomState();
        Predicate p;
        switch (uniform(random, 0, 3)) {
        case 0: p = component(random, n, d, 0.7); break;
        case 1: p = combine(Predicate::AND, {component(random, n, d, 0.7), component(random, n, d, 0.7)}); break;
        case 2:
            p = combine(Predicate::OR, {component(random, n, d, 0.7), negation(component(random, n, d, 0.7))});
            break;
        default: {
            std::vector<Predicate> all;
            for (size_t i = 0; i < n.processes.size(); ++i) all.push_back(at(int(i), d[i]));
            for (size_t v = 0; v < n.intTops.size(); ++v)
                all.push_back(intIs(int(v), IntOp::EQ, d[n.processes.size() + v]));
            p = combine(Predicate::AND, all);
        }
        }
        if (chance(random, 0.3)) {
            ClockConstraint k;
            k.x = uniform(random, 1, n.clocks);
            k.op = ClockOp(uniform(random, 0, 4));
            k.c = uniform(random, 0, 5);
            p = combine(Predicate::AND, {p, clockIs(k.x, 0, k.op, k.c)});
        }
        return p;
    };
    std::vector<QueryPair> queries;
    queries.push_back({"A[] not deadlock", "A[] !deadlock"});
    while (queries.size() < size_t(QUERIES_PER_MODEL)) {
        const Predicate p = predicate();
        const int kind = uniform(random, 0, 9);
        const char* const prefix[] = {"E<> ", "A[] ", "E[] ", "A<> "};
        if (kind < 8) {
            const int k = kind < 4 ? 0 : kind < 7 ? 1 : uniform(random, 2, 3);
            queries.push_back({prefix[k] + predicateText(p), prefix[k] + richPredicateText(p, r, random)});
        } else {
            const Predicate q = predicate();
            queries.push_back({predicateText(p) + " --> " + predicateText(q),
                               richPredicateText(p, r, random) + " --> " + richPredicateText(q, r, random)});
        }
    }
    return queries;
}

// The order of the search follows from the model and the options alone
// (random depth first, and cost depth first among successors of the same
// cost, draw from a generator seeded from the query's text; closest first
// weighs how the query is written).
bool orderFixed(const Options& o)
{
    return o.order != ORDER_RANDOM_DEPTH_FIRST && o.order != ORDER_COST_DEPTH_FIRST && o.order != ORDER_CLOSEST;
}

// The first difference of the rich model's outcomes from the base's, or "".
std::string compare(const Outcome& b, const Outcome& r, const Options& o, bool sameShape, bool inexact,
                    bool reachability)
{
    if (b.error != r.error) return "errors differ";
    if (!b.error.empty()) return "";
    // Bit-state hashing keeps the states by their layout, which the
    // rewrites change: it may miss different states.
    const bool hashed = o.representation == REPRESENTATION_BIT_STATE;
    if (b.claim == NO_VERDICT || r.claim == NO_VERDICT) {
        return sameShape && !hashed && orderFixed(o) && b.claim != r.claim ? "one search gave up" : "";
    }
    // An uncertain verdict ("maybe", whichever way it leans) is what an
    // approximation gives: bit-state hashing that missed states, or a
    // convex hull or an extrapolation over other discrete states, other
    // clock bounds or in another order than the base's (lower and upper
    // bounds may show a deadlock that is none where the search meets it).
    auto uncertain = [](Claim c) { return c == NONE_APPROXIMATE || c == FOUND_APPROXIMATE; };
    const bool missed = (hashed || !sameShape || !orderFixed(o)) && (uncertain(b.claim) || uncertain(r.claim));
    if (b.claim != r.claim && !missed) return "verdicts differ";
    if (b.claim != r.claim) return "";
    const bool counted = sameShape && orderFixed(o) && !hashed;
    if (counted && (b.stored != r.stored || b.explored != r.explored)) return "counts differ";
    if (b.traced != r.traced) return "one gave a trace";
    // Shortest traces are shortest only where the search keeps every
    // state exactly; a lasso is as short as the search finds it.
    const bool exact = o.representation == REPRESENTATION_DBM || o.representation == REPRESENTATION_COMPACT;
    // A check that reuses a stored state space finds its goal where the
    // store's order, which follows the layout, puts it first.
    const bool followsOrder = counted && !o.reuse;
    if (b.traced && b.steps != r.steps &&
        (followsOrder || (o.criterion == CRITERION_SHORTEST && exact && !inexact && reachability)))
        return "trace lengths differ";
    return "";
}

TEST(Metamorphic, RichRewritesKeepVerdictsCountsAndTraces)
{
    const int models = environment("METAMORPHIC_MODELS", DEFAULT_MODELS);
    const int first = environment("METAMORPHIC_SEED", 1);
    const int extraSets = environment("METAMORPHIC_OPTION_SETS", DEFAULT_OPTION_SETS);
    const bool everySet = environment("METAMORPHIC_EVERY_SET", 0) != 0;
    std::map<std::string, int> featureCount;
    int sameShape = 0, checks = 0, counted = 0, failures = 0;
    for (int m = 0; m < models; ++m) {
        const int seed = first + m;
        std::mt19937 random(unsigned(seed) * 2654435761u);
        Features f;
        f.diagonals = chance(random, 0.4);
        f.nonZeroResets = chance(random, 0.35);
        f.strictConstraints = chance(random, 0.3);
        // Channels of one kind make channel arrays of several channels.
        f.broadcast = chance(random, 0.4);
        f.urgentChannels = chance(random, 0.4);
        f.maxClocks = 3;
        f.maxConstant = 5;
        const Network original = randomNetwork(random, f);
        const Rewritten r = rewrite(original, random);
        const std::string baseText = modelText(r.base);
        const std::vector<QueryPair> queries = randomQueries(random, r, !f.strictConstraints);
        for (const std::string& feature : r.features) ++featureCount[feature];
        sameShape += r.sameShape && r.sameSearch ? 1 : 0;
        std::string report;
        std::unique_ptr<NARV::TimedAutomataSystem> baseModel, richModel;
        std::string error = parseModel(baseText, baseModel);
        ASSERT_EQ(error, "") << "seed " << seed << ": the base is " << error << baseText;
        error = parseModel(r.text, richModel);
        ASSERT_EQ(error, "") << "seed " << seed << ": the rich model is " << error << r.text;

        const bool diagonals = hasDiagonals(r.base);
        const bool inexact = diagonals && hasNonZeroResets(r.base);
        std::vector<Options> all = optionSets(
            diagonals, [&](const Options& o) { return o.representation == REPRESENTATION_BIT_STATE && inexact; });
        // A table so small that states collide misses different states
        // where the state vectors are laid out differently.
        all.erase(std::remove_if(all.begin(), all.end(), [](const Options& o) { return o.hashSize < 16; }),
                  all.end());
        std::vector<Options> sets = {Options()};
        Options dfs;
        dfs.order = ORDER_DEPTH_FIRST;
        dfs.traceKind = TRACE_SOME;
        sets.push_back(dfs);
        for (int k = 0; k < extraSets; ++k) sets.push_back(all[random() % all.size()]);
        if (everySet) sets = all;

        std::vector<std::string> baseQueries, richQueries;
        for (const QueryPair& q : queries) {
            baseQueries.push_back(q.base);
            richQueries.push_back(q.rich);
        }
        bool failed = false;
        for (size_t k = 0; k < sets.size() && !failed; ++k) {
            const Options& o = sets[k];
            const std::vector<Outcome> b = outcomes(*baseModel, o, baseQueries);
            const std::vector<Outcome> x = outcomes(*richModel, o, richQueries);
            for (size_t i = 0; i < queries.size(); ++i) {
                ++checks;
                counted += r.sameShape && r.sameSearch && orderFixed(o) && o.representation != REPRESENTATION_BIT_STATE &&
                                   b[i].claim != NO_VERDICT
                               ? 1
                               : 0;
                const std::string difference = compare(b[i], x[i], o, r.sameShape && r.sameSearch, inexact,
                                                       reachability(queries[i].base));
                if (difference.empty()) continue;
                if (everySet) {
                    ADD_FAILURE() << "seed " << seed << ": " << difference << " on " << queries[i].base << " under "
                                  << o.text() << ": " << outcomeText(b[i]) << " / " << outcomeText(x[i]);
                    continue;
                }
                std::string features;
                for (const std::string& feature : r.features) features += " [" + feature + "]";
                failed = true;
                if (++failures > 3) {
                    ADD_FAILURE() << "seed " << seed << ": " << difference << " on " << queries[i].base << " under "
                                  << o.text();
                    break;
                }
                ADD_FAILURE() << "seed " << seed << ": " << difference << "\nbase:\n"
                              << baseText << "rich:\n"
                              << r.text << "features:" << features << "\nquery: " << queries[i].base
                              << "\nrich query: " << queries[i].rich << "\noptions: " << o.text()
                              << "\nbase: " << outcomeText(b[i]) << "\nrich: " << outcomeText(x[i]);
                break;
            }
        }
    }
    std::ostringstream tally;
    tally << models << " models (" << sameShape << " of the same shape and search), " << checks << " checks, " << counted
          << " with counts compared; features:";
    for (const auto& f : featureCount) tally << " " << f.first << " " << f.second << ",";
    std::printf("%s\n", tally.str().c_str());
}

} // namespace
