// Speed of the raw zone algorithms at the dimensions models use.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "base/words.h"
#include "dbm/encoded.h"
#include "dbm/extrapolation.h"
#include "dbm/fed.h"
#include "dbm/raw.h"

namespace {

using dbm::RawBound;

// A closed zone where every clock is bounded on both sides and most
// differences are bounded, as after a few guards and resets.
std::vector<RawBound> sampleZone(uint32_t dim, uint32_t seed)
{
    // The matrix is dim by dim in row-major order, and cell (i, j) bounds clock i minus clock j.
    // Clock 0 is the reference, so row 0 holds negated lower bounds and column 0 holds upper
    // bounds.
    std::vector<RawBound> m(size_t(dim) * dim);
    dbm::setInitRaw(m.data(), dim);
    std::mt19937 rng(seed);
    for (uint32_t i = 1; i < dim; ++i) {
        int32_t low = int32_t(rng() % 20);
        dbm::constrainOne(m.data(), dim, 0, i, dbm::rawLE(-low));
        // The upper limit lies 30 to 49 above the lower one, so the two never contradict each
        // other. With low = 5 the clock is at least 5 and below some value from 35 to 54.
        dbm::constrainOne(m.data(), dim, i, 0, dbm::rawLT(low + 30 + int32_t(rng() % 20)));
    }
    for (uint32_t k = 0; k < 2 * dim; ++k) {
        // dim must be at least 2, or the remainder divides by zero. Adding 1 keeps the reference
        // clock out of the pair.
        uint32_t i = 1 + rng() % (dim - 1), j = 1 + rng() % (dim - 1);
        if (i != j) {
            // The constraint is tried on a copy and taken over only if constrainOne accepts it, so
            // a contradictory bound cannot spoil the zone built so far. The constants run from -10
            // to 29.
            std::vector<RawBound> t = m;
            if (dbm::constrainOne(t.data(), dim, i, j, dbm::rawLE(int32_t(rng() % 40) - 10))) {
                m = t;
            }
        }
    }
    return m;
}

std::vector<RawBound> sampleZone(uint32_t dim)
{
    // Seeding with the dimension gives every benchmark of one size the same zone, in each run, so
    // their times can be compared.
    return sampleZone(dim, dim);
}

void copy(std::vector<RawBound>& dst, const std::vector<RawBound>& src)
{
    // The destination is not resized here, so it must already have at least as many elements as
    // the source.
    base::copyWords(dst.data(), src.data(), uint32_t(src.size()));
}

void BM_copyOnly(benchmark::State& state)
{
    const uint32_t dim = uint32_t(state.range(0));
    const std::vector<RawBound> zone = sampleZone(dim);
    std::vector<RawBound> m(zone.size());
    for (auto _ : state) {
        // This copy alone is the baseline: benchmarks that restore their matrix inside the timed
        // loop include the same cost.
        copy(m, zone);
        benchmark::DoNotOptimize(m.data());
    }
}

void BM_close(benchmark::State& state)
{
    const uint32_t dim = uint32_t(state.range(0));
    const std::vector<RawBound> zone = sampleZone(dim);
    std::vector<RawBound> m(zone.size());
    for (auto _ : state) {
        // close works in place, so without a fresh copy later iterations would start from the
        // result of the first.
        copy(m, zone);
        benchmark::DoNotOptimize(dbm::close(m.data(), dim));
    }
}

void BM_closeClock(benchmark::State& state)
{
    const uint32_t dim = uint32_t(state.range(0));
    const std::vector<RawBound> zone = sampleZone(dim);
    std::vector<RawBound> m(zone.size());
    for (auto _ : state) {
        copy(m, zone);
        benchmark::DoNotOptimize(dbm::closeClock(m.data(), dim, dim / 2));
    }
}

// Tightens the upper bound of one clock by one and re-closes.
void BM_closeConstraint(benchmark::State& state)
{
    const uint32_t dim = uint32_t(state.range(0));
    const std::vector<RawBound> zone = sampleZone(dim);
    const uint32_t k = dim / 2;
    std::vector<RawBound> m(zone.size());
    for (auto _ : state) {
        copy(m, zone);
        // Cell (k, 0) is the upper bound of clock k. A raw bound keeps its strictness beside the
        // constant, so subtracting 2 lowers the constant by one and leaves the strictness: below
        // 35 becomes below 34.
        m[size_t(k) * dim] -= 2;
        dbm::closeConstraint(m.data(), dim, k, 0);
        benchmark::DoNotOptimize(m.data());
    }
}

void BM_constrainOne(benchmark::State& state)
{
    const uint32_t dim = uint32_t(state.range(0));
    const std::vector<RawBound> zone = sampleZone(dim);
    const uint32_t k = dim / 2;
    // This is the bound that BM_closeConstraint writes by hand, computed outside the timed loop,
    // so the two benchmarks tighten the same cell equally.
    const RawBound bound = zone[size_t(k) * dim] - 2;
    std::vector<RawBound> m(zone.size());
    for (auto _ : state) {
        copy(m, zone);
        benchmark::DoNotOptimize(dbm::constrainOne(m.data(), dim, k, 0, bound));
    }
}

void BM_up(benchmark::State& state)
{
    const uint32_t dim = uint32_t(state.range(0));
    const std::vector<RawBound> zone = sampleZone(dim);
    std::vector<RawBound> m(zone.size());
    for (auto _ : state) {
        copy(m, zone);
        dbm::up(m.data(), dim);
        benchmark::DoNotOptimize(m.data());
    }
}

void BM_reset(benchmark::State& state)
{
    const uint32_t dim = uint32_t(state.range(0));
    const std::vector<RawBound> zone = sampleZone(dim);
    std::vector<RawBound> m(zone.size());
    for (auto _ : state) {
        copy(m, zone);
        dbm::updateValueRaw(m.data(), dim, dim / 2, 0);
        benchmark::DoNotOptimize(m.data());
    }
}

// Bounds below the zone's constants, so every extrapolation changes it.
std::vector<int32_t> bounds(uint32_t dim, int32_t value)
{
    std::vector<int32_t> b(dim, value);
    // Entry 0 belongs to the reference clock, whose value is always zero.
    b[0] = 0;
    return b;
}

template <int Variant>
void BM_extrapolate(benchmark::State& state)
{
    const uint32_t dim = uint32_t(state.range(0));
    const std::vector<RawBound> zone = sampleZone(dim);
    // Variants 0 and 1 use max alone; 2 and 3 pass 20 as the lower and 25 as the upper limits.
    // sampleZone starts its upper bounds at 30 or more, above both.
    const std::vector<int32_t> max = bounds(dim, 25), lower = bounds(dim, 20);
    std::vector<RawBound> m(zone.size());
    for (auto _ : state) {
        copy(m, zone);
        // Variant is a template argument, so the compiler can settle the choice and the loop need
        // not pay for a branch.
        switch (Variant) {
        case 0: dbm::extrapolateMaxBounds(m.data(), dim, max.data()); break;
        case 1: dbm::extrapolateMaxBoundsBeyond(m.data(), dim, max.data()); break;
        case 2: dbm::extrapolateLUBounds(m.data(), dim, lower.data(), max.data()); break;
        default: dbm::extrapolateLUBoundsBeyond(m.data(), dim, lower.data(), max.data()); break;
        }
        benchmark::DoNotOptimize(m.data());
    }
}

// Writers into a reused buffer, as a pool allocator would serve them.
struct Buffer {
    // allocate ignores the requested size, so an encoding plus its offset must fit in these words.
    // The largest registered dimension, 32, has 32 * 32 = 1024 matrix cells; check this size
    // before adding larger ones.
    std::vector<uint32_t> words = std::vector<uint32_t>(8192);
    static uint32_t* allocate(uint32_t, void* self) { return static_cast<Buffer*>(self)->words.data(); }
    // The vector owns the memory, so there is nothing to give back.
    static void deallocate(uint32_t*, uint32_t, void*) {}
};

template <bool UseGraph>
void BM_writeEncoded(benchmark::State& state)
{
    const uint32_t dim = uint32_t(state.range(0));
    const std::vector<RawBound> zone = sampleZone(dim);
    Buffer buffer;
    const dbm::Allocator a = {&buffer, Buffer::allocate, Buffer::deallocate};
    for (auto _ : state) {
        benchmark::DoNotOptimize(dbm::writeEncoded(zone.data(), dim, UseGraph, true, a, 3));
    }
    // The last block written is still in the buffer, and its encoding begins after the 3 words of
    // offset asked for above.
    state.counters["words"] = dbm::encodedSize(buffer.words.data() + 3);
}

void BM_analyseMinimalGraph(benchmark::State& state)
{
    const uint32_t dim = uint32_t(state.range(0));
    const std::vector<RawBound> zone = sampleZone(dim);
    // One bit for each matrix cell, rounded up to whole words: dimension 4 needs (16 + 31) / 32 =
    // 1 word, dimension 8 needs 95 / 32 = 2.
    std::vector<uint32_t> bits((size_t(dim) * dim + 31) / 32);
    for (auto _ : state) {
        benchmark::DoNotOptimize(dbm::analyseMinimalGraph(zone.data(), dim, bits.data()));
    }
}

template <bool UseGraph>
void BM_readEncoded(benchmark::State& state)
{
    const uint32_t dim = uint32_t(state.range(0));
    const std::vector<RawBound> zone = sampleZone(dim);
    // Encoded once, outside the timing. The offset is 0, so the block starts with the encoding,
    // and it must be freed with deleteWords after the loop.
    uint32_t* block = dbm::writeEncoded(zone.data(), dim, UseGraph, true, dbm::defaultAllocator, 0);
    std::vector<RawBound> m(zone.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(dbm::readEncoded(m.data(), block));
    }
    base::deleteWords(block);
}

template <bool UseGraph>
void BM_equalsEncoded(benchmark::State& state)
{
    const uint32_t dim = uint32_t(state.range(0));
    const std::vector<RawBound> zone = sampleZone(dim);
    uint32_t* block = dbm::writeEncoded(zone.data(), dim, UseGraph, true, dbm::defaultAllocator, 0);
    for (auto _ : state) {
        // Both sides describe the same zone, so the comparison cannot stop early at a difference.
        benchmark::DoNotOptimize(dbm::equalsEncoded(zone.data(), dim, block));
    }
    base::deleteWords(block);
}

// A federation of n overlapping boxes, each with a few bounds on clock
// differences, as the zones of one location after several paths.
dbm::fed_t sampleFed(uint32_t dim, uint32_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    dbm::fed_t f(dim);
    for (uint32_t k = 0; k < n; ++k) {
        std::vector<RawBound> m(size_t(dim) * dim);
        dbm::setInitRaw(m.data(), dim);
        for (uint32_t i = 1; i < dim; ++i) {
            const int32_t low = int32_t(rng() % 40);
            dbm::constrainOne(m.data(), dim, 0, i, dbm::rawLE(-low));
            // Each clock gets an interval 10 to 29 wide: low = 12 gives 12 up to a value from 22
            // to 41.
            dbm::constrainOne(m.data(), dim, i, 0, dbm::rawLE(low + 10 + int32_t(rng() % 20)));
        }
        for (uint32_t c = 0; c < 2; ++c) {
            const uint32_t i = 1 + rng() % (dim - 1), j = 1 + rng() % (dim - 1);
            std::vector<RawBound> t = m;
            // Equal indices are skipped and refused bounds dropped, so a box ends up with at most
            // two difference constraints.
            if (i != j && dbm::constrainOne(t.data(), dim, i, j, dbm::rawLE(int32_t(rng() % 10)))) {
                m = t;
            }
        }
        dbm::fed_t one(dbm::dbm_t(m.data(), dim));
        f.appendAll(one);
    }
    return f;
}

// Arguments: dimension, number of DBMs in each operand.
template <bool Subtract>
void BM_fedUnionOrSubtract(benchmark::State& state)
{
    const uint32_t dim = uint32_t(state.range(0));
    const uint32_t n = uint32_t(state.range(1));
    const dbm::fed_t f = sampleFed(dim, n, 1);
    const dbm::fed_t g = sampleFed(dim, n, 2);
    for (auto _ : state) {
        // The operand is changed in place, so each iteration starts from a new copy, whose cost is
        // part of the time.
        dbm::fed_t r = f;
        if (Subtract) {
            r.subtract(g);
        } else {
            r.unionWith(g);
        }
        benchmark::DoNotOptimize(r.size());
    }
}

void BM_fedUnion(benchmark::State& state)
{
    BM_fedUnionOrSubtract<false>(state);
}

void BM_fedSubtract(benchmark::State& state)
{
    BM_fedUnionOrSubtract<true>(state);
}

// f included in g united with the halves of f's DBMs: no single DBM
// includes one of f's, so the exact test subtracts.
void BM_fedInclusion(benchmark::State& state)
{
    const uint32_t dim = uint32_t(state.range(0));
    const uint32_t n = uint32_t(state.range(1));
    const dbm::fed_t f = sampleFed(dim, n, 1);
    dbm::fed_t cover = sampleFed(dim, n, 2);
    for (const dbm::dbm_t& d : f.dbms()) {
        // d(0, 1) holds the negated lower bound, so the subtraction adds the two limits: from 12
        // to 30 gives (30 + 12) / 2 = 21. Clock 1 must be bounded on both sides, as sampleFed
        // makes it.
        const int32_t mid = (dbm::rawConstant(d(1, 0)) - dbm::rawConstant(d(0, 1))) / 2;
        dbm::dbm_t low = d, high = d;
        if (low.constrain(1, 0, dbm::rawLE(mid))) {
            cover.unionWithDbm(low);
        }
        // Both halves include mid itself, so together they cover all of d even when the division
        // rounds.
        if (high.constrain(0, 1, dbm::rawLE(-mid))) {
            cover.unionWithDbm(high);
        }
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.isSubsetEq(cover));
    }
}

