// The passed/waiting list over the coloured state set against a naive
// reference store (per discrete state a list of zones, related by the zone
// library), on random sequences of states with a fixed seed: random
// discrete parts over a few values, random federations of dimension 2 to 5
// with small constants, so that equal, nested and touching zones are
// frequent.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../dbm/oracle.h"
#include "pipeline/property_bus.h"
#include "stores/passed_waiting_list.h"
#include "sink_fixture.h"
#include "store_fixture.h"

using fixture::Discrete;
namespace keys = pipeline::keys;

namespace {

// A stored zone of the reference, with the hook value of its state.
struct RefZone {
    dbm::dbm_t zone;
    int32_t hook;
    int32_t put;      // the number of the put that stored it (its trace index)
    bool waiting;
    Discrete state;   // with its meta integers
};

bool inside(const dbm::dbm_t& a, const dbm::dbm_t& b)
{
    const dbm::Relation r = a.relation(b);
    return r == dbm::SUBSET || r == dbm::EQUAL;
}

// x covers y: y's zone lies in x's and x's hook value is not above y's.
bool dominates(const dbm::dbm_t& x, int32_t xHook, const dbm::dbm_t& y, int32_t yHook)
{
    return inside(y, x) && xHook <= yHook;
}

// The discrete part the set looks states up by: meta integers aside.
Discrete lookupPart(Discrete d)
{
    d.metas.clear();
    return d;
}

class Equivalence : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {
protected:
    Equivalence()
        : dim(std::get<0>(GetParam())), system(fixture::makeSystem(2, 2, 2, 1, dim)),
          css(new CSS(system.get(), std::get<1>(GetParam()))), list(CSSPassedWaitingList::create()),
          rng(20261214u + dim)
    {
        list->setProperty(keys::COLOR_STATE_SET, css.get());
        int32_t queue = 0;
        list->setProperty(keys::STATE_ORDER, &queue);
        list->setSink(&sink);
        list->start();
    }
    ~Equivalence() override
    {
        list.reset();
        EXPECT_EQ(0u, css->nodeCount());
    }

    Discrete randomDiscrete()
    {
        return Discrete{{int32_t(rng() % 2), int32_t(rng() % 2)}, {int32_t(rng() % 2), 1},
                        {int32_t(rng() % 3)}};
    }
    // One to three DBMs, none inside another.
    dbm::fed_t randomZone()
    {
        dbm::fed_t f(dim);
        const uint32_t n = 1 + rng() % 3;
        for (uint32_t k = 0; k < n; ++k) {
            oracle::Matrix m = oracle::randomDbm(rng, dim, 3, 1 + rng() % (2 * dim));
            f.unionWithDbm(dbm::dbm_t(m.data(), dim));
        }
        return f;
    }

    bool put(const Discrete& d, const dbm::fed_t& zone, int32_t traceIndex)
    {
        Successor item(fixture::makeState(*system, d, zone, traceIndex), nullptr);
        return list->put(&item);
    }

    struct Taken {
        Discrete state;
        dbm::dbm_t zone;
        int32_t traceIndex;
    };
    // get and getState; the reference is released by the caller.
    bool get(Taken& out, SymbolicStateReference*& ref)
    {
        if (!list->get(&ref)) {
            return false;
        }
        SymbolicState* t = system->allocateState();
        ref->getState(t);
        EXPECT_EQ(1u, t->zone.size());
        out = Taken{fixture::discreteOf(*t), t->zone.first()->dbm, t->traceIndex};
        t->release();
        return true;
    }

    // The union of the set's nodes of a discrete state.
    dbm::fed_t storedUnion(const Discrete& d)
    {
        SymbolicState* s = fixture::makeState(*system, d, dbm::fed_t(dim));
        CSS::StateKey key(s);
        dbm::fed_t u(dim);
        for (CSS::iterator it = css->find(key, CSS::ALL_COLOURS); it.node != nullptr;
             css->nextSame(it)) {
            dbm::dbm_t z;
            css->zoneStorage().restore(z, it.node->zone);
            u.unionWithDbm(z);
        }
        s->release();
        return u;
    }

