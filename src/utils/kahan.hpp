// Compensated (Kahan) summation: running sums over long series keep their
// low-order bits instead of drifting.
#pragma once

#include <cstddef>

// BasicKahan<Vec8> is used only inside the AVX-512 engine, where every call
// is inlined: the note about passing vectors across calls does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vorn {

// T is double, or a vector of doubles summing one series per element.
template <class T>
struct BasicKahan {
    T sum{};
    T comp{};

    void add(T x) {
        const T y = x - comp;
        const T t = sum + y;
        comp = (t - sum) - y;
        sum = t;
    }
    void sub(T x) { add(-x); }
    void reset() { sum = comp = T{}; }
    T value() const { return sum; }
    template <class A> void io(A& a) { a(sum, comp); }
};
using Kahan = BasicKahan<double>;

// Sliding windows are rebuilt from scratch every this many steps so rounding
// error from incremental updates stays bounded on long series.
inline constexpr std::size_t kRebuildEvery = 1000;

}  // namespace vorn
