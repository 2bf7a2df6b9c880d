// The transition stage: the order of the successors of a state (internal
// edges, then per channel binary pairs and broadcast combinations),
// committed locations, the end marker, the hook on synchronisations, the
// combinatorial overflow and the state's owner on every path.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filters/transition_filter.h"
#include "filters_fixture.h"
#include "pipeline/property_bus.h"
#include "runtime/channels.h"

namespace {

using namespace filters_test;

typedef std::vector<std::string> Lines;

class TransitionFilterTest : public ModelTest {
protected:
    // A started stage over the system, feeding the recorder.
    std::unique_ptr<TransitionFilter> stageFor(System& system,
                                               TransitionFilter* stage = new TransitionFilter())
    {
        std::unique_ptr<TransitionFilter> f(stage);
        f->setProperty(pipeline::keys::SYSTEM, &system);
        f->setSink(&recorder);
        f->start();
        return f;
    }

    // The successors of the state, the end marker included.
    Lines successors(System& system, const std::vector<int32_t>& locations)
    {
        std::unique_ptr<TransitionFilter> f = stageFor(system);
        recorder.transitions.clear();
        f->put(stateAt(system, locations));
        return recorder.transitions;
    }

    TransitionRecorder recorder;
};

TEST_F(TransitionFilterTest, InternalEdgesFirstThenChannelsInOrder)
{
    const int32_t a = addChannel(false, false, "a");  // binary
    const int32_t b = addChannel(false, true, "b");   // broadcast
    const int32_t c = addChannel(false, false, "c");  // binary, no receiver
    const int32_t d = addChannel(false, true, "d");   // broadcast, no receiver
    Builder m(3);
    Process* p = m.process("P", {"A"});
    Process* q = m.process("Q", {"A"});
    Process* r = m.process("R", {"A"});
    m.edge(p, 0, 0);           // P.0 internal
    m.syncEdge(p, 0, 0, a);    // P.1 a!
    m.syncEdge(p, 0, 0, b);    // P.2 b!
    m.syncEdge(p, 0, 0, -a);   // P.3 a? (never with P.1)
    m.syncEdge(p, 0, 0, c);    // P.4 c!
    m.syncEdge(p, 0, 0, d);    // P.5 d!
    m.syncEdge(q, 0, 0, -a);   // Q.0 a?
    m.syncEdge(q, 0, 0, -b);   // Q.1 b?
    m.syncEdge(q, 0, 0, -b);   // Q.2 b?
    m.edge(q, 0, 0);           // Q.3 internal
    m.syncEdge(q, 0, 0, b);    // Q.4 b! (not received by Q itself)
    m.syncEdge(r, 0, 0, -b);   // R.0 b?
    m.syncEdge(r, 0, 0, -b);   // R.1 b?
    m.syncEdge(r, 0, 0, -a);   // R.2 a?
    m.syncEdge(r, 0, 0, a);    // R.3 a!
    System& system = m.finish();

    const Lines expected = {
        "P.0", "Q.3",                                  // internal edges
        "P.1 Q.0", "P.1 R.2", "R.3 P.3", "R.3 Q.0",   // a: senders outside
        "P.2 Q.1 R.0", "P.2 Q.2 R.0", "P.2 Q.1 R.1",  // b: lowest process
        "P.2 Q.2 R.1",                                 //    varies fastest
        "Q.4 R.0", "Q.4 R.1",                          // b from Q: only R
        "P.5",                                         // d: nobody receives
        "end"};
    EXPECT_EQ(successors(system, {0, 0, 0}), expected);
}

TEST_F(TransitionFilterTest, DisabledEdgesAndModelsWithoutChannels)
{
    const int32_t a = addChannel(false, false, "a");
    Builder m(4);
    Process* p = m.process("P", {"A", "B"});
    Process* q = m.process("Q", {"A", "B"});
    m.edge(p, 0, 1, Expr(), constant(0));           // P.0 disabled
    m.syncEdge(p, 0, 1, a, constant(0));            // P.1 disabled a!
    m.syncEdge(q, 0, 1, -a);                        // Q.0 a?, no sender left
    m.edge(p, 1, 0);                                // P.2 from B
    m.edge(q, 1, 0);                                // Q.1 from B
    System& system = m.finish();

    EXPECT_EQ(successors(system, {0, 0}), Lines{"end"});
    EXPECT_EQ(successors(system, {1, 1}), (Lines{"P.2", "Q.1", "end"}));

    clearChannels();
    Builder plain(2);
    Process* r = plain.process("R", {"A", "B"});
    plain.edge(r, 0, 1);
    plain.edge(r, 0, 0);
    EXPECT_EQ(successors(plain.finish(), {0}), (Lines{"R.0", "R.1", "end"}));
}

TEST_F(TransitionFilterTest, CommittedLocationsKeepOnlyTransitionsMovingOne)
{
    const int32_t a = addChannel(false, false, "a");
    const int32_t b = addChannel(false, true, "b");
    Builder m(6);
    Process* p = m.process("P", {"C", "N"});
    Process* q = m.process("Q", {"N"});
    Process* r = m.process("R", {"N"});
    p->locations[0]->setCommitted(true);
    for (int32_t from : {0, 1}) {
        m.edge(p, from, from);           // P.0, P.3 internal
        m.syncEdge(p, from, from, -a);   // P.1, P.4 a?
        m.syncEdge(p, from, from, -b);   // P.2, P.5 b?
    }
    m.edge(q, 0, 0);                     // Q.0 internal
    m.syncEdge(q, 0, 0, a);              // Q.1 a!
    m.syncEdge(q, 0, 0, b);              // Q.2 b!
    m.syncEdge(r, 0, 0, -a);             // R.0 a?
    m.syncEdge(r, 0, 0, b);              // R.1 b!
    m.syncEdge(r, 0, 0, -b);             // R.2 b?
    System& system = m.finish();

    // P committed: its internal edge, the pair with Q's sender and P's
    // receiver, the broadcasts P receives; not Q's or R's own moves.
    EXPECT_EQ(successors(system, {0, 0, 0}),
              (Lines{"P.0", "Q.1 P.1", "Q.2 P.2 R.2", "R.1 P.2", "end"}));
    // Nobody committed: everything.
    EXPECT_EQ(successors(system, {1, 0, 0}),
              (Lines{"P.3", "Q.0", "Q.1 P.4", "Q.1 R.0", "Q.2 P.5 R.2", "R.1 P.5", "end"}));
}

TEST_F(TransitionFilterTest, CommittedBroadcastsNeedACommittedSenderOrReceiver)
{
    const int32_t b = addChannel(false, true, "b");
    Builder m(7);
    Process* p = m.process("P", {"C", "N"});
    Process* q = m.process("Q", {"C", "N", "X"});
    Process* r = m.process("R", {"N", "C"});
    p->locations[0]->setCommitted(true);
    q->locations[0]->setCommitted(true);
    r->locations[1]->setCommitted(true);
    m.syncEdge(p, 0, 0, b);   // P.0 b! from C
    m.syncEdge(p, 1, 1, b);   // P.1 b! from N
    m.syncEdge(q, 0, 0, -b);  // Q.0 b? from C
    m.syncEdge(q, 1, 1, -b);  // Q.1 b? from N
    System& system = m.finish();

    const struct {
        std::vector<int32_t> locations;
        Lines expected;
    } cases[] = {
        {{0, 1, 0}, {"P.0 Q.1", "end"}},  // committed sender
        {{1, 0, 0}, {"P.1 Q.0", "end"}},  // committed receiver
        {{1, 1, 1}, {"end"}},             // only a bystander committed
        {{0, 2, 0}, {"P.0", "end"}},      // committed sender, no receiver
        {{1, 2, 1}, {"end"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(successors(system, c.locations), c.expected)
            << c.locations[0] << c.locations[1] << c.locations[2];
    }
}

// Refuses the synchronisation values of one kind.
class Refusing : public TransitionFilter {
public:
    explicit Refusing(int32_t sign) : sign(sign) {}
    bool acceptsSynchronisation(int32_t value) override
    {
        asked.push_back(value);
        return sign > 0 ? value <= 0 : sign < 0 ? value >= 0 : value != 0;
    }
    int32_t sign;
    std::vector<int32_t> asked;
};

TEST_F(TransitionFilterTest, EdgesRefusedByTheHookAreIgnored)
{
    const int32_t a = addChannel(false, false, "a");
    Builder m(2);
    Process* p = m.process("P", {"A"});
    Process* q = m.process("Q", {"A"});
    m.edge(p, 0, 0);
    m.syncEdge(p, 0, 0, a);
    m.syncEdge(q, 0, 0, -a);
    m.edge(q, 0, 0, Expr(), constant(0));  // disabled: never asked
    System& system = m.finish();

    const struct {
        int32_t refused;
        Lines expected;
    } cases[] = {
        {+1, {"P.0", "end"}},
        {-1, {"P.0", "end"}},
        {0, {"P.1 Q.0", "end"}},
    };
    for (const auto& c : cases) {
        Refusing* stage = new Refusing(c.refused);
        std::unique_ptr<TransitionFilter> f = stageFor(system, stage);
        recorder.transitions.clear();
        f->put(stateAt(system, {0, 0}));
        EXPECT_EQ(recorder.transitions, c.expected) << c.refused;
        EXPECT_EQ(stage->asked, (std::vector<int32_t>{0, a, -a})) << c.refused;
    }
}

TEST_F(TransitionFilterTest, TheTransitionIsTheStagesOwnBuffer)
{
    Builder m(1);
    Process* p = m.process("P", {"A"});
    m.edge(p, 0, 0);
    m.edge(p, 0, 0);
    System& system = m.finish();
    std::unique_ptr<TransitionFilter> f = stageFor(system);
    f->put(stateAt(system, {0}));
    ASSERT_EQ(recorder.buffers.size(), 3u);
    EXPECT_EQ(recorder.buffers[0], recorder.buffers[1]);
    EXPECT_EQ(recorder.buffers[1], recorder.buffers[2]);
    EXPECT_EQ(describe(recorder.buffers[0]), "end");  // overwritten since
}

TEST_F(TransitionFilterTest, TablesFollowANewSystemAtTheNextStart)
{
    const int32_t a = addChannel(false, false, "a");
    Builder small(2);
    Process* p = small.process("P", {"A"});
    Process* q = small.process("Q", {"A"});
    small.syncEdge(p, 0, 0, a);
    small.syncEdge(q, 0, 0, -a);
    System& first = small.finish();

    Builder large(4);
    std::vector<Process*> ps;
    for (const char* name : {"P", "Q", "R", "S"}) {
        ps.push_back(large.process(name, {"A"}));
    }
    for (Process* x : ps) {
        large.syncEdge(x, 0, 0, a);
        large.syncEdge(x, 0, 0, -a);
        large.syncEdge(x, 0, 0, -a);
    }
    System& second = large.finish();

    std::unique_ptr<TransitionFilter> f = stageFor(first);
    f->put(stateAt(first, {0, 0}));
    f->setProperty(pipeline::keys::SYSTEM, &second);
    f->start();
    recorder.transitions.clear();
    f->put(stateAt(second, {0, 0, 0, 0}));
    // Four senders times the six receiving edges of the three others.
    EXPECT_EQ(recorder.transitions.size(), 4u * 6u + 1u);
    EXPECT_EQ(recorder.transitions.front(), "P.0 Q.1");
    EXPECT_EQ(recorder.transitions[recorder.transitions.size() - 2], "S.0 R.2");
}

TEST_F(TransitionFilterTest, ABroadcastOfMoreThan32BitsOfCombinationsThrows)
{
    Builder m(33);
    System& system = wideBroadcast(m, addChannel(false, true, "wide"));
    std::unique_ptr<TransitionFilter> f = stageFor(system);
    SymbolicState* s = stateAt(system, std::vector<int32_t>(33, 0));
    try {
        f->put(s);
        FAIL() << "no exception";
    } catch (const SuccessorException& e) {
        EXPECT_STREQ(e.what(), "$Combinatorial_explosion_caused_overflow");
        EXPECT_STREQ(e.getName(), "wide");
        EXPECT_NE(std::string(e.getState()).find("S.A"), std::string::npos);
    }
    EXPECT_EQ(recorder.transitions, Lines{"S.0"});  // no end marker
    EXPECT_TRUE(releasedLast(system, s));
}

// One stage fed state after state, one of them failing half-way, gives
// each the successors a fresh stage gives: nothing collected for an earlier
// state (channels in both words of a 70-channel table) is left over.
TEST_F(TransitionFilterTest, OneStageOverManyStatesAsFreshOnes)
{
    for (int32_t k = 1; k <= 70; ++k) {
        addChannel(false, k == 69, "c" + std::to_string(k));
    }
    const int32_t a = 1;   // binary, first word
    const int32_t z = 70;  // binary, second word
    const int32_t y = 69;  // broadcast, second word
    Builder m(6);
    Process* p = m.process("P", {"A", "B", "C"});
    Process* q = m.process("Q", {"A", "B", "C"});
    m.syncEdge(p, 0, 1, a);                          // P.0 A: a!
    m.syncEdge(p, 0, 1, z);                          // P.1 A: z!
    m.syncEdge(p, 0, 1, y);                          // P.2 A: y!
    m.syncEdge(p, 2, 0, z);                          // P.3 C: z!, then a failing guard
    m.syncEdge(p, 2, 0, a, Expr(new Probe(1, true)));  // P.4
    m.edge(p, 1, 0);                                 // P.5 B: internal
    m.syncEdge(q, 0, 1, -a);                         // Q.0 A: a?
    m.syncEdge(q, 0, 1, -z);                         // Q.1 A: z?
    m.syncEdge(q, 0, 1, -y);                         // Q.2 A: y?
    m.syncEdge(q, 1, 0, -z);                         // Q.3 B: z? only
    m.syncEdge(q, 2, 0, a);                          // Q.4 C: a! (nobody receives in A)
    System& system = m.finish();

    const std::vector<std::vector<int32_t>> states = {{0, 0}, {0, 1}, {2, 0}, {0, 2}, {1, 1}, {0, 1},
                                                      {2, 1}, {0, 0}, {0, 2}};
    std::unique_ptr<TransitionFilter> one = stageFor(system);
    for (const std::vector<int32_t>& at : states) {
        const std::string name = std::to_string(at[0]) + std::to_string(at[1]);
        bool fresh = false;
        Lines expected;
        try {
            expected = successors(system, at);
        } catch (const CannotEvaluateExpression&) {
            fresh = true;
        }
        recorder.transitions.clear();
        if (fresh) {
            EXPECT_THROW(one->put(stateAt(system, at)), CannotEvaluateExpression) << name;
        } else {
            one->put(stateAt(system, at));
            EXPECT_EQ(recorder.transitions, expected) << name;
        }
    }
    EXPECT_EQ(successors(system, {0, 0}), (Lines{"P.0 Q.0", "P.2 Q.2", "P.1 Q.1", "end"}));
}

TEST_F(TransitionFilterTest, FailuresWhileEnumeratingGiveTheStateBack)
{
    Builder m(1);
    Process* p = m.process("P", {"A"});
    m.edge(p, 0, 0);
    m.edge(p, 0, 0);
    Edge* failing = m.edge(p, 0, 0);
    System& system = m.finish();

    // A guard that cannot be evaluated.
    failing->setGuard(Expr(new Probe(1, true)), constant(1), "1");
    {
        std::unique_ptr<TransitionFilter> f = stageFor(system);
        SymbolicState* s = stateAt(system, {0});
        EXPECT_THROW(f->put(s), CannotEvaluateExpression);
        EXPECT_TRUE(releasedLast(system, s));
    }
    failing->setGuard(constant(0), constant(1), "1");

    // A sink failing on a successor: the state is still the stage's.
    Recorder sink;
    sink.owner = false;
    sink.throwAt = 2;
    TransitionFilter f;
    f.setProperty(pipeline::keys::SYSTEM, &system);
    f.setSink(&sink);
    f.start();
    SymbolicState* s = stateAt(system, {0});
    EXPECT_THROW(f.put(s), RuntimeException);
    EXPECT_TRUE(releasedLast(system, s));

    // A sink failing on the end marker has taken the state.
    sink.transitions.clear();
    sink.throwAt = 3;
    sink.ownsAtThrow = true;
    s = stateAt(system, {0});
    EXPECT_THROW(f.put(s), RuntimeException);
    EXPECT_EQ(sink.transitions, (Lines{"P.0", "P.1", "end"}));
    EXPECT_TRUE(releasedLast(system, s));
}

} // namespace
