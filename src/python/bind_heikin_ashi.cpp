/*
 * Registers py_heikin_ashi_signals, which binds heikin_ashi_signals to the four price columns and
 * a lookback; passing None for the lookback selects 3.
 */
#include "indicators/heikin_ashi.hpp"
#include "python/call.hpp"

namespace vorn::py {
namespace {

const Function kRows[] = {
    def<&heikin_ashi_signals>("py_heikin_ashi_signals", doc("py_heikin_ashi_signals(open, high, low, close, lookback)", "Signals graded from runs of Heikin-Ashi candles without an opposite shadow: 1.0 for a full run of lookback candles, 0.5 for half of one. Returns (buy_signals, sell_signals, trend_strength)."),
                              "open", "high", "low", "close", nullable("lookback", 3)),
};
const Registrar registrar(kRows);

}  // namespace
}  // namespace vorn::py
