// Rolling statistics kernels. None fails: arguments outside their range give
// an all-NaN output of the input's length. Validation is the caller's.
#pragma once

#include <cmath>
#include <cstdint>
#include <tuple>

#include "errors.hpp"
#include "utils/lanes.hpp"

namespace vorn {

// Mean and sum of squared deviations of a window of fixed length, for the
// standard deviations. Welford's update when rebuilt; between rebuilds the
// window slides by removing its oldest value and adding the newest.
// T is double, or a vector of doubles following one window per element.
template <class T>
struct BasicWindowMoments {
    T mean{}, m2{};

    // From values[start, start + period), which holds no NaN.
    void rebuild(SeriesView values, std::size_t start, std::uint64_t period) {
        clear();
        for (std::uint64_t k = 1; k <= period; ++k) add(values[start + k - 1], k);
    }
    void clear() { mean = m2 = T{}; }
    // Welford's step for the k-th value (from 1) of a fresh accumulation.
    void add(T x, std::uint64_t k) {
        const T prev = mean;
        mean = (x - prev) / static_cast<double>(k) + prev;
        m2 += (x - mean) * (x - prev);
    }

    // `oldest` leaves and `newest` enters a window of p values.
    void slide(T oldest, T newest, double p) {
        const double denom = p - 1.0;
        const T mean_without = (mean * p - oldest) / denom;
        const T mean_new = (denom * mean_without + newest) / p;
        m2 = m2 - (oldest - mean) * (oldest - mean_without) + (newest - mean_new) * (newest - mean_without);
        mean = mean_new;
    }

    // Population deviation of a window of p values; rounding can leave M2 a hair below zero.
    T population_sd(double p) const { return pick(greater(m2, T{}), sqrt_of(m2 / p), T{}); }
    auto fields() { return std::tie(mean, m2); }
    template <class A> void io(A& a) { a(mean, m2); }
};
using WindowMoments = BasicWindowMoments<double>;

// The window kernels below show `watch`, when given, every input element
// they read (see run_stretches); with a period under their minimum or over
// the length they read nothing.
Series rolling_sum_kahan(SeriesView values, std::uint64_t period, FiniteWatch* watch = nullptr);
// rolling_sum_kahan's windows ending at bars from .. to into out[from .. to),
// v[from + 1 - period ..) read; `from` is where one of its stretches starts
// (period - 1, then every kRebuildEvery bars), or the same relative to v.
void rolling_sum_range(const double* v, std::size_t period, std::size_t from, std::size_t to, double* out);
// Sample standard deviation (divisor period - 1).
Series stdev(SeriesView values, std::uint64_t period);
// Index of the first NaN in v[from, n), or n.
std::size_t next_nan(const double* v, std::size_t from, std::size_t n);
// Index of the first value in v[from, n) beyond `bound` in magnitude, or NaN; or n.
std::size_t first_beyond(const double* v, std::size_t from, std::size_t n, double bound);
Series rolling_max(SeriesView values, std::uint64_t period);
Series rolling_min(SeriesView values, std::uint64_t period);

// Least-squares line over each window, abscissa 0 (oldest) .. period - 1.
Series linearreg_slope(SeriesView values, std::uint64_t period, FiniteWatch* watch = nullptr);
// The fitted line at the window's oldest bar, at its newest bar, and one bar beyond it.
Series linearreg_intercept(SeriesView values, std::uint64_t period, FiniteWatch* watch = nullptr);
Series linearreg_value(SeriesView values, std::uint64_t period, FiniteWatch* watch = nullptr);
Series tsf(SeriesView values, std::uint64_t period, FiniteWatch* watch = nullptr);

struct LinearRegression {
    Series slope, intercept, r_squared;
    auto fields() const { return std::tie(slope, intercept, r_squared); }
};
LinearRegression linear_regression(SeriesView values, std::uint64_t period, FiniteWatch* watch = nullptr);
Series standard_error(SeriesView values, std::uint64_t period, FiniteWatch* watch = nullptr);

// Pearson correlation; the output has min(len x, len y) elements.
Series correlation(SeriesView x, SeriesView y, std::uint64_t period, FiniteWatch* watch = nullptr);

}  // namespace vorn
