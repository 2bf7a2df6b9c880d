/*
 * Runs short texts through the scanner and compares the tokens, errors, line marks and spans that
 * come out with written expectations. The tables of cases go through tokensOf, which turns the
 * tokens into one string of names, while a RecordingBuilder catches what the scanner reports on
 * the way. Scan positions come from a counter that runs on across texts, so expectations are
 * relative to the first mark of each text and do not depend on which tests ran before. The last
 * tests pin the position counter itself and the tables that map symbols and token numbers to
 * names.
 */
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

// One text, the syntax mode it is scanned in and the expected token names joined by single blanks.
// The mode is a bit mask, so flags can be combined.
struct TokenCase {
    const char* text;
    uint32_t mode;
    const char* tokens;
};

TEST(Scanner, TokensFollowTheLongestMatchAndThePatternOrder)
{
    const TokenCase cases[] = {
        {"x-->y", SYNTAX_NEW, "T_ID T_LEADSTO T_ID"},
        {"x-- >y", SYNTAX_NEW, "T_ID T_DECREMENT T_GT T_ID"},
        {"A[]p", SYNTAX_PROPERTY, "T_AG T_ID"},
        {"A [] p", SYNTAX_PROPERTY, "'A' '[' ']' T_ID"},
        {"A[]+p", SYNTAX_PROPERTY, "T_AG_PLUS T_ID"},
        {"E<>+p E<>*q A[]*r A<>s E[]t", SYNTAX_PROPERTY,
         "T_EF_PLUS T_ID T_EF_MULT T_ID T_AG_MULT T_ID T_AF T_ID T_EG T_ID"},
        {"A U W Ab Us E E1 _x a$b#1", SYNTAX_NEW, "'A' 'U' 'W' T_ID T_ID T_ID T_ID T_ID T_ID"},
        {"0x10", SYNTAX_NEW, "T_NAT T_ID"},
        {"/* a /* b */ c */", SYNTAX_NEW, "T_ID T_MULT T_DIV"},
        {"a // comment */ b\nc", SYNTAX_NEW, "T_ID T_ID"},
        {"<<= >>= <<>> <? >? <= >= == != && || ++ -- -> -u-> :=", SYNTAX_NEW,
         "T_ASSLSHIFT T_ASSRSHIFT T_LSHIFT T_RSHIFT T_MIN T_MAX T_LEQ T_GEQ T_EQ T_NEQ "
         "T_BOOL_AND T_BOOL_OR T_INCREMENT T_DECREMENT T_ARROW T_UNCONTROL_ARROW T_ASSIGNMENT"},
        {"+= -= *= /= %= |= &= ^= = ! ? : ' . , ; { } ( ) [ ] & | ^ % / * + - < >", SYNTAX_NEW,
         "T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND T_ASSXOR "
         "T_ASSIGNMENT T_EXCLAM '?' ':' '\\'' '.' ',' ';' '{' '}' '(' ')' '[' ']' '&' T_OR "
         "T_XOR T_MOD T_DIV T_MULT T_PLUS T_MINUS T_LT T_GT"},
        {"=< =>", SYNTAX_OLD, "T_LEQ T_GEQ"},
        {"=< =>", SYNTAX_NEW, "T_ERROR T_ERROR"},
    };
    // The text is added to the failure message because all the rows share this one assertion.
    for (const TokenCase& c : cases) {
        EXPECT_EQ(c.tokens, tokensOf(c.text, c.mode)) << c.text;
    }
}

