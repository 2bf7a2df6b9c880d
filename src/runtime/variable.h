// Variables of a compiled model: every cell that byte code or the System
// reads or writes in a state.  Evaluating a variable gives its value in the
// state.  The System owns them in one vector; a variable's position there is
// its layout index, by which byte code names it.
//
// The cells of an array of plain elements are described once, by one
// VariableArray that the vector holds at each of their indices: a cell then
// costs its index entry and its place in the state, not an object and a
// name of its own.  The cell operations take the layout index so that one
// object can answer for many cells; a one-cell variable ignores it.
//
// Preconditions: the state given to a variable whose value lives in a state
// (state, meta, bit, clock and location variables) is not null and has the
// vectors and processes the variable refers to.  The index given to the cell
// operations of an array is one of its cells.  Writes outside a variable's
// range are refused with false and change nothing.
#ifndef VESKAR_RUNTIME_VARIABLE_H
#define VESKAR_RUNTIME_VARIABLE_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "runtime/expression.h"

class Location;

class Variable : public TrivialExpression {
public:
    Variable(bool constant, int32_t initialValue, int32_t minimum, int32_t maximum,
             const std::string& name);

    // A variable has no sub-expressions and no visit of its own.
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState* state) final { return getValue(state); }

    // The cell at the variable's own layout index.
    int32_t getValue(PublicState* state) { return getCell(state, layoutIndex); }
    // False when refused.
    bool setValue(PublicState* state, int32_t value) { return setCell(state, layoutIndex, value); }
    // setValue of the value plus delta (wrapping at 32 bits).
    bool increment(PublicState* state, int32_t delta) { return incrementCell(state, layoutIndex, delta); }
    virtual std::string getName() const;
    // One layout line without its line end.
    virtual void writeLayout(std::ostream& out) const;

    // The cell with the layout index.  The base class gives the initial
    // value and refuses writes with Bug.
    virtual int32_t getCell(PublicState* state, uint32_t index);
    virtual bool setCell(PublicState* state, uint32_t index, int32_t value);
    bool incrementCell(PublicState* state, uint32_t index, int32_t delta);
    virtual std::string cellName(uint32_t index) const;
    virtual int32_t cellInitialValue(uint32_t index) const;
    virtual void writeCellLayout(std::ostream& out, uint32_t index) const;
    // The object stands for the cells of a VariableArray.
    bool servesCells() const { return cells; }

    // How the byte-code machine reaches the cells without a virtual call.
    // For a cell i with k = i - layoutIndex below accessSpan: STATE, it is
    // element accessSlot + k of the state integers; STATIC, it is
    // accessPlace[k].  Either way a write in range stores the value and one
    // out of range is refused, as getCell and setCell do.  Other cells
    // (accessSpan 0: OTHER) only through getCell and setCell.
    enum Access : uint8_t { OTHER, STATE, STATIC };
    Access getAccess() const { return access; }
    uint32_t getAccessSpan() const { return accessSpan; }
    uint32_t getAccessSlot() const { return accessSlot; }
    int32_t* getAccessPlace() const { return accessPlace; }
    bool allows(int32_t value) const { return inRange(value); }

    uint32_t getLayoutIndex() const { return layoutIndex; }
    // Also enters the index into the variable's own read set.
    void setLayoutIndex(uint32_t index);
    // The value never depends on the state (constants and clocks).
    bool isConstant() const { return constant; }
    int32_t getInitialValue() const { return initialValue; }
    int32_t getMinimum() const { return minimum; }
    int32_t getMaximum() const { return maximum; }

protected:
    bool inRange(int32_t value) const { return minimum <= value && value <= maximum; }

    uint32_t layoutIndex;
    bool constant;
    bool cells;
    Access access;
    uint32_t accessSpan;
    uint32_t accessSlot;
    int32_t* accessPlace;
    int32_t initialValue;
    int32_t minimum;
    int32_t maximum;
    std::string name;
};

// Writes the layout line.
std::ostream& operator<<(std::ostream& out, const Variable& variable);

