/*
 * Maps a search's outcome to a verdict and keeps a run's compiled expressions, which are appended
 * as pairs, read by index and released together, at the latest by the destructor.
 */
#include "verifier/job.h"

JobStatus verdict(bool found, bool approximate, bool under, bool counterexample)
{
    // A finding that is a counterexample gives false, as does finding nothing when a witness was
    // sought. With found false, counterexample true and under true, holds is true but certain is
    // false: STATUS_MAYBE_HOLDS.
    const bool holds = found != counterexample;
    const bool certain = found ? !approximate : !under;
    if (certain) {
        return holds ? STATUS_HOLDS : STATUS_NOT_HOLDS;
    }
    return holds ? STATUS_MAYBE_HOLDS : STATUS_MAYBE_NOT_HOLDS;
}

AbstractJob::AbstractJob(const PropertyEntry& entry)
    : line(entry.line), number(entry.number), kind(entry.kind), formula(entry.formula),
      ssqlJob(entry.ssqlJob), status(STATUS_NOT_RUN), statistics(new DefaultStatisticsCollector())
{
}

AbstractJob::~AbstractJob()
{
    clearExpressions();
}

void AbstractJob::setStatus(JobStatus code)
{
    status = code;
}

base::Ref<Expression> AbstractJob::getExpression(uint32_t i) const
{
    // A negative index converts to a huge unsigned one and also ends here; the constant is not
    // stored in the list.
    if (i >= expressions.size()) {
        return base::Ref<Expression>(new Constant(1));
    }
    return expressions[i].second;
}

void AbstractJob::addExpression(const NARV::expression_t& part, const base::Ref<Expression>& compiled)
{
    expressions.emplace_back(part, compiled);
}

void AbstractJob::clearExpressions()
{
    // Emptying the pairs one by one fixes the release order, compiled expression before its
    // formula part, which clear() alone would not promise.
    for (auto& pair : expressions) {
        pair.second.reset();
        pair.first = NARV::expression_t();
    }
    expressions.clear();
}

bool AbstractJob::isReachability() const
{
    return kind == KIND_SAFETY || kind == KIND_REACHABILITY || kind == KIND_ROBUST_SAFETY ||
           kind == KIND_ROBUST_REACHABILITY;
}
