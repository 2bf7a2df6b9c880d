// The type relations and the declared-type check on types built by hand,
// including forms that the modelling language cannot write yet.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"

using namespace NARV;

namespace {

// Checks type relations and the declared-type check against types assembled in code, without going
// through the parser. Small builders produce primitives, prefixed types, integer constants, ranges
// and labelled scalar sets, and the tests combine them into arrays, records and functions. The
// fixture pairs a model with a checker that works on it; variables are entered in the model's
// global frame so that the expressions naming them have a type. Predicates answer through their
// return value, while the checking calls also record errors in the model. Those errors accumulate,
// so a test that makes several reporting checks must clear them in between.
type_t prim(Kind kind, position_t at = position_t())
{
    return type_t::createPrimitive(kind, at);
}

// Takes the kind before the type, the reverse of createPrefix, so that nested calls read from the
// outermost prefix inwards.
type_t prefix(Kind kind, const type_t& type, position_t at = position_t())
{
    return type_t::createPrefix(type, kind, at);
}

expression_t num(int32_t value)
{
    return expression_t::createConstant(value);
}

// Both bounds are inclusive and are stored as constant expressions, which is why a bound may also
// be an identifier when the type is built directly.
type_t range(int32_t lower, int32_t upper)
{
    return type_t::createRange(prim(INT), num(lower), num(upper));
}

// Builds the values 0 to size - 1, so size 3 gives the range 0 to 2. The label around the range is
// what tells two sets of equal size apart.
type_t scalarSet(const std::string& name, int32_t size)
{
    return type_t::createLabel(type_t::createRange(prim(SCALAR), num(0), num(size - 1)), name);
}

// GoogleTest creates a new fixture object for each test, so the symbols and errors of one test do
// not reach another. Names need to be distinct within a single test only.
class Relations : public ::testing::Test {
protected:
    TimedAutomataSystem model;
    // Owned by the fixture and given a pointer to the model above. It is deleted in TearDown,
    // before the model member is destroyed.
    TypeChecker* checker = nullptr;

    void SetUp() override
    {
        model.addPosition(0, 0, 1, "");
        checker = new TypeChecker(&model);
    }
    void TearDown() override { delete checker; }

    // Returns the texts in the order they were recorded and drops the positions. Reading does not
    // clear the model, so a later call returns earlier errors again.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> result;
        for (const NARV::error_t& e : model.getErrors()) {
            result.push_back(e.message);
        }
        return result;
    }

    // An identifier of a new global variable of the type.
    expression_t variable(const std::string& name, const type_t& type)
    {
        symbol_t s = model.getGlobals().frame.addSymbol(name, type);
        return expression_t::createIdentifier(s);
    }
};

TEST_F(Relations, IntegerRangesAreComparedAsWritten)
{
    // N is a constant without a value here, so a range bounded by it can be compared through its
    // expression but not through a number.
    symbol_t n = model.getGlobals().frame.addSymbol("N", prefix(CONSTANT, prim(INT)));
    type_t byName = type_t::createRange(prim(INT), num(0), expression_t::createIdentifier(n));
    // An int without bounds matches a bounded one. The relation is therefore not transitive: int
    // matches both 0 to 5 here and 0 to 9 as an array element further down, yet two ranges with
    // different bounds do not match.
    EXPECT_TRUE(checker->typesEquivalent(prim(INT), range(0, 5)));
    // The const prefix plays no part in equivalence.
    EXPECT_TRUE(checker->typesEquivalent(prefix(CONSTANT, range(0, 5)), range(0, 5)));
    EXPECT_FALSE(checker->typesEquivalent(range(0, 5), byName));
    EXPECT_FALSE(checker->typesEquivalent(range(-32767, 32767), range(0, 5)));
    EXPECT_FALSE(checker->typesEquivalent(prim(INT), prim(BOOL)));
    EXPECT_FALSE(checker->typesEquivalent(prim(CLOCK), prim(INT)));
    EXPECT_TRUE(checker->typesEquivalent(prim(CLOCK), prim(CLOCK)));
    // Not equivalent, but compatible everywhere integers meet.
    EXPECT_TRUE(checker->comparableForEquality(prim(INT), prim(BOOL)));
    EXPECT_TRUE(checker->inlineIfBranchesMatch(range(0, 5), prim(BOOL)));
    EXPECT_TRUE(checker->acceptsAssignment(range(0, 5), prim(BOOL)));
    // Assignment has a direction: a clock accepts an integer, but an integer does not accept a
    // clock.
    EXPECT_TRUE(checker->acceptsAssignment(prim(CLOCK), prim(INT)));
    EXPECT_FALSE(checker->acceptsAssignment(prim(INT), prim(CLOCK)));
}

