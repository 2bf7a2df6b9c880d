// The option record of the command server, as the verifier copies it.
//
// The server fills it from setOptions and getSystemInfo; a verifier keeps
// its own copy from construction on, so a change reaches a verification
// only through a new verifier.
#ifndef VESKAR_VERIFIER_SERVER_OPTIONS_H
#define VESKAR_VERIFIER_SERVER_OPTIONS_H

#include <cstdint>

// Names for the values of the words the verifier reads; each value is the
// number of its option word.
enum Representation : int32_t {
    REPRESENTATION_DBM = 0,
    REPRESENTATION_COMPACT = 1,
    REPRESENTATION_BIT_STATE = 2,    // under-approximation
    REPRESENTATION_CONVEX_HULL = 3   // over-approximation
};

enum SearchOrder : int32_t {
    ORDER_BREADTH_FIRST = 0,
    ORDER_DEPTH_FIRST = 1,
    ORDER_RANDOM_DEPTH_FIRST = 2,
    ORDER_PRIORITY = 3,         // by the cost of the trace criterion
    ORDER_COST_DEPTH_FIRST = 4, // depth first, successors sorted by cost
    ORDER_CLOSEST = 5           // closest to the target first
};

enum TraceKind : int32_t { TRACE_NONE = 0, TRACE_SOME = 1, TRACE_OPTIMAL = 2 };

enum TraceCriterion : int32_t {
    CRITERION_NONE = 0,
    CRITERION_FASTEST = 1,
    CRITERION_SLOWEST = 2,
    CRITERION_SHORTEST = 3
};

enum Extrapolation : int32_t {
    EXTRAPOLATION_AUTOMATIC = 0,
    EXTRAPOLATION_NONE = 1,
    EXTRAPOLATION_DIFFERENCE = 2,
    EXTRAPOLATION_LOCAL = 3,
    EXTRAPOLATION_LOWER_UPPER = 4
};

// Thirteen 32-bit words.
struct ServerOptions {
    int32_t representation = 1;   // 0 DBM, 1 compact, 2 under-, 3 over-approximation
    int32_t searchOrder = 0;      // 0 breadth, 1 depth, 2 random depth, 3 priority, 4 cost-sorted depth, 5 closest
    int32_t reserved2 = 1;
    int32_t reserved3 = 0;
    int32_t reserved4 = 0;
    int32_t reserved5 = 0;
    int32_t traceKind = 0;        // 0 none, 1 some, 2 optimal by traceCriterion
    int32_t traceCriterion = 0;   // 3 shortest, 1 fastest, 0 none
    int32_t reduction = 1;        // 0 none, 1 conservative, 2 aggressive
    int32_t hashSize = 27;        // log2 of the passed-state table size
    int32_t reserved10 = 0;
    uint8_t reservedFlag = 0;     // word 11, byte 0
    uint8_t reuse = 0;            // word 11, byte 1
    uint8_t progress = 0;         // word 11, byte 2: set by getSystemInfo
    uint8_t freeFlag = 0;         // word 11, byte 3
    int32_t extrapolation = 0;    // 0 automatic, 1 none, 2 difference, 3 local, 4 lower/upper
};
static_assert(sizeof(ServerOptions) == 13 * 4, "the option record is thirteen words");

#endif
