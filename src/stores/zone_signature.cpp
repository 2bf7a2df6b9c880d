#include "stores/zone_signature.h"

#include <algorithm>

namespace {

const uint32_t FIELD_BITS = 21;
const int64_t SUM_BIAS = int64_t(1) << 19;  // fields hold sum + bias below 2^20

// The group of a row: a multiplicative hash, so that clocks declared in a
// regular pattern (one per process, say) spread over the groups.
uint32_t groupOf(uint32_t row)
{
    return uint32_t((uint64_t(row * 2654435761u) * ZoneSignature::SUM_GROUPS) >> 32);
}

ZoneSignature bits(const dbm::RawBound* m, uint32_t dim)
{
    ZoneSignature s;
    uint64_t above = 0;
    uint64_t below = 0;
    uint64_t farBelow = 0;
    // Pair k sets bit k mod 31 (and 32 above it for the opposite entry);
    // only the first 31 pairs mark below and far below.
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
        const dbm::RawBound* row = m + size_t(i) * dim;
        for (uint32_t j = i + 1; j < dim; ++j) {
            add(row[j], m[size_t(j) * dim + i]);
        }
    }
    for (uint32_t j = 1; j < dim; ++j) {
        add(m[j], m[size_t(j) * dim]);
    }
    s.words[0] = above;
    s.words[1] = below;
    s.words[2] = farBelow;
    return s;
}

ZoneSignature sums(const dbm::RawBound* m, uint32_t dim)
{
    uint32_t rows[ZoneSignature::SUM_GROUPS] = {};
    for (uint32_t i = 0; i < dim; ++i) {
        ++rows[groupOf(i)];
    }
    // The largest group's entries, each within +-limit, sum within the
    // bias.
    const int64_t entries = int64_t(*std::max_element(rows, rows + ZoneSignature::SUM_GROUPS)) *
                            (dim - 1);
    const int64_t limit = (SUM_BIAS - 1) / entries;
    int64_t sum[ZoneSignature::SUM_GROUPS] = {};
    for (uint32_t i = 0; i < dim; ++i) {
        int64_t& into = sum[groupOf(i)];
        const dbm::RawBound* row = m + size_t(i) * dim;
        for (uint32_t j = 0; j < dim; ++j) {
            if (j != i) {
                into += std::min(std::max(int64_t(row[j]), -limit), limit);
            }
        }
    }
    ZoneSignature s;
    for (uint32_t g = 0; g < ZoneSignature::SUM_GROUPS; ++g) {
        s.words[g / 3] |= uint64_t(sum[g] + SUM_BIAS) << (FIELD_BITS * (g % 3));
    }
    s.words[0] |= uint64_t(1) << 63;
    return s;
}

} // namespace

ZoneSignature ZoneSignature::of(const dbm::RawBound* m, uint32_t dim)
{
    return dim <= BITS_DIMENSION ? bits(m, dim) : sums(m, dim);
}

void SignatureSpan::add(const ZoneSignature& s)
{
    if ((s.words[0] & ZoneSignature::SUMS) == 0) {
        upper.words[0] |= s.words[0];
        lower.words[0] &= s.words[0];
        for (int w = 1; w < 3; ++w) {
            upper.words[w] &= s.words[w];
            lower.words[w] |= s.words[w];
        }
        return;
    }
    // Field by field; the form bit stays set in both.
    const uint64_t field = (uint64_t(1) << FIELD_BITS) - 1;
    for (int w = 0; w < 3; ++w) {
        uint64_t up = upper.words[w] & ZoneSignature::SUMS;
        uint64_t low = lower.words[w] & ZoneSignature::SUMS;
        for (uint32_t shift = 0; shift < 3 * FIELD_BITS; shift += FIELD_BITS) {
            const uint64_t a = (s.words[w] >> shift) & field;
            up |= std::max((upper.words[w] >> shift) & field, a) << shift;
            low |= std::min((lower.words[w] >> shift) & field, a) << shift;
        }
        upper.words[w] = up;
        lower.words[w] = low;
    }
}
