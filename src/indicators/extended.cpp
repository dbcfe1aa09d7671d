/*
 * Implements extended oscillators and overlays, most by validating inputs and then composing
 * shared pieces: exponential, simple and weighted averages, rates of change, rolling sums, rolling
 * extremes, RSI and ATR. Three helpers are also exported: roc_helper feeds kst and coppock,
 * shift_forward places the alligator lines, and stochastic_raw makes both passes of stc. Window
 * extremes come either from the monotonic deque WindowExtreme or from the extremes sweep. Two
 * inner loops are compiled for the widest vector instructions available. Outputs are NaN through
 * each average's warm-up, and divisions by a value within kEps of zero give NaN or a fixed
 * fallback.
 */
#include "indicators/extended.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <string>

#include "indicators/momentum.hpp"
#include "indicators/volatility.hpp"
#include "utils/extremes.hpp"
#include "utils/ma.hpp"
#include "utils/numeric.hpp"
#include "utils/stats.hpp"

namespace vorn {

namespace {

// The largest of several rate-of-change periods in 1 .. n (reported by value),
// then none of them zero: a zero period would silently zero its component.
Check check_roc_periods(std::initializer_list<std::uint64_t> periods, std::size_t n) {
    // The maximum goes to check_period so that its error reports that value. Zeros are checked
    // afterwards, so a list holding both an oversized period and a zero reports the oversized one.
    if (auto e = check_period(std::max(periods), n)) return e;
    for (std::uint64_t p : periods)
        if (p == 0) return VornError(err::InvalidPeriod{0, n});
    return std::nullopt;
}

// ema(close, fast) - ema(close, slow), NaN where either is.
Series ema_difference(SeriesView close, std::uint64_t fast, std::uint64_t slow) {
    // The fast average is not tested for NaN here, but a NaN in it still propagates through the
    // subtraction.
    Series m = ema_impl(close, fast, ema_alpha(fast));
    const Series s = ema_impl(close, slow, ema_alpha(slow));
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = std::isnan(s[i]) ? kNaN : m[i] - s[i];
    return m;
}

// Indices of the non-NaN values of a sliding window, kept so that the front
// holds the window's extreme under `before`; amortised constant time per bar.
template <class Before>
class WindowExtreme {
public:
    // Pushes bar i after popping from the back every index whose value does not come strictly
    // before x[i] under Before. It then drops indices older than oldest from the front. A NaN bar
    // is never pushed, and an empty window returns identity. With std::greater, an equal value
    // evicts the older index, so the front is the newest of equal maxima. The oldest argument must
    // never decrease between calls.
    double push_and_get(SeriesView x, std::size_t i, std::size_t oldest, double identity) {
        if (!std::isnan(x[i])) {
            while (!q_.empty() && !Before{}(x[q_.back()], x[i])) q_.pop_back();
            q_.push_back(i);
        }
        while (!q_.empty() && q_.front() < oldest) q_.pop_front();
        return q_.empty() ? identity : x[q_.front()];
    }

private:
    // Indices increase from front to back, and their values are strictly ordered under Before.
    std::deque<std::size_t> q_;
};

}  // namespace

namespace {

// roc_helper's values from bar p on, in the widest vectors the machine has
// (chosen at load time): selects, no branches.
VORN_WIDEST_VECTORS
void percent_changes(const double* x, std::size_t p, std::size_t n, double* out) {
    // The caller passes p < n, so x[i - p] is in range from the first iteration.
    for (std::size_t i = p; i < n; ++i) {
        const double base = x[i - p];
        // NaN fails the comparison, so a NaN base or value stays NaN.
        out[i] = std::fabs(base) >= kEps ? (x[i] - base) / base * 100.0 : kNaN;
    }
}

}  // namespace

Series roc_helper(SeriesView x, std::uint64_t p) {
    const std::size_t n = x.size();
    Series out(n);
    // The min keeps the fill inside the output. When p >= n every position is NaN and the vector
    // loop is skipped.
    std::fill_n(out.begin(), std::min<std::uint64_t>(p, n), kNaN);
    if (p < n) percent_changes(x.data(), static_cast<std::size_t>(p), n, out.data());
    return out;
}

Series shift_forward(SeriesView x, std::uint64_t k) {
    const std::size_t n = x.size();
    Series out(n, kNaN);
    // Copies x[0 .. n - k) to out[k ..] and drops the last k values. For example, n = 5 and k = 2
    // give NaN, NaN, x0, x1, x2.
    if (k < n) std::copy(x.begin(), x.end() - static_cast<std::ptrdiff_t>(k), out.begin() + static_cast<std::ptrdiff_t>(k));
    return out;
}

Series stochastic_raw(SeriesView x, std::uint64_t p) {
    const std::size_t n = x.size();
    Series out(n, kNaN);
    if (p == 0 || p >= n) return out;
    WindowExtreme<std::greater<>> highest;
    WindowExtreme<std::less<>> lowest;
    for (std::size_t i = 0; i < n; ++i) {
        // The window is bars oldest .. i, at most p long. During the first p - 1 bars it holds
        // only i + 1 bars.
        const std::size_t oldest = i + 1 >= p ? i + 1 - p : 0;
        const double hh = highest.push_and_get(x, i, oldest, -kInf);
        const double ll = lowest.push_and_get(x, i, oldest, kInf);
        // Both deques are fed even on skipped bars so that they hold the history. The first
        // emitted bar is i = p, whose window is i - p + 1 .. i.
        if (i < p) continue;
        const double range = hh - ll;
        // A flat window gives the midpoint 50 instead of dividing. For example, low 10, high 20
        // and x 17 give 70.
        out[i] = std::fabs(range) > kEps ? (x[i] - ll) / range * 100.0 : 50.0;
    }
    return out;
}

Result<QqeLines> qqe(SeriesView close, std::uint64_t rsi_period, std::uint64_t smooth, double multiplier) {
    VORN_CHECK(validate_series(close, "close"));
    const std::size_t n = close.size();
    VORN_CHECK(check_periods({rsi_period, smooth}, n));
    // The RSI's own check, ahead of the multiplier's.
    VORN_CHECK(check_period_with_prior_bar(rsi_period, n));
    // A NaN or infinite multiplier would turn a whole line into NaN or inf.
    VORN_CHECK(check_finite_param(multiplier, "multiplier"));
    VORN_TRY_ASSIGN(r, rsi(close, rsi_period));
    const double alpha = ema_alpha(smooth);
    // trend starts at 0.0 and stays 0.0 on bars without a value and on bars where the trailing
    // line equals the average.
    QqeLines out{ema_impl(r, smooth, alpha), Series(n, kNaN), Series(n, 0.0)};
    const Series& ma = out.rsi_ma;
    Series d(n, kNaN);
    // d is the absolute bar-to-bar change of rsi_ma, NaN until two consecutive averages exist. Its
    // average, with the same alpha, sets the band width.
    for (std::size_t j = 1; j < n; ++j)
        if (!std::isnan(ma[j]) && !std::isnan(ma[j - 1])) d[j] = std::fabs(ma[j] - ma[j - 1]);
    const Series dar = ema_impl(d, smooth, alpha);
    for (std::size_t j = 1; j < n; ++j) {
        if (std::isnan(ma[j]) || std::isnan(dar[j])) continue;
        // With no previous trailing value, the line starts from 50, the RSI midpoint.
        const double prev = std::isnan(out.trailing[j - 1]) ? 50.0 : out.trailing[j - 1];
        const double band = dar[j] * multiplier;
        // The trailing line moves toward the average by at most one band per bar and never crosses
        // it. For example, prev 50, ma 60 and band 4 give 54 with trend 1, while ma 52 gives 52.
        if (prev < ma[j]) {
            out.trailing[j] = std::min(ma[j], prev + band);
            out.trend[j] = 1.0;
        } else if (prev > ma[j]) {
            out.trailing[j] = std::max(ma[j], prev - band);
            out.trend[j] = -1.0;
        } else {
            out.trailing[j] = prev;
        }
    }
    return out;
}

Result<Series> er(SeriesView close, std::uint64_t period) {
    VORN_CHECK(validate_series(close, "close"));
    const std::size_t n = close.size();
    VORN_CHECK(check_period(period, n));
    // A period equal to n passes check_period but leaves no bar with close[i - period], so more
    // data is requested instead.
    if (period == n) return fail(err::InsufficientData{period + 1, n});
    Series d(n, 0.0);
    d[0] = 0.0;
    for (std::size_t i = 1; i < n; ++i) d[i] = std::fabs(close[i] - close[i - 1]);
    // d[0] is 0 and d[i] is the absolute change into bar i, so the rolling sum at i covers exactly
    // the path from close[i - period] to close[i].
    Series out = rolling_sum_kahan(d, period);
    // The ratio is net move over path length. For example, closes 10, 11, 10, 12 with period 3
    // give 2 / 4 = 0.5. A path within kEps, or a non-finite path, gives 0.0.
    for (std::size_t i = 0; i < n; ++i) {
        const double s = out[i];
        if (i < period) out[i] = kNaN;
        else out[i] = (s > kEps && std::isfinite(s)) ? std::fabs(close[i] - close[i - period]) / s : 0.0;
    }
    return out;
}

Result<Series> bias(SeriesView close, std::uint64_t period) {
    VORN_CHECK(validate_series_period(close, "close", period));
    Series out = sma_impl(close, period);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // For example, close 105 with average 100 gives 5. An average within kEps of zero gives
        // NaN instead of a huge ratio.
        const double m = out[i];
        out[i] = (std::isnan(m) || std::fabs(m) < kEps) ? kNaN : (close[i] - m) / m * 100.0;
    }
    return out;
}

