#include "verifier/deadlock.h"

#include <algorithm>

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

// The edge's enabledness guard reads no clock.  A compiled guard does not
// say whether it tests the zone; its clock guard, taken from the same
// guard, does.
bool edgeReadsNoClock(const Edge* e)
{
    return e->clockGuard->isClockFree() && e->guard->isClockFree();
}

} // namespace

// --- DeadlockHelper ---------------------------------------------------------------

DeadlockHelper::DeadlockHelper(FilterConfiguration& registry)
    : copy(nullptr), transitions(nullptr), spare(nullptr), source(nullptr), sourceWaits(-1),
      knownWaits(-1),
      probing(false), stop(false), subtracting(false), listingKept(true), probed(nullptr),
      keyWords(0), maxEntries(0), maxPreZones(0), maxBounds(0), tableSize(0), firstVisits(0),
      secondVisits(0), eager(false), hashMask(~uint64_t(0)), current(nullptr), cursor(0),
      remaining(1), part(1)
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
    limitEntries(1u << 15);
}

void DeadlockHelper::setProperty(const char* key, void* value)
{
    members.setProperty(key, value);
    if (key == pipeline::keys::SYSTEM) {
        system.reset(static_cast<System*>(value));
        clearEntries();
        seen.clear();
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
    if (probing) {
        unconstrained.push_back(t);
        return true;
    }
    listed.push_back(t);
    if (clockFree(t)) {
        enabled.push_front(t);
    } else {
        enabled.push_back(t);
    }
    return true;
}

bool DeadlockHelper::keepProbed(Successor* item)
{
    probed = item->state;
    return true;
}

void DeadlockHelper::limitEntries(uint32_t most)
{
    VESKAR_ASSERT(most >= 1);
    maxEntries = most;
    maxPreZones = size_t(most) * 2;
    maxBounds = size_t(most) * 32;
    tableSize = 2;
    while (tableSize < size_t(most) * 2) {
        tableSize *= 2;
    }
    slots.clear();
    seen.clear();
    clearEntries();
}

uint64_t DeadlockHelper::makeKey()
{
    const SymbolicState& s = *source;
    const uint32_t words = s.processCount + uint32_t(s.integers.size()) +
                           uint32_t(s.metaIntegers.size());
    if (words != keyWords) {
        clearEntries();
        keyWords = words;
        key.resize(keyWords);
    }
    // Copied and hashed in one pass: one multiplication a word, the bits
    // mixed once at the end.
    const uint64_t m = 0xff51afd7ed558ccdull;
    uint64_t h = 0x9e3779b97f4a7c15ull;
    int32_t* k = key.data();
    for (uint32_t p = 0; p < s.processCount; ++p) {
        const int32_t w = s.locations[p]->index;
        *k++ = w;
        h = (h ^ uint32_t(w)) * m;
    }
    for (const int32_t* v = s.integers.data(), *end = v + s.integers.size(); v != end; ++v) {
        *k++ = *v;
        h = (h ^ uint32_t(*v)) * m;
    }
    for (const int32_t* v = s.metaIntegers.data(), *end = v + s.metaIntegers.size(); v != end;
         ++v) {
        *k++ = *v;
        h = (h ^ uint32_t(*v)) * m;
    }
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 29;
    return h & hashMask;
}

void DeadlockHelper::clearEntries()
{
    keys.clear();
    entries.clear();
    preZones.clear();
    bounds.clear();
    std::fill(slots.begin(), slots.end(), 0);
    firstVisits = 0;
    secondVisits = 0;
    eager = false;
}

DeadlockHelper::Entry* DeadlockHelper::entryOf()
{
    if (slots.empty()) {
        slots.assign(tableSize, 0);
    }
    const uint64_t h = makeKey();
    const uint32_t tag = uint32_t(h >> 32);
    const size_t mask = tableSize - 1;
    size_t at = size_t(h) & mask;
    for (; slots[at] != 0; at = (at + 1) & mask) {
        if (uint32_t(slots[at] >> 32) == tag) {
            const uint32_t e = uint32_t(slots[at]) - 1;
            if (std::equal(key.begin(), key.end(), keys.begin() + ptrdiff_t(e) * keyWords)) {
                return &entries[e];
            }
        }
    }
    if (!eager) {
        // The tag takes other bits of the hash than the slot's number.
        if (seen.empty()) {
            seen.assign(tableSize, 0);
        }
        uint32_t& mark = seen[size_t(h >> 16) & mask];
        const uint32_t seenTag = tag | 1u;
        if (mark != seenTag) {
            mark = seenTag;
            ++firstVisits;
            return nullptr;
        }
        ++secondVisits;
        // States met once are mostly met again: make their entries at
        // once from now on.
        eager = secondVisits >= 64 && secondVisits * 4 >= firstVisits * 3;
    }
    if (preZones.size() >= maxPreZones || entries.size() >= maxEntries ||
        bounds.size() >= maxBounds) {
        clearEntries();
        at = size_t(h) & mask;
        while (slots[at] != 0) {
            at = (at + 1) & mask;
        }
    }
    const uint32_t e = uint32_t(entries.size());
    slots[at] = (uint64_t(tag) << 32) | (e + 1);
    keys.insert(keys.end(), key.begin(), key.end());
    entries.push_back(Entry{0, 0, false});
    Entry& entry = entries.back();
    listUnconstrained(entry);
    return &entry;
}

void DeadlockHelper::listUnconstrained(Entry& out)
{
    out.listed = false;
    out.first = out.last = uint32_t(preZones.size());
    // The transitions enabled from every valuation the clocks can take.
    unconstrained.clear();
    SymbolicState* start = source->cloneDiscrete();
    start->zone = dbm::fed_t(system->getClockCount());
    start->zone.setInit();
    probing = true;
    try {
        transitions->put(start);  // releases the state, also when it throws
    } catch (...) {
        probing = false;
        return;
    }
    probing = false;
    bool convex = true;
    std::deque<Transition> order;
    for (Transition t : unconstrained) {
        for (Transition e = t; *e != nullptr; ++e) {
            convex = convex && (*e)->clockGuard->isConvex();
        }
        if (clockFree(t)) {
            order.push_front(t);
        } else {
            order.push_back(t);
        }
    }
    const uint32_t none = uint32_t(bounds.size());
    for (Transition t : order) {
        bool reads = false;
        for (Transition e = t; *e != nullptr; ++e) {
            reads = reads || !edgeReadsNoClock(*e);
        }
        preZones.push_back(PreZone{t, false, false, false, reads, none, none});
    }
    out.last = uint32_t(preZones.size());
    out.listed = convex;
}

void DeadlockHelper::findPreZone(PreZone& pre)
{
    pre.found = true;
    const Transition t = pre.transition;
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
    dbm::fed_t zone(dim);
    try {
        Successor item(start, t);
        spare->put(&item);  // releases the state when it drops it or throws
        if (probed != nullptr && system->applyInvariants(probed)) {
            system->stepBack(*source, t, probed->zone, nullptr);
            zone = probed->zone;
        }
    } catch (...) {
        // Guards and updates that fail on other clock values than the
        // source's: no shortcut, the enabling zone is computed in full.
        zone.setEmpty();
        pre.failed = true;
    }
    if (probed != nullptr) {
        probed->release();
        probed = nullptr;
    }
    if (zone.size() == 1) {
        pre.begin = uint32_t(bounds.size());
        const dbm::RawBound* m = zone.first()->dbm.getMatrix();
        for (uint32_t j = 1; j < dim; ++j) {
            // Clocks are never negative: every zone meets 0 - x_j <= 0.
            if (m[j] < dbm::RAW_LE_ZERO) {
                bounds.push_back(dbm::ClockConstraint{0, int32_t(j), m[j]});
            }
        }
        for (uint32_t i = 1; i < dim; ++i) {
            for (uint32_t j = 0; j < dim; ++j) {
                const uint32_t k = i * dim + j;
                if (i != j && m[k] != dbm::RAW_INFINITY) {
                    bounds.push_back(dbm::ClockConstraint{int32_t(i), int32_t(j), m[k]});
                }
            }
        }
        pre.end = uint32_t(bounds.size());
        pre.usable = true;
    }
}

bool DeadlockHelper::holdsZone(const PreZone& pre) const
{
    // Each DBM of the source zone within the pre-zone, bound by bound.
    const uint32_t dim = source->zone.getDimension();
    const dbm::ClockConstraint* begin = bounds.data() + pre.begin;
    const dbm::ClockConstraint* end = bounds.data() + pre.end;
    for (const dbm::FedNode* n = source->zone.first(); n != nullptr; n = n->next) {
        const dbm::RawBound* m = n->dbm.getMatrix();
        for (const dbm::ClockConstraint* c = begin; c != end; ++c) {
            if (m[uint32_t(c->i) * dim + uint32_t(c->j)] > c->value) {
                return false;
            }
        }
    }
    return true;
}

bool DeadlockHelper::holdsSource(const dbm::fed_t& zone) const
{
    for (const dbm::FedNode* n = source->zone.first(); n != nullptr; n = n->next) {
        if (!zone.someDbmContainsRaw(n->dbm.getMatrix(), n->dbm.getDimension())) {
            return false;
        }
    }
    return true;
}

bool DeadlockHelper::coversSource(Transition t)
{
    if (current == nullptr) {
        return false;
    }
    const uint32_t first = current->first, n = current->last - first;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t at = first + (cursor + k) % n;
        if (preZones[at].transition == t) {
            cursor = (at - first + 1) % n;
            const PreZone& pre = preZoneAt(at);
            return pre.usable && holdsZone(pre);
        }
    }
    return false;
}

