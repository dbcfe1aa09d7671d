// Volume studies: price combined with traded volume.
#pragma once

#include <cstdint>
#include <tuple>

#include "errors.hpp"

namespace vorn {

Result<Series> obv(SeriesView close, SeriesView volume);
// period 0: cumulative from the first bar (no anchor); otherwise a rolling window.
Result<Series> vwap(SeriesView high, SeriesView low, SeriesView close, SeriesView volume,
                    std::uint64_t period);
Result<Series> mfi(SeriesView high, SeriesView low, SeriesView close, SeriesView volume,
                   std::uint64_t period);
Result<Series> accumulation_distribution(SeriesView high, SeriesView low, SeriesView close,
                                         SeriesView volume);
// Exponential average seeded with the first value; a NaN restarts it from the raw value.
Result<Series> ema_seed(SeriesView values, std::uint64_t period);

Result<Series> adosc(SeriesView high, SeriesView low, SeriesView close, SeriesView volume,
                     std::uint64_t fast_period, std::uint64_t slow_period);
Result<Series> cmf(SeriesView high, SeriesView low, SeriesView close, SeriesView volume,
                   std::uint64_t period);
Result<Series> volume_oscillator(SeriesView volume, std::uint64_t short_period, std::uint64_t long_period);
Result<Series> pvt(SeriesView close, SeriesView volume);
Result<Series> nvi(SeriesView close, SeriesView volume);
Result<Series> pvi(SeriesView close, SeriesView volume);
Result<Series> eom(SeriesView high, SeriesView low, SeriesView volume, std::uint64_t period);

struct VolumeProfile {
    Series price_levels;
    Series volume_per_level;
    double point_of_control;
    auto fields() const { return std::tie(price_levels, volume_per_level, point_of_control); }
};
Result<VolumeProfile> volume_profile(SeriesView high, SeriesView low, SeriesView close,
                                     SeriesView volume, std::uint64_t num_bins);

}  // namespace vorn
