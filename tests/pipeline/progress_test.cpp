// Progress measures: a guarded measure's value, and the component-wise
// order of progress vectors.
#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "pipeline/progress.h"

namespace {

// A fixed value; counts its evaluations, or cannot be evaluated.
class Fixed : public TrivialExpression {
public:
    explicit Fixed(int32_t value, bool fails = false) : value(value), fails(fails) {}
    void accept(ExpressionVisitor&) override { ++visits; }
    int32_t evaluate(PublicState*) override
    {
        ++evaluations;
        if (fails) {
            throw CannotEvaluateExpression("$Division_by_zero", 1, 2);
        }
        return value;
    }
    int32_t value;
    bool fails;
    int evaluations = 0;
    int visits = 0;
};

typedef base::Ref<Expression> Expr;

TEST(ProgressExpression, GuardDecidesWhetherTheMeasureApplies)
{
    // The state is never looked at by these expressions.
    for (int32_t measureValue : {7, INT_MIN, PROGRESS_MINUS_INFINITY - 1}) {
        base::Ref<Fixed> open(new Fixed(1));
        base::Ref<Fixed> measure(new Fixed(measureValue));
        Expr guarded = makeProgressExpression({Expr(open.get()), Expr(measure.get())});
        // No clamping: values below minus infinity pass unchanged.
        EXPECT_EQ(measureValue, guarded->evaluate(nullptr));
    }

    // A closed guard: minus infinity, and the measure, which could not be
    // evaluated, is not.
    base::Ref<Fixed> closed(new Fixed(0));
    base::Ref<Fixed> broken(new Fixed(5, true));
    Expr guarded = makeProgressExpression({Expr(closed.get()), Expr(broken.get())});
    EXPECT_EQ(PROGRESS_MINUS_INFINITY, guarded->evaluate(nullptr));
    EXPECT_EQ(0, broken->evaluations);
    closed->value = 1;
    EXPECT_THROW(guarded->evaluate(nullptr), CannotEvaluateExpression);

    // The visitor reaches the guard, then the measure.
    ExpressionVisitor visitor;
    guarded->accept(visitor);
    EXPECT_EQ(1, closed->visits);
    EXPECT_EQ(1, broken->visits);
}

TEST(ProgressExpression, UnguardedMeasureIsUsedItself)
{
    Expr measure(new Fixed(3));
    EXPECT_EQ(measure.get(), makeProgressExpression({Expr(), measure}).get());
}

TEST(ProgressVector, EvaluationBuildsAllOrNothing)
{
    std::vector<Expr> expressions{Expr(new Fixed(4)), Expr(new Fixed(-2))};
    EXPECT_EQ((ProgressVector{4, -2}), evaluateProgress(expressions, nullptr));
    EXPECT_EQ((ProgressVector{PROGRESS_MINUS_INFINITY, PROGRESS_MINUS_INFINITY}),
              makeProgressVector(expressions));
    expressions.push_back(Expr(new Fixed(0, true)));
    EXPECT_THROW(evaluateProgress(expressions, nullptr), CannotEvaluateExpression);
    EXPECT_TRUE(evaluateProgress({}, nullptr).empty());
}

TEST(ProgressVector, ComponentWiseOrder)
{
    const int32_t bottom = PROGRESS_MINUS_INFINITY;
    struct Case {
        ProgressVector a, b;
        bool aAtOrAbove, bAtOrAbove, differ;
    } cases[] = {
        {{}, {}, true, true, false},                       // no measures
        {{1, 5}, {2, 3}, false, false, true},              // incomparable
        {{2, 5}, {2, 3}, true, false, true},
        {{2, 3}, {2, 3}, true, true, false},
        {{bottom, bottom}, {0, -7}, false, true, true},    // the bottom vector
        {{bottom - 1}, {bottom}, false, true, true},       // below minus infinity
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.aAtOrAbove, progressAllGreaterOrEqual(c.a, c.b)) << testing::PrintToString(c.a);
        EXPECT_EQ(c.bAtOrAbove, progressAllGreaterOrEqual(c.b, c.a)) << testing::PrintToString(c.a);
        EXPECT_EQ(c.differ, progressDiffers(c.a, c.b)) << testing::PrintToString(c.a);
        EXPECT_EQ(c.differ, progressDiffers(c.b, c.a)) << testing::PrintToString(c.a);
    }
    ProgressVector original{1, 2};
    ProgressVector copy = copyProgressVector(original);
    copy[0] = 9;
    EXPECT_EQ(1, original[0]);
}

} // namespace
