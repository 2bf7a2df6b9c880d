/*
 * Checks a stack machine that runs compiled code, the program object its words are emitted into,
 * and the expressions that wrap that code. Tests write instructions as opcode and operand lists,
 * emit them into a Machine, run them on a TestState and compare the value left on top, or the
 * error text and its source span. Jump targets and entry points count words, an opcode and each
 * operand taking one, so changing an instruction's length shifts the addresses after it. Two of
 * the larger tests state no results by hand but compare two routes to the same effect: machine
 * stores against a variable's own setValue, and decoded expressions against the machine.
 */
#include "compiler/program.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/variable.h"
#include "vm_fixture.h"

namespace {

using namespace vmtest;
typedef Program P;

// One row of a table for runCases. The value is compared only when error is null, and failing only
// when it is not, so the fields that do not apply are filled with 0.
struct Case {
    const char* name;
    std::vector<Instr> code;
    int32_t value;
    const char* error;  // null: the run succeeds with the value
    int32_t failing;    // instruction whose span the error carries; -1: none
};

// a = 1, b = 2, c = -3, d = 4; the clock question (1, 0, <= 5) holds.
TestState fixtureState(Machine& m)
{
    TestState s = m.newState();
    s.ints = {1, 2, -3, 4};
    // The third number is the raw form of the bound: twice the bound, plus 1 when equality is
    // allowed, so <= 5 is 2 * 5 + 1 = 11. The strict < 5 would be 10, which is not in the set, so
    // the strict test of the same clocks answers 0.
    s.satisfied.insert(TestState::Query(1, 0, 11));
    return s;
}

// Runs each case on its own machine and state, so a store in one case cannot change the next. The
// functionEntry goes to the Machine constructor and is the word address that a call through FUNC
// jumps to; tables without working calls leave it at 0.
void runCases(const std::vector<Case>& cases, int32_t functionEntry = 0)
{
    // With the optimiser on, push, push, operator can fold into a single push. The operator would
    // then never run, and the word addresses and instruction numbers written in the tables would
    // no longer fit.
    OptimiserSetting off(false);
    for (const Case& c : cases) {
        Machine m(functionEntry);
        m.emit(c.code);
        TestState state = fixtureState(m);
        Outcome o = m.run(state);
        if (c.error == nullptr) {
            EXPECT_EQ(o.error, "") << c.name;
            EXPECT_EQ(o.value, c.value) << c.name;
        } else {
            EXPECT_EQ(o.error, c.error) << c.name;
            // Instruction k carries the span 10k to 10k + 9, so a failure in the third instruction
            // (failing = 2) is expected at 20 to 29. A failing of -1 stands for an error with no
            // instruction to point at, reported as the empty span 0 to -1.
            int32_t start = c.failing < 0 ? 0 : 10 * c.failing;
            int32_t end = c.failing < 0 ? -1 : 10 * c.failing + 9;
            EXPECT_EQ(o.start, start) << c.name;
            EXPECT_EQ(o.end, end) << c.name;
        }
    }
}

TEST(MachineTest, Arithmetic)
{
    // The left operand is pushed first. Shift counts are taken modulo 32: 33 acts as 1, so 1
    // becomes 2, and 34 acts as 2, so -8 becomes -2. INT_MIN / -1 and INT_MIN % -1 need care,
    // because C++ leaves both undefined and common hardware traps on them; here they must give
    // INT_MIN and 0. Overflow wraps in 32 bits, as in 65536 * 65536 = 2^32, which leaves 0. Errors
    // name the operator, instruction 2, not the push of the bad operand.
    runCases({
        {"div truncates", {{P::OP_PUSH, -7}, {P::OP_PUSH, 2}, {P::OP_DIV}, {P::OP_HALT}}, -3, nullptr, 0},
        {"mod takes the sign", {{P::OP_PUSH, -7}, {P::OP_PUSH, 2}, {P::OP_MOD}, {P::OP_HALT}}, -1, nullptr, 0},
        {"div by 0", {{P::OP_PUSH, 7}, {P::OP_PUSH, 0}, {P::OP_DIV}, {P::OP_HALT}}, 0, "Division by zero", 2},
        {"mod by 0", {{P::OP_PUSH, 7}, {P::OP_PUSH, 0}, {P::OP_MOD}, {P::OP_HALT}}, 0, "Division by zero", 2},
        {"min / -1", {{P::OP_PUSH, INT_MIN}, {P::OP_PUSH, -1}, {P::OP_DIV}, {P::OP_HALT}}, INT_MIN, nullptr, 0},
        {"min % -1", {{P::OP_PUSH, INT_MIN}, {P::OP_PUSH, -1}, {P::OP_MOD}, {P::OP_HALT}}, 0, nullptr, 0},
        {"7 / -1", {{P::OP_PUSH, 7}, {P::OP_PUSH, -1}, {P::OP_DIV}, {P::OP_HALT}}, -7, nullptr, 0},
        {"plus wraps", {{P::OP_PUSH, INT_MAX}, {P::OP_PUSH, 1}, {P::OP_PLUS}, {P::OP_HALT}}, INT_MIN, nullptr, 0},
        {"mult wraps", {{P::OP_PUSH, 65536}, {P::OP_PUSH, 65536}, {P::OP_MULT}, {P::OP_HALT}}, 0, nullptr, 0},
        {"mult", {{P::OP_PUSH, -3}, {P::OP_PUSH, 4}, {P::OP_MULT}, {P::OP_HALT}}, -12, nullptr, 0},
        {"uminus", {{P::OP_PUSH, 5}, {P::OP_UMINUS}, {P::OP_HALT}}, -5, nullptr, 0},
        {"uminus wraps", {{P::OP_PUSH, INT_MIN}, {P::OP_UMINUS}, {P::OP_HALT}}, INT_MIN, nullptr, 0},
        {"band", {{P::OP_PUSH, 12}, {P::OP_PUSH, 10}, {P::OP_BAND}, {P::OP_HALT}}, 8, nullptr, 0},
        {"bor", {{P::OP_PUSH, 12}, {P::OP_PUSH, 10}, {P::OP_BOR}, {P::OP_HALT}}, 14, nullptr, 0},
        {"bxor", {{P::OP_PUSH, 12}, {P::OP_PUSH, 10}, {P::OP_BXOR}, {P::OP_HALT}}, 6, nullptr, 0},
        {"blsh modulo 32", {{P::OP_PUSH, 1}, {P::OP_PUSH, 33}, {P::OP_BLSH}, {P::OP_HALT}}, 2, nullptr, 0},
        {"blsh into the sign", {{P::OP_PUSH, 3}, {P::OP_PUSH, 31}, {P::OP_BLSH}, {P::OP_HALT}}, INT_MIN, nullptr, 0},
        {"blsh negative", {{P::OP_PUSH, 1}, {P::OP_PUSH, -1}, {P::OP_BLSH}, {P::OP_HALT}}, 0,
         "Left shift count is negative", 2},
        {"brsh arithmetic", {{P::OP_PUSH, -8}, {P::OP_PUSH, 1}, {P::OP_BRSH}, {P::OP_HALT}}, -4, nullptr, 0},
        {"brsh modulo 32", {{P::OP_PUSH, -8}, {P::OP_PUSH, 34}, {P::OP_BRSH}, {P::OP_HALT}}, -2, nullptr, 0},
        {"brsh keeps the sign", {{P::OP_PUSH, INT_MIN}, {P::OP_PUSH, 31}, {P::OP_BRSH}, {P::OP_HALT}}, -1, nullptr, 0},
        {"brsh positive", {{P::OP_PUSH, INT_MAX}, {P::OP_PUSH, 30}, {P::OP_BRSH}, {P::OP_HALT}}, 1, nullptr, 0},
        {"brsh negative", {{P::OP_PUSH, 1}, {P::OP_PUSH, -3}, {P::OP_BRSH}, {P::OP_HALT}}, 0,
         "Right shift count is negative", 2},
    });
}

TEST(MachineTest, ComparisonsAndLogic)
{
    // The operands of "and" are chosen to tell a logical from a bitwise operator: 2 & -3 is 0, yet
    // the expected result is 1. Likewise "swap" turns 4 < 5 into 5 < 4, so a swap that did nothing
    // would give 1. The cexpr operand selects strictness and the bound 5 comes from the stack,
    // whereas cexpri carries both clocks and the raw bound 11 in its own words.
    runCases({
        {"and", {{P::OP_PUSH, 2}, {P::OP_PUSH, -3}, {P::OP_AND}, {P::OP_HALT}}, 1, nullptr, 0},
        {"and with 0", {{P::OP_PUSH, 0}, {P::OP_PUSH, 5}, {P::OP_AND}, {P::OP_HALT}}, 0, nullptr, 0},
        {"lt", {{P::OP_PUSH, 2}, {P::OP_PUSH, 3}, {P::OP_LT}, {P::OP_HALT}}, 1, nullptr, 0},
        {"lt equal", {{P::OP_PUSH, 3}, {P::OP_PUSH, 3}, {P::OP_LT}, {P::OP_HALT}}, 0, nullptr, 0},
        {"le equal", {{P::OP_PUSH, 3}, {P::OP_PUSH, 3}, {P::OP_LE}, {P::OP_HALT}}, 1, nullptr, 0},
        {"le", {{P::OP_PUSH, 4}, {P::OP_PUSH, 3}, {P::OP_LE}, {P::OP_HALT}}, 0, nullptr, 0},
        {"eq", {{P::OP_PUSH, -3}, {P::OP_PUSH, -3}, {P::OP_EQ}, {P::OP_HALT}}, 1, nullptr, 0},
        {"eq differs", {{P::OP_PUSH, 3}, {P::OP_PUSH, 4}, {P::OP_EQ}, {P::OP_HALT}}, 0, nullptr, 0},
        {"min", {{P::OP_PUSH, 5}, {P::OP_PUSH, -2}, {P::OP_MIN}, {P::OP_HALT}}, -2, nullptr, 0},
        {"max", {{P::OP_PUSH, 5}, {P::OP_PUSH, -2}, {P::OP_MAX}, {P::OP_HALT}}, 5, nullptr, 0},
        {"not 0", {{P::OP_PUSH, 0}, {P::OP_NOT}, {P::OP_HALT}}, 1, nullptr, 0},
        {"not -5", {{P::OP_PUSH, -5}, {P::OP_NOT}, {P::OP_HALT}}, 0, nullptr, 0},
        {"swap", {{P::OP_PUSH, 4}, {P::OP_PUSH, 5}, {P::OP_SWAP}, {P::OP_LT}, {P::OP_HALT}}, 0, nullptr, 0},
        {"copy", {{P::OP_PUSH, 4}, {P::OP_COPY}, {P::OP_MULT}, {P::OP_HALT}}, 16, nullptr, 0},
        {"pop", {{P::OP_PUSH, 4}, {P::OP_PUSH, 5}, {P::OP_POP}, {P::OP_HALT}}, 4, nullptr, 0},
        {"nop", {{P::OP_PUSH, 3}, {P::OP_NOP}, {P::OP_HALT}}, 3, nullptr, 0},
        {"cexpr non-strict", {{P::OP_PUSH, 1}, {P::OP_PUSH, 0}, {P::OP_PUSH, 5}, {P::OP_CEXPR, 0}, {P::OP_HALT}}, 1,
         nullptr, 0},
        {"cexpr strict", {{P::OP_PUSH, 1}, {P::OP_PUSH, 0}, {P::OP_PUSH, 5}, {P::OP_CEXPR, 1}, {P::OP_HALT}}, 0,
         nullptr, 0},
        {"cexpri", {{P::OP_CEXPRI, 1, 0, 11}, {P::OP_HALT}}, 1, nullptr, 0},
        {"assert holds", {{P::OP_PUSH, 1}, {P::OP_ASSERT}, {P::OP_PUSH, 6}, {P::OP_HALT}}, 6, nullptr, 0},
        {"assert fails", {{P::OP_PUSH, 0}, {P::OP_ASSERT}, {P::OP_HALT}}, 0, "Assertion failure", 1},
    });
}

// Addresses: push 9 at 0, push c at 2, jmpz/jmp at 4, push 2 at 6, halt at 8.
TEST(MachineTest, Jumps)
{
    // The 9 at the bottom shows that jmpz removes its condition even when it jumps: the taken case
    // ends with 9 on top, where a condition left behind would give 0. When the jump is not taken,
    // the push of 2 runs and decides the value.
    runCases({
        {"jmp", {{P::OP_PUSH, 9}, {P::OP_PUSH, 1}, {P::OP_JMP, 8}, {P::OP_PUSH, 2}, {P::OP_HALT}}, 1, nullptr, 0},
        {"jmpz taken", {{P::OP_PUSH, 9}, {P::OP_PUSH, 0}, {P::OP_JMPZ, 8}, {P::OP_PUSH, 2}, {P::OP_HALT}}, 9, nullptr, 0},
        {"jmpz not taken", {{P::OP_PUSH, 9}, {P::OP_PUSH, 1}, {P::OP_JMPZ, 8}, {P::OP_PUSH, 2}, {P::OP_HALT}}, 2,
         nullptr, 0},
    });
}

TEST(MachineTest, VariablesAndArrays)
{
    // The array instruction checks the index against its first operand, then adds index times the
    // second to the base below it: 20 + 2 * 3 = 26. Index 5 of 5 is already outside. Stores and
    // increments leave the address on the stack, which is why a load can follow directly. For
    // assignN the source address is on top and the target below: c and d take 1 and 2 from a and
    // b, so their product becomes 2 instead of -12.
    runCases({
        {"load", {{P::OP_PUSH, A}, {P::OP_LOAD}, {P::OP_HALT}}, 1, nullptr, 0},
        {"lid", {{P::OP_LID, C}, {P::OP_HALT}}, -3, nullptr, 0},
        {"lid of a clock", {{P::OP_LID, X}, {P::OP_HALT}}, 1, nullptr, 0},
        {"loadN", {{P::OP_PUSH, A}, {P::OP_LOADN, 3}, {P::OP_MULT}, {P::OP_MULT}, {P::OP_HALT}}, -6, nullptr, 0},
        {"loadN 0 pops", {{P::OP_PUSH, 9}, {P::OP_PUSH, A}, {P::OP_LOADN, 0}, {P::OP_HALT}}, 9, nullptr, 0},
        {"array", {{P::OP_PUSH, 20}, {P::OP_PUSH, 4}, {P::OP_ARRAY, 5, 1}, {P::OP_HALT}}, 24, nullptr, 0},
        {"array stride", {{P::OP_PUSH, 20}, {P::OP_PUSH, 2}, {P::OP_ARRAY, 3, 3}, {P::OP_HALT}}, 26, nullptr, 0},
        {"array upper", {{P::OP_PUSH, 20}, {P::OP_PUSH, 5}, {P::OP_ARRAY, 5, 1}, {P::OP_HALT}}, 0,
         "Index out of range", 2},
        {"array lower", {{P::OP_PUSH, 20}, {P::OP_PUSH, -1}, {P::OP_ARRAY, 5, 1}, {P::OP_HALT}}, 0,
         "Index out of range", 2},
        {"store leaves the address", {{P::OP_PUSH, A}, {P::OP_PUSH, 4}, {P::OP_STORE}, {P::OP_HALT}}, A, nullptr, 0},
        {"store then load", {{P::OP_PUSH, C}, {P::OP_PUSH, -9}, {P::OP_STORE}, {P::OP_LOAD}, {P::OP_HALT}}, -9, nullptr,
         0},
        {"store refused", {{P::OP_PUSH, A}, {P::OP_PUSH, 10}, {P::OP_STORE}, {P::OP_HALT}}, 0,
         "Assignment is out of range", 2},
        {"storeI", {{P::OP_STOREI, D, 7}, {P::OP_LOAD}, {P::OP_HALT}}, 7, nullptr, 0},
        {"storeI refused", {{P::OP_PUSH, 1}, {P::OP_STOREI, B, -1}, {P::OP_HALT}}, 0, "Assignment is out of range", 1},
        {"assignN", {{P::OP_PUSH, C}, {P::OP_PUSH, A}, {P::OP_ASSIGNN, 2}, {P::OP_LOADN, 2}, {P::OP_MULT}, {P::OP_HALT}},
         2, nullptr, 0},
        {"assignN refused", {{P::OP_PUSH, A}, {P::OP_PUSH, C}, {P::OP_ASSIGNN, 1}, {P::OP_HALT}}, 0,
         "Assignment is out of range", 2},
        {"increment", {{P::OP_PUSH, C}, {P::OP_PUSH, 5}, {P::OP_INCREMENT}, {P::OP_LOAD}, {P::OP_HALT}}, 2, nullptr, 0},
        {"increment refused", {{P::OP_PUSH, A}, {P::OP_PUSH, 5}, {P::OP_INCREMENT}, {P::OP_HALT}}, 0,
         "Assignment is out of range", 2},
        {"compareN equal", {{P::OP_PUSH, A}, {P::OP_PUSH, A}, {P::OP_COMPAREN, 4}, {P::OP_HALT}}, 1, nullptr, 0},
        {"compareN differs", {{P::OP_PUSH, A}, {P::OP_PUSH, B}, {P::OP_COMPAREN, 1}, {P::OP_HALT}}, 0, nullptr, 0},
    });
}

// Faults the code itself could make: the machine stops them at the
// instruction that would leave its arrays.
TEST(MachineTest, MalformedCodeStopsWithAnError)
{
    // Each loop must leave the stack higher after every round, or it would not reach the overflow.
    // In "loadN loop" the address is replaced by three values, so loadN rather than push is the
    // instruction that fails. "storeN short" has an address and one value where three values are
    // needed. In "jmpz to the end" the code is 2 + 2 + 1 = 5 words long, so target 5 is the first
    // address outside it.
    const std::vector<Case> cases = {
        {"push loop", {{P::OP_PUSH, 1}, {P::OP_JMP, 0}}, 0, "Stack overflow", 0},
        {"copy loop", {{P::OP_COPY}, {P::OP_JMP, 0}}, 0, "Stack overflow", 0},
        {"storeI loop", {{P::OP_STOREI, S, 1}, {P::OP_JMP, 0}}, 0, "Stack overflow", 0},
        {"cexpri loop", {{P::OP_CEXPRI, 1, 0, 1}, {P::OP_JMP, 0}}, 0, "Stack overflow", 0},
        {"loadN loop", {{P::OP_PUSH, A}, {P::OP_LOADN, 3}, {P::OP_JMP, 0}}, 0, "Stack overflow", 1},
        {"pop of nothing", {{P::OP_POP}, {P::OP_HALT}}, 0, "Stack underflow", 0},
        {"operator without operands", {{P::OP_PLUS}, {P::OP_HALT}}, 0, "Stack underflow", 0},
        {"swap of nothing", {{P::OP_SWAP}, {P::OP_HALT}}, 0, "Stack underflow", 0},
        {"cexpr short", {{P::OP_PUSH, 5}, {P::OP_CEXPR, 0}, {P::OP_HALT}}, 0, "Stack underflow", 1},
        {"storeN short", {{P::OP_PUSH, A}, {P::OP_PUSH, 1}, {P::OP_STOREN, 3}, {P::OP_HALT}}, 0, "Stack underflow", 2},
        {"jmp outside", {{P::OP_JMP, 1000}, {P::OP_HALT}}, 0, "Code address out of range", 0},
        {"jmp backwards outside", {{P::OP_JMP, -2}, {P::OP_HALT}}, 0, "Code address out of range", 0},
        {"jmpz to the end", {{P::OP_PUSH, 0}, {P::OP_JMPZ, 5}, {P::OP_HALT}}, 0, "Code address out of range", 1},
        {"running off the end", {{P::OP_PUSH, 1}}, 0, "Code address out of range", -1},
        // The jump lands on its own operand 3, read as lid, whose operand
        // lies beyond the end.
        {"operands beyond the end", {{P::OP_PUSH, 1}, {P::OP_JMP, 3}}, 0, "Variable index out of range", 1},
        {"return without call", {{P::OP_PUSH, 1}, {P::OP_RETURN}}, 0, "Return without call", 1},
        {"load outside the variables", {{P::OP_PUSH, 999}, {P::OP_LOAD}, {P::OP_HALT}}, 0,
         "Variable index out of range", 1},
        {"lid negative", {{P::OP_LID, -1}, {P::OP_HALT}}, 0, "Variable index out of range", 0},
        {"store outside", {{P::OP_PUSH, 10}, {P::OP_PUSH, 1}, {P::OP_STORE}, {P::OP_HALT}}, 0,
         "Variable index out of range", 2},
        {"loadN past the last", {{P::OP_PUSH, FUNC}, {P::OP_LOADN, 2}, {P::OP_HALT}}, 0,
         "Variable index out of range", 1},
        {"call outside the variables", {{P::OP_PUSH, 77}, {P::OP_CALL}, {P::OP_HALT}}, 0,
         "Variable index out of range", 1},
    };
    runCases(cases);
}

TEST(MachineTest, CallAndReturnRestoreTheStack)
{
    OptimiserSetting off(false);
    // main: push 42, push FUNC, call, lid S, halt (8 words); the function
    // at 8 stores 7 into S, leaves two words and returns.
    Machine m(8);
    // The call takes a variable index from the stack, not a code address: FUNC is pushed, and the
    // value of that variable, 8 here, is where execution continues. The function must therefore
    // start exactly after the 8 words of main.
    m.emit({{P::OP_PUSH, 42}, {P::OP_PUSH, FUNC}, {P::OP_CALL}, {P::OP_LID, S}, {P::OP_HALT}});
    m.emit({{P::OP_PUSH, S}, {P::OP_PUSH, 7}, {P::OP_STORE}, {P::OP_PUSH, 5}, {P::OP_RETURN}});
    TestState state = m.newState();
    Outcome o = m.run(state);
    EXPECT_EQ(o.error, "");
    // The function leaves the address S from its store and the value 5. The return has to drop
    // both, so 42 is still in slot 1 and the value read from S goes into slot 2. A return that
    // kept them would show a higher slot.
    EXPECT_EQ(o.slot, 2);
    EXPECT_EQ(m.program->getStack()[1], 42);
    EXPECT_EQ(o.value, 7);

    // A function that calls itself without end runs out of stack.
    Machine r(0);
    // With entry 0 the function begins at the same word as the main code, so each call arrives at
    // the push and call again and the return is never reached.
    r.emit({{P::OP_PUSH, FUNC}, {P::OP_CALL}, {P::OP_RETURN}});
    o = r.run(state);
    EXPECT_EQ(o.error, "Stack overflow");
    // A call to an address outside the code.
    Machine far(1000);
    far.emit({{P::OP_PUSH, FUNC}, {P::OP_CALL}, {P::OP_HALT}});
    // The error is blamed on the call, instruction 1 with span start 10, because no instruction
    // exists at address 1000 to carry it.
    o = far.run(state);
    EXPECT_EQ(o.error, "Code address out of range");
    EXPECT_EQ(o.start, 10);
    // Nested calls return to their callers in turn: main calls f at 12
    // (through variable 10), which calls g at 6 (FUNC) twice.
    Machine nested(6);
    // The added constant becomes variable 10, the first index after the fixture's own variables,
    // and its value 12 is the entry of f. The layout must keep to this: main fills words 0 to 5, g
    // fills 6 to 11, and f starts at 12.
    nested.system->addConstant(12);
    nested.emit({{P::OP_PUSH, 10}, {P::OP_CALL}, {P::OP_LID, S}, {P::OP_HALT}});
    nested.emit({{P::OP_PUSH, S}, {P::OP_PUSH, 1}, {P::OP_INCREMENT}, {P::OP_RETURN}});
    nested.emit({{P::OP_PUSH, FUNC}, {P::OP_CALL}, {P::OP_PUSH, FUNC}, {P::OP_CALL}, {P::OP_RETURN}});
    o = nested.run(state);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.slot, 1);
    // Two increments from 0. The variable at S lives in the machine's system rather than in the
    // state, so the 7 stored through m above is not seen here although the state is the same
    // object.
    EXPECT_EQ(o.value, 2);
}

