// Hand-emitted byte code for the machine and optimiser tests: a System
// with a few variables of every kind, instructions written as lists, and
// runs that report either the value left or the error with its span.
#ifndef VESKAR_TESTS_COMPILER_VM_FIXTURE_H
#define VESKAR_TESTS_COMPILER_VM_FIXTURE_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "compiler/program.h"
#include "runtime/system.h"
#include "../runtime/test_state.h"

namespace vmtest {

struct Instr {
    int32_t op;
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
};

inline bool operator==(const Instr& x, const Instr& y)
{
    int32_t n = Program::getOperandCount(x.op);
    return x.op == y.op && (n < 1 || x.a == y.a) && (n < 2 || x.b == y.b) && (n < 3 || x.c == y.c);
}

inline std::ostream& operator<<(std::ostream& out, const Instr& i)
{
    out << "{" << i.op;
    for (int32_t k = 0; k < Program::getOperandCount(i.op); ++k) {
        out << " " << (k == 0 ? i.a : k == 1 ? i.b : i.c);
    }
    return out << "}";
}

// Layout indices of the fixture's variables.
enum : int32_t {
    T0 = 0,     // clock t(0)
    X = 1,      // clock x (number 1)
    A = 2,      // state int [0, 5], slot 0
    B = 3,      // state int [0, 5], slot 1
    C = 4,      // state int [-100, 100], slot 2
    D = 5,      // state int [-100, 100], slot 3
    K3 = 6,     // constant 3
    S = 7,      // static [0, 1000]
    M = 8,      // meta [-1000000, 1000000], meta slot 0
    FUNC = 9,   // constant: entry of a function, set by the test
    VARIABLE_COUNT = 10
};

// A process-wide setting of the machine, changed for one scope.
template <class T, T (*get)(), void (*set)(T)>
class Setting {
public:
    explicit Setting(T value) : saved(get()) { set(value); }
    ~Setting() { set(saved); }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

private:
    T saved;
};
typedef Setting<bool, Program::isOptimiserEnabled, Program::setOptimiserEnabled> OptimiserSetting;
typedef Setting<int64_t, Program::getInstructionBudget, Program::setInstructionBudget> BudgetSetting;

// Outcome of a run: the value left (0 when none) and the slot index, or
// the error message and span.
struct Outcome {
    int32_t value = 0;
    int32_t slot = 0;
    std::string error;
    int32_t start = 0;
    int32_t end = 0;
};

class Machine {
public:
    explicit Machine(int32_t functionEntry = 0) : system(new System()), program(new Program(system.get()))
    {
        system->addClock("t(0)");
        system->addClock("x");
        system->addStateVariable("a", 0, 5, 0);
        system->addStateVariable("b", 0, 5, 0);
        system->addStateVariable("c", -100, 100, 0);
        system->addStateVariable("d", -100, 100, 0);
        system->addConstant(3);
        system->addStaticVariable("s", 0, 1000);
        system->addMetaVariable("m", -1000000, 1000000, 0);
        system->addConstant(functionEntry);
    }

    // Instruction k gets the span {10k, 10k + 9}.
    void emit(const std::vector<Instr>& code)
    {
        for (const Instr& i : code) {
            int32_t k = emitted++;
            program->emit(10 * k, 10 * k + 9, i.op, i.a, i.b, i.c);
        }
    }

    // The instructions of the whole code.
    std::vector<Instr> instructions() const
    {
        std::vector<Instr> out;
        for (int32_t at = 0; at < program->getCodeSize();) {
            Instr i;
            i.op = program->getWord(at);
            int32_t n = Program::getOperandCount(i.op);
            int32_t* operands[3] = {&i.a, &i.b, &i.c};
            for (int32_t k = 0; k < n; ++k) {
                *operands[k] = program->getWord(at + 1 + k);
            }
            out.push_back(i);
            at += 1 + n;
        }
        return out;
    }

    Outcome run(TestState& state, int32_t entry = 0)
    {
        Outcome o;
        try {
            o.slot = program->execute(&state, entry);
            o.value = o.slot == 0 ? 0 : program->getStack()[o.slot];
        } catch (const CannotEvaluateExpression& e) {
            o.error = e.what();
            o.start = e.getPosition().first;
            o.end = e.getPosition().second;
        }
        return o;
    }

    TestState newState() { return TestState(*system, 4, 1, 0); }

    base::Ref<System> system;
    base::Ref<Program> program;
    int32_t emitted = 0;
};

} // namespace vmtest

#endif
