// Speed of the byte-code machine on the guards and updates models are made
// of, emitted the way the code generator emits them (and optimised).
// Reports the time per evaluation, per executed instruction (the "instr"
// counter, inverted: time per instruction) and the heap allocations per
// evaluation, which must stay 0.
#include <benchmark/benchmark.h>

#include "support/allocation_count.h"

#include <vector>

#include "compiler/program.h"
#include "runtime/public_state.h"
#include "runtime/system.h"

namespace {

typedef Program P;

// The state a search evaluates guards on: integer vectors reached through
// the interface, as a symbolic state keeps them.
class BenchState : public PublicState {
public:
    BenchState(System& system, size_t n) : system(system), ints(n, 0) {}
    int32_t* getIntegers() override { return ints.data(); }
    int32_t* getMetaIntegers() override { return nullptr; }
    bool constrain(const dbm::ClockConstraint*, uint32_t) override { return true; }
    bool satisfies(int32_t, int32_t, dbm::RawBound) override { return true; }
    void setClock(int32_t, int32_t) override {}
    const Location& getLocation(int32_t) override { std::abort(); }
    System& getSystem() override { return system; }

    System& system;
    std::vector<int32_t> ints;
};

// A model with three ints x, y, z, an array a[4], a loop counter k and a
// sum s, and one function that sums k over 0..9.
struct Model {
    Model() : system(new System()), program(new Program(system.get()))
    {
        x = system->addStateVariable("x", 0, 100, 3)->getLayoutIndex();
        y = system->addStateVariable("y", 0, 100, 4)->getLayoutIndex();
        z = system->addStateVariable("z", 0, 100, 5)->getLayoutIndex();
        a = system->addStateVariable("a[0]", -1000, 1000, 0)->getLayoutIndex();
        for (int k = 1; k < 4; ++k) {
            system->addStateVariable("a", -1000, 1000, 0);
        }
        k = system->addStaticVariable("f.k", 0, 9)->getLayoutIndex();
        s = system->addStaticVariable("f.s", -1000, 1000)->getLayoutIndex();
        ret = system->addStaticVariable("return f", -100000, 100000)->getLayoutIndex();
    }

    void emit(int32_t op, int32_t a1 = 0, int32_t a2 = 0, int32_t a3 = 0)
    {
        program->emit(0, 0, op, a1, a2, a3);
    }

    // val(x): the generator reads a variable as push A, loadN 1.
    void value(uint32_t v)
    {
        emit(P::OP_PUSH, int32_t(v));
        emit(P::OP_LOADN, 1);
    }

    // a && b: val(a) copy jmpz L; val(b) and; L:
    template <class F, class G>
    void conjunction(F left, G right)
    {
        left();
        emit(P::OP_COPY);
        int32_t jump = program->getAddress();
        emit(P::OP_JMPZ, 0);
        right();
        emit(P::OP_AND);
        program->setWord(jump + 1, program->getAddress());
    }

