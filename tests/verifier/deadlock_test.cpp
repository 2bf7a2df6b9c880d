// The deadlock predicate and its negation: the deadlocked part of a zone,
// which the two expressions partition, over guards, target invariants,
// resets, urgency, priorities and early stopping; and the expressions as
// expressions (negation, visitors, failures).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "checker_fixture.h"
#include "filters/time_passing.h"
#include "pipeline/property_bus.h"
#include "verifier/deadlock.h"
#include "verifier/filter_configuration.h"

namespace {

using namespace checker_test;
namespace names = pipeline::names;

// A clock guard that counts its evaluations; it reads a clock, so the
// predicate tries its transitions after the clock-free ones.
class CountingGuard : public Expression {
public:
    explicit CountingGuard(const Expr& inner) : inner(inner)
    {
        clockFree = false;
    }
    void accept(ExpressionVisitor&) override {}
    base::Ref<Expression> negate() override { return inner->negate(); }
    int32_t evaluate(PublicState* state) override
    {
        ++evaluations;
        return inner->evaluate(state);
    }
    Expr inner;
    int evaluations = 0;
};

class DeadlockTest : public ModelTest {
public:
    DeadlockTest() : m(8) { restart(); }

    // An empty model with the clock x and the process P with A and B.
    void restart()
    {
        reset();
        m = Builder(8);
        m.clock("x");
        p = m.process("P", {"A", "B"});
    }

    Location& location(int32_t n) { return *p->locations[size_t(n)]; }

    // The parts of the state at A with 0 <= x <= 10 (or the zone given):
    // deadlocked and not, each with the expression's answer.
    struct Parts {
        dbm::fed_t deadlocked, alive;
        int32_t deadlockAnswer, aliveAnswer;
    };
    Parts parts(const dbm::fed_t& zone)
    {
        System& system = *m.system;
        Parts out{dbm::fed_t(), dbm::fed_t(), 0, 0};
        DeadlockExpr deadlock(registry, &system);
        SymbolicState* s = stateAt(system, {});
        s->zone = zone;
        out.deadlockAnswer = deadlock.evaluate(s);
        out.deadlocked = s->zone;
        Expr alive = deadlock.negate();
        s->zone = zone;
        out.aliveAnswer = alive->evaluate(s);
        out.alive = s->zone;
        s->release();
        return out;
    }

