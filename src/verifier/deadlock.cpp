#include "verifier/deadlock.h"

#include "base/assert.h"
#include "base/exceptions.h"
#include "filters/time_passing.h"
#include "pipeline/property_bus.h"
#include "runtime/edge.h"
#include "runtime/symbolic_state.h"
#include "verifier/filter_configuration.h"

namespace {

namespace names = pipeline::names;

// Every edge's clock guard reads no clock.
bool clockFree(Transition t)
{
    for (; *t != nullptr; ++t) {
        if (!(*t)->clockGuard->isClockFree()) {
            return false;
        }
    }
    return true;
}

} // namespace

// --- DeadlockHelper ---------------------------------------------------------------

DeadlockHelper::DeadlockHelper(FilterConfiguration& registry)
    : copy(nullptr), transitions(nullptr), source(nullptr), sourceWaits(-1), stop(false)
{
    pipeline::Filter<Successor, Successor>* successors = nullptr;
    members.add(registry.createAs(names::TRANSITION_FILTER, transitions));
    members.add(registry.createAs(names::SUCCESSOR_FILTER, successors));
    members.add(registry.createAs(names::COPY_FILTER, copy));
    pipeline::Sink<Successor>* record = pipeline::newMemberSink(this, &DeadlockHelper::recordTransition);
    members.add(record);
    pipeline::Sink<Successor>* pass = pipeline::newMemberSink(this, &DeadlockHelper::passEnablingZone);
    members.add(pass);
    const char chain[] = "The deadlock predicate";
    requireStage(transitions, chain, names::TRANSITION_FILTER);
    requireStage(successors, chain, names::SUCCESSOR_FILTER);
    requireStage(copy, chain, names::COPY_FILTER);
    transitions->setSink(record);
    copy->setSink(successors);
    successors->setSink(pass);
}

void DeadlockHelper::setProperty(const char* key, void* value)
{
    members.setProperty(key, value);
    if (key == pipeline::keys::SYSTEM) {
        system.reset(static_cast<System*>(value));
    }
}

bool DeadlockHelper::recordTransition(Successor* item)
{
    if (isEmptyTransition(item->transition)) {
        // The transition stage's copy of the state, see put.
        item->state->release();
        return true;
    }
    const Transition t = internTransition(item->transition);
    listed.push_back(t);
    if (clockFree(t)) {
        enabled.push_front(t);
    } else {
        enabled.push_back(t);
    }
    return true;
}

bool DeadlockHelper::passEnablingZone(Successor* item)
{
    VESKAR_ASSERT(system && source != nullptr);
    SymbolicState* target = item->state;
    try {
        if (system->applyInvariants(target)) {
            system->stepBack(*source, item->transition, target->zone,
                             dynamic_cast<Expression*>(item->attachment.get()));
            if (sourceWaits < 0) {
                sourceWaits = timeMayPass(*source) ? 1 : 0;
            }
            if (sourceWaits == 1) {
                pastIn(*source, target->zone);
            }
            if (!this->sink->put(&target->zone)) {
                stop = true;
            }
        }
    } catch (...) {
        target->release();
        throw;
    }
    target->release();
    return true;
}

bool DeadlockHelper::put(SymbolicState* state)
{
    VESKAR_ASSERT(this->sink != nullptr);
    listed.clear();
    enabled.clear();
    // The transition stage gives its state back when it fails: it works on
    // a copy (sharing the zone), so that the caller's state stays intact.
    transitions->put(state->clone());
    stop = false;
    if (enabled.empty()) {
        return true;
    }
    source = state;
    sourceWaits = -1;
    for (Transition t : enabled) {
        Successor item(state, t);
        copy->put(&item);
        if (stop) {
            break;
        }
    }
    Successor end(state->clone(), emptyTransition);
    copy->put(&end);
    return !stop;
}

// --- The two expressions ------------------------------------------------------------

DeadlockPredicate::DeadlockPredicate(FilterConfiguration& registry, System* system)
    : registry(&registry), helper(nullptr), system(system)
{
    clockFree = false;
    convex = false;
}

DeadlockPredicate::~DeadlockPredicate()
{
    members.finish();
}

void DeadlockPredicate::connect(pipeline::Sink<dbm::fed_t>* zones)
{
    members.add(zones);
    helper = new DeadlockHelper(*registry);
    members.add(helper);
    helper->setSink(zones);
    if (system) {
        members.setProperty(pipeline::keys::SYSTEM, system.get());
        members.start();
    }
}

