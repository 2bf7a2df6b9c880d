// Properties: typing, freedom from side effects, nesting of path
// quantifiers and the clock bounds of control objectives.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"
#include "model/builders/statementbuilder.h"
#include "model/parser/parser.h"

using namespace NARV;
using tctest::Report;

namespace {

// Checks each property it completes with one checker over the model, as
// the verifier's query builder does.
class PropertyHarness : public StatementBuilder {
public:
    // Builder and checker share one model, so errors found while parsing and while checking end up
    // in the same list.
    explicit PropertyHarness(TimedAutomataSystem* model) : StatementBuilder(model), checker(model) {}

    // Takes the finished expression off the builder's stack, checks it and keeps it. The formula
    // is kept even when the check records errors, which lets tests inspect rejected properties
    // too.
    void property() override
    {
        expression_t formula = popExpression();
        checker.checkProperty(formula);
        formulas.push_back(formula);
    }
    // The declarations are loaded before the harness exists, so a declaration arriving here means
    // the text was not a property. Throwing keeps it from altering the model.
    variable_t* addVariable(type_t, const char*, expression_t) override
    {
        throw TypeException("no declarations in these tests");
    }
    bool addFunction(type_t, const char*) override { throw TypeException("no declarations in these tests"); }

    TypeChecker checker;
    std::vector<expression_t> formulas;
};

// The property table depends on these: f takes two ints, which gives calls with too few, too many
// or wrongly typed arguments, and c offers a type that is no predicate.
const char* const DECLARATIONS =
    "clock x, y;\n"
    "int i;\n"
    "bool b1;\n"
    "chan c;\n"
    "int f(int p, int q) { return p + q; }\n";

// Holds the model together with the formulas made from it, so the model stays alive after the
// harness is gone.
struct Checked {
    tctest::Loaded loaded;
    std::vector<expression_t> formulas;
    std::vector<Report> errors;
};

// Loads the declarations, parses the text with a harness on that model, then copies out the
// formulas and errors. The errors are paired with the piece of the text they point at, so text
// must be the same string that was parsed.
Checked checkProperties(const std::string& text)
{
    Checked checked;
    checked.loaded = tctest::loadDeclarations(DECLARATIONS);
    // Cannot be an ASSERT, because those return without a value and this function returns one.
    EXPECT_TRUE(checked.loaded.ok);
    PropertyHarness harness(checked.loaded.model.get());
    parsePropertyBuffer(text.c_str(), &harness, false);
    checked.formulas = harness.formulas;
    checked.errors = tctest::reportsOf(checked.loaded.model->getErrors(), text);
    return checked;
}

struct PropertyCase {
    const char* text;
    std::vector<Report> errors;
};

// Test lists name a case by its text, not by the bytes of its pointer.
void PrintTo(const PropertyCase& c, std::ostream* os)
{
    *os << c.text;
}

class Property : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(Property, RecordsWhatIsWrongWithIt)
{
    Checked checked = checkProperties(GetParam().text);
    EXPECT_EQ(GetParam().errors, checked.errors);
    // A rejected property still arrives once: errors neither drop it nor make the parser deliver
    // it again.
    EXPECT_EQ(1u, checked.formulas.size());
}

// Each expected error names a message and the exact text it marks. A conjunction of two path
// formulas marks both sides as nested, whereas a disjunction gets one type error on the whole. A
// side effect is blamed on the whole property under E<> but on the inner expression under sup. For
// f(x) there are two errors, one for the count and one for the clock given as p.
INSTANTIATE_TEST_SUITE_P(
    Table, Property,
    ::testing::Values(
        PropertyCase{"E<> x > 3", {}}, PropertyCase{"A[] i >= 0 && x <= 5", {}}, PropertyCase{"E[] b1", {}},
        PropertyCase{"A<> x >= 2 || b1", {}}, PropertyCase{"b1 --> i > 0", {}},
        PropertyCase{"E<> deadlock && x > 5", {}}, PropertyCase{"A[] not deadlock", {}},
        PropertyCase{"sup: x, i", {}}, PropertyCase{"sup: i + 1", {}},
        PropertyCase{"E<> (E<> b1)", {{"$Nesting_of_path_quantifiers_is_not_allowed", "E<> b1"}}},
        PropertyCase{"A[] (b1 --> i > 0)", {{"$Nesting_of_path_quantifiers_is_not_allowed", "b1 --> i > 0"}}},
        PropertyCase{"(E<> b1) && (A[] b1)",
                     {{"$Nesting_of_path_quantifiers_is_not_allowed", "E<> b1"},
                      {"$Nesting_of_path_quantifiers_is_not_allowed", "A[] b1"}}},
        PropertyCase{"(E<> b1) || (A[] b1)", {{"$Type_error", "(E<> b1) || (A[] b1)"}}},
        // A state predicate is no formula; its clock operand is no state
        // predicate either.
        PropertyCase{"x > 3",
                     {{"$Property_must_be_a_valid_formula", "x > 3"},
                      {"$Nesting_of_path_quantifiers_is_not_allowed", "x"}}},
        PropertyCase{"b1", {{"$Property_must_be_a_valid_formula", "b1"}}},
        PropertyCase{"E<> (i = 1)", {{"$Property_must_be_side-effect_free", "E<> (i = 1)"}}},
        PropertyCase{"i++", {{"$Property_must_be_side-effect_free", "i++"}, {"$Property_must_be_a_valid_formula", "i++"}}},
        PropertyCase{"E<> (x' == 2)", {{"$Type_error", "E<> (x' == 2)"}}},
        PropertyCase{"E<> c", {{"$Type_error", "E<> c"}}},
        PropertyCase{"sup: i++", {{"$Expression_must_be_side-effect_free", "i++"}}},
        PropertyCase{"sup: c", {{"$Type_error", "c"}}},
        // A call with too few or too many arguments: the builder reports
        // it, the check matches the pairs that exist and reads nothing
        // beyond the last operand.
        PropertyCase{"A[] f(1) == 0", {{"$Wrong_number_of_arguments", "f(1)"}}},
        PropertyCase{"A[] f(x) == 0", {{"$Wrong_number_of_arguments", "f(x)"}, {"$Incompatible_argument", "x"}}},
        PropertyCase{"A[] f(1, 2, 3) == 0", {{"$Wrong_number_of_arguments", "f(1, 2, 3)"}}},
        PropertyCase{"A[] f() == 0", {{"$Wrong_number_of_arguments", "f()"}}}));

TEST(Properties, EachPropertyOfATextIsCheckedAndTyped)
{
    // Three properties on separate lines give three formulas from one checker, so a leftover from
    // one check would show in the next.
    Checked checked = checkProperties("E<> b1\nA[] x <= 5\nsup: x");
    EXPECT_TRUE(checked.errors.empty()) << ::testing::PrintToString(checked.errors);
    // Guards the indexing of the second formula below.
    ASSERT_EQ(3u, checked.formulas.size());
    for (const expression_t& formula : checked.formulas) {
        EXPECT_EQ(FORMULA, formula.getType().getKind());
    }
    // The nodes below were typed in place.
    EXPECT_EQ(INVARIANT, checked.formulas[1][0].getType().getKind());
}

TEST(Properties, ACheckerWorksWithoutAWalkAndAgainOnTheSameFormula)
{
    tctest::Loaded loaded = tctest::loadDeclarations(DECLARATIONS);
    std::string text = "x <= 5";
    expression_t predicate = parseExpression(text.c_str(), loaded.model.get(), true);
    ASSERT_FALSE(predicate.empty());
    // This checker has visited no declarations; it relies on what loading left in the model.
    TypeChecker checker(loaded.model.get());
    expression_t formula = expression_t::createUnary(EXISTS_EVENTUALLY, predicate, predicate.getPosition());
    checker.checkProperty(formula);
    // The first call typed the nodes in place, so the second meets a formula that already has its
    // types and must neither report an error nor change the result.
    checker.checkProperty(formula);
    EXPECT_TRUE(loaded.model->getErrors().empty());
    EXPECT_EQ(FORMULA, formula.getType().getKind());
}

// Control objectives cannot be written in the property language yet; they
// are built here from typed parts.
class ControlObjective : public ::testing::Test {
protected:
    // Loaded anew for each test, since the fixture object is not shared.
    tctest::Loaded loaded = tctest::loadDeclarations(DECLARATIONS);

