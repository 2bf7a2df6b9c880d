// The covering walk of the set passes over runs of a group's entries by
// the spans of their signatures.  These tests hold it to the plain walk
// that the set's public steps make (find, nextSame, relateAndEliminate,
// setColour) over discrete states of hundreds of zones, while nodes come
// and go, merge, and the table grows under them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "stores/css.h"
#include "store_fixture.h"

using fixture::Discrete;

namespace {

// eliminateCovered as a walk over the nodes in the table's order, each
// related in full.
bool plainEliminate(CSS& css, const CSS::StateKey& key, dbm::fed_t& zone, bool removes,
                    const CSS::ColourSet& colours)
{
    const int32_t hook = evaluateStateHook(key.state);
    CSS::iterator it = css.find(key, colours);
    while (it.node != nullptr) {
        CSS::node_t* node = it.node;
        css.nextSame(it);  // before the node may go
        switch (css.relateAndEliminate(zone, hook, node)) {
        case CSS::Elimination::COVERED:
            return true;
        case CSS::Elimination::COVERS_NODE:
            if (removes) {
                css.setColour(node, 0);
            }
            break;
        case CSS::Elimination::KEPT:
            break;
        }
    }
    return false;
}

// The nodes of the key's discrete state in the table's order.
std::vector<CSS::node_t*> nodesOf(const CSS& css, const CSS::StateKey& key)
{
    std::vector<CSS::node_t*> nodes;
    for (CSS::iterator it = css.find(key, CSS::ALL_COLOURS); it.node != nullptr;
         css.nextSame(it)) {
        nodes.push_back(it.node);
    }
    return nodes;
}

dbm::dbm_t zoneOf(const CSS& css, const CSS::node_t* node)
{
    dbm::dbm_t d;
    css.zoneStorage().restore(d, node->zone);
    return d;
}

// x1 in [lo1, hi1] and x2 in [lo2, hi2], the other clocks free.
dbm::dbm_t box(uint32_t dim, int32_t lo1, int32_t hi1, int32_t lo2, int32_t hi2)
{
    return oracle::zoneOf(dim, {{0, 1, dbm::rawLE(-lo1)},
                                {1, 0, dbm::rawLE(hi1)},
                                {0, 2, dbm::rawLE(-lo2)},
                                {2, 0, dbm::rawLE(hi2)}});
}

// Two sets, one walked by eliminateCovered and one by the plain walk, fed
// the same steps, over one process of three locations, a state integer,
// a meta integer (the hook value) and zones of the dimension.
class Sets {
public:
    explicit Sets(uint32_t dim)
        : dim(dim), system(fixture::makeSystem(1, 3, 1, 1, dim)),
          walked(new CSS(system.get(), true)), plain(new CSS(system.get(), true))
    {
        colour = walked->newColour();
        EXPECT_EQ(colour, plain->newColour());
    }
    ~Sets()
    {
        for (SymbolicState* s : states) {
            s->release();
        }
    }
    Sets(const Sets&) = delete;
    Sets& operator=(const Sets&) = delete;

    SymbolicState* state(const Discrete& d)
    {
        states.push_back(fixture::makeState(*system, d, dbm::fed_t(dim)));
        return states.back();
    }
    // Stores each DBM of the zone, as a passed list does, in both sets.
    void store(const CSS::StateKey& key, const dbm::fed_t& zone)
    {
        for (const dbm::FedNode* f = zone.first(); f != nullptr; f = f->next) {
            walked->insertNew(key, f->dbm, colour)->clearFlag(CSS::WAITING);
            plain->insertNew(key, f->dbm, colour)->clearFlag(CSS::WAITING);
        }
    }
    // Both sets hold the same zones in the same order.
    void expectSameNodes(const CSS::StateKey& key, const std::string& where)
    {
        const std::vector<CSS::node_t*> a = nodesOf(*walked, key);
        const std::vector<CSS::node_t*> b = nodesOf(*plain, key);
        ASSERT_EQ(a.size(), b.size()) << where;
        for (size_t k = 0; k < a.size(); ++k) {
            ASSERT_TRUE(fixture::sameZone(zoneOf(*walked, a[k]), zoneOf(*plain, b[k])))
                << where << ", node " << k;
            ASSERT_EQ(a[k]->hasFlag(CSS::MERGED), b[k]->hasFlag(CSS::MERGED)) << where;
        }
    }

