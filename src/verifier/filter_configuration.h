// The registry through which stages are created by name.
//
// Each name maps to a factory (possibly null); create calls it and hands
// the new stage to the caller, who owns it.  A name without an entry or
// with a null factory gives a null stage: that is not an error.  Names are
// looked up by text.  Exceptions of a factory pass through create.
//
// The constructor makes the default registrations; the verifier adds the
// ones that depend on the options and the model, after resetting the
// registry by assigning a freshly constructed one (which keeps the object,
// so stages holding a pointer to it see the new registrations).
#ifndef VESKAR_VERIFIER_FILTER_CONFIGURATION_H
#define VESKAR_VERIFIER_FILTER_CONFIGURATION_H

#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "base/object.h"
#include "pipeline/stages.h"

class FilterConfiguration;

// A new stage owned by the caller.  Compound stages keep the registry to
// create their inner stages; other factories ignore it.
typedef pipeline::Connectable* (*FilterFactory)(FilterConfiguration* registry);

class FilterConfiguration : public base::Object {
public:
    FilterConfiguration();

    pipeline::Connectable* create(const char* name);

    // create, then a run-time type test: a stage that is not a T is deleted
    // and null is stored and answered.
    template <class T>
    T* createAs(const char* name, T*& out)
    {
        pipeline::Connectable* stage = create(name);
        out = dynamic_cast<T*>(stage);
        if (out == nullptr) {
            delete stage;
        }
        return out;
    }

    // Sets the name's factory, replacing an earlier one.
    FilterFactory add(const char* name, FilterFactory factory);
    // Erases the name's entry; answers the number of entries erased.
    size_t remove(const char* name);
    // Copies target's current factory to name, entering both names when
    // absent (target with a null factory); later changes to target do not
    // reach name.
    FilterFactory alias(const char* name, const char* target);

private:
    std::map<std::string, FilterFactory, std::less<>> factories;
};

// For a chain that cannot run without the stage of that name: raises Bug
// naming the chain and the stage when the registry did not give it (no
// registration, or a stage of another type).
void requireStage(const pipeline::Connectable* stage, const char* chain, const char* name);

// The factory of "expansion-filter": a stage that creates its inner stages
// through the given registry.
pipeline::Connectable* createExpansionFilter(FilterConfiguration* registry);

#endif
