// The stored form of a closed DBM: one block of 32-bit words, a header and
// data in the smallest of three layouts (a full copy without the diagonal,
// the minimal constraint graph with a bit matrix of positions, or with a
// list of index pairs), each with 32-bit or 16-bit values.  The zone
// storages keep one per stored state; the tests below compare a raw matrix
// with a stored one without decoding it wherever the layout allows.
//
// Header: bits 0-15 the dimension; 16 values are 16-bit; 17 index pairs
// (only with 18); 18 minimal graph; 19-20 index width (0: 4-bit indices,
// 1: 8-bit, 2: 16-bit); 21 the constraint count is in the next word;
// 22-31 the constraint count when below 1024.  Bits 16-18 are the kind.
#ifndef VESKAR_DBM_ENCODED_H
#define VESKAR_DBM_ENCODED_H

#include <cstdint>

#include "dbm/constraints.h"

namespace dbm {

typedef uint32_t EncodedDbm;

const uint32_t ENCODED_INT16 = 1u << 16;
const uint32_t ENCODED_PAIRS = 1u << 17;
const uint32_t ENCODED_GRAPH = 1u << 18;
const uint32_t ENCODED_WIDTH_SHIFT = 19;
const uint32_t ENCODED_COUNT_WORD = 1u << 21;
const uint32_t ENCODED_COUNT_SHIFT = 22;
// Header of the zone where every clock is >= 0 and nothing else holds
// (or-ed with the dimension).
const uint32_t ENCODED_INIT = ENCODED_GRAPH | ENCODED_PAIRS;
// How a 16-bit value stores infinity.
const int32_t ENCODED_INT16_INFINITY = 32766;

// Where the writers take their block from.  allocate is called exactly once
// per written DBM, for the encoded size plus the caller's offset.
struct Allocator {
    void* allocator;
    uint32_t* (*allocate)(uint32_t n, void* allocator);
    void (*deallocate)(uint32_t* p, uint32_t n, void* allocator);
};

// Words from the general heap (base::newWords, base::deleteWords).
extern const Allocator defaultAllocator;

// The minimal constraint graph of a closed matrix into a bit matrix of
// ceil(dim*dim/32) words (entry (i, j) is bit i*dim + j), trivial lower
// bounds (x_j >= 0) included; returns the number of its constraints.
uint32_t analyseMinimalGraph(const RawBound* m, uint32_t dim, uint32_t* bits);
// Clears the bits of the trivial lower bounds; returns the new count.
uint32_t dropTrivialLowerBounds(const RawBound* m, uint32_t dim, uint32_t* bits, uint32_t count);
// Sets them again for a decoded matrix; returns the new count.
uint32_t restoreTrivialLowerBounds(uint32_t* bits, const RawBound* m, uint32_t dim,
                                   uint32_t count);

// Writers: the encoded DBM starts at word `offset` of the returned block;
// the words before it belong to the caller.
uint32_t* writeEncoded(const RawBound* m, uint32_t dim, bool useGraph, bool allowInt16,
                       Allocator allocator, uint32_t offset);
// With the caller's minimal graph of m, whose trivial lower bounds are
// cleared from `bits`.
uint32_t* writeEncodedMin(const RawBound* m, uint32_t dim, uint32_t* bits, uint32_t count,
                          bool allowInt16, Allocator allocator, uint32_t offset);

// Decodes into out (dim*dim words); returns dim.
uint32_t readEncoded(RawBound* out, const EncodedDbm* encoded);
// The full minimal graph of a stored zone, and the zone itself into m
// unless it already holds it; returns the graph's count.
uint32_t readEncodedWithGraph(uint32_t* bits, const EncodedDbm* encoded, bool alreadyDecoded,
                              RawBound* m);

uint32_t encodedDimension(const EncodedDbm* encoded);
uint32_t encodedSize(const EncodedDbm* encoded);
// 0 for dimension 1; 1 to 3 the 32-bit full, bit-matrix and pair forms, 4
// to 6 the same with 16-bit values, 7 invalid.
uint32_t encodedFormNumber(const EncodedDbm* encoded);
bool encodedContainsZero(const EncodedDbm* encoded);

bool equalsEncoded(const RawBound* m, uint32_t dim, const EncodedDbm* encoded);
// With the caller's minimal graph of m, computed once for many stored
// entries; its trivial lower bounds are cleared in place and count updated.
bool equalsEncodedWithGraph(const RawBound* m, uint32_t dim, uint32_t* bits, uint32_t& count,
                            const EncodedDbm* encoded);
// Without header checks; graph forms are decoded into scratch.
bool equalsEncodedOrDecode(const RawBound* m, uint32_t dim, const EncodedDbm* encoded,
                           RawBound* scratch);
// The relation of m to the stored zone.  Without a scratch matrix the
// answer is Subset or Different only.
Relation relationEncodedOrDecode(const RawBound* m, uint32_t dim, const EncodedDbm* encoded,
                                 RawBound* scratch);
// The same, but a Subset found without decoding is not refined to Equal.
Relation relationEncodedQuick(const RawBound* m, uint32_t dim, const EncodedDbm* encoded,
                              RawBound* scratch);
// Whether a bound of a stored minimal graph on x_i - x_j and m's bound on
// x_j - x_i leave a gap between the two zones, read without decoding;
// false for the other forms and for another dimension.
bool graphApartFrom(const RawBound* m, uint32_t dim, const EncodedDbm* encoded);
// The bounds a graph form stores into out (room for dim * dim), and their
// number in count; false for the full form.  Every clock's lower bound 0
// holds besides them.
bool encodedGraphBounds(const EncodedDbm* encoded, ClockConstraint* out, uint32_t& count);
// m := the convex union of m and the stored zone (same dimension).
void convexUnionEncoded(RawBound* m, uint32_t dim, const EncodedDbm* encoded, RawBound* scratch);

// out[k] = i | (j << 16) for the first count set bits of a graph.
void graphToIndexPairs(const uint32_t* bits, uint32_t count, uint32_t* out, uint32_t dim);

// Inner steps of the writers.
uint32_t* writeSmallEncoded(const RawBound* m, uint32_t dim, Allocator allocator, uint32_t offset);
uint32_t* chooseEncoding(const RawBound* m, uint32_t dim, const uint32_t* bits, uint32_t count,
                         bool int16, Allocator allocator, uint32_t offset);
uint32_t* writeFullCopy(const RawBound* m, uint32_t dim, bool int16, Allocator allocator,
                        uint32_t offset);
uint32_t* writeGraphBits(const RawBound* m, uint32_t dim, const uint32_t* bits, uint32_t count,
                         bool int16, Allocator allocator, uint32_t offset);
uint32_t* writeGraphPairs(const RawBound* m, uint32_t dim, const uint32_t* bits, uint32_t count,
                          bool int16, Allocator allocator, uint32_t offset);

// The handlers of the eight kinds (bits 16-18 of the header).
typedef uint32_t (*ReadEncodedHandler)(RawBound* out, const EncodedDbm* encoded);
typedef bool (*EqualsEncodedHandler)(const RawBound* m, uint32_t dim, uint32_t* bits,
                                     uint32_t* count, const EncodedDbm* encoded);
typedef Relation (*RelationEncodedHandler)(const RawBound* m, uint32_t dim,
                                           const EncodedDbm* encoded, bool exact, bool* certain);
extern const ReadEncodedHandler readEncodedHandlers[8];
// First table: the graph is computed here; second: the caller's graph.
extern const EqualsEncodedHandler equalsEncodedHandlers[2][8];
extern const RelationEncodedHandler relationEncodedHandlers[8];

// A stored DBM of an invalid kind is a corrupted store: one line on
// standard error naming the operation, and the process ends with status 2.
[[noreturn]] void fatalInvalidEncoded(const char* operation);

} // namespace dbm

#endif
