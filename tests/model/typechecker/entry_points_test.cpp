// The whole-model entry points: when the check runs, what they answer, and
// the records they leave for the protocol's error answer.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"

using namespace NARV;
using tctest::Report;

namespace {

// Reduces the records to their texts in the order they were made, so a test can compare the whole
// list at once or print it when a count is off.
std::vector<std::string> messages(const std::vector<NARV::error_t>& records)
{
    std::vector<std::string> result;
    for (const NARV::error_t& record : records) {
        result.push_back(record.message);
    }
    return result;
}

// Where a record points, as the protocol writes it: path, then start line,
// start column, end line and end column, columns counted from 1.
std::string where(const NARV::error_t& record)
{
    // Each column is the offset of the record's end point minus the offset at which its line
    // starts, plus 1. In "int k = i;" the i lies 8 characters into the line, giving column 9, and
    // the end lies just past it, giving 10. The casts keep the subtraction signed.
    return record.start.path + " " + std::to_string(record.start.line) + " " +
           std::to_string(int64_t(record.position.start) - int64_t(record.start.position) + 1) + " " +
           std::to_string(record.end.line) + " " +
           std::to_string(int64_t(record.position.end) - int64_t(record.end.position) + 1);
}

// Holds three errors and one warning: k is initialised from a variable, x > 3 is a lower bound
// used as an invariant, a variable is passed for the constant parameter n, and x + 1 does nothing
// as an update. The line breaks and blanks inside the elements are part of the expected places, so
// reformatting this text breaks the tests.
const char* const DOCUMENT =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<nta>\n"
    "  <declaration>clock x;\n"
    "int i;\n"
    "chan c;\n"
    "int k = i;</declaration>\n"
    "  <template>\n"
    "    <name>P</name>\n"
    "    <parameter>const int n</parameter>\n"
    "    <location id=\"a\"><name>A</name><label kind=\"invariant\">x &gt; 3</label></location>\n"
    "    <location id=\"b\"><name>B</name></location>\n"
    "    <init ref=\"a\"/>\n"
    "    <transition>\n"
    "      <source ref=\"a\"/><target ref=\"b\"/>\n"
    "      <label kind=\"guard\">x &gt;= 1</label>\n"
    "      <label kind=\"assignment\">i = 1,\n"
    "  x + 1</label>\n"
    "    </transition>\n"
    "  </template>\n"
    "  <instantiation>P1 = P(i);</instantiation>\n"
    "  <system>system P1;</system>\n"
    "</nta>\n";

TEST(XmlDocument, TypeErrorsAndWarningsWithTheirPlaces)
{
    TimedAutomataSystem model;
    ::testing::internal::CaptureStderr();
    // The status says whether the document could be read, not whether the model is right: it is 0
    // here in spite of three errors.
    int status = parseAndCheckXMLBuffer(DOCUMENT, &model, true);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, status);
    // Asserted, because the lines below index into the records.
    ASSERT_EQ(3u, model.getErrors().size()) << ::testing::PrintToString(messages(model.getErrors()));
    EXPECT_EQ("$Must_be_computable_at_compile_time", model.getErrors()[0].message);
    EXPECT_EQ("/nta/declaration 4 9 4 10", where(model.getErrors()[0]));
    EXPECT_EQ("$Expression_of_type (guard) $cannot_be_used_as_an_invariant", model.getErrors()[1].message);
    // Columns count the decoded text: the entity for the greater-than sign is one character, so x
    // > 3 is five long and runs from 1 to 6. The indexes in the path start at 1.
    EXPECT_EQ("/nta/template[1]/location[1]/label[1] 1 1 1 6", where(model.getErrors()[1]));
    EXPECT_EQ("$Incompatible_argument", model.getErrors()[2].message);
    EXPECT_EQ("/nta/instantiation 1 8 1 9", where(model.getErrors()[2]));
    ASSERT_EQ(1u, model.getWarnings().size());
    EXPECT_EQ("$Expression_does_not_have_any_effect", model.getWarnings()[0].message);
    // The guard is label 1 of the transition, so the update is label 2. Its fault is on the second
    // line after two blanks, hence column 3.
    EXPECT_EQ("/nta/template[1]/transition[1]/label[2] 2 3 2 8", where(model.getWarnings()[0]));
}

