// What the metamorphic tests share: two texts of one network are checked
// with the same queries under the same options, and what each check gave
// is compared.  Here are the outcome of one check, the checks of a list of
// queries in one verifier, and the random queries, drawn over the network
// and spelt for each text.
#ifndef VESKAR_TESTS_VERIFIER_ORACLE_METAMORPHIC_CHECK_H
#define VESKAR_TESTS_VERIFIER_ORACLE_METAMORPHIC_CHECK_H

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine_run.h"
#include "random_network.h"

namespace NARV {
class TimedAutomataSystem;
}

namespace oracle {

// What one check gave.
struct Outcome {
    std::string error;  // "" when the check ran
    Claim claim = NO_VERDICT;
    int64_t stored = -1, explored = -1;
    bool traced = false;
    size_t steps = 0;

    bool operator==(const Outcome& o) const
    {
        return error == o.error && claim == o.claim && stored == o.stored && explored == o.explored &&
               traced == o.traced && steps == o.steps;
    }
    bool operator!=(const Outcome& o) const { return !(*this == o); }
};

std::string outcomeText(const Outcome& outcome);

// Whether the query is E<> or A[] (else a liveness property).
bool reachability(const std::string& query);

// Checks the queries in turn in one verifier under the options, each
// under the state budget.  Liveness queries are left out (no verdict)
// without extrapolation: a liveness search counts no states, so no budget
// stops it where the zone graph is infinite.  Rejections and errors keep
// only their kind (the text before ':'), since their texts name the query.
std::vector<Outcome> outcomes(NARV::TimedAutomataSystem& model, const Options& options,
                              const std::vector<std::string>& queries, int64_t budget);

// The outcome of one query checked by the run, as `outcomes` keeps it.
Outcome outcomeOf(EngineRun& run, const std::string& query);

// One query in the names of either text.
struct QueryPair {
    std::string base, other;
};

// `count` queries near the border of what the network reaches: parts of
// reachable (closed networks) or random discrete states, with clock
// constraints now and then, under E<>, A[], E[], A<> and -->.  The first
// is A[] not deadlock, spelt `otherNoDeadlock` in the other text; every
// other predicate is spelt there by `spell`, called right after the
// predicate is drawn (it may draw from the same generator).
std::vector<QueryPair> randomQueries(std::mt19937& random, const Network& network, bool closed, int count,
                                     const std::string& otherNoDeadlock,
                                     const std::function<std::string(const Predicate&)>& spell);

// The option sets a pair of texts is checked under: the defaults, depth
// first with a trace, and `extra` sets drawn from `all`.
std::vector<Options> checkedOptionSets(std::mt19937& random, const std::vector<Options>& all, int extra);

// The queries as spelt in the base text and in the other.
void spellings(const std::vector<QueryPair>& queries, std::vector<std::string>& base,
               std::vector<std::string>& other);

} // namespace oracle

#endif
