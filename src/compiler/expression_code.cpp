// Expression code and compile-time evaluation.
//
// One recursive walk over the expression tree appends instructions as it
// goes.  emitExpression answers the layout node of the object whose
// address the code leaves, or null when the code leaves a value (one word,
// or one word per cell for a list initialiser).  Every instruction of a
// node carries the node's span, so that a run-time failure points at the
// part of the model that failed.
#include <vector>

#include <boost/format.hpp>

#include "base/exceptions.h"
#include "base/small_vector.h"
#include "compiler/compiler.h"
#include "compiler/operators.h"
#include "compiler/program.h"
#include "runtime/arithmetic.h"
#include "runtime/clock_expressions.h"
#include "runtime/system.h"
#include "runtime/variable.h"

using NARV::expression_t;
using NARV::type_t;

namespace {

const int32_t INT_LOW = -2147483647 - 1;
const int32_t INT_HIGH = 2147483647;

// Appends instructions at one source span.
class Emitter {
public:
    Emitter(Program& program, const NARV::position_t& at) : program(program), at(at) {}
    void operator()(int32_t opcode, int32_t a = 0, int32_t b = 0) const
    {
        program.emit(at.start, at.end, opcode, a, b);
    }
    // A jump with operand 0, after a barrier; its address for patchJump.
    int32_t jump(int32_t opcode) const
    {
        int32_t address = program.getAddress();
        program.emit(at.start, at.end, opcode, 0);
        return address;
    }

private:
    Program& program;
    NARV::position_t at;
};

// Points the jump at the address the next instruction will take.
void patchJump(Program& program, int32_t jump)
{
    program.setWord(jump + 1, program.getAddress());
}

int32_t binaryOpcode(int32_t kind)
{
    switch (kind) {
    case NARV::ADD: case NARV::ADD_ASSIGN: return Program::OP_PLUS;
    case NARV::MUL: case NARV::MUL_ASSIGN: return Program::OP_MULT;
    case NARV::DIV: case NARV::DIV_ASSIGN: return Program::OP_DIV;
    case NARV::MOD: case NARV::MOD_ASSIGN: return Program::OP_MOD;
    case NARV::BIT_AND: case NARV::BIT_AND_ASSIGN: return Program::OP_BAND;
    case NARV::BIT_OR: case NARV::BIT_OR_ASSIGN: return Program::OP_BOR;
    case NARV::BIT_XOR: case NARV::BIT_XOR_ASSIGN: return Program::OP_BXOR;
    case NARV::SHIFT_LEFT: case NARV::SHIFT_LEFT_ASSIGN: return Program::OP_BLSH;
    case NARV::SHIFT_RIGHT: case NARV::SHIFT_RIGHT_ASSIGN: return Program::OP_BRSH;
    case NARV::MINIMUM: return Program::OP_MIN;
    case NARV::MAXIMUM: return Program::OP_MAX;
    case NARV::LESS: return Program::OP_LT;
    case NARV::LESS_EQUAL: return Program::OP_LE;
    default: return -1;
    }
}

bool containsCall(const expression_t& expr)
{
    return NARV::anyNode(expr, [](const expression_t& e) { return e.getKind() == NARV::CALL; });
}

// "a.b:c,d:e:text" sets as the dump writes them.
void appendSet(std::string& line, const VariableSet& set)
{
    bool first = true;
    for (uint32_t index : set) {
        if (!first) {
            line += ',';
        }
        line += std::to_string(index);
        first = false;
    }
}

} // namespace