Result<Series> psl(SeriesView close, std::uint64_t period) {
    VORN_CHECK(validate_series_period(close, "close", period));
    const std::size_t n = close.size();
    Series out(n, kNaN);
    // A sliding count of rising closes: exact, unlike a sum of fractions.
    std::uint64_t rising = 0;
    auto up = [&](std::size_t j) { return j >= 1 && close[j] > close[j - 1] ? 1u : 0u; };
    const double p = static_cast<double>(period);
    for (std::size_t i = 1; i < n; ++i) {
        rising += up(i);
        // After the window fills, the bar leaving it is subtracted, so rising counts the rises
        // into bars i - period + 1 .. i. For example, period 4 with three rises gives 75.
        if (i > period) rising -= up(i - period);
        if (i >= period) out[i] = static_cast<double>(rising) / p * 100.0;
    }
    return out;
}

Result<RviLines> rvi(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                     std::uint64_t period, std::uint64_t signal_period) {
    VORN_CHECK(validate_lengths_match({{open, "open"}, {high, "high"}, {low, "low"}, {close, "close"}}));
    const std::size_t n = close.size();
    VORN_CHECK(check_periods({period, signal_period}, n));
    // Symmetric 1-2-2-1 weighting of the last four bars.
    Series num(n, kNaN), den(n, kNaN);
    // Starts at 3 because the weights reach back three bars; num and den stay NaN at 0 .. 2.
    for (std::size_t i = 3; i < n; ++i) {
        auto co = [&](std::size_t k) { return close[k] - open[k]; };
        auto hl = [&](std::size_t k) { return high[k] - low[k]; };
        // Dividing by 6, the weight sum, makes each a weighted mean. The factor cancels in the
        // ratio below.
        num[i] = (co(i) + 2.0 * co(i - 1) + 2.0 * co(i - 2) + co(i - 3)) / 6.0;
        den[i] = (hl(i) + 2.0 * hl(i - 1) + 2.0 * hl(i - 2) + hl(i - 3)) / 6.0;
    }
    Series line = sma_impl(num, period);
    const Series d = sma_impl(den, period);
    // The ratio is average body over average range. An average range within kEps, or NaN, gives
    // NaN.
    for (std::size_t i = 0; i < n; ++i)
        line[i] = (std::isnan(d[i]) || std::fabs(d[i]) < kEps) ? kNaN : line[i] / d[i];
    Series signal = sma_impl(line, signal_period);
    return RviLines{std::move(line), std::move(signal)};
}

