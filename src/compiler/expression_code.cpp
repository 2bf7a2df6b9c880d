// Expression code and compile-time evaluation.
//
// So far the generator knows the forms that declarations evaluate:
// constants, identifiers, array elements, record fields, list initialisers,
// unary minus and + - * / %.  Every other kind raises Bug
// "$Cannot_build_expression" until its code is added.
#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/program.h"
#include "runtime/arithmetic.h"
#include "runtime/system.h"

using NARV::expression_t;
using NARV::type_t;

namespace {

Bug notImplemented()
{
    return Bug("Not implemented");
}

} // namespace

Symbol* Compiler::emitExpression(const expression_t& expr)
{
    const NARV::position_t& at = expr.getPosition();
    switch (expr.getKind()) {
    case NARV::CONSTANT:
        program->emit(at.start, at.end, Program::OP_PUSH, expr.getValue());
        return nullptr;
    case NARV::IDENTIFIER: {
        Symbol* node = scope->find(expr.getSymbol());
        if (node == nullptr) {
            throw Bug("Unknown identifier " + expr.toString());
        }
        program->emit(at.start, at.end, Program::OP_PUSH, static_cast<int32_t>(node->getOffset()));
        if (node->reference) {
            program->emit(at.start, at.end, Program::OP_LOAD);
            return node->getFirstChild();
        }
        return node;
    }
    case NARV::ARRAY: {
        Symbol* array = emitReference(expr[0]);
        Symbol* element = array->getFirstChild();
        emitValue(expr[1]);
        program->emit(at.start, at.end, Program::OP_PUSH, arith::negate(array->lower));
        program->emit(at.start, at.end, Program::OP_PLUS);
        program->emit(at.start, at.end, Program::OP_ARRAY,
                      arith::add(arith::add(array->upper, arith::negate(array->lower)), 1),
                      static_cast<int32_t>(element->size));
        return element;
    }
    case NARV::DOT: {
        Symbol* record = emitReference(expr[0]);
        Symbol* field = record->findById(static_cast<uint32_t>(expr.getIndex()));
        program->emit(at.start, at.end, Program::OP_PUSH, static_cast<int32_t>(field->offset));
        program->emit(at.start, at.end, Program::OP_PLUS);
        if (field->reference) {
            program->emit(at.start, at.end, Program::OP_LOAD);
            return field->getFirstChild();
        }
        return field;
    }
    case NARV::LIST: {
        type_t type = expr.getType();
        if (type.getKind() == NARV::ARRAY) {
            std::pair<expression_t, expression_t> range = type.getArraySize().getRange();
            int64_t count = int64_t(evaluate(range.second)) - evaluate(range.first) + 1;
            if (count != int64_t(expr.getSize())) {
                throw CompileError("$Wrong_number_of_elements_in_array_initialiser", at.start, at.end);
            }
        }
        for (uint32_t i = 0; i < expr.getSize(); ++i) {
            emitValue(expr[i]);
        }
        return nullptr;
    }
    case NARV::NEGATE:
        emitValue(expr[0]);
        program->emit(at.start, at.end, Program::OP_UMINUS);
        return nullptr;
    case NARV::ADD:
    case NARV::SUB:
    case NARV::MUL:
    case NARV::DIV:
    case NARV::MOD:
        emitValue(expr[0]);
        emitValue(expr[1]);
        switch (expr.getKind()) {
        case NARV::ADD:
            program->emit(at.start, at.end, Program::OP_PLUS);
            break;
        case NARV::SUB:
            program->emit(at.start, at.end, Program::OP_UMINUS);
            program->emit(at.start, at.end, Program::OP_PLUS);
            break;
        case NARV::MUL:
            program->emit(at.start, at.end, Program::OP_MULT);
            break;
        case NARV::DIV:
            program->emit(at.start, at.end, Program::OP_DIV);
            break;
        default:
            program->emit(at.start, at.end, Program::OP_MOD);
            break;
        }
        return nullptr;
    default:
        throw Bug("$Cannot_build_expression");
    }
}

void Compiler::emitValue(const expression_t& expr)
{
    Symbol* node = emitExpression(expr);
    if (node != nullptr) {
        const NARV::position_t& at = expr.getPosition();
        program->emit(at.start, at.end, Program::OP_LOADN, static_cast<int32_t>(node->size));
    }
}

Symbol* Compiler::emitReference(const expression_t& expr)
{
    Symbol* node = emitExpression(expr);
    if (node == nullptr) {
        throw Bug("Expression does not evaluate to a reference");
    }
    return node;
}

int32_t Compiler::evaluate(const expression_t& expr)
{
    int32_t start = program->getAddress();
    uint32_t variables = system->getVariableCount();
    emitValue(expr);
    const NARV::position_t& at = expr.getPosition();
    program->emit(at.start, at.end, Program::OP_HALT);
    int32_t slot = program->execute(nullptr, start);
    program->truncate(start);
    system->removeVariable(variables);
    return program->getStack()[slot];
}

void Compiler::evaluateList(std::vector<int32_t>& out, const expression_t& expr)
{
    if (expr.getKind() == NARV::COMMA) {
        evaluateList(out, expr[0]);
        evaluateList(out, expr[1]);
    } else {
        out.push_back(evaluate(expr));
    }
}

bool Compiler::evaluateWords(const expression_t& expr, std::vector<int32_t>& out, bool keepAddress)
{
    int32_t start = program->getAddress();
    uint32_t variables = system->getVariableCount();
    Symbol* node = nullptr;
    if (keepAddress) {
        node = emitExpression(expr);
    } else {
        emitValue(expr);
    }
    const NARV::position_t& at = expr.getPosition();
    program->emit(at.start, at.end, Program::OP_HALT);
    int32_t slot = program->execute(nullptr, start);
    program->truncate(start);
    if (node == nullptr) {
        system->removeVariable(variables);
    }
    const int32_t* stack = program->getStack();
    out.insert(out.begin(), stack + 1, stack + 1 + slot);
    return node != nullptr;
}

void Compiler::emitClockTest(const expression_t&, const expression_t&, bool, const expression_t&, bool)
{
    throw notImplemented();
}

base::Ref<Expression> Compiler::compileExpression(const expression_t&)
{
    throw notImplemented();
}

base::Ref<Expression> Compiler::compileUpdate(const expression_t&)
{
    throw notImplemented();
}

base::Ref<ClockSupExpr> Compiler::compileSup(const expression_t&)
{
    throw notImplemented();
}

void Compiler::compileProgressMeasures(const std::list<NARV::progress_t>&)
{
    throw notImplemented();
}
