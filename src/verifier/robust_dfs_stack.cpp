#include "verifier/robust_dfs_stack.h"

#include <algorithm>

#include "base/assert.h"
#include "dbm/scratch.h"
#include "filters/time_passing.h"
#include "pipeline/property_bus.h"
#include "pipeline/waiting_stack.h"
#include "runtime/edge.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "stores/passed_list.h"
#include "verifier/filter_configuration.h"
#include "verifier/robust_links.h"
#include "verifier/trace_generation.h"

namespace {

namespace names = pipeline::names;

// Whether two zones list the same DBMs in the same order (for the checks
// of the sanitizer build).
[[maybe_unused]] bool sameDbms(const dbm::fed_t& f, const dbm::fed_t& g)
{
    if (f.size() != g.size()) {
        return false;
    }
    const dbm::FedNode* y = g.first();
    for (const dbm::FedNode* x = f.first(); x != nullptr; x = x->next, y = y->next) {
        if (!x->dbm.equals(y->dbm)) {
            return false;
        }
    }
    return true;
}

// Whether two zones are the same, DBMs and order.
bool sameZone(const dbm::fed_t& f, const dbm::fed_t& g)
{
    return f.getRecord() == g.getRecord() || sameDbms(f, g);
}

// Readies a zone of a cycle step (not the closing one) to be changed in
// place.  Without the memos such a zone has no other handle; with them
// it may share its record with one, and a shared record lists its DBMs
// in reverse once changed: the zone takes its own record, DBMs in order.
// A single DBM shows no order, so it stays shared until it changes.
void ownInOrder(dbm::fed_t& f)
{
    if (f.size() <= 1 || f.getRecord()->refcount == 1) {
        return;
    }
    dbm::FedNode* head = nullptr;
    dbm::FedNode** tail = &head;
    for (const dbm::FedNode* x = f.first(); x != nullptr; x = x->next) {
        dbm::FedNode* copy = dbm::fed_t::newNode(nullptr);
        copy->dbm = x->dbm;
        *tail = copy;
        tail = &copy->next;
    }
    f = dbm::fed_t::adopt(dbm::fed_t::newRecord(f.getDimension(), f.size(), head));
}

#ifdef VESKAR_CHECKS
// A federation with f's DBMs in f's order, none of them shared: what a
// computation makes of a zone it owns alone (the checks of the sanitizer
// build recompute the memos' results from such copies).
dbm::fed_t ownCopy(const dbm::fed_t& f)
{
    dbm::fed_t copy(f.getDimension());
    std::vector<dbm::dbm_t> dbms = f.dbms();
    for (auto d = dbms.rbegin(); d != dbms.rend(); ++d) {
        dbm::FedNode* node = dbm::fed_t::newNode(nullptr);
        node->dbm = dbm::dbm_t(d->getMatrix(), d->getDimension());
        copy.prependNode(node);
    }
    return copy;
}
#endif

// Gives a state of the forward pass back to the pool however the pass
// leaves.
struct ReleaseOnExit {
    SymbolicState* state;
    ~ReleaseOnExit() { state->release(); }
};

} // namespace

RobustDFSStack::RobustDFSStack(PassedList* passed, WaitingStack* reexplore,
                               FilterConfiguration& registry)
    : successors(nullptr), delay(nullptr), extrapolation(nullptr), end(nullptr), path(passed),
      reexplore(reexplore)
{
    members.add(registry.createAs(names::SUCCESSOR_FILTER, successors));
    members.add(registry.createAs(names::DELAY_FILTER, delay));
    members.add(registry.createAs(names::EXTRAPOLATION_FILTER, extrapolation));
    members.add(end = new DummySink());
}

void RobustDFSStack::setProperty(const char* key, void* value)
{
    members.setProperty(key, value);
    if (key == pipeline::keys::SYSTEM) {
        system = static_cast<System*>(value);
    } else if (key == pipeline::keys::EXPRESSION_INFO) {
        propertyBounds = *static_cast<const ExtrapolationInfo*>(value);
    }
}

namespace {

// The largest constant any clock or clock difference of the model or the
// property is compared with; -1 where a clock is unbounded for a
// supremum.
int32_t largestConstant(const ExtrapolationInfo& info)
{
    int32_t most = 0;
    for (const BoundMap* bounds : {&info.maxLowerBounds, &info.maxUpperBounds}) {
        for (const auto& entry : *bounds) {
            if (entry.second == ExtrapolationInfo::INFINITE_BOUND) {
                return -1;
            }
            most = std::max(most, entry.second);
        }
    }
    for (const DifferenceConstraint& d : info.differenceConstraints) {
        const int32_t c = d.raw >> 1;
        most = std::max(most, c < 0 ? -c : c);
    }
    return most;
}

} // namespace

