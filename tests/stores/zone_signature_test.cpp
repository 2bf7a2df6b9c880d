#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../dbm/oracle.h"
#include "dbm/raw.h"
#include "stores/zone_signature.h"

namespace {

// The signature as first written, entry by entry: the oracle of the
// word-at-a-time one.
namespace reference {

uint32_t groupOf(uint32_t row)
{
    return uint32_t((uint64_t(row * 2654435761u) * ZoneSignature::SUM_GROUPS) >> 32);
}

ZoneSignature bits(const dbm::RawBound* m, uint32_t dim)
{
    uint64_t above = 0;
    uint64_t below = 0;
    uint64_t farBelow = 0;
    uint32_t bit = 0;
    bool first = true;
    auto add = [&](dbm::RawBound ij, dbm::RawBound ji) {
        above |= uint64_t(ij > dbm::RAW_LE_ZERO) << bit | uint64_t(ji > dbm::RAW_LE_ZERO) << (bit + 32);
        if (first) {
            below |= uint64_t(ij < dbm::RAW_LE_ZERO) << bit | uint64_t(ji < dbm::RAW_LE_ZERO)
                                                                  << (bit + 32);
            farBelow |= uint64_t(ij < dbm::RAW_LT_ZERO) << bit |
                        uint64_t(ji < dbm::RAW_LT_ZERO) << (bit + 32);
        }
        if (++bit == 31) {
            bit = 0;
            first = false;
        }
    };
    for (uint32_t i = 1; i < dim; ++i) {
        for (uint32_t j = i + 1; j < dim; ++j) {
            add(m[size_t(i) * dim + j], m[size_t(j) * dim + i]);
        }
    }
    for (uint32_t j = 1; j < dim; ++j) {
        add(m[j], m[size_t(j) * dim]);
    }
    ZoneSignature s;
    s.words[0] = above;
    s.words[1] = below;
    s.words[2] = farBelow;
    return s;
}

ZoneSignature sums(const dbm::RawBound* m, uint32_t dim)
{
    const int64_t bias = int64_t(1) << 19;
    uint32_t rows[ZoneSignature::SUM_GROUPS] = {};
    for (uint32_t i = 0; i < dim; ++i) {
        ++rows[groupOf(i)];
    }
    const int64_t entries = int64_t(*std::max_element(rows, rows + ZoneSignature::SUM_GROUPS)) *
                            (dim - 1);
    const int64_t limit = (bias - 1) / entries;
    int64_t sum[ZoneSignature::SUM_GROUPS] = {};
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            if (j != i) {
                sum[groupOf(i)] +=
                    std::min(std::max(int64_t(m[size_t(i) * dim + j]), -limit), limit);
            }
        }
    }
    ZoneSignature s;
    for (uint32_t g = 0; g < ZoneSignature::SUM_GROUPS; ++g) {
        s.words[g / 3] |= uint64_t(sum[g] + bias) << (21 * (g % 3));
    }
    s.words[0] |= uint64_t(1) << 63;
    return s;
}

ZoneSignature of(const dbm::RawBound* m, uint32_t dim)
{
    return dim <= ZoneSignature::BITS_DIMENSION ? bits(m, dim) : sums(m, dim);
}

} // namespace reference

// Some pair of clocks on which the zones leave a gap.
bool referenceApart(const oracle::Matrix& a, const oracle::Matrix& b, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            if (i != j && dbm::separated(oracle::at(a, dim, i, j), oracle::at(b, dim, j, i))) {
                return true;
            }
        }
    }
    return false;
}

// Whatever the signatures say of the nesting of a and b, the zones bear
// out; counts the pairs that do not nest and those the signatures show.
void checkNesting(const oracle::Matrix& a, const oracle::Matrix& b, uint32_t dim,
                  const std::string& where, size_t& different, size_t& shownDifferent)
{
    const ZoneSignature sa = ZoneSignature::of(a.data(), dim);
    const ZoneSignature sb = ZoneSignature::of(b.data(), dim);
    const bool aInB = dbm::isSubsetEq(a.data(), b.data(), dim);
    const bool bInA = dbm::isSubsetEq(b.data(), a.data(), dim);
    if (!ZoneSignature::mayBeInside(sa, sb)) {
        EXPECT_FALSE(aInB) << where;
    }
    if (!ZoneSignature::mayBeInside(sb, sa)) {
        EXPECT_FALSE(bInA) << where;
    }
    different += !aInB && !bInA ? 1 : 0;
    shownDifferent += !ZoneSignature::mayNest(sa, sb) ? 1 : 0;
}

