// The successor and delay stages: guards in order and a failing one
// dropping the state, moves and updates, the store flag by the space
// optimisation, delay forbidden by urgency or commitment, invariants, and
// the state's owner when something throws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/successor_filter.h"
#include "filters_fixture.h"
#include "pipeline/property_bus.h"
#include "runtime/channels.h"

namespace {

using namespace filters_test;

// The helper runs one item through one stage. A state that comes back belongs to the caller, who
// must release it; null means the stage dropped it.
class SuccessorFilterTest : public ModelTest {
protected:
    // The item's state after the stage, or null when it was dropped.
    template <class Stage>
    SymbolicState* through(Stage& stage, SymbolicState* s, Transition t)
    {
        // The sink lives only for this call, so a stage that is used again needs a new sink before
        // its next put, which each call of through provides.
        Recorder sink;
        sink.keepStates = true;
        stage.setSink(&sink);
        Successor item(s, t);
        const bool answer = stage.put(&item);
        // The recorder answers true here, so the stage's answer is true exactly when the item was
        // passed on.
        EXPECT_EQ(answer, !sink.kept.empty());
        SymbolicState* result = sink.kept.empty() ? nullptr : sink.kept[0];
        // The state now belongs to the caller, so the recorder must no longer list it among those
        // it keeps.
        sink.kept.clear();
        return result;
    }
};

TEST_F(SuccessorFilterTest, AFailingGuardDropsTheStateAndStopsTheGuards)
{
    Builder m(6);
    ClockVariable* x = m.clock("x");
    Process* p = m.process("P", {"A", "B"});
    Process* q = m.process("Q", {"A", "B"});
    Process* r = m.process("R", {"A", "B"});
    // The probe counts its evaluations, which makes visible whether the guards after a failing one
    // are still looked at.
    Probe* third = new Probe(1);
    Edge* e = m.edge(p, 0, 1, ge(x->getClock(), 2));
    Edge* f = m.edge(q, 0, 1, le(x->getClock(), 1));
    Edge* g = m.edge(r, 0, 1, Expr(third));
    System& system = m.finish();

    SymbolicState* s = stateAt(system, {0, 0, 0});
    // Time has to pass first: at x = 0 the guard x >= 2 would already fail and the second guard
    // would never be reached. After up, e leaves x >= 2, and x <= 1 then empties the zone.
    s->zone.up();
    SuccessorFilter stage;
    EXPECT_EQ(through(stage, s, transition({e, f, g})), nullptr);
    EXPECT_EQ(third->evaluations, 0);
    EXPECT_TRUE(releasedLast(system, s));

    // Without the failing edge the zone keeps x >= 2 and every moving
    // process goes to its edge's target.
    s = stateAt(system, {0, 0, 0});
    s->zone.up();
    SymbolicState* out = through(stage, s, transition({e, g}));
    // The stage changes the state in place and passes on the same object, not a copy.
    ASSERT_EQ(out, s);
    EXPECT_EQ(third->evaluations, 1);
    // The entry from clock 0 to x bounds 0 - x, so a bound of -2 means x >= 2. The opposite entry
    // stays infinite, because up removed the upper limit and no guard here sets a new one.
    EXPECT_EQ(bound(s->zone, 0, uint32_t(x->getClock())), dbm::rawLE(-2));
    EXPECT_EQ(bound(s->zone, uint32_t(x->getClock()), 0), dbm::RAW_INFINITY);
    EXPECT_EQ(s->locations[0], p->locations[1]);
    EXPECT_EQ(s->locations[1], q->locations[0]);
    EXPECT_EQ(s->locations[2], r->locations[1]);
    s->release();
}

TEST_F(SuccessorFilterTest, MovesThenUpdatesInTransitionOrder)
{
    Builder m(4);
    StateVariable* v = m.system->addStateVariable("v", 0, 9, 0);
    StateVariable* w = m.system->addStateVariable("w", 0, 9, 0);
    Process* p = m.process("P", {"A", "B"});
    Process* q = m.process("Q", {"A", "B"});
    Edge* e = m.edge(p, 0, 1, Expr(), Expr(), assign(v, 3));
    // This update copies v into w. Since v starts at 0, w can only become 3 if the update of e has
    // already run.
    Edge* f = m.edge(q, 0, 1, Expr(), Expr(), copy(w, v));
    System& system = m.finish();
    system.appendAfterUpdate(copy(v, w));

    SuccessorFilter stage;
    SymbolicState* s = through(stage, stateAt(system, {0, 0}), transition({e, f}));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->locations[0], p->locations[1]);
    EXPECT_EQ(s->locations[1], q->locations[1]);
    EXPECT_EQ(w->getValue(s), 3);  // f's update saw e's
    EXPECT_EQ(v->getValue(s), 3);
    s->release();

