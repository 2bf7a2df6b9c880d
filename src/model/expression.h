// Expressions of a model: trees of shared, counted nodes.
#ifndef VESKAR_MODEL_EXPRESSION_H
#define VESKAR_MODEL_EXPRESSION_H

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "base/small_vector.h"
#include "model/kind.h"
#include "model/type.h"

namespace NARV {

class symbol_t;

// Handle on an expression node; a null handle is the empty expression.
// Copying shares the node.  Sub-trees are shared freely between trees, so
// a node is only changed while it is being built (operand slots, setType).
// The accessors of a node (kind, position, value, type, operands) need a
// non-null handle and operand indices below getSize(); the sanitizer build
// checks both.
class expression_t {
public:
    expression_t() : data(nullptr) {}
    expression_t(const expression_t& other);
    expression_t(expression_t&& other) noexcept : data(other.data) { other.data = nullptr; }
    expression_t& operator=(const expression_t& other);
    expression_t& operator=(expression_t&& other) noexcept;
    ~expression_t();

    bool empty() const { return data == nullptr; }
    // Identity of the nodes.
    bool operator==(const expression_t& other) const { return data == other.data; }
    bool operator!=(const expression_t& other) const { return data != other.data; }
    // Order of the node addresses; false when either side is null.
    bool operator<(const expression_t& other) const;

    Kind getKind() const;
    position_t& getPosition();
    const position_t& getPosition() const;
    int32_t getValue() const;
    int32_t getIndex() const { return getValue(); }
    int32_t getSync() const { return getValue(); }
    // The number of operands; 0 for a null handle.
    uint32_t getSize() const;
    expression_t& operator[](uint32_t index);
    const expression_t& operator[](uint32_t index) const;
    expression_t get(uint32_t index) const;
    type_t getType() const;
    void setType(const type_t& type);

    // The symbol the expression designates (a[i].f = 3 designates a).
    symbol_t getSymbol() const;
    // Adds the symbols the expression designates as a place to write.
    void collectTargetSymbols(std::set<symbol_t>& symbols) const;
    // Whether collectTargetSymbols would add anything.
    bool hasTargetSymbol() const;
    bool refersToAnyOf(const std::set<symbol_t>& symbols) const;

    // Symbols that evaluating the expression may read or write, following
    // calls into the recorded sets of the called functions and of the
    // functions those call in turn.
    void collectPossibleReads(std::set<symbol_t>& symbols) const;
    void collectPossibleWrites(std::set<symbol_t>& symbols) const;
    // The same without following calls: a call reads the called function's
    // name and writes what it is given by reference.  What a function's
    // record holds of its body.
    void collectDirectReads(std::set<symbol_t>& symbols) const;
    void collectDirectWrites(std::set<symbol_t>& symbols) const;
    // The part of collectPossibleWrites that the top node adds itself (its
    // assignment target, a called function's writes), without its operands'.
    void collectOwnWrites(std::set<symbol_t>& symbols) const;
    // Whether collectOwnWrites would add anything.
    bool hasOwnWrites() const;
    bool changesVariable() const;
    bool dependsOnAnyOf(const std::set<symbol_t>& symbols) const;
    bool changesAnyOf(const std::set<symbol_t>& symbols) const;

    // Structural equality; types and positions take no part.
    bool equal(const expression_t& other) const;
    // A new top node sharing every operand.
    expression_t clone() const;
    // Copy with every identifier of the symbol replaced by the expression
    // itself; leaves that do not match are shared.
    expression_t subst(const symbol_t& symbol, const expression_t& expr) const;

    // Printed form in the new syntax, or with old set in the old one.
    std::string toString(bool old = false) const;
    void printInto(bool old, std::string& buffer) const;
    // Throws std::runtime_error("Strange expression") for a kind that
    // cannot be printed.
    static int32_t getPrecedence(int32_t kind);
    int32_t getPrecedence() const;

    static expression_t create(Kind kind, position_t position = position_t());
    static expression_t createIdentifier(const symbol_t& symbol, position_t position = position_t());
    static expression_t createConstant(int32_t value, position_t position = position_t());
    static expression_t createDeadlock(position_t position = position_t());
    // direction: 1 sending (c!), 0 receiving (c?).
    static expression_t createSync(const expression_t& channel, int32_t direction,
                                   position_t position = position_t());
    static expression_t createDot(const expression_t& record, int32_t index,
                                  position_t position = position_t(), const type_t& type = type_t());
    static expression_t createUnary(Kind kind, const expression_t& operand,
                                    position_t position = position_t(), const type_t& type = type_t());
    static expression_t createBinary(Kind kind, const expression_t& left, const expression_t& right,
                                     position_t position = position_t(), const type_t& type = type_t());
    static expression_t createTernary(Kind kind, const expression_t& first, const expression_t& second,
                                      const expression_t& third, position_t position = position_t(),
                                      const type_t& type = type_t());
    static expression_t createNary(Kind kind, const std::vector<expression_t>& operands,
                                   position_t position = position_t(), const type_t& type = type_t());

    struct expression_data;

private:
    explicit expression_t(expression_data* node) : data(node) {}
    static expression_t make(int32_t kind, int32_t value, position_t position);
    static void release(expression_data* node);
    template <typename Visit>
    bool anyTarget(Visit visit) const;
    bool printsLeftFirst(bool old) const;
    void printAfterLeft(bool old, std::string& buffer) const;
    void printLeftChain(bool old, std::string& buffer) const;

    expression_data* data;
};

std::ostream& operator<<(std::ostream& out, const expression_t& expr);

// Left-assoc operators nest to any depth through operand 0 (1 + 1 + ...
// + 1, v = 1, v = 1, ...; the parser bounds every other nesting), so walks
// go down that operand in a loop: leftSpine appends the nodes from root
// down operand 0 while descend(node) holds, root first, and answers the
// node where it stopped.  A walk handles that node, then completes the
// spine's nodes from the last to the first.
// The nodes of a spine; almost every spine is a few nodes long.
typedef ::base::SmallVector<const expression_t*, 8> Spine;

template <typename Descend>
const expression_t& leftSpine(const expression_t& root, Descend descend, Spine& spine)
{
    const expression_t* node = &root;
    while (!node->empty() && node->getSize() > 0 && descend(*node)) {
        spine.push_back(node);
        node = &(*node)[0];
    }
    return *node;
}

// Whether some node satisfies the test, trying nodes before their operands
// and operands in order, with a stack of its own.
template <typename Test>
bool anyNode(const expression_t& root, Test test)
{
    Spine pending;
    pending.push_back(&root);
    while (!pending.empty()) {
        const expression_t& node = *pending.back();
        pending.pop_back();
        if (node.empty()) {
            continue;
        }
        if (test(node)) {
            return true;
        }
        for (uint32_t i = node.getSize(); i-- > 0;) {
            pending.push_back(&node[i]);
        }
    }
    return false;
}

} // namespace NARV

#include "model/symbols.h"

#endif
