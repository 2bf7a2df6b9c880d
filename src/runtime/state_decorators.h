// States that wrap another state and change what some of its operations
// do, so that one compiled guard, invariant or update serves another
// purpose: forwarding everything, reading without changing, simulating
// updates on private copies of the integers, or recording the clock
// constraints and resets an evaluation makes instead of applying them.
//
// No decorator owns the state or the arrays it is given.
//
// Preconditions: integer arrays handed to a simulating decorator hold at
// least as many words as the wrapped state's vectors.  A ConstStateDecorator
// has no integers: only expressions that read none are evaluated on it.
#ifndef VESKAR_RUNTIME_STATE_DECORATORS_H
#define VESKAR_RUNTIME_STATE_DECORATORS_H

#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/public_state.h"
#include "runtime/transition.h"

class SymbolicState;

// Forwards every operation.
class StateDecorator : public PublicState {
public:
    explicit StateDecorator(PublicState& inner) : inner(inner) {}
    int32_t* getIntegers() override { return inner.getIntegers(); }
    int32_t* getMetaIntegers() override { return inner.getMetaIntegers(); }
    bool constrain(const dbm::ClockConstraint* c, uint32_t n) override
    {
        return inner.constrain(c, n);
    }
    bool satisfies(int32_t i, int32_t j, dbm::RawBound raw) override
    {
        return inner.satisfies(i, j, raw);
    }
    void setClock(int32_t clock, int32_t value) override { inner.setClock(clock, value); }
    const Location& getLocation(int32_t process) override { return inner.getLocation(process); }
    System& getSystem() override { return inner.getSystem(); }
    SymbolicState* asSymbolicState() override { return inner.asSymbolicState(); }
    ConcreteState* asConcreteState() override { return inner.asConcreteState(); }

protected:
    PublicState& inner;
};

// A read-only view: locations and system of the inner state, no integers,
// every constraint holds and clock assignments are dropped.
class ConstStateDecorator : public PublicState {
public:
    explicit ConstStateDecorator(PublicState& inner) : inner(inner) {}
    int32_t* getIntegers() override { return nullptr; }
    int32_t* getMetaIntegers() override { return nullptr; }
    bool constrain(const dbm::ClockConstraint*, uint32_t) override { return true; }
    bool satisfies(int32_t, int32_t, dbm::RawBound) override { return true; }
    void setClock(int32_t, int32_t) override {}
    const Location& getLocation(int32_t process) override { return inner.getLocation(process); }
    System& getSystem() override { return inner.getSystem(); }

protected:
    PublicState& inner;
};

// Updates land in copies of the state's integers (the caller's arrays);
// the state itself stays as it is.
class SimulatingStateDecorator : public ConstStateDecorator {
public:
    // Copies the state's integers and meta integers into the arrays.
    SimulatingStateDecorator(SymbolicState& state, int32_t* integers, int32_t* metaIntegers);
    int32_t* getIntegers() override { return integers; }
    int32_t* getMetaIntegers() override { return metaIntegers; }

protected:
    int32_t* integers;
    int32_t* metaIntegers;
};

// A simulating decorator that writes clock assignments into the caller's
// array of clock values.
class ResetIndicator : public SimulatingStateDecorator {
public:
    ResetIndicator(SymbolicState& state, int32_t* integers, int32_t* metaIntegers,
                   double** clockValues)
        : SimulatingStateDecorator(state, integers, metaIntegers), clockValues(clockValues)
    {
    }
    void setClock(int32_t clock, int32_t value) override { (*clockValues)[clock] = double(value); }

private:
    double** clockValues;
};

// Integer updates reach the inner state; the constraints an evaluation
// conjoins are appended to the caller's list instead of applied.
class ConstraintRecorder : public ConstStateDecorator {
public:
    ConstraintRecorder(PublicState& inner, std::vector<dbm::ClockConstraint>& constraints)
        : ConstStateDecorator(inner), integers(inner.getIntegers()),
          metaIntegers(inner.getMetaIntegers()), constraints(constraints)
    {
    }
    int32_t* getIntegers() override { return integers; }
    int32_t* getMetaIntegers() override { return metaIntegers; }
    bool constrain(const dbm::ClockConstraint* c, uint32_t n) override
    {
        constraints.insert(constraints.end(), c, c + n);
        return true;
    }

private:
    int32_t* integers;
    int32_t* metaIntegers;
    std::vector<dbm::ClockConstraint>& constraints;
};

// The guards of the transition's edges, in order.
void collectGuardConstraints(SymbolicState& state, std::vector<dbm::ClockConstraint>& constraints,
                             Transition t);
// The invariant of the first edge's source.
void collectSourceInvariant(SymbolicState& state, std::vector<dbm::ClockConstraint>& constraints,
                            Transition t);
// The invariants of the current locations, in process order.
void collectInvariantConstraints(SymbolicState& state,
                                 std::vector<dbm::ClockConstraint>& constraints);

// Records, in order, the constraints an evaluation conjoins and the clock
// assignments {clock, value} it makes; integer updates land in the copies.
class StepBackRecorder : public SimulatingStateDecorator {
public:
    StepBackRecorder(SymbolicState& state, int32_t* integers, int32_t* metaIntegers)
        : SimulatingStateDecorator(state, integers, metaIntegers)
    {
    }
    bool constrain(const dbm::ClockConstraint* c, uint32_t n) override
    {
        constraints.insert(constraints.end(), c, c + n);
        return true;
    }
    void setClock(int32_t clock, int32_t value) override { resets.emplace_back(clock, value); }

    std::vector<dbm::ClockConstraint> constraints;
    std::vector<std::pair<int32_t, int32_t>> resets;
};

#endif
