#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "base/exceptions.h"
#include "stores/css.h"
#include "store_fixture.h"

using fixture::Discrete;
using fixture::fedOf;
using fixture::interval;

namespace {

// A set over two processes of three locations, two state integers, one
// meta integer and one clock; compact storages or not.
class CssTest : public ::testing::TestWithParam<bool> {
protected:
    CssTest() : system(fixture::makeSystem(2, 3, 2, 1, 2)), css(new CSS(system.get(), GetParam()))
    {
        colour = css->newColour();
    }
    ~CssTest() override
    {
        for (SymbolicState* s : states) {
            s->release();
        }
    }

    // A state that lives until the end of the test.
    SymbolicState* state(const Discrete& d, const dbm::fed_t& zone = dbm::fed_t(2))
    {
        states.push_back(fixture::makeState(*system, d, zone));
        return states.back();
    }
    CSS::node_t* insert(SymbolicState* s, const dbm::dbm_t& d, int32_t c)
    {
        CSS::StateKey key(s);
        return css->insertNew(key, d, c);
    }
    // The stored DBM of a node.
    dbm::dbm_t zoneOf(const CSS::node_t* node)
    {
        dbm::dbm_t d;
        css->zoneStorage().restore(d, node->zone);
        return d;
    }

    base::Ref<System> system;
    base::Ref<CSS> css;
    int32_t colour;
    std::vector<SymbolicState*> states;
    const Discrete a{{0, 1}, {3, -4}, {0}};
};

TEST_P(CssTest, ColoursAreHandedOutFromOneAndStartEmpty)
{
    base::Ref<CSS> fresh(new CSS(system.get(), GetParam()));
    EXPECT_EQ(1, fresh->newColour());
    EXPECT_EQ(2, fresh->newColour());
    EXPECT_EQ(0, fresh->colourCount(1));
    EXPECT_EQ(0, fresh->colourCount(2));
}

TEST_P(CssTest, AnEmptyFederationIsCoveredByEveryNode)
{
    SymbolicState* s = state(a);
    CSS::node_t* node = insert(s, interval(0, 5), colour);
    dbm::fed_t empty(2);
    EXPECT_EQ(CSS::Elimination::COVERED, css->relateAndEliminate(empty, 0, node));
    EXPECT_FALSE(css->relationWithNode(empty, 0, node));
    css->recolourAll(CSS::ColourSet{colour}, 0);
    css->freeNode(node);  // still waiting: its memory stayed
}

// One new DBM against one stored DBM, with hook values: a lower hook value
// dominates.
struct RelateCase {
    int32_t storedLo, storedHi, storedHook;
    int32_t newLo, newHi, newHook;
    CSS::Elimination answer;
    bool insideNode;       // relationWithNode
};

TEST_P(CssTest, RelateAndEliminateFollowsInclusionAndHooks)
{
    using E = CSS::Elimination;
    const RelateCase cases[] = {
        {0, 5, 0, 0, 5, 0, E::COVERED, true},       // equal: eliminated
        {1, 3, 0, 0, 5, 0, E::COVERS_NODE, false},  // strictly larger new zone covers the node
        {0, 5, 0, 1, 3, 0, E::COVERED, true},       // inside: eliminated
        {0, 1, 0, 3, 4, 0, E::KEPT, false},         // apart
        {0, 5, 1, 0, 5, 0, E::COVERS_NODE, false},  // equal, stored hook higher: the node is covered
        {0, 5, 0, 0, 5, 1, E::COVERED, true},       // equal, stored hook lower: eliminated
        {0, 5, 1, 1, 3, 0, E::KEPT, false},         // inside, but the new hook is lower: kept
        {1, 3, 0, 0, 5, 1, E::KEPT, false},         // larger, but the stored hook is lower: kept
        {1, 3, 2, 0, 5, 1, E::COVERS_NODE, false},  // larger and the stored hook higher
    };
    fixture::HookInstalled hook;
    for (const RelateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored [" << c.storedLo << "," << c.storedHi << "] hook "
                                        << c.storedHook << ", new [" << c.newLo << "," << c.newHi
                                        << "] hook " << c.newHook);
        Discrete stored = a;
        stored.metas = {c.storedHook};
        CSS::node_t* node = insert(state(stored), interval(c.storedLo, c.storedHi), colour);
        EXPECT_EQ(c.storedHook, node->hookValue);
        dbm::fed_t zone(interval(c.newLo, c.newHi));
        EXPECT_EQ(c.insideNode, css->relationWithNode(zone, c.newHook, node));
        EXPECT_EQ(c.answer, css->relateAndEliminate(zone, c.newHook, node));
        EXPECT_EQ(c.answer == CSS::Elimination::COVERED ? 0u : 1u, zone.size());
        css->setColour(node, 0);
        css->freeNode(node);
    }
}