    Builder m;
    Process* p;
    FilterConfiguration registry;
};

TEST_F(DeadlockTest, TheTwoPredicatesPartitionTheZone)
{
    const auto none = [](double) { return false; };
    const struct Row {
        const char* name;
        std::function<void(DeadlockTest&)> model;
        int32_t lo, hi;    // the zone: lo <= x <= hi (hi < 0: unbounded)
        OnX deadlocked;    // inside the zone
    } rows[] = {
        {"no edge", [](DeadlockTest&) {}, 0, -1, [](double) { return true; }},
        {"guard x <= 5", [](DeadlockTest& t) { t.m.edge(t.p, 0, 0, le(1, 5)); }, 0, 10,
         [](double x) { return x > 5; }},
        {"guard x >= 3, waiting reaches it", [](DeadlockTest& t) { t.m.edge(t.p, 0, 0, ge(1, 3)); },
         0, 10, none},
        // A conjunct before the atom (x <= 10 && deadlock) cuts the
        // zone; waiting leaves the cut and reaches the guard.
        {"guard x >= 12 beyond the zone, waiting reaches it", [](DeadlockTest& t) { t.m.edge(t.p, 0, 0, ge(1, 12)); },
         0, 10, none},
        {"guard x >= 12 beyond the zone, the invariant x <= 11 forbids waiting for it",
         [](DeadlockTest& t) {
             t.location(0).setInvariant(le(1, 11), "x <= 11");
             t.m.edge(t.p, 0, 0, ge(1, 12));
         },
         0, 10, [](double) { return true; }},
        {"guard x >= 3 in an urgent location: no waiting",
         [](DeadlockTest& t) {
             t.location(0).setUrgent(true);
             t.m.edge(t.p, 0, 0, ge(1, 3));
         },
         0, 10, [](double x) { return x < 3; }},
        {"target invariant violated everywhere",
         [](DeadlockTest& t) {
             t.location(1).setInvariant(le(1, 3), "x <= 3");
             t.m.edge(t.p, 0, 1, ge(1, 5));
         },
         0, 10, [](double) { return true; }},
        {"target invariant met only late",
         [](DeadlockTest& t) {
             t.location(1).setInvariant(ge(1, 7), "x >= 7");
             t.m.edge(t.p, 0, 1, le(1, 8));
         },
         0, 10, [](double x) { return x > 8; }},
        {"a reset into an invariant the reset violates",
         [](DeadlockTest& t) {
             t.location(1).setInvariant(ge(1, 1), "x >= 1");
             t.m.edge(t.p, 0, 1, Expr(), Expr(), resetClock(1));
         },
         0, 10, [](double) { return true; }},
        {"a reset into an invariant it meets, after a guard",
         [](DeadlockTest& t) {
             t.location(0).setUrgent(true);
             t.location(1).setInvariant(le(1, 2), "x <= 2");
             t.m.edge(t.p, 0, 1, ge(1, 4), Expr(), resetClock(1));
         },
         0, 10, [](double x) { return x < 4; }},
        {"two edges whose zones meet",
         [](DeadlockTest& t) {
             t.location(0).setUrgent(true);
             t.m.edge(t.p, 0, 0, le(1, 2));
             t.m.edge(t.p, 0, 1, ge(1, 6));
         },
         0, 10, [](double x) { return x > 2 && x < 6; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        restart();
        row.model(*this);
        m.finish();
        const dbm::fed_t zone = interval(2, row.lo, row.hi);
        const Parts out = parts(zone);
        const auto inZone = [&](double x) { return x >= row.lo && (row.hi < 0 || x <= row.hi); };
        EXPECT_EQ(disagreements(out.deadlocked, [&](double x) { return inZone(x) && row.deadlocked(x); }), "");
        EXPECT_EQ(disagreements(out.alive, [&](double x) { return inZone(x) && !row.deadlocked(x); }), "");
        EXPECT_EQ(out.deadlockAnswer, out.deadlocked.isEmpty() ? 0 : 1);
        EXPECT_EQ(out.aliveAnswer, out.alive.isEmpty() ? 0 : 1);
        // Exactly a partition: nothing shared, nothing lost.
        EXPECT_FALSE(out.deadlocked.intersects(out.alive));
        dbm::fed_t both = out.deadlocked;
        both.unionWith(out.alive);
        EXPECT_TRUE(zone.isSubsetEq(both) && both.isSubsetEq(zone));
    }
}

TEST_F(DeadlockTest, AnEmptyZoneIsNeitherDeadlockedNorAlive)
{
    m.finish();
    const Parts out = parts(dbm::fed_t(2));
    EXPECT_EQ(out.deadlockAnswer, 0);
    EXPECT_EQ(out.aliveAnswer, 0);
}

TEST_F(DeadlockTest, EvaluatingTwiceGivesTheSameParts)
{
    m.edge(p, 0, 0, le(1, 5));
    System& system = m.finish();
    DeadlockExpr deadlock(registry, &system);
    std::vector<std::string> zones;
    for (int round = 0; round < 2; ++round) {
        SymbolicState* s = stateAt(system, {});
        s->zone = interval(2, 0, 10);
        EXPECT_EQ(deadlock.evaluate(s), 1);
        zones.push_back(zoneText(*s));
        s->release();
    }
    EXPECT_EQ(zones[0], zones[1]);
}

// y := v + w, for state variables v and w.
class SetYToSum : public TrivialExpression {
public:
    SetYToSum(Variable* v, Variable* w) : v(v), w(w) {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState* state) override
    {
        state->setClock(2, v->getValue(state) + w->getValue(state));
        return 1;
    }
    Variable* v;
    Variable* w;
};

// One transition whose pre-zone depends on an integer and a meta integer:
// y := v + w into B, where y <= x must hold.  A is urgent, so a valuation
// with x < v + w is deadlocked.  Each state is met three times (its entry
// is made at its second visit and used at its third), and is judged by its
// own pre-zones: (0, 0)'s, made first, would cover (0, 1) and (1, 0).
TEST_F(DeadlockTest, PreZonesAreThoseOfTheStatesOwnIntegers)
{
    m.clock("y");
    StateVariable* v = m.system->addStateVariable("v", 0, 1, 0);
    MetaVariable* w = m.system->addMetaVariable("w", 0, 1, 0);
    m.edge(p, 0, 1, Expr(), Expr(), Expr(new SetYToSum(v, w)));
    location(0).setUrgent(true);
    location(1).setInvariant(clockExpr(2, 1, 0), "y <= x");
    System& system = m.finish();
    DeadlockExpr deadlock(registry, &system);
    const struct {
        int32_t v, w;
    } cases[] = {{0, 0}, {0, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 0},
                 {1, 1}, {1, 1}, {0, 1}, {1, 0}, {1, 1}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "v " << c.v << " w " << c.w);
        SymbolicState* s = stateAt(system, {});
        v->setValue(s, c.v);
        w->setValue(s, c.w);
        s->zone = interval(3, 0, 10);
        deadlock.evaluate(s);
        const int32_t sum = c.v + c.w;
        EXPECT_EQ(disagreements(s->zone, [sum](double x) { return x < sum; }), "");
        s->release();
    }
}

// The clock-free transition covers the zone: the evaluation stops after
// it, once the transition the copy stage already holds has been computed.
TEST_F(DeadlockTest, StopsOnceNothingIsLeft)
{
    base::Ref<CountingGuard> second(new CountingGuard(le(1, 20)));
    base::Ref<CountingGuard> third(new CountingGuard(le(1, 30)));
    m.edge(p, 0, 0, Expr(second.get()));
    m.edge(p, 0, 0, Expr(third.get()));
    m.edge(p, 0, 0);  // no clock guard: tried first
    System& system = m.finish();
    DeadlockExpr deadlock(registry, &system);
    SymbolicState* s = stateAt(system, {});
    s->zone = interval(2, 0, 10);
    EXPECT_EQ(deadlock.evaluate(s), 0);
    EXPECT_GT(second->evaluations, 0);
    EXPECT_EQ(third->evaluations, 0);
    s->release();
}

// Channel a above c.  At x >= 5 a pre-empts c, but a's successor violates
// its target invariant: c's restriction keeps those valuations deadlocked.
TEST_F(DeadlockTest, PriorityRestrictionsReachTheEnablingZones)
{
    for (bool priorities : {false, true}) {
        SCOPED_TRACE(priorities ? "with priorities" : "without");
        restart();
        Process* q = m.process("Q", {"A"});
        const int32_t a = addChannel(false, false, "a");
        const int32_t c = addChannel(false, false, "c");
        location(1).setInvariant(le(1, 4), "x <= 4");
        Edge* sendA = m.syncEdge(p, 0, 1, a);
        sendA->clockGuard = ge(1, 5);
        m.syncEdge(p, 0, 0, c);
        m.syncEdge(q, 0, 0, -a);
        m.syncEdge(q, 0, 0, -c);
        System& system = m.finish();
        system.initChannelPriorities(3);
        if (priorities) {
            system.setChannelPriorities({a}, {c});
            registry.alias(names::COPY_FILTER, names::PRIORITY_FILTER);
        }
        std::string message;
        ASSERT_TRUE(system.checkChannelPriorities(message));
        const Parts out = parts(interval(2, 0, 10));
        EXPECT_EQ(disagreements(out.deadlocked,
                                [&](double x) { return priorities && x >= 5 && x <= 10; }),
                  "");
        registry = FilterConfiguration();
    }
}

TEST_F(DeadlockTest, NegationsAlternateAndVisitorsSeeOneNode)
{
    System& system = m.finish();
    Expr deadlock(new DeadlockExpr(registry, &system));
    Expr alive = deadlock->negate();
    EXPECT_EQ(alive->getRefCount(), 1);
    EXPECT_NE(dynamic_cast<NotDeadlockExpr*>(alive.get()), nullptr);
    Expr again = alive->negate();
    EXPECT_EQ(again->getRefCount(), 1);
    EXPECT_NE(dynamic_cast<DeadlockExpr*>(again.get()), nullptr);
    EXPECT_FALSE(deadlock->isClockFree() || deadlock->isConvex());
    EXPECT_FALSE(alive->isClockFree() || alive->isConvex());

    struct Visits : ExpressionVisitor {
        std::string seen;
        void visitDeadlockExpr(DeadlockExpr&) override { seen += "D"; }
        void visitNotDeadlockExpr(NotDeadlockExpr&) override { seen += "N"; }
        void visitConstant(Constant&) override { seen += "C"; }
    } visits;
    deadlock->accept(visits);
    alive->accept(visits);
    EXPECT_EQ(visits.seen, "DN");

    try {
        static_cast<DeadlockExpr*>(deadlock.get())->normalise();
        ADD_FAILURE();
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "DeadlockExpr::normalise() is not implemented");
    }
    try {
        static_cast<NotDeadlockExpr*>(alive.get())->normalise();
        ADD_FAILURE();
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "NotDeadlockExpr::normalise() is not implemented");
    }
}

