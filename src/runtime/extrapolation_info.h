// Clock bounds for extrapolation: per clock the largest constant it is
// bounded by from below and from above, and the clock-difference
// constraints that occur.  A visitor over the run-time model and the clock
// expressions, and the container of the result (per location, per
// property, per extrapolation stage).
//
// A clock without an entry in a bound map has the bound -1073741823 (minus
// infinity here); 1073741823 is the infinite bound of the clocks of a
// supremum query.  Collections only grow: nothing lowers a bound or removes
// a constraint.
#ifndef VESKAR_RUNTIME_EXTRAPOLATION_INFO_H
#define VESKAR_RUNTIME_EXTRAPOLATION_INFO_H

#include <cstdint>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

#include "base/small_vector.h"
#include "runtime/difference_constraints.h"
#include "runtime/expression.h"
#include "runtime/model_element.h"

// A bound per clock, in increasing order of the clocks, with the look-ups of
// a map.  Every location has one of each kind, nearly always holding clock 0
// and one other: two entries are kept inside the map, more on the heap.
class BoundMap {
public:
    typedef std::pair<uint32_t, int32_t> value_type;
    typedef value_type* iterator;
    typedef const value_type* const_iterator;

    BoundMap() {}
    // Entries in any order; a clock given twice keeps its first bound.
    BoundMap(std::initializer_list<value_type> entries);

    iterator begin() { return entries.begin(); }
    iterator end() { return entries.end(); }
    const_iterator begin() const { return entries.begin(); }
    const_iterator end() const { return entries.end(); }
    size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }

    iterator find(uint32_t clock);
    const_iterator find(uint32_t clock) const;
    size_t count(uint32_t clock) const { return find(clock) != end() ? 1 : 0; }
    // Throws std::out_of_range when the clock has no entry.
    int32_t at(uint32_t clock) const;
    // The clock's bound, entered as 0 when it has none.
    int32_t& operator[](uint32_t clock);
    // Enters the bound unless the clock has one; the entry and whether it
    // was entered.
    std::pair<iterator, bool> emplace(uint32_t clock, int32_t bound);

    bool operator==(const BoundMap& other) const { return entries == other.entries; }
    bool operator!=(const BoundMap& other) const { return entries != other.entries; }

private:
    iterator lowerBound(uint32_t clock);

    base::SmallVector<value_type, 2> entries;
};

class ExtrapolationInfo : public ModelVisitor, public ExpressionVisitor {
public:
    static constexpr int32_t NO_BOUND = -1073741823;
    static constexpr int32_t INFINITE_BOUND = 1073741823;

    // Clock 0 bounded by 0 both ways, no difference constraint.
    ExtrapolationInfo();

    // The location's invariant.
    void visitLocation(Location& location) override;
    // The edge's clock guard, then its assignment.
    void visitEdge(Edge& edge) override;
    void visitClockExpr(ClockExpr& expr) override;
    // Its clocks get infinite bounds where they have none yet.
    void visitClockSupExpr(ClockSupExpr& expr) override;

    // Each returns true when anything here changed.
    bool merge(const ExtrapolationInfo& other);
    // The bounds of the clocks in `except` are left out; the difference
    // constraints are taken whole.
    bool mergeExcept(const ExtrapolationInfo& other, const std::set<uint32_t>& except);
    bool raiseUpper(uint32_t clock, int32_t bound);

    bool operator==(const ExtrapolationInfo& other) const;
    bool operator!=(const ExtrapolationInfo& other) const { return !(*this == other); }

    BoundMap maxLowerBounds;
    BoundMap maxUpperBounds;
    DifferenceConstraintSet differenceConstraints;
};

#endif
