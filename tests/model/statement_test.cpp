/*
 * Checks how statement trees and expressions answer the questions an analysis puts to them:
 * whether a statement returns, in what order visitors reach statements and expressions, and which
 * symbols an expression may read or write. The tests build small trees over one shared frame, pass
 * child nodes to their parents as raw pointers, and compare what a visitor logged or collected
 * with a literal list. A call takes its effects from the sets kept on a function record, so the
 * function must be added to a declarations block before its call is built.
 */
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/statement.h"

using namespace NARV;

namespace {

expression_t num(int32_t v) { return expression_t::createConstant(v); }

class StatementTest : public ::testing::Test {
protected:
    // Must stay above the symbols: members are initialised in declaration order, and x, y and z
    // are added through this frame.
    frame_t frame = frame_t::createFrame();
    symbol_t x = frame.addSymbol("x", type_t::createPrimitive(INT));
    symbol_t y = frame.addSymbol("y", type_t::createPrimitive(INT));
    symbol_t z = frame.addSymbol("z", type_t::createPrimitive(INT));

    expression_t id(const symbol_t& s) { return expression_t::createIdentifier(s); }
    expression_t bin(Kind k, const expression_t& l, const expression_t& r)
    {
        return expression_t::createBinary(k, l, r);
    }
    // Nothing owns the new node yet, so pass the result straight to a block or to a statement's
    // constructor.
    ReturnStatement* ret() { return new ReturnStatement(num(0)); }
    ExprStatement* stmt(const expression_t& e) { return new ExprStatement(e); }
};

TEST_F(StatementTest, Returns)
{
    BlockStatement empty(frame);
    EXPECT_FALSE(empty.returns());

    BlockStatement block(frame);
    block.push(stmt(num(1)));
    block.push(ret());
    EXPECT_TRUE(block.returns());
    // Only the last statement decides for a block. Appending an empty statement behind the return
    // makes the answer false, and popping it makes it true again.
    block.push(new EmptyStatement());
    EXPECT_FALSE(block.returns());
    // pop gives the statement up to the caller, so it has to be deleted here.
    delete block.pop();
    EXPECT_TRUE(block.returns());

    // With no else, the then branch decides alone; with one, both branches have to return.
    EXPECT_TRUE(IfStatement(num(1), ret()).returns());
    EXPECT_FALSE(IfStatement(num(1), ret(), stmt(num(1))).returns());
    EXPECT_TRUE(IfStatement(num(1), ret(), ret()).returns());
    EXPECT_FALSE(IfStatement(num(1), stmt(num(1)), ret()).returns());
    // A do-while body runs at least once, so a return in it counts. The while, for and iteration
    // loops below may run zero times and answer false even with a returning body.
    EXPECT_TRUE(DoWhileStatement(ret(), num(1)).returns());
    EXPECT_FALSE(DoWhileStatement(stmt(num(1)), num(1)).returns());
    EXPECT_FALSE(WhileStatement(num(1), ret()).returns());
    EXPECT_FALSE(ForStatement(num(0), num(1), num(2), ret()).returns());
    EXPECT_FALSE(IterationStatement(x, frame, ret()).returns());
    EXPECT_TRUE(ReturnStatement().returns());
    EXPECT_FALSE(AssertStatement(num(1)).returns());
    EXPECT_FALSE(BreakStatement().returns());
    EXPECT_FALSE(ContinueStatement().returns());
    EXPECT_FALSE(SwitchStatement(frame, num(1)).returns());
}

TEST_F(StatementTest, BlockPushPopAndIteration)
{
    BlockStatement block(frame);
    Statement* first = stmt(num(1));
    Statement* second = new BreakStatement();
    block.push(first);
    block.push(second);
    EXPECT_EQ(second, block.back());
    std::vector<Statement*> seen(block.begin(), block.end());
    EXPECT_EQ((std::vector<Statement*>{first, second}), seen);
    // The popped node now belongs to this pointer, while first stays with the block and is freed
    // by it.
    std::unique_ptr<Statement> popped(block.pop());
    EXPECT_EQ(second, popped.get());
    EXPECT_EQ(first, block.back());
    EXPECT_EQ(frame, block.getFrame());
    // The block keeps its frame apart from the frame member of its declarations_t base. getFrame
    // gives the fixture's frame, while the base member, reached through the cast, stays empty.
    EXPECT_TRUE(static_cast<declarations_t&>(block).frame.empty());
}

// Records the visits it receives, in order.
class RecordingVisitor : public AbstractStatementVisitor {
public:
    std::vector<std::string> log;

