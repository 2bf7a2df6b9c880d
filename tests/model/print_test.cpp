/*
 * Builds expression trees by hand and compares their text with the exact string expected, in the
 * new syntax and, where asked for, in the old one with ":=". The main concern is parentheses: they
 * must appear where the text would otherwise stand for another tree, and stay away elsewhere. The
 * fixture supplies a frame of integer symbols and short builders, which the tests combine into
 * operators, queries, quantifiers and field accesses. Further tests cover kinds that cannot be
 * printed, empty operands, and trees too deep or texts too long for a careless printer.
 */
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/expression.h"

using namespace NARV;

namespace {

class PrintTest : public ::testing::Test {
protected:
    // Has to stay above the symbols: members are initialised in order of declaration, and var()
    // adds each symbol to this frame.
    frame_t frame = frame_t::createFrame();
    symbol_t a = var("a");
    symbol_t b = var("b");
    symbol_t c = var("c");
    symbol_t x = var("x");
    symbol_t f = var("f");
    symbol_t p = var("p");
    symbol_t q = var("q");

    // The symbols are all plain integers, even those used as functions, channels or clocks. These
    // trees are built directly, and the tests that need another type set it themselves.
    symbol_t var(const char* name) { return frame.addSymbol(name, type_t::createPrimitive(INT)); }
    expression_t id(const symbol_t& s) { return expression_t::createIdentifier(s); }
    expression_t num(int32_t v) { return expression_t::createConstant(v); }
    expression_t un(Kind k, const expression_t& e) { return expression_t::createUnary(k, e); }
    expression_t bin(Kind k, const expression_t& l, const expression_t& r)
    {
        return expression_t::createBinary(k, l, r);
    }
    expression_t tern(Kind k, const expression_t& e1, const expression_t& e2, const expression_t& e3)
    {
        return expression_t::createTernary(k, e1, e2, e3);
    }
};

struct PrintCase {
    std::string expected;
    expression_t expr;
};

TEST_F(PrintTest, PrecedenceAndParentheses)
{
    expression_t A = id(a), B = id(b), C = id(c), X = id(x);
    // The pairs show where parentheses are needed. An equally strong operator is bare on the left
    // but wrapped on the right, so "a - b - c" and "a - (b - c)" are different trees. A weaker
    // operand is wrapped on either side, as in "(a + b) * c". Nested assignments and conditionals
    // are wrapped too, even where the usual grouping would give the same tree.
    std::vector<PrintCase> cases = {
        {"a - b - c", bin(SUB, bin(SUB, A, B), C)},
        {"((a || b) && c) == x", bin(EQUAL, bin(LOGICAL_AND, bin(LOGICAL_OR, A, B), C), X)},
        {"(a + b) * c - x", bin(SUB, bin(MUL, bin(ADD, A, B), C), X)},
        {"(a * b + c) * x", bin(MUL, bin(ADD, bin(MUL, A, B), C), X)},
        {"(-a)++ + b", bin(ADD, un(POST_INCREMENT, un(NEGATE, A)), B)},
        {"(a = b) + c", bin(ADD, bin(ASSIGN, A, B), C)},
        {"a - (b - c)", bin(SUB, A, bin(SUB, B, C))},
        {"(a + b) * c", bin(MUL, bin(ADD, A, B), C)},
        {"a + b * c", bin(ADD, A, bin(MUL, B, C))},
        {"a * b + c", bin(ADD, bin(MUL, A, B), C)},
        {"a / (b * c)", bin(DIV, A, bin(MUL, B, C))},
        {"a && b || c", bin(LOGICAL_OR, bin(LOGICAL_AND, A, B), C)},
        {"(a || b) && c", bin(LOGICAL_AND, bin(LOGICAL_OR, A, B), C)},
        {"a = (b = c)", bin(ASSIGN, A, bin(ASSIGN, B, C))},
        {"a += b + 1", bin(ADD_ASSIGN, A, bin(ADD, B, num(1)))},
        {"a & b ^ c | x", bin(BIT_OR, bin(BIT_XOR, bin(BIT_AND, A, B), C), X)},
        {"a & (b ^ c)", bin(BIT_AND, A, bin(BIT_XOR, B, C))},
        {"a ^ (b | c)", bin(BIT_XOR, A, bin(BIT_OR, B, C))},
        {"a == b < c", bin(EQUAL, A, bin(LESS, B, C))},
        {"(a == b) < c", bin(LESS, bin(EQUAL, A, B), C)},
        {"a << b <? c", bin(MINIMUM, bin(SHIFT_LEFT, A, B), C)},
        {"a <? (b >? c)", bin(MINIMUM, A, bin(MAXIMUM, B, C))},
        {"a >> b != c >= x", bin(NOT_EQUAL, bin(SHIFT_RIGHT, A, B), bin(GREATER_EQUAL, C, X))},
        {"a % b <= c > x", bin(GREATER, bin(LESS_EQUAL, bin(MOD, A, B), C), X)},
        {"(a ? b : c) ? x : a", tern(INLINE_IF, tern(INLINE_IF, A, B, C), X, A)},
        {"a ? b : (c ? x : a)", tern(INLINE_IF, A, B, tern(INLINE_IF, C, X, A))},
        {"a || b ? c : x", tern(INLINE_IF, bin(LOGICAL_OR, A, B), C, X)},
        {"(a = b) ? c : x", tern(INLINE_IF, bin(ASSIGN, A, B), C, X)},
        {"a = b ? c : x", bin(ASSIGN, A, tern(INLINE_IF, B, C, X))},
        {"!(a < b)", un(LOGICAL_NOT, bin(LESS, A, B))},
        {"!!a", un(LOGICAL_NOT, un(LOGICAL_NOT, A))},
        {"-(a + b)", un(NEGATE, bin(ADD, A, B))},
        {"-a * b", bin(MUL, un(NEGATE, A), B)},
        {"++a", un(PRE_INCREMENT, A)},
        {"--a", un(PRE_DECREMENT, A)},
        {"a++ + b--", bin(ADD, un(POST_INCREMENT, A), un(POST_DECREMENT, B))},
        {"(-a)++", un(POST_INCREMENT, un(NEGATE, A))},
        {"a[b + 1]", bin(ARRAY, A, bin(ADD, B, num(1)))},
        {"a[b][c]", bin(ARRAY, bin(ARRAY, A, B), C)},
        {"(a + b)[c]", bin(ARRAY, bin(ADD, A, B), C)},
        {"f(1, x)", expression_t::createNary(CALL, {id(f), num(1), X})},
        {"f()", expression_t::createNary(CALL, {id(f)})},
        {"f(a + b) * 2", bin(MUL, expression_t::createNary(CALL, {id(f), bin(ADD, A, B)}), num(2))},
        {"1, 2, 3", expression_t::createNary(LIST, {num(1), num(2), num(3)})},
        {"", expression_t::createNary(LIST, {})},
        {"a, b", bin(COMMA, A, B)},
        {"(a, b) + c", bin(ADD, bin(COMMA, A, B), C)},
        {"c!", expression_t::createSync(C, 1)},
        {"c?", expression_t::createSync(C, 0)},
        {"c", expression_t::createSync(C, 7)},
        {"-5", num(-5)},
        {"a - -5", bin(SUB, A, num(-5))},
        {"deadlock", expression_t::createDeadlock()},
        {"x'", un(RATE, X)},
        {"a[b]'", un(RATE, bin(ARRAY, A, B))},
        {"x' == 0", bin(EQUAL, un(RATE, X), num(0))},
    };
    for (const PrintCase& k : cases) {
        EXPECT_EQ(k.expected, k.expr.toString(false)) << k.expected;
        std::string old = k.expected;
        // Derives the old text from the new: "a = (b = c)" becomes "a := (b := c)". The blanks in
        // the pattern spare "==", "<=" and "+=", and the search goes on 4 characters later, past
        // the inserted " := ".
        for (size_t at = old.find(" = "); at != std::string::npos; at = old.find(" = ", at + 4)) {
            old.replace(at, 3, " := ");
        }
        EXPECT_EQ(old, k.expr.toString(true)) << k.expected;
    }
}

TEST_F(PrintTest, OldSyntaxChangesOnlyAssignmentsAndReachesNestedOnes)
{
    expression_t nested = bin(ASSIGN, id(a), bin(ASSIGN, id(b), id(c)));
    EXPECT_EQ("a = (b = c)", nested.toString(false));
    EXPECT_EQ("a := (b := c)", nested.toString(true));
    // The choice of syntax has to reach the arguments of a call as well, not just the operands of
    // an assignment.
    expression_t inCall = expression_t::createNary(CALL, {id(f), bin(ASSIGN, id(a), num(1))});
    EXPECT_EQ("f(a := 1)", inCall.toString(true));
    EXPECT_EQ("a += 1", bin(ADD_ASSIGN, id(a), num(1)).toString(true));

    // The compound operators are spelled alike in both syntaxes, so asking for the old one must
    // leave them unchanged.
    std::vector<std::pair<Kind, std::string>> compound = {
        {ADD_ASSIGN, "+="}, {SUB_ASSIGN, "-="}, {DIV_ASSIGN, "/="}, {MOD_ASSIGN, "%="},
        {MUL_ASSIGN, "*="}, {BIT_AND_ASSIGN, "&="}, {BIT_OR_ASSIGN, "|="}, {BIT_XOR_ASSIGN, "^="},
        {SHIFT_LEFT_ASSIGN, "<<="}, {SHIFT_RIGHT_ASSIGN, ">>="},
    };
    for (const auto& k : compound) {
        EXPECT_EQ("a " + k.second + " b", bin(k.first, id(a), id(b)).toString(true));
    }
}

// Texts that would read back with another meaning are parenthesised.
TEST_F(PrintTest, TextsThatWouldReadBackDifferentlyAreParenthesised)
{
    // Without parentheses two minus signs would join into "--x", which reads as a decrement. The
    // same guard is needed before a negative constant and before an actual decrement, as the next
    // two lines check.
    EXPECT_EQ("-(-x)", un(NEGATE, un(NEGATE, id(x))).toString());
    EXPECT_EQ("-(-5)", un(NEGATE, num(-5)).toString());
    EXPECT_EQ("-(--x)", un(NEGATE, un(PRE_DECREMENT, id(x))).toString());
    EXPECT_EQ("-x", un(NEGATE, id(x)).toString());
    // Negating 5 gives the same text as the constant -5, so the text alone does not tell the two
    // trees apart.
    EXPECT_EQ("-5", un(NEGATE, num(5)).toString());
    // The rate mark follows its operand and binds tightly: "a + b'" would apply it to b alone.
    EXPECT_EQ("(a + b)'", un(RATE, bin(ADD, id(a), id(b))).toString());
    EXPECT_EQ("(-x)'", un(RATE, un(NEGATE, id(x))).toString());
}

TEST_F(PrintTest, QueryForms)
{
    expression_t P = id(p), Q = id(q);
    // The blank at the end of the until forms and of the combined "A[]" form is part of the
    // expected text. The operands of the timed control forms are printed in order, the last one
    // after the colon.
    std::vector<PrintCase> cases = {
        {"E<> p", un(EXISTS_EVENTUALLY, P)},
        {"E[] p", un(EXISTS_GLOBALLY, P)},
        {"A<> p", un(ALWAYS_EVENTUALLY, P)},
        {"A[] p", un(ALWAYS_GLOBALLY, P)},
        {"A[]* p", un(ROBUST_ALWAYS_GLOBALLY, P)},
        {"E<>* p", un(ROBUST_EXISTS_EVENTUALLY, P)},
        {"A[] p && q", un(ALWAYS_GLOBALLY, bin(LOGICAL_AND, P, Q))},
        {"p --> q", bin(LEADS_TO, P, Q)},
        {"A[p U q] ", bin(ALWAYS_UNTIL, P, Q)},
        {"A[p W q] ", bin(ALWAYS_WEAK_UNTIL, P, Q)},
        {"A[] ((p) and A<> q) ", bin(GLOBALLY_AND_EVENTUALLY, P, Q)},
        {"{ p} control: q", bin(CONTROL_BRACED, P, Q)},
        {"control: p", un(CONTROL, P)},
        {"E<> control: p", un(CONTROL_EXISTS_EVENTUALLY, P)},
        {"control_t*(p,q): a", tern(CONTROL_T_TWO, P, Q, id(a))},
        {"control_t*(p): q", bin(CONTROL_T_ONE, P, Q)},
        {"control_t*: p", un(CONTROL_T, P)},
        {"sup: x", un(SUPREMUM, id(x))},
        {"sup: p, q", un(SUPREMUM, expression_t::createNary(LIST, {P, Q}))},
        {"E<> deadlock", un(EXISTS_EVENTUALLY, expression_t::createDeadlock())},
    };
    for (const PrintCase& k : cases) {
        EXPECT_EQ(k.expected, k.expr.toString()) << k.expected;
    }
}

TEST_F(PrintTest, QuantifiersPrintTheBoundVariableAndItsType)
{
    // The bound variable lives in an inner frame whose parent holds x, so the body can use both.
    // The quantifier itself is a binary node with the variable's identifier first and the body
    // second.
    frame_t scope = frame_t::createFrame(frame);
    type_t range = type_t::createRange(type_t::createPrimitive(INT), num(0), num(3));
    symbol_t i = scope.addSymbol("i", range);
    expression_t body = bin(LESS, id(i), id(x));
    EXPECT_EQ("forall (i:(range (int) \"0\" \"3\")) i < x", bin(FORALL, id(i), body).toString());
    EXPECT_EQ("exists (i:(range (int) \"0\" \"3\")) i < x", bin(EXISTS, id(i), body).toString());
    EXPECT_EQ("sum (i:(range (int) \"0\" \"3\")) i < x", bin(SUM, id(i), body).toString());
    // Without the outer parentheses "&& p" would read as part of the quantifier's body.
    EXPECT_EQ("(forall (i:(range (int) \"0\" \"3\")) i < x) && p",
              bin(LOGICAL_AND, bin(FORALL, id(i), body), id(p)).toString());
}

TEST_F(PrintTest, FieldAccessNeedsTheRecordType)
{
    type_t record = type_t::createRecord({type_t::createPrimitive(INT), type_t::createPrimitive(BOOL)},
                                         {"first", "second"});
    // The constant prefix around the record must not hide its field names: index 1 still prints as
    // "second".
    symbol_t r = frame.addSymbol("r", type_t::createPrefix(record, CONSTANT));
    EXPECT_EQ("r.second", expression_t::createDot(id(r), 1).toString());
    expression_t element = bin(ARRAY, id(r), num(0));
    // The field name comes from the type of the operand, so the array element is given the record
    // type by hand before the field is taken from it.
    element.setType(record);
    EXPECT_EQ("r[0].first + 1", bin(ADD, expression_t::createDot(element, 0), num(1)).toString());
    // Without a type on the record operand the node prints nothing.
    expression_t untyped = expression_t::createIdentifier(symbol_t());
    EXPECT_EQ("", expression_t::createDot(untyped, 0).toString());
}

TEST_F(PrintTest, StrangeKindsThrowAndNullPrintsEmpty)
{
    EXPECT_EQ("", expression_t().toString());
    // Neither printing nor the precedence lookup may fall back to a default for these values; both
    // have to throw.
    for (int32_t kind : {524, 600, 603, 653, 663, 15, 99, 528, 1000}) {
        EXPECT_THROW(expression_t::create(static_cast<Kind>(kind)).toString(), std::runtime_error) << kind;
        EXPECT_THROW(expression_t::getPrecedence(kind), std::runtime_error) << kind;
    }
    try {
        // The bad node is an operand of a valid sum, so the exception must come out through the
        // parent. FAIL is reached only if nothing is thrown.
        bin(ADD, id(a), expression_t::create(INT)).toString();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Strange expression", e.what());
    }
    // A larger number binds tighter. The order 37, 35, 30 is what lets "a & b ^ c | x" print
    // without parentheses, while LIST is the weakest of those checked here. A constant has the
    // same strength as a call.
    EXPECT_EQ(110, expression_t::getPrecedence(CALL));
    EXPECT_EQ(37, expression_t::getPrecedence(BIT_AND));
    EXPECT_EQ(35, expression_t::getPrecedence(BIT_XOR));
    EXPECT_EQ(30, expression_t::getPrecedence(BIT_OR));
    EXPECT_EQ(0, expression_t::getPrecedence(SYNC));
    EXPECT_EQ(-1, expression_t::getPrecedence(LIST));
    EXPECT_EQ(110, num(1).getPrecedence());
}

// An empty element prints as nothing but keeps its separators, so the later elements stay in their
// places.
TEST_F(PrintTest, IncompleteListsPrintTheirPresentElements)
{
    // A record initialiser after an error can hold empty elements.
    EXPECT_EQ("1, , 3", expression_t::createNary(LIST, {num(1), expression_t(), num(3)}).toString());
}

TEST_F(PrintTest, StreamWritesTheNewSyntax)
{
    std::ostringstream out;
    out << bin(ASSIGN, id(a), num(1));
    EXPECT_EQ("a = 1", out.str());
}

// The tree is 299999 operators deep on its left side. A printer that called itself once per level
// could run out of stack here.
TEST_F(PrintTest, VeryDeepLeftChainsPrint)
{
    const int terms = 300000;
    expression_t chain = num(1);
    for (int i = 1; i < terms; ++i) {
        chain = bin(i % 2 ? ADD : SUB, chain, num(1));
    }
    std::string text = chain.toString();
    // Each term is one digit and each operator takes three characters with its blanks, giving 4n -
    // 3 in total: four terms make the 13 characters compared next.
    EXPECT_EQ(size_t(terms) * 4 - 3, text.size());
    EXPECT_EQ("1 + 1 - 1 + 1", text.substr(0, 13));
    expression_t wrapped = bin(MUL, chain, num(2));
    EXPECT_EQ("(1 + 1", wrapped.toString().substr(0, 6));
    // The product adds an opening parenthesis before the chain and ") * 2" after it. Skipping
    // text.size() characters therefore lands on the chain's last digit and leaves the final 6
    // characters.
    EXPECT_EQ("1) * 2", wrapped.toString().substr(text.size()));
}

// The numbers 0 to 499 take 1390 digits and the 499 separators 998 characters, so the text is 2388
// characters long and is compared in full.
TEST_F(PrintTest, LongTextsGrowTheBuffer)
{
    std::vector<expression_t> items;
    std::string expected;
    for (int i = 0; i < 500; ++i) {
        items.push_back(num(i));
        expected += (i ? ", " : "") + std::to_string(i);
    }
    EXPECT_EQ(expected, expression_t::createNary(LIST, items).toString());
}

} // namespace
