// The job progress stage ("progress-filter"): at the head of a
// reachability pipeline, it calls the job's progress hook once for every
// state it is given and passes the state on.
//
// The job arrives as pipeline::keys::JOB, a StageJob* that is an
// AbstractJob, uncounted; it must outlive the check it was sent for, and
// every check sends its job before start.
//
// Preconditions: a job and a sink before the first put.
#ifndef VESKAR_VERIFIER_JOB_PROGRESS_FILTER_H
#define VESKAR_VERIFIER_JOB_PROGRESS_FILTER_H

#include "base/assert.h"
#include "pipeline/property_bus.h"
#include "pipeline/stages.h"
#include "runtime/symbolic_state.h"
#include "verifier/job.h"

class FilterConfiguration;

template <class T>
class JobProgressFilter : public pipeline::AbstractFilter<T, T> {
public:
    JobProgressFilter() : job(nullptr) {}

    // Keeps the job of keys::JOB; every other key is ignored, nothing is
    // passed on.
    void setProperty(const char* key, void* value) override
    {
        if (key == pipeline::keys::JOB) {
            job = static_cast<AbstractJob*>(static_cast<StageJob*>(value));
        }
    }

    // Answers what the next stage answers.
    bool put(T* state) override
    {
        VESKAR_ASSERT(job != nullptr && this->sink != nullptr);
        try {
            job->progress();
        } catch (...) {
            // The state was not handed on yet.
            state->release();
            throw;
        }
        return this->sink->put(state);
    }

    AbstractJob* job;
};

// The factory the verifier registers under "progress-filter"; the registry
// is not used.
pipeline::Connectable* createJobProgressFilter(FilterConfiguration* registry);

#endif