TEST(MachineTest, PushedValuesLieInSlotsOneUpwards)
{
    OptimiserSetting off(false);
    Machine m;
    m.emit({{P::OP_PUSH, 11}, {P::OP_PUSH, 22}, {P::OP_PUSH, 33}, {P::OP_HALT}});
    m.emit({{P::OP_PUSH, A}, {P::OP_LOADN, 4}, {P::OP_HALT}});
    TestState state = fixtureState(m);
    // The result of execute is the slot of the topmost value, which equals the number of values
    // left because the first one goes into slot 1. Reading the stack therefore starts at
    // getStack() + 1.
    EXPECT_EQ(m.program->execute(&state, 0), 3);
    EXPECT_EQ(std::vector<int32_t>(m.program->getStack() + 1, m.program->getStack() + 4),
              (std::vector<int32_t>{11, 22, 33}));
    // The first piece of code takes three pushes of 2 words and a halt, so the second starts at
    // word 7. Its four values again begin in slot 1, overwriting those of the run before.
    EXPECT_EQ(m.program->execute(&state, 7), 4);
    EXPECT_EQ(std::vector<int32_t>(m.program->getStack() + 1, m.program->getStack() + 5),
              (std::vector<int32_t>{1, 2, -3, 4}));
    // An entry of -1 is accepted and leaves nothing, while an entry equal to the code size is an
    // error, as the next lines check.
    EXPECT_EQ(m.program->execute(&state, -1), 0);
    // An entry outside the code has no instruction to blame.
    try {
        m.program->execute(&state, m.program->getCodeSize());
        ADD_FAILURE();
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "Code address out of range");
        EXPECT_EQ(e.getPosition(), std::make_pair(0, -1));
    }
}

