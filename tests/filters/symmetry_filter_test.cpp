// The symmetry stage on compiled models with scalarsets: the canonical
// order of the elements (locations, then variables, then clocks), the
// permutation applied to everything an element indexes, and the split of
// zones of several DBMs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../compiler/compiled_fixture.h"
#include "filters/symmetry_filter.h"
#include "filters_fixture.h"
#include "pipeline/property_bus.h"

namespace {

using namespace filters_test;
namespace keys = pipeline::keys;

// Three symmetric processes, each with its counter and clock, and a
// variable holding one of them.
const char* const MODEL =
    "typedef scalar[3] S;\n"
    "int[0,5] v[S];\n"
    "clock x[S];\n"
    "S last;\n"
    "process P(const S i) { state A, B; init A;\n"
    "  trans A -> B { assign v[i] = v[i] + 1, x[i] = 0, last = i; }; }\n"
    "system P;\n";

// The same without the variable of the scalarset's type.
const char* const UNNAMED =
    "typedef scalar[3] S;\n"
    "int[0,5] v[S];\n"
    "clock x[S];\n"
    "process P(const S i) { state A, B; init A;\n"
    "  trans A -> B { assign v[i] = v[i] + 1, x[i] = 0; }; }\n"
    "system P;\n";

class SymmetryTest : public ModelTest {
protected:
    void load(const std::string& text)
    {
        compiled = ctest::compile(text);
        compiled.system->prepareProcesses();
        stage.reset(new SymmetryFilter());
        stage->setProperty(keys::SCALARSET_INFO, &compiled.compiler->getScalarsetInfo());
        stage->setProperty(keys::SYSTEM, compiled.system.get());
        stage->setSink(&sink);
        stage->start();
        sink.keepStates = true;
    }
    void TearDown() override
    {
        sink.releaseKept();
        stage.reset();
        ModelTest::TearDown();
    }

    // A state with the processes in the locations given, the counters
    // v[0..] and "last" set.
    SymbolicState* state(const std::vector<int32_t>& locations, const std::vector<int32_t>& v,
                         int32_t last = 0)
    {
        SymbolicState* s = stateAt(*compiled.system, locations);
        for (size_t k = 0; k < v.size(); ++k) {
            var("v[" + std::to_string(k) + "]")->setValue(s, v[k]);
        }
        if (Variable* l = var("last")) {
            l->setValue(s, last);
        }
        return s;
    }

    // Null when the model has none of that name.
    Variable* var(const std::string& name) { return compiled.system->findVariable(name); }
    uint32_t clock(int k)
    {
        return uint32_t(static_cast<ClockVariable*>(var("x[" + std::to_string(k) + "]"))->getClock());
    }

    // "locations | v[0] v[1] ... | last".
    std::string describe(SymbolicState* s)
    {
        std::string text;
        for (uint32_t p = 0; p < s->processCount; ++p) {
            text += s->locations[p]->name + " ";
        }
        text += "|";
        for (int k = 0; var("v[" + std::to_string(k) + "]") != nullptr; ++k) {
            text += " " + std::to_string(var("v[" + std::to_string(k) + "]")->getValue(s));
        }
        Variable* l = var("last");
        return l == nullptr ? text : text + " | " + std::to_string(l->getValue(s));
    }

    // Canonises a copy of the state (given back).
    std::string canonical(SymbolicState* s)
    {
        stage->canonize(s);
        const std::string text = describe(s);
        s->release();
        return text;
    }