TEST(XmlDocument, CleanDocumentLeavesOnlyWarnings)
{
    // The only flaw is the update i, which reads a variable and changes nothing.
    const char* document =
        "<nta><declaration>int i; chan c;</declaration>"
        "<template><name>P</name><location id=\"a\"><name>A</name></location><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"synchronisation\">c!</label>"
        "<label kind=\"assignment\">i</label></transition></template>"
        "<system>system P;</system></nta>";
    TimedAutomataSystem model;
    EXPECT_EQ(0, parseAndCheckXMLBuffer(document, &model, true));
    // A warning must not count as an error here.
    EXPECT_FALSE(model.hasErrors()) << ::testing::PrintToString(messages(model.getErrors()));
    EXPECT_EQ(std::vector<std::string>{"$Expression_does_not_have_any_effect"}, messages(model.getWarnings()));
}

TEST(XmlDocument, SyntaxErrorSkipsTheCheckButTheRestIsBuilt)
{
    // The declaration has a syntax error and the location an invariant that would fail the type
    // check.
    const char* document =
        "<nta><declaration>int i = ;\nclock x;</declaration>"
        "<template><name>P</name><location id=\"a\"><name>A</name>"
        "<label kind=\"invariant\">x &gt; 3</label></location><init ref=\"a\"/></template>"
        "<system>system P;</system></nta>";
    TimedAutomataSystem model;
    EXPECT_EQ(0, parseAndCheckXMLBuffer(document, &model, true));
    // Exactly one record proves the check did not run; otherwise the invariant x > 3 would have
    // added a second.
    ASSERT_EQ(1u, model.getErrors().size()) << ::testing::PrintToString(messages(model.getErrors()));
    // Tests only how the message begins, leaving the parser's details after it open.
    EXPECT_EQ(0u, model.getErrors()[0].message.find("$syntax_error"));
    EXPECT_EQ(1u, model.getTemplates().size());
    EXPECT_EQ(1u, model.getProcesses().size());
    // Unchecked: the invariant was never typed.
    EXPECT_TRUE(model.getTemplates().front().locations.front().invariant.getType().unknown());
}

TEST(XmlDocument, EmptyTextLeavesTheModelAsItWas)
{
    TimedAutomataSystem model;
    // Taken as a baseline, so the test does not depend on how many symbols a new model starts
    // with.
    size_t symbols = model.getGlobals().frame.getSize();
    // Text that cannot be read at all is told by the status alone, with no record in the model.
    EXPECT_EQ(-1, parseAndCheckXMLBuffer("", &model, true));
    EXPECT_FALSE(model.hasErrors());
    EXPECT_FALSE(model.hasWarnings());
    EXPECT_EQ(symbols, model.getGlobals().frame.getSize());
}

