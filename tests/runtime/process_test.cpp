/*
 * Checks what preparing a process works out about its locations: which of them are loop entries,
 * which channels and urgent edges they offer, and which clock bounds matter there. The tests add
 * locations, invariants and edges through a Builder and then call finish(), which hands the edges
 * to the process and triggers the analysis; only after that are the results on the locations read.
 * Clock 0 is registered by the Builder itself, so the first clock a test adds has number 1.
 * Channel sets are also tested on their own, as are the printed listing and the order of visits.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model_fixture.h"

namespace {

using namespace fixture;

// Names come out in location order, not in the order in which the search finds the entries, so
// expected lists must be sorted by location.
std::vector<std::string> loopEntries(const Process& p)
{
    std::vector<std::string> names;
    for (const Location* l : p.locations) {
        if (l->loopEntry) {
            names.push_back(l->name);
        }
    }
    return names;
}

// An entry is the target of an edge that leads back to a location still on the current search
// path. The result therefore depends on the order of the edges, and a cycle that cannot be reached
// from A yields no entry.
TEST(Process, LoopEntriesAreTheTargetsOfBackEdges)
{
    typedef std::vector<std::pair<int, int>> Edges;
    const struct {
        const char* what;
        Edges edges;
        std::vector<std::string> entries;
    } cases[] = {
        {"self-loop", {{0, 1}, {1, 1}}, {"B"}},
        {"A to B to A", {{0, 1}, {1, 0}}, {"A"}},
        {"no outgoing edges", {{0, 1}, {0, 2}}, {}},
        {"unreachable cycle", {{0, 1}, {2, 3}, {3, 2}}, {}},
        // The search takes edges in order: B first reaches C and back.
        {"B before C", {{0, 1}, {0, 2}, {1, 2}, {2, 1}}, {"B"}},
        {"C before B", {{0, 2}, {0, 1}, {1, 2}, {2, 1}}, {"C"}},
        {"diamond", {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {}},
        {"two loops", {{0, 1}, {1, 2}, {2, 0}, {2, 1}}, {"A", "B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Four locations are built for every case, so those that a case leaves out are simply
        // unreachable.
        Builder b(4);
        Process* p = b.process("P", {"A", "B", "C", "D"});
        for (const auto& e : c.edges) {
            b.edge(p, e.first, e.second);
        }
        b.finish();
        EXPECT_EQ(c.entries, loopEntries(*p));
    }
}

// Both the loop search and the spreading of bounds have to cross 100000 locations here; one level
// of recursion per location could exhaust the call stack.
TEST(Process, LongChainsNeedNoDeepStack)
{
    // L0 -> L1 -> ... -> L99999 -> L0, with x <= 7 at the end.
    const int n = 100000;
    Builder b(n);
    b.clock("x");
    std::vector<std::string> names;
    for (int k = 0; k < n; ++k) {
        names.push_back("L" + std::to_string(k));
    }
    Process* p = b.process("P", names);
    // The modulo closes the ring: the last edge runs from L99999 to L0 and is the only back edge.
    for (int k = 0; k < n; ++k) {
        b.edge(p, k, (k + 1) % n);
    }
    // The bound starts at the last location and has to travel backwards along 99999 edges to reach
    // L0.
    p->locations[n - 1]->setInvariant(le(1, 7), "x <= 7");
    b.finish();
    EXPECT_EQ(std::vector<std::string>{"L0"}, loopEntries(*p));
    EXPECT_EQ(7, p->locations[0]->extrapolationInfo.maxUpperBounds.at(1));
    EXPECT_EQ(7, p->locations[n / 2]->extrapolationInfo.maxUpperBounds.at(1));
}

TEST(Process, UrgentAndBroadcastChannelsClassifyEdges)
{
    // Channels are registered globally, not per System, so the test clears them before and after
    // to keep its numbers independent of other tests.
    clearChannels();
    const int32_t urgent = addChannel(true, false, "u");
    const int32_t urgentBroadcast = addChannel(true, true, "ub");
    const int32_t plain = addChannel(false, false, "c");
    // Channel numbers start at 1, because an edge gives the direction by the sign of the number
    // and 0 means no synchronisation. Bits in a ChannelSet start at 0, hence the subtraction.
    const uint32_t bitU = uint32_t(urgent - 1);
    const uint32_t bitC = uint32_t(plain - 1);

    Builder b(5);
    Process* p = b.process("P", {"A", "B", "C", "D", "E"});
    Edge* receiveUrgent = b.syncEdge(p, 0, 1, -urgent);
    Edge* sendUrgentBroadcast = b.syncEdge(p, 1, 0, urgentBroadcast);
    b.syncEdge(p, 2, 0, -urgentBroadcast);
    b.syncEdge(p, 3, 0, plain);
    b.finish();
    const Location& a = *p->locations[0];
    const Location& bb = *p->locations[1];
    const Location& c = *p->locations[2];
    const Location& d = *p->locations[3];

    // Receiving on an urgent channel that is not broadcast enters the bit in both channel sets and
    // puts the edge in urgentEdges.
    EXPECT_TRUE(a.channels.hasReceiver(bitU));
    EXPECT_TRUE(a.urgentChannels.hasReceiver(bitU));
    EXPECT_FALSE(a.channels.hasSender(bitU));
    ASSERT_EQ(1u, a.urgentEdges.size());
    EXPECT_EQ(receiveUrgent, a.urgentEdges[0].get());
    EXPECT_TRUE(a.urgentBroadcastEdges.empty());

    // Sending on an urgent broadcast channel leaves the channel sets empty; the edge is kept in a
    // list of its own.
    EXPECT_FALSE(bb.channels.hasAny());
    EXPECT_TRUE(bb.urgentEdges.empty());
    ASSERT_EQ(1u, bb.urgentBroadcastEdges.size());
    EXPECT_EQ(sendUrgentBroadcast, bb.urgentBroadcastEdges[0].get());

    // Receiving on an urgent broadcast channel leaves no trace in the sets or in the urgent lists.
    EXPECT_FALSE(c.channels.hasAny());
    EXPECT_TRUE(c.urgentEdges.empty());
    EXPECT_TRUE(c.urgentBroadcastEdges.empty());

    // A plain channel shows up in channels only, never among the urgent ones.
    EXPECT_TRUE(d.channels.hasSender(bitC));
    EXPECT_FALSE(d.urgentChannels.hasAny());
    EXPECT_TRUE(d.urgentEdges.empty());

    // A sender in one set and a receiver in the other match.
    EXPECT_TRUE(d.channels.matches(a.channels) == false);
    // No location sends on u, so the matching partner is built by hand to check that matches()
    // works in both directions.
    ChannelSet sender(channelCount());
    sender.addSender(bitU);
    EXPECT_TRUE(sender.matches(a.urgentChannels));
    EXPECT_TRUE(a.urgentChannels.matches(sender));
    sender.removeSender(bitU);
    EXPECT_FALSE(sender.hasAny());
    clearChannels();
}

// Sets of more than 32 channels take several words of each kind; whether
// any bit is set must follow every add and remove, repeated ones too.
TEST(Process, WideChannelSetsKnowWhetherAnyBitIsSet)
{
    // At 32 channels a word, 100 channels need four words; channel 99 falls in the last and
    // channel 40 in the second, so neither add touches the first word.
    ChannelSet set(100);
    EXPECT_FALSE(set.hasAny());
    set.addSender(99);
    // Adding the same sender twice must count once: a single removal below has to clear it.
    set.addSender(99);
    set.addReceiver(40);
    EXPECT_TRUE(set.hasAny());
    set.removeSender(99);
    EXPECT_TRUE(set.hasAny());
    set.removeReceiver(40);
    // The second removal finds the bit already clear and must not upset the record of set bits.
    // The same goes for sender 3 below, which was never added.
    set.removeReceiver(40);
    EXPECT_FALSE(set.hasAny());
    set.removeSender(3);
    EXPECT_FALSE(set.hasAny());
    set.addReceiver(0);
    EXPECT_TRUE(set.hasAny());
    // The copy must own its bits, since the original is changed right after.
    const ChannelSet copy = set;
    set.removeReceiver(0);
    EXPECT_TRUE(copy.hasAny());
    EXPECT_FALSE(set.hasAny());
}

// A bound on x matters at a location only if x can reach the constraint without being reset on the
// way. A reset on the second edge therefore hides it from both B and A, and a reset on the first
// edge from A only.
TEST(Process, BoundsPropagateBackwardsUnlessAClockIsReset)
{
    // A -e1-> B -e2-> C, invariant x <= 5 and y <= 3 at C.
    const struct {
        const char* what;
        bool resetOnFirst;
        bool resetOnSecond;
        bool atA;
        bool atB;
    } cases[] = {
        {"no reset", false, false, true, true},
        {"first edge resets x", true, false, false, true},
        {"second edge resets x", false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Builder b(3);
        ClockVariable* x = b.clock("x");
        b.clock("y");
        Process* p = b.process("P", {"A", "B", "C"});
        b.edge(p, 0, 1, Expr(), Expr(), c.resetOnFirst ? assign(x, 0) : Expr());
        b.edge(p, 1, 2, Expr(), Expr(), c.resetOnSecond ? assign(x, 0) : Expr());
        // Clock 2 is y, and its only constraint is the difference y - x <= 1, so the upper bound
        // expected for y below is that constant 1.
        p->locations[2]->setInvariant(
            makeAnd(le(1, 5), Expr(new ClockExpr(term(2, 1, 1, false)))), "x <= 5 && y - x <= 1");
        b.finish();
        for (int at = 0; at < 2; ++at) {
            const ExtrapolationInfo& info = p->locations[size_t(at)]->extrapolationInfo;
            EXPECT_EQ(at == 0 ? c.atA : c.atB, info.maxUpperBounds.count(1) == 1) << at;
            // y is never reset; the difference constraint comes whatever
            // the resets.
            EXPECT_EQ(1, info.maxUpperBounds.at(2));
            EXPECT_EQ(1u, info.differenceConstraints.size());
        }
    }
}

// Guards count at the source of their edge: B starts with the lower bound 4 and C with the upper
// bound 9. Going backwards, A learns 4 from B and C learns it from A, while B learns 9 from C and
// A from B, so one pass in a fixed order may not be enough.
TEST(Process, BoundsOfGuardsAndCyclesReachAFixedPoint)
{
    // A -> B (guard x > 4) -> C -> A, C -> D (guard x < 9): every location
    // of the cycle learns both bounds.
    Builder b(4);
    b.clock("x");
    Process* p = b.process("P", {"A", "B", "C", "D"});
    b.edge(p, 0, 1);
    b.edge(p, 1, 2, gt(1, 4));
    b.edge(p, 2, 0);
    b.edge(p, 2, 3, lt(1, 9));
    b.finish();
    for (int at = 0; at < 3; ++at) {
        const ExtrapolationInfo& info = p->locations[size_t(at)]->extrapolationInfo;
        EXPECT_EQ(4, info.maxLowerBounds.at(1)) << at;
        EXPECT_EQ(9, info.maxUpperBounds.at(1)) << at;
    }
    // D lies behind the guard and has no constraint of its own; bounds do not flow forwards along
    // an edge.
    EXPECT_EQ(0u, p->locations[3]->extrapolationInfo.maxUpperBounds.count(1));
}

// The bounds as the edges' merges give them when repeated until nothing
// changes, from what each location and its outgoing edges hold.
std::vector<ExtrapolationInfo> mergedUntilStable(const Process& p, const System& system)
{
    std::vector<ExtrapolationInfo> infos(p.locations.size());
    // Each location starts with its own invariant and whatever its outgoing edges contribute,
    // before anything moves between locations.
    for (size_t n = 0; n < p.locations.size(); ++n) {
        p.locations[n]->accept(infos[n]);
        for (const base::Ref<Edge>& e : p.outgoing[n]) {
            e->accept(infos[n]);
        }
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (const base::Ref<Edge>& e : p.getEdges()) {
            // Clocks written by the edge's assignment are left out of the merge, because their
            // value at the target says nothing about their value at the source.
            const std::set<uint32_t> resets = system.clockNumbers(e->assignment->getWrites());
            // The merge stands to the left of the || so that it runs for every edge; the other way
            // round, it would be skipped once something had changed in this pass.
            changed = infos[size_t(e->source->number)].mergeExcept(infos[size_t(e->target->number)], resets) ||
                      changed;
        }
    }
    return infos;
}

// The expected bounds come from the plain iteration above, run on the very process under test, so
// the comparison does not depend on which models the generator happens to draw.
TEST(Process, BoundsAreWhatRepeatedMergesAlongTheEdgesGive)
{
    // Seeded random processes with cycles, self-loops, unreachable parts,
    // resets of some clocks and difference constraints here and there.
    const int locations = 9;
    const int clocks = 3;
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed makes the draws repeatable without the
    // standard library's engines. The upper 16 bits are used because the low bits of such a
    // generator repeat after short periods.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        Builder b(locations);
        std::vector<ClockVariable*> x;
        for (int c = 1; c <= clocks; ++c) {
            x.push_back(b.clock("x" + std::to_string(c)));
        }
        std::vector<std::string> names;
        for (int k = 0; k < locations; ++k) {
            names.push_back("L" + std::to_string(k));
        }
        Process* p = b.process("P", names);
        for (int k = 0; k < locations; ++k) {
            // Clock 0 stands for no invariant, which leaves about a quarter of the locations
            // without one.
            const int32_t clock = int32_t(next(clocks + 1));
            if (clock == 0) {
                continue;
            }
            // About one invariant in four compares two clocks, with a bound from -10 to 9; the
            // others are upper bounds from 0 to 29.
            Expr invariant = next(4) == 0 ? clockExpr(clock, int32_t(next(clocks)) + 1, int32_t(next(20)) - 10)
                                          : le(clock, int32_t(next(30)));
            p->locations[size_t(k)]->setInvariant(invariant, "inv");
        }
        const int edges = 6 + int(next(14));
        for (int e = 0; e < edges; ++e) {
            Expr guard = next(3) == 0 ? gt(int32_t(next(clocks)) + 1, int32_t(next(40))) : Expr();
            Expr update;
            // Each clock is reset with a chance of about one in four. Several resets are chained
            // into one update, so a single edge can block more than one clock.
            for (int c = 0; c < clocks; ++c) {
                if (next(4) == 0) {
                    Expr reset = assign(x[size_t(c)], 0);
                    update = update ? Expr(new CommaExpression(update, reset)) : reset;
                }
            }
            // Source and target are drawn independently, which is what produces self-loops,
            // parallel edges and unreachable parts.
            b.edge(p, int32_t(next(locations)), int32_t(next(locations)), guard, Expr(), update);
        }
        System& system = b.finish();
        // This must come after finish(), since the process has no edges to merge along before
        // that.
        const std::vector<ExtrapolationInfo> expected = mergedUntilStable(*p, system);
        for (int k = 0; k < locations; ++k) {
            EXPECT_TRUE(expected[size_t(k)] == p->locations[size_t(k)]->extrapolationInfo) << "L" << k;
        }
    }
}

TEST(Process, ListingAndVisits)
{
    Builder b(2);
    Process* p = b.process("P", {"A", "B"});
    // The invariant's expression is just the constant 1; the listing prints the text passed beside
    // it, so the two need not agree here.
    p->locations[1]->setInvariant(constant(1), "x <= 2");
    b.edge(p, 0, 1);
    b.edge(p, 1, 0);
    System& sys = b.finish();
    std::ostringstream os;
    sys.print(os);
    EXPECT_EQ("The system has 1 processes.\n\n"
              "Process: P\n  Process with 2 states.\nStates:\n"
              "  +A+ { }\n\n  B { x <= 2}\n\n"
              "Edges: \n  P.A->P.B { 1, tau, 1 }\n  P.B->P.A { 1, tau, 1 }\n\n",
              os.str());

    struct Order : ModelVisitor {
        void visitSystem(System&) override { seen += "S"; }
        void visitProcess(Process&) override { seen += "P"; }
        void visitLocation(Location& l) override { seen += l.name; }
        void visitEdge(Edge& e) override { seen += std::to_string(e.number); }
        std::string seen;
    } order;
    // Parts are visited before the whole: locations, then edges, then their process, and the
    // system last.
    sys.accept(order);
    EXPECT_EQ("AB01PS", order.seen);
    ASSERT_EQ(1u, p->outgoing[0].size());
    // The only edge into A is the second one added, B to A, so the incoming list must share that
    // very edge object.
    EXPECT_EQ(p->getEdges()[1].get(), p->incoming[0][0].get());
    EXPECT_EQ(p, p->getEdges()[0]->process);
}

} // namespace
