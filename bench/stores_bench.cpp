// The coloured state set under the passed/waiting list: 10^6 states of a
// Fischer-like model (per process one of four locations and one clock, a
// shared id and a counter) with zones of dimension 5 to 9 built by delays,
// resets and bounds, put into the list; then every waiting state is taken
// and kept as passed (merging where the union is convex).  Reports ns per
// put and per get, the states stored after the puts and passed after the
// gets, and the bytes of nodes and storages per stored state after the
// puts (zoneB: the encoded zones alone).  crowded: the states fall into
// the 64 discrete states of the counter alone (the others stay 0), 2*10^5
// of them, so that each discrete state gathers thousands of zones, which
// the covering walk of every put goes over.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dbm/constraints.h"
#include "dbm/dbm.h"
#include "dbm/fed.h"
#include "pipeline/property_bus.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/storage/discrete_storage.h"
#include "runtime/storage/zone_storage.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "stores/passed_waiting_list.h"

namespace {

const uint32_t LOCATIONS = 4;   // idle, requesting, waiting, critical
const int32_t COUNTER = 64;     // values of the counter
const uint32_t BATCH = 10000;
const uint32_t STATES = 1000000;

// processes = dim - 1: one clock each; integers: id and counter.
base::Ref<System> fischerLike(uint32_t processes)
{
    base::Ref<System> system(new System());
    for (uint32_t c = 0; c <= processes; ++c) {
        system->addClock("x" + std::to_string(c));
    }
    system->reserveLocations(uint64_t(processes) * LOCATIONS);
    for (uint32_t p = 0; p < processes; ++p) {
        base::Ref<Process> process(new Process(LOCATIONS, "P" + std::to_string(p)));
        for (uint32_t l = 0; l < LOCATIONS; ++l) {
            process->setLocation(int32_t(l), system->addLocation(int32_t(p), int32_t(l),
                                                                 "L" + std::to_string(l),
                                                                 false, false));
        }
        process->initialLocation = process->locations[0];
        system->addProcess(process.get());
    }
    system->addStateVariable("id", 0, int32_t(processes), 0);
    system->addStateVariable("counter", 0, COUNTER - 1, 0);
    return system;
}

// A zone as a search meets it: all clocks 0, then rounds of delay, a reset
// and a bound on a clock.
dbm::dbm_t randomZone(std::mt19937& rng, uint32_t dim)
{
    for (;;) {
        dbm::dbm_t d(dim);
        d.setZero();
        const uint32_t rounds = 2 + rng() % 3;
        bool empty = false;
        for (uint32_t r = 0; r < rounds && !empty; ++r) {
            d.up();
            const uint32_t k = 1 + rng() % (dim - 1);
            const int32_t c = int32_t(rng() % 11);
            empty = rng() % 2 == 0 ? !d.constrain(k, 0, dbm::rawLE(c))
                                   : !d.constrain(0, k, dbm::rawLE(-c));
            if (!empty) {
                d.updateValue(1 + rng() % (dim - 1), 0);
            }
        }
        if (!empty) {
            if (rng() % 2 == 0) {
                d.up();
            }
            return d;
        }
    }
}

struct Pending {
    std::vector<int32_t> locations;
    int32_t integers[2];
    dbm::dbm_t zone;
};

class Discard : public pipeline::Sink<Successor> {
public:
    bool put(Successor* item) override
    {
        item->state->release();
        return true;
    }
};

uint64_t storageBytes(const CSS& css)
{
    uint64_t bytes = css.nodeBytes();
    if (auto* d = dynamic_cast<const storage::CopyIntStorage*>(&css.discreteStorage())) {
        bytes += d->usedBytes();
    }
    if (auto* z = dynamic_cast<const storage::AbstractZoneStorage*>(&css.zoneStorage())) {
        bytes += z->usedBytes();
    }
    return bytes;
}

void BM_CssListPutGet(benchmark::State& state)
{
    const uint32_t dim = uint32_t(state.range(0));
    const bool compact = state.range(1) != 0;
    const bool crowded = state.range(2) != 0;
    const uint32_t states = crowded ? STATES / 5 : STATES;
    const uint32_t processes = dim - 1;
    double putNs = 0;
    double getNs = 0;
    size_t stored = 0;
    size_t passed = 0;
    size_t puts = 0;
    size_t gets = 0;
    uint64_t bytes = 0;
    uint64_t zoneBytes = 0;
    for (auto _ : state) {
        base::Ref<System> system = fischerLike(processes);
        base::Ref<CSS> css(new CSS(system.get(), compact));
        std::unique_ptr<CSSPassedWaitingList> list(CSSPassedWaitingList::create());
        Discard sink;
        list->setProperty(pipeline::keys::COLOR_STATE_SET, css.get());
        int32_t queue = 0;
        list->setProperty(pipeline::keys::STATE_ORDER, &queue);
        list->setSink(&sink);
        list->start();

        std::mt19937 rng(4711 + dim);
        std::vector<Pending> batch(BATCH);
        std::chrono::nanoseconds putTime(0);
        for (uint32_t done = 0; done < states; done += BATCH) {
            for (Pending& p : batch) {
                p.locations.resize(processes);
                for (int32_t& l : p.locations) {
                    l = crowded ? 0 : int32_t(rng() % LOCATIONS);
                }
                p.integers[0] = crowded ? 0 : int32_t(rng() % (processes + 1));
                p.integers[1] = int32_t(rng() % COUNTER);
                p.zone = randomZone(rng, dim);
            }
            const auto start = std::chrono::steady_clock::now();
            for (const Pending& p : batch) {
                SymbolicState* s = system->allocateState();
                for (uint32_t q = 0; q < processes; ++q) {
                    s->locations[q] = &system->getLocations()[q * LOCATIONS +
                                                              uint32_t(p.locations[q])];
                }
                s->integers[0] = p.integers[0];
                s->integers[1] = p.integers[1];
                s->zone.assignDbm(p.zone);
                s->traceIndex = 0;
                s->storeFlag = 1;
                Successor item(s, nullptr);
                list->put(&item);
            }
            putTime += std::chrono::steady_clock::now() - start;
        }
        batch.clear();
        puts = states;
        stored = list->totalSize();
        bytes = storageBytes(*css);
        if (auto* z = dynamic_cast<const storage::AbstractZoneStorage*>(&css->zoneStorage())) {
            zoneBytes = z->usedBytes();
        }
        putNs = double(putTime.count()) / states;

        const auto start = std::chrono::steady_clock::now();
        SymbolicState* t = system->allocateState();
        SymbolicStateReference* ref;
        gets = 0;
        while (list->get(&ref)) {
            ref->getState(t);
            ref->release(false);
            ++gets;
        }
        t->release();
        const auto getTime = std::chrono::steady_clock::now() - start;
        getNs = gets == 0 ? 0 : double(std::chrono::nanoseconds(getTime).count()) / double(gets);
        passed = list->totalSize();
        list->clear();
    }
    state.counters["ns/put"] = putNs;
    state.counters["ns/get"] = getNs;
    state.counters["new/put"] = double(gets) / double(puts);
    state.counters["stored"] = double(stored);
    state.counters["passed"] = double(passed);
    state.counters["B/state"] = double(bytes) / double(stored);
    state.counters["zoneB/state"] = double(zoneBytes) / double(stored);
}

BENCHMARK(BM_CssListPutGet)
    ->ArgsProduct({{5, 7, 9}, {0, 1}, {0, 1}})
    ->ArgNames({"dim", "compact", "crowded"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
