/*
 * Checks how a System is built up and how it makes initial states. The first tests use a bare
 * System to cover the location limit, stable location pointers, the numbering of variables, slots
 * and clocks, and the order of the update chains. The Initial fixture then uses a finished model
 * to check the initial state, its printed form, and that a failed attempt returns its state to the
 * pool. Locations must be reserved before they are added, and processes prepared before an initial
 * state is asked for.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

#include "base/exceptions.h"
#include "model_fixture.h"

namespace {

using namespace fixture;

// Fails every evaluation, as byte code that cannot be evaluated does.
class Failing : public TrivialExpression {
public:
    void accept(ExpressionVisitor&) override {}
    // Throwing on each call lets a test check that the exception reaches the caller unchanged.
    int32_t evaluate(PublicState*) override { throw CannotEvaluateExpression("no", 3, 4); }
};

TEST(System, LocationLimitIsCheckedIn64Bits)
{
    // The first count is one above the limit. The second would become 5 if cut to 32 bits and so
    // pass a narrower check. The third is the largest value the parameter can hold.
    const uint64_t counts[] = {16777217, (uint64_t(1) << 32) + 5, UINT64_MAX};
    for (uint64_t count : counts) {
        System sys;
        try {
            sys.reserveLocations(count);
            ADD_FAILURE() << count;
        } catch (const RuntimeError& e) {
            EXPECT_STREQ("Cannot handle systems with more than 16777216 locations", e.what());
        }
        // Caused by the model: a run-time error, not an internal fault.
        EXPECT_THROW(sys.reserveLocations(count), std::runtime_error);
        EXPECT_TRUE(sys.getLocations().empty());
    }
}

TEST(System, TheLocationVectorNeverMoves)
{
    System sys;
    sys.reserveLocations(2);
    // The last two arguments are committed and urgent, in that order.
    Location* a = sys.addLocation(0, 0, "A", false, true);
    Location* b = sys.addLocation(0, 1, "B", true, false);
    EXPECT_EQ(0, a->index);
    EXPECT_EQ(1, b->index);
    EXPECT_TRUE(a->urgent);
    EXPECT_TRUE(b->committed);
    // Callers keep raw pointers into the vector, so growing past the reserved two is refused, as
    // is reserving again once locations exist. Either could move the storage and leave a and b
    // dangling.
    EXPECT_THROW(sys.addLocation(0, 2, "C", false, false), Bug);
    EXPECT_THROW(sys.reserveLocations(10), Bug);
    EXPECT_EQ(a, &sys.getLocations()[0]);
}

TEST(System, VariableFactories)
{
    System sys;
    sys.addClock("t(0)");
    sys.addStateVariable("v", 0, 3, 0);
    // The 33 bits are one more than a 32-bit slot holds. With v in slot 0, bits 0 to 31 share slot
    // 1 and bit 32 goes to slot 2 with mask 1. The next variable starts a fresh slot, 3, which
    // makes four slots in all.
    const BitArray* array = sys.addStateBitArray("b", 0, std::vector<bool>(33));
    std::vector<StateBitVariable*> bits;
    for (uint32_t k = 0; k < 33; ++k) {
        bits.push_back(dynamic_cast<StateBitVariable*>(sys.getVariable(array->getFirst() + k)));
        ASSERT_NE(nullptr, bits.back());
    }
    StateVariable* after = sys.addStateVariable("w", 0, 3, 0);
    EXPECT_EQ(1u, bits[0]->getSlot());
    EXPECT_EQ(1u, bits[31]->getSlot());
    EXPECT_EQ(2u, bits[32]->getSlot());
    EXPECT_EQ(1u, bits[32]->getMask());
    EXPECT_EQ(3u, after->getSlot());
    EXPECT_EQ(4, sys.getStateSlotCount());

    // Same name twice: the first in layout order.
    StateVariable* first = sys.addStateVariable("dup", 0, 1, 0);
    sys.addStateVariable("dup", 0, 1, 0);
    EXPECT_EQ(first, sys.findVariable("dup"));
    EXPECT_EQ(nullptr, sys.findVariable("none"));

    // "#depth" once, with one increment after every transition.
    sys.addDepthVariable();
    const uint32_t count = sys.getVariableCount();
    sys.addDepthVariable();
    EXPECT_EQ(count, sys.getVariableCount());
    Variable* depth = sys.findVariable("#depth");
    ASSERT_NE(nullptr, depth);
    // The chain is a bare increment, not a comma expression, so the second addDepthVariable
    // appended nothing.
    EXPECT_NE(nullptr, dynamic_cast<IncrementVariable*>(sys.getAfterUpdate().get()));
    sys.addDistanceVariable();
    sys.addDistanceVariable();
    EXPECT_EQ(count + 1, sys.getVariableCount());
    EXPECT_EQ(INT32_MIN, sys.findVariable("#dist")->getMinimum());

    // Clock numbers and state slots among layout indices.
    ClockVariable* x = sys.addClock("x");
    // Only x yields a clock number and only w a state slot. The array bit and the depth variable
    // are left out of the slots, and 9999, which is no layout index, is passed over.
    const VariableSet some{x->getLayoutIndex(), after->getLayoutIndex(), bits[0]->getLayoutIndex(),
                           depth->getLayoutIndex(), 9999};
    EXPECT_EQ(std::set<uint32_t>{1}, sys.clockNumbers(some));
    EXPECT_EQ(std::set<uint32_t>{3}, sys.stateSlots(some));

    // "#time" comes and goes.
    const uint32_t before = sys.getVariableCount();
    sys.addTimeClock();
    // Clocks 0 and 1 are taken, so the time clock gets 2. Removing it must restore both the clock
    // count and the variable count.
    EXPECT_EQ(2, sys.getTimeClock());
    EXPECT_EQ(3u, sys.getClockCount());
    EXPECT_EQ("#time", sys.clockName(2));
    sys.removeTimeClock();
    EXPECT_EQ(-1, sys.getTimeClock());
    EXPECT_EQ(2u, sys.getClockCount());
    EXPECT_EQ(before, sys.getVariableCount());
}

TEST(System, UpdateChainsRunInTheOrderOfAppending)
{
    System sys;
    StateVariable* v = sys.addStateVariable("v", 0, 10, 0);
    StateVariable* w = sys.addStateVariable("w", 0, 10, 0);
    // The copy sees the 4 just assigned, and the after chain sets v to 5 later, so w ends at 4 and
    // v at 5. Any other order would change one of them.
    sys.appendBeforeUpdate(assign(v, 4));
    sys.appendBeforeUpdate(copy(w, v));
    sys.appendAfterUpdate(assign(v, 5));
    // Two updates are joined by a comma expression, while a single one is stored as it is.
    EXPECT_NE(nullptr, dynamic_cast<CommaExpression*>(sys.getBeforeUpdate().get()));
    EXPECT_NE(nullptr, dynamic_cast<Assign*>(sys.getAfterUpdate().get()));
    sys.reserveLocations(1);
    base::Ref<Process> p(new Process(1, "P"));
    p->setLocation(0, sys.addLocation(0, 0, "A", false, false));
    p->initialLocation = p->locations[0];
    ConstantVariable* number = sys.addProcess(p.get());
    EXPECT_EQ(0, number->getInitialValue());
    EXPECT_EQ(0, p->number);
    sys.prepareProcesses();
    SymbolicState* s = sys.initialState();
    // An empty transition has no edge updates, yet both chains still run.
    sys.executeTransition(s, transition({}));
    EXPECT_EQ(5, v->getValue(s));
    EXPECT_EQ(4, w->getValue(s));
    s->release();
    // No fixture cleans up here, so the test empties the transition table itself.
    freeTransitions();
}

class Initial : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = b.clock("x");
        // This variable deliberately has the same name as the clock, which makes the printed form
        // below worth checking.
        n = b.system->addStateVariable("x", 0, 9, 3);
        m = b.system->addMetaVariable("m", 0, 9, 2);
        p = b.process("P", {"A"});
        q = b.process("Q", {"B", "C"});
        b.finish();
    }
    Builder b{3};
    ClockVariable* x;
    StateVariable* n;
    MetaVariable* m;
    Process* p;
    Process* q;
};

TEST_F(Initial, StateAndPrintedForm)
{
    System& sys = *b.system;
    p->locations[0]->setInvariant(le(1, 4), "x <= 4");
    SymbolicState* s = sys.initialState();
    EXPECT_EQ(p->locations[0], &s->getLocation(0));
    EXPECT_EQ(q->locations[0], &s->getLocation(1));
    EXPECT_EQ(3, n->getValue(s));
    EXPECT_EQ(2, m->getValue(s));
    EXPECT_EQ(0, s->storeFlag);
    EXPECT_TRUE(s->zone.containsZero());
    EXPECT_EQ("x<=0", zoneText(*s));
    std::ostringstream os;
    sys.printFullState(s, os);
    // The x=3 is the integer variable. The clock of that name does not appear, since this form
    // lists locations and variables but no zone.
    EXPECT_EQ("( P.A Q.B ) x=3 m=2 \n", os.str());
    s->release();
}

TEST_F(Initial, FailuresGiveTheStateBack)
{
    System& sys = *b.system;
    // Leaves one known state in the pool. If a failed call kept it, the next allocation would
    // return another pointer.
    SymbolicState* pooled = sys.allocateState();
    pooled->release();

    // An initial invariant that needs x >= 1.
    q->locations[0]->setInvariant(ge(1, 1), "x >= 1");
    EXPECT_THROW(sys.initialState(), InitialStateUndefinedException);
    SymbolicState* again = sys.allocateState();
    EXPECT_EQ(pooled, again);
    again->release();

    // A failing evaluation passes through, after the same.
    q->locations[0]->setInvariant(Expr(), "");
    sys.setInitialiser(Expr(new Failing()));
    EXPECT_THROW(sys.initialState(), CannotEvaluateExpression);
    EXPECT_THROW(sys.initialConcreteState(), CannotEvaluateExpression);
    again = sys.allocateState();
    EXPECT_EQ(pooled, again);
    again->release();

    // The initialiser runs after the initial values.
    sys.setInitialiser(assign(n, 7));
    SymbolicState* s = sys.initialState();
    EXPECT_EQ(7, n->getValue(s));
    s->release();
}

} // namespace
