/*
 * Pins down how expression_t handles behave: what the factory functions store in a node, which
 * symbol an expression designates, and when two handles share one node. The fixture supplies a
 * frame with six symbols and short builders for leaves and binary nodes, from which the tests
 * assemble their trees. Two comparisons run through the tests: == asks whether two handles hold
 * the same node, equal() whether two trees have the same structure. The last two tests build
 * chains of 100000 levels and more, so that comparing, substituting and releasing cannot rely on
 * one stack frame per level.
 */
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "model/expression.h"

using namespace NARV;

namespace {

// GoogleTest constructs a new fixture for each test, so a change to a symbol or type in one test
// does not reach the next. The frame must stay declared before the symbols, because members are
// initialised in declaration order and each symbol is added to it.
class ExpressionTest : public ::testing::Test {
protected:
    frame_t frame = frame_t::createFrame();
    symbol_t a = frame.addSymbol("a", type_t::createPrimitive(INT));
    symbol_t c = frame.addSymbol("c", type_t::createPrimitive(BOOL));
    symbol_t f = frame.addSymbol("f", type_t::createPrimitive(INT));
    symbol_t x = frame.addSymbol("x", type_t::createPrimitive(INT));
    symbol_t y = frame.addSymbol("y", type_t::createPrimitive(INT));
    symbol_t z = frame.addSymbol("z", type_t::createPrimitive(INT));

