#include "runtime/variable.h"

#include <ostream>

#include "base/assert.h"
#include "base/exceptions.h"
#include "runtime/arithmetic.h"
#include "runtime/location.h"
#include "runtime/public_state.h"

namespace {

const int32_t CLOCK_MAXIMUM = 1073741823;

int32_t* integers(PublicState* state)
{
    VESKAR_ASSERT(state != nullptr);
    return state->getIntegers();
}

int32_t* metaIntegers(PublicState* state)
{
    VESKAR_ASSERT(state != nullptr);
    return state->getMetaIntegers();
}

int32_t readBit(const int32_t* cells, uint32_t slot, uint32_t mask)
{
    return (static_cast<uint32_t>(cells[slot]) & mask) != 0 ? 1 : 0;
}

void writeBit(int32_t* cells, uint32_t slot, uint32_t mask, int32_t value)
{
    uint32_t word = static_cast<uint32_t>(cells[slot]);
    cells[slot] = static_cast<int32_t>(value != 0 ? (word | mask) : (word & ~mask));
}

uint32_t bitMask(uint32_t bit)
{
    VESKAR_ASSERT(bit < 32);
    return 1u << bit;
}

// index:keyword:min:max:init:slot:name
void writeCellLayout(std::ostream& out, uint32_t index, const char* keyword, int32_t minimum,
                     int32_t maximum, int32_t initialValue, uint32_t slot, const std::string& name)
{
    out << index << ':' << keyword << ':' << minimum << ':' << maximum << ':' << initialValue << ':'
        << slot << ':' << name;
}

[[noreturn]] void readOnly()
{
    throw Bug("Variable::setValue() should never be called.");
}

} // namespace

Variable::Variable(bool constant, int32_t initialValue, int32_t minimum, int32_t maximum,
                   const std::string& name)
    : layoutIndex(0), constant(constant), initialValue(initialValue), minimum(minimum),
      maximum(maximum), name(name)
{
}

int32_t Variable::getValue(PublicState*)
{
    return initialValue;
}

bool Variable::setValue(PublicState*, int32_t)
{
    readOnly();
}

bool Variable::increment(PublicState* state, int32_t delta)
{
    return setValue(state, arith::add(getValue(state), delta));
}

std::string Variable::getName() const
{
    return name;
}

void Variable::writeLayout(std::ostream& out) const
{
    out << layoutIndex << ":unknown\n";
}

void Variable::setLayoutIndex(uint32_t index)
{
    layoutIndex = index;
    reads.insert(index);
}

std::ostream& operator<<(std::ostream& out, const Variable& variable)
{
    variable.writeLayout(out);
    return out;
}

StateVariable::StateVariable(int32_t initialValue, int32_t minimum, int32_t maximum,
                             const std::string& name, uint32_t slot)
    : Variable(false, initialValue, minimum, maximum, name), slot(slot)
{
}

int32_t StateVariable::getValue(PublicState* state)
{
    return integers(state)[slot];
}

bool StateVariable::setValue(PublicState* state, int32_t value)
{
    if (!inRange(value)) {
        return false;
    }
    integers(state)[slot] = value;
    return true;
}

void StateVariable::writeLayout(std::ostream& out) const
{
    writeCellLayout(out, layoutIndex, "var", minimum, maximum, initialValue, slot, name);
}

MetaVariable::MetaVariable(int32_t initialValue, int32_t minimum, int32_t maximum,
                           const std::string& name, uint32_t slot)
    : Variable(false, initialValue, minimum, maximum, name), slot(slot)
{
}

int32_t MetaVariable::getValue(PublicState* state)
{
    return metaIntegers(state)[slot];
}

bool MetaVariable::setValue(PublicState* state, int32_t value)
{
    if (!inRange(value)) {
        return false;
    }
    metaIntegers(state)[slot] = value;
    return true;
}

void MetaVariable::writeLayout(std::ostream& out) const
{
    writeCellLayout(out, layoutIndex, "meta", minimum, maximum, initialValue, slot, name);
}

StateBitVariable::StateBitVariable(const std::string& name, uint32_t bit, bool initialBit,
                                   uint32_t slot)
    : Variable(false, initialBit ? 1 : 0, 0, 1, name), mask(bitMask(bit)), slot(slot)
{
}

int32_t StateBitVariable::getValue(PublicState* state)
{
    return readBit(integers(state), slot, mask);
}

bool StateBitVariable::setValue(PublicState* state, int32_t value)
{
    writeBit(integers(state), slot, mask, value);
    return true;
}

void StateBitVariable::writeLayout(std::ostream& out) const
{
    writeCellLayout(out, layoutIndex, "var", 0, 1, initialValue, slot, name);
}

MetaBitVariable::MetaBitVariable(const std::string& name, uint32_t bit, bool initialBit,
                                 uint32_t slot)
    : Variable(false, initialBit ? 1 : 0, 0, 1, name), mask(bitMask(bit)), slot(slot)
{
}

int32_t MetaBitVariable::getValue(PublicState* state)
{
    return readBit(metaIntegers(state), slot, mask);
}

bool MetaBitVariable::setValue(PublicState* state, int32_t value)
{
    writeBit(metaIntegers(state), slot, mask, value);
    return true;
}

void MetaBitVariable::writeLayout(std::ostream& out) const
{
    writeCellLayout(out, layoutIndex, "meta", 0, 1, initialValue, slot, name);
}

StaticVariable::StaticVariable(int32_t minimum, int32_t maximum, const std::string& name)
    : Variable(false, minimum, minimum, maximum, name), value(minimum)
{
}

int32_t StaticVariable::getValue(PublicState*)
{
    return value;
}

bool StaticVariable::setValue(PublicState*, int32_t v)
{
    if (!inRange(v)) {
        return false;
    }
    value = v;
    return true;
}

void StaticVariable::writeLayout(std::ostream& out) const
{
    out << layoutIndex << ":static:" << minimum << ':' << maximum << ':' << name;
}

ClockVariable::ClockVariable(const std::string& name, int32_t clock)
    : Variable(true, 0, 0, CLOCK_MAXIMUM, name), clock(clock)
{
}

int32_t ClockVariable::getValue(PublicState*)
{
    return clock;
}

bool ClockVariable::setValue(PublicState* state, int32_t value)
{
    if (value < 0) {
        return false;
    }
    VESKAR_ASSERT(state != nullptr);
    state->setClock(clock, value);
    return true;
}

void ClockVariable::writeLayout(std::ostream& out) const
{
    out << layoutIndex << ":clock:" << clock << ':' << getName();
}

LocationVariable::LocationVariable(const std::string& name, int32_t process,
                                   const Location* location)
    : Variable(false, 0, 0, 1, name), process(process), location(location)
{
}

int32_t LocationVariable::getValue(PublicState* state)
{
    VESKAR_ASSERT(state != nullptr);
    return &state->getLocation(process) == location ? 1 : 0;
}

void LocationVariable::writeLayout(std::ostream& out) const
{
    out << layoutIndex << ":location:";
    if (location->urgent) {
        out << "urgent";
    } else if (location->committed) {
        out << "committed";
    }
    out << ':' << getName();
}

ConstantVariable::ConstantVariable(int32_t value) : Variable(true, value, value, value, "") {}

void ConstantVariable::writeLayout(std::ostream& out) const
{
    out << layoutIndex << ":const:" << initialValue;
}

int32_t IncrementVariable::evaluate(PublicState* state)
{
    variable->increment(state, 1);
    return 0;
}
