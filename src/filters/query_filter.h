// The query stage: steps the state-space query of an SSQL property on every
// state it sees, then lets through only the states on which the query
// predicate is not 0; a refused state goes back to its pool (also when the
// step or the predicate throws).
//
// Settings: keys::EXPRESSION (the predicate; the stage keeps a reference)
// and keys::JOB (a StageJob*, or null; the stage keeps a reference to the
// job's state-space query).
//
// Preconditions: the predicate is set and the stage connected before put.
#ifndef VESKAR_FILTERS_QUERY_FILTER_H
#define VESKAR_FILTERS_QUERY_FILTER_H

#include "base/object.h"
#include "filters/stage_job.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "runtime/expression.h"

class FilterConfiguration;

class QueryFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void setProperty(const char* key, void* value) override;
    bool put(Successor* item) override;

protected:
    base::Ref<Expression> expression;
    base::Ref<StateSpaceQuery> ssqlJob;
};

pipeline::Connectable* createQueryFilter(FilterConfiguration* registry);

#endif
