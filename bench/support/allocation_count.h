// Heap use counted for the benchmarks that measure it: linking
// allocation_count.cpp replaces the global operator new with one that
// counts its calls and the bytes held (as malloc_usable_size gives them).
#pragma once

#include <cstddef>

namespace bench {

extern long allocations;
// Bytes taken through operator new and not yet given back, and the most
// held since the last resetPeak.
extern size_t liveBytes;
extern size_t peakBytes;

inline void resetPeak()
{
    peakBytes = liveBytes;
}

}  // namespace bench
