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
#include "metamorphic_check.h"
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

// Queries near the border of what the base reaches, spelt in the rich
// model's names.
std::vector<QueryPair> randomQueries(std::mt19937& random, const Rewritten& r, bool closed)
{
    return randomQueries(random, r.base, closed, QUERIES_PER_MODEL, "A[] !deadlock",
                         [&](const Predicate& p) { return richPredicateText(p, r, random); });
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
        std::vector<Options> sets = checkedOptionSets(random, all, extraSets);
        if (everySet) sets = all;
        std::vector<std::string> baseQueries, richQueries;
        spellings(queries, baseQueries, richQueries);
        bool failed = false;
        for (size_t k = 0; k < sets.size() && !failed; ++k) {
            const Options& o = sets[k];
            const std::vector<Outcome> b = outcomes(*baseModel, o, baseQueries, STATE_BUDGET);
            const std::vector<Outcome> x = outcomes(*richModel, o, richQueries, STATE_BUDGET);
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
                              << "\nrich query: " << queries[i].other << "\noptions: " << o.text()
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