void RobustDFSStack::start()
{
    VESKAR_ASSERT(system);
    ExtrapolationInfo bounds = propertyBounds;
    system->accept(bounds);
    beyondConstants = largestConstant(bounds);
    pipeline::connectChain<Successor>(successors, {delay, extrapolation}, end);
    if (extrapolation != nullptr) {
        bool drift = true;
        extrapolation->setProperty(pipeline::keys::VELOK_DRIFT, &drift);
    }
    members.start();
}

void RobustDFSStack::unlink(size_t from)
{
    if (from == 0) {
        for (std::vector<uint64_t>* bits : {&passedLinks, &sweptLinks, &reachedLinks}) {
            std::fill(bits->begin(), bits->end(), 0);
        }
        return;
    }
    // The entry at from left (those above it left before): the links of
    // the zones at from - 1 and at from to their neighbours above went
    // through it, and so did the forward link into from.
    for (size_t d : {from - 1, from}) {
        if (d / 64 < passedLinks.size()) {
            robust_links::set(passedLinks, d, false);
            robust_links::set(sweptLinks, d, false);
        }
    }
    if (from / 64 < reachedLinks.size()) {
        robust_links::set(reachedLinks, from, false);
    }
}

void RobustDFSStack::pop()
{
    VESKAR_ASSERT(depth > 0 && memos[depth - 1].entry == path.top());
    --depth;
    counted = std::min(counted, depth);
    unlink(depth);
    path.pop();
}

void RobustDFSStack::clear()
{
    depth = 0;
    counted = 0;
    unlink(0);
    steps.clear();
    later.clear();
    path.clear();
}

void RobustDFSStack::abandonTop()
{
    VESKAR_ASSERT(depth > 0 && memos[depth - 1].entry == path.top());
    --depth;
    counted = std::min(counted, depth);
    unlink(depth);
    path.abandonTop();
}

void RobustDFSStack::popTo(SymbolicState* state)
{
    while (!path.empty() && path.topState() != state) {
        pop();
    }
    path.popTo(state);  // Bug when no entry held the state
}

void RobustDFSStack::expandTop(pipeline::Sink<SymbolicState>* transitions)
{
    try {
        path.expandTop(transitions);
    } catch (...) {
        // The entry left without its state.
        --depth;
        counted = std::min(counted, depth);
        unlink(depth);
        throw;
    }
}

void RobustDFSStack::StepMemo::reset(const Entry* e)
{
    entry = e;
    noted = false;
    timePasses = -1;
    for (ZoneMemo* m : {&back, &forward, &backSweep, &forwardSweep}) {
        m->clear();
    }
}

RobustDFSStack::StepMemo& RobustDFSStack::memoBelowTop(size_t i)
{
    VESKAR_ASSERT(i < depth);
    return memos[depth - 1 - i];
}

bool RobustDFSStack::put(Successor* item)
{
    VESKAR_ASSERT(this->sink != nullptr && reexplore != nullptr);
    SymbolicState* s = item->state;
    const uint32_t hash = path.hashOf(s);
    try {
        Entry* matched =
            path.find(hash, s, [s](Entry* e) { return s->zone.isSubsetEq(e->state->zone); });
        if (matched != nullptr) {
            if (analyseCycle(matched, item)) {
                reexplore->put(item);
            } else {
                s->release();
            }
            return true;
        }
        if (depth == memos.size()) {
            memos.emplace_back();
            if (memos.size() >= passedLinks.size() * 64) {
                for (std::vector<uint64_t>* bits : {&passedLinks, &sweptLinks, &reachedLinks}) {
                    bits->push_back(0);
                }
            }
        }
        path.push(*item, hash);
        memos[depth++].reset(path.top());
    } catch (...) {
        s->release();
        throw;
    }
    return this->sink->put(item);
}

void RobustDFSStack::recordCycleStep(SymbolicState& source, SymbolicState& state,
                                     Transition transition, uint32_t* assignedBits,
                                     uint32_t* upperBoundedBits)
{
    const size_t words = std::max(state.integers.size(), source.integers.size());
    const size_t metaWords = std::max(state.metaIntegers.size(), source.metaIntegers.size());
    integers.resize(std::max<size_t>(words, 1));
    metaIntegers.resize(std::max<size_t>(metaWords, 1));

    // The invariants hold in the state itself.
    StepRecorder at(state, integers.data(), metaIntegers.data(), assignedBits, upperBoundedBits);
    for (uint32_t p = 0; p < state.processCount; ++p) {
        const Location& l = *state.locations[p];
        if (l.invariant) {
            l.invariant->evaluate(&at);
        }
    }
    // The guards and updates are those of the source, whose integers they
    // read: on the state they lead into, a guard's integer part may be
    // false and hide the clocks it bounds.
    StepRecorder from(source, integers.data(), metaIntegers.data(), assignedBits,
                      upperBoundedBits);
    for (Transition e = transition; *e != nullptr; ++e) {
        (*e)->isGuardSatisfied(&from);
    }
    system->executeTransition(&from, transition);
}

