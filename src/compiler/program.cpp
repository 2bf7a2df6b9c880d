/*
 * Builds byte code, runs it on a stack machine and hands out entry points as expressions. emit
 * appends an instruction, enters it in the window and lets the optimiser rewrite the window's end;
 * getAddress clears the window, so code before an address that was handed out stays put. execute
 * keeps the top word in a local and the rest in the program's one stack, and returns the slot of
 * the result. ProgramExpression decodes plain tests and stores into steps that run without the
 * machine, decodes them again after edits, and asserts that no rewind has cut its code away.
 */
#include "compiler/program.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <new>
#include <vector>

#include "base/assert.h"
#include "base/exceptions.h"
#include "compiler/operators.h"
#include "runtime/arithmetic.h"
#include "runtime/public_state.h"
#include "runtime/system.h"
#include "runtime/variable.h"

namespace {

// Words kept after the code: an instruction of at most four words that
// starts inside the code ends inside them, and they are no opcode, so the
// machine stops there with an error.
const uint32_t PADDING = 4;
const int32_t PAD_WORD = -1;

const uint32_t INITIAL_STACK = 1024;

// Read once, when the process starts; the variable's mere presence turns the optimiser off,
// whatever its value. setOptimiserEnabled overrides it for all programs of the process.
bool optimiserOn = std::getenv("VESKAR_DISABLE_OPTIMISER") == nullptr;

int64_t instructionBudget = Program::INSTRUCTION_BUDGET;

// A handler in execute that goes straight on moves pc by one more than its count here, and emit
// and opcodeAt step by the same numbers, so a new opcode needs them to agree. The largest count, 3
// for cexpri, gives the four words of PADDING.
const int8_t OPERAND_COUNTS[Program::OPCODE_COUNT] = {
    1, 0, 1, 1, 0, 0, 0, 0, 0, 0,  // push .. bor
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // bxor .. store
    1, 2, 1, 0, 1, 0, 0, 0, 0, 0,  // storeN .. swap
    1, 3, 2, 1, 1, 0, 0, 0, 0, 0,  // cexpr .. nop
};

const char* const DIVISION_BY_ZERO = "Division by zero";
const char* const LEFT_SHIFT_NEGATIVE = "Left shift count is negative";
const char* const RIGHT_SHIFT_NEGATIVE = "Right shift count is negative";
const char* const OUT_OF_RANGE = "Assignment is out of range";
const char* const INDEX_OUT_OF_RANGE = "Index out of range";
const char* const ASSERTION_FAILURE = "Assertion failure";
const char* const STACK_OVERFLOW = "Stack overflow";
const char* const STACK_UNDERFLOW = "Stack underflow";
const char* const CODE_ADDRESS = "Code address out of range";
const char* const VARIABLE_INDEX = "Variable index out of range";
const char* const INVALID_INSTRUCTION = "Invalid instruction";
const char* const RETURN_WITHOUT_CALL = "Return without call";

// The Constants that "push k; halt" stands for, shared by every program of
// the process and never released.  A model has a constant per bound, so
// they are made in blocks and found through an open-addressed table, which
// costs no heap block per value.
class ConstantPool {
public:
    ConstantPool() : slots(1024, nullptr), filled(0), used(BLOCK) {}

    // Linear probing, with the value made on a miss. The growth test comes before slotOf because
    // growing changes the mask; it triggers once 512 values sit in 1024 slots, since 2 * 513
    // exceeds 1024. Being at most half full, the table has an empty slot that ends the probing.
    Constant* get(int32_t value)
    {
        if (2 * (filled + 1) > slots.size()) {
            grow();
        }
        size_t at = slotOf(value);
        while (slots[at] != nullptr) {
            if (slots[at]->getValue() == value) {
                return slots[at];
            }
            at = (at + 1) & (slots.size() - 1);
        }
        slots[at] = make(value);
        ++filled;
        return slots[at];
    }

private:
    static const size_t BLOCK = 4096;

    size_t slotOf(int32_t value) const
    {
        // Fibonacci hashing: consecutive bounds spread over the table.
        return size_t((uint64_t(uint32_t(value)) * 0x9E3779B97F4A7C15ull) >> 32) & (slots.size() - 1);
    }

    void grow()
    {
        std::vector<Constant*> old(2 * slots.size(), nullptr);
        old.swap(slots);
        for (Constant* c : old) {
            if (c != nullptr) {
                size_t at = slotOf(c->getValue());
                while (slots[at] != nullptr) {
                    at = (at + 1) & (slots.size() - 1);
                }
                slots[at] = c;
            }
        }
    }

    Constant* make(int32_t value)
    {
        if (used == BLOCK) {
            blocks.push_back(static_cast<Constant*>(::operator new(BLOCK * sizeof(Constant))));
            used = 0;
        }
        Constant* made = new (blocks.back() + used++) Constant(value);
        // Held by the pool for ever: its count never drops to 0, so nothing
        // deletes it.
        made->incRef();
        return made;
    }

    std::vector<Constant*> slots;  // a power of two, at most half full
    size_t filled;
    std::vector<Constant*> blocks;
    size_t used;  // in the last block
};

base::Ref<Expression> sharedConstant(int32_t value)
{
    // Never destroyed: an expression released at exit may still hold one.
    static ConstantPool* pool = new ConstantPool();
    return base::Ref<Expression>(pool->get(value));
}

} // namespace

