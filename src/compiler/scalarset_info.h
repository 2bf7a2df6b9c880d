// The model's scalarsets (symmetric index types) as the compiler lays the
// model out: for each scalarset its size, the variables whose values are
// its elements, and per element the processes, variables, meta variables
// and clocks that the element indexes.  The symmetry reduction reads it.
//
// The compiler calls enterArray and leaveArray around the elements of each
// array dimension (and of each free process parameter), pushIndex and
// popIndex around each element, and the adders for what it creates in
// between.  What is added inside a scalarset dimension belongs to the
// element whose index is current in that dimension.  Nothing here reports
// an error; Variable objects are not owned.
#ifndef VESKAR_COMPILER_SCALARSET_INFO_H
#define VESKAR_COMPILER_SCALARSET_INFO_H

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "model/type.h"

class Compiler;
class Variable;

struct ScalarsetElement {
    int32_t id;
    std::vector<int32_t> locations;  // process numbers
    std::vector<Variable*> variables;
    std::vector<Variable*> metaVariables;
    std::vector<int32_t> clocks;

    explicit ScalarsetElement(int32_t id = 0) : id(id) {}
};

struct ScalarsetEntry {
    int32_t size;
    NARV::type_t type;
    // Variables whose values are elements of this scalarset, in layout order.
    std::vector<Variable*> variables;
    std::vector<Variable*> metaVariables;
    std::vector<ScalarsetElement> elements;  // element i has id i
};

class ScalarsetInfo {
public:
    explicit ScalarsetInfo(Compiler* compiler);
    ScalarsetInfo(const ScalarsetInfo&) = delete;
    ScalarsetInfo& operator=(const ScalarsetInfo&) = delete;

    // No scalarset recorded.
    bool isEmpty() const { return entries.empty(); }
    // Some open dimension is a scalarset: what is added now belongs to one
    // of its elements.
    bool insideScalarset() const;

    // Opens a dimension over the index type (or a free parameter's type).
    void enterArray(const NARV::type_t& type);
    void pushIndex(int32_t index);
    void popIndex();
    // Closes the innermost dimension; for a scalarset dimension what was
    // recorded per element joins that scalarset's elements.
    void leaveArray();

    void addVariable(const NARV::type_t& type, Variable* variable);
    void addMetaVariable(const NARV::type_t& type, Variable* variable);
    void addClock(int32_t clock);
    // The position of a process in the System's process list.
    void addLocation(int32_t process);

    // In order of first appearance.
    const std::list<ScalarsetEntry>& getEntries() const { return entries; }

private:
    // The entry of the scalarset type, made on first sight.
    ScalarsetEntry* findScalarset(const NARV::type_t& type);
    // The record of the current index in every open dimension.
    template <class Add>
    void forOpenElements(Add add);

    std::vector<int32_t> indices;
    std::vector<ScalarsetEntry*> dimensions;  // null: not a scalarset
    std::vector<std::map<int32_t, ScalarsetElement>> elementMaps;
    std::list<ScalarsetEntry> entries;
    Compiler* compiler;
};

// Whether two types are the same scalarset: const, reference and meta
// wrappers are looked through, and two named types are the same when their
// names are.
bool sameScalarsetType(const NARV::type_t& a, const NARV::type_t& b);

#endif
