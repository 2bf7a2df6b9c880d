/*
 * Checks what the builder makes of declarations and function bodies: the messages it reports, the
 * types and statement trees it stores in the model, and the state of its own stacks afterwards.
 * Table tests pass a text to errorsOfText and compare the messages; fixture tests parse into a
 * shared builder and model, then cast the results to their concrete types. Texts that break off,
 * and direct calls to builder methods, reach states that a complete text does not leave behind.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder_fixture.h"

using namespace NARV;
using buildertest::BuilderTest;
using buildertest::errorsOfText;

namespace {

using Messages = std::vector<std::string>;
using StatementBuilderTest = BuilderTest;

TEST(StatementBuilderTexts, DeclarationChecks)
{
    struct Case {
        const char* text;
        Messages errors;
    };
    // Messages are compared in full and in order, so a row with two also fixes which check speaks
    // first: a const field is refused as a field before its missing initialiser is reported. The
    // last row shows that a repeated typedef name is accepted, unlike a repeated variable name.
    const Case cases[] = {
        {"int a[3] = {1, 2, 3}; struct { int a[2]; bool b; } r = {{1, 2}, true}; typedef int[0,3] T;", {}},
        {"int a[bool];", {"$Array_must_be_defined_over_an_integer_range_or_a_scalar_set"}},
        {"const int N;", {"$Constants_must_have_an_initialiser"}},
        {"struct { const int x; } s;",
         {"$Constant_fields_not_allowed_in_struct", "$Constants_must_have_an_initialiser"}},
        {"struct { clock x; } s;", {"$Invalid_type_in_structure"}},
        {"clock c = 1;", {"$Cannot_have_initialiser"}},
        {"typedef scalar[3] S; int a[S] = {1, 2, 3};", {"$Cannot_have_initialiser"}},
        {"void f() { clock c = 1; }", {"$Cannot_have_initialiser", "$Type_is_not_allowed_in_functions"}},
        {"void f() { chan c; }", {"$Type_is_not_allowed_in_functions"}},
        {"int x; int x = 2;", {"$Duplicate_definition_of x"}},
        {"typedef int T; typedef bool T; T x;", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorsOfText(c.text), c.errors) << c.text;
    }
}

TEST(StatementBuilderTexts, FunctionChecks)
{
    struct Case {
        const char* text;
        Messages errors;
    };
    // With an else, both branches must return, so an empty true branch fails even if the else
    // returns. A do-while body runs at least once, so a return inside it is enough. A function's
    // name is already known in its own body, which is why a self-call is reported as recursion and
    // not as an unknown identifier, even when the name duplicates a variable. Repeated parameter
    // names pass without a message.
    const Case cases[] = {
        {"void f() { }", {}},
        {"int f() { }", {"$Return_statement_expected"}},
        {"int f() { if (true) return 1; }", {}},  // an if without else counts as returning
        {"int f() { if (true) { } else return 1; }", {"$Return_statement_expected"}},
        {"int f() { if (true) return 1; else return 2; }", {}},
        {"int f() { do { return 1; } while (false); }", {}},
        {"int f() { return; }", {"$return_with_no_value_in_function_returning_non-void"}},
        {"void f() { return 1; }", {"$return_with_a_value_in_function_returning_void"}},
        {"int f(int a) { return a > 0 ? f(a - 1) : 0; }", {"$Recursion_is_not_allowed"}},
        {"int g() { return 0; } int f() { return g(); }", {}},
        {"int f() { return 1; } int f() { return 2; }", {"$Duplicate_definition_of f"}},
        {"int x; int x() { return x(); }", {"$Duplicate_definition_of x", "$Recursion_is_not_allowed"}},
        {"void f() { { int x; } x = 1; }", {"$Unknown_identifier: x"}},
        {"void f(int a, int a) { }", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorsOfText(c.text), c.errors) << c.text;
    }
}

TEST_F(StatementBuilderTest, ErrorsCarryTheSpanOfTheirConstruct)
{
    // The text is well formed as far as the grammar goes, so parse returns 0 although two errors
    // are recorded.
    ASSERT_EQ(parse("int x;\nint  x = 1;\nint f() {\n}"), 0);
    ASSERT_EQ(model.getErrors().size(), 2u);
    std::ostringstream first;
    first << model.getErrors()[0];
    // Lines count from 1 and columns from 0, with the end column exclusive. In "int  x = 1;" the
    // two spaces put x at column 5, and the final 1 sits at column 9, so the span ends at 10.
    EXPECT_EQ(first.str(), "$Duplicate_definition_of x at line 2 column 5 to line 2 column 10");
    std::ostringstream second;
    second << model.getErrors()[1];
    // A missing return is placed on the closing brace of the function, not on its header.
    EXPECT_EQ(second.str(), "$Return_statement_expected at line 4 column 0 to line 4 column 1");
}

TEST_F(StatementBuilderTest, InitialiserListsAreTypedAsAnonymousRecords)
{
    ASSERT_EQ(parse("struct { int x; int y; } r = {x: 1, 2};"), 0);
    ASSERT_TRUE(errors().empty());
    variable_t& r = *static_cast<variable_t*>(lookup("r").getData());
    expression_t list = r.initialiser;
    ASSERT_EQ(list.getKind(), LIST);
    ASSERT_EQ(list.getSize(), 2u);
    type_t record = list.getType();
    ASSERT_EQ(record.getKind(), STRUCT);
    // The list's own type keeps the labels as written: the first child is "x" and the unlabelled
    // second has an empty label. The variable keeps its declared struct type with both field
    // names.
    EXPECT_EQ(record.getChildLabel(0), "x");
    EXPECT_EQ(record.getChildLabel(1), "");
    EXPECT_EQ(list[0].getType().getKind(), INT);  // the field label is taken off again
    EXPECT_EQ(list[1].getType().getKind(), INT);
    EXPECT_EQ(r.symbol.getType().toString(),
              "(struct x:(range (int) \"-32767\" \"32767\") y:(range (int) \"-32767\" \"32767\"))");
}

TEST_F(StatementBuilderTest, ArrayDimensionsWrittenWithSizesAndTypes)
{
    ASSERT_EQ(parse("typedef scalar[2] T1; int a[3]; int b[T1][3];"), 0);
    ASSERT_TRUE(errors().empty());
    // A size of 3 becomes the index range 0 to "3 - 1", kept as an unevaluated expression, so the
    // printed type shows the subtraction.
    EXPECT_EQ(lookup("a").getType().toString(),
              "(array (range (int) \"-32767\" \"32767\") (range (int) \"0\" \"3 - 1\"))");
    // The first dimension written is the outermost array: b is indexed by T1, and its elements are
    // arrays of three integers.
    EXPECT_EQ(lookup("b").getType().toString(),
              "(array (array (range (int) \"-32767\" \"32767\") (range (int) \"0\" \"3 - 1\")) "
              "(label T1:(label #scalarset0:(range (scalar) \"0\" \"2 - 1\"))))");
}

TEST_F(StatementBuilderTest, FunctionBodiesHoldEveryStatement)
{
    ASSERT_EQ(parse("int f(int a) {\n"
                    "  int b = a;\n"
                    "  if (a > 0) { int c = 1; return c; } else return b;\n"
                    "  for (i : int[0,3]) b = i;\n"
                    "  while (b > 0) b--;\n"
                    "  do b++; while (b < 3);\n"
                    "  for (b = 0; b < 3; b++) ;\n"
                    "  assert b > 0;\n"
                    "  return b;\n"
                    "}"),
              0);
    ASSERT_EQ(errors(), Messages{});
    function_t& f = function("f");
    ASSERT_NE(f.body, nullptr);
    // Once the function ends no block is open, only the global scope remains and no function is
    // current; a leftover here would affect the next declaration.
    EXPECT_TRUE(builder.blockStack.empty());
    EXPECT_EQ(builder.scopeStack.size(), 1u);
    EXPECT_EQ(builder.currentFunction, nullptr);

    // The parameters come first in the body's frame, the locals after.
    frame_t frame = f.body->getFrame();
    // Only a and b are in this frame, because c belongs to the inner block and i to the loop.
    ASSERT_EQ(frame.getSize(), 2u);
    EXPECT_EQ(frame.getSymbol(0).getName(), "a");
    EXPECT_EQ(frame.getSymbol(1).getName(), "b");
    std::vector<std::string> locals;
    // The function's own list is wider than the frame: it also holds locals of nested blocks and
    // the loop variable, in order of declaration, but not the parameter.
    for (variable_t& v : f.variables) {
        locals.push_back(v.symbol.getName());
    }
    EXPECT_EQ(locals, (std::vector<std::string>{"b", "c", "i"}));
    EXPECT_EQ(f.symbol.getType().getChildCount(), 2u);

    std::vector<Statement*> statements(f.body->begin(), f.body->end());
    // The declaration of b adds no statement, which leaves the if, the range loop, the while, the
    // do, the for, the assert and the return.
    ASSERT_EQ(statements.size(), 7u);
    IfStatement* branch = dynamic_cast<IfStatement*>(statements[0]);
    ASSERT_NE(branch, nullptr);
    EXPECT_NE(dynamic_cast<BlockStatement*>(branch->trueCase), nullptr);
    EXPECT_NE(dynamic_cast<ReturnStatement*>(branch->falseCase), nullptr);
    IterationStatement* iteration = dynamic_cast<IterationStatement*>(statements[1]);
    ASSERT_NE(iteration, nullptr);
    EXPECT_EQ(iteration->symbol.getName(), "i");
    // The loop variable is made const although the text does not say so.
    EXPECT_EQ(iteration->symbol.getType().toString(), "(const (range (int) \"0\" \"3\"))");
    EXPECT_EQ(iteration->frame.getSize(), 1u);
    // An index of -1 means the name is absent, so i cannot be reached from the body outside its
    // loop.
    EXPECT_EQ(frame.getIndexOf("i"), -1);
    EXPECT_NE(dynamic_cast<ExprStatement*>(iteration->stat), nullptr);
    WhileStatement* loop = dynamic_cast<WhileStatement*>(statements[2]);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->cond.toString(), "b > 0");
    DoWhileStatement* doLoop = dynamic_cast<DoWhileStatement*>(statements[3]);
    ASSERT_NE(doLoop, nullptr);
    EXPECT_EQ(doLoop->cond.toString(), "b < 3");
    ForStatement* counted = dynamic_cast<ForStatement*>(statements[4]);
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(counted->init.toString(), "b = 0");
    EXPECT_EQ(counted->cond.toString(), "b < 3");
    EXPECT_EQ(counted->step.toString(), "b++");
    // A lone semicolon still yields a statement object, so the loop's body pointer is not null.
    EXPECT_NE(dynamic_cast<EmptyStatement*>(counted->stat), nullptr);
    EXPECT_NE(dynamic_cast<AssertStatement*>(statements[5]), nullptr);
    EXPECT_NE(dynamic_cast<ReturnStatement*>(statements[6]), nullptr);
    EXPECT_TRUE(f.body->returns());
    EXPECT_TRUE(builder.exprStack.empty());
    EXPECT_TRUE(builder.typeStack.empty());
}

TEST_F(StatementBuilderTest, NestedIfTakesItsBranchesInOrder)
{
    ASSERT_EQ(parse("void f(int a) { if (a) if (a > 1) a = 1; else a = 2; }"), 0);
    ASSERT_TRUE(errors().empty());
    std::vector<Statement*> statements(function("f").body->begin(), function("f").body->end());
    ASSERT_EQ(statements.size(), 1u);
    IfStatement* outer = dynamic_cast<IfStatement*>(statements[0]);
    ASSERT_NE(outer, nullptr);
    // The else belongs to the nearest if, so the outer one has no false branch.
    EXPECT_EQ(outer->falseCase, nullptr);
    IfStatement* inner = dynamic_cast<IfStatement*>(outer->trueCase);
    ASSERT_NE(inner, nullptr);
    // The static casts are unchecked and rely on both branches being plain expression statements,
    // as in the text above.
    EXPECT_EQ(static_cast<ExprStatement*>(inner->trueCase)->expr.toString(), "a = 1");
    EXPECT_EQ(static_cast<ExprStatement*>(inner->falseCase)->expr.toString(), "a = 2");
}

TEST_F(StatementBuilderTest, ReturnOutsideOfAFunctionLeavesItsValue)
{
    // A block of statements outside any function, as a query builder has.
    BlockStatement block(frame_t::createFrame(model.getGlobals().frame));
    builder.blockStack.push_back(&block);
    builder.exprNar(1);
    builder.returnStatement(true);
    EXPECT_EQ(errors(), Messages{"$Cannot_return_outside_of_function_declaration"});
    // The refused return neither pops its value nor appends a statement. The value is the only
    // expression on the stack when whileEnd is called next.
    EXPECT_EQ(builder.exprStack.size(), 1u);
    EXPECT_EQ(block.begin(), block.end());
    // A loop whose body appended nothing still gets one.
    builder.whileEnd();
    ASSERT_EQ(block.end() - block.begin(), 1);
    EXPECT_NE(dynamic_cast<WhileStatement*>(*block.begin()), nullptr);
    // The block is a local of this test, so its pointer must leave the stack before the builder is
    // destroyed, since the builder frees the blocks it still holds.
    builder.blockStack.clear();
}

TEST_F(StatementBuilderTest, BrokenFunctionsLeaveBalancedScopesAndNoLeaks)
{
    // A block that a syntax error leaves open is discarded with the body.
    EXPECT_EQ(parse("int f() { { int x; x = ; } return 1; }"), 0);
    // The parser recovers from the syntax error and returns 0, so the recorded error is the only
    // sign of the broken statement.
    EXPECT_FALSE(errors().empty());
    EXPECT_EQ(builder.currentFunction, nullptr);
    EXPECT_TRUE(builder.blockStack.empty());
    EXPECT_EQ(builder.scopeStack.size(), 1u);

    // A function the text never ends stays open until a template begins.
    EXPECT_EQ(parse("void g() { { { int y;"), -1);
    EXPECT_NE(builder.currentFunction, nullptr);
    // The three open blocks are the function body and the two nested ones.
    EXPECT_EQ(builder.blockStack.size(), 3u);
    EXPECT_EQ(parse("process P() { clock c; state A; init A; }"), 0);
    EXPECT_EQ(builder.currentFunction, nullptr);
    EXPECT_TRUE(builder.blockStack.empty());
    EXPECT_EQ(builder.scopeStack.size(), 1u);
    EXPECT_EQ(templateNamed("P").declarations.frame.getIndexOf("c"), 0);
    // Only the syntax errors: the template's clock is not taken for a local.
    for (const std::string& message : errors()) {
        // A find result of 0 means the message starts with this prefix.
        EXPECT_EQ(message.find("$syntax_error"), 0u) << message;
    }
}

TEST(StatementBuilderOpenBlocks, AreFreedWithTheBuilder)
{
    // Run under the leak checker: blocks that no statement took are the
    // builder's to free.
    TimedAutomataSystem model;
    {
        // The inner scope destroys the builder while four blocks are open, and before the model it
        // points to.
        SystemBuilder builder(&model);
        parseXTAPart("void f() { { { if (true) { int z;", &builder, true, S_DECLARATION, "");
    }
    EXPECT_TRUE(model.hasErrors());
}

} // namespace
