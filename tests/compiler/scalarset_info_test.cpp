// What the compiler records of a model's scalarsets: their sizes, the
// variables holding their elements, and per element the processes,
// variables and clocks it indexes, through arrays, nested dimensions and
// the free parameters of templates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiled_fixture.h"
#include "compiler/scalarset_info.h"
#include "runtime/variable.h"

namespace {

std::vector<std::string> names(const std::vector<Variable*>& variables)
{
    std::vector<std::string> out;
    for (Variable* v : variables) {
        out.push_back(v->getName());
    }
    return out;
}

typedef std::vector<std::string> Names;

TEST(ScalarsetInfo, ElementsCollectWhatTheyIndex)
{
    ctest::Compiled c = ctest::compile(
        "typedef scalar[2] S;\n"
        "typedef scalar[3] T;\n"
        "S owner;\n"
        "T pick[2];\n"
        "int[0,3] m[S][T];\n"
        "int[0,3] plain[2][S];\n"
        "clock x[S];\n"
        "process P(const S i, const int[0,1] j) { int[0,1] local; state A, B; init A; }\n"
        "system P;\n");
    const ScalarsetInfo& info = c.compiler->getScalarsetInfo();
    ASSERT_FALSE(info.isEmpty());
    ASSERT_EQ(info.getEntries().size(), 2u);
    const ScalarsetEntry& s = info.getEntries().front();
    const ScalarsetEntry& t = info.getEntries().back();
    EXPECT_EQ(s.size, 2);
    EXPECT_EQ(t.size, 3);
    ASSERT_EQ(s.elements.size(), 2u);
    ASSERT_EQ(t.elements.size(), 3u);
    EXPECT_EQ(s.elements[1].id, 1);

    // The variables whose values are elements, array slots included.
    EXPECT_EQ(names(s.variables), (Names{"owner"}));
    EXPECT_EQ(names(t.variables), (Names{"pick[0]", "pick[1]"}));

    // Nested scalarset dimensions: each element gets its row or column; an
    // integer dimension around a scalarset one only groups.
    EXPECT_EQ(names(s.elements[1].variables),
              (Names{"m[1][0]", "m[1][1]", "m[1][2]", "plain[0][1]", "plain[1][1]", "P(1,0).local",
                     "P(1,1).local"}));
    EXPECT_EQ(names(t.elements[2].variables), (Names{"m[0][2]", "m[1][2]"}));
    EXPECT_TRUE(t.elements[0].locations.empty());

    // Clocks and processes by number; the integer parameter's dimension is
    // discarded, so element i holds P(i,0) and P(i,1).
    EXPECT_EQ(s.elements[0].clocks.size(), 1u);
    EXPECT_NE(s.elements[0].clocks, s.elements[1].clocks);
    EXPECT_EQ(s.elements[0].locations, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(s.elements[1].locations, (std::vector<int32_t>{2, 3}));
}

TEST(ScalarsetInfo, TypesAreTheSameScalarsetByName)
{
    ctest::Compiled c = ctest::compile(
        "typedef scalar[2] S;\n"
        "meta S held;\n"
        "S a, b;\n" + std::string(ctest::PROCESS));
    const ScalarsetInfo& info = c.compiler->getScalarsetInfo();
    ASSERT_EQ(info.getEntries().size(), 1u);
    const ScalarsetEntry& s = info.getEntries().front();
    EXPECT_EQ(names(s.variables), (Names{"a", "b"}));
    EXPECT_EQ(names(s.metaVariables), (Names{"held"}));
}

TEST(ScalarsetInfo, AModelWithoutScalarsetsRecordsNothing)
{
    ctest::Compiled c = ctest::compile("int[0,3] v[2];\nclock x;\n" + std::string(ctest::PROCESS));
    EXPECT_TRUE(c.compiler->getScalarsetInfo().isEmpty());
    EXPECT_FALSE(c.compiler->hasScalarsets());
}

} // namespace
