// Federation records and nodes, the handle, list management and the
// operations applied to every DBM of a federation.
#include "dbm/fed.h"

#include "base/words.h"
#include "dbm/extrapolation.h"
#include "dbm/library.h"
#include "dbm/raw.h"
#include "dbm/scratch.h"

namespace dbm {

using detail::disposeNode;
using detail::join;
using detail::library;

// Keeps a union of zones of one dimension as a reference-counted record heading a singly linked
// list of DBM nodes. Several handles may share a record, so the changing operations first go
// through setMutable, which gives the handle a record of its own, or swap in a fresh record when
// the old contents are discarded anyway. Operations on zones run through two templates: one
// applies a step to each DBM, the other also unlinks those for which the step returns false. Code
// that relinks nodes must keep the record's size in step with the list.
bool strictPairFilter = true;


// ---------------------------------------------------------------------------
// Records and nodes

FedRecord* fed_t::newRecord(uint32_t dim, uint32_t size, FedNode* first)
{
    // Every field is assigned after take, so nothing depends on what the record held before. The
    // count of 1 stands for the handle that will hold it.
    FedRecord* r = library().records.take();
    r->size = size;
    r->head = first;
    r->refcount = 1;
    r->dim = dim;
    return r;
}

FedNode* fed_t::newNode(FedNode* next)
{
    // Only the link is set here; callers assign the node's dbm themselves.
    FedNode* n = library().nodes.take();
    n->next = next;
    return n;
}

void fed_t::freeNode(FedNode* node)
{
    disposeNode(node);
}

// Does not look at the reference count: the caller must already know that no other handle uses the
// record.
void fed_t::freeRecord(FedRecord* record)
{
    freeNodeList(record->head);
    library().records.give(record);
}

fed_t fed_t::adopt(FedRecord* record)
{
    return fed_t(record, Adopt());
}

void fed_t::freeNodeList(FedNode* first)
{
    while (first != nullptr) {
        // The link is read before the node is disposed of, since the node may not be touched
        // afterwards.
        FedNode* next = first->next;
        disposeNode(first);
        first = next;
    }
}

fed_t::fed_t(uint32_t dim) : rec(newRecord(dim, 0, nullptr)) {}

fed_t::fed_t(const dbm_t& d)
{
    // An empty zone becomes a federation without nodes, so that a null head means an empty union;
    // the dimension survives in the record.
    if (d.isEmpty()) {
        rec = newRecord(d.getDimension(), 0, nullptr);
        return;
    }
    FedNode* node = newNode(nullptr);
    node->dbm = d;
    rec = newRecord(d.getDimension(), 1, node);
}

// Must run before any pointer into the list is taken: on a shared record it replaces rec, and an
// older pointer would still lead into the list of the other handles.
void fed_t::setMutable()
{
    if (rec->refcount == 1) {
        return;
    }
    // The copy lists the DBMs in reverse order.
    FedNode* list = nullptr;
    for (FedNode* n = rec->head; n != nullptr; n = n->next) {
        // Each copy is put in front of the previous one, so a shared list A, B, C becomes C, B, A
        // in the copy.
        FedNode* c = newNode(list);
        c->dbm = n->dbm;
        list = c;
    }
    FedRecord* copy = newRecord(rec->dim, rec->size, list);
    // The count was at least 2 here, so it cannot reach zero and the old record stays with its
    // other holders.
    --rec->refcount;
    rec = copy;
}

std::vector<dbm_t> fed_t::dbms() const
{
    std::vector<dbm_t> out;
    out.reserve(rec->size);
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        out.push_back(n->dbm);
    }
    return out;
}

// ---------------------------------------------------------------------------
// List management

void fed_t::makeEmpty(uint32_t dim)
{
    // A sole owner reuses its record. A shared one is left to the other handles and replaced,
    // which spares the copy of the list that setMutable would make only to discard it.
    if (rec->refcount == 1) {
        freeNodeList(rec->head);
        rec->head = nullptr;
        rec->size = 0;
        rec->dim = dim;
    } else {
        FedRecord* r = newRecord(dim, 0, nullptr);
        --rec->refcount;
        rec = r;
    }
}

void fed_t::setEmpty()
{
    // An already empty federation keeps its record, even a shared one.
    if (rec->head != nullptr) {
        makeEmpty(rec->dim);
    }
}

// Discards all DBMs, even when dim equals the current dimension.
void fed_t::setDimension(uint32_t dim)
{
    makeEmpty(dim);
}