// Random zones with small constants around 0, where most pairs nest, lie
// apart or touch, of dimensions 2 to 14 (from 10 on, pairs share bits or
// have none; the signatures are bits up to BITS_DIMENSION):
// whatever the signatures rule out is ruled out by the zones, and they
// rule out most of it.
TEST(ZoneSignature, RulesOutOnlyWhatTheZonesDo)
{
    std::mt19937 rng(7);
    for (uint32_t dim = 2; dim <= 14; ++dim) {
        size_t different = 0;
        size_t shownDifferent = 0;
        size_t apart = 0;
        size_t shownApart = 0;
        for (int round = 0; round < 200; ++round) {
            const oracle::Matrix a = oracle::randomDbm(rng, dim, 3, dim + rng() % (2 * dim));
            const oracle::Matrix b = oracle::randomDbm(rng, dim, 3, dim + rng() % (2 * dim));
            const ZoneSignature sa = ZoneSignature::of(a.data(), dim);
            const ZoneSignature sb = ZoneSignature::of(b.data(), dim);
            // A zone against itself: nothing ruled out.
            EXPECT_TRUE(ZoneSignature::mayBeInside(sa, sa));
            EXPECT_FALSE(ZoneSignature::apart(sa, sa));
            checkNesting(a, b, dim,
                         "dimension " + std::to_string(dim) + " round " + std::to_string(round),
                         different, shownDifferent);
            const bool gap = referenceApart(a, b, dim);
            EXPECT_EQ(ZoneSignature::apart(sa, sb), ZoneSignature::apart(sb, sa));
            if (ZoneSignature::apart(sa, sb)) {
                EXPECT_TRUE(gap) << "dimension " << dim << " round " << round;
            }
            apart += gap ? 1 : 0;
            shownApart += ZoneSignature::apart(sa, sb) ? 1 : 0;
        }
        // One or two clocks seldom bring bounds to 0.
        if (dim >= 4) {
            EXPECT_GE(shownDifferent, different * 3 / 4) << "dimension " << dim;
            EXPECT_GE(shownApart, apart / 2) << "dimension " << dim;
        }
        EXPECT_GE(apart, 40u) << "dimension " << dim;
    }
}

// Above BITS_DIMENSION the signatures are sums.  Zones and zones cut from
// them (so inside them), with constants small and near the limits where
// clamping decides: a zone inside another is never ruled out, zones that
// do not nest mostly are, and the sums tell no gap.
TEST(ZoneSignature, SumsRuleOutOnlyWhatTheZonesDo)
{
    std::mt19937 rng(11);
    for (uint32_t dim : {ZoneSignature::BITS_DIMENSION + 1, 20u, 25u, 37u, 44u}) {
        for (int32_t maxC : {8, 1000000, 1073741000}) {
            size_t different = 0;
            size_t shownDifferent = 0;
            for (int round = 0; round < 60; ++round) {
                const oracle::Matrix a = oracle::randomDbm(rng, dim, maxC, dim + rng() % dim);
                oracle::Matrix cut = a;
                for (int tries = 0;; ++tries) {
                    cut = a;
                    const dbm::ClockConstraint c = oracle::randomConstraint(rng, dim, maxC);
                    oracle::RawBound& e = oracle::at(cut, dim, c.i, c.j);
                    e = std::min(e, c.value);
                    if (oracle::referenceClose(cut, dim) || tries > 50) {
                        break;
                    }
                }
                if (!oracle::referenceClose(cut, dim)) {
                    continue;
                }
                const oracle::Matrix b = oracle::randomDbm(rng, dim, maxC, dim + rng() % dim);
                const ZoneSignature sa = ZoneSignature::of(a.data(), dim);
                const ZoneSignature sb = ZoneSignature::of(b.data(), dim);
                const ZoneSignature sc = ZoneSignature::of(cut.data(), dim);
                EXPECT_TRUE(ZoneSignature::mayBeInside(sa, sa));
                EXPECT_TRUE(ZoneSignature::mayBeInside(sc, sa))
                    << "dimension " << dim << " constants " << maxC << " round " << round;
                EXPECT_FALSE(ZoneSignature::apart(sa, sb));
                checkNesting(a, b, dim,
                             "dimension " + std::to_string(dim) + " constants " +
                                 std::to_string(maxC) + " round " + std::to_string(round),
                             different, shownDifferent);
            }
            EXPECT_GE(shownDifferent, different * 3 / 4)
                << "dimension " << dim << " constants " << maxC;
            EXPECT_GE(different, 30u) << "dimension " << dim << " constants " << maxC;
        }
    }
}

