// Successor steps of a System: applying a transition, the invariants, the
// stop-watch rule and the step back through a transition.
#include "runtime/system.h"

#include <algorithm>
#include <typeinfo>
#include <vector>

#include "base/assert.h"
#include "base/exceptions.h"
#include "dbm/scratch.h"
#include "runtime/clock_expressions.h"
#include "runtime/location.h"
#include "runtime/state_decorators.h"
#include "runtime/symbolic_state.h"
#include "runtime/variable.h"

using dbm::setBit;
using dbm::testBit;

namespace {

typedef base::SmallVector<dbm::ClockConstraint, 1> ConstraintList;

// The value of a clock index or bound that no state can change: a
// constant, or a clock variable (its number).
bool fixedValue(Expression* e, int32_t& value)
{
    if (typeid(*e) == typeid(Constant)) {
        value = static_cast<Constant*>(e)->getValue();
        return true;
    }
    if (typeid(*e) == typeid(ClockVariable)) {
        value = static_cast<ClockVariable*>(e)->getClock();
        return true;
    }
    return false;
}

// Appends the constraints that evaluating e conjoins to the zone, in
// evaluation order, when every part of e that is evaluated is fixed; fails
// becomes true at a false constant, which ends the evaluation.  False for
// anything else: disjunctions, byte code, bounds read from variables.
bool collectFixed(Expression* e, ConstraintList& out, bool& fails)
{
    if (fails) {
        return true;
    }
    if (typeid(*e) == typeid(Constant)) {
        fails = static_cast<Constant*>(e)->getValue() == 0;
        return true;
    }
    if (typeid(*e) == typeid(ClockExpr)) {
        for (const ClockTerm& t : static_cast<ClockExpr*>(e)->getTerms()) {
            int32_t i = 0;
            int32_t j = 0;
            int32_t c = 0;
            if (!fixedValue(t.clockI.get(), i) || !fixedValue(t.clockJ.get(), j) ||
                !fixedValue(t.bound.get(), c)) {
                return false;
            }
            out.push_back(dbm::ClockConstraint{i, j, t.rawBound(c)});
        }
        return true;
    }
    if (typeid(*e) == typeid(AndExpr)) {
        // The foot of the left spine first, then the right operands from
        // the deepest node up, as the conjunction evaluates them.
        std::vector<Expression*> rights;
        Expression* node = e;
        while (typeid(*node) == typeid(AndExpr)) {
            rights.push_back(static_cast<AndExpr*>(node)->getRight());
            node = static_cast<AndExpr*>(node)->getLeft();
        }
        if (!collectFixed(node, out, fails)) {
            return false;
        }
        for (size_t k = rights.size(); k-- > 0;) {
            if (!collectFixed(rights[k], out, fails)) {
                return false;
            }
        }
        return true;
    }
    return false;
}

} // namespace

void System::executeTransition(PublicState* state, Transition t)
{
    if (beforeUpdate) {
        beforeUpdate->evaluate(state);
    }
    for (; *t != nullptr; ++t) {
        if ((*t)->assignment) {
            (*t)->assignment->evaluate(state);
        }
    }
    if (afterUpdate) {
        afterUpdate->evaluate(state);
    }
}

void System::prepareInvariants()
{
    for (Location& l : locations) {
        ConstraintList constraints;
        bool fails = false;
        // Locations that set rates keep the evaluation: stop-watch
        // invariants are rare, and left as they were.
        if (!l.rates.empty() || (l.invariant && !collectFixed(l.invariant.get(), constraints, fails))) {
            l.invariantForm = Location::EVALUATE;
            l.invariantConstraints.clear();
            continue;
        }
        l.invariantForm = fails ? Location::FAIL
                          : constraints.empty() ? Location::NONE
                                                : Location::CONSTRAIN;
        l.invariantConstraints = constraints;
    }
}

bool System::applyInvariants(SymbolicState* state)
{
    // Conjoining a location's constraints to the zone is what evaluating
    // its invariant does, without the walk over the expression.
    const Location* const* const current = state->locations;
    const uint32_t count = uint32_t(processes.size());
    for (uint32_t p = 0; p < count; ++p) {
        const Location& l = *current[p];
        if (l.invariantForm == Location::NONE) {
            continue;
        }
        if (l.invariantForm == Location::EVALUATE) {
            if (l.invariant && l.invariant->evaluate(state) == 0) {
                return false;
            }
            continue;
        }
        const uint32_t n = uint32_t(l.invariantConstraints.size());
        const bool kept = n == 0 || state->zone.constrainAll(l.invariantConstraints.begin(), n);
        if (!kept || l.invariantForm == Location::FAIL) {
            return false;
        }
    }
    return true;
}

bool System::delayWithinInvariants(SymbolicState* state)
{
    // Where the zone already satisfies the invariants, the delay can stop
    // at their upper bounds at once, instead of the closure after each.
    if (hasStopWatches) {
        return false;
    }
    const Location* const* const current = state->locations;
    const uint32_t count = uint32_t(processes.size());
    const uint32_t most = 32;
    dbm::ClockConstraint list[most];
    uint32_t n = 0;
    for (uint32_t p = 0; p < count; ++p) {
        const Location& l = *current[p];
        if (l.invariantForm == Location::NONE) {
            continue;
        }
        const uint32_t size = uint32_t(l.invariantConstraints.size());
        if (l.invariantForm != Location::CONSTRAIN || n + size > most) {
            return false;
        }
        std::copy(l.invariantConstraints.begin(), l.invariantConstraints.begin() + size, list + n);
        n += size;
    }
    return n != 0 && state->zone.upWithin(list, n);
}