// The list takes over the node, whose DBM must have the federation's dimension. The head is read
// only after setMutable, or the node could be linked to another handle's list.
void fed_t::prependNode(FedNode* node)
{
    setMutable();
    node->next = rec->head;
    rec->head = node;
    ++rec->size;
}

// Hands the nodes to the caller, who then owns them; out needs room for size() entries. The nodes
// keep their old links, which setNodes rewrites.
uint32_t fed_t::stealNodes(FedNode** out)
{
    if (rec->head == nullptr) {
        return 0;
    }
    setMutable();
    uint32_t n = 0;
    for (FedNode* node = rec->head; node != nullptr; node = node->next) {
        out[n++] = node;
    }
    rec->head = nullptr;
    rec->size = 0;
    return n;
}

// Counterpart of stealNodes: takes over the nodes in array order. count must be at least 1, and
// the nodes must no longer be in this list, because makeEmpty frees what is still there.
void fed_t::setNodes(FedNode** nodes, uint32_t count)
{
    makeEmpty(rec->dim);
    for (uint32_t i = 0; i + 1 < count; ++i) {
        nodes[i]->next = nodes[i + 1];
    }
    nodes[count - 1]->next = nullptr;
    rec->head = nodes[0];
    rec->size = count;
}


void fed_t::steal(fed_t& other)
{
    if (other.rec->head == nullptr) {
        return;
    }
    // If both handles share one record, this call separates them, so the two lists joined below
    // have no node in common.
    setMutable();
    other.setMutable();
    // The shorter list goes first into join, so the order of the result depends on the sizes;
    // callers that need a fixed order have prependAll and appendAll.
    if (other.rec->size < rec->size) {
        rec->head = join(other.rec->head, rec->head);
    } else {
        rec->head = join(rec->head, other.rec->head);
    }
    rec->size += other.rec->size;
    other.rec->head = nullptr;
    other.rec->size = 0;
}

void fed_t::prependAll(fed_t& other)
{
    if (other.rec->head == nullptr) {
        return;
    }
    setMutable();
    other.setMutable();
    rec->head = join(other.rec->head, rec->head);
    rec->size += other.rec->size;
    other.rec->head = nullptr;
    other.rec->size = 0;
}

void fed_t::appendAll(fed_t& other)
{
    if (other.rec->head == nullptr) {
        return;
    }
    setMutable();
    other.setMutable();
    rec->head = join(rec->head, other.rec->head);
    rec->size += other.rec->size;
    other.rec->head = nullptr;
    other.rec->size = 0;
}

// Walks by the address of the link instead of the node, so removing the head needs no special
// case. After a removal link stays put, as it already leads to the next node.
void fed_t::removeEmpty()
{
    setMutable();
    FedNode** link = &rec->head;
    while (*link != nullptr) {
        FedNode* node = *link;
        if (node->dbm.isEmpty()) {
            *link = node->next;
            disposeNode(node);
            --rec->size;
        } else {
            link = &node->next;
        }
    }
}

