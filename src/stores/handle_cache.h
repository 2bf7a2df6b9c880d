// The handles a set interned discrete states' vectors as, kept by the
// states' node hashes for a list that looks up states through fresh keys.
//
// A key that carries its state's handles finds the state's nodes by
// comparing handles; without them the set compares the stored vectors
// with the key's values.  A set interns equal vectors as equal handles and
// never frees one, so what the cache keeps of a set stays true while the
// set lives.  One slot a hash (a later state of the slot takes it over);
// a slot serves only the very discrete state it was filled for.
//
// Ownership: the cache names no set; its user clears it when the set it
// looks up changes.
#ifndef VESKAR_STORES_HANDLE_CACHE_H
#define VESKAR_STORES_HANDLE_CACHE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/symbolic_state.h"
#include "stores/css.h"

namespace stores {

class HandleCache {
public:
    // Forgets every slot.
    void clear() { slots.clear(); }
    // Gives the key (set for its state) the handles kept for its discrete
    // state in the set, when its slot holds them.  True when it did.
    bool lend(CSS::StateKey& key, const CSS& set);
    // Keeps the handles the set noted in the key, if it noted any.
    void keep(const CSS::StateKey& key, const CSS& set);

private:
    // A slot is a run of words: the hash, 1 once used, the two handles,
    // the location indices and the integers.
    enum : size_t { HASH, USED, LOCATIONS, INTEGERS, WORDS };
    static constexpr uint32_t SLOTS = uint32_t(1) << 12;

    uint32_t* slotOf(uint32_t hash)
    {
        return slots.data() + size_t(hash & (SLOTS - 1)) * width;
    }

    std::vector<uint32_t> slots;
    size_t width = 0;  // words a slot
};

inline bool HandleCache::lend(CSS::StateKey& key, const CSS& set)
{
    const size_t n = key.locations.size();
    const size_t m = size_t(key.state->integers.size());
    if (slots.empty() || WORDS + n + m != width) {
        return false;
    }
    const uint32_t* slot = slotOf(key.nodeHash);
    const uint32_t* integers = reinterpret_cast<const uint32_t*>(key.state->integers.data());
    if (slot[HASH] != key.nodeHash || slot[USED] == 0 ||
        !std::equal(key.locations.begin(), key.locations.end(), slot + WORDS) ||
        !std::equal(slot + WORDS + n, slot + width, integers)) {
        return false;
    }
    key.handlesOf = &set;
    key.locationHandle = slot[LOCATIONS];
    key.integerHandle = slot[INTEGERS];
    return true;
}

} // namespace stores

#endif
