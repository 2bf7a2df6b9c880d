// Pairwise reduction of a federation's list, intersection and the
// extrapolation that keeps zones on their side of given constraints.
#include <vector>

#include "dbm/extrapolation.h"
#include "dbm/fed.h"
#include "dbm/library.h"
#include "dbm/raw.h"

namespace dbm {

using detail::library;
using detail::disposeNode;
using detail::matrixOf;

namespace {

// Verdict on a pair, acted on by reduce: GAP and NOTHING leave both DBMs, the two INSIDE values
// drop the one that is covered, and CANDIDATE has the convex hull tried.
enum PairResult { GAP, X_INSIDE, Y_INSIDE, CANDIDATE, NOTHING };

PairResult classifyPair(const RawBound* x, const RawBound* y, uint32_t dim, uint32_t level)
{
    const detail::PairFacts f = detail::comparePair(x, y, dim);
    // Must be tested first, because comparePair stops at a gap and leaves the other facts
    // unfinished. Of two equal DBMs, X is the one reported inside.
    if (f.gap) {
        return GAP;
    }
    if (f.xInY) {
        return X_INSIDE;
    }
    if (f.yInX) {
        return Y_INSIDE;
    }
    // A cheap filter before the costly hull test. Under the strict filter at level 0, dimension 4
    // needs two rows with equal facing bounds; otherwise one is enough. At dimension 2 or less the
    // extra mark lets every remaining pair through.
    const uint32_t marked = f.equalRows + (dim <= 2 ? 1 : 0);
    const bool candidate =
        (level == 0 && strictPairFilter) ? marked + 2 >= dim : marked >= 1;
    return candidate ? CANDIDATE : NOTHING;
}

// Whether the hull of X and Y is covered by X, Y and (from level 1 on) the
// other DBMs of the list.
bool hullCovered(const dbm_t& hull, const FedNode* head, const FedNode* x, const FedNode* y,
                 uint32_t level)
{
    // What the hull adds to X must be found elsewhere. For X = [0,2] and Y = [2,4] the hull is
    // [0,4], and taking X away leaves (2,4], which lies inside Y.
    fed_t rest(hull);
    rest.subtractDbm(x->dbm);
    if (rest.isEmpty() || rest.isSubsetOfDbmHandle(y->dbm)) {
        return true;
    }
    if (level == 0) {
        return false;
    }
    rest.subtractDbm(y->dbm);
    for (const FedNode* z = head; z != nullptr; z = z->next) {
        if (z == x || z == y) {
            continue;
        }
        // Level 1 only discards leftover pieces that fit whole into one other DBM; higher levels
        // subtract each DBM, which also finds pieces covered jointly. These DBMs stay in the list,
        // so the merged hull adds no point to the union.
        if (level == 1) {
            rest.removeIncludedInRaw(matrixOf(z));
        } else {
            rest.subtractDbm(z->dbm);
        }
        if (rest.isEmpty()) {
            return true;
        }
    }
    return rest.isEmpty();
}

} // namespace

// Compares each DBM X from position k on with those before it, dropping covered ones and merging
// pairs whose hull is covered. The first k are taken as already reduced among themselves: with k =
// 3, the fourth is the first X. count must match the list on entry and falls with each node given
// back.
void fed_t::reduce(FedNode*& head, uint32_t& count, uint32_t dim, uint32_t k, uint32_t level)
{
    if (head == nullptr || head->next == nullptr) {
        return;
    }
    const uint32_t start = k > 1 ? k : 1;
    FedNode** xLink = &head;
    for (uint32_t p = 0; p < start && *xLink != nullptr; ++p) {
        xLink = &(*xLink)->next;
    }
    // Without a real clock, further DBMs add nothing, so the list is cut at the start position.
    if (dim <= 1) {
        FedNode* rest = *xLink;
        *xLink = nullptr;
        while (rest != nullptr) {
            // Must be read before disposal, since the pool reuses the next field for its free
            // list.
            FedNode* next = rest->next;
            disposeNode(rest);
            --count;
            rest = next;
        }
        return;
    }
    while (*xLink != nullptr) {
        FedNode* x = *xLink;
        bool xDropped = false;
        FedNode** yLink = &head;
        while (*yLink != x) {
            FedNode* y = *yLink;
            const PairResult r = classifyPair(matrixOf(x), matrixOf(y), dim, level);
            if (r == X_INSIDE) {
                *xLink = x->next;
                disposeNode(x);
                --count;
                xDropped = true;
                break;
            }
            bool dropY = r == Y_INSIDE;
            if (r == CANDIDATE) {
                dbm_t hull = x->dbm;
                hull.convexUnion(y->dbm);
                if (hullCovered(hull, head, x, y, level)) {
                    x->dbm = std::move(hull);
                    dropY = true;
                }
            }
            if (!dropY) {
                yLink = &y->next;
                continue;
            }
            *yLink = y->next;
            // If Y stood directly before X, xLink points into the node about to be given back. It
            // is moved to the link that now leads to X.
            if (xLink == &y->next) {
                xLink = yLink;
            }
            disposeNode(y);
            --count;
            if (r == CANDIDATE) {
                yLink = &head;  // the grown X meets every earlier DBM again
            }
        }
        // When X was dropped, xLink already leads to its successor and must not advance.
        if (!xDropped) {
            xLink = &x->next;
        }
    }
}

void fed_t::reduce(uint32_t k, uint32_t level)
{
    reduce(rec->head, rec->size, rec->dim, k, level);
}

namespace {

// Intersects every DBM of a list with S; the first DBM that strictly
// includes S on a shared block takes `replacement`, later ones are
// dropped.
template <typename Replacement>
void intersectEach(FedNode*& head, uint32_t& count, const RawBound* S, uint32_t dim,
                   Replacement replacement)
{
    bool placed = false;
    FedNode** link = &head;
    while (*link != nullptr) {
        FedNode* node = *link;
        // A true result means the intersection is S itself, so one copy of it is enough and the
        // repeats are dropped. DBMs that became empty fall through to the same removal.
        if (node->dbm.intersectRaw(S, dim)) {
            if (!placed) {
                placed = true;
                node->dbm = replacement();
                link = &node->next;
                continue;
            }
        } else if (!node->dbm.isEmpty()) {
            link = &node->next;
            continue;
        }
        *link = node->next;
        disposeNode(node);
        --count;
    }
}

} // namespace

void fed_t::intersectEachRaw(FedNode*& head, uint32_t& count, const RawBound* matrix,
                             uint32_t dim)
{
    intersectEach(head, count, matrix, dim, [matrix, dim]() { return dbm_t(matrix, dim); });
}

void fed_t::intersectEachDbm(FedNode*& head, uint32_t& count, const dbm_t& d, uint32_t dim)
{
    // Hands out the existing handle, where the raw variant has to build a DBM from the matrix.
    intersectEach(head, count, d.getMatrix(), dim, [&d]() { return d; });
}

void fed_t::intersectWithRaw(const RawBound* matrix)
{
    if (rec->head == nullptr) {
        return;
    }
    setMutable();
    intersectEachRaw(rec->head, rec->size, matrix, rec->dim);
    reduce(0, 0);
}

void fed_t::intersectWithDbm(const dbm_t& d)
{
    if (d.isEmpty()) {
        makeEmpty(rec->dim);
        return;
    }
    if (rec->head == nullptr) {
        return;
    }
    // d may be an element of this very list, which the loop rewrites and shortens, so a handle of
    // its own keeps the operand intact.
    const dbm_t keep(d);
    setMutable();
    intersectEachDbm(rec->head, rec->size, keep, rec->dim);
    reduce(0, 0);
}

void fed_t::intersectWith(const fed_t& g)
{
    if (rec == g.rec) {
        return;
    }
    if (g.rec->head == nullptr) {
        setEmpty();
        return;
    }
    if (rec->head == nullptr) {
        return;
    }
    setMutable();
    const uint32_t dim = rec->dim;
    FedNode* result = nullptr;
    uint32_t resultCount = 0;
    // Intersection distributes over the union, so every DBM of g needs this list afresh. All but
    // the first work on clones; the first is left for the end and uses up the original list, which
    // saves one clone.
    for (const FedNode* b = g.rec->head->next; b != nullptr; b = b->next) {
        FedNode* copy = cloneList(rec->head, nullptr);
        uint32_t copyCount = rec->size;
        intersectEachDbm(copy, copyCount, b->dbm, dim);
        FedNode** tail = &result;
        while (*tail != nullptr) {
            tail = &(*tail)->next;
        }
        *tail = copy;
        // Earlier results are already reduced, so only the newly added ones are taken as X.
        const uint32_t before = resultCount;
        resultCount += copyCount;
        reduce(result, resultCount, dim, before, 0);
    }
    intersectEachDbm(rec->head, rec->size, g.rec->head->dbm, dim);
    FedNode** tail = &result;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = rec->head;
    rec->head = result;
    rec->size += resultCount;
    reduce(resultCount, 0);
}

void fed_t::splitExtrapolate(const ClockConstraint* begin, const ClockConstraint* end,
                             const int32_t* max)
{
    setMutable();
    const uint32_t dim = rec->dim;
    for (const ClockConstraint* c = begin; c != end; ++c) {
        const RawBound negation = rawNegate(c->value);
        for (FedNode* n = rec->head; n != nullptr; n = n->next) {
            if (n->dbm.isEmpty()) {
                continue;
            }
            const RawBound* m = matrixOf(n);
            // Only a DBM with points on both sides is split. For x1 <= 5 and 3 <= x1 <= 8, n keeps
            // 5 < x1 <= 8 and the new node gets 3 <= x1 <= 5. The copy is made before n is
            // narrowed, and the loop then steps over the new node, which already satisfies c.
            if (c->value < m[size_t(c->i) * dim + c->j] &&
                m[size_t(c->j) * dim + c->i] > negation) {
                FedNode* inside = newNode(n->next);
                inside->dbm = n->dbm;
                inside->dbm.constrain(c->i, c->j, c->value);
                n->dbm.constrain(c->j, c->i, negation);
                n->next = inside;
                ++rec->size;
                n = inside;
            }
        }
    }
    std::vector<ClockConstraint> sides;
    sides.reserve(size_t(end - begin));
    for (FedNode* n = rec->head; n != nullptr; n = n->next) {
        sides.clear();
        for (const ClockConstraint* c = begin; c != end; ++c) {
            // The sides must be noted before the extrapolation, which can widen the DBM across a
            // constraint; applying them again afterwards brings it back to its own side.
            sides.push_back(constraintSide(n, *c));
        }
        if (!n->dbm.isEmpty()) {
            dbm::extrapolateMaxBounds(n->dbm.setMutable(), dim, max);
        }
        for (auto s = sides.rbegin(); s != sides.rend(); ++s) {
            n->dbm.constrainBy(*s);
        }
    }
    // Each DBM lies on one side of every constraint before it is widened,
    // so none becomes empty here; the list keeps no empty DBM regardless.
    removeEmpty();
    // Split halves may be joined again here where their hull adds no point.
    reduce(0, 0);
}

} // namespace dbm
