// Active clock reduction and the three extrapolation stages: which clocks
// are active where, bounds combined over the current locations, clock
// differences (split by the global stage, refused by the local ones), the
// lower/upper switch, drift widening, and that nothing is ever dropped.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filters/active_clock_reduction.h"
#include "filters/extrapolation_filters.h"
#include "filters_fixture.h"
#include "pipeline/property_bus.h"
#include "runtime/channels.h"

namespace {

using namespace filters_test;

ClockBoundsFilter* newGlobal() { return new ExtrapolationFilter(); }
ClockBoundsFilter* newLocal() { return new LocalExtrapolationFilter(); }
ClockBoundsFilter* newLU() { return new LULocalExtrapolationFilter(); }
ClockBoundsFilter* newActive() { return new ActiveClockReductionFilter(); }

const struct {
    const char* name;
    ClockBoundsFilter* (*make)();
} EXTRAPOLATIONS[] = {{"global", newGlobal}, {"local", newLocal}, {"lu", newLU}};

class ExtrapolationTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        sink.keepStates = true;
    }
    void TearDown() override
    {
        sink.releaseKept();
        ModelTest::TearDown();
    }

    // A started stage over the system.
    std::unique_ptr<ClockBoundsFilter> stageFor(System& system, ClockBoundsFilter* stage,
                                                const ExtrapolationInfo* property = nullptr)
    {
        std::unique_ptr<ClockBoundsFilter> f(stage);
        f->setProperty(pipeline::keys::SYSTEM, &system);
        if (property != nullptr) {
            f->setProperty(pipeline::keys::EXPRESSION_INFO, const_cast<ExtrapolationInfo*>(property));
        }
        f->setSink(&sink);
        f->start();
        return f;
    }

    // The state after the stage; the stage must pass it on.
    SymbolicState* through(ClockBoundsFilter& stage, SymbolicState* s)
    {
        Successor item(s, emptyTransition);
        EXPECT_TRUE(stage.put(&item));
        EXPECT_EQ(sink.kept.back(), s);
        return s;
    }

    // A model that outlives the states the sink keeps.
    Builder& model(uint64_t locations)
    {
        models.emplace_back(new Builder(locations));
        return *models.back();
    }

    std::vector<std::unique_ptr<Builder>> models;
    Recorder sink;
};

// x and y; A -(x >= 1, y := 0)-> B -(y <= 3, x := 0)-> A: only x matters in
// A and only y in B.
class ActiveClocksTest : public ExtrapolationTest {
protected:
    void SetUp() override
    {
        ExtrapolationTest::SetUp();
        x = m.clock("x");
        y = m.clock("y");
        p = m.process("P", {"A", "B"});
        m.edge(p, 0, 1, ge(1, 1), Expr(), assign(y, 0));
        m.edge(p, 1, 0, le(2, 3), Expr(), assign(x, 0));
        m.finish();
    }

    // A state in the location with x and y at the values.
    SymbolicState* at(int32_t location, int32_t xValue, int32_t yValue)
    {
        SymbolicState* s = stateAt(*m.system, {location});
        s->setClock(1, xValue);
        s->setClock(2, yValue);
        return s;
    }

    // Whether two states that differ in the clock alone (in the location)
    // end with one zone.
    bool merged(ClockBoundsFilter& stage, int32_t location, bool inX)
    {
        SymbolicState* a = through(stage, at(location, 0, 0));
        SymbolicState* b = through(stage, inX ? at(location, 5, 0) : at(location, 0, 5));
        return a->relation(*b) == 3;
    }

    Builder m{2};
    ClockVariable* x;
    ClockVariable* y;
    Process* p;
};

