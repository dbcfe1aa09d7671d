// Eight doubles side by side, one per stretch of a sliding-window kernel.
// Kernels write their per-step arithmetic once, templated on the number type,
// and it runs on `double` (one stretch) or on `Vec8` (eight stretches, one per
// element). Vector add, subtract, multiply, divide and square root are the
// same correctly rounded IEEE operations as the scalar ones, applied element
// by element, so every element gets exactly the bits the scalar code would.
#pragma once

// The vector engine is written for AVX-512 on x86-64; elsewhere every kernel
// runs its scalar chains.
#if defined(__x86_64__) && defined(__GNUC__)
#define VORN_VECTOR_ENGINE 1
#include <immintrin.h>
#else
#define VORN_VECTOR_ENGINE 0
#endif

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

// Vec8 values cross function boundaries only inside the AVX-512 engine, where
// everything is inlined: the ABI note about passing them does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vorn {

using Vec8 = double __attribute__((vector_size(64)));

// The instructions the vector engine is compiled for.
#define VORN_VECTOR_ISA "avx512f"

// Whether the AVX-512 engine runs: the CPU has it and VORN_NO_SIMD is unset or
// "0" (read once, when first asked).
bool simd_enabled();

inline double sqrt_of(double x) { return std::sqrt(x); }

// Comparisons (false where NaN takes part, as the scalar operators) give a
// bool for doubles and a bit mask for vectors; pick(m, a, b) is m ? a : b.
inline bool less(double a, double b) { return a < b; }
inline bool greater(double a, double b) { return a > b; }
inline bool is_finite(double x) { return std::isfinite(x); }
inline bool is_nan(double x) { return std::isnan(x); }
inline double pick(bool m, double a, double b) { return m ? a : b; }
#if VORN_VECTOR_ENGINE
[[gnu::target(VORN_VECTOR_ISA)]] inline Vec8 sqrt_of(Vec8 x) { return (Vec8)_mm512_maskz_sqrt_pd(0xFF, (__m512d)x); }
[[gnu::target(VORN_VECTOR_ISA)]] inline __mmask8 less(Vec8 a, Vec8 b) {
    return _mm512_cmp_pd_mask((__m512d)a, (__m512d)b, _CMP_LT_OQ);
}
[[gnu::target(VORN_VECTOR_ISA)]] inline __mmask8 greater(Vec8 a, Vec8 b) {
    return _mm512_cmp_pd_mask((__m512d)a, (__m512d)b, _CMP_GT_OQ);
}
[[gnu::target(VORN_VECTOR_ISA)]] inline __mmask8 is_finite(Vec8 x) {  // inf - inf and NaN - NaN are NaN
    return _mm512_cmp_pd_mask((__m512d)(x - x), _mm512_setzero_pd(), _CMP_EQ_OQ);
}
[[gnu::target(VORN_VECTOR_ISA)]] inline __mmask8 is_nan(Vec8 x) {
    return _mm512_cmp_pd_mask((__m512d)x, (__m512d)x, _CMP_UNORD_Q);
}
// Where a or b is NaN or infinite (x * 0 is NaN for those only).
[[gnu::target(VORN_VECTOR_ISA)]] inline __mmask8 either_non_finite(Vec8 a, Vec8 b) {
    return _mm512_cmp_pd_mask((__m512d)(a * 0.0), (__m512d)(b * 0.0), _CMP_UNORD_Q);
}
[[gnu::target(VORN_VECTOR_ISA)]] inline Vec8 pick(__mmask8 m, Vec8 a, Vec8 b) {
    return (Vec8)_mm512_mask_blend_pd(m, (__m512d)b, (__m512d)a);
}

#endif

// x in every element. For vectors, element 0 shuffled into all of them: one
// broadcast, where GCC builds the eight-element initialiser with eight
// masked inserts (every step, inside a loop).
template <class T>
inline T splat(double x) {
    if constexpr (std::is_same_v<T, double>) {
        return x;
    } else {
        using Idx = long long __attribute__((vector_size(64)));
        return __builtin_shuffle(T{x}, Idx{});
    }
}

// std::max(a, b) and std::clamp(v, lo, hi), comparisons and all.
template <class T>
inline T max_of(T a, T b) {
    return pick(less(a, b), b, a);
}
template <class T>
inline T clamp_of(T v, T lo, T hi) {
    return pick(less(v, lo), lo, pick(less(hi, v), hi, v));
}

#if VORN_VECTOR_ENGINE
inline Vec8 load8(const double* p) {
    Vec8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store8(double* p, Vec8 v) { std::memcpy(p, &v, sizeof v); }

// r[l][t] -> r[t][l]: rows of eight consecutive values from eight stretches
// become one vector per time step (and back: the transpose is its own inverse).
inline void transpose8(Vec8* r) {
    using Idx = long long __attribute__((vector_size(64)));
    constexpr Idx lo1{0, 8, 2, 10, 4, 12, 6, 14}, hi1{1, 9, 3, 11, 5, 13, 7, 15};
    constexpr Idx lo2{0, 1, 8, 9, 4, 5, 12, 13}, hi2{2, 3, 10, 11, 6, 7, 14, 15};
    constexpr Idx lo4{0, 1, 2, 3, 8, 9, 10, 11}, hi4{4, 5, 6, 7, 12, 13, 14, 15};
    Vec8 t[8], u[8];
    for (int k = 0; k < 8; k += 2) {
        t[k] = __builtin_shuffle(r[k], r[k + 1], lo1);
        t[k + 1] = __builtin_shuffle(r[k], r[k + 1], hi1);
    }
    // t[0]: times 0,2,4,6 of rows 0,1; t[1]: times 1,3,5,7 of rows 0,1; ...
    for (int k = 0; k < 8; k += 4) {
        u[k] = __builtin_shuffle(t[k], t[k + 2], lo2);      // times 0,4 of rows k..k+3
        u[k + 1] = __builtin_shuffle(t[k + 1], t[k + 3], lo2);  // times 1,5
        u[k + 2] = __builtin_shuffle(t[k], t[k + 2], hi2);  // times 2,6
        u[k + 3] = __builtin_shuffle(t[k + 1], t[k + 3], hi2);  // times 3,7
    }
    for (int k = 0; k < 4; ++k) {
        r[k] = __builtin_shuffle(u[k], u[k + 4], lo4);
        r[k + 4] = __builtin_shuffle(u[k], u[k + 4], hi4);
    }
}
#endif

// Entry k of a ring that keeps one value a step for one lane (T double), or
// eight side by side for eight lanes (T Vec8).
template <class T>
[[gnu::always_inline]] inline T ring_at(const double* ring, std::size_t k) {
    if constexpr (std::is_same_v<T, double>) {
        return ring[k];
    } else {
#if VORN_VECTOR_ENGINE
        return load8(ring + 8 * k);
#endif
    }
}
template <class T>
[[gnu::always_inline]] inline void ring_put(double* ring, std::size_t k, T x) {
    if constexpr (std::is_same_v<T, double>) {
        ring[k] = x;
    } else {
#if VORN_VECTOR_ENGINE
        store8(ring + 8 * k, x);
#endif
    }
}

}  // namespace vorn
