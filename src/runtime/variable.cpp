/*
 * Stores and finds the values behind a model's variables: in a state's integers or meta integers,
 * in single bits of those, in static memory shared by all states, or as fixed numbers. Every
 * variable is reached through the same cell calls with a layout index; single variables ignore the
 * index, while arrays subtract their own layout index from it to get an element offset. An array's
 * layout index must therefore be set before its cells are used. Writes report a refused value by
 * returning false and leave the old value in place. Arrays can also hand out a separate variable
 * for one element, which works on the same storage as the array.
 */
#include "runtime/variable.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <utility>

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

// Tests in unsigned arithmetic so that bit 31, the sign bit of the cell, behaves like the others.
// The result is 1 or 0, never the mask itself.
int32_t readBit(const int32_t* cells, uint32_t slot, uint32_t mask)
{
    return (static_cast<uint32_t>(cells[slot]) & mask) != 0 ? 1 : 0;
}

// Changes one bit and keeps the other 31, which may belong to other variables sharing the slot. A
// nonzero value sets the bit: with word 5 and mask 2, value 9 gives 7, and value 0 leaves 5.
void writeBit(int32_t* cells, uint32_t slot, uint32_t mask, int32_t value)
{
    uint32_t word = static_cast<uint32_t>(cells[slot]);
    cells[slot] = static_cast<int32_t>(value != 0 ? (word | mask) : (word & ~mask));
}

uint32_t bitMask(uint32_t bit)
{
    // Shifting a 32-bit value by 32 or more is undefined, so the bit number must already be
    // reduced to its place within one word.
    VESKAR_ASSERT(bit < 32);
    return 1u << bit;
}

