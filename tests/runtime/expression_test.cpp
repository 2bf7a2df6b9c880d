/*
 * Tests the basic expression nodes (constant, not, product and comma) for their values, visiting
 * order, read and write sets and handling of reference counts. Probe supplies operands with chosen
 * flags and sets, and Recorder logs the order in which nodes are visited. Trees made of constants
 * alone are evaluated with a null state; those that use a variable get a TestState.
 */
#include "runtime/expression.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "test_state.h"

namespace {

typedef base::Ref<Expression> ExprRef;

ExprRef constant(int32_t v)
{
    return ExprRef(new Constant(v));
}

// An expression with chosen flags and sets, standing in for the clock
// constraints and the byte code.
class Probe : public TrivialExpression {
public:
    // The flag and sets are written straight into the inherited fields, so a compound built on a
    // Probe sees exactly what the test chose.
    Probe(bool isClockFree, VariableSet r, VariableSet w)
    {
        clockFree = isClockFree;
        reads = std::move(r);
        writes = std::move(w);
    }
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState*) override { return 1; }
};

// Records the visits in order, with the constants' values.
class Recorder : public ExpressionVisitor {
public:
    void visitProduct(Product&) override { seen.push_back("product"); }
    void visitCommaExpression(CommaExpression&) override { seen.push_back("comma"); }
    void visitConstant(Constant& c) override { seen.push_back(std::to_string(c.getValue())); }
    void visitNotExpression(NotExpression&) override { seen.push_back("not"); }
    std::vector<std::string> seen;
};

TEST(ExpressionTest, ConstantNeedsNoStateAndNegatesBackToItself)
{
    ExprRef seven = constant(7);
    System system;
    TestState state(system, 0);
    EXPECT_EQ(seven->evaluate(nullptr), 7);
    EXPECT_EQ(seven->evaluate(&state), 7);
    ExprRef negated = seven->negate();
    EXPECT_NE(dynamic_cast<NotExpression*>(negated.get()), nullptr);
    EXPECT_EQ(negated->evaluate(nullptr), 0);
    // Negating twice must return the very same node, not an equal copy, hence the comparison of
    // pointers.
    EXPECT_EQ(negated->negate().get(), seven.get());
    EXPECT_TRUE(seven->isClockFree() && seven->isConvex());
    EXPECT_TRUE(seven->getReads().empty() && seven->getWrites().empty());
}

TEST(ExpressionTest, ValuesOfNotAndProduct)
{
    struct Case {
        std::function<ExprRef()> make;
        int32_t expected;
    };
    // Products wrap at 32 bits: 65536 * 65536 is 2^32 and gives 0, and INT32_MIN * -1 stays
    // INT32_MIN. Not gives 0 for any nonzero operand, negative ones included.
    const Case cases[] = {
        {[] { return ExprRef(new NotExpression(constant(0))); }, 1},
        {[] { return ExprRef(new NotExpression(constant(-5))); }, 0},
        {[] { return ExprRef(new Product(constant(65536), constant(65536))); }, 0},
        {[] { return ExprRef(new Product(constant(-3), constant(4))); }, -12},
        {[] { return ExprRef(new Product(constant(INT32_MIN), constant(-1))); }, INT32_MIN},
        {[] { return ExprRef(new CommaExpression(constant(3), constant(4))); }, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.make()->evaluate(nullptr), c.expected);
    }
}

TEST(ExpressionTest, CommaEvaluatesLeftFirstAndGivesRight)
{
    System system;
    StateVariable* x = system.addStateVariable("x", 0, 10, 0);
    TestState state(system, 1);
    // x is the first variable of the system and so has slot 0. It starts at 4 here.
    state.ints[0] = 4;
    // x++ , x  and  x * (x++ , x): the right side sees the increment.
    ExprRef comma(new CommaExpression(ExprRef(new IncrementVariable(x)), ExprRef(x)));
    // The left operand raises x to 5, and the right one then reads it.
    EXPECT_EQ(comma->evaluate(&state), 5);
    ExprRef product(new Product(ExprRef(x), comma));
    // The left factor reads 5 before the comma raises x to 6, so the result also shows that a
    // product evaluates its left operand first.
    EXPECT_EQ(product->evaluate(&state), 5 * 6);
}

