/*
 * Runs small throwing lambdas through server::runHandler and checks which exceptions become an
 * error answer and which end the process. The answered ones are compared through answerOf, which
 * returns what runHandler printed to standard output. The fatal ones run as death tests and must
 * exit with status 1.
 */
#include "server/protocol.h"
#include "server/server.h"

#include "base/exceptions.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

std::string answerOf(server::Handler handler)
{
    testing::internal::CaptureStdout();
    server::runHandler(handler);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(ExceptionPolicyTest, InputCausedFailuresAreAnsweredAndServingGoesOn)
{
    EXPECT_EQ(answerOf([] { throw server::ProtocolError("a.b %d", 1); }), "error\na.b 1\n.\n");
    EXPECT_EQ(answerOf([] { throw server::InputError("$Unknown_identifier: x"); }),
              "error\n$Unknown_identifier: x\n.\n");
    EXPECT_EQ(answerOf([] { throw std::bad_alloc(); }), "error\n$memory_exhausted\n.\n");
    EXPECT_EQ(answerOf([] { throw SystemException("%s", "$Cannot_use"); }), "error\n$Cannot_use\n.\n");
    EXPECT_EQ(answerOf([] { throw std::runtime_error("$Missing_nta_element"); }),
              "error\n$Missing_nta_element\n.\n");
    EXPECT_EQ(answerOf([] { throw CannotEvaluateExpression("$Division_by_zero", 1, 2); }),
              "error\n$Division_by_zero\n.\n");
    // A handler that returns normally adds nothing to the output, so runHandler itself prints no
    // "ok" or end mark.
    EXPECT_EQ(answerOf([] {}), "");
}

TEST(ExceptionPolicyDeathTest, InternalFaultsEndTheProcess)
{
    // The threadsafe style runs the test binary anew for each death test instead of continuing in
    // a forked copy.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(server::runHandler([] { throw Bug("Internal error"); }), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(server::runHandler([] { throw std::logic_error("x"); }), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(server::runHandler([] { throw std::exception(); }), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(server::runHandler([] { throw 42; }), testing::ExitedWithCode(1), "");
}

} // namespace
