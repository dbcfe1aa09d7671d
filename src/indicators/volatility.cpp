#include "indicators/volatility.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "utils/kahan.hpp"
#include "utils/extremes.hpp"
#include "utils/ma.hpp"
#include "utils/stats.hpp"
#include "utils/segments.hpp"
#include "utils/stretches.hpp"
#include "utils/numeric.hpp"

namespace vorn {

namespace {

Check check_multiplier(double value, const char* name) {
    if (value < 0.0) return VornError(err::ParameterOutOfRange{name, value, 0.0, kInf});
    return std::nullopt;
}

inline double true_range_at(SeriesView high, SeriesView low, double prev_close, std::size_t i) {
    return true_range_of(high[i], low[i], prev_close);
}

struct AverageAndSum {
    double avg, sum;
};
inline bool same_state(AverageAndSum a, AverageAndSum b) { return vorn::same_state(a.avg, b.avg); }

// atr after its checks (1 <= period < n), NaN before the first average. The
// true range is computed on the fly: no intermediate series. `watch` learns
// whether every input was finite. The smoothing forgets its start, so it
// runs in segments side by side (see run_in_segments), each guessed from a
// bar's true range.
template <class Watch = NoWatch>
Series atr_core(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period, Watch&& watch = {}) {
    const std::size_t n = close.size();
    Series out(n);
    std::fill_n(out.begin(), period, kNaN);
    watch.see(high[0], low[0], close[n - 1]);
    Wilder w(period);
    for (std::size_t i = 1; i <= period; ++i) {
        watch.see(high[i], low[i], close[i - 1]);
        const double tr = true_range_at(high, low, close[i - 1], i);
        if (!std::isnan(tr)) w.seed_add(tr);
    }
    out[period] = w.seed_done();
    // The checks ride on the chain: a high or low that is not finite makes
    // the true range, and so the average, NaN or inf for good; a close that
    // is not finite can hide in the range's max, so the state also sums the
    // closes. (An average or sum that overflows runs the full checks, which
    // find nothing, and the result stands.)
    const auto ends = run_in_segments(
        period + 1, n, AverageAndSum{w.avg, 0.0}, catch_up_bars(static_cast<double>(period)),
        [&](AverageAndSum s, std::size_t i) {
            return AverageAndSum{w.next(s.avg, true_range_at(high, low, close[i - 1], i)), s.sum + close[i - 1]};
        },
        [&](AverageAndSum s, std::size_t i) { out[i] = s.avg; },
        [&](std::size_t i) { return AverageAndSum{true_range_at(high, low, close[i - 2], i - 1), 0.0}; });
    for (const AverageAndSum& e : ends) watch.see(e.avg, e.sum);
    return out;
}

// atr and natr: the checks, and the average. The smoothing bounds the pass,
// so the inputs' finiteness is checked alongside it (see check_in_pass); the
// errors are the usual ones.
Result<Series> checked_atr(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period) {
    const auto full = [&]() -> Check {
        if (auto e = validate_hlc(high, low, close)) return e;
        return check_period_with_prior_bar(period, close.size());
    };
    return check_in_pass(same_shape({high, low, close}) && !check_period_with_prior_bar(period, close.size()), full,
                         [&](FiniteWatch& watch) { return atr_core(high, low, close, period, watch); });
}

// The average true range as a percentage of the close, in place, in the
// widest vectors the machine has (chosen at load time).
VORN_WIDEST_VECTORS
void percent_of_close(double* atr, const double* close, std::size_t first, std::size_t n) {
    for (std::size_t i = first; i < n; ++i) {
        const double a = atr[i], c = close[i];
        atr[i] = (std::isnan(a) || std::fabs(c) < kEps) ? kNaN : a / c * 100.0;
    }
}

}  // namespace

namespace {

// The true range of bars drift .. n, every bar shown to `watch`; in the
// widest vectors the machine has (chosen at load time).
VORN_WIDEST_VECTORS
void true_range_pass(const double* high, const double* low, const double* close, std::size_t drift, std::size_t n,
                     double* out, FiniteWatch& watch) {
    FiniteWatch w;
    for (std::size_t i = 0; i < drift; ++i) w.see(high[i], low[i], close[i]);
    for (std::size_t i = drift; i < n; ++i) {
        w.see(high[i], low[i], close[i]);
        out[i] = true_range_of(high[i], low[i], close[i - drift]);
    }
    watch.merge(w);
}

}  // namespace

Result<Series> true_range(SeriesView high, SeriesView low, SeriesView close, std::uint64_t drift) {
    const std::size_t n = close.size();
    const auto full = [&]() -> Check {
        if (auto e = validate_hlc(high, low, close)) return e;
        if (drift == 0) return VornError(err::InvalidPeriod{0, n});
        if (drift >= n) return VornError(err::InsufficientData{saturating_add(drift, 1), n});
        return std::nullopt;
    };
    // Finiteness is checked in the bars' one pass (see check_in_pass).
    return check_in_pass(same_shape({high, low, close}) && drift != 0 && drift < n, full, [&](FiniteWatch& watch) {
        Series out(n);
        std::fill_n(out.begin(), drift, kNaN);
        true_range_pass(high.data(), low.data(), close.data(), drift, n, out.data(), watch);
        return out;
    });
}

Result<Series> atr(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period) {
    return checked_atr(high, low, close, period);
}

namespace {

// The window moments, rebuilt at the first window and every kRebuildEvery
// slides after it.
struct BollingerRun {
    template <class T>
    using State = BasicWindowMoments<T>;
    using Lane = WindowMoments;
    static constexpr std::size_t kIns = 1, kOuts = 3;
    SeriesView close;
    VolatilityBands& b;
    std::uint64_t period;
    double p, mult;

