// The copy, canonize, query and successor-to-state stages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/query_filter.h"
#include "filters/successor_stages.h"
#include "filters/transition_filter.h"
#include "filters_fixture.h"
#include "pipeline/property_bus.h"
#include "runtime/channels.h"

namespace {

using namespace filters_test;

typedef std::vector<std::string> Lines;

class SuccessorStagesTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        p = m.process("P", {"A"});
        for (int i = 0; i < 3; ++i) {
            edges.push_back(m.edge(p, 0, 0));
        }
        m.finish();
        sink.keepStates = true;
        copy.setSink(&sink);
    }
    void TearDown() override
    {
        sink.releaseKept();
        ModelTest::TearDown();
    }

    System& system() { return *m.system; }

    // Puts the successors of s over the first n edges, then the end marker,
    // through a buffer that is overwritten as the transition stage does;
    // answers the number of items the sink had after each put.
    std::vector<size_t> putSuccessors(SymbolicState* s, size_t n)
    {
        std::vector<size_t> seen;
        Edge* buffer[2] = {nullptr, nullptr};
        Successor item(s, buffer, new base::Object());
        for (size_t k = 0; k <= n; ++k) {
            buffer[0] = k < n ? edges[k] : nullptr;
            EXPECT_TRUE(copy.put(&item));
            seen.push_back(sink.transitions.size());
        }
        return seen;
    }

    Builder m{1};
    Process* p;
    std::vector<Edge*> edges;
    Recorder sink;
    LazyCopyFilter copy;
};

