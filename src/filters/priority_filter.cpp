/*
 * Holds back the transitions found for one source state until all have arrived, then sends on only
 * those that no higher-priority transition pre-empts. An item with an empty transition ends the
 * batch and brings the source state. Where clocks exist, a pre-empted transition is not dropped
 * outright: it keeps the part of the zone in which the clock guards of its superiors fail, and the
 * successor carries that restriction. The system must be set first, because it chooses between the
 * sorted and the pairwise procedure and sizes the counters that comparisons share.
 */
#include "filters/priority_filter.h"

#include <algorithm>

#include "base/assert.h"
#include "pipeline/property_bus.h"
#include "runtime/clock_expressions.h"
#include "runtime/edge.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace {

// Conjoins the condition to the state's zone; true when something is left.
// A clock-free condition that fails answers 0 without emptying the zone.
bool restrict(Expression& condition, SymbolicState* state)
{
    return condition.evaluate(state) != 0 && !state->zone.isEmpty();
}

// A null first operand stands for no condition yet, so the other is returned unchanged.
base::Ref<Expression> conjoin(const base::Ref<Expression>& all, const base::Ref<Expression>& one)
{
    return all ? makeAnd(all, one) : one;
}

} // namespace

PriorityFilter::PriorityFilter() : pairwise(true) {}

void PriorityFilter::setProperty(const char* key, void* value)
{
    if (key != pipeline::keys::SYSTEM) {
        return;
    }
    const System& system = *static_cast<System*>(value);
    int32_t lowest = 0;
    int32_t highest = 0;
    for (uint32_t p = 0; p < system.getProcessCount(); ++p) {
        const int32_t level = system.getProcess(p)->priority;
        VESKAR_ASSERT(level >= 0);
        lowest = p == 0 ? level : std::min(lowest, level);
        highest = std::max(highest, level);
    }
    // Sorting into groups needs ties to be transitive, which process levels break: levels {5} tie
    // with both {5,1} and {5,0}, as only one position is compared, yet {5,1} beats {5,0}. When all
    // processes share one level, levels never decide, and a total channel order suffices.
    pairwise = !system.priorityOrderTotal || lowest != highest;
    // The counters are indexed by level, so levels 0, 2 and 5 need six entries.
    countA.assign(size_t(highest) + 1, 0);
    countB.assign(size_t(highest) + 1, 0);
}

uint32_t PriorityFilter::channelOf(SymbolicState* state, Transition t)
{
    const int32_t value = t[0]->synchronisation->evaluate(state);
    // Drops the sign, so -3 and 3 name the same channel. Negating in unsigned arithmetic keeps the
    // smallest int32_t from overflowing.
    return value < 0 ? 0u - uint32_t(value) : uint32_t(value);
}

bool PriorityFilter::hasPriorityOver(SymbolicState* state, Transition a, Transition b)
{
    if (equalTransitions(a, b)) {
        return false;
    }
    return preempts(*state->system, a, channelOf(state, a), b, channelOf(state, b));
}

bool PriorityFilter::preempts(const System& system, Transition a, uint32_t ca, Transition b,
                              uint32_t cb)
{
    if (a == b) {
        return false;
    }
    // Channel priority decides first, in either direction. Process levels count only when it ranks
    // neither channel above the other or an index lies outside the priority table.
    if (system.hasChannelPriorities && ca < system.getPriorityIndexCount() &&
        cb < system.getPriorityIndexCount()) {
        if (system.hasPriority(ca, cb)) {
            return true;
        }
        if (system.hasPriority(cb, ca)) {
            return false;
        }
    }
    // The descending lists of process levels, compared up to the length of
    // the shorter one.
    std::fill(countA.begin(), countA.end(), 0);
    std::fill(countB.begin(), countB.end(), 0);
    int32_t edgesA = 0;
    int32_t edgesB = 0;
    for (Transition e = a; *e != nullptr; ++e, ++edgesA) {
        ++countA[size_t((*e)->process->priority)];
    }
    for (Transition e = b; *e != nullptr; ++e, ++edgesB) {
        ++countB[size_t((*e)->process->priority)];
    }
    int32_t remaining = std::min(edgesA, edgesB);
    // Walks from the highest level down while both sides have equal counts. For levels {3,1}
    // against {3,0}, two positions are compared: level 3 uses up one, then level 1 occurs only in
    // the first, which therefore wins.
    for (size_t level = countA.size(); level-- > 0;) {
        if (remaining <= 0) {
            return false;
        }
        if (countA[level] == countB[level]) {
            remaining -= countA[level];
            continue;
        }
        // If b fills all remaining positions with this level, a's surplus lies beyond the compared
        // length and the two tie: {2,2} does not beat {2}.
        return countA[level] > countB[level] && countB[level] != remaining;
    }
    return false;
}

// A transition needs the clock guards of all its edges, so it is disabled where at least one of
// them fails: the result is the disjunction of the negated guards.
base::Ref<Expression> PriorityFilter::disabled(Transition t)
{
    base::Ref<Expression> any;
    for (Transition e = t; *e != nullptr; ++e) {
        base::Ref<Expression> negated = (*e)->clockGuard->negate();
        any = any ? base::Ref<Expression>(new OrExpr(any, negated)) : negated;
    }
    return any;
}

