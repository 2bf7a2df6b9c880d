// Read-only questions to a federation: points, constraints, bounds,
// relations with single DBMs, delay windows, valuations, hash and text.
#include <cfloat>
#include <climits>
#include <limits>
#include <stdexcept>

#include "base/hash.h"
#include "base/words.h"
#include "dbm/fed.h"
#include "dbm/library.h"
#include "dbm/raw.h"
#include "dbm/scratch.h"

namespace dbm {

using detail::matrixOf;

namespace {

// Tolerance steps of the delay window: 2e-6 divided by ten again and
// again.
const double EPSILON[10] = {2e-6,
                            2e-7,
                            2e-8,
                            2e-9,
                            2.0000000000000003e-10,
                            2.0000000000000005e-11,
                            2.0000000000000008e-12,
                            2.0000000000000008e-13,
                            2.000000000000001e-14,
                            2.000000000000001e-15};

} // namespace

// ---------------------------------------------------------------------------
// Points and constraints

bool fed_t::containsReal(const double* point, uint32_t dim) const
{
    // A union holds the point as soon as one DBM does, so the walk stops at the first hit and an
    // empty list answers false. matrixOf asserts a non-empty DBM, so the list must hold no empty
    // marker here.
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        if (containsRealPoint(point, matrixOf(n), dim)) {
            return true;
        }
    }
    return false;
}

bool fed_t::containsInt(const int32_t* point, uint32_t dim) const
{
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        if (containsIntPoint(point, matrixOf(n), dim)) {
            return true;
        }
    }
    return false;
}

bool fed_t::containsZero() const
{
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        if (n->dbm.containsZero()) {
            return true;
        }
    }
    return false;
}

bool fed_t::satisfies(uint32_t i, uint32_t j, RawBound raw) const
{
    const uint32_t dim = rec->dim;
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        if (n->dbm.isEmpty()) {
            continue;
        }
        const RawBound* m = matrixOf(n);
        // The first test holds when the whole DBM lies within the bound, the second when the DBM
        // is not confined to the bound's negation. For x1 <= 5 and a DBM with 3 <= x1 <= 8, 5 >= 8
        // fails, but the negated bound < -5 is tighter than the entry <= -3, so the answer is
        // true. With 6 <= x1 <= 8 the entry is <= -6 and both tests fail.
        if (raw >= m[size_t(i) * dim + j] || rawNegate(raw) < m[size_t(j) * dim + i]) {
            return true;
        }
    }
    return false;
}

bool fed_t::isUnbounded(const uint32_t* stopped) const
{
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        if (isUnboundedRaw(matrixOf(n), rec->dim, stopped)) {
            return true;
        }
    }
    return false;
}

RawBound fed_t::getUpperBound(uint32_t k) const
{
    // Raw bounds grow as they get looser, so the largest entry for x_k - x_0 is the loosest upper
    // bound of the list. The result stays in raw form, and INT32_MIN comes back when there is no
    // DBM.
    RawBound best = INT32_MIN;
    const uint32_t dim = rec->dim;
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        const RawBound r = matrixOf(n)[size_t(k) * dim];
        if (r > best) {
            best = r;
        }
    }
    return best;
}

int32_t fed_t::maxBoundDifference(uint32_t k) const
{
    if (rec->head == nullptr) {
        return MINUS_INFINITY;
    }
    bool found = false;
    int32_t best = 0;
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        const int32_t v = n->dbm.maxBoundDifference(k);
        // The flag is needed because differences may be negative: with -7 and -4 the answer is -4,
        // which would lose against the initial 0. Values above the limit are passed over, and if
        // that leaves none the result is PLUS_INFINITY, whereas an empty list gave MINUS_INFINITY
        // above.
        if (v <= 0x3ffffffe && (!found || v > best)) {
            best = v;
            found = true;
        }
    }
    return found ? best : PLUS_INFINITY;
}

// ---------------------------------------------------------------------------
// Relations with single DBMs and federations

