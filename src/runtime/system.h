// The compiled model that the verifier and the simulator work on: the
// processes, the variables (the layout), the clocks, every location, the
// update chains, the progress measures, the channel priorities and a pool
// of symbolic states.  The compiler builds it; after prepareProcesses it is
// read-only apart from the pool and the stopwatch-used flag.
//
// Variables: entry i of the variable vector is the variable with layout
// index i; the adders append and set that index, and positions never change
// afterwards (removeVariable only cuts the vector back).  The cells of an
// array of plain elements share one VariableArray: getVariable makes a
// one-cell variable for such a cell when it is asked for one (and keeps it),
// getCell reaches the cell without one, and the byte-code machine alone
// works on the vector itself.
//
// Locations: reserveLocations is called once, before the first location is
// added, with the number of all of them; the vector never reallocates, since
// processes, edges and states point into it.
//
// Preconditions: states, transitions and expressions given to a System
// belong to it; computeRates is called only when hasStopWatches is set.
#ifndef VESKAR_RUNTIME_SYSTEM_H
#define VESKAR_RUNTIME_SYSTEM_H

#include <cstdint>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/object.h"
#include "dbm/fed.h"
#include "runtime/location.h"
#include "runtime/model_element.h"
#include "runtime/process.h"
#include "runtime/transition.h"
#include "runtime/variable.h"

class ConcreteState;
class PublicState;
class SymbolicState;

class System : public base::Object, public ModelElement {
public:
    System();
    ~System() override;

    // Every process, then visitSystem.
    void accept(ModelVisitor& visitor) override;

    // Takes a count on the variable, gives it the next layout index and
    // returns it.
    Variable* addVariable(Variable* variable);
    ConstantVariable* addConstant(int32_t value);
    // Cuts the variable vector back to m entries (dropping temporaries); the
    // index vectors are not touched.
    void removeVariable(uint32_t m);
    // Its clock number is its position in the clock list.
    ClockVariable* addClock(const std::string& name);
    StaticVariable* addStaticVariable(const std::string& name, int32_t lower, int32_t upper);
    LocationVariable* addLocationVariable(int32_t process, const Location* location);
    StateVariable* addStateVariable(const std::string& name, int32_t lower, int32_t upper,
                                    int32_t initialValue);
    MetaVariable* addMetaVariable(const std::string& name, int32_t lower, int32_t upper,
                                  int32_t initialValue);
    // Each array adder makes nothing and answers null for no cells.
    // One bit cell per initial bit, named "name[first + k]"; the array
    // starts a new integer and takes one more for every 32 bits.
    BitArray* addStateBitArray(const std::string& name, int32_t first, const std::vector<bool>& bits);
    BitArray* addMetaBitArray(const std::string& name, int32_t first, const std::vector<bool>& bits);
    // One cell per initial value (a single value stands for all `count`),
    // named "name[first + k]", cut to 254 characters.
    StateArray* addStateArray(const std::string& name, int32_t first, uint32_t count, int32_t lower,
                              int32_t upper, std::vector<int32_t> initial);
    StateArray* addMetaArray(const std::string& name, int32_t first, uint32_t count, int32_t lower,
                             int32_t upper, std::vector<int32_t> initial);
    // Static cells named as above, cut to 254 characters when cutNames.
    StaticArray* addStaticArray(const std::string& name, int32_t first, uint32_t count, int32_t lower,
                                int32_t upper, bool cutNames);
    ConstantArray* addConstantArray(std::vector<int32_t> values);
    // The first variable in layout order with the name; null when none.
    Variable* findVariable(const std::string& name) const;
    // One layout line per variable, in layout order.
    void writeLayout(std::ostream& out) const;

    // For the byte-code machine: arrays' cells hold their VariableArray.
    const std::vector<base::Ref<Variable>>& getVariables() const { return variables; }
    // The variable of the cell; for a cell of an array, a one-cell variable
    // made on the first request and kept.
    Variable* getVariable(uint32_t index) const
    {
        Variable* v = variables[index].get();
        return v->servesCells() ? cellVariable(index) : v;
    }
    VariableCell getCell(uint32_t index) const { return VariableCell(variables[index].get(), index); }
    uint32_t getVariableCount() const { return static_cast<uint32_t>(variables.size()); }
    // Layout indices of the state, meta and all discrete variables, and of
    // the clocks by clock number.
    const std::vector<int32_t>& getStateVariables() const { return stateVariables; }
    const std::vector<int32_t>& getMetaVariables() const { return metaVariables; }
    const std::vector<int32_t>& getDiscreteVariables() const { return discreteVariables; }
    const std::vector<int32_t>& getClocks() const { return clocks; }
    int32_t getStateSlotCount() const { return stateSlotCount; }
    int32_t getMetaSlotCount() const { return metaSlotCount; }

