/*
 * Supplies the factory that makes the progress stage for symbolic states.
 */
#include "verifier/job_progress_filter.h"

pipeline::Connectable* createJobProgressFilter(FilterConfiguration*)
{
    return new JobProgressFilter<SymbolicState>();
}