// A word that is no keyword in the given mode is an ordinary identifier, not an error. That is why
// "const" has four rows with three different results, and why models may use names such as
// "deadlock" that are reserved in properties.
TEST(Scanner, KeywordsDependOnTheMode)
{
    // The extra flag adds words such as const, bool and init to property mode, but not those of
    // process templates: urgent, state and guard remain T_ID.
    const uint32_t extras = SYNTAX_PROPERTY | SYNTAX_QUERY_EXTRAS;
    const TokenCase cases[] = {
        {"const", SYNTAX_NEW, "T_CONST"},
        {"const", SYNTAX_OLD, "T_OLDCONST"},
        {"const", SYNTAX_PROPERTY, "T_ID"},
        {"const", extras, "T_CONST"},
        {"bool", SYNTAX_PROPERTY, "T_ID"},
        {"bool", extras, "T_BOOL"},
        {"init trans resultset", SYNTAX_PROPERTY, "T_ID T_ID T_ID"},
        {"init trans resultset", extras, "T_INIT T_TRANS T_RESULTSET"},
        {"deadlock sup", SYNTAX_NEW, "T_ID T_ID"},
        {"deadlock sup", SYNTAX_PROPERTY, "T_DEADLOCK T_SUP"},
        {"control control_t", SYNTAX_PROPERTY, "T_ID T_ID"},
        {"progress select assert after_update before_update", SYNTAX_NEW,
         "T_PROGRESS T_SELECT T_ASSERT T_AFTER T_BEFORE"},
        {"progress select assert", SYNTAX_OLD, "T_ID T_ID T_ID"},
        {"if for while do return struct typedef meta default else", SYNTAX_OLD,
         "T_ID T_ID T_ID T_ID T_ID T_ID T_ID T_ID T_ID T_ID"},
        {"if for while do return struct typedef meta default else", SYNTAX_NEW,
         "T_IF T_FOR T_WHILE T_DO T_RETURN T_STRUCT T_TYPEDEF T_META T_DEFAULT T_ELSE"},
        {"urgent broadcast process system state commit guard sync assign priority", extras,
         "T_ID T_ID T_ID T_ID T_ID T_ID T_ID T_ID T_ID T_ID"},
        {"forall exists sum", SYNTAX_OLD, "T_ID T_ID T_ID"},
        {"forall exists sum and or not imply true false int scalar", SYNTAX_PROPERTY,
         "T_FORALL T_EXISTS T_SUM T_KW_AND T_KW_OR T_KW_NOT T_KW_IMPLY T_TRUE T_FALSE T_INT "
         "T_SCALAR"},
        {"break continue switch case Int", SYNTAX_NEW, "T_ID T_ID T_ID T_ID T_ID"},
    };
    for (const TokenCase& c : cases) {
        // The mode is printed too, since the same text occurs in several rows.
        EXPECT_EQ(c.tokens, tokensOf(c.text, c.mode)) << c.text << " in mode " << c.mode;
    }
}

// isKeyword and the scanner can disagree: "control" counts as a keyword in property mode here, yet
// the scanner returns T_ID for it in the test above. Neither can stand in for the other.
TEST(Scanner, IsKeywordLooksAtTheMaskOnly)
{
    EXPECT_TRUE(isKeyword("control", SYNTAX_PROPERTY));
    EXPECT_TRUE(isKeyword("control_t", SYNTAX_PROPERTY));
    EXPECT_FALSE(isKeyword("control", SYNTAX_NEW));
    EXPECT_TRUE(isKeyword("int", SYNTAX_OLD | SYNTAX_PROPERTY));
    EXPECT_TRUE(isKeyword("select", SYNTAX_NEW));
    EXPECT_FALSE(isKeyword("select", SYNTAX_OLD | SYNTAX_PROPERTY));
    EXPECT_FALSE(isKeyword("if", SYNTAX_OLD | SYNTAX_PROPERTY));
    // Keywords are case-sensitive, so a wide mask does not make "Int" match.
    EXPECT_FALSE(isKeyword("Int", 0xFF));
    EXPECT_FALSE(isKeyword("", 0xFF));
}

TEST(Scanner, TypeNamesComeFromTheBuilder)
{
    RecordingBuilder builder;
    // "A" is listed on purpose: it still scans as the word 'A', which shows that the one-letter
    // words are decided before type names.
    builder.typeNames = {"T", "A"};
    builder.logIsType = true;
    EXPECT_EQ("T_TYPENAME T_ID 'A' T_INT", tokensOf("T x A int", SYNTAX_NEW, &builder));
    // Keywords and the one-letter words are never asked about.
    EXPECT_EQ("isType(T) isType(x)", builder.joined());
}