// Element `slot` of the state integers.
class StateVariable : public Variable {
public:
    StateVariable(int32_t initialValue, int32_t minimum, int32_t maximum, const std::string& name,
                  uint32_t slot);
    int32_t getCell(PublicState* state, uint32_t index) override;
    bool setCell(PublicState* state, uint32_t index, int32_t value) override;
    void writeLayout(std::ostream& out) const override;
    uint32_t getSlot() const { return slot; }

private:
    uint32_t slot;
};

// Element `slot` of the meta integers.
class MetaVariable : public Variable {
public:
    MetaVariable(int32_t initialValue, int32_t minimum, int32_t maximum, const std::string& name,
                 uint32_t slot);
    int32_t getCell(PublicState* state, uint32_t index) override;
    bool setCell(PublicState* state, uint32_t index, int32_t value) override;
    void writeLayout(std::ostream& out) const override;
    uint32_t getSlot() const { return slot; }

private:
    uint32_t slot;
};

// One bit of element `slot` of the state integers; reads 0 or 1, any
// non-zero value sets the bit.
class StateBitVariable : public Variable {
public:
    StateBitVariable(const std::string& name, uint32_t bit, bool initialBit, uint32_t slot);
    int32_t getCell(PublicState* state, uint32_t index) override;
    bool setCell(PublicState* state, uint32_t index, int32_t value) override;
    void writeLayout(std::ostream& out) const override;
    uint32_t getSlot() const { return slot; }
    uint32_t getMask() const { return mask; }

private:
    uint32_t mask;
    uint32_t slot;
};

// One bit of element `slot` of the meta integers.
class MetaBitVariable : public Variable {
public:
    MetaBitVariable(const std::string& name, uint32_t bit, bool initialBit, uint32_t slot);
    int32_t getCell(PublicState* state, uint32_t index) override;
    bool setCell(PublicState* state, uint32_t index, int32_t value) override;
    void writeLayout(std::ostream& out) const override;
    uint32_t getSlot() const { return slot; }
    uint32_t getMask() const { return mask; }

private:
    uint32_t mask;
    uint32_t slot;
};

// A cell outside the states: one value shared by every state, the last one
// written.  Starts at the minimum.
class StaticVariable : public Variable {
public:
    StaticVariable(int32_t minimum, int32_t maximum, const std::string& name);
    // A variable for a cell whose value is kept by another variable (an
    // element of a StaticArray), which it keeps alive.
    StaticVariable(int32_t minimum, int32_t maximum, const std::string& name, int32_t* place,
                   Variable* keeper);
    int32_t getCell(PublicState* state, uint32_t index) override;
    bool setCell(PublicState* state, uint32_t index, int32_t value) override;
    void writeLayout(std::ostream& out) const override;

private:
    int32_t own;
    int32_t* value;  // own, or the place given
    base::Ref<Variable> keeper;
};

// Its value is the clock number; writing resets the clock in the state.
class ClockVariable : public Variable {
public:
    ClockVariable(const std::string& name, int32_t clock);
    int32_t getCell(PublicState* state, uint32_t index) override;
    // Refuses negative values; no upper test.
    bool setCell(PublicState* state, uint32_t index, int32_t value) override;
    void writeLayout(std::ostream& out) const override;
    int32_t getClock() const { return clock; }

private:
    int32_t clock;
};

// 1 while the process is in the location, else 0.  Read-only.
class LocationVariable : public Variable {
public:
    LocationVariable(const std::string& name, int32_t process, const Location* location);
    int32_t getCell(PublicState* state, uint32_t index) override;
    void writeLayout(std::ostream& out) const override;
    int32_t getProcess() const { return process; }
    const Location* getLocation() const { return location; }

private:
    int32_t process;
    const Location* location;  // not owned
};

// A named value; its name is empty.  Read-only.
class ConstantVariable : public Variable {
public:
    explicit ConstantVariable(int32_t value);
    void writeLayout(std::ostream& out) const override;
};

// The cells of an array whose elements are single cells of one kind,
// described once: cell k (k = 0 ... count - 1) has the layout index first
// + k and the name "prefix[lower + k]" (cut to 254 characters where the
// compiler cuts names).  Initial values are kept one per cell, or once
// when they are all the same.
class VariableArray : public Variable {
public:
    uint32_t getFirst() const { return layoutIndex; }
    uint32_t getCount() const { return count; }
    bool holds(uint32_t index) const { return index - layoutIndex < count; }

