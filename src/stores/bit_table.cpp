#include "stores/bit_table.h"

#include <new>

#include <sys/mman.h>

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

void UnmapTable::operator()(uint32_t* p) const
{
    munmap(p, bytes);
}

void BitTable::make()
{
    if (!words) {
        // Mapped rather than taken from the heap, so that only the pages
        // the bits reach are ever taken in: once a table of this size has
        // been freed, malloc serves the next one from memory it keeps,
        // which calloc zeroes whole.
        const size_t bytes = wordCount() * sizeof(uint32_t);
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            throw std::bad_alloc();
        }
        words = std::unique_ptr<uint32_t[], UnmapTable>(static_cast<uint32_t*>(p),
                                                         UnmapTable{bytes});
    }
}

void BitTable::clear()
{
    // Dropped rather than zeroed: a large table is mostly pages that no bit
    // ever reached, and zeroing would take all of them in just before the
    // list goes or starts again (512 MB at the largest size).  The next
    // make takes fresh pages of zeros.
    words.reset();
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
