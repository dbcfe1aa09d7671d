/*
 * Registers the Ichimoku functions. py_ichimoku_cloud computes the five lines from high, low and
 * close. Four further functions take those five lines back (py_ichimoku_signals also takes the
 * close) to rate bars, mark crosses, measure cloud thickness and give cloud colour.
 */
#include "indicators/ichimoku.hpp"
#include "python/call.hpp"

namespace vorn::py {
namespace {

// The five line names, in the order the cloud function returns them, so its tuple can be passed
// straight back into the four rows that share this macro.
#define VORN_LINES "tenkan_sen", "kijun_sen", "senkou_span_a", "senkou_span_b", "chikou_span"

// The cloud row reads high, low and close, and passing None for its periods selects 9, 26 and 52.
// The tk-cross, thickness and colour rows each accept all five lines, even though each uses only
// some of them. In py_ichimoku_signals, a close above both spans rates 1.
const Function kRows[] = {
    def<&ichimoku_cloud>("py_ichimoku_cloud", doc("py_ichimoku_cloud(high, low, conversion=9, base=26, span_b=52, displacement=26)", "Ichimoku cloud. Called as (high, low, close, tenkan_period, kijun_period, senkou_b_period), None selecting 9, 26 and 52; both spans lead and the chikou line lags by kijun_period bars. Returns (tenkan_sen, kijun_sen, senkou_span_a, senkou_span_b, chikou_span)."),
                         "high", "low", "close", nullable("tenkan_period", 9), nullable("kijun_period", 26),
                         nullable("senkou_b_period", 52)),
    def<&ichimoku_signals>("py_ichimoku_signals", doc("py_ichimoku_signals(close, tenkan_sen, kijun_sen, senkou_span_a, senkou_span_b, chikou_span)", "Cloud signal per bar as ints: 1 above the cloud, 2 when also below the chikou line under a rising cloud; -1 below, -2 when also above the chikou line under a falling cloud; 0 inside, on the edge or without a cloud. The chikou line is NaN on the last kijun_period bars, so those bars are never rated 2 or -2."),
                           "close", VORN_LINES),
    def<&ichimoku_tk_cross>("py_ichimoku_tk_cross", doc("py_ichimoku_tk_cross(tenkan_sen, kijun_sen, senkou_span_a, senkou_span_b, chikou_span)", "1.0 where tenkan crosses above kijun, -1.0 where it crosses below, 0.0 elsewhere."),
                            VORN_LINES),
    def<&cloud_thickness>("py_cloud_thickness", doc("py_cloud_thickness(tenkan_sen, kijun_sen, senkou_span_a, senkou_span_b, chikou_span)", "|senkou_span_a - senkou_span_b|, NaN where either span is."),
                          VORN_LINES),
    def<&cloud_color>("py_cloud_color", doc("py_cloud_color(tenkan_sen, kijun_sen, senkou_span_a, senkou_span_b, chikou_span)", "1.0 where span A is above span B (bullish cloud), -1.0 where below, 0.0 where equal or undefined."),
                      VORN_LINES),
};
const Registrar registrar(kRows);

#undef VORN_LINES

}  // namespace
}  // namespace vorn::py