bool fed_t::intersectsRaw(const RawBound* matrix, uint32_t dim) const
{
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        if (dbm::intersects(matrixOf(n), matrix, dim)) {
            return true;
        }
    }
    return false;
}

bool fed_t::intersectsDbm(const dbm_t& d) const
{
    // The emptiness test must come first, since an empty handle has no matrix to compare.
    return !d.isEmpty() && intersectsRaw(d.getMatrix(), rec->dim);
}

bool fed_t::intersects(const fed_t& g) const
{
    // A federation that shares its record with this one meets it exactly when the list has an
    // entry, so no matrix is read.
    if (rec == g.rec) {
        return rec->head != nullptr;
    }
    if (g.rec->head == nullptr) {
        return false;
    }
    // The matrix pointers of g are gathered once so that its list is not walked again for every
    // DBM here. Both federations must have the same dimension, because this one's is used to read
    // both sides.
    Scratch<const RawBound*, 32> others(g.rec->size);
    uint32_t count = 0;
    for (const FedNode* n = g.rec->head; n != nullptr; n = n->next) {
        others[count++] = matrixOf(n);
    }
    const uint32_t dim = rec->dim;
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        for (uint32_t x = 0; x < count; ++x) {
            if (dbm::intersects(matrixOf(n), others[x], dim)) {
                return true;
            }
        }
    }
    return false;
}

bool fed_t::isSubsetOfDbm(const RawBound* matrix, uint32_t dim) const
{
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        // Testing the DBMs one at a time is exact: a union lies within a set if and only if each
        // part does. An empty list is therefore a subset of any matrix.
        if (!dbm::isSubsetEq(matrixOf(n), matrix, dim)) {
            return false;
        }
    }
    return true;
}

bool fed_t::isSubsetOfDbmHandle(const dbm_t& d) const
{
    // This has to precede the test of d, because an empty federation is a subset even of an empty
    // DBM.
    if (rec->head == nullptr) {
        return true;
    }
    return !d.isEmpty() && isSubsetOfDbm(d.getMatrix(), rec->dim);
}

// This is not the opposite of isSubsetOfDbm: with one DBM inside the matrix and another outside
// it, both methods return false.
bool fed_t::noDbmWithinRaw(const RawBound* matrix, uint32_t dim) const
{
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        if (dbm::isSubsetEq(matrixOf(n), matrix, dim)) {
            return false;
        }
    }
    return true;
}

// A true answer proves inclusion, a false one does not refute it, since the matrix may be covered
// by several DBMs together. With x1 in [0,2] and in [2,4], the zone [1,3] is covered but lies in
// neither DBM.
bool fed_t::someDbmContainsRaw(const RawBound* matrix, uint32_t dim) const
{
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        if (dbm::isSubsetEq(matrix, matrixOf(n), dim)) {
            return true;
        }
    }
    return false;
}

Relation fed_t::relationWithRawUnchecked(const RawBound* matrix, uint32_t dim) const
{
    if (rec->size == 1) {
        return dbm::relation(matrixOf(rec->head), matrix, dim);
    }
    // The subset bit survives only if every DBM has it, while one DBM with the superset bit is
    // enough. Joint cover by several DBMs is not noticed here; relationWithDbmExact asks about the
    // whole federation instead. An empty list ends as SUBSET.
    uint32_t sub = SUBSET;
    uint32_t sup = 0;
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        const uint32_t r = dbm::relation(matrixOf(n), matrix, dim);
        sub &= r;
        sup |= r & SUPERSET;
    }
    return Relation(sub | sup);
}

Relation fed_t::relationWithDbmExact(const dbm_t& d) const
{
    if (d.getDimension() != rec->dim) {
        return DIFFERENT;
    }
    const uint32_t sup = d.isIncludedInFed(*this) ? SUPERSET : 0;
    const bool sub =
        rec->head == nullptr || (!d.isEmpty() && isSubsetOfDbm(d.getMatrix(), rec->dim));
    return Relation(sup | (sub ? SUBSET : 0));
}