// About a second of the machine's time (see the README): far beyond what
// the evaluations of a real model pass.
const int64_t Program::INSTRUCTION_BUDGET = 1000000000;

Program::Program(System* system)
    : system(system), code(PADDING, PAD_WORD), size(0), stack(INITIAL_STACK, 0), pushCount(1),
      rewinds(0), keptBelow(UINT32_MAX), edits(0)
{
}

Program::~Program() {}

bool Program::isOptimiserEnabled()
{
    return optimiserOn;
}

void Program::setOptimiserEnabled(bool enabled)
{
    optimiserOn = enabled;
}

int64_t Program::getInstructionBudget()
{
    return instructionBudget;
}

// A run reads the budget as it starts, so a change applies from the next run. With 0, straight
// code still reaches its halt, but the first backward jump, call or return fails.
void Program::setInstructionBudget(int64_t budget)
{
    VESKAR_ASSERT(budget >= 0);
    instructionBudget = budget;
}

int32_t Program::getOperandCount(int32_t opcode)
{
    if (static_cast<uint32_t>(opcode) >= OPCODE_COUNT) {
        throw Bug("Unsupported operation");
    }
    return OPERAND_COUNTS[opcode];
}

// Asking for the address makes it a barrier: later rewriting starts from an empty window and
// cannot merge instructions across a place that a jump may target.
int32_t Program::getAddress()
{
    window.clear();
    return static_cast<int32_t>(size);
}

// Overwrites the first pad word and adds a new one at the back, so the padding keeps its length.
// positions takes one span per word, operands included, so that fail can look up an address
// anywhere inside the code.
void Program::appendWord(int32_t start, int32_t end, int32_t word)
{
    code[size++] = word;
    code.push_back(PAD_WORD);
    positions.push_back(Span{start, end});
}

// Operands beyond the opcode's count are ignored. The instruction must be complete and in the
// window before optimise runs, which may replace it at once, so a caller cannot rely on finding it
// as emitted.
void Program::emit(int32_t start, int32_t end, int32_t opcode, int32_t a, int32_t b, int32_t c)
{
    const int32_t n = getOperandCount(opcode);
    const int32_t operands[3] = {a, b, c};
    edited();
    window.push_back(size);
    appendWord(start, end, opcode);
    for (int32_t k = 0; k < n; ++k) {
        appendWord(start, end, operands[k]);
    }
    if (opcode == OP_LOADN) {
        countPushes(static_cast<uint64_t>(std::max(a, 0)));
    } else if (opcode == OP_PUSH || opcode == OP_LID || opcode == OP_CALL) {
        countPushes(1);
    }
    // Clearing here, before optimise, ends the window at a halt, so a finished piece of code is
    // not merged with what comes after it.
    if (opcode == OP_HALT) {
        window.clear();
    }
    if (optimiserOn) {
        optimise();
    }
}

// Keeps the stack at least as long as the count of pushes. A loop can push more often than its
// code is counted, so the machine still checks for overflow. At a count of 1025 the initial 1024
// words become 2050.
void Program::countPushes(uint64_t words)
{
    pushCount += words;
    if (pushCount > stack.size()) {
        // No run is in progress while code is emitted.
        stack.assign(2 * pushCount, 0);
    }
}

int32_t Program::emitNops(int32_t start, int32_t end, int32_t n)
{
    int32_t address = getAddress();
    for (int32_t k = 0; k < n; ++k) {
        emit(start, end, OP_NOP);
    }
    return address;
}

void Program::setWord(int32_t address, int32_t value)
{
    VESKAR_ASSERT(address >= 0 && static_cast<uint32_t>(address) < size);
    code[static_cast<uint32_t>(address)] = value;
    edited();
}

void Program::setOpcode(int32_t address, int32_t opcode)
{
    setWord(address, opcode);
}

// An address equal to size is allowed and removes nothing. resize alone would leave old words
// where the padding now begins, so the pad words are written afresh. pushCount is not lowered, so
// the stack stays sized for the longer code.
void Program::truncate(int32_t address)
{
    VESKAR_ASSERT(address >= 0 && static_cast<uint32_t>(address) <= size);
    const uint32_t to = static_cast<uint32_t>(address);
    edited();
    code.resize(to + PADDING);
    std::fill(code.begin() + to, code.end(), PAD_WORD);
    positions.resize(to);
    size = to;
    while (!window.empty() && window.back() >= to) {
        window.pop_back();
    }
}

Program::Mark Program::mark()
{
    return Mark{getAddress(), pushCount};
}

// The push count goes back, but the stack keeps its length. keptBelow holds the lowest address
// rewound to: after rewinds to 80, 50 and 60 it is 50, and an expression made before them is
// usable only if its entry lies below that.
void Program::rewind(const Mark& to)
{
    truncate(to.address);
    pushCount = to.pushCount;
    ++rewinds;
    keptBelow = std::min(keptBelow, static_cast<uint32_t>(to.address));
}

// An address past the code has no recorded position and gets the span 0 to -1. The throw ends the
// run on the spot, and writes made before it stay in place.
void Program::fail(const char* message, uint32_t address) const
{
    Span span = address < size ? positions[address] : Span{0, -1};
    throw CannotEvaluateExpression(message, span.start, span.end);
}

void Program::failBudget(uint32_t address) const
{
    const std::string message = "Evaluation did not terminate within " +
                                std::to_string(instructionBudget) + " instructions";
    fail(message.c_str(), address);
}

