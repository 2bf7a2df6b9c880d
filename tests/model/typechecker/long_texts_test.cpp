// Texts far longer than anyone writes by hand, as a generated or hostile
// model holds them.  CI runs the LongTexts tests with a tight time limit:
// their sizes are such that a check quadratic in the text would not
// finish within it, while a linear one takes a second or two.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"

using tctest::Report;

namespace {

TEST(LongTexts, CommaChainsOfUpdates)
{
    // a = 1, a = 1, ..., with a j without effect every 1000 terms.
    const int terms = 200000;
    std::string updates;
    std::vector<Report> expected;
    for (int k = 0; k < terms; ++k) {
        updates += k == 0 ? "" : ", ";
        if (k % 1000 == 999) {
            updates += "j";
            expected.push_back(Report{"$Expression_does_not_have_any_effect", "j"});
        } else {
            updates += "a = 1";
        }
    }
    tctest::Loaded loaded = tctest::loadText("int a, j;\nprocess P() { state A; init A; trans A -> A { assign " +
                                             updates + "; }; }\nsystem P;\n");
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(expected, loaded.warnings());
}

} // namespace
