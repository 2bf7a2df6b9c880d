/*
 * Holds the part of the compiled model that builds the variable layout, registers processes and
 * locations, recycles symbolic states and sets up initial states. Adders note a new variable's
 * index and slot from the current sizes, then append it, so the order inside them matters. Later
 * steps walk the index lists gathered that way to initialise or print a state. Locations need
 * their total reserved before the first is added, because states and processes hold plain pointers
 * into the vector. Symbolic states move between callers and a pool, while a concrete state is
 * created anew and handed to its caller.
 */
#include "runtime/system.h"

#include <memory>
#include <ostream>

#include "base/assert.h"
#include "base/exceptions.h"
#include "base/words.h"
#include "runtime/concrete_state.h"
#include "runtime/location.h"
#include "runtime/symbolic_state.h"

namespace {

const uint64_t MAX_LOCATIONS = 16777216;

} // namespace

// With reservedLocations at 0, addLocation throws until reserveLocations has run; a timeClock of
// -1 stands for no time clock.
System::System()
    : hasChannelPriorities(false), hasStopWatches(false), hasStrictInvariants(false),
      hasStrictLowerBoundOnControllableEdges(false), stopWatchUsed(false),
      priorityOrderTotal(false), stateSlotCount(0), metaSlotCount(0), timeClock(-1),
      priorityCount(0), priorityRowWords(0), reservedLocations(0)
{
}

// Only states waiting in the pool are deleted here. A state still in use must be released earlier,
// since its release reaches back into this System.
System::~System()
{
    for (SymbolicState* s : statePool) {
        delete s;
    }
    statePool.clear();
    locations.clear();
    progressMeasures.clear();
    beforeUpdate.reset();
    afterUpdate.reset();
    channelPriorities.clear();
    stateVariables.clear();
    metaVariables.clear();
    discreteVariables.clear();
    clocks.clear();
    madeCells.clear();
    variables.clear();
    processes.clear();
}

void System::accept(ModelVisitor& visitor)
{
    for (const base::Ref<Process>& p : processes) {
        p->accept(visitor);
    }
    visitor.visitSystem(*this);
}

// The index is read from the size before the append, so it equals the position the variable then
// takes: with 12 entries the new one gets 12.
Variable* System::addVariable(Variable* variable)
{
    variable->setLayoutIndex(static_cast<uint32_t>(variables.size()));
    variables.emplace_back(variable);
    return variable;
}

// Makes a new entry on every call; equal values do not share one.
ConstantVariable* System::addConstant(int32_t value)
{
    return adopt(new ConstantVariable(value));
}

void System::removeVariable(uint32_t m)
{
    if (m < variables.size()) {
        variables.resize(m);
        // Variables made for cut-off cells have to go too. Otherwise a later array placed at the
        // same index would be answered by cellVariable with a cell of the old one.
        madeCells.erase(madeCells.lower_bound(m), madeCells.end());
    }
}

// Both numbers are taken before adopt appends. With 12 variables and 3 clocks, the clock gets
// number 3 and clocks[3] becomes 12, its layout index.
ClockVariable* System::addClock(const std::string& name)
{
    int32_t number = static_cast<int32_t>(clocks.size());
    clocks.push_back(nextIndex());
    return adopt(new ClockVariable(name, number));
}

StaticVariable* System::addStaticVariable(const std::string& name, int32_t lower, int32_t upper)
{
    return adopt(new StaticVariable(lower, upper, name));
}

LocationVariable* System::addLocationVariable(int32_t process, const Location* location)
{
    return adopt(new LocationVariable(location->name, process, location));
}

// Must run before the variable is adopted, because nextIndex is the current size; afterwards the
// lists would name the entry behind it.
void System::noteDiscrete(std::vector<int32_t>& list)
{
    list.push_back(nextIndex());
    discreteVariables.push_back(nextIndex());
}

