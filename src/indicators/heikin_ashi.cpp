/*
 * Builds Heikin-Ashi candles from open, high, low and close, then grades, for each bar, how many
 * of the last lookback candles form a clean bullish or bearish run. heikin_ashi_signals validates
 * the inputs, calls heikin_ashi once, and reuses that candle set for every window.
 */
#include "indicators/heikin_ashi.hpp"

#include <algorithm>
#include <cmath>

namespace vorn {

// Each open averages the previous candle's open and close, so every candle depends on the one
// before it and must be built in order.
HeikinAshi heikin_ashi(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    const std::size_t n = close.size();
    HeikinAshi ha{Series(n, 0.0), Series(n, 0.0), Series(n, 0.0), Series(n, 0.0)};
    for (std::size_t i = 0; i < n; ++i) {
        ha.close[i] = (open[i] + high[i] + low[i] + close[i]) * 0.25;
        if (i == 0) {
            ha.open[0] = (open[0] + close[0]) * 0.5;
            ha.high[0] = high[0];
            ha.low[0] = low[0];
            continue;
        }
        ha.open[i] = (ha.open[i - 1] + ha.close[i - 1]) * 0.5;
        ha.high[i] = std::max({high[i], ha.open[i], ha.close[i]});
        ha.low[i] = std::min({low[i], ha.open[i], ha.close[i]});
    }
    return ha;
}

Result<HeikinAshiSignals> heikin_ashi_signals(SeriesView open, SeriesView high, SeriesView low,
                                              SeriesView close, std::uint64_t lookback) {
    VORN_CHECK(validate_series(close, "close"));
    VORN_CHECK(validate_lengths_match({{open, "open"}, {high, "high"}, {low, "low"}, {close, "close"}}));
    const std::size_t n = close.size();
    HeikinAshiSignals r{Series(n, 0.0), Series(n, 0.0), Series(n, 0.0)};
    // Too short a series gets all-zero signals instead of an error.
    if (lookback >= n) return r;
    const HeikinAshi ha = heikin_ashi(open, high, low, close);
    const std::size_t half = lookback / 2;
    // Example with lookback 5 (half 2): a count of 5 grades 1.0, a count of 2 to 4 grades 0.5, and
    // 0 or 1 grades 0.
    auto grade = [&](std::size_t count) { return count >= lookback ? 1.0 : count >= half ? 0.5 : 0.0; };
    for (std::size_t k = lookback; k < n; ++k) {
        const double range = ha.high[k] - ha.low[k];
        // trend_strength is the body's share of the range; a zero-range candle keeps 0.
        if (range > 0.0) r.trend_strength[k] = std::fabs(ha.close[k] - ha.open[k]) / range;
        // The shadow tolerance of the newest candle judges the whole run.
        const double tol = 0.1 * range;
        std::size_t bullish = 0, bearish = 0;
        for (std::size_t b = k + 1 - lookback; b <= k; ++b) {
            // A bullish candle qualifies when its lower shadow is shorter than the tolerance, and
            // a bearish one when its upper shadow is.
            if (ha.close[b] > ha.open[b] && ha.open[b] - ha.low[b] < tol) ++bullish;
            if (ha.close[b] < ha.open[b] && ha.high[b] - ha.open[b] < tol) ++bearish;
        }
        r.buy_signals[k] = grade(bullish);
        r.sell_signals[k] = grade(bearish);
    }
    return r;
}

}  // namespace vorn
