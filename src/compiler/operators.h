// The pure operators of the byte-code machine, shared by the machine and by
// the optimiser's constant folding so that both compute the same values.
#ifndef VESKAR_COMPILER_OPERATORS_H
#define VESKAR_COMPILER_OPERATORS_H

#include <cstdint>

#include "base/exceptions.h"
#include "compiler/program.h"
#include "runtime/arithmetic.h"

// second op top for the operators that cannot fail; with a constant opcode
// the switch folds away.
inline int32_t applyOperator(int32_t opcode, int32_t second, int32_t top)
{
    switch (opcode) {
    case Program::OP_PLUS:
        return arith::add(second, top);
    case Program::OP_MULT:
        return arith::multiply(second, top);
    case Program::OP_BAND:
        return second & top;
    case Program::OP_BOR:
        return second | top;
    case Program::OP_BXOR:
        return second ^ top;
    case Program::OP_AND:
        return second != 0 && top != 0;
    case Program::OP_LT:
        return second < top;
    case Program::OP_LE:
        return second <= top;
    case Program::OP_EQ:
        return second == top;
    case Program::OP_MIN:
        return top < second ? top : second;
    case Program::OP_MAX:
        return second < top ? top : second;
    default:
        throw Bug("Unexpected operator");
    }
}

// op top for the unary operators.
inline int32_t applyOperator(int32_t opcode, int32_t top)
{
    switch (opcode) {
    case Program::OP_UMINUS:
        return arith::negate(top);
    case Program::OP_NOT:
        return top == 0;
    default:
        throw Bug("Unexpected operator");
    }
}

#endif
