// Trend signal systems: nearest-neighbour SuperTrend and RSI forecasts, the
// dynamic MACD, ATR-normalised momentum signals, rolling pivot crossings and
// the volume-profile and grid-channel systems. Every indicator inside a system
// is the library's own routine, so its lines match the standalone study bit
// for bit.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "errors.hpp"

namespace vorn {

struct AiSuperTrend {
    Series supertrend;
    Series trend;  // the SuperTrend direction, overridden where the neighbours' vote is clear
    auto fields() const { return std::tie(supertrend, trend); }
};
Result<AiSuperTrend> ai_supertrend(SeriesView high, SeriesView low, SeriesView close, std::uint64_t k,
                                   std::uint64_t n, std::uint64_t price_trend, std::uint64_t predict_trend,
                                   std::uint64_t st_length, double st_multiplier);

struct AiMomentumIndex {
    Series prediction;  // expected one-bar change of the RSI
    Series smoothed_prediction;
    auto fields() const { return std::tie(prediction, smoothed_prediction); }
};
Result<AiMomentumIndex> ai_momentum_index(SeriesView close, std::uint64_t k, std::uint64_t trend_length,
                                          std::uint64_t smooth);

struct DynamicMacd {
    Series macd, signal, histogram, ha_open, ha_close;
    auto fields() const { return std::tie(macd, signal, histogram, ha_open, ha_close); }
};
Result<DynamicMacd> dynamic_macd(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                                 std::uint64_t fast_length, std::uint64_t slow_length, std::uint64_t signal_smooth);

struct Atr2Signals {
    Series signals;  // 1.0 long, -1.0 short
    Series stop_loss, take_profit;
    auto fields() const { return std::tie(signals, stop_loss, take_profit); }
};
Result<Atr2Signals> atr2_signals(SeriesView high, SeriesView low, SeriesView close, SeriesView volume,
                                 std::uint64_t trend_length, double confirmation_threshold,
                                 std::uint64_t momentum_window);

// Systems that train a linear model on the oldest bars and apply it to all,
// within one call.

struct AiSuperTrendMl {
    Series supertrend, direction, buy_signals, sell_signals, stop_loss, take_profit;
    auto fields() const { return std::tie(supertrend, direction, buy_signals, sell_signals, stop_loss, take_profit); }
};
// SuperTrend flips confirmed by a forecast of the bar's return.
Result<AiSuperTrendMl> ai_supertrend_ml(SeriesView high, SeriesView low, SeriesView close,
                                        std::uint64_t st_length, double st_multiplier, const std::string& model_type,
                                        std::uint64_t lookback, std::uint64_t train_window);

struct Atr2SignalsMl {
    Series rsi, buy_signals, sell_signals, signal_strength, stop_loss, take_profit;
    auto fields() const { return std::tie(rsi, buy_signals, sell_signals, signal_strength, stop_loss, take_profit); }
};
// RSI extremes whose 30 / 70 thresholds move with a forecast of the next bar's move.
Result<Atr2SignalsMl> atr2_signals_ml(SeriesView high, SeriesView low, SeriesView close,
                                      SeriesView volume, std::uint64_t rsi_period, std::uint64_t atr_period,
                                      double ridge_alpha, std::uint64_t momentum_window);

struct AiMomentumIndexMl {
    Series rsi, predicted_momentum, zero_cross_buy, zero_cross_sell, overbought, oversold;
    auto fields() const {
        return std::tie(rsi, predicted_momentum, zero_cross_buy, zero_cross_sell, overbought, oversold);
    }
};
// A forecast of the RSI's next change and its zero crossings.
Result<AiMomentumIndexMl> ai_momentum_index_ml(SeriesView close, std::uint64_t rsi_period,
                                               std::uint64_t smooth_period, bool use_polynomial,
                                               std::uint64_t lookback, std::uint64_t train_window);

struct PivotSignals {
    Series pivot, r1, r2, s1, s2, buy_signals, sell_signals;
    auto fields() const { return std::tie(pivot, r1, r2, s1, s2, buy_signals, sell_signals); }
};
// Floor pivots of the previous `lookback` bars; a buy where the close crosses
// up through S1, a sell where it crosses down through R1.
Result<PivotSignals> pivot_buy_sell(SeriesView high, SeriesView low, SeriesView close,
                                    std::uint64_t lookback);

struct VolumeProfileSignals {
    Series poc, vah, val, buy_signals, sell_signals, signal_strength;
    auto fields() const { return std::tie(poc, vah, val, buy_signals, sell_signals, signal_strength); }
};
// A volume profile of every trailing window; buys at or under its value area,
// sells at or over it, half grades near its edges.
Result<VolumeProfileSignals> volume_profile_signals(SeriesView high, SeriesView low, SeriesView close,
                                                    SeriesView volume, std::uint64_t period,
                                                    std::uint64_t num_bins);

struct GridSignals {
    Series buy_signals, sell_signals, stop_loss, take_profit;
    auto fields() const { return std::tie(buy_signals, sell_signals, stop_loss, take_profit); }
};
// Pullbacks into an ATR grid around the slow EMA, in the direction of the
// fast EMA against the slow one.
Result<GridSignals> general_parameters_signals(SeriesView high, SeriesView low, SeriesView close,
                                               std::uint64_t ema_fast, std::uint64_t ema_slow,
                                               std::uint64_t atr_period, double grid_multiplier);

}  // namespace vorn