Result<Series> inertia(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                       std::uint64_t rvi_period, std::uint64_t regression_period) {
    VORN_CHECK(validate_lengths_match({{open, "open"}, {high, "high"}, {low, "low"}, {close, "close"}}));
    const std::size_t n = close.size();
    VORN_CHECK(check_periods({rvi_period, regression_period}, n));
    // The signal period 4 is fixed: fewer than four bars fail inside rvi.
    VORN_TRY_ASSIGN(lines, rvi(open, high, low, close, rvi_period, 4));
    // The fitted line at the newest bar of each window.
    Series out = linearreg_value(lines.rvi, regression_period);
    // Positions before regression_period, and any non-finite fit, become NaN whatever
    // linearreg_value produced there.
    for (std::size_t i = 0; i < n; ++i)
        if (i < regression_period || !std::isfinite(out[i])) out[i] = kNaN;
    return out;
}

Result<AlligatorLines> alligator(SeriesView high, SeriesView low, std::uint64_t jaw_period,
                                 std::uint64_t teeth_period, std::uint64_t lips_period) {
    VORN_CHECK(validate_lengths_match({{high, "high"}, {low, "low"}}));
    const std::size_t n = high.size();
    VORN_CHECK(check_periods({jaw_period, teeth_period, lips_period}, n));
    Series median(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) median[i] = (high[i] + low[i]) * 0.5;
    VORN_TRY_ASSIGN(jaw, rma(median, jaw_period));
    VORN_TRY_ASSIGN(teeth, rma(median, teeth_period));
    VORN_TRY_ASSIGN(lips, rma(median, lips_period));
    // The shifts are part of the definition, whatever the periods.
    return AlligatorLines{shift_forward(jaw, 8), shift_forward(teeth, 5), shift_forward(lips, 3)};
}