bool PriorityFilter::put(Successor* item)
{
    VESKAR_ASSERT(this->sink != nullptr && item->transition != nullptr);
    // Channels cannot be compared yet, so only the interned transition is kept. The state used
    // later is the one that comes with the empty transition.
    if (!isEmptyTransition(item->transition)) {
        pending.push_back(internTransition(item->transition));
        return true;
    }
    SymbolicState* source = item->state;
    // Dimension 1 leaves only the reference clock, so pre-emption is then all or nothing.
    const bool clocks = source->zone.getDimension() > 1;
    try {
        channels.clear();
        for (Transition t : pending) {
            channels.push_back(channelOf(source, t));
        }
    } catch (...) {
        pending.clear();
        source->release();
        throw;
    }
    // Nothing of this state may stay behind for the next one, whatever
    // the procedure throws.
    struct Forget {
        std::vector<Transition>& pending;
        ~Forget() { pending.clear(); }
    } forget{pending};
    // From here the chosen procedure owns the source state and releases it or passes it on, also
    // when it throws.
    if (pairwise) {
        emitPairwise(source, clocks);
    } else {
        emitSorted(source, clocks);
    }
    return true;
}

void PriorityFilter::emitSorted(SymbolicState* source, bool clocks)
{
    const System& system = *source->system;
    const size_t n = pending.size();
    try {
        // Stable, so that transitions of one class keep their arrival order.
        for (size_t i = 1; i < n; ++i) {
            const Transition t = pending[i];
            const uint32_t c = channels[i];
            size_t j = i;
            // Moves only past transitions it strictly pre-empts. The channel values have to move
            // along, since both lists are read by the same position.
            for (; j > 0 && preempts(system, t, c, pending[j - 1], channels[j - 1]); --j) {
                pending[j] = pending[j - 1];
                channels[j] = channels[j - 1];
            }
            pending[j] = t;
            channels[j] = c;
        }
        // A group runs from its first transition up to the first one that
        // this transition pre-empts.
        auto groupEnd = [&](size_t first) {
            size_t end = first + 1;
            while (end < n && !preempts(system, pending[first], channels[first], pending[end],
                                        channels[end])) {
                ++end;
            }
            return end;
        };
        base::Ref<Expression> restriction;  // no higher group is enabled
        base::Ref<Expression> previous;     // no transition of the last group is enabled
        for (size_t first = 0; first < n;) {
            const size_t end = groupEnd(first);
            if (first > 0) {
                // The clock test must come first, since previous stays null without clocks. The
                // restriction narrows the source itself, so later groups inherit all earlier cuts:
                // if the first group needs x <= 5 and the zone is 0 to 10, the second group gets x
                // > 5. Once nothing is left, no lower group can run either.
                if (!clocks || !restrict(*previous, source)) {
                    break;
                }
                restriction = conjoin(restriction, previous);
            }
            previous = base::Ref<Expression>();
            for (size_t k = first; k < end; ++k) {
                Successor successor(source->clone(), pending[k], restriction.get());
                this->sink->put(&successor);
                // The last group has no one below it to restrict, so its negations are not built.
                if (clocks && end < n) {
                    previous = conjoin(previous, disabled(pending[k]));
                }
            }
            first = end;
        }
    } catch (...) {
        source->release();
        throw;
    }
    source->release();
}

void PriorityFilter::emitPairwise(SymbolicState* source, bool clocks)
{
    const System& system = *source->system;
    const size_t n = pending.size();
    Transition last = nullptr;
    try {
        std::vector<base::Ref<Expression>> negations(clocks ? n : 0);
        for (size_t i = 0; i < n; ++i) {
            base::Ref<Expression> restriction;
            bool survives = true;
            for (size_t j = 0; j < n && survives; ++j) {
                if (!preempts(system, pending[j], channels[j], pending[i], channels[i])) {
                    continue;
                }
                if (!clocks) {
                    survives = false;
                    continue;
                }
                // Built on first need and kept, since one transition can pre-empt several others.
                if (!negations[j]) {
                    negations[j] = disabled(pending[j]);
                }
                restriction = conjoin(restriction, negations[j]);
            }
            if (!clocks) {
                // Sent one step late, so that the last survivor can take
                // the source state itself.
                if (survives) {
                    if (last != nullptr) {
                        Successor successor(source->clone(), last);
                        this->sink->put(&successor);
                    }
                    // With survivors t1, t2 and t4, t1 goes out when t2 is found and t2 when t4 is
                    // found; t4 gets the source after the loop, so two clones serve three
                    // successors.
                    last = pending[i];
                }
                continue;
            }
            // Each transition restricts a fresh clone, because its superiors differ from those of
            // the next one and the source must stay whole.
            SymbolicState* state = source->clone();
            try {
                if (restriction && !restrict(*restriction, state)) {
                    state->release();
                    continue;
                }
            } catch (...) {
                state->release();
                throw;
            }
            Successor successor(state, pending[i], restriction.get());
            this->sink->put(&successor);
        }
    } catch (...) {
        source->release();
        throw;
    }
    // Stands outside the try block, because the source now goes to the sink and the handler above
    // would release it as well. With clocks, last is still null and the source is simply released.
    if (last != nullptr) {
        Successor successor(source, last);
        this->sink->put(&successor);
    } else {
        source->release();
    }
}

pipeline::Connectable* createPriorityFilter(FilterConfiguration*)
{
    return new PriorityFilter();
}
