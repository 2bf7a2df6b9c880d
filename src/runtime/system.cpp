#include "runtime/system.h"

#include <ostream>

#include <boost/format.hpp>

#include "runtime/location.h"

System::System() : stateSlotCount(0), metaSlotCount(0) {}

System::~System() {}

void System::accept(ModelVisitor& visitor)
{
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
