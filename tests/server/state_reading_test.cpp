// The zone of a symbolic state read from a request: the same as setting
// it up one bound at a time, as the reader did before it closed the
// bounds once, whether the list is sparse, dense, at the limits of the
// protocol or empty in the end; and refusals come as they came.
#include "server/state_io.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../compiler/compiled_fixture.h"
#include "base/exceptions.h"
#include "runtime/symbolic_state.h"

namespace {

using dbm::ClockConstraint;
using dbm::RawBound;

// Entries "I", "J V" with the protocol's inverted strictness bit.
std::string request(const std::vector<ClockConstraint>& list, const std::string& extra = "")
{
    std::string text = "0\n.\n";
    for (const ClockConstraint& c : list) {
        text += std::to_string(c.i) + "\n" + std::to_string(c.j) + " " +
                std::to_string(c.value ^ 1) + "\n.\n";
    }
    return text + extra + ".\n\n.\n";
}

// The state read, or the refusal's text.
std::string read(System& system, const std::string& text, dbm::fed_t& zone)
{
    std::string copy = text;
    FILE* in = fmemopen(&copy[0], copy.size(), "r");
    std::string answer;
    try {
        SymbolicState* state = server::readSymbolicState(system, in);
        zone = state->zone;
        state->release();
    } catch (const std::exception& e) {
        answer = e.what();
    }
    fclose(in);
    return answer;
}

dbm::fed_t oneAtATime(uint32_t dim, const std::vector<ClockConstraint>& list)
{
    dbm::fed_t zone(dim);
    zone.setInit();
    for (const ClockConstraint& c : list) {
        zone.constrain(uint32_t(c.i), uint32_t(c.j), c.value);
    }
    return zone;
}

bool sameZone(const dbm::fed_t& a, const dbm::fed_t& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    if (a.isEmpty()) {
        return true;
    }
    const uint32_t dim = a.getDimension();
    const RawBound* ma = a.first()->dbm.getMatrix();
    const RawBound* mb = b.first()->dbm.getMatrix();
    return std::vector<RawBound>(ma, ma + dim * dim) == std::vector<RawBound>(mb, mb + dim * dim);
}

TEST(StateReading, ZonesAsOneBoundAtATime)
{
    ctest::Compiled compiled = ctest::compileGlobals("clock c[12];");
    System& system = *compiled.system;
    const uint32_t dim = 13;
    const int32_t limit = server::STATE_BOUND_LIMIT;
    std::mt19937 rng(5);
    uint32_t nonEmpty = 0;
    for (int round = 0; round < 1500; ++round) {
        // Sparse lists (closed once), dense ones and ones with constants
        // at the limits (one at a time).
        const int kind = round % 3;
        const uint32_t n = kind == 1 ? 4 * dim + 1 + rng() % 40 : rng() % (3 * dim);
        std::vector<ClockConstraint> list;
        for (uint32_t k = 0; k < n; ++k) {
            const int32_t i = int32_t(rng() % dim);
            const int32_t j = rng() % 8 == 0 ? i : int32_t(rng() % dim);
            int32_t c = int32_t(rng() % 9) - 3;
            if (kind == 2 && rng() % 3 == 0) {
                c = rng() % 2 ? limit - int32_t(rng() % 2) : -limit;
            }
            list.push_back(ClockConstraint{i, j, dbm::rawBound(c, rng() % 3 == 0)});
        }
        dbm::fed_t zone(dim);
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_EQ(read(system, request(list), zone), "");
        const dbm::fed_t expected = oneAtATime(dim, list);
        ASSERT_TRUE(sameZone(zone, expected));
        nonEmpty += !expected.isEmpty();
    }
    EXPECT_GT(nonEmpty, 150u);
}

TEST(StateReading, RefusalsAsBefore)
{
    ctest::Compiled compiled = ctest::compileGlobals("clock x, y;");
    System& system = *compiled.system;
    const std::string inconsistent = "State_inconsistent_with_current_system";
    struct Case {
        const char* name;
        std::string text;
        std::string refusal;  // a part of it; empty: read
    };
    const std::vector<ClockConstraint> good = {{1, 0, dbm::rawLE(4)}, {0, 2, dbm::rawLT(-1)}};
    const Case cases[] = {
        {"good", request(good), ""},
        {"empty zone", request({{1, 0, dbm::rawLE(1)}, {0, 1, dbm::rawLE(-2)}}), ""},
        {"clock out of range", request(good, "3\n0 5\n.\n"), inconsistent},
        // x - 0 < -1073741823, one below the lowest constant.
        {"bound past the limit", request(good, "1\n0 " + std::to_string(-2147483646 ^ 1) + "\n.\n"),
         inconsistent},
        {"after an empty zone", request({{1, 0, dbm::rawLE(1)}, {0, 1, dbm::rawLE(-2)}}, "0\n9 1\n.\n"),
         inconsistent},
        {"not a number", request(good, "x\n.\n"), "Bad integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dbm::fed_t zone(3);
        const std::string answer = read(system, c.text, zone);
        if (c.refusal.empty()) {
            EXPECT_EQ(answer, "");
        } else {
            EXPECT_NE(answer.find(c.refusal), std::string::npos) << answer;
        }
    }
}

} // namespace
