// Small systems and states for the store tests: processes with a few
// locations, state and meta integers, and zones over a given number of
// clocks; a state hook read from the first meta integer.
#ifndef VESKAR_TESTS_STORES_STORE_FIXTURE_H
#define VESKAR_TESTS_STORES_STORE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/object.h"
#include "dbm/dbm.h"
#include "dbm/fed.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

#include "../dbm/fed_support.h"

namespace fixture {

// processes x locations, `integers` state integers and `metas` meta
// integers, zones of dimension `dim` (the reference clock included).
inline base::Ref<System> makeSystem(uint32_t processes, uint32_t locations, uint32_t integers,
                                    uint32_t metas, uint32_t dim)
{
    base::Ref<System> system(new System());
    for (uint32_t c = 0; c < dim; ++c) {
        system->addClock("x" + std::to_string(c));
    }
    system->reserveLocations(uint64_t(processes) * locations);
    for (uint32_t p = 0; p < processes; ++p) {
        base::Ref<Process> process(new Process(locations, "P" + std::to_string(p)));
        for (uint32_t l = 0; l < locations; ++l) {
            process->setLocation(int32_t(l), system->addLocation(int32_t(p), int32_t(l),
                                                                 "L" + std::to_string(l),
                                                                 false, false));
        }
        process->initialLocation = process->locations[0];
        system->addProcess(process.get());
    }
    for (uint32_t i = 0; i < integers; ++i) {
        system->addStateVariable("v" + std::to_string(i), -100, 100, 0);
    }
    for (uint32_t i = 0; i < metas; ++i) {
        system->addMetaVariable("m" + std::to_string(i), -100, 100, 0);
    }
    return system;
}

// The discrete part of a state: the location number of each process, the
// state integers and the meta integers.
struct Discrete {
    std::vector<int32_t> locations;
    std::vector<int32_t> integers;
    std::vector<int32_t> metas;

    bool operator==(const Discrete& o) const
    {
        return locations == o.locations && integers == o.integers && metas == o.metas;
    }
    bool operator<(const Discrete& o) const
    {
        if (locations != o.locations) return locations < o.locations;
        if (integers != o.integers) return integers < o.integers;
        return metas < o.metas;
    }
};

// A pooled state of the system with that discrete part and zone.
inline SymbolicState* makeState(System& system, const Discrete& d, const dbm::fed_t& zone,
                                int32_t traceIndex = -1, int32_t storeFlag = 1)
{
    SymbolicState* s = system.allocateState();
    const uint32_t perProcess = system.getProcessCount() == 0
                                    ? 0
                                    : uint32_t(system.getLocations().size()) /
                                          system.getProcessCount();
    for (uint32_t p = 0; p < s->processCount; ++p) {
        s->locations[p] = &system.getLocations()[p * perProcess + uint32_t(d.locations[p])];
    }
    for (size_t i = 0; i < d.integers.size(); ++i) {
        s->integers[int32_t(i)] = d.integers[i];
    }
    for (size_t i = 0; i < d.metas.size(); ++i) {
        s->metaIntegers[int32_t(i)] = d.metas[i];
    }
    s->zone = zone;
    s->traceIndex = traceIndex;
    s->storeFlag = storeFlag;
    return s;
}

inline Discrete discreteOf(const SymbolicState& s)
{
    Discrete d;
    for (uint32_t p = 0; p < s.processCount; ++p) {
        d.locations.push_back(s.locations[p]->number);
    }
    d.integers.assign(s.integers.data(), s.integers.data() + s.integers.size());
    d.metas.assign(s.metaIntegers.data(), s.metaIntegers.data() + s.metaIntegers.size());
    return d;
}

// One clock (dimension 2): lo <= x <= hi, hi < 0 for no upper bound.
inline dbm::dbm_t interval(int32_t lo, int32_t hi)
{
    return oracle::box(lo, false, hi, false);
}

// Two clocks (dimension 3), and federations in the order given.
using oracle::box2;
using oracle::fedOf;

// The hook value of a state is its first meta integer, while installed.
inline int32_t firstMeta(SymbolicState* s)
{
    return s->metaIntegers[0];
}

class HookInstalled {
public:
    HookInstalled() { setStateHook(firstMeta); }
    ~HookInstalled() { setStateHook(nullptr); }
};

// The relation of two DBMs by the zone library.
inline bool sameZone(const dbm::dbm_t& a, const dbm::dbm_t& b)
{
    return a.relation(b) == dbm::EQUAL;
}

inline bool sameZone(const dbm::fed_t& a, const dbm::fed_t& b)
{
    return a.exactRelation(b) == dbm::EQUAL;
}

} // namespace fixture

#endif
