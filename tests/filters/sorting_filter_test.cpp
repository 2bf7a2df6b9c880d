// The sorting stages: collected during an expansion, sent when the
// observable head says it is complete, shuffled or by cost, and the states
// they hold given back whatever fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "filters/sorting_filter.h"
#include "filters_fixture.h"
#include "pipeline/property_bus.h"

namespace {

using namespace filters_test;

// The transitions a sink recorded, in order of arrival. "P.3" is the edge of process P with index
// 3, so a line tells which item it came from.
typedef std::vector<std::string> Lines;

// The cost of a state is its first integer; a cost of -1 cannot be
// computed.
int32_t firstInteger(SymbolicState* s)
{
    if (s->integers[0] == -1) {
        throw CannotEvaluateExpression("$Division_by_zero", 1, 2);
    }
    return s->integers[0];
}

// All five edges loop on the single location of P, so each of them fits the initial state and the
// edge alone identifies a successor. The variable c exists to carry the cost, and its range from
// -10 to 10 includes the -1 that firstInteger refuses.
class SortingTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        Process* p = m.process("P", {"A"});
        for (int i = 0; i < 5; ++i) {
            edges.push_back(m.edge(p, 0, 0));
        }
        m.system->addStateVariable("c", -10, 10, 0);
        m.finish();
    }

    // A successor over edge i whose state costs cost.
    Successor item(size_t i, int32_t cost = 0, base::Object* attachment = nullptr)
    {
        // Every item gets a state of its own. It belongs to the caller until the item is put, and
        // from then on the stage must pass it on or release it.
        SymbolicState* s = m.system->initialState();
        s->integers[0] = cost;
        return Successor(s, transition({edges[i]}), attachment);
    }

    // Puts successors over edges 0, 1, ... with the costs, then afterPut.
    Lines sort(SortingFilter& stage, std::vector<int32_t> costs)
    {
        // The records are cleared first, so the result covers this round only. start is not
        // called, so anything left in the stage from an earlier round would show up in the result.
        // There can be at most five costs, because item indexes the five edges.
        stage.setSink(&sink);
        sink.transitions.clear();
        for (size_t i = 0; i < costs.size(); ++i) {
            // The successor is a local that is gone after each round of the loop, so the stage has
            // to copy the state pointer, the transition and the attachment during put.
            Successor s = item(i, costs[i]);
            EXPECT_TRUE(stage.put(&s));
        }
        EXPECT_TRUE(sink.transitions.empty()) << "nothing is sent during put";
        stage.afterPut(true);
        return sink.transitions;
    }

    Builder m{1};
    std::vector<Edge*> edges;
    Recorder sink;
};

TEST_F(SortingTest, RandomOrderOfNoneOneAndTwo)
{
    // One stage serves all the rounds below, which also shows that afterPut leaves it empty for
    // the next expansion.
    RandomSortingFilter random;
    EXPECT_TRUE(sort(random, {}).empty());
    EXPECT_EQ(Lines{"P.0"}, sort(random, {0}));
    // Three seeds give the same order, so with two successors the result does not depend on the
    // random numbers. The attachment test and the observable head test rely on this fixed swap.
    for (unsigned seed : {1u, 2u, 77u}) {
        std::srand(seed);
        EXPECT_EQ((Lines{"P.1", "P.0"}), sort(random, {0, 0})) << "always swapped";
    }
    // Whatever the shuffle, each successor once; the answer of afterPut is
    // true whatever the head's was.
    random.setSink(&sink);
    sink.transitions.clear();
    for (size_t i = 0; i < 5; ++i) {
        Successor s = item(i);
        random.put(&s);
    }
    EXPECT_TRUE(random.afterPut(false));
    Lines got = sink.transitions;
    // Sorting removes the effect of the shuffle, while a lost or repeated successor would still
    // make the lists differ.
    std::sort(got.begin(), got.end());
    EXPECT_EQ((Lines{"P.0", "P.1", "P.2", "P.3", "P.4"}), got);
}

