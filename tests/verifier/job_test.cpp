// Jobs, the final sinks of a check, the cost functions and the job
// progress stage.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../runtime/model_fixture.h"
#include "base/exceptions.h"
#include "dbm/constraints.h"
#include "pipeline/property_bus.h"
#include "pipeline/successor.h"
#include "verifier/cost_functions.h"
#include "verifier/filter_configuration.h"
#include "verifier/job.h"
#include "verifier/job_progress_filter.h"
#include "verifier/sinks.h"
#include "verifier/trace_store.h"

namespace {

using namespace fixture;

// Tells when its last reference goes.
class TaggedConstant : public Constant {
public:
    // Keeps a reference to the caller's list, not a copy, so the list must outlive the object. The
    // tests therefore declare the list before the job that holds the expressions.
    TaggedConstant(int32_t value, std::vector<std::string>& gone, std::string name)
        : Constant(value), gone(gone), name(std::move(name)) {}
    ~TaggedConstant() override { gone.push_back(name); }
    std::vector<std::string>& gone;
    std::string name;
};

class TestJob : public AbstractJob {
public:
    explicit TestJob(const PropertyEntry& entry) : AbstractJob(entry) {}
    // Counts before it throws, so a failing call is counted too.
    void progress() override
    {
        ++calls;
        if (failing) {
            throw std::runtime_error("progress failed");
        }
    }
    void error(const char* message) override { throw std::runtime_error(message); }
    int calls = 0;
    bool failing = false;
};

// Builds an entry with fixed line and number, which the first test reads back from the job. A
// given query job is held by reference count; without one the entry's pointer stays null.
PropertyEntry entryOf(PropertyKind kind, SSQLJob* ssql = nullptr)
{
    PropertyEntry entry;
    entry.line = 7;
    entry.number = 2;
    entry.kind = kind;
    entry.ssqlJob.reset(ssql);
    return entry;
}

TEST(AbstractJobTest, ANewJobHasNothingYet)
{
    base::Ref<TestJob> job(new TestJob(entryOf(KIND_REACHABILITY)));
    EXPECT_EQ(job->status, STATUS_NOT_RUN);
    EXPECT_FALSE(job->trace);
    EXPECT_FALSE(job->loopTrace);
    EXPECT_FALSE(job->ssqlJob);
    EXPECT_EQ(job->getStateSpaceQuery(), nullptr);
    ASSERT_TRUE(job->statistics);
    EXPECT_EQ(job->statistics->find("Load"), nullptr);
    EXPECT_EQ(job->expressionCount(), 0);
    EXPECT_EQ(job->line, 7);
    EXPECT_EQ(job->number, 2);
    EXPECT_EQ(job->kind, KIND_REACHABILITY);
    job->setStatus(STATUS_MAYBE_HOLDS);
    EXPECT_EQ(job->status, STATUS_MAYBE_HOLDS);
}

TEST(AbstractJobTest, AMissingExpressionReadsAsTrue)
{
    std::vector<std::string> gone;
    base::Ref<TestJob> job(new TestJob(entryOf(KIND_SAFETY)));
    base::Ref<Expression> stored(new TaggedConstant(0, gone, "p"));
    // Index 0 of an empty list and an index far past the end are both answered with a constant 1
    // instead of an error.
    for (uint32_t i : {0u, 5u}) {
        base::Ref<Expression> e = job->getExpression(i);
        ASSERT_TRUE(dynamic_cast<Constant*>(e.get()));
        EXPECT_EQ(e->evaluate(nullptr), 1);
    }
    job->addExpression(NARV::expression_t(), stored);
    EXPECT_EQ(job->expressionCount(), 1);
    // Only the difference matters: the local Ref and the job's list already hold the expression,
    // and the returned Ref must add exactly one.
    int32_t before = stored->getRefCount();
    base::Ref<Expression> got = job->getExpression(0);
    EXPECT_EQ(got.get(), stored.get());
    EXPECT_EQ(stored->getRefCount(), before + 1);
    EXPECT_EQ(job->getExpression(1)->evaluate(nullptr), 1);  // index equal to the count
}

TEST(AbstractJobTest, ExpressionsAreReleasedInListOrderWhenClearedOrDestroyed)
{
    std::vector<std::string> gone;
    base::Ref<TestJob> job(new TestJob(entryOf(KIND_LEADS_TO)));
    // The temporary Ref is gone after this statement, leaving the job's list as the only holder.
    // Clearing the list therefore destroys the expression at once, and its destructor records the
    // name.
    job->addExpression(NARV::expression_t(), base::Ref<Expression>(new TaggedConstant(1, gone, "p")));
    job->addExpression(NARV::expression_t(), base::Ref<Expression>(new TaggedConstant(0, gone, "not q")));
    job->clearExpressions();
    EXPECT_EQ(gone, (std::vector<std::string>{"p", "not q"}));
    EXPECT_EQ(job->expressionCount(), 0);

    job->addExpression(NARV::expression_t(), base::Ref<Expression>(new TaggedConstant(1, gone, "again")));
    job.reset();
    EXPECT_EQ(gone.back(), "again");
}

TEST(AbstractJobTest, HoldsItsQueryJobAndTracesUntilItGoes)
{
    SSQLJob* ssql = new SSQLJob(nullptr, NARV::expression_t());
    // Takes a reference before the job does, so the query job outlives the inner block and its
    // count can still be read there.
    base::Ref<SSQLJob> mine(ssql);
    base::Ref<Trace> trace(new NullTrace());
    {
        base::Ref<TestJob> job(new TestJob(entryOf(KIND_REACHABILITY, ssql)));
        EXPECT_EQ(job->ssqlJob.get(), ssql);
        EXPECT_EQ(job->getStateSpaceQuery(), ssql);  // what the query stage steps
        job->trace = trace;
        job->loopTrace = trace;
        // Two holders: mine and the job, as the temporary entry is already gone. The trace has
        // three: the local Ref, trace and loopTrace.
        EXPECT_EQ(ssql->getRefCount(), 2);
        EXPECT_EQ(trace->getRefCount(), 3);
    }
    EXPECT_EQ(ssql->getRefCount(), 1);
    EXPECT_EQ(trace->getRefCount(), 1);
}

TEST(AbstractJobTest, TheReachabilityKinds)
{
    const std::pair<PropertyKind, bool> cases[] = {
        {KIND_SAFETY, true},          {KIND_REACHABILITY, true},      {KIND_POSSIBLY_ALWAYS, false},
        {KIND_INEVITABLY, false},     {KIND_LEADS_TO, false},         {KIND_ROBUST_SAFETY, true},
        {KIND_ROBUST_REACHABILITY, true}, {KIND_SUPREMUM, false},
    };
    for (const auto& c : cases) {
        base::Ref<TestJob> job(new TestJob(entryOf(c.first)));
        EXPECT_EQ(job->isReachability(), c.second) << c.first;
    }
}

// The head of a pipeline as a sink sees it: the keys it is sent, with the
// values read at the time of the call.
class Target : public pipeline::Connectable {
public:
    // The void pointer has no type of its own; the key decides it: bool for STOP, int32_t for
    // MINCOST. The value is copied during the call, as the pointer may refer to a variable of the
    // sender that does not last. Keys are compared by address, so other keys land in others.
    void setProperty(const char* key, void* value) override
    {
        if (key == pipeline::keys::STOP) {
            stops.push_back(*static_cast<bool*>(value));
        } else if (key == pipeline::keys::MINCOST) {
            bounds.push_back(*static_cast<int32_t*>(value));
        } else {
            others.push_back(key);
        }
    }
    std::vector<bool> stops;
    std::vector<int32_t> bounds;
    std::vector<std::string> others;
};

// States whose cost is their first integer.
int32_t firstInteger(SymbolicState* s)
{
    // Reads the same slot that SinkTest::state writes, which lets a test choose the cost of each
    // state freely.
    return s->integers.data()[0];
}

class SinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        b.process("P", {"A"});
        // The range covers the costs the sink tests use, including the negative one.
        b.system->addStateVariable("v", -100, 100, 0);
        b.finish();
    }

    // A pooled state of the given cost.
    SymbolicState* state(int32_t cost)
    {
        // Each call takes another state from the pool, and the caller owns it until it is put into
        // a sink.
        SymbolicState* s = b.system->initialState();
        s->integers.data()[0] = cost;
        return s;
    }

    bool put(pipeline::Sink<Successor>& sink, SymbolicState* s)
    {
        // The item lives only during this call, so a sink that keeps a goal must keep the state
        // pointer, not the address of the item. The state itself passes to the sink, which has to
        // keep or release it.
        Successor item(s, emptyTransition);
        return sink.put(&item);
    }

    // The pool gives back the most recently released state first.
    SymbolicState* lastReleased()
    {
        // Takes the top state and returns it at once, so the pool is left as it was. The result is
        // good only for comparing addresses, because the state is already released.
        SymbolicState* s = b.system->allocateState();
        s->release();
        return s;
    }

    Builder b{1};
    Target target;
};

