/*
 * Drives the parser's entry functions for parts, properties, streams and whole models, and checks
 * what reaches the builder. RecordingBuilder logs a call as its name and arguments followed by the
 * source span, with offsets counted from the start of the text, so one string shows both the order
 * of calls and their positions. Several tests end a parse by an exception and then run an ordinary
 * one, because the state that parses share must be usable again afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "harness.h"

namespace {

// For example, nested(2, "x") gives "((x))".
std::string nested(int depth, const std::string& inner)
{
    return std::string(depth, '(') + inner + std::string(depth, ')');
}

// Texts are matched whole: "syntax error " with a trailing space comes back unchanged, as does a
// scanner message. The %s places survive the translation, since the token names are filled in
// later.
TEST(LookupMessage, TranslatesTheParserTextsOnly)
{
    const char* const table[][2] = {
        {"syntax error", "$syntax_error"},
        {"memory exhausted", "$memory_exhausted"},
        {"syntax error, unexpected %s", "$syntax_error: $unexpected %s"},
        {"syntax error: cannot back up", "$syntax_error: $cannot_back_up"},
        {"syntax error, unexpected %s, expecting %s", "$syntax_error: $unexpected %s, $expecting %s"},
        {"syntax error, unexpected %s, expecting %s or %s",
         "$syntax_error: $unexpected %s, $expecting %s $or %s"},
        {"syntax error, unexpected %s, expecting %s or %s or %s",
         "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s"},
        {"syntax error, unexpected %s, expecting %s or %s or %s or %s",
         "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s $or %s"},
        {"flex scanner jammed", "flex scanner jammed"},
        {"syntax error ", "syntax error "},
        {"", ""},
    };
    for (const auto& entry : table) {
        EXPECT_STREQ(entry[1], lookupMessage(entry[0]));
    }
}

// 195 open parentheses around x still fit and 196 do not. The parser must hold every open
// parenthesis until its partner arrives, so the depth of nesting uses up the stack.
TEST(ParseDriver, NestingIsBoundedByTheTwoHundredEntryStack)
{
    Outcome deep = parsePart(S_GUARD, nested(195, "x"));
    EXPECT_EQ(0, deep.result);
    EXPECT_TRUE(deep.errors.empty());

    RecordingBuilder builder;
    std::string text = nested(196, "x");
    EXPECT_EQ(-1, parseXTAPart(text.c_str(), &builder, true, S_GUARD, ""));
    ASSERT_EQ(1u, builder.errors.size());
    EXPECT_EQ("$memory_exhausted", builder.errors[0]);
    // At the last token read: the first ')'.
    EXPECT_EQ("exprId(x)@196-197 error($memory_exhausted)@197-198", builder.joined());

    // Right-nested assignments hit the same bound.
    std::string chain;
    // An assignment groups to the right, so nothing can be reduced before the final b. Each round
    // leaves an operand and a sign waiting, about 240 entries for 120 rounds.
    for (int i = 0; i < 120; ++i) {
        chain += "a = ";
    }
    EXPECT_EQ(std::vector<std::string>{"$memory_exhausted"},
              parsePart(S_EXPRESSION, chain + "b").errors);
}

TEST(ParseDriver, LeftDeepChainsAreNotBoundedByTheStack)
{
    // A sum groups to the left and is reduced after each term, so the stack stays flat however
    // long the text is.
    std::string sum = "1";
    for (int i = 1; i < 100000; ++i) {
        sum += "+1";
    }
    RecordingBuilder builder;
    EXPECT_EQ(0, parseXTAPart(sum.c_str(), &builder, true, S_EXPRESSION, ""));
    // One call for each of the 100000 numbers and one for each of the 99999 plus signs.
    EXPECT_EQ(100000u + 99999u, builder.log.size());
    EXPECT_EQ("exprBinary(0)@0-" + std::to_string(sum.size()), builder.log.back());

    std::string updates = "x = 0";
    for (int i = 1; i < 20000; ++i) {
        updates += ", x = " + std::to_string(i);
    }
    RecordingBuilder update;
    EXPECT_EQ(0, parseXTAPart(updates.c_str(), &update, true, S_ASSIGN, ""));
    EXPECT_TRUE(update.errors.empty());
    EXPECT_EQ("procUpdate@0-" + std::to_string(updates.size()), update.log.back());
}

TEST(ParseDriver, ABuilderTypeErrorIsReportedAndTheParseGoesOn)
{
    RecordingBuilder builder;
    // The key is the call as it appears in the log; when that call is made, the builder throws a
    // type error with the given text. The parser reports it at the span of the call and continues,
    // so the later exprBinary calls arrive as if the operand had been built.
    builder.failures["exprId(u)"] = "$Unknown_identifier: u";
    EXPECT_EQ(0, parseXTAPart("u + 1 < y", &builder, true, S_GUARD, ""));
    EXPECT_EQ("exprId(u)@0-1 error($Unknown_identifier: u)@0-1 exprNar(1)@4-5 exprBinary(0)@0-5 "
              "exprId(y)@8-9 exprBinary(20)@0-9 procGuard@0-9",
              builder.joined());
}

TEST(ParseDriver, ATypeErrorSkipsTheRestOfItsAction)
{
    RecordingBuilder builder;
    // The calls that would follow declExprList in the same action, exprUnary and property, are
    // missing for the first query. The second query starts at offset 10, after nine characters and
    // the line break, and is complete.
    builder.failures["declExprList(2)"] = "$bad_list";
    EXPECT_EQ(0, parsePropertyBuffer("sup: x, y\nsup: z", &builder, false));
    EXPECT_EQ("exprId(x)@5-6 exprId(y)@8-9 declExprList(2)@0-9 error($bad_list)@0-9 "
              "exprId(z)@15-16 declExprList(1)@10-16 exprUnary(93)@10-16 property@10-16",
              builder.joined());
}

TEST(ParseDriver, LongBuilderMessagesAreCutLikeEveryReport)
{
    RecordingBuilder builder;
    // A text that arrives by way of an exception passes the same limit: 300 characters become 255.
    builder.failures["exprId(u)"] = std::string(300, 'm');
    parseXTAPart("u", &builder, true, S_EXPRESSION, "");
    ASSERT_EQ(1u, builder.errors.size());
    EXPECT_EQ(std::string(255, 'm'), builder.errors[0]);
}

TEST(ParseDriver, NotSupportedLeavesTheParseAndTheNextParseStartsClean)
{
    RecordingBuilder failing;
    // An unsupported operation is not handled like a type error: its exception ends the parse and
    // reaches the caller. The query text stops inside an open comment, which the next parse must
    // not inherit.
    failing.unsupported = {"property"};
    EXPECT_THROW(parsePropertyBuffer("E<> a /* no end", &failing, false),
                 NARV::NotSupportedException);

    // The next parse has its own builder, no pending comment and no stale
    // start token.
    RecordingBuilder next;
    EXPECT_EQ(0, parseXTAPart("b", &next, true, S_GUARD, ""));
    EXPECT_EQ("exprId(b)@0-1 procGuard@0-1", next.joined());
    // The call is logged before the exception is thrown, so it is the last entry.
    EXPECT_EQ("property@0-5", failing.log.back());
}

TEST(ParseDriver, AnExceptionFromTheScannersOwnCallsLeavesTheParse)
{
    struct Throwing : RecordingBuilder {
        // The scanner asks the builder whether a name is a type, so this exception starts in the
        // scanner and not in a grammar action.
        bool isType(const char*) override { throw std::bad_alloc(); }
    } throwing;
    EXPECT_THROW(parseXTAPart("int x; y", &throwing, true, S_DECLARATION, ""), std::bad_alloc);
    EXPECT_EQ(0, parsePart(S_EXPRESSION, "z").result);
}

TEST(ParseDriver, AParseCannotBeStartedFromInsideAnother)
{
    // Tries to start a second parse from a builder call of the first. The refusal is a
    // logic_error, which is not turned into a report but passes through the outer parse to the
    // caller.
    struct Nesting : RecordingBuilder {
        int inner = 1;
        void exprId(const char* name) override
        {
            RecordingBuilder other;
            inner = parseXTAPart("y", &other, true, S_EXPRESSION, "");
            RecordingBuilder::exprId(name);
        }
    } nesting;
    EXPECT_THROW(parseXTAPart("x", &nesting, true, S_EXPRESSION, ""), std::logic_error);
    EXPECT_EQ(0, parsePart(S_EXPRESSION, "z").result);
}

TEST(ParseDriver, StreamsAreReadLikeBuffers)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    // The first query and its line break take 10 characters and the blanks 20000, so the second
    // query is expected at 20010 to 20015.
    std::string text = "A[] x > 0\n" + std::string(20000, ' ') + "E<> y\n";
    std::fputs(text.c_str(), file);
    // The stream was just written, so it has to be repositioned before it can be read, and reading
    // must begin at the start.
    std::rewind(file);
    RecordingBuilder builder;
    EXPECT_EQ(0, parsePropertyFile(file, &builder, false));
    EXPECT_EQ(2, std::count(builder.log.begin(), builder.log.end(), "property@0-9")
                     + std::count(builder.log.begin(), builder.log.end(), "property@20010-20015"));
    // The entry functions leave the stream open; closing it is up to the caller.
    std::fclose(file);

    FILE* model = std::tmpfile();
    ASSERT_NE(nullptr, model);
    std::fputs("int x; system P;", model);
    std::rewind(model);
    RecordingBuilder modelBuilder;
    EXPECT_EQ(0, parseXTAFile(model, &modelBuilder, true));
    // The model text has 16 characters, and done comes last with a span over all of them.
    EXPECT_EQ("done@0-16", modelBuilder.log.back());
    std::fclose(model);
}

TEST(ParseDriver, NulBytesInAStreamAreUnknownSymbols)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    const char text[] = {'a', ' ', '\0', ' ', 'b'};
    // Written by size, because fputs would stop at the zero byte in the middle.
    std::fwrite(text, 1, sizeof text, file);
    std::rewind(file);
    RecordingBuilder builder;
    EXPECT_EQ(-1, parsePropertyFile(file, &builder, false));
    EXPECT_EQ("$Unknown_symbol", builder.errors.at(0));
    std::fclose(file);
}

TEST(ParseDriver, AFailingStreamIsAFatalScannerError)
{
    // Reading a stream opened for writing fails.
    FILE* file = std::fopen("/dev/null", "w");
    ASSERT_NE(nullptr, file);
    RecordingBuilder builder;
    try {
        parseXTAFile(file, &builder, true);
        // Records the failure without leaving the test, so the stream below is still closed.
        ADD_FAILURE() << "no exception";
    } catch (const NARV::TypeException& e) {
        // The scanner's own failure also arrives as a TypeException, but it leaves the parse
        // instead of being reported to the builder.
        EXPECT_STREQ("input in flex scanner failed", e.what());
    }
    std::fclose(file);
    EXPECT_EQ(0, parsePart(S_EXPRESSION, "z").result);
}

TEST(ParseDriver, TextsRegisterTheirFirstMarksOnePastThePreviousText)
{
    RecordingBuilder first;
    parseXTAPart("int x;\nint y;", &first, true, S_DECLARATION, "/nta/declaration");
    RecordingBuilder second;
    parseXTAPart("x", &second, true, S_GUARD, "/nta/template[1]/transition[1]/label[1]");
    // The first text has 13 characters: two declarations of six and a line break. The extra one
    // keeps the end of one text apart from the start of the next. Its second line begins at offset
    // 7, which gives the second mark below.
    EXPECT_EQ(first.base + 13 + 1, second.base);
    const std::vector<std::string> marks = {"0,0,1,/nta/declaration", "7,7,2,/nta/declaration"};
    EXPECT_EQ(marks, first.marks);
    EXPECT_EQ(std::vector<std::string>{"0,0,1,/nta/template[1]/transition[1]/label[1]"},
              second.marks);
}

TEST(ParseDriver, ThePartSelectsTheStartToken)
{
    // The same text means different things in different parts.
    EXPECT_EQ("exprId(x)@0-1", parsePart(S_INVARIANT, "x").calls);
    EXPECT_EQ("exprId(x)@0-1 procGuard@0-1", parsePart(S_GUARD, "x").calls);
    EXPECT_EQ("exprId(x)@0-1 procUpdate@0-1", parsePart(S_ASSIGN, "x").calls);
    EXPECT_EQ("exprId(x)@0-1 procProb@0-1", parsePart(S_PROBABILITY, "x").calls);
    EXPECT_EQ("exprId(x)@0-1", parsePart(S_EXPRESSION_LIST, "x").calls);
    EXPECT_EQ("exprId(x)@0-1 property@0-1", parsePart(S_PROPERTY, "x").calls);
    // A lone name is no declaration, so the text that the other parts accept fails here.
    EXPECT_EQ(-1, parsePart(S_DECLARATION, "x").result);
    // Values beyond the sixteen parts are refused without parsing.
    RecordingBuilder builder;
    // The parts are numbered 0 to 15, so 16 is the first value refused. Neither a builder call nor
    // a position mark is made for it.
    EXPECT_EQ(-1, parseXTAPart("x", &builder, true, ParsePart(16), ""));
    EXPECT_TRUE(builder.log.empty() && builder.marks.empty());
}

TEST(ParseDriver, OldSyntaxSelectsTheOldKeywordSet)
{
    // The system line has one start token for both syntaxes; in the old
    // one, select is an ordinary name.
    RecordingBuilder builder;
    // The name is taken as a process, with the span 7 to 13 after "system ".
    EXPECT_EQ(0, parseXTAPart("system select;", &builder, false, S_SYSTEM, ""));
    EXPECT_EQ("process(select)@7-13", builder.joined());
    RecordingBuilder newer;
    EXPECT_EQ(0, parseXTAPart("system select;", &newer, true, S_SYSTEM, ""));
    EXPECT_EQ("$syntax_error: $unexpected T_SELECT", newer.errors.at(0));
}

TEST(ParseDriver, PropertyTextsAndTheQueryExtras)
{
    // An empty property text is a success that makes no builder calls.
    EXPECT_EQ(0, parseProperty("").result);
    EXPECT_EQ("", parseProperty("").calls);
    // Without the extras init, trans and resultset are names.
    EXPECT_EQ("exprId(init)@0-4 property@0-4", parseProperty("init").calls);
    // The second argument switches on the extras, which turn init into a keyword that cannot begin
    // a property.
    EXPECT_EQ(std::vector<std::string>{"$syntax_error: $unexpected T_INIT, $expecting $end"},
              parseProperty("init", true).errors);
}

} // namespace
