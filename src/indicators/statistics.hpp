// Statistics and regression functions: validated windowed statistics
// over one or two series. Most apply the rolling kernels of utils/stats; the
// others compute their statistic directly with the same running-sum technique.
//
// The routines live in their own namespace because several carry the names of
// the unvalidated kernels they wrap (linearreg_slope, tsf, correlation ...) with
// the same parameters, and because names such as max, min and sum must not hide
// the standard ones inside namespace vorn.
#pragma once

#include <cstdint>
#include <tuple>

#include "errors.hpp"
#include "utils/stats.hpp"

namespace vorn::statistics {

// Least-squares fits over each window (abscissa 0 = oldest .. period - 1 = newest).
Result<LinearRegression> linear_regression(SeriesView y_values, std::uint64_t period);
Result<Series> linearreg(SeriesView values, std::uint64_t period);            // line at the newest bar
Result<Series> linearreg_slope(SeriesView values, std::uint64_t period);
Result<Series> linearreg_angle(SeriesView values, std::uint64_t period);      // atan(slope) in degrees
Result<Series> linearreg_intercept(SeriesView values, std::uint64_t period);  // line at the oldest bar
Result<Series> tsf(SeriesView values, std::uint64_t period);                  // line one bar beyond
Result<Series> slope(SeriesView values, std::uint64_t period);                // direct, per window
Result<Series> cfo(SeriesView close, std::uint64_t period);                   // close vs tsf, percent
Result<Series> standard_error(SeriesView y_values, std::uint64_t period);     // of the estimate

// Pearson correlation (x first), correlation trend indicator, population
// covariance and beta of asset against benchmark.
Result<Series> correlation(SeriesView x, SeriesView y, std::uint64_t period);
Result<Series> correl(SeriesView values1, SeriesView values2, std::uint64_t period);
Result<Series> cti(SeriesView close, std::uint64_t period);
Result<Series> covariance(SeriesView x, SeriesView y, std::uint64_t period);
Result<Series> beta(SeriesView asset_returns, SeriesView benchmark_returns, std::uint64_t period);

// Population variance and z-score of the current element within its window.
Result<Series> var(SeriesView values, std::uint64_t period);
Result<Series> zscore(SeriesView values, std::uint64_t period);

Result<Series> max(SeriesView values, std::uint64_t period);
Result<Series> min(SeriesView values, std::uint64_t period);
Result<Series> sum(SeriesView values, std::uint64_t period);
// (window minimum, window maximum).
Result<std::tuple<Series, Series>> minmax(SeriesView values, std::uint64_t period);
// Positions of the minimum and maximum inside each window (0 = oldest), ties to the oldest.
Result<std::tuple<Series, Series>> minmaxindex(SeriesView values, std::uint64_t period);
// Share of the window strictly below the current element, in percent of period - 1.
Result<Series> percent_rank(SeriesView values, std::uint64_t period);
// Shannon entropy (bits) of the simple returns in each window, histogrammed into `bins`.
Result<Series> entropy(SeriesView close, std::uint64_t period, std::uint64_t bins);

}  // namespace vorn::statistics