TEST(XmlDocument, ShapeErrorsPassToTheCallerWithWhatWasBuilt)
{
    // These faults concern the structure of the document rather than the language inside it, and
    // they are thrown instead of recorded. They are a missing root element, an unknown tag, and a
    // transition whose target names no location.
    struct Case {
        const char* document;
        const char* message;
    } cases[] = {
        {"<template><name>P</name></template>", "$Missing_nta_element"},
        {"<nta><declaration>int i;</declaration><bogus/></nta>", "Unknown tag in XML file"},
        {"<nta><declaration>int i;</declaration><template><name>P</name>"
         "<location id=\"a\"><name>A</name></location><init ref=\"a\"/>"
         "<transition><source ref=\"a\"/><target ref=\"zz\"/></transition></template>"
         "<system>system P;</system></nta>",
         "Missing reference"},
    };
    for (const Case& c : cases) {
        // A new model for each case, so that i from one document does not meet i from the next.
        TimedAutomataSystem model;
        try {
            parseAndCheckXMLBuffer(c.document, &model, true);
            // Records a failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(c.message, e.what());
        }
    }
    TimedAutomataSystem model;
    EXPECT_THROW(parseAndCheckXMLBuffer("<nta><declaration>int i;</declaration><bogus/></nta>", &model, true),
                 std::runtime_error);
    symbol_t i;
    // The declaration stood before the bad tag, so its symbol is already in the model when the
    // exception leaves. A caller that catches it holds a partly built model.
    EXPECT_TRUE(model.getGlobals().frame.resolve("i", i));
}

TEST(XmlDocument, FileEntryReadsTheSameDocument)
{
    // mkstemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char path[] = "/tmp/typechecker-docXXXXXX";
    int fd = mkstemp(path);
    ASSERT_NE(-1, fd);
    // The stream takes over the descriptor, so the fclose below closes both. It also flushes the
    // text, which must happen before the file is read by name.
    FILE* out = fdopen(fd, "w");
    ASSERT_NE(nullptr, out);
    std::fputs(DOCUMENT, out);
    std::fclose(out);
    TimedAutomataSystem model;
    ::testing::internal::CaptureStderr();
    int status = parseAndCheckXMLFile(path, &model, true);
    ::testing::internal::GetCapturedStderr();
    // Removed before the expectations, so a failing one cannot leave the file behind.
    std::remove(path);
    EXPECT_EQ(0, status);
    EXPECT_EQ(3u, model.getErrors().size());
    EXPECT_EQ(1u, model.getWarnings().size());

    TimedAutomataSystem absent;
    // A file that cannot be opened is answered like empty text: -1 and no record.
    EXPECT_EQ(-1, parseAndCheckXMLFile("/tmp/typechecker-no-such-document.xml", &absent, true));
    EXPECT_FALSE(absent.hasErrors());
}

TEST(ModelText, AnswersWhetherTheModelHoldsNoError)
{
    tctest::Loaded clean =
        tctest::loadText("int i;\nprocess P() { state A; init A; trans A -> A { assign i + 1; }; }\nsystem P;\n");
    // Unlike the XML entry points, this answer reflects the errors in the model. A warning leaves
    // it true.
    EXPECT_TRUE(clean.ok);
    EXPECT_EQ((std::vector<Report>{{"$Expression_does_not_have_any_effect", "i + 1"}}), clean.warnings());

    tctest::Loaded faulty = tctest::loadText("chan c;\nint k = c;\nprocess P() { state A; init A; }\nsystem P;\n");
    EXPECT_FALSE(faulty.ok);
}

TEST(ModelText, AnErrorAlreadyInTheModelSkipsTheCheck)
{
    TimedAutomataSystem model;
    std::string first = "int i = ;";
    parseAndCheckXTABuffer(first.c_str(), &model, true);
    ASSERT_TRUE(model.hasErrors());
    size_t before = model.getErrors().size();
    std::string text = "clock x;\nprocess P() { state A { x > 3 }; init A; }\nsystem P;\n";
    // The second text parses, but its invariant is faulty. The unchanged error count shows that
    // the check was skipped, while the template is still added. The answer is false because of the
    // earlier error.
    EXPECT_FALSE(parseAndCheckXTABuffer(text.c_str(), &model, true));
    EXPECT_EQ(before, model.getErrors().size());
    EXPECT_EQ(1u, model.getTemplates().size());
}