#define VM_UNLIKELY(c) __builtin_expect(!!(c), 0)
// The failing address is worked out from pc, so a handler must leave pc on its own opcode until
// its last check is done.
#define VM_HERE static_cast<uint32_t>(pc - codeBase)
#define VM_FAIL(message) fail(message, VM_HERE)
// sp counts the words in the array, and top is one more word outside it. x is evaluated first
// because it may be top itself, as in op_COPY, which the following lines overwrite.
#define VM_PUSH(x)                                                                                 \
    do {                                                                                           \
        const int32_t pushed_ = (x);                                                               \
        if (VM_UNLIKELY(sp >= capacity)) VM_FAIL(STACK_OVERFLOW);                                  \
        stk[sp++] = top;                                                                           \
        top = pushed_;                                                                             \
    } while (0)
#define VM_POP(into)                                                                               \
    do {                                                                                           \
        if (VM_UNLIKELY(sp == 0)) VM_FAIL(STACK_UNDERFLOW);                                        \
        (into) = stk[--sp];                                                                        \
    } while (0)
#define VM_VAR(index) variableAt(vars, variableCount, (index), VM_HERE)
// Cells are named by layout index: an array's one object serves them all.
#define VM_VALUE(index) readCell(vars, variableCount, (index), VM_HERE, state, ints)
#define VM_WRITE(index, value)                                                                     \
    do {                                                                                           \
        const int32_t cell_ = (index);                                                             \
        if (VM_UNLIKELY(!writeCell(VM_VAR(cell_), cell_, (value), state, ints)))                   \
            VM_FAIL(OUT_OF_RANGE);                                                                 \
    } while (0)
#define VM_JUMP(target)                                                                            \
    do {                                                                                           \
        const uint32_t target_ = static_cast<uint32_t>(target);                                    \
        if (VM_UNLIKELY(target_ >= codeSize)) VM_FAIL(CODE_ADDRESS);                               \
        pc = codeBase + target_;                                                                   \
    } while (0)
// Charges the straight run that ends before the word `end` and starts the
// next one at `next`.  `limit` is the address at which the budget would run
// out if the present run went on straight: one value for the count and the
// run's start.
#define VM_CHARGE(end, next)                                                                       \
    do {                                                                                           \
        const int64_t left_ = limit - int64_t(end);                                                \
        if (VM_UNLIKELY(left_ < 0)) failBudget(VM_HERE);                                           \
        limit = left_ + int64_t(static_cast<uint32_t>(next));                                      \
    } while (0)
// One indirect jump per instruction; words that are no opcode go to the
// invalid handler.
#define VM_NEXT()                                                                                  \
    do {                                                                                           \
        const uint32_t op_ = static_cast<uint32_t>(*pc);                                           \
        goto* handlers[op_ < uint32_t(OPCODE_COUNT) ? op_ : uint32_t(OPCODE_COUNT)];               \
    } while (0)
// second is the operand pushed first: push 7, push 2, lt computes 7 < 2 and leaves 0. The
// expression is evaluated after the pop, while top still holds the right operand.
#define VM_BINARY(expression)                                                                      \
    {                                                                                              \
        int32_t second;                                                                            \
        VM_POP(second);                                                                            \
        top = (expression);                                                                        \
        pc += 1;                                                                                   \
        VM_NEXT();                                                                                 \
    }

inline Variable* Program::variableAt(const base::Ref<Variable>* vars, uint32_t count,
                                     int32_t index, uint32_t address) const
{
    if (VM_UNLIKELY(static_cast<uint32_t>(index) >= count)) {
        fail(VARIABLE_INDEX, address);
    }
    return vars[static_cast<uint32_t>(index)].get();
}

namespace {

// The state's integers, asked for once; null when the state has none.
inline int32_t* integersOf(PublicState* state, int32_t*& ints)
{
    if (ints == nullptr && state != nullptr) {
        ints = state->getIntegers();
    }
    return ints;
}

} // namespace

// State integers and cells outside the states, the cells nearly every read
// and write names, are reached without the variable's virtual call and the
// state's; what they do is what getCell and setCell do.
inline int32_t Program::readCell(const base::Ref<Variable>* vars, uint32_t count, int32_t index,
                                 uint32_t address, PublicState* state, int32_t*& ints) const
{
    Variable* const v = variableAt(vars, count, index, address);
    // The offset within the variable: index 13 in an array laid out from 10 gives 3. An index
    // below the layout index would wrap to a large number, fail the span test and go to getCell.
    const uint32_t k = static_cast<uint32_t>(index) - v->getLayoutIndex();
    if (k < v->getAccessSpan()) {
        if (v->getAccess() == Variable::STATIC) {
            return v->getAccessPlace()[k];
        }
        if (integersOf(state, ints) != nullptr) {
            return ints[v->getAccessSlot() + k];
        }
    }
    return v->getCell(state, static_cast<uint32_t>(index));
}

inline bool Program::writeCell(Variable* v, int32_t index, int32_t value, PublicState* state,
                               int32_t*& ints)
{
    const uint32_t k = static_cast<uint32_t>(index) - v->getLayoutIndex();
    if (k < v->getAccessSpan()) {
        if (v->getAccess() == Variable::STATIC) {
            // The value is tested before it is stored, so a refused write leaves the cell as it
            // was; the caller turns false into the range error.
            if (!v->allows(value)) {
                return false;
            }
            v->getAccessPlace()[k] = value;
            return true;
        }
        if (integersOf(state, ints) != nullptr) {
            if (!v->allows(value)) {
                return false;
            }
            ints[v->getAccessSlot() + k] = value;
            return true;
        }
    }
    return v->setCell(state, static_cast<uint32_t>(index), value);
}