// index:keyword:min:max:init:slot:name
void writeLine(std::ostream& out, uint32_t index, const char* keyword, int32_t minimum,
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

// Access starts as OTHER with no slot or place. Derived constructors whose values lie in plain
// state integers or static memory overwrite these fields; the rest keep OTHER and are reached
// through getCell and setCell.
Variable::Variable(bool constant, int32_t initialValue, int32_t minimum, int32_t maximum,
                   const std::string& name)
    : layoutIndex(0), constant(constant), cells(false), access(OTHER), accessSpan(0), accessSlot(0),
      accessPlace(nullptr), initialValue(initialValue), minimum(minimum), maximum(maximum), name(name)
{
}

int32_t Variable::getCell(PublicState*, uint32_t)
{
    return initialValue;
}

// The fallback for kinds that cannot be assigned, such as locations and constants: reaching it is
// a program error and throws instead of returning false.
bool Variable::setCell(PublicState*, uint32_t, int32_t)
{
    readOnly();
}

bool Variable::incrementCell(PublicState* state, uint32_t index, int32_t delta)
{
    // Goes through the variable's own read and write, so the sum meets the same range check as an
    // assignment: with maximum 10, adding 1 to 10 returns false and the cell stays 10.
    return setCell(state, index, arith::add(getCell(state, index), delta));
}

std::string Variable::getName() const
{
    return name;
}

void Variable::writeLayout(std::ostream& out) const
{
    // This fallback ends its own line; the overrides below write no line end.
    out << layoutIndex << ":unknown\n";
}

std::string Variable::cellName(uint32_t) const
{
    return getName();
}

int32_t Variable::cellInitialValue(uint32_t) const
{
    return initialValue;
}

void Variable::writeCellLayout(std::ostream& out, uint32_t) const
{
    writeLayout(out);
}

void Variable::setLayoutIndex(uint32_t index)
{
    layoutIndex = index;
    // A variable counts as reading its own index. An index set earlier is not taken out of the
    // set, so a second call with another number leaves both in it.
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
    access = STATE;
    accessSpan = 1;
    accessSlot = slot;
}

int32_t StateVariable::getCell(PublicState* state, uint32_t)
{
    return integers(state)[slot];
}

bool StateVariable::setCell(PublicState* state, uint32_t, int32_t value)
{
    // The check comes before the store, so a refused value leaves the state untouched.
    if (!inRange(value)) {
        return false;
    }
    integers(state)[slot] = value;
    return true;
}

void StateVariable::writeLayout(std::ostream& out) const
{
    writeLine(out, layoutIndex, "var", minimum, maximum, initialValue, slot, name);
}

// Unlike StateVariable, this leaves access at OTHER, because the slot counts into the meta
// integers and not the state integers.
MetaVariable::MetaVariable(int32_t initialValue, int32_t minimum, int32_t maximum,
                           const std::string& name, uint32_t slot)
    : Variable(false, initialValue, minimum, maximum, name), slot(slot)
{
}

int32_t MetaVariable::getCell(PublicState* state, uint32_t)
{
    return metaIntegers(state)[slot];
}

bool MetaVariable::setCell(PublicState* state, uint32_t, int32_t value)
{
    if (!inRange(value)) {
        return false;
    }
    metaIntegers(state)[slot] = value;
    return true;
}

void MetaVariable::writeLayout(std::ostream& out) const
{
    writeLine(out, layoutIndex, "meta", minimum, maximum, initialValue, slot, name);
}

StateBitVariable::StateBitVariable(const std::string& name, uint32_t bit, bool initialBit,
                                   uint32_t slot)
    : Variable(false, initialBit ? 1 : 0, 0, 1, name), mask(bitMask(bit)), slot(slot)
{
}

int32_t StateBitVariable::getCell(PublicState* state, uint32_t)
{
    return readBit(integers(state), slot, mask);
}

bool StateBitVariable::setCell(PublicState* state, uint32_t, int32_t value)
{
    // No range check is needed, since any nonzero value is stored as 1. Incrementing a bit that is
    // already set computes 2 and leaves the bit at 1.
    writeBit(integers(state), slot, mask, value);
    return true;
}

void StateBitVariable::writeLayout(std::ostream& out) const
{
    writeLine(out, layoutIndex, "var", 0, 1, initialValue, slot, name);
}

MetaBitVariable::MetaBitVariable(const std::string& name, uint32_t bit, bool initialBit,
                                 uint32_t slot)
    : Variable(false, initialBit ? 1 : 0, 0, 1, name), mask(bitMask(bit)), slot(slot)
{
}

int32_t MetaBitVariable::getCell(PublicState* state, uint32_t)
{
    return readBit(metaIntegers(state), slot, mask);
}

bool MetaBitVariable::setCell(PublicState* state, uint32_t, int32_t value)
{
    writeBit(metaIntegers(state), slot, mask, value);
    return true;
}

void MetaBitVariable::writeLayout(std::ostream& out) const
{
    writeLine(out, layoutIndex, "meta", 0, 1, initialValue, slot, name);
}

// The value lives in the object itself, and both value and accessPlace point at it, so the object
// must stay at its address while either pointer is in use.
StaticVariable::StaticVariable(int32_t minimum, int32_t maximum, const std::string& name)
    : Variable(false, minimum, minimum, maximum, name), own(minimum), value(&own)
{
    access = STATIC;
    accessSpan = 1;
    accessPlace = value;
}

// The cell of a StaticArray: value points at the array's element instead of at own, so writes
// through the cell and through the array are seen by both. The place must outlive the cell.
StaticVariable::StaticVariable(int32_t minimum, int32_t maximum, const std::string& name,
                               int32_t* place, Variable* keeper)
    : Variable(false, minimum, minimum, maximum, name), own(minimum), value(place), keeper(keeper)
{
    access = STATIC;
    accessSpan = 1;
    accessPlace = value;
}

int32_t StaticVariable::getCell(PublicState*, uint32_t)
{
    // The state is not consulted: a static value is the same whichever state asks, and a write
    // through one is seen from all of them.
    return *value;
}

bool StaticVariable::setCell(PublicState*, uint32_t, int32_t v)
{
    if (!inRange(v)) {
        return false;
    }
    *value = v;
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

int32_t ClockVariable::getCell(PublicState*, uint32_t)
{
    // Reading yields the clock's number, not its time, which is why the variable is marked
    // constant. Writing, in contrast, sets the clock of that number in the state.
    return clock;
}

bool ClockVariable::setCell(PublicState* state, uint32_t, int32_t value)
{
    // Clock values cannot be negative; the clock is left as it was.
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

int32_t LocationVariable::getCell(PublicState* state, uint32_t)
{
    VESKAR_ASSERT(state != nullptr);
    // Compares addresses, so location must be the very object the state refers to; an equal copy
    // would read as 0.
    return &state->getLocation(process) == location ? 1 : 0;
}

void LocationVariable::writeLayout(std::ostream& out) const
{
    out << layoutIndex << ":location:";
    // Urgent wins when both flags are set. With neither, the field stays empty and two colons
    // follow each other.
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

VariableArray::VariableArray(bool constant, int32_t minimum, int32_t maximum,
                             const std::string& prefix, int32_t lower, uint32_t count,
                             bool cutNames, std::vector<int32_t> values)
    : Variable(constant, values.empty() ? 0 : values.front(), minimum, maximum, prefix),
      count(count), lower(lower), cutNames(cutNames), initial(std::move(values))
{
    // The initial values come as one per element, as a single value shared by all, or as none,
    // which stands for 0. The check reads the member because the parameter has been moved from by
    // now.
    VESKAR_ASSERT(initial.size() == count || initial.size() <= 1);
    cells = true;
    // One value for all when they are all the same.
    if (initial.size() > 1 &&
        std::all_of(initial.begin(), initial.end(), [this](int32_t v) { return v == initial.front(); })) {
        // For example 7, 7, 7 is kept as a single 7; cellInitialValue recognises the size of 1 and
        // answers it for every index.
        initial.resize(1);
        initial.shrink_to_fit();
    }
}

uint32_t VariableArray::offsetOf(uint32_t index) const
{
    // The subtraction is unsigned: an index below layoutIndex would wrap to a huge offset, so it
    // has to be ruled out first.
    VESKAR_ASSERT(holds(index));
    return index - layoutIndex;
}

std::string VariableArray::cellName(uint32_t index) const
{
    // The element number in 64 bits: lower + k may pass INT32_MAX.
    std::string cell = name + "[" + std::to_string(int64_t(lower) + int64_t(offsetOf(index))) + "]";
    // Cutting can remove the closing bracket and digits of the element number, so several elements
    // may end up with the same name. findCell relies on the same length.
    if (cutNames && cell.size() > 254) {
        cell.resize(254);
    }
    return cell;
}

int32_t VariableArray::cellInitialValue(uint32_t index) const
{
    const uint32_t k = offsetOf(index);
    // The size of 1 is tested first, as k may then be far beyond the single stored value.
    return initial.size() == 1 ? initial.front() : initial.empty() ? 0 : initial[k];
}

// Returns the layout index of the element with the wanted name, or -1. The result is 64 bits wide
// so that -1 cannot be mistaken for an index.
int64_t VariableArray::findCell(const std::string& wanted) const
{
    if (wanted.compare(0, name.size(), name) != 0) {
        return -1;
    }
    // A name of exactly 254 characters may be whole or cut, so it goes to the search below with
    // the longer ones.
    if (wanted.size() < 254) {
        // Not cut: "prefix[n]" names one element at most.
        const std::string rest = wanted.substr(name.size());
        // The shortest suffix is a single digit in brackets, three characters.
        if (rest.size() < 3 || rest.front() != '[' || rest.back() != ']') {
            return -1;
        }
        // strtoll sets errno on overflow but does not clear it on success, so an old error would
        // otherwise reject a good number.
        errno = 0;
        char* end = nullptr;
        const long long n = std::strtoll(rest.c_str() + 1, &end, 10);
        // Parsing must stop exactly at the closing bracket, which rejects an element such as [4x].
        if (errno != 0 || end != rest.c_str() + rest.size() - 1) {
            return -1;
        }
        const int64_t k = int64_t(n) - int64_t(lower);
        // With lower 2 and count 4, a[5] gives k = 3 and is found, while a[6] gives 4 and is not.
        // Rebuilding the name rejects spellings that strtoll accepts but cellName never writes,
        // such as [05] or [+5]. The range test must come first, since k is narrowed for cellName.
        if (k < 0 || k >= int64_t(count) || cellName(layoutIndex + uint32_t(k)) != wanted) {
            return -1;
        }
        return int64_t(layoutIndex) + k;
    }
    // Cut names may be shared by many elements: the first one.
    for (uint32_t k = 0; k < count; ++k) {
        if (cellName(layoutIndex + k) == wanted) {
            return int64_t(layoutIndex) + k;
        }
    }
    return -1;
}

StateArray::StateArray(bool meta, int32_t minimum, int32_t maximum, const std::string& prefix,
                       int32_t lower, uint32_t count, std::vector<int32_t> initial, uint32_t slot)
    : VariableArray(false, minimum, maximum, prefix, lower, count, true, std::move(initial)),
      meta(meta), slot(slot)
{
    // The elements occupy count consecutive integers from slot. Just the state form is opened to
    // direct access; a meta array keeps OTHER, as its slots count into other storage.
    if (!meta) {
        access = STATE;
        accessSpan = count;
        accessSlot = slot;
    }
}

int32_t StateArray::getCell(PublicState* state, uint32_t index)
{
    return (meta ? metaIntegers(state) : integers(state))[slotOf(index)];
}

bool StateArray::setCell(PublicState* state, uint32_t index, int32_t value)
{
    if (!inRange(value)) {
        return false;
    }
    (meta ? metaIntegers(state) : integers(state))[slotOf(index)] = value;
    return true;
}

void StateArray::writeCellLayout(std::ostream& out, uint32_t index) const
{
    writeLine(out, index, meta ? "meta" : "var", minimum, maximum, cellInitialValue(index),
                    slotOf(index), cellName(index));
}

// The new variable shares the element's slot, range and index, so it and the array read and write
// the same integer. It holds no value of its own.
Variable* StateArray::makeCell(uint32_t index)
{
    Variable* cell;
    if (meta) {
        cell = new MetaVariable(cellInitialValue(index), minimum, maximum, cellName(index), slotOf(index));
    } else {
        cell = new StateVariable(cellInitialValue(index), minimum, maximum, cellName(index), slotOf(index));
    }
    cell->setLayoutIndex(index);
    return cell;
}

namespace {

std::vector<int32_t> bitValues(const std::vector<bool>& bits)
{
    std::vector<int32_t> values(bits.size());
    for (size_t k = 0; k < bits.size(); ++k) {
        values[k] = bits[k] ? 1 : 0;
    }
    return values;
}

} // namespace

BitArray::BitArray(bool meta, const std::string& prefix, int32_t lower, const std::vector<bool>& bits,
                   uint32_t slot)
    : VariableArray(false, 0, 1, prefix, lower, static_cast<uint32_t>(bits.size()), false, bitValues(bits)),
      meta(meta), slot(slot)
{
}

int32_t BitArray::getCell(PublicState* state, uint32_t index)
{
    const uint32_t k = offsetOf(index);
    // Bits are packed 32 to a slot: element offset 37 lies in slot + 1, bit 5. setCell and
    // makeCell must split the offset the same way.
    return readBit(meta ? metaIntegers(state) : integers(state), slot + k / 32, bitMask(k % 32));
}

bool BitArray::setCell(PublicState* state, uint32_t index, int32_t value)
{
    const uint32_t k = offsetOf(index);
    writeBit(meta ? metaIntegers(state) : integers(state), slot + k / 32, bitMask(k % 32), value);
    return true;
}

void BitArray::writeCellLayout(std::ostream& out, uint32_t index) const
{
    // Up to 32 neighbouring elements are written with the same slot, and the line does not give
    // the bit.
    writeLine(out, index, meta ? "meta" : "var", 0, 1, cellInitialValue(index),
                    slot + offsetOf(index) / 32, cellName(index));
}

Variable* BitArray::makeCell(uint32_t index)
{
    const uint32_t k = offsetOf(index);
    // The initial value was widened to 0 or 1 by bitValues, and becomes a flag again for the bit
    // variable's constructor.
    const bool bit = cellInitialValue(index) != 0;
    Variable* cell;
    if (meta) {
        cell = new MetaBitVariable(cellName(index), k % 32, bit, slot + k / 32);
    } else {
        cell = new StateBitVariable(cellName(index), k % 32, bit, slot + k / 32);
    }
    cell->setLayoutIndex(index);
    return cell;
}

StaticArray::StaticArray(int32_t minimum, int32_t maximum, const std::string& prefix, int32_t lower,
                         uint32_t count, bool cutNames)
    : VariableArray(false, minimum, maximum, prefix, lower, count, cutNames, {minimum}),
      values(count, minimum)
{
    access = STATIC;
    accessSpan = count;
    // This pointer, and those given to cells by makeCell, lead into the vector's buffer, so values
    // must not be resized after construction.
    accessPlace = values.data();
}

int32_t StaticArray::getCell(PublicState*, uint32_t index)
{
    return values[offsetOf(index)];
}

bool StaticArray::setCell(PublicState*, uint32_t index, int32_t value)
{
    if (!inRange(value)) {
        return false;
    }
    values[offsetOf(index)] = value;
    return true;
}

void StaticArray::writeCellLayout(std::ostream& out, uint32_t index) const
{
    out << index << ":static:" << minimum << ':' << maximum << ':' << cellName(index);
}

Variable* StaticArray::makeCell(uint32_t index)
{
    // Passes the array as keeper along with the address of the element, because the cell's value
    // lies in the array's memory.
    Variable* cell = new StaticVariable(minimum, maximum, cellName(index), &values[offsetOf(index)], this);
    cell->setLayoutIndex(index);
    return cell;
}

// The base range of 0 to 0 does not describe the values; they are read from the initial values and
// are not checked against it.
ConstantArray::ConstantArray(uint32_t count, std::vector<int32_t> values)
    : VariableArray(true, 0, 0, "", 0, count, false, std::move(values))
{
}

int32_t ConstantArray::getCell(PublicState*, uint32_t index)
{
    return cellInitialValue(index);
}

std::string ConstantArray::cellName(uint32_t) const
{
    return std::string();
}

int64_t ConstantArray::findCell(const std::string& wanted) const
{
    // The cells all have the same name, so a match can name only the first of them.
    return wanted.empty() ? int64_t(layoutIndex) : -1;
}

void ConstantArray::writeCellLayout(std::ostream& out, uint32_t index) const
{
    out << index << ":const:" << cellInitialValue(index);
}

Variable* ConstantArray::makeCell(uint32_t index)
{
    Variable* cell = new ConstantVariable(cellInitialValue(index));
    cell->setLayoutIndex(index);
    return cell;
}

int32_t IncrementVariable::evaluate(PublicState* state)
{
    variable->increment(state, 1);
    // The 0 is the value of the expression, not the variable's new value; the evaluation matters
    // for its effect.
    return 0;
}
