// Successor steps of a System: applying a transition, the invariants, the
// stop-watch rule and the step back through a transition.
#include "runtime/system.h"

#include <algorithm>

#include "base/assert.h"
#include "base/exceptions.h"
#include "dbm/scratch.h"
#include "runtime/location.h"
#include "runtime/state_decorators.h"
#include "runtime/symbolic_state.h"

using dbm::setBit;
using dbm::testBit;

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

bool System::applyInvariants(PublicState* state)
{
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
        if (l.invariant) {
            l.invariant->evaluate(&recorder);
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
