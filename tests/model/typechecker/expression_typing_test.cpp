// Typing of single expressions: the final kind of well-typed ones, and the
// exact message and span of each fault.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"
#include "model/builders/expressionbuilder.h"
#include "model/parser/parser.h"

using namespace NARV;
using tctest::Report;

namespace {

// Several names exist as pairs for compatibility cases. r1 and r2 share a struct type while s1 has
// another; S and the type of other are both scalar sets of size 3, yet distinct; sa is indexed by
// S and a by integers. N serves as a constant that must not be assigned.
const char* const DECLARATIONS =
    "clock x, y;\n"
    "int i, j;\n"
    "bool b1, b2;\n"
    "chan c, d;\n"
    "int a[4];\n"
    "clock xs[4];\n"
    "typedef struct { int f; bool g; } R;\n"
    "R r1, r2;\n"
    "struct { int f; } s1;\n"
    "typedef scalar[3] S;\n"
    "S sv;\n"
    "int sa[S];\n"
    "scalar[3] other;\n"
    "const int N = 3;\n"
    "int f(int p, int q) { return p + q; }\n"
    "void g() { }\n";

// Keeps the model next to the expression that was built against it, so the symbols and types the
// expression refers to stay available while a test inspects it.
struct Typed {
    tctest::Loaded loaded;
    // Stays empty when the text yields no expression, which the tests assert against first.
    expression_t expr;
    bool result = false;  // the answer of the check
    std::string text;  // the declarations and the expression, as scanned
    std::vector<Report> errors;
    std::vector<Report> warnings;
};

// Loads the declarations, then reads and types one expression against
// them.  Spans of the expression's records are given in its own text.
Typed typeExpression(const std::string& text)
{
    Typed typed;
    typed.loaded = tctest::loadDeclarations(DECLARATIONS);
    EXPECT_TRUE(typed.loaded.ok) << "declarations do not check";
    // Marks where the records of the declarations end, so only those added by the expression are
    // handed to the test.
    size_t known = typed.loaded.model->getErrors().size();
    size_t knownWarnings = typed.loaded.model->getWarnings().size();
    {
        ExpressionBuilder builder(typed.loaded.model.get());
        // A list part, so that comma expressions can be written too.
        parseXTAPart(text.c_str(), &builder, true, S_EXPRESSION_LIST, "");
        // Checked between parsing and typing, so a spelling mistake in a table row is not taken
        // for a type error.
        EXPECT_EQ(known, typed.loaded.model->getErrors().size()) << "the text does not parse";
        if (!builder.getExpressions().empty()) {
            // The list part may produce several expressions; the last one is the one typed.
            typed.expr = builder.getExpressions().back();
            TypeChecker checker(typed.loaded.model.get());
            // Calls the checker directly, because the tests need its own answer as well as the
            // records. The two can differ, as the fault table shows.
            typed.result = checker.checkExpression(typed.expr);
        }
    }
    const std::vector<NARV::error_t>& errors = typed.loaded.model->getErrors();
    const std::vector<NARV::error_t>& warnings = typed.loaded.model->getWarnings();
    // Turns the spans into pieces of the expression's text, so an expected fault can be written as
    // the source it covers, such as "xs[k]".
    typed.errors = tctest::reportsOf(std::vector<NARV::error_t>(errors.begin() + known, errors.end()), text);
    typed.warnings =
        tctest::reportsOf(std::vector<NARV::error_t>(warnings.begin() + knownWarnings, warnings.end()), text);
    return typed;
}

struct KindCase {
    const char* text;
    Kind kind;  // of the final type, prefixes and ranges stripped
};

// Test lists name a case by its text, not by the bytes of its pointer.
void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.text;
}

class WellTyped : public ::testing::TestWithParam<KindCase> {};