bool fed_t::removeDbm(const dbm_t& d)
{
    setMutable();
    for (FedNode** link = &rec->head; *link != nullptr; link = &(*link)->next) {
        FedNode* node = *link;
        // Compares the handles' words, not the matrices: an equal zone under a different word is
        // not found. Only the first match goes.
        if (node->dbm.getWord() == d.getWord()) {
            *link = node->next;
            disposeNode(node);
            --rec->size;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Every DBM

template <typename Op> void fed_t::forEachDbm(Op op)
{
    // Splits a shared record before the first op, so the other handles keep their zones. Nodes
    // stay in the list whatever op does to them.
    setMutable();
    for (FedNode* n = rec->head; n != nullptr; n = n->next) {
        op(n->dbm);
    }
}

// op returns whether its DBM is still nonempty; on false the node is unlinked and disposed of. The
// result tells whether any DBM is left, so it is false for a federation that was empty from the
// start.
template <typename Op> bool fed_t::forEachDbmDropEmpty(Op op)
{
    setMutable();
    FedNode** link = &rec->head;
    while (*link != nullptr) {
        FedNode* node = *link;
        if (op(node->dbm)) {
            link = &node->next;
        } else {
            *link = node->next;
            disposeNode(node);
            --rec->size;
        }
    }
    return rec->head != nullptr;
}

void fed_t::up()
{
    forEachDbm([](dbm_t& d) { d.up(); });
}

bool fed_t::upWithin(const ClockConstraint* list, uint32_t n)
{
    // One DBM, as zones after a transition are: a refusal changes nothing.
    if (size() != 1) {
        return false;
    }
    setMutable();
    return rec->head->dbm.upWithin(list, n);
}

void fed_t::down()
{
    forEachDbm([](dbm_t& d) { d.down(); });
}

// A null set means that no clock is stopped, which is the plain delay.
void fed_t::upStop(const uint32_t* stopped)
{
    if (stopped == nullptr) {
        up();
    } else {
        forEachDbm([stopped](dbm_t& d) { d.upStop(stopped); });
    }
}

void fed_t::downStop(const uint32_t* stopped)
{
    if (stopped == nullptr) {
        down();
    } else {
        forEachDbm([stopped](dbm_t& d) { d.downStop(stopped); });
    }
}

void fed_t::freeClock(uint32_t k)
{
    forEachDbm([k](dbm_t& d) { d.freeClock(k); });
}

void fed_t::freeUp(uint32_t k)
{
    forEachDbm([k](dbm_t& d) { d.freeUp(k); });
}

void fed_t::freeDown(uint32_t k)
{
    forEachDbm([k](dbm_t& d) { d.freeDown(k); });
}

void fed_t::freeAllUp()
{
    forEachDbm([](dbm_t& d) { d.freeAllUp(); });
}

void fed_t::freeAllDown()
{
    forEachDbm([](dbm_t& d) { d.freeAllDown(); });
}

void fed_t::relaxUpClock(uint32_t k)
{
    forEachDbm([k](dbm_t& d) { d.relaxUpClock(k); });
}

void fed_t::relaxDownClock(uint32_t k)
{
    forEachDbm([k](dbm_t& d) { d.relaxDownClock(k); });
}

void fed_t::relaxAll()
{
    forEachDbm([](dbm_t& d) { d.relaxAll(); });
}

void fed_t::updateValue(uint32_t x, int32_t v)
{
    forEachDbm([x, v](dbm_t& d) { d.updateValue(x, v); });
}

void fed_t::updateClock(uint32_t x, uint32_t y)
{
    // Assigning a clock to itself changes nothing; returning here also avoids splitting a shared
    // record.
    if (x == y) {
        return;
    }
    forEachDbm([x, y](dbm_t& d) { d.updateClock(x, y); });
}

void fed_t::updateIncrement(uint32_t x, int32_t v)
{
    if (v == 0) {
        return;
    }
    const uint32_t dim = rec->dim;
    forEachDbm([x, v, dim](dbm_t& d) { updateIncrementRaw(d.setMutable(), dim, x, v); });
}

// Performs x := y + v by the cheapest matching step: (2, 2, 3) increments clock 2 by 3, (2, 1, 0)
// copies clock 1 to clock 2, (2, 1, 3) takes the general update, and (2, 2, 0) does nothing.
void fed_t::update(uint32_t x, uint32_t y, int32_t v)
{
    if (v != 0) {
        if (x == y) {
            updateIncrement(x, v);
        } else {
            forEachDbm([x, y, v](dbm_t& d) { d.update(x, y, v); });
        }
    } else if (x != y) {
        updateClock(x, y);
    }
}

void fed_t::swapClocks(uint32_t x, uint32_t y)
{
    forEachDbm([x, y](dbm_t& d) { d.swapClocks(x, y); });
}

void fed_t::extrapolateMaxBounds(const int32_t* max)
{
    const uint32_t dim = rec->dim;
    // The dbm:: prefix is needed: inside the class the plain name finds this member, which hides
    // the free function on matrices.
    forEachDbm([dim, max](dbm_t& d) { dbm::extrapolateMaxBounds(d.setMutable(), dim, max); });
}

void fed_t::extrapolateMaxBoundsBeyond(const int32_t* max)
{
    const uint32_t dim = rec->dim;
    forEachDbm(
        [dim, max](dbm_t& d) { dbm::extrapolateMaxBoundsBeyond(d.setMutable(), dim, max); });
}

void fed_t::extrapolateLUBounds(const int32_t* lower, const int32_t* upper)
{
    const uint32_t dim = rec->dim;
    forEachDbm([dim, lower, upper](dbm_t& d) {
        dbm::extrapolateLUBounds(d.setMutable(), dim, lower, upper);
    });
}

void fed_t::extrapolateLUBoundsBeyond(const int32_t* lower, const int32_t* upper)
{
    const uint32_t dim = rec->dim;
    forEachDbm([dim, lower, upper](dbm_t& d) {
        dbm::extrapolateLUBoundsBeyond(d.setMutable(), dim, lower, upper);
    });
}

void fed_t::becomeUnit()
{
    assignDbm(sharedUnitDbm());
}

void fed_t::changeClocks(const int32_t* newToOld, uint32_t newDim)
{
    if (rec->head == nullptr) {
        makeEmpty(newDim);
        return;
    }
    // With only the reference clock left, all nonempty zones coincide, so one unit DBM replaces
    // the whole list.
    if (newDim < 2) {
        becomeUnit();
        return;
    }
    forEachDbm([newToOld, newDim](dbm_t& d) { d.changeClocks(newToOld, newDim); });
    // Set only after forEachDbm has made the record this handle's own; earlier it would change the
    // dimension seen by other holders of a shared record.
    rec->dim = newDim;
}

void fed_t::changeClockSet(const uint32_t* oldBits, const uint32_t* newBits, uint32_t nWords,
                           int32_t* posToNew)
{
    // With equal sets the function returns without writing posToNew.
    if (base::equalWords(oldBits, newBits, nWords)) {
        return;
    }
    uint32_t newDim = 0;
    for (uint32_t w = 0; w < nWords; ++w) {
        newDim += uint32_t(__builtin_popcount(newBits[w]));
    }
    // No matrix needs mapping, but the caller still gets the new indices, numbered by ascending
    // position as in mapClockSets: new positions 0, 1 and 3 get 0, 1 and 2.
    if (rec->head == nullptr) {
        int32_t below = 0;
        for (uint32_t p = 0; p < 32 * nWords; ++p) {
            if (testBit(newBits, p)) {
                posToNew[p] = below++;
            }
        }
        makeEmpty(newDim);
        return;
    }
    if (newDim < 2) {
        becomeUnit();
        posToNew[0] = 0;
        return;
    }
    // Sized for the case that every position is in the new set; only the first newDim entries are
    // filled. For old positions 0, 1, 3 and new positions 0, 2, 3 it becomes 0, -1, 2: position 2
    // is a new clock, and position 3 had index 2.
    Scratch<int32_t, 256> newToOld(size_t(32) * nWords);
    mapClockSets(oldBits, newBits, nWords, posToNew, newToOld.get());
    changeClocks(newToOld.get(), newDim);
}

// ---------------------------------------------------------------------------
// Constraints

bool fed_t::constrain(uint32_t i, uint32_t j, RawBound raw)
{
    return forEachDbmDropEmpty([i, j, raw](dbm_t& d) { return d.constrain(i, j, raw); });
}

bool fed_t::constrainClockValue(uint32_t x, int32_t v)
{
    return forEachDbmDropEmpty([x, v](dbm_t& d) { return d.constrainClockValue(x, v); });
}

bool fed_t::constrainAll(const ClockConstraint* constraints, uint32_t n)
{
    if (n == 1) {
        return constrain(constraints[0].i, constraints[0].j, constraints[0].value);
    }
    return forEachDbmDropEmpty(
        [constraints, n](dbm_t& d) { return d.constrainAll(constraints, n); });
}

bool fed_t::constrainIndexed(const uint32_t* indexTable, const ClockConstraint* constraints,
                             uint32_t n)
{
    return forEachDbmDropEmpty([indexTable, constraints, n](dbm_t& d) {
        return d.constrainIndexed(indexTable, constraints, n);
    });
}

bool fed_t::constrainIndexed(const uint32_t* indexTable,
                             const std::vector<ClockConstraint>& constraints)
{
    return constrainIndexed(indexTable, constraints.data(), uint32_t(constraints.size()));
}

bool fed_t::constrainIndexed(const uint32_t* indexTable, ConstraintArray constraints)
{
    return constrainIndexed(indexTable, constraints.constraints, constraints.n);
}

// Changes the federation: each DBM is cut down to its points where the clocks other than k are
// zero, and those without such a point are dropped.
int32_t fed_t::maxWhenOthersZero(uint32_t k)
{
    forEachDbmDropEmpty([k](dbm_t& d) {
        if (d.zeroOtherClocks(k)) {
            return true;
        }
        d.setEmpty();
        return false;
    });
    int32_t best = 0;
    const uint32_t dim = rec->dim;
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        // Entry (k, 0) bounds x_k from above. Only its constant counts, not its strictness: upper
        // bounds <= 3 and < 7 give 7. An empty federation gives 0.
        const int32_t c = rawConstant(n->dbm.getMatrix()[size_t(k) * dim]);
        if (c > best) {
            best = c;
        }
    }
    return best;
}

} // namespace dbm