// How the code of a node begins with the code of its operand 0, and what
// the operand must leave there; NONE when the node's code begins otherwise.
Compiler::LeftUse Compiler::leftUse(const expression_t& expr) const
{
    const int32_t kind = expr.getKind();
    switch (kind) {
    case NARV::LOGICAL_AND:
    case NARV::LOGICAL_OR:
        return LEFT_VALUE;
    case NARV::FORALL:
    case NARV::EXISTS:
    case NARV::SUM:
        return LEFT_NONE;
    default:
        break;
    }
    const type_t type = expr.getType();
    if ((type.isGuard() && !type.isIntegral()) || type.is(NARV::INVARIANT_WITH_RATE)) {
        return LEFT_NONE;
    }
    switch (kind) {
    case NARV::NEGATE: case NARV::LOGICAL_NOT: case NARV::SYNC:
    case NARV::ADD: case NARV::SUB: case NARV::MUL: case NARV::DIV: case NARV::MOD:
    case NARV::BIT_AND: case NARV::BIT_OR: case NARV::BIT_XOR:
    case NARV::SHIFT_LEFT: case NARV::SHIFT_RIGHT:
    case NARV::MINIMUM: case NARV::MAXIMUM:
    case NARV::LESS: case NARV::LESS_EQUAL: case NARV::GREATER_EQUAL: case NARV::GREATER:
        return LEFT_VALUE;
    case NARV::EQUAL:
    case NARV::NOT_EQUAL: {
        type_t left = expr[0].getType();
        return left.isIntegral() || left.is(NARV::SCALAR) ? LEFT_VALUE : LEFT_REFERENCE;
    }
    case NARV::ARRAY: case NARV::DOT:
    case NARV::POST_INCREMENT: case NARV::POST_DECREMENT:
    case NARV::PRE_INCREMENT: case NARV::PRE_DECREMENT:
    case NARV::ASSIGN: case NARV::ADD_ASSIGN: case NARV::SUB_ASSIGN:
    case NARV::DIV_ASSIGN: case NARV::MOD_ASSIGN: case NARV::MUL_ASSIGN:
    case NARV::BIT_AND_ASSIGN: case NARV::BIT_OR_ASSIGN: case NARV::BIT_XOR_ASSIGN:
    case NARV::SHIFT_LEFT_ASSIGN: case NARV::SHIFT_RIGHT_ASSIGN:
        return LEFT_REFERENCE;
    case NARV::COMMA:
        return LEFT_EXPRESSION;
    default:
        return LEFT_NONE;
    }
}

// The code of most nodes begins with the code of operand 0, and chains
// such as 1 + 1 + ... + 1 or v = 1, v = 1, ... nest to any depth through
// that operand.  The walk goes down that spine in a loop, emits the node at
// its foot, then completes each node on the way back up; only the other
// operands recurse.
Symbol* Compiler::emitExpression(const expression_t& expr)
{
    base::SmallVector<std::pair<const expression_t*, LeftUse>, 8> spine;
    const expression_t* e = &expr;
    for (LeftUse use = leftUse(*e); use != LEFT_NONE; use = leftUse(*e)) {
        spine.emplace_back(e, use);
        e = &(*e)[0];
    }
    Symbol* result = emitNode(*e);
    for (size_t i = spine.size(); i-- > 0;) {
        const expression_t& node = *spine[i].first;
        const expression_t& left = node[0];
        switch (spine[i].second) {
        case LEFT_VALUE:
            emitLoad(left, result);
            result = nullptr;
            break;
        case LEFT_REFERENCE:
            if (result == nullptr) {
                // Progress measures reach the compiler without the type
                // check: an index on a value (6[1]) or an assignment to one
                // (6 = 1) is a model error there.
                const bool index = node.getKind() == NARV::ARRAY;
                const NARV::position_t& at = (index ? node : left).getPosition();
                throw CompileError(index ? "$Array_expected" : "$Left_hand_side_value_expected", at.start,
                                   at.end);
            }
            break;
        default:
            break;
        }
        result = emitAfterLeft(node, result);
    }
    return result;
}

