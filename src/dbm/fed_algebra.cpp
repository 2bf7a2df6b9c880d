// Relations, inclusion, union, assignment, convex hull and subtraction of
// federations, and the removal of included DBMs.
#include <climits>

#include "base/assert.h"
#include "base/words.h"
#include "dbm/encoded.h"
#include "dbm/fed.h"
#include "dbm/library.h"
#include "dbm/raw.h"
#include "dbm/scratch.h"

namespace dbm {

using detail::library;
using detail::disposeNode;
using detail::join;
using detail::matrixOf;
using detail::prependDbm;

namespace {

// The minimal graph of S without its trivial lower bounds.
struct Graph {
    // Keeps one bit per matrix entry, so dim * dim bits rounded up to whole words; bit i * dim + j
    // stands for the entry in row i, column j.
    explicit Graph(uint32_t dim) : words(bitWords(dim * dim)), bits(words, true) {}
    // Answers the number of constraints left after the trivial lower bounds are dropped. A result
    // of 0 means S constrains nothing, and callers must handle it before subtractDbmCore, which
    // needs at least one constraint.
    uint32_t analyse(const RawBound* S, uint32_t dim)
    {
        count = analyseMinimalGraph(S, dim, bits.get());
        count = dropTrivialLowerBounds(S, dim, bits.get(), count);
        return count;
    }
    uint32_t words;
    Scratch<uint32_t, 64> bits;
    uint32_t count = 0;
};

// The cast comes before the product so that the index is computed in size_t, not in 32 bits.
inline RawBound entry(const RawBound* m, uint32_t dim, uint32_t i, uint32_t j)
{
    return m[size_t(i) * dim + j];
}

} // namespace

// ---------------------------------------------------------------------------
// Relations and inclusion

Relation fed_t::relation(const fed_t& g) const
{
    if (rec == g.rec) {
        return EQUAL;
    }
    const uint32_t dim = rec->dim;
    if (dim != g.rec->dim) {
        return DIFFERENT;
    }
    if (rec->head == nullptr) {
        return g.rec->head == nullptr ? EQUAL : SUBSET;
    }
    if (g.rec->head == nullptr) {
        return SUPERSET;
    }
    // With one DBM b on the right, SUBSET needs each DBM of this inside b (the bits are ANDed),
    // while SUPERSET needs just one DBM that includes b (the bits are ORed).
    if (g.rec->size == 1) {
        const RawBound* b = matrixOf(g.rec->head);
        if (rec->size == 1) {
            return dbm::relation(matrixOf(rec->head), b, dim);
        }
        uint32_t sub = SUBSET;
        uint32_t sup = 0;
        for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
            const uint32_t r = dbm::relation(matrixOf(n), b, dim);
            sub &= r;
            sup |= r & SUPERSET;
        }
        return Relation(sub | sup);
    }
    const uint32_t nf = rec->size;
    const uint32_t ng = g.rec->size;
    // One array serves both sides: the SUBSET bit of flags[i] belongs to this federation's DBM i,
    // the SUPERSET bit of flags[j] to g's DBM j. Hence the longer length: sizes 2 and 3 need 3
    // words. Bits are only ORed in, so the words must start at zero.
    Scratch<uint32_t, 64> flags(nf > ng ? nf : ng, true);
    uint32_t i = 0;
    for (const FedNode* a = rec->head; a != nullptr; a = a->next, ++i) {
        uint32_t j = 0;
        for (const FedNode* b = g.rec->head; b != nullptr; b = b->next, ++j) {
            // Both facts this pair could establish are known already, so the matrix comparison is
            // skipped.
            if ((flags[j] & SUPERSET) && (flags[i] & SUBSET)) {
                continue;
            }
            const uint32_t r = dbm::relation(matrixOf(a), matrixOf(b), dim);
            flags[i] |= r & SUBSET;
            flags[j] |= r & SUPERSET;
        }
    }
    // The answer rests on pairs of single DBMs and can miss an inclusion that takes several. For
    // one clock, [0,2] against {[0,1], [1,2]} gives SUPERSET here, while exactRelation gives
    // EQUAL.
    uint32_t sub = SUBSET;
    for (uint32_t x = 0; x < nf; ++x) {
        sub &= flags[x];
    }
    uint32_t sup = SUPERSET;
    for (uint32_t x = 0; x < ng; ++x) {
        sup &= flags[x];
    }
    return Relation(sub | sup);
}