// Runs from entry to a halt and returns the slot of the result, which stays readable through
// getStack until the stack is used again. Writes go straight to their cells, so an error thrown
// half-way does not undo those already made.
int32_t Program::execute(PublicState* state, int32_t entry)
{
    if (entry < 0) {
        return 0;  // code words are opcode numbers: there is no table to install
    }
    if (static_cast<uint32_t>(entry) >= size) {
        fail(CODE_ADDRESS, size);  // no instruction to blame
    }
    // Code, stack and variable list are held as raw pointers for the whole run, so nothing called
    // from here may emit code or add variables, which could move the arrays.
    const int32_t* const codeBase = code.data();
    const uint32_t codeSize = size;
    int32_t* const stk = stack.data();
    const uint32_t capacity = static_cast<uint32_t>(stack.size());
    const base::Ref<Variable>* const vars = system->getVariables().data();
    const uint32_t variableCount = system->getVariableCount();
    const int32_t* pc = codeBase + entry;
    // The stack starts with a 0 in top and sp at 0, so the first push moves that 0 to slot 0, and
    // a run that leaves a single value returns slot 1.
    uint32_t sp = 0;
    uint32_t fp = 0;  // 0: no frame (a frame is at least 2 deep)
    int32_t top = 0;
    // With a budget of 1000 and entry 100 the limit is 1100. A jump at 150 back to 120 ends the
    // run before 152, leaving 948, and the limit becomes 1068: 52 code words have been charged.
    int64_t limit = instructionBudget + entry;
    int32_t* ints = nullptr;

    // Indexed by opcode number; the last entry takes every other word.
    static const void* const handlers[OPCODE_COUNT + 1] = {
        &&op_PUSH, &&op_LOAD, &&op_LOADN, &&op_LID, &&op_PLUS, &&op_MULT,
        &&op_DIV, &&op_MOD, &&op_BAND, &&op_BOR, &&op_BXOR, &&op_BLSH,
        &&op_BRSH, &&op_AND, &&op_LT, &&op_LE, &&op_EQ, &&op_MIN,
        &&op_MAX, &&op_STORE, &&op_STOREN, &&op_STOREI, &&op_ASSIGNN, &&op_INCREMENT,
        &&op_COMPAREN, &&op_UMINUS, &&op_NOT, &&op_COPY, &&op_POP, &&op_SWAP,
        &&op_CEXPR, &&op_CEXPRI, &&op_ARRAY, &&op_JMP, &&op_JMPZ, &&op_HALT,
        &&op_CALL, &&op_RETURN, &&op_ASSERT, &&op_NOP, &&op_INVALID,
    };
    VM_NEXT();

    op_PUSH:
        VM_PUSH(pc[1]);
        pc += 2;
        VM_NEXT();
    op_LOAD:
        top = VM_VALUE(top);
        pc += 1;
        VM_NEXT();
    op_LOADN: {
        // Replacing the address by n cells needs n - 1 more slots, checked once ahead of the loop.
        // With n = 3 and address 10, cells 10 and 11 go to the array and cell 12 ends in top. For
        // n of 0 or less the address is just popped.
        const int32_t a = top;
        const int32_t n = pc[1];
        if (n <= 0) {
            VM_POP(top);
        } else {
            if (VM_UNLIKELY(static_cast<uint32_t>(n - 1) > capacity - sp)) {
                VM_FAIL(STACK_OVERFLOW);
            }
            top = VM_VALUE(a);
            for (int32_t i = 1; i < n; ++i) {
                const int32_t v = VM_VALUE(arith::add(a, i));
                stk[sp++] = top;
                top = v;
            }
        }
        pc += 2;
        VM_NEXT();
    }
    op_LID:
        VM_PUSH(VM_VALUE(pc[1]));
        pc += 2;
        VM_NEXT();
    op_PLUS:
        VM_BINARY(applyOperator(OP_PLUS, second, top))
    op_MULT:
        VM_BINARY(applyOperator(OP_MULT, second, top))
    op_DIV:
        if (VM_UNLIKELY(top == 0)) VM_FAIL(DIVISION_BY_ZERO);
        VM_BINARY(arith::divide(second, top))
    op_MOD:
        if (VM_UNLIKELY(top == 0)) VM_FAIL(DIVISION_BY_ZERO);
        VM_BINARY(arith::remainder(second, top))
    op_BAND:
        VM_BINARY(applyOperator(OP_BAND, second, top))
    op_BOR:
        VM_BINARY(applyOperator(OP_BOR, second, top))
    op_BXOR:
        VM_BINARY(applyOperator(OP_BXOR, second, top))
    op_BLSH:
        if (VM_UNLIKELY(top < 0)) VM_FAIL(LEFT_SHIFT_NEGATIVE);
        VM_BINARY(arith::shiftLeft(second, top))
    op_BRSH:
        if (VM_UNLIKELY(top < 0)) VM_FAIL(RIGHT_SHIFT_NEGATIVE);
        VM_BINARY(arith::shiftRight(second, top))
    op_AND:
        VM_BINARY(applyOperator(OP_AND, second, top))
    op_LT:
        VM_BINARY(applyOperator(OP_LT, second, top))
    op_LE:
        VM_BINARY(applyOperator(OP_LE, second, top))
    op_EQ:
        VM_BINARY(applyOperator(OP_EQ, second, top))
    op_MIN:
        VM_BINARY(applyOperator(OP_MIN, second, top))
    op_MAX:
        VM_BINARY(applyOperator(OP_MAX, second, top))
    op_STORE: {
        const int32_t value = top;
        VM_POP(top);
        VM_WRITE(top, value);
        pc += 1;
        VM_NEXT();
    }
    op_STOREN: {
        const int32_t n = pc[1];
        if (n > 0) {
            if (VM_UNLIKELY(sp < static_cast<uint32_t>(n))) VM_FAIL(STACK_UNDERFLOW);
            // For n = 3 the array holds the address at bottom, then two values, and the third is
            // in top. sp drops before the writes, yet the values above it stay readable because
            // writing cells pushes nothing.
            const uint32_t bottom = sp - static_cast<uint32_t>(n);
            const int32_t last = top;
            const int32_t a = stk[bottom];
            sp = bottom;
            top = a;
            for (int32_t i = 0; i < n; ++i) {
                VM_WRITE(arith::add(a, i), i + 1 < n ? stk[bottom + 1 + static_cast<uint32_t>(i)] : last);
            }
        }
        pc += 2;
        VM_NEXT();
    }
    op_STOREI:
        VM_PUSH(pc[1]);
        VM_WRITE(pc[1], pc[2]);
        pc += 3;
        VM_NEXT();
    op_ASSIGNN: {
        // The source address is on top and the target below it; the target is left as the result.
        // Cells are copied one at a time in rising order, and a refused one leaves those before it
        // written.
        const int32_t s = top;
        VM_POP(top);
        const int32_t d = top;
        for (int32_t i = 0; i < pc[1]; ++i) {
            VM_WRITE(arith::add(d, i), VM_VALUE(arith::add(s, i)));
        }
        pc += 2;
        VM_NEXT();
    }
    op_INCREMENT: {
        const int32_t delta = top;
        VM_POP(top);
        // What Variable::incrementCell does: the sum written back.
        VM_WRITE(top, arith::add(VM_VALUE(top), delta));
        pc += 1;
        VM_NEXT();
    }
    op_COMPAREN: {
        const int32_t b = top;
        int32_t a;
        VM_POP(a);
        top = 1;
        for (int32_t i = 0; i < pc[1]; ++i) {
            const int32_t vb = VM_VALUE(arith::add(b, i));
            if (vb != VM_VALUE(arith::add(a, i))) {
                top = 0;
                break;
            }
        }
        pc += 2;
        VM_NEXT();
    }
    op_UMINUS:
        top = applyOperator(OP_UMINUS, top);
        pc += 1;
        VM_NEXT();
    op_NOT:
        top = applyOperator(OP_NOT, top);
        pc += 1;
        VM_NEXT();
    op_COPY:
        VM_PUSH(top);
        pc += 1;
        VM_NEXT();
    op_POP:
        VM_POP(top);
        pc += 1;
        VM_NEXT();
    op_SWAP: {
        if (VM_UNLIKELY(sp == 0)) VM_FAIL(STACK_UNDERFLOW);
        const int32_t second = stk[sp - 1];
        stk[sp - 1] = top;
        top = second;
        pc += 1;
        VM_NEXT();
    }
    op_CEXPR: {
        VESKAR_ASSERT(state != nullptr);
        const int32_t c = top;
        int32_t i, j;
        // The operands come off in the reverse order of push i, push j, push c. The bound is made
        // raw here because c is known only at run time; cexpri carries it ready-made from the
        // optimiser.
        VM_POP(j);
        VM_POP(i);
        const dbm::RawBound raw = pc[1] == 0 ? dbm::rawLE(c) : dbm::rawLT(c);
        top = state->satisfies(i, j, raw) ? 1 : 0;
        pc += 2;
        VM_NEXT();
    }
    op_CEXPRI:
        VESKAR_ASSERT(state != nullptr);
        VM_PUSH(state->satisfies(pc[1], pc[2], pc[3]) ? 1 : 0);
        pc += 4;
        VM_NEXT();
    op_ARRAY: {
        const int32_t x = top;
        // The index is on top and the offset so far below it: with 4 below and index 2, array 5 3
        // gives 4 + 2 * 3 = 10.
        if (VM_UNLIKELY(x < 0 || x >= pc[1])) VM_FAIL(INDEX_OUT_OF_RANGE);
        int32_t second;
        VM_POP(second);
        top = arith::add(second, arith::multiply(x, pc[2]));
        pc += 3;
        VM_NEXT();
    }
    op_JMP:
        // Only a jump to its own address or further back is charged. A loop has to take one, or a
        // call or return, and the words that a forward jump skips are charged along with the rest
        // of the run.
        if (static_cast<uint32_t>(pc[1]) <= VM_HERE) {
            VM_CHARGE(VM_HERE + 2, pc[1]);
        }
        VM_JUMP(pc[1]);
        VM_NEXT();
    op_JMPZ: {
        const int32_t c = top;
        VM_POP(top);
        if (c == 0) {
            if (static_cast<uint32_t>(pc[1]) <= VM_HERE) {
                VM_CHARGE(VM_HERE + 2, pc[1]);
            }
            VM_JUMP(pc[1]);
        } else {
            pc += 2;
        }
        VM_NEXT();
    }
    op_HALT:
        if (VM_UNLIKELY(sp >= capacity)) VM_FAIL(STACK_OVERFLOW);
        stk[sp] = top;
        return static_cast<int32_t>(sp);
    op_CALL: {
        if (VM_UNLIKELY(sp >= capacity)) VM_FAIL(STACK_OVERFLOW);
        // The frame is the return address in slot fp - 1 and the caller's fp in slot fp, which
        // stays in top until something is pushed. The old top named the cell holding the target
        // and is consumed. Called with sp 1, the return address goes to slot 1 and fp becomes 2.
        stk[sp++] = static_cast<int32_t>(VM_HERE + 1);
        const int32_t target = VM_VALUE(top);
        top = static_cast<int32_t>(fp);
        fp = sp;
        VM_CHARGE(VM_HERE + 1, target);
        VM_JUMP(target);
        VM_NEXT();
    }
    op_RETURN: {
        if (VM_UNLIKELY(sp >= capacity)) VM_FAIL(STACK_OVERFLOW);
        // Writing top out first matters when nothing was pushed since the call, as the saved fp is
        // then still in top and not yet in slot f.
        stk[sp] = top;
        const uint32_t f = fp;
        if (VM_UNLIKELY(f < 2 || f > sp)) VM_FAIL(RETURN_WITHOUT_CALL);
        const int32_t back = stk[f - 1];
        fp = static_cast<uint32_t>(stk[f]);
        // Drops the frame and whatever the callee left above it; the word that lay below the
        // called cell's index is on top again.
        sp = f - 2;
        top = stk[sp];
        VM_CHARGE(VM_HERE + 1, back);
        VM_JUMP(back);
        VM_NEXT();
    }
    op_ASSERT:
        if (VM_UNLIKELY(top == 0)) VM_FAIL(ASSERTION_FAILURE);
        VM_POP(top);
        pc += 1;
        VM_NEXT();
    op_NOP:
        pc += 1;
        VM_NEXT();
    op_INVALID:
        // Execution that runs past the end meets the padding, whose address is not below codeSize;
        // a bad word inside the code gets the other message.
        VM_FAIL(VM_HERE < codeSize ? INVALID_INSTRUCTION : CODE_ADDRESS);
}

