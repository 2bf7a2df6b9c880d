// Clock constraints, locations, processes, edges and channel priorities of
// compiled models, read back from the System the compiler returns.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "compiled_fixture.h"
#include "runtime/clock_expressions.h"
#include "runtime/edge.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"

using namespace NARV;

namespace {

// The message of the compile error of a model, or "" when it compiles.
std::string compileError(const std::string& text)
{
    // The channel table is not part of the compiler object, so it is emptied first; otherwise
    // channels of an earlier model could shift the numbers of this one.
    clearChannels();
    auto model = ctest::load(text);
    base::Ref<Compiler> compiler(new Compiler(*model->system));
    try {
        compiler->compile();
    } catch (const CompileError& e) {
        // The text is copied into the returned string before the exception object goes away. The
        // compiled system is of no interest here, so the result of compile() is dropped.
        return e.what();
    }
    return "";
}

// One difference constraint, i - j < bound or i - j <= bound, over clock numbers. Number 0 stands
// for the constant zero, so x < 5 is {1, 0, 5, true} and x > 2 turns into 0 - x < -2, that is {0,
// 1, -2, true}.
struct Term {
    int32_t i;
    int32_t j;
    int32_t bound;
    bool strict;
};

// Lets whole vectors of terms be compared, so a test checks their number and order along with
// their contents.
bool operator==(const Term& a, const Term& b)
{
    return a.i == b.i && a.j == b.j && a.bound == b.bound && a.strict == b.strict;
}

// Prints a term much as the expected tables spell it, with the relation in place of the flag, so a
// failed comparison can be read against them.
std::ostream& operator<<(std::ostream& out, const Term& t)
{
    return out << "{" << t.i << ", " << t.j << ", " << t.bound << (t.strict ? ", <}" : ", <=}");
}

// The terms of a clock expression, their parts evaluated on the state.
// The edge's channel numbers in the order it keeps them.
std::vector<int32_t> channelsOf(const Edge& edge)
{
    // Copied into a std::vector so that the numbers compare directly with the vector literals in
    // the tests.
    return std::vector<int32_t>(edge.channels.begin(), edge.channels.end());
}

std::vector<Term> termsOf(Expression* e, PublicState* state)
{
    std::vector<Term> terms;
    auto* clocks = dynamic_cast<ClockExpr*>(e);
    if (clocks == nullptr) {
        // The function returns a value, so it can't use a fatal assertion: it records the failure
        // and hands back an empty list, and the caller goes on.
        ADD_FAILURE() << "not a clock expression";
        return terms;
    }
    for (const ClockTerm& t : clocks->getTerms()) {
        // Clock numbers and bounds are expressions, not plain numbers, so they are evaluated on
        // the given state: with n at 2, the bound n + 1 gives 3.
        terms.push_back({t.clockI->evaluate(state), t.clockJ->evaluate(state), t.bound->evaluate(state), t.strict});
    }
    return terms;
}

// Declaration order fixes the numbers the tests rely on: x is clock 1 and y is clock 2. n starts
// at 2 inside a wider range, which tells its value from its range, and the range of far reaches
// one step beyond the lowest bound that is accepted.
const char* const CLOCKS =
    "clock x, y;\n"
    "int[0,3] n = 2;\n"
    "int[-1073741823,0] far;\n"
    "const int[0,1] one = 1;\n";

TEST(ClockConstraints, NormalisedForms)
{
    ctest::Compiled c = ctest::compileGlobals(CLOCKS);
    SymbolicState* state = c.system->initialState();
    // Upper bounds keep the clock on the left, lower bounds are mirrored with the sign of the
    // bound turned. Constants beside the clock move across, so x + 3 <= 7 becomes bound 4; an
    // equality gives one term for each direction, and a forall gives one term for each value of
    // its range.
    const struct {
        const char* text;
        std::vector<Term> terms;
    } cases[] = {
        {"x < 5", {{1, 0, 5, true}}},
        {"5 < x", {{0, 1, -5, true}}},
        {"x <= n + 1", {{1, 0, 3, false}}},
        {"x + 3 <= 7", {{1, 0, 4, false}}},
        {"x >= 2", {{0, 1, -2, false}}},
        {"x > 2", {{0, 1, -2, true}}},
        {"x == 4", {{1, 0, 4, false}, {0, 1, -4, false}}},
        {"x <= 1073741822", {{1, 0, 1073741822, false}}},
        // terms keep the textual order
        {"x < 3 && y > 2", {{1, 0, 3, true}, {0, 2, -2, true}}},
        {"forall (i : int[1,2]) x <= i", {{1, 0, 1, false}, {1, 0, 2, false}}},
        {"forall (i : int[1,1]) x <= i", {{1, 0, 1, false}}},
    };
    for (const auto& k : cases) {
        base::Ref<Expression> e = c.compiler->compileConstraint(c.expression(k.text), base::Ref<Expression>());
        EXPECT_EQ(k.terms, termsOf(e.get(), state)) << k.text;
    }
    // The state is held by a raw pointer, so it has to be given back by hand, and not before the
    // last term has been evaluated on it.
    state->release();
}

TEST(ClockConstraints, ClockSetsAndBoundRange)
{
    ctest::Compiled c = ctest::compileGlobals(CLOCKS);
    base::Ref<Expression> e = c.compiler->compileConstraint(c.expression("x <= n + 1"), base::Ref<Expression>());
    const ClockTerm& t = dynamic_cast<ClockExpr&>(*e).getTerms().front();
    // The sets name the clocks a side may stand for. The zero clock is not entered, so the right
    // side of x <= n + 1 has an empty set.
    EXPECT_EQ(ClockList{1}, t.clocksI);
    EXPECT_TRUE(t.clocksJ.empty());
    // The limits come from the declared range of n, not from its current value: n in 0 to 3 makes
    // n + 1 run from 1 to 4, although it is 3 in the initial state.
    EXPECT_EQ(1, t.boundLow);
    EXPECT_EQ(4, t.boundHigh);
    // What the term reads is given in layout indices, not clock numbers, and covers the clock as
    // well as the variable in the bound.
    EXPECT_EQ((VariableSet{c.variable("x")->getLayoutIndex(), c.variable("n")->getLayoutIndex()}), t.reads);
}

TEST(ClockConstraints, DisjunctionsNegationsAndEmptyRanges)
{
    ctest::Compiled c = ctest::compileGlobals(CLOCKS);
    SymbolicState* state = c.system->initialState();
    auto compile = [&](const char* text) {
        return c.compiler->compileConstraint(c.expression(text), base::Ref<Expression>());
    };
    // A clock inequality has no single difference constraint, so x != 4 becomes x < 4 or x > 4,
    // the second mirrored to 0 - x < -4.
    base::Ref<Expression> different = compile("x != 4");
    auto* either = dynamic_cast<OrExpr*>(different.get());
    ASSERT_NE(nullptr, either);
    EXPECT_EQ((std::vector<Term>{{1, 0, 4, true}}), termsOf(either->getLeft(), state));
    EXPECT_EQ((std::vector<Term>{{0, 1, -4, true}}), termsOf(either->getRight(), state));

    // The negation is pushed down to the comparisons: the conjunction turns into a disjunction,
    // and strict relations become non-strict ones. !(x < 3) is x >= 3, stored as 0 - x <= -3, and
    // !(y > 2) is y <= 2.
    base::Ref<Expression> negated = compile("!(x < 3 && y > 2)");
    auto* negation = dynamic_cast<OrExpr*>(negated.get());
    ASSERT_NE(nullptr, negation);
    EXPECT_EQ((std::vector<Term>{{0, 1, -3, false}}), termsOf(negation->getLeft(), state));
    EXPECT_EQ((std::vector<Term>{{2, 0, 2, false}}), termsOf(negation->getRight(), state));

    EXPECT_NE(nullptr, dynamic_cast<OrExpr*>(compile("exists (i : int[1,2]) x < i").get()));
    const struct {
        const char* text;
        int32_t value;
    } empty[] = {
        {"forall (i : int[1,0]) x < i", 1},
        {"exists (i : int[1,0]) x < i", 0},
    };
    // Over an empty range forall holds and exists does not. The result is a plain constant, so
    // neither the clock nor i is left in it.
    for (const auto& k : empty) {
        base::Ref<Expression> e = compile(k.text);
        ASSERT_NE(nullptr, dynamic_cast<Constant*>(e.get())) << k.text;
        EXPECT_EQ(k.value, e->evaluate(state)) << k.text;
    }
    // Without clocks a formula is byte code.
    EXPECT_EQ(nullptr, dynamic_cast<ClockExpr*>(compile("n < 3").get()));
    state->release();
}

TEST(ClockConstraints, BoundsMustFitTheRawEncoding)
{
    // The limit holds for both signs: 1073741822 is the largest bound accepted, and x >=
    // 1073741823 fails because it is stored as -1073741823. x <= far fails by the declared range
    // of far, whose low end is -1073741823, although nothing in the model assigns it. An empty
    // message means the model compiles.
    const struct {
        const char* guard;
        const char* message;
    } cases[] = {
        {"x <= 1073741822", ""},
        {"x >= -1073741822 + one", ""},
        {"x <= 1073741823", "$Out_of_range_clock_constraint"},
        {"x >= 1073741823", "$Out_of_range_clock_constraint"},
        {"x <= far", "$Out_of_range_clock_constraint"},
        {"x - y <= n", ""},
    };
    for (const auto& k : cases) {
        // The constraint is put on an edge of a full model here, so the refusal is seen through
        // compile() and not through a direct call of compileConstraint.
        std::string text = std::string(CLOCKS) + "process P() { state A, B; init A; trans A -> B { guard " +
                           k.guard + "; }; }\nsystem P;\n";
        EXPECT_EQ(k.message, compileError(text)) << k.guard;
    }
}

TEST(Locations, InvariantsRatesAndFlags)
{
    ctest::Compiled c = ctest::compile(
        "clock x, y;\n"
        "process P() { state A { x <= 5 }, B { y' == 0 && x <= 2 }, C; urgent B; commit C; init A; }\n"
        "system P;\n");
    ASSERT_EQ(1u, c.system->getProcessCount());
    Process* p = c.system->getProcess(0);
    ASSERT_EQ(3u, p->locations.size());
    // Locations keep the order of their declaration, which is what these indices rely on.
    Location* a = p->locations[0];
    Location* b = p->locations[1];
    Location* cc = p->locations[2];
    EXPECT_EQ("A", a->name);
    EXPECT_EQ(a, p->initialLocation);
    EXPECT_TRUE(b->urgent);
    EXPECT_FALSE(b->committed);
    EXPECT_TRUE(cc->committed);
    // No invariant: the constant 1, no text, cost rate 0.
    ASSERT_NE(nullptr, dynamic_cast<Constant*>(cc->invariant.get()));
    // A constant needs no state, so null is enough here; the same goes for the rates and the cost
    // rate below.
    EXPECT_EQ(1, cc->invariant->evaluate(nullptr));
    EXPECT_EQ("", cc->invariantText);
    EXPECT_EQ(0, cc->costRate->evaluate(nullptr));
    EXPECT_TRUE(a->rates.empty());
    // y' == 0 is a rate of B and holds as a constraint.
    ASSERT_EQ(1u, b->rates.size());
    // A rate is a pair of clock number and value, both expressions: clock 2 is y, and its rate is
    // 0.
    EXPECT_EQ(2, b->rates[0].first->evaluate(nullptr));
    EXPECT_EQ(0, b->rates[0].second->evaluate(nullptr));
    // The location variables take the locations' names.
    EXPECT_NE(nullptr, c.system->findVariable("B"));
    // The model's flags are copied.
    EXPECT_TRUE(c.system->hasStopWatches);
    // Both bounds, x <= 5 and x <= 2, are non-strict. The flag is set in the second model, where
    // the invariant is x < 5.
    EXPECT_FALSE(c.system->hasStrictInvariants);
    EXPECT_TRUE(ctest::compile("clock x;\nprocess P() { state A { x < 5 }; init A; }\nsystem P;\n")
                    .system->hasStrictInvariants);
}

// Six processes from two free parameters, the first varying slowest, with
// their own cells and both parameters in their parameter lists.
TEST(Processes, FreeParameters)
{
    ctest::Compiled c = ctest::compile(
        "process P(int[0,1] a, int[0,2] b) { int v; state A; init A; }\n"
        "process Q(int[-2,-1] k) { state A; init A; }\n"
        "R = Q(-2);\n"
        "system P, Q, R;\n");
    // Processes follow the system line, with the instances of a template in ascending order of
    // their arguments. A process made from free parameters carries the values in its name, while R
    // keeps its own name.
    const char* names[] = {"P(0,0)", "P(0,1)", "P(0,2)", "P(1,0)", "P(1,1)", "P(1,2)", "Q(-2)", "Q(-1)", "R"};
    ASSERT_EQ(9u, c.system->getProcessCount());
    uint32_t previous = 0;
    for (uint32_t i = 0; i < 9; ++i) {
        Process* p = c.system->getProcess(i);
        EXPECT_EQ(names[i], p->name);
        EXPECT_EQ(int32_t(i), p->number);
        if (i < 6) {
            // With three values of b for each a, process i has a = i / 3 and b = i % 3: process 4
            // is P(1,1).
            std::string a = std::to_string(i / 3), b = std::to_string(i % 3);
            EXPECT_EQ("P", p->templateName);
            EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"a", a}, {"b", b}}), p->parameters);
            // Each process's cells follow those of the one before.
            Variable* v = c.variable(std::string(names[i]) + ".v");
            ASSERT_NE(nullptr, v);
            // The comparison is strict, so no two of the six processes can share the cell of v. It
            // starts from 0, so the first cell has to lie above index 0 as well.
            EXPECT_LT(previous, v->getLayoutIndex());
            previous = v->getLayoutIndex();
        }
    }
    // Process 7 is Q(-1): a negative argument is written with its sign.
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"k", "-1"}}), c.system->getProcess(7)->parameters);
    // R is an instance made by hand, yet it still names the template it came from, and its fixed
    // argument -2 is listed like the value of a free parameter.
    EXPECT_EQ("Q", c.system->getProcess(8)->templateName);
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"k", "-2"}}), c.system->getProcess(8)->parameters);
}

