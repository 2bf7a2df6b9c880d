// Run-time expressions over clocks: conjunctions of clock-difference
// constraints (ClockExpr), disjunction and conjunction of any two
// expressions (OrExpr, AndExpr), integer sums (SumExpr) and the supremum of
// a clock (ClockSupExpr).  Evaluating a clock constraint on a symbolic state
// cuts its zone down; on a concrete state it tests the clock values.
//
// Preconditions: every operand and term expression is non-null; clock
// indices evaluate to clocks of the state's system.
#ifndef VESKAR_RUNTIME_CLOCK_EXPRESSIONS_H
#define VESKAR_RUNTIME_CLOCK_EXPRESSIONS_H

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "base/small_vector.h"
#include "dbm/constraints.h"
#include "runtime/expression.h"

// Clock numbers in increasing order, each once: nearly always one clock or
// none, so a small vector rather than a tree.
typedef base::SmallVector<int32_t, 2> ClockList;

// x_i - x_j < bound (strict) or <= bound, with the clock indices and the
// bound given by expressions.  The clock lists and the bound range (from the
// compiler's range analysis) serve the clock-bound collection only.
struct ClockTerm {
    ClockTerm(const base::Ref<Expression>& clockI, const base::Ref<Expression>& clockJ,
              const base::Ref<Expression>& bound, bool strict, ClockList clocksI,
              ClockList clocksJ, int32_t boundLow, int32_t boundHigh, VariableSet reads);

    // The complement: x_j - x_i <= -bound for <, < -bound for <=.
    ClockTerm negate() const;
    // 2c for a strict bound c, 2c + 1 otherwise.
    dbm::RawBound rawBound(int32_t c) const { return dbm::rawBound(c, strict); }

    base::Ref<Expression> clockI;
    base::Ref<Expression> clockJ;
    base::Ref<Expression> bound;
    bool strict;
    ClockList clocksI;  // empty when clockI is the reference clock
    ClockList clocksJ;
    int32_t boundLow;
    int32_t boundHigh;
    VariableSet reads;
};

// A conjunction of terms.  The first evaluation decides once (until the
// next append) whether every term is made of plain Constants; then the
// constraints are built once and reused, else built on each evaluation.
class ClockExpr : public Expression {
public:
    explicit ClockExpr(ClockTerm term);
    ClockExpr(const ClockExpr& other);
    ClockExpr& operator=(const ClockExpr&) = delete;

    // Appends copies of the other's terms.
    void append(const ClockExpr& other);

    void accept(ExpressionVisitor& visitor) override;
    // A left-deep disjunction of the negated terms.
    base::Ref<Expression> negate() override;
    // 1 when the constrained state is not empty.
    int32_t evaluate(PublicState* state) override;

    // Nearly every guard and invariant is one term: it and its constraint
    // live inside the expression.
    typedef base::SmallVector<ClockTerm, 1> Terms;
    const Terms& getTerms() const { return terms; }

    enum Evaluator { PREPARE_CONSTRAINTS, APPLY_CACHE, EVALUATE_TERMS };
    Evaluator getEvaluator() const { return evaluator; }
    // The cached constraints, null unless the evaluator applies them.
    const dbm::ClockConstraint* getCache() const { return cache.empty() ? nullptr : cache.begin(); }

private:
    int32_t prepareConstraints(PublicState* state);
    int32_t applyCache(PublicState* state);
    int32_t evaluateTerms(PublicState* state);

    Terms terms;
    base::SmallVector<dbm::ClockConstraint, 1> cache;
    Evaluator evaluator;
};

// Two operands of any kind; the node reads what both read and is
// clock-free when both are.  Long conjunctions and disjunctions are
// left-deep chains of nodes of one class; every walk over them (visit,
// negation, evaluation, release) goes down such a chain in a loop.
class BinaryExpression : public Expression {
public:
    Expression* getLeft() const { return left.get(); }
    Expression* getRight() const { return right.get(); }
    // Releases a chain of nodes that nothing else holds in a loop.
    void destroy() override;

protected:
    // chained: left is a node of this node's class.
    BinaryExpression(const base::Ref<Expression>& left, const base::Ref<Expression>& right, bool chained);
    // Fills nodes with this node and the nodes of its class down its left
    // operands (chainLength of them, this first); answers the operand at
    // the foot of the chain.
    Expression* collectChain(BinaryExpression** nodes);
    // Visits the chain's operands left to right, each node after its right
    // operand, through visit.
    template <typename Visit>
    void acceptChain(ExpressionVisitor& visitor, Visit visit);

    base::Ref<Expression> left;
    base::Ref<Expression> right;
    uint32_t chainLength;  // nodes of this class down the left operands, this one included
};

// left || right.  On a symbolic state with clocks on both sides the zone
// becomes the union of the two constrained zones.
class OrExpr : public BinaryExpression {
public:
    OrExpr(const base::Ref<Expression>& left, const base::Ref<Expression>& right);
    void accept(ExpressionVisitor& visitor) override;
    base::Ref<Expression> negate() override;
    int32_t evaluate(PublicState* state) override;

private:
    struct Step;
    // The part of evaluate before the left operand: false when it decided
    // the value without the left operand.
    bool beginEvaluation(PublicState* state, Step& step, int32_t& value);
    // The part after the left operand gave leftValue.
    int32_t endEvaluation(PublicState* state, Step& step, int32_t leftValue);
};

// left && right, evaluated in turn on the same state.
class AndExpr : public BinaryExpression {
public:
    AndExpr(const base::Ref<Expression>& left, const base::Ref<Expression>& right);
    // Left to right, until an operand is 0.
    void accept(ExpressionVisitor& visitor) override;
    base::Ref<Expression> negate() override;
    int32_t evaluate(PublicState* state) override;
};

// The 32-bit sum of its terms; each added term goes to the front.
class SumExpr : public Expression {
public:
    SumExpr();
    void addTerm(const base::Ref<Expression>& term);
    void accept(ExpressionVisitor& visitor) override;
    // Raises Bug.
    base::Ref<Expression> negate() override;
    int32_t evaluate(PublicState* state) override;

private:
    std::vector<base::Ref<Expression>> terms;  // in order of adding
};

// The largest raw upper bound of a clock in the state.
class ClockSupExpr : public Expression {
public:
    ClockSupExpr(const base::Ref<Expression>& clock, const std::set<int32_t>& clocks);
    void accept(ExpressionVisitor& visitor) override;
    // Raises Bug.
    base::Ref<Expression> negate() override;
    int32_t evaluate(PublicState* state) override;
    // The clocks the clock expression may denote.
    const std::set<int32_t>& getClocks() const { return clocks; }

private:
    base::Ref<Expression> clock;
    std::set<int32_t> clocks;
};

// The conjunction; two ClockExprs merge into one new ClockExpr.
base::Ref<Expression> makeAnd(const base::Ref<Expression>& left,
                              const base::Ref<Expression>& right);
// left becomes makeAnd(left, right).  Two ClockExprs merge in place when
// left holds the only reference, so that a long conjunction is built in
// time linear in its terms.
void appendAnd(base::Ref<Expression>& left, const base::Ref<Expression>& right);

#endif
