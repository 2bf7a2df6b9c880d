// The expansion stage over real transition, copy, successor and delay
// stages and a stand-in passed/waiting list that stores every state it is
// given.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "filters/expansion_filter.h"
#include "filters/successor_filter.h"
#include "filters/successor_stages.h"
#include "filters/transition_filter.h"
#include "filters_fixture.h"
#include "pipeline/property_bus.h"
#include "runtime/channels.h"
#include "stores/css.h"
#include "stores/passed_waiting_list.h"

namespace {

using namespace filters_test;

typedef std::vector<std::string> Lines;

// Keeps a copy of every state put in and hands the state on; gives the
// copies back first in, first out.
class ListStandIn : public pipeline::Generator<Successor>,
                    public pipeline::Buffer<Successor, SymbolicStateReference*>,
                    private SymbolicStateReference {
public:
    ~ListStandIn() override
    {
        for (SymbolicState* s : waiting) {
            s->release();
        }
    }
    void setSink(pipeline::Sink<Successor>* s) override { sink = s; }
    void setProperty(const char* key, void*) override { keys.push_back(key); }
    bool put(Successor* item) override
    {
        waiting.push_back(item->state->clone());
        return sink->put(item);
    }
    bool get(SymbolicStateReference** out) override
    {
        if (waiting.empty()) {
            return false;
        }
        *out = this;
        return true;
    }
    size_t size() const override { return waiting.size(); }

    std::vector<const char*> keys;
    std::vector<bool> drops;

private:
    void getState(SymbolicState* state) override { state->assign(*waiting.front()); }
    void release(bool drop) override
    {
        drops.push_back(drop);
        waiting.front()->release();
        waiting.pop_front();
    }

    pipeline::Sink<Successor>* sink = nullptr;
    std::deque<SymbolicState*> waiting;
};

// A pass-through stage that counts items and records keys.
class Counting : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void setProperty(const char* key, void*) override { keys.push_back(key); }
    bool put(Successor* item) override
    {
        ++items;
        return sink->put(item);
    }
    std::vector<const char*> keys;
    int items = 0;
};

// The location of the first process and the transition of every item.
class PlaceRecorder : public pipeline::Sink<Successor> {
public:
    bool put(Successor* item) override
    {
        places.push_back(item->state->locations[0]->name + " " + describe(item->transition));
        item->state->release();
        return true;
    }
    Lines places;
};

class ExpansionFilterTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // S -> C1 (committed) -> N2, S -> N.
        p = m.process("P", {"S", "C1", "N", "N2"});
        p->locations[1]->setCommitted(true);
        m.edge(p, 0, 1);
        m.edge(p, 0, 2);
        m.edge(p, 1, 3);
        m.finish();
    }
    void TearDown() override
    {
        current.reset();
        ModelTest::TearDown();
    }

    // A started expansion stage in the mode, built by name; names missing
    // from the list are not created.
    ExpansionFilter* make(int32_t mode, const std::vector<std::string>& missing = {},
                          bool storesList = false)
    {
        ExpansionFilter* stage = new ExpansionFilter([this, missing, storesList](const char* name) {
            created.push_back(name);
            for (const std::string& n : missing) {
                if (n == name) {
                    return static_cast<pipeline::Connectable*>(nullptr);
                }
            }
            const std::string text = name;
            pipeline::Connectable* made = nullptr;
            if (text == pipeline::names::TRANSITION_FILTER) {
                made = new TransitionFilter();
            } else if (text == pipeline::names::COPY_FILTER) {
                made = new LazyCopyFilter();
            } else if (text == pipeline::names::SUCCESSOR_FILTER) {
                made = new SuccessorFilter();
            } else if (text == pipeline::names::DELAY_FILTER) {
                made = new DelayFilter();
            } else if (text == pipeline::names::TRACESTORE_FILTER) {
                made = traceStore = new Counting();
            } else if (text == pipeline::names::PASSED_WAITING_LIST && storesList) {
                made = CSSPassedWaitingList::create();
            } else if (text == pipeline::names::PASSED_WAITING_LIST) {
                made = list = new ListStandIn();
            }
            return made;
        });
        stage->setProperty(pipeline::keys::SYSTEM, m.system.get());
        stage->setProperty(pipeline::keys::SPACEOPT, &mode);
        stage->setSink(&sink);
        stage->start();
        return stage;
    }

    // What reaches the sink from the state in S; the stage lives on until
    // the next call.
    Lines expand(int32_t mode)
    {
        current.reset(make(mode));
        sink.places.clear();
        EXPECT_TRUE(current->put(stateAt(*m.system, {0})));
        EXPECT_EQ(list->size(), 0u);
        return sink.places;
    }

    Builder m{4};
    Process* p;
    PlaceRecorder sink;
    std::vector<std::string> created;
    Counting* traceStore = nullptr;
    ListStandIn* list = nullptr;
    std::unique_ptr<ExpansionFilter> current;
};

