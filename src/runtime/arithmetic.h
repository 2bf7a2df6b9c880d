// 32-bit two's-complement arithmetic of the run-time model and the byte-code
// machine.  Model values wrap around like machine words; signed overflow is
// undefined in C++, so everything that may wrap goes through uint32_t here.
#ifndef VESKAR_RUNTIME_ARITHMETIC_H
#define VESKAR_RUNTIME_ARITHMETIC_H

#include <cstdint>

namespace arith {

inline int32_t add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t multiply(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

inline int32_t negate(int32_t a)
{
    return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}

// Truncates towards zero; the divisor is not 0.  INT32_MIN / -1 does not fit
// and traps on common hardware: it gives INT32_MIN, as the wrap would.
inline int32_t divide(int32_t a, int32_t b)
{
    return b == -1 ? negate(a) : a / b;
}

// Takes the sign of a; the divisor is not 0.  INT32_MIN % -1 gives 0.
inline int32_t remainder(int32_t a, int32_t b)
{
    return b == -1 ? 0 : a % b;
}

// The count is not negative and taken modulo 32.
inline int32_t shiftLeft(int32_t a, int32_t count)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) << (static_cast<uint32_t>(count) & 31u));
}

// Arithmetic: the sign bit is copied in.  The count is not negative and
// taken modulo 32.
inline int32_t shiftRight(int32_t a, int32_t count)
{
    uint32_t k = static_cast<uint32_t>(count) & 31u;
    return a >= 0 ? static_cast<int32_t>(static_cast<uint32_t>(a) >> k)
                  : static_cast<int32_t>(~(~static_cast<uint32_t>(a) >> k));
}

} // namespace arith

#endif