// Locations are counted in 64 bits: 65537 * 65537 wraps to 131073 in 32.
TEST(Processes, TooManyLocationsAreCountedWithoutWrapping)
{
    clearChannels();
    auto model = ctest::load("process P(int[0,65536] a, int[0,65536] b) { state A; init A; }\nsystem P;\n");
    base::Ref<Compiler> compiler(new Compiler(*model->system));
    // This refusal is a RuntimeError, so the model is compiled by hand here instead of through
    // compileError, which gives back the text of a CompileError.
    EXPECT_THROW(compiler->compile(), RuntimeError);
}

// Each select combination is an edge of its own: too many are refused at the
// range that passes the limit, with its span, before any is made; counted in
// 64 bits, where 65537 * 65537 would wrap to 131073 in 32.
TEST(Edges, TooManySelectCombinationsAreRefused)
{
    // The limit is 16777216 combinations. In the second case i alone has 65537 values and passes,
    // so the span is that of j. In the third, 4096 * 4096 would be exactly the limit, and the one
    // extra value of j makes it 16781312.
    struct Case {
        const char* select;
        const char* span;
    } cases[] = {
        {"i : int[0,2147483647]", "0,2147483647"},
        {"i : int[-1,65535], j : int[0,65536]", "0,65536"},
        {"i : int[0,4095], j : int[0,4096]", "0,4096"},
    };
    for (const Case& k : cases) {
        clearChannels();
        auto model = ctest::load(std::string("int v;\nprocess P() { state A; init A; trans A -> A { select ") +
                                 k.select + "; assign v = 1; }; }\nsystem P;\n");
        base::Ref<Compiler> compiler(new Compiler(*model->system));
        try {
            compiler->compile();
            // Reached when compile() did not throw, that is, when the combinations were accepted.
            ADD_FAILURE() << k.select;
        } catch (const CompileError& e) {
            EXPECT_STREQ("Cannot handle edges with more than 16777216 select combinations", e.what());
            // The position is a pair of offsets into the model text; turned back into text, it
            // shows which of the ranges was blamed.
            EXPECT_EQ(k.span, model->spanText(e.getPosition().first, e.getPosition().second)) << k.select;
        }
    }
}

