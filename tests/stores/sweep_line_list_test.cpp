// Sweep-line passed/waiting lists: layers by progress vector, the sweep
// that frees passed layers, persistent states of steps back, pruning and
// the statistics.  The progress measure of the fixture's system is its
// first state integer (v0); a second measure can be added.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/exceptions.h"
#include "pipeline/property_bus.h"
#include "pipeline/statistics.h"
#include "stores/sweep_line_list.h"
#include "list_fixture.h"

using fixture::Discrete;
using fixture::fedOf;
using fixture::interval;
using fixture::Taken;
namespace keys = pipeline::keys;

namespace {

const int32_t BOTTOM = PROGRESS_MINUS_INFINITY;

// Cannot be evaluated in a state whose second integer is 99.
class Fragile : public TrivialExpression {
public:
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState* state) override
    {
        if (state->getIntegers()[1] == 99) {
            throw CannotEvaluateExpression("$Division_by_zero", 1, 2);
        }
        return 0;
    }
};

template <class List>
class SweepTest : public fixture::ListTest<List> {
protected:
    SweepTest() { measures({"v0"}); }

    // The listed variables as unguarded measures (a null name: a measure
    // that cannot always be evaluated); the list is started again.
    void measures(std::vector<const char*> names)
    {
        System& system = *this->system;
        for (const char* name : names) {
            base::Ref<Expression> measure =
                name == nullptr ? base::Ref<Expression>(new Fragile())
                                : base::Ref<Expression>(system.findVariable(name));
            system.addProgressMeasure(base::Ref<Expression>(), measure);
        }
        this->list->setProperty(keys::SYSTEM, &system);
        this->list->start();
    }

    // A discrete state of progress p (its first integer); tag tells states
    // of equal progress apart.
    static Discrete at(int32_t p, int32_t tag = 0) { return Discrete{{0, 0}, {p, tag}, {0}}; }

    std::vector<ProgressVector> layers() const { return this->list->layerVectors(); }
    int64_t stat(int32_t id) { return this->list->getStatistic(id); }

    // get and getState; the reference is released by done().
    bool begin(Taken* out = nullptr)
    {
        if (!this->list->get(&ref)) {
            return false;
        }
        SymbolicState* t = this->system->allocateState();
        ref->getState(t);
        if (out != nullptr) {
            *out = Taken{fixture::discreteOf(*t), t->zone, t->traceIndex, t->storeFlag};
        }
        t->release();
        return true;
    }
    void done(bool drop = false) { ref->release(drop); }

    SymbolicStateReference* ref = nullptr;
};

typedef SweepTest<CSSSweepLinePassedWaitingList> CssSweepTest;
typedef SweepTest<CHSweepLinePassedWaitingList> ChSweepTest;

TEST_F(CssSweepTest, GrowingProgressFreesEveryLayerBehindTheSweep)
{
    EXPECT_EQ((std::vector<ProgressVector>{{BOTTOM}}), layers());
    EXPECT_TRUE(put(at(0), interval(0, 1)));
    EXPECT_EQ((std::vector<ProgressVector>{{BOTTOM}, {0}}), layers());
    Taken t;
    ASSERT_TRUE(take(&t));
    EXPECT_EQ(at(0), t.discrete);
    EXPECT_TRUE(put(at(1), interval(0, 1)));
    EXPECT_TRUE(put(at(2), interval(0, 1)));
    EXPECT_EQ((std::vector<ProgressVector>{{BOTTOM}, {0}, {1}, {2}}), layers());
    EXPECT_EQ(3, stat(1));  // the passed state of layer 0 is still there
    ASSERT_TRUE(take(&t));
    EXPECT_EQ(at(1), t.discrete);
    // Layer 0 was left: its passed state and the layer are gone.
    EXPECT_EQ((std::vector<ProgressVector>{{BOTTOM}, {1}, {2}}), layers());
    EXPECT_EQ(2, stat(1));
    ASSERT_TRUE(take(&t));
    EXPECT_EQ(at(2), t.discrete);
    EXPECT_FALSE(take());
    EXPECT_EQ((std::vector<ProgressVector>{{BOTTOM}}), layers());
    EXPECT_EQ(0, stat(1));
    EXPECT_EQ(0u, css->nodeCount());
}

TEST_F(CssSweepTest, AStepBackIsPersistentAndExploredInTheNextSweep)
{
    ASSERT_TRUE(put(at(2), interval(0, 1)));
    ASSERT_TRUE(take());
    // Back from 2 to 1: a new layer before the current one.
    EXPECT_TRUE(put(at(1), interval(0, 1)));
    EXPECT_TRUE(put(at(1, 1), interval(0, 1))) << "joins the layer of its vector";
    EXPECT_EQ((std::vector<ProgressVector>{{BOTTOM}, {1}, {2}}), layers());

    Taken t;
    ASSERT_TRUE(begin(&t));  // the sweep ends; the next one starts
    EXPECT_EQ(at(1), t.discrete);
    done(true);  // a persistent node is never dropped
    ASSERT_TRUE(take());
    EXPECT_EQ(2, stat(1));
    EXPECT_EQ((std::vector<ProgressVector>{{BOTTOM}, {1}}), layers());

    // Reached again, the persistent states are recognised...
    EXPECT_FALSE(put(at(1), interval(0, 1)));
    EXPECT_TRUE(lastPutReleased());
    // ... and survive the end of the sweeps with their layer.
    EXPECT_FALSE(take());
    EXPECT_EQ(2, stat(1));
    EXPECT_EQ((std::vector<ProgressVector>{{BOTTOM}, {1}}), layers());
}