TEST_F(SortingTest, AttachmentsTravelWithTheirSuccessors)
{
    RandomSortingFilter random;
    random.setSink(&sink);
    base::Ref<base::Object> first(new base::Object());
    base::Ref<base::Object> second(new base::Object());
    Successor a = item(0, 0, first.get());
    Successor b = item(1, 0, second.get());
    random.put(&a);
    random.put(&b);
    random.afterPut(true);
    // The two are swapped as in the test above, so the second attachment arrives first, together
    // with its own successor.
    EXPECT_EQ((std::vector<base::Object*>{second.get(), first.get()}), sink.attachments);
    // The two references are the Ref named first and the local successor a, which is still in
    // scope. A third would mean that the stage had kept one after sending.
    EXPECT_EQ(2, first->getRefCount()) << "the stage let its reference go";
}

TEST_F(SortingTest, CostOrderSendsTheCheapestLast)
{
    CostSortingFilter cost;
    pipeline::CostFunctionHolder holder{firstInteger};
    cost.setProperty(pipeline::keys::PRUNING, &holder);
    // Costs 3, 1 and 2 belong to edges 0, 1 and 2. Sent by falling cost they give 3, 2, 1, which
    // is P.0, P.2, P.1.
    EXPECT_EQ((Lines{"P.0", "P.2", "P.1"}), sort(cost, {3, 1, 2}));
    EXPECT_FALSE(cost.afterPut(false)) << "the head's answer is passed back";

    // Equal costs: the larger tie-break first.
    for (unsigned seed : {3u, 4u, 5u}) {
        // The test draws the two numbers first and then seeds again, so the stage draws the same
        // ones as tie-breaks. This holds only while the stage calls rand once per successor, in
        // the order of the puts; one more call in between would shift the numbers and break the
        // expectation.
        std::srand(seed);
        const unsigned r0 = unsigned(std::rand());
        const unsigned r1 = unsigned(std::rand());
        std::srand(seed);
        Lines got = sort(cost, {2, 2});
        EXPECT_EQ(r0 > r1 ? (Lines{"P.0", "P.1"}) : (Lines{"P.1", "P.0"}), got) << seed;
    }

    // Without a cost function every successor costs the same.
    cost.setProperty(pipeline::keys::PRUNING, nullptr);
    // The cost of -1 would throw if the function were still in use. Only the number sent is
    // checked, since equal costs leave the order to the random tie-breaks.
    EXPECT_EQ(3u, sort(cost, {9, -1, 4}).size());
}

TEST_F(SortingTest, AFailingCostKeepsWhatWasCollected)
{
    CostSortingFilter cost;
    pipeline::CostFunctionHolder holder{firstInteger};
    cost.setProperty(pipeline::keys::PRUNING, &holder);
    cost.setSink(&sink);
    Successor a = item(0, 4);
    Successor broken = item(1, -1);
    cost.put(&a);
    // The cost is computed during put, so the failure surfaces here and not in afterPut. The stage
    // has already taken the state, so it also has to release it.
    EXPECT_THROW(cost.put(&broken), CannotEvaluateExpression);
    EXPECT_TRUE(releasedLast(*m.system, broken.state));
    cost.afterPut(true);
    EXPECT_EQ(Lines{"P.0"}, sink.transitions);
}

