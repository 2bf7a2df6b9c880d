// Federations: unions of DBMs over one set of clocks.  A fed_t is one word
// pointing to a shared, counted record with a singly linked list of nodes,
// each holding one dbm_t.  Records and nodes come from process-wide pools.
//
// Copy-on-write works at two levels: a shared record is copied (its node
// list, not the DBMs) before the list changes, and a shared DBM block is
// copied before its entries change.  Copying a record reverses its list;
// the list order is the order every operation visits (and prints) DBMs.
// The sanitizer build checks with VESKAR_ASSERT that operations on a
// private record get one, and that list nodes never hold the empty marker.
#ifndef VESKAR_DBM_FED_H
#define VESKAR_DBM_FED_H

#include <cstdint>
#include <string>
#include <vector>

#include "dbm/constraints.h"
#include "dbm/dbm.h"

namespace dbm {

struct FedNode {
    FedNode* next;
    dbm_t dbm;  // never empty while in a record's list
};

struct FedRecord {
    uint32_t size;
    union {
        FedNode* head;        // while in use
        FedRecord* nextFree;  // while on the pool's free list
    };
    int32_t refcount;
    uint32_t dim;
};

// Read by the pair reduction at level 0 only; on unless a caller turns it
// off.
extern bool strictPairFilter;

class fed_t {
public:
    // An empty federation of the dimension.
    explicit fed_t(uint32_t dim = 1);
    // {d}, or empty of d's dimension.
    explicit fed_t(const dbm_t& d);
    fed_t(const fed_t& other) : rec(other.rec) { ++rec->refcount; }
    fed_t& operator=(const fed_t& other)
    {
        ++other.rec->refcount;
        release();
        rec = other.rec;
        return *this;
    }
    ~fed_t() { release(); }

    // --- Records and nodes ------------------------------------------------
    static FedRecord* newRecord(uint32_t dim, uint32_t size, FedNode* first);
    static FedNode* newNode(FedNode* next);
    // Gives a node back after its DBM was released (or never set).
    static void freeNode(FedNode* node);
    // For a record whose count reached 0.
    static void freeRecord(FedRecord* record);
    // Takes over one count of the record.
    static fed_t adopt(FedRecord* record);
    FedRecord* getRecord() const { return rec; }
    // Copy-on-write of the record.
    void setMutable();

    uint32_t size() const { return rec->size; }
    uint32_t getDimension() const { return rec->dim; }
    bool isEmpty() const { return rec->head == nullptr; }
    const FedNode* first() const { return rec->head; }
    // The DBMs in list order (a copy of the handles).
    std::vector<dbm_t> dbms() const;

    // --- List management ----------------------------------------------------
    void setEmpty();
    void setDimension(uint32_t dim);
    void prependNode(FedNode* node);
    uint32_t stealNodes(FedNode** out);
    void setNodes(FedNode** nodes, uint32_t count);
    void steal(fed_t& other);
    void prependAll(fed_t& other);
    void appendAll(fed_t& other);
    static void freeNodeList(FedNode* first);
    void removeEmpty();
    bool removeDbm(const dbm_t& d);

    // --- Every DBM ------------------------------------------------------------
    void up();
    // The one DBM's upWithin; false (untouched) for more DBMs or none.
    bool upWithin(const ClockConstraint* list, uint32_t n);
    void down();
    void upStop(const uint32_t* stopped);
    void downStop(const uint32_t* stopped);
    void freeClock(uint32_t k);
    void freeUp(uint32_t k);
    void freeDown(uint32_t k);
    void freeAllUp();
    void freeAllDown();
    void relaxUpClock(uint32_t k);
    void relaxDownClock(uint32_t k);
    void relaxAll();
    void updateValue(uint32_t x, int32_t v);
    void updateClock(uint32_t x, uint32_t y);
    void updateIncrement(uint32_t x, int32_t v);
    void update(uint32_t x, uint32_t y, int32_t v);
    void swapClocks(uint32_t x, uint32_t y);
    void extrapolateMaxBounds(const int32_t* max);
    void extrapolateMaxBoundsBeyond(const int32_t* max);
    void extrapolateLUBounds(const int32_t* lower, const int32_t* upper);
    void extrapolateLUBoundsBeyond(const int32_t* lower, const int32_t* upper);
    void changeClocks(const int32_t* newToOld, uint32_t newDim);
    void changeClockSet(const uint32_t* oldBits, const uint32_t* newBits, uint32_t nWords,
                        int32_t* posToNew);

    // True when some DBM remains.
    bool constrain(uint32_t i, uint32_t j, RawBound raw);
    bool constrainClockValue(uint32_t x, int32_t v);
    bool constrainAll(const ClockConstraint* constraints, uint32_t n);
    bool constrainIndexed(const uint32_t* indexTable, const ClockConstraint* constraints,
                          uint32_t n);
    bool constrainIndexed(const uint32_t* indexTable,
                          const std::vector<ClockConstraint>& constraints);
    struct ConstraintArray {
        const ClockConstraint* constraints;
        uint32_t n;
    };
    bool constrainIndexed(const uint32_t* indexTable, ConstraintArray constraints);
    int32_t maxWhenOthersZero(uint32_t k);