bool Program::needsCode(int32_t entry) const
{
    VESKAR_ASSERT(entry >= 0 && static_cast<uint32_t>(entry) < size);
    const uint32_t at = static_cast<uint32_t>(entry);
    // at + 2 may lie in the padding, which is no halt. push and lid have one operand, so for them
    // that word is the next opcode. A lid with an index outside the variables keeps its code, so
    // that running it reports the error.
    if (code[at + 2] == OP_HALT) {
        const int32_t operand = code[at + 1];
        if (code[at] == OP_PUSH) {
            return false;
        }
        if (code[at] == OP_LID && static_cast<uint32_t>(operand) < system->getVariableCount()) {
            return false;
        }
    }
    return true;
}

base::Ref<Expression> Program::makeExpression(int32_t entry, const VariableSet& reads,
                                              const VariableSet& writes)
{
    if (needsCode(entry)) {
        return base::Ref<Expression>(new ProgramExpression(this, entry, reads, writes));
    }
    const uint32_t at = static_cast<uint32_t>(entry);
    const int32_t operand = code[at + 1];
    if (code[at] == OP_PUSH) {
        return sharedConstant(operand);
    }
    return base::Ref<Expression>(system->getVariable(static_cast<uint32_t>(operand)));
}

// Gives what push value, halt would give through makeExpression, without emitting it. The window
// is cleared and the push counted as those instructions would have done, so the window and the
// stack size end up the same.
base::Ref<Expression> Program::makeConstant(int32_t value)
{
    window.clear();
    countPushes(1);
    return sharedConstant(value);
}