    std::string cellName(uint32_t index) const override;
    int32_t cellInitialValue(uint32_t index) const override;
    // A one-cell variable for the cell that reads and writes the same
    // place, with the cell's layout index; the caller keeps it.
    virtual Variable* makeCell(uint32_t index) = 0;
    // The first cell with the name, or -1.
    virtual int64_t findCell(const std::string& wanted) const;

protected:
    VariableArray(bool constant, int32_t minimum, int32_t maximum, const std::string& prefix,
                  int32_t lower, uint32_t count, bool cutNames, std::vector<int32_t> initial);
    uint32_t offsetOf(uint32_t index) const;

    uint32_t count;
    int32_t lower;
    bool cutNames;
    std::vector<int32_t> initial;
};

// Elements slot, slot + 1, ... of the state integers (or of the meta
// integers).
class StateArray : public VariableArray {
public:
    StateArray(bool meta, int32_t minimum, int32_t maximum, const std::string& prefix, int32_t lower,
               uint32_t count, std::vector<int32_t> initial, uint32_t slot);
    int32_t getCell(PublicState* state, uint32_t index) override;
    bool setCell(PublicState* state, uint32_t index, int32_t value) override;
    void writeCellLayout(std::ostream& out, uint32_t index) const override;
    Variable* makeCell(uint32_t index) override;
    bool isMeta() const { return meta; }
    uint32_t slotOf(uint32_t index) const { return slot + offsetOf(index); }

private:
    bool meta;
    uint32_t slot;
};

// Bits of the state integers (or of the meta integers), 32 to an integer
// from element slot on.
class BitArray : public VariableArray {
public:
    BitArray(bool meta, const std::string& prefix, int32_t lower, const std::vector<bool>& bits,
             uint32_t slot);
    int32_t getCell(PublicState* state, uint32_t index) override;
    bool setCell(PublicState* state, uint32_t index, int32_t value) override;
    void writeCellLayout(std::ostream& out, uint32_t index) const override;
    Variable* makeCell(uint32_t index) override;

private:
    bool meta;
    uint32_t slot;
};

// Cells outside the states, each starting at the minimum.
class StaticArray : public VariableArray {
public:
    StaticArray(int32_t minimum, int32_t maximum, const std::string& prefix, int32_t lower,
                uint32_t count, bool cutNames);
    int32_t getCell(PublicState* state, uint32_t index) override;
    bool setCell(PublicState* state, uint32_t index, int32_t value) override;
    void writeCellLayout(std::ostream& out, uint32_t index) const override;
    Variable* makeCell(uint32_t index) override;

private:
    // Cells made by makeCell point into it: it never reallocates.
    std::vector<int32_t> values;
};

// Named values without names, such as the numbers of an array of channels.
class ConstantArray : public VariableArray {
public:
    ConstantArray(uint32_t count, std::vector<int32_t> values);
    int32_t getCell(PublicState* state, uint32_t index) override;
    // Empty, as a constant's name is.
    std::string cellName(uint32_t index) const override;
    int64_t findCell(const std::string& wanted) const override;
    void writeCellLayout(std::ostream& out, uint32_t index) const override;
    Variable* makeCell(uint32_t index) override;
};

// A handle on one cell: the variable that serves it and its layout index,
// so that a cell of an array is read and written without an object of its
// own.
class VariableCell {
public:
    VariableCell(Variable* variable, uint32_t index) : variable(variable), index(index) {}
    int32_t getValue(PublicState* state) const { return variable->getCell(state, index); }
    bool setValue(PublicState* state, int32_t value) const { return variable->setCell(state, index, value); }
    std::string getName() const { return variable->cellName(index); }
    int32_t getInitialValue() const { return variable->cellInitialValue(index); }
    bool isConstant() const { return variable->isConstant(); }
    uint32_t getIndex() const { return index; }

private:
    Variable* variable;
    uint32_t index;
};

// Increments its variable by one, ignores a refusal and gives 0.
class IncrementVariable : public TrivialExpression {
public:
    explicit IncrementVariable(Variable* variable) : variable(variable) {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState* state) override;
    Variable* getVariable() const { return variable; }

private:
    Variable* variable;  // owned by the System
};

#endif
