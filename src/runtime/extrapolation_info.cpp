/*
 * Gathers clock bounds by double dispatch: a location or an edge passes this object on as the
 * visitor of its expressions, and the terms of each clock expression reached raise the two bound
 * maps and add difference constraints. The maps are sorted arrays searched by bisection. Merging
 * raises bounds in the same way and reports whether anything changed, so a caller can repeat it
 * until nothing does.
 */
#include "runtime/extrapolation_info.h"

#include <algorithm>
#include <stdexcept>

#include "runtime/clock_expressions.h"
#include "runtime/edge.h"
#include "runtime/location.h"

BoundMap::BoundMap(std::initializer_list<value_type> given)
{
    for (const value_type& entry : given) {
        emplace(entry.first, entry.second);
    }
}

BoundMap::iterator BoundMap::lowerBound(uint32_t clock)
{
    // Gives the first entry whose clock is not smaller than the one asked for, which is both the
    // place of a present clock and the insertion point of a missing one. This relies on the
    // entries staying sorted.
    return std::lower_bound(entries.begin(), entries.end(), clock,
                            [](const value_type& entry, uint32_t c) { return entry.first < c; });
}

BoundMap::iterator BoundMap::find(uint32_t clock)
{
    iterator at = lowerBound(clock);
    return at != entries.end() && at->first == clock ? at : entries.end();
}

BoundMap::const_iterator BoundMap::find(uint32_t clock) const
{
    // The cast only shares the search; the non-const find changes nothing.
    return const_cast<BoundMap*>(this)->find(clock);
}

int32_t BoundMap::at(uint32_t clock) const
{
    const_iterator entry = find(clock);
    if (entry == end()) {
        throw std::out_of_range("BoundMap::at");
    }
    return entry->second;
}

int32_t& BoundMap::operator[](uint32_t clock)
{
    // The reference is good only until the next new entry, since an insertion can shift the
    // entries or move them to other storage.
    return emplace(clock, 0).first->second;
}

std::pair<BoundMap::iterator, bool> BoundMap::emplace(uint32_t clock, int32_t bound)
{
    iterator at = lowerBound(clock);
    if (at != entries.end() && at->first == clock) {
        return std::make_pair(at, false);
    }
    // Inserting at the lower bound keeps the order that the search needs, and that lets operator==
    // compare the entries one by one.
    return std::make_pair(entries.insert(at, value_type(clock, bound)), true);
}

namespace {

// Raises the entry of the clock (missing: minus infinity) to the bound.
bool raise(BoundMap& bounds, uint32_t clock, int32_t bound)
{
    BoundMap::iterator entry = bounds.find(clock);
    if (entry == bounds.end()) {
        // A bound of minus infinity means the same as no entry. Storing it would make two maps
        // with equal bounds compare unequal and report a change where there is none.
        if (bound <= ExtrapolationInfo::NO_BOUND) {
            return false;
        }
        bounds.emplace(clock, bound);
        return true;
    }
    if (entry->second < bound) {
        entry->second = bound;
        return true;
    }
    return false;
}

bool mergeBounds(BoundMap& to, const BoundMap& from, const std::set<uint32_t>& except)
{
    bool changed = false;
    for (const BoundMap::value_type& entry : from) {
        if (except.count(entry.first) == 0) {
            // The call to raise stands first because || would skip it once changed is true, and
            // the remaining entries would then be lost.
            changed = raise(to, entry.first, entry.second) || changed;
        }
    }
    return changed;
}

// The raw bound of constant v, computed without signed overflow.
int64_t raw(int64_t v, bool strict)
{
    // The lowest bit holds the strictness, so a tighter bound is a smaller number: below 5 gives
    // 10, at most 5 gives 11, below 6 gives 12.
    return 2 * v + (strict ? 0 : 1);
}

} // namespace

ExtrapolationInfo::ExtrapolationInfo() : maxLowerBounds{{0, 0}}, maxUpperBounds{{0, 0}} {}

void ExtrapolationInfo::visitLocation(Location& location)
{
    if (location.invariant) {
        location.invariant->accept(*this);
    }
}

void ExtrapolationInfo::visitEdge(Edge& edge)
{
    // The byte-code guard is not visited: its clock comparisons only ask the state, and the clock
    // guard holds them as constraints.
    if (edge.clockGuard) {
        edge.clockGuard->accept(*this);
    }
    if (edge.assignment) {
        edge.assignment->accept(*this);
    }
}