TEST_F(SuccessorStagesTest, CopyStageCopiesOneStateFewerThanSuccessors)
{
    // No successor: the state goes back to its pool, nothing is sent.
    SymbolicState* s = stateAt(system(), {0});
    EXPECT_EQ(putSuccessors(s, 0), std::vector<size_t>{0});
    EXPECT_TRUE(releasedLast(system(), s));

    // One: sent at the end marker with the source state itself.
    s = stateAt(system(), {0});
    EXPECT_EQ(putSuccessors(s, 1), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(sink.transitions, Lines{"P.0"});
    EXPECT_EQ(sink.states, std::vector<SymbolicState*>{s});

    // Three: each sent when the next arrives, copies first, the source
    // last; the transitions survive the overwritten buffer; neither the
    // end marker nor the attachment is passed on.
    sink.releaseKept();
    sink.transitions.clear();
    sink.states.clear();
    sink.attachments.clear();
    sink.answer = false;  // not looked at
    s = stateAt(system(), {0});
    EXPECT_EQ(putSuccessors(s, 3), (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_EQ(sink.transitions, (Lines{"P.0", "P.1", "P.2"}));
    ASSERT_EQ(sink.states.size(), 3u);
    EXPECT_NE(sink.states[0], s);
    EXPECT_NE(sink.states[1], s);
    EXPECT_NE(sink.states[0], sink.states[1]);
    EXPECT_EQ(sink.states[2], s);
    EXPECT_TRUE(sink.states[0]->equalDiscrete(*s));
    EXPECT_EQ(sink.attachments, std::vector<base::Object*>(3, nullptr));
}

TEST_F(SuccessorStagesTest, CopyStageForgetsASuccessorLeftByAFailure)
{
    // The transition stage fails after the first successor and gives the
    // state back; at the next start nothing of it is left.
    SymbolicState* s = stateAt(system(), {0});
    Edge* buffer[2] = {edges[0], nullptr};
    Successor first(s, buffer);
    copy.put(&first);
    s->release();
    copy.start();
    s = stateAt(system(), {0});
    EXPECT_EQ(putSuccessors(s, 0), std::vector<size_t>{0});
    EXPECT_TRUE(releasedLast(system(), s));

    // A sink that fails on a copy: the next state starts afresh too.
    sink.throwAt = 1;
    sink.ownsAtThrow = true;
    s = stateAt(system(), {0});
    buffer[0] = edges[0];
    copy.put(&first);
    first.state = s;
    buffer[0] = edges[1];
    EXPECT_THROW(copy.put(&first), RuntimeException);
    s->release();  // as the transition stage does
    sink.throwAt = 0;
    s = stateAt(system(), {0});
    EXPECT_EQ(putSuccessors(s, 1), (std::vector<size_t>{1, 2}));
    EXPECT_EQ(sink.transitions.back(), "P.0");
    EXPECT_EQ(sink.states.back(), s);
}

TEST_F(SuccessorStagesTest, TransitionAndCopyStagesTogether)
{
    TransitionFilter transitions;
    transitions.setProperty(pipeline::keys::SYSTEM, &system());
    transitions.setSink(&copy);
    transitions.start();
    SymbolicState* s = stateAt(system(), {0});
    EXPECT_TRUE(transitions.put(s));
    EXPECT_EQ(sink.transitions, (Lines{"P.0", "P.1", "P.2"}));
    EXPECT_EQ(sink.states.back(), s);
}

TEST_F(SuccessorStagesTest, CanonizeAndStateStagesAnswerTheirSinks)
{
    CanonizeZoneFilter canonize;
    canonize.setSink(&sink);
    SuccessorToSymbolicStateFilter toState;
    StateRecorder states;
    toState.setSink(&states);
    for (bool answer : {true, false}) {
        sink.answer = answer;
        states.answer = answer;
        SymbolicState* s = stateAt(system(), {0});
        Successor item(s, transition({edges[0]}));
        EXPECT_EQ(canonize.put(&item), answer);
        EXPECT_EQ(sink.states.back(), s);
        s = stateAt(system(), {0});
        item.state = s;
        EXPECT_EQ(toState.put(&item), answer);
        EXPECT_EQ(states.states.back(), s);
    }
}

// A job whose state-space query counts its steps.
class CountingQuery : public StateSpaceQuery {
public:
    explicit CountingQuery(int& steps) : steps(steps) {}
    void step(SymbolicState*) override { ++steps; }
    int& steps;
};

class QueryJob : public StageJob {
public:
    StateSpaceQuery* getStateSpaceQuery() override { return query.get(); }
    base::Ref<StateSpaceQuery> query;
};

TEST_F(SuccessorStagesTest, QueryStageStepsTheJobAndFiltersByThePredicate)
{
    int steps = 0;
    base::Ref<QueryJob> job(new QueryJob());
    job->query.reset(new CountingQuery(steps));
    QueryFilter query;
    query.setSink(&sink);
    query.setProperty(pipeline::keys::JOB, static_cast<StageJob*>(job.get()));
    job->query.reset();  // the stage keeps its own reference

    base::Ref<Probe> predicate(new Probe(0));
    query.setProperty(pipeline::keys::EXPRESSION, predicate.get());
    EXPECT_EQ(predicate->getRefCount(), 2);

    SymbolicState* s = stateAt(system(), {0});
    Successor item(s, transition({edges[0]}));
    EXPECT_FALSE(query.put(&item));
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(predicate->evaluations, 1);
    EXPECT_TRUE(sink.states.empty());
    EXPECT_TRUE(releasedLast(system(), s));

    predicate->value = 2;
    sink.answer = false;
    item.state = s = stateAt(system(), {0});
    EXPECT_FALSE(query.put(&item));  // the sink's answer
    EXPECT_EQ(sink.states, std::vector<SymbolicState*>{s});
    EXPECT_EQ(steps, 2);

    // A job without a state-space query, or none at all: no step.
    QueryJob plain;
    for (StageJob* j : {static_cast<StageJob*>(&plain), static_cast<StageJob*>(nullptr)}) {
        query.setProperty(pipeline::keys::JOB, j);
        item.state = stateAt(system(), {0});
        EXPECT_FALSE(query.put(&item));
        EXPECT_EQ(steps, 2);
    }

    // A predicate that cannot be evaluated: the state goes back.
    query.setProperty(pipeline::keys::EXPRESSION, new Probe(1, true));
    EXPECT_EQ(predicate->getRefCount(), 1);
    item.state = s = stateAt(system(), {0});
    EXPECT_THROW(query.put(&item), CannotEvaluateExpression);
    EXPECT_TRUE(releasedLast(system(), s));
}

} // namespace