void RobustDFSStack::countUpTo(size_t d, uint32_t dim)
{
    VESKAR_ASSERT(d < depth);
    for (; counted <= d; ++counted) {
        StepMemo& memo = memos[counted];
        VESKAR_ASSERT(memo.entry->depth == counted);
        memo.assignedCount.assign(dim, 0);
        memo.upperBoundedCount.assign(dim, 0);
        memo.timeCount = timeMayPassIn(memo) ? 1 : 0;
        memo.attachedCount = memo.entry->attachment.get() != nullptr ? 1 : 0;
        if (counted == 0) {
            continue;  // no step into the bottom entry
        }
        const StepMemo& below = memos[counted - 1];
        noteStep(memo, dim);
        for (uint32_t c = 0; c < dim; ++c) {
            memo.assignedCount[c] =
                below.assignedCount[c] + (dbm::testBit(memo.assigned.data(), c) ? 1 : 0);
            memo.upperBoundedCount[c] =
                below.upperBoundedCount[c] + (dbm::testBit(memo.upperBounded.data(), c) ? 1 : 0);
        }
        memo.timeCount += below.timeCount;
        memo.attachedCount += below.attachedCount;
    }
}

void RobustDFSStack::noteStep(StepMemo& memo, uint32_t dim)
{
    if (!memo.noted) {
        const Entry* e = memo.entry;
        memo.assigned.assign(dbm::bitWords(dim), 0);
        memo.upperBounded.assign(dbm::bitWords(dim), 0);
        recordCycleStep(*e->below->state, *e->state, e->transition, memo.assigned.data(),
                        memo.upperBounded.data());
        memo.noted = true;
    }
}

bool RobustDFSStack::timeMayPassIn(StepMemo& memo)
{
    if (memo.timePasses < 0) {
        memo.timePasses = timeMayPass(*memo.entry->state) ? 1 : 0;
    }
    return memo.timePasses != 0;
}

void RobustDFSStack::ZoneMemo::clear()
{
    for (uint8_t t = 0; t < count; ++t) {
        slots[t].reset();
    }
    count = 0;
}

const RobustDFSStack::ZoneMemo::Slot* RobustDFSStack::ZoneMemo::use(size_t t)
{
    const uint8_t k = order[t];
    for (; t > 0; --t) {
        order[t] = order[t - 1];
    }
    order[0] = k;
    return &*slots[k];
}

const RobustDFSStack::ZoneMemo::Slot* RobustDFSStack::ZoneMemo::find(const dbm::fed_t& zone,
                                                                     const dbm::fed_t* with)
{
    // No two slots hold equal arguments (a slot is kept only when none
    // did), so the slot found does not depend on the order of the tests.
    // Most repeats come with the very records kept: those are told by
    // their handles, without reading a DBM of the other slots.
    for (size_t t = 0; t < count; ++t) {
        const Slot& slot = *slots[order[t]];
        if (slot.in.getRecord() == zone.getRecord() &&
            (with == nullptr || slot.with.getRecord() == with->getRecord() ||
             slot.withBefore.getRecord() == with->getRecord())) {
            return use(t);
        }
    }
    for (size_t t = 0; t < count; ++t) {
        Slot& slot = *slots[order[t]];
        if (sameZone(slot.in, zone) && (with == nullptr || sameZone(slot.with, *with))) {
            // The same DBMs in the same order under another record: the
            // slot takes the caller's, which the next analysis of the
            // cycle most likely brings again (the steps before it hand on
            // what their own slots hold).
            slot.in = zone;
            if (with != nullptr) {
                slot.withBefore = slot.with;
                slot.with = *with;
            }
            return use(t);
        }
    }
    return nullptr;
}

void RobustDFSStack::ZoneMemo::keep(const Slot& slot)
{
    if (count < SIZE) {
        slots[count].emplace(slot);
        order[count] = count;
        ++count;
    } else {
        *slots[order[SIZE - 1]] = slot;
    }
    use(count - 1);  // the new slot's place, or the oldest's
}

dbm::fed_t RobustDFSStack::stepBack(StepMemo& memo, const dbm::fed_t& zone)
{
    const Entry* e = memo.entry;
    if (const ZoneMemo::Slot* kept = memo.back.find(zone)) {
        VESKAR_ASSERT(sameDbms(predecessors(CycleStep{e->transition, e->attachment, e->state, zone},
                                            *e->below->state),
                               kept->out));
        return kept->out;
    }
    dbm::fed_t back =
        predecessors(CycleStep{e->transition, e->attachment, e->state, zone}, *e->below->state);
    const uint32_t dim = zone.getDimension();
    memo.back.keep({zone, dbm::fed_t(dim), true, false, back});
    return back;
}