// Each term bounds x_i - x_j for every pair from its two clock lists, by a constant that lies
// between boundLow and boundHigh. An empty list stands for the constant 0, which leaves a plain
// bound on one clock. The extremes of the range raise the clock bounds, and for real differences
// each value of the range also yields constraints.
void ExtrapolationInfo::visitClockExpr(ClockExpr& expr)
{
    for (const ClockTerm& t : expr.getTerms()) {
        // The 64-bit copies let the negations and doublings below run without overflow.
        const int64_t lo = t.boundLow;
        const int64_t hi = t.boundHigh;
        const int64_t m = std::min(lo, hi);
        const int64_t big = std::max(lo, hi);
        if (t.clocksI.empty()) {
            // 0 - x_j bounded by c: a lower bound on x_j.
            for (int32_t j : t.clocksJ) {
                // The smaller end gives the largest constant: for a range from -7 to -3, m is -7
                // and the clock gets the lower bound 7.
                raise(maxLowerBounds, uint32_t(j), static_cast<int32_t>(-m));
            }
            continue;
        }
        if (t.clocksJ.empty()) {
            for (int32_t i : t.clocksI) {
                raise(maxUpperBounds, uint32_t(i), static_cast<int32_t>(big));
            }
            continue;
        }
        // A range that spans 0, such as -1 to 2, goes through both this block and the one for m <=
        // 0.
        if (big >= 0) {
            for (int32_t i : t.clocksI) {
                raise(maxLowerBounds, uint32_t(i), static_cast<int32_t>(big));
                raise(maxUpperBounds, uint32_t(i), static_cast<int32_t>(big));
            }
            // A reversed range holds no value, so it adds no constraint, though its ends have
            // raised the bounds above. With x_1 - x_2 strictly below 3 to 5, the run goes from 6
            // to 10.
            if (lo <= hi) {
                // x_i - x_j bounded by each v in [lo, hi]: one run of raw bounds.
                for (int32_t i : t.clocksI) {
                    for (int32_t j : t.clocksJ) {
                        differenceConstraints.insertRun(
                            uint32_t(i), uint32_t(j), static_cast<int32_t>(raw(lo, t.strict)),
                            static_cast<int32_t>(raw(hi, t.strict)));
                    }
                }
            }
        }
        if (m <= 0) {
            for (int32_t j : t.clocksJ) {
                raise(maxLowerBounds, uint32_t(j), static_cast<int32_t>(-m));
                raise(maxUpperBounds, uint32_t(j), static_cast<int32_t>(-m));
            }
            if (lo <= hi) {
                // The complements x_j - x_i bounded by -v, with the other
                // strictness.
                for (int32_t i : t.clocksI) {
                    for (int32_t j : t.clocksJ) {
                        // Negation swaps the ends, so -hi comes first. For x_1 - x_2 at most -4 to
                        // -2, the complements are x_2 - x_1 strictly below 2 to 4, a run from 4 to
                        // 8.
                        differenceConstraints.insertRun(
                            uint32_t(j), uint32_t(i), static_cast<int32_t>(raw(-hi, !t.strict)),
                            static_cast<int32_t>(raw(-lo, !t.strict)));
                    }
                }
            }
        }
    }
}

void ExtrapolationInfo::visitClockSupExpr(ClockSupExpr& expr)
{
    for (int32_t c : expr.getClocks()) {
        maxLowerBounds.emplace(uint32_t(c), INFINITE_BOUND);
        maxUpperBounds.emplace(uint32_t(c), INFINITE_BOUND);
    }
}

bool ExtrapolationInfo::merge(const ExtrapolationInfo& other)
{
    return mergeExcept(other, std::set<uint32_t>());
}

bool ExtrapolationInfo::mergeExcept(const ExtrapolationInfo& other,
                                    const std::set<uint32_t>& except)
{
    // Merging with itself can change nothing, and leaving here keeps the loops and insertAll from
    // reading a collection they are adding to.
    if (&other == this) {
        return false;
    }
    bool changed = mergeBounds(maxLowerBounds, other.maxLowerBounds, except);
    // As in mergeBounds, the merging call comes before || so that it runs even when something has
    // already changed.
    changed = mergeBounds(maxUpperBounds, other.maxUpperBounds, except) || changed;
    changed = differenceConstraints.insertAll(other.differenceConstraints) || changed;
    return changed;
}

bool ExtrapolationInfo::raiseUpper(uint32_t clock, int32_t bound)
{
    return raise(maxUpperBounds, clock, bound);
}

bool ExtrapolationInfo::operator==(const ExtrapolationInfo& other) const
{
    return maxLowerBounds == other.maxLowerBounds && maxUpperBounds == other.maxUpperBounds &&
           differenceConstraints == other.differenceConstraints;
}