TEST_F(SortingTest, StatesNotYetSentGoBackWhenTheSinkFails)
{
    for (bool byCost : {false, true}) {
        std::unique_ptr<SortingFilter> stage;
        if (byCost) {
            stage.reset(CostSortingFilter::create());
        } else {
            stage.reset(RandomSortingFilter::create());
        }
        Recorder failing;
        // The sink throws on its second item but keeps charge of that state, so the stage may
        // release only what it has not yet handed over. Releasing the second state as well would
        // give it back twice.
        failing.throwAt = 2;
        failing.ownsAtThrow = true;
        stage->setSink(&failing);
        std::vector<SymbolicState*> states;
        for (size_t i = 0; i < 3; ++i) {
            Successor s = item(i);
            // The order of sending depends on random numbers in both stages, so all the addresses
            // are kept and the unsent state is found below by elimination.
            states.push_back(s.state);
            stage->put(&s);
        }
        EXPECT_THROW(stage->afterPut(true), RuntimeException);
        // Two reached the sink; the third came back to the pool.
        ASSERT_EQ(2u, failing.states.size());
        for (SymbolicState* s : states) {
            if (std::find(failing.states.begin(), failing.states.end(), s) ==
                failing.states.end()) {
                EXPECT_TRUE(releasedLast(*m.system, s)) << byCost;
            }
        }
        // The stage is usable again.
        stage->setSink(&sink);
        sink.transitions.clear();
        Successor s = item(4);
        stage->put(&s);
        stage->afterPut(true);
        EXPECT_EQ(Lines{"P.4"}, sink.transitions);
    }
}

TEST_F(SortingTest, AnAbortedExpansionLeavesNoStateBehind)
{
    // An expansion that failed before the head's afterPut: the collected
    // states go back at the next start, or when the stage is deleted.
    RandomSortingFilter random;
    random.setSink(&sink);
    Successor a = item(0);
    random.put(&a);
    random.start();
    EXPECT_TRUE(releasedLast(*m.system, a.state));
    random.afterPut(true);
    EXPECT_TRUE(sink.transitions.empty());

    std::unique_ptr<CostSortingFilter> cost(CostSortingFilter::create());
    Successor b = item(1);
    cost->put(&b);
    // Deleting the stage releases the collected state. The local b still holds its address but no
    // longer owns it.
    cost.reset();
    EXPECT_TRUE(releasedLast(*m.system, b.state));
}

TEST_F(SortingTest, TheObservableHeadTellsWhenAnExpansionIsComplete)
{
    // A stand-in for the successor chain: two successors of every state.
    class Expand : public pipeline::Sink<SymbolicState> {
    public:
        // Each successor gets a clone, so the source state is used by none of them and is released
        // at the end. The sizes are summed after each put, so even one successor sent too early
        // makes the total non-zero.
        bool put(SymbolicState* s) override
        {
            for (size_t i = 0; i < 2; ++i) {
                Successor next(s->clone(), transition({edges[i]}));
                stage->put(&next);
                seenDuringExpansion += seen->size();
            }
            s->release();
            // Answering false here means that the true seen from the head can only come from the
            // afterPut of the random stage.
            return false;
        }
        std::vector<Edge*> edges;
        const Lines* seen;
        SortingFilter* stage;
        size_t seenDuringExpansion = 0;
    };
    RandomSortingFilter random;
    random.setSink(&sink);
    // The head gets the sorting stage as its observer. One put on the head runs the whole
    // expansion, which fills the stage, and then calls the stage's afterPut, which sends to the
    // sink.
    pipeline::ObservableFilter<SymbolicState> head(&random);
    Expand expand;
    expand.edges = edges;
    expand.seen = &sink.transitions;
    expand.stage = &random;
    head.setSink(&expand);
    EXPECT_TRUE(head.put(m.system->initialState())) << "the random stage answers true";
    EXPECT_EQ(0u, expand.seenDuringExpansion);
    EXPECT_EQ((Lines{"P.1", "P.0"}), sink.transitions);
}

TEST_F(SortingTest, RegisteredFactoriesMakeTheirStages)
{
    std::unique_ptr<pipeline::Connectable> random(createRandomSortingFilter(nullptr));
    std::unique_ptr<pipeline::Connectable> cost(createCostSortingFilter(nullptr));
    EXPECT_NE(nullptr, dynamic_cast<RandomSortingFilter*>(random.get()));
    EXPECT_NE(nullptr, dynamic_cast<CostSortingFilter*>(cost.get()));
    // The head takes its observer through this interface, so a sorting stage reached only as a
    // Connectable must be castable to it.
    EXPECT_NE(nullptr, dynamic_cast<pipeline::ObservableFilter<SymbolicState>::Observer*>(
                           cost.get()));
}

} // namespace