TEST(Edges, SelectsGuardsAndSynchronisations)
{
    ctest::Compiled c = ctest::compile(
        "clock x;\n"
        "int v;\n"
        "chan c[2];\n"
        "chan d;\n"
        "process P() {\n"
        "  state A, B;\n"
        "  init A;\n"
        "  trans A -> B { select i : int[0,1], j : int[0,2]; assign v = i + 10 * j; },\n"
        "        A -> A { guard v == 2 && x < 5; sync d?; },\n"
        "        A -> B { select k : int[1,0]; assign v = k; },\n"
        "        B -> A { select k : int[0,1]; sync c[k]!; },\n"
        "        B -> B { sync c[v % 2]!; };\n"
        "}\n"
        "system P;\n");
    const std::vector<base::Ref<Edge>>& edges = c.system->getProcess(0)->getEdges();
    // Six edges from the 2 * 3 combinations of i and j, one from the guarded edge, none from the
    // empty range, two from k, and one from the last edge.
    ASSERT_EQ(10u, edges.size());
    // The first select varies fastest. The chosen values are put into the text as they are,
    // without working out the sum.
    const char* updates[] = {"v := 0 + 10 * 0", "v := 1 + 10 * 0", "v := 0 + 10 * 1",
                             "v := 1 + 10 * 1", "v := 0 + 10 * 2", "v := 1 + 10 * 2"};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(updates[k], edges[size_t(k)]->assignmentText);
        // The number is the position of the edge in the template, so all six combinations share
        // number 0. It can't serve as an index into the list of edges.
        EXPECT_EQ(0, edges[size_t(k)]->number);
        EXPECT_EQ("tau", edges[size_t(k)]->synchronisationText);
        EXPECT_TRUE(edges[size_t(k)]->channels.empty());
        EXPECT_EQ("B", edges[size_t(k)]->target->name);
    }
    // The guard keeps both conjuncts, its clock part only the clock one.
    const Edge& guarded = *edges[6];
    EXPECT_EQ(1, guarded.number);
    EXPECT_EQ("v == 2 && x < 5", guarded.guardText);
    EXPECT_EQ("d?", guarded.synchronisationText);
    // Channels are numbered from 1 in order of declaration, an array taking one number for each
    // cell: c has 1 and 2, d has 3. A receiving edge keeps the number negated.
    EXPECT_EQ(std::vector<int32_t>{-3}, channelsOf(guarded));
    SymbolicState* state = c.system->initialState();
    EXPECT_EQ((std::vector<Term>{{1, 0, 5, true}}), termsOf(guarded.clockGuard.get(), state));
    state->release();
    // The empty select range gives no edge; the next template edge is 3.
    EXPECT_EQ(3, edges[7]->number);
    // The select value fixes the cell at compile time, so these two edges have one channel each:
    // c[0] is 1 and c[1] is 2.
    EXPECT_EQ(std::vector<int32_t>{1}, channelsOf(*edges[7]));
    EXPECT_EQ(std::vector<int32_t>{2}, channelsOf(*edges[8]));
    EXPECT_EQ(4, edges[9]->number);
    // Here the index depends on v, which is known only at run time, so the edge lists both
    // channels it may use.
    EXPECT_EQ((std::vector<int32_t>{1, 2}), channelsOf(*edges[9]));
    // An edge without a guard gets the constant 1, both as text and as clock guard, so neither is
    // empty.
    EXPECT_EQ("1", edges[9]->guardText);
    EXPECT_NE(nullptr, dynamic_cast<Constant*>(edges[9]->clockGuard.get()));
}