TEST_F(CssSweepTest, ASuccessorCoveringAPersistentStateBecomesPersistent)
{
    ASSERT_TRUE(put(at(2), interval(0, 1)));
    ASSERT_TRUE(take());
    ASSERT_TRUE(put(at(1), interval(0, 1)));  // persistent
    ASSERT_TRUE(begin());
    done(true);
    // Its layer is the current one now, so it is not behind, but it
    // replaces a persistent state.
    EXPECT_TRUE(put(at(1), interval(0, 5)));
    EXPECT_EQ(1, stat(1));
    Taken t;
    ASSERT_TRUE(begin(&t));
    EXPECT_TRUE(fixture::sameZone(t.zone, fedOf({interval(0, 5)})));
    done(true);
    EXPECT_EQ(1, stat(1)) << "kept although dropped";

    // A transient state is dropped when asked.
    EXPECT_TRUE(put(at(3), interval(0, 1)));
    ASSERT_TRUE(begin());
    done(true);
    EXPECT_EQ(1, stat(1));
}

TEST_F(CssSweepTest, OnlyTheLayerOfTheStateIsConsulted)
{
    // Progress (v0, m0): the meta integer is no part of the state's key, so
    // one key can be stored in two layers.
    measures({"m0"});
    const Discrete first{{0, 0}, {2, 0}, {0}};
    const Discrete again{{0, 0}, {2, 0}, {1}};
    ASSERT_TRUE(put(first, interval(0, 5)));
    EXPECT_FALSE(put(first, interval(1, 2))) << "covered in its layer";
    EXPECT_TRUE(lastPutReleased());
    EXPECT_TRUE(put(again, interval(1, 2))) << "the node of another layer is not consulted";
    EXPECT_EQ(2u, sink.received.size());
}

TEST_F(CssSweepTest, ALayerOfTheBottomVectorAfterTheFirstIsANewOne)
{
    ASSERT_TRUE(put(at(BOTTOM), interval(0, 1))) << "joins the bottom layer";
    EXPECT_EQ((std::vector<ProgressVector>{{BOTTOM}}), layers());
    ASSERT_TRUE(put(at(2), interval(0, 1)));
    ASSERT_TRUE(take());
    ASSERT_TRUE(take());
    // The first layer is behind the sweep and not searched.
    EXPECT_TRUE(put(at(BOTTOM), interval(0, 1)));
    EXPECT_EQ((std::vector<ProgressVector>{{BOTTOM}, {BOTTOM}, {2}}), layers());
}

TEST_F(CssSweepTest, ProgressBelowMinusInfinityKeepsTheBottomLayerFirst)
{
    // At the start the sweep stands on the bottom layer.
    EXPECT_TRUE(put(at(BOTTOM - 1), interval(0, 1)));
    EXPECT_TRUE(put(at(BOTTOM - 1, 1), interval(0, 1)));
    EXPECT_EQ((std::vector<ProgressVector>{{BOTTOM}, {BOTTOM - 1}}), layers());
    Taken t;
    ASSERT_TRUE(take(&t));
    EXPECT_EQ(at(BOTTOM - 1), t.discrete);
    // Behind the bottom vector: stored as persistent, it stays found.
    ASSERT_TRUE(take());
    EXPECT_FALSE(put(at(BOTTOM - 1), interval(0, 1)));
    EXPECT_FALSE(take());
    EXPECT_EQ((std::vector<ProgressVector>{{BOTTOM}, {BOTTOM - 1}}), layers());
    EXPECT_EQ(2, stat(1));

    // The same from a later layer.
    list->start();
    ASSERT_TRUE(put(at(2), interval(0, 1)));
    ASSERT_TRUE(take());
    EXPECT_TRUE(put(at(BOTTOM - 1), interval(0, 1)));
    EXPECT_EQ((std::vector<ProgressVector>{{BOTTOM}, {BOTTOM - 1}, {2}}), layers());
}

TEST_F(CssSweepTest, PruningAgainstTheCostBound)
{
    pipeline::CostFunctionHolder cost{fixture::firstInteger};
    list->setProperty(keys::PRUNING, &cost);
    fixture::costCalls = 0;
    EXPECT_TRUE(put(at(50), interval(0, 1)));
    EXPECT_EQ(0, fixture::costCalls) << "no bound yet";
    minCost(10);
    EXPECT_FALSE(put(at(10), interval(0, 1)));
    EXPECT_TRUE(lastPutReleased());
    EXPECT_TRUE(put(at(9), interval(0, 1)));
    // start forgets the bound.
    list->start();
    EXPECT_TRUE(put(at(10), interval(0, 1)));
}