// The matrix must describe a non-empty zone: an empty federation answers SUBSET, not EQUAL.
Relation fed_t::relationWithRaw(const RawBound* matrix, uint32_t dim) const
{
    if (dim != rec->dim) {
        return DIFFERENT;
    }
    if (rec->head == nullptr) {
        return SUBSET;
    }
    return relationWithRawUnchecked(matrix, dim);
}

// Emptiness on either side is settled before d.getMatrix() is called, because an empty d has no
// zone to compare.
Relation fed_t::relationWithDbm(const dbm_t& d) const
{
    if (d.getDimension() != rec->dim) {
        return DIFFERENT;
    }
    if (rec->head == nullptr) {
        return d.isEmpty() ? EQUAL : SUBSET;
    }
    if (d.isEmpty()) {
        return SUPERSET;
    }
    return relationWithRaw(d.getMatrix(), rec->dim);
}

// Exact, with the cheap tests first and the subtraction last. The dimensions are not compared
// here; exactRelation checks them before it calls.
bool fed_t::isSubsetEq(const fed_t& g) const
{
    if (rec->head == nullptr || rec == g.rec) {
        return true;
    }
    if (g.rec->head == nullptr) {
        return false;
    }
    if (rec->size == 1) {
        return rec->head->dbm.isIncludedInFed(g);
    }
    // Only g's first DBM is tried as a cover for the whole list. That is a quick yes for any g,
    // and a full answer when g has no other DBM.
    const RawBound* first = matrixOf(g.rec->head);
    const uint32_t dim = rec->dim;
    bool all = true;
    for (const FedNode* n = rec->head; n != nullptr && all; n = n->next) {
        all = dbm::isSubsetEq(matrixOf(n), first, dim);
    }
    if (all) {
        return true;
    }
    if (g.rec->size == 1) {
        return false;
    }
    // The copy shares the record until subtract makes it private, so this federation keeps its
    // list. Nothing left over means that g covers it.
    fed_t rest(*this);
    rest.subtract(g);
    return rest.isEmpty();
}

Relation fed_t::exactRelation(const fed_t& g) const
{
    if (rec == g.rec) {
        return EQUAL;
    }
    if (rec->dim != g.rec->dim) {
        return DIFFERENT;
    }
    return Relation((isSubsetEq(g) ? SUBSET : 0) | (g.isSubsetEq(*this) ? SUPERSET : 0));
}

// Tells whether f as a whole covers the matrix, first by one DBM, then by subtraction. With one
// DBM the first test is already exact; with [0,1] and [1,2] against [0,2], only the subtraction
// finds the cover.
bool fed_t::coversRaw(const RawBound* matrix, uint32_t dim, const fed_t& f)
{
    if (f.rec->head == nullptr) {
        return false;
    }
    // Without a real clock there is just one valuation, so a non-empty f holds it.
    if (dim <= 1) {
        return true;
    }
    for (const FedNode* n = f.rec->head; n != nullptr; n = n->next) {
        if (dbm::isSubsetEq(matrix, matrixOf(n), dim)) {
            return true;
        }
    }
    if (f.rec->size == 1) {
        return false;
    }
    fed_t rest(dbm_t(matrix, dim));
    rest.subtract(f);
    return rest.isEmpty();
}

// Only the SUPERSET side may need a subtraction. The matrix is a single zone, so testing the DBMs
// one by one against it is exact for SUBSET. An empty federation passes that loop untouched and
// answers SUBSET.
Relation fed_t::relationWithRawExact(const RawBound* matrix, uint32_t dim) const
{
    if (dim != rec->dim) {
        return DIFFERENT;
    }
    uint32_t r = coversRaw(matrix, dim, *this) ? SUPERSET : 0;
    bool all = true;
    for (const FedNode* n = rec->head; n != nullptr && all; n = n->next) {
        all = dbm::isSubsetEq(matrixOf(n), matrix, dim);
    }
    return Relation(r | (all ? SUBSET : 0));
}

bool fed_t::isIncludedInSome(const dbm_t& d) const
{
    if (d.isEmpty()) {
        return true;
    }
    const uint32_t dim = d.getDimension();
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        if (dbm::isSubsetEq(d.getMatrix(), matrixOf(n), dim)) {
            return true;
        }
    }
    return false;
}

bool dbm_t::intersectsFed(const fed_t& fed) const
{
    if (isEmpty()) {
        return false;
    }
    const uint32_t dim = getDimension();
    for (const FedNode* n = fed.first(); n != nullptr; n = n->next) {
        if (dbm::intersects(getMatrix(), matrixOf(n), dim)) {
            return true;
        }
    }
    return false;
}