// A function called on many edges is analysed once per process: what its
// calls read is each process's own, also for the processes of a template
// with a free parameter, which share one layout node.
TEST(Edges, FunctionReadsAreEachProcesssOwn)
{
    ctest::Compiled c = ctest::compile(
        "int a[4];\n"
        "int v;\n"
        "process P(const int[0,3] k) {\n"
        "  int own;\n"
        "  int get() { return a[k] + own; }\n"
        "  state A;\n"
        "  init A;\n"
        "  trans A -> A { guard get() > 0; },\n"
        "        A -> A { select i : int[0,1]; assign v = get() + i; };\n"
        "}\n"
        "R = P(2);\n"
        "system P, R;\n");
    // The offset of the first cell of a. Subtracting it from a layout index further down gives the
    // index into the array.
    const uint32_t a = c.node("a")->getOffset();
    ASSERT_EQ(5u, c.system->getProcessCount());
    // The cells of all processes are gathered before any edge is looked at, so that a read of
    // another process's own is noticed too and not just the absence of the right one.
    std::vector<uint32_t> owns;
    for (uint32_t p = 0; p < 5; ++p) {
        owns.push_back(c.variable(c.system->getProcess(p)->name + ".own")->getLayoutIndex());
    }
    for (uint32_t p = 0; p < 5; ++p) {
        const Process& process = *c.system->getProcess(p);
        // Processes 0 to 3 come from the free parameter with k equal to their position. The fifth
        // is R = P(2), which reads the same a[2] as process 2 but has an own of its own.
        const uint32_t k = p < 4 ? p : 2;
        // One edge from the guarded transition and two from the values of i.
        ASSERT_EQ(3u, process.getEdges().size()) << process.name;
        for (const base::Ref<Edge>& edge : process.getEdges()) {
            // Edge 0 calls get() in its guard, the two edges numbered 1 call it in their
            // assignment.
            const Expression& calling = edge->number == 0 ? *edge->guard : *edge->assignment;
            std::vector<uint32_t> cells, processCells;
            for (uint32_t cell : calling.getReads()) {
                // Reads outside the array and outside the own cells are passed over, so other
                // cells a call may read do not disturb the comparison.
                if (cell >= a && cell < a + 4) {
                    cells.push_back(cell - a);
                }
                if (std::find(owns.begin(), owns.end(), cell) != owns.end()) {
                    processCells.push_back(cell);
                }
            }
            // The parameter narrows a[k] to a single cell; a set built for the whole template
            // would hold all four.
            EXPECT_EQ(std::vector<uint32_t>{k}, cells) << process.name << " edge " << edge->number;
            EXPECT_EQ(std::vector<uint32_t>{owns[p]}, processCells) << process.name << " edge " << edge->number;
        }
    }
}

