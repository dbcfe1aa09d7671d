// The signal record that carries buy/sell decisions between the signal
// systems, and the routines that work on whole records: combining two sets,
// placing stops and targets, trailing an ATR stop.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "errors.hpp"

namespace vorn {

struct SFGSignal {
    Series buy_signals;
    Series sell_signals;
    Series signal_strength;  // in [0, 1]
    Series stop_loss;        // NaN where no level applies
    Series take_profit;
    Series max_profit;
    std::optional<Series> trend_line;
    std::optional<Series> upper_band;
    std::optional<Series> lower_band;
    std::map<std::string, std::string> metadata;

    // n bars: zero signals and strengths, NaN levels, no optional series.
    explicit SFGSignal(std::size_t n);
};

// Every series present has the length of buy_signals; `name` is what an empty
// record is reported as ("signals", or "signals[0]" in a combination).
Check validate_signal(const SFGSignal& s, const char* name);

// A record from two finite series of one length; strength = max(buy, sell)
// clamped to [0, 1].
Result<SFGSignal> build_sfg_signal(Series buy, Series sell);

struct CombinedSignals {
    Series buy_signals, sell_signals, signal_strength;
    auto fields() const { return std::tie(buy_signals, sell_signals, signal_strength); }
};
Result<CombinedSignals> combine_signals(SeriesView buy1, SeriesView sell1, SeriesView buy2,
                                        SeriesView sell2, double weight1);

struct StopLevels {
    Series stop_loss, take_profit;
    auto fields() const { return std::tie(stop_loss, take_profit); }
};
Result<StopLevels> calculate_stops(SeriesView close, SeriesView atr_values, SeriesView buy_signals,
                                   SeriesView sell_signals, double sl_multiplier, double tp_multiplier);

Result<Series> trailing_stop(SeriesView close, SeriesView atr_values, SeriesView direction,
                             double multiplier);

}  // namespace vorn