TEST_F(ExpansionFilterTest, InnerStagesAreMadeByNameInOrder)
{
    std::unique_ptr<ExpansionFilter> stage(make(0));
    EXPECT_EQ(created, (std::vector<std::string>{"transition-filter", "copy-filter",
                                                 "successor-filter", "delay-filter",
                                                 "tracestore-filter", "passed-waiting-list"}));
}

TEST_F(ExpansionFilterTest, ReDerivesTheStatesTheModeDoesNotStore)
{
    // Mode 0 stores everything: only the stored state goes on.
    EXPECT_EQ(expand(0), Lines{"S none"});
    EXPECT_TRUE(list->drops.empty());
    // Mode 1 leaves only committed states unstored: C1, not N or N2.
    EXPECT_EQ(expand(1), (Lines{"C1 P.0", "S none"}));
    EXPECT_EQ(list->drops, std::vector<bool>{true});
    // Mode 2 leaves every state that entered no loop entry unstored.
    EXPECT_EQ(expand(2), (Lines{"C1 P.0", "N P.1", "N2 P.2", "S none"}));
    p->locations[2]->setLoopEntry(true);
    EXPECT_EQ(expand(2), (Lines{"C1 P.0", "N2 P.2", "S none"}));
}

TEST_F(ExpansionFilterTest, StatisticsReachNoMemberAndTheTraceStoreOnlyWhenUsed)
{
    std::unique_ptr<ExpansionFilter> stage(make(2));
    int collector = 0;
    stage->setProperty(pipeline::keys::STATISTICS, &collector);
    EXPECT_EQ(std::count(list->keys.begin(), list->keys.end(), pipeline::keys::STATISTICS), 0);
    EXPECT_EQ(std::count(list->keys.begin(), list->keys.end(), pipeline::keys::SPACEOPT), 1);
    EXPECT_EQ(traceStore->keys, list->keys);

    stage->put(stateAt(*m.system, {0}));
    EXPECT_EQ(traceStore->items, 0);
    stage->setProperty(pipeline::keys::TRACESTORE, &collector);
    stage->start();  // replaces the admission adapter
    stage->put(stateAt(*m.system, {0}));
    EXPECT_EQ(traceStore->items, 3);
    stage->setProperty(pipeline::keys::TRACESTORE, nullptr);
    stage->start();
    stage->put(stateAt(*m.system, {0}));
    EXPECT_EQ(traceStore->items, 3);
}

TEST_F(ExpansionFilterTest, MissingOptionalStagesAreLeftOut)
{
    // Without a delay stage the successor stage feeds the list directly;
    // without a trace store nothing changes.
    std::unique_ptr<ExpansionFilter> stage(make(2, {"delay-filter", "tracestore-filter"}));
    sink.places.clear();
    stage->put(stateAt(*m.system, {0}));
    EXPECT_EQ(sink.places, (Lines{"C1 P.0", "N P.1", "N2 P.2", "S none"}));
}

TEST_F(ExpansionFilterTest, AFailureEmptiesTheInnerListAndReleasesTheState)
{
    std::unique_ptr<ExpansionFilter> stage(make(2));
    // The invariant of N2 fails when C1 is expanded, while N still waits.
    p->locations[3]->setInvariant(Expr(new Probe(1, true)), "f()");
    sink.places.clear();
    EXPECT_THROW(stage->put(stateAt(*m.system, {0})), CannotEvaluateExpression);
    EXPECT_EQ(sink.places, (Lines{"C1 P.0", "N P.1"}));
    EXPECT_EQ(list->size(), 0u);

    // The stage serves the next state.
    p->locations[3]->setInvariant(constant(1), "1");
    sink.places.clear();
    stage->put(stateAt(*m.system, {0}));
    EXPECT_EQ(sink.places, (Lines{"C1 P.0", "N P.1", "N2 P.2", "S none"}));
}

TEST_F(ExpansionFilterTest, TheStoresListServesAsInnerList)
{
    base::Ref<CSS> css(new CSS(m.system.get(), false));
    current.reset(make(2, {}, true));
    int32_t queue = 0;
    current->setProperty(pipeline::keys::COLOR_STATE_SET, css.get());
    current->setProperty(pipeline::keys::STATE_ORDER, &queue);
    current->start();
    sink.places.clear();
    current->put(stateAt(*m.system, {0}));
    EXPECT_EQ(sink.places, (Lines{"C1 P.0", "N P.1", "N2 P.2", "S none"}));
    EXPECT_EQ(css->nodeCount(), 0u);  // every re-derived state was dropped
    current.reset();
}

} // namespace