// Which of the two channels has priority over the other, "" for neither.
std::string order(System& s, uint32_t a, uint32_t b)
{
    // The sign reads like a declaration: "<" for channels 1 and 2 says what chan priority a < b
    // says.
    return s.hasPriority(a, b) ? ">" : s.hasPriority(b, a) ? "<" : "";
}

TEST(ChannelPriorities, DeclaredOrders)
{
    // a, b and e have numbers 1, 2 and 3, and number 0 takes the place of default. A channel the
    // declaration leaves out has no order to the others, and the same holds for 0 here.
    ctest::Compiled c = ctest::compileGlobals("chan a, b, e;\nchan priority a < b;\n");
    ASSERT_TRUE(c.system->hasChannelPriorities);
    EXPECT_EQ("<", order(*c.system, 1, 2));
    EXPECT_EQ("", order(*c.system, 3, 1));
    EXPECT_EQ("", order(*c.system, 0, 1));

    ctest::Compiled d = ctest::compileGlobals("chan a, b, e;\nchan priority a, b < default < e;\n");
    // Channels joined by a comma stand on one level, so neither goes before the other.
    EXPECT_EQ("", order(*d.system, 1, 2));
    EXPECT_EQ("<", order(*d.system, 1, 0));
    EXPECT_EQ("<", order(*d.system, 0, 3));
    // The order is transitive: b < default and default < e give b < e, although no declaration
    // names the two together.
    EXPECT_EQ("<", order(*d.system, 2, 3));

    ctest::Compiled none = ctest::compileGlobals("chan a;\n");
    EXPECT_FALSE(none.system->hasChannelPriorities);
}