TEST_F(CssSweepTest, StatisticsCountNodesAndWaitingEntries)
{
    base::Ref<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector());
    list->setProperty(keys::STATISTICS, collector.get());
    ASSERT_NE(nullptr, collector->find("Size"));
    EXPECT_EQ(2, collector->find("Load")->id);

    // Three DBMs: three nodes, three entries.
    EXPECT_TRUE(put(at(1), fedOf({interval(0, 1), interval(3, 4), interval(6, 7)})));
    EXPECT_EQ(3, stat(1));
    EXPECT_EQ(3, stat(2));
    // A successor covering one of them: its node goes, its entry waits on.
    EXPECT_TRUE(put(at(1), interval(0, 2)));
    EXPECT_EQ(3, stat(1));
    EXPECT_EQ(4, stat(2));
    EXPECT_THROW(stat(3), Bug);
    EXPECT_EQ(nullptr, list->enumerate());
}

TEST_F(CssSweepTest, WithoutMeasuresEverythingStaysInTheBottomLayer)
{
    base::Ref<System> bare(fixture::makeSystem(1, 2, 2, 1, 2));
    std::unique_ptr<CSSSweepLinePassedWaitingList> l(CSSSweepLinePassedWaitingList::create());
    base::Ref<CSS> set(new CSS(bare.get(), false));
    int32_t stack = 1;
    l->setProperty(keys::COLOR_STATE_SET, set.get());
    l->setProperty(keys::STATE_ORDER, &stack);
    l->setProperty(keys::SYSTEM, bare.get());
    l->setSink(&sink);
    l->start();
    for (int32_t v : {5, 1, 3}) {
        Successor item(fixture::makeState(*bare, Discrete{{0}, {v, 0}, {0}}, dbm::fed_t(interval(0, 1))),
                       nullptr);
        EXPECT_TRUE(l->put(&item));
    }
    EXPECT_EQ((std::vector<ProgressVector>{{}}), l->layerVectors());
    EXPECT_EQ(3u, l->size());
    l->finish();
}

TEST_F(CssSweepTest, AMeasureThatFailsStoresNothing)
{
    measures({nullptr});
    EXPECT_THROW(put(at(1, 99), interval(0, 1)), CannotEvaluateExpression);
    EXPECT_TRUE(lastPutReleased());
    EXPECT_EQ((std::vector<ProgressVector>{{BOTTOM, BOTTOM}}), layers());
    EXPECT_EQ(0, stat(1));
}

TEST_F(CssSweepTest, VectorsAreComparedComponentWise)
{
    measures({"v1"});  // progress (v0, v1)
    ASSERT_TRUE(put(Discrete{{0, 0}, {0, 5}, {0}}, interval(0, 1)));
    ASSERT_TRUE(take());
    // (2, 2) is not at or above (0, 5): behind, before the current layer.
    EXPECT_TRUE(put(Discrete{{0, 0}, {2, 2}, {0}}, interval(0, 1)));
    EXPECT_TRUE(put(Discrete{{0, 0}, {0, 6}, {0}}, interval(0, 1)));
    EXPECT_EQ((std::vector<ProgressVector>{{BOTTOM, BOTTOM}, {2, 2}, {0, 5}, {0, 6}}), layers());
    Taken t;
    ASSERT_TRUE(take(&t));
    EXPECT_EQ((std::vector<int32_t>{0, 6}), t.discrete.integers);
    ASSERT_TRUE(take(&t));
    EXPECT_EQ((std::vector<int32_t>{2, 2}), t.discrete.integers);
    EXPECT_FALSE(take());
}

TEST_F(ChSweepTest, OneNodePerStateForItsHull)
{
    EXPECT_TRUE(put(at(1), fedOf({interval(0, 1), interval(3, 4), interval(6, 7)})));
    EXPECT_EQ(1, stat(1));
    EXPECT_EQ(1, stat(2));
    // Neither covers the other: the hull of both replaces the node.
    EXPECT_TRUE(put(at(1), interval(9, 10)));
    EXPECT_EQ(1, stat(1));
    Taken t;
    ASSERT_TRUE(take(&t));
    EXPECT_TRUE(fixture::sameZone(t.zone, fedOf({interval(0, 10)})));
    EXPECT_FALSE(put(at(1), interval(2, 3))) << "inside the hull";
    EXPECT_FALSE(take());
}

TEST_F(ChSweepTest, HullingWithAPersistentStateIsPersistent)
{
    ASSERT_TRUE(put(at(2), interval(0, 1)));
    ASSERT_TRUE(take());
    ASSERT_TRUE(put(at(1), interval(0, 1)));  // behind: persistent
    ASSERT_TRUE(begin());
    done(true);
    EXPECT_TRUE(put(at(1), interval(3, 4)));
    ASSERT_TRUE(begin());
    done(true);
    EXPECT_EQ(1, stat(1)) << "the hull kept the persistent colour";
}

} // namespace
