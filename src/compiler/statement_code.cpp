// Statement code: the Compiler as a statement visitor.
//
// Statement code is stack-neutral: what a statement pushes it pops again
// (an iteration keeps its variable's address on the stack while its body
// runs).  Jump targets are taken with getAddress, a barrier for the
// optimiser, so no rewrite crosses a loop head or a branch target.
// switch, case, default, break and continue have no code.
#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/program.h"
#include "runtime/arithmetic.h"

using NARV::expression_t;

namespace {

// Returns the exception instead of throwing it, so that each caller ends in its own throw and
// needs no return value.
Bug notImplemented()
{
    return Bug("Not implemented");
}

// A forward jump with operand 0 at the span; its address.
int32_t jumpFrom(Program& program, const expression_t& at, int32_t opcode)
{
    // The address must be read before the jump is emitted, because patchJump later finds the
    // operand through it.
    int32_t address = program.getAddress();
    program.emit(at.getPosition().start, at.getPosition().end, opcode, 0);
    return address;
}

// Points an earlier jump at the next instruction to be emitted. The operand is the word after the
// opcode: for a jump at 10 and a current address of 25, word 11 becomes 25.
void patchJump(Program& program, int32_t jump)
{
    program.setWord(jump + 1, program.getAddress());
}

void emitAt(Program& program, const expression_t& at, int32_t opcode, int32_t operand = 0)
{
    program.emit(at.getPosition().start, at.getPosition().end, opcode, operand);
}

} // namespace

int32_t Compiler::visitEmptyStatement(NARV::EmptyStatement*)
{
    return 0;
}

// Locals are initialised in frame order each time the block is entered, so a block inside a loop
// starts every pass with fresh values. Names without a node or without a value to fill in are
// skipped; a variable declared without an initialiser gets the default one.
int32_t Compiler::visitBlockStatement(NARV::BlockStatement* statement)
{
    NARV::frame_t frame = statement->getFrame();
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        Symbol* node = scope->find(frame.getSymbol(i));
        if (node != nullptr && node->hasValue) {
            initialiseLocal(node, node->value.empty() ? defaultInitialiser(node) : node->value);
        }
    }
    for (NARV::Statement* inner : *statement) {
        inner->accept(this);
    }
    return 0;
}

// Pushes the destination first and the value after it, then stores as many cells as the node
// covers. The final pop drops what the store leaves, which keeps the statement stack-neutral.
void Compiler::initialiseLocal(Symbol* node, const NARV::expression_t& initialiser)
{
    const NARV::position_t& at = initialiser.getPosition();
    program->emit(at.start, at.end, Program::OP_PUSH, static_cast<int32_t>(node->getOffset()));
    emitValue(initialiser);
    // Two negations turn an integer into a proper truth value before it is stored in a bool: 5
    // becomes 0 and then 1, while 0 becomes 1 and then 0.
    if (node->type.is(NARV::BOOL) && !initialiser.getType().is(NARV::BOOL)) {
        program->emit(at.start, at.end, Program::OP_NOT);
        program->emit(at.start, at.end, Program::OP_NOT);
    }
    program->emit(at.start, at.end, Program::OP_STOREN, static_cast<int32_t>(node->size));
    program->emit(at.start, at.end, Program::OP_POP);
}

int32_t Compiler::visitExprStatement(NARV::ExprStatement* statement)
{
    emitExpression(statement->expr);
    emitAt(*program, statement->expr, Program::OP_POP);
    return 0;
}

int32_t Compiler::visitAssertStatement(NARV::AssertStatement* statement)
{
    emitValue(statement->expr);
    emitAt(*program, statement->expr, Program::OP_ASSERT);
    return 0;
}

int32_t Compiler::visitIfStatement(NARV::IfStatement* statement)
{
    const expression_t& c = statement->cond;
    emitValue(c);
    int32_t toElse = jumpFrom(*program, c, Program::OP_JMPZ);
    statement->trueCase->accept(this);
    if (statement->falseCase == nullptr) {
        patchJump(*program, toElse);
        return 0;
    }
    // This jump has to be emitted before toElse is patched. In the opposite order a false
    // condition would land on the jump itself and skip the else branch.
    int32_t toEnd = jumpFrom(*program, c, Program::OP_JMP);
    patchJump(*program, toElse);
    statement->falseCase->accept(this);
    patchJump(*program, toEnd);
    return 0;
}

int32_t Compiler::visitWhileStatement(NARV::WhileStatement* statement)
{
    const expression_t& c = statement->cond;
    // Taken before the condition's code, so that the jump back evaluates the condition again on
    // each pass.
    int32_t loop = program->getAddress();
    emitValue(c);
    int32_t toEnd = jumpFrom(*program, c, Program::OP_JMPZ);
    statement->stat->accept(this);
    emitAt(*program, c, Program::OP_JMP, loop);
    patchJump(*program, toEnd);
    return 0;
}