base::Ref<Expression> Program::makeCellRead(int32_t index)
{
    VESKAR_ASSERT(optimiserOn);
    // An empty reference tells the caller that there is no such cell. It is returned before the
    // window and the count are touched, so the caller can still emit the code instead.
    if (static_cast<uint32_t>(index) >= system->getVariableCount()) {
        return base::Ref<Expression>();
    }
    window.clear();
    // The push and the loadn, each counted as emit counts it; the
    // optimiser emits a push for a constant cell's value.
    countPushes(1);
    countPushes(1);
    const VariableCell cell = system->getCell(static_cast<uint32_t>(index));
    if (cell.isConstant()) {
        countPushes(1);
        return sharedConstant(cell.getValue(nullptr));
    }
    return base::Ref<Expression>(system->getVariable(static_cast<uint32_t>(index)));
}

ProgramExpression::ProgramExpression(Program* program, int32_t entry, const VariableSet& r,
                                     const VariableSet& w)
    : program(program), entry(entry), rewinds(program->rewinds), decodedAt(0), form(MACHINE),
      stepCount(0), steps()
{
    reads = r;
    writes = w;
    decode();
}

int32_t ProgramExpression::evaluate(PublicState* state)
{
    VESKAR_ASSERT(rewinds == program->rewinds || static_cast<uint32_t>(entry) < program->keptBelow);
    Program* const p = program.get();
    if (VM_UNLIKELY(decodedAt != p->edits)) {
        decode();
    }
    if (form == TESTS) {
        return runTests(state);
    }
    if (form == STORES) {
        return runStores(state);
    }
    const int32_t slot = p->execute(state, entry);
    // Slot 0 comes back for a negative entry or when the run ends with nothing above the starting
    // word, and the value is then 0.
    return slot == 0 ? 0 : p->getStack()[slot];
}