TEST_P(WellTyped, GetsItsKindOnTheLadder)
{
    Typed typed = typeExpression(GetParam().text);
    ASSERT_FALSE(typed.expr.empty());
    EXPECT_TRUE(typed.result);
    EXPECT_TRUE(typed.errors.empty()) << ::testing::PrintToString(typed.errors);
    // Stripped because operands may bring prefixes and ranges with them; the full type is printed
    // if the kind is wrong.
    EXPECT_EQ(GetParam().kind, typed.expr.getType().strip().getKind()) << typed.expr.getType().toString();
}

// A conjunction takes the looser of its two kinds: x <= 5 && y >= 3 joins an invariant and a guard
// into a guard. A disjunction of two clock bounds falls to CONSTRAINT, unless one side is
// integral, as in i > 0 || x <= 5. The quantifiers follow suit: forall keeps the kind of its body,
// while exists over a clock bound gives a constraint.
INSTANTIATE_TEST_SUITE_P(
    Table, WellTyped,
    ::testing::Values(
        // Arithmetic: integers, clocks and clock differences.
        KindCase{"i + j", INT}, KindCase{"b1 + b2", INT}, KindCase{"i * true", INT}, KindCase{"-i", INT},
        KindCase{"i <? j", INT}, KindCase{"x + 2", CLOCK}, KindCase{"2 + x", CLOCK}, KindCase{"x - 2", CLOCK},
        KindCase{"x - y", DIFF}, KindCase{"x - y + 3", DIFF}, KindCase{"3 + (x - y)", DIFF},
        // Comparisons say on which side of a clock the bound stands.
        KindCase{"x < 5", INVARIANT}, KindCase{"x <= 5", INVARIANT}, KindCase{"5 > x", INVARIANT},
        KindCase{"5 >= x", INVARIANT}, KindCase{"5 < x", GUARD}, KindCase{"5 <= x", GUARD},
        KindCase{"x > 5", GUARD}, KindCase{"x >= 5", GUARD}, KindCase{"x < y", INVARIANT},
        KindCase{"x - y >= 3", INVARIANT}, KindCase{"3 < x - y", INVARIANT}, KindCase{"x == 5", GUARD},
        KindCase{"x == y", GUARD}, KindCase{"x != 5", CONSTRAINT}, KindCase{"x != y", CONSTRAINT},
        KindCase{"i == j", BOOL}, KindCase{"b1 == b2", BOOL}, KindCase{"i == b1", BOOL},
        KindCase{"r1 == r2", BOOL}, KindCase{"c == d", BOOL}, KindCase{"sv != sv", BOOL}, KindCase{"i < 3", BOOL},
        // Rates.
        KindCase{"x'", RATE}, KindCase{"x' == 2", INVARIANT_WITH_RATE}, KindCase{"2 == x'", INVARIANT_WITH_RATE},
        KindCase{"x <= 5 && x' == 2", INVARIANT_WITH_RATE}, KindCase{"i > 0 || x' == 2", INVARIANT_WITH_RATE},
        // Conjunctions, disjunctions and negations.
        KindCase{"x <= 5 && y <= 3", INVARIANT}, KindCase{"x <= 5 && y >= 3", GUARD},
        KindCase{"x <= 5 || y <= 3", CONSTRAINT}, KindCase{"i > 0 || x <= 5", INVARIANT},
        KindCase{"x >= 1 || b1", GUARD}, KindCase{"x != 1 && x == 2", CONSTRAINT},
        KindCase{"!(x <= 5)", CONSTRAINT}, KindCase{"!(i < 3)", BOOL}, KindCase{"i > 0 && b1", BOOL},
        // Quantifiers.
        KindCase{"forall (k : int[0,3]) a[k] > 0", BOOL}, KindCase{"forall (k : int[0,3]) xs[k] <= 5", INVARIANT},
        KindCase{"forall (k : int[0,3]) xs[k] >= 5", GUARD}, KindCase{"forall (k : int[0,3]) xs[k]' == 0",
                                                                       INVARIANT_WITH_RATE},
        KindCase{"exists (k : int[0,3]) xs[k] <= 5", CONSTRAINT}, KindCase{"exists (k : S) sa[k] > 0", BOOL},
        KindCase{"sum (k : int[0,3]) a[k]", INT},
        // Assignments take the type of their left side; increments are int.
        KindCase{"i = true", INT}, KindCase{"x = 3", CLOCK}, KindCase{"r1 = r2", STRUCT}, KindCase{"i += 1", INT},
        KindCase{"i <<= 2", INT}, KindCase{"b1 &= true", BOOL}, KindCase{"i++", INT}, KindCase{"--i", INT},
        KindCase{"(i = 3)++", INT},
        // Indexing, inline if, comma, calls and fields.
        KindCase{"a[1]", INT}, KindCase{"a[true]", INT}, KindCase{"sa[sv]", INT}, KindCase{"xs[i]", CLOCK},
        KindCase{"b1 ? i : j", INT}, KindCase{"i ? b1 : j", BOOL}, KindCase{"b1 ? x : y", CLOCK},
        KindCase{"i = 1, j", INT}, KindCase{"f(1, 2)", INT}, KindCase{"f(i, b1)", INT}, KindCase{"g()", VOID},
        KindCase{"r1.f", INT}, KindCase{"r1.g", BOOL}));

