// Symbolic states: the current location of every process, the state and
// meta integers, and a zone over the System's clocks; and the process-wide
// state hook and "#tau" clock index that take part in comparing and writing
// them.
//
// States are not reference counted: each System keeps a pool of them
// (last in, first out).  A state taken from the pool keeps whatever it
// held before, so every producer overwrites all it uses.  In the sanitizer
// build (VESKAR_CHECKS) a released state is poisoned (locations null,
// integers and flags a fill pattern, zone empty) and a second release of a
// pooled state stops the process.
//
// Preconditions: two states compared or assigned belong to one System;
// write() is given a state whose zone holds a non-empty DBM.
#ifndef VESKAR_RUNTIME_SYMBOLIC_STATE_H
#define VESKAR_RUNTIME_SYMBOLIC_STATE_H

#include <cstdint>
#include <iosfwd>
#include <string>

#include "dbm/fed.h"
#include "runtime/int_vector.h"
#include "runtime/public_state.h"
#include "runtime/transition.h"

class System;
class SymbolicState;

typedef int32_t (*StateHook)(SymbolicState* state);

// Installs the hook (null removes it) and returns it.
StateHook setStateHook(StateHook hook);
// The hook's value on the state; 0 without a hook.
int32_t evaluateStateHook(SymbolicState* state);

// The clock number of the verifier's "#tau" clock, -1 when there is none;
// its row and column are never written in the state text.
void setTauClock(int32_t clock);
int32_t getTauClock();

class SymbolicState : public PublicState {
public:
    int32_t* getIntegers() override { return integers.data(); }
    int32_t* getMetaIntegers() override { return metaIntegers.data(); }
    bool constrain(const dbm::ClockConstraint* constraints, uint32_t n) override;
    bool satisfies(int32_t i, int32_t j, dbm::RawBound raw) override;
    void setClock(int32_t clock, int32_t value) override;
    const Location& getLocation(int32_t process) override { return *locations[process]; }
    System& getSystem() override { return *system; }
    SymbolicState* asSymbolicState() override { return this; }

    // --- Pool and copies ---------------------------------------------------------
    // Back to the System's pool.
    void release();
    // Locations, integers, flags and (shared) zone of the source.
    void assign(const SymbolicState& source);
    SymbolicState* clone() const;
    SymbolicState* cloneSharingZone() const { return clone(); }
    // A pooled state with this one's discrete part and flags; its zone is
    // whatever the pooled state held, for the caller to set.
    SymbolicState* cloneDiscrete() const;

    // --- Queries -----------------------------------------------------------------
    // Same locations and integers (meta integers, flags and zones aside).
    bool equalDiscrete(const SymbolicState& other) const;
    // SUPERSET: includes the other, SUBSET: included in it; with a state
    // hook, a state includes only states whose hook value is not smaller
    // than its own.
    dbm::Relation relation(SymbolicState& other);
    bool hasCommittedLocation() const;
    bool hasUrgentOrCommittedLocation() const;
    bool isUrgentSynchronisationEnabled();
    // False for a null or empty transition, or when a moving process's
    // current location is a loop entry.
    bool avoidsLoopEntries(Transition t) const;
    bool isUrgentTransition(Transition t);
    // The sum of the current locations' cost rates.
    int32_t costRate();

    // --- Changes -------------------------------------------------------------------
    // Lets time pass, holding the clocks the current locations stop.
    void delay();
    // Notification points with no effect.
    void canonizeZone() {}
    void zoneRestored() {}

    // --- Output --------------------------------------------------------------------
    // The protocol's text of the first DBM of the zone: full, or minimal.
    void write(std::ostream& os, bool minimal);
    // The same text, appended to `text`.
    void appendText(std::string& text, bool minimal);
    // Locations, zone and variables, readable.
    void print(std::ostream& os);
    void printZone(std::ostream& os) const;

    const uint32_t processCount;
    // Current location of each process.
    const Location** const locations;
    dbm::fed_t zone;
    IntVector integers;
    IntVector metaIntegers;
    // 1 when the passed list must keep the state.
    int32_t storeFlag;
    // Index of the state's link in the trace store, -1 for none.
    int32_t traceIndex;
    System* const system;

private:
    friend class System;
    explicit SymbolicState(System& system);
    ~SymbolicState() override;
    SymbolicState(const SymbolicState&) = delete;
    SymbolicState& operator=(const SymbolicState&) = delete;

    // Set while the state waits in the pool.
    bool pooled;
};

#endif
