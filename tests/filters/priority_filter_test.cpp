// The priority stage: which transitions pre-empt which, which survive, and
// the restrictions that pre-empted transitions carry in states with clocks.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "filters/priority_filter.h"
#include "filters_fixture.h"
#include "pipeline/property_bus.h"

namespace {

using namespace filters_test;
using dbm::rawBound;

typedef std::vector<std::string> Lines;

// Also holds the attachments, which the stage drops once it has sent them.
class Keeper : public Recorder {
public:
    bool put(Successor* item) override
    {
        held.push_back(item->attachment);
        return Recorder::put(item);
    }
    std::vector<base::Ref<base::Object>> held;
};

// A model whose processes each have one location and internal or
// synchronising edges, with process levels and channel priorities.
class PriorityFilterTest : public ModelTest {
protected:
    PriorityFilterTest() : m(32) {}

    Process* process(const std::string& name, int32_t level)
    {
        Process* p = m.process(name, {"A"});
        p->priority = level;
        return p;
    }

    // An edge of the process on the channel (0: none) with the clock guard.
    Edge* edge(Process* p, int32_t channel, Expr clockGuard = Expr())
    {
        Edge* e = m.edge(p, 0, 0, clockGuard);
        if (channel != 0) {
            e->setSynchronisation(constant(channel), std::set<int32_t>{channel}, "c!");
        }
        return e;
    }

    // Finishes the model with the channel orders given as (higher, lower)
    // pairs among channels 0..channels, and connects the stage to it.
    System& finish(uint32_t channels, const std::vector<std::pair<int32_t, int32_t>>& above = {})
    {
        for (uint32_t c = 1; c <= channels; ++c) {
            addChannel(false, false, "c" + std::to_string(c));
        }
        System& system = m.finish();
        system.initChannelPriorities(channels + 1);
        for (const std::pair<int32_t, int32_t>& pair : above) {
            system.setChannelPriorities({pair.first}, {pair.second});
        }
        std::string message;
        EXPECT_TRUE(system.checkChannelPriorities(message)) << message;
        stage.setProperty(pipeline::keys::SYSTEM, &system);
        stage.setSink(&sink);
        sink.keepStates = true;
        return system;
    }

    // The source state with clock 1 (when there is one) between 0 and 10.
    SymbolicState* source()
    {
        SymbolicState* s = stateAt(*m.system, {});
        if (m.system->getClockCount() > 1) {
            s->zone.up();
            s->zone.constrain(1, 0, rawBound(10, false));
        }
        return s;
    }

    // Puts the transitions in this order, then the end marker.
    void run(SymbolicState* s, const std::vector<Transition>& transitions)
    {
        for (Transition t : transitions) {
            Successor item(s, t);
            EXPECT_TRUE(stage.put(&item));
        }
        Successor end(s, emptyTransition);
        EXPECT_TRUE(stage.put(&end));
    }

    // A new empty model and an empty record, for the next case of a table.
    void restart()
    {
        ModelTest::reset();
        m = Builder(32);
        sink.transitions.clear();
        sink.states.clear();
        sink.attachments.clear();
        sink.held.clear();
    }

    // The upper bound of clock 1 in the state of emitted item k.
    dbm::RawBound upper(size_t k) const { return bound(sink.states[k]->zone, 1, 0); }

