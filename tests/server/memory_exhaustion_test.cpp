// Running out of memory while a model is loaded is answered, the half-built
// model is released and the next command is served.  The engine runs with a
// limited address space; the sanitizers reserve more address space than any
// such limit allows, so this test only runs in builds without them.

#include "engine_process.h"

#include <gtest/gtest.h>

#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define VESKAR_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESKAR_TEST_ASAN 1
#endif
#endif

namespace {

constexpr size_t ADDRESS_SPACE = 160u << 20;

std::string document(const std::string& declarations, const std::string& templateBody)
{
    return "<nta><declaration>" + declarations + "</declaration><template><name>P</name>"
           "<location id=\"a\"/><init ref=\"a\"/>" + templateBody + "</template>"
           "<system>system P;</system></nta>";
}

// One initialiser of three million terms: the builders hold a long chain of
// expression nodes when memory runs out.
std::string longExpression()
{
    std::string sum = "1";
    sum.reserve(6u << 20);
    for (int i = 1; i < 3000000; ++i) {
        sum += "+1";
    }
    return document("int x = " + sum + ";", "");
}

// Many small edges, each with its own update.
std::string manyEdges()
{
    std::string edges;
    for (int i = 0; i < 400000; ++i) {
        edges += "<transition><source ref=\"a\"/><target ref=\"a\"/>"
                 "<label kind=\"assignment\">v = 1</label></transition>";
    }
    return document("int v;", edges);
}

TEST(MemoryExhaustionTest, LoadingIsAnsweredAndTheNextCommandServed)
{
#ifdef VESKAR_TEST_ASAN
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    const struct {
        const char* name;
        std::string (*make)();
    } cases[] = {{"long expression", longExpression}, {"many edges", manyEdges}};
    for (const auto& c : cases) {
        EngineRun run = runEngine(ENGINE_PATH, "newXMLSystem2\n" + c.make() + "\n.\nversion\n", {},
                                  ADDRESS_SPACE);
        EXPECT_EQ(run.status, 0) << c.name << "\nstandard error:\n" << run.errors;
        EXPECT_EQ(run.output.rfind("ok\n.\nerror\n$memory_exhausted\n.\nok\n(Community) VESKAR", 0), 0u)
            << c.name << "\nwhole output:\n" << run.output;
    }
}

} // namespace
