// Supremum queries (sup: e1, e2, ...) against the integer-time oracle:
// random closed networks, random lists of integer expressions and clocks,
// each list checked under option sets that must not change the answer (or
// may change it only as an approximation allows), the verdict letter and
// the message text line by line.
//
// What the engine owes, and why the oracle knows it:
// - An integer expression: the exact largest value over the reachable
//   states.  Closed networks reach the same discrete states in integer
//   time as in dense time.
// - A clock x of the query: its upper bound over the stored zones.  The
//   query gives x bounds beyond every constant, so no extrapolation forgets
//   it and no clock reduction frees it; the answer is " <= s" with s the
//   real supremum, or " -> inf".  In a closed network that supremum is
//   attained at an integer valuation, so the largest value the integer-time
//   oracle reaches is s, provided its normal form keeps x exact up to s.
//   The oracle widens its normal form until it does, and calls x unbounded
//   when a cycle of its normalised states lets time pass without resetting
//   x (each lap then adds to x; and an unbounded x makes such a cycle).
// - The convex hull and clock differences with clocks set to other values
//   than 0 over-approximate: every answer is at least the oracle's.
//   Bit-state hashing under-approximates: every answer is at most the
//   oracle's.  Both say so with "M"; lower and upper bound extrapolation,
//   which a supremum does not allow, gives "M" with exact answers.
//
// ORACLE_SUP_MODELS=n checks n random models, ORACLE_SUP_SEED=s starts at
// seed s, ORACLE_SUP_OPTION_SETS=k checks each under k random option sets
// besides the defaults; ORACLE_CLOCKS and ORACLE_CONSTANT bound the clocks
// and constants of the networks.  A failure prints the seed, the model
// text, the query, the options and both answers.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_run.h"
#include "integer_time_oracle.h"
#include "model/system.h"
#include "random_network.h"
#include "simulation_oracle.h"
#include "verifier/job.h"
#include "verifier/model_checker.h"
#include "verifier/property_builder.h"
#include "verifier/server_options.h"

namespace {

using namespace oracle;

// States taken from the waiting list before a search is given up: without
// extrapolation, or with a query clock that grows for ever while its
// differences to reset clocks stay exact, the zone graph may be infinite.
const int64_t STATE_BUDGET = 4000;


// One element of a supremum list: a clock, or a sum of integer terms and
// a constant; side-effect free.  A term is a coefficient times a variable,
// the product of two, a variable divided by or modulo a constant, or the
// larger or smaller of two variables: the range the engine computes for
// each of them sets where its search may stop early.
enum TermKind { VARIABLE, PRODUCT, QUOTIENT, REMAINDER, LARGER, SMALLER };

struct Term {
    TermKind kind = VARIABLE;
    int var = 0;
    int other = 0;    // PRODUCT, LARGER, SMALLER
    int divisor = 2;  // QUOTIENT, REMAINDER
    int coefficient = 1;

    std::string text() const
    {
        const std::string a = intName(var), b = intName(other);
        switch (kind) {
        case VARIABLE: return a;
        case PRODUCT: return a + " * " + b;
        case QUOTIENT: return a + " / " + std::to_string(divisor);
        case REMAINDER: return a + " % " + std::to_string(divisor);
        case LARGER: return "(" + a + " > " + b + " ? " + a + " : " + b + ")";
        case SMALLER: return "(" + a + " < " + b + " ? " + a + " : " + b + ")";
        }
        return a;
    }

    int value(const State& s, size_t processes) const
    {
        const int a = s[processes + size_t(var)], b = s[processes + size_t(other)];
        switch (kind) {
        case VARIABLE: return a;
        case PRODUCT: return a * b;
        case QUOTIENT: return a / divisor;
        case REMAINDER: return a % divisor;
        case LARGER: return std::max(a, b);
        case SMALLER: return std::min(a, b);
        }
        return a;
    }
};

struct SupExpr {
    int clock = 0;  // > 0: the clock alone
    std::vector<Term> terms;
    int constant = 0;