bool System::applyInvariants(PublicState* state)
{
    // Decorators answer their inner state here: they evaluate.
    SymbolicState* symbolic = state->asSymbolicState();
    if (symbolic != nullptr && static_cast<PublicState*>(symbolic) == state) {
        return applyInvariants(symbolic);
    }
    for (uint32_t p = 0; p < processes.size(); ++p) {
        const Location& l = state->getLocation(int32_t(p));
        if (l.invariant && l.invariant->evaluate(state) == 0) {
            return false;
        }
    }
    return true;
}

bool System::computeRates(PublicState* state, uint32_t* stopped)
{
    // The caller's buffer holds one bit per clock; the set of clocks some
    // location has given a rate stays here.
    const uint32_t words = dbm::bitWords(getClockCount());
    dbm::Scratch<uint32_t, 8> fixed(words);
    bool initialised = false;
    bool anyStopped = false;
    for (uint32_t p = 0; p < processes.size(); ++p) {
        const Location& l = state->getLocation(int32_t(p));
        for (const std::pair<base::Ref<Expression>, base::Ref<Expression>>& rate : l.rates) {
            const int32_t c = rate.first->evaluate(state);
            const int32_t r = rate.second->evaluate(state);
            VESKAR_ASSERT(c >= 0 && uint32_t(c) < getClockCount());
            if (!initialised) {
                std::fill(stopped, stopped + words, 0u);
                std::fill(fixed.get(), fixed.get() + words, 0u);
                initialised = true;
            }
            const std::string& process = processes[p]->name;
            if (r != 0 && r != 1) {
                throw RuntimeException("[%s.%s:%s] Clock rate(%d) must be to 0 or 1.",
                                       process.c_str(), l.name.c_str(),
                                       clockName(uint32_t(c)).c_str(), r);
            }
            const uint32_t clock = uint32_t(c);
            if (r == 0) {
                if (testBit(fixed.get(), clock) && !testBit(stopped, clock)) {
                    throw RuntimeException("[%s.%s] Conflicting %s'==0", process.c_str(),
                                           l.name.c_str(), clockName(clock).c_str());
                }
                setBit(stopped, clock);
                setBit(fixed.get(), clock);
                anyStopped = true;
            } else {
                if (testBit(fixed.get(), clock) && testBit(stopped, clock)) {
                    throw RuntimeException("[%s.%s] Conflicting %s'==1", process.c_str(),
                                           l.name.c_str(), clockName(clock).c_str());
                }
                setBit(fixed.get(), clock);
            }
        }
    }
    return anyStopped;
}

void System::stepBack(SymbolicState& source, Transition t, dbm::fed_t& fed, Expression* blocking)
{
    dbm::Scratch<int32_t, 64> integers(size_t(std::max(stateSlotCount, 1)));
    dbm::Scratch<int32_t, 16> metaIntegers(size_t(std::max(metaSlotCount, 1)));
    StepBackRecorder recorder(source, integers.get(), metaIntegers.get());
    // The recorder borrows the kept lists (a nested step finds them empty
    // and grows its own) and gives them back, emptied, however it leaves.
    struct Borrow {
        StepBackRecorder& recorder;
        System& system;
        Borrow(StepBackRecorder& r, System& s) : recorder(r), system(s)
        {
            recorder.constraints.swap(system.stepBackConstraints);
            recorder.resets.swap(system.stepBackResets);
        }
        ~Borrow()
        {
            recorder.constraints.clear();
            recorder.resets.clear();
            recorder.constraints.swap(system.stepBackConstraints);
            recorder.resets.swap(system.stepBackResets);
        }
    } borrow(recorder, *this);
    for (uint32_t p = 0; p < source.processCount; ++p) {
        const Location& l = *source.locations[p];
        if (l.invariantForm == Location::EVALUATE) {
            if (l.invariant) {
                l.invariant->evaluate(&recorder);
            }
        } else {
            // What the evaluation would record.
            recorder.constraints.insert(recorder.constraints.end(), l.invariantConstraints.begin(),
                                        l.invariantConstraints.end());
        }
    }
    for (Transition e = t; *e != nullptr; ++e) {
        (*e)->isGuardSatisfied(&recorder);
    }
    executeTransition(&recorder, t);

    // Undo the resets, the last first, so that a clock reset twice ends up
    // free as before its first reset.
    for (size_t k = recorder.resets.size(); k-- > 0;) {
        const uint32_t clock = uint32_t(recorder.resets[k].first);
        fed.constrainClockValue(clock, recorder.resets[k].second);
        fed.freeClock(clock);
    }
    if (!recorder.constraints.empty()) {
        fed.constrainAll(recorder.constraints.data(), uint32_t(recorder.constraints.size()));
    }
    if (blocking != nullptr) {
        SymbolicState* s = source.cloneDiscrete();
        s->zone = fed;
        try {
            if (blocking->evaluate(s) == 0) {
                throw Bug("stepBack failed due to inconsistent blocking.");
            }
            fed = s->zone;
        } catch (...) {
            s->release();
            throw;
        }
        s->release();
    }
}
