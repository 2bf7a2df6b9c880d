// The interface through which run-time expressions and byte code read and
// change a state, so that one compiled guard or update runs on symbolic
// states, concrete states and the decorators that wrap them.
#ifndef VESKAR_RUNTIME_PUBLIC_STATE_H
#define VESKAR_RUNTIME_PUBLIC_STATE_H

#include <cstdint>

#include "dbm/constraints.h"

class Location;
class System;
class SymbolicState;
class ConcreteState;

class PublicState {
public:
    virtual ~PublicState() {}

    // The state integers (state variables); null where a view has none.
    virtual int32_t* getIntegers() = 0;
    // The meta integers: carried by the state, not part of its identity.
    virtual int32_t* getMetaIntegers() = 0;
    // Conjoins the n constraints to the clock part; false when no valuation
    // is left.
    virtual bool constrain(const dbm::ClockConstraint* constraints, uint32_t n) = 0;
    // Whether some valuation has x_i - x_j within the raw bound; the state
    // stays as it is.
    virtual bool satisfies(int32_t i, int32_t j, dbm::RawBound raw) = 0;
    virtual void setClock(int32_t clock, int32_t value) = 0;
    // The current location of the process.
    virtual const Location& getLocation(int32_t process) = 0;
    virtual System& getSystem() = 0;
    virtual SymbolicState* asSymbolicState() { return nullptr; }
    virtual ConcreteState* asConcreteState() { return nullptr; }
};

#endif
