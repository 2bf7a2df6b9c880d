// The layout tree: where every declared name of a compiled model lives.
//
// Storage is one sequence of cells (the System's variable vector).  A node
// stands for a declared name or a part of one (a record field, the one
// element node shared by all elements of an array, the referent of a
// reference); its absolute offset is the layout index of its first cell and
// its size the number of cells it covers.  The root holds the globals, a
// process node the parameters and locals of one process, a function node
// the parameters and locals of one function; lookups walk from a node
// towards the root.
//
// Nodes are made only by addChild (so every node but the root has a
// parent); a node owns its children and its next sibling, never its
// parent.  Offsets, bounds and sizes are filled in by the compiler's size
// and declaration passes; nothing here reports an error: lookups answer
// null when nothing is found.
//
// A node with many children (a template with thousands of locations) keeps
// an index of them by symbol beside the list, so that a look-up costs one
// probe per scope instead of a walk over every sibling.  A child's symbol
// is given once, by the node that makes it, and enters the index then.
#ifndef VESKAR_COMPILER_SYMBOL_H
#define VESKAR_COMPILER_SYMBOL_H

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/object.h"
#include "model/expression.h"
#include "model/statement.h"
#include "model/symbols.h"
#include "model/type.h"

class Symbol : public base::Object, public NARV::AbstractStatementVisitor {
public:
    Symbol();
    ~Symbol() override;
    Symbol(const Symbol&) = delete;
    Symbol& operator=(const Symbol&) = delete;

    // A new node appended after this node's children.
    Symbol* addChild(const std::string& name, const NARV::type_t& type);
    // Releases the children after `child`, one of this node's children
    // (every child when null).
    void removeChildrenAfter(Symbol* child);
    // The entry of one declared name under this node, with the sub-entries
    // its type calls for; null for void and for types that need no cells.
    Symbol* collect(const std::string& name, const NARV::type_t& type, void* data);
    // collect for every symbol of the frame, in frame order; an entry gets
    // the symbol's position as id and the symbol itself.
    void addFrame(const NARV::frame_t& frame);

    // Walking a function body from its node: each block's frame and each
    // iteration variable become children of this node.
    int32_t visitBlockStatement(NARV::BlockStatement* statement) override;
    int32_t visitIterationStatement(NARV::IterationStatement* statement) override;

    // The child standing for the symbol, here or in the ancestors, nearest
    // first; only direct children are searched.  An empty symbol finds
    // nothing.
    Symbol* find(const NARV::symbol_t& symbol);
    // The first direct child with that id.
    Symbol* findById(uint32_t id);

    uint32_t getOffset() const;
    void setOffset(uint32_t absolute);

    // One line per node, children indented by four more blanks.
    void print(const std::string& indent) const;
    void print(const std::string& indent, std::ostream& out) const;

    const NARV::symbol_t& getSymbol() const { return symbol; }
    Symbol* getFirstChild() const { return first.get(); }
    Symbol* getLastChild() const { return last.get(); }
    Symbol* getNext() const { return next.get(); }
    Symbol* getParent() const { return parent; }

    std::string name;         // empty for the root, array elements, query blocks
    NARV::type_t type;        // declared, prefixes included
    NARV::expression_t value; // initialiser, or the argument bound to a parameter
    bool hasValue;            // value was filled from the model
    bool parameter;           // parameter of a process or a function
    bool reference;           // the cell holds the referent's layout index
    int32_t lower;            // array index bounds (or a process-set level's)
    int32_t upper;
    int32_t frameStart;       // function nodes: layout index of the "return" cell
    uint32_t size;            // cells covered
    uint32_t id;              // position in the frame, record or parameter list
    uint32_t offset;          // relative to the parent's absolute offset
    void* data;               // the model symbol's user data, not owned

private:
    struct SymbolHash {
        size_t operator()(const NARV::symbol_t& s) const { return s.hash(); }
    };
    typedef std::unordered_map<NARV::symbol_t, Symbol*, SymbolHash> ChildIndex;

    // Gives the child made here its symbol.
    void bind(Symbol* child, const NARV::symbol_t& s);
    // The direct child standing for the symbol, or null.
    Symbol* findChild(const NARV::symbol_t& s);

    NARV::symbol_t symbol;    // the model symbol; the key of find
    base::Ref<Symbol> first;
    base::Ref<Symbol> last;
    base::Ref<Symbol> next;
    Symbol* parent;
    uint32_t children;
    // Made once the children outnumber a short walk; the first child of
    // each symbol.
    std::unique_ptr<ChildIndex> index;
};

// The type with its reference prefixes removed at any depth of prefixes;
// every other prefix is kept.
NARV::type_t stripReference(const NARV::type_t& type);
// Whether cells of the type hold integers: int, bool, and records with such
// a field; never processes, instances or functions.
bool holdsIntegers(const NARV::type_t& type);

#endif
