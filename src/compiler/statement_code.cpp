// Statement code: the Compiler as a statement visitor.
//
// So far blocks (with their locals initialised on every entry) and empty
// statements have code; every other statement raises Bug "Not implemented"
// until its code is added.
#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/program.h"

namespace {

Bug notImplemented()
{
    return Bug("Not implemented");
}

} // namespace

int32_t Compiler::visitEmptyStatement(NARV::EmptyStatement*)
{
    return 0;
}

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

void Compiler::initialiseLocal(Symbol* node, const NARV::expression_t& initialiser)
{
    const NARV::position_t& at = initialiser.getPosition();
    program->emit(at.start, at.end, Program::OP_PUSH, static_cast<int32_t>(node->getOffset()));
    emitValue(initialiser);
    if (node->type.is(NARV::BOOL) && !initialiser.getType().is(NARV::BOOL)) {
        program->emit(at.start, at.end, Program::OP_NOT);
        program->emit(at.start, at.end, Program::OP_NOT);
    }
    program->emit(at.start, at.end, Program::OP_STOREN, static_cast<int32_t>(node->size));
    program->emit(at.start, at.end, Program::OP_POP);
}

int32_t Compiler::visitExprStatement(NARV::ExprStatement*)
{
    throw notImplemented();
}

int32_t Compiler::visitAssertStatement(NARV::AssertStatement*)
{
    throw notImplemented();
}

int32_t Compiler::visitForStatement(NARV::ForStatement*)
{
    throw notImplemented();
}

int32_t Compiler::visitIterationStatement(NARV::IterationStatement*)
{
    throw notImplemented();
}

int32_t Compiler::visitWhileStatement(NARV::WhileStatement*)
{
    throw notImplemented();
}

int32_t Compiler::visitDoWhileStatement(NARV::DoWhileStatement*)
{
    throw notImplemented();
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

int32_t Compiler::visitIfStatement(NARV::IfStatement*)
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

int32_t Compiler::visitReturnStatement(NARV::ReturnStatement*)
{
    throw notImplemented();
}
