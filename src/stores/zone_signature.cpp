#include "stores/zone_signature.h"

ZoneSignature ZoneSignature::of(const dbm::RawBound* m, uint32_t dim)
{
    ZoneSignature s;
    uint32_t k = 0;
    auto add = [&](uint32_t i, uint32_t j) {
        const uint32_t bit = k % 32;
        const dbm::RawBound ij = m[size_t(i) * dim + j];
        const dbm::RawBound ji = m[size_t(j) * dim + i];
        s.above |= uint64_t(ij > dbm::RAW_LE_ZERO) << bit | uint64_t(ji > dbm::RAW_LE_ZERO)
                                                               << (bit + 32);
        if (k < 32) {
            s.below |= uint64_t(ij < dbm::RAW_LE_ZERO) << bit |
                       uint64_t(ji < dbm::RAW_LE_ZERO) << (bit + 32);
            s.farBelow |= uint64_t(ij < dbm::RAW_LT_ZERO) << bit |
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
