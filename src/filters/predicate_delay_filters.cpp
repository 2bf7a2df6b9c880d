#include "filters/predicate_delay_filters.h"

#include <vector>

#include "base/assert.h"
#include "dbm/scratch.h"
#include "filters/time_passing.h"
#include "pipeline/property_bus.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace {

// Runs the restriction on the successor's state and passes the successor
// on when it answers true; a refusal or an exception of the restriction
// gives the state back.
template <class Restriction>
bool restrictAndPass(Successor* item, pipeline::Sink<Successor>* sink, Restriction restriction)
{
    VESKAR_ASSERT(sink != nullptr);
    SymbolicState* state = item->state;
    bool kept;
    try {
        kept = restriction(state);
    } catch (...) {
        state->release();
        throw;
    }
    if (!kept) {
        state->release();
        return false;
    }
    return sink->put(item);
}

bool holds(Expression& predicate, SymbolicState* state)
{
    return predicate.evaluate(state) != 0 && !state->zone.isEmpty();
}

base::Ref<Expression> predicateOf(void* value)
{
    return base::Ref<Expression>(static_cast<Expression*>(value));
}

} // namespace

void ConvexDelayFilter::setProperty(const char* key, void* value)
{
    if (key == pipeline::keys::EXPRESSION) {
        predicate = predicateOf(value);
        // A predicate that reads no clock and writes nothing cuts nothing
        // off the delayed zone: it held before the delay, on the same
        // integers.
        afterDelay = predicate && (!predicate->isClockFree() || !predicate->getWrites().empty());
    }
}

bool ConvexDelayFilter::put(Successor* item)
{
    VESKAR_ASSERT(predicate);
    return restrictAndPass(item, this->sink, [this](SymbolicState* s) {
        if (!holds(*predicate, s)) {
            return false;
        }
        if (timeMayPass(*s)) {
            if (s->system->delayWithinInvariants(s)) {
                // The invariants are in; an empty zone gets the answer
                // applying them after the predicate would have given.
                if (afterDelay) {
                    predicate->evaluate(s);
                }
                return !s->zone.isEmpty() || s->system->applyInvariants(s);
            }
            s->delay();
            if (afterDelay) {
                predicate->evaluate(s);
            }
        }
        return s->system->applyInvariants(s);
    });
}

void RestrictedDelayFilter::setProperty(const char* key, void* value)
{
    if (key == pipeline::keys::EXPRESSION) {
        predicate = predicateOf(value);
        negated = predicate ? predicate->negate() : base::Ref<Expression>();
    }
}

bool RestrictedDelayFilter::restrictDelayed(SymbolicState* s)
{
    s->delay();
    const std::vector<dbm::dbm_t> delayed = s->zone.dbms();
    dbm::fed_t kept(s->zone.getDimension());
    for (const dbm::dbm_t& d : delayed) {
        s->zone.assignDbm(d);
        if (predicate->evaluate(s) == 0) {
            continue;
        }
        dbm::fed_t satisfying = s->zone;
        s->zone.assignDbm(d);
        if (negated->evaluate(s) != 0) {
            // Whatever lies in the future of a violating valuation of d.
            s->zone.up();
            satisfying.subtract(s->zone);
        }
        kept.unionWith(satisfying);
    }
    s->zone = kept;
    return !kept.isEmpty();
}

bool RestrictedDelayFilter::put(Successor* item)
{
    VESKAR_ASSERT(predicate);
    return restrictAndPass(item, this->sink, [this](SymbolicState* s) {
        if (!holds(*predicate, s)) {
            return false;
        }
        if (timeMayPass(*s) && !restrictDelayed(s)) {
            return false;
        }
        return s->system->applyInvariants(s);
    });
}

bool UnboundednessDetector::put(Successor* item)
{
    VESKAR_ASSERT(this->sink != nullptr);
    SymbolicState* s = item->state;
    // The zone first: the time test evaluates urgent guards.  It cannot
    // fail here, where a delay stage asked it of the same locations and
    // integers already (urgent guards read no clock and change nothing).
    // Time diverges where no running clock is bounded: those the
    // locations stop keep their bounds for ever.
    dbm::Scratch<uint32_t, 8> bits(dbm::bitWords(s->system->getClockCount()));
    const uint32_t* stopped = s->system->stoppedClocks(s, bits.get());
    if (s->zone.isUnbounded(stopped) && timeMayPass(*s)) {
        std::pair<int, int> witness(s->traceIndex, s->traceIndex);
        this->sink->put(&witness);
    }
    return true;
}
