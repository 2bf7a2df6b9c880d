// What evaluating an expression may read or write.
#include "model/declarations.h"
#include "model/expression.h"
#include "model/expression_node.h"

namespace NARV {

namespace {

// The record of the function that a call designates, or null when the call
// goes through a symbol without one.
const function_t* calledFunction(const expression_t& call, type_t& type)
{
    if (call.getSize() == 0) {
        return nullptr;
    }
    symbol_t s = call[0].getSymbol();
    if (s == symbol_t()) {
        return nullptr;
    }
    type = s.getType();
    if (!type.is(FUNCTION) || s.getData() == nullptr) {
        return nullptr;
    }
    return static_cast<const function_t*>(s.getData());
}

} // namespace

// Both collectors handle a node's own contribution first and then walk down
// operand 0 in a loop, recursing only on the other operands: the result is
// a set, so the order does not matter, and left-deep chains stay shallow.
void expression_t::collectPossibleReads(std::set<symbol_t>& symbols) const
{
    for (expression_t e = *this; !e.empty();) {
        const expression_data* node = e.data;
        if (node->kind == IDENTIFIER) {
            symbols.insert(node->symbol);
        } else if (node->kind == CALL) {
            type_t type;
            if (const function_t* f = calledFunction(e, type)) {
                symbols.insert(f->depends.begin(), f->depends.end());
            }
        }
        uint32_t n = arityOf(node->kind, node->value);
        for (uint32_t i = 1; i < n; ++i) {
            node->sub[i].collectPossibleReads(symbols);
        }
        if (n == 0) {
            break;
        }
        e = node->sub[0];
    }
}

void expression_t::collectOwnWrites(std::set<symbol_t>& symbols) const
{
    const expression_data* node = data;
    if (node == nullptr) {
        return;
    }
    uint32_t n = arityOf(node->kind, node->value);
    if (isAssignment(node->kind) || (node->kind >= POST_INCREMENT && node->kind <= PRE_DECREMENT)) {
        node->sub[0].collectTargetSymbols(symbols);
    } else if (node->kind == CALL) {
        type_t type;
        if (const function_t* f = calledFunction(*this, type)) {
            symbols.insert(f->changes.begin(), f->changes.end());
            // Arguments passed to non-constant reference parameters.
            for (uint32_t i = 1; i < type.getChildCount() && i < n; ++i) {
                type_t parameter = type.getChild(i);
                if (parameter.is(REF) && !parameter.isConstant()) {
                    node->sub[i].collectTargetSymbols(symbols);
                }
            }
        }
    }
}

void expression_t::collectPossibleWrites(std::set<symbol_t>& symbols) const
{
    for (expression_t e = *this; !e.empty();) {
        const expression_data* node = e.data;
        uint32_t n = arityOf(node->kind, node->value);
        e.collectOwnWrites(symbols);
        for (uint32_t i = 1; i < n; ++i) {
            node->sub[i].collectPossibleWrites(symbols);
        }
        if (n == 0) {
            break;
        }
        e = node->sub[0];
    }
}

bool expression_t::changesVariable() const
{
    std::set<symbol_t> writes;
    collectPossibleWrites(writes);
    return !writes.empty();
}

bool expression_t::dependsOnAnyOf(const std::set<symbol_t>& symbols) const
{
    std::set<symbol_t> reads;
    collectPossibleReads(reads);
    return meetsAny(reads, symbols);
}

bool expression_t::changesAnyOf(const std::set<symbol_t>& symbols) const
{
    std::set<symbol_t> writes;
    collectPossibleWrites(writes);
    return meetsAny(writes, symbols);
}

} // namespace NARV