    // The empty transition still runs the update chains.
    s = stateAt(system, {0, 0});
    // The variable v is 0 and no edge is taken, so only the appended update chain can bring the 5
    // from w into v.
    w->setValue(s, 5);
    s = through(stage, s, emptyTransition);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(v->getValue(s), 5);
    EXPECT_EQ(s->locations[0], p->locations[0]);
    s->release();
}

TEST_F(SuccessorFilterTest, StoreFlagBySpaceOptimisation)
{
    Builder m(7);
    Process* p = m.process("P", {"S", "N", "NL", "C", "CL"});
    Process* q = m.process("Q", {"N", "C"});
    Edge* toN = m.edge(p, 0, 1);
    Edge* toNL = m.edge(p, 0, 2);
    Edge* toC = m.edge(p, 0, 3);
    Edge* toCL = m.edge(p, 0, 4);
    System& system = m.finish();
    p->locations[2]->setLoopEntry(true);
    p->locations[3]->setCommitted(true);
    p->locations[4]->setCommitted(true);
    p->locations[4]->setLoopEntry(true);
    q->locations[1]->setCommitted(true);
    // By the table, mode 0 stores everything. Mode 1 skips a successor with a committed process,
    // unless the move enters a loop entry. Modes 2 and 7 store only loop entries.
    const std::vector<int32_t> modes = {0, 1, 2, 7};

    const struct {
        const char* what;
        Transition t;
        int32_t q;  // location of the process that does not move
        std::vector<int32_t> flags;  // per mode
    } cases[] = {
        {"plain", transition({toN}), 0, {1, 1, 0, 0}},
        {"plain loop entry", transition({toNL}), 0, {1, 1, 1, 1}},
        {"committed", transition({toC}), 0, {1, 0, 0, 0}},
        {"committed loop entry", transition({toCL}), 0, {1, 1, 1, 1}},
        {"another process committed", transition({toN}), 1, {1, 0, 0, 0}},
        {"empty transition", emptyTransition, 1, {1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        for (size_t k = 0; k < modes.size(); ++k) {
            SuccessorFilter stage;
            int32_t mode = modes[k];
            stage.setProperty(pipeline::keys::SPACEOPT, &mode);
            mode = -1;  // the value is copied at the call
            SymbolicState* s = stateAt(system, {0, c.q});
            // The stage only ever writes 0 or 1, so starting from 5 shows that the flag was really
            // set and not left as it was.
            s->storeFlag = 5;
            s = through(stage, s, c.t);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->storeFlag, c.flags[k]) << c.what << ", mode " << modes[k];
            s->release();
        }
    }

    // Without the setting the mode is 1.
    SuccessorFilter stage;
    // The committed target tells the default from mode 0, which would store this state.
    SymbolicState* s = through(stage, stateAt(system, {0, 0}), transition({toC}));
    EXPECT_EQ(s->storeFlag, 0);
    s->release();
}

TEST_F(SuccessorFilterTest, ExceptionsOfTheStageReleaseThoseOfTheSinkDoNot)
{
    Builder m(2);
    Process* p = m.process("P", {"A", "B"});
    // This probe throws when it is evaluated, so the failure happens inside the stage, before
    // anything reaches the sink.
    Edge* bad = m.edge(p, 0, 1, Expr(new Probe(1, true)));
    Edge* good = m.edge(p, 0, 1);
    System& system = m.finish();

    SuccessorFilter stage;
    Recorder sink;
    stage.setSink(&sink);
    SymbolicState* s = stateAt(system, {0});
    Successor item(s, transition({bad}));
    EXPECT_THROW(stage.put(&item), CannotEvaluateExpression);
    EXPECT_TRUE(releasedLast(system, s));
    EXPECT_TRUE(sink.transitions.empty());

    // From the put on, the state belongs to the sink, even if the sink throws. It goes back to the
    // pool through the sink, and the stage must not release it a second time.
    sink.throwAt = 1;
    sink.ownsAtThrow = true;
    s = stateAt(system, {0});
    item = Successor(s, transition({good}));
    EXPECT_THROW(stage.put(&item), RuntimeException);
    EXPECT_TRUE(releasedLast(system, s));
}

class DelayFilterTest : public SuccessorFilterTest {};

TEST_F(DelayFilterTest, TimePassesUnlessUrgencyOrCommitmentForbidsIt)
{
    const int32_t u = addChannel(true, false, "u");
    Builder m(6);
    ClockVariable* x = m.clock("x");
    const int32_t c = x->getClock();
    Process* p = m.process("P", {"N", "U", "C", "S"});
    Process* q = m.process("Q", {"N", "R"});
    p->locations[1]->setUrgent(true);
    p->locations[2]->setCommitted(true);
    for (Location* l : p->locations) {
        // Every location of P has the same invariant, so x is bounded by 5 wherever P stands and
        // the cases differ only in whether time may pass.
        l->setInvariant(le(c, 5), "x <= 5");
    }
    m.syncEdge(p, 3, 3, u);    // P at S can send on the urgent channel
    m.syncEdge(q, 1, 1, -u);   // and Q at R receive
    System& system = m.finish();

    const struct {
        const char* what;
        std::vector<int32_t> locations;
        bool delays;
    } cases[] = {
        {"plain", {0, 0}, true},
        {"urgent location", {1, 0}, false},
        {"committed location", {2, 0}, false},
        {"urgent synchronisation enabled", {3, 1}, false},
        {"urgent sender without receiver", {3, 0}, true},
    };
    for (const auto& k : cases) {
        DelayFilter stage;
        // The empty transition names no edge, so the decision to delay rests on the locations in
        // the state: P first, then Q.
        SymbolicState* s = through(stage, stateAt(system, k.locations), emptyTransition);
        ASSERT_NE(s, nullptr) << k.what;
        // The invariant x <= 5 bounds the delay; without delay x stays 0.
        EXPECT_EQ(bound(s->zone, uint32_t(c), 0), k.delays ? dbm::rawLE(5) : dbm::rawLE(0))
            << k.what;
        // Delay raises only the upper bound. The zone still contains x = 0, so the lower bound is
        // the same in all the cases.
        EXPECT_EQ(bound(s->zone, 0, uint32_t(c)), dbm::rawLE(0)) << k.what;
        s->release();
    }
}

TEST_F(DelayFilterTest, AnInvariantTheUndelayedSuccessorViolatesDropsItHere)
{
    Builder m(2);
    ClockVariable* x = m.clock("x");
    const int32_t c = x->getClock();
    Process* p = m.process("P", {"A", "C"});
    p->locations[1]->setCommitted(true);
    p->locations[1]->setInvariant(le(c, 2), "x <= 2");
    Edge* e = m.edge(p, 0, 1, ge(c, 3));
    System& system = m.finish();

    // successor -> delay: the guard x >= 3 holds after some delay in A; the
    // committed target forbids delay and its invariant x <= 2 fails.
    SuccessorFilter successor;
    DelayFilter delay;
    Recorder sink;
    successor.setSink(&delay);
    delay.setSink(&sink);
    SymbolicState* s = stateAt(system, {0});
    // Without this step x would be 0 and the guard x >= 3 would already drop the state in the
    // successor stage, before the delay stage saw it.
    s->zone.up();
    Successor item(s, transition({e}));
    // The guard leaves x >= 3, which shares no point with x <= 2, so the delay stage drops the
    // state. Its false comes back through the successor stage, which answers what its sink
    // answered.
    EXPECT_FALSE(successor.put(&item));
    EXPECT_TRUE(sink.transitions.empty());
    EXPECT_TRUE(releasedLast(system, s));
}

TEST_F(DelayFilterTest, FailingInvariantsReleaseTheState)
{
    Builder m(1);
    Process* p = m.process("P", {"A"});
    System& system = m.finish();
    SymbolicState* s = stateAt(system, {0});
    // The invariant is set after the state has been built, so only the put below can evaluate the
    // throwing probe.
    p->locations[0]->setInvariant(Expr(new Probe(1, true)), "f()");
    DelayFilter stage;
    Recorder sink;
    stage.setSink(&sink);
    Successor item(s, emptyTransition);
    // The exception reaches the caller unchanged, but the state has gone back to its pool by then,
    // so the caller must not release it.
    EXPECT_THROW(stage.put(&item), CannotEvaluateExpression);
    EXPECT_TRUE(releasedLast(system, s));
}

} // namespace
