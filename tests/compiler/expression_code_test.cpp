// Expression and statement code, judged by running it: constant
// expressions through compile-time evaluation, updates and function calls
// on the initial state of a compiled model, and the errors of both.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "compiled_fixture.h"
#include "runtime/symbolic_state.h"

using namespace NARV;

namespace {

// A compiled model with a state to run code on.
struct Machine {
    ctest::Compiled c;
    SymbolicState* state;

    explicit Machine(const std::string& declarations) : c(ctest::compileGlobals(declarations)), state(c.system->initialState()) {}
    ~Machine() { state->release(); }

    int32_t constant(const std::string& text) { return c.compiler->evaluate(c.expression(text)); }
    // Compiled as an expression (so an lvalue is loaded) and run on the state.
    int32_t run(const std::string& text) { return c.compiler->compileExpression(c.expression(text))->evaluate(state); }
    int32_t value(const std::string& name) { return c.variable(name)->getValue(state); }
    // The message of the failure, or "" when the run succeeds.
    std::string failure(const std::string& text)
    {
        try {
            run(text);
        } catch (const CannotEvaluateExpression& e) {
            return e.what();
        }
        return "";
    }
};

const char* const CONSTANTS =
    "const int N = 3;\n"
    "const int E[2] = {4, 5};\n"
    "const int F[2] = {4, 5};\n"
    "int f(int a, int b) { return a + b; }\n"
    "int g(int a) { return f(a, 0); }\n";

expression_t comma(const expression_t& a, const expression_t& b)
{
    return expression_t::createBinary(COMMA, a, b, position_t(), b.getType());
}

struct Valued {
    const char* text;
    int32_t value;
};

TEST(ExpressionCode, ConstantExpressions)
{
    Machine m(CONSTANTS);
    const Valued cases[] = {
        // quantifiers: empty ranges, the value of the last body
        {"forall (i : int[1,0]) 0", 1},
        {"exists (i : int[1,0]) 1", 0},
        {"sum (i : int[1,0]) 5", 0},
        {"forall (i : int[0,1]) 5", 5},
        {"forall (i : int[0,2]) i", 0},
        {"exists (i : int[0,1]) i * 7", 7},
        {"exists (i : int[0,2]) i == 1", 1},
        {"sum (i : int[1,4]) i * i", 30},
        // operators
        {"2 * 3", 6},
        {"7 - 9", -2},
        {"7 / -2", -3},
        {"-7 % 3", -1},
        {"1 << 4", 16},
        {"-16 >> 2", -4},
        {"6 & 3", 2},
        {"6 | 3", 7},
        {"6 ^ 3", 5},
        {"5 <? 3", 3},
        {"5 >? 3", 5},
        {"3 < 4", 1},
        {"4 <= 3", 0},
        {"3 >= 4", 0},
        {"4 > 3", 1},
        {"3 == N", 1},
        {"3 != N", 0},
        {"!5", 0},
        {"-N", -3},
        {"N > 2 ? 10 : 20", 10},
        {"N > 3 ? 10 : 20", 20},
        {"E[1]", 5},
        {"E == F", 1},
        {"E != F", 0},
        // short circuits never reach the division
        {"N == 0 && 1 / 0 == 0", 0},
        {"N == 3 || 1 / 0 == 0", 1},
        {"N == 3 && N < 4", 1},
        {"N == 0 || N < 4", 1},
        // calls, nested calls of the same function included
        {"f(2, 3)", 5},
        {"f(1, f(2, 3))", 6},
        {"f(f(1, 2), f(3, 4))", 10},
        {"f(1, g(5))", 6},
        {"g(f(1, 2))", 3},
    };
    for (const Valued& k : cases) {
        EXPECT_EQ(k.value, m.constant(k.text)) << k.text;
    }
}

TEST(ExpressionCode, EvaluationLeavesProgramAndVariables)
{
    Machine m(CONSTANTS);
    base::Ref<Program> program = m.c.compiler->getProgram();
    const int32_t code = program->getCodeSize();
    const uint32_t variables = m.c.system->getVariableCount();
    EXPECT_EQ(6, m.constant("f(1, f(2, 3))"));
    EXPECT_EQ(6, m.constant("2 * 3"));
    EXPECT_EQ(code, program->getCodeSize());
    EXPECT_EQ(variables, m.c.system->getVariableCount());

    std::vector<int32_t> list;
    m.c.compiler->evaluateList(list, comma(comma(m.c.expression("1"), m.c.expression("N - 1")),
                                           m.c.expression("f(2, 2)")));
    EXPECT_EQ((std::vector<int32_t>{1, 2, 4}), list);
    std::vector<int32_t> words{9};
    EXPECT_FALSE(m.c.compiler->evaluateWords(m.c.expression("E"), words, false));
    EXPECT_EQ((std::vector<int32_t>{4, 5, 9}), words);
}

// A constant and a single variable need no code of their own.
TEST(ExpressionCode, ShortcutsOfCompiledExpressions)
{
    Machine m("int x;\n");
    base::Ref<Expression> four = m.c.compiler->compileExpression(m.c.expression("4"));
    EXPECT_NE(nullptr, dynamic_cast<Constant*>(four.get()));
    EXPECT_EQ(four.get(), m.c.compiler->compileExpression(m.c.expression("2 + 2")).get());
    EXPECT_EQ(m.c.variable("x"), m.c.compiler->compileExpression(m.c.expression("x")).get());
}

TEST(ExpressionCode, NestedCallsInInitialisers)
{
    Machine m(std::string(CONSTANTS) + "const int K = f(1, f(2, 3));\nint v = g(f(1, 5));\n");
    EXPECT_EQ(6, m.c.variable("v")->getInitialValue());
    EXPECT_EQ(6, m.constant("K"));
}

// Failures of code run at compile time become compile errors at the span
// of the failing part.
TEST(ExpressionCode, CompileTimeFailures)
{
    struct Case {
        const char* declarations;
        const char* message;
        const char* span;
    } cases[] = {
        {"const int E[2] = {4, 5};\nconst int K = E[2];\n", "Index out of range", "E[2]"},
        {"const int N = 3;\nint v = 1 / (N - 3);\n", "Division by zero", "1 / (N - 3)"},
        {"int[0,3] f(int a) { return a; }\nint v = f(4);\n", "Assignment is out of range", "a"},
    };
    for (const Case& k : cases) {
        ctest::expectRefused(k.declarations, k.message, k.span);
    }
}

const char* const VARIABLES =
    "int x = 3;\n"
    "bool b;\n"
    "int[0,5] r = 4;\n"
    "int a[4] = {1, 2, 3, 4};\n"
    "struct { int p; bool q; } s1, s2;\n"
    "void setB(bool p) { b = p; }\n"
    "int f(int a, int b) { return a + b; }\n"
    "int inc(int &v) { v++; return v; }\n"
    "int plusOne(const int &v) { return v + 1; }\n"
    "typedef struct { int p; bool q; } S;\n"
    "S make(int p) { S r; r.p = p; r.q = true; return r; }\n"
    "int field(S r) { return r.p; }\n";

// Comma expressions come from update labels only.
TEST(ExpressionCode, CommaExpressions)
{
    Machine m(VARIABLES);
    EXPECT_EQ(2, m.c.compiler->compileExpression(comma(m.c.expression("x = 1"), m.c.expression("r = 2")))
                     ->evaluate(m.state));
    EXPECT_EQ(1, m.value("x"));
    m.c.compiler->compileUpdate(comma(m.c.expression("s1.p = 5"), m.c.expression("s2 = s1")))->evaluate(m.state);
    EXPECT_EQ(5, m.value("s2.p"));
    EXPECT_EQ(0, m.run("s1 != s2"));
}

// A conditional whose one branch is an object and whose other is a value
// can turn the object into its value only when it is one cell.
TEST(ExpressionCode, ConditionalsOverAggregatesNeedTwoObjects)
{
    Machine m(VARIABLES);
    EXPECT_EQ(3, m.run("x > 2 ? x : 5"));
    EXPECT_EQ(5, m.run("x > 5 ? x : 5"));
    EXPECT_EQ(0, m.run("(x > 2 ? s1 : s2) != s2"));
    expression_t s1 = m.c.expression("s1");
    expression_t values = expression_t::createNary(LIST, {expression_t::createConstant(1), expression_t::createConstant(0)},
                                                   position_t(), s1.getType());
    for (bool objectFirst : {true, false}) {
        expression_t conditional = expression_t::createTernary(
            INLINE_IF, m.c.expression("x > 2"), objectFirst ? s1 : values, objectFirst ? values : s1,
            position_t(7, 9), s1.getType());
        try {
            m.c.compiler->compileUpdate(conditional);
            ADD_FAILURE() << "accepted";
        } catch (const CompileError& e) {
            EXPECT_STREQ("$Both_branches_of_a_conditional_over_records_or_arrays_must_be_lvalues", e.what());
            EXPECT_EQ(std::make_pair(7, 9), e.getPosition());
        }
    }
}

// Each update on a fresh initial state: its value, then one variable.
TEST(ExpressionCode, UpdatesOnAState)
{
    struct Case {
        const char* text;
        int32_t value;
        const char* variable;
        int32_t after;
    } cases[] = {
        {"x++", 3, "x", 4},
        {"x--", 3, "x", 2},
        {"++x", 4, "x", 4},
        {"--x", 2, "x", 2},
        {"(++x) = 9", 9, "x", 9},
        {"x += 5", 8, "x", 8},
        {"x -= 3", 0, "x", 0},
        {"x *= 4", 12, "x", 12},
        {"x /= 2", 1, "x", 1},
        {"x %= 2", 1, "x", 1},
        {"x <<= 2", 12, "x", 12},
        {"x >>= 1", 1, "x", 1},
        {"x &= 6", 2, "x", 2},
        {"x |= 4", 7, "x", 7},
        {"x ^= 1", 2, "x", 2},
        {"b = 7", 1, "b", 1},
        {"b = x > 2", 1, "b", 1},
        {"setB(7)", 0, "b", 1},
        {"a[2] = 7", 7, "a[2]", 7},
        {"x = a[1] + a[3]", 6, "x", 6},
        {"x > 2 ? x : r", 3, "x", 3},
        {"x > 5 ? x : r", 4, "x", 3},
        {"s1 == s2", 1, "s1.p", 0},
        {"s1.q = true", 1, "s1.q", 1},
        {"x = f(1, f(2, 3))", 6, "x", 6},
        {"inc(x)", 4, "x", 4},
        {"inc(a[x])", 5, "a[3]", 5},
        {"x = inc(a[0]) + inc(a[0])", 5, "a[0]", 3},
        // a value passed to a reference lives in a cell of the call site
        {"x = plusOne(x + 1)", 5, "x", 5},
        {"plusOne(plusOne(1))", 3, "x", 3},
        // a record result in the temporaries of its call site
        {"x = make(7).p", 7, "x", 7},
        {"field(s1)", 0, "s1.p", 0},
        // arguments holding calls: a value, an object, an address
        {"x = f(f(1, 2), 3)", 6, "x", 6},
        {"x = field(make(4))", 4, "x", 4},
        {"inc(a[f(0, 1)])", 3, "a[1]", 3},
    };
    for (const auto& k : cases) {
        Machine m(VARIABLES);
        EXPECT_EQ("", m.failure(k.text)) << k.text;
        Machine n(VARIABLES);
        EXPECT_EQ(k.value, n.run(k.text)) << k.text;
        EXPECT_EQ(k.after, n.value(k.variable)) << k.text;
    }
}

TEST(ExpressionCode, RunTimeFailures)
{
    Machine m(VARIABLES);
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"r -= 5", "Assignment is out of range"},
        {"r = r + 2", "Assignment is out of range"},
        {"a[x + 1]", "Index out of range"},
        {"a[-1]", "Index out of range"},
        {"x / (x - 3)", "Division by zero"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(k.message, m.failure(k.text)) << k.text;
    }
}