    ctest::Compiled compiled;
    std::unique_ptr<SymmetryFilter> stage;
    Recorder sink;
};

TEST_F(SymmetryTest, ElementsAreOrderedByTheirLocationsFirst)
{
    load(MODEL);
    // Processes in B come after those in A; their counters, their clocks
    // and the variable naming one of them follow.
    EXPECT_EQ("A A B | 0 0 1 | 2", canonical(state({1, 0, 0}, {1, 0, 0}, 0)));
    EXPECT_EQ("A B B | 0 1 2 | 1", canonical(state({1, 1, 0}, {2, 1, 0}, 1)));
    // Already in order: nothing moves.
    EXPECT_EQ("A A B | 0 0 1 | 2", canonical(state({0, 0, 1}, {0, 0, 1}, 2)));
}

TEST_F(SymmetryTest, ThenByTheValuesTheyIndex)
{
    load(MODEL);
    // The element with the smaller counter first; "last" follows the
    // exchange.
    EXPECT_EQ("A A A | 1 3 5 | 2", canonical(state({0, 0, 0}, {5, 3, 1}, 0)));
    // Otherwise a variable of the scalarset's type decides by whose id it
    // holds: the element it names comes first.
    for (int32_t named : {0, 1, 2}) {
        EXPECT_EQ("A A A | 2 2 2 | 0", canonical(state({0, 0, 0}, {2, 2, 2}, named))) << named;
    }
}

TEST_F(SymmetryTest, ThenByTheirClocks)
{
    load(UNNAMED);
    // All clocks equal: no decision.  Then one clock reset after a delay:
    // it is the smaller one, and its element comes first.
    for (int reset : {0, 1, 2}) {
        SymbolicState* s = state({0, 0, 0}, {0, 0, 0});
        s->zone.up();
        s->zone.updateValue(clock(reset), 0);
        stage->canonize(s);
        const dbm::dbm_t& d = s->zone.first()->dbm;
        EXPECT_EQ(dbm::rawLE(0), d(clock(0), 0)) << "x[0] is the reset clock, from " << reset;
        EXPECT_EQ(dbm::rawLE(0), d(clock(1), clock(2))) << reset;
        EXPECT_EQ(dbm::rawLE(0), d(clock(2), clock(1))) << reset;
        s->release();
    }
    // Differences bounded by positive constants both ways decide nothing:
    // x[0] = x[2] in [0,1], x[1] in [0,2] stays as it is.
    SymbolicState* s = state({0, 0, 0}, {0, 0, 0});
    s->zone.up();
    s->zone.freeClock(clock(1));
    s->zone.constrain(clock(0), 0, dbm::rawLE(1));
    s->zone.constrain(clock(1), 0, dbm::rawLE(2));
    const dbm::fed_t before = s->zone;
    stage->canonize(s);
    EXPECT_EQ(dbm::EQUAL, s->zone.exactRelation(before));
    s->release();
}

TEST_F(SymmetryTest, PermutedStatesArriveIdentical)
{
    load(MODEL);
    SymbolicState* a = state({1, 0, 1}, {4, 0, 2}, 0);
    SymbolicState* b = state({1, 1, 0}, {2, 4, 0}, 1);
    a->zone.up();
    a->zone.updateValue(clock(1), 0);
    b->zone.up();
    b->zone.updateValue(clock(2), 0);
    Successor first(a, nullptr);
    Successor second(b, nullptr);
    stage->put(&first);
    stage->put(&second);
    ASSERT_EQ(2u, sink.kept.size());
    EXPECT_TRUE(sink.kept[0]->equalDiscrete(*sink.kept[1]));
    EXPECT_EQ(3, sink.kept[0]->relation(*sink.kept[1]));
    EXPECT_EQ("A B B | 0 2 4 | 2", describe(sink.kept[0]));
}

TEST_F(SymmetryTest, AScalarsetOfOneElementChangesNothing)
{
    load(
        "typedef scalar[1] S;\n"
        "int[0,5] v[S];\n"
        "clock x[S];\n"
        "S last;\n"
        "process P(const S i) { state A, B; init A; trans A -> B { assign v[i] = 1; }; }\n"
        "system P;\n");
    SymbolicState* s = state({1}, {3});
    Successor item(s, nullptr);
    EXPECT_TRUE(stage->put(&item));
    EXPECT_EQ("B | 3 | 0", describe(sink.kept.back()));
}

TEST_F(SymmetryTest, AnArrayOverTheScalarsetThatHoldsItsElements)
{
    // next[S] is indexed by the elements and holds them: permuting the
    // elements by p turns next into n' with n'[p(k)] = p(next[k]).  Every
    // permuted copy of a state must canonise to a state equivalent to it.
    load(
        "typedef scalar[3] S;\n"
        "S next[S];\n"
        "process P(const S i) { state A, B; init A; trans A -> B { assign next[i] = i; }; }\n"
        "system P;\n");
    auto permuted = [](const std::vector<int32_t>& next, const std::vector<int32_t>& p) {
        std::vector<int32_t> image(next.size());
        for (size_t k = 0; k < next.size(); ++k) {
            image[size_t(p[k])] = p[size_t(next[k])];
        }
        return image;
    };
    auto equivalent = [&](const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
        std::vector<int32_t> p = {0, 1, 2};
        do {
            if (permuted(a, p) == b) {
                return true;
            }
        } while (std::next_permutation(p.begin(), p.end()));
        return false;
    };
    const std::vector<std::vector<int32_t>> orbits = {{1, 2, 0}, {0, 0, 1}, {2, 2, 2}, {1, 0, 2}, {0, 1, 2}};
    for (const std::vector<int32_t>& next : orbits) {
        std::vector<int32_t> p = {0, 1, 2};
        do {
            SymbolicState* s = stateAt(*compiled.system, {0, 0, 0});
            const std::vector<int32_t> given = permuted(next, p);
            for (size_t k = 0; k < given.size(); ++k) {
                var("next[" + std::to_string(k) + "]")->setValue(s, given[k]);
            }
            stage->canonize(s);
            std::vector<int32_t> form;
            for (size_t k = 0; k < given.size(); ++k) {
                form.push_back(var("next[" + std::to_string(k) + "]")->getValue(s));
            }
            s->release();
            EXPECT_TRUE(equivalent(next, form)) << ::testing::PrintToString(given) << " became "
                                                << ::testing::PrintToString(form);
        } while (std::next_permutation(p.begin(), p.end()));
    }
}

TEST_F(SymmetryTest, AZoneOfSeveralDbmsIsSplit)
{
    load(MODEL);
    SymbolicState* s = state({0, 0, 0}, {0, 0, 0});
    // Three DBMs: x[0] in [0,1], [3,4] or [6,7], the others equal to it.
    s->zone.up();
    dbm::fed_t parts(s->zone.getDimension());
    for (int32_t lo : {0, 3, 6}) {
        dbm::fed_t piece = s->zone;
        piece.constrain(clock(0), 0, dbm::rawLE(lo + 1));
        piece.constrain(0, clock(0), dbm::rawLE(-lo));
        parts.appendAll(piece);
    }
    s->zone = parts;
    ASSERT_EQ(3u, s->zone.size());
    base::Ref<base::Object> attachment(new base::Object());
    Successor item(s, nullptr, attachment.get());
    sink.answer = false;
    EXPECT_FALSE(stage->put(&item)) << "no part accepted";
    ASSERT_EQ(3u, sink.kept.size());
    // The incoming item, with the first DBM and the attachment, comes last.
    EXPECT_EQ(s, sink.kept[2]);
    EXPECT_EQ((std::vector<base::Object*>{nullptr, nullptr, attachment.get()}), sink.attachments);
    for (SymbolicState* part : sink.kept) {
        EXPECT_EQ(1u, part->zone.size());
    }
    EXPECT_EQ(dbm::rawLE(1), sink.kept[2]->zone.first()->dbm(clock(0), 0));

    // One accepting answer is enough.
    sink.releaseKept();
    sink.answer = true;
    Successor single(state({0, 0, 0}, {0, 0, 0}), nullptr);
    EXPECT_TRUE(stage->put(&single));
}

TEST_F(SymmetryTest, AFailingSinkLeavesNoStateBehind)
{
    load(MODEL);
    SymbolicState* s = state({0, 0, 0}, {0, 0, 0});
    s->zone.up();
    dbm::fed_t two = s->zone;
    two.constrain(clock(0), 0, dbm::rawLE(1));
    dbm::fed_t other = s->zone;
    other.constrain(0, clock(0), dbm::rawLE(-3));
    two.appendAll(other);
    s->zone = two;
    Recorder failing;
    failing.throwAt = 1;
    failing.ownsAtThrow = true;
    stage->setSink(&failing);
    Successor item(s, nullptr);
    EXPECT_THROW(stage->put(&item), RuntimeException);
    EXPECT_TRUE(releasedLast(*compiled.system, s)) << "the incoming state went back";
}

} // namespace
