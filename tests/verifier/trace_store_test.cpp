// The trace store's tree of links and the traces made from it: paths from
// the root and between two records, the refusals, concatenation, and the
// stage that records a link for every successor accepted behind it.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../runtime/model_fixture.h"
#include "base/exceptions.h"
#include "pipeline/property_bus.h"
#include "pipeline/successor.h"
#include "verifier/filter_configuration.h"
#include "verifier/trace.h"
#include "verifier/trace_store.h"

namespace {

using namespace fixture;

// Distinct transitions: the store never looks inside them.
Edge* const edgesOf[5][1] = {{nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr}};
// The rows hold the same null edge, so what tells t1 to t5 apart is the row each was made from,
// not its contents.
const Transition t1 = edgesOf[0], t2 = edgesOf[1], t3 = edgesOf[2], t4 = edgesOf[3], t5 = edgesOf[4];

std::vector<Transition> walk(Trace& trace)
{
    // Rewinds first and leaves the trace at its end, so a trace can be walked again but must be
    // rewound before any other use.
    std::vector<Transition> out;
    trace.rewind();
    for (; !trace.atEnd(); trace.next()) {
        out.push_back(trace.current());
    }
    return out;
}

bool isNull(const base::Ref<Trace>& trace)
{
    // An unset reference is not a NullTrace: the cast of a null pointer gives null, and the answer
    // is false.
    return dynamic_cast<NullTrace*>(trace.get()) != nullptr;
}

// Records: 0 root; 1 = (t1, 0); 2 = (t2, 1); 3 = (t3, 1), a sibling of 2.
class TraceStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The parent -1 marks a root. The tests name records by number, so they depend on add
        // giving out 0, 1, 2, 3 in this order.
        EXPECT_EQ(store.add(nullptr, -1), 0);
        EXPECT_EQ(store.add(t1, 0), 1);
        EXPECT_EQ(store.add(t2, 1), 2);
        EXPECT_EQ(store.add(t3, 1), 3);
    }

    MemoryTraceStore store;
};

TEST_F(TraceStoreTest, PathsFromTheRoot)
{
    struct Case {
        int32_t record;
        std::vector<Transition> path;
    } cases[] = {
        {0, {}},
        {1, {t1}},
        {2, {t1, t2}},
        {3, {t1, t3}},
    };
    for (const Case& c : cases) {
        base::Ref<Trace> trace = store.createTrace(c.record);
        EXPECT_FALSE(isNull(trace)) << c.record;  // a root gives an empty path, not no path
        EXPECT_EQ(trace->length(), int32_t(c.path.size())) << c.record;
        EXPECT_EQ(walk(*trace), c.path) << c.record;
    }
    EXPECT_TRUE(isNull(store.createTrace(-1)));
}

TEST_F(TraceStoreTest, PathsBetweenTwoRecords)
{
    struct Case {
        int32_t from, to;
        std::vector<Transition> path;
    } cases[] = {
        {1, 2, {t2}},
        {0, 2, {t1, t2}},
        {1, 3, {t3}},
    };
    // The transition into the first record is left out and the one into the last is included: from
    // 1 to 2 gives t2 alone, as t1 leads into record 1.
    for (const Case& c : cases) {
        base::Ref<Trace> trace = store.createTrace(c.from, c.to);
        EXPECT_FALSE(isNull(trace));
        EXPECT_EQ(walk(*trace), c.path) << c.from << " to " << c.to;
    }
}

TEST_F(TraceStoreTest, NoPathForEqualMissingOrOutOfRangeRecords)
{
    // The store holds records 0 to 3, so 4 is the first index past its end, and one bad index of
    // the two is enough. A target of -1 gives no path, while -2 in the next test throws.
    const std::pair<int32_t, int32_t> cases[] = {{2, 2}, {0, -1}, {0, 4}, {4, 2}, {7, 9}};
    for (const auto& c : cases) {
        EXPECT_TRUE(isNull(store.createTrace(c.first, c.second))) << c.first << " to " << c.second;
    }
}

TEST_F(TraceStoreTest, FromMustBeAnAncestorOfTo)
{
    // Walking up from to reaches the root without meeting from.
    const std::pair<int32_t, int32_t> cases[] = {{2, 1}, {2, 3}, {3, 2}, {-1, 2}, {1, -2}};
    for (const auto& c : cases) {
        // The failure line is reached only if nothing was thrown. It does not end the test, so the
        // remaining pairs are still tried.
        try {
            store.createTrace(c.first, c.second);
            ADD_FAILURE() << c.first << " to " << c.second;
        } catch (const Bug& bug) {
            EXPECT_STREQ(bug.what(), "Invalid arguments in call to MemoryTraceStore::createTrace");
        }
    }
}

