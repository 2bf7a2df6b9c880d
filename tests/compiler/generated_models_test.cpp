// Small models and query expressions drawn from the expression grammar
// (integers, bools, clocks, arrays, records, functions, scalar sets,
// quantifiers, meta variables, channels), placed in every spot that takes an
// expression: guards, invariants, updates, synchronisations, selects,
// initialisers, function bodies, and the parts of a query that the verifier
// compiles (a state formula, a supremum element).  Whatever the text, the
// engine must answer as the user's fault at a position, or compile: an
// internal text (an interval the analysis cannot give, a Bug) or an error
// without a span is a fault of the engine.
//
// GEN_SEED=s starts at seed s, GEN_MODELS=n draws n models.
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/expression_analyser.h"
#include "model/system.h"
#include "model/typechecker/parseandcheck.h"
#include "runtime/channels.h"
#include "runtime/expression.h"
#include "runtime/system.h"

namespace {

const char* const DECLARATIONS =
    "clock x, y; clock c[2], d[2]; int i; int[0,3] j; bool b; int a[3]; int e[3]; const int N = 2;\n"
    "const int K[3] = {1, 2, 3}; meta int m; meta int ma[2]; meta int[0,3] mj; bool bs[3];\n"
    "struct { int f; bool g; } s, t; chan ch; chan cs[3]; urgent chan uc; broadcast chan bc;\n"
    "typedef scalar[3] S; S sv; int as[S]; int[0,3] k[2]; typedef int[0,2] R; R r;\n"
    "typedef struct { int f; } RT; RT rs[2]; RT rf() { RT v = {1}; return v; }\n"
    "int f(int v) { return v + 1; } bool h(int v) { return v > 0; } void g() { i = 1; }\n"
    "int fa(int &v) { v = 2; return v; }\n";

int environment(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : fallback;
}

class Grammar {
public:
    explicit Grammar(uint32_t seed) : random(seed) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    template <size_t N>
    std::string any(const char* const (&options)[N])
    {
        return options[pick(int(N))];
    }

    std::string integer(int depth, int bound = 0)
    {
        static const char* const leaves[] = {"i", "j", "a[j]", "K[j]", "s.f", "m", "ma[1]", "k[1]", "r", "mj",
                                             "rs[j % 2].f", "e[1]", "N", "sv", "as[sv]", "0", "2", "-3"};
        if (depth <= 0) {
            return bound > 0 && pick(3) == 0 ? "q" + std::to_string(pick(bound)) : any(leaves);
        }
        static const char* const operators[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "<?", ">?"};
        static const char* const domains[] = {"int[0,2]", "R", "S", "int[-1,1]", "int[2,1]"};
        switch (pick(14)) {
        case 0: return "(" + integer(depth - 1, bound) + " " + any(operators) + " " + integer(depth - 1, bound) + ")";
        case 1: return "-" + integer(depth - 1, bound);
        case 2: return "(" + boolean(depth - 1, bound) + " ? " + integer(depth - 1, bound) + " : " +
                       integer(depth - 1, bound) + ")";
        case 3: return "sum (q" + std::to_string(bound) + " : " + any(domains) + ") " + integer(depth - 1, bound + 1);
        case 4: return "a[" + integer(depth - 1, bound) + "]";
        case 5: return "f(" + integer(depth - 1, bound) + ")";
        case 6: return "K[" + integer(depth - 1, bound) + "]";
        case 7: return "(b ? rs[0] : rs[1]).f";
        case 8: return "rf().f";
        case 9: return "(" + boolean(depth - 1, bound) + ")";
        default: return integer(0, bound);
        }
    }

    std::string boolean(int depth, int bound = 0)
    {
        static const char* const leaves[] = {"b", "s.g", "bs[j % 3]", "true", "false"};
        if (depth <= 0) {
            return any(leaves);
        }
        static const char* const comparisons[] = {"<", "<=", "==", "!=", ">=", ">"};
        static const char* const connectives[] = {"&&", "||", "imply", "and", "or"};
        static const char* const objects[] = {"(s == t)", "(a != e)", "(rs[0] == rs[1])", "(ch == cs[1])"};
        static const char* const domains[] = {"int[0,2]", "R", "S", "int[2,1]"};
        static const char* const quantifiers[] = {"forall", "exists"};
        switch (pick(10)) {
        case 0: return "(" + integer(depth - 1, bound) + " " + any(comparisons) + " " + integer(depth - 1, bound) + ")";
        case 1: return "(" + boolean(depth - 1, bound) + " " + any(connectives) + " " + boolean(depth - 1, bound) + ")";
        case 2: return "!" + boolean(depth - 1, bound);
        case 3:
        case 4:
            return any(quantifiers) + " (q" + std::to_string(bound) + " : " + any(domains) + ") " +
                   boolean(depth - 1, bound + 1);
        case 5: return any(objects);
        case 6: return "h(" + integer(depth - 1, bound) + ")";
        case 7: return "bs[" + integer(depth - 1, bound) + "]";
        default: return boolean(0, bound);
        }
    }