    // The fixed position (1, 2) differs from the default one, and equal() must not depend on it.
    expression_t id(const symbol_t& s) { return expression_t::createIdentifier(s, position_t(1, 2)); }
    expression_t num(int32_t v) { return expression_t::createConstant(v); }
    expression_t bin(Kind k, const expression_t& l, const expression_t& r)
    {
        return expression_t::createBinary(k, l, r);
    }
};

TEST_F(ExpressionTest, SizesFollowTheKind)
{
    EXPECT_EQ(0u, expression_t().getSize());
    EXPECT_EQ(2u, bin(ADD, id(x), num(1)).getSize());
    EXPECT_EQ(0u, num(1).getSize());
    // The called function takes a slot of its own: f plus three arguments makes 4.
    EXPECT_EQ(4u, expression_t::createNary(CALL, {id(f), num(1), num(2), num(3)}).getSize());
    EXPECT_EQ(0u, expression_t::createNary(LIST, {}).getSize());
    EXPECT_EQ(3u, expression_t::createTernary(INLINE_IF, id(c), id(x), id(y)).getSize());
    EXPECT_EQ(3u, expression_t::createTernary(CONTROL_T_TWO, id(c), id(x), id(y)).getSize());
    // The 1 here is the synchronisation value, not an operand count; the only operand is the
    // channel expression.
    EXPECT_EQ(1u, expression_t::createSync(id(c), 1).getSize());
    EXPECT_EQ(0u, expression_t::createDeadlock().getSize());
    // Unassigned values have no operands.
    EXPECT_EQ(0u, expression_t::create(static_cast<Kind>(524)).getSize());
}

TEST_F(ExpressionTest, CreationSetsValueTypeAndSymbol)
{
    expression_t k = expression_t::createConstant(-5, position_t(3, 4));
    EXPECT_EQ(CONSTANT, k.getKind());
    EXPECT_EQ(-5, k.getValue());
    EXPECT_EQ(INT, k.getType().getKind());
    // The position given to the factory goes to the expression node; the type keeps the null
    // position (0, -1).
    EXPECT_EQ(position_t(0, -1), k.getType().getPosition());
    EXPECT_EQ(position_t(3, 4), k.getPosition());

    expression_t d = expression_t::createDeadlock(position_t(7, 8));
    EXPECT_EQ(DEADLOCK, d.getKind());
    EXPECT_EQ(CONSTRAINT, d.getType().getKind());

    expression_t e = id(x);
    EXPECT_EQ(x, e.getSymbol());
    EXPECT_EQ(x.getType(), e.getType());
    // An identifier made from a null symbol is still a valid node, and its type is the null type.
    EXPECT_TRUE(expression_t::createIdentifier(symbol_t()).getType() == type_t());

    expression_t s = expression_t::createSync(id(c), 0);
    EXPECT_EQ(0, s.getSync());
    EXPECT_TRUE(s.getType() == type_t());

    type_t t = type_t::createPrimitive(INT);
    expression_t dot = expression_t::createDot(id(x), 3, position_t(), t);
    EXPECT_EQ(3, dot.getIndex());
    EXPECT_EQ(t, dot.getType());

    // A bare create() reserves the operand slots that the kind calls for, here two, but leaves
    // them holding null expressions and the value at 0.
    expression_t plain = expression_t::create(ADD, position_t(5, 6));
    EXPECT_EQ(0, plain.getValue());
    EXPECT_TRUE(plain[0].empty());
    EXPECT_TRUE(plain[1].empty());
}

TEST_F(ExpressionTest, GetSymbolDesignatesTheTarget)
{
    // a[i].f = 3 designates a.
    expression_t element = bin(ARRAY, id(a), id(y));
    // The search goes from the assignment to its left side, through the field access to the array
    // element, and from there to the array a. The index y is passed over.
    expression_t field = expression_t::createDot(element, 0);
    EXPECT_EQ(a, bin(ASSIGN, field, num(3)).getSymbol());
    // c ? x : y designates x only.
    EXPECT_EQ(x, expression_t::createTernary(INLINE_IF, id(c), id(x), id(y)).getSymbol());
    // A comma expression has the value of its right side, so the right side is what it designates.
    EXPECT_EQ(y, bin(COMMA, id(x), id(y)).getSymbol());
    EXPECT_EQ(f, expression_t::createNary(CALL, {id(f), num(1)}).getSymbol());
    EXPECT_EQ(x, expression_t::createUnary(PRE_INCREMENT, id(x)).getSymbol());
    EXPECT_EQ(c, expression_t::createSync(id(c), 1).getSymbol());
    // Results that are plain values designate nothing and give the null symbol. Pre-increment
    // yields the variable itself and so gives x above, while post-increment yields the old value.
    EXPECT_EQ(symbol_t(), bin(ADD, id(x), num(1)).getSymbol());
    EXPECT_EQ(symbol_t(), expression_t::createUnary(POST_INCREMENT, id(x)).getSymbol());
    EXPECT_EQ(symbol_t(), expression_t().getSymbol());
}

// Unlike getSymbol(), which settles on one symbol, collectTargetSymbols() gathers every symbol
// that a write through the expression could reach. The inline if therefore yields both x and y,
// and the call yields nothing although getSymbol() gives f for it.
TEST_F(ExpressionTest, TargetSymbols)
{
    struct Case {
        const char* what;
        expression_t expr;
        std::set<symbol_t> expected;
    };
    expression_t cond = expression_t::createTernary(INLINE_IF, id(c), id(x), id(y));
    std::vector<Case> cases = {
        {"both branches of an inline if", cond, {x, y}},
        {"assignment to an element", bin(ASSIGN, bin(ARRAY, id(a), id(z)), num(1)), {a}},
        {"second part of a comma", bin(COMMA, id(x), id(y)), {y}},
        {"post-increment writes nothing as a target", expression_t::createUnary(POST_INCREMENT, id(x)), {}},
        {"a call is not a target", expression_t::createNary(CALL, {id(f)}), {}},
        {"null", expression_t(), {}},
    };
    for (const Case& k : cases) {
        // Declared inside the loop so that targets found for one case cannot appear in the next.
        std::set<symbol_t> found;
        k.expr.collectTargetSymbols(found);
        EXPECT_EQ(k.expected, found) << k.what;
    }
    // The sets overlap in y, which is enough. In the second check c occurs only as the condition,
    // so it is no target, and z does not occur at all.
    EXPECT_TRUE(cond.refersToAnyOf({y, z}));
    EXPECT_FALSE(cond.refersToAnyOf({c, z}));
}

TEST_F(ExpressionTest, EqualityIsStructuralIdentityIsNot)
{
    expression_t one = bin(ADD, id(x), num(1));
    expression_t two = bin(ADD, id(x), num(1));
    EXPECT_TRUE(one.equal(two));
    // Both trees were built separately, so they have equal structure but different root nodes.
    EXPECT_FALSE(one == two);
    EXPECT_FALSE(one.equal(bin(SUB, id(x), num(1))));
    EXPECT_FALSE(one.equal(bin(ADD, id(y), num(1))));
    EXPECT_FALSE(one.equal(bin(ADD, id(x), num(2))));
    EXPECT_TRUE(expression_t().equal(expression_t()));
    EXPECT_FALSE(one.equal(expression_t()));
    // Null is checked on either side, since equal() has to cope with a null receiver as well as a
    // null argument.
    EXPECT_FALSE(expression_t().equal(one));
    EXPECT_TRUE(expression_t() == expression_t());

    // Types and positions take no part.
    expression_t other = expression_t::createBinary(ADD, expression_t::createIdentifier(x, position_t(40, 41)),
                                                    num(1), position_t(9, 9), type_t::createPrimitive(BOOL));
    EXPECT_TRUE(one.equal(other));
    // Same kind, different arities.
    EXPECT_FALSE(expression_t::createNary(LIST, {num(1)}).equal(expression_t::createNary(LIST, {num(1), num(1)})));
}

TEST_F(ExpressionTest, LessThanIsFalseAgainstNull)
{
    expression_t e1 = num(1);
    expression_t e2 = num(2);
    expression_t null;
    EXPECT_FALSE(null < e1);
    EXPECT_FALSE(e1 < null);
    EXPECT_FALSE(null < null);
    // The order between two nodes is not fixed here, only that exactly one of the two directions
    // holds.
    EXPECT_NE(e1 < e2, e2 < e1);
}

TEST_F(ExpressionTest, CloneSharesOperandsButNotTheSlots)
{
    expression_t source = bin(ADD, id(x), id(y));
    // The clone is one level deep: a new root with its own slots, whose handles still hold the
    // source's operand nodes.
    expression_t copy = source.clone();
    EXPECT_FALSE(copy == source);
    EXPECT_TRUE(copy[0] == source[0]);
    EXPECT_TRUE(copy.getType() == source.getType());
    EXPECT_EQ(source.getPosition(), copy.getPosition());

    // This replaces the handle in the copy's slot and does not write into the shared node, so the
    // source keeps its identifier.
    copy[0] = num(7);
    EXPECT_EQ(IDENTIFIER, source[0].getKind());
    // A type set on the shared operand node shows through both trees.
    type_t t = type_t::createPrimitive(CLOCK);
    source[1].setType(t);
    EXPECT_EQ(t, copy[1].getType());
}

TEST_F(ExpressionTest, SubstCopiesNodesWithOperandsAndSharesTheRest)
{
    expression_t yNode = id(y);
    expression_t source = bin(ADD, id(x), yNode);
    expression_t replacement = bin(MUL, num(2), id(z));
    // The node for x is replaced by the replacement handle itself, not by a copy, and the operand
    // y, which does not match, is passed on as the same node. Only the ADD node is new.
    expression_t result = source.subst(x, replacement);
    EXPECT_EQ(ADD, result.getKind());
    EXPECT_FALSE(result == source);
    EXPECT_TRUE(result[0] == replacement);
    EXPECT_TRUE(result[1] == yNode);
    // The source is unchanged.
    EXPECT_EQ(x, source[0].getSymbol());

    // A leaf that is not the symbol comes back as the very same node, since it has no slots that
    // could differ.
    expression_t k = num(4);
    EXPECT_TRUE(k.subst(x, replacement) == k);
    EXPECT_TRUE(expression_t().subst(x, replacement).empty());
    // Nodes with operands are copied even when the symbol does not occur.
    expression_t untouched = bin(SUB, id(y), id(z));
    expression_t copy = untouched.subst(x, replacement);
    EXPECT_FALSE(copy == untouched);
    EXPECT_TRUE(copy.equal(untouched));
    EXPECT_TRUE(copy[0] == untouched[0]);
}

TEST_F(ExpressionTest, SubstOnSharedSubtrees)
{
    // (x + y) * (x + y) with one shared sum node.
    expression_t sum = bin(ADD, id(x), id(y));
    // Both slots hold the same node, so the product is a graph with one sum and not a tree with
    // two.
    expression_t product = bin(MUL, sum, sum);
    expression_t result = product.subst(x, num(3));
    EXPECT_TRUE(result.equal(bin(MUL, bin(ADD, num(3), id(y)), bin(ADD, num(3), id(y)))));
    // Each occurrence is copied on its own; the original stays shared.
    EXPECT_FALSE(result[0] == result[1]);
    EXPECT_TRUE(product[0] == product[1]);
    EXPECT_EQ(x, sum[0].getSymbol());
}

TEST_F(ExpressionTest, AssigningAnOperandOfTheOnlyHolder)
{
    expression_t e = bin(ADD, id(x), num(1));
    // The right side lives in a slot of the node that e alone keeps alive. The assignment has to
    // take hold of the operand before it lets go of the old node, or it would read from a released
    // one.
    e = e[0];
    EXPECT_EQ(IDENTIFIER, e.getKind());
    EXPECT_EQ(x, e.getSymbol());
    expression_t& self = e;
    // The reference makes this a self-assignment with a single holder; releasing first would
    // destroy the node that is about to be kept.
    e = self;
    EXPECT_EQ(x, e.getSymbol());
}

TEST_F(ExpressionTest, VeryDeepChainsAreComparedAndReleasedWithoutDeepRecursion)
{
    // 1 + 1 + ... + 1, built left-deep as a parser would; deep enough to
    // overflow the stack if released or compared recursively.
    const int terms = 300000;
    // Each round puts the chain so far into the left slot of a new ADD, giving 299999 ADD nodes
    // above 300000 constants.
    auto build = [&] {
        expression_t chain = num(1);
        for (int i = 1; i < terms; ++i) {
            chain = bin(ADD, chain, num(1));
        }
        return chain;
    };
    expression_t first = build();
    expression_t second = build();
    EXPECT_TRUE(first.equal(second));
    std::set<symbol_t> reads, writes;
    first.collectPossibleReads(reads);
    first.collectPossibleWrites(writes);
    EXPECT_TRUE(reads.empty());
    EXPECT_TRUE(writes.empty());
    // Changes the right operand of the topmost node only, so the two chains now differ in a single
    // constant.
    second[1] = num(2);
    EXPECT_FALSE(first.equal(second));
    expression_t substituted = first.subst(x, num(3));
    // The symbol x does not occur, yet the ADD nodes are copied all the same: equal in structure,
    // different in identity.
    EXPECT_TRUE(substituted.equal(first));
    EXPECT_FALSE(substituted == first);
    // The copied chain goes first while its constants are still held by the first chain, then each
    // remaining chain loses its last holder here in the test body.
    substituted = expression_t();
    first = expression_t();
    second = expression_t();
}

} // namespace

