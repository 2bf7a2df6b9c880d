// What the stages of a search read of the verification job of the run.
//
// The job classes of the verifier sit above the stages, so the stages see a
// job through this interface: the value of keys::JOB is a StageJob*
// (senders convert their job to it before it becomes a bus value).
#ifndef VESKAR_FILTERS_STAGE_JOB_H
#define VESKAR_FILTERS_STAGE_JOB_H

#include "base/object.h"

class SymbolicState;

// The state-space query block of an SSQL property, stepped once on every
// state the query stage sees.
class StateSpaceQuery : public base::Object {
public:
    virtual void step(SymbolicState* state) = 0;
};

class StageJob : public base::Object {
public:
    // The state-space query of the job's property; null when it has none.
    virtual StateSpaceQuery* getStateSpaceQuery() = 0;
};

#endif
