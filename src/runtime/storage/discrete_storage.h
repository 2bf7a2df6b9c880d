// Discrete state storages: each distinct vector of 32-bit integers is kept
// once (hash-consing) behind a one-word handle, so equal vectors get equal
// handles.  The state set keeps the location vectors, integers and meta
// integers of its states here.
//
// Handles are 32-bit on every platform.  Handle 0 is the empty vector.  A
// CopyIntStorage hands out entry references shifted left by 2 (the low two
// bits 0); a CompressIntStorage also keeps short vectors inside the handle
// itself, told apart by the low two bits (the tag):
//   0  stored entry (reference << 2);
//   1  n values all 0, or all -1 when bit 31 is set; n in bits 2-30;
//   2  packed values: bits 2-3 the width code w (fields of 2^w bits), bits
//      4..8-w the count c; c = 0 holds one signed value in bits 6-31, else
//      c fields start at bit 9-w, the first lowest;
//   3  as 2, but the fields are the first location index and then the
//      differences to the previous one.
// Entries are never freed one by one: release does nothing, and memory
// comes back only with clear or the storage's destruction.
//
// Preconditions: handles given to a storage were handed out by it since its
// last clear; `out` arrays have room for sizeOf(handle) values (masked
// operations: n values); masks hold ceil(n / 32) words, and position i is
// bit i % 32 of word i / 32.  The caller supplies the hash of a vector
// (base::hashWords of its values, in practice); equal vectors must come
// with equal hashes.
#ifndef VESKAR_RUNTIME_STORAGE_DISCRETE_STORAGE_H
#define VESKAR_RUNTIME_STORAGE_DISCRETE_STORAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/allocator.h"
#include "base/object.h"
#include "runtime/storage/arena.h"
#include "runtime/storage/chain_table.h"

namespace storage {

typedef uint32_t handle_t;

class DiscreteStorage : public base::Object {
public:
    // A record of a caller's chains (restoreLinked): its slot number, then
    // the next record of the chain.
    struct LinkedRecord {
        int32_t slot;
        LinkedRecord* next;
    };

    // A null allocator makes the storage take one of its own.
    explicit DiscreteStorage(base::DataAllocator* allocator);

    // For each stored value v in order, sets out[r->slot] = r for every
    // record r of the chain that starts at records[v].
    virtual void restoreLinked(LinkedRecord** out, LinkedRecord* records, handle_t h);

    // Location vectors, as indices into the System's vector of locations.
    virtual uint32_t restoreLocationIndices(uint32_t* out, handle_t h) = 0;
    virtual handle_t storeLocationIndices(const uint32_t* indices, uint32_t n, uint32_t hash) = 0;
    virtual bool equalLocationIndices(const uint32_t* indices, uint32_t n, handle_t h) = 0;

    // Writes the stored values and returns their number (0 for handle 0).
    virtual uint32_t restoreIntegers(int32_t* out, handle_t h) = 0;
    // Interns the vector; n = 0 gives handle 0.
    virtual handle_t storeIntegers(const int32_t* values, uint32_t n, uint32_t hash) = 0;
    // Same length and values (handle 0 equals exactly the empty vector).
    virtual bool equalIntegers(const int32_t* values, uint32_t n, handle_t h) = 0;

    // The stored values go to the selected positions of out[0..n-1], 0 to
    // the others; returns the number of stored values.
    virtual uint32_t restoreMasked(int32_t* out, uint32_t n, handle_t h, const uint32_t* mask);
    // Interns the selected values only (handle 0 when none is selected).
    virtual handle_t storeMasked(const int32_t* values, uint32_t n, const uint32_t* mask,
                                 uint32_t maskWords, uint32_t hash);
    virtual bool equalMasked(const int32_t* values, uint32_t n, handle_t h, const uint32_t* mask,
                             uint32_t maskWords);

    // Forgets every vector; handles handed out before become invalid.
    virtual void clear() = 0;
    // Nothing: entries live until clear or destruction.
    virtual void release(handle_t h);
    // The length of the stored vector.
    virtual uint32_t sizeOf(handle_t h) = 0;

    // Location vectors given as pointers into the vector that starts at
    // `base`.
    template <class L>
    uint32_t restoreLocations(const L** out, handle_t h, const L* base)
    {
        indices.resize(sizeOf(h));
        const uint32_t n = restoreLocationIndices(indices.data(), h);
        for (uint32_t i = 0; i < n; ++i) {
            out[i] = base + indices[i];
        }
        return n;
    }
    template <class L>
    handle_t storeLocations(const L* const* locations, uint32_t n, uint32_t hash, const L* base)
    {
        return storeLocationIndices(toIndices(locations, n, base), n, hash);
    }
    template <class L>
    bool equalLocations(const L* const* locations, uint32_t n, const L* base, handle_t h)
    {
        return equalLocationIndices(toIndices(locations, n, base), n, h);
    }

protected:
    base::Ref<base::DataAllocator> allocator;

private:
    template <class L>
    const uint32_t* toIndices(const L* const* locations, uint32_t n, const L* base)
    {
        indices.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            indices[i] = uint32_t(locations[i] - base);
        }
        return indices.data();
    }
    // The selected values of a masked vector, gathered into `values`.
    uint32_t gather(const int32_t* values, uint32_t n, const uint32_t* mask);

