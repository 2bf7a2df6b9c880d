/*
 * Exercises type_t, a handle to a node in a tree of types, by building small trees and asking
 * questions about them. Three helpers wrap the factories so that nested types read from the
 * outside in, and the tests then query, copy or print the result. Two ideas run through the tests:
 * queries may look through wrappers such as prefixes, labels and ranges, and == compares nodes,
 * not structure, so it tells a shared node from an equal-looking copy. No state is shared between
 * the tests beyond the library's own primitive nodes.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/expression.h"

using namespace NARV;

namespace {

// Gives no position, so two calls with the same kind return the same shared node and compare
// equal.
type_t prim(Kind k) { return type_t::createPrimitive(k); }
// Swaps the argument order of createPrefix, so prefix(CONSTANT, prim(INT)) reads in the order it
// prints: (const (int)).
type_t prefix(Kind k, const type_t& t) { return type_t::createPrefix(t, k); }
expression_t num(int32_t v) { return expression_t::createConstant(v); }
type_t boundedInt(int32_t lo, int32_t hi) { return type_t::createRange(prim(INT), num(lo), num(hi)); }

TEST(TypeTest, NullTypeIsUnknownOnly)
{
    // A default handle has no kind set by a factory, yet the queries below must still answer: it
    // counts as not constant, and therefore as non-constant.
    type_t t;
    EXPECT_EQ(UNKNOWN, t.getKind());
    EXPECT_TRUE(t.is(UNKNOWN));
    EXPECT_FALSE(t.is(INT));
    EXPECT_TRUE(t.unknown());
    EXPECT_FALSE(t.isPrefix());
    EXPECT_FALSE(t.isConstant());
    EXPECT_TRUE(t.isNonConstant());
    EXPECT_TRUE(t.strip() == type_t());
    EXPECT_EQ("unknown", t.toString());
    // A real node of kind UNKNOWN counts as unknown too, just like the empty handle.
    EXPECT_TRUE(prim(UNKNOWN).unknown());
    EXPECT_FALSE(prim(INT).unknown());
}

TEST(TypeTest, ConstBoundedIntegerLooksThroughItsWrappers)
{
    type_t base = prim(INT);
    type_t range = type_t::createRange(base, num(0), num(5));
    type_t t = prefix(CONSTANT, range);
    EXPECT_EQ(CONSTANT, t.getKind());
    // getKind gives only the outermost kind, while is matches any kind met on the way down:
    // CONSTANT, then RANGE, then INT.
    EXPECT_TRUE(t.is(INT));
    EXPECT_TRUE(t.is(RANGE));
    EXPECT_TRUE(t.is(CONSTANT));
    EXPECT_FALSE(t.is(BOOL));
    EXPECT_TRUE(t.isIntegral());
    EXPECT_TRUE(t.isInvariant());
    EXPECT_TRUE(t.isConstant());
    EXPECT_FALSE(t.isNonConstant());
    EXPECT_TRUE(t.isPrefix());
    // Both the prefix and the range are taken off, and what remains is the very node passed in as
    // base.
    EXPECT_TRUE(t.strip() == base);
    // Asked on the prefix, so the call has to reach the range below it; first is the lower bound
    // and second the upper one.
    auto bounds = t.getRange();
    EXPECT_EQ(0, bounds.first.getValue());
    EXPECT_EQ(5, bounds.second.getValue());
    // The bound holders are unknown nodes at the range's position.
    EXPECT_EQ(UNKNOWN, range.getChild(1).getKind());
    // Child 0 is the base type, children 1 and 2 hold the lower and upper bound.
    EXPECT_EQ(3u, range.getChildCount());
}

TEST(TypeTest, TypeNamesAreBaseKinds)
{
    // A type definition is opaque to is and strip: both stop at the TYPEDEF node and never reach
    // the INT inside. Constancy behaves differently and does look inside, as a later test shows.
    type_t def = type_t::createTypeDef("myint", prim(INT));
    EXPECT_FALSE(def.is(INT));
    EXPECT_TRUE(def.is(TYPEDEF));
    EXPECT_TRUE(def.strip() == def);
    EXPECT_EQ("myint", def.getChildLabel(0));
}

TEST(TypeTest, ClassTests)
{
    struct Case {
        Kind kind;
        bool integral, invariant, guard, constraint, formula;
    };
    // The columns form a ladder from strict to loose: a kind accepted at one step is accepted at
    // the steps to its right. INVARIANT enters at the second column and GUARD at the third.
    // INVARIANT_WITH_RATE stands off the ladder, so code that accepts it must test for it by kind.
    std::vector<Case> cases = {
        {INT, true, true, true, true, true},
        {BOOL, true, true, true, true, true},
        {INVARIANT, false, true, true, true, true},
        {GUARD, false, false, true, true, true},
        {CONSTRAINT, false, false, false, true, true},
        {FORMULA, false, false, false, false, true},
        {CLOCK, false, false, false, false, false},
        {DIFF, false, false, false, false, false},
        {INVARIANT_WITH_RATE, false, false, false, false, false},
    };
    for (const Case& k : cases) {
        // The label and the urgent prefix make sure the class tests judge the kind underneath and
        // not the outer node.
        type_t t = prefix(URGENT, type_t::createLabel(prim(k.kind), "n"));
        EXPECT_EQ(k.integral, t.isIntegral()) << k.kind;
        EXPECT_EQ(k.invariant, t.isInvariant()) << k.kind;
        EXPECT_EQ(k.guard, t.isGuard()) << k.kind;
        EXPECT_EQ(k.constraint, t.isConstraint()) << k.kind;
        EXPECT_EQ(k.formula, t.isFormula()) << k.kind;
    }
}

TEST(TypeTest, ConstancyOfArraysAndRecords)
{
    type_t cint = prefix(CONSTANT, prim(INT));
    type_t size = boundedInt(0, 3);
    // The element decides whether an array is constant; the size type, itself not constant, has no
    // say.
    EXPECT_TRUE(type_t::createArray(cint, size).isConstant());
    EXPECT_FALSE(type_t::createArray(prim(INT), size).isConstant());
    EXPECT_TRUE(type_t::createArray(prim(INT), size).isNonConstant());

    // isConstant needs every field constant and isNonConstant needs none to be, so a mixed record
    // fails both. Neither may be used as the negation of the other.
    type_t mixed = type_t::createRecord({cint, prim(INT)}, {"a", "b"});
    EXPECT_FALSE(mixed.isConstant());
    EXPECT_FALSE(mixed.isNonConstant());
    // With no fields both conditions hold trivially, so both answers are true.
    type_t empty = type_t::createRecord({}, {});
    EXPECT_TRUE(empty.isConstant());
    EXPECT_TRUE(empty.isNonConstant());
    EXPECT_TRUE(type_t::createRecord({cint, cint}, {"a", "b"}).isConstant());

    frame_t frame = frame_t::createFrame();
    // A process answers false to both questions, even over an empty frame, unlike the empty record
    // above.
    EXPECT_FALSE(type_t::createProcess(frame).isConstant());
    EXPECT_FALSE(type_t::createProcess(frame).isNonConstant());
    // A constant return type does not make the function constant.
    EXPECT_FALSE(type_t::createFunction(cint, {}, {}).isConstant());
    EXPECT_TRUE(type_t::createTypeDef("c", cint).isConstant());
    EXPECT_TRUE(prefix(REF, cint).isConstant());
}

TEST(TypeTest, GetSubKeepsPrefixesAndDropsLabels)
{
    type_t element = prim(INT);
    type_t array = type_t::createArray(element, boundedInt(0, 2));
    type_t constArray = prefix(CONSTANT, array);
    // The element type is int, but taking it from a constant array must not lose the constness, so
    // the result is a new CONSTANT node over the array's own element node.
    type_t sub = constArray.getSub();
    EXPECT_EQ(CONSTANT, sub.getKind());
    EXPECT_TRUE(sub.getChild(0) == element);
    // The node was made by the query and comes from no source text, hence the position with its
    // end before its start.
    EXPECT_EQ(position_t(0, -1), sub.getPosition());
    EXPECT_FALSE(sub == constArray.getSub());  // a new node each time

    // A label or a REF is not carried over to the element. Nothing needs wrapping then, and the
    // element node itself comes back.
    type_t labelled = type_t::createLabel(array, "A");
    EXPECT_TRUE(labelled.getSub() == element);
    EXPECT_TRUE(prefix(REF, array).getSub() == element);

    type_t record = type_t::createRecord({prim(INT), prim(BOOL)}, {"a", "b"});
    // For a record the argument picks the field: index 1 is b, so the result is META over BOOL.
    type_t field = prefix(META, record).getSub(1);
    EXPECT_EQ(META, field.getKind());
    EXPECT_EQ(BOOL, field.getChild(0).getKind());
}

TEST(TypeTest, RecordQueriesLookThroughPrefixesAndLabels)
{
    type_t record = type_t::createRecord({prim(INT), prim(BOOL)}, {"a", "b"});
    type_t t = prefix(CONSTANT, type_t::createLabel(record, "R"));
    EXPECT_EQ(1, t.findIndexOf("b"));
    EXPECT_EQ(0, t.findIndexOf("a"));
    EXPECT_EQ(-1, t.findIndexOf("c"));
    // Labels must match exactly; a trailing blank is enough to miss.
    EXPECT_EQ(-1, t.findIndexOf("b "));
    EXPECT_EQ(2u, t.size());
    EXPECT_EQ("b", t.getLabel(1));

    type_t array = prefix(URGENT, type_t::createArray(prim(CHANNEL), boundedInt(0, 4)));
    // The size of an array is a type, here the range from 0 to 4, not a number.
    EXPECT_EQ(RANGE, array.getArraySize().getKind());
    EXPECT_EQ(4, array.getArraySize().getRange().second.getValue());

    type_t nested = type_t::createArray(type_t::createArray(prefix(CONSTANT, prim(INT)), boundedInt(0, 1)),
                                        boundedInt(0, 2));
    // Both array levels come off, and so does the constant prefix on the innermost element.
    EXPECT_EQ(INT, nested.stripArray().getKind());
    // A range answers its own children for size.
    EXPECT_EQ(3u, boundedInt(0, 1).size());
}

TEST(TypeTest, SubstCopiesEveryNodeAndReplacesInBounds)
{
    frame_t frame = frame_t::createFrame();
    symbol_t n = frame.addSymbol("N", prefix(CONSTANT, prim(INT)));
    // The upper bound is the symbol N itself, giving the substitution below something to replace.
    type_t range = type_t::createRange(prim(INT), num(0), expression_t::createIdentifier(n));
    type_t array = type_t::createArray(prim(BOOL), range);
    type_t copy = array.subst(n, num(7));
    EXPECT_FALSE(copy == array);
    // Even the element type, which does not mention N, is a new node in the copy.
    EXPECT_FALSE(copy.getChild(0) == array.getChild(0));
    EXPECT_EQ(7, copy.getArraySize().getRange().second.getValue());
    // The original tree must stay untouched, since other handles may share it.
    EXPECT_EQ(IDENTIFIER, array.getArraySize().getRange().second.getKind());
    // Bound expressions without the symbol are not copied: the lower bound is the same expression
    // in both trees.
    EXPECT_TRUE(copy.getArraySize().getRange().first == range.getRange().first);
}

TEST(TypeTest, RenameChangesLabelNodesOnly)
{
    // The name "a" now stands in three places: the outer label, the field and the label inside the
    // field's type. Only the two labels may change.
    type_t record = type_t::createRecord({type_t::createLabel(prim(INT), "a")}, {"a"});
    type_t t = type_t::createLabel(record, "a");
    type_t renamed = t.rename("a", "b");
    EXPECT_EQ("b", renamed.getChildLabel(0));
    EXPECT_EQ("a", renamed.getChild(0).getChildLabel(0));               // field name stays
    EXPECT_EQ("b", renamed.getChild(0).getChild(0).getChildLabel(0));   // nested label changes
    EXPECT_EQ("a", t.getChildLabel(0));

    type_t range = boundedInt(1, 2);
    // Renaming rebuilds type nodes but keeps the bound expressions as they are.
    EXPECT_TRUE(range.rename("x", "y").getRange().first == range.getRange().first);
}

TEST(TypeTest, ConstructorsShapes)
{
    frame_t frame = frame_t::createFrame();
    frame.addSymbol("p", prim(INT));
    frame.addSymbol("q", prim(CLOCK));
    // Each symbol of the frame becomes a child, in order, with the symbol's name as its label.
    type_t process = type_t::createProcess(frame);
    EXPECT_EQ(PROCESS, process.getKind());
    ASSERT_EQ(2u, process.getChildCount());
    EXPECT_EQ("q", process.getChildLabel(1));
    EXPECT_EQ(CLOCK, process.getChild(1).getKind());

    type_t instance = type_t::createInstance(frame, position_t(3, 9));
    EXPECT_EQ(INSTANCE, instance.getKind());
    EXPECT_EQ(position_t(3, 9), instance.getPosition());
    type_t set = type_t::createProcessSet(instance);
    EXPECT_EQ(PROCESS_SET, set.getKind());
    EXPECT_EQ("p", set.getChildLabel(0));
    // The set takes over the children of the instance, sharing their nodes.
    EXPECT_TRUE(set.getChild(0) == instance.getChild(0));

    // Child 0 is the return type, so parameter number i, counted from 0, is child i + 1.
    type_t fn = type_t::createFunction(prim(VOID), {prim(INT), prefix(REF, prim(INT))}, {"a", "b"});
    ASSERT_EQ(3u, fn.getChildCount());
    EXPECT_EQ(VOID, fn.getChild(0).getKind());
    EXPECT_EQ("", fn.getChildLabel(0));
    EXPECT_EQ("b", fn.getChildLabel(2));
}

TEST(TypeTest, TextForms)
{
    // Kinds that have no word in the printer appear as "type" with their number, as the 653 row
    // shows with a cast. Those rows therefore depend on the numbering of Kind. Bounds are printed
    // as quoted expression text, and an empty handle prints without parentheses.
    std::vector<std::pair<std::string, type_t>> cases = {
        {"(int)", prim(INT)},
        {"(struct a:(int) b:(bool))", type_t::createRecord({prim(INT), prim(BOOL)}, {"a", "b"})},
        {"(type(662) (int))", prefix(META, prim(INT))},
        {"(const (int))", prefix(CONSTANT, prim(INT))},
        {"(range (int) \"0\" \"5\")", boundedInt(0, 5)},
        {"(array (clock) (range (int) \"0\" \"N - 1\"))",
         type_t::createArray(prim(CLOCK),
                             type_t::createRange(prim(INT), num(0),
                                                 expression_t::createBinary(
                                                     SUB,
                                                     expression_t::createIdentifier(
                                                         frame_t::createFrame().addSymbol("N", prim(INT))),
                                                     num(1))))},
        {"(label n:(urgent (channel)))", type_t::createLabel(prefix(URGENT, prim(CHANNEL)), "n")},
        {"(def T:(bool))", type_t::createTypeDef("T", prim(BOOL))},
        {"(function (void) x:(ref (int)))", type_t::createFunction(prim(VOID), {prefix(REF, prim(INT))}, {"x"})},
        {"(type(610))", prim(INVARIANT_WITH_RATE)},
        {"(type(653) (int))", prefix(static_cast<Kind>(653), prim(INT))},
        {"(rate)", prim(RATE)},
        {"(array unknown unknown)", type_t::createArray(type_t(), type_t())},
        {"(broadcast (committed (cost)))", prefix(BROADCAST, prefix(COMMITTED, prim(COST)))},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(k.first, k.second.toString());
    }
    std::ostringstream out;
    out << prim(SCALAR) << ' ' << prim(BRANCHPOINT);
    EXPECT_EQ("(scalar) (branchpoint)", out.str());
}

TEST(TypeTest, HandlesShareAndOrder)
{
    type_t a = prim(INT);
    type_t b = a;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    // Handles compare by node: a primitive with a position is a node of
    // its own, the position-less primitives of a kind are one shared node.
    type_t c = type_t::createPrimitive(INT, position_t(3, 5));
    EXPECT_FALSE(a == c);
    // Exactly one of the two must hold, but which one is left open.
    EXPECT_NE(a < c, c < a);
    EXPECT_TRUE(type_t() < a);
    EXPECT_TRUE(prim(INT) == a);
    EXPECT_FALSE(prim(BOOL) == a);
    EXPECT_FALSE(type_t::createPrimitive(INT, position_t(3, 5)) == c);
    // Assigning a node's own child to the only handle on it.
    type_t wrapper = prefix(CONSTANT, prim(BOOL));
    // The assignment drops the last handle on the CONSTANT node while the new value still comes
    // from inside it. The child has to be held before the old node is released.
    wrapper = wrapper.getChild(0);
    EXPECT_EQ(BOOL, wrapper.getKind());
}

} // namespace