// The code of a node whose operand 0 (if leftUse names it) is already
// emitted; left is what that code answered.
Symbol* Compiler::emitAfterLeft(const expression_t& expr, Symbol* left)
{
    const NARV::position_t& at = expr.getPosition();
    Emitter emit(*program, at);
    const int32_t kind = expr.getKind();
    switch (kind) {
    case NARV::LOGICAL_AND: {
        emit(Program::OP_COPY);
        int32_t jump = emit.jump(Program::OP_JMPZ);
        emitValue(expr[1]);
        emit(Program::OP_AND);
        patchJump(*program, jump);
        return nullptr;
    }
    case NARV::LOGICAL_OR: {
        // The negation of the conjunction of the negated operands.
        emit(Program::OP_NOT);
        emit(Program::OP_COPY);
        int32_t jump = emit.jump(Program::OP_JMPZ);
        emitValue(expr[1]);
        emit(Program::OP_NOT);
        emit(Program::OP_AND);
        patchJump(*program, jump);
        emit(Program::OP_NOT);
        return nullptr;
    }
    case NARV::ARRAY: {
        Symbol* element = left->getFirstChild();
        bool indexable = left->type.is(NARV::ARRAY) || left->type.is(NARV::PROCESS_SET);
        if (element == nullptr || !indexable) {
            // Progress measures reach the compiler without the type check:
            // an index on what is no array (an integer, a function) is a
            // model error there.
            const NARV::position_t& at = expr.getPosition();
            throw CompileError("$Array_expected", at.start, at.end);
        }
        emitValue(expr[1]);
        emit(Program::OP_PUSH, arith::negate(left->lower));
        emit(Program::OP_PLUS);
        emit(Program::OP_ARRAY, arith::add(arith::add(left->upper, arith::negate(left->lower)), 1),
             static_cast<int32_t>(element->size));
        return element;
    }
    case NARV::DOT: {
        Symbol* field = left->findById(static_cast<uint32_t>(expr.getIndex()));
        emit(Program::OP_PUSH, static_cast<int32_t>(field->offset));
        emit(Program::OP_PLUS);
        if (field->reference) {
            emit(Program::OP_LOAD);
            return field->getFirstChild();
        }
        return field;
    }
    case NARV::NEGATE:
        emit(Program::OP_UMINUS);
        return nullptr;
    case NARV::LOGICAL_NOT:
        emit(Program::OP_NOT);
        return nullptr;
    case NARV::SUB:
        emitValue(expr[1]);
        emit(Program::OP_UMINUS);
        emit(Program::OP_PLUS);
        return nullptr;
    case NARV::ADD: case NARV::MUL: case NARV::DIV: case NARV::MOD:
    case NARV::BIT_AND: case NARV::BIT_OR: case NARV::BIT_XOR:
    case NARV::SHIFT_LEFT: case NARV::SHIFT_RIGHT:
    case NARV::MINIMUM: case NARV::MAXIMUM:
    case NARV::LESS: case NARV::LESS_EQUAL:
        emitValue(expr[1]);
        emit(binaryOpcode(kind));
        return nullptr;
    case NARV::GREATER_EQUAL:
    case NARV::GREATER:
        emitValue(expr[1]);
        emit(kind == NARV::GREATER_EQUAL ? Program::OP_LT : Program::OP_LE);
        emit(Program::OP_NOT);
        return nullptr;
    case NARV::EQUAL:
    case NARV::NOT_EQUAL:
        if (left == nullptr) {
            emitValue(expr[1]);
            emit(Program::OP_EQ);
        } else {
            emitReference(expr[1]);
            emit(Program::OP_COMPAREN, static_cast<int32_t>(left->size));
        }
        if (kind == NARV::NOT_EQUAL) {
            emit(Program::OP_NOT);
        }
        return nullptr;
    case NARV::POST_INCREMENT:
    case NARV::POST_DECREMENT:
        // The old value stays under the address while the new one is stored.
        emit(Program::OP_COPY);
        emit(Program::OP_LOAD);
        emit(Program::OP_SWAP);
        emit(Program::OP_COPY);
        emit(Program::OP_LOAD);
        emit(Program::OP_PUSH, kind == NARV::POST_INCREMENT ? 1 : -1);
        emit(Program::OP_PLUS);
        emit(Program::OP_STORE);
        emit(Program::OP_POP);
        return nullptr;
    case NARV::PRE_INCREMENT:
    case NARV::PRE_DECREMENT:
        emit(Program::OP_COPY);
        emit(Program::OP_LOAD);
        emit(Program::OP_PUSH, kind == NARV::PRE_INCREMENT ? 1 : -1);
        emit(Program::OP_PLUS);
        emit(Program::OP_STORE);
        return left;
    case NARV::ASSIGN:
        return emitAssignment(expr, left);
    case NARV::ADD_ASSIGN:
    case NARV::SUB_ASSIGN:
        emitValue(expr[1]);
        if (kind == NARV::SUB_ASSIGN) {
            emit(Program::OP_UMINUS);
        }
        emit(Program::OP_INCREMENT);
        return left;
    case NARV::DIV_ASSIGN: case NARV::MOD_ASSIGN: case NARV::MUL_ASSIGN:
    case NARV::BIT_AND_ASSIGN: case NARV::BIT_OR_ASSIGN: case NARV::BIT_XOR_ASSIGN:
    case NARV::SHIFT_LEFT_ASSIGN: case NARV::SHIFT_RIGHT_ASSIGN:
        emit(Program::OP_COPY);
        emit(Program::OP_LOAD);
        emitValue(expr[1]);
        emit(binaryOpcode(kind));
        if (expr[0].getType().is(NARV::BOOL)) {
            emit(Program::OP_NOT);
            emit(Program::OP_NOT);
        }
        emit(Program::OP_STORE);
        return left;
    case NARV::SYNC:
        if (expr.getSync() == 0) {
            emit(Program::OP_UMINUS);
        }
        return nullptr;
    case NARV::COMMA:
        emit(Program::OP_POP);
        return emitExpression(expr[1]);
    default:
        throw Bug("$Cannot_build_expression");
    }
}