// Directly adjacent breaks merge into one '\n' token, while blanks between them split the run into
// two. A backslash followed by blanks and a line feed joins the lines without a token; before
// "\r\n" it does not, and gives T_ERROR and then the break. A carriage return with no line feed
// after it is an error as well.
TEST(Scanner, LineBreaksAreTokensOnlyInPropertyMode)
{
    const TokenCase cases[] = {
        {"p\n\n\nq", SYNTAX_PROPERTY, "T_ID '\\n' T_ID"},
        {"p\n  \nq", SYNTAX_PROPERTY, "T_ID '\\n' '\\n' T_ID"},
        {"p\r\n\r\nq", SYNTAX_PROPERTY, "T_ID '\\n' T_ID"},
        {"p\n\n\nq", SYNTAX_NEW, "T_ID T_ID"},
        {"a\\  \nb", SYNTAX_PROPERTY, "T_ID T_ID"},
        {"a\\\r\nb", SYNTAX_PROPERTY, "T_ID T_ERROR '\\n' T_ID"},
        {"a\rb", SYNTAX_NEW, "T_ID T_ERROR T_ID"},
    };
    for (const TokenCase& c : cases) {
        EXPECT_EQ(c.tokens, tokensOf(c.text, c.mode)) << c.text;
    }
}

// Marks are needed even where no '\n' token appears, as after a joined line or inside a comment,
// or later positions would map to the wrong line.
TEST(Scanner, EveryLineBreakRegistersAMark)
{
    // The text has its line feeds at 4, 7, 9, 16 and 23, and each mark is placed just after a
    // break. The two adjacent "\r\n" share one mark at 10, which moves the line from 2 to 4 in a
    // single step.
    RecordingBuilder builder;
    tokensOf("a\\  \nb\r\n\r\nc /* x\ny */ d\n", SYNTAX_PROPERTY, &builder);
    // position from the text's start, offset, line, path
    const std::vector<std::string> expected = {"0,0,1,", "5,5,2,", "10,10,4,", "17,17,5,",
                                               "24,24,6,"};
    EXPECT_EQ(expected, builder.marks);
}

TEST(Scanner, UnknownCharactersAreReportedAndScanningGoesOn)
{
    // Each unknown byte gets its own error and its own T_ERROR. The blank after \x80 in the
    // literal is needed: without it the b would be read as another digit of the escape.
    RecordingBuilder builder;
    EXPECT_EQ("T_ID T_ERROR T_ERROR T_ERROR T_ERROR T_ID",
              tokensOf("a \"@`\x80 b", SYNTAX_NEW, &builder));
    EXPECT_EQ("error($Unknown_symbol)@2-3 error($Unknown_symbol)@3-4 "
              "error($Unknown_symbol)@4-5 error($Unknown_symbol)@5-6",
              builder.joined());
    // Despite the name of this builder, the text is scanned in the new syntax. There "=<" is
    // reported once, as a two-character span, and not once per character.
    RecordingBuilder old;
    EXPECT_EQ("T_ID T_ERROR T_ID", tokensOf("a =< b", SYNTAX_NEW, &old));
    EXPECT_EQ("error($Unknown_symbol)@2-4", old.joined());
}

TEST(Scanner, AnUnclosedCommentEndsTheTextOnce)
{
    RecordingBuilder builder;
    EXPECT_EQ("T_ID", tokensOf("x /* open\nstill", SYNTAX_NEW, &builder));
    EXPECT_EQ("error($Comment_not_closed)@14-15", builder.joined());
    RecordingBuilder bare;
    EXPECT_EQ("", tokensOf("/*", SYNTAX_NEW, &bare));
    EXPECT_EQ("error($Comment_not_closed)@0-2", bare.joined());
    // The next text starts outside a comment.
    EXPECT_EQ("T_ID", tokensOf("y", SYNTAX_NEW));
}

// The limit applies to the token's value only. The error covers all 4001 characters, and isType is
// still asked about the uncut name, after the error has been reported.
TEST(Scanner, LongIdentifiersArePassedOnCut)
{
    RecordingBuilder builder;
    builder.logIsType = true;
    std::string name(4001, 'n');
    std::vector<std::string> values;
    // Called directly because tokensOf returns only names, and this test needs the token values.
    std::vector<int> tokens = narvparse::scanTokens(name.c_str(), SYNTAX_NEW, &builder, &values);
    // A fatal assertion, since the lines below index into the result; the check of the log size
    // further down is fatal for the same reason.
    ASSERT_EQ(1u, tokens.size());
    EXPECT_STREQ("T_ID", narvparse::tokenName(tokens[0]));
    EXPECT_EQ(std::string(4000, 'n'), values[0]);
    ASSERT_EQ(2u, builder.log.size());
    EXPECT_EQ("error($Identifier_is_too_long._Limit_length_is_4000.)@0-4001", builder.log[0]);
    EXPECT_EQ("isType(" + name + ")", builder.log[1]);

    // Exactly 4000 characters is still within the limit: no error and an uncut value.
    RecordingBuilder exact;
    std::vector<std::string> exactValues;
    narvparse::scanTokens(std::string(4000, 'm').c_str(), SYNTAX_NEW, &exact, &exactValues);
    EXPECT_TRUE(exact.errors.empty());
    EXPECT_EQ(std::string(4000, 'm'), exactValues[0]);
}

