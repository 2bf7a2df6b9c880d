/*
 * Makes, shares, frees, searches, compares and copies the nodes that expression handles point at.
 * The factories go through make, which sizes a node and its operand slots from kind and value;
 * both must stay fixed afterwards, because arityOf derives the slot count from them again wherever
 * a node is walked or freed. Copying a handle only raises the node's plain, non-atomic count, and
 * the last handle to go frees the node through release. Since operands are shared between trees,
 * clone and subst build new nodes instead of altering old ones.
 */
#include "model/expression.h"

#include <functional>
#include <new>
#include <vector>

#include "base/assert.h"
#include "model/counted.h"
#include "model/expression_node.h"

namespace NARV {

namespace {

// Frees a node made by expression_t::make, with its n operand slots.
void destroy(expression_t::expression_data* node, uint32_t n)
{
    expression_t* slots = node->sub();
    // The slots must already be null here, as release leaves them: a slot still holding a node
    // would call release from its destructor and bring the recursion back.
    for (uint32_t i = n; i-- > 0;) {
        slots[i].~expression_t();
    }
    node->~expression_data();
    ::operator delete(node);
}

} // namespace

// ---------------------------------------------------------------- handles

expression_t::expression_t(const expression_t& other) : data(other.data)
{
    counted::share(data);
}

expression_t& expression_t::operator=(const expression_t& other)
{
    // The release function is passed in because the default drop would use delete, which does not
    // fit a node allocated by make together with its slots.
    counted::assign(data, other.data, &expression_t::release);
    return *this;
}

expression_t& expression_t::operator=(expression_t&& other) noexcept
{
    // Moving a handle onto itself must keep its node. Otherwise the source is emptied before the
    // old node is released, so e = std::move(e[0]) works: the operand has left the old tree by the
    // time that tree is freed.
    if (this != &other) {
        expression_data* old = data;
        data = other.data;
        other.data = nullptr;
        if (old) {
            release(old);
        }
    }
    return *this;
}

expression_t::~expression_t()
{
    if (data) {
        release(data);
    }
}

// Drops one count.  Dead nodes are freed without recursion, so that long
// left-deep chains (1 + 1 + ... + 1) cannot exhaust the stack, and without
// allocating, because this runs while a std::bad_alloc unwinds the
// builders.  The walk keeps its stack inside the dead nodes: a dead node's
// count (no longer needed) holds the number of operand slots still to
// visit, and the slot it descends through holds the way back up.
void expression_t::release(expression_data* node)
{
    if (--node->count != 0) {
        return;
    }
    expression_data* up = nullptr;  // the dead node we descended from
    expression_data* current = node;
    // For a + b with b also held elsewhere, the count starts at 2. Slot 1 gives up b, which only
    // loses a count; slot 0 gives up a, which is freed at once if nobody else holds it; at 0 the
    // sum itself is freed.
    current->count = static_cast<int32_t>(arityOf(current->kind, current->value));
    for (;;) {
        if (current->count > 0) {
            uint32_t slot = static_cast<uint32_t>(--current->count);
            expression_data* child = current->sub()[slot].data;
            current->sub()[slot].data = nullptr;
            // An empty slot or an operand that still has other holders needs no visit; the slot is
            // already null, so destroying the parent cannot drop that count again.
            if (child == nullptr || --child->count != 0) {
                continue;
            }
            uint32_t n = arityOf(child->kind, child->value);
            if (n == 0) {
                destroy(child, 0);
                continue;
            }
            // The emptied slot now stores the parent of current. The count of current stays at
            // this slot's index while the child is worked on, which is how the climb finds the
            // link again.
            current->sub()[slot].data = up;
            up = current;
            current = child;
            current->count = static_cast<int32_t>(n);
            continue;
        }
        expression_data* done = current;
        current = up;
        // Kind and value are still intact at this point, so the arity matches the one the node was
        // allocated with.
        destroy(done, arityOf(done->kind, done->value));  // releases its type, then its symbol
        if (current == nullptr) {
            break;
        }
        // Back in the parent, its count is the index of the slot descended through. The link there
        // is a borrowed pointer, not a counted one, so it must be cleared before the parent is
        // destroyed.
        expression_data*& back = current->sub()[current->count].data;
        up = back;
        back = nullptr;
    }
}

bool expression_t::operator<(const expression_t& other) const
{
    // std::less orders pointers to unrelated nodes consistently, which the built-in comparison
    // does not promise. A null handle is neither before nor after any other, so it does not belong
    // among the keys of an ordered container.
    return data != nullptr && other.data != nullptr &&
           std::less<const expression_data*>()(data, other.data);
}

Kind expression_t::getKind() const
{
    VESKAR_ASSERT(data != nullptr);
    return static_cast<Kind>(data->kind);
}

position_t& expression_t::getPosition()
{
    VESKAR_ASSERT(data != nullptr);
    return data->position;
}

const position_t& expression_t::getPosition() const
{
    VESKAR_ASSERT(data != nullptr);
    return data->position;
}

int32_t expression_t::getValue() const
{
    VESKAR_ASSERT(data != nullptr);
    return data->value;
}

uint32_t expression_t::getSize() const
{
    return data ? arityOf(data->kind, data->value) : 0;
}

// The reference leads into the shared node: assigning through it changes the operand for every
// handle on that node.
expression_t& expression_t::operator[](uint32_t index)
{
    VESKAR_ASSERT(index < getSize());
    return data->sub()[index];
}

const expression_t& expression_t::operator[](uint32_t index) const
{
    VESKAR_ASSERT(index < getSize());
    return data->sub()[index];
}

// Answers a handle with a count of its own, so the operand outlives the tree it was taken from.
expression_t expression_t::get(uint32_t index) const
{
    VESKAR_ASSERT(index < getSize());
    return data->sub()[index];
}

type_t expression_t::getType() const
{
    VESKAR_ASSERT(data != nullptr);
    return data->type;
}

void expression_t::setType(const type_t& type)
{
    VESKAR_ASSERT(data != nullptr);
    data->type = type;
}

// ---------------------------------------------------------------- creation

expression_t expression_t::make(int32_t kind, int32_t value, position_t position)
{
    // One allocation holds the node and the room for its n slots, so the number of operands can
    // never change later.
    uint32_t n = arityOf(kind, value);
    expression_data* node =
        new (::operator new(sizeof(expression_data) + n * sizeof(expression_t))) expression_data();
    node->count = 1;
    node->position = position;
    node->kind = kind;
    node->value = value;
    expression_t* slots = node->sub();
    for (uint32_t i = 0; i < n; ++i) {
        // Each slot must be a constructed, null handle before the factories assign to it, because
        // assignment releases whatever the slot held before.
        new (slots + i) expression_t();
    }
    // The private constructor takes over the count of 1 set above without adding to it.
    return expression_t(node);
}

expression_t expression_t::create(Kind kind, position_t position)
{
    return make(kind, 0, position);
}

expression_t expression_t::createIdentifier(const symbol_t& symbol, position_t position)
{
    expression_t e = make(IDENTIFIER, 0, position);
    e.data->symbol = symbol;
    // An empty symbol is not asked for its type; the node then keeps the default type.
    if (symbol != symbol_t()) {
        e.data->type = symbol.getType();
    }
    return e;
}

expression_t expression_t::createConstant(int32_t value, position_t position)
{
    expression_t e = make(CONSTANT, value, position);
    e.data->type = type_t::createPrimitive(INT);
    return e;
}

expression_t expression_t::createDeadlock(position_t position)
{
    expression_t e = make(DEADLOCK, 0, position);
    e.data->type = type_t::createPrimitive(CONSTRAINT);
    return e;
}

expression_t expression_t::createSync(const expression_t& channel, int32_t direction, position_t position)
{
    // The direction is stored as the node's value, where getSync finds it. The type stays at its
    // default until setType is called.
    expression_t e = make(SYNC, direction, position);
    e.data->sub()[0] = channel;
    return e;
}

expression_t expression_t::createDot(const expression_t& record, int32_t index, position_t position,
                                     const type_t& type)
{
    // The index is stored as the node's value and read back by getIndex.
    expression_t e = make(DOT, index, position);
    e.data->sub()[0] = record;
    e.data->type = type;
    return e;
}

expression_t expression_t::createUnary(Kind kind, const expression_t& operand, position_t position,
                                       const type_t& type)
{
    expression_t e = make(kind, 0, position);
    // The kind decides how many slots exist, so an operand without a slot is dropped rather than
    // written past the node.
    if (e.getSize() > 0) {
        e.data->sub()[0] = operand;
    }
    e.data->type = type;
    return e;
}

expression_t expression_t::createBinary(Kind kind, const expression_t& left, const expression_t& right,
                                        position_t position, const type_t& type)
{
    expression_t e = make(kind, 0, position);
    uint32_t n = e.getSize();
    if (n > 0) {
        e.data->sub()[0] = left;
    }
    if (n > 1) {
        e.data->sub()[1] = right;
    }
    e.data->type = type;
    return e;
}

expression_t expression_t::createTernary(Kind kind, const expression_t& first, const expression_t& second,
                                         const expression_t& third, position_t position, const type_t& type)
{
    // The value is 0 here, so the arity rests on the kind alone. Slots beyond the three given
    // operands stay empty, and operands beyond the arity are ignored.
    expression_t e = make(kind, 0, position);
    const expression_t* given[3] = {&first, &second, &third};
    uint32_t n = e.getSize();
    for (uint32_t i = 0; i < n && i < 3; ++i) {
        e.data->sub()[i] = *given[i];
    }
    e.data->type = type;
    return e;
}

expression_t expression_t::createNary(Kind kind, const std::vector<expression_t>& operands, position_t position,
                                      const type_t& type)
{
    // The number of operands becomes the node's value, since make has only kind and value to size
    // the node from.
    expression_t e = make(kind, static_cast<int32_t>(operands.size()), position);
    uint32_t n = e.getSize();
    for (uint32_t i = 0; i < n && i < operands.size(); ++i) {
        e.data->sub()[i] = operands[i];
    }
    e.data->type = type;
    return e;
}

// ---------------------------------------------------------------- queries

symbol_t expression_t::getSymbol() const
{
    // Each step moves to the operand that carries the designation. For a[i].f = 3 the walk goes
    // from the assignment to the dot, to the array access, to a. Other kinds, such as a constant,
    // end it with an empty symbol.
    const expression_data* node = data;
    while (node != nullptr) {
        switch (node->kind) {
        case IDENTIFIER:
            return node->symbol;
        case ARRAY: case PRE_INCREMENT: case PRE_DECREMENT: case DOT: case SYNC: case CALL:
            // A node without operands has no slot 0 to read.
            if (arityOf(node->kind, node->value) == 0) {
                return symbol_t();
            }
            node = node->sub()[0].data;
            break;
        case INLINE_IF: case COMMA:
            // Operand 1 is the first branch of a conditional and the right side of a comma. For c
            // ? a : b the answer is therefore a alone, whereas anyTarget visits both branches.
            node = node->sub()[1].data;
            break;
        default:
            if (isAssignment(node->kind)) {
                node = node->sub()[0].data;
                break;
            }
            return symbol_t();
        }
    }
    return symbol_t();
}

// Hands the symbols the expression designates as a place to write to
// visit, one by one, until visit answers true; answers whether it did.
template <typename Visit>
bool expression_t::anyTarget(Visit visit) const
{
    const expression_data* node = data;
    while (node != nullptr) {
        switch (node->kind) {
        case ARRAY: case PRE_INCREMENT: case PRE_DECREMENT: case DOT: case SYNC:
            node = node->sub()[0].data;
            break;
        case IDENTIFIER:
            return visit(node->symbol);
        case INLINE_IF:
            // Both branches may be written to, so c ? a : b hands over a and then b; only the
            // first branch recurses. A call, unlike in getSymbol, designates no place to write.
            if (node->sub()[1].anyTarget(visit)) {
                return true;
            }
            node = node->sub()[2].data;
            break;
        case COMMA:
            node = node->sub()[1].data;
            break;
        default:
            if (isAssignment(node->kind)) {
                node = node->sub()[0].data;
                break;
            }
            return false;
        }
    }
    return false;
}

void expression_t::collectTargetSymbols(std::set<symbol_t>& symbols) const
{
    // Answering false keeps the walk going, so that no branch of a conditional is left out.
    anyTarget([&symbols](const symbol_t& symbol) {
        symbols.insert(symbol);
        return false;
    });
}

bool expression_t::hasTargetSymbol() const
{
    return anyTarget([](const symbol_t&) { return true; });
}

bool expression_t::refersToAnyOf(const std::set<symbol_t>& symbols) const
{
    return anyTarget([&symbols](const symbol_t& symbol) { return symbols.count(symbol) != 0; });
}

bool expression_t::equal(const expression_t& other) const
{
    // Loops down operand 0 and recurses on the others, so that left-deep
    // chains are compared without deep recursion.
    const expression_data* a = data;
    const expression_data* b = other.data;
    for (;;) {
        // Sharing makes this more than a shortcut for two nulls: a sub-tree common to both sides
        // is accepted without being walked.
        if (a == b) {
            return true;
        }
        if (a == nullptr || b == nullptr) {
            return false;
        }
        // The arities must agree before the operand loop, which indexes the slots of both nodes
        // with one n.
        uint32_t n = arityOf(a->kind, a->value);
        if (n != arityOf(b->kind, b->value) || a->kind != b->kind || a->value != b->value ||
            a->symbol != b->symbol) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        for (uint32_t i = 1; i < n; ++i) {
            if (!a->sub()[i].equal(b->sub()[i])) {
                return false;
            }
        }
        a = a->sub()[0].data;
        b = b->sub()[0].data;
    }
}

// Needs a non-null handle. Symbol, type and position are carried over, and each operand gains one
// count.
expression_t expression_t::clone() const
{
    expression_t copy = make(data->kind, data->value, data->position);
    copy.data->symbol = data->symbol;
    copy.data->type = data->type;
    uint32_t n = arityOf(data->kind, data->value);
    for (uint32_t i = 0; i < n; ++i) {
        copy.data->sub()[i] = data->sub()[i];
    }
    return copy;
}

// Copies down the spine of operand 0 in a loop and recurses only on the
// other operands, so that left-deep chains are substituted without deep
// recursion.
expression_t expression_t::subst(const symbol_t& symbol, const expression_t& expr) const
{
    expression_t result;
    // Points at the handle that receives the next piece: first the result, then operand 0 of the
    // copy made last.
    expression_t* slot = &result;
    expression_t current = *this;
    while (!current.empty()) {
        // The replacement goes in as it is and is not searched again, so replacing x by x + 1 ends
        // after one step.
        if (current.data->kind == IDENTIFIER && current.data->symbol == symbol) {
            *slot = expr;
            break;
        }
        uint32_t n = arityOf(current.data->kind, current.data->value);
        if (n == 0) {
            *slot = current;
            break;
        }
        // Every inner node on the way is copied, even if nothing below it matches, and keeps its
        // old type whatever the type of the replacement.
        expression_t copy = current.clone();
        for (uint32_t i = 1; i < n; ++i) {
            copy.data->sub()[i] = current.data->sub()[i].subst(symbol, expr);
        }
        *slot = copy;
        // Until the next round overwrites it, this slot still shares the original operand. Only
        // the fresh copy is changed, never the source tree.
        slot = &slot->data->sub()[0];
        current = current.data->sub()[0];
    }
    // Reached with an empty handle when the expression, or the last operand 0, is null; both
    // breaks leave current non-empty.
    if (current.empty()) {
        *slot = expression_t();
    }
    return result;
}

} // namespace NARV
