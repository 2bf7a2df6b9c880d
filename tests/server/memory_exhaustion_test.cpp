// Running out of memory while a model is loaded or checked is answered, what
// was half built is released and the next command is served.  The engine runs with a
// limited address space; the sanitizers reserve more address space than any
// such limit allows, so this test only runs in builds without them.

#include "engine_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/resource.h>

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

// A bit-state table larger than the address space left (2^32 bits, 512 MB)
// fails the check that needs it; the model stays loaded, and with a table
// that fits the same check runs.
TEST(MemoryExhaustionTest, ABitStateTableBeyondTheLimitIsAnswered)
{
#ifdef VESKAR_TEST_ASAN
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    const std::string input = "setOptions\nrepresentation 2\nhashsize 32\n.\n"
                              "newXMLSystem2\n" + document("int v;", "") + "\n.\n"
                              "modelCheck\nE<> v == 0\n.\n"
                              "setOptions\nhashsize 25\n.\n"
                              "modelCheck\nE<> v == 0\n.\n";
    EngineRun run = runEngine(ENGINE_PATH, input, {}, ADDRESS_SPACE);
    EXPECT_EQ(run.status, 0) << "standard error:\n" << run.errors;
    EXPECT_EQ(run.output, "ok\n.\nok\n.\nok\n.\n1\nv \n.\nt(0) \n.\nP\nP\n.\n.\n"
                          "error\n$memory_exhausted\n.\nok\n.\nok\nT\n.\n-1 0 \n");
}

// The first figure of getSystemInfo: the address space, in kilobytes.
uint64_t totalVirtual(const std::string& output)
{
    const std::string head = "ok\n.\nok\n";
    return output.compare(0, head.size(), head) == 0 ? std::strtoull(output.c_str() + head.size(), nullptr, 10) : 0;
}

// Without a limit of its own the engine takes one: what it maps and the
// memory and swap free at its start.  Beyond it an allocation fails and is
// answered, where the kernel would kill a process without a limit once
// memory runs out.  A limit given stays as it is.
TEST(MemoryExhaustionTest, TheEngineLimitsItsAddressSpaceUnlessALimitIsGiven)
{
#ifdef VESKAR_TEST_ASAN
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    EngineRun given = runEngine(ENGINE_PATH, "getSystemInfo\n", {}, ADDRESS_SPACE);
    EXPECT_EQ(totalVirtual(given.output), ADDRESS_SPACE / 1024) << given.output;
    struct rlimit own;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &own), 0);
    if (own.rlim_cur != RLIM_INFINITY) {
        GTEST_SKIP() << "the test runs under a limit, which the engine keeps";
    }
    uint64_t memory = 0;
    uint64_t swap = 0;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t value;
    while (meminfo >> key >> value) {
        memory = key == "MemTotal:" ? value : memory;
        swap = key == "SwapTotal:" ? value : swap;
        meminfo.ignore(64, '\n');
    }
    ASSERT_GT(memory, 0u);
    EngineRun unlimited = runEngine(ENGINE_PATH, "getSystemInfo\n");
    const uint64_t kilobytes = totalVirtual(unlimited.output);
    EXPECT_GT(kilobytes, 0u) << unlimited.output;
    // What the engine maps at its start is far below a gigabyte.
    EXPECT_LT(kilobytes, memory + swap + (1u << 20)) << unlimited.output;
}

// Models that grow in one direction: each needs several times the limit
// when a cell, a channel or a function costs a kilobyte or copies what its
// callees read, and a fraction of it when the cost follows the model.
std::string twoLocations(const std::string& declarations, const std::string& label)
{
    return "<nta><declaration>" + declarations + "</declaration><template><name>P</name>"
           "<location id=\"a\"><name>A</name></location><location id=\"b\"><name>B</name></location>"
           "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/>" + label +
           "</transition></template><system>system P;</system></nta>";
}