TEST_F(ActiveClocksTest, StatesDifferingInAnInactiveClockBecomeEqual)
{
    std::unique_ptr<ClockBoundsFilter> stage = stageFor(*m.system, newActive());
    EXPECT_TRUE(merged(*stage, 1, true));    // x is inactive in B
    EXPECT_FALSE(merged(*stage, 1, false));  // y is not
    EXPECT_TRUE(merged(*stage, 0, false));   // and the other way in A
    EXPECT_FALSE(merged(*stage, 0, true));
    SymbolicState* s = through(*stage, at(1, 5, 0));
    EXPECT_EQ(bound(s->zone, 1, 0), dbm::RAW_INFINITY);
    EXPECT_EQ(bound(s->zone, 0, 1), dbm::rawLE(0));
}

TEST_F(ActiveClocksTest, PropertyClocksTauAndDifferencesStayActive)
{
    // A clock the property bounds is active everywhere.
    ExtrapolationInfo property;
    property.raiseUpper(1, 4);
    std::unique_ptr<ClockBoundsFilter> stage = stageFor(*m.system, newActive(), &property);
    EXPECT_FALSE(merged(*stage, 1, true));
    EXPECT_TRUE(merged(*stage, 0, false));
    property.raiseUpper(2, 4);  // the stage keeps its own copy
    stage->start();
    EXPECT_TRUE(merged(*stage, 0, false));

    // "#tau" is never freed.
    setTauClock(2);
    stage = stageFor(*m.system, newActive());
    EXPECT_FALSE(merged(*stage, 0, false));
    EXPECT_TRUE(merged(*stage, 1, true));

    // A clock difference of the property makes both clocks active.
    ExtrapolationInfo difference;
    difference.differenceConstraints.insert(1, 2, dbm::rawLE(2));
    stage = stageFor(*m.system, newActive(), &difference);
    EXPECT_FALSE(merged(*stage, 1, true));
    EXPECT_FALSE(merged(*stage, 0, false));
}

TEST_F(ExtrapolationTest, AZoneWithoutOtherClocksIsLeftAlone)
{
    Builder& m = model(1);
    Process* p = m.process("P", {"A"});
    m.edge(p, 0, 0);
    System& system = m.finish();
    for (const auto& kind : EXTRAPOLATIONS) {
        std::unique_ptr<ClockBoundsFilter> stage = stageFor(system, kind.make());
        SymbolicState* s = stateAt(system, {0});
        const dbm::fed_t before = s->zone;
        through(*stage, s);
        EXPECT_EQ(s->zone.relation(before), dbm::EQUAL) << kind.name;
    }
}

TEST_F(ExtrapolationTest, ClocksBeyondTheirBoundsAreWidenedAndUnboundedOnesFreed)
{
    // x is compared with 3 both ways, y with nothing.
    Builder& m = model(1);
    m.clock("x");
    m.clock("y");
    Process* p = m.process("P", {"A"});
    m.edge(p, 0, 0, ge(1, 3));
    m.edge(p, 0, 0, le(1, 3));
    System& system = m.finish();
    for (const auto& kind : EXTRAPOLATIONS) {
        std::unique_ptr<ClockBoundsFilter> stage = stageFor(system, kind.make());
        SymbolicState* s = stateAt(system, {0});
        s->setClock(1, 5);
        s->setClock(2, 5);
        through(*stage, s);
        EXPECT_EQ(bound(s->zone, 0, 1), dbm::rawLT(-3)) << kind.name;  // x > 3
        EXPECT_EQ(bound(s->zone, 1, 0), dbm::RAW_INFINITY) << kind.name;
        EXPECT_EQ(bound(s->zone, 0, 2), dbm::rawLE(0)) << kind.name;   // y >= 0
        EXPECT_EQ(bound(s->zone, 2, 0), dbm::RAW_INFINITY) << kind.name;
        EXPECT_EQ(bound(s->zone, 1, 2), dbm::RAW_INFINITY) << kind.name;
    }
}

