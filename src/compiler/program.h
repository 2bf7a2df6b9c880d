// The byte-code program of a compiled system and the stack machine that
// runs it.
//
// Code is a vector of 32-bit words: an instruction is its opcode number
// (0 to 39) followed by 0 to 3 operand words.  Every word keeps the source
// span it was emitted with; run-time errors carry the span of the failing
// instruction.  Variables are named by layout index in the System's
// variable vector.
//
// The machine checks everything the code could get wrong (stack depth,
// jump, call and return targets, variable indices, opcode words) and
// reports it as CannotEvaluateExpression, so no code, however formed, reads
// or writes outside the program's own arrays.  Runs are not re-entrant: one
// stack per program, every run starts at its bottom.
//
// A run ends within a budget of instructions, so that code that never
// halts (an endless loop in a model's function) fails like any other
// evaluation instead of holding the engine.  Only jumps backward, calls and
// returns leave a straight run of code; at each of them the run's words
// are charged, so the count costs nothing per instruction and bounds the
// instructions passed from above (an instruction is at least one word).
//
// Preconditions: a run given no state reads only variables whose value does
// not depend on one, and asks no clock question.  Addresses given to
// setWord, setOpcode and makeExpression lie inside the code, and truncate
// never cuts beyond its end.  An expression whose code a rewind cut off is
// never evaluated again.
#ifndef VESKAR_COMPILER_PROGRAM_H
#define VESKAR_COMPILER_PROGRAM_H

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "base/object.h"
#include "runtime/expression.h"

class System;
class PublicState;
class Variable;

class Program : public base::Object {
public:
    enum Opcode : int32_t {
        OP_PUSH, OP_LOAD, OP_LOADN, OP_LID, OP_PLUS, OP_MULT, OP_DIV, OP_MOD, OP_BAND, OP_BOR,
        OP_BXOR, OP_BLSH, OP_BRSH, OP_AND, OP_LT, OP_LE, OP_EQ, OP_MIN, OP_MAX, OP_STORE,
        OP_STOREN, OP_STOREI, OP_ASSIGNN, OP_INCREMENT, OP_COMPAREN, OP_UMINUS, OP_NOT, OP_COPY,
        OP_POP, OP_SWAP, OP_CEXPR, OP_CEXPRI, OP_ARRAY, OP_JMP, OP_JMPZ, OP_HALT, OP_CALL,
        OP_RETURN, OP_ASSERT, OP_NOP,
        OPCODE_COUNT
    };

    // Source span of a code word; {0, -1} is no position.
    struct Span {
        int32_t start;
        int32_t end;
    };

    // The System outlives the program's runs; it is not counted, since the
    // System holds expressions that hold the program.
    explicit Program(System* system);
    ~Program() override;

    // A barrier: nothing emitted before the returned address is rewritten
    // afterwards, and the next instruction starts exactly there.
    int32_t getAddress();
    // Appends one instruction (operands beyond its count are ignored) and
    // runs the optimiser over the instructions since the last barrier.
    void emit(int32_t start, int32_t end, int32_t opcode, int32_t a = 0, int32_t b = 0,
              int32_t c = 0);
    // A barrier, then n nops, which stay until overwritten; the address of
    // the first.
    int32_t emitNops(int32_t start, int32_t end, int32_t n);
    void setWord(int32_t address, int32_t value);
    void setOpcode(int32_t address, int32_t opcode);
    // Cuts code and positions back to the address.
    void truncate(int32_t address);
    // Where the code ends, taken as a barrier: rewinding to it cuts back
    // the code emitted since and the stack depth it could need, so that
    // code emitted and dropped again and again (the queries checked against
    // one model) leaves nothing behind.
    struct Mark {
        int32_t address;
        uint64_t pushCount;
    };
    Mark mark();
    void rewind(const Mark& to);

    // Runs from the entry until halt and gives the index of the stack slot
    // that holds the result (values pushed and left lie in slots 1, 2, ...).
    // A negative entry runs nothing and gives 0.
    int32_t execute(PublicState* state, int32_t entry);
    // The shared Constant for code "push k; halt", the System's variable for
    // "lid v; halt", else a new ProgramExpression.
    base::Ref<Expression> makeExpression(int32_t entry, const VariableSet& reads,
                                         const VariableSet& writes);
    // Whether makeExpression at the entry gives a ProgramExpression, which
    // needs the code kept.
    bool needsCode(int32_t entry) const;
    // What emitting "push value; halt" at a barrier, making its expression
    // and truncating back to the entry leaves: the shared Constant, and the
    // push counted for the stack.
    base::Ref<Expression> makeConstant(int32_t value);
    // Likewise for "push index; loadn 1; halt" with the optimiser on: the
    // Constant of a constant cell or the System's variable.  Null when the
    // index names no variable (the code is needed then).
    base::Ref<Expression> makeCellRead(int32_t index);

    // Bug "Unsupported operation" outside 0 to 39.
    static int32_t getOperandCount(int32_t opcode);

    // Rewrites the end of the instruction window until no rule matches.
    void optimise();
    // The listing line of the instruction at the address.
    void printInstruction(std::ostream& out, int32_t address) const;
    std::ostream& print(std::ostream& out) const;