// Includes the case where several DBMs of fed cover this one only together, which isIncludedInSome
// cannot see. An empty DBM is included in any federation, even an empty one.
bool dbm_t::isIncludedInFed(const fed_t& fed) const
{
    if (isEmpty()) {
        return true;
    }
    if (fed.isEmpty()) {
        return false;
    }
    if (fed.isIncludedInSome(*this)) {
        return true;
    }
    if (fed.size() == 1) {
        return false;
    }
    fed_t rest(*this);
    rest.subtract(fed);
    return rest.isEmpty();
}

// An empty DBM first takes over a DBM of the list as it is, since there is nothing to build a hull
// with; the later ones then widen it. An empty fed changes nothing.
void dbm_t::convexUnionFed(const fed_t& fed)
{
    const uint32_t dim = getDimension();
    for (const FedNode* n = fed.first(); n != nullptr; n = n->next) {
        if (isEmpty()) {
            *this = n->dbm;
        } else {
            convexUnionWithRaw(matrixOf(n), dim);
        }
    }
}

// ---------------------------------------------------------------------------
// Union and assignment

namespace {

// The union walk over a private record: drops the DBMs included in b and
// tells whether one includes b.
bool unionWalk(FedRecord* rec, const RawBound* b)
{
    // Works through the link that points to the current node, so a node can be unlinked without
    // knowing its predecessor. The caller must have made the record private.
    const uint32_t dim = rec->dim;
    bool covered = false;
    FedNode** link = &rec->head;
    while (*link != nullptr) {
        FedNode* node = *link;
        const Relation r = dbm::relation(matrixOf(node), b, dim);
        // Only strict inclusion counts as covered. A DBM equal to b falls into the next branch and
        // is dropped, and the caller then adds b in its place, so duplicates do not pile up.
        if (r == SUPERSET) {
            covered = true;
        } else if (r != DIFFERENT) {
            *link = node->next;
            disposeNode(node);
            --rec->size;
            continue;
        }
        link = &node->next;
    }
    return covered;
}

} // namespace

// Compares single DBMs only: a DBM of g covered by several of this one's together is still added.
// DBMs added from g take part in the later walks, so inclusions within g are dropped as well.
void fed_t::unionWith(const fed_t& g)
{
    if (rec == g.rec) {
        return;
    }
    // Sharing g's record costs no copy; a later change to either federation separates them.
    if (rec->head == nullptr) {
        *this = g;
        return;
    }
    if (g.rec->head == nullptr) {
        return;
    }
    setMutable();
    for (const FedNode* n = g.rec->head; n != nullptr; n = n->next) {
        if (!unionWalk(rec, matrixOf(n))) {
            prependDbm(rec, n->dbm);
        }
    }
}

void fed_t::unionWithDbm(const dbm_t& d)
{
    if (rec->head == nullptr) {
        assignDbm(d);
        return;
    }
    if (d.isEmpty()) {
        return;
    }
    setMutable();
    if (!unionWalk(rec, d.getMatrix())) {
        prependDbm(rec, d);
    }
}

// The dbm_t is built only once the walk has shown that the matrix adds something.
void fed_t::unionWithRaw(const RawBound* matrix)
{
    if (rec->head == nullptr) {
        assignRaw(matrix);
        return;
    }
    setMutable();
    if (!unionWalk(rec, matrix)) {
        prependDbm(rec, dbm_t(matrix, rec->dim));
    }
}

// Consumes g: its list loses the DBMs included in this one's, and steal takes the rest. Unlike
// unionWith, it moves nodes instead of adding new ones.
void fed_t::mergeWith(fed_t& g)
{
    if (g.rec->head == nullptr) {
        return;
    }
    // Both records must be private before the elimination, which unlinks nodes from both lists and
    // would otherwise change other federations sharing them.
    setMutable();
    g.setMutable();
    eliminateIncludedPairs(rec->head, rec->size, g.rec->head, g.rec->size, rec->dim);
    steal(g);
}

void fed_t::assignDbm(const dbm_t& d)
{
    const uint32_t dim = d.getDimension();
    if (d.isEmpty()) {
        makeEmpty(dim);
        return;
    }
    if (rec->refcount == 1) {
        // The new node comes first: d may be held by one of the old ones.
        FedNode* node = newNode(nullptr);
        node->dbm = d;
        freeNodeList(rec->head);
        rec->head = node;
        rec->size = 1;
        rec->dim = dim;
    } else {
        FedNode* node = newNode(nullptr);
        node->dbm = d;
        FedRecord* r = newRecord(dim, 1, node);
        // A plain decrement is enough: the count was above 1 in this branch, so it cannot reach 0
        // and the old record stays with its other holders.
        --rec->refcount;
        rec = r;
    }
}