std::string functionChain()
{
    std::string functions = "int v;\nint f0(int n) { return n; }\n";
    for (int k = 1; k < 20000; ++k) {
        functions += "int f" + std::to_string(k) + "(int n) { return f" + std::to_string(k - 1) + "(n) + 1; }\n";
    }
    return twoLocations(functions, "<label kind=\"assignment\">v = f19999(0)</label>");
}

TEST(MemoryExhaustionTest, LargeArraysAndLongCallChainsLoadWithinTheLimit)
{
#ifdef VESKAR_TEST_ASAN
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    const size_t limit = 640u << 20;
    const struct {
        const char* name;
        std::string model;
        const char* variables;  // the start of the variable names' line
        const char* verdict;
    } cases[] = {
        {"integers", twoLocations("int a[3000000];", "<label kind=\"assignment\">a[2999999] = 1</label>"),
         "a[0] a[1] a[2] ", "T"},
        {"channels", twoLocations("chan h[3000000];", "<label kind=\"synchronisation\">h[2999999]!</label>"),
         "\n", "F"},
        {"local array",
         twoLocations("int v;\nint g() { int a[3000000]; a[0] = 1; a[2999999] = 2; return a[0] + a[2999999]; }",
                      "<label kind=\"assignment\">v = g()</label>"),
         "v \n", "T"},
        {"call chain", functionChain(), "v \n", "T"},
    };
    for (const auto& c : cases) {
        EngineRun run = runEngine(ENGINE_PATH, "newXMLSystem3\n" + c.model + "\n.\nmodelCheck\nE<> P.B\n.\n", {}, limit);
        EXPECT_EQ(run.status, 0) << c.name << "\nstandard error:\n" << run.errors;
        const std::string accepted = std::string("ok\n.\nok\n.\n1\n") + c.variables;
        EXPECT_EQ(run.output.compare(0, accepted.size(), accepted), 0) << c.name << "\n" << run.output.substr(0, 200);
        // The model checks too (nothing receives on h, so B is not reached).
        const std::string checked = std::string("ok\n") + c.verdict + "\n.\n-1 0 \n";
        EXPECT_EQ(run.output.rfind(checked), run.output.size() - checked.size())
            << c.name << "\n" << run.output.substr(run.output.size() > 200 ? run.output.size() - 200 : 0);
    }
}

// Without extrapolation a clock never reset grows for ever beside one reset
// in a loop, so a depth-first search of the whole state space, which keeps
// the states for a trace, runs out of memory.  What it held must not
// outlive it: the next check finds its answer in a few steps, as a new
// engine does at once, instead of failing for want of the memory the last
// one kept.
TEST(MemoryExhaustionTest, ACheckThatRanOutOfMemoryLeavesItToTheNext)
{
#ifdef VESKAR_TEST_ASAN
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    const std::string model =
        "<nta><declaration>clock x, y;</declaration><template><name>P</name>"
        "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 2</label></location>"
        "<location id=\"b\"><name>B</name></location><location id=\"c\"><name>C</name></location>"
        "<init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"a\"/>"
        "<label kind=\"assignment\">x = 0</label></transition>"
        "<transition><source ref=\"a\"/><target ref=\"b\"/>"
        "<label kind=\"guard\">x &gt;= 1</label></transition>"
        "<transition><source ref=\"a\"/><target ref=\"c\"/>"
        "<label kind=\"guard\">y &gt;= 3</label></transition></template>"
        "<system>system P;</system></nta>";
    const std::string input = "newXMLSystem3\n" + model + "\n.\n"
                              "setOptions\nextrapolation 1\norder 1\ntrace 1\n.\n"
                              "modelCheck\nE<> false\n.\n"
                              "modelCheck\nA[] P.C || y < 5\n.\n";
    EngineRun run = runEngine(ENGINE_PATH, input, {}, ADDRESS_SPACE);
    EXPECT_EQ(run.status, 0) << "standard error:\n" << run.errors;
    const std::string answers = "ok\n.\nerror\n$memory_exhausted\n.\nok\nF\n.\n";
    EXPECT_NE(run.output.find(answers), std::string::npos) << run.output.substr(0, 400);
}

} // namespace