// The code of a node that does not begin with its operand 0.
Symbol* Compiler::emitNode(const expression_t& expr)
{
    const NARV::position_t& at = expr.getPosition();
    Emitter emit(*program, at);
    const int32_t kind = expr.getKind();
    switch (kind) {
    case NARV::FORALL:
    case NARV::EXISTS:
    case NARV::SUM:
        emitQuantifier(expr);
        return nullptr;
    default:
        break;
    }

    const type_t type = expr.getType();
    if (type.is(NARV::INVARIANT_WITH_RATE) && (kind == NARV::EQUAL || kind == NARV::NOT_EQUAL)) {
        // A clock rate: as a test it always holds, as it does as a
        // constraint.
        emit(Program::OP_PUSH, 1);
        return nullptr;
    }
    if (type.isGuard() && !type.isIntegral()) {
        emitClockComparison(expr);
        return nullptr;
    }

    switch (kind) {
    case NARV::CONSTANT:
        emit(Program::OP_PUSH, expr.getValue());
        return nullptr;
    case NARV::IDENTIFIER: {
        Symbol* node = scope->find(expr.getSymbol());
        if (node == nullptr) {
            throw Bug("Unknown identifier " + expr.toString());
        }
        emit(Program::OP_PUSH, static_cast<int32_t>(node->getOffset()));
        if (node->reference) {
            emit(Program::OP_LOAD);
            return node->getFirstChild();
        }
        return node;
    }
    case NARV::LIST: {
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
    case NARV::INLINE_IF:
        return emitConditional(expr);
    case NARV::CALL:
        return emitCall(expr);
    default:
        throw Bug("$Cannot_build_expression");
    }
}

void Compiler::emitValue(const expression_t& expr)
{
    emitLoad(expr, emitExpression(expr));
}

// Turns the address that the code of expr left into the value there.
void Compiler::emitLoad(const expression_t& expr, Symbol* node)
{
    if (node != nullptr) {
        const NARV::position_t& at = expr.getPosition();
        program->emit(at.start, at.end, Program::OP_LOADN, static_cast<int32_t>(node->size));
    }
}

Symbol* Compiler::emitReference(const expression_t& expr)
{
    Symbol* node = emitExpression(expr);
    requireReference(node);
    return node;
}

void Compiler::requireReference(Symbol* node)
{
    if (node == nullptr) {
        throw Bug("Expression does not evaluate to a reference");
    }
}

Symbol* Compiler::emitAssignment(const expression_t& expr, Symbol* node)
{
    Emitter emit(*program, expr.getPosition());
    type_t target = expr[0].getType();
    if (target.is(NARV::INT) || target.is(NARV::SCALAR) || target.is(NARV::CLOCK)) {
        emitValue(expr[1]);
        emit(Program::OP_STORE);
    } else if (target.is(NARV::BOOL)) {
        emitValue(expr[1]);
        if (expr.getType().is(NARV::BOOL)) {
            emit(Program::OP_NOT);
            emit(Program::OP_NOT);
        }
        emit(Program::OP_STORE);
    } else if (target.is(NARV::STRUCT) || target.is(NARV::ARRAY)) {
        Symbol* source = emitExpression(expr[1]);
        emit(source != nullptr ? Program::OP_ASSIGNN : Program::OP_STOREN, static_cast<int32_t>(node->size));
    } else {
        throw Bug("Not supported");
    }
    return node;
}

Symbol* Compiler::emitConditional(const expression_t& expr)
{
    const NARV::position_t& at = expr.getPosition();
    Emitter emit(*program, at);
    emitValue(expr[0]);
    int32_t toElse = emit.jump(Program::OP_JMPZ);
    Symbol* first = emitExpression(expr[1]);
    int32_t gap = program->emitNops(at.start, at.end, 3);
    patchJump(*program, toElse);
    Symbol* second = emitExpression(expr[2]);
    // Both branches must leave the same kind of result; a lone address is
    // turned into its value, which a one-cell load can do only for a scalar.
    Symbol* lone = first != nullptr && second == nullptr ? first : first == nullptr ? second : nullptr;
    if (lone != nullptr && lone->size != 1) {
        throw CompileError("$Both_branches_of_a_conditional_over_records_or_arrays_must_be_lvalues",
                           at.start, at.end);
    }
    int32_t jumpAt = gap;
    if (first != nullptr && second == nullptr) {
        program->setOpcode(gap, Program::OP_LOAD);
        jumpAt = gap + 1;
    } else if (first == nullptr && second != nullptr) {
        emit(Program::OP_LOAD);
    }
    int32_t end = program->getAddress();
    program->setOpcode(jumpAt, Program::OP_JMP);
    program->setWord(jumpAt + 1, end);
    if (jumpAt == gap) {
        program->setOpcode(gap + 2, Program::OP_NOP);
    }
    return first != nullptr && second != nullptr ? first : nullptr;
}

void Compiler::emitQuantifier(const expression_t& expr)
{
    Emitter emit(*program, expr.getPosition());
    const int32_t kind = expr.getKind();
    NARV::symbol_t variable = expr[0].getSymbol();
    std::pair<expression_t, expression_t> range = variable.getType().getRange();
    const int64_t lower = evaluate(range.first);
    const int64_t upper = evaluate(range.second);
    auto body = [&](int64_t v) { return substituteConstant(expr[1], variable, static_cast<int32_t>(v)); };
    if (kind == NARV::SUM) {
        emit(Program::OP_PUSH, 0);
        for (int64_t v = lower; v <= upper; ++v) {
            emitValue(body(v));
            emit(Program::OP_PLUS);
        }
        return;
    }
    const bool forall = kind == NARV::FORALL;
    if (lower > upper) {
        emit(Program::OP_PUSH, forall ? 1 : 0);
        return;
    }
    // forall leaves early with 0 at the first zero body, exists with 1 at
    // the first non-zero one; otherwise the last body's value is the result.
    std::vector<int32_t> early;
    for (int64_t v = lower; v < upper; ++v) {
        emitValue(body(v));
        if (!forall) {
            emit(Program::OP_NOT);
        }
        early.push_back(emit.jump(Program::OP_JMPZ));
    }
    emitValue(body(upper));
    int32_t toEnd = emit.jump(Program::OP_JMP);
    for (int32_t jump : early) {
        patchJump(*program, jump);
    }
    emit(Program::OP_PUSH, forall ? 0 : 1);
    patchJump(*program, toEnd);
}

void Compiler::emitClockComparison(const expression_t& expr)
{
    Emitter emit(*program, expr.getPosition());
    const int32_t kind = expr.getKind();
    expression_t subtracted, added, integer;
    switch (kind) {
    case NARV::LESS:
    case NARV::LESS_EQUAL:
    case NARV::EQUAL:
    case NARV::GREATER_EQUAL:
    case NARV::GREATER:
        splitClockDifference(subtracted, added, integer, expr[0], true);
        splitClockDifference(subtracted, added, integer, expr[1], false);
        break;
    default:
        throw Bug(boost::format("Cannot normalise %1%") % expr.toString(false));
    }
    switch (kind) {
    case NARV::LESS:
    case NARV::LESS_EQUAL:
        emitClockTest(subtracted, added, false, integer, kind == NARV::LESS);
        break;
    case NARV::GREATER_EQUAL:
    case NARV::GREATER:
        emitClockTest(added, subtracted, true, integer, kind == NARV::GREATER);
        break;
    default:
        emitClockTest(subtracted, added, false, integer, false);
        emitClockTest(added, subtracted, true, integer, false);
        emit(Program::OP_AND);
        break;
    }
}

void Compiler::emitClockTest(const expression_t& first, const expression_t& second, bool negate,
                             const expression_t& bound, bool strict)
{
    // Absent parts are the reference clock and the bound 0.
    auto part = [this](const expression_t& e) {
        if (e.empty()) {
            program->emit(0, -1, Program::OP_PUSH, 0);
        } else {
            emitValue(e);
        }
    };
    part(first);
    part(second);
    part(bound);
    if (negate && !bound.empty()) {
        program->emit(0, -1, Program::OP_UMINUS);
    }
    program->emit(0, -1, Program::OP_CEXPR, strict ? 1 : 0);
}

Symbol* Compiler::emitCall(const expression_t& expr)
{
    Emitter emit(*program, expr.getPosition());
    // The callee's parameters and its "return" cell are static, so a call
    // inside an argument that reaches the same function would overwrite
    // them.  Such arguments are therefore run to the end first, into cells
    // of this call site, before the callee's cells are touched.
    Symbol* function = scope->find(expr[0].getSymbol());
    if (function == nullptr) {
        throw Bug("Unknown identifier " + expr[0].toString());
    }
    const uint32_t count = expr.getSize() - 1;
    std::vector<Symbol*> parameters;
    Symbol* parameter = function->getFirstChild()->getNext();
    for (uint32_t i = 0; i < count; ++i, parameter = parameter->getNext()) {
        parameters.push_back(parameter);
    }
    std::vector<int32_t> evaluated(count, -1);   // first cell, or -1
    std::vector<char> holdsAddress(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        if (containsCall(expr[i + 1])) {
            bool address = false;
            evaluateArgument(expr[i + 1], parameters[i], evaluated[i], address);
            // NOLINTNEXTLINE(bugprone-narrowing-conversions): a flag, 0 or 1
            holdsAddress[i] = address;
        }
    }

    emitReference(expr[0]);
    Symbol* result = function->getFirstChild();
    const bool isVoid = result->type.is(NARV::VOID);
    int32_t temporaries = 0;
    if (!isVoid) {
        temporaries = static_cast<int32_t>(system->getVariableCount());
        allocateStatic("return ", result);
        emit(Program::OP_PUSH, function->frameStart);
        emit(Program::OP_PUSH, temporaries);
        emit(Program::OP_STORE);
        emit(Program::OP_POP);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const expression_t& argument = expr[i + 1];
        Symbol* target = parameters[i];
        emit(Program::OP_COPY);
        emit(Program::OP_PUSH, static_cast<int32_t>(target->offset));
        emit(Program::OP_PLUS);
        Symbol* source;
        if (evaluated[i] >= 0) {
            Emitter at(*program, argument.getPosition());
            at(Program::OP_PUSH, evaluated[i]);
            if (holdsAddress[i]) {
                at(Program::OP_LOAD);
            }
            source = target;
        } else {
            source = emitExpression(argument);
        }
        if (source == nullptr && target->type.is(NARV::BOOL) && !argument.getType().is(NARV::BOOL)) {
            emit(Program::OP_NOT);
            emit(Program::OP_NOT);
        }
        if (!target->reference) {
            if (source == nullptr) {
                emit(Program::OP_STORE);
            } else {
                emit(Program::OP_ASSIGNN, static_cast<int32_t>(target->size));
            }
        } else if (source != nullptr) {
            emit(Program::OP_STORE);
        } else {
            // A value passed to a reference lives in a cell of this call site.
            int32_t cell = static_cast<int32_t>(system->getVariableCount());
            system->addStaticVariable("", INT_LOW, INT_HIGH);
            emit(Program::OP_PUSH, cell);
            emit(Program::OP_SWAP);
            emit(Program::OP_STORE);
            emit(Program::OP_STORE);
        }
        emit(Program::OP_POP);
    }
    emit(Program::OP_CALL);
    if (isVoid) {
        emit(Program::OP_PUSH, 0);
        return nullptr;
    }
    emit(Program::OP_PUSH, temporaries);
    return result;
}

void Compiler::evaluateArgument(const expression_t& argument, Symbol* parameter, int32_t& first, bool& address)
{
    // Cells of the parameter's size, full range: the parameter's own bounds
    // are checked when the value is passed on.  A reference parameter that
    // receives an object keeps only its address.
    Emitter emit(*program, argument.getPosition());
    first = static_cast<int32_t>(system->getVariableCount());
    const uint32_t cells = parameter->size > 0 ? parameter->size : 1;
    for (uint32_t k = 0; k < cells; ++k) {
        system->addStaticVariable("", INT_LOW, INT_HIGH);
    }
    emit(Program::OP_PUSH, first);
    Symbol* node = emitExpression(argument);
    if (node != nullptr && parameter->reference) {
        emit(Program::OP_STORE);
        address = true;
    } else if (node != nullptr) {
        emit(Program::OP_ASSIGNN, static_cast<int32_t>(cells));
    } else {
        if (parameter->type.is(NARV::BOOL) && !argument.getType().is(NARV::BOOL)) {
            emit(Program::OP_NOT);
            emit(Program::OP_NOT);
        }
        emit(Program::OP_STOREN, static_cast<int32_t>(cells));
    }
    emit(Program::OP_POP);
}

base::Ref<Expression> Compiler::compileExpression(const expression_t& expr)
{
    return compileEntry(expr, true);
}

base::Ref<Expression> Compiler::compileUpdate(const expression_t& expr)
{
    return compileEntry(expr, false);
}

// A constant is "push k; halt", which reads and writes nothing; its
// negation "push k; uminus; halt", which the optimiser folds into a push
// (a lower bound, negated by the constraint's normal form); a whole
// variable of one cell is "push offset; loadn 1; halt", which the optimiser
// turns into "lid offset; halt" (or the push of its constant value).  Each
// stands for a shared Constant or the System's variable.  Null for any
// other expression.
base::Ref<Expression> Compiler::compileSimpleValue(const expression_t& expr)
{
    const int32_t kind = expr.getKind();
    if (kind != NARV::CONSTANT && kind != NARV::IDENTIFIER && kind != NARV::NEGATE) {
        return base::Ref<Expression>();
    }
    if (kind == NARV::CONSTANT) {
        return expr.getType().isIntegral() ? program->makeConstant(expr.getValue()) : base::Ref<Expression>();
    }
    if (!Program::isOptimiserEnabled()) {
        return base::Ref<Expression>();
    }
    if (kind == NARV::NEGATE) {
        const expression_t& operand = expr[0];
        if (leftUse(expr) != LEFT_VALUE || operand.getKind() != NARV::CONSTANT ||
            !operand.getType().isIntegral()) {
            return base::Ref<Expression>();
        }
        return program->makeConstant(applyOperator(Program::OP_UMINUS, operand.getValue()));
    }
    const type_t type = expr.getType();
    if ((type.isGuard() && !type.isIntegral()) || type.is(NARV::INVARIANT_WITH_RATE)) {
        return base::Ref<Expression>();
    }
    Symbol* node = scope->find(expr.getSymbol());
    if (node == nullptr || node->reference || node->size != 1) {
        return base::Ref<Expression>();
    }
    return program->makeCellRead(static_cast<int32_t>(node->getOffset()));
}

base::Ref<Expression> Compiler::compileEntry(const expression_t& expr, bool value)
{
    if (value && keepsNoCode()) {
        // Bounds and clocks, one or two per constraint: what their code
        // would give, without the code that would be cut off again.
        if (base::Ref<Expression> simple = compileSimpleValue(expr)) {
            return simple;
        }
    }
    int32_t entry = program->getAddress();
    if (value) {
        emitValue(expr);
    } else {
        emitExpression(expr);
    }
    const NARV::position_t& at = expr.getPosition();
    program->emit(at.start, at.end, Program::OP_HALT);
    VariableSet reads, writes;
    analyser->collectReads(expr, reads);
    analyser->collectWrites(expr, writes);
    if (value) {
        PossibleCellSet cells;
        analyser->collectPossibleIndex(expr, cells);
        for (const PossibleCell& cell : cells) {
            addMappedValue(reads, cell);
        }
    }
    if (compileOnly) {
        std::string line = std::to_string(entry) + ":";
        appendSet(line, reads);
        line += ':';
        appendSet(line, writes);
        line += ':';
        line += expr.toString(false);
        line += '\n';
        expressionsDump += line;
    }
    return finishEntry(entry, reads, writes);
}

namespace {

// True when the value of a clock-typed expression is the number of the
// clock it names.  An offset (x + 2 types as a clock too) is not: its value
// would be taken for another clock's number, or one past the last.
bool namesClock(const expression_t& expr)
{
    switch (expr.getKind()) {
    case NARV::IDENTIFIER:
    case NARV::ARRAY:
    case NARV::DOT:
        return true;
    case NARV::INLINE_IF:
        return namesClock(expr[1]) && namesClock(expr[2]);
    case NARV::COMMA:
        return namesClock(expr[1]);
    default:
        return false;
    }
}

} // namespace

base::Ref<ClockSupExpr> Compiler::compileSup(const expression_t& expr)
{
    if (!namesClock(expr)) {
        const NARV::position_t& at = expr.getPosition();
        throw CompileError("$Type_error", at.start, at.end);
    }
    PossibleCellSet cells;
    analyser->collectPossibleIndex(expr, cells);
    VariableSet indices;
    for (const PossibleCell& cell : cells) {
        addMappedValue(indices, cell);
    }
    base::Ref<Expression> compiled = compileExpression(expr);
    std::set<int32_t> clocks;
    for (uint32_t clock : system->clockNumbers(indices)) {
        clocks.insert(static_cast<int32_t>(clock));
    }
    return base::Ref<ClockSupExpr>(new ClockSupExpr(compiled, clocks));
}

namespace {

// Whether a clock rate (x') occurs in the expression, which has no code.
// An explicit stack: the parser reads chains such as 1 + 1 + ... to any
// length.
bool containsRate(const expression_t& root)
{
    std::vector<expression_t> pending{root};
    while (!pending.empty()) {
        const expression_t expr = pending.back();
        pending.pop_back();
        if (expr.empty()) {
            continue;
        }
        if (expr.getKind() == NARV::RATE) {
            return true;
        }
        for (uint32_t i = 0; i < expr.getSize(); ++i) {
            pending.push_back(expr[i]);
        }
    }
    return false;
}

// Progress measures reach the compiler without the type check, so a rate
// in one is a model error here rather than an expression without code.
void refuseRate(const expression_t& expr, const char* message)
{
    if (containsRate(expr)) {
        const NARV::position_t& at = expr.getPosition();
        throw CompileError(message, at.start, at.end);
    }
}

// Nor are their side effects refused before: a measure that wrote a
// variable would change every state it is evaluated in.
void refuseSideEffect(const expression_t& expr)
{
    if (expr.changesVariable()) {
        const NARV::position_t& at = expr.getPosition();
        throw CompileError("$Expression_must_be_side-effect_free", at.start, at.end);
    }
}

} // namespace

void Compiler::compileProgressMeasures(const std::list<NARV::progress_t>& measures)
{
    for (const NARV::progress_t& progress : measures) {
        base::Ref<Expression> condition;
        if (!progress.guard.empty()) {
            refuseRate(progress.guard, "$Progress_guard_must_evaluate_to_a_boolean");
            refuseSideEffect(progress.guard);
            condition = compileExpression(progress.guard);
        }
        refuseRate(progress.measure, "$Progress_measure_must_evaluate_to_a_value");
        refuseSideEffect(progress.measure);
        base::Ref<Expression> measure = compileExpression(progress.measure);
        system->addProgressMeasure(condition, measure);
    }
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
    NARV::Spine spine;
    const expression_t& foot =
        NARV::leftSpine(expr, [](const expression_t& e) { return e.getKind() == NARV::COMMA; }, spine);
    out.push_back(evaluate(foot));
    for (size_t i = spine.size(); i-- > 0;) {
        evaluateList(out, (*spine[i])[1]);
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