// A guard that cannot be evaluated: the error passes through both
// predicates, the state and its zone stay the caller's, and the next
// evaluation works.
TEST_F(DeadlockTest, AFailingGuardLeavesTheStateToItsOwner)
{
    Edge* failing = m.edge(p, 0, 0, le(1, 5));
    System& system = m.finish();
    for (bool discrete : {true, false}) {
        SCOPED_TRACE(discrete ? "discrete guard" : "clock guard");
        failing->guard = discrete ? Expr(new Probe(1, true)) : constant(1);
        failing->clockGuard = discrete ? le(1, 5) : Expr(new Probe(1, true));
        DeadlockExpr deadlock(registry, &system);
        Expr alive = deadlock.negate();
        SymbolicState* s = stateAt(system, {});
        s->zone = interval(2, 0, 10);
        const std::string before = zoneText(*s);
        EXPECT_THROW(deadlock.evaluate(s), CannotEvaluateExpression);
        EXPECT_THROW(alive->evaluate(s), CannotEvaluateExpression);
        EXPECT_EQ(zoneText(*s), before);
        // The state is still the caller's: the pool does not hand it out.
        EXPECT_FALSE(releasedLast(system, s));
        s->release();

        failing->guard = constant(1);
        failing->clockGuard = le(1, 5);
        SymbolicState* t = stateAt(system, {});
        t->zone = interval(2, 0, 10);
        EXPECT_EQ(deadlock.evaluate(t), 1);
        EXPECT_EQ(disagreements(t->zone, [](double x) { return x > 5 && x <= 10; }), "");
        t->release();
    }
}