TEST_F(Relations, ScalarSetsMatchThroughTheSameNames)
{
    // Two sets with three values each, differing in label alone. The type called named carries two
    // labels, S around #scalarset0, so the comparison has a chain of names to follow.
    type_t s = scalarSet("#scalarset0", 3);
    type_t named = type_t::createLabel(s, "S");
    type_t other = scalarSet("#scalarset1", 3);
    EXPECT_TRUE(isSameScalarSetType(named, named));
    // Const and ref are skipped on either side before the names are compared; urgent, tested
    // below, is not.
    EXPECT_TRUE(isSameScalarSetType(prefix(CONSTANT, named), prefix(REF, named)));
    EXPECT_FALSE(isSameScalarSetType(s, other));
    EXPECT_FALSE(isSameScalarSetType(named, s));  // a name on one side only
    // Identical types are not enough: the predicate is false unless scalar sets are involved.
    EXPECT_FALSE(isSameScalarSetType(prim(INT), prim(INT)));
    EXPECT_FALSE(isSameScalarSetType(prefix(URGENT, s), s));
    EXPECT_TRUE(checker->typesEquivalent(named, named));
    EXPECT_FALSE(checker->typesEquivalent(s, other));

    // For arrays both the element type and the index type must match. The pairs below vary one of
    // them at a time.
    type_t overNamed = type_t::createArray(prim(BOOL), named);
    type_t overOther = type_t::createArray(prim(BOOL), other);
    EXPECT_TRUE(checker->typesEquivalent(overNamed, type_t::createArray(prim(BOOL), named)));
    EXPECT_FALSE(checker->typesEquivalent(overNamed, overOther));
    EXPECT_FALSE(checker->typesEquivalent(overNamed, type_t::createArray(prim(INT), named)));
    // Elements int and 0 to 9 match by the loose integer rule, and the index ranges are written
    // alike. In the next pair the index ranges 0 to 2 and 0 to 3 differ, which is enough to
    // refuse.
    EXPECT_TRUE(checker->typesEquivalent(type_t::createArray(prim(INT), range(0, 2)),
                                         type_t::createArray(range(0, 9), range(0, 2))));
    EXPECT_FALSE(checker->typesEquivalent(type_t::createArray(prim(INT), range(0, 2)),
                                          type_t::createArray(prim(INT), range(0, 3))));
    // Both index types have three values, but one is a scalar set and the other an integer range,
    // so equal size does not help.
    EXPECT_FALSE(checker->typesEquivalent(overNamed, type_t::createArray(prim(BOOL), range(0, 2))));
}

TEST_F(Relations, RecordsNeedTheSameFieldNamesAndTypes)
{
    type_t r = type_t::createRecord({prim(INT), prim(BOOL)}, {"a", "b"});
    // The label R is ignored and the field int matches 0 to 1, so fields follow the same
    // equivalence as standalone types.
    EXPECT_TRUE(checker->typesEquivalent(r, type_t::createLabel(type_t::createRecord({range(0, 1), prim(BOOL)},
                                                                                     {"a", "b"}), "R")));
    // The three refusals change one thing each: the second name, the number of fields, the second
    // field's type.
    EXPECT_FALSE(checker->typesEquivalent(r, type_t::createRecord({prim(INT), prim(BOOL)}, {"a", "c"})));
    EXPECT_FALSE(checker->typesEquivalent(r, type_t::createRecord({prim(INT)}, {"a"})));
    EXPECT_FALSE(checker->typesEquivalent(r, type_t::createRecord({prim(INT), prim(INT)}, {"a", "b"})));
}

