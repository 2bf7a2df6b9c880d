/*
 * Implements double dispatch over the statement tree, the ownership of its nodes, the test for
 * ending in a return, and the default traversals. A caller hands a visitor to a statement's
 * accept, which calls back the operation for that class; compound operations then call accept on
 * their sub-statements, so control alternates between tree and visitor down to the leaves.
 * ExpressionVisitor adds the expressions met on the way and passes them to visitExpression, where
 * the two collecting visitors add symbols to a set supplied by the caller. Destruction follows the
 * same tree, each compound statement deleting what it holds.
 */
#include "model/statement.h"

#include "base/assert.h"

namespace NARV {

// ---------------------------------------------------------------- dispatch

int32_t EmptyStatement::accept(StatementVisitor* visitor) { return visitor->visitEmptyStatement(this); }
int32_t ExprStatement::accept(StatementVisitor* visitor) { return visitor->visitExprStatement(this); }
int32_t AssertStatement::accept(StatementVisitor* visitor) { return visitor->visitAssertStatement(this); }
int32_t ForStatement::accept(StatementVisitor* visitor) { return visitor->visitForStatement(this); }
int32_t IterationStatement::accept(StatementVisitor* visitor) { return visitor->visitIterationStatement(this); }
int32_t WhileStatement::accept(StatementVisitor* visitor) { return visitor->visitWhileStatement(this); }
int32_t DoWhileStatement::accept(StatementVisitor* visitor) { return visitor->visitDoWhileStatement(this); }
int32_t BlockStatement::accept(StatementVisitor* visitor) { return visitor->visitBlockStatement(this); }
// Switch, case and default need their own accept: the one inherited from BlockStatement would
// present them to the visitor as plain blocks.
int32_t SwitchStatement::accept(StatementVisitor* visitor) { return visitor->visitSwitchStatement(this); }
int32_t CaseStatement::accept(StatementVisitor* visitor) { return visitor->visitCaseStatement(this); }
int32_t DefaultStatement::accept(StatementVisitor* visitor) { return visitor->visitDefaultStatement(this); }
int32_t IfStatement::accept(StatementVisitor* visitor) { return visitor->visitIfStatement(this); }
int32_t BreakStatement::accept(StatementVisitor* visitor) { return visitor->visitBreakStatement(this); }
int32_t ContinueStatement::accept(StatementVisitor* visitor) { return visitor->visitContinueStatement(this); }
int32_t ReturnStatement::accept(StatementVisitor* visitor) { return visitor->visitReturnStatement(this); }

// ---------------------------------------------------------------- ownership

ForStatement::~ForStatement()
{
    delete stat;
}

IterationStatement::~IterationStatement()
{
    delete stat;
}

WhileStatement::~WhileStatement()
{
    delete stat;
}

DoWhileStatement::~DoWhileStatement()
{
    delete stat;
}

IfStatement::~IfStatement()
{
    delete trueCase;
    delete falseCase;
}

BlockStatement::~BlockStatement()
{
    // The last statement pushed is deleted first, and null entries are harmless to delete. This
    // body runs before the members and the declarations_t base are destroyed, so the block still
    // holds its frame meanwhile.
    for (auto it = statements.rbegin(); it != statements.rend(); ++it) {
        delete *it;
    }
}

Statement* BlockStatement::pop()
{
    VESKAR_ASSERT(!statements.empty());
    Statement* last = statements.back();
    // Taking the pointer out of the list is what keeps the block's destructor from deleting a
    // statement the caller now owns.
    statements.pop_back();
    return last;
}

// ---------------------------------------------------------------- returns

bool DoWhileStatement::returns()
{
    // The body of a do-while runs at least once, so its answer counts here, whereas the other
    // loops answer false.
    return stat != nullptr && stat->returns();
}

bool BlockStatement::returns()
{
    // Only the last statement decides: a block holding a return followed by an expression
    // statement answers false. An empty block or a null last entry also gives false.
    return !statements.empty() && statements.back() != nullptr && statements.back()->returns();
}

bool IfStatement::returns()
{
    return trueCase != nullptr && trueCase->returns() && (falseCase == nullptr || falseCase->returns());
}

// ---------------------------------------------------------------- defaults

int32_t AbstractStatementVisitor::visitStatement(Statement*)
{
    return 0;
}

// The leaf operations all funnel into the virtual visitStatement, so a subclass can treat every
// leaf alike by overriding that one method.
int32_t AbstractStatementVisitor::visitEmptyStatement(EmptyStatement* stat) { return visitStatement(stat); }
int32_t AbstractStatementVisitor::visitExprStatement(ExprStatement* stat) { return visitStatement(stat); }
int32_t AbstractStatementVisitor::visitAssertStatement(AssertStatement* stat) { return visitStatement(stat); }
int32_t AbstractStatementVisitor::visitBreakStatement(BreakStatement* stat) { return visitStatement(stat); }
int32_t AbstractStatementVisitor::visitContinueStatement(ContinueStatement* stat) { return visitStatement(stat); }
int32_t AbstractStatementVisitor::visitReturnStatement(ReturnStatement* stat) { return visitStatement(stat); }

int32_t AbstractStatementVisitor::visitForStatement(ForStatement* stat)
{
    // The body is dereferenced without a test, so a loop must have a non-null body before it is
    // visited.
    return stat->stat->accept(this);
}

int32_t AbstractStatementVisitor::visitIterationStatement(IterationStatement* stat)
{
    return stat->stat->accept(this);
}

int32_t AbstractStatementVisitor::visitWhileStatement(WhileStatement* stat)
{
    return stat->stat->accept(this);
}

int32_t AbstractStatementVisitor::visitDoWhileStatement(DoWhileStatement* stat)
{
    return stat->stat->accept(this);
}

int32_t AbstractStatementVisitor::visitBlockStatement(BlockStatement* stat)
{
    // The result is that of the last non-null statement, not a sum: results 3, 0, 5 give 5, and an
    // empty block gives 0.
    int32_t result = 0;
    for (Statement* s : *stat) {
        if (s != nullptr) {
            result = s->accept(this);
        }
    }
    return result;
}

int32_t AbstractStatementVisitor::visitSwitchStatement(SwitchStatement* stat)
{
    // The call is virtual, so a subclass that overrides visitBlockStatement also receives switch,
    // case and default bodies unless it overrides those too.
    return visitBlockStatement(stat);
}

int32_t AbstractStatementVisitor::visitCaseStatement(CaseStatement* stat)
{
    return visitBlockStatement(stat);
}

int32_t AbstractStatementVisitor::visitDefaultStatement(DefaultStatement* stat)
{
    return visitBlockStatement(stat);
}

int32_t AbstractStatementVisitor::visitIfStatement(IfStatement* stat)
{
    int32_t result = stat->trueCase->accept(this);
    if (stat->falseCase != nullptr) {
        // The else-branch replaces the result of the true branch: 1 from the first and 0 from the
        // second give 0.
        result = stat->falseCase->accept(this);
    }
    return result;
}

// ---------------------------------------------------------------- expressions

int32_t ExpressionVisitor::visitExprStatement(ExprStatement* stat)
{
    visitExpression(stat->expr);
    return 0;
}

int32_t ExpressionVisitor::visitAssertStatement(AssertStatement* stat)
{
    visitExpression(stat->expr);
    return 0;
}

int32_t ExpressionVisitor::visitForStatement(ForStatement* stat)
{
    // All three header expressions are handed over before the body, so the order is textual, not
    // that of execution, where the step follows the body.
    visitExpression(stat->init);
    visitExpression(stat->cond);
    visitExpression(stat->step);
    return stat->stat->accept(this);
}

int32_t ExpressionVisitor::visitWhileStatement(WhileStatement* stat)
{
    visitExpression(stat->cond);
    return stat->stat->accept(this);
}

int32_t ExpressionVisitor::visitDoWhileStatement(DoWhileStatement* stat)
{
    visitExpression(stat->cond);
    return stat->stat->accept(this);
}

int32_t ExpressionVisitor::visitBlockStatement(BlockStatement* stat)
{
    // Initialisers belong to the variables of the block's scope and appear in no statement, so
    // they are fetched through the frame, ahead of the statements.
    frame_t frame = stat->getFrame();
    if (!frame.empty()) {
        for (uint32_t i = 0; i < frame.getSize(); ++i) {
            void* record = frame.getSymbol(i).getData();
            if (record != nullptr) {
                // The cast is unchecked: any non-null record attached to a symbol of a block's
                // frame must be a variable_t.
                visitExpression(static_cast<variable_t*>(record)->initialiser);
            }
        }
    }
    for (Statement* s : *stat) {
        if (s != nullptr) {
            s->accept(this);
        }
    }
    return 0;
}

int32_t ExpressionVisitor::visitSwitchStatement(SwitchStatement* stat)
{
    visitExpression(stat->cond);
    // Reaches the block override above, so the initialisers of the switch's own frame are visited
    // as well, after the condition.
    return visitBlockStatement(stat);
}

int32_t ExpressionVisitor::visitCaseStatement(CaseStatement* stat)
{
    visitExpression(stat->cond);
    return visitBlockStatement(stat);
}

int32_t ExpressionVisitor::visitIfStatement(IfStatement* stat)
{
    visitExpression(stat->cond);
    stat->trueCase->accept(this);
    if (stat->falseCase != nullptr) {
        stat->falseCase->accept(this);
    }
    return 0;
}

int32_t ExpressionVisitor::visitReturnStatement(ReturnStatement* stat)
{
    // A return without a value passes an empty expression, so implementations of visitExpression
    // must accept one.
    visitExpression(stat->value);
    return 0;
}

void CollectChangesVisitor::visitExpression(expression_t expr)
{
    // The visitor keeps only a pointer to the set, which must be non-null and outlive it; results
    // of successive visits accumulate.
    expr.collectDirectWrites(*changes);
}

void CollectDependenciesVisitor::visitExpression(expression_t expr)
{
    expr.collectDirectReads(*dependencies);
}

// ---------------------------------------------------------------- declarations

function_t::~function_t()
{
    delete body;
}

bool declarations_t::addFunction(const type_t& type, const std::string& name, function_t*& result)
{
    // Must be asked before addSymbol, which indexes the name and would make every named function
    // look already declared. Only this frame is searched, so a name from a parent frame still
    // counts as fresh.
    bool fresh = frame.getIndexOf(name) == -1;
    functions.emplace_back();
    function_t& record = functions.back();
    result = &record;
    // The symbol and the caller both keep this address, so the record must stay where it is in
    // functions. A duplicate is added all the same, and later lookups of the name find the newer
    // symbol; only the false result tells the caller.
    record.symbol = frame.addSymbol(name, type, &record);
    return fresh;
}

} // namespace NARV
