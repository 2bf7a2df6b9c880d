#include "verifier/filter_configuration.h"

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
}

pipeline::Connectable* FilterConfiguration::create(const char* name)
{
    auto it = factories.find(name);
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
    FilterFactory& entry = factories[name];
    FilterFactory copied = factories[target];
    entry = copied;
    return copied;
}
