// The delay stages that keep a search inside a predicate, and the detector
// of diverging time.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "filters/predicate_delay_filters.h"
#include "filters_fixture.h"
#include "pair_sink.h"
#include "pipeline/property_bus.h"
#include "runtime/clock_expressions.h"

namespace {

using namespace filters_test;
using dbm::rawBound;

// Feeds one-clock states into the delay stages and the time-divergence detector, then checks what
// comes out, who owns the state afterwards and how often expressions were evaluated. The table
// tests call rebuild for a finished model and then through, which needs that model, pins x to a
// start value, runs one stage and turns the resulting zone into interval text. The detector tests
// build their states directly and put them into the stage. The model m and its process p are
// shared by these steps, so whoever replaces m must fetch p again.
class PredicateDelayTest : public ModelTest {
protected:
    PredicateDelayTest() : m(2)
    {
        m.clock("x");
        p = m.process("P", {"A"});
    }

    // A fresh model whose one location A is urgent or not and holds the
    // invariant (none when null).
    void rebuild(bool urgent, const Expr& invariant)
    {
        // Clears the channel table and interned transitions left by the previous row before the
        // next model is built.
        reset();
        m = Builder(2);
        m.clock("x");
        p = m.process("P", {"A"});
        p->locations[0]->setUrgent(urgent);
        if (invariant) {
            p->locations[0]->setInvariant(invariant, "invariant");
        }
        // Comes last because through takes its system from m.system.
        m.finish();
    }

    // The state at A with x = start, through the stage with the predicate;
    // the bounds of x when it passes, or "refused".
    std::string through(pipeline::AbstractFilter<Successor, Successor>& stage, const Expr& predicate,
                        int32_t start)
    {
        System& system = *m.system;
        Recorder sink;
        // The zone is read after put returns, so the recorder must hold on to the state instead of
        // releasing it to the pool.
        sink.keepStates = true;
        stage.setSink(&sink);
        stage.setProperty(pipeline::keys::EXPRESSION, predicate.get());
        SymbolicState* s = stateAt(system, {});
        // The initial zone is the point x = 0, so time must pass before x can be pinned elsewhere.
        // For start = 4, up gives x >= 0, then 0 - x <= -4 and x - 0 <= 4 leave just x = 4.
        // Without up, the first constraint would empty the zone.
        s->zone.up();
        s->zone.constrain(0, 1, rawBound(-start, false));
        s->zone.constrain(1, 0, rawBound(start, false));
        Successor item(s, emptyTransition);
        const bool passed = stage.put(&item);
        EXPECT_EQ(passed, !sink.states.empty());
        if (!passed) {
            // A refusing stage must itself give the state back; the test does not release it on
            // this path.
            EXPECT_TRUE(releasedLast(system, s));
            return "refused";
        }
        std::string text;
        for (const dbm::FedNode* n = s->zone.first(); n != nullptr; n = n->next) {
            // Entry (0, 1) bounds 0 - x, so the lower limit of x is its negated constant: -4
            // prints as 4. A zone of several DBMs prints its intervals one after another without a
            // separator.
            const dbm::RawBound lower = n->dbm(0, 1);
            const dbm::RawBound upper = n->dbm(1, 0);
            text += std::string(dbm::rawIsStrict(lower) ? "(" : "[") +
                    std::to_string(-dbm::rawConstant(lower)) + "," +
                    (dbm::isFinite(upper) ? std::to_string(dbm::rawConstant(upper)) : "inf") +
                    (dbm::rawIsStrict(upper) ? ")" : "]");
        }
        sink.releaseKept();
        return text;
    }

