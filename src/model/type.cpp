/*
 * Represents types as trees of reference-counted nodes, with type_t as the handle to one node. The
 * create functions fix which child holds what, and the queries rely on that layout, mostly by
 * following child 0 through outer layers to the kind that matters. Copied handles share a node, so
 * nodes are filled in while fresh, and subst and rename build new trees instead of editing. A null
 * handle counts as the unknown type in the kind queries, but the raw accessors and the structural
 * ones need a node.
 */
#include "model/type.h"

#include <functional>
#include <ostream>

#include <boost/format.hpp>

#include "base/assert.h"
#include "model/counted.h"

namespace NARV {

// One labelled child; the label stays empty where the layout gives it no name.
struct type_child_t {
    std::string label;
    type_t type;
};

// The node owns its children array, whose length is fixed at creation. Deleting it releases the
// handles inside, so a tree goes away from the top as its last users do.
struct type_t::type_data {
    int32_t count;
    int32_t kind;
    position_t position;
    expression_t expr;  // only the bound holders of a range have one
    uint32_t size;
    type_child_t* children;

    ~type_data() { delete[] children; }  // last child first
};

namespace {

// Base kinds end the descent in is and strip, even when they have children. The default case
// relies on the enumeration order: a kind placed between UNKNOWN and BRANCHPOINT becomes a base
// kind without being named here.
bool isBaseKind(int32_t kind)
{
    switch (kind) {
    case RATE: case ARRAY: case STRUCT: case TYPEDEF: case PROCESS: case PROCESS_SET:
    case INSTANCE: case FUNCTION:
        return true;
    default:
        return kind >= UNKNOWN && kind <= BRANCHPOINT;
    }
}

// These layers are looked through like prefixes, but getSub does not carry them over to a member.
bool isWrapperKind(int32_t kind)
{
    return kind == RANGE || kind == LABEL || kind == REF;
}

// Defined by exclusion, so a new kind is a prefix unless one of the two tests above accepts it.
bool isPrefixKind(int32_t kind)
{
    return !isBaseKind(kind) && !isWrapperKind(kind);
}

} // namespace

// ---------------------------------------------------------------- handles

type_t::type_t(const type_t& other) : data(other.data)
{
    counted::share(data);
}

type_t& type_t::operator=(const type_t& other)
{
    counted::assign(data, other.data);
    return *this;
}

type_t::~type_t()
{
    counted::drop(data);
}

// Orders by node address, so types of equal structure in separate nodes are different keys, and
// the order can change between runs. std::less gives a total order on pointers, which the plain
// operator does not promise.
bool type_t::operator<(const type_t& other) const
{
    return std::less<const type_data*>()(data, other.data);
}

// ---------------------------------------------------------------- raw access

Kind type_t::getKind() const
{
    // The outermost kind alone; is also looks below prefixes and wrappers.
    return data ? static_cast<Kind>(data->kind) : UNKNOWN;
}

const position_t& type_t::getPosition() const
{
    VESKAR_ASSERT(data != nullptr);
    return data->position;
}

expression_t type_t::getExpression() const
{
    VESKAR_ASSERT(data != nullptr);
    return data->expr;
}

// Counts the children of this very node, whereas size first descends to the base kind or range.
uint32_t type_t::getChildCount() const
{
    VESKAR_ASSERT(data != nullptr);
    return data->size;
}

type_t type_t::getChild(uint32_t index) const
{
    VESKAR_ASSERT(data != nullptr && index < data->size);
    return data->children[index].type;
}

// The reference is writable although the method is const. A label changed through it changes for
// every handle that shares the node.
std::string& type_t::getChildLabel(uint32_t index) const
{
    VESKAR_ASSERT(data != nullptr && index < data->size);
    return data->children[index].label;
}

// Looks at the outermost node alone. A label around a null type is not unknown here, though
// is(UNKNOWN) holds for it.
bool type_t::unknown() const
{
    return data == nullptr || data->kind == UNKNOWN;
}

bool type_t::isPrefix() const
{
    return data != nullptr && isPrefixKind(data->kind);
}

// ---------------------------------------------------------------- construction

type_t type_t::create(Kind kind, position_t position, uint32_t size)
{
    // The count of 1 belongs to the returned handle. Children start with empty labels and null
    // types, and the calling function must fill them in before it gives the type away.
    type_data* node = new type_data();
    node->count = 1;
    node->kind = kind;
    node->position = position;
    node->size = size;
    node->children = size > 0 ? new type_child_t[size] : nullptr;
    return type_t(node);
}

type_t type_t::createPrimitive(Kind kind, position_t position)
{
    // A primitive type without a position is the same for every user: one
    // node per kind serves them all (a model makes one per constant and per
    // operator otherwise).  The table holds a count on each, so they live
    // as long as the process.
    if (kind >= UNKNOWN && kind <= BRANCHPOINT && position == position_t()) {
        // Indexed by distance from UNKNOWN, so it depends on these kinds being contiguous. Its
        // nodes are shared and must not be written to; code that fills in a node calls create
        // instead.
        static type_t shared[BRANCHPOINT - UNKNOWN + 1];
        type_t& slot = shared[kind - UNKNOWN];
        if (slot.data == nullptr) {
            slot = create(kind, position, 0);
        }
        return slot;
    }
    return create(kind, position, 0);
}

type_t type_t::createPrefix(const type_t& type, Kind kind, position_t position)
{
    type_t t = create(kind, position, 1);
    t.data->children[0].type = type;
    return t;
}

type_t type_t::createLabel(const type_t& type, const std::string& name, position_t position)
{
    type_t t = create(LABEL, position, 1);
    t.data->children[0].label = name;
    t.data->children[0].type = type;
    return t;
}

// TYPEDEF is a base kind, so is and strip stop at the definition: a typedef of int does not answer
// is(INT).
type_t type_t::createTypeDef(const std::string& name, const type_t& type, position_t position)
{
    type_t t = create(TYPEDEF, position, 1);
    t.data->children[0].label = name;
    t.data->children[0].type = type;
    return t;
}

// Child 0 is the element and child 1 the size, itself a type. getArraySize reads child 1, and
// walks along child 0 reach the element.
type_t type_t::createArray(const type_t& element, const type_t& size, position_t position)
{
    type_t t = create(ARRAY, position, 2);
    t.data->children[0].type = element;
    t.data->children[1].type = size;
    return t;
}

// Names may be fewer than types; the remaining members keep empty labels, and surplus names are
// ignored.
type_t type_t::createRecord(const std::vector<type_t>& types, const std::vector<std::string>& names,
                            position_t position)
{
    type_t t = create(STRUCT, position, static_cast<uint32_t>(types.size()));
    for (size_t i = 0; i < types.size(); ++i) {
        // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): size > 0: there are children
        t.data->children[i].type = types[i];
        if (i < names.size()) {
            t.data->children[i].label = names[i];
        }
    }
    return t;
}

// The result takes child 0 and parameters start at 1, so a function with two parameters has three
// children and its first parameter name is getLabel(1).
type_t type_t::createFunction(const type_t& result, const std::vector<type_t>& types,
                              const std::vector<std::string>& names, position_t position)
{
    type_t t = create(FUNCTION, position, static_cast<uint32_t>(types.size() + 1));
    // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): size > 0: there are children
    t.data->children[0].type = result;
    for (size_t i = 0; i < types.size(); ++i) {
        t.data->children[i + 1].type = types[i];
        if (i < names.size()) {
            t.data->children[i + 1].label = names[i];
        }
    }
    return t;
}

// Child 0 is the base type, and children 1 and 2 hold the lower and upper bound as expressions.
type_t type_t::createRange(const type_t& base, const expression_t& lower, const expression_t& upper,
                           position_t position)
{
    type_t t = create(RANGE, position, 3);
    t.data->children[0].type = base;
    // A fresh node, not createPrimitive: that could return the shared UNKNOWN node, and the bound
    // written below would then show up in every type using it.
    t.data->children[1].type = create(UNKNOWN, position, 0);
    t.data->children[1].type.data->expr = lower;
    t.data->children[2].type = create(UNKNOWN, position, 0);
    t.data->children[2].type.data->expr = upper;
    return t;
}

// Child i describes symbol i of the frame, so an index found by name fits both. Symbols added to
// the frame later do not appear in the type.
type_t type_t::createProcess(const frame_t& frame, position_t position)
{
    uint32_t n = frame.getSize();
    type_t t = create(PROCESS, position, n);
    for (uint32_t i = 0; i < n; ++i) {
        symbol_t s = frame.getSymbol(i);
        t.data->children[i].label = s.getName();
        t.data->children[i].type = s.getType();
    }
    return t;
}

type_t type_t::createInstance(const frame_t& frame, position_t position)
{
    type_t t = createProcess(frame, position);
    // The node is still unshared here, so its kind can be changed in place.
    t.data->kind = INSTANCE;
    return t;
}

// Reads the given node directly, so it must not be null or wrapped. The child types are shared
// with it, not duplicated.
type_t type_t::createProcessSet(const type_t& type, position_t position)
{
    uint32_t n = type.data->size;
    type_t t = create(PROCESS_SET, position, n);
    for (uint32_t i = 0; i < n; ++i) {
        t.data->children[i] = type.data->children[i];
    }
    return t;
}

// ---------------------------------------------------------------- queries

bool type_t::is(Kind kind) const
{
    // Tests each layer on the way down: a label around a range over int answers true for LABEL,
    // RANGE and INT. An array of int answers false for INT, because ARRAY is a base kind and ends
    // the walk.
    const type_data* node = data;
    if (node == nullptr) {
        return kind == UNKNOWN;
    }
    for (;;) {
        if (node->kind == kind) {
            return true;
        }
        // The size test also ends the walk at a prefix or wrapper that was created without a
        // child.
        if (isBaseKind(node->kind) || node->size == 0) {
            return false;
        }
        node = node->children[0].type.data;
        if (node == nullptr) {
            return kind == UNKNOWN;
        }
    }
}

bool type_t::isIntegral() const
{
    return is(INT) || is(BOOL);
}

// The tests from here to isFormula widen step by step, each accepting what the one before accepts.
// An int passes isFormula by falling through to isIntegral, while a plain GUARD passes isGuard but
// not isInvariant.
bool type_t::isInvariant() const
{
    return is(INVARIANT) || isIntegral();
}

bool type_t::isGuard() const
{
    return is(GUARD) || isInvariant();
}

bool type_t::isConstraint() const
{
    return is(CONSTRAINT) || isGuard();
}

bool type_t::isFormula() const
{
    return is(FORMULA) || isConstraint();
}

// Descends child 0 until it meets CONSTANT, so an array is constant when its elements are. A
// struct needs every member constant, and one without members qualifies.
bool type_t::isConstant() const
{
    if (data == nullptr) {
        return false;
    }
    switch (data->kind) {
    case CONSTANT:
        return true;
    case PROCESS: case INSTANCE: case FUNCTION:
        return false;
    case STRUCT:
        for (uint32_t i = 0; i < data->size; ++i) {
            if (!data->children[i].type.isConstant()) {
                return false;
            }
        }
        return true;
    default:
        return data->size > 0 && data->children[0].type.isConstant();
    }
}

// Not the negation of isConstant. A struct with one constant and one variable member fails both
// tests, as do processes, instances and functions; a struct without members passes both.
bool type_t::isNonConstant() const
{
    if (data == nullptr) {
        return true;
    }
    switch (data->kind) {
    case CONSTANT: case PROCESS: case INSTANCE: case FUNCTION:
        return false;
    case STRUCT:
        for (uint32_t i = 0; i < data->size; ++i) {
            if (!data->children[i].type.isNonConstant()) {
                return false;
            }
        }
        return true;
    default:
        return data->size == 0 || data->children[0].type.isNonConstant();
    }
}

// Returns a handle to the existing inner node, not a copy. The result is null when the layers end
// in a null type.
type_t type_t::strip() const
{
    const type_data* node = data;
    while (node != nullptr && !isBaseKind(node->kind) && node->size > 0) {
        node = node->children[0].type.data;
    }
    type_t result;
    // The walk uses a const pointer, but a handle holds a mutable one because sharing changes the
    // node's count.
    counted::assign(result.data, const_cast<type_data*>(node));
    return result;
}

// Strips again after each dimension, so prefixes between them go too: an array of labelled arrays
// of int ends at int.
type_t type_t::stripArray() const
{
    type_t t = strip();
    while (t.data != nullptr && t.data->kind == ARRAY) {
        t = t.data->children[0].type.strip();
    }
    return t;
}

// Down child 0 through prefixes, labels and references, stopping at a base
// kind or a range.
const type_t::type_data* type_t::downToBaseOrRange(const type_data* node)
{
    // Has no null or empty-child test, unlike is, so callers must hold a type that does reach a
    // base kind or a range.
    while (!isBaseKind(node->kind) && node->kind != RANGE) {
        node = node->children[0].type.data;
    }
    return node;
}

// Prefixes are pushed down to the member: member 0 of a constant struct with an int field is a
// constant int. Labels and references on the way are dropped.
type_t type_t::getSub(uint32_t index) const
{
    if (isBaseKind(data->kind) || data->kind == RANGE) {
        return data->children[index].type;
    }
    if (data->kind == LABEL || data->kind == REF) {
        return data->children[0].type.getSub(index);
    }
    type_t sub = data->children[0].type.getSub(index);
    return createPrefix(sub, static_cast<Kind>(data->kind));
}

std::string type_t::getLabel(uint32_t index) const
{
    return downToBaseOrRange(data)->children[index].label;
}

uint32_t type_t::size() const
{
    return downToBaseOrRange(data)->size;
}

// Meant for arrays, where child 1 is the size; a base kind with fewer than two children has
// nothing to read there.
type_t type_t::getArraySize() const
{
    return downToBaseOrRange(data)->children[1].type;
}

std::pair<expression_t, expression_t> type_t::getRange() const
{
    const type_data* node = data;
    // Goes through base kinds too, so an array of int[0,7] yields the element bounds 0 and 7.
    // There must be a RANGE somewhere along child 0.
    while (node->kind != RANGE) {
        node = node->children[0].type.data;
    }
    return std::make_pair(node->children[1].type.data->expr, node->children[2].type.data->expr);
}

// Gives the first child with that label, or -1. For a function, index 0 is the result and
// parameters count from 1.
int32_t type_t::findIndexOf(const std::string& name) const
{
    type_t t = strip();
    if (t.data == nullptr) {
        return -1;
    }
    for (uint32_t i = 0; i < t.data->size; ++i) {
        if (t.data->children[i].label == name) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// Copies the whole tree, changed or not, because its nodes may be shared with other types.
// Replacing N by 5 in int[0,N] reaches the upper bound's holder and gives int[0,5], while the
// original keeps N.
type_t type_t::subst(const symbol_t& symbol, const expression_t& expr) const
{
    if (data == nullptr) {
        return type_t();
    }
    type_t t = create(static_cast<Kind>(data->kind), data->position, data->size);
    for (uint32_t i = 0; i < data->size; ++i) {
        t.data->children[i].label = data->children[i].label;
        t.data->children[i].type = data->children[i].type.subst(symbol, expr);
    }
    if (!data->expr.empty()) {
        t.data->expr = data->expr.subst(symbol, expr);
    }
    return t;
}

// Changes LABEL nodes alone, at any depth. Field, parameter and typedef names equal to the old
// name stay, and so do names inside bound expressions.
type_t type_t::rename(const std::string& from, const std::string& to) const
{
    if (data == nullptr) {
        return type_t();
    }
    type_t t = create(static_cast<Kind>(data->kind), data->position, data->size);
    t.data->expr = data->expr;
    for (uint32_t i = 0; i < data->size; ++i) {
        t.data->children[i].label = data->children[i].label;
        t.data->children[i].type = data->children[i].type.rename(from, to);
    }
    if (data->kind == LABEL && data->size > 0 && t.data->children[0].label == from) {
        t.data->children[0].label = to;
    }
    return t;
}

// ---------------------------------------------------------------- text form

namespace {

// Null means the kind has no name here, and toString then prints its number.
const char* kindName(int32_t kind)
{
    switch (kind) {
    case RATE: return "rate";
    case CONSTANT: return "const";
    case ARRAY: return "array";
    case UNKNOWN: return "unknown";
    case VOID: return "void";
    case CLOCK: return "clock";
    case INT: return "int";
    case BOOL: return "bool";
    case SCALAR: return "scalar";
    case LOCATION: return "location";
    case CHANNEL: return "channel";
    case COST: return "cost";
    case INVARIANT: return "invariant";
    case GUARD: return "guard";
    case DIFF: return "diff";
    case CONSTRAINT: return "constraint";
    case FORMULA: return "formula";
    case BRANCHPOINT: return "branchpoint";
    case RANGE: return "range";
    case LABEL: return "label";
    case STRUCT: return "struct";
    case REF: return "ref";
    case URGENT: return "urgent";
    case COMMITTED: return "committed";
    case BROADCAST: return "broadcast";
    case TYPEDEF: return "def";
    case PROCESS: return "process";
    case INSTANCE: return "instance";
    case FUNCTION: return "function";
    default: return nullptr;
    }
}

} // namespace

// Writes nested parentheses with labels before their children: int[0,7] becomes (range (int) "0"
// "7"), and a typedef T of int becomes (def T:(int)). A null type prints as unknown, a real
// UNKNOWN node as (unknown).
std::string type_t::toString() const
{
    if (data == nullptr) {
        return "unknown";
    }
    // A bound holder prints as its quoted expression alone, which hides its UNKNOWN kind.
    if (!data->expr.empty()) {
        return "\"" + data->expr.toString(false) + "\"";
    }
    std::string text = "(";
    const char* name = kindName(data->kind);
    if (name != nullptr) {
        text += name;
    } else {
        text += (boost::format("type(%1%)") % data->kind).str();
    }
    for (uint32_t i = 0; i < data->size; ++i) {
        text += ' ';
        const type_child_t& child = data->children[i];
        if (!child.label.empty()) {
            text += child.label;
            text += ':';
        }
        text += child.type.toString();
    }
    text += ')';
    return text;
}

std::ostream& operator<<(std::ostream& out, const type_t& type)
{
    return out << type.toString();
}

} // namespace NARV