TEST_P(CssTest, EliminationChangesOnlyTheCallersFederation)
{
    CSS::node_t* node = insert(state(a), interval(4, 7), colour);
    dbm::fed_t zone = fedOf({interval(0, 1), interval(5, 6), interval(9, 9)});
    const dbm::fed_t other = zone;  // shares the record
    EXPECT_EQ(CSS::Elimination::KEPT, css->relateAndEliminate(zone, 0, node));
    EXPECT_EQ(2u, zone.size());
    EXPECT_TRUE(fixture::sameZone(zone, fedOf({interval(0, 1), interval(9, 9)})));
    EXPECT_EQ(3u, other.size());
    css->setColour(node, 0);
    css->freeNode(node);
}

TEST_P(CssTest, RemovingAWaitingNodeKeepsItsMemory)
{
    CSS::node_t* waiting = insert(state(a), interval(0, 1), colour);
    CSS::node_t* settled = insert(state(a), interval(3, 4), colour);
    settled->clearFlag(CSS::WAITING);
    EXPECT_EQ(2, css->colourCount(colour));
    EXPECT_TRUE(waiting->hasFlag(CSS::WAITING));

    css->setColour(waiting, colour);  // the same colour: nothing happens
    EXPECT_EQ(2, css->colourCount(colour));
    EXPECT_EQ(2u, css->nodeCount());

    css->setColour(waiting, 0);
    EXPECT_EQ(0, waiting->colour());
    EXPECT_TRUE(waiting->hasFlag(CSS::WAITING));
    EXPECT_EQ(1, css->colourCount(colour));
    EXPECT_EQ(1u, css->nodeCount());
    css->freeNode(waiting);

    css->remove(settled, nullptr);  // freed at once: the sanitizer build sees a leak otherwise
    EXPECT_EQ(0, css->colourCount(colour));
    EXPECT_EQ(0u, css->nodeCount());
}

TEST_P(CssTest, PassedNodesMergeIntoExactConvexUnions)
{
    SymbolicState* s = state(a);
    std::vector<CSS::node_t*> removed;
    auto passed = [&](const dbm::dbm_t& d) {
        CSS::node_t* n = insert(s, d, colour);
        css->markPassed(CSS::entryOf(n), &d);
        return n;
    };
    CSS::node_t* first = passed(interval(0, 2));
    CSS::node_t* second = passed(interval(2, 4));
    EXPECT_EQ(0, first->colour()) << "absorbed into the union";
    EXPECT_TRUE(second->hasFlag(CSS::MERGED));
    EXPECT_TRUE(fixture::sameZone(interval(0, 4), zoneOf(second)));
    EXPECT_EQ(1, css->colourCount(colour));

    // Inside the merged zone: the new node goes.
    CSS::node_t* inside = passed(interval(1, 3));
    EXPECT_EQ(0, inside->colour());
    // Apart from it: no convex union, both stay.
    CSS::node_t* apart = passed(interval(6, 7));
    EXPECT_NE(0, apart->colour());
    EXPECT_FALSE(apart->hasFlag(CSS::MERGED));
    EXPECT_EQ(2, css->colourCount(colour));

    // Another meta value or another colour is not a merge candidate.
    Discrete otherMeta = a;
    otherMeta.metas = {7};
    CSS::node_t* meta = insert(state(otherMeta), interval(4, 6), colour);
    css->markPassed(CSS::entryOf(meta), nullptr);
    const int32_t colour2 = css->newColour();
    CSS::node_t* coloured = insert(s, interval(4, 6), colour2);
    css->markPassed(CSS::entryOf(coloured), nullptr);
    EXPECT_EQ(3, css->colourCount(colour));
    EXPECT_EQ(1, css->colourCount(colour2));

    // Recoloured into the first colour, a passed node merges there: [4,6]
    // joins [0,4] and [6,7] into [0,7].
    css->setColour(coloured, colour);
    EXPECT_TRUE(coloured->hasFlag(CSS::MERGED));
    EXPECT_TRUE(fixture::sameZone(interval(0, 7), zoneOf(coloured)));
    EXPECT_EQ(2, css->colourCount(colour));  // with the other meta value

    for (CSS::node_t* n : {first, second, inside, apart, meta, coloured}) {
        if (n->colour() != 0) {
            css->setColour(n, 0);
        }
        css->freeNode(n);
    }
}