    std::array<const double*, 1> ins() const { return {close.data()}; }
    std::array<double*, 3> outs() const { return {b.middle.data(), b.upper.data(), b.lower.data()}; }
    std::size_t lag() const { return period; }
    template <class T>
    void bands(const State<T>& w, T* y) const {
        const T sd = w.population_sd(p);
        y[0] = w.mean;
        y[1] = w.mean + mult * sd;
        y[2] = w.mean - mult * sd;
    }
    template <class T>
    void slide(State<T>& w, const T* x, const T* old, T* y) const {
        w.slide(old[0], x[0], p);
        bands(w, y);
    }
    template <class T>
    void fill(State<T>& w, const T* x, std::size_t k) const {
        w.add(x[0], k + 1);
    }
    void started(Lane& w, std::size_t i) const {
        double y[3];
        bands(w, y);
        b.middle[i] = y[0], b.upper[i] = y[1], b.lower[i] = y[2];
    }
    void start(Lane& w, std::size_t i) const {
        w.rebuild(close, i + 1 - period, period);
        started(w, i);
    }
    void step(Lane& w, std::size_t i) const { slide_at(*this, w, i); }
};

// bollinger_bands after its checks.
VolatilityBands bollinger_core(SeriesView close, std::uint64_t period, double mult, FiniteWatch* watch = nullptr) {
    const std::size_t n = close.size();
    VolatilityBands b{Series(n), Series(n), Series(n)};
    // The kernel writes every bar from the first full window on.
    const std::size_t warm = period == 1 ? n : std::min<std::size_t>(period - 1, n);
    for (Series* s : {&b.middle, &b.upper, &b.lower}) std::fill_n(s->data(), warm, kNaN);
    if (period == 1) return b;
    BollingerRun k{close, b, period, static_cast<double>(period), mult};
    run_watched(k, period - 1, kRebuildEvery, kRebuildEvery, n, watch);
    return b;
}

Check check_keltner(std::size_t n, std::uint64_t period, std::uint64_t atr_period, double multiplier) {
    if (auto e = check_period(period, n)) return e;
    if (auto e = check_period_with_prior_bar(atr_period, n)) return e;
    return check_multiplier(multiplier, "multiplier");
}

// keltner_channel after its checks.
VolatilityBands keltner_core(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period,
                             std::uint64_t atr_period, double mult) {
    Series middle = ema_impl(close, period, ema_alpha(period));
    Series lower = atr_core(high, low, close, atr_period);
    Series upper(close.size(), kNaN);
    for (std::size_t i = 0; i < close.size(); ++i) {
        const double m = middle[i], a = lower[i];
        if (std::isnan(m) || std::isnan(a)) {
            lower[i] = kNaN;
            continue;
        }
        upper[i] = m + mult * a;
        lower[i] = m - mult * a;
    }
    return {std::move(upper), std::move(middle), std::move(lower)};
}

// Window sums over the values that are finite, published only where all
// `period` values of the window are finite.
Series sum_of_finite_windows(Series& values, std::uint64_t period) {
    const std::size_t n = values.size();
    std::vector<std::uint8_t> bad(n);
    for (std::size_t i = 0; i < n; ++i) {
        bad[i] = !std::isfinite(values[i]);
        if (bad[i]) values[i] = 0.0;
    }
    Series sums = rolling_sum_kahan(values, period);
    std::size_t bad_in_window = 0;
    for (std::size_t i = 0; i < n; ++i) {
        bad_in_window += bad[i];
        if (i >= period) bad_in_window -= bad[i - period];
        if (bad_in_window != 0) sums[i] = kNaN;
    }
    return sums;
}

}  // namespace

Result<Series> natr(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period) {
    // The percentage is taken after the average, in vectors, rather than on
    // each segment's bar: the divisions would queue behind the average's.
    VORN_TRY_ASSIGN(out, checked_atr(high, low, close, period));
    percent_of_close(out.data(), close.data(), period, out.size());
    return out;
}

Result<VolatilityBands> bollinger_bands(SeriesView close, std::uint64_t period, double std_multiplier) {
    const auto full = [&]() -> Check {
        if (auto e = validate_series_period(close, "close", period)) return e;
        return check_multiplier(std_multiplier, "std_multiplier");
    };
    // Finiteness is checked in the kernel's own pass (see check_in_pass); with
    // period 1 the kernel reads nothing.
    const bool others_pass = !close.empty() && period >= 2 && !check_period(period, close.size()) &&
                             !check_multiplier(std_multiplier, "std_multiplier");
    return check_in_pass(others_pass, full,
                         [&](FiniteWatch& w) { return bollinger_core(close, period, std_multiplier, &w); });
}

Result<VolatilityBands> keltner_channel(SeriesView high, SeriesView low, SeriesView close,
                                        std::uint64_t period, std::uint64_t atr_period, double multiplier) {
    VORN_CHECK(validate_hlc(high, low, close));
    VORN_CHECK(check_keltner(close.size(), period, atr_period, multiplier));
    return keltner_core(high, low, close, period, atr_period, multiplier);
}

Result<VolatilityBands> donchian_channel(SeriesView high, SeriesView low, std::uint64_t period) {
    // Finiteness is checked in the extremes' pass (see FiniteWatch); the full
    // checks run when another check fails or a bar was not finite.
    const auto full_checks = [&]() -> Check {
        if (auto e = validate_lengths_match({{high, "high"}, {low, "low"}})) return e;
        return check_period(period, high.size());
    };
    if (!same_shape({high, low}) || check_period(period, high.size())) VORN_CHECK(full_checks());
    const std::size_t n = high.size();
    const auto p = static_cast<std::size_t>(period);
    Series upper(n), lower(n), middle(n);
    double* m = middle.data();
    extremes::Lane<true, true> hh(high.data(), p, upper.data());
    extremes::Lane<false, true> ll(low.data(), p, lower.data());
    extremes::sweep(n, p,
                    [m](std::size_t first, std::size_t count, const double* h, const double* l) {
                        for (std::size_t k = 0; k < count; ++k) m[first + k] = (h[k] + l[k]) * 0.5;
                    },
                    hh, ll);
    std::fill(m, m + (p - 1), kNaN);
    if (!hh.finite() || !ll.finite()) VORN_CHECK(full_checks());
    return VolatilityBands{std::move(upper), std::move(middle), std::move(lower)};
}

Result<ChandelierLines> chandelier_exit(SeriesView high, SeriesView low, SeriesView close,
                                        std::uint64_t period, std::uint64_t atr_period, double multiplier) {
    VORN_CHECK(validate_hlc(high, low, close));
    const std::size_t n = close.size();
    VORN_CHECK(check_period(period, n));
    VORN_CHECK(check_period_with_prior_bar(atr_period, n));
    VORN_CHECK(check_multiplier(multiplier, "multiplier"));
    Series long_exit = rolling_max(high, period);
    Series short_exit = rolling_min(low, period);
    const Series a = atr_core(high, low, close, atr_period);
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(long_exit[i]) || std::isnan(short_exit[i]) || std::isnan(a[i])) {
            long_exit[i] = short_exit[i] = kNaN;
        } else {
            long_exit[i] -= a[i] * multiplier;
            short_exit[i] += a[i] * multiplier;
        }
    }
    return ChandelierLines{std::move(long_exit), std::move(short_exit)};
}