Result<KstLines> kst(SeriesView close, std::uint64_t roc1, std::uint64_t roc2, std::uint64_t roc3,
                     std::uint64_t roc4, std::uint64_t signal_period) {
    VORN_CHECK(validate_series(close, "close"));
    const std::size_t n = close.size();
    VORN_CHECK(check_roc_periods({roc1, roc2, roc3, roc4}, n));
    VORN_CHECK(check_period(signal_period, n));
    // The smoothing periods 10, 10, 10 and 15 are fixed.
    if (n < 10) return fail(err::InvalidPeriod{10, n});
    // The three shorter smoothings use sma_impl directly. The fourth smoothing and the signal go
    // through sma_allow_nan, whose errors are returned.
    const Series s1 = sma_impl(roc_helper(close, roc1), 10);
    const Series s2 = sma_impl(roc_helper(close, roc2), 10);
    const Series s3 = sma_impl(roc_helper(close, roc3), 10);
    VORN_TRY_ASSIGN(s4, sma_allow_nan(roc_helper(close, roc4), 15));
    Series line(n, 0.0);
    // The weights follow the rate order. A NaN in any smoothed rate makes the bar NaN. For
    // example, all four at 1 give 10.
    for (std::size_t i = 0; i < n; ++i) line[i] = s1[i] + 2.0 * s2[i] + 3.0 * s3[i] + 4.0 * s4[i];
    VORN_TRY_ASSIGN(signal, sma_allow_nan(line, signal_period));
    return KstLines{std::move(line), std::move(signal)};
}

Result<Series> stc(SeriesView close, std::uint64_t fast, std::uint64_t slow, std::uint64_t cycle) {
    VORN_CHECK(validate_series(close, "close"));
    // The difference series is NaN through the slow average's warm-up. Each stochastic pass skips
    // NaN inside its windows and leaves its first cycle positions NaN.
    VORN_CHECK(check_periods({fast, slow, cycle}, close.size()));
    // Two raw stochastic passes with no averaging between or after them.
    return stochastic_raw(stochastic_raw(ema_difference(close, fast, slow), cycle), cycle);
}