TEST_F(SinkTest, AStopSinkKeepsTheLastGoalAndStopsEachTime)
{
    // Held by pointer so that the test can destroy the sink midway and see the kept state go back
    // to the pool.
    auto sink = std::make_unique<StopSink>(&target, nullptr);
    EXPECT_EQ(sink->getState(), nullptr);
    SymbolicState* first = state(5);
    SymbolicState* second = state(9);
    EXPECT_TRUE(put(*sink, first));
    EXPECT_TRUE(put(*sink, second));
    EXPECT_EQ(sink->getState(), second);
    // Keeping the second goal released the first; the second stays out of the pool until the sink
    // is destroyed.
    EXPECT_EQ(lastReleased(), first);
    EXPECT_EQ(target.stops, (std::vector<bool>{true, true}));
    EXPECT_TRUE(target.bounds.empty());
    sink.reset();
    EXPECT_EQ(lastReleased(), second);
}

TEST_F(SinkTest, AStopSinkWithACostFunctionKeepsTheCostOfItsGoal)
{
    StopSink sink(&target, firstInteger);
    put(sink, state(4));
    EXPECT_EQ(sink.getCost(), 4);
    put(sink, state(11));
    // The dearer goal replaces the cheaper one: this sink keeps the last cost, not the least.
    EXPECT_EQ(sink.getCost(), 11);
}