bool fed_t::hasDbmEqualToRaw(const RawBound* matrix, uint32_t dim) const
{
    // equalsRaw is given no dimension, so a matrix of another size has to be turned away before
    // the walk.
    if (dim != rec->dim) {
        return false;
    }
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        if (n->dbm.equalsRaw(matrix)) {
            return true;
        }
    }
    return false;
}

bool fed_t::hasDbmEqualTo(const dbm_t& d) const
{
    if (d.getDimension() != rec->dim) {
        return false;
    }
    // An empty d of the right dimension counts as present whatever the list holds, because it adds
    // no point to the union.
    if (d.isEmpty()) {
        return true;
    }
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        if (n->dbm.equals(d)) {
            return true;
        }
    }
    return false;
}

bool fed_t::holdsDbm(const dbm_t& d) const
{
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        // Compares the words of the two handles and not their matrices, so this asks for the same
        // handle value, where hasDbmEqualTo asks for equal content.
        if (n->dbm.getWord() == d.getWord()) {
            return true;
        }
    }
    return false;
}

// Queries that go through matrixOf assert that no such entry is in the list.
bool fed_t::hasEmptyMarker() const
{
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        if (n->dbm.isEmpty()) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Delays

namespace {

// fed_t::getMinDelay over the list from head, with the held clocks of the
// point and what each DBM's running entries make of it (in list order).
bool minDelayOf(const FedNode* head, double* point, uint32_t dim, HeldClocks& held,
                RunningEntries* running, double& minDelay, double* lowerValue, bool* lowerStrict)
{
    const bool lowerPair = lowerValue != nullptr && lowerStrict != nullptr;
    // With the reference clock alone there is nothing to wait for, so any DBM is met at delay 0.
    // An empty list of dimension 1 goes on to the general path and fails there.
    if (dim == 1 && head != nullptr) {
        minDelay = 0;
        if (lowerPair) {
            *lowerValue = 0;
            *lowerStrict = false;
        }
        return true;
    }
    minDelay = std::numeric_limits<double>::infinity();
    if (lowerPair) {
        *lowerValue = minDelay;
        *lowerStrict = true;
    }
    uint32_t position = 0;
    for (const FedNode* n = head; n != nullptr; n = n->next, ++position) {
        double d;
        double exact = 0;
        bool strict = false;
        // position moves in step with n, so running[position] belongs to this DBM and the caller
        // can reuse it later. The exact value and its strictness are asked for as a pair or not at
        // all.
        delayBoundsOf(matrixOf(n), dim, point, held, running[position], d,
                      lowerPair ? &exact : nullptr, lowerPair ? &strict : nullptr);
        // On a tie the earlier DBM keeps its exact value and strictness. An infinite delay never
        // replaces the initial infinity, which makes the final comparison with DBL_MAX return
        // false when no DBM can be reached.
        if (d < minDelay) {
            minDelay = d;
            if (lowerPair) {
                *lowerValue = exact;
                *lowerStrict = strict;
            }
        }
    }
    return minDelay <= DBL_MAX;
}

} // namespace

bool fed_t::getMinDelay(double* point, uint32_t dim, double& minDelay, double* lowerValue,
                        bool* lowerStrict, const uint32_t* stopped) const
{
    HeldClocks held(point, dim, stopped);
    Scratch<RunningEntries, 64> running(rec->size, true);
    return minDelayOf(rec->head, point, dim, held, running.get(), minDelay, lowerValue,
                      lowerStrict);
}

bool fed_t::getDelayBounds(double* point, uint32_t dim, double& minDelay, double& maxDelay,
                           double* lowerValue, bool* lowerStrict, double* upperValue,
                           bool* upperStrict, const uint32_t* stopped) const
{
    return getDelayBoundsBeside(nullptr, point, dim, minDelay, maxDelay, lowerValue, lowerStrict,
                                upperValue, upperStrict, stopped);
}

// Finds the earliest delay, then follows the window through DBMs that join up. The point is moved
// to the current end, a DBM holding it there pushes the end to its own upper bound, and the search
// restarts. From x1 = 0 with x1 in [2,5] and [5,9], the window starts at 2, grows to 5, then to 9;
// with [7,9] as the second DBM it would stop at 5. The point is shifted in place while this runs,
// so it must be writable.
bool fed_t::getDelayBoundsBeside(const RawBound* holding, double* point, uint32_t dim,
                                 double& minDelay, double& maxDelay, double* lowerValue,
                                 bool* lowerStrict, double* upperValue, bool* upperStrict,
                                 const uint32_t* stopped) const
{
    const double infinity = std::numeric_limits<double>::infinity();
    const bool lowerPair = lowerValue != nullptr && lowerStrict != nullptr;
    const bool upperPair = upperValue != nullptr && upperStrict != nullptr;
    const bool tracking = lowerPair && upperPair;
    // The running clocks' delays, measured from the reference clock and
    // the clocks that stand still, which move back together.
    HeldClocks held(point, dim, stopped);
    held.setHolding(holding);
    const uint32_t heldCount = held.heldCount();
    // Per DBM in list order: what its entries between running clocks,
    // which no shift moves, make of the point.
    Scratch<RunningEntries, 64> running(rec->size, true);
    // On failure minDelay is left infinite and the upper outputs become 0. The shifts further down
    // have not started yet.
    if (!minDelayOf(rec->head, point, dim, held, running.get(), minDelay, lowerValue,
                    lowerStrict)) {
        maxDelay = 0;
        if (upperPair) {
            *upperValue = 0;
            *upperStrict = false;
        }
        return false;
    }
    maxDelay = minDelay;
    double reached = 0;
    if (upperPair) {
        *upperValue = minDelay;
        *upperStrict = false;
    }
    // The end starts at the exact lower value; if that value is itself excluded, it starts one
    // tolerance step above and counts as strict. reached then keeps the exact end found so far,
    // free of tolerance steps.
    if (tracking) {
        if (*lowerStrict) {
            *upperValue = base::nextDoubleUp(*lowerValue, EPSILON[0]);
            *upperStrict = true;
        } else {
            *upperValue = *lowerValue;
        }
        reached = *lowerValue;
    }
    // Must be read before the first shift: the distance from p0 back to point[0] tells later how
    // much delay has been applied.
    const double p0 = point[0];
    held.shift(point, minDelay);
    const FedNode* taken = nullptr;
    const FedNode* n = rec->head;
    uint32_t position = 0;
    while (n != nullptr) {
        const RawBound* m = matrixOf(n);
        // Worked out at most once per DBM and kept across restarts. The entries that involve held
        // clocks depend on the current shift and are tested again on each visit.
        if (n != taken && running[position] == RUNNING_UNKNOWN) {
            running[position] =
                held.runningEntriesHold(point, m) ? RUNNING_HOLD : RUNNING_FAIL;
        }
        if (n == taken || running[position] != RUNNING_HOLD || !held.heldEntriesHold(point, m)) {
            n = n->next;
            ++position;
            continue;
        }
        double best = infinity;
        bool bestStrict = false;
        double exact = 0;
        bool bounded = false;
        for (uint32_t i = 1; i < dim; ++i) {
            if (held.holds(i)) {
                continue;
            }
            for (uint32_t x = 0; x < heldCount; ++x) {
                // x_i - x_g <= c for a running clock i and a held clock g.
                const uint32_t g = held.held(x);
                const RawBound r = m[size_t(i) * dim + g];
                if (!isFinite(r)) {
                    continue;
                }
                bounded = true;
                const double c = static_cast<double>(rawConstant(r));
                // The delay left before this bound is met: with c = 5 and a current difference of
                // 2, the rest is 3.
                double rest = c - (point[i] - point[g]);
                // A strict bound may not be reached, so the rest is moved below it. The tolerances
                // are tried from coarse to fine and the first that leaves a non-negative rest
                // wins; if none of the nine does, the step with the finest one stands, even if it
                // is negative.
                if (rawIsStrict(r)) {
                    double moved = base::nextDoubleDown(rest, EPSILON[9]);
                    for (int k = 0; k < 9; ++k) {
                        const double t = base::nextDoubleDown(rest, EPSILON[k]);
                        if (t >= 0) {
                            moved = t;
                            break;
                        }
                    }
                    rest = moved;
                }
                // The tightest bound ends the stay in this DBM. exact is measured from the held
                // clock's origin and without the tolerance step, so it is the whole delay from the
                // original point: c = 5, x_i = 1 and origin 0 give 4.
                if (rest < best) {
                    best = rest;
                    bestStrict = rawIsStrict(r);
                    exact = c - (point[i] - held.origin(g));
                }
            }
        }
        // No finite entry limits a running clock against a held one, so the window has no end. The
        // point is put back before leaving, as on the normal exit.
        if (dim <= 1 || !bounded) {
            maxDelay = infinity;
            if (tracking) {
                *upperValue = infinity;
                *upperStrict = true;
            }
            held.shift(point, 0);
            return true;
        }
        // Delay already applied plus what this DBM adds: p0 = 0, point[0] = -2 and best = 3 give
        // 5.
        const double total = (p0 - point[0]) + best;
        // After the first step a DBM is taken only when it moves the end
        // of the window: two DBMs that both end at the current point would
        // otherwise be taken in turn for ever.
        if (taken == nullptr ? total >= maxDelay : total > maxDelay) {
            maxDelay = total;
            // total contains tolerance steps and can grow while the exact end does not, so the
            // reported end is kept from moving backwards.
            if (tracking && exact >= reached) {
                *upperValue = exact;
                *upperStrict = bestStrict;
                reached = exact;
            }
            held.shift(point, total);
            taken = n;
            // Any DBM, also an earlier one, may hold the point at its new place, so the walk
            // starts again and position has to restart with it.
            n = rec->head;
            position = 0;
        } else {
            n = n->next;
            ++position;
        }
    }
    held.shift(point, 0);
    return true;
}

bool fed_t::getPastDelayBound(double* point, uint32_t dim, double& out, double limit) const
{
    out = 0;
    // The largest bound of any single DBM wins; v starts from 0 for each of them, and a result of
    // 0 is reported as false.
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        double v = 0;
        n->dbm.getPastDelayBound(point, dim, v, limit);
        if (v > out) {
            out = v;
        }
    }
    return out > 0;
}

