#include "allocation_count.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace bench {

long allocations = 0;
size_t liveBytes = 0;
size_t peakBytes = 0;

}  // namespace bench

// Out of line, like the deletes below, so that the compiler does not pair a
// new-expression with the malloc() and free() inside.
__attribute__((noinline)) void* operator new(std::size_t n)
{
    ++bench::allocations;
    if (void* p = std::malloc(n ? n : 1)) {
        bench::liveBytes += malloc_usable_size(p);
        if (bench::liveBytes > bench::peakBytes) {
            bench::peakBytes = bench::liveBytes;
        }
        return p;
    }
    throw std::bad_alloc();
}

__attribute__((noinline)) void operator delete(void* p) noexcept
{
    if (p != nullptr) {
        bench::liveBytes -= malloc_usable_size(p);
        std::free(p);
    }
}

__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}