struct FaultCase {
    const char* text;
    // In the order they are recorded; operands come before the node that holds them.
    std::vector<Report> errors;
    // Listed apart from the errors because some faults are recorded and the check still answers
    // true, as for a[sv].
    bool result;  // the answer of the check
};

// Has to stand in the same namespace as FaultCase, because the test library finds it through the
// type of its argument.
void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.text;
}

class Faulty : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faulty, RecordsEachFaultAtItsInnermostNode)
{
    const FaultCase& c = GetParam();
    Typed typed = typeExpression(c.text);
    ASSERT_FALSE(typed.expr.empty());
    // Compares the complete list, so an additional follow-up error fails the test just like a
    // missing one.
    EXPECT_EQ(c.errors, typed.errors);
    EXPECT_EQ(c.result, typed.result);
}

// A failed operand silences the node above it but not its sibling: (c + 1) + 2 gives one record,
// (c + 1) + (d + 1) gives two, and f(x, y) reports both arguments. The sum and exists rows differ,
// since a wrong body is recorded once for itself and once for the whole. In the index rows the
// same message comes with either answer: a[sv] and sa[1] go on, sa[other] stops.
INSTANTIATE_TEST_SUITE_P(
    Table, Faulty,
    ::testing::Values(
        FaultCase{"2 - x", {{"$Type_error", "2 - x"}}, false},
        FaultCase{"x < true", {{"$Type_error", "x < true"}}, false},
        FaultCase{"x * 2", {{"$Type_error", "x * 2"}}, false},
        FaultCase{"-x", {{"$Type_error", "-x"}}, false},
        FaultCase{"x < 5 || x' == 2", {{"$Type_error", "x < 5 || x' == 2"}}, false},
        FaultCase{"(x' == 2) || (x' == 3)", {{"$Type_error", "(x' == 2) || (x' == 3)"}}, false},
        FaultCase{"!(x' == 2)", {{"$Type_error", "!(x' == 2)"}}, false},
        FaultCase{"i'", {{"$Type_error", "i'"}}, false},
        FaultCase{"(c + 1) + 2", {{"$Type_error", "c + 1"}}, false},
        FaultCase{"(c + 1) + (d + 1)", {{"$Type_error", "c + 1"}, {"$Type_error", "d + 1"}}, false},
        FaultCase{"sum (k : int[0,3]) xs[k]",
                  {{"$Integer_expected", "xs[k]"}, {"$Type_error", "sum (k : int[0,3]) xs[k]"}},
                  false},
        FaultCase{"exists (k : int[0,3]) xs[k]' == 1",
                  {{"$Boolean_expected", "xs[k]' == 1"}, {"$Type_error", "exists (k : int[0,3]) xs[k]' == 1"}},
                  false},
        FaultCase{"forall (k : int[0,3]) a[k]++ > 0", {{"$Expression_must_be_side-effect_free", "a[k]++ > 0"}},
                  true},
        FaultCase{"forall (k : int[0,3]) c + 1", {{"$Type_error", "c + 1"}}, false},
        FaultCase{"r1 = s1", {{"$Incompatible_types", "r1 = s1"}}, false},
        FaultCase{"i = x", {{"$Incompatible_types", "i = x"}}, false},
        // A clock is set to an integer only: its value in the byte code is
        // its number, so a copy of a clock would take that number.
        FaultCase{"x = y", {{"$Incompatible_types", "x = y"}}, false},
        FaultCase{"x = y + 1", {{"$Incompatible_types", "x = y + 1"}}, false},
        FaultCase{"xs[i] = (b1 ? x : y)", {{"$Incompatible_types", "xs[i] = (b1 ? x : y)"}}, false},
        FaultCase{"xs = xs", {{"$Incompatible_types", "xs = xs"}}, false},
        FaultCase{"x = (y = 2)", {{"$Incompatible_types", "x = (y = 2)"}}, false},
        FaultCase{"5 = i", {{"$Left_hand_side_value_expected", "5"}}, false},
        FaultCase{"N = 2", {{"$Left_hand_side_value_expected", "N"}}, false},
        FaultCase{"x += 1",
                  {{"$Increment_operator_can_only_be_used_for_integers_and_cost_variables", "x += 1"}},
                  true},
        FaultCase{"N += 1", {{"$Left_hand_side_value_expected", "N"}}, true},
        FaultCase{"x -= 1", {{"$Non-integer_types_must_use_regular_assignment_operator", "x -= 1"}}, false},
        FaultCase{"N *= 2", {{"$Left_hand_side_value_expected", "N"}}, false},
        FaultCase{"b1++", {{"$Integer_expected", "b1++"}}, false},
        FaultCase{"N++", {{"$Left_hand_side_value_expected", "N"}}, false},
        FaultCase{"a[sv]", {{"$Incompatible_type", "sv"}}, true},
        FaultCase{"sa[other]", {{"$Incompatible_type", "other"}}, false},
        FaultCase{"sa[1]", {{"$Incompatible_type", "1"}}, true},
        FaultCase{"i[0]", {{"$Array_expected", "i"}}, false},
        FaultCase{"x ? 1 : 2", {{"$First_argument_of_inline_if_must_be_an_integer", "x ? 1 : 2"}}, false},
        FaultCase{"b1 ? i : x", {{"$Incompatible_arguments_to_inline_if", "b1 ? i : x"}}, false},
        FaultCase{"c, i", {{"$Incompatible_type_for_comma_expression", "c"}}, false},
        FaultCase{"i, c", {{"$Incompatible_type_for_comma_expression", "c"}}, false},
        FaultCase{"f(1, x)", {{"$Incompatible_argument", "x"}}, false},
        FaultCase{"f(x, y)", {{"$Incompatible_argument", "x"}, {"$Incompatible_argument", "y"}}, false},
        FaultCase{"f(c, 1) + 1", {{"$Incompatible_argument", "c"}}, false}));

