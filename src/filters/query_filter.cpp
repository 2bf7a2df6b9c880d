/*
 * Takes a predicate and an optional state-space query from the settings, then has put step the
 * query, evaluate the predicate and either forward or release the state.
 */
#include "filters/query_filter.h"

#include "base/assert.h"
#include "pipeline/property_bus.h"
#include "runtime/symbolic_state.h"

void QueryFilter::setProperty(const char* key, void* value)
{
    if (key == pipeline::keys::EXPRESSION) {
        expression.reset(static_cast<Expression*>(value));
    } else if (key == pipeline::keys::JOB) {
        StageJob* job = static_cast<StageJob*>(value);
        ssqlJob.reset(job != nullptr ? job->getStateSpaceQuery() : nullptr);
    }
}

bool QueryFilter::put(Successor* item)
{
    VESKAR_ASSERT(this->sink != nullptr && expression);
    SymbolicState* s = item->state;
    int32_t value;
    try {
        if (ssqlJob) {
            ssqlJob->step(s);
        }
        value = expression->evaluate(s);
    } catch (...) {
        if (s != nullptr) {
            s->release();
        }
        throw;
    }
    if (value == 0) {
        if (s != nullptr) {
            s->release();
        }
        return false;
    }
    // Outside the try block: the sink owns the state from here, so a release on its exception
    // would give the state back twice.
    return this->sink->put(item);
}

pipeline::Connectable* createQueryFilter(FilterConfiguration*)
{
    return new QueryFilter();
}
