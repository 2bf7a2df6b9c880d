// The model core's stated preconditions are checked in the sanitizer build.
#include <functional>

#include <gtest/gtest.h>

#include "model/expression.h"
#include "model/statement.h"

using namespace NARV;

namespace {

// Each case breaks one precondition and has to end the process with the check's message. Without
// VESKAR_CHECKS the test is reported as skipped, because the calls would have no check to stop
// them.
TEST(ModelPreconditionsDeathTest, BrokenCallsStopAtTheCheck)
{
#ifndef VESKAR_CHECKS
    GTEST_SKIP() << "precondition checks are compiled in the sanitizer build only";
#else
    // This style runs the test binary again for each death check instead of continuing in a forked
    // copy.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The calls are stored as functions so that they run only inside EXPECT_DEATH, in a child
    // process.
    const struct {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"the kind of the empty expression", [] { expression_t().getKind(); }},
        {"an operand beyond the arity",
         [] { expression_t::createUnary(NEGATE, expression_t::createConstant(1)).get(1); }},
        {"a child beyond a type's children", [] { type_t::createPrimitive(INT).getChild(0); }},
        {"the name of the null symbol", [] { symbol_t().getName(); }},
        {"a symbol beyond a frame's size", [] { frame_t::createFrame().getSymbol(0); }},
        {"popping an empty block", [] { BlockStatement(frame_t::createFrame()).pop(); }},
    };
    for (const auto& c : cases) {
        EXPECT_DEATH(c.call(), "precondition failed") << c.name;
    }
#endif
}

} // namespace