double fed_t::getBackwardMargin(const double* point, uint32_t dim) const
{
    if (dim <= 1) {
        return 0;
    }
    // The walk back starts in the first DBM of the list that holds the point; a point outside the
    // federation has margin 0.
    const FedNode* current = rec->head;
    while (current != nullptr && !containsRealPoint(point, matrixOf(current), dim)) {
        current = current->next;
    }
    if (current == nullptr) {
        return 0;
    }
    double d = 0;
    for (;;) {
        const RawBound* m = matrixOf(current);
        double r = std::numeric_limits<double>::infinity();
        for (uint32_t i = 1; i < dim; ++i) {
            // Row 0 bounds x_0 - x_i, so the lower bound of x_i is the negated constant: -3 stands
            // for x_i >= 3. A strict bound costs another half unit, so in the first round a point
            // at 4 above a strict 3 has a margin of 0.5.
            const double lower = -static_cast<double>(rawConstant(m[i]));
            const double h = rawIsStrict(m[i]) ? 0.5 : 0;
            const double margin = (point[i] - d) - lower - h;
            if (margin < r) {
                r = margin;
            }
        }
        if (r <= d) {
            return d;
        }
        const FedNode* nextDbm = nullptr;
        for (const FedNode* o = rec->head; o != nullptr && nextDbm == nullptr; o = o->next) {
            if (o == current) {
                continue;
            }
            const RawBound* o2 = matrixOf(o);
            bool fits = true;
            for (uint32_t i = 2; i < dim && fits; ++i) {
                const RawBound upper = o2[size_t(i) * dim];
                fits = upper >= rawNegate(m[i]) &&
                       point[i] <= static_cast<double>(rawConstant(upper)) + 0.5;
            }
            if (fits) {
                nextDbm = o;
            }
        }
        if (nextDbm == nullptr) {
            return r;
        }
        current = nextDbm;
        d = r;
    }
}