bool RobustDFSStack::driftedInto(StepMemo& memo, const dbm::fed_t& zone, dbm::fed_t& out)
{
    const Entry* e = memo.entry;
    const CycleStep a{nullptr, nullptr, e->below->state, zone};
    if (const ZoneMemo::Slot* kept = memo.forward.find(zone)) {
#ifdef VESKAR_CHECKS
        dbm::fed_t again;
        VESKAR_ASSERT(driftedSuccessor(a, e->transition, again) == kept->taken);
        VESKAR_ASSERT(!kept->taken || sameDbms(again, kept->out));
#endif
        if (kept->taken) {
            out = kept->out;
        }
        return kept->taken;
    }
    const bool taken = driftedSuccessor(a, e->transition, out);
    const uint32_t dim = zone.getDimension();
    memo.forward.keep({zone, dbm::fed_t(dim), taken, false, taken ? out : dbm::fed_t(dim)});
    return taken;
}

bool RobustDFSStack::narrowBack(StepMemo& memo, const dbm::fed_t& zone, dbm::fed_t& below)
{
    if (const ZoneMemo::Slot* kept = memo.backSweep.find(zone, &below)) {
#ifdef VESKAR_CHECKS
        const Entry* e = memo.entry;
        const dbm::fed_t back = predecessors(
            CycleStep{e->transition, e->attachment, e->state, zone}, *e->below->state);
        dbm::fed_t again = ownCopy(below);
        VESKAR_ASSERT(again.isSubsetEq(back) == kept->within);
        again.intersectWith(back);
        VESKAR_ASSERT(sameDbms(again, kept->out));
#endif
        below = kept->out;
        return kept->within;
    }
    ZoneMemo::Slot slot{zone, below, true, false, dbm::fed_t()};
    const dbm::fed_t back = stepBack(memo, zone);
    slot.within = below.isSubsetEq(back);
    ownInOrder(below);
    below.intersectWith(back);
    slot.out = below;
    memo.backSweep.keep(slot);
    return slot.within;
}

bool RobustDFSStack::narrowForward(StepMemo& memo, const dbm::fed_t& from, dbm::fed_t& zone,
                                   bool& within)
{
    if (const ZoneMemo::Slot* kept = memo.forwardSweep.find(from, &zone)) {
#ifdef VESKAR_CHECKS
        const Entry* e = memo.entry;
        dbm::fed_t reached;
        const bool taken =
            driftedSuccessor(CycleStep{nullptr, nullptr, e->below->state, from}, e->transition,
                             reached);
        VESKAR_ASSERT(taken == kept->taken);
        if (taken) {
            dbm::fed_t again = ownCopy(zone);
            VESKAR_ASSERT(again.isSubsetEq(reached) == kept->within);
            again.intersectWith(reached);
            VESKAR_ASSERT(sameDbms(again, kept->out));
        }
#endif
        if (kept->taken) {
            zone = kept->out;
            within = kept->within;
        }
        return kept->taken;
    }
    ZoneMemo::Slot slot{from, zone, false, false, dbm::fed_t()};
    dbm::fed_t reached;
    slot.taken = driftedInto(memo, from, reached);
    if (slot.taken) {
        slot.within = zone.isSubsetEq(reached);
        ownInOrder(zone);
        zone.intersectWith(reached);
        slot.out = zone;
        within = slot.within;
    }
    memo.forwardSweep.keep(slot);
    return slot.taken;
}

bool RobustDFSStack::driftedSuccessor(const CycleStep& a, Transition transition, dbm::fed_t& out)
{
    SymbolicState* x = a.state->cloneDiscrete();
    x->zone = a.zone;
    Successor next(x, transition);
    if (!successors->put(&next)) {
        return false;  // the refusing stage gave x back
    }
    ReleaseOnExit release{x};
    out = x->zone;
    return true;
}

