// Delay predecessors that avoid bad zones, the inclusion test in them, and
// transformations of a federation's boundary: its unbounded part, its
// lower boundary and its strict copies.
#include <vector>

#include "dbm/fed.h"
#include "dbm/library.h"
#include "dbm/raw.h"

namespace dbm {

using detail::matrixOf;
using detail::prependDbm;

namespace {

void restrictTo(fed_t& f, const RawBound* restriction)
{
    if (restriction != nullptr) {
        f.intersectWithRaw(restriction);
    }
}

// The past of d, restricted (empty for an empty d).
dbm_t pastOf(const dbm_t& d, const RawBound* restriction, const uint32_t* stopped)
{
    dbm_t p(d);
    if (!p.isEmpty()) {
        if (stopped != nullptr) {
            p.downStop(stopped);
        } else {
            p.down();
        }
        if (restriction != nullptr) {
            p.intersectWithRaw(restriction);
        }
    }
    return p;
}

// Moves more's DBMs behind target's and reduces only what they brought.
void appendReduced(fed_t& target, fed_t& more)
{
    const uint32_t before = target.size();
    target.appendAll(more);
    target.setMutable();
    target.reduce(before, 0);
}

// Turns from, a part of the past of d, into the points of it that reach d
// before the bad zone: a point in the bad zone's past gets there first
// unless it already reaches d on the way, that is, reaches a point of d
// still in the bad zone's past but outside the bad zone itself.
void avoid(fed_t& from, const dbm_t& pastOfBad, const dbm_t& d, const RawBound* bad,
           const RawBound* restriction, const uint32_t* stopped)
{
    from.subtractDbm(pastOfBad);
    dbm_t early(pastOfBad);
    early.intersectWith(d);
    fed_t before = differenceWithRaw(early, bad);
    if (stopped != nullptr) {
        before.downStop(stopped);
    } else {
        before.down();
    }
    restrictTo(before, restriction);
    appendReduced(from, before);
}

// The past of target minus the past of bad, with the past of target's part
// that lies in bad's past but outside bad: the predecessor of target
// avoiding bad, given the past of target.
fed_t pastAvoiding(const fed_t& pastOfTarget, const fed_t& target, const dbm_t& bad)
{
    dbm_t pastOfBad(bad);
    pastOfBad.down();
    fed_t early(target);
    early.intersectWithDbm(pastOfBad);
    fed_t result(pastOfTarget);
    result.subtractDbm(pastOfBad);
    if (!early.isEmpty()) {
        early.subtractDbm(bad);
        early.down();
        result.mergeWith(early);
    }
    return result;
}

} // namespace

fed_t& fed_t::delayPredecessor(const dbm_t& badZone, const RawBound* restriction,
                               const uint32_t* stopped)
{
    if (badZone.isEmpty()) {
        if (stopped != nullptr) {
            downStop(stopped);
        } else {
            down();
        }
        restrictTo(*this, restriction);
        return *this;
    }
    if (rec->head == nullptr) {
        return *this;
    }
    const dbm_t bad(badZone);  // may be held by a DBM released below
    fed_t result(rec->dim);
    dbm_t pastOfBad;
    bool pastKnown = false;
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        fed_t part(pastOf(n->dbm, restriction, stopped));
        if (!part.isEmpty() && part.rec->head->dbm.intersects(bad)) {
            if (!pastKnown) {
                pastOfBad = pastOf(bad, restriction, stopped);
                pastKnown = true;
            }
            avoid(part, pastOfBad, n->dbm, bad.getMatrix(), restriction, stopped);
        }
        appendReduced(result, part);
    }
    *this = result;
    return *this;
}

fed_t& fed_t::delayPredecessor(const RawBound* bad, const RawBound* restriction)
{
    if (rec->head == nullptr) {
        return *this;
    }
    return delayPredecessor(dbm_t(bad, rec->dim), restriction);
}

