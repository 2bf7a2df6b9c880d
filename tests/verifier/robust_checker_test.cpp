// The robust reachability checker and its depth-first stack over
// hand-built models: what the cycle analysis does with the state that
// closes a cycle, which states the search offers to the query, and the
// states it gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "checker_fixture.h"
#include "pipeline/property_bus.h"
#include "pipeline/waiting_stack.h"
#include "stores/css.h"
#include "stores/passed_list.h"
#include "verifier/filter_configuration.h"
#include "verifier/robust_checker.h"
#include "verifier/robust_dfs_stack.h"

namespace {

using namespace checker_test;
namespace names = pipeline::names;
namespace keys = pipeline::keys;

typedef std::function<bool(double, double)> OnXY;

// The points (x, y) of [0, 3]^2, every half unit, at which the zone and the
// predicate disagree.
std::string disagreementsXY(const dbm::fed_t& zone, const OnXY& expected)
{
    std::ostringstream out;
    for (double x = 0; x <= 3; x += 0.5) {
        for (double y = 0; y <= 3; y += 0.5) {
            const double point[3] = {0, x, y};
            const bool in = zone.containsReal(point, 3);
            if (in != expected(x, y)) {
                out << "(" << x << "," << y << (in ? ")+ " : ")- ");
            }
        }
    }
    return out.str();
}

// Keeps the last state it is given, without owning it.
class Capture : public pipeline::Sink<Successor> {
public:
    bool put(Successor* item) override
    {
        state = item->state;
        return true;
    }
    SymbolicState* state = nullptr;
};

// The states offered to the query: the location of process 0 and the zone
// of each; stops the search at the first state in stopAt.
class Offered : public pipeline::Sink<Successor> {
public:
    bool put(Successor* item) override
    {
        const int32_t location = item->state->getLocation(0).number;
        locations.push_back(location);
        zones.push_back(item->state->zone);
        item->state->release();
        if (location == stopAt) {
            target->setProperty(keys::STOP, nullptr);
        }
        return true;
    }
    std::vector<int32_t> locations;
    std::vector<dbm::fed_t> zones;
    int32_t stopAt = -1;
    pipeline::Connectable* target = nullptr;
};

class RobustTest : public ModelTest {
public:
    RobustTest() : m(8)
    {
        newModel(true);
        prepareRegistry(registry);
        entered.owner = false;
    }
    ~RobustTest() override
    {
        checker.reset();
        dfs.reset();
        passed.reset();
        successors.reset();
        delay.reset();
    }

    Location& location(int32_t n) { return *p->locations[size_t(n)]; }

    // A fresh model: clock x, clock y when asked for, process P in A, B, C
    // or D.
    void newModel(bool y)
    {
        checker.reset();
        dfs.reset();
        reset();
        m = Builder(8);
        m.clock("x");
        if (y) {
            m.clock("y");
        }
        p = m.process("P", {"A", "B", "C", "D"});
    }

    // --- Driving the depth-first stack by hand ------------------------------------

    // The stack, its own stores and a successor chain over the finished
    // model.
    void prepareStack()
    {
        System& system = m.finish();
        css.reset(new CSS(&system, false));
        passed.reset(dynamic_cast<PassedList*>(registry.create(names::PASSED_LIST)));
        passed->setProperty(keys::COLOR_STATE_SET, css.get());
        dfs.reset(new RobustDFSStack(passed.get(), &reexplore, registry));
        dfs->setProperty(keys::SYSTEM, &system);
        dfs->setSink(&entered);
        dfs->start();
        successors.reset(dynamic_cast<pipeline::Filter<Successor, Successor>*>(
            registry.create(names::SUCCESSOR_FILTER)));
        delay.reset(dynamic_cast<pipeline::Filter<Successor, Successor>*>(
            registry.create(names::DELAY_FILTER)));
        successors->setSink(delay.get());
        delay->setSink(&captured);
    }

    // Enters the delayed initial state, then the successor over each edge
    // of the path from the top of the stack.
    void follow(const std::vector<Edge*>& path)
    {
        Successor initial(m.system->initialState(), emptyTransition);
        delay->put(&initial);
        ASSERT_TRUE(dfs->put(&initial));
        for (Edge* e : path) {
            captured.state = nullptr;
            Successor next(dfs->top()->clone(), transition({e}));
            successors->put(&next);
            ASSERT_NE(captured.state, nullptr) << "edge " << e->number;
            closing = captured.state;
            closingZone = closing->zone;
            dfs->put(&next);
        }
    }

    Builder m;
    Process* p;
    FilterConfiguration registry;
    base::Ref<CSS> css;
    std::unique_ptr<PassedList> passed;
    WaitingStack reexplore;
    std::unique_ptr<RobustDFSStack> dfs;
    std::unique_ptr<pipeline::Filter<Successor, Successor>> successors;
    std::unique_ptr<pipeline::Filter<Successor, Successor>> delay;
    Recorder entered;  // does not own: the entries do
    Capture captured;
    SymbolicState* closing = nullptr;
    dbm::fed_t closingZone;

    // --- The checker ---------------------------------------------------------------

