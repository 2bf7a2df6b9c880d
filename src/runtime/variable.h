// Variables of a compiled model: every cell that byte code or the System
// reads or writes in a state.  Evaluating a variable gives its value in the
// state.  The System owns them in one vector; a variable's position there is
// its layout index, by which byte code names it.
//
// Preconditions: the state given to a variable whose value lives in a state
// (state, meta, bit, clock and location variables) is not null and has the
// vectors and processes the variable refers to.  Writes outside a variable's
// range are refused with false and change nothing.
#ifndef VESKAR_RUNTIME_VARIABLE_H
#define VESKAR_RUNTIME_VARIABLE_H

#include <cstdint>
#include <iosfwd>
#include <string>

#include "runtime/expression.h"

class Location;

class Variable : public TrivialExpression {
public:
    Variable(bool constant, int32_t initialValue, int32_t minimum, int32_t maximum,
             const std::string& name);

    // A variable has no sub-expressions and no visit of its own.
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState* state) final { return getValue(state); }

    // The base class gives the initial value.
    virtual int32_t getValue(PublicState* state);
    // False when refused.  The base class raises Bug.
    virtual bool setValue(PublicState* state, int32_t value);
    // setValue of the value plus delta (wrapping at 32 bits).
    virtual bool increment(PublicState* state, int32_t delta);
    virtual std::string getName() const;
    // One layout line without its line end.
    virtual void writeLayout(std::ostream& out) const;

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
    int32_t getValue(PublicState* state) override;
    bool setValue(PublicState* state, int32_t value) override;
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
    int32_t getValue(PublicState* state) override;
    bool setValue(PublicState* state, int32_t value) override;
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
    int32_t getValue(PublicState* state) override;
    bool setValue(PublicState* state, int32_t value) override;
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
    int32_t getValue(PublicState* state) override;
    bool setValue(PublicState* state, int32_t value) override;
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
    int32_t getValue(PublicState* state) override;
    bool setValue(PublicState* state, int32_t value) override;
    void writeLayout(std::ostream& out) const override;

private:
    int32_t value;
};

// Its value is the clock number; writing resets the clock in the state.
class ClockVariable : public Variable {
public:
    ClockVariable(const std::string& name, int32_t clock);
    int32_t getValue(PublicState* state) override;
    // Refuses negative values; no upper test.
    bool setValue(PublicState* state, int32_t value) override;
    void writeLayout(std::ostream& out) const override;
    int32_t getClock() const { return clock; }

private:
    int32_t clock;
};

// 1 while the process is in the location, else 0.  Read-only.
class LocationVariable : public Variable {
public:
    LocationVariable(const std::string& name, int32_t process, const Location* location);
    int32_t getValue(PublicState* state) override;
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