    // The optimiser runs unless "VESKAR_DISABLE_OPTIMISER" was present at
    // start-up; tests switch it.
    static bool isOptimiserEnabled();
    static void setOptimiserEnabled(bool enabled);
    // The instructions one run may pass: INSTRUCTION_BUDGET; tests lower it.
    // A run beyond it fails with "Evaluation did not terminate within N
    // instructions".
    static const int64_t INSTRUCTION_BUDGET;
    static int64_t getInstructionBudget();
    static void setInstructionBudget(int64_t budget);

    int32_t getCodeSize() const { return static_cast<int32_t>(size); }
    int32_t getWord(int32_t address) const { return code[static_cast<uint32_t>(address)]; }
    Span getPosition(int32_t address) const { return positions[static_cast<uint32_t>(address)]; }
    // The stack after a run.
    const int32_t* getStack() const { return stack.data(); }
    uint32_t getStackCapacity() const { return static_cast<uint32_t>(stack.size()); }
    System* getSystem() const { return system; }

private:
    void appendWord(int32_t start, int32_t end, int32_t word);
    // Counts a change of code words already emitted.
    void edited() { ++edits; }
    // Adds to pushCount and grows the stack to twice it when it is short.
    void countPushes(uint64_t words);
    [[noreturn]] void fail(const char* message, uint32_t address) const;
    [[noreturn]] void failBudget(uint32_t address) const;
    Variable* variableAt(const base::Ref<Variable>* vars, uint32_t count, int32_t index,
                         uint32_t address) const;
    // `ints` is the state's integers once a read or write needed them,
    // else null; the first that needs them fills it.
    int32_t readCell(const base::Ref<Variable>* vars, uint32_t count, int32_t index, uint32_t address,
                     PublicState* state, int32_t*& ints) const;
    // False when the variable refuses the value.
    static bool writeCell(Variable* variable, int32_t index, int32_t value, PublicState* state,
                          int32_t*& ints);

    System* system;
    // size words of code, then PADDING words that no instruction uses, so
    // that running off the end or reading operands there stays inside.
    std::vector<int32_t> code;
    uint32_t size;
    std::vector<Span> positions;
    std::vector<int32_t> stack;
    // 1 plus the words that the push-type instructions emitted so far can
    // put on the stack.
    uint64_t pushCount;
    std::vector<uint32_t> window;
    // Rewinds so far, and the lowest address one cut back to: what an
    // expression needs to tell whether its code is still there.
    uint32_t rewinds;
    uint32_t keptBelow;
    // Changes to the code so far (emits, patches, cuts): what an
    // expression's decoded form was read at.
    uint64_t edits;

    friend class ProgramExpression;
};

// Byte code from an entry address, as an expression.
//
// Nearly every guard and update of a model is a conjunction of a few tests
// (a cell against a constant or a cell, a clock question) or a list of
// constant stores.  Such code is decoded once into steps that run without
// the machine's set-up and dispatch; they read, ask, write and fail at the
// same instructions in the same order, so values, errors and state changes
// are the machine's own.  Other code runs on the machine.  The steps are
// decoded again after any change to the code.
class ProgramExpression : public TrivialExpression {
public:
    ProgramExpression(Program* program, int32_t entry, const VariableSet& reads,
                      const VariableSet& writes);
    void accept(ExpressionVisitor&) override {}
    // The value the code leaves, 0 when it leaves none.
    int32_t evaluate(PublicState* state) override;
    Program* getProgram() const { return program.get(); }
    int32_t getEntry() const { return entry; }
    // Whether the code has one of the shapes run without the machine;
    // decodes it if it changed.  For tests.
    bool hasDecodedForm();

private:
    struct Step {
        enum Kind : uint8_t {
            CELL_CONST,  // lid a; push b; compare
            CONST_CELL,  // push a; lid b; compare
            CELL_CELL,   // lid a; lid b; compare
            CLOCK,       // cexpri a b c
            CELL,        // lid a
            CONSTANT,    // push a
            STORE,       // storeI a b (after a pop but for the first)
        };
        enum Join : uint8_t {
            FIRST,  // the first test
            AND,    // test; and
            SHORT,  // copy; jmpz to the end; test; and
        };
        Kind kind;
        // The nots after the test folded in.  A comparison: the outcomes
        // (bit 0 greater, bit 1 equal, bit 2 less) for which it gives 1.
        // A clock question: 1 when negated.  A cell or constant: 0 for its
        // value, 1 for "is 0", 2 for "is not 0".
        uint8_t sense;
        Join join;
        int32_t a, b, c;
        // Of the instruction that reads a (lid or storeI) and of the one
        // that reads b (lid).
        uint32_t at, bAt;
    };
    static const uint32_t MAX_STEPS = 4;
    enum Form : uint8_t { MACHINE, TESTS, STORES };

    void decode();
    bool decodeTests();
    bool decodeStores();
    int32_t runTests(PublicState* state) const;
    int32_t test(const Step& step, PublicState* state, const base::Ref<Variable>* vars,
                 uint32_t count, int32_t*& ints) const;
    int32_t runStores(PublicState* state) const;

    base::Ref<Program> program;
    int32_t entry;
    uint32_t rewinds;  // the program's count when the expression was made
    uint64_t decodedAt;  // the program's edits when the steps were decoded
    Form form;
    uint8_t stepCount;
    Step steps[MAX_STEPS];
};

#endif