// An array indexed from 2 subtracts 2 before the test.
TEST(ExpressionCode, ArraysWithALowerBound)
{
    Machine m("typedef int[2,5] I;\nint a[I] = {10, 20, 30, 40};\nint i = 5;\n");
    EXPECT_EQ(10, m.run("a[2]"));
    EXPECT_EQ(40, m.run("a[i]"));
    EXPECT_EQ("", m.failure("a[i - 3]"));
    EXPECT_EQ("Index out of range", m.failure("a[i + 1]"));
    EXPECT_EQ("Index out of range", m.failure("a[1]"));
}

const char* const FUNCTIONS =
    "int x;\n"
    "int loop(int n) { int s = 0; for (i : int[1,3]) { s += n; } return s; }\n"
    "int counter(int n) { int k = 0; while (k < n) k++; return k; }\n"
    "int atLeastOnce(int n) { int k = 0; do { k++; } while (k < n); return k; }\n"
    "int classic(int n) { int s = 0; int i; for (i = 0; i < n; i++) s += i; return s; }\n"
    "int sign(int n) { if (n > 0) return 1; else if (n < 0) return -1; return 0; }\n"
    "int fresh() { int v; v++; return v; }\n"
    "int single() { int s = 0; for (i : int[2,2]) s += i; return s; }\n"
    "bool same(bool p) { return p; }\n"
    "int local() { bool q = 5; return q; }\n"
    "void check(int n) { assert(n > 0); }\n"
    "int maybe(int v) { if (v > 0) return 1; }\n"
    "void after() { x = 99; }\n";