bool RobustDFSStack::analyseCycle(Entry* matched, Successor* item)
{
    VESKAR_ASSERT(system.get() == item->state->system);
    SymbolicState* s = item->state;
    const uint32_t dim = s->zone.getDimension();
    assigned.assign(dbm::bitWords(dim), 0);
    upperBounded.assign(dbm::bitWords(dim), 0);

    // 1. The clocks the cycle bounds from above and those it resets; whether
    // time passes anywhere on it.  The steps on the path are told by the
    // memos' counts: most cycles end at step 2, and a walk along them cost
    // as much as the cycle is long.
    recordCycleStep(*path.topState(), *s, item->transition, assigned.data(), upperBounded.data());
    const size_t top = depth - 1;
    const size_t bottom = matched->depth;
    VESKAR_ASSERT(bottom <= top && memos[bottom].entry == matched);
    const size_t entries = top - bottom;
    countUpTo(top, dim);
#ifdef VESKAR_CHECKS
    std::vector<uint32_t> walkedAssigned = assigned;
    std::vector<uint32_t> walkedUpperBounded = upperBounded;
    bool walkedTime = timeMayPassIn(memos[bottom]);
    for (size_t k = bottom + 1; k <= top; ++k) {
        noteStep(memos[k], dim);
        for (size_t w = 0; w < assigned.size(); ++w) {
            walkedAssigned[w] |= memos[k].assigned[w];
            walkedUpperBounded[w] |= memos[k].upperBounded[w];
        }
        walkedTime = timeMayPassIn(memos[k]) || walkedTime;
    }
#endif
    const StepMemo& high = memos[top];
    const StepMemo& low = memos[bottom];
    const bool timePasses =
        high.timeCount != (bottom > 0 ? memos[bottom - 1].timeCount : 0);
    for (uint32_t c = 0; c < dim; ++c) {
        if (high.assignedCount[c] != low.assignedCount[c]) {
            dbm::setBit(assigned.data(), c);
        }
        if (high.upperBoundedCount[c] != low.upperBoundedCount[c]) {
            dbm::setBit(upperBounded.data(), c);
        }
    }
#ifdef VESKAR_CHECKS
    VESKAR_ASSERT(walkedAssigned == assigned && walkedUpperBounded == upperBounded &&
                  walkedTime == timePasses);
#endif

    // 2. Without passing time, or with a bounded clock that is never reset,
    // no drift accumulates along the cycle.
    if (!timePasses) {
        return true;
    }
    for (size_t w = 0; w < upperBounded.size(); ++w) {
        if ((upperBounded[w] & ~assigned[w]) != 0) {
            return true;
        }
    }
    // 3. Backwards along the path from the closing state with its reset
    // clocks free: s0 is the closing step, then the entries from the top
    // down to the one just above the matched entry.
    dbm::fed_t zone = s->zone;
    for (uint32_t c = 1; c < dim; ++c) {
        if (dbm::testBit(assigned.data(), c)) {
            zone.freeClock(c);
        }
    }
    const bool windowEmpty = windowEmpties(item, bottom, zone);
#ifndef VESKAR_CHECKS
    if (windowEmpty) {
        return false;
    }
#endif
    // 3. to 5.: the closing step's zone, once stable.
    dbm::fed_t settled;
    bool stays;
    if (entries == 0) {
        cycleEntries.clear();
        stays = sweepSteps(item, zone, settled);
    } else {
        stays = sweepChains(item, bottom, zone, settled);
#ifdef VESKAR_CHECKS
        // The same along every step of the cycle.
        cycleEntries.clear();
        for (size_t k = top; k > bottom; --k) {
            cycleEntries.push_back(memos[k].entry);
            VESKAR_ASSERT(cycleEntries.back()->below == memos[k - 1].entry);
        }
        dbm::fed_t walked;
        VESKAR_ASSERT(sweepSteps(item, zone, walked) == stays);
        VESKAR_ASSERT(!stays || sameDbms(walked, settled));
#endif
    }
    if (!stays) {
        return false;
    }

    // 6. The stable zone, with the clocks the cycle never resets free to
    // grow; it takes effect when it meets the closing state.  Those clocks
    // grow at one rate and drift apart only in proportion to their values:
    // while they are within the constants their differences stay those of
    // the cycle's zone, and only beyond every constant (arbitrarily long
    // cycling) may they drift apart.  Freeing each clock on its own would
    // let one stay small while another grows, which no drift reaches.
    dbm::fed_t stableZone = settled;
    stableZone.upStop(assigned.data());
    if (beyondConstants >= 0) {
        dbm::fed_t apart = settled;
        bool some = false;
        for (uint32_t c = 1; c < dim; ++c) {
            if (!dbm::testBit(assigned.data(), c)) {
                apart.freeUp(c);
                apart.constrain(0, c, dbm::rawBoundSaturated(-int64_t(beyondConstants), true));
                some = true;
            }
        }
        if (some && !apart.isEmpty()) {
            stableZone.unionWith(apart);
        }
    }
    if (!s->zone.intersects(stableZone)) {
        return false;
    }
    // The sanitizer build runs the whole analysis after the window too, and
    // holds the window's early answer to it.
    VESKAR_ASSERT(!windowEmpty);
    s->zone.unionWith(stableZone);
    return true;
}

