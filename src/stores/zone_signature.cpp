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
    uint64_t& above = s.words[0];
    uint64_t& below = s.words[1];
    uint64_t& farBelow = s.words[2];
    uint32_t k = 0;
    auto add = [&](uint32_t i, uint32_t j) {
        const uint32_t bit = k % 31;
        const dbm::RawBound ij = m[size_t(i) * dim + j];
        const dbm::RawBound ji = m[size_t(j) * dim + i];
        above |= uint64_t(ij > dbm::RAW_LE_ZERO) << bit | uint64_t(ji > dbm::RAW_LE_ZERO)
                                                             << (bit + 32);
        if (k < 31) {
            below |= uint64_t(ij < dbm::RAW_LE_ZERO) << bit | uint64_t(ji < dbm::RAW_LE_ZERO)
                                                                  << (bit + 32);
            farBelow |= uint64_t(ij < dbm::RAW_LT_ZERO) << bit |
                        uint64_t(ji < dbm::RAW_LT_ZERO) << (bit + 32);
        }
        ++k;
    };
    for (uint32_t i = 1; i < dim; ++i) {
        for (uint32_t j = i + 1; j < dim; ++j) {
            add(i, j);
        }
    }
    for (uint32_t j = 1; j < dim; ++j) {
        add(0, j);
    }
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