    // As the engine prints it back.
    std::string text() const
    {
        if (clock > 0) return clockName(clock);
        // A conditional alone needs no parentheses.
        if (terms.size() == 1 && terms[0].coefficient == 1 && constant == 0 &&
            (terms[0].kind == LARGER || terms[0].kind == SMALLER)) {
            const std::string t = terms[0].text();
            return t.substr(1, t.size() - 2);
        }
        std::string s;
        for (size_t i = 0; i < terms.size(); ++i) {
            const Term& t = terms[i];
            const int c = std::abs(t.coefficient);
            if (i > 0) s += t.coefficient < 0 ? " - " : " + ";
            s += t.text();
            if (c != 1) s += " * " + std::to_string(c);
        }
        if (constant != 0) s += (constant < 0 ? " - " : " + ") + std::to_string(std::abs(constant));
        return s;
    }

    int value(const State& s, size_t processes) const
    {
        int v = constant;
        for (const Term& t : terms) v += t.coefficient * t.value(s, processes);
        return v;
    }
};

std::string queryText(const std::vector<SupExpr>& list)
{
    std::string s = "sup: ";
    for (size_t i = 0; i < list.size(); ++i) s += (i > 0 ? ", " : "") + list[i].text();
    return s;
}

SupExpr randomIntExpr(std::mt19937& random, const Network& n)
{
    const int ints = int(n.intTops.size());
    SupExpr e;
    const int terms = 1 + int(random() % 3);
    for (int k = 0; k < terms; ++k) {
        Term t;
        static const TermKind kinds[] = {VARIABLE, VARIABLE, VARIABLE, VARIABLE, PRODUCT,
                                         QUOTIENT, REMAINDER, LARGER, SMALLER};
        t.kind = kinds[random() % 9];
        t.var = int(random() % size_t(ints));
        t.other = int(random() % size_t(ints));
        t.divisor = 2 + int(random() % 2);
        static const int coefficients[] = {1, 1, 1, 2, 3, -1, -1, -2};
        t.coefficient = coefficients[random() % 8];
        // A leading minus would print as a unary operator on the term.
        if (k == 0) t.coefficient = std::abs(t.coefficient);
        e.terms.push_back(t);
    }
    if (std::bernoulli_distribution(0.3)(random)) e.constant = int(random() % 7) - 3;
    return e;
}

SupExpr clockExpr(int clock)
{
    SupExpr e;
    e.clock = clock;
    return e;
}

// 1 to 4 elements; the clocks of a model's queries are often the same
// set, so that a check may reuse the state space of the one before.
std::vector<SupExpr> randomList(std::mt19937& random, const Network& n, const std::vector<int>& clocks)
{
    std::vector<SupExpr> list;
    const int ints = 1 + int(random() % 3);
    if (!n.intTops.empty())
        for (int k = 0; k < ints; ++k) list.push_back(randomIntExpr(random, n));
    for (int c : clocks) list.push_back(clockExpr(c));
    std::shuffle(list.begin(), list.end(), random);
    if (list.empty()) list.push_back(clockExpr(1));
    return list;
}

// The oracle's answer for one element: a value, or unbounded (clocks).
struct Supremum {
    bool infinite = false;
    int value = 0;
};

const int NO_ANSWER = -1000000;

// The reachable normalised states of the network, with the steps between
// them, under a normal form that keeps clocks exact up to a given bound.
class StateGraph {
public:
    StateGraph(const Network& network, int queryConstant) : n(network), stepper(network, queryConstant)
    {
        std::map<State, int> index;
        std::vector<int> waiting;
        const auto add = [&](State s) {
            stepper.normalise(s);
            const auto found = index.find(s);
            if (found != index.end()) return found->second;
            const int id = int(states.size());
            index.emplace(s, id);
            states.push_back(s);
            arcs.emplace_back();
            waiting.push_back(id);
            return id;
        };
        add(stepper.initial());
        while (!waiting.empty()) {
            const int id = waiting.back();
            waiting.pop_back();
            const State s = states[size_t(id)];
            State t;
            if (stepper.delay(s, t)) {
                const int to = add(t);
                arcs[size_t(id)].push_back({to, true, 0});
            }
            for (const Move& move : stepper.enabled(s)) {
                if (!stepper.fire(s, move, t)) continue;
                unsigned resets = 0;
                for (const auto& m : move)
                    for (const ClockReset& r : n.processes[size_t(m.first)].edges[size_t(m.second)].resets)
                        resets |= 1u << r.clock;
                const int to = add(t);
                arcs[size_t(id)].push_back({to, false, resets});
            }
        }
    }

