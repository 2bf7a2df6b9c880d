/*
 * Builds the clock-free nodes of the expression tree and evaluates them recursively against one
 * shared state. Each compound constructor checks its operands, then joins their read and write
 * sets, so a finished node answers for its whole subtree. Visitors are led through the operands
 * first, in the order in which evaluation runs them.
 */
#include "runtime/expression.h"

#include "base/exceptions.h"
#include "runtime/arithmetic.h"

namespace {

const base::Ref<Expression>& requireClockFree(const base::Ref<Expression>& e, const char* message)
{
    // Compound nodes keep the clockFree and convex flags at their default of true, so an operand
    // that touches clocks would make those flags false claims.
    if (!e->isClockFree()) {
        throw Bug(message);
    }
    return e;
}

void unite(VariableSet& into, const VariableSet& a, const VariableSet& b)
{
    // The assignment replaces the old contents of into before b is read, so into must not be the
    // same set as b.
    into = a;
    into.insert(b.begin(), b.end());
}

} // namespace

base::Ref<Expression> TrivialExpression::negate()
{
    return base::Ref<Expression>(new NotExpression(base::Ref<Expression>(this)));
}

void Constant::accept(ExpressionVisitor& visitor)
{
    visitor.visitConstant(*this);
}

Product::Product(const base::Ref<Expression>& l, const base::Ref<Expression>& r)
    : left(requireClockFree(l, "Product used with non-trivial expressions.")),
      right(requireClockFree(r, "Product used with non-trivial expressions."))
{
    unite(reads, left->getReads(), right->getReads());
    unite(writes, left->getWrites(), right->getWrites());
}

void Product::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitProduct(*this);
}

int32_t Product::evaluate(PublicState* state)
{
    // The two locals fix the order: C++ does not order the evaluation of call arguments, and an
    // operand may write variables that the other one reads.
    int32_t a = left->evaluate(state);
    int32_t b = right->evaluate(state);
    return arith::multiply(a, b);
}

CommaExpression::CommaExpression(const base::Ref<Expression>& l, const base::Ref<Expression>& r)
    : left(requireClockFree(l, "CommaExpression used with non-trivial expressions.")),
      right(requireClockFree(r, "CommaExpression used with non-trivial expressions."))
{
    unite(reads, left->getReads(), right->getReads());
    unite(writes, left->getWrites(), right->getWrites());
}

void CommaExpression::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitCommaExpression(*this);
}

int32_t CommaExpression::evaluate(PublicState* state)
{
    // The value is dropped; left runs for its writes, which right then sees. If left throws, right
    // does not run.
    left->evaluate(state);
    return right->evaluate(state);
}

NotExpression::NotExpression(const base::Ref<Expression>& e)
    : operand(requireClockFree(e, "NotExpression used with non-trivial expression."))
{
    reads = operand->getReads();
    writes = operand->getWrites();
}

void NotExpression::accept(ExpressionVisitor& visitor)
{
    operand->accept(visitor);
    visitor.visitNotExpression(*this);
}

int32_t NotExpression::evaluate(PublicState* state)
{
    // An operand of 5 gives 0 and an operand of 0 gives 1. Negating this node returns the operand,
    // so the value is then 5 again, not 1.
    return operand->evaluate(state) == 0 ? 1 : 0;
}
