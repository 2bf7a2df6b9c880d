// Heap allocations counted for the benchmarks that must allocate nothing
// on their measured path: linking allocation_count.cpp replaces the global
// operator new with one that counts its calls.
#pragma once

namespace bench {

extern long allocations;

}  // namespace bench
