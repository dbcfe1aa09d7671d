/*
 * Registers the extended indicator functions as module functions. They cover QQE, efficiency
 * ratio, bias, psychological line, relative vigor and inertia, alligator, KST, Schaff cycle, trend
 * force, trend/explosion, SMI, Coppock, PGO, balance of power and the SSL channel. Each row pairs
 * a routine with its Python name, its price columns and its tunable parameters. The parameters are
 * declared nullable, so None selects the default written in the row, and each docstring repeats
 * that default. Multi-line results, such as (rvi, signal) or (jaw, teeth, lips), are returned as
 * tuples by the routines themselves. The table is registered through a namespace-scope Registrar.
 */
#include "indicators/extended.hpp"
#include "python/call.hpp"

namespace vorn::py {
namespace {

// Price columns come first in every row, followed by the nullable parameters, with integer
// literals as defaults for periods and floating literals for multipliers. A worked case from the
// py_er docstring: closes 10, 11, 10, 12 over period 3 give a net change of 2 and a sum of
// absolute changes of 1 + 1 + 2 = 4, so the ratio is 0.5. Likewise, py_bop on open 10, high 13,
// low 9, close 12 gives (12 - 10) / (13 - 9) = 0.5, and gives 0.0 when high equals low.
const Function kRows[] = {
    def<&qqe>("py_qqe", doc("py_qqe(close, rsi_period=14, smooth=5, multiplier=4.236)",
                            "Quantitative qualitative estimation: an exponentially smoothed RSI and a trailing line "
                            "that follows it by multiplier times the smoothed absolute RSI change, starting from 50. "
                            "Returns (rsi_ma, trailing, trend); trend is 1.0, -1.0 or 0.0, never NaN."),
              "close", nullable("rsi_period", 14), nullable("smooth", 5), nullable("multiplier", 4.236)),
    def<&er>("py_er", doc("py_er(close, period)",
                          "Kaufman efficiency ratio: net change over the window divided by the sum of absolute "
                          "changes, 0..1; 0.0 when the sum vanishes. None selects period 10."),
             "close", nullable("period", 10)),
    def<&bias>("py_bias", doc("py_bias(close, period)",
                              "Bias: percentage distance of the close from its simple average. None selects period 20."),
               "close", nullable("period", 20)),
    def<&psl>("py_psl", doc("py_psl(close, period)",
                            "Psychological line: the percentage of rising closes among the last `period` bars. None "
                            "selects period 12."),
              "close", nullable("period", 12)),
    def<&rvi>("py_rvi", doc("py_rvi(open, high, low, close, period, signal_period)",
                            "Relative vigor index: the simple average of the 1-2-2-1 weighted close-open over that "
                            "of high-low. The signal is a plain simple average of the index. Returns (rvi, signal); "
                            "None selects 10 and 4."),
              "open", "high", "low", "close", nullable("period", 10), nullable("signal_period", 4)),
    def<&inertia>("py_inertia", doc("py_inertia(open, high, low, close, rvi_period, regression_period)",
                                    "Inertia: the least-squares line of the relative vigor index over the regression "
                                    "window, read at its newest bar. None selects 14 and 20."),
                  "open", "high", "low", "close", nullable("rvi_period", 14), nullable("regression_period", 20)),
    def<&alligator>("py_alligator", doc("py_alligator(high, low, jaw_period, teeth_period, lips_period)",
                                        "Williams alligator: Wilder averages of the bar midpoint shifted forward by "
                                        "a fixed 8, 5 and 3 bars. Returns (jaw, teeth, lips); None selects 13, 8, 5."),
                    "high", "low", nullable("jaw_period", 13), nullable("teeth_period", 8),
                    nullable("lips_period", 5)),
    def<&kst>("py_kst", doc("py_kst(close, roc1, roc2, roc3, roc4, signal_period)",
                            "Know sure thing: four rates of change, smoothed over a fixed 10, 10, 10 and 15 bars and "
                            "weighted 1-2-3-4, with a simple-average signal. Returns (kst, signal); None selects 10, "
                            "15, 20, 30, 9."),
              "close", nullable("roc1", 10), nullable("roc2", 15), nullable("roc3", 20), nullable("roc4", 30),
              nullable("signal_period", 9)),
    def<&stc>("py_stc", doc("py_stc(close, fast, slow, cycle)",
                            "Schaff trend cycle: a raw stochastic of a raw stochastic of the fast-minus-slow "
                            "exponential difference, with no averaging between or after. None selects 23, 50, 10."),
              "close", nullable("fast", 23), nullable("slow", 50), nullable("cycle", 10)),
    def<&tdfi>("py_tdfi", doc("py_tdfi(close, period, smooth)",
                              "Trend force index: exponential average of the absolute close change over `period` "
                              "bars. None selects 13 and 3."),
               "close", nullable("period", 13), nullable("smooth", 3)),
    def<&wae>("py_wae", doc("py_wae(close, fast, slow, signal, bb_period, multiplier)",
                            "Trend and explosion: the absolute gap between the fast-minus-slow exponential "
                            "difference and its simple average, and the width 2 * multiplier * sample deviation. "
                            "Returns (trend, explosion); None selects 20, 40, 9, 20, 2.0."),
              "close", nullable("fast", 20), nullable("slow", 40), nullable("signal", 9), nullable("bb_period", 20),
              nullable("multiplier", 2.0)),
    def<&smi>("py_smi", doc("py_smi(high, low, close, period, smooth1, smooth2)",
                            "Stochastic momentum index: the doubly smoothed distance of the close from the window "
                            "midpoint over the doubly smoothed half range, times 100. None selects 13, 25, 2."),
              "high", "low", "close", nullable("period", 13), nullable("smooth1", 25), nullable("smooth2", 2)),
    def<&coppock>("py_coppock", doc("py_coppock(close, period1, period2, wma_period)",
                                    "Coppock curve: linearly weighted average of the sum of two rates of change. "
                                    "None selects 11, 14, 10."),
                  "close", nullable("period1", 11), nullable("period2", 14), nullable("wma_period", 10)),
    def<&pgo>("py_pgo", doc("py_pgo(high, low, close, period)",
                            "Pretty good oscillator: distance of the close from its simple average in units of the "
                            "Wilder ATR. None selects period 14."),
              "high", "low", "close", nullable("period", 14)),
    def<&bop>("py_bop", doc("py_bop(open, high, low, close)",
                            "Balance of power: (close - open) / (high - low), 0.0 on a bar without range."),
              "open", "high", "low", "close"),
    def<&ssl_channel>("py_ssl_channel", doc("py_ssl_channel(high, low, close, period)",
                                            "SSL channel of the simple averages of high and low: the first line is "
                                            "the low average while the close is above the high average, the high "
                                            "average otherwise, bar by bar. Returns (first line, second line); "
                                            "None selects period 10."),
                      "high", "low", "close", nullable("period", 10)),
};
// Namespace-scope registrar constructed from kRows during static initialisation. The table above
// it is already built, since statics in one file are initialised in declaration order.
const Registrar registrar(kRows);

}  // namespace
}  // namespace vorn::py
