#include "verifier/liveness_checker.h"

#include <vector>

#include "base/assert.h"
#include "base/exceptions.h"
#include "dbm/fed.h"
#include "filters/predicate_delay_filters.h"
#include "filters/time_passing.h"
#include "pipeline/property_bus.h"
#include "pipeline/waiting_stack.h"
#include "runtime/expression.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "stores/passed_list.h"
#include "verifier/deadlock.h"
#include "verifier/filter_configuration.h"

namespace names = pipeline::names;

// --- DFSStack -----------------------------------------------------------------------

DFSStack::DFSStack(PassedList* passed) : path(passed), closing(nullptr) {}

DFSStack::~DFSStack()
{
    clear();
}

dbm::fed_t DFSStack::predecessorsWithin(const CycleStep& step, SymbolicState& source)
{
    // Time does not change what a predicate without clocks says.
    if (!predicate || predicate->isClockFree() || !timeMayPass(*step.state)) {
        return predecessors(step, source);
    }
    // The run arrives in the step's state, waits there and leaves from the
    // step's zone; p must hold all the while.  The past of the zone alone
    // would let it arrive outside p, or wait through a gap of p.
    dbm::fed_t zone = step.zone;
    pastIn(*step.state, zone);
    SymbolicState* probe = step.state->clone();
    try {
        probe->zone = zone;
        dbm::fed_t within(zone.getDimension());
        if (predicate->evaluate(probe) != 0) {
            within = probe->zone;
        }
        probe->release();
        probe = nullptr;
        // Between two valuations of a convex p waiting stays in p.
        if (predicate->isConvex()) {
            zone = within;
        } else {
            dbm::fed_t outside(within.getDimension());
            outside.setInit();
            outside.subtract(within);
            zone = step.zone;
            pastAvoiding(*step.state, zone, outside);
        }
    } catch (...) {
        if (probe != nullptr) {
            probe->release();
        }
        throw;
    }
    source.system->stepBack(source, step.transition, zone,
                            dynamic_cast<Expression*>(step.attachment.get()));
    return zone;
}

bool DFSStack::closesLoop(Entry* entry, Successor* item)
{
    SymbolicState* s = item->state;
    const dbm::fed_t& first = entry->state->zone;
    if (first.isSubsetEq(s->zone)) {
        return true;
    }
    dbm::fed_t both = s->zone;
    both.intersectWith(first);
    if (both.isEmpty()) {
        return false;
    }
    // Backwards along the path: c0 is the closing state, then the entries
    // from the top down to the one just above the entry.
    std::vector<CycleStep> steps;
    steps.push_back(CycleStep{item->transition, item->attachment, s, both});
    for (Entry* f = path.top(); f != entry; f = f->below) {
        VESKAR_ASSERT(f != nullptr);
        dbm::fed_t zone = predecessorsWithin(steps.back(), *f->state);
        zone.intersectWith(f->state->zone);
        steps.push_back(CycleStep{f->transition, f->attachment, f->state, zone});
    }
    // Around the cycle until a step's zone is stable (a cycle) or empty.
    // Stepping back from c0 through the last step's transition lands in
    // the closing state, which stands for the entry.
    size_t previous = steps.size() - 1;
    for (size_t it = 0;; previous = it, it = (it + 1) % steps.size()) {
        const dbm::fed_t back = predecessorsWithin(steps[previous], *steps[it].state);
        if (steps[it].zone.isSubsetEq(back)) {
            return true;
        }
        steps[it].zone.intersectWith(back);
        if (steps[it].zone.isEmpty()) {
            return false;
        }
    }
}

bool DFSStack::put(Successor* item)
{
    VESKAR_ASSERT(this->sink != nullptr && closing == nullptr);
    SymbolicState* s = item->state;
    const uint32_t hash = path.hashOf(s);
    Entry* e;
    try {
        e = path.find(hash, s, [this, s, item](Entry* candidate) {
            return candidate->state->zone.intersects(s->zone) && closesLoop(candidate, item);
        });
        if (e != nullptr) {
            // Not entered: the state stays here until the fan-out has
            // offered it to every stage behind the list.
            closing = s;
            std::pair<int, int> cycle(e->state->traceIndex, s->traceIndex);
            this->sink->put(&cycle);
            return true;
        }
    } catch (...) {
        if (closing != s) {
            s->release();
        }
        throw;
    }
    path.push(*item, hash);
    return true;
}

void DFSStack::releaseClosing()
{
    if (closing != nullptr) {
        closing->release();
        closing = nullptr;
    }
}

void DFSStack::clear()
{
    path.clear();
    releaseClosing();
}

// --- LivenessChecker ------------------------------------------------------------------