TEST_F(SinkTest, AMinCostSinkKeepsTheFirstCheapestGoalAndNeverStops)
{
    struct Step {
        int32_t cost;
        bool kept;
    };
    // Without a known goal every first goal is kept; with a goal known to
    // cost 8 the first bound prunes only what costs more, so a goal of
    // exactly 8 is still kept.
    const struct Run {
        // The cost of a goal known beforehand, passed to the sink's constructor, and the bound
        // that the sink should announce at once. In the second run these are 8 and 9: a goal of 9
        // is refused, 8 is kept and lowers the bound to 8, another 8 is refused, and 3 is kept.
        // The target thus sees 9, 8, 3.
        int32_t most;
        int32_t firstBound;
        std::vector<Step> steps;
    } runs[] = {
        {COST_NONE,
         COST_NONE,
         {{8, true}, {8, false}, {12, false}, {3, true}, {-2, true}, {-2, false}}},
        {8, 9, {{9, false}, {8, true}, {8, false}, {3, true}}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.most);
        // The target is shared by the runs, and the constructor already sends a bound, so the list
        // must be emptied before the sink is made.
        target.bounds.clear();
        auto sink = std::make_unique<MinCostSink>(&target, firstInteger, run.most);
        std::vector<int32_t> expectedBounds{run.firstBound};
        EXPECT_EQ(target.bounds, expectedBounds);
        for (const Step& step : run.steps) {
            SymbolicState* s = state(step.cost);
            // Read before the put, which may release this state. It is null until a goal has been
            // kept, as at the refused 9 that opens the second run.
            SymbolicState* before = sink->getState();
            EXPECT_TRUE(put(*sink, s));
            if (step.kept) {
                // A bound is sent only when a goal is kept, so a refused goal must leave the list
                // unchanged.
                expectedBounds.push_back(step.cost);
                EXPECT_EQ(sink->getState(), s) << step.cost;
                if (before != nullptr) {
                    EXPECT_EQ(lastReleased(), before);
                }
                EXPECT_EQ(sink->getCost(), step.cost);
            } else {
                EXPECT_EQ(sink->getState(), before) << step.cost;
                // A refused state goes back to the pool within the put; otherwise each dearer goal
                // would leak one.
                EXPECT_EQ(lastReleased(), s);
                if (before != nullptr) {
                    // The earlier goal is still held by the sink, so its integers may be read
                    // here.
                    EXPECT_EQ(sink->getCost(), before->integers.data()[0]);
                }
            }
        }
        EXPECT_EQ(target.bounds, expectedBounds);
        EXPECT_TRUE(target.stops.empty());
    }
}

int32_t failingCost(SymbolicState*)
{
    throw Bug("no cost");
}

