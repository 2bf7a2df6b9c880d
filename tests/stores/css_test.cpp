#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

// Membership on both sides of the mask that answers colours below 64.
TEST(CssColourSet, MembershipAroundTheMaskLimit)
{
    const CSS::ColourSet set{1, 63, 64, 1000, -5, 1};
    for (int32_t c : {1, 63, 64, 1000, -5}) {
        EXPECT_TRUE(set.contains(c)) << c;
        EXPECT_TRUE(set.matches(c)) << c;
    }
    for (int32_t c : {0, 2, 62, 65, 127, 128, 999, -1, -64, INT32_MIN, INT32_MAX}) {
        EXPECT_FALSE(set.contains(c)) << c;
        EXPECT_FALSE(set.matches(c)) << c;
    }
    const CSS::ColourSet none;
    EXPECT_FALSE(none.contains(1));
    EXPECT_TRUE(none.matches(1)) << "the empty set matches every colour";
    EXPECT_TRUE(none.matches(100));
}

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

// The first node of a state, passed after a second one, still merges with
// it: a node that was alone when linked is not alone once another joins.
TEST_P(CssTest, TheFirstNodeOfAStateMergesWhenPassedAfterTheSecond)
{
    SymbolicState* s = state(a);
    CSS::node_t* first = insert(s, interval(0, 2), colour);
    CSS::node_t* second = insert(s, interval(2, 4), colour);
    css->markPassed(CSS::entryOf(second), nullptr);
    EXPECT_EQ(2, css->colourCount(colour)) << "a waiting node is no candidate";
    css->markPassed(CSS::entryOf(first), nullptr);
    EXPECT_EQ(1, css->colourCount(colour));
    EXPECT_EQ(0, second->colour()) << "absorbed into the union";
    EXPECT_TRUE(fixture::sameZone(interval(0, 4), zoneOf(first)));

    // Left alone by a removal, the state's last node still merges with the
    // next one.
    CSS::node_t* third = insert(s, interval(4, 6), colour);
    css->markPassed(CSS::entryOf(third), nullptr);
    EXPECT_EQ(1, css->colourCount(colour));
    CSS::node_t* kept = first->colour() != 0 ? first : third;
    EXPECT_TRUE(fixture::sameZone(interval(0, 6), zoneOf(kept)));

    for (CSS::node_t* n : {first, second, third}) {
        if (n->colour() != 0) {
            css->setColour(n, 0);
        }
        css->freeNode(n);
    }
}

// Inserting a passed node at once decides as inserting it and marking it
// passed: the same nodes stay, with the same zones and flags; and the zone
// storage holds only the zones of the nodes that stay.
TEST_P(CssTest, InsertPassedDecidesAsInsertAndMarkPassed)
{
    base::Ref<CSS> other(new CSS(system.get(), GetParam()));
    const int32_t otherColour = other->newColour();
    SymbolicState* s = state(a);
    const CSS::StateKey key(s);
    // Apart, inside, joining, equal, touching: every way of the merge.
    const std::vector<std::pair<int32_t, int32_t>> intervals{
        {0, 2}, {5, 6}, {1, 2}, {2, 4}, {9, 9}, {4, 5}, {0, 6}, {7, 8}, {12, 14}, {6, 7}};
    std::vector<CSS::node_t*> marked;
    std::vector<CSS::node_t*> direct;
    for (const auto& bounds : intervals) {
        const dbm::dbm_t d = interval(bounds.first, bounds.second);
        marked.push_back(insert(s, d, colour));
        css->markPassed(CSS::entryOf(marked.back()), &d);
        direct.push_back(other->insertPassed(key, d, otherColour, CSS::Signing::FRESH));
        for (size_t i = 0; i < marked.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "after [" << bounds.first << "," << bounds.second
                                            << "], node " << i);
            ASSERT_EQ(marked[i]->colour() != 0, direct[i]->colour() != 0);
            if (marked[i]->colour() != 0) {
                EXPECT_EQ(marked[i]->hasFlag(CSS::MERGED), direct[i]->hasFlag(CSS::MERGED));
                EXPECT_TRUE(direct[i]->hasFlag(CSS::PASSED));
                dbm::dbm_t stored;
                other->zoneStorage().restore(stored, direct[i]->zone);
                EXPECT_TRUE(fixture::sameZone(zoneOf(marked[i]), stored));
            }
        }
        const auto& zones = dynamic_cast<const storage::AbstractZoneStorage&>(other->zoneStorage());
        EXPECT_EQ(uint32_t(other->colourCount(otherColour)), zones.size());
    }
    for (CSS* set : {css.get(), other.get()}) {
        for (CSS::node_t* n : set == css.get() ? marked : direct) {
            if (n->colour() != 0) {
                set->setColour(n, 0);
            }
            set->freeNode(n);
        }
    }
}

