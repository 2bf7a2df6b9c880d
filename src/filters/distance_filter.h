// The distance stage of a reachability search that takes the state
// closest to the target first: for every successor it writes an estimate
// of the distance to a target state into the meta variable "#dist", which
// the priority waiting order reads.
//
// keys::SYSTEM gives the model; keys::TARGET_ORDER says the search orders
// by distance, and start then looks up "#dist" and the weights
// "VESKAR_DIST_COST" (0) and "VESKAR_DIST_XCOST" (1); keys::EXPRESSION
// gives the target, for which the analysis of the model is made (once per
// model: filters/distance_analysis.h, which reads its weights from the
// environment then) and the distances are computed (when the search orders
// by distance, or the map is asked for) and, when
// "VESKAR_DIST_MAP" is set, written to that path as a Graphviz map (the
// file is created or truncated; a failure to open it is ignored).
//
// The estimate of a successor: with both cost weights 0 the distance of the
// nearest target location of its edges; otherwise the parent's estimate
// (taken as that distance when 0) plus "VESKAR_DIST_COST" plus
// "VESKAR_DIST_XCOST" times that distance, saturated.  It is infinite
// (INFINITE_DISTANCE) when the analysis finds no way from the transition's
// edges to the target, or the parent's estimate is infinite.
//
// The stage never drops a successor: the analysis is a heuristic (clocks,
// data and pruning by reachability of partners are approximations), so an
// infinite estimate only makes the successor be explored last.  An item
// whose transition has no edge (the end marker) goes back to the pool;
// items without a transition, and all items while no target is in force
// or the System has no "#dist", pass unchanged.
//
// Ownership: put hands the item on with its state (the sink's answer is
// the answer).
#ifndef VESKAR_FILTERS_DISTANCE_FILTER_H
#define VESKAR_FILTERS_DISTANCE_FILTER_H

#include <cstdint>
#include <memory>

#include "base/object.h"
#include "filters/distance_analysis.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "runtime/expression.h"
#include "runtime/system.h"
#include "runtime/variable.h"

class FilterConfiguration;

class DistanceFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    DistanceFilter();

    void setProperty(const char* key, void* value) override;
    void start() override;
    bool put(Successor* item) override;

    // The estimate of a successor over the edges of t whose parent's
    // estimate is parentEstimate.
    int32_t estimate(Transition t, int32_t parentEstimate) const;

private:
    bool targetOrder;
    bool usable;
    std::unique_ptr<DistanceAnalysis> analysis;
    base::Ref<System> system;
    base::Ref<Expression> target;
    base::Ref<Variable> distVariable;
    int32_t cost;
    int32_t xcost;
};

pipeline::Connectable* createDistanceFilter(FilterConfiguration* registry);

#endif
