// The delay window a GuardCollector gathers from clock constraints, and
// the bound text of delays.  The commands that use them are played in the
// simulation transcripts.

#include "server/state_io.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "../compiler/compiled_fixture.h"
#include "runtime/concrete_state.h"

namespace {

using dbm::ClockConstraint;
using dbm::rawLE;
using dbm::rawLT;

// One row of the table: the clock values, the constraints fed in, and the answer and window
// expected afterwards. Constraints in one inner list go into a single constrain call; separate
// inner lists make successive calls on the same collector.
struct WindowCase {
    const char* name;
    double x, y;
    std::vector<std::vector<ClockConstraint>> calls;  // one constrain call each
    bool answer;
    double lower;
    bool lowerStrict;
    double upper;
    bool upperStrict;
};

TEST(GuardCollector, WindowOfDelays)
{
    // Clock 1 is x, clock 2 is y.
    ctest::Compiled compiled = ctest::compileGlobals("clock x, y;");
    const double MAX = DBL_MAX;
    // A constraint {i, j, bound} limits clock i minus clock j, with clock 0 standing for zero. A
    // delay d adds to the clock, so x <= 5 from x = 2 gives d <= 3, and {0, 1, rawLT(-3)}, which
    // is x > 3, gives d > 2 from x = 1. When two ends are equal the strict one wins: x <= 5 from 2
    // and y < 4 from 1 both end at 3, and the result is strict.
    const WindowCase cases[] = {
        {"no constraint", 2, 0, {{}}, true, 0, false, MAX, true},
        {"x <= 5 from 2", 2, 0, {{{1, 0, rawLE(5)}}}, true, 0, false, 3, false},
        {"x < 5 from 2", 2, 0, {{{1, 0, rawLT(5)}}}, true, 0, false, 3, true},
        {"equal ends, one strict", 2, 1, {{{1, 0, rawLE(5)}}, {{2, 0, rawLT(4)}}}, true, 0, false,
         3, true},
        {"smaller end wins", 2, 1, {{{1, 0, rawLT(5)}, {2, 0, rawLE(3)}}}, true, 0, false, 2,
         false},
        {"x > 3 from 1", 1, 0, {{{0, 1, rawLT(-3)}}}, true, 2, true, MAX, true},
        {"x >= 3 and x <= 3 from 1", 1, 0, {{{0, 1, rawLE(-3)}, {1, 0, rawLE(3)}}}, true, 2,
         false, 2, false},
        {"x > 3 and x <= 3 from 1", 1, 0, {{{0, 1, rawLT(-3)}, {1, 0, rawLE(3)}}}, false, 2,
         true, 2, false},
        {"x >= 4 and x <= 3 from 1", 1, 0, {{{0, 1, rawLE(-4)}}, {{1, 0, rawLE(3)}}}, false, 3,
         false, 2, false},
        {"a lower bound already past", 5, 0, {{{0, 1, rawLE(-3)}}}, true, 0, false, MAX, true},
        // Failing now: the window keeps what it had.
        {"x <= 5 from 6", 6, 0, {{{1, 0, rawLE(5)}}}, false, 0, false, MAX, true},
        {"x < 5 from 5", 5, 0, {{{1, 0, rawLT(5)}}}, false, 0, false, MAX, true},
        {"x <= 5 from 5", 5, 0, {{{1, 0, rawLE(5)}}}, true, 0, false, 0, false},
        // Between two clocks only the present counts.
        {"x - y <= 1 holding", 2, 1, {{{1, 2, rawLE(1)}}}, true, 0, false, MAX, true},
        {"x - y <= 1 failing", 3, 1, {{{1, 2, rawLE(1)}}}, false, 0, false, MAX, true},
    };
    // Each row gets its own state and collector because the window builds up over calls and would
    // carry over.
    for (const WindowCase& c : cases) {
        ConcreteState state(*compiled.system);
        state.getClockValues()[1] = c.x;
        state.getClockValues()[2] = c.y;
        server::GuardCollector collector(state);
        bool answer = true;
        for (const std::vector<ClockConstraint>& call : c.calls) {
            answer = collector.constrain(call.data(), uint32_t(call.size()));
            // Stopping at the first refusal keeps the window as that call left it. For x >= 4 then
            // x <= 3, the second call refuses with lower 3 and upper 2 both recorded.
            if (!answer) {
                break;
            }
        }
        EXPECT_EQ(c.answer, answer) << c.name;
        EXPECT_EQ(c.lower, collector.lower) << c.name;
        EXPECT_EQ(c.lowerStrict, collector.lowerStrict) << c.name;
        EXPECT_EQ(c.upper, collector.upper) << c.name;
        EXPECT_EQ(c.upperStrict, collector.upperStrict) << c.name;
    }
}

// Infinite ends are expected with strictness 1 whatever was passed: DBL_MAX and DBL_MIN go in with
// false.
TEST(WriteBound, Texts)
{
    const struct {
        double value;
        bool strict;
        const char* text;
    } cases[] = {
        {DBL_MAX, false, "inf 1 "},
        {DBL_MIN, false, "-inf 1 "},
        {std::numeric_limits<double>::infinity(), true, "inf 1 "},
        {3, false, "3.000000 0 "},
        {2, true, "2.000000 1 "},
        {-1, false, "-1.000000 0 "},
        {0, false, "0.000000 0 "},
    };
    for (const auto& c : cases) {
        std::ostringstream os;
        server::writeBound(c.value, c.strict, os);
        EXPECT_EQ(c.text, os.str()) << c.value;
    }
}

} // namespace