// A state that gathers zones and loses them again by merging: three apart
// zones are one group; a fourth joins them all into one union, which is
// alone in its state afterwards and is still found, covers what it holds,
// and merges again.
TEST_P(CssTest, AStateMergedDownToOneZoneIsStillFoundAndCovers)
{
    SymbolicState* s = state(a);
    const CSS::StateKey key(s);
    const CSS::ColourSet colours{colour};
    std::vector<CSS::node_t*> nodes;
    auto passed = [&](const dbm::dbm_t& d) {
        nodes.push_back(insert(s, d, colour));
        css->markPassed(CSS::entryOf(nodes.back()), &d);
        return nodes.back();
    };
    auto walked = [&]() {
        std::vector<CSS::node_t*> found;
        for (CSS::iterator it = css->find(key, colours); it.node != nullptr; css->nextSame(it)) {
            found.push_back(it.node);
        }
        return found;
    };
    auto covered = [&](const dbm::dbm_t& d) {
        dbm::fed_t zone(d);
        return css->eliminateCovered(key, zone, CSS::ColourSet{}, colours, colours);
    };
    passed(interval(0, 1));
    passed(interval(3, 4));
    passed(interval(6, 7));
    EXPECT_EQ(3u, walked().size());
    EXPECT_TRUE(covered(interval(3, 4)));
    EXPECT_FALSE(covered(interval(1, 3)));

    CSS::node_t* all = passed(interval(1, 6));  // joins [6,7], then holds [3,4], then joins [0,1]
    EXPECT_EQ(std::vector<CSS::node_t*>{all}, walked());
    EXPECT_EQ(1, css->colourCount(colour));
    EXPECT_TRUE(fixture::sameZone(interval(0, 7), zoneOf(all)));
    EXPECT_TRUE(covered(interval(2, 5)));
    EXPECT_TRUE(covered(interval(0, 7)));
    EXPECT_FALSE(covered(interval(6, 8)));
    // A point at its lower end lies inside it; by [1,6] alone, it would
    // lie apart.
    EXPECT_EQ(0, passed(interval(0, 0))->colour());

    // Alone again, it merges as a stored union: [7,9] takes it in; [11,12]
    // and [14,15] stay apart, and [12,14] brings those two together.
    CSS::node_t* later = passed(interval(7, 9));
    EXPECT_EQ(0, all->colour());
    EXPECT_TRUE(fixture::sameZone(interval(0, 9), zoneOf(later)));
    passed(interval(11, 12));
    passed(interval(14, 15));
    EXPECT_EQ(3u, walked().size());
    CSS::node_t* bridge = passed(interval(12, 14));
    EXPECT_EQ(2u, walked().size());
    EXPECT_TRUE(fixture::sameZone(interval(11, 15), zoneOf(bridge)));
    EXPECT_TRUE(covered(interval(13, 15)));
    EXPECT_TRUE(covered(interval(1, 8)));

    for (CSS::node_t* n : nodes) {
        if (n->colour() != 0) {
            css->setColour(n, 0);
        }
        css->freeNode(n);
    }
    EXPECT_EQ(0u, css->nodeCount());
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

// The nodes of one discrete state are walked (find, nextSame, and so the
// covering and merging walks) in the table's order, which reverses the
// chains each time the table grows; removals from the middle keep it.
TEST_P(CssTest, NodesOfOneStateAreWalkedInTableOrderAsTheTableGrows)
{
    SymbolicState* s = state(a);
    SymbolicState* other = state(a);
    const CSS::StateKey key(s);
    std::vector<CSS::node_t*> ours;
    for (int32_t i = 0; i < 30000; ++i) {
        if (i % 400 == 0) {
            ours.push_back(insert(s, interval(0, i), colour));
        } else {
            other->integers[0] = i % 300 - 150;
            other->integers[1] = i / 300;
            insert(other, interval(0, i % 3), colour);
        }
        // Now and then one of the state's nodes goes, from its middle.
        if (i % 2000 == 1999) {
            CSS::node_t* gone = ours[ours.size() / 2];
            gone->clearFlag(CSS::WAITING);
            css->setColour(gone, 0);
            ours.erase(ours.begin() + ptrdiff_t(ours.size() / 2));
        }
        if (i % 100 != 99) {
            continue;
        }
        std::vector<CSS::node_t*> inTable;
        for (CSS::iterator it = css->begin(CSS::ALL_COLOURS); it.node != nullptr; css->next(it)) {
            if (it.node->locations == ours[0]->locations &&
                it.node->integers == ours[0]->integers) {
                inTable.push_back(it.node);
            }
        }
        std::vector<CSS::node_t*> walked;
        for (CSS::iterator it = css->find(key, CSS::ALL_COLOURS); it.node != nullptr;
             css->nextSame(it)) {
            walked.push_back(it.node);
        }
        EXPECT_EQ(inTable, walked) << "after " << i + 1 << " insertions";
        EXPECT_EQ(ours.size(), walked.size());
    }
    EXPECT_EQ(30000u - 15u, css->nodeCount());
    for (CSS::iterator it = css->begin(CSS::ALL_COLOURS); it.node != nullptr;) {
        CSS::node_t* n = it.node;
        css->next(it);
        n->clearFlag(CSS::WAITING);
        css->setColour(n, 0);
    }
    EXPECT_EQ(0u, css->nodeCount());
    EXPECT_EQ(nullptr, css->find(key, CSS::ALL_COLOURS).node);
}

// States whose nodes come and go, one at a time, in both colours, while
// the table grows under them: each state's zones go from none to many and
// back, the first, the last or a middle node of the table's order leaving.
// After every step each state is walked in the table's order, in every
// colour set, and each of its zones is found covered by its node.
TEST_P(CssTest, StatesGainingAndLosingNodesStayInTableOrder)
{
    const int32_t second = css->newColour();
    const int32_t both[] = {colour, second};
    const size_t STATES = 5;
    std::vector<SymbolicState*> tracked;
    std::vector<std::vector<CSS::node_t*>> nodes(STATES);
    for (size_t k = 0; k < STATES; ++k) {
        Discrete d = a;
        d.integers = {int32_t(k), 100};
        tracked.push_back(state(d));
    }
    SymbolicState* filler = state(a);
    std::vector<CSS::node_t*> waitingGone;
    uint32_t seed = 12345;
    auto random = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    auto tableOrder = [&](size_t k) {
        std::vector<CSS::node_t*> found;
        if (nodes[k].empty()) {
            return found;
        }
        for (CSS::iterator it = css->begin(CSS::ALL_COLOURS); it.node != nullptr; css->next(it)) {
            if (it.node->locations == nodes[k][0]->locations &&
                it.node->integers == nodes[k][0]->integers) {
                found.push_back(it.node);
            }
        }
        return found;
    };
    auto check = [&](size_t k, const std::vector<CSS::node_t*>& inTable) {
        const CSS::StateKey key(tracked[k]);
        const CSS::ColourSet sets[] = {CSS::ALL_COLOURS, CSS::ColourSet{colour},
                                       CSS::ColourSet{second}, CSS::ColourSet{colour, second}};
        for (const CSS::ColourSet& colours : sets) {
            std::vector<CSS::node_t*> expected;
            for (CSS::node_t* n : inTable) {
                if (colours.matches(n->colour())) {
                    expected.push_back(n);
                }
            }
            std::vector<CSS::node_t*> walked;
            for (CSS::iterator it = css->find(key, colours); it.node != nullptr;
                 css->nextSame(it)) {
                walked.push_back(it.node);
            }
            EXPECT_EQ(expected, walked);
        }
        const CSS::ColourSet all{colour, second};
        for (CSS::node_t* n : inTable) {
            dbm::fed_t zone(zoneOf(n));
            EXPECT_TRUE(css->relationWithNode(zone, 0, n));
            EXPECT_TRUE(css->eliminateCovered(key, zone, CSS::ColourSet{}, all, all));
        }
    };
    int32_t nextZone = 0;
    int32_t fillers = 0;
    for (int step = 0; step < 1500; ++step) {
        const size_t k = random(STATES);
        std::vector<CSS::node_t*>& ours = nodes[k];
        // Grow while small, shrink while large: every state crosses the
        // sizes where a group is made and given up many times.
        const bool grow = ours.empty() || (ours.size() < 6 && random(3) != 0);
        if (grow) {
            // Apart from every other zone: nothing covers another.
            ours.push_back(insert(tracked[k], interval(3 * nextZone, 3 * nextZone + 1),
                                  both[random(2)]));
            ++nextZone;
        } else {
            const std::vector<CSS::node_t*> order = tableOrder(k);
            const size_t which = random(3);
            CSS::node_t* gone =
                order[which == 0 ? 0 : which == 1 ? order.size() - 1 : order.size() / 2];
            ours.erase(std::find(ours.begin(), ours.end(), gone));
            if (random(2) == 0) {
                css->setColour(gone, 0);  // still waiting: freed below
                waitingGone.push_back(gone);
            } else {
                gone->clearFlag(CSS::WAITING);
                css->remove(gone, nullptr);
            }
        }
        // Others' nodes, and growth of the table now and then.
        for (int f = 0; f < 20; ++f, ++fillers) {
            filler->integers[0] = fillers % 199 - 99;
            filler->integers[1] = fillers / 199 % 199 - 99;
            filler->locations[0] = &system->getLocations()[uint32_t(fillers / 39601 % 3)];
            insert(filler, interval(0, 1), colour)->clearFlag(CSS::WAITING);
        }
        check(k, tableOrder(k));
        EXPECT_EQ(ours.size(), tableOrder(k).size());
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "at step " << step;
            break;
        }
    }
    EXPECT_GT(css->nodeCount(), 16384u) << "the table grew twice";
    for (size_t k = 0; k < STATES; ++k) {
        check(k, tableOrder(k));
    }
    for (CSS::node_t* n : waitingGone) {
        css->freeNode(n);
    }
    // The rest, some of them in groups, goes with the set.
    for (std::vector<CSS::node_t*>& ours : nodes) {
        for (CSS::node_t* n : ours) {
            n->clearFlag(CSS::WAITING);
        }
    }
}