// Cells of arrays of every kind, read and written by the machine and by
// the decoded stores, land where the variable's own getCell and setCell
// put them (the machine reaches state and static cells without them).
TEST(MachineTest, ArrayCellsAreTheVariablesOwn)
{
    OptimiserSetting off(false);
    Machine m;
    // The indices below are read from getVariableCount just before each array is added. The cells
    // of an array are consecutive variables, so g + 2 is the third cell of g. Changing the order
    // of the additions also moves the slots that fresh() fills.
    System& sys = *m.system;
    const int32_t g = int32_t(sys.getVariableCount());  // state [0, 9], slots 4 to 6
    sys.addStateArray("g", 0, 3, 0, 9, {1, 2, 3});
    const int32_t f = int32_t(sys.getVariableCount());  // bits of slot 7
    sys.addStateBitArray("f", 0, {true, false, true});
    const int32_t h = int32_t(sys.getVariableCount());  // meta [-5, 5], meta slots 1 and 2
    sys.addMetaArray("h", 0, 2, -5, 5, {0});
    const int32_t w = int32_t(sys.getVariableCount());  // static [0, 50]
    sys.addStaticArray("w", 0, 2, 0, 50, true);
    const int32_t e = int32_t(sys.getVariableCount());  // a state integer after them, slot 8
    sys.addStateVariable("e", -3, 3, 0);
    auto cell = [&](int32_t k) { return sys.getCell(uint32_t(k)); };
    auto fresh = [&]() {
        // Statics are shared: the same start for every run.
        cell(w).setValue(nullptr, 3);
        cell(w + 1).setValue(nullptr, 4);
        cell(S).setValue(nullptr, 5);
        // The sizes must match the variables added above: 9 integers are the four of the fixture,
        // three for g, one word shared by the bits of f, and one for e; the 3 metas are one of the
        // fixture and two for h.
        TestState t(sys, 9, 3, 0);
        // The word 0xa5 is 1010 0101 in binary, so the three cells of f start as 1, 0, 1. Bits 5
        // and 7 are set too though no cell of f uses them; a write to one bit that disturbed its
        // neighbours would show when the integers are compared.
        t.ints = {1, 2, -3, 4, 5, 6, 7, int32_t(0xa5), -2};
        t.metas = {11, -4, 3};
        return t;
    };
    // Static cells are read and written with a null state, since their values are kept outside it.
    // They need their own snapshot, because comparing two states would miss a wrong write to them.
    auto statics = [&]() {
        return std::vector<int32_t>{cell(w).getValue(nullptr), cell(w + 1).getValue(nullptr), cell(S).getValue(nullptr)};
    };
    // Through the machine, or as an expression (a decoded form where the
    // code has one).
    auto run = [&](const std::vector<Instr>& code, TestState& state, bool expression = false) {
        Machine r;
        // The new machine adopts the system of m, which holds the arrays added above. The program
        // has to be replaced as well, and before anything is emitted, because a program is tied to
        // the system it was made with.
        r.system = m.system;
        r.program = base::Ref<Program>(new Program(m.system.get()));
        r.emit(code);
        if (!expression) {
            return r.run(state);
        }
        Outcome o;
        try {
            o.value = r.program->makeExpression(0, VariableSet(), VariableSet())->evaluate(&state);
        } catch (const CannotEvaluateExpression& e) {
            o.error = e.what();
        }
        return o;
    };
    // Two values to write: mostly one the cell takes and one it refuses.
    struct Cell {
        int32_t index;
        int32_t first;
        int32_t second;
    };
    const std::vector<Cell> cells = {{g, 7, 10},     {g + 2, 0, -1}, {f, 0, 2},   {f + 1, 1, -1},
                                     {f + 2, 0, 1000}, {h + 1, -5, 6}, {w, 50, 51}, {w + 1, 9, -1},
                                     {e, -3, 4},      {A, 5, 6},      {S, 1000, 1001}};
    for (const Cell& c : cells) {
        const std::string name = cell(c.index).getName();
        for (const int32_t value : {c.first, c.second}) {
            TestState expected = fresh();
            // The variable's own setValue is the reference: it decides whether the value is
            // accepted and leaves the expected contents behind. No range is repeated here, so a
            // cell that takes both of its values is handled as well.
            const bool kept = cell(c.index).setValue(&expected, value);
            // The snapshot must be taken before the next fresh(), which resets the shared static
            // cells and would erase what the reference write did.
            const std::vector<int32_t> expectedStatics = statics();
            const std::vector<std::vector<Instr>> writes = {
                {{P::OP_PUSH, c.index}, {P::OP_PUSH, value}, {P::OP_STORE}, {P::OP_LOAD}, {P::OP_HALT}},
                {{P::OP_PUSH, c.index}, {P::OP_PUSH, value}, {P::OP_STOREN, 1}, {P::OP_LOAD}, {P::OP_HALT}},
                {{P::OP_STOREI, c.index, value}, {P::OP_LOAD}, {P::OP_HALT}},
                {{P::OP_STOREI, c.index, value}, {P::OP_HALT}},  // the decoded store
            };
            for (size_t k = 0; k < writes.size(); ++k) {
                const std::string what = name + " := " + std::to_string(value) + ", code " + std::to_string(k);
                TestState state = fresh();
                const Outcome o = run(writes[k], state, k == 3);
                EXPECT_EQ(o.error, kept ? "" : "Assignment is out of range") << what;
                // Only the first three forms load the cell after the store and so leave its value
                // on top. The fourth ends right after its store and runs as an expression, so only
                // its error and its effect on the cells are compared.
                if (kept && k < 3) {
                    EXPECT_EQ(o.value, cell(c.index).getValue(&state)) << what;
                }
                // Checked after refused writes too. All integers are compared, not just the
                // target, so a store that lands in a neighbouring cell is noticed.
                EXPECT_EQ(state.ints, expected.ints) << what;
                EXPECT_EQ(state.metas, expected.metas) << what;
                EXPECT_EQ(statics(), expectedStatics) << what;
            }
        }
        // A read, and an increment that stays in range or is refused.
        for (const int32_t delta : {1, -1000}) {
            TestState expected = fresh();
            const int32_t before = cell(c.index).getValue(&expected);
            // An increment has to act like writing the old value plus delta through the variable,
            // and be refused in the same cases.
            const bool kept = cell(c.index).setValue(&expected, before + delta);
            const std::vector<int32_t> expectedStatics = statics();
            TestState state = fresh();
            // Reads the cell once by address and once by lid and multiplies the two; for e, which
            // starts at -2, that gives 4. The increment below then runs on the same state, so a
            // read that changed something would also upset the comparisons after it.
            const Outcome read = run({{P::OP_PUSH, c.index}, {P::OP_LOAD}, {P::OP_LID, c.index}, {P::OP_MULT},
                                      {P::OP_HALT}},
                                     state);
            EXPECT_EQ(read.value, before * before) << name;
            const Outcome o =
                run({{P::OP_PUSH, c.index}, {P::OP_PUSH, delta}, {P::OP_INCREMENT}, {P::OP_HALT}}, state);
            EXPECT_EQ(o.error, kept ? "" : "Assignment is out of range") << name << " += " << delta;
            EXPECT_EQ(state.ints, expected.ints) << name << " += " << delta;
            EXPECT_EQ(state.metas, expected.metas) << name << " += " << delta;
            EXPECT_EQ(statics(), expectedStatics) << name << " += " << delta;
        }
    }
}

