// Invariants applied from the constraints worked out once must act on a
// zone exactly as evaluating them does; the table pins which compiled
// shapes get worked out and which stay evaluated.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compiled_fixture.h"
#include "runtime/location.h"
#include "runtime/symbolic_state.h"
#include "runtime/transition.h"

namespace {

// Clocks t(0)=0, x=1, y=2, c[0]=3, c[1]=4, then each process's w.
const char* const MODEL =
    "const int K = 4;\n"
    "const int SIGMA = 3;\n"
    "int[0,1] i = 1;\n"
    "int v = 2;\n"
    "int u = 1;\n"
    "clock x, y, c[2];\n"
    "process P(const int b, int &r, clock &z) {\n"
    "  clock w;\n"
    "  state\n"
    "    none,\n"
    "    le { x <= K },\n"
    "    lt { x < 3 },\n"
    "    own { w <= 2 },\n"
    "    two { x <= 3 && y < 5 },\n"
    "    three { y <= 6 && w < 2 && x <= K + 1 },\n"
    "    diff { x - y <= 2 },\n"
    "    scaled { x < 2 * SIGMA },\n"
    "    cell { c[1] <= 3 },\n"
    "    var { x <= v },\n"
    "    indexed { c[i] <= 3 },\n"
    "    mixed { x <= 3 && y <= v },\n"
    "    stop { x <= 5 && y' == 0 },\n"
    "    never { x <= 3 && false && y <= 1 },\n"
    "    nothing { false },\n"
    "    param { y <= b },\n"
    "    ref { y <= r },\n"
    "    refclock { z <= 3 };\n"
    "  init none;\n"
    "  trans none -> le { guard x >= 1; assign x = 0, y = v; };\n"
    "}\n"
    "P1 = P(1, v, x); P2 = P(2, u, y); P3 = P(3, v, c[1]);\n"
    "system P1, P2, P3;\n";

// "i-j<=c" or "i-j<c", one per constraint.
std::string text(const Location& l)
{
    std::ostringstream os;
    for (const dbm::ClockConstraint& k : l.invariantConstraints) {
        // The stream position is 0 only before the first constraint, so the space separates
        // entries and never leads: the location two gives "1-0<=3 2-0<5".
        os << (os.tellp() > 0 ? " " : "") << k.i << "-" << k.j << (dbm::rawIsStrict(k.value) ? "<" : "<=")
           << dbm::rawConstant(k.value);
    }
    return os.str();
}

// Copies the raw cells of the zones in the federation's own order. Comparing two results therefore
// asks for the same matrices in the same order, which is stricter than covering the same
// valuations; an empty federation gives an empty list.
std::vector<std::vector<int32_t>> matrices(const dbm::fed_t& zone)
{
    std::vector<std::vector<int32_t>> all;
    const uint32_t dim = zone.getDimension();
    for (const dbm::dbm_t& d : zone.dbms()) {
        all.emplace_back(d.getMatrix(), d.getMatrix() + size_t(dim) * dim);
    }
    return all;
}

// A non-empty zone from a few random constraints, let time pass now and then.
dbm::dbm_t randomZone(std::mt19937& rng, uint32_t dim)
{
    // Random constraints may contradict one another, so a draw that ends up empty is thrown away
    // and begun again.
    for (;;) {
        dbm::dbm_t d(dim);
        d.setInit();
        if (rng() % 2 == 0) {
            d.up();
        }
        const uint32_t count = rng() % 5;
        for (uint32_t k = 0; k < count && !d.isEmpty(); ++k) {
            const uint32_t a = rng() % dim;
            // The offset 1 + rng() % (dim - 1) lies in 1..dim - 1, so b never equals a. With dim 8
            // and a 7, draws of 0 and 6 give b 0 and 6. This needs a dim of at least 2, or the
            // modulus is zero.
            const uint32_t b = (a + 1 + rng() % (dim - 1)) % dim;
            const int32_t c = int32_t(rng() % 13) - 4;
            d.constrain(a, b, dbm::rawBound(c, rng() % 2 == 0));
        }
        if (!d.isEmpty()) {
            return d;
        }
    }
}

class InvariantForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        c = ctest::compile(MODEL);
        c.system->prepareProcesses();
    }

    const Location& location(uint32_t p, const std::string& name)
    {
        for (const Location* l : c.system->getProcess(p)->locations) {
            if (l->name == name) {
                return *l;
            }
        }
        // ADD_FAILURE records the miss without leaving the function, so some location must still
        // be returned; the first one stands in and the caller's comparison goes on.
        ADD_FAILURE() << name;
        return *c.system->getProcess(p)->locations[0];
    }

    // The system as it is before prepareInvariants: every invariant
    // evaluated.
    void forgetForms()
    {
        for (Location& l : c.system->getLocations()) {
            // Hands the location its own invariant and text again, which drops the worked-out
            // form. States point at these same locations, so states made earlier are affected as
            // well.
            l.setInvariant(l.invariant, l.invariantText);
        }
    }

    ctest::Compiled c;
};