// The slot is the counter's value before the increment, so slots run from 0 without gaps. It is
// separate from the layout index, which also counts clocks, constants and static variables.
StateVariable* System::addStateVariable(const std::string& name, int32_t lower, int32_t upper,
                                        int32_t initialValue)
{
    noteDiscrete(stateVariables);
    return adopt(new StateVariable(initialValue, lower, upper, name,
                                   static_cast<uint32_t>(stateSlotCount++)));
}

MetaVariable* System::addMetaVariable(const std::string& name, int32_t lower, int32_t upper,
                                      int32_t initialValue)
{
    noteDiscrete(metaVariables);
    return adopt(new MetaVariable(initialValue, lower, upper, name,
                                  static_cast<uint32_t>(metaSlotCount++)));
}

// The array keeps the layout index of its first cell, and each of its entries holds a reference to
// the same object. Four cells added at size 10 fill entries 10 to 13, and the next variable gets
// 14. An array without cells would get no entry and so no owner, which is why the adders return
// null before coming here.
template <class A>
A* System::adoptArray(A* array)
{
    VESKAR_ASSERT(array->getCount() > 0);
    array->setLayoutIndex(static_cast<uint32_t>(variables.size()));
    variables.reserve(variables.size() + array->getCount());
    for (uint32_t k = 0; k < array->getCount(); ++k) {
        variables.emplace_back(array);
    }
    return array;
}

// Reached from getVariable only for entries that serve cells, which is what makes the cast valid.
// Although const, it may add to madeCells. The map's reference keeps the returned variable, so the
// pointer must not be used after removeVariable cuts the vector below this index.
Variable* System::cellVariable(uint32_t index) const
{
    std::map<uint32_t, base::Ref<Variable>>::iterator made = madeCells.find(index);
    if (made == madeCells.end()) {
        VariableArray* array = static_cast<VariableArray*>(variables[index].get());
        made = madeCells.emplace(index, base::Ref<Variable>(array->makeCell(index))).first;
    }
    return made->second.get();
}

// Runs before adoptArray, so nextIndex stays fixed during the loop and k supplies the offset: at
// 20 variables, three cells are noted as 20, 21 and 22. Cells and slots are counted apart because
// bit cells share integers.
uint32_t System::noteCells(bool meta, uint32_t count, uint32_t slots)
{
    int32_t& slotCount = meta ? metaSlotCount : stateSlotCount;
    std::vector<int32_t>& list = meta ? metaVariables : stateVariables;
    const uint32_t slot = static_cast<uint32_t>(slotCount);
    slotCount += static_cast<int32_t>(slots);
    for (uint32_t k = 0; k < count; ++k) {
        list.push_back(nextIndex() + int32_t(k));
        discreteVariables.push_back(nextIndex() + int32_t(k));
    }
    return slot;
}

BitArray* System::addBitArray(bool meta, const std::string& name, int32_t first, const std::vector<bool>& bits)
{
    if (bits.empty()) {
        return nullptr;
    }
    const uint32_t count = static_cast<uint32_t>(bits.size());
    // Rounds up to whole integers: 32 bits take one slot and 33 take two. With 5 slots in use, a
    // 40-bit array starts at slot 5 and the next variable of its kind gets slot 7.
    const uint32_t slot = noteCells(meta, count, (count + 31) / 32);
    return adoptArray(new BitArray(meta, name, first, bits, slot));
}

BitArray* System::addStateBitArray(const std::string& name, int32_t first, const std::vector<bool>& bits)
{
    return addBitArray(false, name, first, bits);
}

BitArray* System::addMetaBitArray(const std::string& name, int32_t first, const std::vector<bool>& bits)
{
    return addBitArray(true, name, first, bits);
}

StateArray* System::addIntegerArray(bool meta, const std::string& name, int32_t first, uint32_t count,
                                    int32_t lower, int32_t upper, std::vector<int32_t> initial)
{
    if (count == 0) {
        return nullptr;
    }
    // Unlike bits, each integer cell has a slot of its own, so cells and slots have the same
    // count.
    const uint32_t slot = noteCells(meta, count, count);
    return adoptArray(new StateArray(meta, lower, upper, name, first, count, std::move(initial), slot));
}