int32_t Compiler::visitDoWhileStatement(NARV::DoWhileStatement* statement)
{
    const expression_t& c = statement->cond;
    int32_t loop = program->getAddress();
    statement->stat->accept(this);
    emitValue(c);
    // The loop must go back when the condition holds, but the jump used is taken on zero, hence
    // the negation. A condition of 3 becomes 0 and jumps to the loop head; a condition of 0
    // becomes 1 and falls through.
    emitAt(*program, c, Program::OP_NOT);
    emitAt(*program, c, Program::OP_JMPZ, loop);
    return 0;
}

int32_t Compiler::visitForStatement(NARV::ForStatement* statement)
{
    // The initialiser runs once, ahead of the loop address. It and the step are evaluated only for
    // their effects, so their results are popped.
    emitExpression(statement->init);
    emitAt(*program, statement->init, Program::OP_POP);
    const expression_t& c = statement->cond;
    int32_t loop = program->getAddress();
    emitValue(c);
    int32_t toEnd = jumpFrom(*program, c, Program::OP_JMPZ);
    statement->stat->accept(this);
    emitExpression(statement->step);
    emitAt(*program, statement->step, Program::OP_POP);
    emitAt(*program, statement->step, Program::OP_JMP, loop);
    patchJump(*program, toEnd);
    return 0;
}

int32_t Compiler::visitIterationStatement(NARV::IterationStatement* statement)
{
    std::pair<expression_t, expression_t> range = statement->symbol.getType().getRange();
    int32_t lower = evaluate(range.first);
    int32_t upper = evaluate(range.second);
    // The generated loop tests at its end and would run the body once even for an empty range, so
    // such a range gets no code at all.
    if (lower > upper) {
        return 0;
    }
    // The variable's address stays on the stack while the body runs; the
    // variable is compared with the upper bound before it is incremented,
    // so it never goes beyond it.
    const int32_t address = static_cast<int32_t>(scope->find(statement->symbol)->getOffset());
    program->emit(0, -1, Program::OP_PUSH, address);
    program->emit(0, -1, Program::OP_PUSH, lower);
    program->emit(0, -1, Program::OP_STORE);
    int32_t loop = program->getAddress();
    statement->stat->accept(this);
    // The load replaces the address on the stack with the variable's value, and adding the negated
    // upper bound gives zero exactly on the last pass. For the range 0 to 2 the sums are -2, -1
    // and 0, so the body runs three times.
    program->emit(0, -1, Program::OP_LOAD);
    program->emit(0, -1, Program::OP_PUSH, arith::negate(upper));
    program->emit(0, -1, Program::OP_PLUS);
    int32_t toEnd = program->getAddress();
    program->emit(0, -1, Program::OP_JMPZ, 0);
    // The test has used up the address, so it is pushed again for the increment, which leaves it
    // on the stack. The loop head is thus reached at the same stack height as on the first pass.
    program->emit(0, -1, Program::OP_PUSH, address);
    program->emit(0, -1, Program::OP_PUSH, 1);
    program->emit(0, -1, Program::OP_INCREMENT);
    program->emit(0, -1, Program::OP_JMP, loop);
    patchJump(*program, toEnd);
    return 0;
}

// The destination address is pushed before the value. When emitExpression returns a node, the
// result is copied over that node's number of cells; with null, the single value on the stack is
// stored. A return without a value emits only OP_RETURN. The scope must be the function's node,
// since frameStart is meaningful only there.
int32_t Compiler::visitReturnStatement(NARV::ReturnStatement* statement)
{
    const expression_t& value = statement->value;
    if (!value.empty()) {
        // The "return" cell holds the first cell of the calling site's
        // temporaries.
        emitAt(*program, value, Program::OP_LID, scope->frameStart);
        Symbol* node = emitExpression(value);
        if (node != nullptr) {
            emitAt(*program, value, Program::OP_ASSIGNN, static_cast<int32_t>(node->size));
        } else {
            emitAt(*program, value, Program::OP_STORE);
        }
    }
    program->emit(0, -1, Program::OP_RETURN);
    return 0;
}

int32_t Compiler::visitSwitchStatement(NARV::SwitchStatement*)
{
    throw notImplemented();
}

int32_t Compiler::visitCaseStatement(NARV::CaseStatement*)
{
    throw notImplemented();
}

int32_t Compiler::visitDefaultStatement(NARV::DefaultStatement*)
{
    throw notImplemented();
}

int32_t Compiler::visitBreakStatement(NARV::BreakStatement*)
{
    throw notImplemented();
}

int32_t Compiler::visitContinueStatement(NARV::ContinueStatement*)
{
    throw notImplemented();
}