// ---------------------------------------------------------------------------
// Valuations, lower bounds, lists

Valuation& fed_t::getValuation(Valuation& valuation, bool* flags) const
{
    // The valuation is drawn from the first DBM of the list alone, so there has to be one.
    if (rec->head == nullptr) {
        throw std::out_of_range("No clock valuation for empty federations");
    }
    return rec->head->dbm.getValuation(valuation, flags);
}

dbm_t fed_t::lowerBoundDbm(const int32_t* lower) const
{
    const uint32_t dim = rec->dim;
    dbm_t d = dbm_t::fromLowerBounds(lower, dim);
    RawBound* w = d.setMutable();
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        const RawBound* m = matrixOf(n);
        for (uint32_t i = 1; i < dim; ++i) {
            // Row 0 holds negated lower bounds, so the smaller entry is the higher lower bound: 2
            // in w against 5 in a DBM leaves 5.
            if (m[i] < w[i]) {
                w[i] = m[i];
            }
        }
    }
    return d;
}

// Puts copies of the handles in front of tail, which reverses their order: 1, 2, 3 before T
// becomes 3, 2, 1, T. The caller has to keep the count.
FedNode* fed_t::cloneList(const FedNode* first, FedNode* tail)
{
    FedNode* list = tail;
    for (const FedNode* n = first; n != nullptr; n = n->next) {
        FedNode* c = newNode(list);
        c->dbm = n->dbm;
        list = c;
    }
    return list;
}

