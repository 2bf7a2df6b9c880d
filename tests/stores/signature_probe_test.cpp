#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../dbm/oracle.h"
#include "stores/signature_probe.h"
#include "stores/zone_signature.h"

namespace {

// A word whose bits are each set with probability `density` / 8: sparse,
// dense and half-set words make signatures that nest now and then.
uint64_t randomWord(std::mt19937_64& rng, uint32_t density)
{
    uint64_t w = 0;
    for (uint32_t bit = 0; bit < 64; ++bit) {
        w |= uint64_t(rng() % 8 < density) << bit;
    }
    return w;
}

// A signature of the bits form, its words of random density.
ZoneSignature randomBitsSignature(std::mt19937_64& rng)
{
    ZoneSignature a;
    for (uint64_t& w : a.words) {
        w = randomWord(rng, 1 + rng() % 7);
    }
    a.words[0] &= ~(uint64_t(1) << 63);  // the bits form
    return a;
}

// Bits-form signatures of random words, and b built from a by setting or
// clearing a few bits so that the pair nests in one direction, the other,
// both (equal) or neither.
void expectProbeAgrees(const ZoneSignature& a, const ZoneSignature& b)
{
    const SignatureProbe probe(a);
    ASSERT_EQ(ZoneSignature::mayBeInside(a, b), probe.insideOf(b));
    ASSERT_EQ(ZoneSignature::mayBeInside(b, a), probe.holds(b));
    ASSERT_EQ(ZoneSignature::mayNest(a, b), probe.nests(b));
}

TEST(SignatureProbe, AnswersAsTheSignaturesOnRandomWords)
{
    std::mt19937_64 rng(5);
    size_t inside = 0;
    size_t holds = 0;
    for (int round = 0; round < 20000; ++round) {
        const ZoneSignature a = randomBitsSignature(rng);
        ZoneSignature b = a;
        // Each word of b moves a few bits away from a's, towards b inside
        // a (fewer above bits, more below bits) or outside it, or both.
        const uint32_t kind = rng() % 4;
        for (int w = 0; w < 3; ++w) {
            const uint64_t flip = randomWord(rng, 1) & randomWord(rng, 1);
            const bool shrink = kind == 0 || (kind == 2 && rng() % 2 == 0);
            const bool grow = kind == 1 || (kind == 2 && !shrink);
            if (w == 0 ? shrink : grow) {
                b.words[w] &= ~flip;
            } else if (w == 0 ? grow : shrink) {
                b.words[w] |= flip;
            }
        }
        b.words[0] &= ~(uint64_t(1) << 63);
        expectProbeAgrees(a, b);
        expectProbeAgrees(b, a);
        inside += ZoneSignature::mayBeInside(a, b) && !ZoneSignature::mayBeInside(b, a);
        holds += ZoneSignature::mayBeInside(b, a) && !ZoneSignature::mayBeInside(a, b);
        // A span of b and more words: the probe tests it as the span does.
        SignatureSpan span(b);
        for (int k = rng() % 4; k > 0; --k) {
            ZoneSignature c;
            for (uint64_t& w : c.words) {
                w = randomWord(rng, 1 + rng() % 7);
            }
            c.words[0] &= ~(uint64_t(1) << 63);
            span.add(c);
        }
        ASSERT_EQ(span.mayNestWithSome(a), SignatureProbe(a).nestsWithSome(span));
    }
    // Both directions, and apart, were met.
    EXPECT_GE(inside, 1000u);
    EXPECT_GE(holds, 1000u);
}

// Whether a's first word passes b's as insideOf (inside) or nests tests it,
// in the 32-bit half at `shift` only.
bool halfPasses(uint64_t a, uint64_t b, uint32_t shift, bool inside)
{
    const uint32_t x = uint32_t(a >> shift);
    const uint32_t y = uint32_t(b >> shift);
    return (x | y) == y || (!inside && (x | y) == x);
}

// The eight-at-a-time test of the first words lets through every eight
// that hold a signature passing insideOf or nests, and turns away every
// eight in which each signature fails in one half of its first word.
TEST(SignatureProbe, EightFirstWordsPassWhereOneOfThemMay)
{
    std::mt19937_64 rng(11);
    size_t passed = 0;
    size_t turnedAway = 0;
    for (int round = 0; round < 20000; ++round) {
        const ZoneSignature a = randomBitsSignature(rng);
        ZoneSignature eight[8];
        for (ZoneSignature& b : eight) {
            b = a;
            // Most signatures differ in some bits of the first word (few in
            // odd rounds, many in even ones), some only in the later words.
            for (int w = 0; w < 3; ++w) {
                if (w > 0 || rng() % 4 != 0) {
                    b.words[w] ^= round % 2 != 0 ? randomWord(rng, 1) & randomWord(rng, 1)
                                                 : randomWord(rng, 1 + rng() % 2);
                }
            }
            b.words[0] &= ~(uint64_t(1) << 63);
        }
        const SignatureProbe probe(a);
        for (const bool inside : {true, false}) {
            bool some = false;
            bool byHalves = false;
            for (const ZoneSignature& b : eight) {
                some = some || (inside ? probe.insideOf(b) : probe.nests(b));
                byHalves = byHalves || (halfPasses(a.words[0], b.words[0], 0, inside) &&
                                        halfPasses(a.words[0], b.words[0], 32, inside));
            }
            const auto at = [&eight](int k) -> const ZoneSignature& { return eight[k]; };
            const bool may = inside ? probe.firstWordsMayPass<true>(at)
                                    : probe.firstWordsMayPass<false>(at);
            if (some) {
                ASSERT_TRUE(may);
            }
            if (!byHalves) {
                ASSERT_FALSE(may);
            }
            passed += some;
            turnedAway += !byHalves;
        }
    }
    EXPECT_GE(passed, 300u);
    EXPECT_GE(turnedAway, 300u);
}

// Signatures of random zones of the dimensions of the bits form.
TEST(SignatureProbe, AnswersAsTheSignaturesOnZones)
{
    std::mt19937 rng(17);
    for (uint32_t dim = 2; dim <= ZoneSignature::BITS_DIMENSION; ++dim) {
        std::vector<ZoneSignature> signatures;
        for (int k = 0; k < 60; ++k) {
            const oracle::Matrix m = oracle::randomDbm(rng, dim, 6, rng() % (2 * dim + 1));
            signatures.push_back(ZoneSignature::of(m.data(), dim));
        }
        for (const ZoneSignature& a : signatures) {
            for (const ZoneSignature& b : signatures) {
                expectProbeAgrees(a, b);
            }
        }
    }
}

} // namespace
