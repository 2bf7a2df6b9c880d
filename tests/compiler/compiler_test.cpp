// The compiler's set-up and helpers: environment switches, the clock
// assignment check, constant substitution, clock differences, clock guards,
// shared constants and channel numbers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiled_fixture.h"

using namespace NARV;

namespace {

// A variable set to an empty string or to 0 still turns its switch on; unsetting it is the way to
// turn it off. The name belongs to this test alone, so the real switches are not touched.
TEST(CompilerSwitches, PresenceCountsWhateverTheValue)
{
    const char* name = "VESKAR_TEST_SWITCH_PRESENCE";
    unsetenv(name);
    EXPECT_FALSE(Compiler::isSwitchedOn(name));
    setenv(name, "", 1);
    EXPECT_TRUE(Compiler::isSwitchedOn(name));
    setenv(name, "0", 1);
    EXPECT_TRUE(Compiler::isSwitchedOn(name));
    unsetenv(name);
}

// Writes the switches as the process saw them at start-up; the next test
// runs it in a child with the variables set.
TEST(CompilerSwitches, Print)
{
    // switchesOfChild looks for this line by its first nine characters and takes the five after
    // them, so wording and spacing have to match there.
    std::printf("switches %d %d %d\n", Compiler::debugVM ? 1 : 0, Compiler::compileOnly ? 1 : 0,
                Compiler::forceFullPriorityOrder ? 1 : 0);
}

// Runs this program again with the given variables and returns the three digits, or an empty
// string when no child could be started or no line was found. The switches are read at start-up,
// so setting variables in the running process would come too late. The three are removed from the
// inherited environment first, and the filter restricts the child to Print, so it does not start
// children of its own.
std::string switchesOfChild(const std::string& environment)
{
    std::string command = "env -u VESKAR_DEBUG_VM -u VESKAR_COMPILE_ONLY -u VESKAR_FORCE_FULL_PRIORITY_ORDER " +
                          environment + " /proc/self/exe --gtest_filter=CompilerSwitches.Print";
    // /proc/self/exe of the shell is not this program: resolve it here.
    char self[4096];
    // readlink writes no terminating zero, so one byte is held back for it and it is added below.
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) {
        return "";
    }
    self[n] = '\0';
    // 14 is the length of /proc/self/exe.
    command.replace(command.find("/proc/self/exe"), 14, self);
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) {
        return "";
    }
    std::string found;
    char line[512];
    while (std::fgets(line, sizeof(line), child) != nullptr) {
        std::string text(line);
        // The child also prints the test framework's own lines, which are skipped here.
        if (text.compare(0, 9, "switches ") == 0) {
            found = text.substr(9, 5);
        }
    }
    pclose(child);
    return found;
}

TEST(CompilerSwitches, ReadFromTheEnvironmentAtStartUp)
{
    // The digits stand in the order debug, compile only, full priority order. A variable set to
    // nothing, or to no, still gives 1.
    EXPECT_EQ("0 0 0", switchesOfChild(""));
    EXPECT_EQ("1 0 0", switchesOfChild("VESKAR_DEBUG_VM="));
    EXPECT_EQ("0 1 0", switchesOfChild("VESKAR_COMPILE_ONLY=no"));
    EXPECT_EQ("0 0 1", switchesOfChild("VESKAR_FORCE_FULL_PRIORITY_ORDER="));
}