TEST_F(TraceStoreTest, RemovingTheLastRecordFreesItsIndex)
{
    EXPECT_EQ(store.add(t4, 3), 4);
    store.removeLast();
    EXPECT_EQ(store.size(), 4);
    // The index comes back with another transition and another parent. A link left over from the
    // removed record would show as t1, t3, t4 instead of t1, t2, t5.
    EXPECT_EQ(store.add(t5, 2), 4);
    EXPECT_EQ(walk(*store.createTrace(4)), (std::vector<Transition>{t1, t2, t5}));
    EXPECT_EQ(store.link(4).parent, 2);
}

TEST_F(TraceStoreTest, ATraceDoesNotChangeWithTheStore)
{
    base::Ref<Trace> trace = store.createTrace(2);
    // The two removals take away records 3 and 2, the second being the trace's own last record.
    // The walk can still give t1, t2 only if the trace holds its path apart from the store's
    // links.
    store.removeLast();
    store.removeLast();
    EXPECT_EQ(walk(*trace), (std::vector<Transition>{t1, t2}));
}

TEST(NullTraceTest, IsEmptyAndAtItsEnd)
{
    NullTrace trace;
    trace.rewind();
    EXPECT_TRUE(trace.atEnd());
    EXPECT_EQ(trace.length(), 0);
    EXPECT_EQ(trace.current(), emptyTransition);
    // Stepping at the end must leave the trace there, so that loops testing atEnd stop.
    trace.next();
    EXPECT_TRUE(trace.atEnd());
}

class ConcatTracesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.add(nullptr, -1);
        for (Transition t : {t1, t2, t3, t4, t5}) {
            // The parent is the record added last, which makes a chain of records 0 to 5 without
            // branches.
            store.add(t, store.size() - 1);
        }
    }

    MemoryTraceStore store;  // a chain: record i reached by t_i
};

TEST_F(ConcatTracesTest, AnEmptyPartGivesTheOtherPartItself)
{
    base::Ref<Trace> some = store.createTrace(2);
    // Three forms of nothing: the zero-length path of a root, a NullTrace and an unset reference.
    // The pointers are compared below, so a wrapper with equal contents would fail.
    const base::Ref<Trace> empties[] = {store.createTrace(0), base::Ref<Trace>(new NullTrace()), base::Ref<Trace>()};
    for (const base::Ref<Trace>& empty : empties) {
        EXPECT_EQ(concatTraces(empty, some).get(), some.get());
        EXPECT_EQ(concatTraces(some, empty).get(), some.get());
    }
    EXPECT_FALSE(concatTraces(base::Ref<Trace>(), base::Ref<Trace>()));
}

TEST_F(ConcatTracesTest, TwoPartsComeInOrderAndRewind)
{
    // The parts meet at record 2: t1, t2 from the root, then t3, t4, t5, which makes the length 2
    // + 3 = 5.
    base::Ref<Trace> both = concatTraces(store.createTrace(2), store.createTrace(2, 5));
    EXPECT_EQ(both->length(), 5);
    const std::vector<Transition> all{t1, t2, t3, t4, t5};
    EXPECT_EQ(walk(*both), all);
    EXPECT_EQ(walk(*both), all);  // walk rewinds first
    both->next();
    EXPECT_TRUE(both->atEnd());
}

TEST_F(ConcatTracesTest, ANewConcatenationStartsWhereItsFirstPartIs)
{
    base::Ref<Trace> first = store.createTrace(2);
    base::Ref<Trace> second = store.createTrace(2, 3);
    // Moves the first part on to t2. The loop below is written out because walk would rewind and
    // bring t1 back.
    first->next();
    ConcatTrace both(first, second);
    std::vector<Transition> seen;
    for (; !both.atEnd(); both.next()) {
        seen.push_back(both.current());
    }
    EXPECT_EQ(seen, (std::vector<Transition>{t2, t3}));
}

TEST_F(ConcatTracesTest, EmptyPartsMadeDirectlyAreSkipped)
{
    // concatTraces never makes these; a ConcatTrace over them still never
    // answers an element it does not have.
    base::Ref<Trace> empty = store.createTrace(0);
    base::Ref<Trace> one = store.createTrace(1);
    const struct {
        base::Ref<Trace> first, second;
        std::vector<Transition> all;
    } cases[] = {
        {empty, one, {t1}},
        {one, empty, {t1}},
        {empty, empty, {}},
    };
    for (const auto& c : cases) {
        // The cases share the same two traces, and the walk of one case leaves them at their ends.
        // A new ConcatTrace starts where its parts stand, so without these rewinds the second case
        // would begin at its end.
        c.first->rewind();
        c.second->rewind();
        ConcatTrace both(c.first, c.second);
        EXPECT_EQ(both.atEnd(), c.all.empty());
        EXPECT_EQ(walk(both), c.all);
    }
}

