// Range analysis: the interval rules of the operators, the declared
// intervals of names, possible cells, and read and write sets over compiled
// models.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "compiled_fixture.h"
#include "compiler/expression_analyser.h"
#include "model/statement.h"
#include "runtime/arithmetic.h"

namespace NARV {
std::ostream& operator<<(std::ostream& out, const range_t& r)
{
    return out << "[" << r.lower << ", " << r.upper << "]";
}
} // namespace NARV

using namespace NARV;

namespace {

const int32_t MIN = INT32_MIN;
const int32_t MAX = INT32_MAX;

struct OperatorCase {
    range_t left;
    int32_t op;
    range_t right;
    range_t expected;
};

std::string describe(const OperatorCase& c)
{
    std::ostringstream out;
    out << c.left << " op " << c.op << " " << c.right;
    return out.str();
}

void expectRules(const std::vector<OperatorCase>& cases)
{
    for (const OperatorCase& c : cases) {
        range_t result;
        ASSERT_TRUE(combineRanges(c.left, c.op, c.right, result)) << describe(c);
        EXPECT_EQ(c.expected, result) << describe(c) << " gave " << result;
    }
}

TEST(RangeRules, ArithmeticAndComparisons)
{
    expectRules({
        {range_t(0, 10), ADD, range_t(1), range_t(1, 11)},
        {range_t(0, 10), SUB, range_t(-2, 3), range_t(-3, 12)},
        {range_t(-3, 2), MUL, range_t(-4, 5), range_t(-15, 12)},
        // Divisors holding 0 are replaced by -1 and 1, or by the side of 0.
        {range_t(10, 20), DIV, range_t(-2, 3), range_t(-20, 20)},
        {range_t(10, 20), DIV, range_t(0), range_t(-20, 20)},
        {range_t(10, 20), DIV, range_t(0, 5), range_t(2, 20)},
        {range_t(10, 20), DIV, range_t(-5, 0), range_t(-20, -2)},
        {range_t(10, 20), DIV, range_t(2, 5), range_t(2, 10)},
        {range_t(-7, 9), MOD, range_t(2, 4), range_t(-4, 4)},
        {range_t(7), MOD, range_t(-3), range_t(1)},
        {range_t(0, 10), MINIMUM, range_t(3, 5), range_t(0, 5)},
        {range_t(0, 10), MAXIMUM, range_t(3, 5), range_t(3, 10)},
        {range_t(0, 3), LESS, range_t(4, 5), range_t(1)},
        {range_t(0, 4), LESS, range_t(4, 5), range_t(0, 1)},
        {range_t(5, 6), LESS, range_t(4, 5), range_t(0)},
        {range_t(0, 4), LESS_EQUAL, range_t(4, 5), range_t(1)},
        {range_t(5, 6), GREATER, range_t(4), range_t(1)},
        {range_t(4, 6), GREATER_EQUAL, range_t(4), range_t(1)},
        {range_t(3), EQUAL, range_t(3), range_t(1)},
        {range_t(3, 4), EQUAL, range_t(3), range_t(0, 1)},
        {range_t(1, 2), EQUAL, range_t(3, 4), range_t(0)},
        {range_t(1, 2), NOT_EQUAL, range_t(3, 4), range_t(1)},
        {range_t(3), NOT_EQUAL, range_t(3), range_t(0)},
    });
}

TEST(RangeRules, BooleanOperators)
{
    range_t f(0), t(2, 5), u(0, 5);
    expectRules({
        {t, LOGICAL_AND, t, range_t(1)},
        {t, LOGICAL_AND, u, range_t(0, 1)},
        {t, LOGICAL_AND, f, range_t(0)},
        {f, LOGICAL_OR, f, range_t(0)},
        {f, LOGICAL_OR, u, range_t(0, 1)},
        {u, LOGICAL_OR, t, range_t(1)},
        {range_t(0, 1), BIT_OR, range_t(0, 1), range_t(0, 1)},
        {range_t(0, 10), BIT_AND, range_t(4), range_t(0, 15)},
    });
}

// An operand without values (an assignment that always fails) leaves the
// operator none: a shift by it read its bounds as a count of -32.
TEST(RangeRules, AnOperandWithoutValuesGivesNone)
{
    const range_t none = range_t(1, 6).intersect(range_t(-32));
    ASSERT_TRUE(none.isEmpty());
    for (int32_t op : {ADD, SUB, MUL, DIV, MOD, BIT_AND, BIT_OR, BIT_XOR, SHIFT_LEFT, SHIFT_RIGHT, MINIMUM, MAXIMUM,
                       LESS, LESS_EQUAL, GREATER, GREATER_EQUAL, EQUAL, NOT_EQUAL}) {
        for (const auto& operands : {std::make_pair(range_t(1), none), std::make_pair(none, range_t(1))}) {
            range_t result(0, 1);
            ASSERT_TRUE(combineRanges(operands.first, op, operands.second, result)) << op;
            EXPECT_TRUE(result.isEmpty()) << op << " gave " << result;
        }
    }
}

TEST(RangeRules, UnknownOperatorHasNoRule)
{
    range_t result;
    EXPECT_FALSE(combineRanges(range_t(0, 1), RATE, range_t(0, 1), result));
    EXPECT_FALSE(combineRanges(range_t(0, 1), ASSIGN, range_t(0, 1), result));
}

// The machine wraps what leaves the 32-bit range round: an interval that
// crosses a bound of the range holds every value (so a clock bound that may
// overflow cannot look small), one wholly beyond a bound wraps as a whole.
TEST(RangeRules, OverflowGivesWhatTheMachineComputes)
{
    range_t full(MIN, MAX);
    expectRules({
        {range_t(0, 1500000000), ADD, range_t(0, 1500000000), full},
        {range_t(-1500000000, 0), ADD, range_t(-1500000000, 0), full},
        {range_t(0, 1500000000), SUB, range_t(-1500000000, 0), full},
        {range_t(2, 65536), MUL, range_t(2, 65536), full},
        {range_t(-65536, 1), MUL, range_t(1, 65536), full},
        {range_t(0, 3), ADD, range_t(MAX), full},
        {range_t(1, 3), ADD, range_t(MAX), range_t(MIN, MIN + 2)},
        {range_t(MIN, MIN + 2), SUB, range_t(3), range_t(MAX - 2, MAX)},
        {range_t(65536), MUL, range_t(65536, 65537), range_t(0, 65536)},
        {range_t(1), SHIFT_LEFT, range_t(31), range_t(MIN)},
        {range_t(1, 2), SHIFT_LEFT, range_t(31), range_t(MIN, 0)},
        {range_t(1, 3), SHIFT_LEFT, range_t(31), full},
        {range_t(MIN, MAX), EQUAL, range_t(MIN, MAX), range_t(0, 1)},
        {range_t(MIN, MAX), NOT_EQUAL, range_t(MIN, MAX), range_t(0, 1)},
        {range_t(MIN, -1), BIT_OR, range_t(0), range_t(MIN, 0)},
        {range_t(MIN, -1), BIT_AND, range_t(MIN, -1), range_t(MIN, 0)},
    });
}

// The lowest value divided by -1 wraps round to itself at run time, and a
// remainder by a divisor of exactly 0 fails there: both give every value.
TEST(RangeRules, DivisionEdgesGiveTheFullRange)
{
    range_t full(MIN, MAX);
    expectRules({
        {range_t(MIN, 0), DIV, range_t(-1), full},
        {range_t(MIN), DIV, range_t(-3, -1), full},
        {range_t(MIN + 1, 0), DIV, range_t(-1), range_t(0, MAX)},
        {range_t(5), MOD, range_t(0), full},
        {range_t(MIN), MOD, range_t(-1), range_t(0)},
    });
}

// A divisor range that holds 0 is recognised without a product that wraps:
// [-2, 2147483647] holds -1 and 1.
TEST(RangeRules, DivisorHoldingZeroWithoutWrappedProduct)
{
    expectRules({
        {range_t(10, 20), DIV, range_t(-2, MAX), range_t(-20, 20)},
        {range_t(10, 20), DIV, range_t(MIN, 2), range_t(-20, 20)},
        {range_t(100), DIV, range_t(65536, 65536), range_t(0)},
    });
}

// Shifts take the four corners, which matters for negative operands.
TEST(RangeRules, ShiftsOfNegativeOperands)
{
    range_t full(MIN, MAX);
    expectRules({
        {range_t(-4, 4), SHIFT_LEFT, range_t(0, 1), range_t(-8, 8)},
        {range_t(-8, -1), SHIFT_RIGHT, range_t(0, 3), range_t(-8, -1)},
        {range_t(1, 3), SHIFT_LEFT, range_t(1, 2), range_t(2, 12)},
        {range_t(16, 64), SHIFT_RIGHT, range_t(1, 2), range_t(4, 32)},
        {range_t(1), SHIFT_LEFT, range_t(31), range_t(MIN)},
        {range_t(-1), SHIFT_LEFT, range_t(31), range_t(MIN)},
        {range_t(1), SHIFT_LEFT, range_t(0, 32), full},
        {range_t(1), SHIFT_RIGHT, range_t(-1, 0), full},
    });
}

// Bitwise results lie in [-2^n, 2^n - 1] for the n bits of the largest
// magnitude, with the sign the operands allow: -3 ^ 5 is -8 and -5 & -4 is
// -8, -1 ^ -2 is 1.
TEST(RangeRules, BitwiseOperatorsCoverEveryResult)
{
    expectRules({
        {range_t(-3, 5), BIT_XOR, range_t(0, 5), range_t(-8, 7)},
        {range_t(-2, -1), BIT_XOR, range_t(-2, -1), range_t(0, 3)},
        {range_t(0, 5), BIT_XOR, range_t(0, 5), range_t(0, 7)},
        {range_t(-5, -4), BIT_AND, range_t(-5, -4), range_t(-8, 0)},
        {range_t(-1, 5), BIT_AND, range_t(-1, 5), range_t(-8, 7)},
        {range_t(-1, 5), BIT_OR, range_t(0, 1), range_t(-7, 7)},
        {range_t(-5, -1), BIT_OR, range_t(0, 3), range_t(-7, 0)},
    });
}

// Every value the machine computes from values of the operands stays
// inside the interval of the result, near the bounds of the range too.
TEST(RangeRules, EveryValueTheMachineComputes)
{
    const int32_t ops[] = {ADD, SUB, MUL, DIV, MOD, BIT_AND, BIT_OR, BIT_XOR, SHIFT_LEFT, SHIFT_RIGHT,
                           MINIMUM, MAXIMUM};
    const range_t left[] = {range_t(-9, 7), range_t(-8, -1), range_t(0, 6), range_t(3),
                            range_t(MAX - 3, MAX), range_t(MIN, MIN + 3), range_t(MAX)};
    const range_t right[] = {range_t(-3, 4), range_t(1, 3), range_t(0, 5), range_t(-4, -2), range_t(MIN, MIN + 1)};
    for (int32_t op : ops) {
        for (const range_t& l : left) {
            for (const range_t& r : right) {
                range_t result;
                ASSERT_TRUE(combineRanges(l, op, r, result));
                for (int64_t xi = l.lower; xi <= l.upper; ++xi) {
                    for (int64_t yi = r.lower; yi <= r.upper; ++yi) {
                        const int32_t x = int32_t(xi), y = int32_t(yi);
                        int32_t v;
                        switch (op) {
                        case ADD: v = arith::add(x, y); break;
                        case SUB: v = arith::add(x, arith::negate(y)); break;
                        case MUL: v = arith::multiply(x, y); break;
                        case DIV: if (y == 0) continue; v = arith::divide(x, y); break;
                        case MOD: if (y == 0) continue; v = arith::remainder(x, y); break;
                        case BIT_AND: v = x & y; break;
                        case BIT_OR: v = x | y; break;
                        case BIT_XOR: v = x ^ y; break;
                        case SHIFT_LEFT: if (y < 0) continue; v = arith::shiftLeft(x, y); break;
                        case SHIFT_RIGHT: if (y < 0) continue; v = arith::shiftRight(x, y); break;
                        case MINIMUM: v = std::min(x, y); break;
                        default: v = std::max(x, y); break;
                        }
                        EXPECT_TRUE(result.contains(v)) << x << " op " << op << " " << y << " = " << v
                                                        << " outside " << result;
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------- models

const std::string GLOBALS =
    "int[0,10] x;\n"
    "int[-3,5] s;\n"
    "int[0,5] t;\n"
    "int[0,1] i;\n"
    "int[3,5] j;\n"
    "int[0,1] c;\n"
    "int y;\n"
    "bool b1, b2;\n"
    "int a[4];\n"
    "const int K[3] = {4, 9, 1};\n"
    "meta int[0,7] m;\n"
    "int[0,1500000000] n1, n2;\n"
    "void f(int v) { int w = x + v; }\n"
    "void r(int &z) { int w = z + t; }\n";

class ModelRanges : public ::testing::Test {
protected:
    void SetUp() override { compiled = ctest::compileGlobals(GLOBALS); }

    range_t range(const std::string& text) { return compiled.analyser().getRange(compiled.expression(text)); }

    // Layout indices of a global and of its following cells.
    uint32_t cell(const std::string& name, uint32_t k = 0) { return compiled.node(name)->getOffset() + k; }

    VariableSet reads(const std::string& text)
    {
        VariableSet set;
        compiled.analyser().collectReads(compiled.expression(text), set);
        return set;
    }

    VariableSet writes(const std::string& text)
    {
        VariableSet set;
        compiled.analyser().collectWrites(compiled.expression(text), set);
        return set;
    }

    ctest::Compiled compiled;
};

TEST_F(ModelRanges, IntervalsOfExpressions)
{
    struct Case {
        const char* text;
        range_t expected;
    } cases[] = {
        {"x", range_t(0, 10)},
        {"x + 1", range_t(1, 11)},
        {"x = 15", range_t(15, 10)},
        {"x += 3", range_t(3, 10)},
        // Compound assignments: the operator's interval within the
        // variable's own.
        {"x -= 3", range_t(0, 7)},
        {"s *= -1", range_t(-3, 3)},
        {"x /= j", range_t(0, 3)},
        {"s &= t", range_t(0, 5)},
        {"s |= t", range_t(-3, 5)},
        {"s ^= t", range_t(-3, 5)},
        {"x <<= j", range_t(0, 10)},
        {"x >>= j", range_t(0, 1)},
        // The target is read after the right operand has run, which may
        // have written it: (x = 2) += (x = 5) leaves 10, ++x += (x = 0) 0.
        {"(x = 2) += (x = 5)", range_t(5, 10)},
        {"++x += (x = 0)", range_t(0, 10)},
        {"(x = 0) += (x = 1) - 1", range_t(0, 10)},
        {"++x", range_t(1, 10)},
        {"--x", range_t(0, 9)},
        {"x++", range_t(0, 10)},
        {"-s", range_t(-5, 3)},
        {"b1 | b2", range_t(0, 1)},
        {"x & 4", range_t(0, 15)},
        {"!c", range_t(0, 1)},
        {"!(x + 2)", range_t(0)},
        {"!(c - c)", range_t(0, 1)},
        {"c ? 3 : 7", range_t(3, 7)},
        {"(c + 1) ? 3 : 7", range_t(3)},
        {"(c * 0) ? 3 : 7", range_t(7)},
        {"x <? s", range_t(-3, 5)},
        {"K[i + 1]", range_t(1, 9)},
        {"K[j]", range_t()},
        {"K[0]", range_t(4)},
        {"m + 1", range_t(1, 8)},
        // Sums of up to 3,000,000,000 wrap round to negative values.
        {"n1 + n2", range_t(MIN, MAX)},
        {"-(-2147483647 - 1)", range_t(MIN)},
        {"n1 + 2147483647 + 1", range_t(MIN, MAX)},
        {"(m + 1) + 2147483647", range_t(MIN, MIN + 7)},
        // A bool keeps the truth of what is assigned: b1 = -1 leaves 1.
        {"b1 = -1", range_t(1)},
        {"b1 = 0", range_t(0)},
        {"b1 = s", range_t(0, 1)},
        {"b1 = x + 1", range_t(1)},
        {"b1 *= 3", range_t(0, 1)},
        {"b1 -= -1", range_t(1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, range(c.text)) << c.text;
    }
    expression_t comma = expression_t::createBinary(COMMA, compiled.expression("x"), compiled.expression("s"));
    EXPECT_EQ(range_t(-3, 5), compiled.analyser().getRange(comma));
    // A call has the interval of its type.
    expression_t call = compiled.expression("f(1)");
    call.setType(type_t::createRange(type_t::createPrimitive(INT), expression_t::createConstant(2),
                                     expression_t::createConstant(4)));
    EXPECT_EQ(range_t(2, 4), compiled.analyser().getRange(call));
}

// Quantifiers and sums bound the values their compiled code can leave: a sum
// of n terms n times the body's interval (wrapped as the machine adds), forall
// and exists the body's own values (they are not normalised to 0 and 1), exists
// also the 1 it gives early.  Equalities of records and arrays give 0 or 1.
TEST_F(ModelRanges, QuantifiersAndObjectEqualities)
{
    struct Case {
        const char* text;
        range_t expected;
    } cases[] = {
        {"sum (k : int[0,3]) k", range_t(0, 12)},
        {"sum (k : int[0,3]) x", range_t(0, 40)},
        {"sum (k : int[1,2]) K[k]", range_t(2, 18)},
        {"sum (k : int[0,1]) sum (l : int[0,2]) s", range_t(-18, 30)},
        {"sum (k : int[2,1]) x", range_t(0)},
        {"sum (k : int[0,0]) n1", range_t(0, 1500000000)},
        {"sum (k : int[0,1]) n1", range_t(INT_MIN, INT_MAX)},
        // 2^32 terms as low as INT_MIN: the corners are about 2^63 apart.
        {"sum (k : int[-2147483647 - 1, 2147483647]) k", range_t(INT_MIN, INT_MAX)},
        {"sum (k : int[-2147483647 - 1, 2147483647]) (k < 0 ? -2147483647 - 1 : 0)", range_t(INT_MIN, INT_MAX)},
        {"forall (k : int[0,3]) a[k] > 0", range_t(0, 1)},
        {"forall (k : int[0,3]) j", range_t(3, 5)},
        {"forall (k : int[0,3]) k < 10", range_t(1)},
        {"forall (k : int[1,0]) b1", range_t(1)},
        {"exists (k : int[0,3]) j", range_t(1, 5)},
        {"exists (k : int[0,0]) j", range_t(3, 5)},
        {"exists (k : int[0,3]) k > 10", range_t(0)},
        {"exists (k : int[1,0]) b1", range_t(0)},
        {"x + sum (k : int[0,1]) t", range_t(0, 20)},
        {"a[sum (k : int[0,1]) k]", range_t(-32767, 32767)},
        {"a == a", range_t(0, 1)},
        {"!(a != a)", range_t(0, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, range(c.text)) << c.text;
    }
    // An index that is a sum names the cells its values reach.
    PossibleCellSet cells;
    compiled.analyser().collectPossibleIndex(compiled.expression("a[sum (k : int[0,1]) k + i]"), cells);
    EXPECT_EQ(4u, cells.size());
}

TEST_F(ModelRanges, ExpressionsWithoutInterval)
{
    try {
        compiled.analyser().getRange(type_t::createPrimitive(CLOCK));
        ADD_FAILURE();
    } catch (const UndefinedRangeException& e) {
        EXPECT_STREQ("getRange(type_t): (clock)", e.what());
    }
}

TEST_F(ModelRanges, ReadSets)
{
    VariableSet quantified = reads("forall (k : int[0,3]) a[k] > 0");
    EXPECT_EQ((VariableSet{cell("a"), cell("a", 1), cell("a", 2), cell("a", 3)}), quantified);
    EXPECT_EQ((VariableSet{cell("i")}), reads("a[i] = 1"));
    EXPECT_EQ((VariableSet{cell("y")}), reads("a[1] = y"));
    EXPECT_EQ((VariableSet{cell("x"), cell("s")}), reads("x + s"));
    EXPECT_EQ((VariableSet{}), reads("x"));
    // The value of the whole is not read by the expression itself.
    EXPECT_EQ((VariableSet{cell("c")}), reads("c ? x : s"));
    EXPECT_EQ((VariableSet{cell("i"), cell("K", 1), cell("K", 2)}), reads("x = K[i + 1]"));
    // A compound assignment reads its target, a plain one does not.
    EXPECT_EQ((VariableSet{cell("x"), cell("y")}), reads("x += y"));
    EXPECT_EQ((VariableSet{cell("i"), cell("a", 0), cell("a", 1)}), reads("a[i] *= 2"));
    EXPECT_EQ((VariableSet{cell("y")}), reads("x = y"));
    // A quantifier reads the value of its body.
    EXPECT_EQ((VariableSet{cell("a"), cell("a", 1), cell("a", 2), cell("a", 3)}), reads("sum (k : int[0,3]) a[k]"));
    EXPECT_EQ((VariableSet{cell("b1")}), reads("exists (k : int[0,3]) b1"));
    // A call reads its argument and what the body reads: f reads x and its
    // parameter; r reads t and a reference parameter, which denotes no cell.
    uint32_t fv = compiled.node("f")->getFirstChild()->getNext()->getOffset();
    EXPECT_EQ((VariableSet{cell("y"), fv, cell("x")}), reads("f(y)"));
    EXPECT_EQ((VariableSet{cell("y"), cell("t")}), reads("r(y)"));
}

TEST_F(ModelRanges, WriteSets)
{
    struct Case {
        const char* text;
        std::vector<std::pair<const char*, uint32_t>> cells;
    } cases[] = {
        {"a[i] = 1", {}},
        {"a[1] = y", {{"a", 1}}},
        {"c ? (x = 1) : (x = 2)", {{"x", 0}}},
        {"c ? (x = 1) : (y = 2)", {}},
        {"x = y = 3", {{"x", 0}, {"y", 0}}},
        {"(x = 1) && (y = 2)", {{"x", 0}}},
        {"x++ + ++y", {{"x", 0}, {"y", 0}}},
        {"f(y)", {}},
        {"r(y)", {}},
    };
    for (const Case& c : cases) {
        VariableSet expected;
        for (auto& named : c.cells) {
            expected.insert(cell(named.first, named.second));
        }
        EXPECT_EQ(expected, writes(c.text)) << c.text;
    }
}

TEST_F(ModelRanges, PossibleCellsOfLvalues)
{
    PossibleCellSet cells;
    compiled.analyser().collectPossibleIndex(compiled.expression("c ? a[i + 2] : x"), cells);
    std::vector<uint32_t> firsts;
    for (const PossibleCell& p : cells) {
        firsts.push_back(p.second);
    }
    EXPECT_EQ((std::vector<uint32_t>{cell("x"), cell("a", 2), cell("a", 3)}), firsts);
    PossibleCell unique = compiled.analyser().getUniqueIndex(compiled.expression("a[3]"));
    EXPECT_EQ(cell("a", 3), unique.second);
    EXPECT_EQ(nullptr, compiled.analyser().getUniqueIndex(compiled.expression("a[i]")).first);
    // An index interval beside the array denotes no cell.
    cells.clear();
    compiled.analyser().collectPossibleIndex(compiled.expression("a[i + 4]"), cells);
    EXPECT_TRUE(cells.empty());
}

TEST_F(ModelRanges, UnsupportedFormsAreBugs)
{
    VariableSet set;
    expression_t deadlock = expression_t::createDeadlock();
    EXPECT_THROW(compiled.analyser().collectReads(deadlock, set), Bug);
    expression_t list = expression_t::createNary(LIST, {expression_t::createConstant(1)});
    EXPECT_THROW(compiled.analyser().collectWrites(list, set), Bug);
    try {
        compiled.analyser().collectWrites(deadlock, set);
        ADD_FAILURE();
    } catch (const Bug& e) {
        EXPECT_STREQ("Expression not supported (526)", e.what());
    }
}

// A parameter bound to a constant has that one value; a reference
// parameter has the interval of the cell it is bound to.
TEST(ParameterRanges, BoundArguments)
{
    ctest::Compiled compiled = ctest::compile(
        "int[2,6] w;\n"
        "process T(const int p, int[2,6] &q) { int[0,3] l; state A; init A; }\n"
        "P = T(3, w);\n"
        "system P;\n");
    Symbol* process = compiled.node("P");
    ExpressionAnalyser& analyser = compiled.analyser();
    analyser.setSymbolTable(process);
    const template_t& t = compiled.model->firstTemplate();
    auto identifier = [&](uint32_t index) {
        symbol_t s = t.declarations.frame.getSymbol(index);
        expression_t e = expression_t::createIdentifier(s);
        e.setType(s.getType());
        return e;
    };
    EXPECT_EQ(range_t(3), analyser.getRange(identifier(0)));
    EXPECT_EQ(range_t(2, 6), analyser.getRange(identifier(1)));
    EXPECT_EQ(range_t(0, 3), analyser.getRange(identifier(2)));
}

// A whole-array comparison reads every cell of both arrays, a copy those
// of its source.  The arrays are large: the cells of the earlier array,
// inserted one by one below those of the later one, moved all of them each
// time, which took seconds here (minutes with the sanitizers) instead of
// milliseconds.
TEST(WholeArrayReads, EveryCellOfTheArraysRead)
{
    const uint32_t N = 300000;
    ctest::Compiled compiled = ctest::compileGlobals("int[0,1] a[300000], b[300000];\n");
    const uint32_t a = compiled.node("a")->getOffset(), b = compiled.node("b")->getOffset();
    ASSERT_EQ(a + N, b);
    struct Case {
        const char* text;
        uint32_t first, last;
    } cases[] = {
        {"b == a", a, b + N - 1},
        {"b = a", a, a + N - 1},
        {"a = b", b, b + N - 1},
    };
    for (const Case& c : cases) {
        VariableSet reads;
        compiled.analyser().collectReads(compiled.expression(c.text), reads);
        // The set holds each index once and in order: its size is that of
        // the interval exactly when it is the whole interval.
        ASSERT_FALSE(reads.empty()) << c.text;
        EXPECT_EQ(c.first, *reads.begin()) << c.text;
        EXPECT_EQ(c.last, *(reads.end() - 1)) << c.text;
        EXPECT_EQ(size_t(c.last - c.first + 1), reads.size()) << c.text;
    }
}

// A function reads the values of its conditions, initialisers and
// returned expressions as a whole, and the targets of its compound
// assignments; an expression statement and the first and last parts of a
// for run only for their effect.
TEST(FunctionReads, ValuesTheBodyUses)
{
    ctest::Compiled compiled = ctest::compileGlobals(
        "int g, h;\n"
        "int a[3];\n"
        "int[0,2] i;\n"
        "void ifTest() { if (g) { h = 1; } }\n"
        "void whileTest() { while (g) { h = 1; } }\n"
        "void doTest() { do { h = 1; } while (g); }\n"
        "void forTest() { for (h = 0; g; h++) { } }\n"
        "void assertTest() { assert(g); }\n"
        "int returnTest() { return g; }\n"
        "void initialiser() { int w = a[i]; }\n"
        "void compound() { h += 1; }\n"
        "void effect() { h = 1; g; }\n"
        "int byReference(const int &p) { return a[p]; }\n");
    struct Case {
        const char* function;
        std::vector<std::pair<const char*, uint32_t>> cells;
    } cases[] = {
        {"ifTest", {{"g", 0}}},
        {"whileTest", {{"g", 0}}},
        {"doTest", {{"g", 0}}},
        // h in h++ is read; h = 0 writes it only.
        {"forTest", {{"g", 0}, {"h", 0}}},
        {"assertTest", {{"g", 0}}},
        {"returnTest", {{"g", 0}}},
        {"initialiser", {{"i", 0}, {"a", 0}, {"a", 1}, {"a", 2}}},
        {"compound", {{"h", 0}}},
        {"effect", {}},
    };
    // An index without an interval (a const int reference parameter) has
    // no possible cells; the returned value's cells are left out rather
    // than the model refused.
    VariableSet unbounded;
    EXPECT_NO_THROW(collectFunctionReads(compiled.compiler.get(), compiled.node("byReference"), unbounded));
    for (const Case& c : cases) {
        VariableSet expected, reads;
        for (auto& named : c.cells) {
            expected.insert(compiled.node(named.first)->getOffset() + named.second);
        }
        collectFunctionReads(compiled.compiler.get(), compiled.node(c.function), reads);
        // The function's own cells (its locals) aside.
        VariableSet globals;
        for (uint32_t cell : reads) {
            if (cell < uint32_t(compiled.node("ifTest")->frameStart)) {
                globals.insert(cell);
            }
        }
        EXPECT_EQ(expected, globals) << c.function;
    }
}

// A call's result has no node of its own: a field of it has the interval
// of the field's type, not that of the function's parameter or local with
// the field's position.
TEST(CallResultRanges, FieldOfAReturnedRecord)
{
    ctest::Compiled compiled = ctest::compileGlobals(
        "typedef struct { int[0,1000] a; int[-5,1000] b; } S;\n"
        "S g;\n"
        "bool c;\n"
        "S f(int[0,3] p, int[0,3] q) { int[7,8] l; return g; }\n");
    struct Case {
        const char* text;
        range_t expected;
    } cases[] = {
        {"f(0, 0).a", range_t(0, 1000)},
        {"f(0, 0).b", range_t(-5, 1000)},
        {"(c ? g : f(1, 1)).b", range_t(-5, 1000)},
        {"(c ? f(1, 1) : g).b", range_t(-5, 1000)},
        {"g.b", range_t(-5, 1000)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, compiled.analyser().getRange(compiled.expression(c.text))) << c.text;
    }
}

// Calls through other functions are followed, and a call cycle (which the
// language cannot write, but a model built by hand can hold) ends when the
// function is met again.
TEST(FunctionReads, CallCycleEnds)
{
    ctest::Compiled compiled = ctest::compileGlobals(
        "int u, v;\n"
        "void g() { int w = u + 1; }\n"
        "void f() { int w = v + 1; }\n");
    // f calls g and g calls f.
    static_cast<function_t*>(compiled.node("f")->data)->body->push(new ExprStatement(compiled.expression("g()")));
    static_cast<function_t*>(compiled.node("g")->data)->body->push(new ExprStatement(compiled.expression("f()")));

    VariableSet reads;
    collectFunctionReads(compiled.compiler.get(), compiled.node("f"), reads);
    uint32_t u = compiled.node("u")->getOffset(), v = compiled.node("v")->getOffset();
    EXPECT_EQ((VariableSet{u, v}), reads);
}

} // namespace