TEST(ClockAssignments, NonZeroValues)
{
    // The declared range decides, not the value: n in int[0,1] counts although the model never
    // assigns it, while int[-5,0], which has nothing above zero, does not.
    struct Case {
        const char* declarations;
        const char* update;
        bool nonZero;
    } cases[] = {
        {"clock x;", "x = 0", false},
        {"clock x; int[0,1] n;", "x = n", true},
        {"clock x; int[-5,0] n;", "x = n", false},
        {"clock x; int y;", "y = 1, x = 2", true},
        {"int y;", "y = 4", false},
        // The right operand sets g to 1 before g += 0 reads it.
        {"clock x; int[0,5] g;", "x = ((g = 0) += (g = 1) - 1)", true},
    };
    for (const Case& k : cases) {
        ctest::Compiled c = ctest::compile(std::string(k.declarations) +
                                           "\nprocess P() { state A; init A; trans A -> A { assign " + k.update +
                                           "; }; }\nQ = P();\nsystem P, Q;\n");
        EXPECT_EQ(k.nonZero, c.compiler->hasNonZeroClockAssignment()) << k.update;
    }
    // Compound assignments do not count (the language has none on clocks,
    // but a model built by hand can).
    ctest::Compiled c = ctest::compile("clock x;\nprocess P() { state A; init A; trans A -> A { assign x = 0; }; }\n"
                                       "system P;\n");
    // A reference into the parsed model, so the changes below alter the model itself.
    // hasNonZeroClockAssignment looks at it anew on each call, without another compile().
    edge_t& edge = c.model->firstTemplate().edges.front();
    edge.assignment = expression_t::createBinary(ADD_ASSIGN, edge.assignment[0], expression_t::createConstant(1),
                                                 position_t(), edge.assignment.getType());
    EXPECT_FALSE(c.compiler->hasNonZeroClockAssignment());
    // The same operands with a plain assignment do count, which shows that the operator made the
    // difference above.
    edge.assignment = expression_t::createBinary(ASSIGN, edge.assignment[0], expression_t::createConstant(1),
                                                 position_t(), edge.assignment.getType());
    EXPECT_TRUE(c.compiler->hasNonZeroClockAssignment());
}

TEST(Helpers, SubstituteConstant)
{
    ctest::Compiled c = ctest::compileGlobals("int a[4];\nint[0,3] i;\n");
    expression_t e = c.expression("a[i] + i");
    expression_t s = substituteConstant(e, c.model->global("i"), 3);
    EXPECT_EQ("a[3] + 3", s.toString());
    // The substitution builds a new tree, and the original expression has to stay as it was.
    EXPECT_EQ("a[i] + i", e.toString());
    // The constant takes over the position of the name it replaces, so a later message can still
    // point at the source text.
    EXPECT_EQ(e[0][1].getPosition(), s[0][1].getPosition());
    EXPECT_EQ(e[1].getPosition(), s[1].getPosition());
    EXPECT_EQ(CONSTANT, s[1].getKind());
    // Nothing to replace: leaves are shared, the tree is copied.
    expression_t none = substituteConstant(e, c.model->global("a"), 1);
    // The replacement goes by symbol alone: the name of the array is exchanged too, although the
    // result is no meaningful expression.
    EXPECT_EQ("1[i] + i", none.toString());
    EXPECT_TRUE(substituteConstant(expression_t(), c.model->global("i"), 1).empty());
}

TEST(Helpers, SplitClockDifference)
{
    ctest::Compiled c = ctest::compileGlobals("clock x, y;\n");
    // The expression is split so that it equals added - subtracted + integer. With negate, its
    // negative is split instead: the clocks change places and the signs turn, so 3 - 1 becomes -3
    // + 1. A part that does not occur stays empty, like the subtracted clock of x + 2.
    struct Case {
        const char* text;
        bool negate;
        const char* subtracted;
        const char* added;
        const char* integer;
    } cases[] = {
        {"x - y + 3 - 1", false, "y", "x", "3 - 1"},
        {"x + 2", false, "", "x", "2"},
        {"x - y + 3 - 1", true, "x", "y", "-3 + 1"},
        {"2 - y", false, "y", "", "2"},
    };
    for (const Case& k : cases) {
        expression_t subtracted, added, integer;
        expression_t e = parseExpression(k.text, c.model->system.get(), true);
        ASSERT_FALSE(e.empty()) << k.text;
        splitClockDifference(subtracted, added, integer, e, k.negate);
        EXPECT_EQ(k.subtracted, subtracted.empty() ? "" : subtracted.toString()) << k.text;
        EXPECT_EQ(k.added, added.empty() ? "" : added.toString()) << k.text;
        EXPECT_EQ(k.integer, integer.empty() ? "" : integer.toString()) << k.text;
    }
}