StateArray* System::addStateArray(const std::string& name, int32_t first, uint32_t count, int32_t lower,
                                  int32_t upper, std::vector<int32_t> initial)
{
    return addIntegerArray(false, name, first, count, lower, upper, std::move(initial));
}

StateArray* System::addMetaArray(const std::string& name, int32_t first, uint32_t count, int32_t lower,
                                 int32_t upper, std::vector<int32_t> initial)
{
    return addIntegerArray(true, name, first, count, lower, upper, std::move(initial));
}

// The cells are not noted as discrete and take no slot, so setting up or printing a state passes
// over them.
StaticArray* System::addStaticArray(const std::string& name, int32_t first, uint32_t count, int32_t lower,
                                    int32_t upper, bool cutNames)
{
    return count == 0 ? nullptr : adoptArray(new StaticArray(lower, upper, name, first, count, cutNames));
}

ConstantArray* System::addConstantArray(std::vector<int32_t> values)
{
    // The count is taken before the vector is moved from; reading the size within the same
    // argument list could see it already emptied.
    const uint32_t count = static_cast<uint32_t>(values.size());
    return count == 0 ? nullptr : adoptArray(new ConstantArray(count, std::move(values)));
}

// A plain entry is compared by name, while an array is asked once for all its cells and then
// skipped as a block. A match inside an array goes through getVariable, so the search may create
// the one-cell variable.
Variable* System::findVariable(const std::string& name) const
{
    for (uint32_t i = 0; i < variables.size();) {
        const Variable* v = variables[i].get();
        if (!v->servesCells()) {
            if (v->getName() == name) {
                return variables[i].get();
            }
            ++i;
            continue;
        }
        const VariableArray* array = static_cast<const VariableArray*>(v);
        const int64_t found = array->findCell(name);
        if (found >= 0 && uint64_t(found) < variables.size()) {
            return getVariable(uint32_t(found));
        }
        i = array->getFirst() + array->getCount();
    }
    return nullptr;
}

void System::writeLayout(std::ostream& out) const
{
    for (uint32_t i = 0; i < variables.size(); ++i) {
        // The index is passed along because entries of one array share an object, which could not
        // tell otherwise which cell's line to write.
        variables[i]->writeCellLayout(out, i);
        out << '\n';
    }
}

void System::addDistanceVariable()
{
    if (findVariable("#dist") == nullptr) {
        addMetaVariable("#dist", INT32_MIN, INT32_MAX, 0);
    }
}

void System::addDepthVariable()
{
    // The check guards the update chain as well as the name: a second pass would append another
    // increment.
    if (findVariable("#depth") == nullptr) {
        MetaVariable* depth = addMetaVariable("#depth", 0, INT32_MAX, 0);
        appendAfterUpdate(base::Ref<Expression>(new IncrementVariable(depth)));
    }
}

// Indices past the end of the layout are skipped, and so are entries that are not clocks. The
// result holds clock numbers, not layout indices.
std::set<uint32_t> System::clockNumbers(const VariableSet& indices) const
{
    std::set<uint32_t> result;
    for (uint32_t i : indices) {
        if (i < variables.size()) {
            if (const ClockVariable* c = dynamic_cast<const ClockVariable*>(variables[i].get())) {
                result.insert(static_cast<uint32_t>(c->getClock()));
            }
        }
    }
    return result;
}

std::set<uint32_t> System::stateSlots(const VariableSet& indices) const
{
    std::set<uint32_t> result;
    for (uint32_t i : indices) {
        if (i < variables.size()) {
            const Variable* v = variables[i].get();
            if (const StateVariable* one = dynamic_cast<const StateVariable*>(v)) {
                result.insert(one->getSlot());
            } else if (const StateArray* array = dynamic_cast<const StateArray*>(v)) {
                // Meta slots come from a counter of their own, so meta slot 3 would be mistaken
                // for state slot 3 if it were included.
                if (!array->isMeta()) {
                    result.insert(array->slotOf(i));
                }
            }
        }
    }
    return result;
}

