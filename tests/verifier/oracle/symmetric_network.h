// Random symmetric networks: N instances of one template P(const id_t i)
// over a scalarset id_t, with shared arrays indexed by it (integers,
// Booleans, element ids, a matrix, arrays with a second dimension of two
// cells before or after it, clocks, channels), local integers and
// clocks of the template, global integers and clocks, an element-id
// variable, and perhaps a helper process H without parameters.  The
// template may take a second parameter k of int[0,1], two instances per
// element, so that an element indexes two processes.  Edges may
// select another element j (select j : id_t) and read, write and
// synchronise through it.
//
// The same network prints as a model text over a scalarset (the engine
// reduces it by symmetry) or over the integer range [0, N - 1] (it does
// not), and flattens to a plain Network of one process per instance
// (element i, copy k: process i * copies + k; the helper last), each
// select expanded into one edge per element, for the oracles.
//
// Queries quantify over the elements (exists, forall, sum), so they are
// symmetric; they flatten to plain predicates.
#ifndef VESKAR_TESTS_VERIFIER_ORACLE_SYMMETRIC_NETWORK_H
#define VESKAR_TESTS_VERIFIER_ORACLE_SYMMETRIC_NETWORK_H

#include <random>
#include <string>
#include <vector>

#include "random_network.h"

namespace oracle {

// An index into a scalarset-indexed declaration: the template's own
// element i or the selected j; in a query, the quantified q0 or q1.
enum Index { OWN = 0, SELECTED = 1 };

enum class IntKind {
    GLOBAL,    // int[0,top] gK
    ARRAY,     // int[0,top] aK[id_t]
    BOOLS,     // bool bK[id_t]
    LOCAL,     // int[0,top] wK, declared in the template
    ID,        // id_t idK
    ID_ARRAY,  // id_t nK[id_t]
    MATRIX,    // int[0,top] mK[id_t][id_t]
    WIDE,      // int[0,top] pK[id_t][2]
    TALL       // int[0,top] tK[2][id_t]
};

struct IntDecl {
    IntKind kind = IntKind::GLOBAL;
    int top = 1;      // N - 1 for ID and ID_ARRAY, 1 for BOOLS
    int initial = 0;  // GLOBAL only
};

// A variable: declaration, and its indices where it has any.
struct IntRef {
    int decl = 0;
    Index first = OWN;
    Index second = OWN;  // MATRIX only
    // WIDE and TALL: the index of the other dimension; LOCAL: the copy
    // of the instance (-1: the edge's own, in the template).
    int slot = 0;
};

// Over element-id variables: == or != an element (c unused), or = one.
struct SymIntGuard {
    IntRef ref;
    IntOp op = IntOp::EQ;
    int c = 0;
    Index id = OWN;
};

struct SymIntUpdate {
    IntRef ref;
    IntUpdateKind kind = IntUpdateKind::SET;
    int c = 0;
    Index id = OWN;
};

enum class ClockKind { GLOBAL, ARRAY, LOCAL };  // xK, yK[id_t], zK

struct ClockRef {
    int decl = 0;
    Index index = OWN;
    int copy = -1;  // LOCAL: as IntRef::slot
};

struct SymClockConstraint {
    ClockRef x;
    bool difference = false;
    ClockRef y;
    ClockOp op = ClockOp::LE;
    int c = 0;
};

struct SymClockReset {
    ClockRef clock;
    int value = 0;
};

enum class ChannelKind { GLOBAL, ARRAY };  // dK, cK[id_t]

struct SymChannel {
    ChannelKind kind = ChannelKind::GLOBAL;
    bool broadcast = false;
    bool urgent = false;
};

struct SymEdge {
    int source = 0;
    int target = 0;
    int copy = -1;          // guard k == copy (-1: none)
    bool select = false;    // select j : id_t
    bool distinct = false;  // and j != i (the template only)
    std::vector<SymIntGuard> intGuard;
    std::vector<SymClockConstraint> clockGuard;
    int channel = -1;
    Index channelIndex = OWN;
    bool send = false;
    std::vector<SymIntUpdate> updates;  // before the resets
    std::vector<SymClockReset> resets;
};

struct SymLocation {
    LocationKind kind = LocationKind::NORMAL;
    std::vector<SymClockConstraint> invariant;
};

struct SymTemplate {
    std::vector<SymLocation> locations;
    std::vector<SymEdge> edges;
};

struct SymmetricNetwork {
    int size = 2;
    // 2: the template is P(const id_t i, const int[0,1] k), two instances
    // per element (process i * copies + k).
    int copies = 1;
    std::vector<IntDecl> ints;
    std::vector<ClockKind> clocks;
    std::vector<SymChannel> channels;
    SymTemplate process;  // P(const id_t i)
    bool helper = false;
    SymTemplate helperProcess;  // H(): no own element, no locals
};

// The model text; scalarset: id_t is scalar[N], else int[0, N - 1].
std::string symmetricModelText(const SymmetricNetwork& network, bool scalarset);

// One process per instance (element i, copy k: process i * copies + k),
// then the helper.
Network flatten(const SymmetricNetwork& network);

struct SymmetricFeatures {
    int maxSize = 4;
    int maxConstant = 4;
    bool helper = true;
    bool clockDifferences = true;
};

SymmetricNetwork randomSymmetricNetwork(std::mt19937& random, const SymmetricFeatures& features);

// A symmetric query predicate.  Quantifiers bind q0 then q1 (at most two
// levels); atoms name them by Index.
struct SymPredicate {
    enum Kind {
        AT,         // P(q).lL
        HELPER_AT,  // H.lL
        INT,        // guard over a variable
        CLOCK,      // clock constraint
        DISTINCT,   // q0 != q1
        COUNT_AT,   // (sum (q : id_t) P(q).lL) op c
        DEADLOCK,
        AND,
        OR,
        NOT,
        IMPLY,
        EXISTS,  // over the next quantified variable
        FORALL
    } kind = AT;
    Index process = OWN;  // AT
    int copy = 0;         // AT, COUNT_AT: the instance's k
    int location = 0;     // AT, HELPER_AT, COUNT_AT
    SymIntGuard guard;    // INT; COUNT_AT: op and c
    SymClockConstraint constraint;
    std::vector<SymPredicate> operands;
};

std::string symPredicateText(const SymmetricNetwork& network, const SymPredicate& predicate);
Predicate flattenPredicate(const SymmetricNetwork& network, const SymPredicate& predicate);

SymPredicate symAt(Index process, int location);
SymPredicate symCombine(SymPredicate::Kind kind, std::vector<SymPredicate> operands);

// Whether the predicate mentions the deadlock atom, or compares clocks.
bool symDeadlock(const SymPredicate& predicate);
bool symReadsClock(const SymPredicate& predicate);

// A predicate near a state the flat network reaches (locations and
// integers of the flat state, instance k at flat process k): what one or
// two instances, the globals or the helper have there, quantified so that
// every permutation of the state satisfies it too; clock constraints with
// the chance given (non-strict, outside negations).
SymPredicate randomSymPredicate(std::mt19937& random, const SymmetricNetwork& network,
                                const std::vector<int>& discrete, double clockChance);

} // namespace oracle

#endif