    // "#dist" once.
    void addDistanceVariable();
    // "#depth" once, with its increment appended to the after-update chain.
    void addDepthVariable();
    // The clock numbers of the clock variables among the layout indices.
    std::set<uint32_t> clockNumbers(const VariableSet& indices) const;
    // The slots of the state variables among the layout indices.
    std::set<uint32_t> stateSlots(const VariableSet& indices) const;
    // The clock "#time", and its removal while nothing was added after it.
    ClockVariable* addTimeClock();
    void removeTimeClock();
    int32_t getTimeClock() const { return timeClock; }
    // The number of clocks, the reference clock included: the dimension of
    // every zone of this system.
    uint32_t getClockCount() const { return static_cast<uint32_t>(clocks.size()); }
    // The name of a clock's variable.
    std::string clockName(uint32_t clock) const;

    // --- Processes and locations ---------------------------------------------
    // Numbers the process, appends it and adds a constant of its number.
    ConstantVariable* addProcess(Process* process);
    const std::vector<base::Ref<Process>>& getProcesses() const { return processes; }
    Process* getProcess(uint32_t p) const { return processes[p].get(); }
    uint32_t getProcessCount() const { return static_cast<uint32_t>(processes.size()); }
    // At most 16777216; RuntimeError above.  The count is computed by the
    // caller in 64 bits, so that no product of parameter and location counts
    // wraps below the limit.
    void reserveLocations(uint64_t count);
    Location* addLocation(int32_t process, int32_t number, const std::string& name,
                          bool committed, bool urgent);
    std::vector<Location>& getLocations() { return locations; }
    const LocationKindCounts& getLocationKinds() const { return locationKinds; }
    const std::vector<Location>& getLocations() const { return locations; }
    // Process::prepare on every process, once the compiler is done.
    void prepareProcesses();

    // --- Update chains, initialiser, progress measures -------------------------
    void appendBeforeUpdate(const base::Ref<Expression>& expr);
    void appendAfterUpdate(const base::Ref<Expression>& expr);
    base::Ref<Expression> getBeforeUpdate() const { return beforeUpdate; }
    base::Ref<Expression> getAfterUpdate() const { return afterUpdate; }
    void setInitialiser(const base::Ref<Expression>& expr) { initialiser = expr; }
    void applyInitialiser(PublicState* state);
    // (condition or null, measure).
    void addProgressMeasure(const base::Ref<Expression>& condition,
                            const base::Ref<Expression>& measure);
    const std::vector<std::pair<base::Ref<Expression>, base::Ref<Expression>>>&
    getProgressMeasures() const
    {
        return progressMeasures;
    }

    // --- States --------------------------------------------------------------------
    // The most recently released state of the pool, as it was, or a new one.
    SymbolicState* allocateState();
    // Onto the pool (SymbolicState::release).
    void releaseState(SymbolicState* state);
    // Initial locations and values, all clocks 0, the initialiser run and
    // the invariants applied; InitialStateUndefinedException when one
    // fails, after the state went back to the pool.
    SymbolicState* initialState();
    // The same as a new concrete state, owned by the caller.
    ConcreteState* initialConcreteState();

    // --- Successor steps -----------------------------------------------------------
    // The before-update chain, each edge's assignment, the after-update
    // chain.
    void executeTransition(PublicState* state, Transition t);
    // False at the first invariant of a current location that fails.
    bool applyInvariants(PublicState* state);
    // The same, with the constraints prepareInvariants worked out.
    bool applyInvariants(SymbolicState* state);
    // The delay and applyInvariants in one step, without stop-watches,
    // where every invariant is a constant constraint list that the zone
    // already satisfies (the delay then keeps it non-empty); false, the
    // state untouched, elsewhere.
    bool delayWithinInvariants(SymbolicState* state);
    // Works out, for every location, the constraints of an invariant made
    // of fixed clock bounds (see Location::invariantForm); the others keep
    // being evaluated.  Called by prepareProcesses.
    void prepareInvariants();
    // Writes the stopped set, one bit per clock in (clocks + 31) / 32 words,
    // once some current location gives a clock a rate; true when a clock is
    // stopped.  RuntimeException for a rate other than 0 or 1 and for
    // conflicting rates.
    bool computeRates(PublicState* state, uint32_t* stopped);
    // The clocks the state's locations stop, written to `bits` as by
    // computeRates; null when every clock runs (also without stopwatches).
    const uint32_t* stoppedClocks(PublicState* state, uint32_t* bits)
    {
        return hasStopWatches && computeRates(state, bits) ? bits : nullptr;
    }
    // Replaces the federation by the valuations of the source state's
    // discrete part from which the transition leads into it.
    void stepBack(SymbolicState& source, Transition t, dbm::fed_t& fed, Expression* blocking);