TEST_F(SinkTest, AGoalWhoseCostFailsIsGivenBack)
{
    MinCostSink sink(&target, failingCost);
    SymbolicState* s = state(1);
    // The sink owns the state from the moment of the put, so it must release it even when the cost
    // function throws, and must not keep it as its goal.
    EXPECT_THROW(put(sink, s), Bug);
    EXPECT_EQ(lastReleased(), s);
    EXPECT_EQ(sink.getState(), nullptr);
}

TEST(TraceStopSinkTest, KeepsTheLastPairAndStops)
{
    Target target;
    TraceStopSink sink(&target);
    EXPECT_FALSE(sink.found);
    EXPECT_EQ(sink.goal, -1);
    EXPECT_EQ(sink.loop, -1);
    std::pair<int32_t, int32_t> a{4, 2}, b{9, 9};
    // Each pair causes a stop, and the second overwrites the first, so 9 and 9 remain. Before any
    // pair both numbers are -1.
    EXPECT_TRUE(sink.put(&a));
    EXPECT_TRUE(sink.put(&b));
    EXPECT_TRUE(sink.found);
    EXPECT_EQ(sink.goal, 9);
    EXPECT_EQ(sink.loop, 9);
    EXPECT_EQ(target.stops, (std::vector<bool>{true, true}));
}

// Clocks: 0, x and "#tau" (clock 2); meta variables "#depth" and "#dist".
class CostFunctionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        b.clock("x");
        b.clock("#tau");
        b.process("P", {"A"});
        b.system->addDepthVariable();
        b.system->addDistanceVariable();
        b.finish();
        s = b.system->initialState();
    }
    void TearDown() override
    {
        s->release();
        // The cost functions receive only a state, so the variables and the tau clock they use are
        // set globally. Without this reset a later test would find pointers into a system that is
        // gone, and the test for unpublished values would depend on the order of the tests.
        publishCostVariables(nullptr, nullptr);
        setTauClock(-1);
    }

    // The initial zone delayed and cut to lower <= #tau <= upper.
    dbm::fed_t window(int32_t lower, int32_t upper)
    {
        // Works on a copy, so the state's own zone is unchanged. After up() has lifted the upper
        // bounds, the first constraint reads 0 - #tau <= -lower, which is #tau >= lower, and the
        // second reads #tau - 0 <= upper. For window(3, 4) that leaves 3 <= #tau <= 4.
        dbm::fed_t z = s->zone;
        z.up();
        z.constrain(0, 2, dbm::rawLE(-lower));
        z.constrain(2, 0, dbm::rawLE(upper));
        return z;
    }

    Builder b{1};
    SymbolicState* s = nullptr;
};

TEST_F(CostFunctionTest, TimeIsTheLeastLowerBoundOfTau)
{
    setTauClock(2);
    dbm::fed_t initial = s->zone;
    EXPECT_EQ(timeCost(s), 0);
    s->zone = window(3, 4);
    EXPECT_EQ(timeCost(s), 3);
    // The zone with the least bound is neither the first nor the last one added, so looking at one
    // end of the list is not enough: the least of 7, 3 and 5 is 3. The size check makes sure that
    // the three zones were not merged.
    dbm::fed_t two = window(7, 9);
    two.unionWith(window(3, 4));
    two.unionWith(window(5, 6));
    ASSERT_EQ(two.size(), 3u);
    s->zone = two;
    EXPECT_EQ(timeCost(s), 3);
    s->zone.setEmpty();
    // An empty zone has no lower bound to report, hence the value that stands for no cost.
    EXPECT_EQ(timeCost(s), COST_NONE);
    s->zone = initial;
}

TEST_F(CostFunctionTest, DepthAndDistanceAreTheirVariablesValues)
{
    Variable* depth = b.system->findVariable("#depth");
    Variable* dist = b.system->findVariable("#dist");
    ASSERT_TRUE(depth && dist);
    depth->setValue(s, 6);
    // A negative value must come through unchanged.
    dist->setValue(s, -40);
    publishCostVariables(depth, dist);
    EXPECT_EQ(depthCost(s), 6);
    EXPECT_EQ(distanceCost(s), -40);
}

TEST_F(CostFunctionTest, AValueNotPublishedIsABug)
{
    EXPECT_THROW(depthCost(s), Bug);
    EXPECT_THROW(distanceCost(s), Bug);
    EXPECT_THROW(timeCost(s), Bug);
}

