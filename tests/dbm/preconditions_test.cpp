// The zone library's stated preconditions are checked in the sanitizer
// build: a broken call stops there, with the condition, instead of working
// on garbage.
#include <gtest/gtest.h>

#include <functional>

#include "dbm/fed.h"
#include "dbm/raw.h"
#include "fed_support.h"

namespace {

using namespace dbm;
using oracle::Matrix;

// The cases live in a table of named calls, so a new precondition needs one more entry. The calls
// change only local copies or objects of their own, and each runs in a child process.
TEST(ZonePreconditionsDeathTest, BrokenCallsStopAtTheCheck)
{
#ifndef VESKAR_CHECKS
    GTEST_SKIP() << "precondition checks are compiled in the sanitizer build only";
#else
    // The "threadsafe" style starts the test binary afresh for a death test instead of only
    // forking it, so the set-up below runs again in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const uint32_t dim = 3;
    Matrix open = oracle::initMatrix(dim);  // x1 <= 1 and x2 - x1 <= 1, but x2 unbounded
    oracle::at(open, dim, 1, 0) = rawLE(1);
    oracle::at(open, dim, 2, 1) = rawLE(1);
    Matrix closed = open;
    ASSERT_TRUE(oracle::referenceClose(closed, dim));
    Matrix emptyDiagonal = closed;
    // Raw 0 stands for < 0, so x1 - x1 < 0 marks this otherwise closed matrix as empty.
    oracle::at(emptyDiagonal, dim, 1, 1) = rawLT(0);

    const struct {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"a handle on a matrix that is not closed", [&] { dbm_t d(open.data(), dim); }},
        {"assigning a matrix that is not closed", [&] { dbm_t d(closed.data(), dim); d.assignRaw(open.data(), dim); }},
        {"delay of the empty marker", [] { dbm_t(3).up(); }},
        {"a constraint on the empty marker", [] { dbm_t(3).constrain(1, 0, rawLE(2)); }},
        {"freeing the reference clock", [&] { Matrix m = closed; freeClockRaw(m.data(), dim, 0); }},
        {"a clock beyond the dimension", [&] { Matrix m = closed; updateValueRaw(m.data(), dim, 3, 1); }},
        {"a constraint of a clock on itself", [&] { Matrix m = closed; constrainOne(m.data(), dim, 1, 1, rawLE(0)); }},
        {"an empty operand of a relation", [&] { relation(closed.data(), emptyDiagonal.data(), dim); }},
        {"subtraction into a shared record",
         [&] {
             // The copy makes a second holder before the subtraction; without it the call would
             // not touch a shared record. The name of the copy is used nowhere else.
             fed_t f(dbm_t(closed.data(), dim));
             fed_t shared = f;
             f.subtractRawCore(closed.data(), dim);
         }},
    };
    for (const auto& c : cases) {
        EXPECT_DEATH(c.call(), "precondition failed") << c.name;
    }
#endif
}

} // namespace