TEST_F(Relations, ArraysWithoutARangeAreMatchedWithoutReadingPastTheirSize)
{
    // An array over a constant int: refused by the declaration check, but
    // it can still meet an initialiser.
    type_t odd = type_t::createArray(prim(INT), prefix(CONSTANT, prim(INT)));
    // The index type has no bounds to compare, so the match has to be decided without them. When
    // just one side has a range, as in the next check, the types differ.
    EXPECT_TRUE(checker->typesEquivalent(odd, odd));
    EXPECT_FALSE(checker->typesEquivalent(odd, type_t::createArray(prim(INT), range(0, 1))));
}

TEST_F(Relations, ChannelArgumentsByClass)
{
    type_t plain = prim(CHANNEL);
    type_t broadcast = prefix(BROADCAST, prim(CHANNEL));
    type_t urgent = prefix(URGENT, prim(CHANNEL));
    // Broadcast is the outer prefix and urgent the inner one, so the class of a channel has to be
    // found through more than the first prefix.
    type_t urgentBroadcast = prefix(BROADCAST, prefix(URGENT, prim(CHANNEL)));
    // What the rows say: a plain parameter refuses broadcast and urgent arguments, a broadcast one
    // also takes plain but refuses urgent, and an urgent one takes the three classes listed for
    // it. A ref prefix on a plain parameter does not change the answer.
    struct Case {
        type_t parameter;
        type_t argument;
        bool fits;
    } cases[] = {
        {plain, plain, true},         {plain, broadcast, false},    {plain, urgent, false},
        {broadcast, broadcast, true}, {broadcast, plain, true},     {broadcast, urgent, false},
        {urgent, plain, true},        {urgent, broadcast, true},    {urgent, urgentBroadcast, true},
        {prefix(REF, plain), plain, true}, {prefix(REF, plain), broadcast, false},
    };
    int k = 0;
    for (const Case& c : cases) {
        // The relation takes an expression, so each argument becomes a variable with its own name,
        // h0, h1 and so on. As k is stepped here, a failure in the first row prints 1.
        expression_t argument = variable("h" + std::to_string(k++), c.argument);
        EXPECT_EQ(c.fits, checker->argumentFitsParameter(c.parameter, argument)) << k;
    }
    EXPECT_TRUE(checker->typesEquivalent(broadcast, urgentBroadcast) == false);
    // Once both channels are urgent, the extra broadcast makes no difference, although between
    // non-matching urgency it does not rescue the pair above.
    EXPECT_TRUE(checker->typesEquivalent(urgent, urgentBroadcast));
}

TEST_F(Relations, ReferenceParametersTakeVariablesOfEquivalentType)
{
    expression_t small = variable("small", range(0, 3));
    expression_t constant = variable("K", prefix(CONSTANT, prim(INT)));
    // The ranges must match exactly by reference: through a parameter of 0 to 5 a callee could
    // store 5 in a variable that holds 0 to 3.
    EXPECT_FALSE(checker->argumentFitsParameter(prefix(REF, range(0, 5)), small));
    EXPECT_TRUE(checker->argumentFitsParameter(prefix(REF, range(0, 3)), small));
    // A literal and a constant are refused because a ref parameter without const needs something
    // modifiable. K has type int, which matches 0 to 5, so its const prefix is the reason and not
    // its range.
    EXPECT_FALSE(checker->argumentFitsParameter(prefix(REF, range(0, 5)), num(1)));
    EXPECT_FALSE(checker->argumentFitsParameter(prefix(REF, range(0, 5)), constant));
    // With const inside the ref nothing can be written back, so literals and constants are
    // accepted.
    EXPECT_TRUE(checker->argumentFitsParameter(prefix(REF, prefix(CONSTANT, range(0, 5))), num(1)));
    EXPECT_TRUE(checker->argumentFitsParameter(prefix(REF, prefix(CONSTANT, range(0, 5))), constant));
    EXPECT_TRUE(checker->argumentFitsParameter(range(0, 5), small));  // by value: compatibility only
    // The value 7 is outside 0 to 5 and still passes, since types are compared and not values.
    // This call adds no error, so the single message expected below belongs to the ref call.
    EXPECT_TRUE(checker->checkArgument(range(0, 5), num(7)));
    EXPECT_FALSE(checker->checkArgument(prefix(REF, range(0, 5)), num(7)));
    EXPECT_EQ(std::vector<std::string>{"$Incompatible_argument"}, messages());
}