bool RobustDFSStack::sweepSteps(Successor* item, const dbm::fed_t& zone, dbm::fed_t& settled)
{
    // Step j >= 1 of the cycle is the entry j - 1 places below the top:
    // its memo steps back to the state below it.
    SymbolicState* s = item->state;
    steps.clear();
    steps.push_back(CycleStep{item->transition, item->attachment, s, zone});
    for (size_t i = 0; i < cycleEntries.size(); ++i) {
        const Entry* e = cycleEntries[i];
        steps.push_back(CycleStep{e->transition, e->attachment, e->state,
                                  i == 0 ? predecessors(steps.back(), *e->state)
                                         : stepBack(memoBelowTop(i - 1), steps.back().zone)});
    }
    if (!backwardSweeps(true) || !forwardSweeps()) {
        return false;
    }
    settled = steps[0].zone;
    return true;
}

// 4. Backward fixpoint: each step keeps the valuations from which the step
// before it in the list (its successor on the cycle) is reached.  Stepping
// back from s0 lands in the closing state, which stands for the matched
// entry.  Once one step keeps all its valuations, every later one does too.
// In the first sweep a step still holds what the backward pass made of it,
// which is what stepping back from the step before gives once that one has
// kept its zone: where zones are single DBMs, left as they were, the sweep
// has nothing to compute.
bool RobustDFSStack::backwardSweeps(bool firstSweep)
{
    const size_t n = steps.size();
    for (bool shrinking = true; shrinking; firstSweep = false) {
        bool settled = false;  // the step before keeps what the pass made
        for (size_t i = 0; i < n; ++i) {
            const CycleStep& a = steps[(i + n - 1) % n];
            CycleStep& b = steps[i];
            if (settled && b.zone.size() == 1) {
                VESKAR_ASSERT(sameDbms(predecessors(a, *b.state), b.zone));
                continue;
            }
            bool kept;
            if (i >= 2) {
                kept = narrowBack(memoBelowTop(i - 2), a.zone, b.zone) && (shrinking || firstSweep);
            } else {
                const dbm::fed_t back = predecessors(a, *b.state);
                kept = (shrinking || firstSweep) && b.zone.isSubsetEq(back);
                if (i == 1) {
                    ownInOrder(b.zone);
                }
                b.zone.intersectWith(back);
            }
            if (kept) {
                shrinking = false;
            }
            if (b.zone.isEmpty()) {
                return false;
            }
            settled = firstSweep && kept && b.zone.size() == 1;
        }
    }
    return true;
}

// 5. Forward fixpoint with drift: each step keeps what the drifted successor
// of the step after it in the list reaches.
bool RobustDFSStack::forwardSweeps()
{
    const size_t n = steps.size();
    for (bool first = true;; first = false) {
        bool stable = false;
        for (size_t k = 0; k < n && !stable; ++k) {
            const CycleStep& a = steps[(n - k) % n];
            CycleStep& b = steps[(2 * n - k - 1) % n];
            // Past the closing state, up to the top, the steps are memos.
            if (k >= 1 && k <= n - 2) {
                bool within = false;
                if (!narrowForward(memoBelowTop(n - k - 2), a.zone, b.zone, within)) {
                    return false;
                }
                stable = !first && within;
                continue;
            }
            dbm::fed_t reached;
            if (!driftedSuccessor(a, b.transition, reached)) {
                return false;
            }
            stable = !first && b.zone.isSubsetEq(reached);
            if (&b != &steps[0]) {
                ownInOrder(b.zone);
            }
            b.zone.intersectWith(reached);
        }
        if (stable) {
            return true;
        }
    }
}