// A span of a set of signatures answers for each member: a zone that may
// lie inside a member may lie inside the span's upper end, and the lower
// end may lie inside a zone that holds a member, in both forms and with
// constants near the limits of the sums.  A span of one signature is the
// signature itself, so it rules out what mayNest does, each way.
TEST(ZoneSignature, ASpanNestsWithWhatItsMembersNestWith)
{
    std::mt19937 rng(13);
    for (uint32_t dim : {3u, 5u, 9u, ZoneSignature::BITS_DIMENSION, 20u, 37u}) {
        for (int32_t maxC : {4, 1073741000}) {
            size_t ruledOut = 0;
            for (int round = 0; round < 40; ++round) {
                std::vector<ZoneSignature> members;
                for (uint32_t k = 0; k < 1 + rng() % 16; ++k) {
                    const oracle::Matrix m =
                        oracle::randomDbm(rng, dim, maxC, 1 + rng() % (2 * dim));
                    members.push_back(ZoneSignature::of(m.data(), dim));
                }
                SignatureSpan span(members[0]);
                for (size_t k = 1; k < members.size(); ++k) {
                    span.add(members[k]);
                }
                for (int probe = 0; probe < 20; ++probe) {
                    const oracle::Matrix m =
                        oracle::randomDbm(rng, dim, maxC, 1 + rng() % (2 * dim));
                    const ZoneSignature z = ZoneSignature::of(m.data(), dim);
                    const std::string where = "dimension " + std::to_string(dim) + " round " +
                                              std::to_string(round) + " probe " +
                                              std::to_string(probe);
                    bool inside = false;
                    bool holds = false;
                    for (const ZoneSignature& e : members) {
                        inside = inside || ZoneSignature::mayBeInside(z, e);
                        holds = holds || ZoneSignature::mayBeInside(e, z);
                    }
                    if (inside) {
                        EXPECT_TRUE(ZoneSignature::mayBeInside(z, span.upper)) << where;
                    }
                    if (holds) {
                        EXPECT_TRUE(ZoneSignature::mayBeInside(span.lower, z)) << where;
                    }
                    EXPECT_TRUE(span.mayNestWithSome(z) || (!inside && !holds)) << where;
                    ruledOut += span.mayNestWithSome(z) ? 0 : 1;
                    if (members.size() == 1) {
                        EXPECT_EQ(ZoneSignature::mayBeInside(z, members[0]),
                                  ZoneSignature::mayBeInside(z, span.upper))
                            << where;
                        EXPECT_EQ(ZoneSignature::mayBeInside(members[0], z),
                                  ZoneSignature::mayBeInside(span.lower, z))
                            << where;
                    }
                }
            }
            // Spans of a few zones still rule out some.
            EXPECT_GT(ruledOut, 0u) << "dimension " << dim << " constants " << maxC;
        }
    }
}

// The signature of every matrix is the reference's, word for word, in
// both forms (dimensions 1 to 40): closed zones of a few constraints
// (more would mostly leave them empty) with small constants and with
// constants at the limits, and matrices of arbitrary words, where
// every bound may be no bound, saturated, around 0, at the edges of
// 16 bits or anywhere in range.
TEST(ZoneSignature, MatchesTheEntryByEntryReference)
{
    std::mt19937 rng(17);
    const dbm::RawBound special[] = {dbm::RAW_INFINITY,  dbm::RAW_INFINITY + 1, dbm::RAW_LOWEST,
                                     dbm::RAW_LOWEST - 3, dbm::RAW_LE_ZERO,      dbm::RAW_LT_ZERO,
                                     dbm::rawLE(1),       dbm::rawLT(1),         dbm::rawLE(-1),
                                     dbm::rawLT(-1),      INT32_MAX,             INT32_MIN,
                                     // the edges of 16-bit narrowing
                                     32767, 32768, -32768, -32769, 65535, -65536};
    for (uint32_t dim = 1; dim <= 40; ++dim) {
        for (int round = 0; round < 100; ++round) {
            oracle::Matrix m;
            switch (round % 4) {
            case 0:
                m = oracle::randomDbm(rng, dim, 3, 1 + rng() % 8);
                break;
            case 1:
                m = oracle::randomDbm(rng, dim, 1073741000, 1 + rng() % 8);
                break;
            default:
                m.resize(size_t(dim) * dim);
                for (dbm::RawBound& e : m) {
                    const uint32_t pick = rng() % 4;
                    e = pick == 0   ? dbm::RawBound(rng())
                        : pick == 1 ? dbm::RawBound(rng() % 9) - 4
                                    : special[rng() % (sizeof special / sizeof special[0])];
                }
                break;
            }
            const ZoneSignature want = reference::of(m.data(), dim);
            const ZoneSignature got = ZoneSignature::of(m.data(), dim);
            for (int w = 0; w < 3; ++w) {
                ASSERT_EQ(want.words[w], got.words[w])
                    << "dimension " << dim << " round " << round << " word " << w;
            }
        }
    }
}

} // namespace