// The groups of many discrete states, while the table of groups grows
// under them: each state's group is found, grows, gives way to a larger
// copy in its chain, and goes when too few nodes are left, wherever the
// growth of the table has moved its chain.  After each step every state is
// walked and its zones are found covered by its nodes.
TEST_P(CssTest, ManyGroupedStatesStayFoundAsTheirTableGrows)
{
    const int32_t STATES = 6000;
    std::vector<SymbolicState*> tracked;
    std::vector<std::vector<CSS::node_t*>> nodes(STATES);
    for (int32_t k = 0; k < STATES; ++k) {
        SymbolicState* s = state(a);
        s->integers[0] = k % 100;
        s->integers[1] = k / 100;
        tracked.push_back(s);
    }
    auto check = [&](const char* step) {
        for (int32_t k = 0; k < STATES; ++k) {
            const CSS::StateKey key(tracked[size_t(k)]);
            std::set<CSS::node_t*> walked;
            for (CSS::iterator it = css->find(key, CSS::ALL_COLOURS); it.node != nullptr;
                 css->nextSame(it)) {
                walked.insert(it.node);
            }
            const std::set<CSS::node_t*> expected(nodes[size_t(k)].begin(),
                                                  nodes[size_t(k)].end());
            ASSERT_EQ(expected, walked) << step << ", state " << k;
            for (CSS::node_t* n : nodes[size_t(k)]) {
                dbm::fed_t zone = fedOf({zoneOf(n)});
                ASSERT_TRUE(css->eliminateCovered(key, zone, CSS::ColourSet{}, CSS::ColourSet{colour},
                                                  CSS::ALL_COLOURS))
                    << step << ", state " << k;
            }
        }
    };
    // Three nodes make a group; the fourth and fifth grow it.
    for (int32_t round = 0; round < 5; ++round) {
        for (int32_t k = 0; k < STATES; ++k) {
            const int32_t lo = 3 * round + (k % 2);
            nodes[size_t(k)].push_back(insert(tracked[size_t(k)], interval(lo, lo + 1), colour));
        }
        if (round >= 2) {
            check("growing");
        }
    }
    EXPECT_EQ(uint32_t(5 * STATES), css->nodeCount());
    // Two nodes leave each state (the group goes), then the rest.
    for (int32_t round = 0; round < 2; ++round) {
        for (int32_t k = 0; k < STATES; ++k) {
            std::vector<CSS::node_t*>& ours = nodes[size_t(k)];
            const size_t at = round == 0 ? ours.size() / 2 : 0;
            CSS::node_t* gone = ours[at];
            ours.erase(ours.begin() + ptrdiff_t(at));
            gone->clearFlag(CSS::WAITING);
            css->setColour(gone, 0);
        }
        check("shrinking");
    }
    for (int32_t k = 0; k < STATES; ++k) {
        for (CSS::node_t* n : nodes[size_t(k)]) {
            n->clearFlag(CSS::WAITING);
            css->setColour(n, 0);
        }
        nodes[size_t(k)].clear();
    }
    EXPECT_EQ(0u, css->nodeCount());
    check("emptied");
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

TEST_P(CssTest, AKeyLendsItsHandlesOnlyToTheSetThatFoundThem)
{
    // The covering walk notes in the key the handles of the state's
    // vectors; another set, whose storage gave other handles to other
    // vectors, interns them itself.  Found, rebuilt and walked as one state
    // in either set.
    const Discrete b{{2, 2}, {-9, 8}, {1}};
    const Discrete c{{1, 0}, {40, 2}, {0}};
    base::Ref<CSS> other(new CSS(system.get(), GetParam()));
    const int32_t otherColour = other->newColour();
    CSS::node_t* elsewhere = other->insertNew(CSS::StateKey(state(b)), interval(0, 1), otherColour);
    std::vector<std::pair<CSS*, CSS::node_t*>> nodes;
    for (const Discrete& d : {a, c}) {
        SymbolicState* s = state(d);
        CSS::StateKey key(s);
        nodes.push_back({css.get(), css->insertNew(key, interval(0, 1), colour)});
        for (CSS* set : {css.get(), other.get()}) {
            const CSS::ColourSet colours{set == css.get() ? colour : otherColour};
            dbm::fed_t zone = fedOf({interval(5, 6)});
            EXPECT_FALSE(set->eliminateCovered(key, zone, colours, colours, colours));
            nodes.push_back({set, set->insertNew(key, interval(5, 6), set == css.get() ? colour : otherColour)});
        }
        for (CSS* set : {css.get(), other.get()}) {
            size_t found = 0;
            for (CSS::iterator it = set->find(key, CSS::ALL_COLOURS); it.node != nullptr;
                 set->nextSame(it)) {
                SymbolicState* t = state(b);
                set->getState(CSS::entryOf(it.node), t);
                EXPECT_EQ(d, fixture::discreteOf(*t));
                ++found;
            }
            EXPECT_EQ(set == css.get() ? 2u : 1u, found);
        }
    }
    for (const auto& node : nodes) {
        node.first->setColour(node.second, 0);
        node.first->freeNode(node.second);
    }
    other->setColour(elsewhere, 0);
    other->freeNode(elsewhere);
}

INSTANTIATE_TEST_SUITE_P(Storages, CssTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Compact" : "Plain";
                         });

} // namespace