Result<Series> tdfi(SeriesView close, std::uint64_t period, std::uint64_t smooth) {
    VORN_CHECK(validate_series(close, "close"));
    const std::size_t n = close.size();
    VORN_CHECK(check_periods({period, smooth}, n));
    Series raw(n, kNaN);
    // Positions before period stay NaN, and the leading NaN delays the average's seed as in efi.
    for (std::size_t i = period; i < n; ++i) raw[i] = std::fabs(close[i] - close[i - period]);
    return ema_impl(raw, smooth, ema_alpha(smooth));
}

Result<WaeLines> wae(SeriesView close, std::uint64_t fast, std::uint64_t slow, std::uint64_t signal,
                     std::uint64_t bb_period, double multiplier) {
    VORN_CHECK(validate_series(close, "close"));
    VORN_CHECK(check_periods({fast, slow, signal, bb_period}, close.size()));
    // A NaN or infinite multiplier would turn a whole line into NaN or inf.
    VORN_CHECK(check_finite_param(multiplier, "multiplier"));
    Series m = ema_difference(close, fast, slow);
    const Series s = sma_impl(m, signal);
    // The trend line is the absolute gap between the difference and its simple average, NaN
    // wherever either is NaN.
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = std::fabs(m[i] - s[i]);
    // The width between Bollinger-style bands of the sample deviation.
    Series explosion = stdev(close, bb_period);
    // For example, deviation 1.5 with multiplier 2 gives 6.0.
    for (double& x : explosion) x = 2.0 * multiplier * x;
    return WaeLines{std::move(m), std::move(explosion)};
}

Result<Series> smi(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period,
                   std::uint64_t smooth1, std::uint64_t smooth2) {
    VORN_CHECK(validate_hlc(high, low, close));
    const std::size_t n = close.size();
    VORN_CHECK(check_periods({period, smooth1, smooth2}, n));
    const auto p = static_cast<std::size_t>(period);
    Series diff(n), half(n);
    double* d = diff.data();
    double* hf = half.data();
    const double* c = close.data();
    // Both lanes use window p, over highs and lows respectively. The sweep hands the callback
    // blocks in which h[k] and l[k] belong to position first + k.
    extremes::Lane<true> hh(high.data(), p, nullptr);
    extremes::Lane<false> ll(low.data(), p, nullptr);
    extremes::sweep(n, p,
                    [d, hf, c](std::size_t first, std::size_t count, const double* h, const double* l) {
                        for (std::size_t k = 0; k < count; ++k) {
                            // These are the close's distance from the midpoint of h and l, and
                            // half their spread. For example, h 20, l 10 and close 18 give 3 and
                            // 5.
                            d[first + k] = c[first + k] - (h[k] + l[k]) * 0.5;
                            hf[first + k] = (h[k] - l[k]) * 0.5;
                        }
                    },
                    hh, ll);
    // The first p - 1 positions are overwritten with NaN after the sweep, whatever it wrote there.
    std::fill(d, d + (p - 1), kNaN);
    std::fill(hf, hf + (p - 1), kNaN);
    // The numerator is smoothed by ema_impl with smooth1, then by ema_allow_nan with smooth2. The
    // denominator goes through ema_allow_nan twice. Each ema_allow_nan error is returned.
    VORN_TRY_ASSIGN(num, ema_allow_nan(ema_impl(diff, smooth1, ema_alpha(smooth1)), smooth2));
    VORN_TRY_ASSIGN(den1, ema_allow_nan(half, smooth1));
    VORN_TRY_ASSIGN(den, ema_allow_nan(den1, smooth2));
    // For example, numerator 3 over denominator 5 gives 60. A denominator within kEps gives NaN.
    for (std::size_t i = 0; i < n; ++i)
        num[i] = (std::isnan(den[i]) || std::fabs(den[i]) < kEps) ? kNaN : num[i] / den[i] * 100.0;
    return num;
}

