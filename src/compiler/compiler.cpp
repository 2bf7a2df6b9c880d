#include "compiler/compiler.h"

#include <cstdlib>

#include "compiler/program.h"
#include "runtime/system.h"
#include "runtime/variable.h"

using NARV::expression_t;
using NARV::type_t;

bool Compiler::isSwitchedOn(const char* variable)
{
    return std::getenv(variable) != nullptr;
}

bool Compiler::debugVM = Compiler::isSwitchedOn("VESKAR_DEBUG_VM");
bool Compiler::compileOnly = Compiler::isSwitchedOn("VESKAR_COMPILE_ONLY");
bool Compiler::forceFullPriorityOrder = Compiler::isSwitchedOn("VESKAR_FORCE_FULL_PRIORITY_ORDER");

std::string Compiler::expressionsDump;
std::string Compiler::edgesDump;
std::string Compiler::locationsDump;
std::vector<int32_t> Compiler::initialLocationsDump;

Compiler::Compiler(NARV::TimedAutomataSystem& model)
    : scalarsets(this), model(model), scope(nullptr), currentLocation(nullptr), nextInitial(0)
{
}

Compiler::~Compiler() {}

base::Ref<Program> Compiler::getProgram()
{
    return program;
}

VariableCell Compiler::getCell(uint32_t index)
{
    return system->getCell(index);
}

void Compiler::setScope(Symbol* node)
{
    scope = node;
    analyser->setSymbolTable(node);
}

int32_t Compiler::nextInitialValue()
{
    return initialValues[nextInitial++];
}

base::Ref<Expression> Compiler::makeConstantExpression(int32_t value)
{
    int32_t entry = program->getAddress();
    program->emit(0, -1, Program::OP_PUSH, value);
    program->emit(0, -1, Program::OP_HALT);
    return program->makeExpression(entry, VariableSet(), VariableSet());
}

void Compiler::collectChannelNumbers(const PossibleCellSet& cells, std::set<int32_t>& numbers)
{
    for (const PossibleCell& cell : cells) {
        numbers.insert(getCell(cell.second).getValue(nullptr));
    }
}

expression_t Compiler::extractClockGuard(const expression_t& guard)
{
    if (guard.getKind() == NARV::LOGICAL_AND) {
        expression_t left = extractClockGuard(guard[0]);
        expression_t right = extractClockGuard(guard[1]);
        if (left.empty()) {
            return right;
        }
        if (right.empty()) {
            return left;
        }
        return expression_t::createBinary(NARV::LOGICAL_AND, left, right, NARV::position_t(),
                                          type_t::createPrimitive(NARV::CONSTRAINT));
    }
    type_t type = guard.getType();
    if ((type.is(NARV::GUARD) || type.is(NARV::INVARIANT)) && !type.isIntegral()) {
        return guard;
    }
    return expression_t();
}

bool Compiler::hasNonZeroClockAssignment()
{
    for (NARV::instance_t& process : model.getProcesses()) {
        Symbol* node = scope->find(process.symbol);
        setScope(node);
        for (NARV::edge_t& edge : process.baseTemplate->edges) {
            if (assignsNonZeroToClock(edge.assignment)) {
                return true;
            }
        }
        setScope(node->getParent());
    }
    return false;
}

bool Compiler::assignsNonZeroToClock(const expression_t& expr)
{
    if (expr.empty()) {
        return false;
    }
    if (expr.getKind() == NARV::ASSIGN && expr[0].getType().is(NARV::CLOCK) &&
        analyser->getRange(expr[1]).upper > 0) {
        return true;
    }
    for (uint32_t i = 0; i < expr.getSize(); ++i) {
        if (assignsNonZeroToClock(expr[i])) {
            return true;
        }
    }
    return false;
}

expression_t substituteConstant(const expression_t& expr, const NARV::symbol_t& symbol, int32_t value)
{
    if (expr.empty()) {
        return expr;
    }
    if (expr.getKind() == NARV::IDENTIFIER && expr.getSymbol() == symbol) {
        return expression_t::createConstant(value, expr.getPosition());
    }
    if (expr.getSize() == 0) {
        return expr;
    }
    expression_t copy = expr.clone();
    for (uint32_t i = 0; i < copy.getSize(); ++i) {
        copy[i] = substituteConstant(copy[i], symbol, value);
    }
    return copy;
}

void splitClockDifference(expression_t& subtracted, expression_t& added, expression_t& integer,
                          const expression_t& expr, bool negate)
{
    if (expr.getType().is(NARV::INT)) {
        type_t integral = type_t::createPrimitive(NARV::INT);
        if (integer.empty()) {
            integer = negate ? expression_t::createUnary(NARV::NEGATE, expr, NARV::position_t(), integral) : expr;
        } else {
            integer = expression_t::createBinary(negate ? NARV::SUB : NARV::ADD, integer, expr,
                                                 NARV::position_t(), integral);
        }
    } else if (expr.getKind() == NARV::ADD) {
        splitClockDifference(subtracted, added, integer, expr[0], negate);
        splitClockDifference(subtracted, added, integer, expr[1], negate);
    } else if (expr.getKind() == NARV::SUB) {
        splitClockDifference(subtracted, added, integer, expr[0], negate);
        splitClockDifference(subtracted, added, integer, expr[1], !negate);
    } else if (negate) {
        subtracted = expr;
    } else {
        added = expr;
    }
}