TEST(StatementCode, FunctionBodies)
{
    Machine m(FUNCTIONS);
    const Valued cases[] = {
        {"loop(4)", 12},
        {"counter(5)", 5},
        {"counter(0)", 0},
        {"atLeastOnce(0)", 1},
        {"atLeastOnce(3)", 3},
        {"classic(4)", 6},
        {"sign(7)", 1},
        {"sign(-7)", -1},
        {"sign(0)", 0},
        // locals are initialised on every entry
        {"fresh() + fresh()", 2},
        {"single()", 2},
        {"same(7)", 1},
        {"local()", 1},
        // two call sites keep their results apart
        {"loop(1) * 10 + loop(2)", 36},
        {"maybe(1)", 1},
    };
    for (const Valued& k : cases) {
        EXPECT_EQ(k.value, m.run(k.text)) << k.text;
    }
    EXPECT_EQ("Assertion failure", m.failure("check(0)"));
    EXPECT_EQ("", m.failure("check(1)"));
}

// A function that can run off its end returns there instead of running on
// into the code of the next function.
TEST(StatementCode, RunningOffTheEndReturns)
{
    Machine m(FUNCTIONS);
    EXPECT_EQ("", m.failure("maybe(0)"));
    EXPECT_EQ(0, m.value("x"));
    m.run("after()");
    EXPECT_EQ(99, m.value("x"));
}

TEST(StatementCode, UnsupportedStatementsAreBugs)
{
    // The parser builds none of them; the visitor refuses them.
    ctest::Compiled c = ctest::compileGlobals("");
    BreakStatement stop;
    ContinueStatement next;
    EXPECT_THROW(stop.accept(c.compiler.get()), Bug);
    EXPECT_THROW(next.accept(c.compiler.get()), Bug);
}

} // namespace