// Counts the states it receives and answers as told.
class CountingSink : public pipeline::Sink<SymbolicState> {
public:
    // Owns each state it is given and releases it whatever it answers, so the stage above must not
    // release it again.
    bool put(SymbolicState* s) override
    {
        ++received;
        s->release();
        return answer;
    }
    int received = 0;
    bool answer = true;
};

TEST_F(SinkTest, TheProgressStageCallsTheHookOncePerStateAndPassesTheAnswerOn)
{
    FilterConfiguration registry;
    // Owns the stage; the typed pointer below is only a view of the same object.
    std::unique_ptr<pipeline::Connectable> made(createJobProgressFilter(&registry));
    auto* stage = dynamic_cast<JobProgressFilter<SymbolicState>*>(made.get());
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->job, nullptr);
    base::Ref<TestJob> job(new TestJob(entryOf(KIND_REACHABILITY)));
    base::Ref<TestJob> other(new TestJob(entryOf(KIND_REACHABILITY)));
    // An array with an address of its own. The stage must ignore a setting made through it, since
    // property keys are told apart by address and not by text.
    char sameText[] = "verifier:JOB";
    // Converted to StageJob* before it becomes a void pointer, because the receiver can only cast
    // back to that type, and the address of a base may differ from that of the whole object.
    stage->setProperty(pipeline::keys::JOB, static_cast<StageJob*>(job.get()));
    stage->setProperty(sameText, static_cast<StageJob*>(other.get()));
    stage->setProperty(pipeline::keys::STOP, static_cast<StageJob*>(other.get()));
    EXPECT_EQ(stage->job, job.get());

    CountingSink sink;
    stage->setSink(&sink);
    for (bool answer : {true, false, true}) {
        sink.answer = answer;
        EXPECT_EQ(stage->put(state(0)), answer);
    }
    EXPECT_EQ(job->calls, 3);
    EXPECT_EQ(sink.received, 3);
    EXPECT_EQ(other->calls, 0);

    job->failing = true;
    SymbolicState* s = state(0);
    // The hook runs before the state is passed on, so its exception keeps the state from the sink:
    // the count stays at 3, and the stage itself must release the state.
    EXPECT_THROW(stage->put(s), std::runtime_error);
    EXPECT_EQ(sink.received, 3);
    EXPECT_EQ(lastReleased(), s);
}

} // namespace

// Every combination of what a search reports, with the letter it gives.
TEST(VerdictTest, EveryCombination)
{
    struct Case {
        bool found, approximate, under, counterexample;
        JobStatus status;
    };
    // All sixteen combinations of the four flags. The approximate flag matters only when something
    // was found, and under only when nothing was; either then weakens the answer to a "maybe". The
    // counterexample flag swaps holds and not holds. So found and approximate with a
    // counterexample sought gives STATUS_MAYBE_NOT_HOLDS, whatever under says.
    const Case cases[] = {
        // Looking for a witness (E<>, E[], E<>*, sup).
        {true, false, false, false, STATUS_HOLDS},
        {true, false, true, false, STATUS_HOLDS},
        {true, true, false, false, STATUS_MAYBE_HOLDS},
        {true, true, true, false, STATUS_MAYBE_HOLDS},
        {false, false, false, false, STATUS_NOT_HOLDS},
        {false, true, false, false, STATUS_NOT_HOLDS},
        {false, false, true, false, STATUS_MAYBE_NOT_HOLDS},
        {false, true, true, false, STATUS_MAYBE_NOT_HOLDS},
        // Looking for a counterexample (A[], A<>, -->, A[]*).
        {true, false, false, true, STATUS_NOT_HOLDS},
        {true, false, true, true, STATUS_NOT_HOLDS},
        {true, true, false, true, STATUS_MAYBE_NOT_HOLDS},
        {true, true, true, true, STATUS_MAYBE_NOT_HOLDS},
        {false, false, false, true, STATUS_HOLDS},
        {false, true, false, true, STATUS_HOLDS},
        {false, false, true, true, STATUS_MAYBE_HOLDS},
        {false, true, true, true, STATUS_MAYBE_HOLDS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(verdict(c.found, c.approximate, c.under, c.counterexample), c.status)
            << "found " << c.found << ", approximate " << c.approximate << ", under " << c.under
            << ", counterexample " << c.counterexample;
    }
}
