// The compiled model that the verifier and the simulator work on.
//
// Variables: entry i of the variable vector is the variable with layout
// index i; the adders append and set that index, and positions never change
// afterwards (removeVariable only cuts the vector back).
#ifndef VESKAR_RUNTIME_SYSTEM_H
#define VESKAR_RUNTIME_SYSTEM_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "base/object.h"
#include "runtime/model_element.h"
#include "runtime/variable.h"

class System : public base::Object, public ModelElement {
public:
    // So far the variable table and its adders only: processes, locations,
    // update chains, progress measures, channel priorities and the state
    // pool are added with the successor machinery.
    System();
    ~System() override;

    // Processes first (none yet), then visitSystem.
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
    // One bit variable per initial bit, named "name[first + k]"; the array
    // starts a new integer and takes one more for every 32 bits.
    std::vector<StateBitVariable*> addStateBitArray(const std::string& name, int32_t first,
                                                    const std::vector<bool>& bits);
    std::vector<MetaBitVariable*> addMetaBitArray(const std::string& name, int32_t first,
                                                  const std::vector<bool>& bits);
    // The first variable in layout order with the name; null when none.
    Variable* findVariable(const std::string& name) const;
    // One layout line per variable, in layout order.
    void writeLayout(std::ostream& out) const;

    const std::vector<base::Ref<Variable>>& getVariables() const { return variables; }
    Variable* getVariable(uint32_t index) const { return variables[index].get(); }
    uint32_t getVariableCount() const { return static_cast<uint32_t>(variables.size()); }
    // Layout indices of the state, meta and all discrete variables, and of
    // the clocks by clock number.
    const std::vector<int32_t>& getStateVariables() const { return stateVariables; }
    const std::vector<int32_t>& getMetaVariables() const { return metaVariables; }
    const std::vector<int32_t>& getDiscreteVariables() const { return discreteVariables; }
    const std::vector<int32_t>& getClocks() const { return clocks; }
    int32_t getStateSlotCount() const { return stateSlotCount; }
    int32_t getMetaSlotCount() const { return metaSlotCount; }

private:
    template <class V>
    V* adopt(V* variable)
    {
        addVariable(variable);
        return variable;
    }
    int32_t nextIndex() const { return static_cast<int32_t>(variables.size()); }
    // Appends the next layout index to the index list and to the discrete
    // variables.
    void noteDiscrete(std::vector<int32_t>& list);
    template <class BitVariable>
    std::vector<BitVariable*> addBitArray(const std::string& name, int32_t first,
                                          const std::vector<bool>& bits,
                                          std::vector<int32_t>& list, int32_t& slotCount);

    std::vector<base::Ref<Variable>> variables;
    std::vector<int32_t> stateVariables;
    std::vector<int32_t> metaVariables;
    std::vector<int32_t> discreteVariables;
    std::vector<int32_t> clocks;
    int32_t stateSlotCount;
    int32_t metaSlotCount;
};

#endif