    // --- Channel priorities ------------------------------------------------------
    // n = channels + 1 indices (0 the default), n * n clear bits, and
    // hasChannelPriorities set.
    void initChannelPriorities(uint32_t n);
    // Every x of higher above every y of lower.
    void setChannelPriorities(const std::vector<int32_t>& higher,
                              const std::vector<int32_t>& lower);
    // Gives the channels not mentioned the relations of the default.
    void completeChannelPriorities(const std::vector<bool>& mentioned);
    // Closes the order; false with the message on a cycle.
    bool checkChannelPriorities(std::string& message);
    // x has a strictly higher priority than y.
    bool hasPriority(uint32_t x, uint32_t y) const { return priorityBit(x, y); }
    uint32_t getPriorityIndexCount() const { return priorityCount; }

    // --- Printing ------------------------------------------------------------------
    // "name=value " for every discrete variable.
    void printState(PublicState* state, std::ostream& os) const;
    // "( P.A Q.B )".
    void printLocations(PublicState* state, std::ostream& os) const;
    void printFullState(PublicState* state, std::ostream& os) const;
    // The debug dump of the processes.
    void print(std::ostream& os) const;

    // Copied from the model by the compiler.
    bool hasChannelPriorities;
    bool hasStopWatches;
    bool hasStrictInvariants;
    bool hasStrictLowerBoundOnControllableEdges;
    // Set by the delay when the current locations stopped a clock.
    bool stopWatchUsed;
    // Set by checkChannelPriorities for a total order.
    bool priorityOrderTotal;

private:
    bool priorityBit(uint32_t x, uint32_t y) const
    {
        return (channelPriorities[size_t(x) * priorityRowWords + y / 32] >> (y % 32)) & 1u;
    }
    void setPriorityBit(uint32_t x, uint32_t y, bool on);
    // Runs the rest after the state was taken; gives it back on failure.
    void setUpInitialState(SymbolicState* state);

    template <class V>
    V* adopt(V* variable)
    {
        addVariable(variable);
        return variable;
    }
    // Enters the array at every index of its cells.
    template <class A>
    A* adoptArray(A* array);
    Variable* cellVariable(uint32_t index) const;
    int32_t nextIndex() const { return static_cast<int32_t>(variables.size()); }
    // Appends the next layout index to the index list and to the discrete
    // variables.
    void noteDiscrete(std::vector<int32_t>& list);
    // Enters the next count layout indices as state (or meta) variables and
    // takes that many slots; the first slot.
    uint32_t noteCells(bool meta, uint32_t count, uint32_t slots);
    BitArray* addBitArray(bool meta, const std::string& name, int32_t first, const std::vector<bool>& bits);
    StateArray* addIntegerArray(bool meta, const std::string& name, int32_t first, uint32_t count, int32_t lower,
                                int32_t upper, std::vector<int32_t> initial);

    std::vector<base::Ref<Variable>> variables;
    // The one-cell variables made for cells of arrays, by layout index.
    mutable std::map<uint32_t, base::Ref<Variable>> madeCells;
    std::vector<int32_t> stateVariables;
    std::vector<int32_t> metaVariables;
    std::vector<int32_t> discreteVariables;
    std::vector<int32_t> clocks;
    int32_t stateSlotCount;
    int32_t metaSlotCount;

    std::vector<base::Ref<Process>> processes;
    // The lists of stepBack's recorder, kept with their room between steps.
    std::vector<dbm::ClockConstraint> stepBackConstraints;
    std::vector<std::pair<int32_t, int32_t>> stepBackResets;
    int32_t timeClock;
    uint32_t priorityCount;
    uint32_t priorityRowWords;
    // Row x (x above y) in priorityRowWords words, so that rows can be
    // or-ed word by word.
    std::vector<uint32_t> channelPriorities;
    base::Ref<Expression> beforeUpdate;
    base::Ref<Expression> afterUpdate;
    std::vector<std::pair<base::Ref<Expression>, base::Ref<Expression>>> progressMeasures;
    std::vector<Location> locations;
    uint64_t reservedLocations;
    LocationKindCounts locationKinds;
    std::vector<SymbolicState*> statePool;
    base::Ref<Expression> initialiser;
};

// For declarations that need nothing in the System: no effect, 0.
inline int32_t noValue(System&)
{
    return 0;
}

#endif