    const uint32_t dim;
    base::Ref<System> system;
    base::Ref<CSS> walked;
    base::Ref<CSS> plain;
    int32_t colour;
    std::vector<SymbolicState*> states;
    const fixture::HookInstalled hook;
};

// Dimension 5 gives signatures of bits, 18 of sums; 6 gives bits and
// bounds about the limit of those the zone storage's summaries hold as
// they are, so that they tell some relations and leave others.
class CoveringWalkTest : public ::testing::TestWithParam<uint32_t>, public Sets {
protected:
    CoveringWalkTest() : Sets(GetParam()) {}
};

// Random zones (most one DBM, some two or three) of two discrete states
// that gather hundreds of zones, among a few hundred small states that
// make the table grow: every covering decision, every zone left and
// every node removed is the plain walk's.  Now and then a node goes from
// the middle of a state, or is marked passed and merges (its zone grows
// within its run of entries).
TEST_P(CoveringWalkTest, DecidesAsThePlainWalk)
{
    std::mt19937 rng(11 + dim);
    const CSS::ColourSet colours{colour};
    const CSS::ColourSet none;
    std::vector<SymbolicState*> big{state({{0}, {0}, {0}}), state({{1}, {0}, {0}})};
    std::vector<CSS::StateKey> bigKeys{CSS::StateKey(big[0]), CSS::StateKey(big[1])};
    SymbolicState* small = state({{2}, {0}, {0}});
    const int32_t maxC = dim == 6 ? 72 : dim < 10 ? 8 : 2;
    size_t covered = 0;
    size_t largest = 0;
    for (int step = 0; step < 6000; ++step) {
        const std::string where = "step " + std::to_string(step);
        const bool isBig = rng() % 4 != 0;
        SymbolicState* s = isBig ? big[rng() % 2] : small;
        if (!isBig) {
            s->integers[0] = int32_t(rng() % 200) - 100;
        }
        s->metaIntegers[0] = rng() % 8 == 0 ? 1 : 0;  // the hook value
        const CSS::StateKey key(s);
        const uint32_t n = rng() % 5 == 0 ? 2 + rng() % 2 : 1;
        dbm::fed_t zone(dim);
        for (uint32_t k = 0; k < n; ++k) {
            // Few constraints in many dimensions, many in few: zones that
            // nest now and then, and hundreds that do not.
            const uint32_t constraints = dim < 10 ? dim + rng() % (2 * dim) : 1 + rng() % (2 * dim);
            const oracle::Matrix m = oracle::randomDbm(rng, dim, maxC, constraints);
            dbm::fed_t one(dbm::dbm_t(m.data(), dim));
            zone.appendAll(one);
        }
        dbm::fed_t a = zone;
        dbm::fed_t b = zone;
        const bool removes = rng() % 8 != 0;
        const bool aCovered = walked->eliminateCovered(key, a, removes ? colours : none, colours,
                                                      colours);
        const bool bCovered = plainEliminate(*plain, key, b, removes, colours);
        ASSERT_EQ(bCovered, aCovered) << where;
        ASSERT_TRUE(fixture::sameZone(a, b)) << where;
        ASSERT_EQ(plain->colourCount(colour), walked->colourCount(colour)) << where;
        covered += aCovered ? 1 : 0;
        if (!aCovered) {
            store(key, a);
        }
        if (isBig && rng() % 16 == 0) {
            // A node of the state goes, or merges with the passed ones.
            const std::vector<CSS::node_t*> na = nodesOf(*walked, key);
            const std::vector<CSS::node_t*> nb = nodesOf(*plain, key);
            ASSERT_EQ(na.size(), nb.size()) << where;
            if (!na.empty()) {
                const size_t k = rng() % na.size();
                if (rng() % 2 == 0) {
                    walked->setColour(na[k], 0);
                    plain->setColour(nb[k], 0);
                } else {
                    walked->markPassed(CSS::entryOf(na[k]), nullptr);
                    plain->markPassed(CSS::entryOf(nb[k]), nullptr);
                }
            }
        }
        if (step % 500 == 499) {
            for (const CSS::StateKey& k : bigKeys) {
                expectSameNodes(k, where);
                largest = std::max(largest, nodesOf(*walked, k).size());
            }
        }
    }
    // The walks had groups of hundreds to pass over, and decisions both
    // ways to make.
    EXPECT_GE(largest, 300u);
    EXPECT_GE(covered, 500u);
}

// Every stored zone is found by the walk (it covers a copy of itself),
// and a zone that covers one node removes exactly that one, while runs of
// entries are emptied, put in another place by compaction, and reversed
// by the table's growth: the spans follow the entries.  Zones of two
// kinds, x1 well below x2 and x2 well below x1, have signatures that tell
// them apart, so that a span left over one kind passes over the other.
TEST(CoveringWalk, FindsEveryZoneAfterEntriesMove)
{
    Sets sets(5);
    const uint32_t dim = sets.dim;
    CSS* walked = sets.walked.get();
    const int32_t colour = sets.colour;
    auto state = [&](const Discrete& d) { return sets.state(d); };
    SymbolicState* s = state({{0}, {0}, {0}});
    SymbolicState* other = state({{1}, {0}, {0}});
    const CSS::StateKey key(s);
    const int32_t otherColour = walked->newColour();
    const CSS::ColourSet colours{colour};
    const CSS::ColourSet none;
    // x1 in [i, i+1] and x2 in [i+10, i+11] (widened above by `widen`),
    // or the clocks the other way.
    auto band = [&](int32_t i, bool x1Below, int32_t widen) {
        const int32_t lo1 = x1Below ? i : i + 10;
        const int32_t lo2 = x1Below ? i + 10 : i;
        return box(dim, lo1, lo1 + 1, lo2, lo2 + 1 + widen);
    };
    std::vector<std::pair<int32_t, bool>> kept;
    auto expectAllFound = [&](const std::string& where) {
        ASSERT_EQ(int64_t(kept.size()), walked->colourCount(colour)) << where;
        for (const auto& k : kept) {
            dbm::fed_t zone(band(k.first, k.second, 0));
            EXPECT_TRUE(walked->eliminateCovered(key, zone, none, colours, colours))
                << where << ": zone " << k.first << (k.second ? ", x1 below" : ", x2 below");
        }
    };
    std::vector<CSS::node_t*> firstKind;
    for (bool x1Below : {true, false}) {
        for (int32_t i = 0; i < 150; ++i) {
            CSS::node_t* node = walked->insertNew(key, band(i, x1Below, 0), colour);
            node->clearFlag(CSS::WAITING);
            if (x1Below) {
                firstKind.push_back(node);
            }
            kept.emplace_back(i, x1Below);
        }
    }
    expectAllFound("stored");
    // The first kind goes: its runs are emptied, and the next walk moves
    // the other kind into their place.
    for (CSS::node_t* node : firstKind) {
        walked->setColour(node, 0);
    }
    kept.erase(kept.begin(), kept.begin() + 150);
    expectAllFound("after the first kind went");
    // Other states make the table grow many times over, which reverses
    // the chains; the state gains a node now and then.
    for (int32_t i = 0; i < 20000; ++i) {
        other->integers[0] = i % 200 - 100;
        const CSS::StateKey otherKey(other);
        walked->insertNew(otherKey, band(i % 7, true, 0), otherColour)->clearFlag(CSS::WAITING);
        if (i % 2000 == 0) {
            walked->insertNew(key, band(i / 2000, true, 0), colour)->clearFlag(CSS::WAITING);
            kept.emplace_back(i / 2000, true);
        }
    }
    expectAllFound("after the table grew");
    // A wider zone covers its own node only: each goes in turn, leaving
    // the spans over it stale.
    while (!kept.empty()) {
        dbm::fed_t zone(band(kept.front().first, kept.front().second, 1));
        const int64_t before = walked->colourCount(colour);
        EXPECT_FALSE(walked->eliminateCovered(key, zone, colours, colours, colours));
        EXPECT_EQ(before - 1, walked->colourCount(colour)) << "zone " << kept.front().first;
        kept.erase(kept.begin());
        if (kept.size() % 16 == 0) {
            expectAllFound(std::to_string(kept.size()) + " left");
        }
    }
}

// A zone that grew by merging is found in its run of entries though the
// zones around it, and its own zone before, nest with nothing the grown
// zone holds alone.  The boxes [j, j+1] x [j+10, j+11] all share one
// signature; the union [0, 2] x [10, 11] of the first and the newest
// reaches x1 = 0, which no other does.
TEST(CoveringWalk, FindsAZoneThatGrewByMerging)
{
    Sets sets(5);
    const uint32_t dim = sets.dim;
    CSS& css = *sets.walked;
    const CSS::StateKey key(sets.state({{0}, {0}, {0}}));
    const CSS::ColourSet colours{sets.colour};
    CSS::node_t* first = css.insertNew(key, box(dim, 0, 1, 10, 11), sets.colour);
    first->clearFlag(CSS::WAITING);
    css.markPassed(CSS::entryOf(first), nullptr);
    CSS::node_t* grows = nullptr;
    for (int32_t j = 5; j < 605; ++j) {
        CSS::node_t* node = css.insertNew(key, box(dim, j, j + 1, j + 10, j + 11), sets.colour);
        node->clearFlag(CSS::WAITING);
        if (j == 285) {
            // Far from the first node's runs of entries, narrow and wide,
            // and from the runs the walk starts in (before the zone is
            // signed).
            grows = css.insertNew(key, box(dim, 1, 2, 10, 11), sets.colour);
            grows->clearFlag(CSS::WAITING);
        }
    }
    css.markPassed(CSS::entryOf(grows), nullptr);
    // The first is merged into the newest.
    ASSERT_EQ(601, css.colourCount(sets.colour));
    ASSERT_TRUE(grows->hasFlag(CSS::MERGED));
    dbm::fed_t zone(oracle::zoneOf(dim, {{0, 1, dbm::rawLE(0)},
                                         {1, 0, dbm::rawLE(0)},
                                         {0, 2, dbm::rawLE(-10)},
                                         {2, 0, dbm::rawLE(11)}}));
    EXPECT_TRUE(css.eliminateCovered(key, zone, colours, colours, colours));
}

// A walk that may remove nothing looks only for nodes that may hold the
// zone, and passes over those the zone holds.  Hundreds of small boxes
// lie inside the zone (a walk that removes takes them all) and one large
// box, the oldest node, holds its first DBM only (and reaches x1 = 0,
// which the DBM does not, so that their signatures differ): the walk
// keeps every node, drops that DBM and keeps the other; with a hook value
// above the large node's, or without the large node, nothing changes.
TEST(CoveringWalk, RemovingNothingFindsOnlyWhatHoldsTheZone)
{
    const CSS::ColourSet none;
    for (const bool withLarge : {true, false}) {
        for (const int32_t largeHook : {0, 1}) {
            Sets sets(5);
            const uint32_t dim = sets.dim;
            const CSS::ColourSet colours{sets.colour};
            SymbolicState* s = sets.state({{0}, {0}, {0}});
            const std::string where = std::string(withLarge ? "with" : "without") +
                                      " the large node of hook value " +
                                      std::to_string(largeHook);
            if (withLarge) {
                s->metaIntegers[0] = largeHook;
                sets.store(CSS::StateKey(s), dbm::fed_t(box(dim, 0, 60, 0, 60)));
            }
            s->metaIntegers[0] = 0;
            const CSS::StateKey key(s);
            for (int32_t i = 0; i < 300; ++i) {
                const int32_t a = 1 + i % 17;
                const int32_t b = 1 + i / 17;
                sets.store(key, dbm::fed_t(box(dim, a, a + 1 + i % 3, b, b + 1)));
            }
            const int64_t stored = sets.walked->colourCount(sets.colour);
            dbm::fed_t zone(box(dim, 1, 50, 1, 50));
            dbm::fed_t second(box(dim, 40, 70, 0, 20));
            zone.appendAll(second);
            dbm::fed_t plainZone = zone;
            const bool covered = sets.walked->eliminateCovered(key, zone, none, colours, colours);
            ASSERT_EQ(plainEliminate(*sets.plain, key, plainZone, false, colours), covered)
                << where;
            EXPECT_FALSE(covered) << where;
            EXPECT_TRUE(fixture::sameZone(plainZone, zone)) << where;
            EXPECT_EQ(withLarge && largeHook == 0 ? 1u : 2u, zone.size()) << where;
            EXPECT_EQ(stored, sets.walked->colourCount(sets.colour)) << where;
            // What is left of the zone, and then all of it, once more: the
            // first DBM alone is covered exactly when it went above.
            dbm::fed_t first(box(dim, 1, 50, 1, 50));
            EXPECT_EQ(withLarge && largeHook == 0,
                      sets.walked->eliminateCovered(key, first, none, colours, colours))
                << where;
            EXPECT_EQ(stored, sets.walked->colourCount(sets.colour)) << where;
        }
    }
}

// The merge walk tests its candidates against copies of their zones'
// summaries kept beside the entries (where the zones have them): every
// zone merges with the new zone that touches it, while the entries grow
// into larger groups, empty and move up, turn round as the table grows,
// and change their zones by merging.  The boxes lie apart on the diagonal,
// so that the copy of any other zone, or of a zone before it grew, shows
// a gap that is not there.
TEST_P(CoveringWalkTest, MergesWithTheZoneItsEntryHolds)
{
    CSS& css = *walked;
    SymbolicState* s = state({{0}, {0}, {0}});
    SymbolicState* other = state({{1}, {0}, {0}});
    const CSS::StateKey key(s);
    const int32_t otherColour = css.newColour();
    // Box i: x1 and x2 in [lo(i), lo(i) + 1].
    auto lo = [](int32_t i) { return 3 * i + 5; };
    std::vector<CSS::node_t*> boxes;
    for (int32_t i = 0; i < 160; ++i) {
        const dbm::dbm_t d = box(dim, lo(i), lo(i) + 1, lo(i), lo(i) + 1);
        boxes.push_back(css.insertNew(key, d, colour));
        boxes.back()->clearFlag(CSS::WAITING);
        css.markPassed(CSS::entryOf(boxes.back()), &d);
    }
    ASSERT_EQ(160, css.colourCount(colour));
    // Merges box i with a box touching it on the right, then the union
    // with one touching it on the left.
    auto mergeBox = [&](size_t i, const std::string& where) {
        if (boxes[i] == nullptr) {
            return;
        }
        const int64_t count = css.colourCount(colour);
        const int32_t l = lo(int32_t(i));
        CSS::node_t* grown = nullptr;
        for (const auto& x1 : {std::make_pair(l + 1, l + 2), std::make_pair(l - 1, l)}) {
            grown = css.insertPassed(key, box(dim, x1.first, x1.second, l, l + 1), colour,
                                     CSS::Signing::FRESH);
            ASSERT_NE(0, grown->colour()) << where << ", box " << i;
            grown->clearFlag(CSS::WAITING);
            ASSERT_EQ(count, css.colourCount(colour)) << where << ", box " << i;
        }
        EXPECT_TRUE(fixture::sameZone(box(dim, l - 1, l + 2, l, l + 1), zoneOf(css, grown)))
            << where << ", box " << i;
        boxes[i] = grown;
    };
    for (size_t i = 0; i < boxes.size(); i += 4) {
        mergeBox(i, "after the group grew");
    }
    // Every third box goes: the entries after them move up.
    for (size_t i = 1; i < boxes.size(); i += 3) {
        css.setColour(boxes[i], 0);
        boxes[i] = nullptr;
    }
    for (size_t i = 1; i < boxes.size(); i += 4) {
        mergeBox(i, "after entries moved up");
    }
    // Other states make the table grow, which turns the entries round
    // (the group's order is put right when the group is next walked).
    for (int32_t i = 0; i < 40000; ++i) {
        other->integers[0] = i % 200 - 100;
        const CSS::StateKey otherKey(other);
        css.insertNew(otherKey, box(dim, 0, 1, 0, 1), otherColour)->clearFlag(CSS::WAITING);
        if (i % 1000 == 999) {
            mergeBox(size_t(i / 1000) * 4 + 2, "while the table grew");
        }
    }
    for (size_t i = 3; i < boxes.size(); i += 4) {
        mergeBox(i, "at last");
    }
}

INSTANTIATE_TEST_SUITE_P(Dimensions, CoveringWalkTest, ::testing::Values(5u, 6u, 18u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Dimension" + std::to_string(info.param);
                         });

} // namespace