TEST(MachineTest, RefusedWritesKeepWhatWasWrittenBefore)
{
    OptimiserSetting off(false);
    Machine m;
    // storeN 3 at a: a := 4, b := 9 is refused, c is not reached.
    m.emit({{P::OP_PUSH, 5}, {P::OP_PUSH, A}, {P::OP_PUSH, 4}, {P::OP_PUSH, 9}, {P::OP_PUSH, 1},
            {P::OP_STOREN, 3}, {P::OP_HALT}});
    // The values go to the cells in the order they were pushed: 4 to a, 9 to b, 1 to c. The
    // refusal at b comes after a has been written, and nothing is rolled back.
    TestState state = fixtureState(m);
    Outcome o = m.run(state);
    EXPECT_EQ(o.error, "Assignment is out of range");
    EXPECT_EQ(o.start, 50);
    EXPECT_EQ(state.ints, (std::vector<int32_t>{4, 2, -3, 4}));
    // The same three writes in range: all done, the address is left on top.
    m.program->setWord(7, 3);
    // Word 7 is the operand of the fourth push, the 9 meant for b. This run continues with the
    // state the failed one left, so a is already 4 before it starts.
    o = m.run(state);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.value, A);
    EXPECT_EQ(o.slot, 2);  // 5 stays below
    EXPECT_EQ(state.ints, (std::vector<int32_t>{4, 3, 1, 4}));

    // A refused store leaves the variable as it was.
    Machine s;
    s.emit({{P::OP_PUSH, A}, {P::OP_PUSH, 6}, {P::OP_STORE}, {P::OP_HALT}});
    // The state still comes from the runs above, which is why the value that must survive is 4 and
    // not the 1 of the fixture.
    o = s.run(state);
    EXPECT_EQ(o.error, "Assignment is out of range");
    EXPECT_EQ(state.ints[0], 4);
}