    int32_t visitStatement(Statement*) override
    {
        log.push_back("statement");
        // The result is the log length after this entry, so a value passed up the tree tells which
        // visit produced it: 2 means the second entry.
        return static_cast<int32_t>(log.size());
    }
    int32_t visitBlockStatement(BlockStatement* stat) override
    {
        log.push_back("block");
        // The base method walks the children, so without this call the log would stop at the
        // outermost block.
        return AbstractStatementVisitor::visitBlockStatement(stat);
    }
};

TEST_F(StatementTest, AbstractVisitorDefaults)
{
    // Switch, case and default reach visitBlockStatement virtually.
    SwitchStatement sw(frame, num(1));
    sw.push(new CaseStatement(frame, num(2)));
    sw.push(new DefaultStatement(frame));
    RecordingVisitor v;
    // The two cases hold no statements, so visitStatement never runs and no count comes back,
    // which leaves 0.
    EXPECT_EQ(0, sw.accept(&v));
    EXPECT_EQ((std::vector<std::string>{"block", "block", "block"}), v.log);

    RecordingVisitor w;
    IfStatement withElse(num(1), new EmptyStatement(), new BreakStatement());
    // The then branch logs entry 1 and the else branch entry 2, and the later result is returned.
    // Without an else, below, the then branch's 1 comes back.
    EXPECT_EQ(2, withElse.accept(&w));
    RecordingVisitor u;
    IfStatement withoutElse(num(1), new ContinueStatement());
    EXPECT_EQ(1, withoutElse.accept(&u));

    RecordingVisitor t;
    BlockStatement block(frame);
    block.push(new ForStatement(num(0), num(1), num(2), ret()));
    block.push(new WhileStatement(num(1), new AssertStatement(num(1))));
    block.push(new DoWhileStatement(new EmptyStatement(), num(1)));
    block.push(new IterationStatement(x, frame, stmt(num(3))));
    // The block logs entry 1 and the four loop bodies log entries 2 to 5. The loops add no entry
    // of their own and pass up the result of their body.
    EXPECT_EQ(5, block.accept(&t));  // the result of the last statement
    EXPECT_EQ(5u, t.log.size());
    RecordingVisitor s;
    BlockStatement empty(frame);
    EXPECT_EQ(0, empty.accept(&s));
}

// Prints every expression it is handed.
class PrintingVisitor : public ExpressionVisitor {
public:
    std::vector<std::string> seen;
    // An absent initialiser or return value is handed over as an empty expression, so it gets a
    // visible mark that keeps its place in the order.
    void visitExpression(expression_t expr) override { seen.push_back(expr.empty() ? "<empty>" : expr.toString()); }
};

TEST_F(StatementTest, ExpressionVisitorOrder)
{
    // The block's variables come first, in frame order; symbols without a
    // record contribute nothing.
    frame_t scope = frame_t::createFrame(frame);
    BlockStatement body(scope);
    // The record goes into the list before it is filled in, because the symbol added next stores
    // its address. That address has to survive the second emplace_back below.
    body.variables.emplace_back();
    variable_t& a = body.variables.back();
    a.symbol = scope.addSymbol("a", type_t::createPrimitive(INT), &a);
    a.initialiser = num(10);
    scope.addSymbol("param", type_t::createPrimitive(INT));
    body.variables.emplace_back();
    variable_t& b = body.variables.back();
    b.symbol = scope.addSymbol("b", type_t::createPrimitive(INT), &b);

    body.push(new DoWhileStatement(stmt(id(x)), bin(LESS, id(x), num(1))));
    body.push(new ForStatement(num(1), num(2), num(3), new AssertStatement(num(4))));
    body.push(new IfStatement(num(5), stmt(num(6)), stmt(num(7))));
    // The iteration statement has no expression to hand over besides those in its body, so this
    // line yields just 8 and 9.
    body.push(new WhileStatement(num(8), new IterationStatement(z, scope, stmt(num(9)))));
    // Nothing is put into the variables list of the switch or the case, yet a and b show up again
    // for both: they are found through the symbols of the frame, not through the list.
    SwitchStatement* sw = new SwitchStatement(scope, num(11));
    sw->push(new CaseStatement(scope, num(12)));
    body.push(sw);
    body.push(new ReturnStatement());
    body.push(new ReturnStatement(id(y)));

    PrintingVisitor v;
    EXPECT_EQ(0, body.accept(&v));
    std::vector<std::string> expected = {
        "10", "<empty>",  // block variables a and b
        "x < 1", "x",     // do-while: condition first
        "1", "2", "3", "4",
        "5", "6", "7",
        "8", "9",
        // the switch and the case are blocks over the same frame
        "11", "10", "<empty>", "12", "10", "<empty>",
        "<empty>", "y",
    };
    EXPECT_EQ(expected, v.seen);
}

TEST_F(StatementTest, ReadAndWriteSets)
{
    // One expression with the sets it should give; what labels a failed check.
    struct Case {
        const char* what;
        expression_t expr;
        std::set<symbol_t> reads, writes;
    };
    symbol_t c = frame.addSymbol("c", type_t::createPrimitive(BOOL));
    // As an assignment target this may store into either branch, so x and y are both possible
    // writes while c is only read.
    expression_t cond = expression_t::createTernary(INLINE_IF, id(c), id(x), id(y));
    // An assignment target counts as read as well as written: x = y + 1 reads x and y. Writes
    // nested in an operand count too, as y does in x += (y = 2).
    std::vector<Case> cases = {
        {"(c ? x : y) = 1", bin(ASSIGN, cond, num(1)), {c, x, y}, {x, y}},
        {"x++", expression_t::createUnary(POST_INCREMENT, id(x)), {x}, {x}},
        {"--x", expression_t::createUnary(PRE_DECREMENT, id(x)), {x}, {x}},
        {"-x", expression_t::createUnary(NEGATE, id(x)), {x}, {}},
        {"x = y + 1", bin(ASSIGN, id(x), bin(ADD, id(y), num(1))), {x, y}, {x}},
        {"x += (y = 2)", bin(ADD_ASSIGN, id(x), bin(ASSIGN, id(y), num(2))), {x, y}, {x, y}},
        {"null", expression_t(), {}, {}},
    };
    for (const Case& k : cases) {
        std::set<symbol_t> reads, writes;
        k.expr.collectPossibleReads(reads);
        k.expr.collectPossibleWrites(writes);
        EXPECT_EQ(k.reads, reads) << k.what;
        EXPECT_EQ(k.writes, writes) << k.what;
        // The null expression is only asked for its sets. For the others, changesVariable has to
        // agree with whether a write was collected.
        if (!k.expr.empty()) {
            EXPECT_EQ(!k.writes.empty(), k.expr.changesVariable()) << k.what;
        }
    }
    expression_t assign = bin(ASSIGN, id(x), id(y));
    EXPECT_TRUE(assign.dependsOnAnyOf({y}));
    EXPECT_FALSE(assign.dependsOnAnyOf({z}));
    // One match is enough: x is changed, and z in the same set does no harm.
    EXPECT_TRUE(assign.changesAnyOf({z, x}));
    EXPECT_FALSE(assign.changesAnyOf({y}));
}

class CallTest : public StatementTest {
protected:
    symbol_t g = frame.addSymbol("g", type_t::createPrimitive(INT));
    symbol_t h = frame.addSymbol("h", type_t::createPrimitive(INT));
    declarations_t block;
    function_t* fn = nullptr;

