// Division by a fixed number in two fused operations that round exactly as
// the division does. On vectors the divider is the slowest unit: a kernel
// that divides by its window size every step can be held back by it alone.
#pragma once

#include <cmath>
#include <cstring>

#include "utils/lanes.hpp"

namespace vorn {

// x / d, rounded, for a fixed d = m 2^k with m whole below 2^40 and
// 1/2 <= d < 2^40, as fma(hi, x, lo * x), hi + lo being within 2^-105 / d of
// 1/d: before its one rounding that is x / d within 2^-104 of itself. A
// double over such a d is never a midpoint between two doubles, nor within
// 2^-94 of itself of one: for a midpoint c, x - d c is a nonzero multiple of
// 2^k times half an ulp of c, so |x / d - c| >= ulp(c) / 2^41. Both round
// alike, then, for x = 0 and every finite x with |x| >= 2^-920, where lo * x
// loses nothing that matters below the normal range. The scalar form
// divides; so does the vector form for any other d.
struct ExactDivision {
    double d, hi, lo;
    bool exact;  // d is of that form

    explicit ExactDivision(double divisor)
        : d(divisor), hi(1.0 / divisor), lo(std::fma(-hi, divisor, 1.0) / divisor),
          exact(std::fabs(divisor) >= 0.5 && std::fabs(divisor) < 0x1p40 && significant_bits(divisor) <= 40) {}

    double operator()(double x) const { return x / d; }
#if VORN_VECTOR_ENGINE
    [[gnu::target(VORN_VECTOR_ISA)]] Vec8 operator()(Vec8 x) const {
        if (!exact) return x / splat<Vec8>(d);
        return (Vec8)_mm512_fmadd_pd((__m512d)splat<Vec8>(hi), (__m512d)x, (__m512d)(splat<Vec8>(lo) * x));
    }
#endif

private:
    static int significant_bits(double v) {
        int e = 0;
        double f = std::frexp(std::fabs(v), &e);  // v = f 2^e, 1/2 <= f < 1
        int bits = 0;
        while (f != 0.0) f = std::ldexp(f, 1) - std::floor(std::ldexp(f, 1)), ++bits;
        return bits;
    }
};

// The values a vector kernel that divides by ExactDivision reads: 0, or
// 2^-400 <= |x| <= 2^400. They are multiples of 2^-452, their squares of
// 2^-904, and so are sums of them (over whole weights too) and the sums'
// compensations; a quotient of a linear sum by an ExactDivision keeps 53 of
// its bits, a multiple of 2^-545. Every dividend the kernels form from these
// is 0 or at least 2^-910, and far below overflow, where ExactDivision
// rounds as the division does. Series with other values (NaN and inf among
// them) take the scalar code.
inline constexpr double kLeastInRange = 0x1p-400, kMostInRange = 0x1p400;
inline bool in_range(double x) {
    return x == 0.0 || (std::fabs(x) >= kLeastInRange && std::fabs(x) <= kMostInRange);
}

#if VORN_VECTOR_ENGINE
// Whether all the vectors seen held only values in_range: their magnitudes'
// bit patterns, largest and smallest (less one, so that 0 wraps to the top
// and drops out; NaN and inf lie above every finite value).
struct InRange {
    using Bits = unsigned long long __attribute__((vector_size(64)));
    Bits top{}, low = ~Bits{};

    [[gnu::target(VORN_VECTOR_ISA), gnu::always_inline]] void see(Vec8 x) {
        const Bits m = (Bits)x & 0x7fffffffffffffffULL, less_one = m - 1;
        top = m > top ? m : top;
        low = less_one < low ? less_one : low;
    }
    [[gnu::target(VORN_VECTOR_ISA), gnu::always_inline]] bool fails() const {
        unsigned long long most, least;
        std::memcpy(&most, &kMostInRange, 8);
        std::memcpy(&least, &kLeastInRange, 8);
        const Bits out = (top > most) | (low < least - 1);
        unsigned long long any = 0;
        for (int l = 0; l < 8; ++l) any |= out[l];
        return any != 0;
    }
};
#endif

}  // namespace vorn