// A variable that logs its reads.
class Traced : public Variable {
public:
    // The log is held by reference and must outlive the variable. The tests therefore declare the
    // vector before the Machine whose system receives the variable, so that it is destroyed after
    // it.
    Traced(std::vector<uint32_t>& log, int32_t value) : Variable(false, value, value, value, "t"), log(log) {}
    // Answers the same value for every state and records the index it was asked for. The index is
    // the one within the whole system, such as 12, not a position within a group of cells.
    int32_t getCell(PublicState*, uint32_t index) override
    {
        log.push_back(index);
        return initialValue;
    }
    std::vector<uint32_t>& log;
};

TEST(MachineTest, CompareNStopsAtTheFirstDifference)
{
    OptimiserSetting off(false);
    std::vector<uint32_t> log;
    Machine m;
    const int32_t values[] = {1, 2, 1, 2, 7, 2};  // at 10 .. 15
    for (int32_t v : values) {
        m.system->addVariable(new Traced(log, v));
    }
    // The first comparison pairs 10 with 12 and 11 with 13, and all values match. The second, at
    // word 7, pairs 10 with 14, where 1 meets 7, so 11 and 15 must not be read even though they
    // hold equal values. Within a pair the cell of the address on top is read first, hence 12
    // before 10 in the log.
    m.emit({{P::OP_PUSH, 10}, {P::OP_PUSH, 12}, {P::OP_COMPAREN, 2}, {P::OP_HALT}});
    m.emit({{P::OP_PUSH, 10}, {P::OP_PUSH, 14}, {P::OP_COMPAREN, 2}, {P::OP_HALT}});
    TestState state = m.newState();
    EXPECT_EQ(m.run(state, 0).value, 1);
    EXPECT_EQ(log, (std::vector<uint32_t>{12, 10, 13, 11}));
    log.clear();
    EXPECT_EQ(m.run(state, 7).value, 0);
    EXPECT_EQ(log, (std::vector<uint32_t>{14, 10}));
}

TEST(MachineTest, ClockTestsAskTheStateWithRawBounds)
{
    OptimiserSetting off(false);
    Machine m;
    // The raw bound is 2 * bound, plus 1 when not strict: 5 gives 11, strict 5 gives 10, and -3
    // gives -6 + 1 = -5. The bound 7 of cexpri is passed on unchanged. Only the last piece has a
    // halt; the others run on into the next, each popping its answer first, so one run asks all
    // four questions.
    m.emit({{P::OP_PUSH, 1}, {P::OP_PUSH, 0}, {P::OP_PUSH, 5}, {P::OP_CEXPR, 0}, {P::OP_POP}});
    m.emit({{P::OP_PUSH, 1}, {P::OP_PUSH, 0}, {P::OP_PUSH, 5}, {P::OP_CEXPR, 1}, {P::OP_POP}});
    m.emit({{P::OP_PUSH, 0}, {P::OP_PUSH, 1}, {P::OP_PUSH, -3}, {P::OP_CEXPR, 0}, {P::OP_POP}});
    m.emit({{P::OP_CEXPRI, 2, 1, 7}, {P::OP_HALT}});
    TestState state = m.newState();
    EXPECT_EQ(m.run(state).error, "");
    EXPECT_EQ(state.queries, (std::vector<TestState::Query>{{1, 0, 11}, {1, 0, 10}, {0, 1, -5}, {2, 1, 7}}));
}

// Code without end stops at the jump or call that passes the budget; a run
// that ends within it is untouched, and every run has the whole budget.
TEST(MachineTest, EndlessCodeStopsAtTheBudget)
{
    BudgetSetting budget(1000);
    const char* const stopped = "Evaluation did not terminate within 1000 instructions";
    // These loops leave the stack at the same height each round, by a pop or because jmpz takes
    // its condition. Without that they would end in a stack overflow, as the loops of the
    // malformed code do, before the budget is used up.
    runCases({
        {"jump to itself", {{P::OP_JMP, 0}}, 0, stopped, 0},
        {"jump back over stores", {{P::OP_STOREI, S, 1}, {P::OP_POP}, {P::OP_JMP, 0}}, 0, stopped, 2},
        {"conditional jump back", {{P::OP_PUSH, 0}, {P::OP_JMPZ, 0}}, 0, stopped, 1},
    });
    // A loop whose body calls a function (at 5) passes 6 words a round:
    // the jump back is the first to pass the budget.
    runCases({{"call in a loop", {{P::OP_PUSH, FUNC}, {P::OP_CALL}, {P::OP_JMP, 0}, {P::OP_RETURN}}, 0, stopped, 2}},
             5);

    // s counts down from 30 (10 words a round): about 300 words of the
    // 1000, twice in a row.
    OptimiserSetting off(false);
    Machine m;
    // The loop starts at word 4, after the store and pop that set the counter. Each round loads
    // the decremented value; jmpz leaves for word 14 when it reaches 0, otherwise the jump goes
    // back to 4. One round passes 2 + 2 + 1 + 1 + 2 + 2 = 10 words.
    m.emit({{P::OP_STOREI, S, 30}, {P::OP_POP},
            {P::OP_PUSH, S}, {P::OP_PUSH, -1}, {P::OP_INCREMENT}, {P::OP_LOAD}, {P::OP_JMPZ, 14},
            {P::OP_JMP, 4}, {P::OP_LID, S}, {P::OP_HALT}});
    TestState state = m.newState();
    for (int run = 0; run < 2; ++run) {
        Outcome o = m.run(state, 0);
        EXPECT_EQ(o.error, "") << run;
        EXPECT_EQ(o.value, 0) << run;
    }
    BudgetSetting tight(100);
    // The same code needs about 300 words, so a budget of 100 runs out in the tenth round: 4 words
    // before the loop and 9 rounds make 94, and one more passes the limit.
    EXPECT_EQ(m.run(state, 0).error, "Evaluation did not terminate within 100 instructions");
}