// Deadlocked valuations whose whole future stays in the zone are
// reported; those from which waiting leaves the zone are not.
TEST_F(DeadlockTest, TheDetectorReportsOnlyWhatCannotLeaveTheZone)
{
    const struct Row {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> zone;  // intervals of x
        bool invariant;  // x <= 6 at A
        bool urgent;
        bool edge;       // A -> A with x <= 20
        bool reported;
    } rows[] = {
        {"time bounded by the invariant", {{0, 6}}, true, false, false, true},
        {"waiting leaves the zone", {{0, 5}}, false, false, false, false},
        {"waiting leaves one part only", {{0, 3}, {5, 6}}, true, false, false, true},
        {"waiting leaves the lower part", {{0, 3}}, true, false, false, false},
        {"no waiting in an urgent location", {{0, 5}}, false, true, false, true},
        {"covered by an enabled transition", {{0, 6}}, true, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        restart();
        if (row.invariant) {
            location(0).setInvariant(le(1, 6), "x <= 6");
        }
        location(0).setUrgent(row.urgent);
        if (row.edge) {
            m.edge(p, 0, 0, le(1, 20));
        }
        System& system = m.finish();
        DeadlockDetector detector(registry);
        Pairs pairs;
        detector.setSink(&pairs);
        detector.setProperty(pipeline::keys::SYSTEM, &system);
        detector.start();
        SymbolicState* s = stateAt(system, {});
        s->zone = dbm::fed_t(2);
        for (const std::pair<int32_t, int32_t>& part : row.zone) {
            s->zone.unionWith(interval(2, part.first, part.second));
        }
        s->traceIndex = 4;
        const std::string before = zoneText(*s);
        Successor item(s, emptyTransition);
        EXPECT_TRUE(detector.put(&item));
        const PairList expected = row.reported ? PairList{{4, 4}} : PairList{};
        EXPECT_EQ(pairs.got, expected);
        EXPECT_EQ(zoneText(*s), before);
        EXPECT_FALSE(releasedLast(system, s));
        s->release();
        detector.finish();
    }
}

// A helper whose sink subtracts what it is given from the state's zone.
// Left unset, it is the full computation of the enabling zones, as the
// predicate made it before it took shortcuts: a helper that is not told its
// sink subtracts computes every zone it is given in full.
class HelperRun : public pipeline::Sink<dbm::fed_t> {
public:
    HelperRun(FilterConfiguration& registry, System& system,
              const std::function<void(DeadlockHelper&)>& settings = {})
        : helper(registry)
    {
        helper.setSink(this);
        helper.setProperty(pipeline::keys::SYSTEM, &system);
        if (settings) {
            settings(helper);
        }
        helper.start();
    }
    ~HelperRun() override { helper.finish(); }
    bool put(dbm::fed_t* zone) override
    {
        remaining.subtract(*zone);
        return !remaining.isEmpty();
    }
    // The deadlocked part of the state's zone, whose own enabling zones
    // the helper computes (those of its delays where it does not hold
    // them: the deadlock expressions ask that).
    dbm::fed_t deadlocked(SymbolicState* s, bool withDelays = false)
    {
        remaining = s->zone;
        if (!withDelays || holdsItsDelays(s)) {
            helper.put(s);
            return remaining;
        }
        SymbolicState* delayed = s->clone();
        delayed->delay();
        delayed->system->applyInvariants(delayed);
        helper.put(delayed);
        delayed->release();
        return remaining;
    }
    // Whether the state's zone holds its delays within the invariants (or
    // time may not pass).
    bool holdsItsDelays(SymbolicState* s)
    {
        if (!timeMayPass(*s)) return true;
        SymbolicState* delayed = s->clone();
        delayed->delay();
        const bool holds = !delayed->system->applyInvariants(delayed) || delayed->zone.isSubsetEq(s->zone);
        delayed->release();
        return holds;
    }
    // What the detector answered for the state.
    bool detects(SymbolicState* state)
    {
        SymbolicState* delayed = state->clone();
        const bool waits = timeMayPass(*delayed);
        if (waits) {
            delayed->delay();
            delayed->system->applyInvariants(delayed);
        }
        remaining = state->zone;
        helper.put(delayed);
        bool deadlocked = false;
        if (!remaining.isEmpty()) {
            delayed->zone.subtract(state->zone);
            if (waits) {
                pastIn(*delayed, delayed->zone);
            }
            remaining.subtract(delayed->zone);
            deadlocked = !remaining.isEmpty();
        }
        delayed->release();
        return deadlocked;
    }
    DeadlockHelper helper;
    dbm::fed_t remaining;
};

// The DBMs in list order, as text.
std::string dbmList(const dbm::fed_t& zone)
{
    std::string text = std::to_string(zone.getDimension()) + ":";
    for (const dbm::FedNode* n = zone.first(); n != nullptr; n = n->next) {
        const uint32_t dim = n->dbm.getDimension();
        text += " [";
        for (uint32_t k = 0; k < dim * dim; ++k) {
            text += std::to_string(n->dbm.getMatrix()[k]) + (k + 1 < dim * dim ? "," : "]");
        }
    }
    return text;
}

// v == value.
class IntIs : public TrivialExpression {
public:
    IntIs(Variable* v, int32_t value) : v(v), value(value) {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState* state) override { return v->getValue(state) == value ? 1 : 0; }
    Variable* v;
    int32_t value;
};

// The shortcuts (a transition whose pre-zone holds the zone covers it;
// pre-zones, and their past, of several transitions together cover it;
// nothing is computed once nothing is left) against the full computation,
// DBM for DBM: random guards over two clocks with strict and touching
// bounds, differences, disjunctions, enabledness guards that test the
// zone as compiled guards do, integer guards and updates, resets, source
// and target invariants, urgency, a second process, and zones of one DBM
// or of two that touch or leave a point between them.  Each expression
// sees many zones of the same discrete states, so pre-zones found for one
// zone serve others.
// Random guards over two clocks with strict and touching bounds,
// differences and disjunctions, and zones of one DBM or of two that touch
// or leave a point between them.
class Random {
public:
    explicit Random(uint32_t seed) : rng(seed) {}
    int32_t pick(uint32_t n) { return int32_t(rng() % n); }

    Expr constraint()
    {
        const bool strict = pick(2) == 0;
        const int32_t c = pick(7);
        switch (pick(3)) {
        case 0:
            return clockExpr(1 + pick(2), 0, c, strict);    // x_i <= c
        case 1:
            return clockExpr(0, 1 + pick(2), -c, strict);   // x_i >= c
        default:
            return clockExpr(1, 2, c - 3, strict);          // x - y <= c - 3
        }
    }
    Expr guard()
    {
        const int32_t n = pick(4);
        if (n == 0) {
            return Expr();  // reads no clock
        }
        Expr g = constraint();
        for (int32_t k = 1; k < n; ++k) {
            g = Expr(new AndExpr(g, constraint()));
        }
        if (pick(5) == 0) {
            g = Expr(new OrExpr(g, constraint()));  // may split a zone
        }
        return g;
    }
    dbm::dbm_t randomDbm()
    {
        for (;;) {
            dbm::dbm_t d(3);
            d.setInit();
            bool ok = true;
            for (int32_t k = 1 + pick(4); k > 0 && ok; --k) {
                const int32_t c = pick(8);
                const bool strict = pick(2) == 0;
                const int32_t x = 1 + pick(2);
                switch (pick(3)) {
                case 0: ok = d.constrain(uint32_t(x), 0, dbm::rawBound(c, strict)); break;
                case 1: ok = d.constrain(0, uint32_t(x), dbm::rawBound(-c, strict)); break;
                default: ok = d.constrain(1, 2, dbm::rawBound(c - 4, strict)); break;
                }
            }
            if (ok && !d.isEmpty()) {
                return d;
            }
        }
    }
    dbm::fed_t zone()
    {
        const dbm::dbm_t d = randomDbm();
        if (pick(2) == 0) {
            return dbm::fed_t(d);
        }
        // Two halves along x = c: touching, or with x = c left out.
        const int32_t c = pick(8);
        const bool gap = pick(2) == 0;
        dbm::dbm_t low = d, high = d;
        const bool lowOk = low.constrain(1, 0, dbm::rawBound(c, gap));
        const bool highOk = high.constrain(0, 1, dbm::rawBound(-c, true));
        dbm::fed_t z(3);
        if (lowOk && !low.isEmpty()) {
            z.unionWithDbm(low);
        }
        if (highOk && !high.isEmpty()) {
            z.unionWithDbm(high);
        }
        return z.isEmpty() ? dbm::fed_t(d) : z;
    }

    std::mt19937 rng;
};

// A random model on m: clocks x and y, P with A, B and C, Q with A, and
// the integer v (returned): random invariants and urgency, edges with
// random guards and resets, enabledness tested against the zone (on the
// clock guard's bound or on another one), v read by guards and written
// by updates, and a second process with its own invariant.
StateVariable* randomModel(Random& r, Builder& m, Process*& p)
{
    m = Builder(8);
    m.clock("x");
    m.clock("y");
    p = m.process("P", {"A", "B", "C"});
    Process* q = m.process("Q", {"A"});
    StateVariable* v = m.system->addStateVariable("v", 0, 1, 0);
    const auto location = [p](int32_t l) -> Location& { return *p->locations[size_t(l)]; };
    for (int32_t l = 0; l < 3; ++l) {
        if (r.pick(2) == 0) {
            // Upper bounds: the states start with every clock at 0.
            location(l).setInvariant(clockExpr(1 + r.pick(2), 0, 1 + r.pick(6), r.pick(2) == 0),
                                     "random");
        }
    }
    location(0).setUrgent(r.pick(6) == 0);
    for (int32_t from = 0; from < 2; ++from) {
        for (int32_t e = r.pick(4); e > 0; --e) {
            const Expr update = r.pick(2) == 0 ? resetClock(1 + r.pick(2), r.pick(3)) : Expr();
            m.edge(p, from, r.pick(3), r.guard(), Expr(), update);
        }
    }
    const auto bound = [&r]() {
        const int32_t x = 1 + r.pick(2);
        const int32_t c = r.pick(7);
        const bool lower = r.pick(2) == 0;
        return dbm::ClockConstraint{lower ? 0 : x, lower ? x : 0,
                                    dbm::rawBound(lower ? -c : c, r.pick(2) == 0)};
    };
    for (int32_t e = r.pick(4); e > 0; --e) {
        const dbm::ClockConstraint b = bound();
        const dbm::ClockConstraint t = r.pick(2) == 0 ? b : bound();
        Edge* edge = m.edge(p, r.pick(2), r.pick(3),
                            clockExpr(b.i, b.j, dbm::rawConstant(b.value), dbm::rawIsStrict(b.value)),
                            Expr(new SatisfiesTest(t.i, t.j, t.value)));
        if (r.pick(2) == 0) {
            edge->setAssignment(assign(v, r.pick(2)), "v");
        }
    }
    for (int32_t e = r.pick(3); e > 0; --e) {
        const Expr update = r.pick(2) == 0 ? resetClock(1 + r.pick(2), 0) : assign(v, r.pick(2));
        m.edge(q, 0, 0, r.guard(), Expr(new IntIs(v, r.pick(2))), update);
    }
    if (r.pick(3) == 0) {
        q->locations[0]->setInvariant(clockExpr(1 + r.pick(2), 0, 3 + r.pick(5), false), "random");
    }
    return v;
}

TEST_F(DeadlockTest, ShortcutsAgreeWithTheFullComputation)
{
    Random r(2024);
    int covered = 0, deadlocked = 0, detected = 0, reshaped = 0;
    for (int model = 0; model < 400; ++model) {
        SCOPED_TRACE("model " + std::to_string(model));
        reset();
        StateVariable* v = randomModel(r, m, p);
        System& system = m.finish();
        DeadlockExpr deadlock(registry, &system);
        DeadlockDetector detector(registry);
        Pairs pairs;
        detector.setSink(&pairs);
        detector.setProperty(pipeline::keys::SYSTEM, &system);
        detector.start();
        HelperRun full(registry, system);
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            SymbolicState* s = stateAt(system, {r.pick(2)});
            v->setValue(s, r.pick(2));
            const dbm::fed_t z = r.zone();
            s->zone = z;
            const std::string plain = dbmList(full.deadlocked(s));
            EXPECT_EQ(dbmList(s->zone), dbmList(z));
            const int32_t answer = deadlock.evaluate(s);
            const dbm::fed_t got = s->zone;
            s->zone = z;
            const bool closed = full.holdsItsDelays(s);
            const dbm::fed_t expected = closed ? dbm::fed_t(3) : full.deadlocked(s, true);
            s->zone = got;
            if (closed) {
                EXPECT_EQ(dbmList(s->zone), plain);
            } else {
                // Its delays add valuations: the expression works on
                // another zone than the source, and the shortcuts may
                // split the same part into other DBMs.
                EXPECT_TRUE(s->zone.isSubsetEq(expected) && expected.isSubsetEq(s->zone))
                    << dbmList(s->zone) << " against " << dbmList(expected);
                ++reshaped;
            }
            EXPECT_EQ(answer, s->zone.isEmpty() ? 0 : 1);
            (s->zone.isEmpty() ? covered : deadlocked) += 1;

            s->zone = z;
            s->traceIndex = round;
            const bool oracle = full.detects(s);
            pairs.got.clear();
            Successor item(s, emptyTransition);
            EXPECT_TRUE(detector.put(&item));
            const PairList expectedPairs = oracle ? PairList{{round, round}} : PairList{};
            EXPECT_EQ(pairs.got, expectedPairs);
            EXPECT_EQ(dbmList(s->zone), dbmList(z));
            detected += oracle ? 1 : 0;
            s->release();
        }
        detector.finish();
    }
    // Both outcomes, many times.
    EXPECT_GT(covered, 100);
    EXPECT_GT(deadlocked, 100);
    EXPECT_GT(detected, 20);
    EXPECT_GT(reshaped, 100);
}

