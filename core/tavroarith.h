// The arithmetic of the value types: 32-bit two's complement that wraps, and
// division that truncates toward zero. The divisor must not be 0.
#ifndef TAVRO_CORE_ARITH_H
#define TAVRO_CORE_ARITH_H

#include <cstdint>

#include "core/tavroassert.h"

namespace TavroArith {
inline int32_t Add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t Neg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
// INT32_MIN / -1 is the one quotient that does not fit; it wraps to INT32_MIN.
inline int32_t Div(int32_t a, int32_t b) {
    TAVRO_ASSERT(b != 0);
    return b == -1 ? Neg(a) : a / b;
}
} // namespace TavroArith

#endif
