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
#include <map>
#include <set>

#include "runtime/difference_constraints.h"
#include "runtime/expression.h"
#include "runtime/model_element.h"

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

    std::map<uint32_t, int32_t> maxLowerBounds;
    std::map<uint32_t, int32_t> maxUpperBounds;
    DifferenceConstraintSet differenceConstraints;
};

#endif