void fed_t::assignRaw(const RawBound* matrix)
{
    const uint32_t dim = rec->dim;
    // Copied first: the matrix may belong to one of the DBMs let go below.
    dbm_t d(matrix, dim);
    // A private record with one node keeps the node and just changes its DBM. The dimension stays
    // right because the matrix was read in the record's own dimension.
    if (rec->refcount == 1 && rec->size == 1) {
        // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): size 1: there is a head
        rec->head->dbm = std::move(d);
        return;
    }
    assignDbm(d);
}

void fed_t::setInit()
{
    const uint32_t dim = rec->dim;
    // When the value is there already, returning early keeps a shared record shared.
    if (rec->size == 1 && isInit(matrixOf(rec->head), dim)) {
        return;
    }
    dbm_t d(dim);
    d.setInit();
    assignDbm(d);
}

void fed_t::setZero()
{
    const uint32_t dim = rec->dim;
    // The zero zone has the bound "at most 0" in each entry, differences in both directions
    // included, so a single comparison over dim * dim words recognises it.
    if (rec->size == 1 &&
        base::differsFromValue(reinterpret_cast<const uint32_t*>(matrixOf(rec->head)), dim * dim,
                               RAW_LE_ZERO) == 0) {
        return;
    }
    dbm_t d(dim);
    d.setZero();
    assignDbm(d);
}

// ---------------------------------------------------------------------------
// Convex hulls

void fed_t::convexHull()
{
    // Folds the later DBMs into the first, then frees their nodes. Zero or one DBM is its own
    // hull, and the record may then stay shared.
    if (rec->size <= 1) {
        return;
    }
    setMutable();
    // Read after setMutable, which may have replaced the record and its nodes.
    FedNode* first = rec->head;
    const uint32_t dim = rec->dim;
    for (FedNode* n = first->next; n != nullptr; n = n->next) {
        first->dbm.convexUnionWithRaw(matrixOf(n), dim);
    }
    freeNodeList(first->next);
    first->next = nullptr;
    rec->size = 1;
}

void fed_t::convexHullWithDbm(const dbm_t& d)
{
    convexHull();
    if (d.isEmpty()) {
        return;
    }
    if (rec->head == nullptr) {
        assignDbm(d);
        return;
    }
    // Needed although convexHull ran before: it returns early for a single DBM and leaves a shared
    // record shared.
    setMutable();
    rec->head->dbm.convexUnion(d);
}

void fed_t::convexHullWithRaw(const RawBound* matrix)
{
    convexHull();
    if (rec->head == nullptr) {
        assignRaw(matrix);
        return;
    }
    setMutable();
    rec->head->dbm.convexUnionRaw(matrix);
}

void fed_t::convexHullWithFed(const fed_t& g)
{
    convexHull();
    if (g.rec->head == nullptr) {
        return;
    }
    // The hull of g grows in a handle of its own; copy-on-write of the DBM block keeps g's first
    // DBM as it was.
    dbm_t hull = g.rec->head->dbm;
    for (const FedNode* n = g.rec->head->next; n != nullptr; n = n->next) {
        hull.convexUnion(n->dbm);
    }
    if (rec->head == nullptr) {
        assignDbm(hull);
        return;
    }
    setMutable();
    rec->head->dbm.convexUnion(hull);
}

// ---------------------------------------------------------------------------
// Subtraction