// The switch is a static member shared by all compilers in the process. It has to be on before a
// model is compiled, and TearDown turns it off even after a failed assertion, so later tests see
// the usual order.
class ForcedFullOrder : public ::testing::Test {
protected:
    void SetUp() override { Compiler::forceFullPriorityOrder = true; }
    void TearDown() override { Compiler::forceFullPriorityOrder = false; }
};

TEST_F(ForcedFullOrder, DefaultAndUnmentionedChannelsGoBelowTheFirst)
{
    ctest::Compiled c = ctest::compileGlobals("chan a, b, e;\nchan priority a < b;\n");
    EXPECT_EQ("<", order(*c.system, 1, 2));
    // Without the switch, these two pairs have no order, as DeclaredOrders shows for the same
    // declarations.
    EXPECT_EQ("<", order(*c.system, 0, 1));
    EXPECT_EQ("<", order(*c.system, 3, 1));
    EXPECT_TRUE(c.system->priorityOrderTotal);
}

TEST_F(ForcedFullOrder, OneDeclarationOnly)
{
    // The two declarations do not contradict each other; under the switch a second one is refused
    // all the same.
    EXPECT_EQ("$Priority_declaration_must_be_on_single_line",
              compileError("chan a, b;\nchan priority a < b;\nchan priority b < default;\n" + std::string(ctest::PROCESS)));
}

