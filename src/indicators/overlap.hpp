// Further moving averages: kernel compositions, adaptive averages,
// fixed-shape window averages, window midpoints and the volume-weighted average.
// Every result has the input's length with NaN where no value is defined.
#pragma once

#include <cstdint>

#include "errors.hpp"

namespace vorn {

// SMA of an SMA whose two periods add up to period + 1.
Result<Series> trima(SeriesView values, std::uint64_t period);
// (window max + window min) / 2 of one series, and of high and low.
Result<Series> midpoint(SeriesView values, std::uint64_t period);
Result<Series> midprice(SeriesView high, SeriesView low, std::uint64_t period);
// EMA of the lag-corrected series 2 * x[i] - x[i - (period - 1) / 2].
Result<Series> zlma(SeriesView values, std::uint64_t period);
// Tillson T3 over six chained EMAs; falls back to the EMA when too short.
Result<Series> t3(SeriesView values, std::uint64_t period, double vfactor);
Result<Series> kama(SeriesView values, std::uint64_t period, std::uint64_t fast_period, std::uint64_t slow_period);
// Fractal adaptive average; period must be even and at least 2.
Result<Series> frama(SeriesView values, std::uint64_t period);
// Arnaud Legoux: Gaussian weights exp(-(k - m)^2 / (2 s^2)), m = offset * (period - 1), s = period / sigma.
Result<Series> alma(SeriesView values, std::uint64_t period, double offset, double sigma);
// Chande's variable-index average, driven by the sample deviation relative to price.
Result<Series> vidya(SeriesView close, std::uint64_t period);
// Pascal (binomial), sine and symmetric-triangle weighted window averages.
Result<Series> pwma(SeriesView values, std::uint64_t period);
Result<Series> sinwma(SeriesView values, std::uint64_t period);
Result<Series> swma(SeriesView values, std::uint64_t period);
Result<Series> vwma(SeriesView close, SeriesView volume, std::uint64_t period);

}  // namespace vorn
