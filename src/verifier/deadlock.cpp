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
    : copy(nullptr), transitions(nullptr), spare(nullptr), source(nullptr), sourceWaits(-1),
      stop(false), subtracting(false), probed(nullptr)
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
    members.add(registry.createAs(names::SUCCESSOR_FILTER, spare));
    requireStage(spare, chain, names::SUCCESSOR_FILTER);
    pipeline::Sink<Successor>* keep = pipeline::newMemberSink(this, &DeadlockHelper::keepProbed);
    members.add(keep);
    spare->setSink(keep);
}

void DeadlockHelper::setProperty(const char* key, void* value)
{
    members.setProperty(key, value);
    if (key == pipeline::keys::SYSTEM) {
        system.reset(static_cast<System*>(value));
        preZones.clear();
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

size_t DeadlockHelper::KeyHash::operator()(const std::vector<intptr_t>& key) const
{
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (intptr_t word : key) {
        h = (h ^ uint64_t(word)) * 0xff51afd7ed558ccdull;
        h ^= h >> 29;
    }
    return size_t(h);
}

bool DeadlockHelper::keepProbed(Successor* item)
{
    probed = item->state;
    return true;
}

void DeadlockHelper::computePreZone(Transition t, PreZone& out)
{
    out.usable = false;
    out.bounds.clear();
    for (Transition e = t; *e != nullptr; ++e) {
        // A guard that may split a zone is applied by the successor stage
        // otherwise than step back conjoins it.
        if (!(*e)->clockGuard->isConvex()) {
            return;
        }
    }
    // The enabling zone from every valuation the clocks can take, before
    // the past: guards, updates, target invariants, step back.
    const uint32_t dim = system->getClockCount();
    SymbolicState* start = source->cloneDiscrete();
    start->zone = dbm::fed_t(dim);
    start->zone.setInit();
    probed = nullptr;
    dbm::fed_t pre(dim);
    try {
        Successor item(start, t);
        spare->put(&item);  // releases the state when it drops it or throws
        if (probed != nullptr && system->applyInvariants(probed)) {
            system->stepBack(*source, t, probed->zone, nullptr);
            pre = probed->zone;
        }
    } catch (...) {
        // Guards and updates that fail on other clock values than the
        // source's: no shortcut, the enabling zone is computed in full.
        pre.setEmpty();
    }
    if (probed != nullptr) {
        probed->release();
        probed = nullptr;
    }
    if (pre.size() != 1) {
        return;
    }
    const dbm::RawBound* m = pre.first()->dbm.getMatrix();
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const uint32_t k = i * dim + j;
            if (i != j && m[k] != dbm::RAW_INFINITY) {
                out.bounds.emplace_back(k, m[k]);
            }
        }
    }
    out.usable = true;
}

bool DeadlockHelper::coversSource(Transition t)
{
    const uint32_t processes = source->processCount;
    const uint32_t integers = uint32_t(source->integers.size());
    const uint32_t metas = uint32_t(source->metaIntegers.size());
    key.resize(size_t(processes) + integers + metas + 1);
    intptr_t* k = key.data();
    for (uint32_t p = 0; p < processes; ++p) {
        *k++ = reinterpret_cast<intptr_t>(source->locations[p]);
    }
    for (const int32_t* v = source->integers.data(), *end = v + integers; v != end; ++v) {
        *k++ = *v;
    }
    for (const int32_t* v = source->metaIntegers.data(), *end = v + metas; v != end; ++v) {
        *k++ = *v;
    }
    *k = reinterpret_cast<intptr_t>(t);
    auto found = preZones.find(key);
    if (found == preZones.end()) {
        // A bound on what is kept; pre-zones are found again as needed.
        if (preZones.size() >= (size_t(1) << 16)) {
            preZones.clear();
        }
        found = preZones.emplace(key, PreZone()).first;
        computePreZone(t, found->second);
    }
    const PreZone& pre = found->second;
    if (!pre.usable) {
        return false;
    }
    // Each DBM of the source zone within the pre-zone, bound by bound.
    for (const dbm::FedNode* n = source->zone.first(); n != nullptr; n = n->next) {
        const dbm::RawBound* m = n->dbm.getMatrix();
        for (const std::pair<uint32_t, dbm::RawBound>& bound : pre.bounds) {
            if (m[bound.first] > bound.second) {
                return false;
            }
        }
    }
    return true;
}

bool DeadlockHelper::passEnablingZone(Successor* item)
{
    VESKAR_ASSERT(system && source != nullptr);
    SymbolicState* target = item->state;
    try {
        if (system->applyInvariants(target)) {
            // The shortcuts skip only work that cannot fail where the full
            // computation would not: no priority restriction, no clock
            // rates; the invariants above are evaluated in any case.
            const bool plain = subtracting && item->attachment.get() == nullptr &&
                               !system->hasStopWatches;
            if (plain && stop) {
                // Nothing is left for this zone to remove.
            } else if (plain && coversSource(item->transition)) {
                // The enabling zone holds the source zone, and with it
                // everything the sink subtracts from.
                if (sourceWaits < 0) {
                    sourceWaits = timeMayPass(*source) ? 1 : 0;
                }
                if (!this->sink->put(&source->zone)) {
                    stop = true;
                }
            } else {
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
    // The remaining zone starts as the source's zone.
    helper->setSubtracting(true);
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
        // The helper may answer for the delayed zone where the remaining
        // zone lies within it.
        bool within = true;
        if (waits) {
            for (const dbm::FedNode* n = state->zone.first(); n != nullptr && within; n = n->next) {
                within = delayed->zone.someDbmContainsRaw(n->dbm.getMatrix(), n->dbm.getDimension());
            }
        }
        helper->setSubtracting(within);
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
