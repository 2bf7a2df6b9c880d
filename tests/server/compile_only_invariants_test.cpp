// Compile-only mode dumps every model that loads, whatever form its
// invariants take: the dump compiles each invariant once more as a test,
// clock rates included.

#include "engine_process.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// The invariant is pasted into the XML as it stands, so callers have to write &lt; and &amp;
// themselves.
std::string document(const std::string& invariant)
{
    return "<nta><declaration>clock x, y; clock c[2]; int[0,3] r = 1;</declaration>"
           "<template><name>P</name><location id=\"a\"><name>A</name>"
           "<label kind=\"invariant\">" + invariant + "</label></location>"
           "<init ref=\"a\"/></template><system>system P;</system></nta>";
}

// The instruction listed at the address of the location's invariant code.
std::string invariantCode(const std::string& dump)
{
    // The line after this header belongs to the first location, which here is the model's single
    // one. Its third field is the address looked up next.
    const std::string header = "\nlocations\n#index:process:invariant\n";
    const size_t at = dump.find(header);
    if (at == std::string::npos) {
        return "";
    }
    std::istringstream line(dump.substr(at + header.size()));
    std::string index, process, address;
    std::getline(line, index, ':');
    std::getline(line, process, ':');
    std::getline(line, address);
    // The leading newline ties the match to the start of a line, so address 12 is not found inside
    // 112.
    const size_t code = dump.find("\n" + address + ": ");
    if (code == std::string::npos) {
        return "";
    }
    return dump.substr(code + 1, dump.find('\n', code + 1) - code - 1);
}

TEST(CompileOnlyInvariants, EveryFormIsDumped)
{
    const struct {
        const char* invariant;
        const char* firstInstruction;  // at the invariant's address; "" for any
    } cases[] = {
        {"x' == 0", "push 1"},
        {"x' == 2", "push 1"},
        {"x' == r", "push 1"},
        {"0 == x'", "push 1"},
        {"x &lt;= 5 &amp;&amp; x' == 0", ""},
        {"x' == 0 &amp;&amp; y &lt;= 3", ""},
        {"x' == 1 &amp;&amp; y' == 0 &amp;&amp; r &gt; 0", ""},
        {"x &lt;= 5 &amp;&amp; x' == 0 &amp;&amp; y' == r", ""},
        {"forall (i : int[0,1]) c[i]' == 0", ""},
    };
    for (const auto& k : cases) {
        EngineRun run = runEngine(ENGINE_PATH, "newXMLSystem3\n" + document(k.invariant) + "\n.\n",
                                  {{"VESKAR_COMPILE_ONLY", ""}});
        EXPECT_EQ(run.status, 0) << k.invariant << "\nstandard error:\n" << run.errors;
        EXPECT_EQ(run.output.rfind("ok\n.\nlayout\n", 0), 0u)
            << k.invariant << "\nwhole output:\n" << run.output;
        // This check is needed beside the next one: searching for an empty firstInstruction
        // succeeds even in an empty string, so it alone would not notice that no code was listed.
        const std::string code = invariantCode(run.output);
        EXPECT_NE(code, "") << k.invariant << "\nwhole output:\n" << run.output;
        EXPECT_NE(code.find(k.firstInstruction), std::string::npos)
            << k.invariant << ": " << code;
    }
}

} // namespace
