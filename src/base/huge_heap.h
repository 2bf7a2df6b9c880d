// The heap on transparent huge pages.  Loading a model fills hundreds of
// megabytes of fresh heap in a short time; on kernels that give huge pages
// only where a program asks for them (the "madvise" mode), every 4 KiB page
// of glibc's heap is a page fault of its own, which dominates the load on a
// virtual machine.  glibc asks for huge pages on its heap when its tunable
// glibc.malloc.hugetlb is 1, but reads tunables only when a program starts,
// from GLIBC_TUNABLES; the kernel does not carry a huge-page advice on the
// heap over to the memory the heap grows into.  So a program that wants its
// heap on huge pages starts itself again with the tunable set.
#ifndef VESKAR_BASE_HUGE_HEAP_H
#define VESKAR_BASE_HUGE_HEAP_H

#include <cstddef>
#include <optional>
#include <string>

namespace base {

// The value GLIBC_TUNABLES needs for the heap on huge pages, given its value
// now (null when it is not set): the tunables given and glibc.malloc.hugetlb=1
// after them.  Nothing when they name glibc.malloc.hugetlb already,
// whatever its value: glibc.malloc.hugetlb=0 keeps the heap off huge pages.
std::optional<std::string> tunablesForHugeHeap(const char* tunables);

// Called first thing in main, before anything is read or written: when the
// environment does not name the tunable, executes this program again (the
// same process, arguments and open files) with the tunable added, and does
// not return.  Returns, leaving everything as it was, when the tunable is
// named already, when glibc's allocator is not the one in use (a sanitizer's,
// valgrind's), in a set-id program (glibc drops the tunable there) and when
// the program cannot be executed again.
void putHeapOnHugePages(char** argv);

// Called in main after putHeapOnHugePages: when no limit is set on the
// address space, limits it to what the process maps already and the memory
// and swap free at the start, or what its control group's memory limit
// leaves if that is less.  A request that cannot be served is answered
// "$memory_exhausted" and the next one served, but only where an
// allocation fails; without a limit a 64-bit process is given address
// space freely and killed by the kernel once the memory behind it runs
// out.  A limit set already (ulimit -v) stays as it is; so does the
// address space of a sanitizer's or valgrind's run, which reserve more.
void limitAddressSpace();

// Keeps the whole pages inside [p, p + bytes) on small pages: for a large
// block that is filled sparsely, where a huge page would take 2 MiB of
// memory for every entry written.  Only a hint; nothing happens where the
// kernel cannot take it.
void keepOnSmallPages(void* p, size_t bytes);

} // namespace base

#endif
