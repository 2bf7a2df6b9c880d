// The bit table of bit-state hashing: 2^k bits, one per hash value of the
// top k bits of a state's hash, standing for every state explored with
// that value.  k lies in 5..32 (32 bits to 512 MB).
//
// The table is made on demand: by make (a list's start) or by the first
// use, so that a list used before its start loses nothing.
#ifndef VESKAR_STORES_BIT_TABLE_H
#define VESKAR_STORES_BIT_TABLE_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dbm/dbm.h"
#include "stores/css.h"

namespace stores {

// Unmaps a bit table of `bytes`.
struct UnmapTable {
    size_t bytes = 0;
    void operator()(uint32_t* p) const;
};

class BitTable {
public:
    static constexpr int32_t DEFAULT_BITS = 27;
    static constexpr int32_t FEWEST_BITS = 5;
    static constexpr int32_t MOST_BITS = 32;

    BitTable() : log2Size(DEFAULT_BITS) {}

    // The value of keys::PASSEDSIZE, brought into 5..32; a new size drops
    // the table, which the next make or use builds anew.
    void setSize(int32_t log2);
    int32_t getSize() const { return log2Size; }
    bool exists() const { return bool(words); }
    // A table of zeros, unless there is one.
    void make();
    // Every bit 0: the table goes, and the next make or use builds anew.
    void clear();

    // Bit b is bit b % 32 of word b / 32.
    bool test(uint32_t bit)
    {
        make();
        return (words[bit / 32] >> (bit % 32)) & 1u;
    }
    void set(uint32_t bit)
    {
        make();
        words[bit / 32] |= 1u << (bit % 32);
    }

    // The bit of one DBM of a state: the top k bits of the DBM's hash
    // chained from the discrete hash (discreteHash).
    uint32_t bitOf(uint32_t discrete, const dbm::dbm_t& dbm) const;
    // The hash of a state's locations and integers, from its set key.
    static uint32_t discreteHash(const CSS::StateKey& key);

private:
    size_t wordCount() const { return size_t(1) << (log2Size - 5); }

    int32_t log2Size;
    std::unique_ptr<uint32_t[], UnmapTable> words;
};

} // namespace stores

#endif
