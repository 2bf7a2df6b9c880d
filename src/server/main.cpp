/*
 * Prepares the heap and limits the address space before the server runs.
 */
#include "base/huge_heap.h"
#include "server/server.h"

int main(int, char** argv)
{
    base::putHeapOnHugePages(argv);
    base::limitAddressSpace();
    return server::serverMain();
}
