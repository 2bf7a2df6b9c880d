// Statements of function bodies and the visitors that walk them.
#ifndef VESKAR_MODEL_STATEMENT_H
#define VESKAR_MODEL_STATEMENT_H

#include <cstdint>
#include <set>
#include <vector>

#include "model/declarations.h"
#include "model/expression.h"

namespace NARV {

class StatementVisitor;

class Statement {
public:
    virtual ~Statement() {}
    // Calls the visitor's operation for this statement's class.
    virtual int32_t accept(StatementVisitor* visitor) = 0;
    // Whether the statement counts as ending with a return.
    virtual bool returns() = 0;

protected:
    Statement() {}

private:
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
};

class EmptyStatement : public Statement {
public:
    EmptyStatement() {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

class ExprStatement : public Statement {
public:
    expression_t expr;

    explicit ExprStatement(const expression_t& expr) : expr(expr) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

class AssertStatement : public Statement {
public:
    expression_t expr;

    explicit AssertStatement(const expression_t& expr) : expr(expr) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

// Owns its body, as do the other compound statements: the builder pops
// sub-statements from the enclosing block, so nothing else holds them.
class ForStatement : public Statement {
public:
    expression_t init;
    expression_t cond;
    expression_t step;
    Statement* stat;

    ForStatement(const expression_t& init, const expression_t& cond, const expression_t& step, Statement* stat)
        : init(init), cond(cond), step(step), stat(stat) {}
    ~ForStatement() override;
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

// Iteration over the values of a bounded type (for (i : T) body).
class IterationStatement : public Statement {
public:
    frame_t frame;    // the scope of the iteration variable
    symbol_t symbol;  // the iteration variable
    Statement* stat;

    IterationStatement(const symbol_t& symbol, const frame_t& frame, Statement* stat)
        : frame(frame), symbol(symbol), stat(stat) {}
    ~IterationStatement() override;
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

class WhileStatement : public Statement {
public:
    expression_t cond;
    Statement* stat;

    WhileStatement(const expression_t& cond, Statement* stat) : cond(cond), stat(stat) {}
    ~WhileStatement() override;
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

class DoWhileStatement : public Statement {
public:
    Statement* stat;
    expression_t cond;

    DoWhileStatement(Statement* stat, const expression_t& cond) : stat(stat), cond(cond) {}
    ~DoWhileStatement() override;
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override;
};

// A block is also a declarations block; its scope is its own frame, while
// the frame of its declarations part stays null.  It owns its statements.
class BlockStatement : public Statement, public declarations_t {
public:
    typedef std::vector<Statement*>::iterator iterator;
    typedef std::vector<Statement*>::const_iterator const_iterator;

    explicit BlockStatement(const frame_t& frame) : frame(frame) {}
    ~BlockStatement() override;
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override;

    // The block owns a pushed statement.
    void push(Statement* statement) { statements.push_back(statement); }
    // The caller owns the popped statement; the block must not be empty.
    Statement* pop();
    Statement* back() { return statements.back(); }
    frame_t getFrame() const { return frame; }

    iterator begin() { return statements.begin(); }
    iterator end() { return statements.end(); }
    const_iterator begin() const { return statements.begin(); }
    const_iterator end() const { return statements.end(); }

    frame_t frame;  // the block's scope (hides the declarations part's)

protected:
    std::vector<Statement*> statements;
};

class SwitchStatement : public BlockStatement {
public:
    expression_t cond;

    SwitchStatement(const frame_t& frame, const expression_t& cond) : BlockStatement(frame), cond(cond) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

class CaseStatement : public BlockStatement {
public:
    expression_t cond;

    CaseStatement(const frame_t& frame, const expression_t& cond) : BlockStatement(frame), cond(cond) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

class DefaultStatement : public BlockStatement {
public:
    explicit DefaultStatement(const frame_t& frame) : BlockStatement(frame) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

class IfStatement : public Statement {
public:
    expression_t cond;
    Statement* trueCase;
    Statement* falseCase;  // null when there is no else-branch

    IfStatement(const expression_t& cond, Statement* trueCase, Statement* falseCase = nullptr)
        : cond(cond), trueCase(trueCase), falseCase(falseCase) {}
    ~IfStatement() override;
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override;
};

class BreakStatement : public Statement {
public:
    BreakStatement() {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

class ContinueStatement : public Statement {
public:
    ContinueStatement() {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return false; }
};

class ReturnStatement : public Statement {
public:
    expression_t value;  // empty when the statement has no value

    ReturnStatement() {}
    explicit ReturnStatement(const expression_t& value) : value(value) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() override { return true; }
};

// The pure interface: one operation per statement class.
class StatementVisitor {
public:
    virtual ~StatementVisitor() {}
    virtual int32_t visitEmptyStatement(EmptyStatement* stat) = 0;
    virtual int32_t visitExprStatement(ExprStatement* stat) = 0;
    virtual int32_t visitAssertStatement(AssertStatement* stat) = 0;
    virtual int32_t visitForStatement(ForStatement* stat) = 0;
    virtual int32_t visitIterationStatement(IterationStatement* stat) = 0;
    virtual int32_t visitWhileStatement(WhileStatement* stat) = 0;
    virtual int32_t visitDoWhileStatement(DoWhileStatement* stat) = 0;
    virtual int32_t visitBlockStatement(BlockStatement* stat) = 0;
    virtual int32_t visitSwitchStatement(SwitchStatement* stat) = 0;
    virtual int32_t visitCaseStatement(CaseStatement* stat) = 0;
    virtual int32_t visitDefaultStatement(DefaultStatement* stat) = 0;
    virtual int32_t visitIfStatement(IfStatement* stat) = 0;
    virtual int32_t visitBreakStatement(BreakStatement* stat) = 0;
    virtual int32_t visitContinueStatement(ContinueStatement* stat) = 0;
    virtual int32_t visitReturnStatement(ReturnStatement* stat) = 0;
};

// Defaults: compound statements visit their sub-statements; leaves go to
// visitStatement; switch, case and default go to visitBlockStatement.
class AbstractStatementVisitor : public StatementVisitor {
public:
    int32_t visitEmptyStatement(EmptyStatement* stat) override;
    int32_t visitExprStatement(ExprStatement* stat) override;
    int32_t visitAssertStatement(AssertStatement* stat) override;
    int32_t visitForStatement(ForStatement* stat) override;
    int32_t visitIterationStatement(IterationStatement* stat) override;
    int32_t visitWhileStatement(WhileStatement* stat) override;
    int32_t visitDoWhileStatement(DoWhileStatement* stat) override;
    int32_t visitBlockStatement(BlockStatement* stat) override;
    int32_t visitSwitchStatement(SwitchStatement* stat) override;
    int32_t visitCaseStatement(CaseStatement* stat) override;
    int32_t visitDefaultStatement(DefaultStatement* stat) override;
    int32_t visitIfStatement(IfStatement* stat) override;
    int32_t visitBreakStatement(BreakStatement* stat) override;
    int32_t visitContinueStatement(ContinueStatement* stat) override;
    int32_t visitReturnStatement(ReturnStatement* stat) override;
    virtual int32_t visitStatement(Statement* stat);
};

// Hands every expression of a statement tree, and the initialisers of the
// variables of each block, to visitExpression.
class ExpressionVisitor : public AbstractStatementVisitor {
public:
    virtual void visitExpression(expression_t expr) = 0;

    int32_t visitExprStatement(ExprStatement* stat) override;
    int32_t visitAssertStatement(AssertStatement* stat) override;
    int32_t visitForStatement(ForStatement* stat) override;
    int32_t visitWhileStatement(WhileStatement* stat) override;
    int32_t visitDoWhileStatement(DoWhileStatement* stat) override;
    int32_t visitBlockStatement(BlockStatement* stat) override;
    int32_t visitSwitchStatement(SwitchStatement* stat) override;
    int32_t visitCaseStatement(CaseStatement* stat) override;
    int32_t visitIfStatement(IfStatement* stat) override;
    int32_t visitReturnStatement(ReturnStatement* stat) override;
};

// Adds to the caller's set every symbol that the visited statements may
// change themselves (collectDirectWrites): what a function's record holds.
class CollectChangesVisitor : public ExpressionVisitor {
public:
    explicit CollectChangesVisitor(std::set<symbol_t>* changes) : changes(changes) {}
    void visitExpression(expression_t expr) override;

private:
    std::set<symbol_t>* changes;
};

// Adds to the caller's set every symbol that the visited statements may
// read themselves (collectDirectReads), called functions by name.
class CollectDependenciesVisitor : public ExpressionVisitor {
public:
    explicit CollectDependenciesVisitor(std::set<symbol_t>* dependencies) : dependencies(dependencies) {}
    void visitExpression(expression_t expr) override;

private:
    std::set<symbol_t>* dependencies;
};

} // namespace NARV

#endif