Result<Series> coppock(SeriesView close, std::uint64_t period1, std::uint64_t period2, std::uint64_t wma_period) {
    VORN_CHECK(validate_series(close, "close"));
    const std::size_t n = close.size();
    VORN_CHECK(check_roc_periods({period1, period2}, n));
    VORN_CHECK(check_period(wma_period, n));
    Series s = roc_helper(close, period1);
    const Series b = roc_helper(close, period2);
    // A NaN in either rate makes the sum NaN, so the first max(period1, period2) positions are
    // NaN.
    for (std::size_t i = 0; i < n; ++i) s[i] += b[i];
    // The weighted kernel restarts after a NaN, so a window holding one has no value.
    return wma_impl(s, wma_period);
}

Result<Series> pgo(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period) {
    VORN_CHECK(validate_hlc(high, low, close));
    VORN_CHECK(check_period(period, close.size()));
    // The public sma and atr run their own validation, and their errors are returned.
    VORN_TRY_ASSIGN(out, sma(close, period));
    VORN_TRY_ASSIGN(range, atr(high, low, close, period));
    for (std::size_t i = 0; i < out.size(); ++i) {
        // This is the close's distance from its average in units of the range. For example, close
        // 110, average 100 and range 4 give 2.5.
        const double m = out[i], a = range[i];
        out[i] = (std::isnan(m) || std::isnan(a) || std::fabs(a) < kEps) ? kNaN : (close[i] - m) / a;
    }
    return out;
}

namespace {

// The balance of power of bars 0 .. n, each bar shown to `watch`; in the
// widest vectors the machine has (chosen at load time).
VORN_WIDEST_VECTORS
void bop_pass(const double* open, const double* high, const double* low, const double* close, std::size_t n,
              double* out, FiniteWatch& watch) {
    // The local watch sees every bar and is merged into the caller's watch once, after the loop.
    FiniteWatch w;
    for (std::size_t i = 0; i < n; ++i) {
        w.see(open[i], high[i], low[i], close[i]);
        const double range = high[i] - low[i];
        // A range at or below kEps gives 0.0. For example, open 10, high 14, low 9 and close 12
        // give 2 / 5 = 0.4.
        out[i] = range > kEps ? (close[i] - open[i]) / range : 0.0;
    }
    watch.merge(w);
}

}  // namespace

Result<Series> bop(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    // Finiteness is checked in the bars' one pass (see check_in_pass).
    return check_in_pass(
        same_shape({open, high, low, close}),
        [&] { return validate_lengths_match({{open, "open"}, {high, "high"}, {low, "low"}, {close, "close"}}); },
        [&](FiniteWatch& watch) {
            Series out(close.size());
            bop_pass(open.data(), high.data(), low.data(), close.data(), close.size(), out.data(), watch);
            return out;
        });
}

Result<SslLines> ssl_channel(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period) {
    VORN_CHECK(validate_hlc(high, low, close));
    const std::size_t n = close.size();
    VORN_CHECK(check_period(period, n));
    SslLines r{sma_impl(high, period), sma_impl(low, period)};
    // No memory of the previous side: the lines swap whenever the close crosses the high average.
    for (std::size_t i = 0; i < n; ++i) {
        // first starts as the high average and second as the low average. Where the close is above
        // the high average they swap; otherwise they stay. For example, averages 12 and 10 with
        // close 13 give first 10 and second 12.
        const double sh = r.first[i], sl = r.second[i];
        if (std::isnan(sh) || std::isnan(sl)) {
            r.first[i] = r.second[i] = kNaN;
        } else if (close[i] > sh) {
            r.first[i] = sl;
            r.second[i] = sh;
        }
    }
    return r;
}

Result<Series> efi(SeriesView close, SeriesView volume, std::uint64_t period) {
    VORN_CHECK(validate_lengths_match({{close, "close"}, {volume, "volume"}}));
    const std::size_t n = close.size();
    VORN_CHECK(check_period(period, n));
    Series raw(n, 0.0);
    // The first bar has no change; its NaN makes the average seed on raw[1 .. period].
    raw[0] = kNaN;
    for (std::size_t i = 1; i < n; ++i) raw[i] = (close[i] - close[i - 1]) * volume[i];
    // For example, a close moving from 10 to 11 on volume 500 gives raw 500.
    return ema_impl(raw, period, ema_alpha(period));
}

}  // namespace vorn