// Process priorities alone give no channel order to complete.
TEST_F(ForcedFullOrder, NoChannelPriorityDeclaration)
{
    ctest::Compiled c = ctest::compile(
        "chan a;\n"
        "process P() { state A; init A; }\n"
        "Q = P();\n"
        "system P < Q;\n");
    EXPECT_TRUE(c.model->system->hasPriorityDeclaration());
    // The flag is set by process priorities as well, so it alone does not show that a channel
    // order was declared.
    EXPECT_TRUE(c.system->hasChannelPriorities);
    EXPECT_EQ(1, c.system->getProcess(1)->priority);
}

TEST(ChannelPriorities, InconsistentOrdersAreRefused)
{
    std::string message = compileError("chan a, b;\nchan priority a < b;\nchan priority b < a;\n" +
                                       std::string(ctest::PROCESS));
    // The message has to begin with this key, but more text may follow it. If the model compiled,
    // the empty message would not contain it and the check would fail.
    EXPECT_EQ(0u, message.find("$Inconsistent_priorities_for_channels")) << message;
}

TEST(Assembly, UpdateChainsAndProgressMeasures)
{
    ctest::Compiled plain = ctest::compileGlobals("int v;\n");
    EXPECT_FALSE(plain.system->getBeforeUpdate());
    EXPECT_FALSE(plain.system->getAfterUpdate());
    EXPECT_TRUE(plain.system->getProgressMeasures().empty());

    ctest::Compiled c = ctest::compile(
        "int v = 1, w;\n"
        "before_update { v = v + 1 }\n"
        "after_update { w = v * 10 }\n"
        "process P() { state A; init A; }\n"
        "system P;\n"
        "progress { v > 0 : v; w; }\n");
    SymbolicState* state = c.system->initialState();
    ASSERT_TRUE(c.system->getBeforeUpdate());
    ASSERT_TRUE(c.system->getAfterUpdate());
    // Evaluating the chains writes to the state, so their order counts: the first raises v from 1
    // to 2, and the second then sets w to 2 * 10.
    c.system->getBeforeUpdate()->evaluate(state);
    c.system->getAfterUpdate()->evaluate(state);
    EXPECT_EQ(20, c.variable("w")->getValue(state));
    const auto& measures = c.system->getProgressMeasures();
    ASSERT_EQ(2u, measures.size());
    ASSERT_TRUE(measures[0].first);
    // A measure is a pair of guard and value, evaluated on the state the two updates left behind.
    // The second measure was declared without a guard, so its first part is null.
    EXPECT_EQ(1, measures[0].first->evaluate(state));
    EXPECT_EQ(2, measures[0].second->evaluate(state));
    EXPECT_FALSE(measures[1].first);
    EXPECT_EQ(20, measures[1].second->evaluate(state));
    state->release();
}

TEST(Assembly, SupremumExpressions)
{
    ctest::Compiled c = ctest::compileGlobals("clock x, y[2];\nint[0,1] i;\n");
    EXPECT_EQ((std::set<int32_t>{1}), c.compiler->compileSup(c.expression("x"))->getClocks());
    // The index is not known at compile time, so every cell in the range of i counts: y[0] and
    // y[1] are clocks 2 and 3.
    EXPECT_EQ((std::set<int32_t>{2, 3}), c.compiler->compileSup(c.expression("y[i]"))->getClocks());
}

} // namespace