fed_t& fed_t::delayPredecessor(const fed_t& badFed, const RawBound* restriction,
                               const uint32_t* stopped)
{
    if (rec == badFed.rec) {
        setEmpty();
        return *this;
    }
    if (badFed.rec->size == 1) {
        return delayPredecessor(badFed.rec->head->dbm, restriction, stopped);
    }
    if (badFed.rec->head == nullptr) {
        return delayPredecessor(dbm_t(rec->dim), restriction, stopped);
    }
    if (rec->head == nullptr) {
        return *this;
    }
    const fed_t bad(badFed);
    fed_t result(rec->dim);
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        const dbm_t past = pastOf(n->dbm, restriction, stopped);
        // The predecessor of d avoiding every bad DBM is the intersection
        // of those avoiding each: along one delay line, d must be reached
        // before the first bad DBM it meets.
        fed_t part(past);
        const FedNode* b = bad.rec->head;
        if (past.intersects(b->dbm)) {
            avoid(part, pastOf(b->dbm, restriction, stopped), n->dbm, matrixOf(b), restriction,
                  stopped);
        }
        for (b = b->next; b != nullptr && !part.isEmpty(); b = b->next) {
            if (past.intersects(b->dbm)) {
                fed_t other(past);
                avoid(other, pastOf(b->dbm, restriction, stopped), n->dbm, matrixOf(b),
                      restriction, stopped);
                part.intersectWith(other);
            }
        }
        appendReduced(result, part);
    }
    *this = result;
    return *this;
}

bool fed_t::isInDelayPredecessor(const fed_t& target, const fed_t& bad) const
{
    if (rec->head == nullptr) {
        return true;
    }
    if (target.rec->head == nullptr || target.rec == bad.rec) {
        return false;
    }
    fed_t pastOfTarget(target);
    pastOfTarget.down();
    // Every test below is exact: a DBM of this may straddle several DBMs of
    // the predecessor and still lie inside their union.
    if (!isSubsetEq(pastOfTarget)) {
        return false;
    }
    const FedNode* b = bad.rec->head;
    if (b == nullptr) {
        return true;
    }
    fed_t allowed = pastAvoiding(pastOfTarget, target, b->dbm);
    b = b->next;
    if (b != nullptr && !isSubsetEq(allowed)) {
        return false;
    }
    for (; b != nullptr; b = b->next) {
        fed_t more = pastAvoiding(pastOfTarget, target, b->dbm);
        if (!isSubsetEq(more)) {
            return false;
        }
        allowed.intersectWith(more);
    }
    return isSubsetEq(allowed);
}

fed_t fed_t::unboundedPart() const
{
    fed_t result(rec->dim);
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        if (isUnboundedRaw(matrixOf(n), rec->dim)) {
            result.unionWithDbm(n->dbm);
        }
    }
    return result;
}

fed_t fed_t::lowerBoundaryPart() const
{
    const uint32_t dim = rec->dim;
    if (rec->head == nullptr || dim <= 1) {
        return *this;
    }
    // Each DBM without its lower faces: what lies strictly above them.
    std::vector<dbm_t> above;
    above.reserve(rec->size);
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        above.push_back(n->dbm);
        above.back().tightenDown();
    }
    fed_t result(dim);
    for (const FedNode* d = rec->head; d != nullptr; d = d->next) {
        fed_t faces(dim);
        const RawBound* m = matrixOf(d);
        for (uint32_t i = 1; i < dim; ++i) {
            const RawBound lower = m[i];
            if (!rawIsStrict(lower)) {
                // x_i at most its lower bound: the face where it equals it.
                dbm_t face(d->dbm);
                if (face.constrain(i, 0, rawRelax(rawNegate(lower)))) {
                    prependDbm(faces.rec, face);
                }
            }
        }
        size_t e = 0;
        for (const FedNode* other = rec->head; other != nullptr && !faces.isEmpty();
             other = other->next, ++e) {
            if (other != d) {
                faces.subtractDbm(above[e]);
            }
        }
        appendReduced(result, faces);
    }
    return result;
}

fed_t& fed_t::addStrictCopies()
{
    setMutable();
    fed_t copies(rec->dim);
    for (FedNode* n = rec->head; n != nullptr; n = n->next) {
        prependDbm(copies.rec, n->dbm);
        n->dbm.makeStrict();
    }
    steal(copies);
    return *this;
}

} // namespace dbm
