/*
 * Checks how a System takes a symbolic state through a step: running updates, applying location
 * invariants, working out which clocks stand still, and going backwards with stepBack. The Steps
 * fixture builds a small model. Its tests add the edges they need, call finish(), and then work on
 * states obtained from the System, which they release themselves. Constraints name clocks by
 * number, with 0 as the reference clock, so x is 1, y is 2 and federations have dimension 3.
 * Resulting zones are compared as text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "model_fixture.h"

namespace {

using namespace fixture;

// Counts its evaluations and gives a fixed value.
class Counted : public TrivialExpression {
public:
    explicit Counted(int32_t value) : value(value) {}
    void accept(ExpressionVisitor&) override {}
    // The state is ignored, so the count tells only whether and how often the System asked for the
    // value.
    int32_t evaluate(PublicState*) override
    {
        ++evaluations;
        return value;
    }
    int32_t value;
    int evaluations = 0;
};

// Two processes P (A, B) and Q (C, D); clocks x, y; variables v, w.
class Steps : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order of creation fixes the numbers the tests write as literals: x becomes clock 1
        // and y clock 2. P comes before Q, so P's location is the first one checked.
        x = b.clock("x");
        y = b.clock("y");
        v = b.system->addStateVariable("v", 0, 10, 0);
        w = b.system->addStateVariable("w", 0, 10, 0);
        p = b.process("P", {"A", "B"});
        q = b.process("Q", {"C", "D"});
    }
    // Interned transitions sit in a table that outlives a single test and refer to edges of this
    // model. TearDown runs before the fixture's members are destroyed, so the table is emptied
    // while b still exists.
    void TearDown() override { freeTransitions(); }

    Builder b{4};
    ClockVariable* x;
    ClockVariable* y;
    StateVariable* v;
    StateVariable* w;
    Process* p;
    Process* q;
};

TEST_F(Steps, ExecuteTransitionRunsChainsAndUpdatesInOrder)
{
    Edge* quiet = b.edge(p, 0, 1);
    Edge* copying = b.edge(q, 0, 1, Expr(), Expr(), copy(w, v));
    System& sys = b.finish();

    SymbolicState* s = sys.initialState();
    SymbolicState* before = s->clone();
    sys.executeTransition(s, transition({quiet}));
    EXPECT_EQ(dbm::EQUAL, s->relation(*before));

    // The chain has to run ahead of the edge updates: v becomes 1, then the edge copies it and w
    // is 1. In the other order w would get the old 0.
    sys.appendBeforeUpdate(assign(v, 1));
    sys.executeTransition(s, transition({quiet, copying}));
    EXPECT_EQ(1, w->getValue(s));
    // Locations are the caller's to move.
    EXPECT_EQ(p->locations[0], &s->getLocation(0));
    s->release();
    before->release();
}

TEST_F(Steps, ApplyInvariantsStopsAtTheFirstFailure)
{
    System& sys = b.finish();
    SymbolicState* s = sys.initialState();
    // The raw pointer is kept to read the count after the location has been given the expression.
    Counted* second = new Counted(1);
    p->locations[0]->setInvariant(Expr(new Counted(0)), "false");
    q->locations[0]->setInvariant(Expr(second), "true");
    EXPECT_FALSE(sys.applyInvariants(s));
    EXPECT_EQ(0, second->evaluations);
    p->locations[0]->setInvariant(le(1, 3), "x <= 3");
    // Delay removes the upper bounds but keeps x == y, so P's x <= 3 bounds y by 3 as well.
    s->delay();
    EXPECT_TRUE(sys.applyInvariants(s));
    EXPECT_EQ(1, second->evaluations);
    EXPECT_EQ("x<=3, x-y<=0, y<=3, y-x<=0", zoneText(*s));
    s->release();
}

// Invariants applied from their worked-out constraints stop where the
// evaluation stops: at a false constant after the constraints before it,
// and at a bound that empties the zone.
TEST_F(Steps, PreparedInvariantsStopAtTheFirstFailure)
{
    System& sys = b.finish();
    SymbolicState* start = sys.initialState();
    // Delay followed by x <= 5 gives a zone with room to narrow, shared as the starting point of
    // each case.
    start->delay();
    start->zone.constrain(1, 0, dbm::rawBound(5, false));
    // In the third case x <= 3 is applied, the constant 0 then fails, and x <= 2 is not reached,
    // so the zone still shows 3. In the disjunction x == y holds, so x <= 3 or y <= 4 amounts to x
    // <= 4.
    const struct {
        const char* what;
        Expr invariant;
        Location::InvariantForm form;
        bool kept;
        const char* zone;  // after the invariants
    } cases[] = {
        {"true constant", constant(2), Location::NONE, true, "x<=5, x-y<=0, y<=5, y-x<=0"},
        {"bound", le(1, 3), Location::CONSTRAIN, true, "x<=3, x-y<=0, y<=3, y-x<=0"},
        {"false after a bound", makeAnd(le(1, 3), makeAnd(constant(0), le(2, 1))), Location::FAIL, false,
         "x<=3, x-y<=0, y<=3, y-x<=0"},
        {"empty", lt(1, 0), Location::CONSTRAIN, false, "empty"},
        {"disjunction", Expr(new OrExpr(le(1, 3), le(2, 4))), Location::EVALUATE, true,
         "x<=4, x-y<=0, y<=4, y-x<=0"},
    };
    for (const auto& k : cases) {
        Counted* second = new Counted(1);
        p->locations[0]->setInvariant(k.invariant, k.what);
        q->locations[0]->setInvariant(Expr(second), "true");
        // This must follow setInvariant, because the form is worked out from the invariant in
        // place at the time of the call.
        sys.prepareInvariants();
        EXPECT_EQ(int(k.form), int(p->locations[0]->invariantForm)) << k.what;
        // Counted shows nothing to a visitor, so Q's invariant has to be evaluated. That is what
        // makes its count a sign of whether Q was reached.
        EXPECT_EQ(int(Location::EVALUATE), int(q->locations[0]->invariantForm)) << k.what;
        SymbolicState* s = start->clone();
        EXPECT_EQ(k.kept, sys.applyInvariants(s)) << k.what;
        EXPECT_EQ(k.kept ? 1 : 0, second->evaluations) << k.what;
        EXPECT_EQ(k.zone, s->zone.isEmpty() ? std::string("empty") : zoneText(*s)) << k.what;
        s->release();
    }
    start->release();
}

TEST_F(Steps, RatesStopClocksOrReportConflicts)
{
    System& sys = b.finish();
    sys.hasStopWatches = true;
    // P's rates are read before Q's, so a conflict between the two is reported at Q.C, with the
    // rate that came second.
    const struct {
        const char* what;
        std::vector<int32_t> ratesP;  // rates of x in P's location, in order
        std::vector<int32_t> ratesQ;
        bool stopped;
        const char* message;
    } cases[] = {
        {"no rates", {}, {}, false, nullptr},
        {"both stop x", {0}, {0}, true, nullptr},
        {"x runs", {1}, {}, false, nullptr},
        {"stopped, then running", {0}, {1}, false, "[Q.C] Conflicting x'==1"},
        {"running, then stopped", {1}, {0}, false, "[Q.C] Conflicting x'==0"},
        {"rate 2", {}, {2}, false, "[Q.C:x] Clock rate(2) must be to 0 or 1."},
        {"rate -1", {-1}, {}, false, "[P.A:x] Clock rate(-1) must be to 0 or 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        p->locations[0]->rates.clear();
        q->locations[0]->rates.clear();
        for (int32_t r : c.ratesP) {
            // The first argument is the clock number, here x, and the second its rate.
            p->locations[0]->addRate(constant(1), constant(r));
        }
        for (int32_t r : c.ratesQ) {
            q->locations[0]->addRate(constant(1), constant(r));
        }
        SymbolicState* s = sys.initialState();
        // Exactly one word: one bit per clock, as the callers allocate it.
        std::unique_ptr<uint32_t[]> stopped(new uint32_t[1]);
        // A recognisable pattern tells a word that was left alone from one that was written with
        // zero.
        stopped[0] = 0xFFFFFFF0u;
        if (c.message == nullptr) {
            EXPECT_EQ(c.stopped, sys.computeRates(s, stopped.get()));
            if (c.ratesP.empty() && c.ratesQ.empty()) {
                EXPECT_EQ(0xFFFFFFF0u, stopped[0]);  // untouched
            } else {
                // Clock x is number 1, so its bit is 1 << 1 = 2. If x runs, the word is cleared,
                // not left at the pattern.
                EXPECT_EQ(c.stopped ? 2u : 0u, stopped[0]);
            }
        } else {
            try {
                sys.computeRates(s, stopped.get());
                ADD_FAILURE();
            } catch (const RuntimeException& e) {
                EXPECT_STREQ(c.message, e.what());
            }
        }
        s->release();
    }
}

TEST(StepRates, StoppedSetSpansSeveralWords)
{
    // 40 clocks: the stopped set takes two words and nothing more.
    Builder b(1);
    // The reference clock counts as one of the 40, so the loop adds only 39.
    for (int k = 1; k < 40; ++k) {
        b.clock("c" + std::to_string(k));
    }
    Process* p = b.process("P", {"A"});
    // Clocks 35 and 3 both use bit 3, in different words: 35 = 32 + 3. Only 35 is stopped, so a
    // mixed-up word index would show in the checks.
    p->locations[0]->addRate(constant(35), constant(0));
    p->locations[0]->addRate(constant(3), constant(1));
    System& sys = b.finish();
    sys.hasStopWatches = true;
    SymbolicState* s = sys.initialState();
    // The words start uninitialised, so computeRates has to write both, including the first, where
    // no clock is stopped.
    std::unique_ptr<uint32_t[]> stopped(new uint32_t[2]);
    EXPECT_TRUE(sys.computeRates(s, stopped.get()));
    EXPECT_EQ(0u, stopped[0]);
    EXPECT_EQ(1u << 3, stopped[1]);
    s->release();
}

TEST_F(Steps, StepBackUndoesResetsThenApplyGuards)
{
    // Guard x >= 3, update x := 0; after the step y == x and x <= 5.
    Edge* e = b.edge(p, 0, 1, ge(1, 3), Expr(), assign(x, 0));
    System& sys = b.finish();
    SymbolicState* source = sys.initialState();
    source->delay();
    dbm::fed_t fed(3);
    fed.setInit();
    // A raw value of 1 means "at most 0", so the first two entries together say x == y.
    const dbm::ClockConstraint after[] = {{1, 2, 1}, {2, 1, 1}, {1, 0, dbm::rawLE(5)}};
    fed.constrainAll(after, 3);
    const dbm::fed_t sourceZone = source->zone;
    // Undoing x := 0 keeps only points with x == 0, hence y == 0 too, and then frees x. The guard
    // adds x >= 3. The old x <= 5 is gone, since it spoke of the value after the reset.
    sys.stepBack(*source, transition({e}), fed, nullptr);
    EXPECT_EQ(1u, fed.size());
    SymbolicState* shown = source->clone();
    shown->zone = fed;
    // The source zone has x == y, which this result contradicts: stepBack does not intersect the
    // federation with it.
    EXPECT_EQ("x>=3, y<=0, y-x<=-3", zoneText(*shown));
    // The source state is unchanged.
    EXPECT_EQ(sourceZone.getRecord(), source->zone.getRecord());

    // A source invariant narrows the result; a blocking expression that
    // holds may narrow it further.
    p->locations[0]->setInvariant(le(1, 8), "x <= 8");
    dbm::fed_t again(3);
    again.setInit();
    again.constrainAll(after, 3);
    Expr blocking = le(1, 6);
    // Both the invariant x <= 8 and the blocking x <= 6 apply, and the tighter 6 is what shows.
    sys.stepBack(*source, transition({e}), again, blocking.get());
    shown->zone = again;
    EXPECT_EQ("x>=3, x<=6, x-y<=6, y<=0, y-x<=-3", zoneText(*shown));
    shown->release();
    source->release();
}

TEST_F(Steps, StepBackThroughTwoResetsOfOneClock)
{
    // x := 5, then x := 0 in the after-update chain; the result frees x.
    Edge* e = b.edge(p, 0, 1, Expr(), Expr(), assign(x, 5));
    System& sys = b.finish();
    sys.appendAfterUpdate(assign(x, 0));
    SymbolicState* source = sys.initialState();
    dbm::fed_t fed(3);
    fed.setInit();
    const dbm::ClockConstraint atZero{1, 0, dbm::rawLE(0)};
    fed.constrainAll(&atZero, 1);
    // The resets must be undone last one first. Undoing x := 0 accepts x == 0 and frees x, after
    // which x := 5 can be undone too. Starting with x := 5 would meet x == 0 and leave nothing.
    sys.stepBack(*source, transition({e}), fed, nullptr);
    SymbolicState* shown = source->clone();
    shown->zone = fed;
    EXPECT_EQ("", zoneText(*shown));
    // A target where x is not 0 cannot be reached.
    dbm::fed_t none(3);
    none.setInit();
    // This reads 0 - x < 0, that is x > 0.
    const dbm::ClockConstraint positive{0, 1, dbm::rawLT(0)};
    none.constrainAll(&positive, 1);
    sys.stepBack(*source, transition({e}), none, nullptr);
    EXPECT_TRUE(none.isEmpty());
    shown->release();
    source->release();
}

TEST_F(Steps, StepBackWithInconsistentBlocking)
{
    Edge* e = b.edge(p, 0, 1);
    System& sys = b.finish();
    SymbolicState* source = sys.initialState();
    // Allocating and releasing a state puts a known one in the pool. Getting the same pointer
    // later shows that nothing kept it.
    SymbolicState* pooled = sys.allocateState();
    pooled->release();
    dbm::fed_t fed(3);
    fed.setInit();
    // With x at most 5, x > 1000 empties the zone, which stepBack reports as a Bug and not as an
    // empty result.
    Expr never = gt(1, 1000);
    // The temporary vector lives until the end of the full expression, so data() stays valid
    // during the call.
    fed.constrainAll(std::vector<dbm::ClockConstraint>{{1, 0, dbm::rawLE(5)}}.data(), 1);
    try {
        sys.stepBack(*source, transition({e}), fed, never.get());
        ADD_FAILURE();
    } catch (const Bug& bug) {
        EXPECT_STREQ("stepBack failed due to inconsistent blocking.", bug.what());
    }
    SymbolicState* again = sys.allocateState();
    EXPECT_EQ(pooled, again);  // the blocking state went back
    again->release();
    source->release();
}

} // namespace