// The liveness search hands the detector states that its delay stage let
// wait within the invariants (where time may pass) and that were then
// extrapolated by maximal bounds holding the invariants' constants: on
// those the detector told that they arrive delayed answers, and lists, as
// the one that delays them again.  On zones that were not delayed the two
// differ, which shows the comparison would catch a wrong setting.
TEST_F(DeadlockTest, DelayedStatesNeedNoSecondDelay)
{
    Random r(4242);
    int reported = 0, alive = 0, differ = 0;
    for (int model = 0; model < 300; ++model) {
        SCOPED_TRACE("model " + std::to_string(model));
        reset();
        StateVariable* v = randomModel(r, m, p);
        System& system = m.finish();
        // Where time may not pass, the helper asks that itself.
        p->locations[0]->setUrgent(model % 3 == 0);
        DeadlockDetector again(registry), delayed(registry);
        Pairs againPairs, delayedPairs;
        again.setSink(&againPairs);
        delayed.setSink(&delayedPairs);
        delayed.setArrivesDelayed(true);
        for (DeadlockDetector* d : {&again, &delayed}) {
            d->setProperty(pipeline::keys::SYSTEM, &system);
            d->start();
        }
        const auto answers = [&](SymbolicState* s) {
            againPairs.got.clear();
            delayedPairs.got.clear();
            Successor item(s, emptyTransition);
            again.put(&item);
            delayed.put(&item);
            return std::make_pair(againPairs.got, delayedPairs.got);
        };
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            SymbolicState* s = stateAt(system, {r.pick(2)});
            v->setValue(s, r.pick(2));
            s->zone = r.zone();
            const std::pair<PairList, PairList> raw = answers(s);
            differ += raw.first != raw.second ? 1 : 0;

            if (timeMayPass(*s)) {
                s->delay();
            }
            if (!system.applyInvariants(s) || s->zone.isEmpty()) {
                s->release();
                continue;
            }
            if (r.pick(2) == 0) {
                // Bounds of 0-7, raised to the current invariants' ones.
                int32_t bounds[3] = {0, r.pick(8), r.pick(8)};
                for (uint32_t q = 0; q < s->processCount; ++q) {
                    for (const dbm::ClockConstraint& c : s->locations[q]->invariantConstraints) {
                        if (c.j == 0) {
                            bounds[c.i] = std::max(bounds[c.i], dbm::rawConstant(c.value));
                        }
                    }
                }
                s->zone.extrapolateMaxBoundsBeyond(bounds);
            }
            const std::string before = dbmList(s->zone);
            const std::pair<PairList, PairList> got = answers(s);
            EXPECT_EQ(got.second, got.first);
            EXPECT_EQ(delayed.transitions(), again.transitions());
            EXPECT_EQ(dbmList(s->zone), before);
            (got.first.empty() ? alive : reported) += 1;
            s->release();
        }
        again.finish();
        delayed.finish();
    }
    EXPECT_GT(reported, 100);
    EXPECT_GT(alive, 100);
    EXPECT_GT(differ, 10);
}

