// Trend-following and directional-movement studies.
#pragma once

#include <cmath>
#include <cstdint>
#include <tuple>

#include "errors.hpp"
#include "utils/numeric.hpp"

namespace vorn {

// One bar of the SuperTrend once its ATR is known: the band carry-over and the
// direction rule, shared by the batch routine and the streaming engine.
struct SuperTrendStep {
    double multiplier = 3.0;
    double upper = kNaN, lower = kNaN;  // final bands of the previous bar
    double direction = kNaN;            // of the previous bar: 1 up, -1 down, NaN none
    double prev_close = kNaN;

    SuperTrendStep() = default;
    explicit SuperTrendStep(double mult) : multiplier(mult) {}

    // The line of this bar; `first` marks the bar of the first ATR. A later
    // bar without an ATR (an overflowing range) gets no value and no bands.
    double push(double high, double low, double close, double atr, bool first) {
        if (!first && std::isnan(atr)) {
            upper = lower = direction = kNaN;
            prev_close = close;
            return kNaN;
        }
        const double hl2 = (high + low) * 0.5;
        const double basic_upper = atr * multiplier + hl2;
        const double basic_lower = hl2 - atr * multiplier;
        double up = basic_upper, lo = basic_lower, dir;
        if (first) {
            dir = close > hl2 ? 1.0 : -1.0;
        } else {
            // A band only tightens, unless the previous close broke through it:
            // then it restarts from the basic band.
            if (!(std::isnan(upper) || basic_upper < upper || prev_close > upper)) up = upper;
            if (!(std::isnan(lower) || basic_lower > lower || prev_close < lower)) lo = lower;
            if (direction == 1.0) dir = lo > close ? -1.0 : 1.0;
            else dir = close > up ? 1.0 : -1.0;
        }
        upper = up;
        lower = lo;
        direction = dir;
        prev_close = close;
        return dir == 1.0 ? lo : up;
    }
    template <class A> void io(A& a) { a(multiplier, upper, lower, direction, prev_close); }
};

struct SuperTrend {
    Series line;
    Series direction;  // 1.0 up, -1.0 down
    Series final_upper;
    Series final_lower;
    auto fields() const { return std::tie(line, direction, final_upper, final_lower); }
};
Result<SuperTrend> supertrend(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period,
                              double multiplier);

struct DirectionalIndicators {
    Series plus_di;
    Series minus_di;
    auto fields() const { return std::tie(plus_di, minus_di); }
};
Result<DirectionalIndicators> compute_di(SeriesView high, SeriesView low, SeriesView close,
                                         std::uint64_t period);

struct Adx {
    Series adx;
    Series plus_di;
    Series minus_di;
    auto fields() const { return std::tie(adx, plus_di, minus_di); }
};
Result<Adx> adx(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period);

Result<DirectionalIndicators> dmi(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period);
Result<Series> dx(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period);
Result<Series> plus_di(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period);
Result<Series> minus_di(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period);

struct Aroon {
    Series up;
    Series down;
    Series oscillator;
    auto fields() const { return std::tie(up, down, oscillator); }
};
Result<Aroon> aroon(SeriesView high, SeriesView low, std::uint64_t period);

struct Vortex {
    Series plus_vi;
    Series minus_vi;
    auto fields() const { return std::tie(plus_vi, minus_vi); }
};
Result<Vortex> vortex(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period);

Result<Series> choppiness(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period);
Result<Series> qstick(SeriesView open, SeriesView close, std::uint64_t period);
Result<Series> vhf(SeriesView close, std::uint64_t period);
Result<Series> trix(SeriesView close, std::uint64_t period);
Result<Series> dpo(SeriesView close, std::uint64_t period);

}  // namespace vorn
