/*
 * Registers analysis utilities as Python functions: divergence detection, a volume filter, open
 * fair-value gaps, and premium/discount, breaker-block and regression supply/demand signals. Apart
 * from the price and volume series, each argument has a default, so the series alone are enough
 * for a call.
 */
#include "indicators/sfg_utils.hpp"
#include "python/call.hpp"

namespace vorn::py {
namespace {

// Defaults: divergence uses a 5-bar swing window and a 0.01 threshold, the volume filter averages
// 20 bars, and the swing, breaker and regression windows are 20 bars with a 0.02 tolerance.
const Function kRows[] = {
    def<&detect_divergence>("py_detect_divergence", doc("py_detect_divergence(price, indicator, lookback, threshold)", "Regular divergence between price and an indicator at the last two swing lows (1, bullish) or highs (2, bearish). Returns (divergence_type, strength)."),
                            "price", "indicator", nullable("lookback", 5), nullable("threshold", 0.01)),
    def<&volume_filter>("py_volume_filter", doc("py_volume_filter(volume, period)", "Volume against the mean of the previous period bars. Returns (above_average, relative_volume, volume_spike)."),
                        "volume", nullable("period", 20)),
    def<&fvg_signals>("py_fvg_signals", doc("py_fvg_signals(high, low)", "Fair-value gaps still open. Returns (bullish_fvg, bearish_fvg, fvg_upper, fvg_lower)."),
                      "high", "low"),
    def<&pd_array_signals>("py_pd_array_signals", doc("py_pd_array_signals(high, low, close, swing_lookback)", "Premium/discount array signals. Returns (buy_signals, sell_signals, stop_loss, take_profit)."),
                           "high", "low", "close", nullable("swing_lookback", 20)),
    def<&breaker_block_signals>("py_breaker_block_signals", doc("py_breaker_block_signals(open, high, low, close, lookback)", "Breaker block signals. Returns (buy_signals, sell_signals, breaker_upper, breaker_lower)."),
                                "open", "high", "low", "close", nullable("lookback", 20)),
    def<&linreg_supply_demand_signals>("py_linreg_supply_demand_signals", doc("py_linreg_supply_demand_signals(high, low, close, volume, linreg_period, tolerance)", "Regression-channel supply and demand signals. Returns (buy_signals, sell_signals, stop_loss, take_profit)."),
                                       "high", "low", "close", "volume", nullable("linreg_period", 20),
                                       nullable("tolerance", 0.02)),
};
// Registers the rows with the module.
const Registrar registrar(kRows);

}  // namespace
}  // namespace vorn::py
