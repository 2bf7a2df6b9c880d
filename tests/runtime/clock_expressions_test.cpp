/*
 * Exercises expressions over clocks: conjunctions of clock terms and the or, and, sum and supremum
 * nodes around them. On a symbolic state a constraint cuts the zone down, while on a concrete
 * state it is a mere test of the clock values. The fixture supplies a system with the clock x,
 * numbered 1, and the variable k; state() hands out a state whose zone is an interval of x, which
 * the test has to release. A ClockExpr switches between evaluators as it is evaluated and appended
 * to, so the order of these calls matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "model_fixture.h"
#include "runtime/concrete_state.h"

namespace {

using namespace fixture;

class ClockExpressions : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = b.clock("x");
        // k ranges over [-5, 5] and starts at 2, a value that later bounds rely on.
        k = b.system->addStateVariable("k", -5, 5, 2);
        b.process("P", {"A"});
        b.finish();
    }

    // A state whose zone is lo <= x <= hi.
    SymbolicState* state(int32_t lo, int32_t hi)
    {
        SymbolicState* s = b.system->initialState();
        // Opens the zone to all clock values first, because constrain can only cut a zone down.
        s->zone.setInit();
        // Clock 0 is the constant zero, so x >= lo is written as 0 - x <= -lo.
        const dbm::ClockConstraint c[] = {{1, 0, dbm::rawLE(hi)}, {0, 1, dbm::rawLE(-lo)}};
        s->constrain(c, 2);
        return s;
    }

    Builder b{1};
    ClockVariable* x;
    StateVariable* k;
};

// Records the visits in order.
class Trace : public ExpressionVisitor {
public:
    void visitConstant(Constant& c) override { seen.push_back(std::to_string(c.getValue())); }
    void visitClockExpr(ClockExpr&) override { seen.push_back("clock"); }
    void visitOrExpr(OrExpr&) override { seen.push_back("or"); }
    void visitAndExpr(AndExpr&) override { seen.push_back("and"); }
    void visitSumExpr(SumExpr&) override { seen.push_back("sum"); }
    std::vector<std::string> seen;
};

TEST_F(ClockExpressions, ConstantTermsAreCachedUntilAppend)
{
    // ref owns the object; e gives access to the evaluator and the cache, which the base type
    // doesn't show.
    ClockExpr* e = new ClockExpr(term(1, 0, 5, false));
    Expr ref(e);
    SymbolicState* s = state(0, 10);
    EXPECT_EQ(ClockExpr::PREPARE_CONSTRAINTS, e->getEvaluator());
    // The first evaluation turns the constant terms into ready constraints, applies them and
    // switches to the cached evaluator.
    EXPECT_EQ(1, e->evaluate(s));
    EXPECT_EQ(ClockExpr::APPLY_CACHE, e->getEvaluator());
    const dbm::ClockConstraint& c = e->getCache()[0];
    EXPECT_EQ(1, c.i);
    EXPECT_EQ(0, c.j);
    // The raw form is twice the bound, plus one when it is not strict: x <= 5 gives 2 * 5 + 1 =
    // 11.
    EXPECT_EQ(11, c.value);
    EXPECT_EQ("x<=5", zoneText(*s));
    EXPECT_EQ(1, e->evaluate(s));  // the cache again

    // A bound from a variable (even a constant one, which is not a plain
    // Constant) makes every term evaluate each time.
    ClockExpr other(ClockTerm(constant(0), constant(1), Expr(k), true, {}, {1}, -5, 5, {}));
    // Appending drops the cache, which lacks the new term, and returns to the preparing evaluator.
    // That one then chooses term by term evaluation because of k.
    e->append(other);
    EXPECT_EQ(ClockExpr::PREPARE_CONSTRAINTS, e->getEvaluator());
    EXPECT_EQ(nullptr, e->getCache());
    EXPECT_EQ(1, e->evaluate(s));  // 0 - x < 2: x > -2 holds
    EXPECT_EQ(ClockExpr::EVALUATE_TERMS, e->getEvaluator());
    k->setValue(s, -1);            // x > 1
    // k is read anew, so the same term now says 0 - x < -1.
    EXPECT_EQ(1, e->evaluate(s));
    EXPECT_EQ("x>1, x<=5", zoneText(*s));
    s->release();
}

TEST_F(ClockExpressions, ManyTermsEvaluateOffTheStack)
{
    // x <= k and 39 terms x >= c for c in 0..3: more than the stack buffer
    // holds.
    ClockExpr e(ClockTerm(constant(1), constant(0), Expr(k), false, {1}, {}, -5, 5, {}));
    for (int c = 0; c < 39; ++c) {
        // Written as 0 - x <= -(c % 4). The tightest of these is x >= 3, so k = 5 leaves [3, 5],
        // while k = 2 contradicts it and empties the zone.
        e.append(ClockExpr(term(0, 1, -(c % 4), false)));
    }
    const struct {
        int32_t k;
        int32_t result;
        const char* zone;
    } cases[] = {{5, 1, "x>=3, x<=5"}, {2, 0, ""}};
    for (const auto& c : cases) {
        SymbolicState* s = state(0, 10);
        k->setValue(s, c.k);
        EXPECT_EQ(c.result, e.evaluate(s));
        EXPECT_EQ(ClockExpr::EVALUATE_TERMS, e.getEvaluator());
        EXPECT_EQ(c.zone, zoneText(*s));
        s->release();
    }
}

TEST_F(ClockExpressions, NegationOfTerms)
{
    // not (x - y < 3) is y - x <= -3, raw -5.
    ClockTerm t = term(1, 2, 3, true).negate();
    EXPECT_EQ(-3, t.bound->evaluate(nullptr));
    EXPECT_FALSE(t.strict);
    // 2 * -3 + 1 = -5, the one being added because negation made the strict term non-strict.
    EXPECT_EQ(-5, t.rawBound(t.bound->evaluate(nullptr)));
    // The clocks change sides, so clock 2 now has the positive sign, and the bound range [3, 3]
    // becomes [-3, -3].
    EXPECT_EQ(ClockList{2}, t.clocksI);
    EXPECT_EQ(-3, t.boundLow);
    EXPECT_EQ(-3, t.boundHigh);

    // A two-term conjunction becomes a disjunction of the negated terms.
    ClockExpr both(term(1, 0, 5, false));
    // 0 - x < -2, that is x > 2.
    both.append(ClockExpr(term(0, 1, -2, true)));
    Expr negated = both.negate();
    OrExpr* disjunction = dynamic_cast<OrExpr*>(negated.get());
    ASSERT_NE(nullptr, disjunction);
    EXPECT_NE(nullptr, dynamic_cast<ClockExpr*>(disjunction->getLeft()));
    EXPECT_NE(nullptr, dynamic_cast<ClockExpr*>(disjunction->getRight()));
    // not (x <= 5 and x > 2) on [0, 10] leaves [0, 2] and (5, 10].
    SymbolicState* s = state(0, 10);
    EXPECT_EQ(1, negated->evaluate(s));
    EXPECT_EQ("(x>5, x<=10) or (x<=2)", zoneText(*s));
    s->release();
}

TEST_F(ClockExpressions, OrOfClockConstraintsIsAUnionOfZones)
{
    Expr either(new OrExpr(lt(1, 2), gt(1, 5)));
    EXPECT_FALSE(either->isClockFree());
    // The two sides leave a gap from 2 to 5, so their union is not convex.
    EXPECT_FALSE(either->isConvex());
    SymbolicState* s = state(0, 10);
    EXPECT_EQ(1, either->evaluate(s));
    EXPECT_EQ("(x<2) or (x>5, x<=10)", zoneText(*s));
    s->release();

    s = state(3, 4);
    // [3, 4] lies wholly in the gap, so neither side holds and the zone ends up empty.
    EXPECT_EQ(0, either->evaluate(s));
    EXPECT_TRUE(s->zone.isEmpty());
    s->release();

    // Only the right side fits.
    s = state(6, 8);
    EXPECT_EQ(1, either->evaluate(s));
    EXPECT_EQ("x>=6, x<=8", zoneText(*s));
    s->release();

    // A clock-free side that holds leaves the zone alone.
    Expr free(new OrExpr(constant(1), le(1, 1)));
    // Only one side restricts clocks, so no union of two zones can arise.
    EXPECT_TRUE(free->isConvex());
    s = state(0, 10);
    EXPECT_EQ(1, free->evaluate(s));
    EXPECT_EQ("x<=10", zoneText(*s));
    Expr freeRight(new OrExpr(le(1, 1), constant(0)));
    // With the clock-free side false, the clock side alone decides and cuts the zone.
    EXPECT_EQ(1, freeRight->evaluate(s));
    EXPECT_EQ("x<=1", zoneText(*s));
    s->release();

    // On a concrete state both sides are tests.
    ConcreteState c(*b.system);
    c.setLocation(0, b.system->getProcess(0)->locations[0]);
    // The values are indexed by clock number, so entry 1 is x. The value 3 falls in the gap and 6
    // satisfies x > 5.
    c.getClockValues()[1] = 3;
    EXPECT_EQ(0, either->evaluate(&c));
    c.getClockValues()[1] = 6;
    EXPECT_EQ(1, either->evaluate(&c));
}

TEST_F(ClockExpressions, AndAndMakeAnd)
{
    Expr a = le(1, 5);
    Expr c = ge(1, 2);
    ClockExpr* left = static_cast<ClockExpr*>(a.get());
    SymbolicState* s = state(0, 10);
    // Fills the cache of the left operand before the merge, so that the test can tell whether the
    // merge disturbs it. It also cuts s to x <= 5, on which the zones below depend.
    a->evaluate(s);
    ASSERT_NE(nullptr, left->getCache());

    // Two plain clock conjunctions fold into one ClockExpr holding the terms of both in order. x
    // >= 2 is kept as 0 - x <= -2, hence the bound -2.
    Expr merged = makeAnd(a, c);
    ClockExpr* both = dynamic_cast<ClockExpr*>(merged.get());
    ASSERT_NE(nullptr, both);
    ASSERT_EQ(2u, both->getTerms().size());
    EXPECT_EQ(5, both->getTerms()[0].bound->evaluate(nullptr));
    EXPECT_EQ(-2, both->getTerms()[1].bound->evaluate(nullptr));
    EXPECT_EQ(ClockExpr::PREPARE_CONSTRAINTS, both->getEvaluator());
    EXPECT_NE(nullptr, left->getCache());  // the operand keeps its own cache
    EXPECT_EQ(1u, left->getTerms().size());

    Expr either(new OrExpr(lt(1, 1), gt(1, 3)));
    // A disjunction can't become part of a term list, so the result is an AndExpr here.
    Expr conj = makeAnd(a, either);
    EXPECT_NE(nullptr, dynamic_cast<AndExpr*>(conj.get()));
    EXPECT_FALSE(conj->isConvex());
    EXPECT_EQ(1, conj->evaluate(s));
    EXPECT_EQ("(x<1) or (x>3, x<=5)", zoneText(*s));
    // An AndExpr stops at a false left side.
    Expr never(new AndExpr(constant(0), le(1, 0)));
    EXPECT_EQ(0, never->evaluate(s));
    EXPECT_EQ("(x<1) or (x>3, x<=5)", zoneText(*s));
    // not (a and b) is (not a) or (not b); not (a or b) is a conjunction.
    EXPECT_NE(nullptr, dynamic_cast<OrExpr*>(conj->negate().get()));
    // The negated sides, x >= 1 and x <= 3, are both clock constraints and fit into a single
    // ClockExpr.
    EXPECT_NE(nullptr, dynamic_cast<ClockExpr*>(either->negate().get()));
    s->release();
}

TEST_F(ClockExpressions, SumsAndSuprema)
{
    SumExpr* sum = new SumExpr();
    Expr ref(sum);
    EXPECT_EQ(0, sum->evaluate(nullptr));
    sum->addTerm(constant(1));
    sum->addTerm(constant(2));
    sum->addTerm(constant(3));
    EXPECT_EQ(6, sum->evaluate(nullptr));
    Trace trace;
    sum->accept(trace);
    // The terms are visited from the last added to the first, and the sum itself comes last.
    EXPECT_EQ((std::vector<std::string>{"3", "2", "1", "sum"}), trace.seen);
    EXPECT_THROW(sum->negate(), Bug);
    sum->addTerm(constant(INT32_MAX));
    // 6 + INT32_MAX exceeds the maximum by 6, and the first step beyond it lands on INT32_MIN.
    EXPECT_EQ(INT32_MIN + 5, sum->evaluate(nullptr));  // wraps
    EXPECT_TRUE(sum->isConvex());
    // After a clock term the next term's convexity no longer counts.
    sum->addTerm(le(1, 1));
    EXPECT_TRUE(sum->isConvex());
    EXPECT_FALSE(sum->isClockFree());
    sum->addTerm(constant(0));
    EXPECT_FALSE(sum->isConvex());

    Expr sup(new ClockSupExpr(constant(1), {1}));
    EXPECT_THROW(sup->negate(), Bug);
    SymbolicState* s = state(2, 7);
    // The result is the raw upper bound of x in the zone, 2 * 7 + 1 = 15.
    EXPECT_EQ(dbm::rawLE(7), sup->evaluate(s));
    s->zone.setEmpty();
    // An empty zone has no supremum, which the smallest integer expresses.
    EXPECT_EQ(INT32_MIN, sup->evaluate(s));
    s->release();
    ConcreteState c(*b.system);
    // A concrete value is rounded up to a whole bound and then made raw: 3.2 becomes 4 and gives 2
    // * 4 + 1 = 9. Values too large for the raw range end at INT32_MAX, and NaN gives INT32_MIN.
    const struct {
        double value;
        int32_t raw;
    } cases[] = {{3.0, 7}, {3.2, 9}, {0.0, 1}, {1e12, INT32_MAX}, {NAN, INT32_MIN}};
    for (const auto& k : cases) {
        c.getClockValues()[1] = k.value;
        EXPECT_EQ(k.raw, sup->evaluate(&c)) << k.value;
    }
}

TEST_F(ClockExpressions, VisitsArePostOrder)
{
    Expr e(new OrExpr(Expr(new AndExpr(constant(1), le(1, 2))), constant(4)));
    Trace trace;
    e->accept(trace);
    EXPECT_EQ((std::vector<std::string>{"1", "clock", "and", "4", "or"}), trace.seen);
}

} // namespace