Result<Series> historical_volatility(SeriesView close, std::uint64_t period) {
    VORN_CHECK(validate_series(close, "close"));
    const std::size_t n = close.size();
    if (period < 2 || period > n) return fail(err::InvalidPeriod{period, n});
    Series returns(n, kNaN);
    for (std::size_t i = 1; i < n; ++i) {
        if (std::fabs(close[i - 1]) < kEps) continue;
        // A zero or sign-changing close has no log return; an infinite one
        // would poison the running deviation instead of marking its windows.
        const double r = std::log(close[i] / close[i - 1]);
        if (std::isfinite(r)) returns[i] = r;
    }
    // Sample deviation of the returns; windows holding an undefined return stay NaN.
    Series out = stdev(returns, period);
    const double scale = std::sqrt(static_cast<double>(period)) * 100.0;
    for (double& x : out) x *= scale;
    return out;
}

Result<Series> ulcer_index(SeriesView close, std::uint64_t period) {
    VORN_CHECK(validate_series_period(close, "close", period));
    // Drawdown from the highest close of the trailing window.
    Series dd2 = rolling_max(close, period);
    for (std::size_t i = 0; i < dd2.size(); ++i) {
        const double hmax = dd2[i];
        if (std::isnan(hmax) || !(hmax > 0.0)) {
            dd2[i] = kNaN;
            continue;
        }
        const double pct = (close[i] - hmax) / hmax * 100.0;
        dd2[i] = pct * pct;
    }
    Series out = sum_of_finite_windows(dd2, period);
    const double p = static_cast<double>(period);
    // The sliding sum of squares can end a hair below zero once large
    // drawdowns have left the window; the root of that is 0, not NaN.
    for (double& x : out) x = x > 0.0 ? std::sqrt(x / p) : (std::isnan(x) ? kNaN : 0.0);
    return out;
}