// A union may merge with a node passed over before it grew: the walk
// starts again.  [0,2]x[1,2] joins neither [0,1]x[0,1] nor [1,2]x[0,1],
// but their union [0,2]x[0,1].
TEST_P(CssTest, AGrownUnionMergesWithNodesPassedOverBefore)
{
    base::Ref<System> planar(fixture::makeSystem(1, 1, 0, 0, 3));
    base::Ref<CSS> set(new CSS(planar.get(), GetParam()));
    const int32_t c = set->newColour();
    SymbolicState* s = fixture::makeState(*planar, Discrete{{0}, {}, {}}, dbm::fed_t(3));
    CSS::StateKey key(s);
    std::vector<CSS::node_t*> nodes;
    for (const dbm::dbm_t& d : {fixture::box2(1, 2, 0, 1), fixture::box2(0, 2, 1, 2),
                                fixture::box2(0, 1, 0, 1)}) {
        nodes.push_back(set->insertNew(key, d, c));
        set->markPassed(CSS::entryOf(nodes.back()), &d);
    }
    EXPECT_EQ(1, set->colourCount(c));
    dbm::dbm_t merged;
    set->zoneStorage().restore(merged, nodes.back()->zone);
    EXPECT_TRUE(fixture::sameZone(fixture::box2(0, 2, 0, 2), merged));
    for (CSS::node_t* n : nodes) {
        if (n->colour() != 0) {
            set->setColour(n, 0);
        }
        set->freeNode(n);
    }
    s->release();
}

TEST_P(CssTest, FindComparesLocationsAndIntegersButNotMeta)
{
    CSS::node_t* node = insert(state(a), interval(0, 1), colour);
    Discrete meta = a;
    meta.metas = {9};
    Discrete integer = a;
    integer.integers[1] = 5;
    Discrete location = a;
    location.locations[0] = 2;

    struct {
        const Discrete& d;
        bool found;
    } cases[] = {{a, true}, {meta, true}, {integer, false}, {location, false}};
    for (const auto& c : cases) {
        CSS::StateKey key(state(c.d));
        EXPECT_EQ(c.found ? node : nullptr, css->find(key, CSS::ALL_COLOURS).node);
        EXPECT_EQ(c.found ? node : nullptr, css->find(key, CSS::ColourSet{colour}).node);
        EXPECT_EQ(nullptr, css->find(key, CSS::ColourSet{colour + 1}).node);
    }
    css->setColour(node, 0);
    css->freeNode(node);
}

TEST_P(CssTest, IterationVisitsEveryNodeOnceAfterTheTableGrew)
{
    const int32_t other = css->newColour();
    SymbolicState* s = state(a);
    std::vector<CSS::node_t*> nodes;
    for (int32_t i = 0; i < 20000; ++i) {
        s->integers[0] = i % 200 - 100;
        s->integers[1] = i / 200 - 50;
        nodes.push_back(insert(s, interval(0, i % 3), i % 2 == 0 ? colour : other));
    }
    ASSERT_EQ(20000u, css->nodeCount());

    struct {
        CSS::ColourSet colours;
        size_t expected;
    } cases[] = {{CSS::ALL_COLOURS, 20000}, {CSS::ColourSet{colour}, 10000},
                 {CSS::ColourSet{other}, 10000}, {CSS::ColourSet{colour, other}, 20000}};
    for (const auto& c : cases) {
        std::set<CSS::node_t*> seen;
        size_t visits = 0;
        for (CSS::iterator it = css->begin(c.colours); it.node != nullptr; css->next(it)) {
            EXPECT_TRUE(c.colours.matches(it.node->colour()));
            seen.insert(it.node);
            ++visits;
        }
        EXPECT_EQ(c.expected, visits);
        EXPECT_EQ(c.expected, seen.size());
    }

    // Literal membership: the empty set recolours nothing.
    css->recolourAll(CSS::ALL_COLOURS, 0);
    EXPECT_EQ(20000u, css->nodeCount());
    const int32_t third = css->newColour();
    css->recolourAll(CSS::ColourSet{other}, third);
    EXPECT_EQ(0, css->colourCount(other));
    EXPECT_EQ(10000, css->colourCount(third));
    for (CSS::node_t* n : nodes) {
        n->clearFlag(CSS::WAITING);  // removal then frees them
    }
    css->recolourAll(CSS::ColourSet{colour, third}, 0);
    EXPECT_EQ(0u, css->nodeCount());
    EXPECT_EQ(0, css->colourCount(colour));
}

