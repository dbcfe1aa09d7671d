// Numeric constants and small helpers every family shares.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// A loop that vectorises, compiled for the widest vectors of the machine it
// runs on (chosen when the library loads); elsewhere an ordinary function.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VORN_WIDEST_VECTORS [[gnu::target_clones("avx512f", "avx2", "default")]]
#else
#define VORN_WIDEST_VECTORS
#endif

namespace vorn {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
// Divisors closer to zero than this are treated as zero; each study states its substitute.
inline constexpr double kEps = 1e-10;

// A NaN element enters a running window sum as 0.
inline double or_zero(double x) { return std::isnan(x) ? 0.0 : x; }

// a + b, stopping at the largest value instead of wrapping: "need at least"
// counts for periods near 2^64 stay honest.
inline constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace vorn
