// The hash of every hash table of the engine, and the doubling of their
// power-of-two bucket arrays.
#ifndef VESKAR_BASE_HASH_H
#define VESKAR_BASE_HASH_H

#include <cstddef>
#include <cstdint>

namespace base {

// Hash of n 32-bit words (in the manner of lookup2); n = 0 gives initval.
uint32_t hashWords(const uint32_t* k, uint32_t n, uint32_t initval);
inline uint32_t hashWords(const int32_t* k, uint32_t n, uint32_t initval)
{
    return hashWords(reinterpret_cast<const uint32_t*>(k), n, initval);
}
// A hash of n 32-bit words in far fewer steps than hashWords for long keys,
// for tables whose order decides nothing (the zone storage's interning):
// its values may change from one version to the next.
uint32_t hashWordsQuick(const uint32_t* k, uint32_t n, uint32_t initval);
inline uint32_t hashWordsQuick(const int32_t* k, uint32_t n, uint32_t initval)
{
    return hashWordsQuick(reinterpret_cast<const uint32_t*>(k), n, initval);
}
// The same mixing over n 16-bit items and over n bytes, read as
// little-endian words.
uint32_t hashHalfWords(const uint16_t* k, uint32_t n, uint32_t initval);
uint32_t hashBytes(const void* k, uint32_t n, uint32_t initval);

namespace detail {

// Moves every node of the old buckets to bucket i or i + m of a table twice
// the size; `linked(node, link)` is told where each node now hangs.
template <typename Node, typename HashWord, typename Linked>
void growBuckets(Node**& buckets, uint32_t& mask, Node* Node::*next, HashWord Node::*hash,
                 Linked linked)
{
    const uint32_t m = mask + 1;
    Node** table = new Node*[2 * static_cast<size_t>(m)];
    for (uint32_t i = m; i < 2 * m; ++i) {
        table[i] = nullptr;
    }
    for (uint32_t i = 0; i < m; ++i) {
        table[i] = nullptr;
        Node* node = buckets != nullptr ? buckets[i] : nullptr;
        while (node != nullptr) {
            Node* following = node->*next;
            Node*& head = table[i + (static_cast<uint32_t>(node->*hash) & m)];
            node->*next = head;
            linked(node, &head);
            head = node;
            node = following;
        }
    }
    delete[] buckets;
    buckets = table;
    mask = 2 * m - 1;
}

} // namespace detail

// Doubles a bucket array of single-linked nodes.  The array has mask + 1
// entries (a power of two) and was allocated with new[]; it is replaced by
// one of twice the size and the mask updated.  A node's bucket is
// hash & mask; each chain is split by the new hash bit and reversed.
// `next` and `hash` name the node's link and the word holding its hash
// (only the bits above the old mask are read).
template <typename Node, typename HashWord>
void growHashTable(Node**& buckets, uint32_t& mask, Node* Node::*next, HashWord Node::*hash)
{
    detail::growBuckets(buckets, mask, next, hash, [](Node*, Node**) {});
}

// The same for double-linked nodes, whose `prevLink` holds the address of
// the link that points at the node (the bucket slot or the previous node's
// `next`).
template <typename Node, typename HashWord>
void growHashTableDoubleLinked(Node**& buckets, uint32_t& mask, Node* Node::*next,
                               Node** Node::*prevLink, HashWord Node::*hash)
{
    detail::growBuckets(buckets, mask, next, hash, [next, prevLink](Node* node, Node** head) {
        node->*prevLink = head;
        if (*head != nullptr) {
            (*head)->*prevLink = &(node->*next);
        }
    });
}

} // namespace base

#endif