TEST(MachineTest, ErrorsLeaveNoTraceForTheNextRun)
{
    OptimiserSetting off(false);
    Machine m;
    m.emit({{P::OP_PUSH, 1}, {P::OP_PUSH, 2}, {P::OP_PUSH, 0}, {P::OP_DIV}, {P::OP_HALT}});
    m.emit({{P::OP_PUSH, 8}, {P::OP_HALT}});
    TestState state = m.newState();
    EXPECT_EQ(m.run(state, 0).error, "Division by zero");
    Outcome o = m.run(state, 8);
    // The failed division left values on the stack. Slot 1 shows that the next run starts from an
    // empty stack and not on top of them. Its entry is 8 because the first piece takes three
    // pushes of 2 words, a div and a halt.
    EXPECT_EQ(o.slot, 1);
    EXPECT_EQ(o.value, 8);
}

TEST(ProgramTest, OperandCountsAndUnknownOpcodes)
{
    // The opcodes followed by operand words, with the number of those words. Their sum is compared
    // with the sum over all opcodes, so giving an operand to an opcode not listed here fails the
    // test until it is added.
    const int32_t withOperands[][2] = {{P::OP_PUSH, 1},    {P::OP_LOADN, 1},  {P::OP_LID, 1},
                                       {P::OP_STOREN, 1},  {P::OP_STOREI, 2}, {P::OP_ASSIGNN, 1},
                                       {P::OP_COMPAREN, 1}, {P::OP_CEXPR, 1}, {P::OP_CEXPRI, 3},
                                       {P::OP_ARRAY, 2},   {P::OP_JMP, 1},    {P::OP_JMPZ, 1}};
    int32_t total = 0;
    for (int32_t op = 0; op < P::OPCODE_COUNT; ++op) {
        total += P::getOperandCount(op);
    }
    int32_t expected = 0;
    for (const auto& p : withOperands) {
        EXPECT_EQ(P::getOperandCount(p[0]), p[1]);
        expected += p[1];
    }
    EXPECT_EQ(total, expected);
    for (int32_t bad : {40, -1, INT_MIN}) {
        try {
            P::getOperandCount(bad);
            ADD_FAILURE() << bad;
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), "Unsupported operation");
        }
    }
    Machine m;
    EXPECT_THROW(m.program->emit(0, 0, 40), Bug);
    // The opcode is checked before anything is appended, so a rejected emit leaves the program
    // without a partial instruction.
    EXPECT_EQ(m.program->getCodeSize(), 0);

    // A code word that is no opcode.
    OptimiserSetting off(false);
    m.emit({{P::OP_PUSH, 1}, {P::OP_HALT}});
    // Unlike emit, setWord accepts a word that is no opcode, so the bad word reaches the machine,
    // which must report it at the instruction's span instead of throwing a Bug.
    m.program->setWord(0, 77);
    TestState state = m.newState();
    Outcome o = m.run(state);
    EXPECT_EQ(o.error, "Invalid instruction");
    EXPECT_EQ(o.start, 0);
}

TEST(ProgramTest, EmitRecordsSpansAndGrowsTheStack)
{
    OptimiserSetting off(false);
    Machine m;
    EXPECT_EQ(m.program->getStackCapacity(), 1024u);
    // An opcode with two operands takes three words, and each of them records the span, so a
    // position can be looked up from an operand's address as well.
    m.program->emit(3, 8, P::OP_ARRAY, 5, 2);
    EXPECT_EQ(m.program->getCodeSize(), 3);
    for (int32_t at = 0; at < 3; ++at) {
        EXPECT_EQ(m.program->getPosition(at).start, 3);
        EXPECT_EQ(m.program->getPosition(at).end, 8);
    }
    // Brings the push count to exactly the initial capacity, which still fits. Only the next
    // pushing instruction exceeds it.
    for (int k = 0; k < 1023; ++k) {
        m.program->emit(0, -1, P::OP_PUSH, k);
    }
    EXPECT_EQ(m.program->getStackCapacity(), 1024u);  // push count 1024
    m.program->emit(0, -1, P::OP_LID, A);
    // When the count passes the capacity, the capacity becomes twice the count: 1025 gives 2050.
    // The loadN below adds its 3000 values, so 4025 gives 8050, and the few words emitted after
    // that stay under it.
    EXPECT_EQ(m.program->getStackCapacity(), 2050u);
    m.program->emit(0, -1, P::OP_LOADN, 3000);
    EXPECT_EQ(m.program->getStackCapacity(), 2u * 4025u);
    m.program->emit(0, -1, P::OP_LOADN, -5);  // adds nothing
    m.program->emit(0, -1, P::OP_CALL);
    EXPECT_EQ(m.program->getStackCapacity(), 2u * 4025u);
    m.program->truncate(3);
    EXPECT_EQ(m.program->getStackCapacity(), 2u * 4025u);  // never lowered
    EXPECT_EQ(m.program->getCodeSize(), 3);
}

TEST(ProgramTest, MakeExpressionShortcuts)
{
    OptimiserSetting off(false);
    Machine m1, m2;
    // The addresses used below: the constant at 0, the lone variable read at 3, the sum at 6, and
    // a bare halt at 12.
    m1.emit({{P::OP_PUSH, 5}, {P::OP_HALT}, {P::OP_LID, C}, {P::OP_HALT}});
    m1.emit({{P::OP_PUSH, 5}, {P::OP_PUSH, 6}, {P::OP_PLUS}, {P::OP_HALT}, {P::OP_HALT}});
    m2.emit({{P::OP_PUSH, 5}, {P::OP_HALT}});
    base::Ref<Expression> c1 = m1.program->makeExpression(0, {1}, {2});
    base::Ref<Expression> c2 = m2.program->makeExpression(0, {}, {});
    // A push followed by halt becomes a shared Constant: programs of two different machines get
    // the same object for 5. The read set passed in is dropped, since a constant reads nothing.
    EXPECT_EQ(c1.get(), c2.get());
    EXPECT_NE(dynamic_cast<Constant*>(c1.get()), nullptr);
    EXPECT_TRUE(c1->getReads().empty());

    // A lone read followed by halt yields the variable itself, with no wrapper around the program.
    EXPECT_EQ(m1.program->makeExpression(3, {}, {}).get(), m1.system->getVariable(C));

    // Code with more than one step before its halt is wrapped in a ProgramExpression, which
    // remembers the entry and passes on the read and write sets given here.
    base::Ref<Expression> sum = m1.program->makeExpression(6, {A, B}, {C});
    ProgramExpression* pe = dynamic_cast<ProgramExpression*>(sum.get());
    ASSERT_NE(pe, nullptr);
    EXPECT_EQ(pe->getEntry(), 6);
    EXPECT_EQ(sum->getReads(), (VariableSet{A, B}));
    EXPECT_EQ(sum->getWrites(), VariableSet{C});
    EXPECT_TRUE(sum->isClockFree() && sum->isConvex());
    TestState state = m1.newState();
    EXPECT_EQ(sum->evaluate(&state), 11);
    // Code that leaves nothing gives 0.
    EXPECT_EQ(m1.program->makeExpression(12, {}, {})->evaluate(&state), 0);
    // The expression keeps its program alive.
    Program* program = m1.program.get();
    m1.program.reset();
    // The raw pointer taken above allows this count after the machine's reference has gone. The
    // one left is held by sum; the constant and the variable made from the same program do not
    // keep it.
    EXPECT_EQ(program->getRefCount(), 1);
    // A null state is enough here because push and plus never look at the state.
    EXPECT_EQ(sum->evaluate(nullptr), 11);
}

