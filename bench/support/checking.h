// What the measuring tools put around a check: a job that counts the
// explored states, and their own passed/waiting lists in the engine's
// place.
#ifndef VESKAR_BENCH_SUPPORT_CHECKING_H
#define VESKAR_BENCH_SUPPORT_CHECKING_H

#include <cstdint>
#include <stdexcept>
#include <typeinfo>

#include "pipeline/property_bus.h"
#include "stores/passed_waiting_list.h"
#include "verifier/filter_configuration.h"
#include "verifier/job.h"
#include "verifier/model_checker.h"

// The search calls progress once for every state it takes from the
// waiting list; error answers become exceptions.
class CountingJob : public AbstractJob {
public:
    explicit CountingJob(const PropertyEntry& entry) : AbstractJob(entry) {}
    void progress() override { ++explored; }
    void error(const char* message) override { throw std::runtime_error(message); }

    int64_t explored = 0;
};

// The verdict's letter as the tools print it (E for an error).
inline const char* letter(int32_t status)
{
    switch (status) {
    case STATUS_HOLDS: return "T";
    case STATUS_NOT_HOLDS: return "F";
    case STATUS_MAYBE_HOLDS: return "M";
    case STATUS_MAYBE_NOT_HOLDS: return "N";
    default: return "E";
    }
}

// The verifier's passed/waiting list, or a new L (a CSSPassedWaitingList
// that looks at its states) with the breadth-first order where the
// verifier makes the CSS list; the default options make one for every
// store.
template <class L>
L* waitingListAs(FilterConfiguration* registry, pipeline::Connectable*& made)
{
    made = ModelChecker::createPassedWaitingList(registry);
    if (typeid(*made) != typeid(CSSPassedWaitingList)) {
        return nullptr;
    }
    delete made;
    L* list = new L();
    int32_t order = 0;
    list->setProperty(pipeline::keys::STATE_ORDER, &order);
    made = list;
    return list;
}

#endif
