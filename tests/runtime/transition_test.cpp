#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "model_fixture.h"
#include "runtime/hash_table.h"

namespace {

using namespace fixture;

class Transitions : public ::testing::Test {
protected:
    void SetUp() override
    {
        freeTransitions();
        p = b.process("P", {"A", "B"});
        q = b.process("Q", {"C", "D"});
        e0 = b.edge(p, 0, 1);
        e1 = b.edge(p, 1, 0);
        f0 = b.edge(q, 0, 1);
        b.finish();
    }
    void TearDown() override { freeTransitions(); }

    Builder b{4};
    Process* p;
    Process* q;
    Edge* e0;
    Edge* e1;
    Edge* f0;
};

TEST_F(Transitions, EqualSequencesInternToOnePointer)
{
    Edge* first[] = {e0, f0, nullptr};
    Edge* second[] = {e0, f0, nullptr};
    Transition t = internTransition(first);
    EXPECT_NE(static_cast<Transition>(first), t);
    EXPECT_EQ(t, internTransition(second));
    EXPECT_EQ(t, internTransition(t));
    EXPECT_EQ(3u, transitionLength(t));
    EXPECT_TRUE(equalTransitions(first, second));

    // Order matters.
    Edge* reversed[] = {f0, e0, nullptr};
    EXPECT_NE(t, internTransition(reversed));
    EXPECT_FALSE(equalTransitions(t, reversed));
    Edge* shorter[] = {e0, nullptr};
    EXPECT_FALSE(equalTransitions(t, shorter));
    EXPECT_FALSE(equalTransitions(shorter, t));

    // The empty transition is a transition like any other.
    Edge* none[] = {nullptr};
    Transition empty = internTransition(none);
    EXPECT_EQ(nullptr, empty[0]);
    EXPECT_EQ(1u, transitionLength(empty));
    EXPECT_EQ(empty, internTransition(none));
    EXPECT_EQ(3u, transitionTable().getCount());
}

TEST_F(Transitions, FreeingEmptiesTheTable)
{
    transition({e0});
    transition({e1, f0});
    EXPECT_EQ(2u, transitionTable().getCount());
    freeTransitions();
    EXPECT_EQ(0u, transitionTable().getCount());
    EXPECT_EQ(4096u, transitionTable().getBucketCount());
    Transition t = transition({e1, f0});
    EXPECT_EQ(e1, t[0]);
    EXPECT_EQ(f0, t[1]);
    EXPECT_EQ(1u, transitionTable().getCount());
}

// Interning answers by the edges' identities, however often a transition
// was asked for: an edge renumbered in place (as one made at the address
// of a freed edge) gets the node the table holds for its new identity.
TEST_F(Transitions, AnEdgeWithANewIdentityAtTheSameAddressGetsItsOwnNode)
{
    const Transition single = transition({e0});
    const Transition pair = transition({e0, f0});
    EXPECT_EQ(single, transition({e0}));
    EXPECT_EQ(pair, transition({e0, f0}));
    const int32_t position = e0->position;
    e0->position = position + 7;
    const Transition renumbered = transition({e0});
    EXPECT_NE(single, renumbered);
    EXPECT_EQ(renumbered, transition({e0}));
    EXPECT_NE(pair, transition({e0, f0}));
    EXPECT_EQ(4u, transitionTable().getCount());
    e0->position = position;
    EXPECT_EQ(single, transition({e0}));
    EXPECT_EQ(pair, transition({e0, f0}));
}

TEST_F(Transitions, HashesDependOnEdgePositionsNotAddresses)
{
    // A second system with the same numbering: its transition lands beside
    // the first one, with the same hash.
    Builder other(4);
    Process* p2 = other.process("P", {"A", "B"});
    Process* q2 = other.process("Q", {"C", "D"});
    Edge* g0 = other.edge(p2, 0, 1);
    other.edge(p2, 1, 0);
    Edge* h0 = other.edge(q2, 0, 1);
    other.finish();

    transition({e0, f0});
    transition({g0, h0});
    std::vector<uint32_t> hashes;
    HashTable::Iterator it(transitionTable());
    while (HashNode* n = it.next()) {
        hashes.push_back(n->hash);
    }
    ASSERT_EQ(2u, hashes.size());
    EXPECT_EQ(hashes[0], hashes[1]);
}

// The instances of one edge's select values share its number: interning
// keeps them apart, shares equal ones, and spreads them over the table
// rather than down one chain.
TEST_F(Transitions, SelectInstancesOfOneEdgeHashApart)
{
    Builder other(4);
    Process* r = other.process("R", {"A", "B"});
    std::vector<Edge*> instances;
    for (int v = 0; v < 500; ++v) {
        Edge* e = other.edge(r, 0, 1);
        e->number = 0;
        instances.push_back(e);
    }
    other.finish();
    std::set<Transition> distinct;
    for (Edge* e : instances) {
        distinct.insert(transition({e, f0}));
    }
    EXPECT_EQ(instances.size(), distinct.size());
    for (Edge* e : instances) {
        EXPECT_EQ(1u, distinct.count(transition({e, f0})));
    }
    EXPECT_EQ(instances.size(), transitionTable().getCount());
    std::set<uint32_t> hashes;
    HashTable::Iterator it(transitionTable());
    while (HashNode* n = it.next()) {
        hashes.insert(n->hash);
    }
    EXPECT_EQ(instances.size(), hashes.size());
}

TEST_F(Transitions, AllEdgesMarkedAndPrinting)
{
    EXPECT_TRUE(allEdgesMarked(transition({})));
    e0->controllable = true;
    EXPECT_TRUE(allEdgesMarked(transition({e0})));
    EXPECT_FALSE(allEdgesMarked(transition({e0, f0})));

    std::ostringstream os;
    printTransition(transition({e0, f0}), os);
    EXPECT_EQ("P.A->P.B { 1, tau, 1 }\nQ.C->Q.D { 1, tau, 1 }\n", os.str());
}

} // namespace
