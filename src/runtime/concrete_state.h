// Concrete states of the concrete simulator: the current location of every
// process, the state and meta integers, and one real value per clock (the
// reference clock 0 included).  Clock constraints are tests on the values.
//
// Preconditions: the locations are set (setLocation) before the state is
// evaluated; clock numbers are clocks of the state's system.
#ifndef VESKAR_RUNTIME_CONCRETE_STATE_H
#define VESKAR_RUNTIME_CONCRETE_STATE_H

#include <cstdint>

#include "runtime/int_vector.h"
#include "runtime/public_state.h"

class SymbolicState;

class ConcreteState : public PublicState {
public:
    // Integers, meta integers and clock values 0; locations for the caller
    // to set.
    explicit ConcreteState(System& system);
    ConcreteState(const ConcreteState& other);
    ConcreteState& operator=(const ConcreteState&) = delete;
    ~ConcreteState() override;

    int32_t* getIntegers() override { return integers.data(); }
    int32_t* getMetaIntegers() override { return metaIntegers.data(); }
    // Tests each constraint in order; never changes the state.
    bool constrain(const dbm::ClockConstraint* constraints, uint32_t n) override;
    bool satisfies(int32_t i, int32_t j, dbm::RawBound raw) override;
    void setClock(int32_t clock, int32_t value) override;
    const Location& getLocation(int32_t process) override { return *locations[process]; }
    System& getSystem() override { return *system; }
    ConcreteState* asConcreteState() override { return this; }

    void setLocation(int32_t process, const Location* location) { locations[process] = location; }
    uint32_t processCount() const;
    double* getClockValues() { return clockValues; }
    uint32_t getClockCount() const { return clockCount; }

    // Locations and integers into the symbolic state, whose zone becomes
    // every clock >= 0; its flags stay.
    void toSymbolicState(SymbolicState& state) const;
    bool hasUrgentOrCommittedLocation() const;
    bool isUrgentSynchronisationEnabled();
    // No urgent or committed location and no enabled urgent
    // synchronisation.
    bool canDelay();
    // Over the locations' indices, then the integers.
    uint32_t hash(uint32_t seed) const;

private:
    System* system;
    const Location** locations;
    IntVector integers;
    IntVector metaIntegers;
    double* clockValues;
    uint32_t clockCount;
};

#endif