    // A started checker for the goal over the finished model.
    void prepareChecker(const Expr& goal, bool traceStore = true)
    {
        System& system = m.finish();
        checker.reset(createRobustReachabilityChecker(&registry));
        css.reset(new CSS(&system, false));
        offered.target = checker.get();
        checker->setProperty(keys::SYSTEM, &system);
        checker->setProperty(keys::COLOR_STATE_SET, css.get());
        checker->setProperty(keys::TRACESTORE, traceStore ? css.get() : nullptr);
        checker->setProperty(keys::EXPRESSION, goal.get());
        checker->setSink(&offered);
        checker->start();
    }

    void search() { searchFromInitial(*m.system, *checker); }

    std::unique_ptr<RobustReachabilityChecker> checker;
    Offered offered;
};

// Models for both halves.  Clocks: x is 1, y is 2.

// A (x <= 1) -> B when x >= 1, x := 0; B (y <= 1) -> A when y >= 1,
// y := 0.  Exactly, A is left at x = y = 1 and B at x = 0, y = 1; a small
// drift lets y - x take any value in [0, 1].
void driftCycle(RobustTest& t, std::vector<Edge*>& path)
{
    t.location(0).setInvariant(le(1, 1), "x <= 1");
    t.location(1).setInvariant(le(2, 1), "y <= 1");
    path.push_back(t.m.edge(t.p, 0, 1, ge(1, 1), Expr(), resetClock(1)));
    path.push_back(t.m.edge(t.p, 1, 0, ge(2, 1), Expr(), resetClock(2)));
}

enum class Outcome { Released, QueuedUnchanged, QueuedEnlarged };

TEST_F(RobustTest, WhatTheCycleAnalysisDoesWithTheClosingState)
{
    const struct Row {
        const char* name;
        bool y;
        std::function<void(RobustTest&, std::vector<Edge*>&)> model;
        Outcome outcome;
        OnXY enlarged;  // the closing zone after an enlargement
    } rows[] = {
        {"time passes nowhere on the cycle", true,
         [](RobustTest& t, std::vector<Edge*>& path) {
             t.location(0).setUrgent(true);
             t.location(1).setUrgent(true);
             path.push_back(t.m.edge(t.p, 0, 1));
             path.push_back(t.m.edge(t.p, 1, 0));
         },
         Outcome::QueuedUnchanged, nullptr},
        // x is bounded by the invariant and never reset: the second turn
        // returns inside the first.
        {"a clock bounded above and never reset", true,
         [](RobustTest& t, std::vector<Edge*>& path) {
             t.location(0).setInvariant(le(1, 5), "x <= 5");
             Edge* loop = t.m.edge(t.p, 0, 0, ge(2, 1), Expr(), resetClock(2));
             path = {loop, loop};
         },
         Outcome::QueuedUnchanged, nullptr},
        // B -> A (x := 0) leaves x = y in A, but A -> B needs x > y: the
        // return lies inside A's zone (x >= y), yet no run turns twice.
        {"a cycle that cannot be repeated", true,
         [](RobustTest& t, std::vector<Edge*>& path) {
             path.push_back(t.m.edge(t.p, 3, 0, Expr(), Expr(), resetClock(2)));
             path.push_back(t.m.edge(t.p, 0, 1, makeAnd(ge(1, 1), lt(2, 1)), Expr(), resetClock(2)));
             path.push_back(t.m.edge(t.p, 1, 0, le(2, 0), Expr(), resetClock(1)));
             t.p->initialLocation = t.p->locations[3];
         },
         Outcome::Released, nullptr},
        {"drift accumulates along the cycle", true, driftCycle, Outcome::QueuedEnlarged,
         [](double x, double y) { return (x == y && x <= 1) || (x == 1 && y <= 1); }},
        // The cycle's stable zone is A's whole zone again.
        {"a cycle of one step", false,
         [](RobustTest& t, std::vector<Edge*>& path) {
             t.location(0).setInvariant(le(1, 2), "x <= 2");
             path.push_back(t.m.edge(t.p, 0, 0, ge(1, 1), Expr(), resetClock(1)));
         },
         Outcome::QueuedUnchanged, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        newModel(row.y);
        entered.states.clear();
        std::vector<Edge*> path;
        row.model(*this, path);
        prepareStack();
        follow(path);
        // Every state but the closing one was entered.
        EXPECT_EQ(entered.states.size(), path.size());
        if (row.outcome == Outcome::Released) {
            EXPECT_EQ(reexplore.size(), 0u);
            EXPECT_TRUE(releasedLast(*m.system, closing));
            continue;
        }
        Successor queued;
        ASSERT_TRUE(reexplore.get(&queued));
        EXPECT_EQ(queued.state, closing);
        EXPECT_EQ(queued.transition, transition({path.back()}));
        if (row.outcome == Outcome::QueuedUnchanged) {
            EXPECT_TRUE(queued.state->zone.isSubsetEq(closingZone) &&
                        closingZone.isSubsetEq(queued.state->zone));
        } else {
            EXPECT_TRUE(closingZone.isSubsetEq(queued.state->zone));
            EXPECT_EQ(disagreementsXY(queued.state->zone, row.enlarged), "");
        }
        queued.state->release();
    }
}

TEST_F(RobustTest, StatesOfferedToTheQuery)
{
    const struct Row {
        const char* name;
        bool y;
        std::function<void(RobustTest&)> model;
        std::vector<int32_t> offered;  // locations in order; empty: see below
        bool reachesC;
    } rows[] = {
        // Depth first, the transition listed last first; C from B is
        // covered by C from A.
        {"no cycle", true,
         [](RobustTest& t) {
             t.m.edge(t.p, 0, 1);
             t.m.edge(t.p, 0, 2);
             t.m.edge(t.p, 1, 2);
         },
         {0, 2, 1}, true},
        // C needs x > 0 in B, where exactly x = 0.
        {"a cycle that drifts into C", true,
         [](RobustTest& t) {
             std::vector<Edge*> path;
             driftCycle(t, path);
             t.m.edge(t.p, 1, 2, gt(1, 0));
         },
         {}, true},
        // x stays below 3 however the cycle drifts.
        {"a cycle that cannot reach C", false,
         [](RobustTest& t) {
             t.location(0).setInvariant(le(1, 2), "x <= 2");
             t.m.edge(t.p, 0, 0, ge(1, 1), Expr(), resetClock(1));
             t.m.edge(t.p, 0, 2, gt(1, 3));
         },
         {0}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        newModel(row.y);
        offered.locations.clear();
        offered.zones.clear();
        row.model(*this);
        prepareChecker(constant(1));
        search();
        checker->finish();
        if (!row.offered.empty()) {
            EXPECT_EQ(offered.locations, row.offered);
        }
        const std::vector<int32_t>& got = offered.locations;
        EXPECT_EQ(std::find(got.begin(), got.end(), 2) != got.end(), row.reachesC);
    }
}

// The closing state of the drifting cycle comes back after the search,
// enlarged, and C is reached only from there.
TEST_F(RobustTest, TheEnlargedStateIsExploredAfterTheSearch)
{
    std::vector<Edge*> path;
    driftCycle(*this, path);
    m.edge(p, 1, 2, gt(1, 0));
    prepareChecker(constant(1));
    search();
    checker->finish();
    const std::vector<int32_t>& got = offered.locations;
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ((std::vector<int32_t>{got[0], got[1], got[2]}), (std::vector<int32_t>{0, 1, 0}));
    const double corner[3] = {0, 1, 0};  // x = 1, y = 0 in A
    EXPECT_FALSE(offered.zones[0].containsReal(corner, 3));
    EXPECT_TRUE(offered.zones[2].containsReal(corner, 3));
    EXPECT_GT(std::find(got.begin(), got.end(), 2) - got.begin(), 2);
}

// A goal stops the search: no transition is taken further, and the
// enlarged state queued before it is given back unexplored.  A -> D is
// listed first, so it is taken last, after the cycle through B.
TEST_F(RobustTest, StopEndsTheSearch)
{
    m.edge(p, 0, 3);
    std::vector<Edge*> path;
    driftCycle(*this, path);
    m.edge(p, 1, 2, gt(1, 0));
    offered.stopAt = 3;
    prepareChecker(constant(1));
    search();
    EXPECT_EQ(offered.locations, (std::vector<int32_t>{0, 1, 3}));
    checker->finish();
}

TEST_F(RobustTest, TheTraceStageStandsInTheChainOnlyWithAStore)
{
    for (bool store : {false, true}) {
        SCOPED_TRACE(store);
        newModel(false);
        m.edge(p, 0, 1);
        m.edge(p, 1, 2);
        prepareChecker(constant(1), store);
        search();
        const std::vector<int32_t> numbered = store ? std::vector<int32_t>{0, 1, 2}
                                                    : std::vector<int32_t>{0};
        EXPECT_EQ(Numbering::current()->locations, numbered);
        checker->finish();
    }
}

// Completed states stay passed between searches until finish.
TEST_F(RobustTest, FinishClearsThePassedList)
{
    m.edge(p, 0, 1);
    m.edge(p, 1, 2);
    prepareChecker(constant(1));
    search();
    EXPECT_EQ(offered.locations.size(), 3u);
    search();
    EXPECT_EQ(offered.locations.size(), 3u);
    checker->finish();
    search();
    EXPECT_EQ(offered.locations.size(), 6u);
    checker->finish();
}

// A guard that cannot be evaluated while the transitions of an entered
// state are listed: the error passes, and every state goes back to the
// pool exactly once (the sanitizer build stops at a second release).
TEST_F(RobustTest, AnErrorWhileExpandingLeavesNoStateTwice)
{
    location(0).setInvariant(le(1, 5), "x <= 5");
    m.edge(p, 0, 1, Expr(), Expr(), resetClock(1));
    m.edge(p, 1, 2, Expr(), Expr(new Probe(1, true)));
    prepareChecker(constant(1));
    SymbolicState* s = m.system->initialState();
    s->traceIndex = 0;
    Successor initial(s, emptyTransition);
    EXPECT_THROW(checker->put(&initial), CannotEvaluateExpression);
    checker->finish();
    checker.reset();
}

} // namespace