// Level-0 reduction of the unreduced list of both operands.
void BM_fedReduce(benchmark::State& state)
{
    const uint32_t dim = uint32_t(state.range(0));
    const uint32_t n = uint32_t(state.range(1));
    const dbm::fed_t f = sampleFed(dim, n, 1);
    dbm::fed_t both = f;
    dbm::fed_t g = sampleFed(dim, n, 2);
    both.appendAll(g);
    for (auto _ : state) {
        dbm::fed_t r = both;
        r.setMutable();
        r.reduce(0, 0);
        benchmark::DoNotOptimize(r.size());
    }
}

// Two dimensions times three sizes make six runs for each benchmark; range(0) is the dimension and
// range(1) the number of DBMs. The macro starts with an arrow because it continues the
// registration expression before it.
#define FEDS ->ArgsProduct({{8, 16}, {1, 4, 16}})

BENCHMARK(BM_fedUnion) FEDS;
BENCHMARK(BM_fedSubtract) FEDS;
BENCHMARK(BM_fedInclusion) FEDS;
BENCHMARK(BM_fedReduce) FEDS;

// Even the smallest dimension leaves dim / 2 = 2, a real clock and not the reference.
#define DIMS ->Arg(4)->Arg(8)->Arg(16)->Arg(32)

BENCHMARK(BM_copyOnly) DIMS;
BENCHMARK(BM_close) DIMS;
BENCHMARK(BM_closeClock) DIMS;
BENCHMARK(BM_closeConstraint) DIMS;
BENCHMARK(BM_constrainOne) DIMS;
BENCHMARK(BM_up) DIMS;
BENCHMARK(BM_reset) DIMS;
BENCHMARK_TEMPLATE(BM_extrapolate, 0) DIMS;
BENCHMARK_TEMPLATE(BM_extrapolate, 1) DIMS;
BENCHMARK_TEMPLATE(BM_extrapolate, 2) DIMS;
BENCHMARK_TEMPLATE(BM_extrapolate, 3) DIMS;
BENCHMARK(BM_analyseMinimalGraph) DIMS;
BENCHMARK_TEMPLATE(BM_writeEncoded, false) DIMS;
BENCHMARK_TEMPLATE(BM_writeEncoded, true) DIMS;
BENCHMARK_TEMPLATE(BM_readEncoded, false) DIMS;
BENCHMARK_TEMPLATE(BM_readEncoded, true) DIMS;
BENCHMARK_TEMPLATE(BM_equalsEncoded, false) DIMS;
BENCHMARK_TEMPLATE(BM_equalsEncoded, true) DIMS;

} // namespace