    // The largest value of the clock over the states, or that it grows
    // without bound; value > exact() when the normal form hides it.
    Supremum clockSupremum(int clock) const
    {
        Supremum s;
        s.infinite = timePassesForEver(clock);
        for (const State& state : states) s.value = std::max(s.value, state[size_t(stepper.clockIndex(clock))]);
        return s;
    }

    int exact() const { return stepper.exact(); }
    const std::vector<State>& all() const { return states; }

private:
    struct Arc {
        int to;
        bool delay;
        unsigned resets;  // bit c: the step resets clock c
    };

    // Whether a cycle of steps that do not reset the clock holds a delay:
    // a delay inside a strongly connected component of those steps.
    bool timePassesForEver(int clock) const
    {
        const unsigned bit = 1u << clock;
        const size_t count = states.size();
        std::vector<int> order(count, -1), low(count, 0), component(count, -1);
        std::vector<int> stack;
        int counter = 0, components = 0;
        // Tarjan's algorithm, iteratively: (state, next arc).
        std::vector<std::pair<int, size_t>> calls;
        for (size_t root = 0; root < count; ++root) {
            if (order[root] >= 0) continue;
            calls.push_back({int(root), 0});
            order[root] = low[root] = counter++;
            stack.push_back(int(root));
            while (!calls.empty()) {
                const int v = calls.back().first;
                size_t& next = calls.back().second;
                const std::vector<Arc>& out = arcs[size_t(v)];
                if (next < out.size()) {
                    const Arc& a = out[next++];
                    if ((a.resets & bit) != 0) continue;
                    const int w = a.to;
                    if (order[size_t(w)] < 0) {
                        order[size_t(w)] = low[size_t(w)] = counter++;
                        stack.push_back(w);
                        calls.push_back({w, 0});
                    } else if (component[size_t(w)] < 0) {
                        low[size_t(v)] = std::min(low[size_t(v)], order[size_t(w)]);
                    }
                    continue;
                }
                calls.pop_back();
                if (!calls.empty()) {
                    const int parent = calls.back().first;
                    low[size_t(parent)] = std::min(low[size_t(parent)], low[size_t(v)]);
                }
                if (low[size_t(v)] == order[size_t(v)]) {
                    int w;
                    do {
                        w = stack.back();
                        stack.pop_back();
                        component[size_t(w)] = components;
                    } while (w != v);
                    ++components;
                }
            }
        }
        for (size_t v = 0; v < count; ++v)
            for (const Arc& a : arcs[v])
                if (a.delay && (a.resets & bit) == 0 && component[v] == component[size_t(a.to)]) return true;
        return false;
    }

    const Network& n;
    const Stepper stepper;
    std::vector<State> states;
    std::vector<std::vector<Arc>> arcs;
};

// The supremum of a clock: unbounded, or the largest value, from a normal
// form wide enough to keep it exact; value NO_ANSWER when the normal form
// would have to grow past maxConstant.
Supremum clockSupremum(const Network& n, int clock, int maxConstant)
{
    int constant = 0;
    for (;;) {
        const StateGraph graph(n, constant);
        const Supremum s = graph.clockSupremum(clock);
        if (s.infinite || s.value <= graph.exact()) return s;
        // A hidden value lies above exact(): widen past it.
        constant = s.value;
        if (constant > maxConstant) return Supremum{false, NO_ANSWER};
    }
}

// The oracle's answers for a model: each integer expression over the
// discrete states, each clock from clockSupremum.
struct ModelOracle {
    const Network& n;
    std::vector<State> discrete;
    std::map<int, Supremum> clocks;

    explicit ModelOracle(const Network& network) : n(network)
    {
        const Reachable r = explore(network);
        discrete.assign(r.discrete.begin(), r.discrete.end());
    }

