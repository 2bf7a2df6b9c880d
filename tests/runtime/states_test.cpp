/*
 * Checks the symbolic and concrete states of small models: text form, ordering, pooling, copying,
 * delay and urgency. Many tests call build() first, which fills a Builder and keeps a borrowed
 * pointer to its system. States then come from that system, have their zone, locations or
 * variables overwritten by hand, and are compared with expected values before they are released.
 * Tests that need other edges or channels use a Builder directly and leave sys null, so they
 * cannot call state(). Channels, the state hook and the tau clock are set through free functions
 * and would outlast a test, which is why they are cleared or reset.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "model_fixture.h"
#include "runtime/concrete_state.h"

namespace {

using namespace fixture;

// One process P with locations A, B; clocks x (and y when asked for);
// state variable n and meta variables m and "#depth".
class States : public ::testing::Test {
protected:
    // Registration order fixes the indices the tests use: x is clock 1 and y clock 2, while index
    // 0 stands for the constant zero in constraints. n starts at 1 and m at 7, which is where
    // those numbers in the expected texts come from.
    void build(bool twoClocks)
    {
        x = b.clock("x");
        if (twoClocks) {
            y = b.clock("y");
        }
        n = b.system->addStateVariable("n", 0, 10, 1);
        m = b.system->addMetaVariable("m", 0, 10, 7);
        b.system->addDepthVariable();
        p = b.process("P", {"A", "B"});
        e = b.edge(p, 0, 1);
        b.finish();
        // Borrowed from b, which keeps the system alive for the whole test.
        sys = b.system.get();
    }
    void TearDown() override
    {
        // Both settings live outside the fixture, so a changed one would otherwise reach the next
        // test. This runs after a failed assertion too.
        setStateHook(nullptr);
        setTauClock(-1);
    }

    // The initial state with its zone replaced by the constraints.
    SymbolicState* state(std::vector<dbm::ClockConstraint> constraints)
    {
        // Needs build() first, since sys is null before it. The caller has to release the returned
        // state.
        SymbolicState* s = sys->initialState();
        // setInit allows all non-negative clock values, so the constraints alone decide the zone;
        // an empty list keeps it that wide.
        s->zone.setInit();
        if (!constraints.empty()) {
            s->constrain(constraints.data(), uint32_t(constraints.size()));
        }
        return s;
    }

    Builder b{4};
    System* sys = nullptr;
    ClockVariable* x = nullptr;
    ClockVariable* y = nullptr;
    StateVariable* n = nullptr;
    MetaVariable* m = nullptr;
    Process* p = nullptr;
    Edge* e = nullptr;
};

// A zone line reads row, column, bound, where the bound is twice the constant, plus one when
// strict: x<=5 gives 10, x<5 gives 11, x>=2 gives -4 (as 0-x<=-2) and x>2 gives -3. The location
// index comes first, the integers n and m last.
TEST_F(States, TextFormFullAndMinimal)
{
    build(false);
    const struct {
        std::vector<dbm::ClockConstraint> zone;
        bool minimal;
        const char* text;
    } cases[] = {
        // 2 <= x <= 5
        {{{1, 0, dbm::rawLE(5)}, {0, 1, dbm::rawLE(-2)}}, false,
         "0 \n.\n0 0 0\n.\n0 1 -4\n.\n1 0 10\n.\n1 1 0\n.\n.\n1 7 \n.\n"},
        // 2 <= x < 5
        {{{1, 0, dbm::rawLT(5)}, {0, 1, dbm::rawLE(-2)}}, false,
         "0 \n.\n0 0 0\n.\n0 1 -4\n.\n1 0 11\n.\n1 1 0\n.\n.\n1 7 \n.\n"},
        // 0 <= x <= 5
        {{{1, 0, dbm::rawLE(5)}}, false, "0 \n.\n0 0 0\n.\n0 1 0\n.\n1 0 10\n.\n1 1 0\n.\n.\n1 7 \n.\n"},
        {{{1, 0, dbm::rawLE(5)}}, true, "0 \n.\n0 1 0\n.\n1 0 10\n.\n.\n1 7 \n.\n"},
        // 2 < x: no upper bound, nothing infinite is written.
        {{{0, 1, dbm::rawLT(-2)}}, false, "0 \n.\n0 0 0\n.\n0 1 -3\n.\n1 1 0\n.\n.\n1 7 \n.\n"},
    };
    for (const auto& c : cases) {
        SymbolicState* s = state(c.zone);
        EXPECT_EQ(c.text, written(*s, c.minimal));
        s->release();
    }
}

TEST_F(States, TextFormSkipsTheTauClockAndHashVariables)
{
    build(true);
    // "#depth" and any meta variable whose name begins with "#" stay out;
    // state variables are written whatever their names.
    SymbolicState* s = state({{1, 0, dbm::rawLE(5)}, {2, 1, dbm::rawLE(0)}, {1, 2, dbm::rawLE(0)}});
    s->locations[0] = p->locations[1];
    m->setValue(s, 4);
    // Without "#tau" every clock is written.
    const std::string all = written(*s, false);
    EXPECT_NE(std::string::npos, all.find("2 0 10\n"));
    EXPECT_EQ("1 \n.\n", all.substr(0, 5));
    EXPECT_EQ(".\n1 4 \n.\n", all.substr(all.size() - 9));
    for (bool minimal : {false, true}) {
        setTauClock(2);
        const std::string text = written(*s, minimal);
        setTauClock(-1);
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            int i, j, v;
            // Zone lines alone hold three numbers. The location line has one and the integer line
            // two, so reading three fails there, as it does on the dots.
            if (std::istringstream(line) >> i >> j >> v) {
                EXPECT_NE(2, i) << text;
                EXPECT_NE(2, j) << text;
            }
        }
        EXPECT_NE(std::string::npos, text.find("1 0 10\n")) << text;
    }
    // Freeing "#tau" first keeps the minimal form from naming constraints
    // that only hold through it.
    setTauClock(2);
    EXPECT_EQ("1 \n.\n0 1 0\n.\n1 0 10\n.\n.\n1 4 \n.\n", written(*s, true));
    s->release();
}

TEST_F(States, RelationOfDiscretePartsAndZones)
{
    build(false);
    SymbolicState* a = state({{1, 0, dbm::rawLE(5)}});
    SymbolicState* c = state({{1, 0, dbm::rawLE(3)}});
    // x<=5 contains x<=3, so the answer flips with the side that is asked.
    EXPECT_EQ(dbm::SUPERSET, a->relation(*c));
    EXPECT_EQ(dbm::SUBSET, c->relation(*a));
    // Meta integers are not part of the identity.
    m->setValue(c, 9);
    EXPECT_TRUE(a->equalDiscrete(*c));
    EXPECT_EQ(dbm::SUPERSET, a->relation(*c));
    // An integer or a location apart: different.
    n->setValue(c, 2);
    EXPECT_FALSE(a->equalDiscrete(*c));
    EXPECT_EQ(dbm::DIFFERENT, a->relation(*c));
    // n goes back to its initial value first, so that the location is the sole difference that
    // counts.
    n->setValue(c, 1);
    c->locations[0] = p->locations[1];
    EXPECT_EQ(dbm::DIFFERENT, a->relation(*c));
    a->release();
    c->release();
}

// Serves as the state hook. Its value is the first meta integer, so a test chooses the result for
// each state by writing that slot.
int32_t metaHook(SymbolicState* s)
{
    return s->metaIntegers[0];
}

// The state with the lower hook value counts as the larger one, and a strict answer needs zone and
// hook to agree or one of them to be equal. For bounds 5 and 3, hooks 1 and 2 both say superset;
// with hooks 2 and 1 the zone says superset and the hook subset, so the states are different.
TEST_F(States, RelationWeighsZonesAgainstTheHook)
{
    build(false);
    setStateHook(metaHook);
    const struct {
        int32_t hiA, hiB;  // x <= hi in a and b
        int32_t hookA, hookB;
        int32_t relation;
    } cases[] = {
        {5, 5, 1, 1, dbm::EQUAL},    {5, 5, 2, 1, dbm::SUBSET},
        {5, 5, 1, 2, dbm::SUPERSET}, {5, 3, 1, 2, dbm::SUPERSET},
        {5, 3, 2, 1, dbm::DIFFERENT}, {3, 5, 2, 1, dbm::SUBSET},
        {3, 5, 1, 2, dbm::DIFFERENT}, {3, 3, 7, 7, dbm::EQUAL},
    };
    for (const auto& c : cases) {
        SymbolicState* a = state({{1, 0, dbm::rawLE(c.hiA)}});
        SymbolicState* s = state({{1, 0, dbm::rawLE(c.hiB)}});
        a->metaIntegers[0] = c.hookA;
        s->metaIntegers[0] = c.hookB;
        EXPECT_EQ(c.relation, a->relation(*s)) << c.hiA << " " << c.hiB << " " << c.hookA;
        EXPECT_EQ(c.hookA, evaluateStateHook(a));
        a->release();
        s->release();
    }
    setStateHook(nullptr);
    SymbolicState* a = state({});
    EXPECT_EQ(0, evaluateStateHook(a));
    a->release();
}

// The pool works as a stack: a goes back before c, so c comes out first and a second. Reading the
// reused a shows what a pooled state contains.
TEST_F(States, PoolHandsOutTheLastReleasedState)
{
    build(false);
    SymbolicState* a = sys->initialState();
    SymbolicState* c = sys->allocateState();
    EXPECT_NE(a, c);
    a->storeFlag = 1;
    a->traceIndex = 5;
    a->release();
    c->release();
    EXPECT_EQ(c, sys->allocateState());
    SymbolicState* again = sys->allocateState();
    EXPECT_EQ(a, again);
#ifdef VESKAR_CHECKS
    // Poisoned while pooled: producers must set everything they use.
    EXPECT_EQ(nullptr, again->locations[0]);
    EXPECT_EQ(0x5ABADDED, again->storeFlag);
    EXPECT_TRUE(again->zone.isEmpty());
#else
    // Without the checks nothing is wiped, so the old flag, trace index and location of a are
    // still there. Code that allocates a state has to set each field it later reads.
    EXPECT_EQ(1, again->storeFlag);
    EXPECT_EQ(5, again->traceIndex);
    EXPECT_EQ(p->locations[0], again->locations[0]);
#endif
    // again is a, and c was handed out anew, so each of the two states is released once here.
    again->release();
    c->release();
}

#ifdef VESKAR_CHECKS
TEST_F(States, ReleasingTwiceStopsTheProcess)
{
    build(false);
    SymbolicState* s = sys->allocateState();
    s->release();
    // The death test runs the second release in a child process and matches its message, so the
    // pool of this process sees one release.
    EXPECT_DEATH(s->release(), "pooled");
}
#endif

// clone() shares the zone record until one side changes it. The record pointers are equal at
// first, and constraining c to x<=2 has to give c its own record, or a would shrink with it and no
// longer compare as the superset.
TEST_F(States, CopiesShareTheZoneAndKeepTheFlags)
{
    build(false);
    SymbolicState* a = state({{1, 0, dbm::rawLE(5)}});
    a->storeFlag = 1;
    a->traceIndex = 3;
    m->setValue(a, 2);
    SymbolicState* c = a->clone();
    EXPECT_EQ(a->zone.getRecord(), c->zone.getRecord());
    EXPECT_EQ(1, c->storeFlag);
    EXPECT_EQ(3, c->traceIndex);
    EXPECT_EQ(2, m->getValue(c));
    EXPECT_EQ(dbm::EQUAL, a->relation(*c));
    // Constraining the copy leaves the original alone.
    const dbm::ClockConstraint tighter{1, 0, dbm::rawLE(2)};
    c->constrain(&tighter, 1);
    EXPECT_EQ(dbm::SUPERSET, a->relation(*c));

    SymbolicState* d = a->cloneDiscrete();
    // The zone is assigned here, so the test does not depend on what cloneDiscrete() leaves in it.
    d->zone = a->zone;
    EXPECT_TRUE(d->equalDiscrete(*a));
    EXPECT_EQ(3, d->traceIndex);
    a->release();
    c->release();
    d->release();
}

TEST_F(States, AvoidsLoopEntries)
{
    // A -> B -> A makes A a loop entry.
    x = b.clock("x");
    p = b.process("P", {"A", "B"});
    Edge* ab = b.edge(p, 0, 1);
    Edge* ba = b.edge(p, 1, 0);
    b.finish();
    // The question is asked about the state after the move, so each check writes the target
    // location before the call. A null transition and one without edges both give false.
    SymbolicState* s = b.system->initialState();
    EXPECT_FALSE(s->avoidsLoopEntries(nullptr));
    EXPECT_FALSE(s->avoidsLoopEntries(transition({})));
    s->locations[0] = p->locations[1];  // moved along ab: at B
    EXPECT_TRUE(s->avoidsLoopEntries(transition({ab})));
    s->locations[0] = p->locations[0];  // moved along ba: at A
    EXPECT_FALSE(s->avoidsLoopEntries(transition({ba})));
    s->release();
    // Comes after the last check that uses a transition.
    freeTransitions();
}

// Bounds are printed row by row with the zero clock first, and trivial ones such as x>=0 are left
// out, so an unconstrained zone prints as nothing.
TEST_F(States, PrintedZones)
{
    build(true);
    SymbolicState* s = state({});
    EXPECT_EQ("", zoneText(*s));
    s->release();
    s = state({{1, 0, dbm::rawLT(3)}, {0, 2, dbm::rawLT(0)}, {1, 2, dbm::rawLE(1)}});
    EXPECT_EQ("y>0, x<3, x-y<=1", zoneText(*s));
    // Three dimensions are the zero clock, x and y. From x>=4 and y<=0 follows y-x<=-4, which the
    // text shows although it was not added. The first zone has x<3, so the two do not overlap and
    // the union keeps both.
    dbm::fed_t other(3);
    other.setInit();
    const dbm::ClockConstraint c[] = {{0, 1, dbm::rawLE(-4)}, {2, 0, dbm::rawLE(0)}};
    other.constrainAll(c, 2);
    s->zone.unionWith(other);
    EXPECT_EQ("(x>=4, y<=0, y-x<=-4) or (y>0, x<3, x-y<=1)", zoneText(*s));
    std::ostringstream os;
    s->print(os);
    // print() shows #depth, which the written form leaves out.
    EXPECT_EQ("\n( P.A )\n(x>=4, y<=0, y-x<=-4) or (y>0, x<3, x-y<=1) n=1 m=7 #depth=0 \n",
              os.str());
    s->release();
}

TEST_F(States, DelayLetsTimePassOrHoldsStoppedClocks)
{
    build(true);
    SymbolicState* s = sys->initialState();
    s->delay();
    // Both clocks start at 0 and grow together: delay removes their upper bounds and keeps x == y,
    // printed as two differences.
    EXPECT_EQ("x-y<=0, y-x<=0", zoneText(*s));
    s->release();

    // A rate x' == 0 in the current location holds x still.
    sys->hasStopWatches = true;
    // Clock 1, which is x, gets rate 0. Time then moves y alone: x stays at 0, and x-y<=0 follows
    // because y is at least 0.
    p->locations[0]->addRate(constant(1), constant(0));
    s = sys->initialState();
    s->delay();
    EXPECT_TRUE(sys->stopWatchUsed);
    EXPECT_EQ("x<=0, x-y<=0", zoneText(*s));
    s->release();
}

TEST_F(States, ConcreteConstraintsTestTheValues)
{
    build(true);
    ConcreteState c(*sys);
    c.setLocation(0, p->locations[0]);
    c.getClockValues()[1] = 3.5;
    c.getClockValues()[2] = 1.5;
    const struct {
        dbm::ClockConstraint constraint;
        bool holds;
    } cases[] = {
        {{1, 2, dbm::rawLE(2)}, true},  {{1, 2, dbm::rawLT(2)}, false},
        {{1, 0, dbm::rawLE(3)}, false}, {{0, 1, dbm::rawLT(-3)}, true},
        {{2, 1, dbm::rawLE(-2)}, true}, {{2, 1, dbm::rawLT(-2)}, false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(k.holds, c.constrain(&k.constraint, 1));
        EXPECT_EQ(k.holds, c.satisfies(k.constraint.i, k.constraint.j, k.constraint.value));
    }
    // A list is a conjunction: the first constraint holds, the second fails, and so does the
    // whole. The clock values stay as they were.
    const dbm::ClockConstraint both[] = {{1, 2, dbm::rawLE(2)}, {1, 2, dbm::rawLT(2)}};
    EXPECT_FALSE(c.constrain(both, 2));
    EXPECT_EQ(3.5, c.getClockValues()[1]);
    EXPECT_EQ(nullptr, c.asSymbolicState());

    c.setClock(1, 7);
    EXPECT_EQ(7.0, c.getClockValues()[1]);
    ConcreteState copy(c);
    EXPECT_EQ(7.0, copy.getClockValues()[1]);
    EXPECT_EQ(c.hash(0), copy.hash(0));

    // An allocated state may hold old contents, so the conversion has to set both location and
    // zone. Clock values are not carried over: x is 7, yet the zone is unconstrained.
    SymbolicState* s = sys->allocateState();
    c.toSymbolicState(*s);
    EXPECT_EQ("", zoneText(*s));
    EXPECT_EQ(p->locations[0], s->locations[0]);
    EXPECT_EQ(nullptr, s->asConcreteState());
    s->release();
}

TEST_F(States, InitialConcreteState)
{
    build(false);
    // Unlike the symbolic states this one is not pooled; the caller deletes it.
    ConcreteState* c = sys->initialConcreteState();
    EXPECT_EQ(1, n->getValue(c));
    EXPECT_EQ(7, m->getValue(c));
    EXPECT_EQ(p->locations[0], &c->getLocation(0));
    EXPECT_EQ(0.0, c->getClockValues()[1]);
    EXPECT_TRUE(c->canDelay());
    delete c;

    // An initial invariant that needs x >= 1 fails.
    p->locations[0]->setInvariant(ge(1, 1), "x >= 1");
    EXPECT_THROW(sys->initialConcreteState(), InitialStateUndefinedException);
}

TEST_F(States, UrgencyOfLocationsAndChannels)
{
    // Edges name channels by number, counted from 1 in the order added, so channels left by
    // another test would shift them. Here 1 is u, and a negative number receives.
    clearChannels();
    addChannel(true, false, "u");
    addChannel(true, true, "ub");
    addChannel(false, false, "c");
    x = b.clock("x");
    Process* s1 = b.process("S", {"A", "B"});
    Process* r1 = b.process("R", {"C", "D"});
    // openRef keeps the node alive; the plain pointer is there to read its evaluation count later.
    SatisfiesTest* open = new SatisfiesTest(0, 1, dbm::rawLE(0));  // x >= 0
    Expr openRef(open);
    b.syncEdge(s1, 0, 1, 1, openRef);
    b.syncEdge(r1, 0, 1, -1, openRef);
    b.finish();
    SymbolicState* s = b.system->initialState();
    EXPECT_TRUE(s->isUrgentSynchronisationEnabled());
    EXPECT_FALSE(s->hasUrgentOrCommittedLocation());
    // The receiver elsewhere: no partner.
    s->locations[1] = r1->locations[1];
    EXPECT_FALSE(s->isUrgentSynchronisationEnabled());
    r1->locations[1]->setCommitted(true);
    EXPECT_TRUE(s->hasCommittedLocation());
    EXPECT_TRUE(s->hasUrgentOrCommittedLocation());
    // The states ask only the processes that have such locations, which
    // the locations' setters keep: each change, one after another.
    const struct {
        const char* what;
        std::function<void()> change;
        bool committed, urgentOrCommitted;
    } changes[] = {
        {"the receiver's other location committed too",
         [&] { r1->locations[0]->setCommitted(true); }, true, true},
        {"the current one no longer", [&] { r1->locations[1]->setCommitted(false); }, false, false},
        {"the current one urgent", [&] { r1->locations[1]->setUrgent(true); }, false, true},
        {"the other one no longer committed",
         [&] { r1->locations[0]->setCommitted(false); }, false, true},
        {"the sender's current one committed",
         [&] { s1->locations[0]->setCommitted(true); }, true, true},
        {"the receiver's no longer urgent", [&] { r1->locations[1]->setUrgent(false); }, true, true},
        {"the sender's no longer committed",
         [&] { s1->locations[0]->setCommitted(false); }, false, false},
    };
    for (const auto& c : changes) {
        c.change();
        EXPECT_EQ(c.committed, s->hasCommittedLocation()) << c.what;
        EXPECT_EQ(c.urgentOrCommitted, s->hasUrgentOrCommittedLocation()) << c.what;
    }
    s->release();

    // Without urgent channels no guard is evaluated.
    clearChannels();
    // Number 1 now names a plain channel, so the edges built above no longer synchronise on an
    // urgent one.
    addChannel(false, false, "c");
    // Earlier calls have already been counted.
    open->evaluations = 0;
    s = b.system->initialState();
    EXPECT_FALSE(s->isUrgentSynchronisationEnabled());
    EXPECT_EQ(0, open->evaluations);
    s->release();
    clearChannels();
}

// Pairs on urgent channels among three processes, with channel sets of one
// word of each kind and of several (more than 32 channels): a sender and
// a receiver of one channel in two processes, each edge enabled, make
// time stop; a process that sends and receives is no partner of itself.
TEST(Urgency, PairsOfProcessesOnUrgentChannels)
{
    for (const int32_t channels : {3, 40}) {
        clearChannels();
        for (int32_t c = 0; c < channels; ++c) {
            addChannel(true, false, "u" + std::to_string(c));
        }
        const int32_t u1 = 1;
        const int32_t u2 = channels;  // in the second word of each kind when there are 40
        Builder b{7};
        b.clock("x");
        const Expr open(new SatisfiesTest(0, 1, dbm::rawLE(0)));    // x >= 0
        const Expr closed(new SatisfiesTest(1, 0, dbm::rawLT(0)));  // x < 0
        Process* p = b.process("P", {"P0", "P1", "P2"});
        Process* q = b.process("Q", {"Q0", "Q1"});
        Process* r = b.process("R", {"R0", "R1"});
        b.syncEdge(p, 0, 1, u2, open);    // P0: u2!, u1?
        b.syncEdge(p, 0, 1, -u1, open);
        b.syncEdge(p, 2, 1, u1, open);    // P2: u1! and u1?
        b.syncEdge(p, 2, 1, -u1, open);
        b.syncEdge(q, 0, 1, -u2, closed);  // Q0: u2? disabled
        b.syncEdge(q, 1, 0, -u2, open);    // Q1: u2?
        b.syncEdge(r, 0, 1, u1, open);     // R0: u1!; R1: nothing
        b.finish();
        // In 0, 0, 0 the first edge of P finds no enabled partner, as the guard x<0 of Q0 cannot
        // hold, but its second edge u1? meets u1! of R. The search must therefore go on past the
        // first edge.
        const struct {
            int p, q, r;
            bool stops;
        } cases[] = {
            {0, 0, 1, false},  // u2! meets a disabled u2?; nobody sends u1
            {0, 1, 1, true},   // u2! and u2?
            {0, 0, 0, true},   // P's second edge u1? and R's u1!
            {1, 1, 0, false},  // u2? and u1! only
            {2, 0, 1, false},  // P2 would partner itself
            {2, 1, 0, true},   // P2's u1? and R's u1!
            {1, 0, 1, false},
        };
        SymbolicState* s = b.system->initialState();
        for (const auto& c : cases) {
            s->locations[0] = p->locations[size_t(c.p)];
            s->locations[1] = q->locations[size_t(c.q)];
            s->locations[2] = r->locations[size_t(c.r)];
            EXPECT_EQ(c.stops, s->isUrgentSynchronisationEnabled())
                << channels << " channels, P" << c.p << " Q" << c.q << " R" << c.r;
        }
        // The state belongs to the system of the Builder declared in this loop body, so it goes
        // back before that Builder is destroyed.
        s->release();
    }
    clearChannels();
}

TEST_F(States, UrgentTransitionsAndCostRates)
{
    clearChannels();
    const int32_t urgent = addChannel(true, false, "u");
    const int32_t urgentBroadcast = addChannel(true, true, "ub");
    const int32_t plain = addChannel(false, false, "c");
    x = b.clock("x");
    Process* s1 = b.process("S", {"A", "B"});
    Process* r1 = b.process("R", {"C", "D"});
    const Expr open(new SatisfiesTest(0, 1, dbm::rawLE(0)));     // x >= 0
    const Expr closed(new SatisfiesTest(1, 0, dbm::rawLT(0)));  // x < 0
    Edge* sendU = b.syncEdge(s1, 0, 1, urgent, open);
    Edge* sendB = b.syncEdge(s1, 0, 1, urgentBroadcast, open);
    Edge* sendC = b.syncEdge(s1, 0, 1, plain, open);
    Edge* sendUClosed = b.syncEdge(s1, 0, 1, urgent, closed);
    Edge* fromB = b.edge(s1, 1, 0);
    Edge* receiveU = b.syncEdge(r1, 0, 1, -urgent, open);
    Edge* receiveUClosed = b.syncEdge(r1, 0, 1, -urgent, closed);
    b.finish();
    s1->locations[1]->setUrgent(true);
    // The first edge is taken as the sender. On a binary channel both guards must hold; on a
    // broadcast channel the sender decides, so the closed receiver does not matter. The last case
    // has no channel: leaving the urgent location B is enough.
    const struct {
        const char* what;
        std::vector<Edge*> edges;
        bool urgent;
    } cases[] = {
        {"binary, both enabled", {sendU, receiveU}, true},
        {"binary, receiver disabled", {sendU, receiveUClosed}, false},
        {"binary, sender disabled", {sendUClosed, receiveU}, false},
        {"broadcast", {sendB, receiveUClosed}, true},
        {"not urgent", {sendC}, false},
        {"receiver first", {receiveU, sendU}, false},
        {"from an urgent location", {fromB}, true},
    };
    SymbolicState* s = b.system->initialState();
    for (const auto& c : cases) {
        // The state has to stand where the first edge starts, because the urgency of the current
        // location counts too.
        s->locations[0] = c.edges[0] == fromB ? s1->locations[1] : s1->locations[0];
        EXPECT_EQ(c.urgent, s->isUrgentTransition(transition(c.edges))) << c.what;
    }
    // S still stands in the urgent B after the last case, yet a transition without edges is not
    // urgent.
    EXPECT_FALSE(s->isUrgentTransition(transition({})));

    s1->locations[0]->setCostRate(constant(3));
    r1->locations[0]->setCostRate(constant(INT32_MAX));
    // Rates are summed over the current locations, so S has to be back in A: 3 + 2147483647 =
    // 2147483650, which wraps to -2147483646.
    s->locations[0] = s1->locations[0];
    EXPECT_EQ(INT32_MIN + 2, s->costRate());  // wraps
    s->release();
    freeTransitions();
    clearChannels();
}

} // namespace