// The entries against the full computation wherever they are kept: a
// third integer w, which no guard reads, makes 128 discrete states, each
// met many times, so that entries are made at second visits and later at
// first ones; with room for few entries the table is emptied again and
// again, and its slots are shared by many states.  Helpers that keep the
// listing list what the full computation lists.
TEST_F(DeadlockTest, EntriesAgreeWithTheFullComputationWhateverIsKept)
{
    // Helpers told their sink subtracts, as the expressions and the
    // detector tell theirs, keeping their listing or not.
    // A hash narrowed to a few bits (or none) makes states share slots and
    // tags, so that the entries' keys alone tell them apart.
    const auto shortcuts = [](bool kept, uint32_t most, uint64_t hashBits) {
        return [kept, most, hashBits](DeadlockHelper& helper) {
            helper.setSubtracting(true);
            helper.setListingKept(kept);
            helper.limitEntries(most);
            helper.narrowHash(hashBits);
        };
    };
    struct Room {
        uint32_t most;
        uint64_t hashBits;
    };

    Random r(77);
    int covered = 0, deadlocked = 0;
    for (const Room room : {Room{1u << 15, ~uint64_t(0)}, Room{1u, ~uint64_t(0)},
                            Room{5u, ~uint64_t(0)}, Room{1u << 15, 0}, Room{1u << 15, 0x10003}}) {
        const uint32_t most = room.most;
        for (int model = 0; model < 12; ++model) {
            SCOPED_TRACE("room for " + std::to_string(most) + ", hash bits " +
                         std::to_string(room.hashBits) + ", model " + std::to_string(model));
            reset();
            StateVariable* v = randomModel(r, m, p);
            StateVariable* w = m.system->addStateVariable("w", 0, 31, 0);
            System& system = m.finish();
            HelperRun full(registry, system);
            HelperRun unlisted(registry, system, shortcuts(false, most, room.hashBits));
            HelperRun listed(registry, system, shortcuts(true, most, room.hashBits));
            for (int round = 0; round < 600; ++round) {
                SCOPED_TRACE("round " + std::to_string(round));
                SymbolicState* s = stateAt(system, {r.pick(2)});
                v->setValue(s, r.pick(2));
                w->setValue(s, r.pick(32));
                s->zone = r.zone();
                const std::string expected = dbmList(full.deadlocked(s));
                EXPECT_EQ(dbmList(unlisted.deadlocked(s)), expected);
                EXPECT_EQ(dbmList(listed.deadlocked(s)), expected);
                EXPECT_EQ(listed.helper.listedTransitions(), full.helper.listedTransitions());
                (expected == dbmList(dbm::fed_t(3)) ? covered : deadlocked) += 1;
                s->release();
            }
        }
    }
    EXPECT_GT(covered, 1500);
    EXPECT_GT(deadlocked, 1500);
}

} // namespace