FedNode* subtractDbmCore(FedNode* node, const RawBound* S, uint32_t dim, const uint32_t* bits,
                         uint32_t nWords, uint32_t n, uint32_t& count)
{
    // Cuts D along one constraint s of S at a time: the part violating s becomes a piece, the part
    // satisfying s goes on to the next constraint. The pieces are therefore disjoint. For one
    // clock, D = [0,10] and S = [3,5]: cutting at x <= 5 first gives (5,10] and leaves [0,5], and
    // cutting that at x >= 3 gives [0,3).
    VESKAR_ASSERT(n >= 1 && !node->dbm.isEmpty() && node->dbm.getDimension() == dim);
    VESKAR_ASSERT(mayIntersect(node->dbm.getMatrix(), S, dim));
    dbm_t& D = node->dbm;
    // The graph has n bits set, so n slots are enough.
    Scratch<uint32_t, 64> candidates(n);
    uint32_t nc = 0;
    {
        const RawBound* d = D.getMatrix();
        for (uint32_t w = 0; w < nWords; ++w) {
            for (uint32_t word = bits[w]; word != 0; word &= word - 1) {
                // Turns the bit position back into row and column: w = 1 and bit 0 give k = 32,
                // which in dimension 6 is row 5, column 2.
                const uint32_t k = 32 * w + uint32_t(__builtin_ctz(word));
                const uint32_t r = k / dim;
                const uint32_t c = k % dim;
                // A constraint that D already satisfies cuts nothing off and is not kept. Row and
                // column share one word, 16 bits each, so the dimension must fit in 16 bits.
                if (S[k] < d[k]) {
                    candidates[nc++] = r | (c << 16);
                }
            }
        }
    }
    FedNode* result = nullptr;
    count = 0;
    if (nc == 0) {
        disposeNode(node);  // D lies inside S
        return result;
    }
    // UNBOUNDED is taken at once, DOMINATED only for want of better. The latter is one below the
    // starting INT_MAX, so a round with nothing but dominated candidates still chooses one.
    const int64_t UNBOUNDED = -2147483646;
    const int64_t DOMINATED = 2147483646;
    for (;;) {
        // Fetched again each round, because setMutable below may give D another block. D has also
        // shrunk, so the candidates are tested afresh.
        const RawBound* d = D.getMatrix();
        int64_t best = INT_MAX;
        uint32_t chosen = 0;
        // x moves on only past a candidate that stays. A removed one is replaced by the last,
        // which is then tested at the same position.
        for (uint32_t x = 0; x < nc;) {
            const uint32_t r = candidates[x] & 0xffff;
            const uint32_t c = candidates[x] >> 16;
            const RawBound s = entry(S, dim, r, c);
            if (entry(d, dim, c, r) <= rawNegate(s)) {
                // Every point of D violates s: D lies outside S.
                node->next = result;
                ++count;
                return node;
            }
            // Earlier cuts have tightened D enough to imply s, so s drops out without a split;
            // this is what keeps the number of pieces down.
            if (s >= entry(d, dim, r, c)) {
                candidates[x] = candidates[--nc];
                if (nc == 0) {
                    disposeNode(node);  // D lies inside S
                    return result;
                }
                continue;
            }
            // Once an unbounded entry is chosen the scoring stops, but the two tests above still
            // run for the remaining candidates and may end the work without a cut.
            if (best != UNBOUNDED) {
                const RawBound drc = entry(d, dim, r, c);
                if (!isFinite(drc)) {
                    best = UNBOUNDED;
                    chosen = x;
                } else {
                    // s is dominated when a bound of D and one of S, chained through a third clock
                    // k, are already tighter than s. Cutting at that other bound of S first may
                    // make s redundant, so s is put off. With raw values s1 = 13, skc = 7 and drk
                    // = 5 the difference is 1, so s is dominated; with drk = 7 it is -1 and the
                    // chain does not count.
                    bool dominated = false;
                    const int64_t s1 = int64_t(s | 1);
                    for (uint32_t k = 0; k < dim && !dominated; ++k) {
                        if (k == r || k == c) {
                            continue;
                        }
                        const RawBound skc = entry(S, dim, k, c);
                        const RawBound drk = entry(d, dim, r, k);
                        const RawBound srk = entry(S, dim, r, k);
                        const RawBound dkc = entry(d, dim, k, c);
                        dominated = (isFinite(skc) && isFinite(drk) &&
                                     s1 - int64_t(skc | 1) - int64_t(drk | 1) >= 0) ||
                                    (isFinite(srk) && isFinite(dkc) &&
                                     s1 - int64_t(dkc | 1) - int64_t(srk | 1) >= 0);
                    }
                    // The lowest score wins, which is the constraint lying furthest inside D's own
                    // bound. It is at most 0, since s < drc here. The arithmetic is in 64 bits
                    // because differences of raw bounds can leave the 32-bit range.
                    const int64_t score = dominated ? DOMINATED : s1 - int64_t(drc);
                    if (score < best) {
                        best = score;
                        chosen = x;
                    }
                }
            }
            ++x;
        }
        const uint32_t r = candidates[chosen] & 0xffff;
        const uint32_t c = candidates[chosen] >> 16;
        candidates[chosen] = candidates[--nc];
        const RawBound s = entry(S, dim, r, c);
        // Pieces come out empty only where the closures find a cycle that
        // bounds beyond the range had hidden from the tests above.
        if (nc == 0) {
            // Whatever satisfies this last constraint lies inside S, so no rest is needed and D
            // itself becomes the final piece, without another matrix copy.
            RawBound* w = D.setMutable();
            w[size_t(c) * dim + r] = rawNegate(s);
            if (!closeConstraint(w, dim, c, r)) {
                disposeNode(node);
                return result;
            }
            node->next = result;
            ++count;
            return node;
        }
        // The piece outside s, then the rest inside it.
        FedNode* piece = fed_t::newNode(result);
        // The piece gets a matrix of its own, as D is narrowed the other way just below. It is
        // linked to the result already, but becomes the head only if its closure succeeds.
        piece->dbm = dbm_t(D.getMatrix(), dim);
        RawBound* p = piece->dbm.setMutable();
        p[size_t(c) * dim + r] = rawNegate(s);
        if (closeConstraint(p, dim, c, r)) {
            result = piece;
            ++count;
        } else {
            disposeNode(piece);
        }
        // Narrowing the rest to s keeps later pieces from overlapping the one just made.
        RawBound* w = D.setMutable();
        w[size_t(r) * dim + c] = s;
        if (!closeConstraint(w, dim, r, c)) {
            disposeNode(node);
            return result;
        }
    }
}