LivenessChecker::LivenessChecker(FilterConfiguration& registry)
    : stop(false), trace(false), clockFree(false), lowerUpper(false), drift(false),
      system(nullptr), waiting(nullptr), dfs(nullptr), passed(nullptr),
      expansion(nullptr), successors(nullptr), traceStage(nullptr), extrapolation(nullptr),
      deadlocks(nullptr), divergence(nullptr), fanOut(nullptr), delay(nullptr),
      restrictedDelay(nullptr), convexDelay(nullptr)
{
    members.add(registry.createAs(names::PASSED_LIST, passed));
    members.add(registry.createAs(names::SUCCESSOR_FILTER, successors));
    members.add(registry.createAs(names::TRACESTORE_FILTER, traceStage));
    members.add(registry.createAs(names::EXTRAPOLATION_FILTER, extrapolation));
    const char chain[] = "The liveness checker";
    requireStage(passed, chain, names::PASSED_LIST);
    requireStage(successors, chain, names::SUCCESSOR_FILTER);
    members.add(expansion = pipeline::newMemberSink(this, &LivenessChecker::expand));
    members.add(waiting = new WaitingStack());
    members.add(restrictedDelay = new RestrictedDelayFilter());
    members.add(convexDelay = new ConvexDelayFilter());
    members.add(dfs = new DFSStack(passed));
    members.add(deadlocks = new DeadlockDetector(registry));
    members.add(divergence = new UnboundednessDetector());
    members.add(fanOut = new FanOut());
}

void LivenessChecker::setProperty(const char* key, void* value)
{
    members.setProperty(key, value);
    if (key == pipeline::keys::STOP) {
        stop = true;
    } else if (key == pipeline::keys::EXPRESSION) {
        const Expression* p = static_cast<const Expression*>(value);
        delay = p != nullptr && p->isConvex()
                    ? static_cast<pipeline::Filter<Successor, Successor>*>(convexDelay)
                    : restrictedDelay;
        clockFree = p != nullptr && p->isClockFree();
        dfs->setPredicate(static_cast<Expression*>(value));
    } else if (key == pipeline::keys::TRACESTORE) {
        trace = value != nullptr;
    } else if (key == pipeline::keys::SYSTEM) {
        system = static_cast<const System*>(value);
    } else if (key == pipeline::keys::EXTRAPOLATE_LU) {
        lowerUpper = *static_cast<const bool*>(value);
    } else if (key == pipeline::keys::VELOK_DRIFT) {
        drift = *static_cast<const bool*>(value);
    }
}

bool LivenessChecker::arrivesDelayed() const
{
    // The convex stage delays within the invariants and, for a predicate
    // that reads no clock, cuts nothing off after.  Extrapolating by
    // maximal bounds, which hold every invariant's constant, keeps such a
    // zone what delaying it again gives: no upper bound it drops can come
    // from an invariant, and the ones it keeps still follow from the
    // invariants and the differences it keeps.  Separate lower and upper
    // bounds may drop an invariant's bound, the drift widening adds
    // valuations outside the invariants, and a stopped clock keeps its
    // bound through the delay: there the detector delays again.
    return delay == convexDelay && clockFree && system != nullptr && !system->hasStopWatches &&
           !lowerUpper && !drift;
}

void LivenessChecker::start()
{
    pipeline::connectChain<Successor>(successors, {trace ? traceStage : nullptr, delay, extrapolation},
                                      fanOut);

    fanOut->disconnect();
    fanOut->setSink(passed);
    fanOut->setSink(deadlocks);
    fanOut->setSink(divergence);
    fanOut->setSink(expansion);
    passed->setSink(dfs);
    dfs->setSink(this->sink);
    deadlocks->setSink(this->sink);
    divergence->setSink(this->sink);
    deadlocks->setArrivesDelayed(arrivesDelayed());
    members.start();
}

bool LivenessChecker::expand(Successor* item)
{
    SymbolicState* s = item->state;
    if (s == dfs->closingState()) {
        dfs->releaseClosing();
        return true;
    }
    VESKAR_ASSERT(s == dfs->top());
    // The detector, before this sink in the fan-out, listed them for s.
    for (Transition t : deadlocks->transitions()) {
        waiting->push(s, t);
    }
    return true;
}

bool LivenessChecker::put(Successor* item)
{
    stop = false;
    if (delay == nullptr) {
        item->state->release();
        throw Bug("The liveness checker was given no predicate");
    }
    delay->put(item);
    Successor next;
    while (!stop) {
        if (!waiting->get(&next)) {
            while (!dfs->empty()) {
                dfs->pop();
            }
            return true;
        }
        // Every state above the one the item leaves from is complete.
        dfs->popTo(next.state);
        next.state = next.state->clone();
        successors->put(&next);
    }
    dfs->clear();
    waiting->clear();
    return true;
}

void LivenessChecker::finish()
{
    dfs->clear();
    waiting->clear();
    passed->clear();
}

LivenessChecker* createLivenessChecker(FilterConfiguration* registry)
{
    return new LivenessChecker(*registry);
}