bool DeadlockHelper::sourceWaitsNow()
{
    if (sourceWaits < 0) {
        sourceWaits = timeMayPass(*source) ? 1 : 0;
    }
    return sourceWaits == 1;
}

bool DeadlockHelper::enabledFromSource(const PreZone& pre)
{
    if (!pre.guardReadsClock) {
        return true;
    }
    for (Transition e = pre.transition; *e != nullptr; ++e) {
        if (!edgeReadsNoClock(*e) && !(*e)->isEnabled(source)) {
            return false;
        }
    }
    return true;
}

bool DeadlockHelper::preZonesCoverSource()
{
    if (!current->listed || source->zone.isEmpty()) {
        return false;
    }
    // In the order of the full computation, which stops once the zone is
    // covered (having computed, at most, one more enabling zone): the
    // zone's part within each pre-zone, and that part's past when time may
    // pass, lie in the transition's enabling zone.
    bool covered = false;
    bool subtracted = false;
    // Where the stages listed the source's transitions, those enabled from
    // its zone are the listed ones, in the same order.
    auto next = enabled.cbegin();
    for (uint32_t k = current->first; k != current->last; ++k) {
        const PreZone& pre = preZoneAt(k);
        if (pre.failed) {
            return false;
        }
        if (listingKept) {
            if (next == enabled.cend() || *next != pre.transition) {
                continue;
            }
            ++next;
        } else if (!enabledFromSource(pre)) {
            continue;
        }
        if (covered) {
            // The enabling zone the full computation may compute last.
            return true;
        }
        if (!pre.usable) {
            continue;
        }
        if (holdsZone(pre)) {
            covered = true;
            continue;
        }
        part = source->zone;
        if (!part.constrainAll(bounds.data() + pre.begin, pre.end - pre.begin)) {
            continue;
        }
        if (sourceWaitsNow()) {
            part.down();
        }
        if (!subtracted) {
            remaining = source->zone;
            subtracted = true;
        }
        remaining.subtract(part);
        covered = remaining.isEmpty();
    }
    // A listed transition the entry does not hold would be computed next.
    return covered && (!listingKept || next == enabled.cend());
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
                if (!this->sink->put(&source->zone)) {
                    stop = true;
                }
            } else {
                system->stepBack(*source, item->transition, target->zone,
                                 dynamic_cast<Expression*>(item->attachment.get()));
                dbm::fed_t* zone = &target->zone;
                if (plain && holdsSource(*zone)) {
                    // So does its past.
                    zone = &source->zone;
                } else if (sourceWaitsNow()) {
                    pastIn(*source, *zone);
                }
                if (!this->sink->put(zone)) {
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
    stop = false;
    source = state;
    sourceWaits = knownWaits;
    knownWaits = -1;
    current = nullptr;
    // Pre-zones stand for transitions only where the transitions' zones go
    // to a sink that subtracts, with no priority restrictions and no clock
    // rates.
    const bool shortcuts =
        subtracting && !system->hasChannelPriorities && !system->hasStopWatches;
    if (shortcuts) {
        current = entryOf();
        cursor = 0;
        if (!listingKept && current != nullptr && preZonesCoverSource()) {
            // The source zone stands for the enabling zones that cover it.
            return this->sink->put(&state->zone);
        }
    }
    // The transition stage gives its state back when it fails: it works on
    // a copy (sharing the zone), so that the caller's state stays intact.
    transitions->put(state->clone());
    if (enabled.empty()) {
        return true;
    }
    if (current != nullptr && listingKept && preZonesCoverSource()) {
        return this->sink->put(&state->zone);
    }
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

SymbolicState* DeadlockPredicate::withDelays(SymbolicState* state) const
{
    if (zonesHoldDelays || !timeMayPass(*state)) {
        return nullptr;
    }
    // Tried on the state itself, which gets its zone back: most zones
    // hold their delays, and those cost no copy of the state.  That delay
    // adds nothing and uses no stopwatch beyond what the search did.
    const dbm::fed_t zone = state->zone;
    const bool used = system->stopWatchUsed;
    bool adds = false;
    try {
        state->delay();
        adds = system->applyInvariants(state) && !state->zone.isSubsetEq(zone);
    } catch (...) {
        state->zone = zone;
        throw;
    }
    SymbolicState* delayed = nullptr;
    if (adds) {
        delayed = state->clone();
    } else {
        system->stopWatchUsed = used;
    }
    state->zone = zone;
    return delayed;
}

DeadlockExpr::DeadlockExpr(FilterConfiguration& registry, System* system)
    : DeadlockPredicate(registry, system), remaining(1)
{
    connect(pipeline::newMemberSink(this, &DeadlockExpr::removeEnabled));
    // The remaining zone starts as the source's zone.
    helper->setSubtracting(true);
    helper->setListingKept(false);
}

void DeadlockExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitDeadlockExpr(*this);
}

base::Ref<Expression> DeadlockExpr::negate()
{
    NotDeadlockExpr* negated = new NotDeadlockExpr(*registry, system.get());
    negated->setZonesHoldDelays(zonesHoldDelays);
    return base::Ref<Expression>(negated);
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
    SymbolicState* delayed = withDelays(s);
    remaining = s->zone;
    try {
        helper->put(delayed != nullptr ? delayed : s);
    } catch (...) {
        remaining = dbm::fed_t(1);
        if (delayed != nullptr) {
            delayed->release();
        }
        throw;
    }
    if (delayed != nullptr) {
        delayed->release();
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
    DeadlockExpr* negated = new DeadlockExpr(*registry, system.get());
    negated->setZonesHoldDelays(zonesHoldDelays);
    return base::Ref<Expression>(negated);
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
    SymbolicState* delayed = withDelays(s);
    try {
        helper->put(delayed != nullptr ? delayed : s);
    } catch (...) {
        collected.setEmpty();
        if (delayed != nullptr) {
            delayed->release();
        }
        throw;
    }
    if (delayed != nullptr) {
        delayed->release();
    }
    dbm::fed_t part = s->zone;
    part.intersectWith(collected);
    collected.setEmpty();
    s->zone = part;
    return s->zone.isEmpty() ? 0 : 1;
}

// --- DeadlockDetector ---------------------------------------------------------------

DeadlockDetector::DeadlockDetector(FilterConfiguration& registry)
    : helper(nullptr), arrivesDelayed(false), remaining(1), covering(nullptr)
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
    if (zone == covering) {
        // The remaining zone lies within the state the helper was given.
        remaining.setEmpty();
        return false;
    }
    remaining.subtract(*zone);
    return !remaining.isEmpty();
}

bool DeadlockDetector::isDeadlocked(SymbolicState* state)
{
    if (arrivesDelayed) {
        // The delayed copy would equal the state: the remaining zone lies
        // within the zone given, and waiting leaves nothing behind.
        remaining = state->zone;
        helper->setSubtracting(true);
        // The helper asks whether time may pass where it needs to: the
        // delay stage asked it of the same locations and integers, so it
        // cannot fail, and its answer does not depend on the zone.
        covering = &state->zone;
        try {
            helper->put(state);
        } catch (...) {
            covering = nullptr;
            throw;
        }
        covering = nullptr;
        return !remaining.isEmpty();
    }
    SymbolicState* delayed = state->clone();
    try {
        const bool waits = timeMayPass(*delayed);
        // A zone delayed within invariants it met holds the zone.
        const bool oneStep = waits && delayed->system->delayWithinInvariants(delayed);
        if (waits && !oneStep) {
            delayed->delay();
            delayed->system->applyInvariants(delayed);
        }
        remaining = state->zone;
        // The helper may answer for the delayed zone where the remaining
        // zone lies within it.
        bool within = true;
        if (waits && !oneStep) {
            for (const dbm::FedNode* n = state->zone.first(); n != nullptr && within; n = n->next) {
                within = delayed->zone.someDbmContainsRaw(n->dbm.getMatrix(), n->dbm.getDimension());
            }
        }
        helper->setSubtracting(within);
        helper->setSourceWaits(waits);
        covering = within ? &delayed->zone : nullptr;
        helper->put(delayed);
        covering = nullptr;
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