// Works node by node and collects what survives in a new list. The matrix is read until the last
// node is done, so it must not live in a DBM that this federation alone holds.
void fed_t::subtractRawCore(const RawBound* matrix, uint32_t dim)
{
    VESKAR_ASSERT(rec->refcount == 1 && dim == rec->dim);
    if (dim < 2) {
        freeNodeList(rec->head);
        rec->head = nullptr;
        rec->size = 0;
        return;
    }
    FedNode* result = nullptr;
    uint32_t count = 0;
    Graph graph(dim);
    bool analysed = false;
    FedNode* node = rec->head;
    // The list is detached first: from here each node is disposed of, moved to the result or given
    // to subtractDbmCore. An early return thus leaves a valid empty record.
    rec->head = nullptr;
    rec->size = 0;
    while (node != nullptr) {
        // Saved now, since the node may be freed or linked elsewhere below.
        FedNode* next = node->next;
        // The inclusion test first: it stops at the first bound that
        // differs, and a DBM within S meets S anyway.
        if (dbm::isSubsetEq(matrixOf(node), matrix, dim)) {
            // Nothing of it is left; no need for S's minimal graph.
            disposeNode(node);
        } else if (!dbm::mayIntersect(matrixOf(node), matrix, dim)) {
            // A fast "no" only: subtracting a disjoint matrix leaves the
            // same points, in more pieces.
            node->next = result;
            result = node;
            ++count;
        } else {
            // S's minimal graph is computed at the first DBM that needs it and reused for the
            // others.
            if (!analysed) {
                analysed = true;
                if (graph.analyse(matrix, dim) == 0) {
                    // S is every valuation: nothing is left.
                    freeNodeList(result);
                    freeNodeList(node);
                    return;
                }
            }
            uint32_t pieces = 0;
            FedNode* list = subtractDbmCore(node, matrix, dim, graph.bits.get(), graph.words,
                                            graph.count, pieces);
            // Pieces of one DBM are disjoint, so only pairs across the two lists can include each
            // other. The shorter list then goes in front, as finding the end of a singly linked
            // list takes a walk along it.
            eliminateIncludedPairs(result, count, list, pieces, dim);
            result = count <= pieces ? join(result, list) : join(list, result);
            count += pieces;
        }
        node = next;
    }
    rec->head = result;
    rec->size = count;
}

fed_t differenceWithRaw(const dbm_t& d, const RawBound* S)
{
    const uint32_t dim = d.getDimension();
    if (d.isEmpty() || dim < 2) {
        return fed_t(dim);
    }
    // A fast "no" only, as in subtractRawCore.
    if (!dbm::mayIntersect(d.getMatrix(), S, dim)) {
        return fed_t(d);
    }
    Graph graph(dim);
    if (graph.analyse(S, dim) == 0) {
        return fed_t(dim);
    }
    FedNode* node = fed_t::newNode(nullptr);
    node->dbm = d;
    uint32_t count = 0;
    // count receives the number of pieces; it may be 0 with a null list, which makes an empty
    // federation.
    FedNode* list = subtractDbmCore(node, S, dim, graph.bits.get(), graph.words, graph.count,
                                    count);
    return fed_t::adopt(fed_t::newRecord(dim, count, list));
}

fed_t difference(const dbm_t& d, const dbm_t& e)
{
    if (e.isEmpty()) {
        return fed_t(d);
    }
    return differenceWithRaw(d, e.getMatrix());
}

