/*
 * Keeps a discrete state's handles in its hash's slot, overwriting what was there, so that a later
 * lend for an equal state finds them.
 */
#include "stores/handle_cache.h"

#include <algorithm>

#include "runtime/symbolic_state.h"

namespace stores {

void HandleCache::keep(const CSS::StateKey& key, const CSS& set)
{
    if (key.handlesOf != &set) {
        return;
    }
    const size_t n = key.locations.size();
    const size_t m = size_t(key.state->integers.size());
    if (slots.empty()) {
        // The first key kept fixes the width: 3 locations and 2 integers give 4 + 3 + 2 = 9 words.
        width = WORDS + n + m;
        slots.assign(SLOTS * width, 0);
    } else if (WORDS + n + m != width) {
        return;
    }
    uint32_t* slot = slotOf(key.nodeHash);
    slot[HASH] = key.nodeHash;
    slot[USED] = 1;
    slot[LOCATIONS] = key.locationHandle;
    slot[INTEGERS] = key.integerHandle;
    std::copy(key.locations.begin(), key.locations.end(), slot + WORDS);
    const uint32_t* integers = reinterpret_cast<const uint32_t*>(key.state->integers.data());
    std::copy(integers, integers + m, slot + WORDS + n);
}

} // namespace stores
