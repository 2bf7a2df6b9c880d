#include "verifier/filter_configuration.h"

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