// What sweepSteps computes, with the steps' zones in the memos.  The
// cycles closed one after another share most of their entries, and the
// passes' zones there mostly come out as the very records of an earlier
// analysis (the memos hand them on): each zone kept is linked to its
// neighbour when it is what the pass computes from the neighbour's zone,
// and a pass that meets a zone it would compute goes on past the linked
// ones.  Only the first sweep of each fixpoint keeps its zones; the rare
// analyses that need more backward sweeps lay the steps out and go on as
// sweepSteps does, and the later forward sweeps, which stop after few
// steps, keep theirs in `later`.  The closing step's zone s0 is handled as
// sweepSteps handles steps[0] (shared with zone, changed without
// ownInOrder), so that it lists its DBMs in the same order.
bool RobustDFSStack::sweepChains(Successor* item, size_t bottom, const dbm::fed_t& zone,
                                 dbm::fed_t& settled)
{
    SymbolicState* s = item->state;
    const size_t top = depth - 1;
    const size_t low = bottom + 1;
    VESKAR_ASSERT(low <= top && top / 64 < passedLinks.size());

    // 3. The backward pass, down from the top: the zone at d - 1 is
    // stepBack(memos[d], the zone at d).
    {
        dbm::fed_t back = predecessors(CycleStep{item->transition, item->attachment, s, zone},
                                       *memos[top].entry->state);
        for (size_t d = top;;) {
            StepMemo& m = memos[d];
            if (m.passed.getRecord() != back.getRecord()) {
                m.passed = back;
                robust_links::set(sweptLinks, d, false);
                robust_links::set(passedLinks, d - 1, false);
                robust_links::set(passedLinks, d, d < top);
            } else if (d < top) {
                robust_links::set(passedLinks, d, true);
            }
            if (d == low) {
                break;
            }
            if (robust_links::test(passedLinks, d - 1)) {
                d = robust_links::runDown(passedLinks, d - 1, low);
                if (d == low) {
                    break;
                }
            }
            back = stepBack(memos[d], memos[d].passed);
            --d;
        }
    }

    // 4. The backward fixpoint's first sweep: the closing step from the
    // bottom's zone, then down from the top.  A zone that empties ends
    // the analysis; one that is kept ends the sweep's questions but for
    // the zones, so the linked ones below are taken as they are.
    dbm::fed_t s0 = zone;
    bool shrinking = true;
    bool settledStep = false;  // the step before keeps what the pass made
    {
        const Entry* e = memos[low].entry;
        const dbm::fed_t back =
            predecessors(CycleStep{e->transition, e->attachment, e->state, memos[low].passed}, *s);
        const bool kept = s0.isSubsetEq(back);
        s0.intersectWith(back);
        shrinking = !kept;
        if (s0.isEmpty()) {
            return false;
        }
        settledStep = kept && s0.size() == 1;
    }
    for (size_t d = top;;) {
        StepMemo& m = memos[d];
        dbm::fed_t b = m.passed;
        if (!settledStep || b.size() != 1) {
            bool kept;
            if (d == top) {
                const dbm::fed_t back = predecessors(
                    CycleStep{item->transition, item->attachment, s, s0}, *m.entry->state);
                kept = b.isSubsetEq(back);
                ownInOrder(b);
                b.intersectWith(back);
            } else {
                kept = narrowBack(memos[d + 1], memos[d + 1].swept, b);
            }
            if (kept) {
                shrinking = false;
            }
            if (b.isEmpty()) {
                return false;
            }
            settledStep = kept && b.size() == 1;
        } else {
            VESKAR_ASSERT(sameDbms(
                predecessors(d == top ? CycleStep{item->transition, item->attachment, s, s0}
                                      : CycleStep{memos[d + 1].entry->transition,
                                                  memos[d + 1].entry->attachment,
                                                  memos[d + 1].entry->state, memos[d + 1].swept},
                             *m.entry->state),
                b));
        }
        if (m.swept.getRecord() != b.getRecord()) {
            m.swept = b;
            robust_links::set(sweptLinks, d - 1, false);
            robust_links::set(reachedLinks, d, false);
            robust_links::set(sweptLinks, d, d < top);
        } else if (d < top) {
            robust_links::set(sweptLinks, d, true);
        }
        if (d == low) {
            break;
        }
        if (!shrinking && robust_links::test(sweptLinks, d - 1)) {
            d = robust_links::runDown(sweptLinks, d - 1, low);
            if (d == low) {
                break;
            }
            settledStep = false;  // computing gives the same zones
        }
        --d;
    }
    if (shrinking) {
        // More backward sweeps: along the steps.
        steps.clear();
        steps.push_back(CycleStep{item->transition, item->attachment, s, s0});
        s0 = dbm::fed_t();  // the step holds the closing zone alone
        for (size_t d = top; d >= low; --d) {
            const Entry* e = memos[d].entry;
            steps.push_back(CycleStep{e->transition, e->attachment, e->state, memos[d].swept});
        }
        if (!backwardSweeps(false) || !forwardSweeps()) {
            return false;
        }
        settled = steps[0].zone;
        return true;
    }

    // 5. The forward fixpoint's first sweep: up from the bottom's zone,
    // from the closing step, then the closing step from the top's.
    for (size_t d = low;;) {
        StepMemo& m = memos[d];
        dbm::fed_t b = m.swept;
        if (d == low) {
            dbm::fed_t reached;
            if (!driftedSuccessor(CycleStep{nullptr, nullptr, s, s0}, m.entry->transition, reached)) {
                return false;
            }
            ownInOrder(b);
            b.intersectWith(reached);
        } else {
            bool within = false;
            if (!narrowForward(m, memos[d - 1].reached, b, within)) {
                return false;
            }
        }
        if (m.reached.getRecord() != b.getRecord()) {
            m.reached = b;
            robust_links::set(reachedLinks, d + 1, false);
            robust_links::set(reachedLinks, d, d > low);
        } else if (d > low) {
            robust_links::set(reachedLinks, d, true);
        }
        if (d == top) {
            break;
        }
        if (robust_links::test(reachedLinks, d + 1)) {
            d = robust_links::runUp(reachedLinks, d + 1, top);
            if (d == top) {
                break;
            }
        }
        ++d;
    }
    {
        dbm::fed_t reached;
        if (!driftedSuccessor(CycleStep{nullptr, nullptr, memos[top].entry->state, memos[top].reached},
                              item->transition, reached)) {
            return false;
        }
        s0.intersectWith(reached);
    }

    // The later forward sweeps: step k from the bottom up is at depth
    // low + k, the last the closing step.
    const size_t n = top - bottom + 1;
    later.clear();
    for (bool stable = false; !stable;) {
        for (size_t k = 0; k < n && !stable; ++k) {
            if (k == n - 1) {
                dbm::fed_t reached;
                const dbm::fed_t& a = n - 2 < later.size() ? later[n - 2] : memos[top].reached;
                if (!driftedSuccessor(CycleStep{nullptr, nullptr, memos[top].entry->state, a},
                                      item->transition, reached)) {
                    return false;
                }
                stable = s0.isSubsetEq(reached);
                s0.intersectWith(reached);
                break;
            }
            const size_t d = low + k;
            dbm::fed_t b = k < later.size() ? later[k] : memos[d].reached;
            if (k == 0) {
                dbm::fed_t reached;
                if (!driftedSuccessor(CycleStep{nullptr, nullptr, s, s0}, memos[d].entry->transition,
                                      reached)) {
                    return false;
                }
                stable = b.isSubsetEq(reached);
                ownInOrder(b);
                b.intersectWith(reached);
            } else {
                const dbm::fed_t a = k - 1 < later.size() ? later[k - 1] : memos[d - 1].reached;
                if (!narrowForward(memos[d], a, b, stable)) {
                    return false;
                }
            }
            if (k < later.size()) {
                later[k] = b;
            } else {
                later.push_back(b);
            }
        }
    }
    later.clear();
    settled = s0;
    return true;
}

