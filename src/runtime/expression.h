// Run-time expressions: guards, invariants, updates, rates, progress
// measures and query predicates of a compiled model, evaluated against a
// PublicState.
//
// Expressions are reference counted (base::Object) and live on the heap:
// hold one in a base::Ref before negating it or handing it to a compound
// node, since those take and release counts on it.  They are immutable
// after construction; the flags and the read and write sets (layout indices
// of variables) are computed once by the constructors.
//
// evaluate() may be given no state (null) only where the expression does not
// depend on one: constants, and byte code that reads only constant variables.
// Failures are raised as CannotEvaluateExpression; compound nodes let them
// pass unchanged.
#ifndef VESKAR_RUNTIME_EXPRESSION_H
#define VESKAR_RUNTIME_EXPRESSION_H

#include <cstdint>
#include <set>

#include "base/object.h"
#include "runtime/variable_set.h"

class PublicState;
class ExpressionVisitor;

class Product;
class CommaExpression;
class Constant;
class NotExpression;
class DeadlockExpr;
class NotDeadlockExpr;
class ClockExpr;
class AndExpr;
class OrExpr;
class SumExpr;
class ClockSupExpr;


class Expression : public base::Object {
public:
    // Sub-expressions accept the visitor first, then the node visits itself.
    virtual void accept(ExpressionVisitor& visitor) = 0;
    // The logical negation; this expression is left as it is.
    virtual base::Ref<Expression> negate() = 0;
    // Integer value; 0 is false for predicates.  Clock constraints may cut
    // the state's clock part down, and updates write through the state.
    virtual int32_t evaluate(PublicState* state) = 0;

    // Evaluation never constrains or changes the clock part.
    bool isClockFree() const { return clockFree; }
    // Constraining one zone by the expression leaves one convex zone.
    bool isConvex() const { return convex; }
    // Variables the expression may read, and may assign.
    const VariableSet& getReads() const { return reads; }
    const VariableSet& getWrites() const { return writes; }

protected:
    Expression() : clockFree(true), convex(true) {}

    bool clockFree;
    bool convex;
    VariableSet reads;
    VariableSet writes;
};

// An expression that never touches the clock part; negation wraps it in a
// NotExpression.
class TrivialExpression : public Expression {
public:
    base::Ref<Expression> negate() override;
};

class Constant : public TrivialExpression {
public:
    explicit Constant(int32_t value) : value(value) {}
    void accept(ExpressionVisitor& visitor) override;
    // Never looks at the state.
    int32_t evaluate(PublicState*) override { return value; }
    int32_t getValue() const { return value; }

private:
    int32_t value;
};

// left * right, wrapping at 32 bits; left is evaluated first.
class Product : public TrivialExpression {
public:
    // Bug when an operand is not clock-free.
    Product(const base::Ref<Expression>& left, const base::Ref<Expression>& right);
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState* state) override;
    Expression* getLeft() const { return left.get(); }
    Expression* getRight() const { return right.get(); }

private:
    base::Ref<Expression> left;
    base::Ref<Expression> right;
};

// Evaluates left, then right, and gives right's value.
class CommaExpression : public TrivialExpression {
public:
    // Bug when an operand is not clock-free.
    CommaExpression(const base::Ref<Expression>& left, const base::Ref<Expression>& right);
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState* state) override;
    Expression* getLeft() const { return left.get(); }
    Expression* getRight() const { return right.get(); }

private:
    base::Ref<Expression> left;
    base::Ref<Expression> right;
};

// 1 when the operand is 0, else 0.  Made by TrivialExpression::negate;
// negating it gives back the operand itself.
class NotExpression : public TrivialExpression {
public:
    // Bug when the operand is not clock-free.
    explicit NotExpression(const base::Ref<Expression>& operand);
    void accept(ExpressionVisitor& visitor) override;
    base::Ref<Expression> negate() override { return operand; }
    int32_t evaluate(PublicState* state) override;

private:
    base::Ref<Expression> operand;
};

// Every visit does nothing unless overridden.
class ExpressionVisitor {
public:
    virtual ~ExpressionVisitor() {}
    virtual void visitProduct(Product&) {}
    virtual void visitCommaExpression(CommaExpression&) {}
    virtual void visitConstant(Constant&) {}
    virtual void visitNotExpression(NotExpression&) {}
    virtual void visitDeadlockExpr(DeadlockExpr&) {}
    virtual void visitNotDeadlockExpr(NotDeadlockExpr&) {}
    virtual void visitClockExpr(ClockExpr&) {}
    virtual void visitAndExpr(AndExpr&) {}
    virtual void visitOrExpr(OrExpr&) {}
    virtual void visitSumExpr(SumExpr&) {}
    virtual void visitClockSupExpr(ClockSupExpr&) {}
};

#endif