TEST_F(ExtrapolationTest, LocalBoundsCombineOverTheCurrentLocations)
{
    // P's A compares x with 3, Q's B with 7, both ways; Q's C with nothing.
    Builder& m = model(3);
    m.clock("x");
    Process* p = m.process("P", {"A"});
    Process* q = m.process("Q", {"B", "C"});
    m.edge(p, 0, 0, ge(1, 3));
    m.edge(p, 0, 0, le(1, 3));
    m.edge(q, 0, 0, ge(1, 7));
    m.edge(q, 0, 0, le(1, 7));
    System& system = m.finish();
    for (const auto& kind : EXTRAPOLATIONS) {
        if (std::string(kind.name) == "global") {
            continue;
        }
        std::unique_ptr<ClockBoundsFilter> stage = stageFor(system, kind.make());
        // Back and forth: the bounds the stage keeps per location vector.
        for (int32_t qAt : {0, 1, 1, 0, 1, 0, 0}) {
            SymbolicState* s = stateAt(system, {0, qAt});
            s->setClock(1, 5);
            through(*stage, s);
            // x = 5 stays below B's 7 and goes beyond A's 3.
            EXPECT_EQ(bound(s->zone, 1, 0), qAt == 0 ? dbm::rawLE(5) : dbm::RAW_INFINITY)
                << kind.name << " " << qAt;
            EXPECT_EQ(bound(s->zone, 0, 1), qAt == 0 ? dbm::rawLE(-5) : dbm::rawLT(-3))
                << kind.name << " " << qAt;
        }
    }
}

// Location vectors that share a slot of the table (one slot, as a value
// this large leaves) each find their own bounds or none.
TEST(LocationBoundsCache, VectorsSharingASlotKeepTheirOwnBounds)
{
    Builder m(4);
    Process* p = m.process("P", {"A", "B"});
    Process* q = m.process("Q", {"C", "D"});
    m.finish();
    const uint32_t words = 300000;
    LocationBoundsCache cache;
    cache.reset(2, words);
    const Location* ac[] = {p->locations[0], q->locations[0]};
    const Location* ad[] = {p->locations[0], q->locations[1]};
    const Location* bc[] = {p->locations[1], q->locations[0]};
    bool found = true;
    int32_t* value = cache.find(ac, found);
    EXPECT_FALSE(found);
    value[0] = 1;
    value[words - 1] = 2;
    EXPECT_EQ(cache.find(ac, found), value);
    EXPECT_TRUE(found);
    EXPECT_EQ(value[words - 1], 2);
    cache.find(ad, found);
    EXPECT_FALSE(found);
    cache.find(bc, found);
    EXPECT_FALSE(found);
    cache.find(ac, found);
    EXPECT_FALSE(found);  // taken by the others since
    cache.find(ac, found);
    EXPECT_TRUE(found);
    cache.reset(2, words);
    cache.find(ac, found);
    EXPECT_FALSE(found);
}

TEST_F(ExtrapolationTest, LowerUpperSwitchKeepsTauSeparate)
{
    // x >= 2 and x <= 5 (lower bound 2, upper bound 5); the zone 3 <= x <= 4,
    // whose upper bound lies beyond the lower bound 2 only.
    Builder& m = model(1);
    m.clock("x");
    Process* p = m.process("P", {"A"});
    m.edge(p, 0, 0, ge(1, 2));
    m.edge(p, 0, 0, le(1, 5));
    System& system = m.finish();
    auto upperAfter = [&](bool separate, int32_t tau) {
        setTauClock(tau);
        LULocalExtrapolationFilter* lu = new LULocalExtrapolationFilter();
        bool value = separate;
        lu->setProperty(pipeline::keys::EXTRAPOLATE_LU, &value);
        std::unique_ptr<ClockBoundsFilter> stage = stageFor(system, lu);
        SymbolicState* s = stateAt(system, {0});
        s->setClock(1, 3);
        s->zone.up();
        s->zone.constrain(1, 0, dbm::rawLE(4));
        through(*stage, s);
        EXPECT_EQ(bound(s->zone, 0, 1), dbm::rawLE(-3));
        return bound(s->zone, 1, 0);
    };
    EXPECT_EQ(upperAfter(true, -1), dbm::RAW_INFINITY);
    EXPECT_EQ(upperAfter(false, -1), dbm::rawLE(4));  // both bounds 5
    EXPECT_EQ(upperAfter(false, 1), dbm::RAW_INFINITY);  // "#tau" keeps its own
}