TEST(Helpers, ExtractClockGuard)
{
    ctest::Compiled c = ctest::compileGlobals("clock x, y;\nint i;\n");
    expression_t guard = c.expression("x < 5 && i == 2 && y >= 3");
    expression_t clocks = c.compiler->extractClockGuard(guard);
    ASSERT_FALSE(clocks.empty());
    // The conjunct without a clock is dropped, and the remaining ones are joined again in their
    // order.
    EXPECT_EQ("x < 5 && y >= 3", clocks.toString());
    EXPECT_TRUE(clocks.getType().is(CONSTRAINT));
    EXPECT_TRUE(c.compiler->extractClockGuard(c.expression("i == 2")).empty());
    expression_t disjunction = c.expression("x < 1 || y > 2");
    // Even when typed as a constraint, a disjunction gives no clock guard: its halves are not
    // taken apart like those of a conjunction.
    disjunction.setType(type_t::createPrimitive(CONSTRAINT));
    EXPECT_TRUE(c.compiler->extractClockGuard(disjunction).empty());
    EXPECT_EQ("x < 5", c.compiler->extractClockGuard(c.expression("x < 5")).toString());
}

TEST(Helpers, ConstantExpressionsAreShared)
{
    ctest::Compiled c = ctest::compileGlobals("");
    base::Ref<Program> program = c.compiler->getProgram();
    int32_t before = program->getCodeSize();
    base::Ref<Expression> first = c.compiler->makeConstantExpression(7);
    base::Ref<Expression> second = c.compiler->makeConstantExpression(7);
    // Compared by address: asking twice for a value has to give the same object, not just an equal
    // one.
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(7, first->evaluate(nullptr));
    // No run reaches their code, which does not stay.
    EXPECT_EQ(before, program->getCodeSize());
}

TEST(Helpers, ManyConstantsKeepTheirValues)
{
    // More values than the shared table first holds and than one block of
    // them: every constant keeps its value and stays shared as the table
    // grows.
    ctest::Compiled c = ctest::compileGlobals("");
    // Besides the two extremes, the values are distinct and run from below zero to above it; the
    // largest, 9999 * 7919 - 40000000 = 39182081, stays within 32 bits.
    auto value = [](int32_t k) { return k == 0 ? INT32_MIN : k == 1 ? INT32_MAX : k * 7919 - 40000000; };
    const int32_t n = 10000;
    std::vector<base::Ref<Expression>> made;
    for (int32_t k = 0; k < n; ++k) {
        made.push_back(c.compiler->makeConstantExpression(value(k)));
    }
    // Failures are counted and checked once, so a broken table gives one message instead of
    // thousands. The check runs after all constants are made, so the early ones are tested after
    // the table has grown.
    int32_t wrong = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (made[size_t(k)]->evaluate(nullptr) != value(k) ||
            c.compiler->makeConstantExpression(value(k)).get() != made[size_t(k)].get()) {
            ++wrong;
        }
    }
    EXPECT_EQ(0, wrong);
}

TEST(Helpers, ChannelNumbersOfPossibleCells)
{
    ctest::Compiled c = ctest::compileGlobals("chan a, b[3];\nint[1,2] i;\n");
    PossibleCellSet cells;
    c.analyser().collectPossibleIndex(c.expression("b[i]"), cells);
    std::set<int32_t> numbers;
    c.compiler->collectChannelNumbers(cells, numbers);
    // a is channel 1 and b has 2 to 4. With i in 1 to 2, b[1] and b[2] can be meant, which are 3
    // and 4.
    EXPECT_EQ((std::set<int32_t>{3, 4}), numbers);
    VariableSet firsts;
    for (const PossibleCell& cell : cells) {
        addMappedValue(firsts, cell);
    }
    // The same two cells, now as layout indices counted from the offset of b instead of channel
    // numbers.
    EXPECT_EQ((VariableSet{c.node("b")->getOffset() + 1, c.node("b")->getOffset() + 2}), firsts);
}

} // namespace
