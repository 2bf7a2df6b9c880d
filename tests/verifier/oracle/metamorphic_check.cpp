/*
 * Checks lists of queries against a model and boils each check down to an Outcome that can be
 * compared with the outcome of a twin text. Random queries are drawn once as predicates over the
 * network and written in both spellings, then split into two parallel lists. Each list runs
 * through one EngineRun per option set. Query, spelling and outcome are matched by index alone, so
 * no step may drop or reorder an entry.
 */
#include "metamorphic_check.h"

#include <sstream>

#include "integer_time_oracle.h"
#include "model/system.h"

namespace oracle {

std::string outcomeText(const Outcome& o)
{
    if (!o.error.empty()) return o.error;
    static const char* const claims[] = {"found", "maybe found", "maybe none", "none", "no verdict"};
    std::ostringstream s;
    // The claim is the index, so the texts must stand in the order of the Claim values.
    s << claims[o.claim] << ", stored " << o.stored << ", explored " << o.explored;
    if (o.traced) s << ", trace of " << o.steps << " steps";
    return s.str();
}

bool reachability(const std::string& query)
{
    return query.compare(0, 3, "E<>") == 0 || query.compare(0, 3, "A[]") == 0;
}

std::vector<Outcome> outcomes(NARV::TimedAutomataSystem& model, const Options& options,
                              const std::vector<std::string>& queries, int64_t budget)
{
    std::vector<Outcome> all;
    // One run serves the whole list: under a reuse option a check may continue from states stored
    // by earlier ones, so the order of the queries can affect the outcomes.
    EngineRun run(model, options, budget);
    for (const std::string& q : queries) {
        Outcome o;
        if (options.extrapolation == EXTRAPOLATION_NONE && !reachability(q)) {
            // The default outcome holds the skipped query's place, keeping later outcomes at the
            // index of their queries.
            all.push_back(o);
            continue;
        }
        o = outcomeOf(run, q);
        all.push_back(o);
    }
    return all;
}

Outcome outcomeOf(EngineRun& run, const std::string& query)
{
    Outcome o;
    o.error = run.check(query);
    if (!o.error.empty()) {
        // Without a colon, find gives npos and substr keeps the whole message.
        o.error = o.error.substr(0, o.error.find(':'));
    } else if (!run.spent()) {
        // A spent budget skips this block, leaving NO_VERDICT and counts of -1, so two checks that
        // both gave up compare equal.
        o.claim = claimOf(run.job().status, true);
        o.stored = run.stored();
        o.explored = run.explored();
        o.traced = bool(run.job().trace);
        o.steps = stepsOf(run.job().trace.get()).size();
    }
    return o;
}

std::vector<QueryPair> randomQueries(std::mt19937& random, const Network& n, bool closed, int count,
                                     const std::string& otherNoDeadlock,
                                     const std::function<std::string(const Predicate&)>& spell)
{
    std::vector<State> states;
    if (closed) {
        const Reachable reach = explore(n);
        states.assign(reach.discrete.begin(), reach.discrete.end());
    }
    auto randomState = [&]() {
        if (!states.empty() && chance(random, 0.6)) return states[random() % states.size()];
        State d;
        // A state lists the location of each process first, then the integers: with two processes,
        // integer 1 is d[3].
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
            // Pins the complete discrete state, every location and every integer value.
            std::vector<Predicate> all;
            for (size_t i = 0; i < n.processes.size(); ++i) all.push_back(at(int(i), d[i]));
            for (size_t v = 0; v < n.intTops.size(); ++v)
                all.push_back(intIs(int(v), IntOp::EQ, d[n.processes.size() + v]));
            p = combine(Predicate::AND, all);
        }
        }
        if (chance(random, 0.3)) {
            ClockConstraint k;
            // Clocks count from 1; the 0 passed to clockIs as second clock means there is no
            // difference.
            k.x = uniform(random, 1, n.clocks);
            k.op = ClockOp(uniform(random, 0, 4));
            k.c = uniform(random, 0, 5);
            p = combine(Predicate::AND, {p, clockIs(k.x, 0, k.op, k.c)});
        }
        return p;
    };
    std::vector<QueryPair> queries;
    queries.push_back({"A[] not deadlock", otherNoDeadlock});
    while (queries.size() < size_t(count)) {
        const Predicate p = predicate();
        const int kind = uniform(random, 0, 9);
        const char* const prefix[] = {"E<> ", "A[] ", "E[] ", "A<> "};
        // Of ten kinds, 0 to 3 give E<>, 4 to 6 A[], 7 either E[] or A<>, and 8 and 9 a leads-to
        // query.
        if (kind < 8) {
            const int k = kind < 4 ? 0 : kind < 7 ? 1 : uniform(random, 2, 3);
            queries.push_back({prefix[k] + predicateText(p), prefix[k] + spell(p)});
        } else {
            const Predicate q = predicate();
            queries.push_back({predicateText(p) + " --> " + predicateText(q), spell(p) + " --> " + spell(q)});
        }
    }
    return queries;
}

std::vector<Options> checkedOptionSets(std::mt19937& random, const std::vector<Options>& all, int extra)
{
    std::vector<Options> sets = {Options()};
    Options dfs;
    dfs.order = ORDER_DEPTH_FIRST;
    dfs.traceKind = TRACE_SOME;
    sets.push_back(dfs);
    // Draws with replacement, so a set may repeat; `all` must not be empty when `extra` is
    // positive, as its size is the divisor.
    for (int k = 0; k < extra; ++k) sets.push_back(all[random() % all.size()]);
    return sets;
}

void spellings(const std::vector<QueryPair>& queries, std::vector<std::string>& base,
               std::vector<std::string>& other)
{
    // Appends without clearing, so the two lists line up only if they start equally long.
    for (const QueryPair& q : queries) {
        base.push_back(q.base);
        other.push_back(q.other);
    }
}

} // namespace oracle