fed_t differenceRaw(const RawBound* P, const RawBound* S, uint32_t dim)
{
    if (dim < 2) {
        return fed_t(dim);
    }
    return differenceWithRaw(dbm_t(P, dim), S);
}

void fed_t::subtractDbm(const dbm_t& d)
{
    if (rec->head == nullptr || d.isEmpty()) {
        return;
    }
    if (rec->dim == 1) {
        setEmpty();
        return;
    }
    // A shared list that d covers is not copied only to be let go.
    if (rec->refcount > 1 && isSubsetOfDbm(d.getMatrix(), rec->dim)) {
        setEmpty();
        return;
    }
    // d may be held by one of the nodes the subtraction lets go.
    const dbm_t keep(d);
    setMutable();
    subtractRawCore(keep.getMatrix(), rec->dim);
}

void fed_t::subtractRaw(const RawBound* matrix)
{
    if (rec->head == nullptr) {
        return;
    }
    if (rec->dim == 1) {
        setEmpty();
        return;
    }
    setMutable();
    subtractRawCore(matrix, rec->dim);
}

// Removes g's DBMs one after another, each from what the previous ones left, and stops as soon as
// nothing remains.
void fed_t::subtract(const fed_t& g)
{
    if (rec == g.rec) {
        setEmpty();
        return;
    }
    if (g.rec->size == 1) {
        subtractDbm(g.rec->head->dbm);
        return;
    }
    if (rec->head == nullptr || g.rec->head == nullptr) {
        return;
    }
    // g has a different record, so its nodes stay in place while this list is rebuilt.
    setMutable();
    for (const FedNode* n = g.rec->head; n != nullptr && rec->head != nullptr; n = n->next) {
        subtractRawCore(matrixOf(n), rec->dim);
    }
}

namespace {

// Whether every DBM lies above S in every clock's upper bound.  Then the
// subtraction before a past is pointless: from a point of such a DBM
// inside S, delay leaves S before (or when) it leaves the DBM, so the DBM
// minus S has the past of the DBM.  One DBM above S says nothing of the
// others: their parts inside S must go before the past.
bool everyDbmAbove(const FedRecord* rec, const RawBound* S)
{
    const uint32_t dim = rec->dim;
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        const RawBound* d = matrixOf(n);
        uint32_t i = 1;
        // Column 0 holds the upper bounds. The comparison is strict, so one equal bound is enough
        // to fail: upper bounds 5 and 7 over 4 and 7 stop at the second clock and answer false.
        while (i < dim && d[size_t(i) * dim] > S[size_t(i) * dim]) {
            ++i;
        }
        if (i < dim) {
            return false;
        }
    }
    return true;
}

} // namespace

void fed_t::pastOfDifference(const RawBound* matrix)
{
    if (rec->head == nullptr) {
        return;
    }
    // When the subtraction can be skipped, the list is not split and down works on fewer DBMs.
    if (rec->dim >= 2 && !everyDbmAbove(rec, matrix)) {
        setMutable();
        subtractRawCore(matrix, rec->dim);
    }
    down();
}

void fed_t::pastOfDifference(const dbm_t& d)
{
    if (d.isEmpty()) {
        if (rec->head != nullptr) {
            down();
        }
        return;
    }
    const dbm_t keep(d);
    pastOfDifference(keep.getMatrix());
}

// No shortcut per DBM of g: a DBM above one of g's may still lose to the
// others what its delays pass through.
void fed_t::pastOfDifference(const fed_t& g)
{
    if (rec->head == nullptr) {
        return;
    }
    // A federation compared with its own record goes on to subtract, which empties it at once.
    if (g.rec != rec && g.rec->size == 1) {
        pastOfDifference(g.rec->head->dbm);
        return;
    }
    subtract(g);
    if (rec->head != nullptr) {
        down();
    }
}

// ---------------------------------------------------------------------------
// Removal of included DBMs

