/*
 * Tests the variables a System lays out (scalars, packed bits, clocks, location tests, constants,
 * arrays) and the separate table of channels. A typical test adds variables to a fresh System,
 * builds a TestState with enough integer, meta and location places, then writes through a variable
 * and checks both the value read back and the raw vectors of the state. Layout indices and slots
 * follow the order of the add calls, so reordering these changes the expected numbers. Static
 * values live outside the state.
 */
#include "runtime/variable.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "runtime/channels.h"
#include "runtime/location.h"
#include "runtime/system.h"
#include "test_state.h"

namespace {

// The one-cell variables the System makes for the cells of an array.
template <class Cell>
std::vector<Cell*> cellsOf(System& system, const VariableArray* array)
{
    // Cells have consecutive layout indices from getFirst() on. A cell of another type is reported
    // and stays in the vector as null, so offsets in the result still match those in the array.
    std::vector<Cell*> cells;
    for (uint32_t k = 0; k < array->getCount(); ++k) {
        cells.push_back(dynamic_cast<Cell*>(system.getVariable(array->getFirst() + k)));
        EXPECT_NE(nullptr, cells.back()) << k;
    }
    return cells;
}

// Both bounds of the range 0 to 3 are accepted; -1 and 4 are the nearest values outside it. After
// the last accepted case each variable must still answer 3 through the three refused ones.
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

// A write to one bit must leave its neighbours in the same integer alone, and non-zero values such
// as 5 and -1 are stored as 1.
TEST(VariableTest, BitsInOneSlotAreIndependent)
{
    System system;
    std::vector<StateBitVariable*> bits =
        cellsOf<StateBitVariable>(system, system.addStateBitArray("b", 0, {false, false, true}));
    std::vector<MetaBitVariable*> metaBits =
        cellsOf<MetaBitVariable>(system, system.addMetaBitArray("c", 0, std::vector<bool>(32)));
    TestState state(system, 1, 1);
    // Writing 5 sets bit 1, giving 2; -1 then sets bit 0, giving 3; clearing bit 1 leaves 1. Bit
    // 2, declared true, adds nothing because the TestState starts from zeros, not from the initial
    // values.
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

// The value is kept with the variable, so a write through state a is read through b, and reading
// needs no state at all. Before the first write it is the lower bound.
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
    // A first clock takes number 0, so that x gets 1. Accepted writes reach the state as pairs of
    // clock number and value; the refused -1 leaves no pair.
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
    // The locations are all added before an address is taken, because a growing vector moves its
    // elements and would leave earlier pointers dangling.
    locations.emplace_back(0, 0, 0, "A", false, false);
    locations.emplace_back(1, 0, 1, "B", false, false);
    locations.emplace_back(2, 1, 0, "B", false, false);
    // The answer depends on which location the state holds for process 0; an equal name is not
    // enough.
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

// Constants, location variables and plain Variable objects have no write of their own, so the call
// raises a Bug with one common text.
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

// IncrementVariable is evaluated for its effect: the result is 0 whether or not the variable
// moved. A step past INT32_MAX has to be refused, not stored as a wrapped number.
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

// Pins the text of the layout lines. The fields of var and meta lines are index, lower bound,
// upper bound, initial value, slot and name.
TEST(VariableTest, LayoutLines)
{
    System system;
    std::vector<Location> locations;
    // Both flags set print as urgent, the first alone as committed, and neither leaves the field
    // empty.
    locations.emplace_back(0, 0, 0, "U", true, true);
    locations.emplace_back(1, 0, 1, "C", true, false);
    locations.emplace_back(2, 0, 2, "N", false, false);
    system.addConstant(-7);
    system.addClock("x");
    // The lowest int is written as a difference because 2147483648 does not fit an int, so its
    // negation would not be an int either.
    system.addStaticVariable("s", -2147483647 - 1, 2147483647);
    system.addLocationVariable(0, &locations[0]);
    system.addLocationVariable(0, &locations[1]);
    system.addLocationVariable(0, &locations[2]);
    system.addStateVariable("v", -3, 4, 2);
    system.addMetaVariable("#dist", -2147483647 - 1, 2147483647, 0);
    // b[1] lands in state slot 1 because v holds slot 0, and m[0] in meta slot 1 after #dist.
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

// Layout indices count all variables in one sequence, while state and meta slots are counted
// separately. The constant takes index 0, the bits 1 to 33, v 34 and w 35.
TEST(SystemTest, AddersNumberVariablesAndSlots)
{
    System system;
    ConstantVariable* c = system.addConstant(5);
    // 33 bits need a second integer: element 31 is the top bit of slot 0, element 32 starts slot 1
    // with mask 1, and v then gets slot 2.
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
    // Removal cuts the layout from index 1 on, not just one variable. The list of state variables
    // keeps its 34 entries, while the next constant takes the freed index 1.
    system.removeVariable(1);
    EXPECT_EQ(system.getVariableCount(), 1u);
    EXPECT_EQ(kept->getRefCount(), 1);  // the System let go of it
    EXPECT_EQ(system.getStateVariables().size(), 34u);
    EXPECT_EQ(system.addConstant(9)->getLayoutIndex(), 1u);
}

// The cells of an array share one object; what each cell answers (value,
// range, name, initial value, layout line) and the one-cell variables made
// for it must be those of a variable of its own, at both ends of the array.
TEST(VariableArrayTest, CellsAnswerAsVariablesOfTheirOwnWould)
{
    System system;
    // The scalars around the arrays show that numbering carries on: a takes indices and slots 1 to
    // 4, m indices 5 and 6, t 7 and 8, the constants 9 to 11, and the last scalar index 12 but
    // slot 5.
    system.addStateVariable("before", 0, 1, 0);
    StateArray* a = system.addStateArray("a", -2, 4, -5, 5, {1, 2, 3, 4});
    StateArray* m = system.addMetaArray("m", 0, 2, 0, 9, {7});
    StaticArray* t = system.addStaticArray("t", 3, 2, -1, 1, true);
    ConstantArray* k = system.addConstantArray({8, 9, 10});
    system.addStateVariable("after", 0, 1, 0);
    TestState state(system, 6, 2);
    ASSERT_EQ(1u, a->getFirst());
    EXPECT_EQ(system.getStateVariables(), (std::vector<int32_t>{0, 1, 2, 3, 4, 12}));
    EXPECT_EQ(system.getMetaVariables(), (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(system.getStateSlotCount(), 6);
    const struct {
        uint32_t index;
        const char* name;
        int32_t initial;
        const char* layout;
    } cells[] = {
        {1, "a[-2]", 1, "1:var:-5:5:1:1:a[-2]"}, {4, "a[1]", 4, "4:var:-5:5:4:4:a[1]"},
        {5, "m[0]", 7, "5:meta:0:9:7:0:m[0]"},   {6, "m[1]", 7, "6:meta:0:9:7:1:m[1]"},
        {7, "t[3]", -1, "7:static:-1:1:t[3]"},   {8, "t[4]", -1, "8:static:-1:1:t[4]"},
        {9, "", 8, "9:const:8"},                 {11, "", 10, "11:const:10"},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.name);
        // getCell() gives a view of the cell within the shared array, while getVariable() gives a
        // variable object for that one cell.
        const VariableCell cell = system.getCell(c.index);
        Variable* own = system.getVariable(c.index);
        EXPECT_FALSE(own->servesCells());
        EXPECT_EQ(own, system.getVariable(c.index));  // made once
        EXPECT_EQ(c.index, own->getLayoutIndex());
        EXPECT_EQ(VariableSet{c.index}, own->getReads());
        EXPECT_EQ(c.name, cell.getName());
        EXPECT_EQ(c.name, own->getName());
        EXPECT_EQ(c.initial, cell.getInitialValue());
        EXPECT_EQ(c.initial, own->getInitialValue());
        std::ostringstream line;
        line << *own;
        EXPECT_EQ(c.layout, line.str());
        if (cell.isConstant()) {
            EXPECT_EQ(c.initial, cell.getValue(nullptr));
            continue;
        }
        // A write through either is read through both; a value out of
        // range is refused by both.
        EXPECT_TRUE(cell.setValue(&state, 1));
        // 1 and 0 lie in the ranges of a, m and t alike, while 10 is above and -6 below all three.
        EXPECT_EQ(1, own->getValue(&state));
        EXPECT_TRUE(own->setValue(&state, 0));
        EXPECT_EQ(0, cell.getValue(&state));
        EXPECT_FALSE(cell.setValue(&state, 10));
        EXPECT_FALSE(own->setValue(&state, -6));
        EXPECT_EQ(0, cell.getValue(&state));
    }
    // Each array wrote its own cells only.
    EXPECT_EQ(state.ints, (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
    // A background of 3 makes a stray write visible. Index 4 is a[1] in slot 4, and -5 is its
    // lowest value.
    state.ints.assign(6, 3);
    EXPECT_TRUE(system.getCell(4).setValue(&state, -5));
    EXPECT_EQ(state.ints, (std::vector<int32_t>{3, 3, 3, 3, -5, 3}));
    // The 5 in the result is the slot of variable 12; variables 5 and 6 are metas and add nothing.
    EXPECT_EQ(std::set<uint32_t>({2, 5}), system.stateSlots({2, 5, 6, 12}));

    std::ostringstream layout;
    system.writeLayout(layout);
    EXPECT_EQ("0:var:0:1:0:0:before\n1:var:-5:5:1:1:a[-2]\n2:var:-5:5:2:2:a[-1]\n3:var:-5:5:3:3:a[0]\n"
              "4:var:-5:5:4:4:a[1]\n5:meta:0:9:7:0:m[0]\n6:meta:0:9:7:1:m[1]\n7:static:-1:1:t[3]\n"
              "8:static:-1:1:t[4]\n9:const:8\n10:const:9\n11:const:10\n12:var:0:1:0:5:after\n",
              layout.str());
    EXPECT_TRUE(t != nullptr && k != nullptr && m != nullptr);
    // No cells, no array.
    EXPECT_EQ(nullptr, system.addStateArray("none", 0, 0, 0, 1, {}));
    EXPECT_EQ(13u, system.getVariableCount());
}

// A lookup matches the exact text of a cell's name, so a leading zero, a missing bracket or a
// subscript out of range finds nothing.
TEST(VariableArrayTest, NamesAreFoundAndCutLikeTheCompilersNames)
{
    System system;
    system.addStateArray("a", -1, 3, 0, 9, {0});
    // 250 characters plus "[998]" make 255, so the closing bracket is cut. "[1000]" and "[1001]"
    // both shrink to "[100", and the lookup gives the first, index 5.
    const std::string longName(250, 'n');
    system.addStaticArray(longName, 998, 4, 0, 1, true);
    system.addStateBitArray(longName, 998, std::vector<bool>(2));
    // This scalar is named like an element of a. Subscript 5 is outside -1 to 1, so the search has
    // to go on past the array to index 9.
    system.addStateVariable("a[5]", 0, 1, 0);
    system.addConstantArray({1, 2});
    const struct {
        std::string name;
        int64_t index;  // -1: none
    } cases[] = {
        {"a[-1]", 0}, {"a[1]", 2}, {"a[2]", -1}, {"a[01]", -1}, {"a[", -1}, {"a[]", -1},
        {"a[0", -1}, {"a", -1}, {"a[5]", 9}, {"", 10}, {"[0]", -1},
        // Cut to 254 characters: "n...n[998", "n...n[999", then
        // "n...n[100" for two elements.
        {longName + "[998", 3}, {longName + "[999", 4}, {longName + "[100", 5}, {longName + "[1000]", -1},
        // Bit arrays keep their whole names.
        {longName + "[999]", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Variable* found = system.findVariable(c.name);
        if (c.index < 0) {
            EXPECT_EQ(nullptr, found);
        } else {
            ASSERT_NE(nullptr, found);
            EXPECT_EQ(uint32_t(c.index), found->getLayoutIndex());
            EXPECT_EQ(c.name, found->getName());
        }
    }
}

TEST(VariableArrayTest, BitsAcrossIntegersAndMadeCellsSharePlaces)
{
    System system;
    std::vector<bool> bits(33, false);
    bits[0] = bits[32] = true;
    BitArray* b = system.addStateBitArray("b", 0, bits);
    StaticArray* t = system.addStaticArray("t", 0, 2, 0, 5, true);
    TestState state(system, 2);
    const uint32_t first = b->getFirst();
    // Bit 32 is the lowest bit of the second integer, where 7 is stored as 1. The first integer
    // stays 0 although bit 0 is declared true, as the TestState does not take over initial values.
    EXPECT_TRUE(system.getCell(first + 32).setValue(&state, 7));
    EXPECT_EQ(state.ints, (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(system.getCell(first + 31).setValue(&state, 1));
    EXPECT_EQ(state.ints[0], INT32_MIN);
    EXPECT_EQ(1, system.getVariable(first + 32)->getValue(&state));
    EXPECT_EQ(0, system.getCell(first + 30).getValue(&state));
    EXPECT_EQ(1, system.getCell(first + 32).getInitialValue());
    EXPECT_EQ(0, system.getCell(first + 1).getInitialValue());
    // A static cell's one-cell variable reads and writes the array's value.
    Variable* second = system.getVariable(t->getFirst() + 1);
    EXPECT_TRUE(second->setValue(nullptr, 4));
    EXPECT_EQ(4, system.getCell(t->getFirst() + 1).getValue(nullptr));
    EXPECT_EQ(0, system.getCell(t->getFirst()).getValue(nullptr));
    // setCell() takes the layout index of the cell, not its offset in the array.
    EXPECT_TRUE(t->setCell(nullptr, t->getFirst() + 1, 2));
    EXPECT_EQ(2, second->getValue(nullptr));
    // Cutting the layout back lets go of the cells made beyond the cut; a
    // cell still held keeps its array's values.
    base::Ref<Variable> kept(second);
    system.removeVariable(t->getFirst());
    EXPECT_EQ(1, kept->getRefCount());
    EXPECT_EQ(2, kept->getValue(nullptr));
    EXPECT_TRUE(kept->setValue(nullptr, 5));
    EXPECT_EQ(5, kept->getValue(nullptr));
}

// Numbers start at 1, and an array takes one per element and returns its first: c is 1, h 2 to 4,
// g 5 and 6, d 7. The table outlives the test, so it is emptied before and after.
TEST(ChannelTableTest, ArraysOfChannelsAreNamedPerElement)
{
    clearChannels();
    EXPECT_EQ(1, addChannel(false, false, "c"));
    EXPECT_EQ(2, addChannelArray(true, false, "h", -1, 3));
    EXPECT_EQ(5, addChannelArray(false, true, std::string(252, 'g'), 9, 2));
    EXPECT_EQ(7, addChannel(false, false, "d"));
    EXPECT_EQ(7u, channelCount());
    EXPECT_EQ(3, urgentChannelCount());
    const struct {
        int32_t value;
        std::string name;
        bool urgent;
        bool broadcast;
    } cases[] = {
        {1, "c", false, false},   {2, "h[-1]", true, false}, {-4, "h[1]", true, false},
        {5, std::string(252, 'g') + "[9", false, true},    {-6, std::string(252, 'g') + "[1", false, true},
        {7, "d", false, false},
    };
    // The sign is ignored in the lookup: -4 is channel 4, the third element of h, with subscript
    // -1 + 2 = 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.name, channelName(c.value));
        EXPECT_EQ(c.urgent, channelInfo(c.value).urgent);
        EXPECT_EQ(c.broadcast, channelInfo(c.value).broadcast);
        EXPECT_EQ(c.value < 0 ? -c.value : c.value, channelInfo(c.value).number);
    }
    clearChannels();
    EXPECT_EQ(1, addChannel(false, false, "e"));
    EXPECT_EQ("e", channelName(1));
    clearChannels();
}

} // namespace