ClockVariable* System::addTimeClock()
{
    // Read before addClock appends, when the list's size is still the number the new clock will
    // get.
    timeClock = static_cast<int32_t>(clocks.size());
    return addClock("#time");
}

// Drops the last variable and the last clock without checking what they are, so both must still be
// the time clock. Resetting timeClock turns a second call into a no-op.
void System::removeTimeClock()
{
    if (timeClock != -1) {
        variables.pop_back();
        clocks.pop_back();
        timeClock = -1;
    }
}

// Goes from clock number to layout index to variable. The number must be below getClockCount, as
// neither lookup is checked.
std::string System::clockName(uint32_t clock) const
{
    return variables[size_t(clocks[clock])]->getName();
}

// The number is the process's position in the vector, and states index their current locations by
// it. The constant returned carries the same number.
ConstantVariable* System::addProcess(Process* process)
{
    const int32_t number = static_cast<int32_t>(processes.size());
    process->number = number;
    processes.emplace_back(process);
    return addConstant(number);
}

void System::reserveLocations(uint64_t count)
{
    // The limit itself is allowed: 16777216 passes and 16777217 throws.
    if (count > MAX_LOCATIONS) {
        throw RuntimeError("Cannot handle systems with more than 16777216 locations");
    }
    if (!locations.empty()) {
        // Moving the vector would leave every Location* dangling.
        throw Bug("Locations reserved after the first was added");
    }
    locations.reserve(size_t(count));
    reservedLocations = count;
}

Location* System::addLocation(int32_t process, int32_t number, const std::string& name,
                              bool committed, bool urgent)
{
    // Growing past the reservation could reallocate the vector and invalidate the pointers already
    // returned, so it stops here instead.
    if (locations.size() >= reservedLocations) {
        throw Bug("More locations added than reserved");
    }
    locations.emplace_back(static_cast<int32_t>(locations.size()), process, number, name,
                           committed, urgent, &locationKinds);
    return &locations.back();
}

void System::prepareProcesses()
{
    for (const base::Ref<Process>& p : processes) {
        p->prepare(*this);
    }
    prepareInvariants();
}

// The chain nests to the left: adding a, b and c gives ((a, b), c), which keeps the order of the
// calls. The first expression becomes the chain itself, without a comma node.
void System::appendBeforeUpdate(const base::Ref<Expression>& expr)
{
    beforeUpdate = beforeUpdate ? base::Ref<Expression>(new CommaExpression(beforeUpdate, expr))
                                : expr;
}

void System::appendAfterUpdate(const base::Ref<Expression>& expr)
{
    afterUpdate =
        afterUpdate ? base::Ref<Expression>(new CommaExpression(afterUpdate, expr)) : expr;
}

void System::applyInitialiser(PublicState* state)
{
    if (initialiser) {
        initialiser->evaluate(state);
    }
}

void System::addProgressMeasure(const base::Ref<Expression>& condition,
                                const base::Ref<Expression>& measure)
{
    progressMeasures.emplace_back(condition, measure);
}

// A recycled state still holds its old contents, so the caller has to set whatever it will read.
// The assertion catches a layout that grew after the state was made, when its integer vectors
// would be too short.
SymbolicState* System::allocateState()
{
    if (statePool.empty()) {
        return new SymbolicState(*this);
    }
    SymbolicState* s = statePool.back();
    statePool.pop_back();
    s->pooled = false;
    // The layout does not change once states exist.
    VESKAR_ASSERT(s->processCount == processes.size() &&
                  s->integers.size() == stateSlotCount &&
                  s->metaIntegers.size() == metaSlotCount);
    return s;
}