TEST(ExpressionTyping, FailedNodesKeepTheirTypeAndContinuedOnesAreTyped)
{
    // A stopping rule leaves the node as its builder made it.
    Typed stopped = typeExpression("x -= 1");
    // The subtraction was refused, so CLOCK here says nothing about the expression being valid.
    // Callers must look at the answer or the records, not at the type.
    EXPECT_EQ(CLOCK, stopped.expr.getType().strip().getKind());  // the builder's type: its left side
    Typed untyped = typeExpression("2 - x");
    // For this operator the builder sets no type, so a refused node stays unknown.
    EXPECT_TRUE(untyped.expr.getType().unknown());
    // A continuing rule types the node.
    Typed continued = typeExpression("a[sv]");
    // The index has the wrong type, but the element type is known from the array alone, so typing
    // can go on.
    EXPECT_EQ(INT, continued.expr.getType().strip().getKind());
    Typed quantified = typeExpression("forall (k : int[0,3]) a[k]++ > 0");
    // Compared without strip: the quantifier gets a plain BOOL, although its body was reported for
    // its side effect.
    EXPECT_EQ(BOOL, quantified.expr.getType().getKind());
}

TEST(ExpressionTyping, CommaWarnsAboutALeftOperandWithoutEffect)
{
    Typed typed = typeExpression("i, j");
    EXPECT_TRUE(typed.errors.empty());
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((std::vector<Report>{{"$Expression_does_not_have_any_effect", "i"}}), typed.warnings);
    // The value of a comma expression is its right operand, so its type comes from j.
    EXPECT_EQ(INT, typed.expr.getType().strip().getKind());
    Typed effect = typeExpression("i = 1, j");
    EXPECT_TRUE(effect.warnings.empty());
    // Longer chains: each comma looks at its left operand and, when that
    // is a comma, at its right operand.
    const std::string none = "$Expression_does_not_have_any_effect";
    // Commas group to the left, so "i, j, i = 1" is (i, j), i = 1. The inner comma reports i; the
    // outer one finds its whole left operand without effect and reports "i, j". In "i = 1, j, j =
    // 2" the left operand does have an effect through i = 1, so only its right part j is reported.
    // The last operand is the value and gets no warning. A call of the empty g counts as having no
    // effect, while an assignment inside an index counts as one.
    const struct {
        const char* text;
        std::vector<Report> warnings;
    } chains[] = {
        {"i, j, i = 1", {{none, "i"}, {none, "i, j"}}},
        {"i = 1, j, j = 2", {{none, "j"}}},
        {"i, j = 1, i", {{none, "i"}}},
        {"g(), i", {{none, "g()"}}},
        {"i, g()", {{none, "i"}}},
        {"a[i = 1], j", {}},
        {"i++, j, i--, j, j", {{none, "j"}, {none, "j"}}},
    };
    for (const auto& c : chains) {
        // Each chain gets a newly loaded model, so warnings do not add up from row to row.
        EXPECT_EQ(c.warnings, typeExpression(c.text).warnings) << c.text;
    }
}