    // Parses text against the loaded declarations so that names such as x resolve. An empty result
    // is reported with the text but does not stop the test.
    expression_t typed(const std::string& text)
    {
        expression_t e = parseExpression(text.c_str(), loaded.model.get(), true);
        EXPECT_FALSE(e.empty()) << text;
        return e;
    }

    std::vector<std::string> messages() const
    {
        std::vector<std::string> result;
        for (const NARV::error_t& e : loaded.model->getErrors()) {
            result.push_back(e.message);
        }
        return result;
    }

    // control: { observations } E<> objective
    void check(const std::vector<expression_t>& observations, const expression_t& objective)
    {
        // None of the three nodes built here is given a type, so the formula type expected at the
        // end has to come from the check itself. The list is operand 0 of the property and the E<>
        // goal is operand 1.
        expression_t list = expression_t::createNary(LIST, observations);
        expression_t goal = expression_t::createUnary(EXISTS_EVENTUALLY, objective);
        expression_t property = expression_t::createBinary(CONTROL_BRACED, list, goal);
        // The checker is new for each call but errors stay in the model, so callers that loop must
        // clear them first.
        TypeChecker checker(loaded.model.get());
        checker.checkProperty(property);
        // The type is examined only when nothing was reported; a rejected property is judged by
        // its messages alone.
        if (messages().empty()) {
            EXPECT_EQ(FORMULA, property.getType().getKind());
        }
    }
};

TEST_F(ControlObjective, ClockBoundsMustBeWeakBelowAndStrictAbove)
{
    // The accepted bounds are x < 5 and x >= 3. Reversed operands count the same: 5 > x is x < 5
    // and passes, while 5 >= x is x <= 5 and fails. Equality and inequality fail as well.
    // Comparing two clocks has its own message, a conjunction reports each bad bound separately,
    // so x <= 5 and y > 2 give two, and i <= 5 passes because i is no clock.
    struct Case {
        const char* text;
        std::vector<std::string> messages;
    } cases[] = {
        {"x < 5", {}},
        {"x >= 3", {}},
        {"5 > x", {}},
        {"5 >= x", {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict"}},
        {"3 < x", {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict"}},
        {"x <= 5", {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict"}},
        {"x > 3", {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict"}},
        {"x == 2", {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict"}},
        {"2 != x", {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict"}},
        {"x - y < 3", {"$Clock_differences_are_not_supported"}},
        {"x < y", {"$Clock_differences_are_not_supported"}},
        {"x < 5 && (x <= 5 || y > 2)",
         {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict",
          "$Clock_lower_bound_must_be_weak_and_upper_bound_strict"}},
        {"i <= 5", {}},
    };
    for (const Case& c : cases) {
        loaded.model->clearErrors();
        check({}, typed(c.text));
        EXPECT_EQ(c.messages, messages()) << c.text;
    }
}

TEST_F(ControlObjective, ObservationsAreCheckedWithTheObjective)
{
    // The objective x < 5 and the observation b1 are acceptable, so the one error must come from x
    // <= 2 in the list.
    check({typed("x <= 2"), typed("b1")}, typed("x < 5"));
    EXPECT_EQ(std::vector<std::string>{"$Clock_lower_bound_must_be_weak_and_upper_bound_strict"}, messages());
}

TEST_F(ControlObjective, AnObservationThatIsNoFormulaLeavesItUntyped)
{
    // The objective is valid by itself, which leaves the observation as the source of the type
    // error.
    check({typed("x'")}, typed("x < 5"));
    EXPECT_EQ(std::vector<std::string>{"$Type_error"}, messages());
}

TEST_F(ControlObjective, NestedPathQuantifiersInTheObjective)
{
    // The helper wraps its argument in E<>, so the A[] passed here ends up as the inner
    // quantifier.
    check({}, expression_t::createUnary(ALWAYS_GLOBALLY, typed("b1")));
    EXPECT_EQ(std::vector<std::string>{"$Nesting_of_path_quantifiers_is_not_allowed"}, messages());
}

} // namespace