TEST_F(InvariantForms, CompiledShapes)
{
    // Constraints are listed in the order the conjuncts are written, with constant expressions
    // folded: three has x <= K + 1 last, giving 1-0<=5, and scaled turns 2 * SIGMA into 6.
    const struct {
        const char* location;
        Location::InvariantForm form;
        const char* constraints;  // of process 0, whose w is clock 5
    } cases[] = {
        {"none", Location::NONE, ""},
        {"le", Location::CONSTRAIN, "1-0<=4"},
        {"lt", Location::CONSTRAIN, "1-0<3"},
        {"own", Location::CONSTRAIN, "5-0<=2"},
        {"two", Location::CONSTRAIN, "1-0<=3 2-0<5"},
        {"three", Location::CONSTRAIN, "2-0<=6 5-0<2 1-0<=5"},
        {"diff", Location::CONSTRAIN, "1-2<=2"},
        {"scaled", Location::CONSTRAIN, "1-0<6"},
        {"cell", Location::CONSTRAIN, "4-0<=3"},
        // A bound or clock index read from a variable is evaluated; rates
        // stay with the evaluation.
        {"var", Location::EVALUATE, ""},
        {"indexed", Location::EVALUATE, ""},
        {"mixed", Location::EVALUATE, ""},
        {"stop", Location::EVALUATE, ""},
        // What follows a false constant is never evaluated.
        {"never", Location::FAIL, "1-0<=3"},
        {"nothing", Location::FAIL, ""},
        {"param", Location::CONSTRAIN, "2-0<=1"},
        {"ref", Location::EVALUATE, ""},
        {"refclock", Location::CONSTRAIN, "1-0<=3"},
    };
    for (const auto& k : cases) {
        const Location& l = location(0, k.location);
        EXPECT_EQ(int(k.form), int(l.invariantForm)) << k.location;
        EXPECT_EQ(k.constraints, text(l)) << k.location;
    }
    // Each process bounds its own clock, and the clock it was given.
    EXPECT_EQ("6-0<=2", text(location(1, "own")));
    EXPECT_EQ("4-0<=3", text(location(2, "refclock")));
}

TEST_F(InvariantForms, ConstraintsActAsTheEvaluation)
{
    System& sys = *c.system;
    const uint32_t dim = sys.getClockCount();
    const uint32_t processes = sys.getProcessCount();
    // Five shared clocks, counting t(0), plus one w for each of the three processes.
    ASSERT_EQ(8u, dim);
    std::vector<Location::InvariantForm> forms;
    for (const Location& l : sys.getLocations()) {
        forms.push_back(l.invariantForm);
    }
    Edge* step = sys.getProcess(0)->getEdges().at(0).get();
    Variable* v = c.variable("v");
    std::mt19937 rng(7);
    int failed = 0;
    int evaluated = 0;
    for (int round = 0; round < 3000; ++round) {
        SymbolicState* s = sys.initialState();
        for (uint32_t p = 0; p < processes; ++p) {
            const std::vector<Location*>& ls = sys.getProcess(p)->locations;
            s->locations[p] = ls[rng() % ls.size()];
        }
        const uint32_t zones = rng() % 4;  // 0: the empty zone
        s->zone = dbm::fed_t(dim);
        for (uint32_t k = 0; k < zones; ++k) {
            dbm::fed_t one(randomZone(rng, dim));
            s->zone.appendAll(one);
        }
        // v feeds var, mixed and, in the first and third process, ref, so evaluated bounds change
        // from round to round. It is set before cloning so that fast and slow read the same value.
        v->setValue(s, int32_t(rng() % 8));
        // The clone shares the zone, so constraining copies it first.
        SymbolicState* fast = s->clone();
        SymbolicState* slow = s->clone();
        dbm::fed_t target(randomZone(rng, dim));
        dbm::fed_t fastBack = target;
        dbm::fed_t slowBack = target;
        Edge* const transition[] = {step, nullptr};
        // Done after cloning: the backward step starts from the source of the edge, while fast and
        // slow keep the location drawn for process 0.
        s->locations[0] = step->source;

        // Forms are kept in the locations, which fast and slow share, so the order matters: the
        // worked-out constraints run first, forgetForms then switches the whole system to
        // evaluation, and prepareInvariants restores the forms for the next round and for the
        // count below.
        const bool fastKept = sys.applyInvariants(fast);
        sys.stepBack(*s, transition, fastBack, nullptr);
        forgetForms();
        const bool slowKept = sys.applyInvariants(slow);
        sys.stepBack(*s, transition, slowBack, nullptr);
        sys.prepareInvariants();

        EXPECT_EQ(slowKept, fastKept) << round;
        // The zones are compared even when the answer is false, so both paths must also leave the
        // same remains behind.
        EXPECT_EQ(matrices(slow->zone), matrices(fast->zone)) << round;
        EXPECT_EQ(matrices(slowBack), matrices(fastBack)) << round;
        failed += slowKept ? 0 : 1;
        for (uint32_t p = 0; p < processes; ++p) {
            evaluated += fast->locations[p]->invariantForm == Location::EVALUATE ? 1 : 0;
        }
        s->release();
        fast->release();
        slow->release();
    }
    // Both answers and both paths were taken.
    EXPECT_GT(failed, 300);
    EXPECT_LT(failed, 2700);
    // Five of the 18 locations are evaluated, so the 9000 draws give about 2500.
    EXPECT_GT(evaluated, 1000);
    std::vector<Location::InvariantForm> again;
    for (const Location& l : sys.getLocations()) {
        again.push_back(l.invariantForm);
    }
    // Forgetting and preparing 3000 times must lead back to the forms recorded at the start.
    EXPECT_EQ(forms, again);
}

} // namespace