TEST_F(Relations, ModifiableAndSingleLocations)
{
    expression_t i = variable("i", range(0, 5));
    expression_t j = variable("j", range(0, 5));
    expression_t k = variable("k", range(0, 9));
    expression_t b = variable("b", prim(BOOL));
    expression_t K = variable("K", prefix(CONSTANT, prim(INT)));
    expression_t a = variable("a", type_t::createArray(prim(INT), range(0, 3)));
    expression_t index = expression_t::createBinary(ARRAY, a, i, position_t(), prim(INT));
    expression_t fixed = expression_t::createBinary(ARRAY, a, num(1), position_t(), prim(INT));
    // Both conditionals are given the type of i. Any difference in the answers therefore has to
    // come from the branches: j has the range of i, 0 to 5, while k has 0 to 9.
    expression_t same = expression_t::createTernary(INLINE_IF, b, i, j, position_t(), i.getType());
    expression_t differ = expression_t::createTernary(INLINE_IF, b, i, k, position_t(), i.getType());
    expression_t assign = expression_t::createBinary(ASSIGN, i, num(1), position_t(), i.getType());

    EXPECT_TRUE(checker->denotesModifiableLocation(i));
    EXPECT_FALSE(checker->denotesModifiableLocation(K));
    EXPECT_FALSE(checker->denotesModifiableLocation(num(1)));
    // An element can be modified whatever its index; the unknown value of i matters just for the
    // single-location question below.
    EXPECT_TRUE(checker->denotesModifiableLocation(index));
    EXPECT_TRUE(checker->denotesModifiableLocation(same));
    EXPECT_FALSE(checker->denotesModifiableLocation(differ));
    // An assignment stands for its left operand, so i = 1 is as modifiable as i and, below, also
    // one fixed location.
    EXPECT_TRUE(checker->denotesModifiableLocation(assign));

    EXPECT_TRUE(checker->denotesSingleLocation(i));
    EXPECT_TRUE(checker->denotesSingleLocation(fixed));
    EXPECT_FALSE(checker->denotesSingleLocation(index));  // i is not known at compile time
    // Both branches are variables, but b picks one of them at run time.
    EXPECT_FALSE(checker->denotesSingleLocation(same));
    EXPECT_TRUE(checker->denotesSingleLocation(assign));

    // A field of a process is never modifiable.
    frame_t members = frame_t::createFrame();
    members.addSymbol("v", range(0, 5));
    expression_t p = variable("p", type_t::createProcess(members));
    // The process field and the record field below are built alike, with member 0 and type 0 to 5.
    // The type of the left operand is what decides.
    expression_t field = expression_t::createDot(p, 0, position_t(), range(0, 5));
    EXPECT_FALSE(checker->denotesModifiableLocation(field));
    expression_t r = variable("r", type_t::createRecord({range(0, 5)}, {"v"}));
    EXPECT_TRUE(checker->denotesModifiableLocation(expression_t::createDot(r, 0, position_t(), range(0, 5))));
}

// These predicates are free functions that need neither model nor checker, hence no fixture.
TEST(TypePredicates, AssignableAndReturnTypes)
{
    type_t record = type_t::createRecord({prim(INT), prim(BOOL)}, {"a", "b"});
    // Clocks, costs, arrays and types prefixed with const or ref can be assigned but not returned.
    // A record is judged by its fields, so one channel field spoils it, while a record with no
    // fields passes both. The empty type fails both.
    struct Case {
        type_t type;
        bool assignable;
        bool returnable;
    } cases[] = {
        {prim(INT), true, true},
        {prim(BOOL), true, true},
        {range(0, 3), true, true},
        {scalarSet("#s", 2), true, true},
        {prim(CLOCK), true, false},
        {prim(COST), true, false},
        {prefix(CONSTANT, prim(INT)), true, false},
        {prefix(REF, prim(INT)), true, false},
        {type_t::createArray(prim(INT), range(0, 1)), true, false},
        {record, true, true},
        {type_t::createRecord({prim(INT), prim(CHANNEL)}, {"a", "h"}), false, false},
        {type_t::createRecord({}, {}), true, true},
        {prim(CHANNEL), false, false},
        {prim(VOID), false, false},
        {prim(LOCATION), false, false},
        {prim(GUARD), false, false},
        {prim(INVARIANT), false, false},
        {type_t(), false, false},
    };
    int k = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(c.assignable, isAssignableType(c.type)) << k << " " << c.type.toString();
        EXPECT_EQ(c.returnable, isAllowedReturnType(c.type)) << k << " " << c.type.toString();
        // Stepped after both checks, so the printed index counts rows from 0.
        ++k;
    }
}