    std::vector<uint32_t> indices;
    std::vector<int32_t> values;
};

// Values as plain 32-bit words.  Entry words: next, header (bits 0-14 the
// length n when n <= 0x7FFF, bit 15 when longer, bits 16-31 the top of the
// hash), n itself in the long form, then the n values.
class CopyIntStorage : public DiscreteStorage {
public:
    CopyIntStorage(base::DataAllocator* allocator, uint8_t loadShift);

    uint32_t restoreLocationIndices(uint32_t* out, handle_t h) override;
    handle_t storeLocationIndices(const uint32_t* indices, uint32_t n, uint32_t hash) override;
    bool equalLocationIndices(const uint32_t* indices, uint32_t n, handle_t h) override;
    uint32_t restoreIntegers(int32_t* out, handle_t h) override;
    handle_t storeIntegers(const int32_t* values, uint32_t n, uint32_t hash) override;
    bool equalIntegers(const int32_t* values, uint32_t n, handle_t h) override;
    void clear() override;
    uint32_t sizeOf(handle_t h) override;

    // Entries stored, the table's bucket mask, and the bytes of the entries
    // and of the pages that hold them.
    uint32_t size() const { return table.size(); }
    uint32_t bucketMask() const { return table.bucketMask(); }
    uint64_t usedBytes() const { return arena.usedBytes(); }
    uint64_t reservedBytes() const { return arena.reservedBytes(); }

protected:
    // The entry with this header (whose long-form bit is `longForm`), length
    // and data words: found in the table, or added to it.
    handle_t intern(uint32_t header, bool longForm, uint32_t n, const uint32_t* data,
                    uint32_t words, uint32_t hash);
    const uint32_t* entry(handle_t h) const { return arena.at(h >> 2); }

private:
    const uint32_t* plainWords(handle_t h, uint32_t& n) const;

    Arena arena;
    ChainTable table;
};

// Values packed into the fewest bits; short vectors inside the handle.
// Entry words: next, header (bits 0-2 the width class l, fields of 2^l
// bits; bit 3 long count, n >= 2048; bit 4 location deltas; bits 5-15 n
// when not long; bits 16-31 the top of the hash), n in the long form, then
// the fields, from the lowest bits of each word up.
class CompressIntStorage : public CopyIntStorage {
public:
    CompressIntStorage(base::DataAllocator* allocator, uint8_t loadShift);

    uint32_t restoreLocationIndices(uint32_t* out, handle_t h) override;
    handle_t storeLocationIndices(const uint32_t* indices, uint32_t n, uint32_t hash) override;
    bool equalLocationIndices(const uint32_t* indices, uint32_t n, handle_t h) override;
    uint32_t restoreIntegers(int32_t* out, handle_t h) override;
    handle_t storeIntegers(const int32_t* values, uint32_t n, uint32_t hash) override;
    bool equalIntegers(const int32_t* values, uint32_t n, handle_t h) override;
    uint32_t sizeOf(handle_t h) override;

private:
    // What a handle holds: n copies of `first` when `repeated`; else n
    // fields of 2^l bits in `first` and the words from `rest`, the lowest
    // bits of each word first (l = 5: whole words), each the difference to
    // the value before when `delta`.  One value in a handle comes
    // sign-extended when `signedFields`.  Not for handle 0.
    struct Fields {
        uint32_t n;
        uint32_t l;
        bool delta;
        bool repeated;
        uint32_t first;
        const uint32_t* rest;
    };
    Fields decode(handle_t h, bool signedFields) const;
    uint32_t restoreWords(uint32_t* out, handle_t h, bool signedFields);
    bool equalValues(const uint32_t* values, uint32_t n, handle_t h, bool signedFields);
    // Whether the decoded fields hold the n given values.
    static bool equalDecoded(const uint32_t* values, uint32_t n, const Fields& f,
                             bool signedFields);
    // A stored entry of width class l (plain or deltas).
    handle_t storeEntry(const uint32_t* values, uint32_t n, uint32_t l, bool delta,
                        uint32_t hash);

    std::vector<uint32_t> packed;
};

// Kind 0 a CopyIntStorage, 1 a CompressIntStorage, anything else as 0.
DiscreteStorage* makeDiscreteStorage(base::DataAllocator* allocator, uint8_t loadShift, int kind);
// "Copy integers" (0) or "Compress integers" (1).
const char* discreteStorageName(int kind);

} // namespace storage

#endif