TEST(ProgramTest, AddressesPatchesAndTruncation)
{
    OptimiserSetting on(true);
    Machine m;
    // if (1) 7 else 8, with the jumps patched afterwards.
    m.emit({{P::OP_PUSH, 1}});
    // Jump targets are asked for with getAddress instead of being counted by hand, because the
    // optimiser may shorten the code between them: the pushes of 3 and 4 and the plus can fold
    // into one push.
    int32_t jump = m.program->getAddress();
    m.emit({{P::OP_JMPZ, 0}, {P::OP_PUSH, 3}, {P::OP_PUSH, 4}, {P::OP_PLUS}});
    int32_t over = m.program->getAddress();
    m.emit({{P::OP_JMP, 0}});
    int32_t otherwise = m.program->getAddress();
    m.emit({{P::OP_PUSH, 8}});
    int32_t end = m.program->getAddress();
    m.emit({{P::OP_HALT}});
    // The operand is the word after the opcode, hence the + 1. Both targets lie further on and
    // were unknown when the jumps were emitted, so 0 held their place.
    m.program->setWord(jump + 1, otherwise);
    m.program->setWord(over + 1, end);
    EXPECT_EQ(m.program->getWord(jump), P::OP_JMPZ);
    TestState state = m.newState();
    EXPECT_EQ(m.run(state).value, 7);
    // Word 1 is the operand of the first push, the condition. Setting it to 0 makes jmpz go to the
    // other branch, which pushes 8.
    m.program->setWord(1, 0);
    EXPECT_EQ(m.run(state).value, 8);

    // Reserved words stay until overwritten.
    int32_t nops = m.program->emitNops(5, 6, 3);
    EXPECT_EQ(nops, end + 1);
    // Adding 0 changes nothing, so this pair is folded away and adds no words. The three reserved
    // words must stay, since their address has been handed out: the size remains nops + 3.
    m.emit({{P::OP_PUSH, 0}, {P::OP_PLUS}});
    EXPECT_EQ(m.program->getCodeSize(), nops + 3);
    m.program->setOpcode(nops, P::OP_HALT);
    EXPECT_EQ(m.program->getWord(nops), P::OP_HALT);

    // Truncation keeps the window below the cut: push 1 and push 3 fold.
    Machine t;
    t.emit({{P::OP_PUSH, 1}, {P::OP_PUSH, 2}});
    // Removes only the push of 2, because each push takes two words. The remaining push of 1 can
    // still combine with what follows, so 1 + 3 ends as a single push of 4.
    t.program->truncate(2);
    t.emit({{P::OP_PUSH, 3}, {P::OP_PLUS}});
    EXPECT_EQ(t.instructions(), (std::vector<Instr>{{P::OP_PUSH, 4}}));
}

} // namespace

