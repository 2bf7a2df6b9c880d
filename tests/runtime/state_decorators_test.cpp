/*
 * Pins down what each state decorator does with the calls that expressions make on a state:
 * reading and writing integers, constraining the zone and setting clocks. A decorator may pass a
 * call on to the wrapped state, work on copies, or record it in a list. The first test runs one
 * script over all decorators and compares each effect with a table row, restoring the zone in
 * between because the rows share a single state. The others follow updates through variables and
 * collect an invariant without applying it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "runtime/state_decorators.h"

namespace {

using namespace fixture;

// One process with one location, a clock, a state variable starting at 3 and a meta variable
// starting at 4. The different start values reveal a mix-up of the two integer arrays.
class Decorators : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = b.clock("x");
        v = b.system->addStateVariable("v", 0, 10, 3);
        m = b.system->addMetaVariable("m", 0, 10, 4);
        p = b.process("P", {"A"});
        // The system has to be finished before its initial state is taken. That state is held by a
        // plain pointer, so TearDown must release it.
        b.finish();
        state = b.system->initialState();
        state->delay();  // x >= 0
    }
    void TearDown() override { state->release(); }

    Builder b{1};
    ClockVariable* x;
    StateVariable* v;
    MetaVariable* m;
    Process* p;
    SymbolicState* state;
};

// What each slot does, per decorator.
enum Integers { FORWARDED, NONE, COPIES };

TEST_F(Decorators, SlotBehaviourTable)
{
    int32_t ints[4];
    int32_t metas[4];
    // Entry 0 belongs to the reference clock and entry 1 to x; only the second is checked.
    double clockValues[2] = {0, 0};
    double* clockArray = clockValues;
    std::vector<dbm::ClockConstraint> recorded;

    struct Row {
        const char* name;
        std::function<PublicState*()> make;
        Integers integers;
        bool constrains;      // constraints reach the wrapped zone
        bool records;         // constraints are appended to a list
        bool resetsZone;      // setClock reaches the wrapped zone
        bool resetsValues;    // setClock writes the clock-value array
        bool recordsResets;   // setClock appends to the reset list
        bool symbolic;        // asSymbolicState is the wrapped state
    };
    std::unique_ptr<PublicState> held;
    // Set by the last row's lambda alone, because the step-back recorder keeps its constraints and
    // resets in its own fields; for the other rows it stays null and the shared list is checked.
    // The object itself is owned by held.
    StepBackRecorder* stepBack = nullptr;
    const Row rows[] = {
        {"StateDecorator", [&] { return new StateDecorator(*state); }, FORWARDED, true, false,
         true, false, false, true},
        {"ConstStateDecorator", [&] { return new ConstStateDecorator(*state); }, NONE, false,
         false, false, false, false, false},
        {"SimulatingStateDecorator",
         [&] { return new SimulatingStateDecorator(*state, ints, metas); }, COPIES, false, false,
         false, false, false, false},
        {"ResetIndicator", [&] { return new ResetIndicator(*state, ints, metas, &clockArray); },
         COPIES, false, false, false, true, false, false},
        {"ConstraintRecorder", [&] { return new ConstraintRecorder(*state, recorded); },
         FORWARDED, false, true, false, false, false, false},
        {"StepBackRecorder",
         [&] { return stepBack = new StepBackRecorder(*state, ints, metas); }, COPIES, false,
         true, false, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The list and the clock value are shared by all rows, so what an earlier decorator left
        // there must be cleared first.
        recorded.clear();
        clockValues[1] = 0;
        stepBack = nullptr;
        held.reset(row.make());
        PublicState& d = *held;

        switch (row.integers) {
        case FORWARDED:
            EXPECT_EQ(state->getIntegers(), d.getIntegers());
            EXPECT_EQ(state->getMetaIntegers(), d.getMetaIntegers());
            break;
        case NONE:
            EXPECT_EQ(nullptr, d.getIntegers());
            EXPECT_EQ(nullptr, d.getMetaIntegers());
            break;
        case COPIES:
            EXPECT_EQ(ints, d.getIntegers());
            EXPECT_EQ(metas, d.getMetaIntegers());
            EXPECT_EQ(3, ints[0]);
            EXPECT_EQ(4, metas[0]);
            break;
        }
        EXPECT_EQ(&state->getLocation(0), &d.getLocation(0));
        EXPECT_EQ(&state->getSystem(), &d.getSystem());
        EXPECT_EQ(row.symbolic ? state : nullptr, d.asSymbolicState());
        EXPECT_EQ(nullptr, d.asConcreteState());

        // x <= 2 and x >= 5 never hold together; only a forwarding
        // decorator finds out.
        const SymbolicState* before = state->clone();
        // The second entry reads 0 - x <= -5, which is x >= 5. Together with x <= 2 it empties a
        // zone that is really constrained, and constrain() then returns false.
        const dbm::ClockConstraint impossible[] = {{1, 0, dbm::rawLE(2)}, {0, 1, dbm::rawLE(-5)}};
        EXPECT_EQ(!row.constrains, d.constrain(impossible, 2));
        EXPECT_EQ(row.constrains, state->zone.isEmpty());
        EXPECT_EQ(row.records ? 2u : 0u,
                  stepBack != nullptr ? stepBack->constraints.size() : recorded.size());
        // Where the zone was left alone it still allows x >= 1, thanks to the delay in SetUp. A
        // forwarding decorator has just emptied it, so the answer is not checked for that row.
        EXPECT_TRUE(d.satisfies(0, 1, dbm::rawLE(-1)) || row.constrains);

        // Undoes the constraints, since the effect of setClock could not be seen on an empty zone.
        state->zone = before->zone;
        d.setClock(1, 6);
        // After a real reset x is exactly 6, so x <= 5 can no longer hold; an untouched zone still
        // allows it.
        EXPECT_EQ(row.resetsZone, !state->zone.satisfies(1, 0, dbm::rawLE(5)));
        EXPECT_EQ(row.resetsValues ? 6.0 : 0.0, clockValues[1]);
        if (stepBack != nullptr) {
            d.setClock(1, 2);  // twice: two pairs, in order
            EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{1, 6}, {1, 2}}), stepBack->resets);
        }
        state->zone = before->zone;
        // The clone was only a backup of the zone and has to be released in every round; release()
        // needs a non-const state.
        const_cast<SymbolicState*>(before)->release();
    }
}

// The writes go through the variables, as an assignment's would, and must report success even
// though they change only the copied arrays or, for the clock, nothing in the wrapped state.
TEST_F(Decorators, SimulatedUpdatesLeaveTheStateAlone)
{
    int32_t ints[1];
    int32_t metas[1];
    const dbm::fed_t zone = state->zone;
    SimulatingStateDecorator d(*state, ints, metas);
    EXPECT_TRUE(v->setValue(&d, 9));
    EXPECT_TRUE(m->setValue(&d, 8));
    EXPECT_TRUE(x->setValue(&d, 0));
    EXPECT_EQ(9, v->getValue(&d));
    EXPECT_EQ(3, v->getValue(state));
    EXPECT_EQ(4, m->getValue(state));
    EXPECT_EQ(zone.getRecord(), state->zone.getRecord());

    // Through a constraint recorder integer updates do reach the state.
    std::vector<dbm::ClockConstraint> recorded;
    ConstraintRecorder r(*state, recorded);
    // This decorator diverts constraints only; its integer arrays are those of the wrapped state.
    v->setValue(&r, 5);
    EXPECT_EQ(5, v->getValue(state));
}

TEST_F(Decorators, CollectorsOfGuardsAndInvariants)
{
    std::vector<dbm::ClockConstraint> recorded;
    p->locations[0]->setInvariant(le(1, 7), "x <= 7");
    // The invariant x <= 7 ends up in the list as a bound of 7, and the state's zone is not
    // narrowed by it.
    collectInvariantConstraints(*state, recorded);
    ASSERT_EQ(1u, recorded.size());
    EXPECT_EQ(dbm::rawLE(7), recorded[0].value);
    EXPECT_FALSE(state->zone.isEmpty());
}

} // namespace
