/*
 * Checks the text protocol around the server's commands: block framing, error texts, command
 * lookup, option lines and the system information answer. The framing tests use memory streams,
 * and the option tests pass their own ServerOptions and zone format to applyOptionLine. Only the
 * last test works on the shared server::serverOptions() and captures real standard output.
 */
#include "server/options.h"
#include "server/protocol.h"
#include "server/server.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

namespace {

using server::ProtocolError;
using server::ServerOptions;

// Runs f on a memory stream holding `input`.
std::string readBlockOf(const std::string& input, bool* ended)
{
    // The stream is opened for reading only, so the const_cast never leads to a write into the
    // caller's string.
    FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    std::string text;
    *ended = server::readBlock(text, in);
    fclose(in);
    return text;
}

std::string stuffed(const std::string& text)
{
    return captured([&](FILE* out) { server::writeDotStuffed(text, out); });
}

TEST(FramingTest, ReadBlock)
{
    // A block ends at a line holding just a dot, but only after at least one line of text: in
    // ".\n.\n" the first dot is content and the second ends the block. The closing newline is
    // required too, so "abc\n." counts as cut off.
    struct { const char* input; const char* text; bool ended; } cases[] = {
        {"a.b\n.\n", "a.b\n", true},
        {"a.b\r\n.\r\n", "a.b\n", true},
        {"\n.\n", "\n", true},
        {"x\n..\ny\n.\nquit\n", "x\n..\ny\n", true},   // no un-stuffing
        {".\n", "", false},                             // a block cannot be empty
        {".\n.\n", ".\n", true},
        {"a\rb\n\r.\r\n", "ab\n", true},                 // carriage returns anywhere
        {"a\n.x\n.\n", "a\n.x\n", true},
        {"abc\n.", "", false},
        {"", "", false},
        {"a", "", false},
    };
    for (const auto& c : cases) {
        bool ended;
        std::string text = readBlockOf(c.input, &ended);
        EXPECT_EQ(ended, c.ended) << c.input;
        // For input that stops before the end mark only the flag is checked; whatever text was
        // gathered by then is left open.
        if (c.ended) {
            EXPECT_EQ(text, c.text) << c.input;
        }
    }
}

TEST(FramingTest, WriteDotStuffed)
{
    // Each dot is doubled wherever it stands, not just at the start of a line. The end mark
    // follows directly with no newline put before it, so it gets a line of its own only when the
    // text is empty or ends in a newline, as with "x\n".
    EXPECT_EQ(stuffed("a.b"), "a..b.\n");
    EXPECT_EQ(stuffed(""), ".\n");
    EXPECT_EQ(stuffed("/nta"), "/nta.\n");
    EXPECT_EQ(stuffed("x\n"), "x\n.\n");
}

TEST(FramingTest, ServerExceptionsCutAndTreatTextAsData)
{
    std::string longText(300, 'y');
    // ProtocolError formats its arguments and InputError takes its text as it is, yet both keep at
    // most 255 characters: 300 go in and the first 255 come out.
    EXPECT_EQ(std::string(ProtocolError("%s", longText.c_str()).what()), longText.substr(0, 255));
    EXPECT_EQ(std::string(server::InputError(longText).what()), longText.substr(0, 255));
    EXPECT_STREQ(server::InputError("100%s").what(), "100%s");
}

TEST(CommandTableTest, EveryCommandIsFoundAndNothingElse)
{
    const char* commands[] = {"quit", "version", "setOptions", "newXMLSystem3", "getTransitions",
                              "modelCheck", "newXMLSystem2", "getSystemInfo", "getOptionsInfo",
                              "concreteGetSuccessor", "concreteModelCheck", "getInitialState",
                              "concreteGetInitial"};
    // Runs parallel to commands: entry i is the slot expected for name i. The loop is bounded by
    // commands alone, so the two arrays must grow together.
    int expectedSlots[] = {4, 7, 10, 13, 14, 15, 17, 18, 19, 20, 23, 25, 28};
    for (size_t i = 0; i < sizeof commands / sizeof commands[0]; ++i) {
        EXPECT_EQ(server::findCommand(commands[i], strlen(commands[i])), expectedSlots[i]) << commands[i];
    }
    // Near misses of real names: a changed last letter, a different case, one letter short, a
    // trailing space, one letter too many. The whole name has to match.
    for (const char* other : {"quiz", "Quit", "versio", "version ", "getTransition", "x", "modelCheckk"}) {
        EXPECT_EQ(server::findCommand(other, strlen(other)), -1) << other;
    }
}

struct OptionCase {
    const char* line;
    // The expected return value of applyOptionLine, ignored when error is set. It does not simply
    // mean that a value changed: "hashsize 27" repeats the default and still expects true.
    bool release;
    const char* error;  // null when accepted
};

// A missing value is a syntax error, while an unknown name with a value, such as "foo 3", is
// accepted and returns false. Numbers are read up to the first character that does not fit, so
// "order +2x" passes but "order abc" does not.
TEST(OptionsTest, OptionLines)
{
    // Each line applied to fresh defaults: representation 1, order 0,
    // trace 0/0, reduction 1, hashsize 27, reuse off, extrapolation 0, zone format 1.
    const OptionCase cases[] = {
        {"order 1", true, nullptr}, {"order 0", false, nullptr}, {"order 3", false, nullptr},
        {"order -1", false, nullptr}, {"order abc", false, "Bad integer value"},
        {"order", false, "$syntax_error"}, {"order   ", false, "$syntax_error"},
        {"", false, "$syntax_error"}, {" order 1", false, nullptr},
        {"reduction 1", false, nullptr}, {"reduction 2", true, nullptr},
        {"reduction 5", false, "Invalid reduction"}, {"reduction -1", false, "Invalid reduction"},
        {"representation 1", false, nullptr}, {"representation 3", true, nullptr},
        {"representation 0", true, nullptr}, {"representation 4", false, "Invalid representation"},
        {"representation -1", false, "Invalid representation"},
        {"reuse True", true, nullptr}, {"reuse 1", true, nullptr}, {"reuse F", false, nullptr},
        {"reuse y", false, "Protocol violation: T, F, 0 or 1 expected"},
        {"trace 0", false, nullptr}, {"trace 1", true, nullptr}, {"trace 4", false, "Invalid setting for trace option"},
        {"trace -2", false, "Invalid setting for trace option"},
        {"extrapolation 4", true, nullptr}, {"extrapolation 0", false, nullptr}, {"extrapolation 9", false, nullptr},
        {"zoneFormat 0", true, nullptr}, {"zoneFormat 1", false, nullptr}, {"zoneFormat 2", false, "Invalid zone format"},
        {"hashsize 27", true, nullptr}, {"hashsize 40", false, nullptr}, {"hashsize 4", false, nullptr},
        {"Order 1", false, nullptr}, {"foo 3", false, nullptr}, {"orderx 1", false, nullptr},
        {"order 99999999999", false, nullptr}, {"order +2x", true, nullptr},
    };
    for (const auto& c : cases) {
        // New options and format for each line keep the cases independent of their order in the
        // table.
        ServerOptions options;
        int32_t format = 1;
        if (c.error) {
            try {
                server::applyOptionLine(c.line, options, format);
                ADD_FAILURE() << "no error for \"" << c.line << "\"";
            } catch (const ProtocolError& e) {
                EXPECT_STREQ(e.what(), c.error) << c.line;
            }
        } else {
            EXPECT_EQ(server::applyOptionLine(c.line, options, format), c.release) << c.line;
        }
    }
}

TEST(OptionsTest, StoredValues)
{
    // One options object is carried through all the lines below, so each step starts from what the
    // earlier ones stored.
    ServerOptions o;
    int32_t format = 1;
    server::applyOptionLine("order 6", o, format);
    // The stored search order is not the number sent: 6 is kept as 5.
    EXPECT_EQ(o.searchOrder, 5);
    server::applyOptionLine("trace 2", o, format);
    EXPECT_EQ(o.traceKind, 2);
    // One trace number sets two fields. Values 2 and 3 share kind 2 and differ only in the
    // criterion, 3 against 1.
    EXPECT_EQ(o.traceCriterion, 3);
    server::applyOptionLine("trace 3", o, format);
    EXPECT_EQ(o.traceKind, 2);
    EXPECT_EQ(o.traceCriterion, 1);
    EXPECT_TRUE(server::applyOptionLine("trace 1", o, format));
    // The criterion was 1 after "trace 3", so this shows that "trace 1" resets it.
    EXPECT_EQ(o.traceCriterion, 0);
    server::applyOptionLine("reuse Tx", o, format);
    EXPECT_EQ(o.reuse, 1);
    server::applyOptionLine("hashsize 5", o, format);
    EXPECT_EQ(o.hashSize, 5);
    server::applyOptionLine("zoneFormat 0", o, format);
    EXPECT_EQ(format, 0);
    // The progress flag is only ever set by getSystemInfo.
    EXPECT_EQ(o.progress, 0);
    EXPECT_EQ(o.reserved2, 1);
}

} // namespace

namespace {

TEST(InformationTest, SystemInfoSwitchesProgressOnAndAnswersThreeFigures)
{
    // The options outlive a single test, so the flag is cleared first; otherwise a 1 left by an
    // earlier call would satisfy the check below.
    server::serverOptions().progress = 0;
    testing::internal::CaptureStdout();
    server::getSystemInfo();
    fflush(stdout);
    std::string answer = testing::internal::GetCapturedStdout();
    EXPECT_EQ(server::serverOptions().progress, 1);
    unsigned long long a = 0, b = 0, c = 0;
    // The result is 3 only if "ok" matches and three numbers follow. Whitespace in a sscanf format
    // matches any run of whitespace, so the exact end of the answer is checked separately below.
    EXPECT_EQ(sscanf(answer.c_str(), "ok\n%llu %llu %llu\n", &a, &b, &c), 3) << answer;
    // Only the first figure must be above zero; the other two just have to be readable as numbers.
    EXPECT_GT(a, 0u);
    EXPECT_EQ(answer.substr(answer.size() - 3), "\n.\n");
}

} // namespace