    std::string clockName() { return pick(4) == 0 ? "c[" + integer(1) + "]" : pick(2) == 0 ? "x" : "y"; }

    std::string constraint(int depth)
    {
        static const char* const comparisons[] = {"<", "<=", "==", "!=", ">=", ">"};
        static const char* const upper[] = {"<", "<="};
        switch (pick(6)) {
        case 0: return clockName() + " " + any(comparisons) + " " + integer(depth);
        case 1: return clockName() + " - " + clockName() + " " + any(comparisons) + " " + integer(depth);
        case 2: return integer(depth) + " " + any(comparisons) + " " + clockName();
        case 3: return "forall (qc : int[0,1]) c[qc] " + any(upper) + " " + integer(depth);
        case 4: return constraint(depth) + " && " + boolean(depth);
        default: return clockName() + " " + any(upper) + " " + integer(depth);
        }
    }

private:
    std::mt19937 random;
};

// One model: the declarations, and a process with labels in its edge and
// its first location.
struct Draw {
    std::string declarations;
    std::string local;
    std::string invariant;
    std::string select;
    std::string guard;
    std::string sync;
    std::string update;
    std::string query;  // an expression compiled as the verifier does, or empty

    std::string text() const
    {
        std::string edge;
        if (!select.empty()) edge += " select " + select + ";";
        if (!guard.empty()) edge += " guard " + guard + ";";
        if (!sync.empty()) edge += " sync " + sync + ";";
        if (!update.empty()) edge += " assign " + update + ";";
        return DECLARATIONS + declarations + "\nprocess P() {\n" + local + "\nstate A" +
               (invariant.empty() ? "" : " { " + invariant + " }") + ", B; init A;\ntrans A -> B {" + edge +
               " };\n}\nprocess Q() { state C; init C; trans C -> C { sync cs[0]?; }; }\nsystem P, Q;\n";
    }
};

Draw draw(Grammar& g)
{
    Draw d;
    const int depth = 1 + g.pick(3);
    switch (g.pick(11)) {
    case 0: d.guard = g.constraint(depth); break;
    case 1: d.guard = g.boolean(depth); break;
    case 2: d.invariant = g.pick(2) == 0 ? "x <= " + g.integer(depth) : "c[" + g.integer(depth) + "] <= 3"; break;
    case 3: {
        static const char* const targets[] = {"x = ", "i = ", "c[0] = ", "s.f = ", "mj = ", "m = "};
        d.update = g.pick(2) == 0 ? g.any(targets) + g.integer(depth)
                                  : (g.pick(2) == 0 ? "a[" : "c[") + g.integer(depth) + "] = 0";
        break;
    }
    case 4: d.update = "b = " + g.boolean(depth); break;
    case 5: d.sync = "cs[" + g.integer(depth) + "]!"; break;
    case 6:
        d.select = "q : int[0,2]";
        d.update = "a[q] = " + g.integer(depth);
        d.guard = "x <= q";
        break;
    case 7:
        d.local = "int lf(int v) { int w = " + g.integer(depth) + "; return w; }";
        d.update = "x = lf(1)";
        break;
    case 8: d.declarations = "int v0 = " + g.integer(depth) + ";"; break;
    case 9: d.query = g.pick(2) == 0 ? g.integer(depth) : g.boolean(depth); break;
    default: d.query = g.constraint(depth); break;
    }
    return d;
}

// Texts of the engine's own faults, which a user cannot act on.
bool looksInternal(const std::string& message)
{
    static const char* const internal[] = {"getRange", "rangeOfBinary", "ot supported", "ot Supported",
                                           "Not Implemented", "Please report", "nternal", "std::",
                                           "basic_string", "vector", "out_of_range"};
    for (const char* text : internal) {
        if (message.find(text) != std::string::npos) {
            return true;
        }
    }
    // The parser's "$unexpected" is the user's; a bare one is not.
    size_t at = message.find("unexpected");
    return at != std::string::npos && (at == 0 || message[at - 1] != '$');
}

// The records of the model: each at a span, none internal.
void expectUserErrors(const NARV::TimedAutomataSystem& model, const std::string& where)
{
    for (const NARV::error_t& error : model.getErrors()) {
        EXPECT_FALSE(looksInternal(error.message)) << error.message << "\n" << where;
        EXPECT_LE(0, error.position.start) << error.message << "\n" << where;
        EXPECT_LE(error.position.start, error.position.end) << error.message << "\n" << where;
    }
}

// Runs one step of the compilation; a compile or evaluation error of the
// model is the user's and must have a span.  Answers whether it went on.
template <typename Step>
bool compileStep(Step step, const std::string& where)
{
    try {
        step();
        return true;
    } catch (const CompileError& e) {
        EXPECT_FALSE(looksInternal(e.what())) << e.what() << "\n" << where;
        EXPECT_LE(0, e.getPosition().first) << e.what() << "\n" << where;
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_LE(0, e.getPosition().first) << e.what() << "\n" << where;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "internal failure: " << e.what() << "\n" << where;
    }
    return false;
}

struct Outcome {
    int rejected = 0;  // the check recorded the user's errors
    int refused = 0;   // the compiler raised the user's error
    int compiled = 0;
    int queries = 0;   // query parts compiled
};

void checkDraw(const Draw& d, Outcome& outcome)
{
    const std::string text = d.text();
    const std::string where = text + (d.query.empty() ? "" : "query: " + d.query + "\n");
    clearChannels();
    NARV::TimedAutomataSystem model;
    bool ok = false;
    try {
        ok = parseAndCheckXTABuffer(text.c_str(), &model, true);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the check threw " << e.what() << "\n" << where;
        return;
    }
    expectUserErrors(model, where);
    if (!ok) {
        ++outcome.rejected;
        return;
    }
    base::Ref<Compiler> compiler(new Compiler(model));
    base::Ref<System> system;
    if (!compileStep([&] { system = compiler->compile(); }, where) ||
        !compileStep([&] { compiler->hasNonZeroClockAssignment(); }, where)) {
        ++outcome.refused;
        return;
    }
    ++outcome.compiled;
    if (d.query.empty()) {
        return;
    }
    NARV::expression_t query = parseExpression(d.query.c_str(), &model, true);
    expectUserErrors(model, where);
    if (model.hasErrors() || query.empty()) {
        return;
    }
    // As the verifier compiles the parts of a query: an integer as a
    // supremum element (its interval starts and ends the search), a clock
    // constraint as a state formula.
    if (query.getType().isIntegral()) {
        outcome.queries += compileStep([&] {
            compiler->getAnalyser()->getRange(query);
            compiler->compileExpression(query);
        }, where);
    } else if (query.getType().isConstraint()) {
        outcome.queries += compileStep([&] { compiler->compileConstraint(query, base::Ref<Expression>()); }, where);
    }
}

TEST(GeneratedModels, FaultsAreTheUsersAtAPosition)
{
    const int first = environment("GEN_SEED", 1);
    const int count = environment("GEN_MODELS", 1500);
    Grammar g(static_cast<uint32_t>(first));
    Outcome outcome;
    for (int n = 0; n < count && !::testing::Test::HasFailure(); ++n) {
        checkDraw(draw(g), outcome);
    }
    std::cout << count << " models: " << outcome.rejected << " rejected by the check, " << outcome.refused
              << " by the compiler, " << outcome.compiled << " compiled, " << outcome.queries
              << " query parts compiled\n";
    // The draws must reach the compiler, or the test checks nothing.
    EXPECT_GT(outcome.compiled, count / 2);
}

// The forms that failed with an internal text before, one per spot.
TEST(GeneratedModels, KnownForms)
{
    const Draw forms[] = {
        {"", "", "", "", "x <= sum (q : int[0,2]) a[q]", "", "", ""},
        {"", "", "x <= sum (q : S) as[q]", "", "", "", "", ""},
        {"", "", "", "", "", "", "a[sum (q : int[0,1]) q] = 1", ""},
        {"", "", "", "", "", "", "x = forall (q : int[0,1]) b", ""},
        {"", "", "", "", "", "cs[exists (q : S) as[q] == 1]!", "", ""},
        {"", "", "", "", "", "", "a[s == t] = 1", ""},
        {"", "", "", "", "", "", "a[(b ? rs[0] : rs[1]).f] = 1", ""},
        {"", "", "", "", "", "", "c[ch == cs[1]] = 0", ""},
        {"", "", "", "", "", "", "x = y", ""},
        {"", "", "", "", "forall (q : const int) q > 0", "", "", ""},
        {"", "", "", "", "", "", "", "sum (q : int[0,2]) a[q]"},
        {"", "", "", "", "", "", "", "exists (q : int[0,1]) a[q] > 0"},
        {"", "", "", "", "", "", "", "x - y < sum (q : int[0,1]) e[q]"},
    };
    Outcome outcome;
    for (const Draw& d : forms) {
        checkDraw(d, outcome);
    }
    EXPECT_EQ(2, outcome.rejected);  // the clock copy and the constant range
}

} // namespace