    // --- Relations and inclusion -----------------------------------------------
    Relation relation(const fed_t& g) const;
    Relation relationWithRaw(const RawBound* matrix, uint32_t dim) const;
    Relation relationWithDbm(const dbm_t& d) const;
    bool isSubsetEq(const fed_t& g) const;
    Relation exactRelation(const fed_t& g) const;
    static bool coversRaw(const RawBound* matrix, uint32_t dim, const fed_t& f);
    Relation relationWithRawExact(const RawBound* matrix, uint32_t dim) const;
    bool isIncludedInSome(const dbm_t& d) const;

    // --- Union, assignment, convex hull -------------------------------------------
    void unionWith(const fed_t& g);
    void unionWithDbm(const dbm_t& d);
    void unionWithRaw(const RawBound* matrix);
    void mergeWith(fed_t& g);
    void assignDbm(const dbm_t& d);
    void assignRaw(const RawBound* matrix);
    void setInit();
    void setZero();
    void convexHull();
    void convexHullWithDbm(const dbm_t& d);
    void convexHullWithRaw(const RawBound* matrix);
    void convexHullWithFed(const fed_t& g);

    // --- Subtraction ------------------------------------------------------------
    // The record must be private.
    void subtractRawCore(const RawBound* matrix, uint32_t dim);
    void subtractDbm(const dbm_t& d);
    void subtractRaw(const RawBound* matrix);
    void subtract(const fed_t& g);
    void pastOfDifference(const RawBound* matrix);
    void pastOfDifference(const dbm_t& d);
    void pastOfDifference(const fed_t& g);

    // --- Removal of included DBMs -------------------------------------------------
    // The record must be private.
    void removeIncluded();
    void removeIncludedIn(const fed_t& g);
    bool removeIncludedInRaw(const RawBound* matrix);

    // --- Queries -------------------------------------------------------------------
    bool containsReal(const double* point, uint32_t dim) const;
    bool containsInt(const int32_t* point, uint32_t dim) const;
    bool containsZero() const;
    bool satisfies(uint32_t i, uint32_t j, RawBound raw) const;
    // Some DBM bounds no clock from above (no clock outside `stopped`, one
    // bit per clock, when given).
    bool isUnbounded(const uint32_t* stopped = nullptr) const;
    RawBound getUpperBound(uint32_t k) const;
    int32_t maxBoundDifference(uint32_t k) const;
    bool intersectsRaw(const RawBound* matrix, uint32_t dim) const;
    bool intersectsDbm(const dbm_t& d) const;
    bool intersects(const fed_t& g) const;
    bool isSubsetOfDbm(const RawBound* matrix, uint32_t dim) const;
    bool isSubsetOfDbmHandle(const dbm_t& d) const;
    bool noDbmWithinRaw(const RawBound* matrix, uint32_t dim) const;
    bool someDbmContainsRaw(const RawBound* matrix, uint32_t dim) const;
    Relation relationWithRawUnchecked(const RawBound* matrix, uint32_t dim) const;
    Relation relationWithDbmExact(const dbm_t& d) const;
    bool hasDbmEqualToRaw(const RawBound* matrix, uint32_t dim) const;
    bool hasDbmEqualTo(const dbm_t& d) const;
    bool holdsDbm(const dbm_t& d) const;
    bool hasEmptyMarker() const;

    // point is scratch (restored).  Optional pairs: lower (value,
    // strictness) and upper (value, strictness).  stopped: one bit per
    // clock that the delay holds still (none when null).
    bool getDelayBounds(double* point, uint32_t dim, double& minDelay, double& maxDelay,
                        double* lowerValue = nullptr, bool* lowerStrict = nullptr,
                        double* upperValue = nullptr, bool* upperStrict = nullptr,
                        const uint32_t* stopped = nullptr) const;
    // The same, told of a matrix of the dimension whose entries between
    // running clocks the point meets (null for none): rows of a DBM equal
    // to its rows are not tested again.  The answer is getDelayBounds's,
    // bit for bit.
    bool getDelayBoundsBeside(const RawBound* holding, double* point, uint32_t dim,
                              double& minDelay, double& maxDelay, double* lowerValue = nullptr,
                              bool* lowerStrict = nullptr, double* upperValue = nullptr,
                              bool* upperStrict = nullptr, const uint32_t* stopped = nullptr) const;
    bool getMinDelay(double* point, uint32_t dim, double& minDelay, double* lowerValue = nullptr,
                     bool* lowerStrict = nullptr, const uint32_t* stopped = nullptr) const;
    bool getPastDelayBound(double* point, uint32_t dim, double& out, double limit) const;
    double getBackwardMargin(const double* point, uint32_t dim) const;
    Valuation& getValuation(Valuation& valuation, bool* flags = nullptr) const;
    dbm_t lowerBoundDbm(const int32_t* lower) const;
    // Copies of the nodes, in reverse order, in front of tail.
    static FedNode* cloneList(const FedNode* first, FedNode* tail = nullptr);
    void intern();
    uint32_t hash(uint32_t seed = 0) const;
    std::string toString(const ClockNames& names) const;