TEST(ModelText, FileEntryReadsAnOpenStream)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    std::fputs("clock x;\nprocess P() { state A { x > 3 }; init A; }\nsystem P;\n", file);
    // Writing left the position at the end of the stream; without going back there would be
    // nothing to read.
    std::rewind(file);
    TimedAutomataSystem model;
    EXPECT_FALSE(parseAndCheckXTAFile(file, &model, true));
    std::fclose(file);
    EXPECT_EQ(std::vector<std::string>{"$Expression_of_type (guard) $cannot_be_used_as_an_invariant"},
              messages(model.getErrors()));
}

TEST(ModelText, OldSyntaxIsReadWhenAsked)
{
    TimedAutomataSystem model;
    std::string text = "clock x;\nprocess P { state A { x < 5, x > 1 }; init A; }\nsystem P;\n";
    // With false as the last argument the old grammar applies: a process without a parameter list,
    // and commas between the parts of an invariant. The parts are judged together, so x > 1 turns
    // the whole into a guard and gives one error.
    EXPECT_FALSE(parseAndCheckXTABuffer(text.c_str(), &model, false));
    EXPECT_EQ(std::vector<std::string>{"$Expression_of_type (guard) $cannot_be_used_as_an_invariant"},
              messages(model.getErrors()));
}

TEST(SingleExpression, TypedAgainstTheGlobalDeclarations)
{
    tctest::Loaded loaded = tctest::loadDeclarations("clock x, y;");
    expression_t e = parseExpression("x <= 5 && y <= 3", loaded.model.get(), true);
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(INVARIANT, e.getType().getKind());
    // The conjunction is typed from its operands, so these must have been typed as well.
    EXPECT_EQ(INVARIANT, e[0].getType().getKind());
}

TEST(SingleExpression, NotCheckedWhileTheModelHoldsAnError)
{
    tctest::Loaded loaded = tctest::loadDeclarations("clock x, y;\nint i = ;");
    ASSERT_FALSE(loaded.ok);
    expression_t e = parseExpression("x <= 5 && y <= 3", loaded.model.get(), true);
    ASSERT_FALSE(e.empty());
    // The clocks were still declared, so the expression can be built, but without the check its
    // type stays unknown.
    EXPECT_TRUE(e.getType().unknown());
}

TEST(SingleExpression, NothingToReturnGivesTheEmptyExpression)
{
    for (const char* text : {"", ")", "+", "* 2"}) {
        // A new model for each text, so the error found below belongs to that text.
        TimedAutomataSystem model;
        expression_t e = parseExpression(text, &model, true);
        EXPECT_TRUE(e.empty()) << text;
        EXPECT_TRUE(model.hasErrors()) << text;
    }
}

TEST(SingleExpression, LongLeftChainsAreTypedWithoutDeepRecursion)
{
    tctest::Loaded loaded = tctest::loadDeclarations("clock x;\nint i;");
    // Plus groups to the left, so the text becomes a tree about 200000 levels deep with x at the
    // bottom. One call per level could exhaust the stack.
    std::string text = "x";
    for (int k = 0; k < 200000; ++k) {
        text += " + 1";
    }
    text += " <= 5";
    expression_t e = parseExpression(text.c_str(), loaded.model.get(), true);
    ASSERT_FALSE(e.empty());
    EXPECT_FALSE(loaded.model->hasErrors());
    EXPECT_EQ(INVARIANT, e.getType().getKind());
    // Adding an integer to a clock gives a clock at each level, so the kind survives from x up to
    // the comparison.
    EXPECT_EQ(CLOCK, e[0].getType().getKind());

    // The same chain with a fault at its bottom reports it once.
    std::string faulty = "x * 2";
    for (int k = 0; k < 200000; ++k) {
        faulty += " + 1";
    }
    // Uses the same model, which must still be free of errors here or the check would not run. The
    // sums above the failed product stay silent, so there is one record instead of one per level.
    e = parseExpression(faulty.c_str(), loaded.model.get(), true);
    EXPECT_EQ(std::vector<std::string>{"$Type_error"}, messages(loaded.model->getErrors()));
}

} // namespace
