// Time and memory of the state storages: 10^6 distinct vectors or zones
// stored and restored once each.  Counters: nanoseconds per store and per
// restore, bytes per entry of the pages taken from the allocator ("B/page")
// and of the entries themselves ("B/entry"), bucket array bytes per entry
// ("B/bucket"), and the raw size of one vector or matrix ("B/raw").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "base/allocator.h"
#include "base/hash.h"
#include "base/object.h"
#include "dbm/dbm.h"
#include "runtime/storage/discrete_storage.h"
#include "runtime/storage/zone_storage.h"

namespace {

using dbm::RawBound;
using storage::handle_t;

const uint32_t COUNT = 1000000;
const uint32_t BATCH = 4096;

typedef std::chrono::steady_clock Clock;

uint32_t mix(uint32_t a, uint32_t b)
{
    const uint32_t k[2] = {a, b};
    return base::hashWords(k, 2, 0x9e3779b9u);
}

// Vector i: its index in bytes at the front, small values after it, as
// the variables of a model mostly are.
void discreteVector(uint32_t i, uint32_t words, int32_t* out)
{
    out[0] = int32_t(i & 0xFF);
    out[1] = int32_t((i >> 8) & 0xFF);
    out[2] = int32_t(i >> 16);
    for (uint32_t k = 3; k < words; ++k) {
        out[k] = int32_t(mix(i, k) % 16);
    }
}

// Zone i, closed: even i a box of clocks with lower bounds lo_k and width
// w_k; odd i the segment that the clocks run through after resets at the
// times r_k (fixed differences, every clock >= 0, a bounded delay).  The
// first three clocks carry the index: the box in its lower bounds, the
// segment in the reset times of clocks 2 and 3 and in the delay.
void closedZone(uint32_t i, uint32_t dim, RawBound* m)
{
    const uint32_t j = i / 2;
    int32_t v[32];
    for (uint32_t k = 1; k < dim; ++k) {
        v[k] = k <= 3 ? int32_t((j >> (7 * (k - 1))) & 127) : int32_t(mix(i, k) % 100);
    }
    for (uint32_t a = 0; a < dim; ++a) {
        m[size_t(a) * dim + a] = dbm::RAW_LE_ZERO;
    }
    if (i % 2 == 0) {
        for (uint32_t a = 1; a < dim; ++a) {
            const int32_t hi = v[a] + 1 + int32_t(mix(a, i) % 5);
            m[size_t(a) * dim] = dbm::rawLE(hi);
            m[a] = dbm::rawLE(-v[a]);
        }
        for (uint32_t a = 1; a < dim; ++a) {
            for (uint32_t b = 1; b < dim; ++b) {
                if (a != b) {
                    // hi_a - lo_b
                    m[size_t(a) * dim + b] = dbm::rawLE((m[size_t(a) * dim] >> 1) + (m[b] >> 1));
                }
            }
        }
        return;
    }
    v[1] = 0;
    v[2] = int32_t(j & 127);
    v[3] = int32_t((j >> 7) & 127);
    int32_t latest = 0;
    for (uint32_t a = 1; a < dim; ++a) {
        latest = v[a] > latest ? v[a] : latest;
    }
    const int32_t delay = 1 + int32_t(j >> 14);
    for (uint32_t a = 1; a < dim; ++a) {
        m[size_t(a) * dim] = dbm::rawLE(latest + delay - v[a]);
        m[a] = dbm::rawLE(-(latest - v[a]));
        for (uint32_t b = 1; b < dim; ++b) {
            if (a != b) {
                m[size_t(a) * dim + b] = dbm::rawLE(v[b] - v[a]);
            }
        }
    }
}

void report(benchmark::State& state, double storeNs, double restoreNs, uint64_t pageBytes,
            uint64_t entryBytes, uint64_t bucketBytes, uint64_t entries, uint64_t rawBytes)
{
    state.counters["ns/store"] = storeNs / COUNT;
    state.counters["ns/restore"] = restoreNs / COUNT;
    state.counters["B/page"] = double(pageBytes) / entries;
    state.counters["B/entry"] = double(entryBytes) / entries;
    state.counters["B/bucket"] = double(bucketBytes) / entries;
    state.counters["B/raw"] = double(rawBytes);
}

double since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

// Args: words per vector, storage kind (0 plain copies, 1 compressed).
void BM_DiscreteStorage(benchmark::State& state)
{
    const uint32_t words = uint32_t(state.range(0));
    const int kind = int(state.range(1));
    std::vector<int32_t> batch(size_t(BATCH) * words);
    std::vector<uint32_t> hashes(BATCH);
    std::vector<int32_t> out(words);
    for (auto _ : state) {
        base::Ref<storage::DiscreteStorage> ref(storage::makeDiscreteStorage(nullptr, 0, kind));
        storage::CopyIntStorage& s = static_cast<storage::CopyIntStorage&>(*ref);
        std::vector<handle_t> handles(COUNT);
        double storeNs = 0;
        for (uint32_t first = 0; first < COUNT; first += BATCH) {
            const uint32_t n = first + BATCH <= COUNT ? BATCH : COUNT - first;
            for (uint32_t k = 0; k < n; ++k) {
                discreteVector(first + k, words, &batch[size_t(k) * words]);
                hashes[k] = base::hashWords(&batch[size_t(k) * words], words, 0);
            }
            const Clock::time_point t0 = Clock::now();
            for (uint32_t k = 0; k < n; ++k) {
                handles[first + k] = s.storeIntegers(&batch[size_t(k) * words], words, hashes[k]);
            }
            storeNs += since(t0);
        }
        const Clock::time_point t0 = Clock::now();
        int64_t sum = 0;
        for (uint32_t i = 0; i < COUNT; ++i) {
            s.restoreIntegers(out.data(), handles[i]);
            sum += out[words - 1];
        }
        const double restoreNs = since(t0);
        benchmark::DoNotOptimize(sum);
        if (s.size() != COUNT && kind == 0) {
            state.SkipWithError("vectors not distinct");
        }
        report(state, storeNs, restoreNs, s.reservedBytes(), s.usedBytes(),
               4 * (uint64_t(s.bucketMask()) + 1), COUNT, 4 * words);
    }
}

// Args: dimension, storage kind (1 full copies, 3 minimal graphs; both on
// 16-bit values when they fit).
void BM_ZoneStorage(benchmark::State& state)
{
    const uint32_t dim = uint32_t(state.range(0));
    const int kind = int(state.range(1));
    const uint32_t cells = dim * dim;
    std::vector<dbm::dbm_t> batch(BATCH);
    std::vector<uint32_t> hashes(BATCH);
    std::vector<RawBound> m(cells);
    for (auto _ : state) {
        base::Ref<storage::ZoneStorage> ref(storage::makeZoneStorage(nullptr, 0, kind));
        storage::DBMStorage& s = static_cast<storage::DBMStorage&>(*ref);
        std::vector<handle_t> handles(COUNT);
        double storeNs = 0;
        for (uint32_t first = 0; first < COUNT; first += BATCH) {
            const uint32_t n = first + BATCH <= COUNT ? BATCH : COUNT - first;
            for (uint32_t k = 0; k < n; ++k) {
                closedZone(first + k, dim, m.data());
                batch[k].assignRaw(m.data(), dim);
                hashes[k] = base::hashWords(m.data(), cells, 0);
            }
            const Clock::time_point t0 = Clock::now();
            for (uint32_t k = 0; k < n; ++k) {
                handles[first + k] = s.store(batch[k], hashes[k]);
            }
            storeNs += since(t0);
        }
        if (s.size() != COUNT) {
            state.SkipWithError("zones not distinct");
        }
        dbm::dbm_t d(dim);
        const Clock::time_point t0 = Clock::now();
        int64_t sum = 0;
        for (uint32_t i = 0; i < COUNT; ++i) {
            s.restore(d, handles[i]);
            sum += d.getMatrix()[cells - 2];
        }
        const double restoreNs = since(t0);
        benchmark::DoNotOptimize(sum);
        report(state, storeNs, restoreNs, s.reservedBytes(), s.usedBytes(),
               4 * (uint64_t(s.bucketMask()) + 1), COUNT, 4 * cells);
    }
}

BENCHMARK(BM_DiscreteStorage)
    ->ArgsProduct({{4, 16, 64}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoneStorage)
    ->ArgsProduct({{4, 8, 16}, {1, 3}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
