/*
 * Turns stage names into new stages through a map from name to factory, which the constructor
 * fills and add, remove and alias change. Each create looks the name up afresh and passes the
 * registry itself to the factory, so a compound stage can come back to create for its inner
 * stages. An absent stage is answered as null, and requireStage turns that null into a Bug for a
 * chain that cannot do without it.
 */
#include "verifier/filter_configuration.h"

#include "base/exceptions.h"

#include "filters/distance_filter.h"
#include "filters/expansion_filter.h"
#include "filters/extrapolation_filters.h"
#include "filters/priority_filter.h"
#include "filters/query_filter.h"
#include "filters/successor_filter.h"
#include "filters/successor_stages.h"
#include "filters/transition_filter.h"
#include "pipeline/property_bus.h"
#include "verifier/reachability_filter.h"
#include "verifier/trace_store.h"

void requireStage(const pipeline::Connectable* stage, const char* chain, const char* name)
{
    if (stage == nullptr) {
        throw Bug(std::string(chain) + " has no stage \"" + name + "\"");
    }
}

// The expansion stage builds its inner stages by name from the registry.
pipeline::Connectable* createExpansionFilter(FilterConfiguration* registry)
{
    // The lambda keeps the bare registry pointer and looks a name up only when called, so the
    // registry must outlive those calls, and registrations changed in the meantime take effect.
    return new ExpansionFilter([registry](const char* name) { return registry->create(name); });
}

// The default registrations, each added here as its stage exists, in this
// order: "extrapolation-filter", "difference-extrapolation-filter" (the
// same factory), "local-extrapolation-filter",
// "lu-local-extrapolation-filter", "delay-filter", "successor-filter",
// "transition-filter", "tracestore-filter", "copy-filter",
// "priority-filter", "query-filter", "expansion-filter", "canonize-filter",
// "reachability-filter", "distance-filter".  The other names are filled by
// the verifier's preparation.
FilterConfiguration::FilterConfiguration()
{
    namespace names = pipeline::names;
    add(names::EXTRAPOLATION_FILTER, createExtrapolationFilter);
    add(names::DIFFERENCE_EXTRAPOLATION_FILTER, createExtrapolationFilter);
    add(names::LOCAL_EXTRAPOLATION_FILTER, createLocalExtrapolationFilter);
    add(names::LU_LOCAL_EXTRAPOLATION_FILTER, createLULocalExtrapolationFilter);
    add(names::DELAY_FILTER, createDelayFilter);
    add(names::SUCCESSOR_FILTER, createSuccessorFilter);
    add(names::TRANSITION_FILTER, createTransitionFilter);
    add(names::TRACESTORE_FILTER, createTraceStoreFilter);
    add(names::COPY_FILTER, createLazyCopyFilter);
    add(names::PRIORITY_FILTER, createPriorityFilter);
    add(names::QUERY_FILTER, createQueryFilter);
    add(names::EXPANSION_FILTER, createExpansionFilter);
    add(names::CANONIZE_FILTER, createCanonizeZoneFilter);
    add(names::REACHABILITY_FILTER, createReachabilityFilter);
    add(names::DISTANCE_FILTER, createDistanceFilter);
}

pipeline::Connectable* FilterConfiguration::create(const char* name)
{
    auto it = factories.find(name);
    // An entry can exist with a null factory, for instance after alias met an unknown target, so
    // finding the name is not enough.
    if (it == factories.end() || it->second == nullptr) {
        return nullptr;
    }
    return it->second(this);
}

FilterFactory FilterConfiguration::add(const char* name, FilterFactory factory)
{
    factories[name] = factory;
    return factory;
}

size_t FilterConfiguration::remove(const char* name)
{
    auto it = factories.find(name);
    if (it == factories.end()) {
        return 0;
    }
    factories.erase(it);
    return 1;
}

FilterFactory FilterConfiguration::alias(const char* name, const char* target)
{
    // References into a std::map survive later insertions, so entry stays valid when the next line
    // has to insert target. An absent target reads as null, which then replaces the factory that
    // name had.
    FilterFactory& entry = factories[name];
    FilterFactory copied = factories[target];
    entry = copied;
    return copied;
}