Result<Series> mass_index(SeriesView high, SeriesView low, std::uint64_t fast, std::uint64_t slow) {
    VORN_CHECK(validate_lengths_match({{high, "high"}, {low, "low"}}));
    const std::size_t n = high.size();
    if (fast == 0 || slow == 0) return fail(err::InvalidPeriod{0, n});
    // The shorter period averages, the longer one sums, whatever their names.
    const std::uint64_t e = std::min(fast, slow), s = std::max(fast, slow);
    const std::uint64_t needed = saturating_add(s, s - e);
    if (n < needed) return fail(err::InsufficientData{needed, n});
    Series range(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) range[i] = high[i] - low[i];
    VORN_TRY_ASSIGN(e1, ema(range, e));
    Series ratio = ema_impl(e1, e, ema_alpha(e));
    for (std::size_t i = 0; i < n; ++i) {
        const double e2 = ratio[i];
        ratio[i] = (std::isnan(e1[i]) || std::isnan(e2) || std::fabs(e2) < kEps) ? kNaN : e1[i] / e2;
    }
    return sum_of_finite_windows(ratio, s);
}

Result<Series> aberration(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period,
                          std::uint64_t atr_period) {
    VORN_CHECK(validate_hlc(high, low, close));
    const std::size_t n = close.size();
    VORN_CHECK(check_period(period, n));
    VORN_CHECK(check_period(atr_period, n));
    VORN_CHECK(check_period_with_prior_bar(atr_period, n));
    Series out = sma_impl(close, period);
    const Series a = atr_core(high, low, close, atr_period);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = (std::isnan(out[i]) || std::isnan(a[i]) || std::fabs(a[i]) < kEps) ? kNaN : (close[i] - out[i]) / a[i];
    return out;
}

Result<SqueezeLines> squeeze(SeriesView high, SeriesView low, SeriesView close, std::uint64_t bb_period,
                             double bb_std, std::uint64_t kc_period, std::uint64_t kc_atr_period, double kc_mult) {
    VORN_CHECK(validate_hlc(high, low, close));
    const std::size_t n = close.size();
    VORN_CHECK(check_period(bb_period, n));
    VORN_CHECK(check_period(kc_period, n));
    VORN_CHECK(check_period(kc_atr_period, n));
    VORN_CHECK(check_multiplier(bb_std, "std_multiplier"));
    VORN_CHECK(check_keltner(n, kc_period, kc_atr_period, kc_mult));
    const VolatilityBands bb = bollinger_core(close, bb_period, bb_std);
    const VolatilityBands kc = keltner_core(high, low, close, kc_period, kc_atr_period, kc_mult);

    Series on(n, kNaN), off(n, kNaN);
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(bb.upper[i]) || std::isnan(kc.upper[i])) continue;
        const bool inside = kc.upper[i] > bb.upper[i] && bb.lower[i] > kc.lower[i];
        on[i] = inside ? 1.0 : 0.0;
        off[i] = inside ? 0.0 : 1.0;
    }
    Series momentum = rolling_max(close, bb_period);
    const Series lo = rolling_min(close, bb_period);
    const Series mean = sma_impl(close, bb_period);
    for (std::size_t i = 0; i < n; ++i)
        momentum[i] = (std::isnan(momentum[i]) || std::isnan(lo[i]) || std::isnan(mean[i]))
                          ? kNaN
                          : (momentum[i] + lo[i]) * 0.5 - mean[i];
    return SqueezeLines{std::move(momentum), std::move(on), std::move(off)};
}

}  // namespace vorn
