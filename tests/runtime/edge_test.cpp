/*
 * Tests the channel table and the behaviour of an Edge. The table is global, so its test clears it
 * both before and after use. The fixture builds a process P with two locations and an edge e that
 * demands x >= 3 in two forms; the other tests evaluate e on states with a chosen zone, print it,
 * or collect the variables of an edge put together by hand.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "base/exceptions.h"
#include "model_fixture.h"

namespace {

using namespace fixture;

TEST(ChannelTable, NumbersFromOneAndCountsUrgentChannels)
{
    clearChannels();
    EXPECT_EQ(1, addChannel(true, false, "a"));
    EXPECT_EQ(2, addChannel(false, true, "b"));
    // A repeated name is no duplicate: it gets a number of its own.
    EXPECT_EQ(3, addChannel(true, false, "a"));
    EXPECT_EQ(2, urgentChannelCount());
    EXPECT_EQ(3u, channelCount());
    // Lookup ignores the sign, so -2 and 2 mean the same channel.
    EXPECT_EQ("b", channelName(-2));
    EXPECT_TRUE(channelInfo(2).broadcast);
    EXPECT_TRUE(channelInfo(-3).urgent);
    std::ostringstream os;
    printChannels(os);
    // Each line shows the urgent flag and the position from zero, one less than the channel
    // number.
    EXPECT_EQ("Number of channels: 3\n  a (true, 0)\n  b (false, 1)\n  a (true, 2)\n", os.str());
    clearChannels();
    EXPECT_EQ(0, urgentChannelCount());
    EXPECT_EQ(1, addChannel(false, false, "c"));
    clearChannels();
}

class Edges : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = b.clock("x");
        v = b.system->addStateVariable("v", 0, 10, 0);
        p = b.process("P", {"A", "B"});
        // Added first so that e gets the number 1, which writeIdentifier shows as 2.
        b.edge(p, 0, 0);
        // x >= 3 twice: as byte code that asks the state, and as a clock
        // constraint.
        e = b.edge(p, 0, 1, ge(1, 3), Expr(new SatisfiesTest(0, 1, dbm::rawLE(-3))));
        b.finish();
    }

    SymbolicState* stateWithX(int32_t lo, int32_t hi)
    {
        SymbolicState* s = b.system->initialState();
        s->zone.setInit();
        // The temporary vector lives until the whole call has ended, so the pointer stays valid
        // during constrain.
        s->constrain(std::vector<dbm::ClockConstraint>{{1, 0, dbm::rawLE(hi)},
                                                       {0, 1, dbm::rawLE(-lo)}}
                         .data(),
                     2);
        return s;
    }

    Builder b{2};
    ClockVariable* x;
    StateVariable* v;
    Process* p;
    Edge* e;
};

TEST_F(Edges, WriteIdentifierShowsTheNumberPlusOne)
{
    std::ostringstream os;
    e->writeIdentifier(os);
    EXPECT_EQ("0 2 ", os.str());
}

TEST_F(Edges, EnabledLeavesTheZoneAndGuardSatisfiedConstrainsIt)
{
    const struct {
        int32_t lo, hi;
        bool holds;
        const char* after;  // the zone after isGuardSatisfied
    } cases[] = {
        {0, 10, true, "x>=3, x<=10"},
        {4, 10, true, "x>=4, x<=10"},
        {0, 2, false, ""},
    };
    for (const auto& c : cases) {
        SymbolicState* s = stateWithX(c.lo, c.hi);
        const dbm::fed_t before = s->zone;
        EXPECT_EQ(c.holds, e->isEnabled(s));
        EXPECT_EQ(dbm::EQUAL, s->zone.relation(before));
        // Stricter than equal contents: the state must still hold the same record as the copy.
        EXPECT_EQ(before.getRecord(), s->zone.getRecord());
        // Has to come after the comparisons, since it cuts the zone: [0, 10] becomes [3, 10] and
        // [0, 2] becomes empty.
        EXPECT_EQ(c.holds, e->isGuardSatisfied(s));
        EXPECT_EQ(c.after, zoneText(*s));
        s->release();
    }
}

TEST_F(Edges, CollectVariablesAndClocks)
{
    // Guard reads x, the assignment reads v and writes x.
    Edge f;
    f.setGuard(Expr(x), constant(1), "x");
    f.setSynchronisation(constant(0), {}, "tau");
    f.setAssignment(Expr(new Assign(x, 0, v)), "x := v");
    // Covers both reads and writes, by layout index, whereas collectClocks leaves out v.
    EXPECT_EQ((VariableSet{x->getLayoutIndex(), v->getLayoutIndex()}), f.collectVariables());
    EXPECT_EQ((VariableSet{x->getLayoutIndex()}), f.collectClocks());
    EXPECT_EQ("x", f.guardText);
    EXPECT_EQ("x := v", f.assignmentText);
}

TEST_F(Edges, PrintingGoesThroughPrintEdge)
{
    EXPECT_THROW(e->print(std::cout), Bug);
    e->guardText = "x >= 3";
    e->assignmentText = "v := 1";
    std::ostringstream os;
    printEdge(*e, os, 2);
    // The argument 2 gives two tabs, before the edge and again before the guard. An edge without a
    // channel shows tau.
    EXPECT_EQ("\t\tP.A->P.B { \t\tx >= 3, tau, v := 1 }", os.str());
}

} // namespace
