// Momentum oscillators: RSI, MACD, the stochastic family, Williams %R, CCI and
// the price-difference oscillators. rsi, ema_with_seed and macd are shared
// with the trend, volume and signal families.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "errors.hpp"
#include "utils/ma.hpp"

namespace vorn {

// Wilder-smoothed averages of the up and down moves: each change goes to one
// side during the seed (a rise to the gains, anything else to the losses).
struct WilderUpDown {
    Wilder up, down;

    WilderUpDown() = default;
    explicit WilderUpDown(std::uint64_t period) : up(period), down(period) {}
    void seed_add(double d) {
        if (d > 0.0) up.seed_add(d);
        else down.seed_add(-d);
    }
    void seed_done() {
        up.seed_done();
        down.seed_done();
    }
    void step(double d) {
        // d > 0 ? d : 0 and d > 0 ? 0 : -d, NaN and signed zeros included, as
        // selects: up or down is a coin toss on prices, and a branch would be
        // mispredicted half the time.
#if defined(__SSE2__)
        // The hardware max, which the compiler cannot turn into a branch
        // (it would, seeing that one of the two is zero).
        const __m128d x = _mm_set_sd(d), zero = _mm_setzero_pd();
        const double rise = _mm_cvtsd_f64(_mm_max_sd(x, zero));
        const double fall = _mm_cvtsd_f64(_mm_max_sd(zero, _mm_xor_pd(x, _mm_set_sd(-0.0))));  // max(-d, 0)
#else
        const double rise = std::max(0.0, d), fall = std::max(-d, 0.0);
#endif
        up.step(rise);
        down.step(fall);
    }
    template <class A> void io(A& a) { a(up, down); }
};

// RSI from the two averages; a flat series (both near zero) gives 0, not 50.
inline double rsi_value(double gain, double loss) {
    if (std::isnan(gain) || std::isnan(loss)) return kNaN;
    if (std::fabs(loss) < kEps) return std::fabs(gain) < kEps ? 0.0 : 100.0;
    return 100.0 - 100.0 / (1.0 + gain / loss);
}
// rsi_value without branches, for vectorised loops: every candidate is
// computed (a zero loss makes the unused quotient inf or NaN) and the same one
// is chosen.
inline double rsi_value_select(double gain, double loss) {
    const double ratio = 100.0 - 100.0 / (1.0 + gain / loss);
    const double flat = std::fabs(gain) < kEps ? 0.0 : 100.0;
    const double v = std::fabs(loss) < kEps ? flat : ratio;
    return std::isnan(gain) || std::isnan(loss) ? kNaN : v;
}

// Position of `x` in [lo, hi] scaled to 0 .. 100; `flat` where the range vanishes.
inline double range_position(double x, double hi, double lo, double flat) {
    if (std::isnan(hi) || std::isnan(lo)) return kNaN;
    if (std::fabs(hi - lo) < kEps) return flat;
    return (x - lo) / (hi - lo) * 100.0;
}

struct MacdLines {
    Series macd, signal, histogram;
    auto fields() const { return std::tie(macd, signal, histogram); }
};

struct StochasticLines {
    Series k, d;
    auto fields() const { return std::tie(k, d); }
};

struct KdjLines {
    Series k, d, j;
    auto fields() const { return std::tie(k, d, j); }
};

struct FisherLines {
    Series fisher, trigger;
    auto fields() const { return std::tie(fisher, trigger); }
};

struct TsiLines {
    Series tsi, signal;
    auto fields() const { return std::tie(tsi, signal); }
};

// Wilder RSI seeded with the plain means of the first `period` changes;
// first value at index `period`. A flat series gives 0.0.
Result<Series> rsi(SeriesView close, std::uint64_t period);

// EMA (alpha = 2 / (period + 1)) whose seed is the mean of the `period` values
// ending at `start`; NaN before `start`. No finiteness check.
Result<Series> ema_with_seed(SeriesView values, std::uint64_t period, std::uint64_t start);

// MACD line, signal line and histogram, all starting at index slow + signal - 2.
Result<MacdLines> macd(SeriesView close, std::uint64_t fast, std::uint64_t slow, std::uint64_t signal);

Result<StochasticLines> stochastic(SeriesView high, SeriesView low, SeriesView close,
                                   std::uint64_t k_period, std::uint64_t smooth_k, std::uint64_t d_period);
Result<StochasticLines> stochrsi(SeriesView close, std::uint64_t rsi_period, std::uint64_t stoch_period,
                                 std::uint64_t k_period, std::uint64_t d_period);
Result<KdjLines> kdj(SeriesView high, SeriesView low, SeriesView close, std::uint64_t k_period,
                     std::uint64_t smooth_k, std::uint64_t d_period);
Result<Series> williams_r(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period);
Result<Series> cci(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period);
Result<Series> awesome_oscillator(SeriesView high, SeriesView low, std::uint64_t fast_period,
                                  std::uint64_t slow_period);
Result<FisherLines> fisher_transform(SeriesView high, SeriesView low, SeriesView close,
                                     std::uint64_t period);
Result<TsiLines> tsi(SeriesView close, std::uint64_t long_period, std::uint64_t short_period,
                     std::uint64_t signal_period);

Result<Series> ultimate_oscillator(SeriesView high, SeriesView low, SeriesView close,
                                   std::uint64_t period1, std::uint64_t period2, std::uint64_t period3);

Result<Series> mom(SeriesView values, std::uint64_t period);
Result<Series> roc(SeriesView values, std::uint64_t period);
Result<Series> apo(SeriesView close, std::uint64_t fast_period, std::uint64_t slow_period);
Result<Series> ppo(SeriesView close, std::uint64_t fast_period, std::uint64_t slow_period);
Result<Series> cmo(SeriesView close, std::uint64_t period);

}  // namespace vorn
