// The liveness checker over hand-built models: the witnesses it reports
// (cycles, deadlocked and diverging states) and those it must not, what
// the passed list keeps between searches, and the states it gives back.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "checker_fixture.h"
#include "pipeline/property_bus.h"
#include "runtime/clock_expressions.h"
#include "stores/css.h"
#include "stores/passed_list.h"
#include "verifier/filter_configuration.h"
#include "verifier/liveness_checker.h"

namespace {

using namespace checker_test;
namespace names = pipeline::names;
namespace keys = pipeline::keys;

class LivenessTest : public ModelTest {
public:
    LivenessTest() : m(4)
    {
        m.clock("x");
        p = m.process("P", {"A", "B", "C"});
        prepareRegistry(registry);
    }
    ~LivenessTest() override { checker.reset(); }

    Location& location(int32_t n) { return *p->locations[size_t(n)]; }

    // A started checker for the predicate over the finished model; with
    // `lowerUpper`, told that the extrapolation keeps lower and upper
    // bounds apart, which makes its deadlock detector delay every state
    // again (there is no extrapolation stage here).
    void prepare(const Expr& predicate, bool lowerUpper = false)
    {
        System& system = m.finish();
        checker.reset(createLivenessChecker(&registry));
        css.reset(new CSS(&system, false));
        pairs.target = checker.get();
        checker->setProperty(keys::SYSTEM, &system);
        checker->setProperty(keys::COLOR_STATE_SET, css.get());
        checker->setProperty(keys::TRACESTORE, css.get());
        checker->setProperty(keys::EXPRESSION, predicate.get());
        checker->setProperty(keys::EXTRAPOLATE_LU, &lowerUpper);
        checker->setSink(&pairs);
        checker->start();
    }

    // Searches from the initial state.
    void search() { searchFromInitial(*m.system, *checker); }

    std::vector<int32_t> numbered() const { return Numbering::current()->locations; }

    Builder m;
    Process* p;
    FilterConfiguration registry;
    base::Ref<CSS> css;
    std::unique_ptr<LivenessChecker> checker;
    StopPairs pairs;
};


TEST_F(LivenessTest, WitnessesAndTheirPairs)
{
    const struct Row {
        const char* name;
        bool y;  // a second clock
        std::function<void(LivenessTest&)> model;
        std::function<Expr()> predicate;
        PairList expected;
    } rows[] = {
        {"a cycle through two locations with bounded clocks", false,
         [](LivenessTest& t) {
             t.location(0).setInvariant(le(1, 2), "x <= 2");
             t.location(1).setInvariant(le(1, 2), "x <= 2");
             t.m.edge(t.p, 0, 1, ge(1, 1), Expr(), resetClock(1));
             t.m.edge(t.p, 1, 0, ge(1, 1), Expr(), resetClock(1));
         },
         [] { return constant(1); }, {{0, 2}}},
        {"a self-loop", false,
         [](LivenessTest& t) {
             t.location(0).setInvariant(le(1, 1), "x <= 1");
             t.m.edge(t.p, 0, 0, ge(1, 1), Expr(), resetClock(1));
         },
         [] { return constant(1); }, {{0, 1}}},
        {"a cycle in which time does not pass", false,
         [](LivenessTest& t) {
             t.location(0).setInvariant(le(1, 3), "x <= 3");
             t.m.edge(t.p, 0, 0);
         },
         [] { return constant(1); }, {{0, 1}}},
        {"a deadlock inside the predicate", false,
         [](LivenessTest& t) { t.location(0).setInvariant(le(1, 5), "x <= 5"); },
         [] { return constant(1); }, {{0, 0}}},
        {"time diverging inside the predicate (also deadlocked)", false, [](LivenessTest&) {},
         [] { return constant(1); }, {{0, 0}, {0, 0}}},
        {"time diverging, but not deadlocked", false,
         [](LivenessTest& t) { t.m.edge(t.p, 0, 1, ge(1, 4)); },
         [] { return Expr(new At(0)); }, {{0, 0}}},
        {"the initial state outside the predicate", false,
         [](LivenessTest& t) { t.m.edge(t.p, 0, 1); }, [] { return Expr(new At(1)); }, {}},
        {"a location that must be left", false,
         [](LivenessTest& t) {
             t.location(0).setInvariant(le(1, 5), "x <= 5");
             t.m.edge(t.p, 0, 1, ge(1, 2));
             t.m.edge(t.p, 1, 0, Expr(), Expr(), resetClock(1));
         },
         [] { return Expr(new At(0)); }, {}},
        // Back at A with y - x in [0, 2]: the zone meets the first one, but
        // no run repeats the loop while y <= 3.
        {"a return that cannot be repeated", true,
         [](LivenessTest& t) {
             t.m.edge(t.p, 0, 1, Expr(), Expr(), resetClock(1));
             t.m.edge(t.p, 1, 0, ge(1, 1));
         },
         [] { return le(2, 3); }, {}},
        // B is entered with x on both sides of 1, and the loop back to B
        // at x == 3 resets x: from x < 1 the next round waits through
        // x == 1 in C, so no run keeps A or x != 1 for ever.
        {"a cycle that waits through a gap of the predicate", false,
         [](LivenessTest& t) {
             t.location(0).setInvariant(le(1, 2), "x <= 2");
             t.location(1).setInvariant(le(1, 3), "x <= 3");
             t.location(2).setInvariant(le(1, 3), "x <= 3");
             t.m.edge(t.p, 0, 1);
             t.m.edge(t.p, 1, 2);
             t.m.edge(t.p, 2, 1, ge(1, 3), Expr(), resetClock(1));
         },
         [] { return Expr(new OrExpr(Expr(new At(0)), Expr(new OrExpr(lt(1, 1), gt(1, 1))))); }, {}},
    };
    // Each search with the detector taking its states as delayed where the
    // predicate reads no clock, and with it delaying them again.
    for (const Row& row : rows) {
        for (const bool again : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (again ? ", delayed again" : ""));
            checker.reset();
            reset();
            m = Builder(4);
            m.clock("x");
            if (row.y) {
                m.clock("y");
            }
            p = m.process("P", {"A", "B", "C"});
            pairs.got.clear();
            row.model(*this);
            prepare(row.predicate(), again);
            search();
            EXPECT_EQ(pairs.got, row.expected);
            for (const std::pair<int, int>& pair : pairs.got) {
                // A cycle returns to the discrete state where it begins.
                EXPECT_EQ(numbered()[size_t(pair.first)], numbered()[size_t(pair.second)]);
            }
            checker->finish();
        }
    }
}

