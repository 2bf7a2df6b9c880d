/*
 * Drives the builder by hand, one callback at a time in the order a parser would make them, and
 * checks what is left on its type and expression stacks. Operands are pushed first and the
 * operation then replaces them with its result, so stack sizes show whether a call took and left
 * the right number of entries. Model errors are collected in the model's list while building goes
 * on; undeclared names throw after leaving a placeholder, and broken call sequences throw
 * std::logic_error. Each test starts with a fresh model and builder, but within a test the stacks
 * and the error list accumulate.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder_fixture.h"
#include "model/exceptions.h"

using namespace NARV;
using buildertest::BuilderTest;

namespace {

using ExpressionBuilderTest = BuilderTest;

TEST_F(ExpressionBuilderTest, SimpleTypesCarryTheirPrefixes)
{
    struct Case {
        const char* what;
        // Lambdas without captures convert to plain function pointers, so each row can carry its
        // own call sequence.
        void (*make)(ExpressionBuilder&);
        const char* type;
    };
    const Case cases[] = {
        {"int", [](ExpressionBuilder& b) { b.typeInt(PREFIX_NONE); },
         "(range (int) \"-32767\" \"32767\")"},
        {"const int has no range", [](ExpressionBuilder& b) { b.typeInt(PREFIX_CONST); }, "(const (int))"},
        {"meta int", [](ExpressionBuilder& b) { b.typeInt(PREFIX_META); },
         "(type(662) (range (int) \"-32767\" \"32767\"))"},
        {"const int[0,5]",
         [](ExpressionBuilder& b) {
             // The lower bound is pushed before the upper one, and typeBoundedInt takes both off
             // the expression stack.
             b.exprNar(0);
             b.exprNar(5);
             b.typeBoundedInt(PREFIX_CONST);
         },
         "(const (range (int) \"0\" \"5\"))"},
        {"urgent broadcast chan", [](ExpressionBuilder& b) { b.typeChannel(PREFIX_URGENT_BROADCAST); },
         "(broadcast (urgent (channel)))"},
        {"prefix 9 adds nothing", [](ExpressionBuilder& b) { b.typeChannel(9); }, "(channel)"},
        {"bool", [](ExpressionBuilder& b) { b.typeBool(PREFIX_CONST); }, "(const (bool))"},
        {"clock", [](ExpressionBuilder& b) { b.typeClock(); }, "(clock)"},
    };
    for (const Case& c : cases) {
        c.make(builder);
        ASSERT_EQ(builder.typeStack.size(), 1u) << c.what;
        EXPECT_EQ(builder.typeStack.back().toString(), c.type) << c.what;
        EXPECT_EQ(builder.typeStack.back().getPosition(), position_t(10, 20)) << c.what;
        // Each case must leave the type stack empty, or the size check of the next one fails.
        builder.typePop();
    }
    // Only the bounded int pushed expressions, so anything left here would be a bound that was not
    // consumed.
    EXPECT_TRUE(builder.exprStack.empty());
}

TEST_F(ExpressionBuilderTest, ScalarSetsAreNumberedAndLabelledByTemplate)
{
    // Two sets of the same size are still different types, so each gets its own number. The upper
    // bound stays an unevaluated expression: size 4 prints as "4 - 1", not 3.
    builder.exprNar(4);
    builder.typeScalar(PREFIX_NONE);
    builder.exprNar(4);
    builder.typeScalar(PREFIX_CONST);
    EXPECT_EQ(builder.typeStack[0].toString(), "(label #scalarset0:(range (scalar) \"0\" \"4 - 1\"))");
    EXPECT_EQ(builder.typeStack[1].toString(),
              "(label #scalarset1:(const (range (scalar) \"0\" \"4 - 1\")))");
    EXPECT_TRUE(builder.exprStack.empty());

    // Inside template Proc a set sized by N, whose initialiser reads M.
    declareConstant("M", 3);
    // N is built by hand because its initialiser is the name M and not a number, which gives the
    // chain N to M that the dependencies must follow.
    builder.typeInt(PREFIX_CONST);
    builder.exprId("M");
    builder.declVar("N", true);
    builder.procBegin("Proc");
    builder.exprId("N");
    builder.typeScalar(PREFIX_NONE);
    // Index 2, because the two global sets were never popped. The numbering runs on inside the
    // template, and the template's name is wrapped around as a second label.
    EXPECT_EQ(builder.typeStack[2].toString(),
              "(label Proc:::(label #scalarset2:(range (scalar) \"0\" \"N - 1\")))");
    std::set<symbol_t>& dependencies = builder.currentTemplate->sizeDependencies;
    // The size names only N, but N's initialiser reads M, so both count as dependencies.
    EXPECT_EQ(dependencies.size(), 2u);
    EXPECT_EQ(dependencies.count(lookup("N")), 1u);
    EXPECT_EQ(dependencies.count(lookup("M")), 1u);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ExpressionBuilderTest, UndeclaredNamesLeaveAPlaceholderAndThrow)
{
    try {
        builder.exprId("x");
        FAIL() << "no exception";
    } catch (const TypeException& e) {
        EXPECT_STREQ(e.what(), "$Unknown_identifier: x");
    }
    // The placeholder is pushed before the throw, so a caller that catches the exception and goes
    // on still finds one operand, here the constant 0 of type bool.
    ASSERT_EQ(builder.exprStack.size(), 1u);
    EXPECT_EQ(top().getKind(), CONSTANT);
    EXPECT_EQ(top().getValue(), 0);
    EXPECT_EQ(top().getType().getKind(), BOOL);

    // The name v exists but is a variable, so as a type name it fails just like an undeclared one.
    declareInt("v");
    try {
        builder.typeName(PREFIX_NONE, "v");
        FAIL() << "no exception";
    } catch (const TypeException& e) {
        EXPECT_STREQ(e.what(), "$Identifier_is_undeclared_or_not_a_type_name");
    }
    ASSERT_EQ(builder.typeStack.size(), 1u);
    EXPECT_EQ(builder.typeStack.back().getKind(), VOID);
    // The placeholder type does not carry the 10 to 20 mark set by the fixture.
    EXPECT_EQ(builder.typeStack.back().getPosition(), position_t(0, -1));
}

TEST_F(ExpressionBuilderTest, TypeNamesResolveThroughTypedefs)
{
    builder.typeBool(PREFIX_NONE);
    builder.declTypeDef("B");
    declareInt("v");
    EXPECT_TRUE(builder.isType("B"));
    EXPECT_FALSE(builder.isType("v"));
    // An unknown name is answered with false and no exception, unlike in typeName.
    EXPECT_FALSE(builder.isType("nothing"));

    builder.typeName(PREFIX_CONST, "B");
    // The prefix goes outside the label, so the name B stays visible in the type.
    EXPECT_EQ(builder.typeStack.back().toString(), "(const (label B:(bool)))");
}

TEST_F(ExpressionBuilderTest, CallsOfFunctionsAndOthers)
{
    // int f(int a) { return a; }
    builder.typeInt(PREFIX_NONE);
    // The parameter takes the first int. The second int, pushed after it, is the return type that
    // declFuncBegin takes.
    builder.declParameter("a", false);
    builder.typeInt(PREFIX_NONE);
    builder.declFuncBegin("f");
    builder.exprId("a");
    builder.returnStatement(true);
    builder.declFuncEnd();
    declareInt("i");
    ASSERT_TRUE(errors().empty());

    builder.exprId("f");
    builder.exprCallBegin();
    builder.exprNar(1);
    builder.exprNar(2);
    // One parameter but two arguments: the error is recorded and the call is still built with all
    // its operands, the function plus two arguments, hence size 3.
    builder.exprCallEnd(2);
    EXPECT_EQ(errors(), std::vector<std::string>{"$Wrong_number_of_arguments"});
    ASSERT_EQ(builder.exprStack.size(), 1u);
    EXPECT_EQ(top().getKind(), CALL);
    EXPECT_EQ(top().getSize(), 3u);
    EXPECT_EQ(top().toString(), "f(1, 2)");
    EXPECT_TRUE(top().getType().is(INT));

    builder.exprId("i");
    builder.exprCallBegin();
    builder.exprCallEnd(0);
    EXPECT_EQ(errors().back(), "$Function_expected");
    // The call of f is still below. The bad call has replaced i with a constant 0, so the stack
    // grows by exactly one entry.
    ASSERT_EQ(builder.exprStack.size(), 2u);
    EXPECT_EQ(top().getKind(), CONSTANT);
    EXPECT_EQ(top().getValue(), 0);
}

TEST_F(ExpressionBuilderTest, RecordMembersAndMessagesWithPercentSigns)
{
    // struct { int a; bool b; } s;
    builder.typeInt(PREFIX_NONE);
    builder.structField("a");
    builder.typeBool(PREFIX_NONE);
    builder.structField("b");
    builder.typeStruct(PREFIX_CONST, 2);
    builder.exprNar(1);
    // The second value initialises the bool member; an integer is accepted there without an error.
    builder.exprNar(1);
    builder.declExprList(2);
    builder.declVar("s", true);
    declareInt("i");
    ASSERT_TRUE(errors().empty());

    builder.exprId("s");
    builder.exprDot("b");
    EXPECT_EQ(top().getKind(), DOT);
    // The node stores the member's index, not its name: a is 0 and b is 1.
    EXPECT_EQ(top().getValue(), 1);
    // The member was declared as a plain bool; const comes from the struct that holds it.
    EXPECT_EQ(top().getType().toString(), "(const (bool))");

    builder.exprId("s");
    builder.exprDot("y");
    EXPECT_EQ(errors().back(), "s $has_no_member_named y");
    // On an unknown member the operand stays as it was, so the identifier s is still on top and no
    // DOT node is made.
    EXPECT_EQ(top().getKind(), IDENTIFIER);

    // The printed form is data, never a format: i % 2 reaches the model whole.
    builder.exprId("i");
    builder.exprNar(2);
    builder.exprBinary(MOD);
    builder.exprDot("f");
    // The failed access leaves the MOD node on top, so its printed form can be compared with the
    // one in the message.
    EXPECT_EQ(errors().back(), top().toString(true) + " $is_not_a_structure");
    EXPECT_NE(errors().back().find('%'), std::string::npos);
    EXPECT_EQ(top().getKind(), MOD);
}

TEST_F(ExpressionBuilderTest, QuantifiersBindAConstantInTheirOwnScope)
{
    size_t scopes = builder.scopeStack.size();
    // forall (i : int[0,3]) exists (j : const int[0,3]) i == j
    builder.exprNar(0);
    builder.exprNar(3);
    builder.typeBoundedInt(PREFIX_NONE);
    builder.exprForAllBegin("i");
    builder.exprNar(0);
    builder.exprNar(3);
    builder.typeBoundedInt(PREFIX_CONST);
    builder.exprExistsBegin("j");
    EXPECT_EQ(builder.scopeStack.size(), scopes + 2);
    // Both symbols are fetched while their scopes are open; after the End calls the names no
    // longer resolve.
    symbol_t i = lookup("i");
    symbol_t j = lookup("j");
    // The bound variable is made constant even though i was declared without the prefix. The type
    // of j, const already, is not wrapped a second time.
    EXPECT_EQ(i.getType().toString(), "(const (range (int) \"0\" \"3\"))");
    EXPECT_EQ(j.getType().toString(), "(const (range (int) \"0\" \"3\"))");
    builder.exprId("i");
    builder.exprId("j");
    builder.exprBinary(EQUAL);
    // Scopes nest, so the inner quantifier is closed first. Its node then becomes the body of the
    // outer one.
    builder.exprExistsEnd("j");
    builder.exprForAllEnd("i");
    EXPECT_EQ(builder.scopeStack.size(), scopes);
    ASSERT_EQ(builder.exprStack.size(), 1u);
    EXPECT_EQ(top().getKind(), FORALL);
    // Operand 0 is the bound variable and operand 1 the body.
    EXPECT_EQ(top()[0].getSymbol(), i);
    EXPECT_EQ(top()[1].getKind(), EXISTS);
    EXPECT_EQ(top()[1][0].getSymbol(), j);
    EXPECT_TRUE(lookup("i").empty());
    EXPECT_TRUE(errors().empty());

    // A sum over bool is reported and still built.
    builder.typeBool(PREFIX_NONE);
    builder.exprSumBegin("b");
    // The name b resolves only because the scope was opened despite the bad type.
    builder.exprId("b");
    builder.exprSumEnd("b");
    EXPECT_EQ(errors(), std::vector<std::string>{"$Quantifier_must_range_over_integer_or_scalar_set"});
    EXPECT_EQ(top().getKind(), SUM);
    EXPECT_EQ(builder.scopeStack.size(), scopes);

    // A constant int has no range to run through; still built.
    builder.typeInt(PREFIX_CONST);
    builder.exprForAllBegin("k");
    builder.exprTrue();
    builder.exprForAllEnd("k");
    // The error list is never cleared, so the earlier sum error comes first.
    EXPECT_EQ(errors(), (std::vector<std::string>{"$Quantifier_must_range_over_integer_or_scalar_set",
                                                  "$Range_expected"}));
    EXPECT_EQ(top().getKind(), FORALL);
    EXPECT_EQ(builder.scopeStack.size(), scopes);
}

TEST_F(ExpressionBuilderTest, OperatorNodesAndTheirTypes)
{
    declareInt("x");
    builder.exprId("x");
    builder.exprUnary(ADD);
    EXPECT_EQ(top().getKind(), IDENTIFIER);  // unary plus makes no node
    builder.exprUnary(SUB);
    EXPECT_EQ(top().getKind(), NEGATE);
    // NEGATE gets no type at this point, and neither does the post-increment below, while
    // pre-decrement and assignment are typed as int at once.
    EXPECT_TRUE(top().getType().unknown());

    builder.exprId("x");
    builder.exprPostIncrement();
    EXPECT_TRUE(top().getType().unknown());
    builder.exprId("x");
    builder.exprPreDecrement();
    EXPECT_TRUE(top().getType().is(INT));

    builder.exprId("x");
    builder.exprNar(1);
    builder.exprAssignment(ADD_ASSIGN);
    EXPECT_EQ(top().getKind(), ADD_ASSIGN);
    EXPECT_TRUE(top().getType().is(INT));

    builder.exprTrue();
    builder.exprId("x");
    builder.exprNar(1);
    builder.exprInlineIf();
    // The constant true prints as 1.
    EXPECT_EQ(top().toString(), "1 ? x : 1");
    EXPECT_TRUE(top().getType().is(RANGE));

    builder.exprNar(2);
    builder.exprNar(3);
    // Only 2 and 3 are taken from the stack. With true the builder puts a constant 1 in front, so
    // the operands are 1, 2 and 3.
    builder.exprTernary(CONTROL_T_TWO, true);
    EXPECT_EQ(top().getKind(), CONTROL_T_TWO);
    EXPECT_EQ(top()[0].getValue(), 1);
    EXPECT_EQ(top()[2].getValue(), 3);

    builder.exprDeadlock();
    EXPECT_EQ(top().getKind(), DEADLOCK);
    EXPECT_EQ(top().getPosition(), position_t(10, 20));
    // One entry per finished expression: negation, post-increment, pre-decrement, assignment,
    // inline if, ternary and deadlock. Had the ternary taken a third operand from the stack, there
    // would be 6.
    EXPECT_EQ(builder.exprStack.size(), 7u);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ExpressionBuilderTest, ArrayIndexingTypesTheElement)
{
    // const int a[3] = {1, 2, 3};
    builder.typeInt(PREFIX_CONST);
    builder.exprNar(3);
    builder.typeArrayOfSize(0);
    builder.exprNar(1);
    builder.exprNar(2);
    builder.exprNar(3);
    builder.declExprList(3);
    builder.declVar("a", true);
    ASSERT_TRUE(errors().empty());
    builder.exprId("a");
    builder.exprNar(0);
    builder.exprArray();
    EXPECT_EQ(top().getKind(), ARRAY);
    // Indexing removes the array level and keeps the const of the element type.
    EXPECT_EQ(top().getType().toString(), "(const (int))");
    builder.exprNar(0);
    // The base is a[0], still on the stack from above. The node is built with an unknown type and
    // nothing is thrown.
    builder.exprArray();  // indexing an int
    EXPECT_TRUE(top().getType().unknown());
}

TEST_F(ExpressionBuilderTest, MalformedCallSequencesAreInternalErrors)
{
    // These three calls need entries that the empty stacks of a fresh builder do not have.
    EXPECT_THROW(builder.exprBinary(ADD), std::logic_error);
    EXPECT_THROW(builder.typePop(), std::logic_error);
    EXPECT_THROW(builder.exprCallEnd(2), std::logic_error);
    // The global frame is never popped.
    builder.popFrame();
    // Only the global frame is open here, so both pops must leave it in place.
    builder.popFrame();
    ASSERT_EQ(builder.scopeStack.size(), 1u);
    // The remaining frame must be the model's own global frame, not a new one that merely looks
    // the same.
    EXPECT_TRUE(builder.scopeStack[0] == model.getGlobals().frame);
}

} // namespace
