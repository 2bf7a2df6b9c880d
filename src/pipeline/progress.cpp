/*
 * Folds each guard and measure pair into one expression and evaluates a list of such expressions
 * into a vector of integers. Entry order follows list order, so the comparisons, which match
 * entries by index alone, mean something only for vectors made from the same list.
 */
#include "pipeline/progress.h"

#include <cstddef>

#include "base/assert.h"

ProgressExpression::ProgressExpression(const base::Ref<Expression>& guard,
                                       const base::Ref<Expression>& measure)
    : guard(guard), measure(measure)
{
    VESKAR_ASSERT(guard && measure);
    // The pair is clock free only if both operands are, and the reads are the union of both,
    // although evaluate skips the measure when the guard is 0.
    clockFree = guard->isClockFree() && measure->isClockFree();
    reads = guard->getReads();
    reads.insert(measure->getReads().begin(), measure->getReads().end());
}

ProgressExpression::~ProgressExpression()
{
    measure.reset();
    guard.reset();
}

void ProgressExpression::accept(ExpressionVisitor& visitor)
{
    guard->accept(visitor);
    measure->accept(visitor);
}

int32_t ProgressExpression::evaluate(PublicState* state)
{
    if (guard->evaluate(state) == 0) {
        return PROGRESS_MINUS_INFINITY;
    }
    return measure->evaluate(state);
}

base::Ref<Expression> makeProgressExpression(
    const std::pair<base::Ref<Expression>, base::Ref<Expression>>& measure)
{
    if (!measure.first) {
        return measure.second;
    }
    return base::Ref<Expression>(new ProgressExpression(measure.first, measure.second));
}

ProgressVector evaluateProgress(const std::vector<base::Ref<Expression>>& expressions,
                                PublicState* state)
{
    ProgressVector v;
    v.reserve(expressions.size());
    for (const base::Ref<Expression>& e : expressions) {
        v.push_back(e->evaluate(state));
    }
    return v;
}

ProgressVector makeProgressVector(const std::vector<base::Ref<Expression>>& expressions)
{
    return ProgressVector(expressions.size(), PROGRESS_MINUS_INFINITY);
}

// With a = {3, 1} and b = {2, 5} the second entry fails, and with the two swapped the first one
// does, so false does not mean that b is above a. An empty a gives true.
bool progressAllGreaterOrEqual(const ProgressVector& a, const ProgressVector& b)
{
    VESKAR_ASSERT(b.size() >= a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] < b[i]) {
            return false;
        }
    }
    return true;
}

bool progressDiffers(const ProgressVector& a, const ProgressVector& b)
{
    VESKAR_ASSERT(b.size() >= a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return true;
        }
    }
    return false;
}

ProgressVector copyProgressVector(const ProgressVector& a)
{
    return a;
}
