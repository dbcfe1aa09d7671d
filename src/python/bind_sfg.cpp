/*
 * Registers the signal-generating indicators as Python functions: AI SuperTrend, AI momentum
 * index, dynamic MACD, ATR2, pivot buy/sell, grid channel and volume profile. Each row gives a
 * Python name, a docstring carrying its signature, and the parameter order. Every tuning parameter
 * has a default, so only the price and volume series must be passed.
 */
#include "indicators/sfg.hpp"
#include "python/call.hpp"

namespace vorn::py {
namespace {

// Slots are filled in the order the names appear in a row, so a listed name must stay at the same
// position as the routine parameter it feeds.
const Function kRows[] = {
    def<&ai_supertrend>("py_ai_supertrend", doc("py_ai_supertrend(high, low, close, k, n, price_trend, predict_trend, st_length, st_multiplier)", "AI SuperTrend: the SuperTrend direction, overridden where the k nearest of the last n bars (by weighted price and weighted SuperTrend) clearly agree on the direction of the bar that followed them. Returns (supertrend, trend)."),
                        "high", "low", "close", nullable("k", 5), nullable("n", 100), nullable("price_trend", 10),
                        nullable("predict_trend", 10), nullable("st_length", 10), nullable("st_multiplier", 3.0)),
    def<&ai_momentum_index>("py_ai_momentum_index", doc("py_ai_momentum_index(close, k, trend_length, smooth)", "AI momentum index: the mean next-bar RSI change of the k past bars nearest in RSI and relative price, a forecast of the RSI's next change. Returns (prediction, smoothed_prediction)."),
                            "close", nullable("k", 50), nullable("trend_length", 14), nullable("smooth", 3)),
    def<&dynamic_macd>("py_dynamic_macd", doc("py_dynamic_macd(open, high, low, close, fast_length, slow_length, signal_smooth)", "Dynamic MACD: MACD of the weighted price (high + low + 2 close) / 4, with Heikin-Ashi candles. Returns (macd, signal, histogram, ha_open, ha_close)."),
                       "open", "high", "low", "close", nullable("fast_length", 12), nullable("slow_length", 26),
                       nullable("signal_smooth", 9)),
    def<&atr2_signals>("py_atr2_signals", doc("py_atr2_signals(high, low, close, volume, trend_length, confirmation_threshold, momentum_window)", "ATR2 signals: momentum in ATR units beyond the threshold on above-average volume; 1.0 long when stretched down, -1.0 short when stretched up, stops 2 ATR and targets 3 ATR away. Returns (signals, stop_loss, take_profit)."),
                       "high", "low", "close", "volume", nullable("trend_length", 14),
                       nullable("confirmation_threshold", 2.0), nullable("momentum_window", 10)),
    def<&pivot_buy_sell>("py_pivot_buy_sell", doc("py_pivot_buy_sell(high, low, close, lookback)", "Floor pivots of the previous lookback bars, with a buy where the close crosses up through S1 and a sell where it crosses down through R1. Returns (pivot, r1, r2, s1, s2, buy_signals, sell_signals)."),
                         "high", "low", "close", nullable("lookback", 5)),
    def<&general_parameters_signals>("py_general_parameters_signals", doc("py_general_parameters_signals(high, low, close, ema_fast, ema_slow, atr_period, grid_multiplier)", "Grid-channel signals around the slow EMA. Returns (buy_signals, sell_signals, stop_loss, take_profit)."),
                                     "high", "low", "close", nullable("ema_fast", 20), nullable("ema_slow", 50),
                                     nullable("atr_period", 14), nullable("grid_multiplier", 1.0)),
    def<&volume_profile_signals>("py_volume_profile_signals", doc("py_volume_profile_signals(high, low, close, volume, period, num_bins)", "Rolling volume-profile value-area signals. Returns (poc, vah, val, buy_signals, sell_signals, signal_strength)."),
                                 "high", "low", "close", "volume", nullable("period", 50), nullable("num_bins", 20)),
};
// Registers the rows with the module.
const Registrar registrar(kRows);

}  // namespace
}  // namespace vorn::py
