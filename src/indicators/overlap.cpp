#include "indicators/overlap.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "utils/extremes.hpp"
#include "utils/ma.hpp"
#include "utils/segments.hpp"
#include "utils/stats.hpp"
#include "utils/numeric.hpp"

namespace vorn {

namespace {

// (highest hi + lowest lo) * 0.5 of each window, 1 <= p <= n; finite tells
// whether every bar was (lo is not watched when it is hi).
Series window_mid(const double* hi, const double* lo, std::size_t n, std::size_t p, bool& finite) {
    Series out(n);
    double* o = out.data();
    extremes::Lane<true, true> hh(hi, p, nullptr);
    extremes::Lane<false, true> ll(lo, p, nullptr);
    extremes::sweep(n, p,
                    [o](std::size_t first, std::size_t count, const double* h, const double* l) {
                        for (std::size_t k = 0; k < count; ++k) o[first + k] = (h[k] + l[k]) * 0.5;
                    },
                    hh, ll);
    std::fill(o, o + (p - 1), kNaN);
    finite = hh.finite() && ll.finite();
    return out;
}

// Raw weights normalised to sum 1, oldest first.
std::vector<double> normalised(std::vector<double> w) {
    double total = 0.0;
    for (double x : w) total += x;
    for (double& x : w) x /= total;
    return w;
}

// result[i] = sum of w[k] * values[i - period + 1 + k] for every window ending at
// `first` or later; a plain sum, as the fixed-weight averages are defined.
Series weighted_windows(SeriesView values, const std::vector<double>& w, std::size_t first) {
    const std::size_t n = values.size();
    const std::size_t period = w.size();
    Series out(n, kNaN);
    for (std::size_t i = first; i < n; ++i) {
        const double* window = values.data() + (i + 1 - period);
        double acc = 0.0;
        for (std::size_t k = 0; k < period; ++k) acc += w[k] * window[k];
        out[i] = acc;
    }
    return out;
}

}  // namespace

Result<Series> trima(SeriesView values, std::uint64_t period) {
    // The second average restarts after the first one's NaN prefix, so the two
    // warm-ups add up to period - 1. Finiteness is checked in the first
    // average's pass (see check_in_pass).
    return check_in_pass(
        !values.empty() && !check_period(period, values.size()),
        [&] { return validate_series_period(values, "values", period); },
        [&](FiniteWatch& watch) { return trima_of_finite(values, period, watch); });
}

// Finiteness is checked in the extremes' own pass (see FiniteWatch); the
// full checks run, in their usual order, when another check fails or a bar
// was not finite.
Result<Series> midpoint(SeriesView values, std::uint64_t period) {
    if (values.empty() || check_period(period, values.size())) VORN_CHECK(validate_series_period(values, "values", period));
    bool finite = true;
    Series out = window_mid(values.data(), values.data(), values.size(), period, finite);
    if (!finite) VORN_CHECK(validate_series_period(values, "values", period));
    return out;
}

Result<Series> midprice(SeriesView high, SeriesView low, std::uint64_t period) {
    const auto full_checks = [&]() -> Check {
        if (auto e = validate_lengths_match({{high, "high"}, {low, "low"}})) return e;
        return check_period(period, high.size());
    };
    if (!same_shape({high, low}) || check_period(period, high.size())) VORN_CHECK(full_checks());
    bool finite = true;
    Series out = window_mid(high.data(), low.data(), high.size(), period, finite);
    if (!finite) VORN_CHECK(full_checks());
    return out;
}

Result<Series> zlma(SeriesView values, std::uint64_t period) {
    VORN_CHECK(validate_series_period(values, "values", period));
    const std::size_t lag = static_cast<std::size_t>((period - 1) / 2);
    Series corrected(values.size(), kNaN);
    for (std::size_t i = lag; i < values.size(); ++i) corrected[i] = 2.0 * values[i] - values[i - lag];
    // The NaN prefix of the corrected series delays the EMA's seed by `lag`.
    return ema_impl(corrected, period, ema_alpha(period));
}

Result<Series> t3(SeriesView values, std::uint64_t period, double vfactor) {
    const double alpha = ema_alpha(period);
    const double a = vfactor;
    const double a2 = a * a;
    const double a3 = a2 * a;
    const double c1 = -a3;
    const double c2 = 3.0 * a2 + 3.0 * a3;
    const double c3 = -6.0 * a2 - 3.0 * a - 3.0 * a3;
    const double c4 = 1.0 + 3.0 * a + a3 + 3.0 * a2;
    const auto line = [&](const std::array<double, 6>& e) {
        return c4 * e[2] + (c3 * e[3] + (c2 * e[4] + c1 * e[5]));
    };
    // Finiteness is checked in the cascade's pass (see check_in_pass).
    return check_in_pass(
        !values.empty() && !check_period(period, values.size()),
        [&] { return validate_series_period(values, "values", period); },
        [&](FiniteWatch& watch) {
            // The six averages run side by side in one pass, no stage stored.
            Series out(values.size());
            bool any = false;
            ema_cascade<6>(
                values, period, alpha,
                [&](std::size_t i, const std::array<double, 6>& e) {
                    const double e3 = e[2], e4 = e[3], e5 = e[4], e6 = e[5];
                    out[i] = (std::isnan(e3) || std::isnan(e4) || std::isnan(e5) || std::isnan(e6)) ? kNaN : line(e);
                    any = any || !std::isnan(out[i]);
                },
                [&](std::size_t i, const std::array<double, 6>& e) {
                    out[i] = line(e);
                    any |= !std::isnan(out[i]);
                },
                watch);
            // No value at all (shorter than six chained warm-ups, or coefficients
            // that are not finite): the plain EMA is the answer.
            if (!any) return ema_impl(values, period, alpha);
            return out;
        });
}

namespace {

constexpr std::size_t kKamaBlock = 32;

// The smoothing constants of the windows ending at v[0 .. m) from their
// volatilities (in sc): the efficiency ratio mapped between the fast and slow
// constants, squared.
[[gnu::always_inline]] inline void map_constants(const double* v, std::size_t m, std::size_t p, double fast,
                                                 double slow, double* sc) {
    for (std::size_t j = 0; j < m; ++j) {
        const double change = std::fabs(v[j] - v[j - p]);
        const double volatility = sc[j];
        const double er = volatility > 0.0 ? change / volatility : 0.0;
        const double base = er * (fast - slow) + slow;
        sc[j] = base * base;
    }
}

// The smoothing constants of bars p .. n into sc[p .. n), every value shown
// to `watch`; returns their sum. Each window's volatility is a plain sum from
// 0.0 of its changes, in order. The changes are taken once, a chunk at a
// time, and a block's windows are summed side by side, each in its own order.
// AVX2 at most: AVX-512 measured slower here.
[[gnu::target_clones("avx2", "default")]]
double kama_constants(const double* values, std::size_t n, std::size_t p, double fast, double slow, double* sc,
                      FiniteWatch& watch) {
    constexpr std::size_t B = kKamaBlock, kChunk = 64 * B;
    std::vector<double> changes(std::min(n, kChunk + p));
    FiniteWatch seen;
    double totals[B] = {};  // side by side, so the total does not wait on an addition a bar
    for (std::size_t cb = p; cb < n; cb += kChunk) {
        // ch[i] is the change at bar base + i; the chunk's windows start at base
        const std::size_t ce = std::min(n, cb + kChunk), base = cb - p + 1;
        double* ch = changes.data();
        for (std::size_t i = base; i < ce; ++i) ch[i - base] = std::fabs(values[i] - values[i - 1]);
        for (std::size_t b = cb; b < ce; b += B) {
            const std::size_t m = std::min(B, ce - b);
            const double* w = ch + (b - cb);  // window j's changes are w[j .. j + p)
            if (m == B) {
                double sums[B] = {};  // a whole block's sums stay in registers
                for (std::size_t k = 0; k < p; ++k)
                    for (std::size_t j = 0; j < B; ++j) sums[j] += w[j + k];
                std::copy_n(sums, B, sc + b);
            } else {
                std::fill_n(sc + b, m, 0.0);
                for (std::size_t k = 0; k < p; ++k)
                    for (std::size_t j = 0; j < m; ++j) sc[b + j] += w[j + k];
            }
            map_constants(values + b, m, p, fast, slow, sc + b);
            for (std::size_t j = 0; j < m; ++j) {
                seen.see(values[b + j]);
                totals[j] += sc[b + j];
            }
        }
    }
    watch.merge(seen);
    double total = 0.0;
    for (double t : totals) total += t;
    return total;
}

// KAMA from bar p on, out[p - 1] set. The average forgets its start (each
// step keeps 1 - c of the last value, c the bar's constant), so it runs in
// segments side by side (see run_in_segments), each guessed from the value
// before its first step. A difference shrinks by about a factor e over 1 / c
// bars; with c's mean over the series that sets the catch-up, and a segment
// in a stretch of smaller constants that has not caught up is run again.
void kama_pass(const double* values, std::size_t n, std::size_t p, double fast, double slow, double* out,
               FiniteWatch& watch) {
    Series constants(n);
    double* sc = constants.data();
    const double total = kama_constants(values, n, p, fast, slow, sc, watch);
    const double mean = total / static_cast<double>(n - p);
    const std::size_t catch_up = mean > 0.0 ? catch_up_bars(1.0 / mean) : 0;
    run_in_segments(
        p, n, out[p - 1], catch_up, [&](double prev, std::size_t i) { return sc[i] * (values[i] - prev) + prev; },
        [&](double v, std::size_t i) { out[i] = v; }, [&](std::size_t i) { return values[i - 1]; });
}

}  // namespace

Result<Series> kama(SeriesView values, std::uint64_t period, std::uint64_t fast_period, std::uint64_t slow_period) {
    const std::size_t n = values.size();
    const auto p = static_cast<std::size_t>(period);
    const double fast = 2.0 / (static_cast<double>(fast_period) + 1.0);
    const double slow = 2.0 / (static_cast<double>(slow_period) + 1.0);
    // Finiteness is checked in the chain's pass (see check_in_pass).
    return check_in_pass(
        n != 0 && !check_period(period, n), [&] { return validate_series_period(values, "values", period); },
        [&](FiniteWatch& watch) {
            Series out(n);
            std::fill_n(out.begin(), p - 1, kNaN);
            for (std::size_t i = 0; i < p; ++i) watch.see(values[i]);
            out[p - 1] = values[p - 1];
            if (p < n) kama_pass(values.data(), n, p, fast, slow, out.data(), watch);
            return out;
        });
}

Result<Series> frama(SeriesView values, std::uint64_t period) {
    VORN_CHECK(validate_series(values, "values"));
    const std::size_t n = values.size();
    if (period > n || period < 2 || period % 2 != 0)
        return fail(err::InvalidPeriod{period, n});
    const auto p = static_cast<std::size_t>(period);
    const std::size_t h = p / 2;
    const double hf = static_cast<double>(h);
    const double pf = static_cast<double>(p);
    // Window extremes are exact, so the rolling kernel gives the same numbers as
    // a scan of each half, in one pass; the whole window's extremes are those of
    // its two halves. The windows end one bar before i.
    const Series half_max = rolling_max(values, h);
    const Series half_min = rolling_min(values, h);
    Series out(n, kNaN);
    out[p - 1] = values[p - 1];
    for (std::size_t i = p; i < n; ++i) {
        const std::size_t older = i - h - 1;  // last index of values[i - n .. i - h - 1]
        const std::size_t newer = i - 1;      // last index of values[i - h .. i - 1]
        const double n1 = (half_max[older] - half_min[older]) / hf;
        const double n2 = (half_max[newer] - half_min[newer]) / hf;
        const double whole_max = std::max(half_max[older], half_max[newer]);
        const double whole_min = std::min(half_min[older], half_min[newer]);
        const double n3 = (whole_max - whole_min) / pf;
        double alpha = 1.0;
        if (n1 + n2 > 0.0 && n3 > 0.0) {
            const double d = (std::log(n1 + n2) - std::log(n3)) / 0.6931471805599453;
            alpha = std::exp(-4.6 * (d - 1.0));
        }
        alpha = std::clamp(alpha, 0.01, 1.0);
        out[i] = (1.0 - alpha) * out[i - 1] + alpha * values[i];
    }
    return out;
}

Result<Series> alma(SeriesView values, std::uint64_t period, double offset, double sigma) {
    VORN_CHECK(validate_series_period(values, "values", period));
    const auto p = static_cast<std::size_t>(period);
    const double m = offset * static_cast<double>(p - 1);
    const double s = static_cast<double>(p) / sigma;
    std::vector<double> w(p);
    double total = 0.0;
    for (std::size_t k = 0; k < p; ++k) {
        const double d = static_cast<double>(k) - m;
        // The published Arnaud Legoux Gaussian, with its factor 2 in the denominator.
        w[k] = std::exp(-(d * d) / (2.0 * s * s));
        total += w[k];
    }
    if (!(total > 0.0)) {
        // A Gaussian far narrower than a bar: every weight underflowed (or s * s
        // did), and normalising would divide 0 by 0. Taken relative to the bar
        // nearest m the weights keep their shape: that bar gets 1, the rest 0.
        double nearest = kInf;
        for (std::size_t k = 0; k < p; ++k) nearest = std::min(nearest, std::fabs(static_cast<double>(k) - m));
        for (std::size_t k = 0; k < p; ++k) {
            const double d = std::fabs(static_cast<double>(k) - m);
            w[k] = d == nearest ? 1.0 : std::exp(-(d * d - nearest * nearest) / (2.0 * s * s));
        }
    }
    return weighted_windows(values, normalised(std::move(w)), p - 1);
}

Result<Series> vidya(SeriesView close, std::uint64_t period) {
    VORN_CHECK(validate_series_period(close, "close", period));
    const std::size_t n = close.size();
    const auto p = static_cast<std::size_t>(period);
    const double alpha = ema_alpha(period);
    const Series dev = stdev(close, period);  // all NaN for period 1
    Series out(n, kNaN);
    out[p - 1] = close[p - 1];
    for (std::size_t i = p; i < n; ++i) {
        // A NaN (undefined deviation or a price at zero) propagates to every
        // later position through out[i - 1].
        if (std::isnan(dev[i]) || !(std::fabs(close[i]) >= kEps)) continue;
        const double k = alpha * std::fabs(dev[i] / close[i]);
        out[i] = (1.0 - k) * out[i - 1] + close[i] * k;
    }
    return out;
}

Result<Series> pwma(SeriesView values, std::uint64_t period) {
    VORN_CHECK(validate_series_period(values, "values", period));
    const auto p = static_cast<std::size_t>(period);
    // Pascal's triangle, each row halved as it is built: halving is exact, so the
    // normalised weights are those of the integer rows, but rows past 1030 no
    // longer overflow to infinity.
    std::vector<double> row(p, 0.0);
    row[0] = 1.0;
    for (std::size_t r = 1; r < p; ++r) {
        for (std::size_t k = r; k > 0; --k) row[k] = (row[k - 1] + row[k]) * 0.5;
        row[0] *= 0.5;
    }
    return weighted_windows(values, normalised(std::move(row)), p - 1);
}

Result<Series> sinwma(SeriesView values, std::uint64_t period) {
    VORN_CHECK(validate_series_period(values, "values", period));
    const auto p = static_cast<std::size_t>(period);
    std::vector<double> w(p);
    for (std::size_t k = 0; k < p; ++k)
        w[k] = std::sin(static_cast<double>(k + 1) * 3.141592653589793 / static_cast<double>(p + 1));
    return weighted_windows(values, normalised(std::move(w)), p - 1);
}

Result<Series> swma(SeriesView values, std::uint64_t period) {
    VORN_CHECK(validate_series_period(values, "values", period));
    const auto p = static_cast<std::size_t>(period);
    std::vector<double> w(p);
    for (std::size_t k = 0; k < p; ++k) w[k] = static_cast<double>(std::min(k + 1, p - k));
    // Only windows ending at index `period` or later are computed.
    return weighted_windows(values, normalised(std::move(w)), p);
}

Result<Series> vwma(SeriesView close, SeriesView volume, std::uint64_t period) {
    VORN_CHECK(validate_lengths_match({{close, "close"}, {volume, "volume"}}));
    VORN_CHECK(check_period(period, close.size()));
    const std::size_t n = close.size();
    const auto p = static_cast<std::size_t>(period);
    Series out(n, kNaN);
    for (std::size_t i = p - 1; i < n; ++i) {
        double v = 0.0, pv = 0.0;
        for (std::size_t k = i + 1 - p; k <= i; ++k) {
            v += volume[k];
            pv += close[k] * volume[k];
        }
        if (v > 0.0) out[i] = pv / v;
    }
    return out;
}

}  // namespace vorn
