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

void expression_t::collectPossibleReads(std::set<symbol_t>& symbols) const
{
    if (data == nullptr) {
        return;
    }
    uint32_t n = arityOf(data->kind, data->value);
    for (uint32_t i = 0; i < n; ++i) {
        data->sub[i].collectPossibleReads(symbols);
    }
    if (data->kind == IDENTIFIER) {
        symbols.insert(data->symbol);
    } else if (data->kind == CALL) {
        type_t type;
        if (const function_t* f = calledFunction(*this, type)) {
            symbols.insert(f->depends.begin(), f->depends.end());
        }
    }
}

void expression_t::collectPossibleWrites(std::set<symbol_t>& symbols) const
{
    if (data == nullptr) {
        return;
    }
    uint32_t n = arityOf(data->kind, data->value);
    for (uint32_t i = 0; i < n; ++i) {
        data->sub[i].collectPossibleWrites(symbols);
    }
    if (isAssignment(data->kind) ||
        (data->kind >= POST_INCREMENT && data->kind <= PRE_DECREMENT)) {
        data->sub[0].collectTargetSymbols(symbols);
    } else if (data->kind == CALL) {
        type_t type;
        if (const function_t* f = calledFunction(*this, type)) {
            symbols.insert(f->changes.begin(), f->changes.end());
            // Arguments passed to non-constant reference parameters.
            for (uint32_t i = 1; i < type.getChildCount() && i < n; ++i) {
                type_t parameter = type.getChild(i);
                if (parameter.is(REF) && !parameter.isConstant()) {
                    data->sub[i].collectTargetSymbols(symbols);
                }
            }
        }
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