    Supremum answer(const SupExpr& e)
    {
        if (e.clock > 0) {
            auto found = clocks.find(e.clock);
            if (found == clocks.end()) found = clocks.emplace(e.clock, clockSupremum(n, e.clock, 60)).first;
            return found->second;
        }
        Supremum s;
        s.value = NO_ANSWER;
        for (const State& d : discrete) s.value = std::max(s.value, e.value(d, n.processes.size()));
        return s;
    }
};

// The option sets the network can be checked under: the local
// extrapolations and the fastest trace refuse clock differences, bit-state
// hashing refuses an inexact extrapolation (lower and upper bounds are one
// for a supremum), the cost orders need a criterion.
std::vector<Options> allOptionSets(const Network& n)
{
    const bool diagonals = hasDiagonals(n);
    const bool inexact = diagonals && hasNonZeroResets(n);
    return optionSets(diagonals, [&](const Options& o) {
        return o.representation == REPRESENTATION_BIT_STATE &&
               (inexact || o.extrapolation == EXTRAPOLATION_LOWER_UPPER);
    });
}

Precision precision(const Network& n, const Options& o)
{
    if (o.representation == REPRESENTATION_CONVEX_HULL || (hasDiagonals(n) && hasNonZeroResets(n))) return OVER;
    if (o.representation == REPRESENTATION_BIT_STATE) return UNDER;
    return EXACT;
}

// The verdict letter: "M" for any approximation, and for lower and upper
// bound extrapolation asked for by the option, which a supremum does not
// allow.
JobStatus expectedStatus(Precision p, const Options& o)
{
    return p == EXACT && o.extrapolation != EXTRAPOLATION_LOWER_UPPER ? STATUS_HOLDS : STATUS_MAYBE_HOLDS;
}

// An answer line after the expression's text: " <= v", " < v" or " -> inf".
struct Answer {
    bool infinite = false;
    bool strict = false;
    long long value = 0;
};

bool parseAnswer(const std::string& rest, Answer& a)
{
    if (rest == " -> inf") {
        a.infinite = true;
        return true;
    }
    size_t at;
    if (rest.compare(0, 4, " <= ") == 0) {
        at = 4;
    } else if (rest.compare(0, 3, " < ") == 0) {
        at = 3;
        a.strict = true;
    } else {
        return false;
    }
    const std::string number = rest.substr(at);
    if (number.empty() || number.find_first_not_of("-0123456789") != std::string::npos) return false;
    a.value = std::stoll(number);
    return true;
}

// Whether the engine's answer is allowed for the oracle's supremum.
bool allowedAnswer(const Answer& a, const Supremum& s, bool clock, Precision p)
{
    // Closed networks have only closed bounds; integers have no strict form.
    if (a.infinite && !clock) return false;
    if (p == EXACT) {
        if (s.infinite) return a.infinite;
        return !a.infinite && !a.strict && a.value == s.value;
    }
    if (p == OVER) {
        if (a.infinite) return true;
        if (s.infinite) return false;
        return a.strict ? a.value > s.value : a.value >= s.value;
    }
    if (s.infinite) return true;
    return !a.infinite && a.value <= s.value;
}

struct Tally {
    int64_t queries = 0;
    int64_t checks = 0;
    int64_t gaveUp = 0;
    int64_t lines = 0;
    int64_t infinite = 0;  // lines whose oracle answer is unbounded
    int64_t skipped = 0;   // clocks the oracle could not decide
};

std::string supremumText(const Supremum& s)
{
    if (s.value == NO_ANSWER) return "(undecided)";
    return s.infinite ? "unbounded" : std::to_string(s.value);
}

// Checks the supremum lists on the network under the option sets, all
// lists of one option set on one verifier in turn; the first disagreement
// is returned as a report, else "".
std::string compare(const Network& n, ModelOracle& oracle, const std::vector<std::vector<SupExpr>>& lists,
                    const std::vector<Options>& optionSets, Tally& tally)
{
    const std::string text = modelText(n);
    std::unique_ptr<NARV::TimedAutomataSystem> model;
    const std::string rejected = parseModel(text, model);
    if (!rejected.empty()) return rejected;
    std::vector<std::vector<Supremum>> expected;
    for (const std::vector<SupExpr>& list : lists) {
        std::vector<Supremum> answers;
        for (const SupExpr& e : list) answers.push_back(oracle.answer(e));
        expected.push_back(answers);
        ++tally.queries;
    }
    for (const Options& o : optionSets) {
        const Precision p = precision(n, o);
        EngineRun run(*model, o, STATE_BUDGET);
        for (size_t q = 0; q < lists.size(); ++q) {
            const std::string query = queryText(lists[q]);
            const std::string where = "query: " + query + "\noptions: " + o.text() + "\n";
            ++tally.checks;
            const std::string error = run.check(query);
            if (!error.empty()) {
                return error + "\n" + where;
            }
            if (run.spent()) {
                ++tally.gaveUp;
                continue;
            }
            const AbstractJob* job = &run.job();
            const std::string message = run.checker().getMessage();
            std::string oracleText = "oracle:";
            for (const Supremum& s : expected[q]) oracleText += " " + supremumText(s);
            const std::string report = where + "engine: status " + std::to_string(job->status) + ", message\n" +
                                       message + oracleText + "\n";
            if (job->status != expectedStatus(p, o))
                return "status, expected " + std::to_string(expectedStatus(p, o)) + "\n" + report;
            std::istringstream lines(message);
            std::string line;
            if (!std::getline(lines, line) || line != "sup:") return "no sup: header\n" + report;
            for (size_t i = 0; i < lists[q].size(); ++i) {
                const SupExpr& e = lists[q][i];
                const std::string name = e.text();
                if (!std::getline(lines, line) || line.compare(0, name.size(), name) != 0)
                    return "line " + std::to_string(i + 1) + " does not start with " + name + "\n" + report;
                Answer a;
                if (!parseAnswer(line.substr(name.size()), a))
                    return "line " + std::to_string(i + 1) + " unreadable\n" + report;
                const Supremum& s = expected[q][i];
                if (s.value == NO_ANSWER) {
                    ++tally.skipped;
                    continue;
                }
                ++tally.lines;
                tally.infinite += s.infinite ? 1 : 0;
                if (!allowedAnswer(a, s, e.clock > 0, p))
                    return "line " + std::to_string(i + 1) + " disagrees\n" + report;
            }
            if (std::getline(lines, line)) return "more lines than expressions\n" + report;
        }
    }
    return "";
}

#ifdef VESKAR_CHECKS
const int DEFAULT_MODELS = 10;
#else
const int DEFAULT_MODELS = 80;
#endif
const int OPTION_SETS_PER_MODEL = 8;
const int QUERIES_PER_MODEL = 4;

TEST(SupremumOracle, AgreesWithTheEngineOnRandomClosedNetworks)
{
    const int models = environment("ORACLE_SUP_MODELS", DEFAULT_MODELS);
    const int firstSeed = environment("ORACLE_SUP_SEED", 1);
    const int optionSets = environment("ORACLE_SUP_OPTION_SETS", OPTION_SETS_PER_MODEL);
    const int maxClocks = environment("ORACLE_CLOCKS", 3);
    const int maxConstant = environment("ORACLE_CONSTANT", 5);
    Tally tally;
    for (int seed = firstSeed; seed < firstSeed + models; ++seed) {
        // Another stream than the verdict oracle's, so that other networks
        // come up.
        std::mt19937 random(static_cast<uint32_t>(seed) * 2654435761u + 17u);
        Features features;
        features.diagonals = std::bernoulli_distribution(0.4)(random);
        features.nonZeroResets = std::bernoulli_distribution(0.35)(random);
        features.maxClocks = maxClocks;
        features.maxConstant = maxConstant;
        const Network n = randomNetwork(random, features);
        ModelOracle oracle(n);
        std::vector<int> shared;
        for (int c = 1; c <= n.clocks; ++c)
            if (std::bernoulli_distribution(0.4)(random)) shared.push_back(c);
        const bool reuseClocks = std::bernoulli_distribution(0.5)(random);
        std::vector<std::vector<SupExpr>> lists;
        for (int k = 0; k < QUERIES_PER_MODEL; ++k) {
            std::vector<int> clocks = shared;
            if (!reuseClocks) {
                clocks.clear();
                for (int c = 1; c <= n.clocks; ++c)
                    if (std::bernoulli_distribution(0.4)(random)) clocks.push_back(c);
            }
            lists.push_back(randomList(random, n, clocks));
        }
        std::vector<Options> sets = allOptionSets(n);
        std::shuffle(sets.begin(), sets.end(), random);
        sets.resize(std::min(sets.size(), size_t(optionSets)));
        sets.insert(sets.begin(), Options());
        const std::string report = compare(n, oracle, lists, sets, tally);
        if (!report.empty()) {
            ADD_FAILURE() << "seed " << seed << "\n" << modelText(n) << report;
            return;
        }
    }
    std::printf("%d models, %lld supremum queries, %lld checks (%lld given up), %lld lines compared "
                "(%lld unbounded clocks), %lld clocks the oracle left undecided\n",
                models, (long long)tally.queries, (long long)tally.checks, (long long)tally.gaveUp,
                (long long)tally.lines, (long long)tally.infinite, (long long)tally.skipped);
    EXPECT_LT(tally.gaveUp * 10, tally.checks);
}


SupExpr intExpr(std::vector<Term> terms, int constant = 0)
{
    SupExpr e;
    e.terms = std::move(terms);
    e.constant = constant;
    return e;
}

// Hand-made networks whose suprema are known: the oracle and the engine
// (under a few settings) must both give them.
TEST(SupremumOracle, GivesTheKnownSupremaOfHandMadeNetworks)
{
    struct Case {
        const char* name;
        Network network;
        std::vector<SupExpr> list;
        const char* message;
    };
    std::vector<Case> cases;
    {
        // x2 is reset at 2 twice, and l2 stops time: x1 ends at 4, beyond
        // every constant.
        Case c{"BeyondEveryConstant", {}, {clockExpr(1), clockExpr(2)}, "sup:\nx1 <= 4\nx2 <= 2\n"};
        c.network.clocks = 2;
        oracle::Process p;
        p.locations.resize(3);
        p.locations[0].invariant = {{2, 0, ClockOp::LE, 2}};
        p.locations[1].invariant = {{2, 0, ClockOp::LE, 2}};
        p.locations[2].invariant = {{2, 0, ClockOp::LE, 0}};
        p.edges = {edge(0, 1, {{2, 0, ClockOp::EQ, 2}}, {}, {}, {{2, 0}}), edge(1, 2, {{2, 0, ClockOp::EQ, 2}}, {}, {}, {{2, 0}})};
        c.network.processes = {p};
        cases.push_back(c);
    }
    {
        // l1 lets time pass for ever; v0 is set on the way.
        Case c{"TimePassesForEver", {}, {clockExpr(2), intExpr({{VARIABLE, 0, 0, 2, 2}}, 1)}, "sup:\nx2 -> inf\nv0 * 2 + 1 <= 7\n"};
        c.network.clocks = 2;
        c.network.intTops = {3};
        oracle::Process p;
        p.locations.resize(2);
        p.locations[0].invariant = {{1, 0, ClockOp::LE, 1}};
        p.edges = {edge(0, 1, {{1, 0, ClockOp::EQ, 1}}, {}, {{0, IntUpdateKind::SET, 3}}, {{2, 0}})};
        c.network.processes = {p};
        cases.push_back(c);
    }
    {
        // l1 is entered at x1 == 3 with x2 reset; there x1 - x2 <= 3 and
        // x2 <= 2 hold x1 to 5.
        Case c{"DifferenceBoundsAClock", {}, {clockExpr(1), clockExpr(2)}, "sup:\nx1 <= 5\nx2 <= 3\n"};
        c.network.clocks = 2;
        oracle::Process p;
        p.locations.resize(2);
        p.locations[0].invariant = {{1, 0, ClockOp::LE, 3}};
        p.locations[1].invariant = {{1, 2, ClockOp::LE, 3}, {2, 0, ClockOp::LE, 2}};
        p.edges = {edge(0, 1, {{1, 0, ClockOp::GE, 3}}, {}, {}, {{2, 0}})};
        c.network.processes = {p};
        cases.push_back(c);
    }
    std::vector<Options> sets(4);
    sets[1].order = ORDER_DEPTH_FIRST;
    sets[1].reuse = true;
    sets[2].representation = REPRESENTATION_DBM;
    sets[2].extrapolation = EXTRAPOLATION_NONE;
    sets[3].extrapolation = EXTRAPOLATION_DIFFERENCE;
    sets[3].reduction = 2;
    for (const Case& c : cases) {
        ModelOracle oracle(c.network);
        std::string text = "sup:\n";
        for (const SupExpr& e : c.list) {
            const Supremum s = oracle.answer(e);
            text += e.text() + (s.infinite ? " -> inf" : " <= " + std::to_string(s.value)) + "\n";
        }
        EXPECT_EQ(text, c.message) << c.name;
        Tally tally;
        EXPECT_EQ(compare(c.network, oracle, {c.list}, sets, tally), "") << c.name << "\n" << modelText(c.network);
        EXPECT_EQ(tally.gaveUp, 0) << c.name;
    }
}

} // namespace
