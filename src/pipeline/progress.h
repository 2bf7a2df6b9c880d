// Progress measures: integer expressions of a model, each with an optional
// guard, whose values grow as the modelled system makes progress.  The
// sweep-line stores evaluate them in every state they store and group the
// states into layers by the vector of values.
//
// A guarded measure whose guard is 0 in a state has the value
// PROGRESS_MINUS_INFINITY there (the measure is not evaluated); otherwise
// the measure's value passes unchanged, also below that value.  Vectors
// are ordered component by component: a vector is at or above another
// when no entry is smaller; two vectors can be incomparable.
//
// Failures: a CannotEvaluateExpression of a guard or a measure passes
// through, and no vector is made.
//
// Preconditions: the vectors compared come from one expression list (equal
// lengths; b at least as long as a).
#ifndef VESKAR_PIPELINE_PROGRESS_H
#define VESKAR_PIPELINE_PROGRESS_H

#include <cstdint>
#include <utility>
#include <vector>

#include "base/object.h"
#include "runtime/expression.h"

// The value of a measure that does not apply in a state.
const int32_t PROGRESS_MINUS_INFINITY = -1073741823;

class ProgressExpression : public TrivialExpression {
public:
    // Neither may be null.
    ProgressExpression(const base::Ref<Expression>& guard, const base::Ref<Expression>& measure);
    ~ProgressExpression() override;

    // The guard's sub-expressions, then the measure's.
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState* state) override;

private:
    base::Ref<Expression> guard;
    base::Ref<Expression> measure;
};

// One (guard or null, measure) pair of a System's progress measure list:
// the measure itself without a guard, else a new ProgressExpression.
base::Ref<Expression> makeProgressExpression(
    const std::pair<base::Ref<Expression>, base::Ref<Expression>>& measure);

typedef std::vector<int32_t> ProgressVector;

// Entry i: expression i on the state.
ProgressVector evaluateProgress(const std::vector<base::Ref<Expression>>& expressions,
                                PublicState* state);
// As many entries as expressions, each PROGRESS_MINUS_INFINITY.
ProgressVector makeProgressVector(const std::vector<base::Ref<Expression>>& expressions);
// a[i] >= b[i] for every index of a.
bool progressAllGreaterOrEqual(const ProgressVector& a, const ProgressVector& b);
// a[i] != b[i] for some index of a.
bool progressDiffers(const ProgressVector& a, const ProgressVector& b);
ProgressVector copyProgressVector(const ProgressVector& a);

#endif
