#include "runtime/system.h"

#include <memory>
#include <ostream>

#include <boost/format.hpp>

#include "base/assert.h"
#include "base/exceptions.h"
#include "base/words.h"
#include "runtime/concrete_state.h"
#include "runtime/location.h"
#include "runtime/symbolic_state.h"

namespace {

const uint64_t MAX_LOCATIONS = 16777216;

} // namespace

System::System()
    : hasChannelPriorities(false), hasStopWatches(false), hasStrictInvariants(false),
      hasStrictLowerBoundOnControllableEdges(false), stopWatchUsed(false),
      priorityOrderTotal(false), stateSlotCount(0), metaSlotCount(0), timeClock(-1),
      priorityCount(0), priorityRowWords(0), reservedLocations(0)
{
}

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

Variable* System::addVariable(Variable* variable)
{
    variable->setLayoutIndex(static_cast<uint32_t>(variables.size()));
    variables.emplace_back(variable);
    return variable;
}

ConstantVariable* System::addConstant(int32_t value)
{
    return adopt(new ConstantVariable(value));
}

void System::removeVariable(uint32_t m)
{
    if (m < variables.size()) {
        variables.resize(m);
    }
}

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

void System::noteDiscrete(std::vector<int32_t>& list)
{
    list.push_back(nextIndex());
    discreteVariables.push_back(nextIndex());
}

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

template <class BitVariable>
std::vector<BitVariable*> System::addBitArray(const std::string& name, int32_t first,
                                              const std::vector<bool>& bits,
                                              std::vector<int32_t>& list, int32_t& slotCount)
{
    std::vector<BitVariable*> result;
    result.reserve(bits.size());
    for (size_t k = 0; k < bits.size(); ++k) {
        if (k % 32 == 0) {
            ++slotCount;
        }
        // The element number is computed in 64 bits: first + k may pass
        // INT32_MAX for an array that ends there.
        std::string element = (boost::format("%1%[%2%]") % name % (int64_t(first) + int64_t(k))).str();
        noteDiscrete(list);
        result.push_back(adopt(new BitVariable(element, static_cast<uint32_t>(k % 32), bits[k],
                                               static_cast<uint32_t>(slotCount - 1))));
    }
    return result;
}

std::vector<StateBitVariable*> System::addStateBitArray(const std::string& name, int32_t first,
                                                        const std::vector<bool>& bits)
{
    return addBitArray<StateBitVariable>(name, first, bits, stateVariables, stateSlotCount);
}

std::vector<MetaBitVariable*> System::addMetaBitArray(const std::string& name, int32_t first,
                                                      const std::vector<bool>& bits)
{
    return addBitArray<MetaBitVariable>(name, first, bits, metaVariables, metaSlotCount);
}

Variable* System::findVariable(const std::string& name) const
{
    for (const base::Ref<Variable>& v : variables) {
        if (v->getName() == name) {
            return v.get();
        }
    }
    return nullptr;
}

void System::writeLayout(std::ostream& out) const
{
    for (const base::Ref<Variable>& v : variables) {
        v->writeLayout(out);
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
    if (findVariable("#depth") == nullptr) {
        MetaVariable* depth = addMetaVariable("#depth", 0, INT32_MAX, 0);
        appendAfterUpdate(base::Ref<Expression>(new IncrementVariable(depth)));
    }
}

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
            if (const StateVariable* v = dynamic_cast<const StateVariable*>(variables[i].get())) {
                result.insert(v->getSlot());
            }
        }
    }
    return result;
}

ClockVariable* System::addTimeClock()
{
    timeClock = static_cast<int32_t>(clocks.size());
    return addClock("#time");
}

void System::removeTimeClock()
{
    if (timeClock != -1) {
        variables.pop_back();
        clocks.pop_back();
        timeClock = -1;
    }
}

std::string System::clockName(uint32_t clock) const
{
    return variables[size_t(clocks[clock])]->getName();
}

ConstantVariable* System::addProcess(Process* process)
{
    const int32_t number = static_cast<int32_t>(processes.size());
    process->number = number;
    processes.emplace_back(process);
    return addConstant(number);
}

void System::reserveLocations(uint64_t count)
{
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
    if (locations.size() >= reservedLocations) {
        throw Bug("More locations added than reserved");
    }
    locations.emplace_back(static_cast<int32_t>(locations.size()), process, number, name,
                           committed, urgent);
    return &locations.back();
}

void System::prepareProcesses()
{
    for (const base::Ref<Process>& p : processes) {
        p->prepare(*this);
    }
}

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
    base::fillWords(s->integers.data(), uint32_t(s->integers.size()), 0);
    base::fillWords(s->metaIntegers.data(), uint32_t(s->metaIntegers.size()), 0);
    for (uint32_t p = 0; p < s->processCount; ++p) {
        s->locations[p] = processes[p]->initialLocation;
    }
    s->zone.setZero();
    for (int32_t index : discreteVariables) {
        Variable* v = variables[size_t(index)].get();
        v->setValue(s, v->getInitialValue());
    }
    applyInitialiser(s);
    for (uint32_t p = 0; p < s->processCount; ++p) {
        const Location& l = s->getLocation(int32_t(p));
        if (l.invariant && l.invariant->evaluate(s) == 0) {
            throw InitialStateUndefinedException();
        }
    }
}

SymbolicState* System::initialState()
{
    SymbolicState* s = allocateState();
    try {
        setUpInitialState(s);
    } catch (...) {
        s->release();
        throw;
    }
    return s;
}

ConcreteState* System::initialConcreteState()
{
    std::unique_ptr<ConcreteState> s(new ConcreteState(*this));
    for (int32_t index : discreteVariables) {
        Variable* v = variables[size_t(index)].get();
        v->setValue(s.get(), v->getInitialValue());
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
        Variable* v = variables[size_t(index)].get();
        os << v->getName() << "=" << v->getValue(state) << " ";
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