TEST_P(CssTest, GetStateRebuildsTheStoredState)
{
    const Discrete d{{2, 1}, {7, -3}, {5}};
    SymbolicState* s = state(d);
    const dbm::dbm_t zone = interval(2, 9);
    CSS::node_t* node = insert(s, zone, colour);

    SymbolicState* t = state(Discrete{{0, 0}, {0, 0}, {-1}}, fedOf({interval(0, 0)}));
    t->storeFlag = 17;
    t->traceIndex = 23;
    css->getState(CSS::entryOf(node), t);
    EXPECT_EQ(d, fixture::discreteOf(*t));
    ASSERT_EQ(1u, t->zone.size());
    EXPECT_TRUE(fixture::sameZone(zone, t->zone.first()->dbm));
    EXPECT_EQ(17, t->storeFlag);
    EXPECT_EQ(23, t->traceIndex);

    // A passed node keeps no meta integers.
    css->releasePart(CSS::entryOf(node));
    css->getState(CSS::entryOf(node), t);
    EXPECT_EQ((Discrete{{2, 1}, {7, -3}, {0}}), fixture::discreteOf(*t));
    css->setColour(node, 0);
    css->freeNode(node);
}

TEST_P(CssTest, HullWithNodeJoinsTheHullAndTheStoredZone)
{
    CSS::node_t* node = insert(state(a), interval(8, 9), colour);
    dbm::fed_t zone = fedOf({interval(0, 1), interval(5, 6)});
    css->hullWithNode(zone, CSS::entryOf(node));
    ASSERT_EQ(1u, zone.size());
    EXPECT_TRUE(fixture::sameZone(interval(0, 9), zone.first()->dbm));
    EXPECT_TRUE(fixture::sameZone(interval(8, 9), zoneOf(node))) << "nothing stored";
    css->setColour(node, 0);
    css->freeNode(node);
}

TEST_P(CssTest, EliminateCoveredRemovesCoveredNodesOfRemovableColoursOnly)
{
    SymbolicState* s = state(a);
    CSS::node_t* small = insert(s, interval(1, 2), colour);
    CSS::node_t* big = insert(s, interval(5, 9), colour);
    CSS::StateKey key(s);
    const CSS::ColourSet colours{colour};

    // [0,3] and [6,7]: the first covers `small`, the second lies in `big`.
    dbm::fed_t zone = fedOf({interval(0, 3), interval(6, 7)});
    EXPECT_FALSE(css->eliminateCovered(key, zone, CSS::ALL_COLOURS, colours, colours));
    EXPECT_EQ(2, css->colourCount(colour)) << "nothing removable";
    EXPECT_TRUE(fixture::sameZone(zone, fedOf({interval(0, 3)})));

    EXPECT_FALSE(css->eliminateCovered(key, zone, colours, colours, colours));
    ASSERT_EQ(0, small->colour());
    EXPECT_EQ(1, css->colourCount(colour));
    css->freeNode(small);

    dbm::fed_t inside = fedOf({interval(6, 8)});
    EXPECT_TRUE(css->eliminateCovered(key, inside, colours, colours, colours));
    EXPECT_TRUE(inside.isEmpty());
    css->setColour(big, 0);
    css->freeNode(big);
}

TEST_P(CssTest, EliminateCoveredRefusesANodeItFindsButDoesNotRelate)
{
    // Searching every colour but relating one: the other node, which covers
    // the zone, must not be removed for covering part of it.
    SymbolicState* s = state(a);
    const int32_t other = css->newColour();
    CSS::node_t* node = insert(s, interval(0, 9), other);
    CSS::StateKey key(s);
    dbm::fed_t zone = fedOf({interval(2, 3)});
    EXPECT_THROW(css->eliminateCovered(key, zone, CSS::ColourSet{other}, CSS::ColourSet{colour},
                                       CSS::ALL_COLOURS),
                 Bug);
    EXPECT_EQ(1, css->colourCount(other));
    css->setColour(node, 0);
    css->freeNode(node);
}

INSTANTIATE_TEST_SUITE_P(Storages, CssTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Compact" : "Plain";
                         });

} // namespace
