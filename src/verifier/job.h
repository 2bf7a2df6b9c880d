// A job: one verification run of one parsed property.  It carries the
// property (kind, formula, source line and number, state-space query), the
// run-time expressions the verifier compiles for it, its status, the
// statistics collector of the run's stores and, after the run, the
// diagnostic trace and the loop of a lasso-shaped counterexample.
//
// The command server derives its job from AbstractJob and supplies the two
// hooks that talk to the front end: progress (called once for every state
// the reachability search takes from its waiting list, when progress lines
// were asked for) and error (a fatal error of the job; the server's
// override throws and does not return).
//
// Ownership: a job is reference counted.  It holds its SSQL job, its
// traces, its statistics collector and its compiled expressions by counted
// references.  The stages receive it uncounted as pipeline::keys::JOB for
// one check, converted to StageJob* (filters/stage_job.h).
//
// Status: STATUS_NOT_RUN after construction; the check driver sets
// STATUS_RUNNING when it starts, then one verdict (STATUS_HOLDS ..
// STATUS_MAYBE_NOT_HOLDS) or STATUS_ERROR; a check ended through error()
// leaves STATUS_RUNNING.
#ifndef VESKAR_VERIFIER_JOB_H
#define VESKAR_VERIFIER_JOB_H

#include <cstdint>
#include <utility>
#include <vector>

#include "base/object.h"
#include "filters/stage_job.h"
#include "model/expression.h"
#include "pipeline/statistics.h"
#include "runtime/expression.h"
#include "verifier/property_builder.h"
#include "verifier/ssql_job.h"
#include "verifier/trace.h"

// Job status codes, with the verdict letter the command server writes.
enum JobStatus : int32_t {
    STATUS_NOT_RUN = 0,
    STATUS_RUNNING = 1,
    STATUS_HOLDS = 2,            // "T"
    STATUS_NOT_HOLDS = 3,        // "F"
    STATUS_MAYBE_HOLDS = 4,      // "M": approximate, leaning towards holding
    STATUS_MAYBE_NOT_HOLDS = 5,  // "N": approximate, leaning towards not holding
    STATUS_ERROR = 6             // "E"
};

// The verdict of a search.  found: it reached what it looked for;
// approximate: what it reached may be an artefact of an approximation;
// under: it may have missed states (bit-state hashing; deadlocks where a
// clock stood still); counterexample: what it looks for disproves the
// property.  A finding is certain unless approximate, an absence unless
// under; an uncertain verdict is "M" or "N" by where it leans.
JobStatus verdict(bool found, bool approximate, bool under, bool counterexample);

class AbstractJob : public StageJob {
public:
    // Copies the entry's line, number and kind, shares its formula and its
    // SSQL job; makes a new, empty statistics collector.
    explicit AbstractJob(const PropertyEntry& entry);
    ~AbstractJob() override;
    AbstractJob(const AbstractJob&) = delete;
    AbstractJob& operator=(const AbstractJob&) = delete;

    virtual void setStatus(JobStatus code);
    virtual void progress() = 0;
    // Takes a message key.
    virtual void error(const char* message) = 0;

    int32_t expressionCount() const { return static_cast<int32_t>(expressions.size()); }
    // The compiled expression of pair i; a new constant 1 (true) when there
    // is no pair i.
    base::Ref<Expression> getExpression(uint32_t i) const;
    // Appends a pair {formula part, compiled expression}.
    void addExpression(const NARV::expression_t& part, const base::Ref<Expression>& compiled);
    // Releases every pair, in list order.
    void clearExpressions();

    // A[], E<>, A[]* or E<>*.
    bool isReachability() const;
    // The job's SSQL job, as the query stage steps it.
    StateSpaceQuery* getStateSpaceQuery() override { return ssqlJob.get(); }

    // Destroyed in the reverse order: expressions, statistics, SSQL job,
    // formula, loop trace, trace.
    base::Ref<Trace> trace;      // initial state to goal; null until stored
    base::Ref<Trace> loopTrace;  // loop of a lasso; null until stored
    int32_t line;
    int32_t number;
    PropertyKind kind;
    NARV::expression_t formula;
    base::Ref<SSQLJob> ssqlJob;  // null for a property without query block
    JobStatus status;
    // The fastest trace takes longer than clock bounds reach, so that it
    // cannot be told from slower ones: none is kept.
    bool fastestBeyondRange = false;
    base::Ref<DefaultStatisticsCollector> statistics;
    // Pair 0 holds the main expression of the check.
    std::vector<std::pair<NARV::expression_t, base::Ref<Expression>>> expressions;
};

#endif
