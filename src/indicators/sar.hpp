// Parabolic stop-and-reverse studies. The three walks differ in their start,
// their reversal test and their outputs, so each keeps its own loop.
#pragma once

#include <tuple>

#include "errors.hpp"

namespace vorn {

struct ParabolicSar {
    Series sar;
    Series trend;  // 1.0 long, -1.0 short
    auto fields() const { return std::tie(sar, trend); }
};

// Starts from the first two closes; the candidate is limited by the prior
// lows (highs) before the reversal test. No NaN positions.
Result<ParabolicSar> psar(SeriesView high, SeriesView low, SeriesView close, double af_init,
                          double af_increment, double af_max);

// High/low only, started from the mid-prices of bars 0 and 1; NaN at index 0.
Result<Series> sar(SeriesView high, SeriesView low, double acceleration, double maximum);

// Separate long and short factors, a start value and an offset on reversal.
// The unlimited candidate is tested against the bar; the level is always positive.
Result<Series> sarext(SeriesView high, SeriesView low, double start_value, double offset_on_reverse,
                      double af_init_long, double af_long, double af_max_long, double af_init_short,
                      double af_short, double af_max_short);

}  // namespace vorn