// Tells which side of c the node is on, as the constraint that holds there. The negation is
// returned only if the DBM has no point within c: for x1 <= 5, a DBM with 6 <= x1 <= 8 gives x1 >
// 5. One that straddles the bound gets c itself, so splitExtrapolate splits such DBMs beforehand.
// An empty node counts as outside.
ClockConstraint constraintSide(const FedNode* node, const ClockConstraint& c)
{
    const ClockConstraint negation{c.j, c.i, rawNegate(c.value)};
    if (node->dbm.isEmpty()) {
        return negation;
    }
    const uint32_t dim = node->dbm.getDimension();
    const RawBound* m = matrixOf(node);
    if (c.value < m[size_t(c.i) * dim + c.j] && rawNegate(c.value) >= m[size_t(c.j) * dim + c.i]) {
        return negation;
    }
    return c;
}

void fed_t::intern()
{
    for (FedNode* n = rec->head; n != nullptr; n = n->next) {
        if (!n->dbm.isEmpty()) {
            n->dbm.intern();
        }
    }
}

uint32_t fed_t::hash(uint32_t seed) const
{
    const uint32_t words = rec->dim * rec->dim;
    Scratch<uint32_t, 64> hashes(rec->size);
    uint32_t count = 0;
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        hashes[count++] = base::hashWords(matrixOf(n), words, words);
    }
    // Sorting makes the result independent of list order: hashes 9, 4 and 4, 9 both end as 4, 9.
    // The same set cut into other DBMs may still hash differently. The caller's seed enters only
    // in the final step.
    base::sortWords(hashes.get(), count);
    return base::hashWords(hashes.get(), count, seed);
}

std::string fed_t::toString(const ClockNames& names) const
{
    // An empty union is a disjunction without terms, hence false.
    if (rec->head == nullptr) {
        return "false";
    }
    std::string out;
    for (const FedNode* n = rec->head; n != nullptr; n = n->next) {
        if (n != rec->head) {
            out += " || ";
        }
        out += n->dbm.toString(names);
    }
    return out;
}

} // namespace dbm
