// Cycle studies over one fixed filter chain (a smoothing filter, an
// in-phase/quadrature split, a second smoothing), and the MAMA/FAMA pair.
// The chain is this library's own: on price-level data its dominant period
// sits at the lower clamp of 6 bars.
#pragma once

#include <tuple>

#include "errors.hpp"

namespace vorn {

struct Phasor {
    Series inphase, quadrature;
    auto fields() const { return std::tie(inphase, quadrature); }
};
struct SineWave {
    Series sine, leadsine;
    auto fields() const { return std::tie(sine, leadsine); }
};
struct Mama {
    Series mama, fama;
    auto fields() const { return std::tie(mama, fama); }
};

// NaN at positions 0 .. 31.
Result<Series> ht_dcperiod(SeriesView values);
// Degrees in [0, 90) or (270, 360); NaN at positions 0 .. 31.
Result<Series> ht_dcphase(SeriesView values);
Result<Phasor> ht_phasor(SeriesView values);
Result<SineWave> ht_sine(SeriesView values);
// 1.0 trending, 0.0 cycling; NaN at positions 0 .. 62.
Result<Series> ht_trendmode(SeriesView values);
// Limits in [0, 1] with slow_limit <= fast_limit. No NaN positions.
Result<Mama> mama(SeriesView values, double fast_limit, double slow_limit);

}  // namespace vorn
