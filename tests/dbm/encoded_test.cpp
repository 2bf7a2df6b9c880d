#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <memory>

#include "base/allocator.h"
#include "base/words.h"
#include "dbm/encoded.h"
#include "dbm/raw.h"
#include "oracle.h"

namespace {

using namespace dbm;
using oracle::at;
using oracle::INF;
using oracle::Matrix;

// Records every block the writers ask for.
struct Recorder {
    std::vector<std::pair<uint32_t*, uint32_t>> blocks;

    static uint32_t* allocate(uint32_t n, void* self)
    {
        uint32_t* p = new uint32_t[n];
        std::fill(p, p + n, 0xdeadbeefu);
        static_cast<Recorder*>(self)->blocks.push_back({p, n});
        return p;
    }
    static void deallocate(uint32_t*, uint32_t, void*) { ADD_FAILURE() << "writers never free"; }

    Allocator record() { return {this, allocate, deallocate}; }
    ~Recorder()
    {
        for (auto& b : blocks) {
            delete[] b.first;
        }
    }
};

const uint32_t OFFSET = 3;

uint32_t headerKind(const uint32_t* e)
{
    return (e[0] >> 16) & 7;
}

// Writes with the given writer and checks the block: one allocation of
// size + offset, the caller's words untouched.  Returns the encoded DBM.
const uint32_t* written(Recorder& r, uint32_t* block)
{
    EXPECT_EQ(r.blocks.size(), 1u);
    EXPECT_EQ(r.blocks.back().first, block);
    const uint32_t* e = block + OFFSET;
    EXPECT_EQ(encodedSize(e) + OFFSET, r.blocks.back().second);
    for (uint32_t k = 0; k < OFFSET; ++k) {
        EXPECT_EQ(block[k], 0xdeadbeefu);
    }
    return e;
}

Matrix init(uint32_t dim)
{
    return oracle::initMatrix(dim);
}

TEST(Encoded, DimensionOne)
{
    Recorder r;
    const RawBound m[1] = {1};
    const uint32_t* e = written(r, writeEncoded(m, 1, true, true, r.record(), OFFSET));
    EXPECT_EQ(e[0], 1u);
    EXPECT_TRUE(equalsEncoded(m, 1, e));
    RawBound scratch[1];
    EXPECT_EQ(relationEncodedOrDecode(m, 1, e, scratch), EQUAL);
    EXPECT_EQ(relationEncodedOrDecode(m, 1, e, nullptr), SUBSET);
    EXPECT_TRUE(encodedContainsZero(e));
    EXPECT_EQ(encodedFormNumber(e), 0u);
    RawBound out[1] = {7};
    EXPECT_EQ(readEncoded(out, e), 1u);
    EXPECT_EQ(out[0], 1);
}

TEST(Encoded, InitialZoneIsAHeaderAlone)
{
    for (uint32_t dim : {2u, 3u, 6u}) {
        const Matrix m = init(dim);
        std::vector<uint32_t*> blocks;
        Recorder r1, r2, r3;
        uint32_t bits[2];
        uint32_t count = analyseMinimalGraph(m.data(), dim, bits);
        const uint32_t* viaMin =
            written(r1, writeEncodedMin(m.data(), dim, bits, count, true, r1.record(), OFFSET));
        const uint32_t* viaGraph =
            written(r2, writeEncoded(m.data(), dim, true, false, r2.record(), OFFSET));
        for (const uint32_t* e : {viaMin, viaGraph}) {
            EXPECT_EQ(e[0], dim | 0x60000u);
            EXPECT_EQ(encodedSize(e), 1u);
            EXPECT_TRUE(encodedContainsZero(e));
            EXPECT_TRUE(equalsEncoded(m.data(), dim, e));
            Matrix out(m.size(), 99);
            EXPECT_EQ(readEncoded(out.data(), e), dim);
            EXPECT_EQ(out, m);
            Matrix other = m;
            at(other, dim, 1, 0) = rawLE(4);
            EXPECT_FALSE(equalsEncoded(other.data(), dim, e));
        }
        if (dim == 2) {  // every writer
            const uint32_t* full =
                written(r3, writeEncoded(m.data(), dim, false, false, r3.record(), OFFSET));
            EXPECT_EQ(full[0], 0x60002u);
        }
    }
}

TEST(Encoded, DimensionTwoIn16Bits)
{
    Recorder r;
    Matrix m = init(2);
    at(m, 2, 0, 1) = -3;
    at(m, 2, 1, 0) = 11;
    const uint32_t* e = written(r, writeEncoded(m.data(), 2, false, false, r.record(), OFFSET));
    EXPECT_EQ(e[0], 0x00010002u);
    EXPECT_EQ(e[1], 0x000bfffdu);
    EXPECT_EQ(encodedFormNumber(e), 4u);
    Matrix out(4);
    readEncoded(out.data(), e);
    EXPECT_EQ(out, m);
    // Too wide for 16 bits: three words.
    Recorder r2;
    at(m, 2, 1, 0) = 40001;
    const uint32_t* w = written(r2, writeEncoded(m.data(), 2, false, true, r2.record(), OFFSET));
    EXPECT_EQ(w[0], 2u);
    EXPECT_EQ(w[2], 40001u);
}

TEST(Encoded, ValueWidthChoice)
{
    struct Case {
        std::vector<std::pair<uint32_t, RawBound>> entries;  // index, raw value
        bool int16;
    };
    // Entries of a closed dim-3 matrix: (1,0) and (2,0) upper bounds.
    const Case cases[] = {
        {{{3, 40001}, {6, 40001}}, false},
        {{{3, 16385}, {6, 16383}}, false},  // each fits, their OR does not
        {{{3, 16383}, {6, 16383}}, true},
        {{{1, -32762}, {3, 32765}}, true},  // OR of 32761 and 32765
    };
    for (const Case& c : cases) {
        Matrix m = init(3);
        for (auto& e : c.entries) {
            m[e.first] = e.second;
        }
        ASSERT_TRUE(oracle::referenceClose(m, 3));
        Recorder r;
        const uint32_t* e = written(r, writeEncoded(m.data(), 3, false, true, r.record(), OFFSET));
        EXPECT_EQ((e[0] & ENCODED_INT16) != 0, c.int16) << m[3] << " " << m[6];
        Matrix out(9);
        readEncoded(out.data(), e);
        EXPECT_EQ(out, m);
    }
    // A matrix whose only finite entry besides <= 0 is -32766 fits.
    Matrix m(9, INF);
    m[0] = m[4] = m[8] = 1;
    m[1] = -32766;
    EXPECT_EQ(fitsInt16(m.data(), 3), 32765u);
}

// Two clocks fixed to differ by 3 form one class.
TEST(Encoded, EqualClocksFormOneCycle)
{
    Matrix m = init(3);
    at(m, 3, 1, 2) = rawLE(3);
    at(m, 3, 2, 1) = rawLE(-3);
    at(m, 3, 1, 0) = rawLE(10);
    ASSERT_TRUE(oracle::referenceClose(m, 3));
    uint32_t bits[1];
    const uint32_t count = analyseMinimalGraph(m.data(), 3, bits);
    const uint32_t b12 = 1u << (1 * 3 + 2), b21 = 1u << (2 * 3 + 1);
    EXPECT_TRUE(bits[0] & b12);
    EXPECT_TRUE(bits[0] & b21);
    EXPECT_FALSE(bits[0] & (1u << (2 * 3 + 0)));  // x2 <= 7 is derived
    EXPECT_FALSE(bits[0] & (1u << (0 * 3 + 2)));  // x2 >= 0... derived from x1 >= 3
    EXPECT_EQ(count, 4u);  // (0,1) x1 >= 3, (1,0), and the cycle
}

// Full copy, bit matrix and pair list of equal sizes: ties go to the full
// copy, then to the bit matrix.
TEST(Encoded, LayoutTies)
{
    // dim 3 with two constraints in 32 bits: full 7, bits 4, pairs 4.
    Matrix m = init(3);
    at(m, 3, 1, 0) = rawLE(5);
    at(m, 3, 2, 0) = rawLE(6);
    ASSERT_TRUE(oracle::referenceClose(m, 3));
    Recorder r;
    const uint32_t* e = written(r, writeEncoded(m.data(), 3, true, false, r.record(), OFFSET));
    EXPECT_EQ(headerKind(e), 4u);
    EXPECT_EQ(encodedSize(e), 4u);

    // Five 32-bit constraints of dim 3: the full copy (7 words) ties with
    // the bit matrix (1 + 5 + 1) and wins.
    Matrix dense = init(3);
    at(dense, 3, 1, 0) = rawLE(5);
    at(dense, 3, 2, 0) = rawLE(6);
    at(dense, 3, 0, 1) = rawLE(-1);
    at(dense, 3, 0, 2) = rawLE(-2);
    at(dense, 3, 1, 2) = rawLE(2);
    ASSERT_TRUE(oracle::referenceClose(dense, 3));
    uint32_t bits[1];
    ASSERT_EQ(analyseMinimalGraph(dense.data(), 3, bits), 5u);
    Recorder r2;
    const uint32_t* f = written(r2, writeEncoded(dense.data(), 3, true, false, r2.record(), OFFSET));
    EXPECT_EQ(headerKind(f), 0u);
    EXPECT_EQ(encodedSize(f), 7u);
}

TEST(Encoded, CountWordAt1024)
{
    // x_1 .. x_34 in boxes [10i, 10i + 5] with every difference bounded
    // below what the boxes give: none of them is redundant.
    const uint32_t dim = 120;
    for (uint32_t clocks : {30u, 31u, 32u, 33u, 34u}) {
        Matrix m = init(dim);
        for (uint32_t i = 1; i <= clocks; ++i) {
            at(m, dim, 0, i) = rawLE(-10 * int32_t(i));
            at(m, dim, i, 0) = rawLE(10 * int32_t(i) + 5);
            for (uint32_t j = 1; j <= clocks; ++j) {
                if (i != j) {
                    at(m, dim, i, j) = rawLE(10 * (int32_t(i) - int32_t(j)) + 1);
                }
            }
        }
        ASSERT_TRUE(oracle::referenceClose(m, dim));
        std::vector<uint32_t> bits((dim * dim + 31) / 32);
        const uint32_t count = analyseMinimalGraph(m.data(), dim, bits.data());
        ASSERT_EQ(count, clocks * (clocks - 1) + 2 * clocks + (dim - 1 - clocks));
        const uint32_t stored = count - (dim - 1 - clocks);  // trivial lower bounds dropped
        Recorder r;
        const uint32_t* e = written(
            r, writeEncodedMin(m.data(), dim, bits.data(), count, false, r.record(), OFFSET));
        ASSERT_EQ(headerKind(e), 4u);
        if (stored < 1024) {
            EXPECT_EQ(e[0] >> 22, stored);
            EXPECT_FALSE(e[0] & ENCODED_COUNT_WORD);
        } else {
            EXPECT_EQ(e[0] >> 22, 0u);
            EXPECT_TRUE(e[0] & ENCODED_COUNT_WORD);
            EXPECT_EQ(e[1], stored);
        }
        Matrix out(m.size());
        readEncoded(out.data(), e);
        EXPECT_EQ(out, m);
        EXPECT_TRUE(equalsEncoded(m.data(), dim, e));
    }
}

TEST(Encoded, PairIndexWidths)
{
    for (uint32_t dim : {16u, 17u, 256u, 257u}) {
        // Three upper bounds: a pair list is the smallest layout.
        Matrix m = init(dim);
        const uint32_t clocks[] = {1, dim / 2, dim - 1};
        for (uint32_t k = 0; k < 3; ++k) {
            at(m, dim, clocks[k], 0) = rawLE(int32_t(k) + 1);
        }
        ASSERT_TRUE(oracle::referenceClose(m, dim));
        Recorder r;
        const uint32_t* e = written(r, writeEncoded(m.data(), dim, true, true, r.record(), OFFSET));
        ASSERT_EQ(headerKind(e), 7u) << dim;
        const uint32_t code = (e[0] >> ENCODED_WIDTH_SHIFT) & 3;
        EXPECT_EQ(code, dim <= 16 ? 0u : dim <= 256 ? 1u : 2u);
        const uint32_t* values = e + 1;
        EXPECT_EQ(values[0] & 0xffff, uint32_t(rawLE(1)));
        const uint32_t* pairs = values + 2;
        if (dim == 16) {
            // Pair k in bits 8k .. 8k + 7, row in the low four bits.
            EXPECT_EQ(pairs[0], 0x000f0801u);
        }
        Matrix out(m.size());
        readEncoded(out.data(), e);
        EXPECT_EQ(out, m);
    }
}

TEST(Encoded, InvalidKindEndsTheProcess)
{
    uint32_t bad[8] = {3u | ENCODED_PAIRS, 1, 1, 1, 1, 1, 1, 1};
    Matrix m = init(3), scratch(9);
    const std::string line = "VESKAR 1\\.0\\.0 \\(rev\\. 1\\) fatal error: invalid encoded DBM to ";
    EXPECT_EXIT(readEncoded(m.data(), bad), ::testing::ExitedWithCode(2), line + "read\n");
    EXPECT_EXIT(equalsEncoded(m.data(), 3, bad), ::testing::ExitedWithCode(2), line + "compare with\n");
    EXPECT_EXIT(encodedContainsZero(bad), ::testing::ExitedWithCode(2), line + "test\n");
    EXPECT_EXIT(relationEncodedOrDecode(m.data(), 3, bad, scratch.data()),
                ::testing::ExitedWithCode(2), line + "compute relation with\n");
    bad[0] |= ENCODED_INT16;
    EXPECT_EXIT(relationEncodedQuick(m.data(), 3, bad, nullptr), ::testing::ExitedWithCode(2),
                line + "compute relation with\n");
    uint32_t bits[1];
    EXPECT_EXIT(readEncodedWithGraph(bits, bad, false, m.data()), ::testing::ExitedWithCode(2),
                line + "read\n");
}

TEST(Encoded, DataAllocatorBackedWriters)
{
    base::DataAllocator pool;
    const Allocator a = {&pool, base::DataAllocator::allocateCallback,
                         base::DataAllocator::deallocateCallback};
    std::mt19937 rng(3);
    for (int round = 0; round < 50; ++round) {
        Matrix m = oracle::randomDbm(rng, 6, 5, 4);
        uint32_t* block = writeEncoded(m.data(), 6, true, true, a, OFFSET);
        EXPECT_TRUE(equalsEncoded(m.data(), 6, block + OFFSET));
        pool.deallocate(block, encodedSize(block + OFFSET) + OFFSET);
    }
    Matrix m = init(4);
    uint32_t* block = writeEncoded(m.data(), 4, true, true, defaultAllocator, 0);
    EXPECT_EQ(block[0], 4u | 0x60000u);
    base::deleteWords(block);
}

// ---------------------------------------------------------------------
// Round trips of random zones through every layout.

struct Layout {
    const char* name;
    uint32_t dim;
    int32_t maxC;
    uint32_t constraints;
};

// Test lists name a layout, not the bytes of its name's pointer.
void PrintTo(const Layout& l, std::ostream* os)
{
    *os << l.name;
}

class EncodedRoundTrip : public ::testing::TestWithParam<Layout> {};

// A random zone; with few constraints on many clocks the graph is small.
Matrix randomZone(std::mt19937& rng, const Layout& l)
{
    Matrix m = oracle::initMatrix(l.dim);
    for (;;) {
        m = oracle::initMatrix(l.dim);
        for (uint32_t c = 0; l.dim >= 2 && c < l.constraints; ++c) {
            ClockConstraint k = oracle::randomConstraint(rng, l.dim, l.maxC);
            if (rng() % 3 == 0) {
                k.j = 0;  // upper bounds keep far clocks apart
                if (k.i == 0) {
                    k.i = 1;
                }
                k.value = rawBound(std::abs(rawConstant(k.value)), rng() % 2);
            }
            at(m, l.dim, k.i, k.j) = std::min(at(m, l.dim, k.i, k.j), k.value);
        }
        if (oracle::referenceClose(m, l.dim)) {
            return m;
        }
    }
}

TEST_P(EncodedRoundTrip, EveryWriterAndTest)
{
    const Layout l = GetParam();
    const uint32_t dim = l.dim;
    std::mt19937 rng(97 + dim * 7 + l.constraints);
    std::map<uint32_t, int> kinds;
    const size_t words = (size_t(dim) * dim + 31) / 32;
    const int rounds = dim >= 300 ? 4 : dim >= 40 ? 15 : 60;
    for (int round = 0; round < rounds; ++round) {
        const Matrix m = randomZone(rng, l);
        const Matrix other = rng() % 2 ? randomZone(rng, l) : [&] {
            Matrix t = m;  // a neighbour: one bound changed
            for (int tries = 0; tries < 10; ++tries) {
                Matrix u = m;
                ClockConstraint k = oracle::randomConstraint(rng, dim, l.maxC);
                RawBound& e = at(u, dim, k.i, k.j);
                // Widening a lower bound goes back to x >= 0 only.
                e = rng() % 2 ? std::min(e, k.value) : (k.i == 0 ? RAW_LE_ZERO : INF);
                if (oracle::referenceClose(u, dim)) {
                    return u;
                }
            }
            return t;
        }();
        std::vector<uint32_t> graph(words);
        const uint32_t count = analyseMinimalGraph(m.data(), dim, graph.data());

        // The graph closes back to the zone, and no constraint of it is
        // redundant.
        if (dim <= 12) {
            Matrix back = oracle::initMatrix(dim);
            for (uint32_t x = 0; x < dim * dim; ++x) {
                if ((graph[x / 32] >> (x % 32)) & 1) {
                    back[x] = m[x];
                }
            }
            ASSERT_TRUE(oracle::referenceClose(back, dim));
            EXPECT_EQ(back, m);
        }

        for (int writer = 0; writer < 5; ++writer) {
            SCOPED_TRACE(writer);
            Recorder r;
            std::vector<uint32_t> bits = graph;
            uint32_t* block = nullptr;
            switch (writer) {
            case 0: block = writeEncoded(m.data(), dim, false, false, r.record(), OFFSET); break;
            case 1: block = writeEncoded(m.data(), dim, false, true, r.record(), OFFSET); break;
            case 2: block = writeEncoded(m.data(), dim, true, false, r.record(), OFFSET); break;
            case 3: block = writeEncoded(m.data(), dim, true, true, r.record(), OFFSET); break;
            default:
                block = writeEncodedMin(m.data(), dim, bits.data(), count, true, r.record(), OFFSET);
                break;
            }
            const uint32_t* e = written(r, block);
            ++kinds[headerKind(e)];
            EXPECT_EQ(encodedDimension(e), dim);

            Matrix out(m.size(), 12345);
            EXPECT_EQ(readEncoded(out.data(), e), dim);
            ASSERT_EQ(out, m) << oracle::show(m, dim);

            EXPECT_TRUE(equalsEncoded(m.data(), dim, e));
            EXPECT_EQ(equalsEncoded(other.data(), dim, e), other == m)
                << oracle::show(m, dim) << "\n" << oracle::show(other, dim) << std::hex << e[0];
            std::vector<uint32_t> given = graph;
            uint32_t givenCount = count;
            EXPECT_TRUE(equalsEncodedWithGraph(m.data(), dim, given.data(), givenCount, e));
            std::vector<uint32_t> otherGraph(words);
            uint32_t otherCount = analyseMinimalGraph(other.data(), dim, otherGraph.data());
            EXPECT_EQ(equalsEncodedWithGraph(other.data(), dim, otherGraph.data(), otherCount, e),
                      other == m);
            Matrix scratch(m.size());
            EXPECT_EQ(equalsEncodedOrDecode(other.data(), dim, e, scratch.data()), other == m);

            EXPECT_EQ(encodedContainsZero(e), containsZero(m.data(), dim));

            const Relation exact = relation(other.data(), m.data(), dim);
            EXPECT_EQ(relationEncodedOrDecode(other.data(), dim, e, scratch.data()), exact);
            const Relation quick = relationEncodedQuick(other.data(), dim, e, scratch.data());
            EXPECT_TRUE(quick == exact || (quick == SUBSET && exact == EQUAL));
            const bool inside = isSubsetEq(other.data(), m.data(), dim);
            EXPECT_EQ(relationEncodedOrDecode(other.data(), dim, e, nullptr),
                      inside ? SUBSET : DIFFERENT);
            EXPECT_EQ(relationEncodedOrDecode(m.data(), dim, e, scratch.data()), EQUAL);

            Matrix joined = other;
            convexUnionEncoded(joined.data(), dim, e, scratch.data());
            Matrix expectedJoin = other;
            convexUnionCore(expectedJoin.data(), m.data(), dim);
            EXPECT_EQ(joined, expectedJoin);

            // The full graph of the stored zone, decoded or not.
            for (bool decoded : {false, true}) {
                std::vector<uint32_t> readBits(words + 1, 0xffffffffu);
                Matrix into = decoded ? m : Matrix(m.size(), 777);
                EXPECT_EQ(readEncodedWithGraph(readBits.data(), e, decoded, into.data()), count);
                EXPECT_EQ(into, m);
                readBits.resize(words);
                EXPECT_EQ(readBits, graph);
            }
        }
        std::vector<uint32_t> pairs(count);
        graphToIndexPairs(graph.data(), count, pairs.data(), dim);
        for (uint32_t k = 1; k < count; ++k) {
            uint32_t a = (pairs[k - 1] & 0xffff) * dim + (pairs[k - 1] >> 16);
            uint32_t b = (pairs[k] & 0xffff) * dim + (pairs[k] >> 16);
            EXPECT_LT(a, b);
        }
    }
    std::string seen;
    for (auto& k : kinds) {
        seen += " " + std::to_string(k.first);
    }
    RecordProperty("kinds", seen);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, EncodedRoundTrip,
    ::testing::Values(Layout{"dim2", 2, 4, 2}, Layout{"dim3", 3, 4, 3}, Layout{"dim4", 4, 30000, 6},
                      Layout{"dim5wide", 5, 100000, 8}, Layout{"dim8", 8, 6, 12},
                      Layout{"dim8sparse", 8, 6, 2}, Layout{"dim20sparse", 20, 40, 4},
                      Layout{"dim20wide", 20, 70000, 5}, Layout{"dim40", 40, 9, 60},
                      Layout{"dim300sparse", 300, 9, 3}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

// Zones at the limits of the bounds, some of whose bounds saturated: every
// writer reads back the zone, and its minimal graph closes back to it.
TEST(Encoded, ZonesAtTheLimitsRoundTrip)
{
    std::mt19937 rng(131);
    for (int round = 0; round < 400; ++round) {
        const uint32_t dim = 2 + round % 6;
        Matrix m = init(dim);
        for (uint32_t c = 0; c < 1 + rng() % (2 * dim); ++c) {
            const ClockConstraint k = oracle::randomLimitConstraint(rng, dim);
            at(m, dim, k.i, k.j) = std::min(at(m, dim, k.i, k.j), k.value);
        }
        if (!dbm::close(m.data(), dim)) {
            continue;
        }
        SCOPED_TRACE(oracle::show(m, dim));
        std::vector<uint32_t> graph((size_t(dim) * dim + 31) / 32);
        const uint32_t count = analyseMinimalGraph(m.data(), dim, graph.data());
        Matrix back = init(dim);
        for (uint32_t x = 0; x < dim * dim; ++x) {
            if ((graph[x / 32] >> (x % 32)) & 1) {
                back[x] = m[x];
            }
        }
        ASSERT_TRUE(oracle::referenceClose(back, dim));
        EXPECT_EQ(back, m);
        for (int writer = 0; writer < 3; ++writer) {
            Recorder r;
            std::vector<uint32_t> bits = graph;
            uint32_t* block = writer == 0   ? writeEncoded(m.data(), dim, false, false, r.record(), OFFSET)
                              : writer == 1 ? writeEncoded(m.data(), dim, true, true, r.record(), OFFSET)
                                            : writeEncodedMin(m.data(), dim, bits.data(), count, true,
                                                              r.record(), OFFSET);
            const uint32_t* e = written(r, block);
            Matrix out(m.size(), 12345);
            EXPECT_EQ(readEncoded(out.data(), e), dim);
            EXPECT_EQ(out, m) << writer;
            EXPECT_TRUE(equalsEncoded(m.data(), dim, e));
        }
    }
}

// Zones of up to 16 clocks stored as graphs are rebuilt on 16-bit lanes
// while (dim - 1) times the largest bound stays below 8192: chains of
// equal bounds through every clock, whose longest path is near that
// product, just below the edge and above it (twice as far), with a few
// small bounds besides; both value widths, back to the same matrix.
TEST(Encoded, ChainsAtTheEdgeOfNarrowPathsRoundTrip)
{
    std::mt19937 rng(5150);
    for (int round = 0; round < 1200; ++round) {
        const uint32_t dim = 3 + round % 15;
        const uint32_t target = round % 2 == 0 ? 8192 : 16384;
        const int32_t c = int32_t(target / (dim - 1) / 2) - 1 - int32_t(rng() % 2);
        std::vector<uint32_t> order(dim - 1);
        for (uint32_t k = 0; k < dim - 1; ++k) {
            order[k] = k + 1;
        }
        std::shuffle(order.begin(), order.end(), rng);
        order.push_back(0);
        Matrix m = init(dim);
        for (uint32_t k = 0; k + 1 < dim; ++k) {
            at(m, dim, order[k], order[k + 1]) = dbm::rawBound(c, rng() % 2 == 0);
        }
        for (uint32_t extra = rng() % 3; extra > 0; --extra) {
            const ClockConstraint k = oracle::randomConstraint(rng, dim, 3);
            at(m, dim, k.i, k.j) = std::min(at(m, dim, k.i, k.j), k.value);
        }
        if (!oracle::referenceClose(m, dim)) {
            continue;
        }
        SCOPED_TRACE(oracle::show(m, dim));
        for (const bool int16 : {false, true}) {
            Recorder r;
            const uint32_t* e = written(r, writeEncoded(m.data(), dim, true, int16, r.record(), OFFSET));
            Matrix out(m.size(), 12345);
            EXPECT_EQ(readEncoded(out.data(), e), dim);
            EXPECT_EQ(out, m);
        }
    }
}

// Random zones of dimensions 1 to maxDim (with a dimension up to 40 every
// tenth round and up to 80 every hundredth), constraints from `constraint`
// of which every fourth has the opposite bound close a cycle of weight zero
// (equal clocks); the minimal graph of each closed one against its
// definition (bits and count).
template <typename Constraint>
void expectMinimalGraphsAsDefined(uint32_t seed, int rounds, uint32_t maxDim,
                                  Constraint constraint)
{
    std::mt19937 rng(seed);
    for (int round = 0; round < rounds; ++round) {
        const uint32_t dim =
            1 + uint32_t(rng() % (round % 100 == 0 ? 80 : round % 10 == 0 ? 40 : maxDim));
        Matrix m = init(dim);
        const uint32_t constraints = uint32_t(rng() % (3 * dim + 1));
        for (uint32_t c = 0; dim >= 2 && c < constraints; ++c) {
            const ClockConstraint k = constraint(rng, dim, round);
            at(m, dim, k.i, k.j) = std::min(at(m, dim, k.i, k.j), k.value);
            if (rng() % 4 == 0) {
                RawBound& back = at(m, dim, k.j, k.i);
                back = std::min(back, dbm::rawBound(-rawConstant(k.value), true));
                at(m, dim, k.i, k.j) = dbm::rawBound(rawConstant(k.value), true);
            }
        }
        if (!oracle::referenceClose(m, dim)) {
            continue;
        }
        SCOPED_TRACE(oracle::show(m, dim));
        std::vector<uint32_t> graph((size_t(dim) * dim + 31) / 32 + 1, 0xdeadbeefu);
        const uint32_t count = analyseMinimalGraph(m.data(), dim, graph.data());
        const std::vector<bool> expected =
            oracle::referenceMinimalGraph(m, dim, dbm::mayHoldSaturatedBounds(m.data(), dim));
        uint32_t expectedCount = 0;
        for (uint32_t x = 0; x < dim * dim; ++x) {
            ASSERT_EQ((graph[x / 32] >> (x % 32)) & 1, uint32_t(expected[x])) << x;
            expectedCount += expected[x];
        }
        EXPECT_EQ(count, expectedCount);
    }
}

// Small and wide constants (rows analysed at once and not), and zones at
// the limits where every finite bound is kept.
TEST(Encoded, MinimalGraphAsDefined)
{
    expectMinimalGraphsAsDefined(4242, 3000, 12, [](std::mt19937& rng, uint32_t dim, int round) {
        const int32_t maxC = round % 3 == 0 ? 3 : round % 3 == 1 ? 40 : 200000;
        return round % 7 == 6 ? oracle::randomLimitConstraint(rng, dim)
                              : oracle::randomConstraint(rng, dim, maxC);
    });
}

// Up to 16 clocks whose bounds all stay within +-4095 are analysed on
// 16-bit lanes: constants on both sides of that edge, so that a zone's
// bounds and the sums of two of them reach it, cross it or stay just
// inside.
TEST(Encoded, MinimalGraphAtTheEdgeOfNarrowBounds)
{
    expectMinimalGraphsAsDefined(977, 4000, 17, [](std::mt19937& rng, uint32_t dim, int round) {
        ClockConstraint k = oracle::randomConstraint(rng, dim, 3);
        if (round % 5 != 0 || rng() % 3 == 0) {
            static const int32_t edges[] = {4094, 4095, 4096, 2047, 2048, 100};
            const int32_t c = edges[rng() % 6] - int32_t(rng() % 3);
            k.value = dbm::rawBound(rng() % 2 == 0 ? c : -c, rng() % 2 == 0);
        }
        return k;
    });
}

// Zones of 3 to 16 clocks with small bounds (the 16-bit analysis) where
// several clocks are equal: classes of two to five members, some with the
// reference clock, beside strict and non-strict bounds between classes.
TEST(Encoded, MinimalGraphWithClassesOnNarrowBounds)
{
    expectMinimalGraphsAsDefined(31, 3000, 16, [](std::mt19937& rng, uint32_t dim, int round) {
        ClockConstraint k = oracle::randomConstraint(rng, dim, round % 2 == 0 ? 4 : 900);
        if (rng() % 3 != 0) {
            // Mostly between neighbours, so that classes grow past two.
            k.j = int32_t((uint32_t(k.i) + 1 + rng() % 2) % dim);
            if (k.j == k.i) {
                k.j = int32_t((uint32_t(k.i) + 1) % dim);
            }
            k.value = dbm::rawBound(rawConstant(k.value), true);
        }
        return k;
    });
}

// Every layout kind is produced by some zone above.
TEST(Encoded, AllValidKindsAreWritten)
{
    std::set<uint32_t> kinds;
    std::mt19937 rng(5);
    for (const Layout& l : {Layout{"", 3, 4, 3}, Layout{"", 4, 30000, 6}, Layout{"", 8, 6, 2},
                            Layout{"", 20, 40, 4}, Layout{"", 20, 70000, 5}, Layout{"", 8, 6, 12},
                            Layout{"", 6, 70000, 12}}) {
        for (int round = 0; round < 40; ++round) {
            Matrix m = randomZone(rng, l);
            for (int writer = 0; writer < 4; ++writer) {
                uint32_t* block = writeEncoded(m.data(), l.dim, writer & 1, writer & 2,
                                               defaultAllocator, 0);
                if (block[0] > 1 && (block[0] & 0xffff) > 2 && block[0] != (l.dim | 0x60000u)) {
                    kinds.insert((block[0] >> 16) & 7);
                }
                base::deleteWords(block);
            }
        }
    }
    EXPECT_EQ(kinds, (std::set<uint32_t>{0, 1, 4, 5, 6, 7}));
}

} // namespace
