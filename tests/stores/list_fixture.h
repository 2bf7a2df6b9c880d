// A passed/waiting list over a small system, connected to a recording sink,
// with puts of states given by their discrete part and zone, and gets that
// take a state out and release it.
#ifndef VESKAR_TESTS_STORES_LIST_FIXTURE_H
#define VESKAR_TESTS_STORES_LIST_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>

#include "pipeline/property_bus.h"
#include "stores/css.h"
#include "sink_fixture.h"
#include "store_fixture.h"

namespace fixture {

// The cost of a state is its first integer; the calls are counted.
inline int32_t costCalls = 0;
inline int32_t firstInteger(SymbolicState* s)
{
    ++costCalls;
    return s->integers[0];
}

struct Taken {
    Discrete discrete;
    dbm::fed_t zone;
    int32_t traceIndex;
    int32_t storeFlag;
};

template <class List, uint32_t Dim = 2>
class ListTest : public ::testing::Test {
protected:
    ListTest()
        : system(fixture::makeSystem(2, 3, 2, 1, Dim)), css(new CSS(system.get(), false)),
          list(List::create())
    {
        list->setProperty(pipeline::keys::COLOR_STATE_SET, css.get());
        order(0);
        list->setProperty(pipeline::keys::SYSTEM, system.get());
        list->setSink(&sink);
        list->start();
    }
    ~ListTest() override
    {
        list->finish();
        list.reset();
        EXPECT_EQ(0u, css->nodeCount());
    }

    void order(int32_t kind) { list->setProperty(pipeline::keys::STATE_ORDER, &kind); }
    void minCost(int32_t bound) { list->setProperty(pipeline::keys::MINCOST, &bound); }

    // put of a state with the discrete part and zone; trace index 0 (a
    // trace store in use) unless given.
    bool put(const Discrete& d, const dbm::fed_t& zone, int32_t traceIndex = 0,
             int32_t storeFlag = 1)
    {
        lastPut = fixture::makeState(*system, d, zone, traceIndex, storeFlag);
        Successor item(lastPut, nullptr);
        return list->put(&item);
    }
    bool put(const Discrete& d, const dbm::dbm_t& zone, int32_t traceIndex = 0,
             int32_t storeFlag = 1)
    {
        return put(d, dbm::fed_t(zone), traceIndex, storeFlag);
    }

    // get, getState and release(drop); false when nothing is waiting.
    bool take(Taken* out = nullptr, bool drop = false)
    {
        SymbolicStateReference* ref = nullptr;
        if (!list->get(&ref)) {
            return false;
        }
        SymbolicState* t = system->allocateState();
        ref->getState(t);
        if (out != nullptr) {
            *out = Taken{fixture::discreteOf(*t), t->zone, t->traceIndex, t->storeFlag};
        }
        t->release();
        ref->release(drop);
        return true;
    }

    // The state put last went back to the pool (it comes out first).
    bool lastPutReleased()
    {
        SymbolicState* s = system->allocateState();
        const bool same = s == lastPut;
        s->release();
        return same;
    }

    base::Ref<System> system;
    base::Ref<CSS> css;
    std::unique_ptr<List> list;
    fixture::RecordingSink sink;
    SymbolicState* lastPut = nullptr;
    const Discrete a{{0, 1}, {3, 4}, {0}};
    const Discrete b{{1, 1}, {3, 4}, {0}};
};

} // namespace fixture

#endif