void System::releaseState(SymbolicState* s)
{
    VESKAR_ASSERT(!s->pooled);  // a second release would hand it out twice
#ifdef VESKAR_CHECKS
    // Whoever reads a pooled state's old contents finds garbage, and
    // whoever forgets to set the locations of a recycled state a null.
    for (uint32_t p = 0; p < s->processCount; ++p) {
        s->locations[p] = nullptr;
    }
    base::fillWords(s->integers.data(), uint32_t(s->integers.size()), int32_t(0x5ABADDED));
    base::fillWords(s->metaIntegers.data(), uint32_t(s->metaIntegers.size()),
                    int32_t(0x5ABADDED));
    s->zone = dbm::fed_t(getClockCount());
    s->storeFlag = 0x5ABADDED;
    s->traceIndex = 0x5ABADDED;
#endif
    s->pooled = true;
    statePool.push_back(s);
}

void System::setUpInitialState(SymbolicState* s)
{
    // Cleared first because setting cells does not cover every bit. A 40-bit array takes two
    // integers and leaves 24 bits no cell writes, which would keep values from the state's
    // previous use.
    base::fillWords(s->integers.data(), uint32_t(s->integers.size()), 0);
    base::fillWords(s->metaIntegers.data(), uint32_t(s->metaIntegers.size()), 0);
    for (uint32_t p = 0; p < s->processCount; ++p) {
        s->locations[p] = processes[p]->initialLocation;
    }
    s->zone.setZero();
    for (int32_t index : discreteVariables) {
        const VariableCell v = getCell(uint32_t(index));
        v.setValue(s, v.getInitialValue());
    }
    applyInitialiser(s);
    // The argument's type selects the overload that uses the constraints from prepareInvariants,
    // so prepareProcesses must have run. The initialiser comes first so that invariants are tested
    // on the values it leaves.
    if (!applyInvariants(s)) {
        throw InitialStateUndefinedException();
    }
}

SymbolicState* System::initialState()
{
    SymbolicState* s = allocateState();
    try {
        // The pool does not track states handed out, so one abandoned by an exception would be
        // lost. The exception goes on to the caller after the release.
        setUpInitialState(s);
    } catch (...) {
        s->release();
        throw;
    }
    return s;
}

ConcreteState* System::initialConcreteState()
{
    // This state does not come from the pool; the unique_ptr frees it if the initialiser or an
    // invariant throws, and gives it up only on success.
    std::unique_ptr<ConcreteState> s(new ConcreteState(*this));
    for (int32_t index : discreteVariables) {
        const VariableCell v = getCell(uint32_t(index));
        v.setValue(s.get(), v.getInitialValue());
    }
    for (uint32_t p = 0; p < processes.size(); ++p) {
        s->setLocation(int32_t(p), processes[p]->initialLocation);
    }
    applyInitialiser(s.get());
    if (!applyInvariants(s.get())) {
        throw InitialStateUndefinedException();
    }
    return s.release();
}

void System::printState(PublicState* state, std::ostream& os) const
{
    for (int32_t index : discreteVariables) {
        // Reads through getCell, not getVariable, so printing does not fill madeCells with a
        // variable for each array cell.
        const VariableCell v = getCell(uint32_t(index));
        os << v.getName() << "=" << v.getValue(state) << " ";
    }
}

void System::printLocations(PublicState* state, std::ostream& os) const
{
    os << "( ";
    for (uint32_t p = 0; p < processes.size(); ++p) {
        os << processes[p]->name << "." << state->getLocation(int32_t(p)).name << " ";
    }
    os << ")";
}

void System::printFullState(PublicState* state, std::ostream& os) const
{
    printLocations(state, os);
    os << " ";
    printState(state, os);
    os << "\n";
}

void System::print(std::ostream& os) const
{
    os << "The system has " << processes.size() << " processes.\n\n";
    for (const base::Ref<Process>& p : processes) {
        p->print(os);
    }
}