TEST(ExpressionTest, CompoundsRefuseClockOperandsAndGiveTheirCountsBack)
{
    // The false flag makes this operand count as dependent on clocks, which the compounds refuse.
    ExprRef clock(new Probe(false, {}, {}));
    ExprRef plain = constant(1);
    struct Case {
        std::function<void()> build;
        const char* message;
    };
    const Case cases[] = {
        {[&] { Product p(clock, plain); }, "Product used with non-trivial expressions."},
        {[&] { Product p(plain, clock); }, "Product used with non-trivial expressions."},
        {[&] { CommaExpression c(plain, clock); },
         "CommaExpression used with non-trivial expressions."},
        {[&] { NotExpression n(clock); }, "NotExpression used with non-trivial expression."},
    };
    for (const Case& c : cases) {
        try {
            c.build();
            // Reached only if the constructor accepted the operand, which is a failure.
            ADD_FAILURE() << c.message;
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The constructor has already taken its operands when it raises, so it must give the
        // references back. Afterwards the local handle holds the only one, and a count above 1
        // would be a leak.
        EXPECT_EQ(clock->getRefCount(), 1);
        EXPECT_EQ(plain->getRefCount(), 1);
    }
    // Negating a trivial expression never raises.
    EXPECT_EQ(plain->negate()->evaluate(nullptr), 0);
}

TEST(ExpressionTest, VisitorsWalkPostOrder)
{
    ExprRef e(new Product(constant(2), ExprRef(new NotExpression(constant(3)))));
    Recorder r;
    e->accept(r);
    // For 2 * not 3 the operands come from left to right, each before the node that uses it.
    EXPECT_EQ(r.seen, (std::vector<std::string>{"2", "3", "not", "product"}));

    ExprRef c(new CommaExpression(constant(1), ExprRef(new Product(constant(4), constant(5)))));
    Recorder r2;
    c->accept(r2);
    EXPECT_EQ(r2.seen, (std::vector<std::string>{"1", "4", "5", "product", "comma"}));
}

TEST(ExpressionTest, CompoundsUniteTheirOperandsSets)
{
    // 4 is read by both operands and must appear once in the union.
    ExprRef a(new Probe(true, {1, 4}, {2}));
    ExprRef b(new Probe(true, {4, 7}, {9}));
    ExprRef p(new Product(a, b));
    EXPECT_EQ(p->getReads(), (VariableSet{1, 4, 7}));
    EXPECT_EQ(p->getWrites(), (VariableSet{2, 9}));
    ExprRef c(new CommaExpression(a, b));
    EXPECT_EQ(c->getReads(), p->getReads());
    EXPECT_EQ(c->getWrites(), p->getWrites());
    // Negation has a single operand and passes its sets on unchanged.
    ExprRef n = a->negate();
    EXPECT_EQ(n->getReads(), a->getReads());
    EXPECT_EQ(n->getWrites(), a->getWrites());
    // Operands free of clocks give compounds that are free of clocks and convex as well.
    EXPECT_TRUE(p->isClockFree() && p->isConvex() && n->isClockFree() && n->isConvex());
}

TEST(ExpressionTest, PlainStatesAreNeitherSymbolicNorConcrete)
{
    System system;
    TestState state(system, 0);
    // The conversions are called through the base type, which is how evaluate receives a state.
    // Null tells the caller that the state is of neither kind.
    PublicState& s = state;
    EXPECT_EQ(s.asSymbolicState(), nullptr);
    EXPECT_EQ(s.asConcreteState(), nullptr);
}

} // namespace