// The limit is on the value, not on the number of digits: 2147483647 with ten leading zeros
// passes, and 007 reads as 7. The two largest valid literals and the five that are too large all
// yield the maximum, so only the errors tell them apart. Reduced to 32 bits, 4294967296 would have
// become 0.
TEST(Scanner, NumbersAboveTheWordRangeAreErrorsAtTheirSpan)
{
    RecordingBuilder builder;
    std::vector<std::string> values;
    narvparse::scanTokens("0 007 2147483647 00000000002147483647 2147483648 4294967295 4294967296 99999999999 "
                          "123456789012345678901234567890",
                          SYNTAX_NEW, &builder, &values);
    // A literal out of range reads as the largest value, never wrapped.
    const std::string max = "2147483647";
    const std::vector<std::string> expected = {"0", "7", max, max, max, max, max, max, max};
    EXPECT_EQ(expected, values);
    const std::string key = "error($Number_is_too_large._Limit_is_2147483647.)";
    EXPECT_EQ(key + "@38-48 " + key + "@49-59 " + key + "@60-70 " + key + "@71-82 " + key + "@83-113",
              builder.joined());
}

TEST(Scanner, EveryTokenAndEverySkippedTextGetsItsSpan)
{
    // A builder that records setPosition calls shows that blanks and
    // comments are accounted for as well.
    struct Spans : RecordingBuilder {
        // Logs each span as it is set, so pieces that produce no token show up too.
        void setPosition(uint32_t s, uint32_t e) override
        {
            // The base version must still run, or start and end would keep their old values.
            RecordingBuilder::setPosition(s, e);
            log.push_back(std::to_string(s - base) + "-" + std::to_string(e - base));
        }
    } builder;
    tokensOf("ab  /*c*/+\n1", SYNTAX_NEW, &builder);
    // The spans join without gaps from 0 to 12. A comment is scanned in pieces, its opening,
    // content and closing, here 4-6, 6-7 and 7-9.
    EXPECT_EQ("0-2 2-4 4-6 6-7 7-9 9-10 10-11 11-12", builder.joined());
}

// One position is left free between texts, so the end of one never equals the start of the next.
// After "abc" starting at p, the next text starts at p + 3 + 1.
TEST(Scanner, TextsNeverShareAPosition)
{
    RecordingBuilder first;
    tokensOf("abc", SYNTAX_NEW, &first);
    uint32_t firstStart = first.base;
    RecordingBuilder second;
    tokensOf("x", SYNTAX_NEW, &second);
    EXPECT_EQ(firstStart + 3 + 1, second.base);
    // The counter stands right behind "x", without the extra one: the gap is added when a new text
    // starts, not when the old one ends.
    EXPECT_EQ(second.base + 1, ScanPosition::getPosition());
}

// Covers text that is measured without being scanned. Starting a fragment registers its first
// mark, and advance sets the span and returns where it begins.
TEST(ScanPosition, FragmentsAndNamesTheReaderMeasuresItself)
{
    RecordingBuilder builder;
    ScanPosition::startFragment(&builder, "/nta/template[1]/name");
    uint32_t at = ScanPosition::advance(&builder, 4);
    EXPECT_EQ(builder.base, at);
    EXPECT_EQ(at, builder.start);
    EXPECT_EQ(at + 4, builder.end);
    ScanPosition::addLines(&builder, 2);
    const std::vector<std::string> expected = {"0,0,1,/nta/template[1]/name",
                                               "4,4,3,/nta/template[1]/name"};
    EXPECT_EQ(expected, builder.marks);
}