bool ProgramExpression::hasDecodedForm()
{
    if (decodedAt != program->edits) {
        decode();
    }
    return form != MACHINE;
}

// Tries the two step forms in turn and falls back to the machine. A failed attempt leaves its
// steps half counted, so stepCount is reset before the next.
void ProgramExpression::decode()
{
    decodedAt = program->edits;
    form = MACHINE;
    stepCount = 0;
    if (entry < 0 || static_cast<uint32_t>(entry) >= program->size) {
        return;
    }
    if (decodeTests()) {
        form = TESTS;
        return;
    }
    stepCount = 0;
    if (decodeStores()) {
        form = STORES;
        return;
    }
    stepCount = 0;
}

namespace {

// The opcode of the whole instruction at the address, operands included,
// inside the code; -1 for anything else.
int32_t opcodeAt(const std::vector<int32_t>& code, uint32_t size, uint32_t address)
{
    if (address >= size) {
        return -1;
    }
    const int32_t op = code[address];
    // A halt in the last word passes, as it has no operand, while a push there fails. The sum is
    // made in 64 bits so that it cannot wrap around.
    if (static_cast<uint32_t>(op) >= Program::OPCODE_COUNT ||
        uint64_t(address) + uint64_t(OPERAND_COUNTS[op]) >= size) {
        return -1;
    }
    return op;
}

bool isComparison(int32_t op)
{
    return op == Program::OP_EQ || op == Program::OP_LT || op == Program::OP_LE;
}

// The outcomes of second against top for which the comparison holds: bit
// 0 greater, bit 1 equal, bit 2 less.
uint8_t outcomesOf(int32_t op)
{
    return op == Program::OP_EQ ? 2 : op == Program::OP_LT ? 4 : 6;
}

inline int32_t compareBy(uint8_t outcomes, int32_t second, int32_t top)
{
    // 3 against 5 gives outcome 2, and le, 6, has bit 2 set, so the result is 1; 5 against 3 gives
    // outcome 0 and the result 0.
    const uint32_t outcome = uint32_t(second < top) * 2 + uint32_t(second == top);
    return static_cast<int32_t>((uint32_t(outcomes) >> outcome) & 1u);
}

} // namespace

// Accepts a first term, then further terms closed by an and, with an optional copy, jmpz before
// such a term, and a halt at the end. Other shapes return false and stay with the machine.
// Operands are read only after op has found the whole instruction inside the code.
bool ProgramExpression::decodeTests()
{
    const std::vector<int32_t>& code = program->code;
    const uint32_t size = program->size;
    auto op = [&](uint32_t x) { return opcodeAt(code, size, x); };
    auto arg = [&](uint32_t x, uint32_t k) { return code[x + 1 + k]; };
    uint32_t targets[MAX_STEPS] = {};
    uint32_t x = static_cast<uint32_t>(entry);
    for (;;) {
        if (stepCount == MAX_STEPS) {
            return false;
        }
        Step s = Step();
        s.join = Step::FIRST;
        if (stepCount > 0) {
            s.join = Step::AND;
            if (op(x) == Program::OP_COPY && op(x + 1) == Program::OP_JMPZ) {
                // Taken with 0 on top; only forward, so that following
                // the jumps below ends.
                const uint32_t target = static_cast<uint32_t>(arg(x + 1, 0));
                if (target <= x + 1) {
                    return false;
                }
                s.join = Step::SHORT;
                targets[stepCount] = target;
                x += 3;
            }
        }
        const int32_t first = op(x);
        if (first == Program::OP_LID || first == Program::OP_PUSH) {
            s.a = arg(x, 0);
            s.at = x;
            x += 2;
            const int32_t second = op(x);
            // Both instructions are two words long, so the comparison would stand at x + 2. If it
            // does not, the first value is a term by itself and the second begins the next one, as
            // in lid 4, lid 5, and, halt.
            const bool pair = second == Program::OP_LID ||
                              (second == Program::OP_PUSH && first == Program::OP_LID);
            if (pair && isComparison(op(x + 2))) {
                s.kind = first == Program::OP_PUSH    ? Step::CONST_CELL
                         : second == Program::OP_PUSH ? Step::CELL_CONST
                                                      : Step::CELL_CELL;
                s.b = arg(x, 0);
                s.bAt = x;
                s.sense = outcomesOf(op(x + 2));
                x += 3;
            } else {
                s.kind = first == Program::OP_LID ? Step::CELL : Step::CONSTANT;
            }
        } else if (first == Program::OP_CEXPRI) {
            s.kind = Step::CLOCK;
            s.a = arg(x, 0);
            s.b = arg(x, 1);
            s.c = arg(x, 2);
            s.at = x;
            x += 4;
        } else {
            return false;
        }
        uint32_t nots = 0;
        while (op(x) == Program::OP_NOT) {
            ++nots;
            ++x;
        }
        // A comparison or clock question gives 0 or 1 already: only an odd
        // count negates it.
        if (s.kind == Step::CELL || s.kind == Step::CONSTANT) {
            // Sense 0 keeps the value as it is, 1 negates it and 2 reduces it to a truth value:
            // two nots make 5 into 1, so the pair cannot be dropped.
            s.sense = static_cast<uint8_t>(nots == 0 ? 0 : nots % 2 == 1 ? 1 : 2);
        } else if (s.kind == Step::CLOCK) {
            s.sense = static_cast<uint8_t>(nots % 2);
        } else if (nots % 2 == 1) {
            // Flipping the three bits gives the opposite outcomes: lt is 4, and 4 ^ 7 = 3 means
            // greater or equal.
            s.sense ^= 7;
        }
        if (s.join != Step::FIRST) {
            if (op(x) != Program::OP_AND) {
                return false;
            }
            ++x;
        }
        steps[stepCount++] = s;
        if (op(x) == Program::OP_HALT) {
            break;
        }
    }
    // A short-circuit jump leaves 0 on top; through further "copy; jmpz"
    // it must reach this halt.
    for (uint32_t k = 1; k < stepCount; ++k) {
        if (steps[k].join != Step::SHORT) {
            continue;
        }
        uint32_t t = targets[k];
        // Targets strictly rise, so the walk either meets x or ends at a word that is not copy,
        // including the place past the code, where op gives -1.
        while (t != x) {
            if (op(t) != Program::OP_COPY || op(t + 1) != Program::OP_JMPZ) {
                return false;
            }
            const uint32_t next = static_cast<uint32_t>(arg(t + 1, 0));
            if (next <= t + 1) {
                return false;
            }
            t = next;
        }
    }
    return true;
}

