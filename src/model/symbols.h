// Ranges, symbols and frames (scopes) of a model.
#ifndef VESKAR_MODEL_SYMBOLS_H
#define VESKAR_MODEL_SYMBOLS_H

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "model/kind.h"

namespace NARV {

class type_t;
class expression_t;
class frame_t;

// A closed interval of 32-bit integers.  The default range is the canonical
// empty one [INT32_MAX, INT32_MIN], neutral for join and absorbing for
// intersect without special cases.
struct range_t {
    int32_t lower;
    int32_t upper;

    range_t();
    explicit range_t(int32_t value);
    range_t(int32_t lower, int32_t upper);

    bool operator==(const range_t& r) const { return lower == r.lower && upper == r.upper; }
    bool operator!=(const range_t& r) const { return !(*this == r); }
    // Whether this range's lower bound is at most the other's.
    bool operator<=(const range_t& r) const { return lower <= r.lower; }

    bool contains(int32_t value) const { return lower <= value && value <= upper; }
    bool isEmpty() const { return upper < lower; }
    range_t intersect(const range_t& r) const;
    range_t join(const range_t& r) const;
    // Number of values, modulo 2^32: the full 32-bit range answers 0.
    uint32_t size() const;
};

// Handle on a named, typed entity.  Symbols are created by frames only.
// The accessors need a non-null handle (checked in the sanitizer build).
class symbol_t {
public:
    symbol_t() : data(nullptr) {}
    symbol_t(const symbol_t& other);
    symbol_t& operator=(const symbol_t& other);
    ~symbol_t();

    bool operator==(const symbol_t& other) const { return data == other.data; }
    bool operator!=(const symbol_t& other) const { return data != other.data; }
    // Creation order (the null symbol first): the symbols of a model order
    // as they are declared, in every build.
    bool operator<(const symbol_t& other) const;

    bool empty() const { return data == nullptr; }
    // For hashed containers: a value of the creation order, so that a
    // symbol hashes alike in every run.
    size_t hash() const;

    frame_t getFrame() const;
    type_t getType() const;
    void setType(const type_t& type);
    void* getData() const;
    void setData(void* value);
    std::string getName() const;

    struct symbol_data;

private:
    friend class frame_t;
    explicit symbol_t(symbol_data* node) : data(node) {}

    symbol_data* data;
};

// Handle on a scope: symbols in order of addition, an index by name and an
// optional parent.  Neither the parent nor a symbol's frame is counted: the
// owner of a child frame keeps its parent alive.
class frame_t {
public:
    frame_t() : data(nullptr) {}
    frame_t(const frame_t& other);
    frame_t& operator=(const frame_t& other);
    ~frame_t();

    bool operator==(const frame_t& other) const { return data == other.data; }
    bool operator!=(const frame_t& other) const { return data != other.data; }

    bool empty() const { return data == nullptr; }

    static frame_t createFrame();
    static frame_t createFrame(const frame_t& parent);

    // 0 for a null handle.
    uint32_t getSize() const;
    // index < getSize().
    symbol_t getSymbol(uint32_t index) const;
    symbol_t operator[](uint32_t index) const { return getSymbol(index); }
    bool hasParent() const;
    // Throws NoParentException for a root frame.
    frame_t getParent() const;

    // No duplicate test: callers that forbid duplicates ask getIndexOf first.
    symbol_t addSymbol(const std::string& name, const type_t& type, void* userData = nullptr);
    // Appends a symbol that keeps the frame it belongs to.
    void add(const symbol_t& symbol);
    // Appends every symbol of another frame, in order.
    void add(const frame_t& frame);
    // Moves every symbol into the target, which becomes their frame.
    void moveTo(const frame_t& target);
    // Position of the name in this frame only; -1 when absent.
    int32_t getIndexOf(const std::string& name) const;
    // Looks the name up here and then in the ancestors, innermost first.
    // Leaves the answer untouched when the name is unknown.
    bool resolve(const std::string& name, symbol_t& answer) const;

    struct frame_data;

private:
    friend class symbol_t;
    explicit frame_t(frame_data* node);

    frame_data* data;
};

} // namespace NARV

#include "model/type.h"

#endif