// A sink that answers as told and gives refused states back.
class AnsweringSink : public pipeline::Sink<Successor> {
public:
    bool put(Successor* s) override
    {
        // Read before the state is released, and noted for refused states too, so a test can see
        // which index the filter had given.
        indices.push_back(s->state->traceIndex);
        if (accept) {
            kept.push_back(s->state);
        } else {
            s->state->release();
        }
        return accept;
    }
    bool accept = true;
    std::vector<int32_t> indices;
    std::vector<SymbolicState*> kept;
};

class TraceStoreFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Process* p = b.process("P", {"A", "B"});
        e0 = b.edge(p, 0, 1);
        b.finish();
        FilterConfiguration registry;
        pipeline::Connectable* stage = registry.create(pipeline::names::TRACESTORE_FILTER);
        // The registry creates the stage by name, and the fixture owns it from here. If it is of
        // another type the cast gives null and the assertion stops the test before the filter is
        // used.
        filter.reset(dynamic_cast<TraceStoreFilter*>(stage));
        ASSERT_TRUE(filter);
        filter->setSink(&sink);
        filter->setProperty(pipeline::keys::TRACESTORE, store.get());
    }
    void TearDown() override
    {
        // Accepted states belong to the sink until here. They are released before the members go,
        // while the system that made them still exists.
        for (SymbolicState* s : sink.kept) {
            s->release();
        }
    }

    // A successor of a state whose record is the root.
    bool putSuccessor(int32_t parent)
    {
        SymbolicState* s = b.system->initialState();
        // The state comes in with its parent's record; the filter replaces that with the index of
        // the new record before passing the item on.
        s->traceIndex = parent;
        Successor item(s, transition({e0}));
        return filter->put(&item);
    }

    // Members are destroyed in reverse order, so the filter goes before the sink and the store it
    // was given.
    Builder b{2};
    Edge* e0;
    base::Ref<TraceStore> store{new MemoryTraceStore()};
    AnsweringSink sink;
    std::unique_ptr<TraceStoreFilter> filter;
};

TEST_F(TraceStoreFilterTest, AcceptedSuccessorsKeepTheirRecords)
{
    store->add(nullptr, -1);
    EXPECT_TRUE(putSuccessor(0));
    EXPECT_TRUE(putSuccessor(1));
    EXPECT_EQ(sink.indices, (std::vector<int32_t>{1, 2}));  // the state knows its record downstream
    EXPECT_EQ(store->size(), 3);
    EXPECT_EQ(walk(*store->createTrace(2)), (std::vector<Transition>{transition({e0}), transition({e0})}));
}

TEST_F(TraceStoreFilterTest, ARefusedSuccessorLeavesNoRecord)
{
    store->add(nullptr, -1);
    sink.accept = false;
    EXPECT_FALSE(putSuccessor(0));
    // Only the root is left: the link was added before the sink was asked, which is why it saw
    // index 1, and was taken back on the refusal.
    EXPECT_EQ(store->size(), 1);
    sink.accept = true;
    EXPECT_TRUE(putSuccessor(0));
    EXPECT_EQ(sink.indices, (std::vector<int32_t>{1, 1}));  // the refused one's index was given again
}

TEST_F(TraceStoreFilterTest, OtherKeysAreIgnoredAndANullStoreIsReleased)
{
    char otherKey[] = "verifier:TRACESTORE";  // equal text, another object
    base::Ref<TraceStore> other(new MemoryTraceStore());
    filter->setProperty(otherKey, other.get());
    filter->setProperty(pipeline::keys::STOP, other.get());
    store->add(nullptr, -1);
    EXPECT_TRUE(putSuccessor(0));
    // The root and the one successor are both here. Had either call above been taken for the
    // store's key, the successor's record would be in the other store.
    EXPECT_EQ(store->size(), 2);
    EXPECT_EQ(other->size(), 0);

    // The fixture keeps its own reference, so the count can still be read after the filter has
    // dropped exactly one.
    int32_t before = store->getRefCount();
    filter->setProperty(pipeline::keys::TRACESTORE, nullptr);
    EXPECT_EQ(store->getRefCount(), before - 1);
}

} // namespace