// On long cycles most analyses end in the first backward sweep, a few steps
// after the closing state, yet the sweep starts only once the backward pass
// has walked the whole cycle: the first pair needs the zone of the step
// above the matched entry.  Every step of that pass only shrinks as its
// argument shrinks (a past, an undone reset and conjoined constraints are
// monotone), so the same pass started from all valuations a window's length
// below the end yields a superset of that zone, and running the sweep's
// first steps from it yields supersets of the sweep's zones.  An empty one
// proves the sweep empties a zone there or before: the analysis answers
// false, as the whole computation would.  The steps re-evaluate guards and
// invariants the search has already evaluated on the same states, so they
// raise nothing the whole computation would not; a priority restriction may
// raise where the whole computation stops first, so cycles with one are
// left to it.
bool RobustDFSStack::windowEmpties(Successor* item, size_t bottom, const dbm::fed_t& closing)
{
    // Steps from all valuations to the end, and at most as many into the
    // sweep: long enough to carry the constraints that empty the sweep on
    // the cycles measured, short against the cycles where it pays.
    const size_t window = 64;
    const size_t top = depth - 1;
    const size_t k = top - bottom;
    // The counts tell the restrictions on the cycle (countUpTo ran).
    if (k <= 2 * window || item->attachment.get() != nullptr ||
        memos[top].attachedCount != memos[bottom].attachedCount) {
        return false;
    }
    // Step j of the cycle: 0 the closing step, j > 0 the entry j - 1 places
    // below the top; step j's transition leads from step j + 1's state.
    auto transitionOf = [&](size_t j) {
        return j == 0 ? item->transition : memos[top + 1 - j].entry->transition;
    };
    auto stateOf = [&](size_t j) { return j == 0 ? item->state : memos[top + 1 - j].entry->state; };
    // The valuations of step j + 1 (of the closing state for the last step)
    // from which step j's transition leads into the zone.
    auto back = [&](size_t j, const dbm::fed_t& zone) {
        if (j >= 1 && j < k) {
            return stepBack(memoBelowTop(j - 1), zone);
        }
        return predecessors(CycleStep{transitionOf(j), nullptr, stateOf(j), zone},
                            *stateOf(j == k ? 0 : j + 1));
    };

    dbm::fed_t above(closing.getDimension());
    above.setInit();
    for (size_t j = k - window; j < k; ++j) {
        above = back(j, above);
    }
    dbm::fed_t zone = closing;
    zone.intersectWith(back(k, above));
    for (size_t j = 0; j < window && !zone.isEmpty(); ++j) {
        zone = back(j, zone);
    }
    return zone.isEmpty();
}