    Builder m;
    PriorityFilter stage;
    Keeper sink;
};

TEST_F(PriorityFilterTest, ProcessLevelsCompareDescendingOverTheShorterList)
{
    // Two processes at each level 0, 1 and 2, each with one edge.
    std::map<int32_t, std::vector<Edge*>> atLevel;
    for (int32_t level = 0; level < 3; ++level) {
        for (int copy = 0; copy < 2; ++copy) {
            atLevel[level].push_back(edge(process("L" + std::to_string(level) + char('a' + copy), level), 0));
        }
    }
    System& system = finish(0);
    auto withLevels = [&](const std::vector<int32_t>& levels) {
        std::map<int32_t, size_t> used;
        std::vector<Edge*> edges;
        for (int32_t level : levels) {
            edges.push_back(atLevel[level][used[level]++]);
        }
        return transition(edges);
    };
    const struct {
        std::vector<int32_t> a, b;
        bool preempts;
    } rows[] = {
        {{2, 0}, {1, 1}, true},  {{1, 1}, {2, 0}, false}, {{2, 1}, {2}, false},
        {{2}, {2, 1}, false},    {{2, 1}, {2, 0}, true},  {{2, 0}, {2, 1}, false},
        {{2}, {1, 1}, true},     {{1, 1}, {2}, false},    {{2, 2}, {2, 1}, true},
        {{1}, {0}, true},        {{0}, {1}, false},       {{2, 0}, {2}, false},
        {{1, 0}, {1, 0}, false},
    };
    SymbolicState* s = stateAt(system, {});
    for (const auto& row : rows) {
        EXPECT_EQ(stage.hasPriorityOver(s, withLevels(row.a), withLevels(row.b)), row.preempts)
            << ::testing::PrintToString(row.a) << " over " << ::testing::PrintToString(row.b);
    }
    s->release();
}

TEST_F(PriorityFilterTest, AChannelPriorityDecidesBeforeProcessLevels)
{
    Edge* low = edge(process("Low", 0), 1);
    Edge* high = edge(process("High", 1), 2);
    System& system = finish(2, {{1, 2}});
    SymbolicState* s = stateAt(system, {});
    EXPECT_TRUE(stage.hasPriorityOver(s, transition({low}), transition({high})));
    EXPECT_FALSE(stage.hasPriorityOver(s, transition({high}), transition({low})));
    s->release();
}

// The pre-emption relation of process levels is not a strict weak order:
// {2,1} pre-empts {2,0}, while {2} is comparable with neither.  Sorting by
// it and emitting the first group would let {2,0} through.
TEST_F(PriorityFilterTest, MixedProcessLevelsAreResolvedPairwise)
{
    for (bool clocks : {false, true}) {
        SCOPED_TRACE(clocks ? "with clocks" : "without clocks");
        restart();
        if (clocks) {
            m.clock("x");
        }
        Process* a = process("A", 2);
        Process* b = process("B", 0);
        Process* c = process("C", 1);
        Process* d = process("D", 2);
        const Expr late = clocks ? ge(1, 5) : Expr();
        const std::vector<Edge*> e20{edge(a, 0), edge(b, 0)};
        const std::vector<Edge*> e2{edge(d, 0)};
        const std::vector<Edge*> e21{edge(a, 0, late), edge(c, 0)};
        finish(0);
        const Transition t20 = transition(e20), t2 = transition(e2), t21 = transition(e21);
        EXPECT_TRUE(m.system->priorityOrderTotal);

        run(source(), {t20, t2, t21});
        if (!clocks) {
            EXPECT_EQ(sink.transitions, (Lines{"D.0", "A.1 C.0"}));
        } else {
            // {2,0} only where {2,1} is not enabled: x < 5.
            ASSERT_EQ(sink.transitions, (Lines{"A.0 B.0", "D.0", "A.1 C.0"}));
            EXPECT_EQ(upper(0), rawBound(5, true));
            EXPECT_NE(sink.attachments[0], nullptr);
            EXPECT_EQ(upper(1), rawBound(10, false));
            EXPECT_EQ(sink.attachments[1], nullptr);
        }
        sink.releaseKept();
    }
}

// Channel a (1) above channel c (3).  Sorted: a above every other channel
// (b is 2), so the classes are totally ordered; partial: only a above c.
TEST_F(PriorityFilterTest, AHigherChannelPreemptsOrRestrictsTheLowerOnes)
{
    typedef std::vector<std::pair<int32_t, int32_t>> Above;
    for (bool partial : {false, true}) {
        for (bool clocks : {false, true}) {
            SCOPED_TRACE(std::string(partial ? "partial" : "sorted") + (clocks ? ", clocks" : ""));
            restart();
            if (clocks) {
                m.clock("x");
            }
            Process* p = process("P", 0);
            // The guard of c reads x > 7: it never matters without clocks.
            Edge* ec = edge(p, 3, clocks ? gt(1, 7) : Expr());
            Edge* ea = edge(p, 1, clocks ? ge(1, 5) : Expr());
            Edge* eb = edge(p, 2);
            finish(3, partial ? Above{{1, 3}} : Above{{1, 0}, {1, 2}, {1, 3}});
            const Transition tc = transition({ec}), ta = transition({ea}), tb = transition({eb});
            ASSERT_EQ(m.system->priorityOrderTotal, !partial);

            run(source(), {tc, ta, tb});
            // "*": only where a is not enabled (x < 5), which it carries.
            Lines expected;
            if (!clocks) {
                expected = partial ? Lines{"P.1", "P.2"} : Lines{"P.1"};
            } else {
                expected = partial ? Lines{"P.0*", "P.1", "P.2"} : Lines{"P.1", "P.0*", "P.2*"};
            }
            ASSERT_EQ(sink.transitions.size(), expected.size());
            for (size_t k = 0; k < expected.size(); ++k) {
                EXPECT_EQ(sink.transitions[k], expected[k].substr(0, 3));
                if (expected[k].size() > 3) {
                    EXPECT_EQ(upper(k), rawBound(5, true));
                    ASSERT_NE(sink.attachments[k], nullptr);
                    SymbolicState* check = source();
                    EXPECT_EQ(dynamic_cast<Expression*>(sink.attachments[k])->evaluate(check), 1);
                    EXPECT_EQ(bound(check->zone, 1, 0), rawBound(5, true));
                    check->release();
                } else {
                    EXPECT_EQ(sink.attachments[k], nullptr);
                    if (clocks) {
                        EXPECT_EQ(upper(k), rawBound(10, false));
                    }
                }
            }
            sink.releaseKept();
        }
    }
}

TEST_F(PriorityFilterTest, ARestrictionThatEmptiesTheZoneEndsTheLowerGroups)
{
    m.clock("x");
    Process* p = process("P", 0);
    Edge* low = edge(p, 2);
    Edge* lower = edge(p, 3);
    // Enabled everywhere in 0 <= x <= 10: nothing below it is left.
    Edge* high = edge(p, 1, ge(1, 0));
    System& system = finish(3, {{1, 2}, {2, 3}, {2, 0}});
    ASSERT_TRUE(system.priorityOrderTotal);
    SymbolicState* s = source();
    run(s, {transition({lower}), transition({low}), transition({high})});
    EXPECT_EQ(sink.transitions, (Lines{"P.2"}));
    EXPECT_TRUE(releasedLast(system, s));
}

TEST_F(PriorityFilterTest, WhoReceivesTheSourceState)
{
    // Sorted: every emitted successor has a clone, the source goes back.
    // Pairwise: the last survivor takes the source itself.
    for (bool partial : {false, true}) {
        SCOPED_TRACE(partial ? "partial" : "sorted");
        restart();
        Process* p = process("P", 0);
        Edge* e1 = edge(p, 1);
        Edge* e2 = edge(p, 2);
        Edge* e3 = edge(p, 3);
        System& system = finish(3, partial ? std::vector<std::pair<int32_t, int32_t>>{{1, 3}}
                                           : std::vector<std::pair<int32_t, int32_t>>{});
        const Transition t1 = transition({e1}), t2 = transition({e2}), t3 = transition({e3});
        ASSERT_EQ(system.priorityOrderTotal, !partial);
        SymbolicState* s = source();
        run(s, {t1, t2, t3});
        EXPECT_EQ(sink.transitions, partial ? (Lines{"P.0", "P.1"}) : (Lines{"P.0", "P.1", "P.2"}));
        if (partial) {
            EXPECT_EQ(sink.states.back(), s);
            EXPECT_NE(sink.states.front(), s);
        } else {
            for (SymbolicState* out : sink.states) {
                EXPECT_NE(out, s);
            }
            EXPECT_TRUE(releasedLast(system, s));
        }
        sink.releaseKept();

        // Only the end marker: nothing is emitted, the state goes back.
        SymbolicState* alone = source();
        run(alone, {});
        EXPECT_EQ(sink.transitions.size(), partial ? 2u : 3u);
        EXPECT_TRUE(releasedLast(system, alone));
    }
}

TEST_F(PriorityFilterTest, AFailingEvaluationGivesTheStateBackAndForgetsTheTransitions)
{
    Process* p = process("P", 0);
    Edge* failing = edge(p, 0);
    Edge* other = edge(p, 1);
    failing->synchronisation = Expr(new Probe(1, true));
    System& system = finish(1);
    const Transition good = transition({other});
    SymbolicState* s = source();
    EXPECT_THROW(run(s, {transition({failing}), good}), CannotEvaluateExpression);
    EXPECT_TRUE(releasedLast(system, s));
    EXPECT_TRUE(sink.transitions.empty());

    run(source(), {good});
    EXPECT_EQ(sink.transitions, (Lines{"P.1"}));
    sink.releaseKept();
}

} // namespace