namespace {

// What a run did: its outcome and everything it asked of or changed in
// the state.
struct Effects {
    Outcome outcome;
    std::vector<int32_t> ints;
    std::vector<int32_t> metas;
    std::vector<TestState::Query> queries;
    std::vector<std::pair<int32_t, int32_t>> resets;
    std::vector<uint32_t> reads;
};

// The slot of the outcome is left out, because a run through an expression reports only a value
// and has no slot to compare.
bool operator==(const Effects& x, const Effects& y)
{
    return x.outcome.value == y.outcome.value && x.outcome.error == y.outcome.error &&
           x.outcome.start == y.outcome.start && x.outcome.end == y.outcome.end && x.ints == y.ints &&
           x.metas == y.metas && x.queries == y.queries && x.resets == y.resets && x.reads == y.reads;
}

// Lets GoogleTest print both sides when a comparison fails. It has to stay in the namespace of
// Effects to be found. The metas and the end of the span are compared but not printed.
std::ostream& operator<<(std::ostream& out, const Effects& e)
{
    out << "value " << e.outcome.value << " error '" << e.outcome.error << "' at " << e.outcome.start
        << " ints";
    for (int32_t v : e.ints) {
        out << ' ' << v;
    }
    out << " queries " << e.queries.size() << " resets " << e.resets.size() << " reads";
    for (uint32_t r : e.reads) {
        out << ' ' << r;
    }
    return out;
}

// The error is expected on the first of the states only. For the others it is enough that the
// expression and the machine agree.
struct FormCase {
    const char* name;
    std::vector<Instr> code;
    bool decoded;       // runs without the machine
    const char* error;  // on the first state; null: none
};

// A guard or update decoded into steps gives the machine's value, error
// and span, and asks, reads and writes the same, in the same order, on
// states where its tests hold and fail.
TEST(ProgramExpressionTest, DecodedFormsRunAsTheMachine)
{
    const int32_t T1 = VARIABLE_COUNT;      // traced cells: reads are logged
    const int32_t T2 = VARIABLE_COUNT + 1;  // values 2 and 0
    // A conjunction is written as left, copy, jmpz, right, and: a left side of 0 jumps past the
    // "and" and stays as the result. In the chain the first jump goes to word 11, the next copy,
    // where the 0 jumps again to the halt at 19. "A constant first" must give no error, since its
    // 0 skips the bad read of 999. In "a jump that lands elsewhere" the target is the "and"
    // itself, which finds one value instead of two when a is 0.
    const std::vector<FormCase> cases = {
        {"cell == constant", {{P::OP_LID, A}, {P::OP_PUSH, 1}, {P::OP_EQ}, {P::OP_HALT}}, true, nullptr},
        {"cell < constant", {{P::OP_LID, C}, {P::OP_PUSH, 0}, {P::OP_LT}, {P::OP_HALT}}, true, nullptr},
        {"constant <= cell", {{P::OP_PUSH, 2}, {P::OP_LID, B}, {P::OP_LE}, {P::OP_HALT}}, true, nullptr},
        {"cell == cell", {{P::OP_LID, T1}, {P::OP_LID, T2}, {P::OP_EQ}, {P::OP_HALT}}, true, nullptr},
        {"meta and static cells", {{P::OP_LID, M}, {P::OP_LID, S}, {P::OP_LT}, {P::OP_HALT}}, true, nullptr},
        {"cell != constant", {{P::OP_LID, A}, {P::OP_PUSH, 1}, {P::OP_EQ}, {P::OP_NOT}, {P::OP_HALT}}, true,
         nullptr},
        {"a cell's own value", {{P::OP_LID, C}, {P::OP_HALT}}, true, nullptr},
        {"a cell made 0 or 1", {{P::OP_LID, C}, {P::OP_NOT}, {P::OP_NOT}, {P::OP_HALT}}, true, nullptr},
        {"clock question", {{P::OP_CEXPRI, 1, 0, 11}, {P::OP_HALT}}, true, nullptr},
        {"clock bound && cell == constant",
         {{P::OP_CEXPRI, 0, 1, -20}, {P::OP_COPY}, {P::OP_JMPZ, 13}, {P::OP_LID, A}, {P::OP_PUSH, 1}, {P::OP_EQ},
          {P::OP_AND}, {P::OP_HALT}},
         true, nullptr},
        {"both clock bounds asked",
         {{P::OP_CEXPRI, 1, 0, 11}, {P::OP_CEXPRI, 0, 1, -20}, {P::OP_AND}, {P::OP_HALT}}, true, nullptr},
        {"a chain whose jumps pass on",
         {{P::OP_LID, A}, {P::OP_COPY}, {P::OP_JMPZ, 11}, {P::OP_LID, B}, {P::OP_PUSH, 2}, {P::OP_EQ}, {P::OP_AND},
          {P::OP_COPY}, {P::OP_JMPZ, 19}, {P::OP_CEXPRI, 1, 0, 11}, {P::OP_AND}, {P::OP_HALT}},
         true, nullptr},
        {"a constant first",
         {{P::OP_PUSH, 0}, {P::OP_COPY}, {P::OP_JMPZ, 11}, {P::OP_LID, 999}, {P::OP_PUSH, 0}, {P::OP_EQ},
          {P::OP_AND}, {P::OP_HALT}},
         true, nullptr},
        {"read outside the variables", {{P::OP_LID, 999}, {P::OP_PUSH, 0}, {P::OP_EQ}, {P::OP_HALT}}, true,
         "Variable index out of range"},
        {"second read outside", {{P::OP_PUSH, 1}, {P::OP_LID, -1}, {P::OP_LE}, {P::OP_HALT}}, true,
         "Variable index out of range"},
        {"read outside once the clock holds",
         {{P::OP_CEXPRI, 1, 0, 11}, {P::OP_COPY}, {P::OP_JMPZ, 13}, {P::OP_LID, 999}, {P::OP_PUSH, 0},
          {P::OP_EQ}, {P::OP_AND}, {P::OP_HALT}},
         true, "Variable index out of range"},
        {"store", {{P::OP_STOREI, A, 3}, {P::OP_HALT}}, true, nullptr},
        {"clock reset and store",
         {{P::OP_STOREI, X, 0}, {P::OP_POP}, {P::OP_STOREI, C, -7}, {P::OP_POP}, {P::OP_STOREI, M, 9},
          {P::OP_HALT}},
         true, nullptr},
        {"store out of range", {{P::OP_STOREI, A, 9}, {P::OP_HALT}}, true, "Assignment is out of range"},
        {"reset, then a refused store",
         {{P::OP_STOREI, X, 0}, {P::OP_POP}, {P::OP_STOREI, B, 6}, {P::OP_POP}, {P::OP_STOREI, A, 0},
          {P::OP_HALT}},
         true, "Assignment is out of range"},
        {"negative clock value", {{P::OP_STOREI, X, -1}, {P::OP_HALT}}, true, "Assignment is out of range"},
        {"store outside the variables", {{P::OP_STOREI, A, 2}, {P::OP_POP}, {P::OP_STOREI, 999, 2}, {P::OP_HALT}},
         true, "Variable index out of range"},
        // Shapes left to the machine.
        {"arithmetic", {{P::OP_LID, A}, {P::OP_PUSH, 1}, {P::OP_PLUS}, {P::OP_HALT}}, false, nullptr},
        {"a jump that lands elsewhere",
         {{P::OP_LID, A}, {P::OP_COPY}, {P::OP_JMPZ, 10}, {P::OP_LID, B}, {P::OP_PUSH, 2}, {P::OP_EQ},
          {P::OP_AND}, {P::OP_HALT}},
         false, nullptr},
        {"a disjunction",
         {{P::OP_LID, A}, {P::OP_NOT}, {P::OP_COPY}, {P::OP_JMPZ, 10}, {P::OP_LID, B}, {P::OP_NOT}, {P::OP_AND},
          {P::OP_NOT}, {P::OP_HALT}},
         false, nullptr},
        {"five tests",
         {{P::OP_LID, A}, {P::OP_LID, B}, {P::OP_AND}, {P::OP_LID, C}, {P::OP_AND}, {P::OP_LID, D}, {P::OP_AND},
          {P::OP_LID, M}, {P::OP_AND}, {P::OP_HALT}},
         false, nullptr},
        {"store of a computed value", {{P::OP_PUSH, A}, {P::OP_LID, B}, {P::OP_STORE}, {P::OP_HALT}}, false,
         nullptr},
        {"no halt", {{P::OP_LID, A}, {P::OP_PUSH, 1}, {P::OP_EQ}}, false, "Code address out of range"},
    };
    // Cells a to d, meta m, static s and the clock questions that hold.
    struct Values {
        std::vector<int32_t> ints;
        int32_t meta;
        int32_t staticValue;
        std::set<TestState::Query> satisfied;
    };
    // The first state answers yes to one clock question, the second to both and the third to none,
    // while the cells change between zero, positive and negative. Together they take the
    // conjunctions through their early exits as well as to their later tests.
    const std::vector<Values> states = {
        {{1, 2, -3, 4}, 5, 7, {TestState::Query(1, 0, 11)}},
        {{0, 0, 5, -1}, -4, 0, {TestState::Query(1, 0, 11), TestState::Query(0, 1, -20)}},
        {{5, 5, 0, 0}, 7, 7, {}},
    };
    OptimiserSetting off(false);
    for (const FormCase& c : cases) {
        // Declared before the machine because the traced variables keep a reference to it. They
        // must also be added in this order to get the indices T1 and T2.
        std::vector<uint32_t> reads;
        Machine m;
        m.system->addVariable(new Traced(reads, 2));
        m.system->addVariable(new Traced(reads, 0));
        m.emit(c.code);
        // Built directly, because makeExpression would return the variable itself for "a cell's
        // own value" and leave no form to examine.
        base::Ref<Expression> e(new ProgramExpression(m.program.get(), 0, {}, {}));
        EXPECT_EQ(static_cast<ProgramExpression*>(e.get())->hasDecodedForm(), c.decoded) << c.name;
        for (size_t k = 0; k < states.size(); ++k) {
            const Values& v = states[k];
            Effects runs[2];
            // Pass 0 evaluates the expression and pass 1 runs the machine on the same code. Each
            // pass builds its state anew, sets the static cell again and clears the log, because
            // the stores of the first pass would otherwise feed the second.
            for (int machine = 0; machine < 2; ++machine) {
                TestState state(*m.system, 4, 1, 0);
                state.ints = v.ints;
                state.metas = {v.meta};
                state.satisfied = v.satisfied;
                m.system->getVariable(S)->setValue(nullptr, v.staticValue);
                reads.clear();
                Effects& r = runs[machine];
                if (machine == 1) {
                    r.outcome = m.run(state);
                } else {
                    // Evaluation reports a failure by throwing, while m.run returns it in its
                    // outcome. The exception is put into the same fields so that text and span can
                    // be compared directly.
                    try {
                        r.outcome.value = e->evaluate(&state);
                    } catch (const CannotEvaluateExpression& error) {
                        r.outcome.error = error.what();
                        r.outcome.start = error.getPosition().first;
                        r.outcome.end = error.getPosition().second;
                    }
                }
                r.ints = state.ints;
                r.metas = state.metas;
                r.queries = state.queries;
                r.resets = state.resets;
                r.reads = reads;
            }
            EXPECT_EQ(runs[0], runs[1]) << c.name << ", state " << k;
            if (k == 0) {
                // Checking the machine's error is enough, as the comparison above already requires
                // the expression to give the same one.
                EXPECT_EQ(runs[1].outcome.error, c.error == nullptr ? "" : c.error) << c.name;
            }
        }
    }
}

// A form follows its code when the code is patched or cut and emitted
// again.
TEST(ProgramExpressionTest, FormsFollowChangesToTheCode)
{
    OptimiserSetting off(false);
    Machine m;
    // The words are lid at 0, its operand at 1, push at 2, its operand at 3, eq at 4 and halt at
    // 5; the patches below use these addresses. The expression is created once and evaluated after
    // each change, so a form kept from the first evaluation would give outdated answers.
    m.emit({{P::OP_LID, A}, {P::OP_PUSH, 1}, {P::OP_EQ}, {P::OP_HALT}});
    base::Ref<Expression> e(new ProgramExpression(m.program.get(), 0, {}, {}));
    TestState state = fixtureState(m);  // a = 1
    EXPECT_EQ(e->evaluate(&state), 1);
    // The test becomes a == 2, which is false for a = 1. Changing the operator to <= in the next
    // step makes it 1 <= 2, which holds again.
    m.program->setWord(3, 2);
    EXPECT_EQ(e->evaluate(&state), 0);
    m.program->setOpcode(4, P::OP_LE);
    EXPECT_EQ(e->evaluate(&state), 1);
    // Keeps only the read of a. The new code computes 1 + 4 = 5, a shape without a decoded form,
    // so the same expression must now go through the machine.
    m.program->truncate(2);
    m.emit({{P::OP_PUSH, 4}, {P::OP_PLUS}, {P::OP_HALT}});
    auto* form = static_cast<ProgramExpression*>(e.get());
    EXPECT_FALSE(form->hasDecodedForm());
    EXPECT_EQ(e->evaluate(&state), 5);
}

} // namespace
