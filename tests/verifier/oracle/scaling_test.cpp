// Time is dense, so multiplying every clock constant of a network and of
// its queries by the same k > 0 (guards, invariants, clock differences,
// the values clocks are set to, the clock constraints of queries) gives a
// network whose zone graph is the original's with every bound times k.
// Each random network is checked as drawn and scaled by several k, from
// small ones up to the largest the engine accepts for the network's
// largest constant, with the same queries (E<>, A[], A[] not deadlock,
// E[], A<>, --> and a supremum of every clock and integer) under the same
// options; every scaled check must give the same verdict, every integer
// supremum the same value and every clock supremum k times the value;
// where the options fix the search order, as many stored and explored
// states and traces as long.  Bit-state hashing keeps states by their
// bits, which the factor changes, and is left out of the comparison.
//
// Two kinds of k differ in what they may change.  A k that keeps every
// bound a zone can reach within the range of bounds must change nothing:
// an extrapolated zone's bounds are sums of a few constants per clock; a
// search whose bounds grow with its depth (without extrapolation, for the
// clock of a supremum, which no extrapolation bounds, or for the time of a
// fastest trace) is compared only where the state budget cannot carry its
// bounds out of the range.  Beyond
// the range (up to the largest constant times k at the limit of clock
// constants) sums of bounds saturate and zones widen: there every check
// must still run without an error, and an exact check must not find less
// than the original (a widened zone holds more).
//
// SCALING_MODELS=n checks n random models, SCALING_SEED=s starts at seed
// s, SCALING_OPTION_SETS=k checks each under k random option sets besides
// the defaults and depth first with a trace.  A failure prints the seed,
// the factor, both model texts, both queries, the options and both
// outcomes.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_run.h"
#include "integer_time_oracle.h"
#include "metamorphic_check.h"
#include "model/system.h"
#include "random_network.h"
#include "verifier/job.h"
#include "verifier/model_checker.h"
#include "verifier/server_options.h"

namespace {

using namespace oracle;

// The sanitizer build checks every zone operation: one model under the
// two fixed option sets keeps its share of CI to seconds.
#ifdef VESKAR_CHECKS
const int DEFAULT_MODELS = 1;
const int DEFAULT_OPTION_SETS = 0;
#else
const int DEFAULT_MODELS = 25;
const int DEFAULT_OPTION_SETS = 2;
#endif
const int64_t STATE_BUDGET = 3000;
const int QUERIES_PER_MODEL = 6;

// The largest clock constant the engine accepts, in magnitude.
const int64_t LIMIT = 1073741822;

ClockConstraint scaled(ClockConstraint k, int64_t factor)
{
    k.c = int(k.c * factor);
    return k;
}

Network scaled(Network n, int64_t factor)
{
    for (oracle::Process& p : n.processes) {
        for (oracle::Location& l : p.locations)
            for (ClockConstraint& k : l.invariant) k = scaled(k, factor);
        for (oracle::Edge& e : p.edges) {
            for (ClockConstraint& k : e.clockGuard) k = scaled(k, factor);
            for (ClockReset& r : e.resets) r.value = int(r.value * factor);
        }
    }
    return n;
}

Predicate scaled(Predicate p, int64_t factor)
{
    if (p.kind == Predicate::CLOCK) p.constraint = scaled(p.constraint, factor);
    for (Predicate& q : p.operands) q = scaled(q, factor);
    return p;
}

// Queries with their predicates left as holes ("#0", "#1", ...), filled in
// for each factor.
struct Queries {
    std::vector<std::string> shapes;
    std::vector<Predicate> predicates;

