// Types of symbols and expressions: trees of shared, counted nodes.
#ifndef VESKAR_MODEL_TYPE_H
#define VESKAR_MODEL_TYPE_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "model/kind.h"

namespace NARV {

class symbol_t;
class frame_t;
class expression_t;

// Handle on a type node.  A null handle reads as kind UNKNOWN; the other
// raw accessors need a non-null handle, and child indices lie below
// getChildCount() (both checked in the sanitizer build).
//
// Kinds fall into three classes that decide how the queries walk:
// base kinds (RATE, ARRAY, UNKNOWN..BRANCHPOINT, STRUCT, TYPEDEF, PROCESS,
// PROCESS_SET, INSTANCE, FUNCTION), the wrappers RANGE, LABEL and REF, and
// the prefix kinds (every other value: CONSTANT, URGENT, COMMITTED,
// BROADCAST, META).
class type_t {
public:
    type_t() : data(nullptr) {}
    type_t(const type_t& other);
    type_t& operator=(const type_t& other);
    ~type_t();

    bool operator==(const type_t& other) const { return data == other.data; }
    bool operator!=(const type_t& other) const { return data != other.data; }
    bool operator<(const type_t& other) const;

    // Raw access: looks through nothing.
    Kind getKind() const;
    const position_t& getPosition() const;
    expression_t getExpression() const;
    uint32_t getChildCount() const;
    type_t getChild(uint32_t index) const;
    std::string& getChildLabel(uint32_t index) const;
    bool unknown() const;
    bool isPrefix() const;

    static type_t createPrimitive(Kind kind, position_t position = position_t());
    static type_t createPrefix(const type_t& type, Kind kind, position_t position = position_t());
    static type_t createLabel(const type_t& type, const std::string& name,
                              position_t position = position_t());
    static type_t createTypeDef(const std::string& name, const type_t& type,
                                position_t position = position_t());
    static type_t createArray(const type_t& element, const type_t& size,
                              position_t position = position_t());
    static type_t createRecord(const std::vector<type_t>& types, const std::vector<std::string>& names,
                               position_t position = position_t());
    static type_t createFunction(const type_t& result, const std::vector<type_t>& types,
                                 const std::vector<std::string>& names, position_t position = position_t());
    static type_t createRange(const type_t& base, const expression_t& lower, const expression_t& upper,
                              position_t position = position_t());
    static type_t createProcess(const frame_t& frame, position_t position = position_t());
    static type_t createInstance(const frame_t& frame, position_t position = position_t());
    static type_t createProcessSet(const type_t& type, position_t position = position_t());

    // Whether the type is of the kind, looking through prefixes, ranges,
    // references and labels.
    bool is(Kind kind) const;
    bool isIntegral() const;
    bool isInvariant() const;
    bool isGuard() const;
    bool isConstraint() const;
    bool isFormula() const;
    bool isConstant() const;
    bool isNonConstant() const;

    type_t strip() const;
    type_t stripArray() const;
    // The type of child i, keeping the prefixes around it (new prefix nodes).
    type_t getSub() const { return getSub(0); }
    type_t getSub(uint32_t index) const;
    std::string getLabel(uint32_t index) const;
    uint32_t size() const;
    type_t getArraySize() const;
    std::pair<expression_t, expression_t> getRange() const;
    int32_t findIndexOf(const std::string& name) const;
    type_t subst(const symbol_t& symbol, const expression_t& expr) const;
    type_t rename(const std::string& from, const std::string& to) const;
    std::string toString() const;

    struct type_data;

private:
    explicit type_t(type_data* node) : data(node) {}
    static type_t create(Kind kind, position_t position, uint32_t size);
    static const type_data* downToBaseOrRange(const type_data* node);

    type_data* data;
};

std::ostream& operator<<(std::ostream& out, const type_t& type);

} // namespace NARV

#include "model/symbols.h"
#include "model/expression.h"

#endif