    uint32_t dim;
    base::Ref<System> system;
    base::Ref<CSS> css;
    std::unique_ptr<CSSPassedWaitingList> list;
    fixture::RecordingSink sink;
    std::mt19937 rng;
};

// With a trace store in use nothing merges while states wait, and a taken
// state is dropped: the list must then keep exactly the zones of the
// reference, which keeps a DBM unless a stored zone covers it and drops the
// stored zones a new DBM covers.  States are taken oldest put first.
TEST_P(Equivalence, WithoutMergingTheListKeepsWhatTheReferenceKeeps)
{
    fixture::HookInstalled hook;  // the meta integer: lower values dominate
    std::map<Discrete, std::vector<RefZone>> reference;
    size_t waiting = 0;
    for (int32_t step = 0; step < 600; ++step) {
        SCOPED_TRACE(step);
        if (rng() % 5 < 3) {
            const Discrete d = randomDiscrete();
            const dbm::fed_t zone = randomZone();
            const int32_t h = d.metas[0];
            std::vector<RefZone>& stored = reference[lookupPart(d)];
            std::vector<dbm::dbm_t> kept;
            for (const dbm::dbm_t& x : zone.dbms()) {
                bool covered = false;
                for (const RefZone& q : stored) {
                    covered = covered || dominates(q.zone, q.hook, x, h);
                }
                if (!covered) {
                    kept.push_back(x);
                }
            }
            const size_t before = sink.received.size();
            ASSERT_EQ(!kept.empty(), put(d, zone, step));
            if (kept.empty()) {
                continue;
            }
            // Stored zones that a new DBM covers, unless they cover it too.
            for (size_t q = stored.size(); q-- > 0;) {
                for (const dbm::dbm_t& x : zone.dbms()) {
                    if (dominates(x, h, stored[q].zone, stored[q].hook) &&
                        !dominates(stored[q].zone, stored[q].hook, x, h)) {
                        waiting -= stored[q].waiting ? 1 : 0;
                        stored.erase(stored.begin() + long(q));
                        break;
                    }
                }
            }
            for (const dbm::dbm_t& x : kept) {
                stored.push_back(RefZone{x, h, step, true, d});
                ++waiting;
            }
            ASSERT_EQ(before + 1, sink.received.size());
            const dbm::fed_t& passedOn = sink.received.back().zone;
            ASSERT_EQ(kept.size(), passedOn.size());
            for (const dbm::dbm_t& x : kept) {
                EXPECT_TRUE(passedOn.hasDbmEqualTo(x));
            }
        } else {
            Taken t;
            SymbolicStateReference* ref;
            if (!get(t, ref)) {
                ASSERT_EQ(0u, waiting);
                continue;
            }
            // The oldest put with a zone still waiting.
            int32_t oldest = INT32_MAX;
            for (const auto& entry : reference) {
                for (const RefZone& q : entry.second) {
                    if (q.waiting) {
                        oldest = std::min(oldest, q.put);
                    }
                }
            }
            ASSERT_EQ(oldest, t.traceIndex);
            std::vector<RefZone>& stored = reference[lookupPart(t.state)];
            bool found = false;
            for (size_t q = 0; q < stored.size() && !found; ++q) {
                if (stored[q].waiting && stored[q].put == t.traceIndex &&
                    fixture::sameZone(stored[q].zone, t.zone)) {
                    EXPECT_EQ(stored[q].state, t.state);
                    stored.erase(stored.begin() + long(q));
                    found = true;
                }
            }
            ASSERT_TRUE(found);
            --waiting;
            ref->release(true);
        }
        size_t total = 0;
        for (const auto& entry : reference) {
            total += entry.second.size();
        }
        ASSERT_EQ(total, list->totalSize());
        ASSERT_EQ(waiting, list->size());
    }
}

// With merging (no trace store, and passed states kept), the set's zones of
// a discrete state are exact unions of what was stored: their union is
// always the union of the accepted DBMs, a DBM is dropped only inside that
// union, and always when one accepted DBM holds it.
TEST_P(Equivalence, MergedZonesAreExactUnionsOfTheAcceptedZones)
{
    std::map<Discrete, dbm::fed_t> unions;
    std::map<Discrete, std::vector<dbm::dbm_t>> accepted;
    for (int32_t step = 0; step < 500; ++step) {
        SCOPED_TRACE(step);
        if (rng() % 5 < 3) {
            const Discrete d = randomDiscrete();
            const Discrete k = lookupPart(d);
            const dbm::fed_t zone = randomZone();
            unions.emplace(k, dbm::fed_t(dim));
            const size_t before = sink.received.size();
            const bool isNew = put(d, zone, rng() % 2 == 0 ? -1 : step);
            dbm::fed_t passedOn(dim);
            if (isNew) {
                ASSERT_EQ(before + 1, sink.received.size());
                passedOn = sink.received.back().zone;
            }
            for (const dbm::dbm_t& x : zone.dbms()) {
                const bool dropped = !passedOn.hasDbmEqualTo(x);
                if (dropped) {
                    EXPECT_TRUE(x.isIncludedInFed(unions[k])) << "dropped outside the store";
                } else {
                    for (const dbm::dbm_t& e : accepted[k]) {
                        EXPECT_FALSE(inside(x, e)) << "kept inside an accepted zone";
                    }
                }
            }
            for (const dbm::dbm_t& x : passedOn.dbms()) {
                accepted[k].push_back(x);
                unions[k].unionWithDbm(x);
            }
            ASSERT_TRUE(fixture::sameZone(unions[k], storedUnion(d)));
        } else {
            Taken t;
            SymbolicStateReference* ref;
            if (!get(t, ref)) {
                ASSERT_EQ(0u, list->size());
                continue;
            }
            const Discrete k = lookupPart(t.state);
            EXPECT_TRUE(t.zone.isIncludedInFed(unions[k]));
            ref->release(false);
            ASSERT_TRUE(fixture::sameZone(unions[k], storedUnion(t.state)));
        }
    }
    list->clear();
    EXPECT_EQ(0u, list->totalSize());
}

INSTANTIATE_TEST_SUITE_P(Dimensions, Equivalence,
                         ::testing::Combine(::testing::Values(2u, 3u, 4u, 5u),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                             return "Dim" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "Compact" : "Plain");
                         });

} // namespace