SymbolicState* DeadlockPredicate::symbolicState(PublicState* state) const
{
    SymbolicState* s = state->asSymbolicState();
    if (s == nullptr || !system) {
        throw Bug("The deadlock predicate needs a symbolic state and a system");
    }
    return s;
}

DeadlockExpr::DeadlockExpr(FilterConfiguration& registry, System* system)
    : DeadlockPredicate(registry, system), remaining(1)
{
    connect(pipeline::newMemberSink(this, &DeadlockExpr::removeEnabled));
}

void DeadlockExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitDeadlockExpr(*this);
}

base::Ref<Expression> DeadlockExpr::negate()
{
    return base::Ref<Expression>(new NotDeadlockExpr(*registry, system.get()));
}

void DeadlockExpr::normalise()
{
    throw Bug("DeadlockExpr::normalise() is not implemented");
}

bool DeadlockExpr::removeEnabled(dbm::fed_t* zone)
{
    remaining.subtract(*zone);
    return !remaining.isEmpty();
}

int32_t DeadlockExpr::evaluate(PublicState* state)
{
    SymbolicState* s = symbolicState(state);
    remaining = s->zone;
    try {
        helper->put(s);
    } catch (...) {
        remaining = dbm::fed_t(1);
        throw;
    }
    s->zone = remaining;
    remaining = dbm::fed_t(1);
    return s->zone.isEmpty() ? 0 : 1;
}

NotDeadlockExpr::NotDeadlockExpr(FilterConfiguration& registry, System* system)
    : DeadlockPredicate(registry, system), collected(system->getClockCount())
{
    connect(pipeline::newMemberSink(this, &NotDeadlockExpr::addEnabled));
}

void NotDeadlockExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitNotDeadlockExpr(*this);
}

base::Ref<Expression> NotDeadlockExpr::negate()
{
    return base::Ref<Expression>(new DeadlockExpr(*registry, system.get()));
}

void NotDeadlockExpr::normalise()
{
    throw Bug("NotDeadlockExpr::normalise() is not implemented");
}

bool NotDeadlockExpr::addEnabled(dbm::fed_t* zone)
{
    collected.unionWith(*zone);
    return true;
}

int32_t NotDeadlockExpr::evaluate(PublicState* state)
{
    SymbolicState* s = symbolicState(state);
    try {
        helper->put(s);
    } catch (...) {
        collected.setEmpty();
        throw;
    }
    dbm::fed_t part = s->zone;
    part.intersectWith(collected);
    collected.setEmpty();
    s->zone = part;
    return s->zone.isEmpty() ? 0 : 1;
}

// --- DeadlockDetector ---------------------------------------------------------------

DeadlockDetector::DeadlockDetector(FilterConfiguration& registry) : helper(nullptr), remaining(1)
{
    pipeline::Sink<dbm::fed_t>* adapter =
        pipeline::newMemberSink(this, &DeadlockDetector::removeEnabled);
    members.add(adapter);
    helper = new DeadlockHelper(registry);
    members.add(helper);
    helper->setSink(adapter);
}

bool DeadlockDetector::removeEnabled(dbm::fed_t* zone)
{
    remaining.subtract(*zone);
    return !remaining.isEmpty();
}

bool DeadlockDetector::isDeadlocked(SymbolicState* state)
{
    SymbolicState* delayed = state->clone();
    try {
        const bool waits = timeMayPass(*delayed);
        if (waits) {
            delayed->delay();
            delayed->system->applyInvariants(delayed);
        }
        remaining = state->zone;
        helper->put(delayed);
        bool deadlocked = false;
        if (!remaining.isEmpty()) {
            // What waiting reaches outside the zone, and everything in its
            // past, can leave the zone.
            delayed->zone.subtract(state->zone);
            if (waits) {
                pastIn(*delayed, delayed->zone);
            }
            remaining.subtract(delayed->zone);
            deadlocked = !remaining.isEmpty();
        }
        delayed->release();
        return deadlocked;
    } catch (...) {
        delayed->release();
        throw;
    }
}

bool DeadlockDetector::put(Successor* item)
{
    VESKAR_ASSERT(this->sink != nullptr);
    if (isDeadlocked(item->state)) {
        std::pair<int, int> witness(item->state->traceIndex, item->state->traceIndex);
        this->sink->put(&witness);
    }
    return true;
}
