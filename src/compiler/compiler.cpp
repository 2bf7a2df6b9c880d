/*
 * Holds the parts that the compile steps share: the switches from the environment, the dump
 * buffers, the scope, small byte code entries, and rewrites of expression trees. Code is emitted
 * into the Program from a noted address and then wrapped as an Expression by finishEntry, which
 * may take the code away again. The tree rewrites prepare guards, selects and clock comparisons
 * for compilation. They loop down operand 0 and recurse into the other operands, so long chains to
 * the left do not deepen the stack.
 */
#include "compiler/compiler.h"

#include <cstdlib>

#include "compiler/program.h"
#include "runtime/system.h"
#include "runtime/variable.h"

using NARV::expression_t;
using NARV::type_t;

// Being set is enough: the value is ignored, so even "0" turns a switch on.
bool Compiler::isSwitchedOn(const char* variable)
{
    return std::getenv(variable) != nullptr;
}

// NOLINTNEXTLINE(cert-err58-cpp): getenv does not throw
bool Compiler::debugVM = Compiler::isSwitchedOn("VESKAR_DEBUG_VM");
// NOLINTNEXTLINE(cert-err58-cpp): getenv does not throw
bool Compiler::compileOnly = Compiler::isSwitchedOn("VESKAR_COMPILE_ONLY");
// NOLINTNEXTLINE(cert-err58-cpp): getenv does not throw
bool Compiler::forceFullPriorityOrder = Compiler::isSwitchedOn("VESKAR_FORCE_FULL_PRIORITY_ORDER");

// These belong to the class, so all Compiler objects share them. They are buffers because lines
// for different sections arise mixed during the compile, while writeCompileOnlyDump prints section
// by section.
std::string Compiler::expressionsDump;
std::string Compiler::edgesDump;
std::string Compiler::locationsDump;
std::vector<int32_t> Compiler::initialLocationsDump;

// Keeps a reference to the model, which must outlive the compiler. The system, program, analyser
// and symbol tree are made in compile().
Compiler::Compiler(NARV::TimedAutomataSystem& model)
    : scalarsets(this), model(model), scope(nullptr), currentLocation(nullptr), nextInitial(0),
      modelEnd{false, Program::Mark{0, 0}, 0, nullptr, nullptr}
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

// The analyser must look names up in the same scope as the compiler, so change the scope through
// this method and not by assigning the field.
void Compiler::setScope(Symbol* node)
{
    scope = node;
    analyser->setSymbolTable(node);
}

int32_t Compiler::nextInitialValue()
{
    return initialValues[nextInitial++];
}

// In a normal run the program supplies the constant without emitted code. For a dump it is written
// out as a push and a halt, so that it has an address to show.
base::Ref<Expression> Compiler::makeConstantExpression(int32_t value)
{
    if (keepsNoCode()) {
        return program->makeConstant(value);
    }
    int32_t entry = program->getAddress();
    program->emit(0, -1, Program::OP_PUSH, value);
    program->emit(0, -1, Program::OP_HALT);
    return finishEntry(entry, VariableSet(), VariableSet());
}

bool Compiler::keepsNoCode()
{
    return !compileOnly && !debugVM;
}

// entry must be the start of the code emitted last, since truncating there drops everything after
// it. The expression is made first, because it is built from that code.
base::Ref<Expression> Compiler::finishEntry(int32_t entry, const VariableSet& reads, const VariableSet& writes)
{
    base::Ref<Expression> made = program->makeExpression(entry, reads, writes);
    if (keepsNoCode() && !program->needsCode(entry)) {
        program->truncate(entry);
    }
    return made;
}

void Compiler::collectChannelNumbers(const PossibleCellSet& cells, std::set<int32_t>& numbers)
{
    for (const PossibleCell& cell : cells) {
        // A channel's number is the value stored in its cell, read here without a state.
        numbers.insert(getCell(cell.second).getValue(nullptr));
    }
}