    void SetUp() override
    {
        // addFunction enters the function's symbol into this frame, so it has to be set before a
        // test adds one.
        block.frame = frame;
    }

    // f(int a, <second> b) whose body changes g and reads h.
    expression_t callWithSecondParameter(const type_t& second)
    {
        type_t type = type_t::createFunction(type_t::createPrimitive(VOID),
                                             {type_t::createPrimitive(INT), second}, {"a", "b"});
        EXPECT_TRUE(block.addFunction(type, "f", fn));
        // No body is attached, so the sets are filled by hand through the record that addFunction
        // handed back in fn.
        fn->changes.insert(g);
        fn->depends.insert(h);
        return expression_t::createNary(CALL, {id(fn->symbol), id(x), id(y)});
    }
};

TEST_F(CallTest, CallsFollowTheRecordedSetsAndReferenceParameters)
{
    type_t ref = type_t::createPrefix(type_t::createPrimitive(INT), REF);
    expression_t call = callWithSecondParameter(ref);
    std::set<symbol_t> writes, reads;
    call.collectPossibleWrites(writes);
    call.collectPossibleReads(reads);
    // g comes from the function's change set and y from being passed by reference; x is passed by
    // value and stays out.
    EXPECT_EQ((std::set<symbol_t>{g, y}), writes);
    // The called symbol counts as read, as do both arguments, and h comes from the dependency set.
    EXPECT_EQ((std::set<symbol_t>{fn->symbol, x, y, h}), reads);
}

TEST_F(CallTest, ConstantReferenceParametersAreNotWritten)
{
    // The constant prefix lies inside the reference prefix, which makes a reference to a constant
    // int.
    type_t constRef = type_t::createPrefix(type_t::createPrefix(type_t::createPrimitive(INT), CONSTANT), REF);
    std::set<symbol_t> writes;
    callWithSecondParameter(constRef).collectPossibleWrites(writes);
    EXPECT_EQ((std::set<symbol_t>{g}), writes);
}

TEST_F(StatementTest, CallsThroughSymbolsWithoutRecordsAddNothingForTheCall)
{
    type_t type = type_t::createFunction(type_t::createPrimitive(VOID),
                                         {type_t::createPrefix(type_t::createPrimitive(INT), REF)}, {"a"});
    // Added without data, so the call finds no function record to take sets from.
    symbol_t f = frame.addSymbol("f", type);
    expression_t call = expression_t::createNary(CALL, {id(f), bin(ASSIGN, id(z), num(1))});
    std::set<symbol_t> writes;
    call.collectPossibleWrites(writes);
    EXPECT_EQ((std::set<symbol_t>{z}), writes);  // the argument is still visited
}

TEST_F(StatementTest, CollectVisitorsAccumulateIntoTheCallersSet)
{
    BlockStatement body(frame);
    body.push(stmt(bin(ASSIGN, id(x), id(y))));
    // Starts with z in it to show that the visitor adds to the set and does not clear it first.
    std::set<symbol_t> changes = {z};
    CollectChangesVisitor changesVisitor(&changes);
    body.accept(&changesVisitor);
    EXPECT_EQ((std::set<symbol_t>{x, z}), changes);

    std::set<symbol_t> depends;
    CollectDependenciesVisitor dependsVisitor(&depends);
    body.accept(&dependsVisitor);
    ReturnStatement second(id(z));
    // The same visitor goes on to a second tree: the block gave x and y, and this return adds z.
    second.accept(&dependsVisitor);
    EXPECT_EQ((std::set<symbol_t>{x, y, z}), depends);
}

TEST_F(StatementTest, AddFunctionReportsDuplicatesInItsOwnFrameOnly)
{
    frame_t global = frame_t::createFrame();
    global.addSymbol("outer", type_t());
    declarations_t block;
    block.frame = frame_t::createFrame(global);
    type_t type = type_t::createFunction(type_t::createPrimitive(VOID), {}, {});
    function_t* first = nullptr;
    function_t* second = nullptr;
    function_t* shadow = nullptr;
    EXPECT_TRUE(block.addFunction(type, "f", first));
    // A duplicate is still recorded and handed back; false merely reports the clash. Hence three
    // records for two names, with f now leading to the second.
    EXPECT_FALSE(block.addFunction(type, "f", second));
    // The existing outer lives in the parent frame, so this is shadowing and not a duplicate.
    EXPECT_TRUE(block.addFunction(type, "outer", shadow));
    EXPECT_EQ(3u, block.functions.size());
    EXPECT_NE(first, second);
    symbol_t found;
    ASSERT_TRUE(block.frame.resolve("f", found));
    EXPECT_EQ(second->symbol, found);
    EXPECT_EQ(second, found.getData());
    EXPECT_EQ(nullptr, first->body);

    // The record owns its body; LeakSanitizer checks that it is deleted.
    first->body = new BlockStatement(block.frame);
    first->body->push(new ReturnStatement());
}

} // namespace
