// The expression node behind expression_t; private to the model library.
#ifndef VESKAR_MODEL_EXPRESSION_NODE_H
#define VESKAR_MODEL_EXPRESSION_NODE_H

#include "model/expression.h"

namespace NARV {

// The node's operand slots (arity of them) follow it in the same block:
// one allocation per node, none for the operands.
struct expression_t::expression_data {
    int32_t count;
    int32_t kind;
    int32_t value;
    position_t position;
    symbol_t symbol;
    type_t type;

    expression_t* sub() { return reinterpret_cast<expression_t*>(this + 1); }
    const expression_t* sub() const { return reinterpret_cast<const expression_t*>(this + 1); }
};

// Number of operands of a node of the kind: fixed by the kind, except for
// LIST and CALL, which store it in the value word.
inline uint32_t arityOf(int32_t kind, int32_t value)
{
    switch (kind) {
    case ADD: case SUB: case MUL: case DIV: case MOD:
    case BIT_AND: case BIT_OR: case BIT_XOR: case SHIFT_LEFT: case SHIFT_RIGHT:
    case LOGICAL_AND: case LOGICAL_OR: case MINIMUM: case MAXIMUM:
    case LESS: case LESS_EQUAL: case EQUAL: case NOT_EQUAL: case GREATER_EQUAL: case GREATER:
    case FORALL: case EXISTS: case SUM:
    case ASSIGN: case ADD_ASSIGN: case SUB_ASSIGN: case DIV_ASSIGN: case MOD_ASSIGN:
    case MUL_ASSIGN: case BIT_AND_ASSIGN: case BIT_OR_ASSIGN: case BIT_XOR_ASSIGN:
    case SHIFT_LEFT_ASSIGN: case SHIFT_RIGHT_ASSIGN:
    case LEADS_TO: case ALWAYS_UNTIL: case ALWAYS_WEAK_UNTIL:
    case GLOBALLY_AND_EVENTUALLY: case CONTROL_BRACED: case CONTROL_T_ONE:
    case ARRAY: case COMMA:
        return 2;
    case RATE: case LOGICAL_NOT:
    case EXISTS_EVENTUALLY: case EXISTS_GLOBALLY: case ALWAYS_EVENTUALLY: case ALWAYS_GLOBALLY:
    case ROBUST_ALWAYS_GLOBALLY: case ROBUST_EXISTS_EVENTUALLY:
    case CONTROL: case CONTROL_EXISTS_EVENTUALLY: case CONTROL_T: case SUPREMUM:
    case POST_INCREMENT: case PRE_INCREMENT: case POST_DECREMENT: case PRE_DECREMENT:
    case NEGATE: case DOT: case SYNC:
        return 1;
    case CONTROL_T_TWO: case INLINE_IF:
        return 3;
    case LIST: case CALL:
        return value > 0 ? static_cast<uint32_t>(value) : 0;
    default:
        return 0;
    }
}

inline bool isAssignment(int32_t kind)
{
    return kind >= ASSIGN && kind <= SHIFT_RIGHT_ASSIGN;
}

// Whether some symbol of the given set is in the found set.
inline bool meetsAny(const std::set<symbol_t>& found, const std::set<symbol_t>& given)
{
    for (const symbol_t& s : given) {
        if (found.count(s) != 0) {
            return true;
        }
    }
    return false;
}

} // namespace NARV

#endif