// Accepts storeI instructions with a pop between them and a halt after the last. That last one is
// not popped, as its address is the result; a pop before the halt leaves the code to the machine.
bool ProgramExpression::decodeStores()
{
    const std::vector<int32_t>& code = program->code;
    const uint32_t size = program->size;
    auto op = [&](uint32_t x) { return opcodeAt(code, size, x); };
    uint32_t x = static_cast<uint32_t>(entry);
    for (;;) {
        if (stepCount == MAX_STEPS || op(x) != Program::OP_STOREI) {
            return false;
        }
        Step s = Step();
        s.kind = Step::STORE;
        s.a = code[x + 1];
        s.b = code[x + 2];
        s.at = x;
        steps[stepCount++] = s;
        x += 3;
        if (op(x) == Program::OP_HALT) {
            return true;
        }
        if (op(x) != Program::OP_POP) {
            return false;
        }
        ++x;
    }
}

inline int32_t ProgramExpression::test(const Step& s, PublicState* state,
                                       const base::Ref<Variable>* vars, uint32_t count,
                                       int32_t*& ints) const
{
    const Program& p = *program;
    switch (s.kind) {
    case Step::CELL_CONST:
        return compareBy(s.sense, p.readCell(vars, count, s.a, s.at, state, ints), s.b);
    case Step::CONST_CELL:
        return compareBy(s.sense, s.a, p.readCell(vars, count, s.b, s.bAt, state, ints));
    case Step::CELL_CELL: {
        // Read into a local first so that the left cell is read before the right, as the machine
        // does, and a bad index is reported for the same instruction.
        const int32_t second = p.readCell(vars, count, s.a, s.at, state, ints);
        return compareBy(s.sense, second, p.readCell(vars, count, s.b, s.bAt, state, ints));
    }
    case Step::CLOCK:
        VESKAR_ASSERT(state != nullptr);
        return int32_t(state->satisfies(s.a, s.b, s.c)) ^ s.sense;
    default:
        break;
    }
    const int32_t v = s.kind == Step::CELL ? p.readCell(vars, count, s.a, s.at, state, ints) : s.a;
    return s.sense == 0 ? v : s.sense == 1 ? v == 0 : v != 0;
}

int32_t ProgramExpression::runTests(PublicState* state) const
{
    const System& system = *program->system;
    const base::Ref<Variable>* const vars = system.getVariables().data();
    const uint32_t count = system.getVariableCount();
    int32_t* ints = nullptr;
    if (stepCount == 1) {
        return test(steps[0], state, vars, count, ints);  // its own value, not only 0 or 1
    }
    // "and" makes the value 0 or 1; a short-circuit jump leaves 0.
    int32_t value = 1;
    // A term joined by a plain and is evaluated even when the value is already 0, because the
    // machine would evaluate it and might raise an error there. Only a short-circuit join leaves
    // early.
    for (const Step* s = steps; s != steps + stepCount; ++s) {
        if (s->join == Step::SHORT && value == 0) {
            return 0;
        }
        value &= int32_t(test(*s, state, vars, count, ints) != 0);
    }
    return value;
}

int32_t ProgramExpression::runStores(PublicState* state) const
{
    const Program& p = *program;
    const base::Ref<Variable>* const vars = p.system->getVariables().data();
    const uint32_t count = p.system->getVariableCount();
    int32_t last = 0;
    int32_t* ints = nullptr;
    for (uint32_t k = 0; k < stepCount; ++k) {
        const Step& s = steps[k];
        Variable* variable = p.variableAt(vars, count, s.a, s.at);
        // Stores run in code order, and a refused one throws with the earlier ones kept, as in the
        // machine. The result is the index of the last cell written.
        if (VM_UNLIKELY(!Program::writeCell(variable, s.a, s.b, state, ints))) {
            p.fail(OUT_OF_RANGE, s.at);
        }
        last = s.a;
    }
    return last;
}
