// A PublicState for the expression, variable and byte-code tests: plain
// vectors for the integers, a location per process, and a log of the clock
// operations it is asked for (satisfies answers from a table of allowed raw
// bounds).
#ifndef VESKAR_TESTS_RUNTIME_TEST_STATE_H
#define VESKAR_TESTS_RUNTIME_TEST_STATE_H

#include <cstdint>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "runtime/location.h"
#include "runtime/public_state.h"
#include "runtime/system.h"

class TestState : public PublicState {
public:
    typedef std::tuple<int32_t, int32_t, int32_t> Query;

    TestState(System& system, size_t integers, size_t metaIntegers = 0, size_t processes = 0)
        : system(system), ints(integers, 0), metas(metaIntegers, 0), locations(processes, nullptr)
    {
    }

    int32_t* getIntegers() override { return ints.data(); }
    int32_t* getMetaIntegers() override { return metas.data(); }
    bool constrain(const dbm::ClockConstraint* cs, uint32_t n) override
    {
        for (uint32_t k = 0; k < n; ++k) {
            constrained.push_back(Query(cs[k].i, cs[k].j, cs[k].value));
        }
        return true;
    }
    bool satisfies(int32_t i, int32_t j, dbm::RawBound raw) override
    {
        queries.push_back(Query(i, j, raw));
        return satisfied.count(Query(i, j, raw)) != 0;
    }
    void setClock(int32_t clock, int32_t value) override { resets.emplace_back(clock, value); }
    const Location& getLocation(int32_t process) override { return *locations[size_t(process)]; }
    System& getSystem() override { return system; }

    System& system;
    std::vector<int32_t> ints;
    std::vector<int32_t> metas;
    std::vector<const Location*> locations;
    std::set<Query> satisfied;
    std::vector<Query> queries;
    std::vector<Query> constrained;
    std::vector<std::pair<int32_t, int32_t>> resets;
};

#endif