TEST_F(ExpressionTest, ReleasingMixedTreesKeepsSharedPartsWhole)
{
    // Deep chains under every operand slot of lists, ternaries and both
    // sides of binaries, with parts still held from outside; the sanitizer
    // build reports any node freed twice, too early or never.
    const int depth = 100000;
    // This node ends up in many slots at once. Each chain takes it at every thousandth level, 100
    // times for 100000 levels, and the list holds it directly as well.
    expression_t kept = bin(MUL, id(x), num(7));
    auto leftDeep = [&] {
        expression_t e = num(1);
        for (int i = 0; i < depth; ++i) {
            e = bin(ADD, e, i % 1000 == 0 ? kept : num(1));
        }
        return e;
    };
    auto rightDeep = [&] {
        expression_t e = id(y);
        for (int i = 0; i < depth; ++i) {
            e = bin(SUB, i % 1000 == 0 ? kept : num(2), e);
        }
        return e;
    };
    // Held both by this variable and by a slot of the ternary, so releasing the list must stop at
    // this chain and leave it complete.
    expression_t middle = rightDeep();
    expression_t tree = expression_t::createNary(
        LIST, {leftDeep(), expression_t::createTernary(INLINE_IF, id(c), middle, leftDeep()), kept,
               rightDeep()});
    tree = expression_t();
    // Printing reads the node and both its operands, which shows that they outlived the tree.
    EXPECT_EQ("x * 7", kept.toString());
    int length = 0;
    // Walks down the right slots until the identifier y ends the chain. The loop moves its own
    // handle, so middle keeps holding the top, and a count of 100000 shows that no level was lost.
    for (expression_t e = middle; e.getKind() == SUB; e = e[1]) {
        ++length;
    }
    EXPECT_EQ(depth, length);
    middle = expression_t();
    EXPECT_EQ("x * 7", kept.toString());
}
