// True range, ATR and the volatility bands and channels. true_range and atr
// are shared with the trend, volume and signal families.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>

#include "errors.hpp"

namespace vorn {

// The largest of the bar's range and its distances from the previous close.
inline double true_range_of(double high, double low, double prev_close) {
    return std::max({high - low, std::fabs(high - prev_close), std::fabs(low - prev_close)});
}

struct VolatilityBands {
    Series upper, middle, lower;
    auto fields() const { return std::tie(upper, middle, lower); }
};

struct ChandelierLines {
    Series long_exit, short_exit;
    auto fields() const { return std::tie(long_exit, short_exit); }
};

struct SqueezeLines {
    Series momentum, squeeze_on, squeeze_off;
    auto fields() const { return std::tie(momentum, squeeze_on, squeeze_off); }
};

// Largest of high - low, |high - close[i - drift]|, |low - close[i - drift]|;
// NaN at indices 0 .. drift - 1 (the first bar has no true range).
Result<Series> true_range(SeriesView high, SeriesView low, SeriesView close, std::uint64_t drift);

// Wilder ATR: seeded at index `period` with the mean of TR[1 .. period].
Result<Series> atr(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period);

Result<Series> natr(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period);

// Population standard deviation (divisor period); period 1 gives all NaN.
Result<VolatilityBands> bollinger_bands(SeriesView close, std::uint64_t period, double std_multiplier);

// EMA(close, period) +- multiplier * ATR(atr_period).
Result<VolatilityBands> keltner_channel(SeriesView high, SeriesView low, SeriesView close,
                                        std::uint64_t period, std::uint64_t atr_period, double multiplier);

Result<VolatilityBands> donchian_channel(SeriesView high, SeriesView low, std::uint64_t period);
Result<ChandelierLines> chandelier_exit(SeriesView high, SeriesView low, SeriesView close,
                                        std::uint64_t period, std::uint64_t atr_period, double multiplier);
Result<Series> historical_volatility(SeriesView close, std::uint64_t period);
Result<Series> ulcer_index(SeriesView close, std::uint64_t period);
Result<Series> mass_index(SeriesView high, SeriesView low, std::uint64_t fast, std::uint64_t slow);
Result<Series> aberration(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period,
                          std::uint64_t atr_period);
Result<SqueezeLines> squeeze(SeriesView high, SeriesView low, SeriesView close, std::uint64_t bb_period,
                             double bb_std, std::uint64_t kc_period, std::uint64_t kc_atr_period, double kc_mult);

}  // namespace vorn