TEST(ExpressionTyping, ResultTypesMadeUpByTheCheckerCarryNoSpan)
{
    Typed typed = typeExpression("x <= 5 && y <= 3");
    // The conjunction's type belongs to no place in the source, so its position ends before it
    // starts.
    EXPECT_EQ(position_t(0, -1), typed.expr.getType().getPosition());
    // A type taken from an operand is that operand's type itself.
    Typed assigned = typeExpression("i = 1");
    // Equality of handles means the same node, so this shows that the assignment hands on the type
    // of its left side without a copy.
    EXPECT_TRUE(assigned.expr.getType() == assigned.expr[0].getType());
}

TEST(ExpressionTyping, AnElementOfAConstantArrayIsConstant)
{
    // The const is written on the declaration as a whole, yet it has to reach a single element, or
    // k[0] could be assigned.
    tctest::Loaded loaded = tctest::loadDeclarations("const int k[2] = {1, 2};");
    ASSERT_TRUE(loaded.ok) << ::testing::PrintToString(loaded.errors());
    std::string text = "k[0] = 3";
    expression_t e = parseExpression(text.c_str(), loaded.model.get(), true);
    EXPECT_EQ((std::vector<Report>{{"$Left_hand_side_value_expected", "k[0]"}}),
              tctest::reportsOf(loaded.model->getErrors(), text));
    // The fault is recorded in the model, but the expression is still returned. An empty result is
    // therefore no test for a type error.
    EXPECT_FALSE(e.empty());
}

} // namespace
