#include "runtime/variable.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "runtime/location.h"
#include "runtime/system.h"
#include "test_state.h"

namespace {

// The one-cell variables the System makes for the cells of an array.
template <class Cell>
std::vector<Cell*> cellsOf(System& system, const VariableArray* array)
{
    std::vector<Cell*> cells;
    for (uint32_t k = 0; k < array->getCount(); ++k) {
        cells.push_back(dynamic_cast<Cell*>(system.getVariable(array->getFirst() + k)));
        EXPECT_NE(nullptr, cells.back()) << k;
    }
    return cells;
}

TEST(VariableTest, RangedWritesAreRefusedAndChangeNothing)
{
    System system;
    Variable* vars[] = {system.addStateVariable("s", 0, 3, 0), system.addMetaVariable("m", 0, 3, 0),
                        system.addStaticVariable("t", 0, 3)};
    TestState state(system, 1, 1);
    struct Case {
        int32_t value;
        bool accepted;
    };
    const Case cases[] = {{2, true}, {0, true}, {3, true}, {-1, false}, {4, false}, {INT32_MIN, false}};
    for (Variable* v : vars) {
        int32_t expected = v->getValue(&state);
        for (const Case& c : cases) {
            EXPECT_EQ(v->setValue(&state, c.value), c.accepted) << v->getName() << " " << c.value;
            if (c.accepted) {
                expected = c.value;
            }
            EXPECT_EQ(v->getValue(&state), expected);
            EXPECT_EQ(v->evaluate(&state), expected);
        }
    }
    // Each kind wrote only its own cell.
    EXPECT_EQ(state.ints, std::vector<int32_t>{3});
    EXPECT_EQ(state.metas, std::vector<int32_t>{3});
}

TEST(VariableTest, BitsInOneSlotAreIndependent)
{
    System system;
    std::vector<StateBitVariable*> bits =
        cellsOf<StateBitVariable>(system, system.addStateBitArray("b", 0, {false, false, true}));
    std::vector<MetaBitVariable*> metaBits =
        cellsOf<MetaBitVariable>(system, system.addMetaBitArray("c", 0, std::vector<bool>(32)));
    TestState state(system, 1, 1);
    EXPECT_TRUE(bits[1]->setValue(&state, 5));
    EXPECT_EQ(bits[1]->getValue(&state), 1);
    EXPECT_EQ(bits[0]->getValue(&state), 0);
    EXPECT_EQ(state.ints[0], 2);
    EXPECT_TRUE(bits[0]->setValue(&state, -1));
    EXPECT_TRUE(bits[1]->setValue(&state, 0));
    EXPECT_EQ(state.ints[0], 1);
    EXPECT_EQ(bits[2]->getInitialValue(), 1);
    // Bit 31 is the sign bit of the integer.
    EXPECT_TRUE(metaBits[31]->setValue(&state, 1));
    EXPECT_EQ(state.metas[0], INT32_MIN);
    EXPECT_EQ(metaBits[31]->getValue(&state), 1);
    EXPECT_EQ(metaBits[30]->getValue(&state), 0);
    EXPECT_TRUE(metaBits[31]->setValue(&state, 0));
    EXPECT_EQ(state.metas[0], 0);
}

TEST(VariableTest, StaticValueIsSharedByAllStates)
{
    System system;
    StaticVariable* v = system.addStaticVariable("t", -5, 5);
    TestState a(system, 0), b(system, 0);
    EXPECT_EQ(v->getValue(&a), -5);
    EXPECT_TRUE(v->setValue(&a, 4));
    EXPECT_EQ(v->getValue(&b), 4);
    EXPECT_EQ(v->getValue(nullptr), 4);
}

TEST(VariableTest, ClockValueIsItsNumberAndWritesResetTheClock)
{
    System system;
    system.addClock("t(0)");
    ClockVariable* x = system.addClock("x");
    TestState state(system, 0);
    EXPECT_EQ(x->evaluate(nullptr), 1);
    EXPECT_TRUE(x->isConstant());
    EXPECT_TRUE(x->setValue(&state, 0));
    EXPECT_TRUE(x->setValue(&state, 2000000000));
    EXPECT_FALSE(x->setValue(&state, -1));
    EXPECT_EQ(state.resets, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {1, 2000000000}}));
    EXPECT_EQ(system.getClocks(), (std::vector<int32_t>{0, 1}));
}

TEST(VariableTest, LocationVariableTellsWhereItsProcessIs)
{
    System system;
    std::vector<Location> locations;
    locations.emplace_back(0, 0, 0, "A", false, false);
    locations.emplace_back(1, 0, 1, "B", false, false);
    locations.emplace_back(2, 1, 0, "B", false, false);
    LocationVariable* inB = system.addLocationVariable(0, &locations[1]);
    EXPECT_EQ(inB->getName(), "B");
    TestState state(system, 0, 0, 2);
    // Process 0 in A, in its B, and (wrongly) in process 1's B of the same name.
    const int32_t expected[3] = {0, 1, 0};
    for (size_t k = 0; k < 3; ++k) {
        state.locations = {&locations[k], &locations[2]};
        EXPECT_EQ(inB->evaluate(&state), expected[k]);
    }
}