// The position in this list is the symbol's index, so an inserted or moved name shifts all that
// follow.
TEST(TokenNames, FollowTheParserSymbolOrder)
{
    const std::vector<std::string> expected = {
        "$end", "error", "$undefined", "T_ASSIGNMENT", "T_ASSPLUS", "T_ASSMINUS", "T_ASSMULT",
        "T_ASSDIV", "T_ASSMOD", "T_ASSOR", "T_ASSAND", "T_ASSXOR", "T_ASSLSHIFT", "T_ASSRSHIFT",
        "T_EXCLAM", "T_INCREMENT", "T_DECREMENT", "T_PLUS", "T_MINUS", "T_MULT", "T_DIV",
        "T_MOD", "T_OR", "T_XOR", "T_LSHIFT", "T_RSHIFT", "T_BOOL_AND", "T_BOOL_OR", "T_KW_AND",
        "T_KW_OR", "T_KW_IMPLY", "T_KW_NOT", "T_SUP", "T_FORALL", "T_EXISTS", "T_SUM", "T_LT",
        "T_LEQ", "T_EQ", "T_NEQ", "T_GEQ", "T_GT", "T_FOR", "T_WHILE", "T_DO", "T_BREAK",
        "T_CONTINUE", "T_SWITCH", "T_IF", "T_ELSE", "T_CASE", "T_DEFAULT", "T_RETURN",
        "T_ASSERT", "T_PRIORITY", "T_TYPEDEF", "T_STRUCT", "T_CONST", "T_OLDCONST", "T_URGENT",
        "T_BROADCAST", "T_TRUE", "T_FALSE", "T_META", "T_SYSTEM", "T_PROCESS", "T_STATE",
        "T_COMMIT", "T_INIT", "T_TRANS", "T_SELECT", "T_GUARD", "T_SYNC", "T_ASSIGN",
        "T_BEFORE", "T_AFTER", "T_PROGRESS", "T_ARROW", "T_UNCONTROL_ARROW", "T_DEADLOCK",
        "T_EF", "T_EG", "T_AF", "T_AG", "T_LEADSTO", "T_RESULTSET", "T_EF_PLUS", "T_AG_PLUS",
        "T_EF_MULT", "T_AG_MULT", "T_CONTROL", "T_MIN_START", "T_MAX_START", "T_CONTROL_T",
        "T_ERROR", "T_ID", "T_TYPENAME", "T_NAT", "T_BOOL", "T_INT", "T_CHAN", "T_CLOCK",
        "T_VOID", "T_SCALAR", "T_NEW", "T_NEW_DECLARATION", "T_NEW_LOCAL_DECL", "T_NEW_INST",
        "T_NEW_SYSTEM", "T_NEW_PARAMETERS", "T_NEW_INVARIANT", "T_NEW_GUARD", "T_NEW_SYNC",
        "T_NEW_ASSIGN", "T_NEW_SELECT", "T_OLD", "T_OLD_DECLARATION", "T_OLD_LOCAL_DECL",
        "T_OLD_INST", "T_OLD_PARAMETERS", "T_OLD_INVARIANT", "T_OLD_GUARD", "T_OLD_ASSIGN",
        "T_PROPERTY", "T_EXPRESSION", "T_EXPRESSION_LIST", "T_XTA_PROCESS", "T_PROBABILITY",
        "'A'", "'U'", "'W'", "'?'", "':'", "'&'", "T_MAX", "T_MIN", "UOPERATOR", "'('", "')'",
        "'['", "']'", "'.'", "'\\''", "';'", "','", "'{'", "'}'", "'\\n'"};
    std::vector<std::string> names;
    // Reads as many names as the table claims to have, so a missing or surplus entry fails the
    // comparison as well.
    for (int i = 0; i < narvparse::symbolCount(); ++i) {
        names.push_back(narvparse::symbolName(i));
    }
    EXPECT_EQ(expected, names);
}

// These numbers are not the indexes of the test above. Up to T_PROBABILITY they differ by a
// constant 255, as with index 127 and number 382, but T_MAX has index 134 and number 383 because
// the single-character tokens in between use their character codes.
TEST(TokenNames, ExternalNumbersOfTheNamedTokens)
{
    EXPECT_STREQ("T_ASSIGNMENT", narvparse::tokenName(258));
    EXPECT_STREQ("T_PROBABILITY", narvparse::tokenName(382));
    EXPECT_STREQ("T_MAX", narvparse::tokenName(383));
    EXPECT_STREQ("T_MIN", narvparse::tokenName(384));
    EXPECT_STREQ("UOPERATOR", narvparse::tokenName(385));
    EXPECT_STREQ("'('", narvparse::tokenName('('));
    EXPECT_STREQ("'\\n'", narvparse::tokenName('\n'));
}

} // namespace