// Returns the clock terms of a conjunction, or an empty expression if there are none: i > 0 && x <
// 5 && y >= 2 gives x < 5 && y >= 2. Terms other than conjunctions are taken or left whole.
expression_t Compiler::extractClockGuard(const expression_t& guard)
{
    // Down the conjunctions' left operands in a loop (guards are chains).
    auto clockPart = [](const expression_t& term) {
        type_t type = term.getType();
        if ((type.is(NARV::GUARD) || type.is(NARV::INVARIANT)) && !type.isIntegral()) {
            return term;
        }
        return expression_t();
    };
    NARV::Spine spine;
    const expression_t& foot = NARV::leftSpine(
        guard, [](const expression_t& e) { return e.getKind() == NARV::LOGICAL_AND; }, spine);
    expression_t left = clockPart(foot);
    for (size_t i = spine.size(); i-- > 0;) {
        expression_t right = extractClockGuard((*spine[i])[1]);
        if (left.empty()) {
            left = right;
        } else if (!right.empty()) {
            // The joined node gets a constraint type, so compileConstraint splits it into its
            // terms again.
            left = expression_t::createBinary(NARV::LOGICAL_AND, left, right, NARV::position_t(),
                                              type_t::createPrimitive(NARV::CONSTRAINT));
        }
    }
    return left;
}

bool Compiler::hasNonZeroClockAssignment()
{
    for (NARV::instance_t& process : model.getProcesses()) {
        Symbol* node = scope->find(process.symbol);
        // The analysis of the assignments needs the process's own scope to find its parameters and
        // local variables.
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
    return NARV::anyNode(expr, [this](const expression_t& e) {
        // Judged by the range of the right side: x = n with n in 0..3 counts, although n may be 0
        // when the edge is taken.
        return e.getKind() == NARV::ASSIGN && e[0].getType().is(NARV::CLOCK) && analyser->getRange(e[1]).upper > 0;
    });
}

expression_t substituteConstant(const expression_t& expr, const NARV::symbol_t& symbol, int32_t value)
{
    // Copies down operand 0 in a loop: the copy of each node's operand 0 is
    // the next node's.
    expression_t result;
    expression_t* slot = &result;
    const expression_t* node = &expr;
    for (;;) {
        if (node->empty() || (node->getKind() != NARV::IDENTIFIER && node->getSize() == 0)) {
            *slot = *node;
            break;
        }
        if (node->getKind() == NARV::IDENTIFIER) {
            *slot = node->getSymbol() == symbol ? expression_t::createConstant(value, node->getPosition()) : *node;
            break;
        }
        *slot = node->clone();
        // Operand 0 is left to the next round of the loop, which overwrites it in the clone; the
        // others are replaced by recursion.
        for (uint32_t i = 1; i < slot->getSize(); ++i) {
            (*slot)[i] = substituteConstant((*slot)[i], symbol, value);
        }
        slot = &(*slot)[0];
        node = &(*node)[0];
    }
    return result;
}

namespace {

// One term of splitClockDifference: an integer part, or a clock.
void splitClockTerm(expression_t& subtracted, expression_t& added, expression_t& integer,
                    const expression_t& expr, bool negate)
{
    // Integer terms add up in one expression: the first is taken over or negated, later ones are
    // added or subtracted. A clock just fills the slot for its sign, so there is room for one
    // clock of each sign.
    if (expr.getType().is(NARV::INT)) {
        type_t integral = type_t::createPrimitive(NARV::INT);
        if (integer.empty()) {
            integer = negate ? expression_t::createUnary(NARV::NEGATE, expr, NARV::position_t(), integral) : expr;
        } else {
            integer = expression_t::createBinary(negate ? NARV::SUB : NARV::ADD, integer, expr,
                                                 NARV::position_t(), integral);
        }
    } else if (negate) {
        subtracted = expr;
    } else {
        added = expr;
    }
}

} // namespace

// The three results build up over several calls, so both sides of a comparison can be split into
// the same set. x - (y - 2) without negate gives added = x, subtracted = y and integer = 2, the
// sign turning at each subtraction.
void splitClockDifference(expression_t& subtracted, expression_t& added, expression_t& integer,
                          const expression_t& expr, bool negate)
{
    // Sums and differences over clocks, down their left operands in a loop.
    NARV::Spine spine;
    const expression_t& foot = NARV::leftSpine(expr, [](const expression_t& e) {
        return !e.getType().is(NARV::INT) && (e.getKind() == NARV::ADD || e.getKind() == NARV::SUB);
    }, spine);
    splitClockTerm(subtracted, added, integer, foot, negate);
    for (size_t i = spine.size(); i-- > 0;) {
        const expression_t& node = *spine[i];
        splitClockDifference(subtracted, added, integer, node[1], node.getKind() == NARV::SUB ? !negate : negate);
    }
}
