// Heikin-Ashi candles and the signals graded from runs of them.
#pragma once

#include <cstdint>
#include <tuple>

#include "errors.hpp"

namespace vorn {

struct HeikinAshi {
    Series open, high, low, close;
};

// Unvalidated: four series of one non-zero length. The first candle opens
// halfway between the bar's open and close and keeps the bar's high and low.
HeikinAshi heikin_ashi(SeriesView open, SeriesView high, SeriesView low, SeriesView close);

struct HeikinAshiSignals {
    Series buy_signals, sell_signals, trend_strength;
    auto fields() const { return std::tie(buy_signals, sell_signals, trend_strength); }
};
Result<HeikinAshiSignals> heikin_ashi_signals(SeriesView open, SeriesView high, SeriesView low,
                                              SeriesView close, std::uint64_t lookback);

}  // namespace vorn