    Builder m;
    Process* p;
};

TEST_F(PredicateDelayTest, TheStateStaysInsideThePredicate)
{
    // The gap from 2 to 3 makes this non-convex. From 0 the expected result is [0,2), not also the
    // part above 3, because a delay would have to cross values where the predicate is false.
    const Expr unsplit = Expr(new OrExpr(lt(1, 2), gt(1, 3)));
    const struct Row {
        const char* name;
        Expr predicate;
        int32_t start;
        bool urgent;
        Expr invariant;
        const char* convex;      // null: the predicate is not convex
        const char* restricted;
    } rows[] = {
        {"x < 5 from 0", lt(1, 5), 0, false, Expr(), "[0,5)", "[0,5)"},
        {"x < 5 from 6: refused before any delay", lt(1, 5), 6, false, Expr(), "refused", "refused"},
        {"false", constant(0), 0, false, Expr(), "refused", "refused"},
        {"x < 5 under the invariant x <= 3", lt(1, 5), 0, false, le(1, 3), "[0,3]", "[0,3]"},
        {"x < 5 from 4 against the invariant x <= 3", lt(1, 5), 4, false, le(1, 3), "refused",
         "refused"},
        {"x < 5 in an urgent location", lt(1, 5), 0, true, Expr(), "[0,0]", "[0,0]"},
        {"true under the invariant x <= 3", constant(1), 1, false, le(1, 3), "[1,3]", "[1,3]"},
        {"true without an invariant", constant(1), 1, false, Expr(), "[1,inf)", "[1,inf)"},
        {"true in an urgent location", constant(1), 1, true, le(1, 3), "[1,1]", "[1,1]"},
        {"x < 2 or x > 3 from 0", unsplit, 0, false, Expr(), nullptr, "[0,2)"},
        {"x < 2 or x > 3 from 4", unsplit, 4, false, Expr(), nullptr, "[4,inf)"},
        {"x < 2 or x > 3 from 0, urgent", unsplit, 0, true, Expr(), nullptr, "[0,0]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rebuild(row.urgent, row.invariant);
        // Guards the table itself: a row has a convex result exactly when its predicate reports
        // being convex.
        EXPECT_EQ(row.predicate->isConvex(), row.convex != nullptr);
        if (row.convex != nullptr) {
            ConvexDelayFilter convex;
            EXPECT_EQ(through(convex, row.predicate, row.start), row.convex);
        }
        RestrictedDelayFilter restricted;
        EXPECT_EQ(through(restricted, row.predicate, row.start), row.restricted);
    }
}

// A predicate that is true and counts its evaluations; it may claim to
// read a clock or to write a variable.
class CountingTrue : public Expression {
public:
    CountingTrue(bool readsClock, bool writes)
    {
        // These flags are all that differs between instances. Evaluation neither cuts the zone nor
        // writes, so a changed count comes from how the stage reads the flags.
        clockFree = !readsClock;
        if (writes) {
            // The parameter hides the inherited set of the same name, hence the explicit this.
            this->writes.insert(0);
        }
    }
    void accept(ExpressionVisitor&) override {}
    base::Ref<Expression> negate() override { return constant(0); }
    int32_t evaluate(PublicState*) override
    {
        ++evaluations;
        return 1;
    }
    int evaluations = 0;
};

// The convex stage evaluates the predicate again after the delay only
// where that can cut the zone or write: not for one that reads no clock
// and writes nothing.
TEST_F(PredicateDelayTest, TheConvexStageEvaluatesAgainOnlyWhereThatCanTell)
{
    const struct Row {
        const char* name;
        bool readsClock, writes, urgent;
        Expr invariant;
        // One evaluation before the delay, plus one after it where needed. An urgent location has
        // no delay, so a clock-reading predicate still counts 1 there.
        int evaluations;
    } rows[] = {
        {"clock-free", false, false, false, Expr(), 1},
        {"clock-free, under an invariant", false, false, false, le(1, 3), 1},
        {"reads a clock", true, false, false, Expr(), 2},
        {"reads a clock, under an invariant", true, false, false, le(1, 3), 2},
        {"writes", false, true, false, le(1, 3), 2},
        {"reads a clock, urgent location", true, false, true, Expr(), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rebuild(row.urgent, row.invariant);
        // This reference keeps the predicate alive after the temporary Expr below is gone, so its
        // counter can still be read.
        base::Ref<CountingTrue> predicate(new CountingTrue(row.readsClock, row.writes));
        ConvexDelayFilter convex;
        const std::string passed = through(convex, Expr(predicate.get()), 1);
        // Starting from x = 1, the interval depends on urgency and invariant alone, whatever the
        // flags claim.
        EXPECT_EQ(passed, row.urgent ? "[1,1]" : row.invariant ? "[1,3]" : "[1,inf)");
        EXPECT_EQ(predicate->evaluations, row.evaluations);
    }
}

TEST_F(PredicateDelayTest, DivergingTimeIsReportedWhereTimeMayPass)
{
    m.finish();
    const struct Row {
        const char* name;
        bool bounded, urgent;
        size_t reports;
    } rows[] = {
        {"unbounded", false, false, 1},
        {"bounded", true, false, 0},
        {"unbounded, urgent location", false, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one finished model, so urgency is set anew for each.
        p->locations[0]->setUrgent(row.urgent);
        UnboundednessDetector detector;
        Pairs pairs;
        detector.setSink(&pairs);
        SymbolicState* s = stateAt(*m.system, {});
        // A value other than zero shows that both halves of the reported pair come from the state.
        s->traceIndex = 7;
        s->zone.up();
        if (row.bounded) {
            s->zone.constrain(1, 0, rawBound(9, false));
        }
        Successor item(s, emptyTransition);
        // The answer is true whether or not a pair is reported.
        EXPECT_TRUE(detector.put(&item));
        ASSERT_EQ(pairs.got.size(), row.reports);
        if (row.reports > 0) {
            EXPECT_EQ(pairs.got[0], std::make_pair(7, 7));
        }
        // Unlike the delay stages, the detector leaves the state with its caller.
        s->release();
    }
}

TEST_F(PredicateDelayTest, AFailingUrgencyTestStopsAtTheDelayStage)
{
    // The detector asks whether time may pass only of unbounded zones:
    // that may skip an urgent guard that fails only because the delay
    // stage in front of it has already asked it of the same state.
    const int32_t urgent = addChannel(true, false, "u");
    m = Builder(2);
    m.clock("x");
    p = m.process("P", {"A"});
    Process* q = m.process("Q", {"A"});
    // Counts the evaluation before throwing, so the failed attempt is visible in the counter.
    base::Ref<Probe> guard(new Probe(1, true));
    m.syncEdge(p, 0, 0, urgent, Expr(guard.get()));
    m.syncEdge(q, 0, 0, -urgent);
    m.finish();
    for (const bool bounded : {false, true}) {
        SCOPED_TRACE(bounded ? "bounded" : "unbounded");
        ConvexDelayFilter convex;
        UnboundednessDetector detector;
        Pairs pairs;
        convex.setSink(&detector);
        detector.setSink(&pairs);
        // Holds with value 1 and never throws, so the expected exception must come from the guard.
        base::Ref<Probe> predicate(new Probe(1));
        convex.setProperty(pipeline::keys::EXPRESSION, predicate.get());
        SymbolicState* s = stateAt(*m.system, {});
        if (bounded) {
            s->zone.constrain(1, 0, rawBound(9, false));
        }
        Successor item(s, emptyTransition);
        // The guard outlives both passes and its count keeps growing, so the check compares
        // against the value just before put.
        const int before = guard->evaluations;
        EXPECT_THROW(convex.put(&item), CannotEvaluateExpression);
        EXPECT_EQ(guard->evaluations, before + 1);
        // The state goes back to the pool even though put throws; releasing it here as well would
        // be a second release.
        EXPECT_TRUE(releasedLast(*m.system, s));
        EXPECT_TRUE(pairs.got.empty());
    }
}

} // namespace
