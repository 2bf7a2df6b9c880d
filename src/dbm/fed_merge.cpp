// Reductions that try harder than the pair reduction to describe a
// federation with fewer DBMs: through its convex hull, by growing DBMs into
// hulls of their neighbours, and group by group of touching DBMs.
#include "dbm/fed.h"
#include "dbm/library.h"
#include "dbm/raw.h"
#include "dbm/scratch.h"

namespace dbm {

using detail::dropNode;
using detail::matrixOf;
using detail::prependDbm;

// Each reduction here keeps the set of points and changes only how it is cut into DBMs. The shared
// idea is to take a convex hull, subtract to find its holes, and accept a new description only
// when it comes out smaller. One method does this with a single hull over the whole list, the next
// grows a hull around one DBM at a time, and the last runs both on each group. Nodes often move
// between lists by relinking, so the size counters must change together with the links.
fed_t& fed_t::reduceByHullDifference()
{
    const uint32_t count = rec->size;
    if (count <= 1) {
        return *this;
    }
    dbm_t hull = rec->head->dbm;
    for (const FedNode* n = rec->head->next; n != nullptr; n = n->next) {
        hull.convexUnion(n->dbm);
    }
    fed_t outside(hull);
    outside.subtract(*this);
    // A hull that leaves many holes is no cheaper to describe.
    if (uint64_t(outside.size()) > 5 * uint64_t(count)) {
        return *this;
    }
    outside.reduce(0, 0);
    if (outside.size() > count) {
        return *this;
    }
    // Cutting the holes out of the hull gives back the same points, possibly in fewer pieces.
    fed_t inside(hull);
    inside.subtract(outside);
    // Larger results are given up unreduced: with 4 DBMs and 2 holes the limit is 18, so 17 pieces
    // are still reduced and 18 are not.
    if (uint64_t(inside.size()) < 3 * (uint64_t(outside.size()) + count)) {
        inside.reduce(0, 0);
        if (inside.size() < count) {
            *this = inside;
        }
    }
    return *this;
}

fed_t& fed_t::reduceByMerging()
{
    if (rec->size <= 1) {
        return *this;
    }
    setMutable();
    const uint32_t dim = rec->dim;
    fed_t aside(dim);  // DBMs taken out of the list while a hull grows
    // Points at the link that holds n, so dropping n leaves it at the follower without a step
    // forward.
    FedNode** cursor = &rec->head;
    while (*cursor != nullptr) {
        FedNode* n = *cursor;
        dbm_t grown = n->dbm;
        bool nDropped = false;
        FedNode** link = &n->next;
        while (*link != nullptr) {
            FedNode* m = *link;
            detail::PairFacts facts;
            if (dim > 1) {
                facts = detail::comparePair(matrixOf(n), matrixOf(m), dim);
                if (facts.gap) {
                    link = &m->next;
                    continue;
                }
            }
            if (facts.xInY) {
                dropNode(rec, cursor);
                // The DBMs set aside are part of the federation and must go back before n is
                // abandoned.
                appendAll(aside);
                nDropped = true;
                break;
            }
            if (facts.yInX) {
                dropNode(rec, link);
                continue;
            }
            // An exact merge needs the hull to hold nothing beyond the two DBMs: with one clock,
            // [0,2] and [1,5] give [0,5] with no rest.
            if (dim <= 2 || facts.equalRows > 0) {
                dbm_t hull = n->dbm;
                hull.convexUnion(m->dbm);
                fed_t rest(hull);
                rest.subtractDbm(n->dbm);
                rest.subtractDbm(m->dbm);
                if (rest.isEmpty()) {
                    n->dbm = hull;
                    dropNode(rec, link);
                    appendAll(aside);
                    grown = std::move(hull);
                    // The larger n may now merge with DBMs already passed over or just put back,
                    // so the scan starts again.
                    link = &n->next;
                    continue;
                }
            }
            if (dim <= 2 || facts.someEqual) {
                // This hull may cover points of no DBM, so n keeps its own DBM until the holes are
                // known.
                grown.convexUnion(m->dbm);
                *link = m->next;
                --rec->size;
                aside.prependNode(m);
                continue;
            }
            link = &m->next;
        }
        if (nDropped) {
            continue;  // the DBM that followed n is next
        }
        if (aside.isEmpty()) {
            cursor = &n->next;
            continue;
        }
        // The hull may cover further DBMs outright.
        for (FedNode** l = &n->next; *l != nullptr;) {
            FedNode* m = *l;
            if (dbm::isSubsetEq(matrixOf(m), grown.getMatrix(), dim)) {
                *l = m->next;
                --rec->size;
                aside.prependNode(m);
            } else {
                l = &m->next;
            }
        }
        aside.reduce(0, 0);
        fed_t holes(grown);
        holes.subtractDbm(n->dbm);
        holes.subtract(aside);
        if (holes.isEmpty()) {
            // n and the DBMs set aside make up the whole hull.
            n->dbm = std::move(grown);
            aside.setEmpty();
            if (rec->size == 1) {
                break;
            }
            continue;  // n again, with the hull as its DBM
        }
        holes.reduce(0, 0);
        fed_t cover(grown);
        cover.subtract(holes);
        cover.reduce(0, 0);
        // Counting n, the old pieces number aside.size() + 1, so an equal size still saves one
        // DBM.
        if (cover.size() <= aside.size()) {
            dropNode(rec, cursor);
            appendAll(cover);
            aside.setEmpty();
            continue;
        }
        prependDbm(aside.rec, n->dbm);
        aside.removeIncluded();
        // An equal word means n's DBM survived at the head; the copy goes and n stays in the list.
        if (aside.rec->head->dbm.getWord() == n->dbm.getWord()) {
            dropNode(aside.rec, &aside.rec->head);
            cursor = &n->next;
        } else {
            dropNode(rec, cursor);
        }
        appendAll(aside);
    }
    return *this;
}

fed_t& fed_t::reduceByOverlapGroups()
{
    if (rec->size == 2) {
        return reduceByMerging();
    }
    if (rec->size < 2) {
        return *this;
    }
    setMutable();
    const uint32_t dim = rec->dim;
    fed_t result(dim);
    fed_t group(dim);
    Scratch<RawBound, 256> scratch(size_t(dim) * dim);
    // Each round empties one group out of the list; group must be empty here, as its head and size
    // are overwritten.
    while (rec->head != nullptr) {
        FedNode* tail = rec->head;
        rec->head = tail->next;
        --rec->size;
        tail->next = nullptr;
        group.rec->head = tail;
        group.rec->size = 1;
        // Breadth first over the DBMs whose closures meet one already in
        // the group.
        for (const FedNode* c = group.rec->head; c != nullptr; c = c->next) {
            FedNode** link = &rec->head;
            while (*link != nullptr) {
                FedNode* l = *link;
                if (relaxedIntersection(scratch.get(), matrixOf(c), matrixOf(l), dim)) {
                    *link = l->next;
                    --rec->size;
                    l->next = nullptr;
                    tail->next = l;
                    tail = l;
                    ++group.rec->size;
                } else {
                    link = &l->next;
                }
            }
        }
        group.reduceByMerging();
        group.reduceByHullDifference();
        result.steal(group);
    }
    *this = result;
    return *this;
}

} // namespace dbm