    base::Ref<System> system;
    base::Ref<Program> program;
    uint32_t x, y, z, a, k, s, ret;
};

struct Case {
    base::Ref<Expression> expression;
    int64_t instructions;  // executed per evaluation
};

// x < 5
Case comparison(Model& m)
{
    int32_t entry = m.program->getAddress();
    m.value(m.x);
    m.emit(P::OP_PUSH, 5);
    m.emit(P::OP_LT);
    m.emit(P::OP_HALT);
    return {m.program->makeExpression(entry, {m.x}, {}), 4};  // lid push lt halt
}

// x < 5 && y >= 2 && z != 3, all true
Case conjunction(Model& m)
{
    int32_t entry = m.program->getAddress();
    m.conjunction(
        [&] {
            m.conjunction(
                [&] {
                    m.value(m.x);
                    m.emit(P::OP_PUSH, 5);
                    m.emit(P::OP_LT);
                },
                [&] {
                    m.emit(P::OP_PUSH, 2);
                    m.value(m.y);
                    m.emit(P::OP_LE);
                });
        },
        [&] {
            m.value(m.z);
            m.emit(P::OP_PUSH, 3);
            m.emit(P::OP_EQ);
            m.emit(P::OP_NOT);
        });
    m.emit(P::OP_HALT);
    // 3 + copy jmpz + 3 and + copy jmpz + 4 and + halt
    return {m.program->makeExpression(entry, {m.x, m.y, m.z}, {}), 18};
}

// a[x - 1] = y * 2
Case arrayUpdate(Model& m)
{
    int32_t entry = m.program->getAddress();
    m.emit(P::OP_PUSH, int32_t(m.a));
    m.value(m.x);
    m.emit(P::OP_PUSH, 1);
    m.emit(P::OP_UMINUS);
    m.emit(P::OP_PLUS);
    m.emit(P::OP_ARRAY, 4, 1);
    m.value(m.y);
    m.emit(P::OP_PUSH, 2);
    m.emit(P::OP_MULT);
    m.emit(P::OP_STORE);
    m.emit(P::OP_HALT);
    // push lid push plus array lid push mult store halt
    return {m.program->makeExpression(entry, {m.x, m.y, m.a, m.a + 1, m.a + 2, m.a + 3}, {m.a}), 10};
}

// int f() { s = 0; for (k : int[0,9]) s += k; return s; } at the current
// address; the result goes to the call site's return cell.
void function(Model& m)
{
    m.emit(P::OP_PUSH, int32_t(m.s));
    m.emit(P::OP_PUSH, 0);
    m.emit(P::OP_STORE);
    m.emit(P::OP_POP);
    m.emit(P::OP_PUSH, int32_t(m.k));
    m.emit(P::OP_PUSH, 0);
    m.emit(P::OP_STORE);
    int32_t loop = m.program->getAddress();
    m.emit(P::OP_PUSH, int32_t(m.s));
    m.value(m.k);
    m.emit(P::OP_INCREMENT);
    m.emit(P::OP_POP);
    m.emit(P::OP_LOAD);
    m.emit(P::OP_PUSH, -9);
    m.emit(P::OP_PLUS);
    int32_t exit = m.program->getAddress();
    m.emit(P::OP_JMPZ, 0);
    m.emit(P::OP_PUSH, int32_t(m.k));
    m.emit(P::OP_PUSH, 1);
    m.emit(P::OP_INCREMENT);
    m.emit(P::OP_JMP, loop);
    m.program->setWord(exit + 1, m.program->getAddress());
    m.emit(P::OP_PUSH, int32_t(m.ret));
    m.value(m.s);
    m.emit(P::OP_STORE);
    m.emit(P::OP_RETURN);
}

// f()
Case call(Model& m)
{
    int32_t body = m.program->getAddress();
    function(m);
    uint32_t entryCell = m.system->addConstant(body)->getLayoutIndex();
    int32_t entry = m.program->getAddress();
    m.emit(P::OP_PUSH, int32_t(entryCell));
    m.emit(P::OP_CALL);
    m.value(m.ret);
    m.emit(P::OP_HALT);
    // body: storeI pop storeI; 10 passes of lid-style loop code (push lid
    // increment pop load push plus jmpz), 9 of them also push push
    // increment jmp; push lid store return.  Caller: push call lid halt.
    return {m.program->makeExpression(entry, {m.ret}, {m.s, m.k, m.ret}), 3 + 10 * 8 + 9 * 4 + 4 + 4};
}

void run(benchmark::State& st, Case (*make)(Model&), int32_t expected)
{
    Model m;
    Case c = make(m);
    BenchState state(*m.system, m.system->getStateSlotCount());
    state.ints = {3, 4, 5, 0, 0, 0, 0};
    if (c.expression->evaluate(&state) != expected) {
        st.SkipWithError("wrong value");
        return;
    }
    const long before = bench::allocations;
    for (int k = 0; k < 1000; ++k) {
        benchmark::DoNotOptimize(c.expression->evaluate(&state));
    }
    const double allocationsPerRun = double(bench::allocations - before) / 1000;
    for (auto _ : st) {
        benchmark::DoNotOptimize(c.expression->evaluate(&state));
    }
    st.counters["instr"] =
        benchmark::Counter(double(c.instructions), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    st.counters["allocs"] = allocationsPerRun;
}

void BM_Comparison(benchmark::State& st) { run(st, comparison, 1); }
void BM_ConjunctionOfThree(benchmark::State& st) { run(st, conjunction, 1); }
// The update leaves the address of a[2], layout index 5.
void BM_ArrayUpdate(benchmark::State& st) { run(st, arrayUpdate, 5); }
void BM_CallWithLoopOf10(benchmark::State& st) { run(st, call, 45); }

BENCHMARK(BM_Comparison);
BENCHMARK(BM_ConjunctionOfThree);
BENCHMARK(BM_ArrayUpdate);
BENCHMARK(BM_CallWithLoopOf10);

}  // namespace