// The closing successor of a cycle is not entered on the search path; it
// goes back to the pool once the stages behind the passed list saw it.
TEST_F(LivenessTest, TheClosingStateGoesBackToThePool)
{
    location(0).setInvariant(le(1, 1), "x <= 1");
    m.edge(p, 0, 0, ge(1, 1), Expr(), resetClock(1));
    prepare(constant(1));
    search();
    ASSERT_EQ(pairs.got, (PairList{{0, 1}}));
    SymbolicState* closing = Numbering::current()->states[1];
    // It is in the pool: the pool hands it out among the next few states.
    std::vector<SymbolicState*> taken;
    bool found = false;
    for (int k = 0; k < 16 && !found; ++k) {
        taken.push_back(m.system->allocateState());
        found = taken.back() == closing;
    }
    for (size_t k = taken.size(); k-- > 0;) {
        taken[k]->release();
    }
    EXPECT_TRUE(found);
    checker->finish();
}

// The search goes depth first along the newest transition listed: the
// last in the transition stage's order, whatever reads a clock.  A to B
// reads x, A to C does not; each of B and C has a cycle, and the one
// found is C's.
TEST_F(LivenessTest, TheLastTransitionListedIsFollowedFirst)
{
    location(0).setInvariant(le(1, 2), "x <= 2");
    location(1).setInvariant(le(1, 1), "x <= 1");
    location(2).setInvariant(le(1, 1), "x <= 1");
    m.edge(p, 0, 1, ge(1, 1), Expr(), resetClock(1));
    m.edge(p, 0, 2, Expr(), Expr(), resetClock(1));
    m.edge(p, 1, 1, ge(1, 1), Expr(), resetClock(1));
    m.edge(p, 2, 2, ge(1, 1), Expr(), resetClock(1));
    prepare(constant(1));
    search();
    ASSERT_EQ(pairs.got, (PairList{{1, 2}}));
    EXPECT_EQ(numbered(), (std::vector<int32_t>{0, 2, 2}));
    checker->finish();
}

// A complete search keeps what it explored: the same start is then
// covered and explored no further, until finish clears the list.
TEST_F(LivenessTest, CompletedStatesAreNotEnteredAgainUntilFinish)
{
    location(0).setInvariant(le(1, 5), "x <= 5");
    m.edge(p, 0, 1, ge(1, 2));
    m.edge(p, 1, 0, Expr(), Expr(), resetClock(1));
    prepare(Expr(new At(0)));
    search();
    const size_t states = numbered().size();
    EXPECT_GT(states, 1u);
    search();
    EXPECT_EQ(numbered().size(), states);
    checker->finish();
    search();
    EXPECT_EQ(numbered().size(), 2 * states - 1);
    EXPECT_TRUE(pairs.got.empty());
    checker->finish();
}

// A guard that cannot be evaluated while the transitions of an entered
// state are listed: the error passes, and finishing gives every state back
// exactly once.
TEST_F(LivenessTest, AnErrorWhileExpandingLeavesNoStateTwice)
{
    location(0).setInvariant(le(1, 5), "x <= 5");
    location(1).setInvariant(le(1, 5), "x <= 5");
    m.edge(p, 0, 1, Expr(), Expr(), resetClock(1));
    m.edge(p, 1, 2, Expr(), Expr(new Probe(1, true)));
    prepare(constant(1));
    SymbolicState* s = m.system->initialState();
    s->traceIndex = 0;
    Successor initial(s, emptyTransition);
    EXPECT_THROW(checker->put(&initial), CannotEvaluateExpression);
    checker->finish();
    EXPECT_TRUE(pairs.got.empty());
}

} // namespace