class DeclaredTypes : public Relations {};

TEST_F(DeclaredTypes, MisusesAreReportedOwnConditionFirst)
{
    // The expected order matters. In the two rows with two messages, the inner fault comes before
    // the const or meta one: urgent on void is reported first, then meta around it. The record
    // with a clock has no const prefix and still gets that message, so record fields are held to
    // the same rule.
    struct Case {
        const char* name;
        type_t type;
        std::vector<std::string> messages;
    } cases[] = {
        {"const int", prefix(CONSTANT, prim(INT)), {}},
        {"meta int", prefix(META, range(0, 3)), {}},
        {"const int array", prefix(CONSTANT, type_t::createArray(prim(INT), range(0, 5))), {}},
        {"const clock", prefix(CONSTANT, prim(CLOCK)), {"$This_type_cannot_be_declared_const_or_meta"}},
        {"record with clock",
         type_t::createRecord({prim(INT), prim(CLOCK)}, {"a", "t"}),
         {"$This_type_cannot_be_declared_const_or_meta"}},
        {"array of records",
         type_t::createArray(type_t::createRecord({prim(INT), prim(BOOL)}, {"a", "b"}), range(0, 1)),
         {}},
        {"committed int", prefix(COMMITTED, prim(INT)), {"$Prefix_committed_only_allowed_for_locations"}},
        {"committed location", prefix(COMMITTED, prim(LOCATION)), {}},
        {"urgent location", prefix(URGENT, prim(LOCATION)), {}},
        {"urgent broadcast chan", prefix(BROADCAST, prefix(URGENT, prim(CHANNEL))), {}},
        {"ref void", prefix(REF, prim(VOID)), {"$Reference_to_this_type_not_allowed"}},
        {"ref clock", prefix(REF, prim(CLOCK)), {}},
        {"ref scalar", prefix(REF, scalarSet("#s", 2)), {}},
        {"range over bool", type_t::createRange(prim(BOOL), num(0), num(1)),
         {"$Range_over_this_type_not_allowed"}},
        {"array over int", type_t::createArray(prim(INT), prim(INT)), {"$Invalid_array_size"}},
        {"array over const int of clocks under const",
         prefix(CONSTANT, type_t::createArray(prim(CLOCK), prefix(CONSTANT, prim(INT)))),
         {"$Invalid_array_size", "$This_type_cannot_be_declared_const_or_meta"}},
        {"urgent void under meta", prefix(META, prefix(URGENT, prim(VOID))),
         {"$Prefix_urgent_only_allowed_for_locations_and_channels", "$This_type_cannot_be_declared_const_or_meta"}},
        {"no type", type_t(), {}},
    };
    for (const Case& c : cases) {
        // Without this, each row would also see the errors of the rows before it.
        model.clearErrors();
        checker->checkType(c.type);
        EXPECT_EQ(c.messages, messages()) << c.name;
    }
    model.clearErrors();
    // The empty type passes in the table; with the second argument set to true it is refused as if
    // it stood under const or meta.
    checker->checkType(type_t(), true);
    EXPECT_EQ(std::vector<std::string>{"$This_type_cannot_be_declared_const_or_meta"}, messages());
}

TEST_F(DeclaredTypes, ErrorsCarryTheSpanOfTheOffendingNode)
{
    type_t clock = prim(CLOCK, position_t(7, 12));
    // The prefix spans 1 to 12 and the clock 7 to 12, so the start shows which node was blamed.
    checker->checkType(prefix(CONSTANT, clock, position_t(1, 12)));
    // Fatal on failure, because the next line indexes the first error.
    ASSERT_EQ(1u, model.getErrors().size());
    EXPECT_EQ(position_t(7, 12), model.getErrors()[0].position);
}

