/*
 * Registers three helpers that post-process signal series: a weighted vote of two buy/sell sets,
 * ATR stop and target levels at signal bars, and an ATR trailing stop driven by a direction
 * series.
 */
#include "indicators/sfg_signals.hpp"
#include "python/call.hpp"

namespace vorn::py {
namespace {

// Defaults: weight1 0.5 weighs the two sets equally, stops sit 1.5 ATR and targets 2.5 ATR from
// the close, and the trailing stop uses 2 ATR.
const Function kRows[] = {
    def<&combine_signals>("py_combine_signals", doc("py_combine_signals(buy1, sell1, buy2, sell2, weight1)", "Weighted vote of two signal sets: a side fires where its weighted strength score exceeds 0.5. Returns (buy_signals, sell_signals, signal_strength)."),
                          "buy1", "sell1", "buy2", "sell2", nullable("weight1", 0.5)),
    def<&calculate_stops>("py_calculate_stops", doc("py_calculate_stops(close, atr_values, buy_signals, sell_signals, sl_multiplier, tp_multiplier)", "Stop-loss and take-profit levels at signal bars, ATR multiples away from the close. Returns (stop_loss, take_profit)."),
                          "close", "atr_values", "buy_signals", "sell_signals", nullable("sl_multiplier", 1.5),
                          nullable("tp_multiplier", 2.5)),
    def<&trailing_stop>("py_trailing_stop", doc("py_trailing_stop(close, atr_values, direction, multiplier)", "ATR trailing stop from the running extreme of the close, long where direction > 0.5, short where < -0.5; a neutral bar restarts the extremes."),
                        "close", "atr_values", "direction", nullable("multiplier", 2.0)),
};
// Registers the rows with the module.
const Registrar registrar(kRows);

}  // namespace
}  // namespace vorn::py
