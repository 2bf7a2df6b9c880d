#include "stores/bit_table.h"

#include <cstring>
#include <new>

#include "base/hash.h"
#include "runtime/symbolic_state.h"

namespace stores {

void BitTable::setSize(int32_t log2)
{
    const int32_t k = log2 < FEWEST_BITS ? FEWEST_BITS : log2 > MOST_BITS ? MOST_BITS : log2;
    if (k != log2Size) {
        words.reset();
        log2Size = k;
    }
}

void BitTable::make()
{
    if (!words) {
        // calloc: the pages of a large table are taken as the bits are set.
        words.reset(static_cast<uint32_t*>(std::calloc(wordCount(), sizeof(uint32_t))));
        if (!words) {
            throw std::bad_alloc();
        }
    }
}

void BitTable::clear()
{
    if (words) {
        std::memset(words.get(), 0, wordCount() * sizeof(uint32_t));
    }
}

uint32_t BitTable::discreteHash(const CSS::StateKey& key)
{
    const SymbolicState* s = key.state;
    return base::hashWords(s->integers.data(), uint32_t(s->integers.size()), key.locationHash);
}

uint32_t BitTable::bitOf(uint32_t discrete, const dbm::dbm_t& dbm) const
{
    const uint32_t hash = CSS::hashDbm(dbm, discrete);
    // k = 32 keeps the whole hash: never shift a 32-bit word by 32.
    return uint32_t(uint64_t(hash) >> (32 - log2Size));
}

} // namespace stores