TEST(VariableTest, ReadOnlyVariablesRaiseBugOnWrite)
{
    System system;
    std::vector<Location> locations;
    locations.emplace_back(0, 0, 0, "A", false, false);
    Variable* readOnly[] = {system.addConstant(3), system.addLocationVariable(0, &locations[0]),
                            system.addVariable(new Variable(false, 8, 0, 9, "u"))};
    TestState state(system, 0, 0, 1);
    for (Variable* v : readOnly) {
        try {
            v->setValue(&state, 1);
            ADD_FAILURE();
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), "Variable::setValue() should never be called.");
        }
    }
    EXPECT_EQ(readOnly[2]->getValue(&state), 8);
}

TEST(VariableTest, IncrementStopsAtTheMaximumAndStillGivesZero)
{
    System system;
    MetaVariable* depth = system.addMetaVariable("#depth", 0, INT32_MAX, 0);
    base::Ref<Expression> inc(new IncrementVariable(depth));
    TestState state(system, 0, 1);
    EXPECT_EQ(inc->evaluate(&state), 0);
    EXPECT_EQ(state.metas[0], 1);
    state.metas[0] = INT32_MAX;
    EXPECT_FALSE(depth->increment(&state, 1));  // wraps to INT32_MIN, below the range
    EXPECT_EQ(inc->evaluate(&state), 0);
    EXPECT_EQ(state.metas[0], INT32_MAX);
    EXPECT_TRUE(depth->increment(&state, -INT32_MAX));
    EXPECT_EQ(state.metas[0], 0);
}

TEST(VariableTest, LayoutLines)
{
    System system;
    std::vector<Location> locations;
    locations.emplace_back(0, 0, 0, "U", true, true);
    locations.emplace_back(1, 0, 1, "C", true, false);
    locations.emplace_back(2, 0, 2, "N", false, false);
    system.addConstant(-7);
    system.addClock("x");
    system.addStaticVariable("s", -2147483647 - 1, 2147483647);
    system.addLocationVariable(0, &locations[0]);
    system.addLocationVariable(0, &locations[1]);
    system.addLocationVariable(0, &locations[2]);
    system.addStateVariable("v", -3, 4, 2);
    system.addMetaVariable("#dist", -2147483647 - 1, 2147483647, 0);
    system.addStateBitArray("b", 1, {true});
    system.addMetaBitArray("m", 0, {false});
    system.addVariable(new Variable(false, 0, 0, 0, "u"));
    std::ostringstream out;
    system.writeLayout(out);
    EXPECT_EQ(out.str(),
              "0:const:-7\n"
              "1:clock:0:x\n"
              "2:static:-2147483648:2147483647:s\n"
              "3:location:urgent:U\n"
              "4:location:committed:C\n"
              "5:location::N\n"
              "6:var:-3:4:2:0:v\n"
              "7:meta:-2147483648:2147483647:0:0:#dist\n"
              "8:var:0:1:1:1:b[1]\n"
              "9:meta:0:1:0:1:m[0]\n"
              "10:unknown\n\n");
    std::ostringstream one;
    one << *system.getVariable(6);
    EXPECT_EQ(one.str(), "6:var:-3:4:2:0:v");
}

TEST(SystemTest, AddersNumberVariablesAndSlots)
{
    System system;
    ConstantVariable* c = system.addConstant(5);
    std::vector<bool> bits(33, false);
    bits[32] = true;
    std::vector<StateBitVariable*> array = cellsOf<StateBitVariable>(system, system.addStateBitArray("a", 2, bits));
    StateVariable* after = system.addStateVariable("v", 0, 1, 0);
    MetaVariable* meta = system.addMetaVariable("w", 0, 1, 0);

    EXPECT_EQ(c->getLayoutIndex(), 0u);
    EXPECT_EQ(c->getReads(), VariableSet{0});
    ASSERT_EQ(array.size(), 33u);
    EXPECT_EQ(array[0]->getName(), "a[2]");
    EXPECT_EQ(array[32]->getName(), "a[34]");
    EXPECT_EQ(array[31]->getSlot(), 0u);
    EXPECT_EQ(array[31]->getMask(), 0x80000000u);
    EXPECT_EQ(array[32]->getSlot(), 1u);
    EXPECT_EQ(array[32]->getMask(), 1u);
    EXPECT_EQ(array[32]->getInitialValue(), 1);
    EXPECT_EQ(after->getSlot(), 2u);
    EXPECT_EQ(meta->getSlot(), 0u);
    EXPECT_EQ(system.getStateSlotCount(), 3);
    EXPECT_EQ(system.getMetaSlotCount(), 1);
    EXPECT_EQ(system.getStateVariables().size(), 34u);
    EXPECT_EQ(system.getStateVariables().front(), 1);
    EXPECT_EQ(system.getMetaVariables(), std::vector<int32_t>{35});
    EXPECT_EQ(system.getDiscreteVariables().size(), 35u);
    EXPECT_EQ(system.getDiscreteVariables().back(), 35);

    EXPECT_EQ(system.findVariable("v"), after);
    EXPECT_EQ(system.findVariable("a[3]"), array[1]);
    EXPECT_EQ(system.findVariable("nothing"), nullptr);

    base::Ref<Variable> kept(after);
    system.removeVariable(1);
    EXPECT_EQ(system.getVariableCount(), 1u);
    EXPECT_EQ(kept->getRefCount(), 1);  // the System let go of it
    EXPECT_EQ(system.getStateVariables().size(), 34u);
    EXPECT_EQ(system.addConstant(9)->getLayoutIndex(), 1u);
}

} // namespace
