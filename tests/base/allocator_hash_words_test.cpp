/*
 * Checks the word allocator, the word hashes, the growing of chained hash tables and the
 * word-array helpers. The allocator tests read placement from addresses: a block right behind its
 * predecessor came from the bump pointer, a returning address from a step back or a free list. The
 * hash tests change one input at a time and compare with the unchanged hash, and the table tests
 * walk the chains after a growth. Random input comes from fixed seeds, so a failing run can be
 * repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <random>
#include <sstream>
#include <vector>

#include "base/allocator.h"
#include "base/hash.h"
#include "base/words.h"

namespace {

using base::DataAllocator;

TEST(DataAllocator, ZeroWordsIsNullAndFreeingZeroDoesNothing)
{
    DataAllocator a;
    EXPECT_EQ(a.allocate(0), nullptr);
    uint32_t* p = a.allocate(1);
    a.deallocate(p, 0);
    EXPECT_TRUE(a.isAllocated(p, 1));
    EXPECT_EQ(a.allocate(1), p + 1);  // the pool did not move back
}

TEST(DataAllocator, BlocksFreedInReverseOrderReturnToThePool)
{
    DataAllocator a;
    uint32_t* three = a.allocate(3);
    uint32_t* five = a.allocate(5);
    EXPECT_EQ(five, three + 3);
    a.deallocate(five, 5);
    a.deallocate(three, 3);
    // The 8 words are 3 + 5 and fit at the old address only if both frees moved the pointer back.
    // That needs the reverse order, since only the last block can return this way.
    EXPECT_EQ(a.allocate(8), three);  // both went back to the bump pointer
}

TEST(DataAllocator, BlockFreedOutOfOrderGoesOnItsList)
{
    DataAllocator a;
    uint32_t* three = a.allocate(3);
    uint32_t* five = a.allocate(5);
    a.deallocate(three, 3);  // not the last one: list 3
    a.deallocate(five, 5);   // the last one: next moves back over it only
    EXPECT_FALSE(a.isAllocated(three, 3));
    // The pointer stands at three + 3 again, which is five's address; the request for 3 words
    // after it is served from list 3.
    EXPECT_EQ(a.allocate(5), five);
    EXPECT_EQ(a.allocate(3), three);
    EXPECT_TRUE(a.isAllocated(three, 3));
}

TEST(DataAllocator, LargeFreeListSizeGrowsTheArrayAndIsReused)
{
    DataAllocator a;
    uint32_t* big = a.allocate(200);
    // Keeps big from being the last block, so that freeing it fills a list instead of moving the
    // pointer back. 200 words of 4 bytes give the 800B looked for below.
    uint32_t* guard = a.allocate(1);
    a.deallocate(big, 200);
    std::ostringstream os;
    a.printStats(os);
    EXPECT_NE(os.str().find(" [200]=800B"), std::string::npos) << os.str();
    EXPECT_EQ(a.allocate(200), big);
    a.deallocate(guard, 1);
}

TEST(DataAllocator, OneWordBlocksAreReusedLastInFirstOut)
{
    DataAllocator a;
    std::vector<uint32_t*> blocks;
    for (int i = 0; i < 5; ++i) {
        blocks.push_back(a.allocate(1));
    }
    uint32_t* guard = a.allocate(2);
    // Block 1 is freed before block 3, so the list must hand out 3 first. The guard is there
    // because a freed last block would go back to the pool.
    a.deallocate(blocks[1], 1);
    a.deallocate(blocks[3], 1);
    EXPECT_FALSE(a.isAllocated(blocks[1], 1));
    EXPECT_EQ(a.allocate(1), blocks[3]);
    EXPECT_EQ(a.allocate(1), blocks[1]);
    a.deallocate(guard, 2);
}

TEST(DataAllocator, PoolRestBecomesAFreeBlockWhenARequestDoesNotFit)
{
    DataAllocator a;
    const uint32_t pool = DataAllocator::POOL_WORDS;
    uint32_t* first = a.allocate(pool - 10);
    uint32_t* fits = a.allocate(4);  // 6 words remain
    EXPECT_EQ(fits, first + (pool - 10));
    uint32_t* exact = a.allocate(6);  // exactly the rest: same pool
    EXPECT_EQ(exact, fits + 4);
    a.deallocate(exact, 6);           // back to the pool: 6 words remain
    // 7 words exceed the 6 that remain, so the allocator opens another pool and keeps the old rest
    // usable by putting it on the list of its exact size.
    uint32_t* next = a.allocate(7);   // does not fit: new pool
    EXPECT_FALSE(next >= first && next < first + pool);
    EXPECT_EQ(a.allocate(6), exact);  // the rest waits on list 6
    std::ostringstream os;
    a.printStats(os);
    // rfind with start position 0 can match only at the beginning, so this is a test for a prefix.
    EXPECT_EQ(os.str().rfind("DataAllocator stats: 2 pools allocated\n", 0), 0u) << os.str();
}

TEST(DataAllocator, RequestLargerThanAPoolIsServedOnItsOwn)
{
    DataAllocator a;
    const uint32_t n = DataAllocator::POOL_WORDS + 100;
    uint32_t* big = a.allocate(n);
    big[0] = 1;
    big[n - 1] = 2;  // the whole block is usable (the sanitizer checks the bounds)
    uint32_t* small = a.allocate(4);
    // The oversized block must not serve as a pool for later small requests.
    EXPECT_FALSE(small >= big && small < big + n);
    a.deallocate(big, n);
    uint32_t* again = a.allocate(n);  // never left unfreed by the destructor
    again[n - 1] = 3;
}

TEST(DataAllocator, StatisticsText)
{
    DataAllocator a;
    uint32_t* p = a.allocate(10);
    a.allocate(1);
    a.deallocate(p, 10);
    std::ostringstream os;
    a.printStats(os);
    const std::string expected =
        "DataAllocator stats: 1 pools allocated\n"
        "Total memory             : 16777216B\t= 16.0MB\n"
        "Memory allocated         : 4B\t= 4B\n";
    EXPECT_EQ(os.str().substr(0, 71), expected.substr(0, 71));
    EXPECT_NE(os.str().find("Memory allocated         : 4B\n"), std::string::npos) << os.str();
    // The pool gave out 10 + 1 words, 44 bytes, and 16777216 - 44 = 16777172. The 10 freed words
    // are not pool space again, because the one-word block behind them is live; they show up as
    // 40B on list 10.
    EXPECT_NE(os.str().find("Available in current pool: 16777172B\t= "), std::string::npos);
    EXPECT_NE(os.str().find("Deallocated available    : 40B\n"), std::string::npos);
    EXPECT_NE(os.str().find("Details of deallocated memory: [10]=40B\n"), std::string::npos);
}

TEST(DataAllocator, ResetKeepsOnePoolAndEmptiesTheLists)
{
    DataAllocator a;
    uint32_t* p = a.allocate(3);
    // Three words of the first pool are taken, so a request for a full pool's worth cannot fit
    // there.
    a.allocate(DataAllocator::POOL_WORDS);  // forces a second pool
    a.deallocate(p, 3);
    a.reset();
    std::ostringstream os;
    a.printStats(os);
    EXPECT_EQ(os.str().rfind("DataAllocator stats: 1 pools allocated\n", 0), 0u);
    EXPECT_NE(os.str().find("Deallocated available    : 0B\n"), std::string::npos);
}

TEST(DataAllocator, CallbacksReachTheAllocator)
{
    DataAllocator a;
    // The callbacks are static and find their allocator through the last argument, so a block made
    // by one is known to the object's own methods.
    uint32_t* p = DataAllocator::allocateCallback(4, &a);
    EXPECT_TRUE(a.isAllocated(p, 4));
    // Lies behind p, so p is not the last block when the callback frees it.
    uint32_t* q = a.allocate(2);
    DataAllocator::deallocateCallback(p, 4, &a);
    EXPECT_FALSE(a.isAllocated(p, 4));
    a.deallocate(q, 2);
}

// Every block is filled with a tag of its own. If two live blocks overlapped, the later fill would
// overwrite words of the earlier one, and the check before its release would find a foreign tag.
// About two steps in three allocate, so the live set keeps growing while freed blocks of 1 to 12
// words are reused.
TEST(DataAllocator, RandomTrafficNeverHandsOutOverlappingBlocks)
{
    DataAllocator a;
    std::mt19937 rng(7);
    struct Block {
        uint32_t* p;
        uint32_t n;
        uint32_t tag;
    };
    std::vector<Block> live;
    uint32_t tag = 0;
    for (int step = 0; step < 20000; ++step) {
        if (live.empty() || rng() % 3 != 0) {
            uint32_t n = 1 + rng() % 12;
            uint32_t* p = a.allocate(n);
            ++tag;
            std::fill(p, p + n, tag);
            live.push_back({p, n, tag});
        } else {
            size_t k = rng() % live.size();
            Block b = live[k];
            for (uint32_t i = 0; i < b.n; ++i) {
                ASSERT_EQ(b.p[i], b.tag);  // nobody else wrote into it
            }
            a.deallocate(b.p, b.n);
            // Removes entry k without shifting the others; b is a copy, so it does not matter that
            // the slot is overwritten.
            live[k] = live.back();
            live.pop_back();
        }
    }
}

// Literal results pin the function itself: a changed mixing step fails here even if it spreads
// just as well. With no words the seed comes back unchanged.
TEST(HashWords, KnownValues)
{
    const uint32_t one[] = {1};
    const uint32_t three[] = {1, 2, 3};
    const uint32_t ten[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(base::hashWords(one, 0, 0x1234u), 0x1234u);
    EXPECT_EQ(base::hashWords(one, 1, 0), 0xaf93dea3u);
    EXPECT_EQ(base::hashWords(three, 3, 0), 0x7c2ba399u);
    EXPECT_EQ(base::hashWords(ten, 9, 0), 0x1eba1504u);
    EXPECT_EQ(base::hashWords(ten, 10, 3), 0xbdb881e0u);
}

TEST(HashWords, ByteAndHalfWordFormsUseEveryItemOfEveryTail)
{
    EXPECT_EQ(base::hashBytes("", 0, 5), 5u);
    EXPECT_EQ(base::hashHalfWords(nullptr, 0, 5), 5u);
    // Each item of the tail (and of the full passes) reaches the hash.
    for (uint32_t n = 1; n <= 25; ++n) {
        std::vector<uint8_t> bytes(n, 0x5a);
        std::vector<uint16_t> halves(n, 0x5a5a);
        const uint32_t hb = base::hashBytes(bytes.data(), n, 1);
        const uint32_t hh = base::hashHalfWords(halves.data(), n, 1);
        for (uint32_t k = 0; k < n; ++k) {
            // Flips the top bit of one item, 0x5a to 0xda, and the same flip below restores it, so
            // each comparison differs from the base input in exactly one place.
            bytes[k] ^= 0x80;
            halves[k] ^= 0x8000;
            EXPECT_NE(base::hashBytes(bytes.data(), n, 1), hb) << n << " " << k;
            EXPECT_NE(base::hashHalfWords(halves.data(), n, 1), hh) << n << " " << k;
            bytes[k] ^= 0x80;
            halves[k] ^= 0x8000;
        }
    }
}

// The zone storage's hash: every word of every length reaches it, and
// keys that differ in one small entry (as zones of one model do) spread
// evenly over the low bits (buckets) and the high ones (the check word).
TEST(HashWords, QuickFormReadsEveryWordAndSpreads)
{
    for (uint32_t n = 1; n <= 70; ++n) {
        std::vector<uint32_t> words(n, 0x11u);
        const uint32_t h = base::hashWordsQuick(words.data(), n, 0);
        EXPECT_NE(base::hashWordsQuick(words.data(), n, 1), h) << n;
        // All words are equal, so the shorter input differs from the longer one in nothing but its
        // length.
        EXPECT_NE(base::hashWordsQuick(words.data(), n - 1, 0), h) << n;
        for (uint32_t k = 0; k < n; ++k) {
            for (uint32_t bit : {0u, 17u, 31u}) {
                words[k] ^= 1u << bit;
                EXPECT_NE(base::hashWordsQuick(words.data(), n, 0), h) << n << " " << k;
                words[k] ^= 1u << bit;
            }
        }
    }
    const uint32_t keys = 1u << 16;
    std::vector<uint32_t> low(keys, 0);
    std::vector<uint32_t> high(keys, 0);
    std::vector<uint32_t> key(64);
    for (uint32_t t = 0; t < keys; ++t) {
        for (uint32_t w = 0; w < 64; ++w) {
            // Rebuilt for each key, because the step below changes one entry of the previous one.
            key[w] = 2 * (w % 9) + 1;
        }
        // t % 64 picks the entry and t / 64 + 1 the size of the change, so no two keys are the
        // same: t = 0 adds 2 to word 0, t = 64 adds 4 to word 0, and t = 65535 adds 2048 to word
        // 63.
        key[t % 64] += 2 * (t / 64 + 1);
        const uint32_t h = base::hashWordsQuick(key.data(), 64, 0);
        // 65536 keys fall on 65536 counters, one each on average; the limits below bound the
        // fullest counter of either half.
        ++low[h & 0xffffu];
        ++high[h >> 16];
    }
    // About 9 at most for a random function.
    EXPECT_LE(*std::max_element(low.begin(), low.end()), 14u);
    EXPECT_LE(*std::max_element(high.begin(), high.end()), 14u);
}

// The table functions get the link and hash fields as member pointers, so a node needs no common
// base type.
struct SingleNode {
    SingleNode* next;
    uint32_t hash;
};

// prevLink holds the address of the pointer that leads to this node, either the bucket slot or the
// predecessor's next. A node can thus be unlinked without asking whether it is the first.
struct DoubleNode {
    DoubleNode* next;
    DoubleNode** prevLink;
    uint32_t hash;
};

TEST(GrowHashTable, SplitsChainsByTheNewBitAndReversesThem)
{
    SingleNode a{nullptr, 5}, b{nullptr, 9}, c{nullptr, 1};
    SingleNode** buckets = new SingleNode*[4]();
    uint32_t mask = 3;
    // Bucket 1 holds a -> b -> c (hashes 5, 9, 1).
    buckets[1] = &a;
    a.next = &b;
    b.next = &c;
    // Both buckets and mask are updated by the call: afterwards buckets names the larger array,
    // which the test has to delete. With mask 7, hash 5 goes to bucket 5, while 9 and 1 both give
    // 1 and stay. Moving each node to the head of its new chain is what reverses b and c.
    base::growHashTable(buckets, mask, &SingleNode::next, &SingleNode::hash);
    EXPECT_EQ(mask, 7u);
    EXPECT_EQ(buckets[5], &a);
    EXPECT_EQ(a.next, nullptr);
    EXPECT_EQ(buckets[1], &c);  // b and c stay, in reverse order
    EXPECT_EQ(c.next, &b);
    EXPECT_EQ(b.next, nullptr);
    for (uint32_t i : {0u, 2u, 3u, 4u, 6u, 7u}) {
        EXPECT_EQ(buckets[i], nullptr);
    }
    delete[] buckets;
}

TEST(GrowHashTable, DoubleLinkedBackLinksPointAtTheirLinks)
{
    // Sized once and never resized, since the links point into its elements.
    std::vector<DoubleNode> nodes(40);
    DoubleNode** buckets = new DoubleNode*[8]();
    uint32_t mask = 7;
    for (uint32_t k = 0; k < nodes.size(); ++k) {
        DoubleNode& n = nodes[k];
        // The multiplier ends in the bits 0001, so the low four bits of the hash are those of k:
        // each of the 8 buckets starts with 5 nodes, and the new bit splits every chain.
        n.hash = k * 2654435761u;
        DoubleNode*& head = buckets[n.hash & mask];
        n.next = head;
        n.prevLink = &head;
        if (head != nullptr) {
            // The old head is now reached through n.next, so its back link has to move there
            // before the bucket slot is overwritten.
            head->prevLink = &n.next;
        }
        head = &n;
    }
    base::growHashTableDoubleLinked(buckets, mask, &DoubleNode::next, &DoubleNode::prevLink,
                                    &DoubleNode::hash);
    ASSERT_EQ(mask, 15u);
    size_t seen = 0;
    for (uint32_t i = 0; i <= mask; ++i) {
        // Follows the pointer through which n was reached, which is what prevLink must equal. The
        // final count shows that no node was lost in the split.
        DoubleNode** link = &buckets[i];
        for (DoubleNode* n = buckets[i]; n != nullptr; n = n->next) {
            EXPECT_EQ(n->hash & mask, i);
            EXPECT_EQ(n->prevLink, link);
            link = &n->next;
            ++seen;
        }
    }
    EXPECT_EQ(seen, nodes.size());
    delete[] buckets;
}

// Two null pointers are equal whatever the length, and one null differs from an array even at
// length 0. Otherwise only the first n words count, so {1, 2} and {1, 3} are equal for n = 1.
TEST(Words, EqualWordsNullRules)
{
    const uint32_t a[] = {1, 2};
    const uint32_t b[] = {1, 3};
    EXPECT_TRUE(base::equalWords(static_cast<const uint32_t*>(nullptr), nullptr, 4));
    EXPECT_FALSE(base::equalWords(a, nullptr, 0));
    EXPECT_TRUE(base::equalWords(a, b, 0));
    EXPECT_TRUE(base::equalWords(a, b, 1));
    EXPECT_FALSE(base::equalWords(a, b, 2));
}

TEST(Words, CopyFillCompareOverEveryLength)
{
    for (uint32_t n = 0; n < 40; ++n) {
        // The extra word holding 77 lies just past the range and reveals a write beyond n.
        std::vector<uint32_t> src(n), dst(n + 1, 77);
        for (uint32_t i = 0; i < n; ++i) {
            src[i] = i * 3 + 1;
        }
        base::copyWords(dst.data(), src.data(), n);
        // Length 0 is left out because an empty vector's data may be null, which equalWords tells
        // apart from an array.
        EXPECT_TRUE(n == 0 || base::equalWords(dst.data(), src.data(), n));
        EXPECT_EQ(dst[n], 77u);
        base::fillWords(dst.data(), n, 9u);
        EXPECT_EQ(base::differsFromValue(dst.data(), n, 9u), 0u);
        EXPECT_EQ(dst[n], 77u);
        if (n > 0) {
            // Changes the last word only, so a loop that drops its tail would miss it. src holds
            // 1, 4, 7 and so on, always one more than a multiple of 3, and so matches neither 9
            // nor 8.
            dst[n - 1] = 8;
            EXPECT_NE(base::differsFromValue(dst.data(), n, 9u), 0u);
            EXPECT_FALSE(base::equalWords(dst.data(), src.data(), n));
        }
    }
}

TEST(Words, SortWordsSortsAsUnsigned)
{
    std::mt19937 rng(3);
    for (uint32_t n : {0u, 1u, 2u, 3u, 7u, 64u, 1000u}) {
        for (int round = 0; round < 4; ++round) {
            std::vector<uint32_t> v(n);
            for (auto& w : v) {
                // Rounds 0 and 1 use arbitrary words, round 2 only the values 0 to 3 for many
                // duplicates, and round 3 all equal words.
                w = round == 3 ? 5u : (round == 2 ? rng() % 4 : rng());
            }
            std::vector<uint32_t> expected = v;
            std::sort(expected.begin(), expected.end());
            base::sortWords(v.data(), n);
            EXPECT_EQ(v, expected) << n;
        }
    }
    // A signed comparison would put 0x80000000 first and 1 last.
    uint32_t mixed[] = {0x80000000u, 1u, 0xffffffffu, 0u};
    base::sortWords(mixed, 4);
    EXPECT_EQ(mixed[0], 0u);
    EXPECT_EQ(mixed[3], 0xffffffffu);
}

TEST(Words, IndexSetBits)
{
    const uint32_t bits[] = {0b1010u};
    uint32_t table[32] = {};
    table[0] = 99;
    // Bits 1 and 3 are set, so they get the numbers 0 and 1 in ascending order, and the result is
    // their count.
    EXPECT_EQ(base::indexSetBits(bits, 1, table), 2u);
    EXPECT_EQ(table[1], 0u);
    EXPECT_EQ(table[3], 1u);
    EXPECT_EQ(table[0], 99u);  // clear bits are not written
    EXPECT_TRUE(base::checkSetBitIndices(bits, 1, table, 2));
    EXPECT_FALSE(base::checkSetBitIndices(bits, 1, table, 3));

    // Numbering runs on across words: bit 31 of the first word is index 31 and gets 0, bit 0 of
    // the second is index 32 and gets 1.
    const uint32_t two[] = {0x80000000u, 0x1u};
    uint32_t wide[64] = {};
    EXPECT_EQ(base::indexSetBits(two, 2, wide), 2u);
    EXPECT_EQ(wide[31], 0u);
    EXPECT_EQ(wide[32], 1u);
}

TEST(Words, NextDoubleUpAndDown)
{
    // 1.0 + 1e-20 rounds back to 1.0, so the sum alone would not move; the result must be the
    // neighbouring double. A step large enough to count, as with 2e-6 below, is simply added.
    double up = base::nextDoubleUp(1.0, 1e-20);
    EXPECT_GT(up, 1.0);
    EXPECT_EQ(up, std::nextafter(1.0, 2.0));
    EXPECT_EQ(base::nextDoubleUp(2.0, 2e-6), 2.0 + 2e-6);
    double down = base::nextDoubleDown(1.0, 1e-20);
    EXPECT_LT(down, 1.0);
    EXPECT_EQ(down, std::nextafter(1.0, 0.0));
    const double inf = std::numeric_limits<double>::infinity();
    // Infinity has no neighbour further out and must come back as it is.
    EXPECT_EQ(base::nextDoubleUp(inf, 1.0), inf);
    EXPECT_EQ(base::nextDoubleDown(-inf, 1.0), -inf);
}

} // namespace
