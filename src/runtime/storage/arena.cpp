/*
 * Serves blocks from three places in turn: the free list for exactly that size in units, the rest
 * of the current page, then a new page. Requests larger than a page take consecutive slots over
 * one contiguous block, and their unused tail joins the free lists. Free blocks are neither split
 * nor merged. Reset only moves the pages to the spare list; the destructor is what returns blocks
 * to the allocator, which must therefore outlive the arena.
 */
#include "runtime/storage/arena.h"

#include <new>

namespace storage {

Arena::Arena(base::DataAllocator& allocator, uint32_t limit)
    : allocator(allocator), limit(limit), current(0), top(PAGE_UNITS), usedUnits(0),
      reservedWords(0)
{
}

Arena::~Arena()
{
    for (const auto& block : blocks) {
        try {
            allocator.deallocate(block.first, block.second);
        } catch (const std::bad_alloc&) {
            // The allocator frees its pools when it goes.
        }
    }
}

uint32_t Arena::addPages(uint32_t count)
{
    const uint64_t first = pages.size();
    // The sum is 64-bit so that it cannot wrap. A limit of 2^30 units allows 8192 pages of 2^17
    // units.
    if ((first + count) << PAGE_BITS > limit) {
        throw std::bad_alloc();
    }
    pages.reserve(first + count);
    // Spare pages need not be neighbours in memory, so they serve only single-page requests.
    if (count == 1 && !spare.empty()) {
        pages.push_back(spare.back());
        spare.pop_back();
        return uint32_t(first);
    }
    const uint32_t words = count * PAGE_WORDS;
    // Reserving first means that recording the block cannot throw after the allocator has handed
    // it over, which would lose it.
    blocks.reserve(blocks.size() + 1);
    uint32_t* block = allocator.allocate(words);
    blocks.emplace_back(block, words);
    for (uint32_t k = 0; k < count; ++k) {
        pages.push_back(block + size_t(k) * PAGE_WORDS);
    }
    reservedWords += words;
    return uint32_t(first);
}

uint32_t Arena::allocate(uint32_t words)
{
    const uint32_t units = unitsOf(words);
    if (units < freeHeads.size() && freeHeads[units] != 0) {
        const uint32_t ref = freeHeads[units];
        freeHeads[units] = at(ref)[0];
        usedUnits += units;
        return ref;
    }
    if (units > PAGE_UNITS) {
        // Several pages in a row; slot 0 is always an ordinary page, so
        // that reference 0 stays unused.
        if (pages.empty()) {
            current = addPages(1);
            top = 1;
        }
        const uint32_t count = (units - 1) / PAGE_UNITS + 1;
        const uint32_t ref = addPages(count) << PAGE_BITS;
        const uint32_t tail = count * PAGE_UNITS - units;
        if (tail != 0) {
            pushFree(ref + units, tail);
        }
        usedUnits += units;
        return ref;
    }
    if (top + units > PAGE_UNITS) {
        // Taken before current and top change, so a failed request leaves the old page in service.
        const uint32_t slot = addPages(1);
        if (top < PAGE_UNITS) {
            pushFree((current << PAGE_BITS) | top, PAGE_UNITS - top);
        }
        current = slot;
        top = slot == 0 ? 1 : 0;
    }
    const uint32_t ref = (current << PAGE_BITS) | top;
    top += units;
    usedUnits += units;
    return ref;
}

void Arena::pushFree(uint32_t ref, uint32_t units)
{
    try {
        if (units >= freeHeads.size()) {
            freeHeads.resize(size_t(units) + 8, 0);
        }
    } catch (const std::bad_alloc&) {
        return;  // the block stays unused until reset
    }
    at(ref)[0] = freeHeads[units];
    freeHeads[units] = ref;
}

void Arena::deallocate(uint32_t ref, uint32_t words)
{
    const uint32_t units = unitsOf(words);
    usedUnits -= units;
    pushFree(ref, units);
}

void Arena::reset()
{
    spare.insert(spare.end(), pages.begin(), pages.end());
    pages.clear();
    freeHeads.clear();
    current = 0;
    top = PAGE_UNITS;
    usedUnits = 0;
}

} // namespace storage
