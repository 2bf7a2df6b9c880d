/*
 * Writes a distance estimate into a successor's state before passing the item on. Settings arrive
 * through setProperty, and the target expression is what triggers the analysis, so the system and
 * the ordering flag have to be set before it. start then fetches the variable and the cost weights
 * that put and estimate work with. The flag usable links the two halves: while it is false, items
 * pass unchanged.
 */
#include "filters/distance_filter.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "base/assert.h"
#include "pipeline/property_bus.h"
#include "runtime/edge.h"
#include "runtime/location.h"
#include "runtime/symbolic_state.h"

DistanceFilter::DistanceFilter() : targetOrder(false), usable(false), cost(0), xcost(1) {}

void DistanceFilter::setProperty(const char* key, void* value)
{
    namespace keys = pipeline::keys;
    if (key == keys::SYSTEM) {
        System* s = static_cast<System*>(value);
        system.reset(s);
        analysis.reset();
        distVariable.reset();
        usable = false;
    } else if (key == keys::TARGET_ORDER) {
        targetOrder = true;
    } else if (key == keys::EXPRESSION) {
        target.reset(static_cast<Expression*>(value));
        // Cleared first, so that a throw while the analysis is made leaves put passing items
        // unchanged.
        usable = false;
        // The path is the engine's own setting: opened as given, nothing
        // expanded, nothing said when it cannot be.
        const char* map = std::getenv("VESKAR_DIST_MAP");
        if (!system || !target || (!targetOrder && map == nullptr)) {
            return;
        }
        // Made only for a search that uses it: its weights come from the
        // environment, and a bad one concerns that search alone.
        if (!analysis) {
            analysis.reset(new DistanceAnalysis(system.get()));
        }
        usable = analysis->setTarget(target.get());
        if (map != nullptr) {
            std::ofstream out(map, std::ios::out | std::ios::trunc);
            if (out) {
                analysis->writeMap(out);
            }
        }
    }
}

void DistanceFilter::start()
{
    if (!targetOrder) {
        return;
    }
    distVariable.reset(system ? system->findVariable("#dist") : nullptr);
    cost = readIntEnv("VESKAR_DIST_COST", 0);
    xcost = readIntEnv("VESKAR_DIST_XCOST", 1);
}

int32_t DistanceFilter::estimate(Transition t, int32_t d) const
{
    int32_t b = INFINITE_DISTANCE;
    int32_t c = INFINITE_DISTANCE;
    for (; *t != nullptr; ++t) {
        b = std::min(b, analysis->distanceOf(*t));
        c = std::min(c, analysis->distanceOf((*t)->target));
    }
    // b serves only as a test; its value does not enter the estimate.
    if (b == INFINITE_DISTANCE || d == INFINITE_DISTANCE) {
        return INFINITE_DISTANCE;
    }
    if (cost == 0 && xcost == 0) {
        return c;
    }
    // With cost 0, xcost 1 and c = 3, a d of 0 gives 3 + 0 + 3 = 6, while a d of 4 gives 7.
    if (d == 0) {
        d = c;
    }
    // With xcost 0 the product below would hide an infinite c behind a finite sum.
    if (c == INFINITE_DISTANCE) {
        return INFINITE_DISTANCE;
    }
    return saturatedSum(saturatedSum(d, cost), int64_t(c) * int64_t(xcost));
}

bool DistanceFilter::put(Successor* item)
{
    VESKAR_ASSERT(sink != nullptr);
    if (!usable || !distVariable || item->transition == nullptr) {
        return sink->put(item);
    }
    SymbolicState* s = item->state;
    if (isEmptyTransition(item->transition)) {
        // No step was taken: nothing to estimate, nothing to explore.
        s->release();
        return false;
    }
    // The state still holds the parent's estimate, which has to be read before it is overwritten.
    distVariable->setValue(s, estimate(item->transition, distVariable->getValue(s)));
    return sink->put(item);
}

pipeline::Connectable* createDistanceFilter(FilterConfiguration*)
{
    return new DistanceFilter();
}