TEST_F(Relations, InitialisersOfBoundedTypesTakeOneElement)
{
    expression_t one = expression_t::createNary(LIST, {num(1)}, position_t(), type_t::createRecord({prim(INT)}, {""}));
    expression_t two = expression_t::createNary(LIST, {num(1), num(2)}, position_t(),
                                                type_t::createRecord({prim(INT), prim(INT)}, {"", ""}));
    // The one-element list comes back as a list, still holding the value 1, rather than being
    // unwrapped.
    expression_t kept = checker->checkInitialiser(range(0, 5), one);
    EXPECT_TRUE(messages().empty());
    ASSERT_EQ(1u, kept.getSize());
    EXPECT_EQ(1, kept[0].getValue());
    checker->checkInitialiser(range(0, 5), two);
    EXPECT_EQ(std::vector<std::string>{"$Too_many_elements_in_initialiser"}, messages());
    model.clearErrors();
    // A bool accepts no list, not even the one-element list that a bounded int has just taken.
    checker->checkInitialiser(prim(BOOL), one);
    EXPECT_EQ(std::vector<std::string>{"$Too_many_elements_in_initialiser"}, messages());
    model.clearErrors();
    // A record with an incompatible value that is no list: its operands are
    // never read as elements.
    type_t record = type_t::createRecord({prim(INT), prim(BOOL)}, {"a", "b"});
    // The result has one operand per field of the record even though the value supplied none.
    expression_t value = checker->checkInitialiser(record, variable("c", prim(CHANNEL)));
    EXPECT_EQ(std::vector<std::string>{"$Incomplete_initialiser"}, messages());
    EXPECT_EQ(2u, value.getSize());
}

TEST_F(Relations, CallsWithTooFewArgumentsReadNoMissingOperand)
{
    type_t function = type_t::createFunction(prim(INT), {prim(INT), prim(INT)}, {"a", "b"});
    symbol_t f = model.getGlobals().frame.addSymbol("f", function);
    expression_t callee = expression_t::createIdentifier(f);
    // Operand 0 is the callee and the arguments follow, so a complete call of f has three
    // operands. This one has two and is refused without a message; the final check covers all
    // three calls.
    expression_t shortCall = expression_t::createNary(CALL, {callee, num(1)}, position_t(), prim(INT));
    EXPECT_FALSE(checker->checkExpression(shortCall));
    expression_t empty = expression_t::createNary(CALL, {}, position_t(), prim(INT));
    // With no callee there is no parameter to match, and the call passes.
    EXPECT_TRUE(checker->checkExpression(empty));
    expression_t full = expression_t::createNary(CALL, {callee, num(1), num(2)}, position_t(), prim(INT));
    EXPECT_TRUE(checker->checkExpression(full));
    EXPECT_TRUE(messages().empty());
}

TEST_F(Relations, StrictLowerClockBounds)
{
    expression_t x = variable("x", prim(CLOCK));
    // Gives every comparison the type bool by hand, so no checker has to run first.
    auto typed = [](Kind kind, const expression_t& a, const expression_t& b) {
        return expression_t::createBinary(kind, a, b, position_t(), prim(BOOL));
    };
    // The bound is recognised on either side: 3 < x means the same as x > 3. The weak form x >= 3
    // and the upper bound x < 3 do not count.
    EXPECT_TRUE(containsStrictLowerClockBound(typed(LESS, num(3), x)));
    EXPECT_TRUE(containsStrictLowerClockBound(typed(GREATER, x, num(3))));
    EXPECT_FALSE(containsStrictLowerClockBound(typed(GREATER_EQUAL, x, num(3))));
    EXPECT_FALSE(containsStrictLowerClockBound(typed(LESS, x, num(3))));
    // The strict bound x > 3 sits inside an and within an or, beside the harmless x <= 1, so the
    // search must descend through both operators.
    EXPECT_TRUE(containsStrictLowerClockBound(
        typed(LOGICAL_OR, typed(LESS_EQUAL, x, num(1)), typed(LOGICAL_AND, num(1), typed(GREATER, x, num(3))))));
    EXPECT_FALSE(containsStrictLowerClockBound(expression_t()));
}

} // namespace