void fed_t::removeIncluded()
{
    // Takes out each DBM in turn and drops it when the others cover it, even if only together:
    // with [0,2] and [2,4] in the list, [1,3] goes. Which DBMs survive can depend on the list
    // order.
    if (rec->size <= 1) {
        return;
    }
    VESKAR_ASSERT(rec->refcount == 1);
    const uint32_t dim = rec->dim;
    FedNode** link = &rec->head;
    while (*link != nullptr) {
        FedNode* s = *link;
        *link = s->next;
        --rec->size;
        if (rec->head == nullptr) {
            s->next = nullptr;
            rec->head = s;
            rec->size = 1;
            return;
        }
        // If s includes each of the others it alone is the whole federation, and no subtraction is
        // needed.
        bool coversAll = true;
        for (const FedNode* o = rec->head; o != nullptr && coversAll; o = o->next) {
            coversAll = dbm::isSubsetEq(matrixOf(o), matrixOf(s), dim);
        }
        if (coversAll) {
            freeNodeList(rec->head);
            s->next = nullptr;
            rec->head = s;
            rec->size = 1;
            return;
        }
        // s is unlinked at this point, so *this means the other DBMs; left in the list, s would
        // cover itself. Of two equal DBMs only the first goes, as it is no longer there when the
        // second is tested.
        if (s->dbm.isIncludedInFed(*this)) {
            disposeNode(s);
            if (rec->size < 2) {
                return;
            }
        } else {
            // Put back where it was, so the list order is kept, and the walk moves on behind it.
            s->next = *link;
            *link = s;
            ++rec->size;
            link = &s->next;
        }
    }
}

void fed_t::removeIncludedIn(const fed_t& g)
{
    if (rec == g.rec) {
        setEmpty();
        return;
    }
    if (g.rec->head == nullptr) {
        return;
    }
    setMutable();
    const uint32_t dim = g.rec->dim;
    FedNode** link = &rec->head;
    while (*link != nullptr) {
        FedNode* node = *link;
        // The relation is seen from g, so the SUPERSET bit, which EQUAL also carries, means that g
        // includes this DBM.
        if (node->dbm.getDimension() == dim &&
            (g.relationWithRaw(matrixOf(node), dim) & SUPERSET)) {
            *link = node->next;
            disposeNode(node);
            --rec->size;
        } else {
            link = &node->next;
        }
    }
}

// Drops the DBMs inside the matrix and answers false when a remaining one strictly includes it, so
// true means the matrix would still add something. An equal DBM is dropped and leaves the answer
// true.
bool fed_t::removeIncludedInRaw(const RawBound* matrix)
{
    setMutable();
    const uint32_t dim = rec->dim;
    bool result = true;
    FedNode** link = &rec->head;
    while (*link != nullptr) {
        FedNode* node = *link;
        const Relation r = dbm::relation(matrixOf(node), matrix, dim);
        if (r & SUBSET) {
            *link = node->next;
            disposeNode(node);
            --rec->size;
            continue;
        }
        if (r == SUPERSET) {
            result = false;
        }
        link = &node->next;
    }
    return result;
}

// Compares each DBM with those behind it, which covers each pair once. Of two equal DBMs the
// earlier one stays, because EQUAL carries the SUPERSET bit.
void removeIncludedPairwise(FedNode*& head, uint32_t& count, uint32_t dim)
{
    FedNode** aLink = &head;
    while (*aLink != nullptr) {
        FedNode* a = *aLink;
        bool aDropped = false;
        FedNode** bLink = &a->next;
        while (*bLink != nullptr) {
            FedNode* b = *bLink;
            const Relation r = dbm::relation(matrixOf(a), matrixOf(b), dim);
            if (r & SUPERSET) {
                *bLink = b->next;
                disposeNode(b);
                --count;
            } else if (r == SUBSET) {
                *aLink = a->next;
                // What a has removed so far lies inside b as well, so dropping a now loses no
                // valuation.
                disposeNode(a);
                --count;
                aDropped = true;
                break;
            } else {
                bLink = &b->next;
            }
        }
        // After a drop, aLink already points to the following node, and a must not be read any
        // more.
        if (!aDropped) {
            aLink = &a->next;
        }
    }
}

// Compares only across the two lists; inclusions within either one are left alone. Both counts are
// kept in step with their lists.
void eliminateIncludedPairs(FedNode*& a, uint32_t& countA, FedNode*& b, uint32_t& countB,
                            uint32_t dim)
{
    FedNode** aLink = &a;
    while (*aLink != nullptr) {
        FedNode* x = *aLink;
        bool dropped = false;
        FedNode** bLink = &b;
        while (*bLink != nullptr) {
            FedNode* y = *bLink;
            const Relation r = dbm::relation(matrixOf(x), matrixOf(y), dim);
            // Must be exactly SUPERSET: for equal DBMs the next branch drops the one in a and
            // keeps the one in b, so one copy survives.
            if (r == SUPERSET) {
                *bLink = y->next;
                disposeNode(y);
                --countB;
            } else if (r & SUBSET) {
                *aLink = x->next;
                disposeNode(x);
                --countA;
                dropped = true;
                break;
            } else {
                bLink = &y->next;
            }
        }
        if (!dropped) {
            aLink = &x->next;
        }
    }
}

} // namespace dbm