    std::vector<std::string> texts(int64_t factor) const
    {
        std::vector<std::string> all;
        for (const std::string& shape : shapes) {
            std::string text;
            for (size_t at = 0; at < shape.size(); ++at) {
                if (shape[at] != '#') {
                    text += shape[at];
                    continue;
                }
                size_t end = at + 1;
                while (end < shape.size() && std::isdigit(static_cast<unsigned char>(shape[end]))) ++end;
                text += predicateText(scaled(predicates[std::stoul(shape.substr(at + 1, end - at - 1))], factor));
                at = end - 1;
            }
            all.push_back(text);
        }
        return all;
    }
};

int64_t largestQueryConstant(const Queries& q)
{
    int64_t largest = 0;
    for (const Predicate& p : q.predicates)
        forEachClockConstraint(p, [&](const ClockConstraint& k) { largest = std::max<int64_t>(largest, std::abs(k.c)); });
    return largest;
}

std::string supremumQuery(const Network& n)
{
    std::string s = "sup: ";
    for (int c = 1; c <= n.clocks; ++c) s += (c == 1 ? "" : ", ") + clockName(c);
    for (size_t v = 0; v < n.intTops.size(); ++v) s += ", " + intName(int(v));
    return s;
}

// An outcome and the checker's message (the supremum lines).
struct Checked {
    Outcome outcome;
    std::string message;
};

std::vector<Checked> check(NARV::TimedAutomataSystem& model, const Options& options,
                           const std::vector<std::string>& queries)
{
    std::vector<Checked> all;
    EngineRun run(model, options, STATE_BUDGET);
    for (const std::string& q : queries) {
        Checked c;
        const bool supremum = q.compare(0, 4, "sup:") == 0;
        if (options.extrapolation == EXTRAPOLATION_NONE && !reachability(q) && !supremum) {
            all.push_back(c);
            continue;
        }
        c.outcome = outcomeOf(run, q);
        if (supremum && c.outcome.error.empty() && !run.spent()) {
            c.message = run.checker().getMessage();
        }
        all.push_back(c);
    }
    return all;
}

// The supremum message with every clock's bound multiplied by the factor:
// lines "x<n> <= c" and "x<n> < c"; integers and "-> inf" stay.
std::string scaledSupremum(const std::string& message, int64_t factor)
{
    std::istringstream in(message);
    std::string line, out;
    while (std::getline(in, line)) {
        const size_t le = line.find(" <= "), lt = line.find(" < ");
        const size_t at = le != std::string::npos ? le : lt;
        if (line.size() > 1 && line[0] == 'x' && std::isdigit(static_cast<unsigned char>(line[1])) &&
            at != std::string::npos) {
            const size_t number = at + (le != std::string::npos ? 4 : 3);
            line = line.substr(0, number) + std::to_string(std::stoll(line.substr(number)) * factor);
        }
        out += line + "\n";
    }
    return out;
}

bool orderFixed(const Options& o)
{
    return o.order != ORDER_RANDOM_DEPTH_FIRST && o.order != ORDER_COST_DEPTH_FIRST && o.order != ORDER_CLOSEST;
}

bool uncertain(Claim c)
{
    return c == NONE_APPROXIMATE || c == FOUND_APPROXIMATE;
}

// The first difference of the scaled outcome from the original's, or "";
// exact: the factor keeps every bound within the range.
std::string compare(const Checked& bc, const Checked& sc, const Options& o, bool exact, int64_t factor)
{
    const Outcome& b = bc.outcome;
    const Outcome& s = sc.outcome;
    if (!s.error.empty() && s.error != b.error) return "the scaled check failed";
    if (b.error != s.error) return "errors differ";
    if (!b.error.empty()) return "";
    // Bit-state hashing keeps states by their bits, which the factor
    // changes: it may miss other states, and so find other traces and
    // suprema.
    const bool hashed = o.representation == REPRESENTATION_BIT_STATE;
    if (hashed) return "";
    if (!exact) {
        // Widened zones: a search may only find more, and may give up.
        if (b.claim == NO_VERDICT || s.claim == NO_VERDICT) return "";
        if (o.representation == REPRESENTATION_CONVEX_HULL) return "";
        if (b.claim == FOUND_EXACT && s.claim == NONE_EXACT) return "the scaled check finds less";
        return "";
    }
    if (b.claim == NO_VERDICT || s.claim == NO_VERDICT)
        return orderFixed(o) && b.claim != s.claim ? "one search gave up" : "";
    const bool missed = !orderFixed(o) && (uncertain(b.claim) || uncertain(s.claim));
    if (b.claim != s.claim && !missed) return "verdicts differ";
    if (b.claim != s.claim) return "";
    const bool counted = orderFixed(o);
    if (counted && (b.stored != s.stored || b.explored != s.explored)) return "counts differ";
    if (b.traced != s.traced) return "one gave a trace";
    if (counted && b.traced && b.steps != s.steps) return "trace lengths differ";
    if (!bc.message.empty() && scaledSupremum(bc.message, factor) != sc.message) return "suprema differ";
    return "";
}

TEST(Scaling, ScaledClockConstantsKeepVerdictsCountsAndSuprema)
{
    const int models = environment("SCALING_MODELS", DEFAULT_MODELS);
    const int first = environment("SCALING_SEED", 1);
    const int extraSets = environment("SCALING_OPTION_SETS", DEFAULT_OPTION_SETS);
    int checks = 0, exactChecks = 0, failures = 0;
    for (int m = 0; m < models && failures < 4; ++m) {
        const int seed = first + m;
        std::mt19937 random(unsigned(seed) * 2246822519u);
        Features f;
        f.diagonals = chance(random, 0.4);
        f.nonZeroResets = chance(random, 0.4);
        f.strictConstraints = chance(random, 0.3);
        f.stopwatches = chance(random, 0.15);
        f.maxClocks = 3;
        f.maxConstant = 5;
        const Network original = randomNetwork(random, f);
        Queries queries;
        const std::vector<QueryPair> drawn = randomQueries(
            random, original, !f.strictConstraints && !f.stopwatches, QUERIES_PER_MODEL, "A[] not deadlock",
            [&](const Predicate& p) {
                queries.predicates.push_back(p);
                return "#" + std::to_string(queries.predicates.size() - 1);
            });
        for (const QueryPair& q : drawn) queries.shapes.push_back(q.other);
        queries.shapes.push_back(supremumQuery(original));

        const int64_t largest = std::max<int64_t>(
            {int64_t(largestClockConstant(original)), int64_t(largestResetValue(original)),
             largestQueryConstant(queries), int64_t(1)});
        // Bounds of extrapolated zones are sums of at most a few constants
        // per clock.
        const int64_t safe = std::max<int64_t>(8, LIMIT / (largest * 4 * (original.clocks + 1)));
        const int64_t growing = LIMIT / (largest * STATE_BUDGET * 8);
        const int64_t biggest = LIMIT / largest;
        std::vector<int64_t> factors = {2, 3, 7, int64_t(uniform(random, 8, 1000)), safe, biggest};

        const bool diagonals = hasDiagonals(original);
        const bool inexact = diagonals && hasNonZeroResets(original);
        const std::vector<Options> all = optionSets(diagonals, [&](const Options& o) {
            return o.representation == REPRESENTATION_BIT_STATE && inexact;
        });
        const std::vector<Options> sets = checkedOptionSets(random, all, extraSets);

        const std::string baseText = modelText(original);
        std::unique_ptr<NARV::TimedAutomataSystem> baseModel;
        ASSERT_EQ(parseModel(baseText, baseModel), "") << "seed " << seed << "\n" << baseText;
        const std::vector<std::string> baseQueries = queries.texts(1);
        for (const Options& o : sets) {
            const std::vector<Checked> b = check(*baseModel, o, baseQueries);
            for (const int64_t factor : factors) {
                // Without extrapolation bounds grow with the depth of the
                // search.
                const bool unbounded = o.extrapolation == EXTRAPOLATION_NONE;
                const bool shallow = factor <= growing;
                if (unbounded && !shallow) continue;
                const std::string text = modelText(scaled(original, factor));
                std::unique_ptr<NARV::TimedAutomataSystem> model;
                const std::string rejected = parseModel(text, model);
                ASSERT_EQ(rejected, "") << "seed " << seed << ", factor " << factor << "\n" << text;
                const std::vector<std::string> texts = queries.texts(factor);
                const std::vector<Checked> s = check(*model, o, texts);
                bool failed = false;
                for (size_t i = 0; i < texts.size() && !failed; ++i) {
                    // The time of a fastest trace grows with its length
                    // too, and a supremum's clock is bounded by nothing.
                    const bool grows = o.criterion == CRITERION_FASTEST || i + 1 == texts.size();
                    const bool exact = factor <= safe && (shallow || (!unbounded && !grows));
                    ++checks;
                    exactChecks += exact ? 1 : 0;
                    const std::string difference = compare(b[i], s[i], o, exact, factor);
                    if (difference.empty()) continue;
                    failed = true;
                    ++failures;
                    ADD_FAILURE() << "seed " << seed << ", factor " << factor << ": " << difference << "\nbase:\n"
                                  << baseText << "scaled:\n"
                                  << text << "query: " << baseQueries[i] << "\nscaled query: " << texts[i]
                                  << "\noptions: " << o.text() << "\nbase: " << outcomeText(b[i].outcome) << "\n"
                                  << b[i].message << "scaled: " << outcomeText(s[i].outcome) << "\n"
                                  << s[i].message;
                }
                if (failed) break;
            }
        }
    }
    std::printf("%d models, %d checks, %d within the range of bounds\n", models, checks, exactChecks);
}


// Hand-made networks at the limit of clock constants, with their verdicts
// and suprema known: constants of 1073741822 work as small ones do, a
// sum of bounds beyond the range leaves the constraints that can be
// written decided as before, and a constant beyond the limit is an error,
// in the model or in the query.
TEST(Scaling, NetworksAtTheLimitOfClockConstants)
{
    const std::string L = std::to_string(LIMIT);
    const std::string L1 = std::to_string(LIMIT + 1);
    // Two phases of L time units each: at l1, y - x == L; at l2, x == 0
    // and y == 2L, beyond the range of bounds.
    const std::string twoPhases = "clock x, y;\nprocess P() {\n    state l0 { x <= " + L + " }, l1 { x <= " + L +
                                  " }, l2 { x <= 0 };\n    init l0;\n    trans l0 -> l1 { guard x == " + L +
                                  "; assign x = 0; },\n          l1 -> l2 { guard x == " + L +
                                  "; assign x = 0; };\n}\nsystem P;\n";
    const std::string oneEdge = "clock x, y;\nprocess P() {\n    state l0, l1;\n    init l0;\n    trans l0 -> l1 { ";
    const std::string end = " };\n}\nsystem P;\n";
    struct Case {
        const char* name;
        std::string model;
        std::string query;
        std::string expected;  // "holds", "fails", "error" or the supremum message
    };
    const Case cases[] = {
        {"GuardAtTheLimit", oneEdge + "guard x >= " + L + ";" + end, "E<> P.l1 && x - y == 0", "holds"},
        {"GuardAtTheLimitBoundsTheClock", oneEdge + "guard x >= " + L + ";" + end, "E<> P.l1 && x < " + L, "fails"},
        {"DifferenceAtTheLimit",
         "clock x, y;\nprocess P() {\n    state l0 { y <= " + L + " }, l1;\n    init l0;\n    trans l0 -> l1 { guard y == " +
             L + " && x - y >= -" + L + "; assign x = 0; },\n          l1 -> l0 { guard y - x <= " + L + "; };\n}\nsystem P;\n",
         "E<> P.l1 && y - x == " + L, "holds"},
        {"InvariantAtTheLimit",
         "clock x;\nprocess P() {\n    state l0 { x <= " + L + " }, l1 { x <= " + L +
             " };\n    init l0;\n    trans l0 -> l1 { guard x == " + L + "; };\n}\nsystem P;\n",
         "sup: x", "sup:\nx <= " + L + "\n"},
        {"InvariantAtTheLimitHolds",
         "clock x;\nprocess P() {\n    state l0 { x <= " + L + " }, l1 { x <= " + L +
             " };\n    init l0;\n    trans l0 -> l1 { guard x == " + L + "; };\n}\nsystem P;\n",
         "A[] x <= " + L, "holds"},
        {"SumBeyondTheRangeIsReached", twoPhases, "E<> P.l2", "holds"},
        {"SumBeyondTheRangeExceedsEveryConstant", twoPhases, "E<> P.l2 && y <= " + L, "fails"},
        {"SumBeyondTheRangeKeepsTheDifferenceBefore", twoPhases, "E<> P.l1 && y - x == " + L, "holds"},
        {"SumBeyondTheRangeExceedsEveryDifference", twoPhases, "E<> P.l2 && y - x > " + L, "holds"},
        {"SumBeyondTheRangeFailsEveryDifference", twoPhases, "E<> P.l2 && y - x <= " + L, "fails"},
        // 2L cannot be written as a bound: beyond the range a clock reads
        // as unbounded.
        {"SupremumBeyondTheRange", twoPhases, "sup: x, y", "sup:\nx <= " + L + "\ny -> inf\n"},
        {"ClockSetBeyondTheRange", oneEdge + "assign y = 2147483647;" + end, "E<> P.l1 && y <= " + L, "fails"},
        {"ClockSetBeyondTheRangeIsReached", oneEdge + "assign y = 2147483647;" + end, "E<> P.l1 && y > " + L, "holds"},
        {"GuardBeyondTheLimit", oneEdge + "guard x >= " + L1 + ";" + end, "E<> P.l1", "rejected"},
        {"DifferenceBeyondTheLimit", oneEdge + "guard x - y <= -" + L1 + ";" + end, "E<> P.l1", "rejected"},
        {"InvariantBeyondTheLimit",
         "clock x;\nprocess P() {\n    state l0 { x <= " + L1 + " };\n    init l0;\n}\nsystem P;\n", "E<> P.l0",
         "rejected"},
        {"QueryBeyondTheLimit", oneEdge + end, "E<> P.l1 && x > " + L1, "error"},
        {"QueryDifferenceBeyondTheLimit", oneEdge + end, "A[] x - y >= -" + L1, "error"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<NARV::TimedAutomataSystem> model;
        const std::string rejected = parseModel(c.model, model);
        ASSERT_EQ(rejected, "") << c.name << "\n" << c.model;
        // The errors the compilation of the model or of a query recorded.
        auto errors = [&model]() {
            std::string all;
            for (const NARV::error_t& e : model->getErrors()) all += e.message + "\n";
            return all;
        };
        if (c.expected == "rejected") {
            // The model is compiled with the verifier.
            EngineRun run(*model, Options(), STATE_BUDGET);
            EXPECT_EQ(errors(), "$Out_of_range_clock_constraint\n") << c.name;
            continue;
        }
        Options dfs;
        dfs.order = ORDER_DEPTH_FIRST;
        dfs.traceKind = TRACE_SOME;
        Options dbm;
        dbm.representation = REPRESENTATION_DBM;
        dbm.extrapolation = EXTRAPOLATION_DIFFERENCE;
        Options none;
        none.extrapolation = EXTRAPOLATION_NONE;
        for (const Options& o : {Options(), dfs, dbm, none}) {
            EngineRun run(*model, o, STATE_BUDGET);
            const std::string error = run.check(c.query);
            const std::string where = std::string(c.name) + " under " + o.text();
            if (c.expected == "error") {
                // Refused by the query's compilation: the error verdict
                // that the server answers with E and the message.
                EXPECT_EQ(error.compare(0, 13, "error verdict"), 0) << where << ": " << error;
                EXPECT_EQ(errors(), "$Out_of_range_clock_constraint\n") << where;
                model->clearErrors();
                continue;
            }
            ASSERT_EQ(error, "") << where;
            ASSERT_FALSE(run.spent()) << where;
            const JobStatus status = run.job().status;
            if (c.expected == "holds" || c.expected == "fails") {
                EXPECT_EQ(status, c.expected == "holds" ? STATUS_HOLDS : STATUS_NOT_HOLDS) << where;
            } else {
                EXPECT_EQ(status, STATUS_HOLDS) << where;
                EXPECT_EQ(run.checker().getMessage(), c.expected) << where;
            }
        }
    }
}


// Two ways to a goal, each edge after an exact delay in time units of
// `unit`: three edges of 4 (12 units), or four edges of 3, 3, 3 and 2
// (11 units), the fastest.  Beyond the range of bounds the lower bound of
// the time clock saturates and both ways take "as long": no trace is kept
// then, rather than one that may be slower; the verdict stands.
TEST(Scaling, FastestTraceBeyondTheRangeIsNotGuessed)
{
    const struct {
        int64_t unit;
        bool beyond;
    } cases[] = {{1, false}, {10000000, false}, {89478485, false}, {100000000, true}, {200000000, true}};
    for (const auto& c : cases) {
        auto after = [&c](int d) { return std::to_string(d * c.unit); };
        const std::string invariant = "{ x <= " + after(5) + " }";
        auto edge = [&](const char* from, const char* to, int d) {
            return std::string(from) + " -> " + to + " { guard x == " + after(d) + "; assign x = 0; }";
        };
        const std::string text = "clock x;\nprocess P() {\n    state l0 " + invariant + ", a1 " + invariant + ", a2 " +
                                 invariant + ", b1 " + invariant + ", b2 " + invariant + ", b3 " + invariant +
                                 ", goal;\n    init l0;\n    trans " + edge("l0", "a1", 4) + ", " +
                                 edge("a1", "a2", 4) + ", " + edge("a2", "goal", 4) + ", " + edge("l0", "b1", 3) +
                                 ", " + edge("b1", "b2", 3) + ", " + edge("b2", "b3", 3) + ", " +
                                 edge("b3", "goal", 2) + ";\n}\nsystem P;\n";
        std::unique_ptr<NARV::TimedAutomataSystem> model;
        ASSERT_EQ(parseModel(text, model), "") << text;
        for (const char* query : {"E<> P.goal", "A[] !P.goal"}) {
            Options o;
            o.traceKind = TRACE_OPTIMAL;
            o.criterion = CRITERION_FASTEST;
            EngineRun run(*model, o, STATE_BUDGET);
            ASSERT_EQ(run.check(query), "") << query;
            const std::string where = std::string(query) + ", unit " + std::to_string(c.unit);
            EXPECT_EQ(run.job().status, query[0] == 'E' ? STATUS_HOLDS : STATUS_NOT_HOLDS) << where;
            EXPECT_EQ(run.job().fastestBeyondRange, c.beyond) << where;
            // The way through b1, b2 and b3 is the fastest.
            EXPECT_EQ(stepsOf(run.job().trace.get()).size(), c.beyond ? 0u : 4u) << where;
        }
    }
}

} // namespace