TEST_F(ExtrapolationTest, ClockDifferencesAreSplitGloballyAndRefusedLocally)
{
    // x - y <= 2 in a guard.
    Builder& m = model(1);
    m.clock("x");
    m.clock("y");
    Process* p = m.process("P", {"A"});
    m.edge(p, 0, 0, clockExpr(1, 2, 2));
    System& system = m.finish();

    for (const auto& kind : EXTRAPOLATIONS) {
        if (std::string(kind.name) == "global") {
            continue;
        }
        try {
            stageFor(system, kind.make());
            ADD_FAILURE() << kind.name << " started";
        } catch (const RuntimeException& e) {
            EXPECT_STREQ(e.what(), "$Local_extrapolation_is_used_with_diagonal_constraints");
        }
    }
    // Also when only the property compares two clocks.
    Builder& plain = model(1);
    plain.clock("x");
    plain.clock("y");
    plain.edge(plain.process("P", {"A"}), 0, 0);
    ExtrapolationInfo property;
    property.differenceConstraints.insert(1, 2, dbm::rawLE(2));
    EXPECT_THROW(stageFor(plain.finish(), newLU(), &property), RuntimeException);

    // x >= 0, y = 0: the zone lies on both sides of x - y <= 2.
    std::unique_ptr<ClockBoundsFilter> stage = stageFor(system, newGlobal());
    SymbolicState* s = stateAt(system, {0});
    s->zone.up();
    s->setClock(2, 0);
    through(*stage, s);
    ASSERT_EQ(s->zone.size(), 2u);
    const dbm::RawBound* sides[2] = {s->zone.first()->dbm.getMatrix(),
                                     s->zone.first()->next->dbm.getMatrix()};
    const uint32_t dim = 3;
    int inside = 0;
    int outside = 0;
    for (const dbm::RawBound* d : sides) {
        inside += d[1 * dim + 2] <= dbm::rawLE(2);
        outside += d[2 * dim + 1] <= dbm::rawLT(-2);
    }
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(outside, 1);
}

TEST_F(ExtrapolationTest, DriftWideningJoinsUnboundedZonesOnly)
{
    // x and y both compared with 3 from below and above.
    Builder& m = model(1);
    m.clock("x");
    m.clock("y");
    Process* p = m.process("P", {"A"});
    for (int32_t c : {1, 2}) {
        m.edge(p, 0, 0, ge(c, 3));
        m.edge(p, 0, 0, le(c, 3));
    }
    System& system = m.finish();
    const int32_t far[] = {0, 10, 4};  // beyond both bounds, x - y = 6
    for (const auto& kind : EXTRAPOLATIONS) {
        for (bool drift : {false, true}) {
            for (bool bounded : {false, true}) {
                ClockBoundsFilter* f = kind.make();
                bool value = drift;
                f->setProperty(pipeline::keys::VELOK_DRIFT, &value);
                std::unique_ptr<ClockBoundsFilter> stage = stageFor(system, f);
                // x - y = 1, x >= 1, and x <= 2 when bounded.
                SymbolicState* s = stateAt(system, {0});
                s->setClock(1, 1);
                s->zone.up();
                if (bounded) {
                    s->zone.constrain(1, 0, dbm::rawLE(2));
                }
                through(*stage, s);
                EXPECT_EQ(s->zone.containsInt(far, 3), drift && !bounded)
                    << kind.name << " drift " << drift << " bounded " << bounded;
            }
        }
    }
}

} // namespace