    // --- Reduction, intersection, split extrapolation -----------------------------
    // Pairwise reduction of a list from position max(k, 1) on.
    static void reduce(FedNode*& head, uint32_t& count, uint32_t dim, uint32_t k, uint32_t level);
    // The same on this (private) record.
    void reduce(uint32_t k, uint32_t level);
    static void intersectEachRaw(FedNode*& head, uint32_t& count, const RawBound* matrix,
                                 uint32_t dim);
    static void intersectEachDbm(FedNode*& head, uint32_t& count, const dbm_t& d, uint32_t dim);
    void intersectWithRaw(const RawBound* matrix);
    void intersectWithDbm(const dbm_t& d);
    void intersectWith(const fed_t& g);
    void splitExtrapolate(const ClockConstraint* begin, const ClockConstraint* end,
                          const int32_t* max);

    // --- Stronger reductions ----------------------------------------------------
    // Each keeps the valuations and the dimension and answers this federation.
    // The hull minus (the hull minus this), when that takes fewer DBMs.
    fed_t& reduceByHullDifference();
    // Grows DBMs into the hulls of DBMs that share bounds with them, where
    // the hull adds no valuation.
    fed_t& reduceByMerging();
    // The two above on each group of DBMs linked by touching closures.
    fed_t& reduceByOverlapGroups();

    // --- Delay predecessors and boundaries ----------------------------------------
    // The valuations from which some delay reaches this federation without
    // passing through the bad zone; every step is intersected with the
    // restriction matrix when one is given.  The clocks set in `stopped`
    // (bits, null for none) keep their values while time passes.  Where
    // some clocks stop and others run, the past of a zone is in general
    // no zone; the least zone holding it stands for it, so the result
    // approximates (stopwatch models get approximate verdicts).
    fed_t& delayPredecessor(const dbm_t& bad, const RawBound* restriction = nullptr,
                            const uint32_t* stopped = nullptr);
    fed_t& delayPredecessor(const RawBound* bad, const RawBound* restriction = nullptr);
    fed_t& delayPredecessor(const fed_t& bad, const RawBound* restriction = nullptr,
                            const uint32_t* stopped = nullptr);
    // Whether this lies inside the delay predecessor of target avoiding bad.
    bool isInDelayPredecessor(const fed_t& target, const fed_t& bad) const;
    // The DBMs in which no clock has an upper bound.
    fed_t unboundedPart() const;
    // The faces where a clock sits at its non-strict lower bound, minus
    // what the other DBMs hold above their lower bounds.
    fed_t lowerBoundaryPart() const;
    // Adds the strict form of every DBM beside it.
    fed_t& addStrictCopies();

private:
    struct Adopt {};
    fed_t(FedRecord* record, Adopt) : rec(record) {}
    void release()
    {
        if (--rec->refcount == 0) {
            freeRecord(rec);
        }
    }
    // A new empty record of the dimension in place of a shared one, or the
    // private one emptied.
    void makeEmpty(uint32_t dim);
    // Applies op to the dbm_t of every node of the (made private) record.
    template <typename Op> void forEachDbm(Op op);
    // The same, dropping the nodes whose DBM op leaves empty.
    template <typename Op> bool forEachDbmDropEmpty(Op op);
    // Replaces the list by {the shared DBM of dimension 1}.
    void becomeUnit();

    FedRecord* rec;
};

// Copy-on-write of a federation's record.
inline void setMutable(fed_t& f)
{
    f.setMutable();
}

// --- Subtraction of single DBMs --------------------------------------------------
// Splits the DBM of `node` along S's minimal graph (bits, without trivial
// lower bounds, n >= 1 constraints); returns the pieces of D \ S and their
// number.  The node is reused or given back.
FedNode* subtractDbmCore(FedNode* node, const RawBound* S, uint32_t dim, const uint32_t* bits,
                         uint32_t nWords, uint32_t n, uint32_t& count);
fed_t differenceWithRaw(const dbm_t& d, const RawBound* S);
fed_t difference(const dbm_t& d, const dbm_t& e);
fed_t differenceRaw(const RawBound* P, const RawBound* S, uint32_t dim);

// List helpers of the algebra.
void removeIncludedPairwise(FedNode*& head, uint32_t& count, uint32_t dim);
void eliminateIncludedPairs(FedNode*& a, uint32_t& countA, FedNode*& b, uint32_t& countB,
                            uint32_t dim);

// The side of the constraint the node's DBM lies on: the negation when the
// DBM is empty or entirely outside it, else the constraint itself.
ClockConstraint constraintSide(const FedNode* node, const ClockConstraint& c);

} // namespace dbm

#endif
