#include "indicators/momentum.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "utils/kahan.hpp"
#include "utils/segments.hpp"
#include "utils/stretches.hpp"
#include "utils/extremes.hpp"
#include "utils/ma.hpp"
#include "utils/stats.hpp"
#include "utils/numeric.hpp"

namespace vorn {

namespace {

// The up and down averages of a WilderUpDown side by side in one register:
// one division a bar instead of two, on the chains' critical path. Each lane
// does exactly WilderUpDown::step's operations: the moves are the same
// hardware max with the same operand order (d against 0 for the rise, 0
// against -d for the fall, so NaN and signed zeros come out alike), then
// (avg * keep + move) / p.
#if defined(__SSE2__)
struct UpDownPair {
    __m128d avg;  // up in the low lane
    double up() const { return _mm_cvtsd_f64(avg); }
    double down() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(avg, avg)); }
};
inline bool same_state(UpDownPair a, UpDownPair b) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_castpd_si128(a.avg), _mm_castpd_si128(b.avg))) == 0xFFFF;
}
struct UpDownStep {
    __m128d keep, p;
    explicit UpDownStep(const WilderUpDown& w) : keep(_mm_set1_pd(w.up.keep)), p(_mm_set1_pd(w.up.p)) {}
    static UpDownPair pair(double up, double down) { return {_mm_set_pd(down, up)}; }
    UpDownPair operator()(UpDownPair s, double d) const {
        const __m128d moves = _mm_max_pd(_mm_set_sd(d), _mm_set_pd(-d, 0.0));  // [max(d, 0), max(0, -d)]
        return {_mm_div_pd(_mm_add_pd(_mm_mul_pd(s.avg, keep), moves), p)};
    }
};
#else
struct UpDownPair {
    double u, d;
    double up() const { return u; }
    double down() const { return d; }
};
inline bool same_state(UpDownPair a, UpDownPair b) {
    return vorn::same_state(a.u, b.u) && vorn::same_state(a.d, b.d);
}
struct UpDownStep {
    WilderUpDown w;
    explicit UpDownStep(const WilderUpDown& from) : w(from) {}
    static UpDownPair pair(double up, double down) { return {up, down}; }
    UpDownPair operator()(UpDownPair s, double d) const {
        WilderUpDown x = w;
        x.up.avg = s.u, x.down.avg = s.d;
        x.step(d);
        return {x.up.avg, x.down.avg};
    }
};
#endif

// Wilder-smoothed averages of the up and down moves, seeded with their plain
// means over changes 1 .. period; emit(i, up, down) from index `period` on.
// The caller guarantees 1 <= period < x.size(). The averages forget their
// start, so they run in segments side by side (see run_in_segments), each
// guessed from a bar's moves. Returns whether both averages stayed finite
// throughout: a value that is not finite makes a move NaN or inf, which one
// of them keeps for good (a NaN move counts as a fall), so this is the
// series' finiteness check too (or an overflow, which the full checks clear).
template <class Emit>
bool wilder_up_down(SeriesView x, std::uint64_t period, Emit emit) {
    WilderUpDown w(period);
    for (std::size_t i = 1; i <= period; ++i) w.seed_add(x[i] - x[i - 1]);
    w.seed_done();
    emit(period, w.up.avg, w.down.avg);
    const UpDownStep step(w);
    const auto ends = run_in_segments(
        period + 1, x.size(), step.pair(w.up.avg, w.down.avg), catch_up_bars(static_cast<double>(period)),
        [&](UpDownPair s, std::size_t i) { return step(s, x[i] - x[i - 1]); },
        [&](UpDownPair s, std::size_t i) { emit(i, s.up(), s.down()); },
        [&](std::size_t i) {
            const double d = x[i - 1] - x[i - 2];
            return step.pair(std::max(d, 0.0), std::max(-d, 0.0));
        });
    bool finite = true;
    for (const UpDownPair& e : ends) finite &= std::isfinite(e.up()) && std::isfinite(e.down());
    return finite;
}

// rsi after its checks (1 <= period < n); each bar's RSI is taken from the
// averages without branches, off their chains. `watch` learns whether every
// close was finite.
Series rsi_core(SeriesView close, std::uint64_t period, FiniteWatch* watch = nullptr) {
    Series out(close.size());
    std::fill_n(out.begin(), period, kNaN);
    const bool finite = wilder_up_down(
        close, period, [&](std::size_t i, double up, double down) { out[i] = rsi_value_select(up, down); });
    if (watch != nullptr && !finite) watch->see(kNaN);
    return out;
}

// The checks of rsi and cmo, with finiteness left to the averages' pass.
template <class Compute>
auto checked_up_down(SeriesView close, std::uint64_t period, Compute compute) {
    const auto full = [&]() -> Check {
        if (auto e = validate_series(close, "close")) return e;
        return check_period_with_prior_bar(period, close.size());
    };
    return check_in_pass(!close.empty() && !check_period_with_prior_bar(period, close.size()), full, compute);
}

}  // namespace

Result<Series> rsi(SeriesView close, std::uint64_t period) {
    return checked_up_down(close, period, [&](FiniteWatch& watch) { return rsi_core(close, period, &watch); });
}

Result<Series> ema_with_seed(SeriesView values, std::uint64_t period, std::uint64_t start) {
    const std::size_t n = values.size();
    if (n == 0) return fail(err::EmptyInput{"values"});
    // Period 0 would divide the seed by zero and give alpha = 2.
    if (period == 0) return fail(err::InvalidPeriod{0, n});
    if (start >= n) return fail(err::InvalidPeriod{start, n});
    if (start + 1 < period) return fail(err::InsufficientData{period, start + 1});
    Series out(n, kNaN);
    // The divisor stays `period` even when NaN elements of the window are skipped.
    Kahan seed;
    for (std::size_t i = start + 1 - period; i <= start; ++i)
        if (!std::isnan(values[i])) seed.add(values[i]);
    double e = seed.value() / static_cast<double>(period);
    out[start] = e;
    const double alpha = ema_alpha(period);
    const double keep = 1.0 - alpha;
    for (std::size_t i = start + 1; i < n; ++i) {
        e = e * keep + values[i] * alpha;
        out[i] = e;
    }
    return out;
}

namespace {

// MACD's steps from bar `from` on: the fast, slow and signal averages
// (avg[0..2]) with their keep and alpha factors. On its own so that the
// averages stay in registers: inlined into macd(), the compiler kept two of
// them in memory, a store and a load on each chain.
[[gnu::noinline]] void macd_steps(const double* close, std::size_t from, std::size_t n, std::array<double, 3> avg,
                                  std::array<double, 3> keep, std::array<double, 3> alpha, double* line,
                                  double* signal, double* hist) {
    // NaN (from overflow) is published as the plain NaN, like a missing value.
    const auto diff = [](double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : a - b; };
    double f = avg[0], s = avg[1], g = avg[2];
    for (std::size_t i = from; i < n; ++i) {
        f = f * keep[0] + close[i] * alpha[0];
        s = s * keep[1] + close[i] * alpha[1];
        const double m = diff(f, s);
        g = g * keep[2] + m * alpha[2];
        line[i] = m;
        signal[i] = g;
        hist[i] = diff(m, g);
    }
}

}  // namespace

Result<MacdLines> macd(SeriesView close, std::uint64_t fast, std::uint64_t slow, std::uint64_t signal) {
    VORN_CHECK(validate_series(close, "close"));
    const std::size_t n = close.size();
    if (fast == 0 || slow == 0 || signal == 0) return fail(err::InvalidPeriod{0, n});
    if (slow > n) return fail(err::InsufficientData{slow, n});
    if (fast > slow) return fail(err::InvalidPeriod{fast, n});
    // slow + signal - 2 >= n, written so that a huge signal period cannot wrap.
    if (signal - 1 > n - slow) return fail(err::InsufficientData{saturating_add(slow, signal - 1), n});

    // The three averages run side by side in one pass: the fast and slow
    // averages seeded at bar slow - 1, their difference, and the signal
    // average seeded at bar `first` with the mean of the differences before
    // it (a NaN difference, from overflow, is left out of that mean as the
    // seeded average leaves out NaN values). Each line sees exactly the values
    // and operations of its separate computation.
    const std::size_t first = slow + signal - 2, s0 = slow - 1;
    const auto mean_of = [](SeriesView v, std::size_t from, std::size_t to, std::uint64_t period) {
        Kahan seed;
        for (std::size_t i = from; i <= to; ++i)
            if (!std::isnan(v[i])) seed.add(v[i]);
        return seed.value() / static_cast<double>(period);
    };
    const double af = ema_alpha(fast), as = ema_alpha(slow), ag = ema_alpha(signal);
    const double kf = 1.0 - af, ks = 1.0 - as, kg = 1.0 - ag;
    double ef = mean_of(close, slow - fast, s0, fast), es = mean_of(close, 0, s0, slow);
    Series line(n), signal_line(n), hist(n);
    std::fill_n(signal_line.begin(), first, kNaN);
    std::fill_n(hist.begin(), first, kNaN);
    // NaN (from overflow) is published as the plain NaN, like a missing value.
    const auto diff = [](double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : a - b; };
    line[s0] = diff(ef, es);
    for (std::size_t i = s0 + 1; i <= first; ++i) {
        ef = ef * kf + close[i] * af;
        es = es * ks + close[i] * as;
        line[i] = diff(ef, es);
    }
    double g = mean_of(line, s0, first, signal);
    signal_line[first] = g;
    hist[first] = diff(line[first], g);
    macd_steps(close.data(), first + 1, n, {ef, es, g}, {kf, ks, kg}, {af, as, ag}, line.data(), signal_line.data(),
               hist.data());
    // The signal seed needed the early MACD values; the published line starts
    // with the signal line.
    std::fill_n(line.begin(), first, kNaN);
    return MacdLines{std::move(line), std::move(signal_line), std::move(hist)};
}

namespace {

// The raw stochastic line of bars whose shape and periods are checked; the
// highs and lows are checked for finiteness alongside, and finite tells.
Series stochastic_raw(SeriesView high, SeriesView low, SeriesView close, std::uint64_t k_period, bool& finite) {
    const std::size_t n = close.size();
    const auto p = static_cast<std::size_t>(k_period);
    Series raw(n);
    double* o = raw.data();
    const double* c = close.data();
    extremes::Lane<true, true> hh(high.data(), p, nullptr);
    extremes::Lane<false, true> ll(low.data(), p, nullptr);
    extremes::sweep(n, p,
                    [o, c](std::size_t first, std::size_t count, const double* h, const double* l) {
                        // range_position without its NaN tests (these windows hold none),
                        // divided whatever the range and then the flat windows replaced,
                        // so that both loops vectorise.
                        for (std::size_t k = 0; k < count; ++k) o[first + k] = (c[first + k] - l[k]) / (h[k] - l[k]) * 100.0;
                        for (std::size_t k = 0; k < count; ++k)
                            o[first + k] = std::fabs(h[k] - l[k]) < kEps ? 50.0 : o[first + k];
                    },
                    hh, ll);
    std::fill(o, o + (p - 1), kNaN);
    finite = hh.finite() && ll.finite();
    return raw;
}

Check check_stochastic(SeriesView high, SeriesView low, SeriesView close, std::uint64_t k_period,
                       std::uint64_t smooth_k, std::uint64_t d_period) {
    if (auto e = validate_hlc(high, low, close)) return e;
    const std::size_t n = close.size();
    if (auto e = check_period(k_period, n)) return e;
    if (auto e = check_period(smooth_k, n)) return e;
    return check_period(d_period, n);
}

// The fast/slow rule of AO, APO and PPO; on success f and s are the periods
// clamped to the data length.
Check check_fast_slow(std::uint64_t fast, std::uint64_t slow, std::size_t n, std::uint64_t& f, std::uint64_t& s) {
    if (fast == 0 || slow == 0) return VornError(err::InvalidPeriod{0, n});
    if (slow < fast)
        return VornError(err::InvalidValue{0, "fast_period (" + std::to_string(fast) + ") must be <= slow_period (" +
                                                  std::to_string(slow) + ")"});
    f = std::min<std::uint64_t>(n, fast);
    s = std::min<std::uint64_t>(n, slow);
    if (fast >= s) return VornError(err::InsufficientData{slow, n});
    return std::nullopt;
}

// The fast and slow EMAs of close that APO and PPO compare, after their checks.
Result<std::pair<Series, Series>> fast_slow_emas(SeriesView close, std::uint64_t fast_period,
                                                 std::uint64_t slow_period) {
    VORN_CHECK(validate_series(close, "close"));
    std::uint64_t f = 0, s = 0;
    VORN_CHECK(check_fast_slow(fast_period, slow_period, close.size(), f, s));
    return std::pair{ema_impl(close, f, ema_alpha(f)), ema_impl(close, s, ema_alpha(s))};
}

}  // namespace

Result<StochasticLines> stochastic(SeriesView high, SeriesView low, SeriesView close,
                                   std::uint64_t k_period, std::uint64_t smooth_k, std::uint64_t d_period) {
    // Only the closes are scanned first; the highs and lows are checked in the
    // extremes' pass (see FiniteWatch). Any failure runs the full checks.
    const std::size_t n = close.size();
    if (!same_shape({high, low, close}) || check_period(k_period, n) || check_period(smooth_k, n) ||
        check_period(d_period, n) || check_finite(close, "close"))
        VORN_CHECK(check_stochastic(high, low, close, k_period, smooth_k, d_period));
    bool finite = true;
    const Series raw = stochastic_raw(high, low, close, k_period, finite);
    if (!finite) VORN_CHECK(check_stochastic(high, low, close, k_period, smooth_k, d_period));
    // The raw line's NaN prefix restarts the averaging windows.
    Series k = sma_impl(raw, smooth_k);
    Series d = sma_impl(k, d_period);
    return StochasticLines{std::move(k), std::move(d)};
}

Result<StochasticLines> stochrsi(SeriesView close, std::uint64_t rsi_period, std::uint64_t stoch_period,
                                 std::uint64_t k_period, std::uint64_t d_period) {
    VORN_CHECK(validate_series(close, "close"));
    const std::size_t n = close.size();
    if (rsi_period == 0 || stoch_period == 0 || k_period == 0 || d_period == 0)
        return fail(err::InvalidPeriod{0, n});
    VORN_CHECK(check_period_with_prior_bar(rsi_period, n));
    Series st = rsi_core(close, rsi_period);
    // A stochastic window longer than the series is not an error: the rolling
    // kernels then give all NaN.
    const Series hh = rolling_max(st, stoch_period);
    const Series ll = rolling_min(st, stoch_period);
    for (std::size_t i = 0; i < n; ++i) st[i] = range_position(st[i], hh[i], ll[i], 50.0);
    if (k_period > n) return fail(err::InvalidPeriod{k_period, n});
    Series k = sma_impl(st, k_period);
    if (d_period > n) return fail(err::InvalidPeriod{d_period, n});
    Series d = sma_impl(k, d_period);
    return StochasticLines{std::move(k), std::move(d)};
}

Result<KdjLines> kdj(SeriesView high, SeriesView low, SeriesView close, std::uint64_t k_period,
                     std::uint64_t smooth_k, std::uint64_t d_period) {
    VORN_TRY_ASSIGN(kd, stochastic(high, low, close, k_period, smooth_k, d_period));
    Series j(close.size(), kNaN);
    for (std::size_t i = 0; i < j.size(); ++i)
        if (!std::isnan(kd.k[i]) && !std::isnan(kd.d[i])) j[i] = 3.0 * kd.k[i] - 2.0 * kd.d[i];
    return KdjLines{std::move(kd.k), std::move(kd.d), std::move(j)};
}

Result<Series> williams_r(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period) {
    // As the stochastic: the closes scanned first, the highs and lows checked
    // in the extremes' pass, the full checks on any failure.
    const auto full_checks = [&]() -> Check {
        if (auto e = validate_hlc(high, low, close)) return e;
        return check_period(period, close.size());
    };
    if (!same_shape({high, low, close}) || check_period(period, close.size()) || check_finite(close, "close"))
        VORN_CHECK(full_checks());
    const std::size_t n = close.size();
    const auto p = static_cast<std::size_t>(period);
    Series out(n);
    double* o = out.data();
    const double* c = close.data();
    extremes::Lane<true, true> hh(high.data(), p, nullptr);
    extremes::Lane<false, true> ll(low.data(), p, nullptr);
    extremes::sweep(n, p,
                    [o, c](std::size_t first, std::size_t count, const double* h, const double* l) {
                        // Divided whatever the range, then the flat windows replaced: a
                        // conditional division would keep both loops from vectorising.
                        for (std::size_t k = 0; k < count; ++k) o[first + k] = (h[k] - c[first + k]) / (h[k] - l[k]) * -100.0;
                        for (std::size_t k = 0; k < count; ++k)
                            o[first + k] = std::fabs(h[k] - l[k]) < kEps ? -50.0 : o[first + k];
                    },
                    hh, ll);
    std::fill(o, o + (p - 1), kNaN);
    if (!hh.finite() || !ll.finite()) VORN_CHECK(full_checks());
    return out;
}

Result<Series> cci(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period) {
    VORN_CHECK(validate_hlc(high, low, close));
    const std::size_t n = close.size();
    VORN_CHECK(check_period(period, n));
    Series tp(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) tp[i] = (high[i] + low[i] + close[i]) / 3.0;
    // Only an overflowing sum can get here.
    VORN_CHECK(check_finite(tp, "values"));
    Series out = sma_impl(tp, period);
    const double p = static_cast<double>(period);
    for (std::size_t i = period - 1; i < n; ++i) {
        const double m = out[i];
        // The mean deviation needs the window's own mean: O(period) per bar.
        double dev = 0.0;
        for (std::size_t j = i + 1 - period; j <= i; ++j) dev += std::fabs(tp[j] - m);
        const double md = dev / p;
        out[i] = std::fabs(md) < kEps ? 0.0 : (tp[i] - m) / (md * 0.015);
    }
    return out;
}

Result<Series> awesome_oscillator(SeriesView high, SeriesView low, std::uint64_t fast_period,
                                  std::uint64_t slow_period) {
    VORN_CHECK(validate_lengths_match({{high, "high"}, {low, "low"}}));
    const std::size_t n = high.size();
    std::uint64_t f = 0, s = 0;
    VORN_CHECK(check_fast_slow(fast_period, slow_period, n, f, s));
    Series hl2(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) hl2[i] = (high[i] + low[i]) * 0.5;
    VORN_CHECK(check_finite(hl2, "values"));
    Series out = sma_impl(hl2, f);
    const Series slow = sma_impl(hl2, s);
    for (std::size_t i = 0; i < n; ++i) out[i] = std::isnan(slow[i]) ? kNaN : out[i] - slow[i];
    return out;
}

Result<FisherLines> fisher_transform(SeriesView high, SeriesView low, SeriesView close,
                                     std::uint64_t period) {
    VORN_CHECK(validate_hlc(high, low, close));
    const std::size_t n = close.size();
    VORN_CHECK(check_period(period, n));
    Series fisher = rolling_max(high, period);
    const Series ll = rolling_min(low, period);
    Series trigger(n, kNaN);
    for (std::size_t i = 0; i < n; ++i) {
        const double hh = fisher[i];
        if (std::isnan(hh) || std::isnan(ll[i])) {
            fisher[i] = kNaN;
        } else {
            double x = std::fabs(hh - ll[i]) < kEps ? 0.0 : 2.0 * (close[i] - ll[i]) / (hh - ll[i]) - 1.0;
            // Keeps the logarithm finite at the window's extremes.
            x = std::clamp(x, -0.999, 0.999);
            fisher[i] = 0.5 * std::log((1.0 + x) / (1.0 - x));
        }
        if (i >= 1) trigger[i] = fisher[i - 1];
    }
    return FisherLines{std::move(fisher), std::move(trigger)};
}

Result<TsiLines> tsi(SeriesView close, std::uint64_t long_period, std::uint64_t short_period,
                     std::uint64_t signal_period) {
    VORN_CHECK(validate_series(close, "close"));
    const std::size_t n = close.size();
    if (n == 1) return fail(err::InsufficientData{2, 1});
    if (long_period == 0 || short_period == 0 || signal_period == 0) return fail(err::InvalidPeriod{0, n});
    Series change(n, kNaN), abs_change(n, kNaN);
    for (std::size_t i = 1; i < n; ++i) {
        change[i] = close[i] - close[i - 1];
        abs_change[i] = std::fabs(change[i]);
    }
    if (long_period > n) return fail(err::InvalidPeriod{long_period, n});
    const Series e1 = ema_impl(change, long_period, ema_alpha(long_period));
    if (short_period > n) return fail(err::InvalidPeriod{short_period, n});
    Series line = ema_impl(e1, short_period, ema_alpha(short_period));
    const Series a1 = ema_impl(abs_change, long_period, ema_alpha(long_period));
    const Series a2 = ema_impl(a1, short_period, ema_alpha(short_period));
    for (std::size_t i = 0; i < n; ++i) {
        // Without movement the index is undefined rather than infinite.
        const bool defined = !std::isnan(line[i]) && std::fabs(a2[i]) >= kEps;
        line[i] = defined ? 100.0 * line[i] / a2[i] : kNaN;
    }
    VORN_TRY_ASSIGN(signal, ema_allow_nan(line, signal_period));
    return TsiLines{std::move(line), std::move(signal)};
}

namespace {

// The buying pressure and true range of bars from .. to into bp and tr (bar
// from at index 0), every input shown to `watch`; from >= 1. In the widest
// vectors the machine has (chosen at load time).
VORN_WIDEST_VECTORS
void press_uo(const double* high, const double* low, const double* close, std::size_t from, std::size_t to,
              double* bp, double* tr, FiniteWatch& watch) {
    FiniteWatch seen;
    for (std::size_t i = from; i < to; ++i) {
        seen.see(high[i], low[i], close[i]);
        const double m = std::min(low[i], close[i - 1]);
        bp[i - from] = close[i] - m;
        tr[i - from] = std::max(high[i], close[i - 1]) - m;
    }
    watch.merge(seen);
}

// The oscillator from its three averages, m bars.
VORN_WIDEST_VECTORS
void combine_uo(const double* a1, const double* a2, const double* a3, double* out, std::size_t m) {
    for (std::size_t j = 0; j < m; ++j)
        out[j] = (std::isnan(a1[j]) || std::isnan(a2[j]) || std::isnan(a3[j]))
                     ? kNaN
                     : (2.0 * a2[j] + 4.0 * a1[j] + a3[j]) * 100.0 / 7.0;
}

// Buying pressure over true range in windows ending at i >= period (never the
// undefined index 0): two compensated window sums.
struct UoRun {
    template <class T>
    struct State {
        BasicKahan<T> sb, st;
        auto fields() { return std::tie(sb.sum, sb.comp, st.sum, st.comp); }
    };
    using Lane = State<double>;
    static constexpr std::size_t kIns = 2, kOuts = 1;
    SeriesView bp;
    SeriesView tr;
    double* out;
    std::size_t period;

    std::array<const double*, 2> ins() const { return {bp.data(), tr.data()}; }
    std::array<double*, 1> outs() const { return {out}; }
    std::size_t lag() const { return period; }
    static double emit(double sb, double st) { return std::fabs(st) >= kEps ? sb / st : kNaN; }
    static double emit(const Lane& a) { return emit(a.sb.value(), a.st.value()); }
    void start(Lane& a, std::size_t i) const {
        a.sb.reset(), a.st.reset();
        for (std::size_t k = i + 1 - period; k <= i; ++k) a.sb.add(or_zero(bp[k])), a.st.add(or_zero(tr[k]));
        out[i] = emit(a);
    }
    // A NaN bar counts as 0 on both sides; vectors only ever see finite bars.
    template <class T>
    void slide(State<T>& a, const T* x, const T* old, T* y) const {
        if constexpr (std::is_same_v<T, double>) {
            a.sb.add(or_zero(x[0]) - or_zero(old[0]));
            a.st.add(or_zero(x[1]) - or_zero(old[1]));
            y[0] = emit(a);
        } else {
            a.sb.add(x[0] - old[0]);
            a.st.add(x[1] - old[1]);
            const T eps = splat<T>(kEps), sb = a.sb.value(), st = a.st.value();
            y[0] = pick(less(st, eps) & greater(st, -eps), splat<T>(kNaN), sb / st);
        }
    }
    void step(Lane& a, std::size_t i) const { slide_at(*this, a, i); }
};


// The ultimate oscillator in one pass. Average q's stretches start at bar
// p[q] + 1000 m, so one lane can take the oscillator over bars B .. B + 1000
// (B = longest + 1000 m) by starting each average at its own stretch start,
// up to `spread` (longest - shortest) bars before B, and rebuilding it where
// its next stretch starts. The lane computes the pressures itself and keeps
// the last longest + 1 in a ring, where the averages find the values leaving
// their windows. Each step is what the averages' stretches and the final
// combination do, so the results are theirs bit for bit, with no series in
// between. T is double (one lane) or Vec8 (eight lanes, 1000 bars apart).
struct UoShape {
    const double *high, *low, *close;
    std::array<std::size_t, 3> period;
    std::size_t longest, spread, ring;  // ring = longest + 1 entries
    std::array<std::size_t, 3> begins;  // the step where each average starts
};

// The constants a step uses, made once (a vector built inside the loop is
// eight inserts every time).
template <class T>
struct UoConstants {
    T eps = splat<T>(kEps), neg_eps = splat<T>(-kEps), nan = splat<T>(kNaN), two = splat<T>(2.0),
      four = splat<T>(4.0), hundred = splat<T>(100.0), seven = splat<T>(7.0);
};

template <class T>
struct UoSums {
    std::array<BasicKahan<T>, 3> sb, st;
    std::size_t slot = 0;  // the ring entry of the next bar
};

// The buying pressure and true range of a bar from its high, low and close
// and the close before, as the kernel's own pass takes them.
template <class T>
void uo_pressures(T h, T l, T c, T before, T& bp, T& tr) {
    const T m = pick(less(before, l), before, l);  // std::min(l, before)
    bp = c - m;
    tr = max_of(h, before) - m;
}

// One average's step t: rebuilt where its stretch starts, else slid by the
// pressures entering and leaving its window; its ratio.
template <class T>
[[gnu::always_inline]] inline T uo_average(const UoShape& k, BasicKahan<T>& sb, BasicKahan<T>& st,
                                           const double* rbp, const double* rtr, std::size_t p, std::size_t begins,
                                           std::size_t here, std::size_t t, T bp, T tr, const UoConstants<T>& c) {
    if (t == begins || t == begins + kRebuildEvery) {
        sb.reset(), st.reset();
        for (std::size_t j = 0; j < p; ++j) {  // the window, oldest first
            const std::size_t at = here + 1 + j >= p ? here + 1 + j - p : here + 1 + j + k.ring - p;
            sb.add(ring_at<T>(rbp, at));
            st.add(ring_at<T>(rtr, at));
        }
    } else {
        const std::size_t leaving = here >= p ? here - p : here + k.ring - p;
        sb.add(bp - ring_at<T>(rbp, leaving));
        st.add(tr - ring_at<T>(rtr, leaving));
    }
    const T b = sb.value(), s = st.value();
    if constexpr (std::is_same_v<T, double>) return UoRun::emit(b, s);
    else return pick(less(s, c.eps) & greater(s, c.neg_eps), c.nan, b / s);
}

// Step t of a lane: the bar's pressures into the ring, each started average,
// and from step `spread` on (every average started) the oscillator.
template <class T>
[[gnu::always_inline]] inline T uo_step(const UoShape& k, UoSums<T>& s, double* rbp, double* rtr, std::size_t t,
                                        T bp, T tr, const UoConstants<T>& c) {
    const std::size_t here = s.slot;
    ring_put(rbp, here, bp);
    ring_put(rtr, here, tr);
    s.slot = here + 1 == k.ring ? 0 : here + 1;
    T a[3];
#pragma GCC unroll 3
    for (std::size_t q = 0; q < 3; ++q)
        a[q] = t >= k.begins[q]
                   ? uo_average(k, s.sb[q], s.st[q], rbp, rtr, k.period[q], k.begins[q], here, t, bp, tr, c)
                   : T{};
    if (t < k.spread) return T{};
    const T v = (c.two * a[1] + c.four * a[0] + a[2]) * c.hundred / c.seven;
    return pick(is_nan(a[0]) | is_nan(a[1]) | is_nan(a[2]), c.nan, v);
}

// Whether any sum of the lane is not finite (the fused pass then gives up).
template <class T>
bool uo_sums_bad(const UoSums<T>& s) {
    bool bad = false;
    for (std::size_t q = 0; q < 3; ++q) {
        if constexpr (std::is_same_v<T, double>) {
            bad |= !std::isfinite(s.sb[q].sum) || !std::isfinite(s.sb[q].comp) || !std::isfinite(s.st[q].sum) ||
                   !std::isfinite(s.st[q].comp);
        } else {
            bad |= (either_non_finite(s.sb[q].sum, s.sb[q].comp) | either_non_finite(s.st[q].sum, s.st[q].comp)) != 0;
        }
    }
    return bad;
}

// Whether bar i's inputs, and the close before, are finite. The pressures
// alone would not tell: a high of -inf or a low of +inf drops out of their
// min and max.
bool uo_bar_finite(const UoShape& k, std::size_t i) {
    return std::isfinite(k.high[i]) && std::isfinite(k.low[i]) && std::isfinite(k.close[i]) &&
           std::isfinite(k.close[i - 1]);
}

// The pressures of the `longest` bars before `first` into the ring's first
// entries (bars before 1, never read, as 0); false if a bar is not finite.
bool uo_preload(const UoShape& k, const std::size_t* first, std::size_t lanes, double* rbp, double* rtr) {
    for (std::size_t j = 0; j < k.longest; ++j)
        for (std::size_t l = 0; l < lanes; ++l) {
            double bp = 0.0, tr = 0.0;
            if (first[l] + j >= k.longest + 1) {
                const std::size_t b = first[l] + j - k.longest;
                if (!uo_bar_finite(k, b)) return false;
                uo_pressures(k.high[b], k.low[b], k.close[b], k.close[b - 1], bp, tr);
            }
            rbp[j * lanes + l] = bp, rtr[j * lanes + l] = tr;
        }
    return true;
}

// One lane: the oscillator from bar b to `stop`.
bool uo_lane(const UoShape& k, double* out, std::size_t b, std::size_t stop, double* rbp, double* rtr) {
    const std::size_t first = b - k.spread;  // the lane's bar at step 0
    if (!uo_preload(k, &first, 1, rbp, rtr)) return false;
    UoSums<double> s;
    s.slot = k.longest;
    const UoConstants<double> c;
    for (std::size_t t = 0; first + t < stop; ++t) {
        const std::size_t i = first + t;
        if (!uo_bar_finite(k, i)) return false;
        double bp, tr;
        uo_pressures(k.high[i], k.low[i], k.close[i], k.close[i - 1], bp, tr);
        const double y = uo_step(k, s, rbp, rtr, t, bp, tr, c);
        if (t >= k.spread) out[i] = y;
        if (uo_sums_bad(s)) return false;
    }
    return true;
}

#if VORN_VECTOR_ENGINE
// `lanes` lanes (1 .. 8) from bars b, b + 1000, ..., each 1000 bars of the
// oscillator; the vector's other elements run copies of the first lane.
[[gnu::target(VORN_VECTOR_ISA), gnu::flatten]] bool uo_lanes8(const UoShape& k, double* out, std::size_t b,
                                                               std::size_t lanes, double* rbp, double* rtr) {
    std::size_t first[8];
    for (std::size_t l = 0; l < 8; ++l) first[l] = (l < lanes ? b + l * kRebuildEvery : b) - k.spread;
    if (!uo_preload(k, first, 8, rbp, rtr)) return false;
    UoSums<Vec8> s;
    s.slot = k.longest;
    const UoConstants<Vec8> constants;
    const std::size_t steps = k.spread + kRebuildEvery;
    const double *high = k.high, *low = k.low, *close = k.close;
    const auto put = [&](std::size_t t, Vec8 y) {
        if (t < k.spread) return;
        for (std::size_t l = 0; l < 8; ++l) out[first[l] + t] = y[l];
    };
    std::size_t t = 0;
    // Eight steps at a time: eight bars a lane, transposed to one vector a step.
    for (; t + 8 <= steps; t += 8) {
        Vec8 h[8], lo[8], c[8], before[8], y[8];
        __mmask8 bad = 0;
        for (std::size_t l = 0; l < 8; ++l) {
            const std::size_t i = first[l] + t;
            h[l] = load8(high + i), lo[l] = load8(low + i), c[l] = load8(close + i), before[l] = load8(close + i - 1);
            bad |= either_non_finite(h[l], lo[l]) | either_non_finite(c[l], before[l]);
        }
        if (bad != 0 || uo_sums_bad(s)) return false;
        transpose8(h), transpose8(lo), transpose8(c), transpose8(before);
        for (std::size_t j = 0; j < 8; ++j) {
            Vec8 bp, tr;
            uo_pressures(h[j], lo[j], c[j], before[j], bp, tr);
            y[j] = uo_step(k, s, rbp, rtr, t + j, bp, tr, constants);
        }
        if (t >= k.spread) {
            transpose8(y);
            for (std::size_t l = 0; l < 8; ++l) store8(out + first[l] + t, y[l]);
        } else {
            for (std::size_t j = 0; j < 8; ++j) put(t + j, y[j]);
        }
    }
    for (; t < steps; ++t) {
        double h[8], lo[8], c[8], before[8];
        for (std::size_t l = 0; l < 8; ++l) {
            const std::size_t i = first[l] + t;
            h[l] = high[i], lo[l] = low[i], c[l] = close[i], before[l] = close[i - 1];
        }
        const Vec8 hv = load8(h), lv = load8(lo), cv = load8(c), bv = load8(before);
        if ((either_non_finite(hv, lv) | either_non_finite(cv, bv)) != 0) return false;
        Vec8 bp, tr;
        uo_pressures(hv, lv, cv, bv, bp, tr);
        put(t, uo_step(k, s, rbp, rtr, t, bp, tr, constants));
    }
    return !uo_sums_bad(s);
}
#endif

// The oscillator of finite bars from bar `longest` on, in one pass; false if
// a value or sum on the way was not finite (nothing is then to be trusted).
bool uo_one_pass(const UoShape& k, std::size_t n, double* out) {
    [[maybe_unused]] const bool vectors = simd_enabled();
    std::vector<double> rbp(8 * k.ring), rtr(8 * k.ring);
    for (std::size_t b = k.longest; b < n;) {
        std::size_t whole = 0;  // lanes from b on with all their bars
        while (whole < 8 && b + (whole + 1) * kRebuildEvery <= n) ++whole;
#if VORN_VECTOR_ENGINE
        if (vectors && whole >= 4) {
            if (!uo_lanes8(k, out, b, whole, rbp.data(), rtr.data())) return false;
            b += whole * kRebuildEvery;
            continue;
        }
#endif
        if (!uo_lane(k, out, b, std::min(n, b + kRebuildEvery), rbp.data(), rtr.data())) return false;
        b += kRebuildEvery;
    }
    return true;
}

}  // namespace

Result<Series> ultimate_oscillator(SeriesView high, SeriesView low, SeriesView close,
                                   std::uint64_t period1, std::uint64_t period2, std::uint64_t period3) {
    const std::size_t n = close.size();
    const auto full = [&]() -> Check {
        if (auto e = validate_hlc(high, low, close)) return e;
        if (n == 1) return VornError(err::InsufficientData{2, 1});
        if (period1 == 0 || period2 == 0 || period3 == 0) return VornError(err::InvalidPeriod{0, n});
        return std::nullopt;
    };
    const bool others_pass = same_shape({high, low, close}) && n > 1 && period1 != 0 && period2 != 0 && period3 != 0;
    // Finiteness is checked in the buying-pressure pass (see check_in_pass).
    return check_in_pass(others_pass, full, [&](FiniteWatch& watch) {
        watch.see(high[0], low[0], close[0]);
        const std::array<std::size_t, 3> period{static_cast<std::size_t>(std::min<std::uint64_t>(period1, n)),
                                                static_cast<std::size_t>(std::min<std::uint64_t>(period2, n)),
                                                static_cast<std::size_t>(std::min<std::uint64_t>(period3, n))};
        Series out(n);
        const std::size_t longest = std::max({period[0], period[1], period[2]});
        if (longest >= n) {  // an average without a value: no oscillator at all
            for (std::size_t i = 1; i < n; ++i) watch.see(high[i], low[i], close[i]);
            std::fill(out.begin(), out.end(), kNaN);
            return out;
        }
        std::fill_n(out.begin(), longest, kNaN);
        const std::size_t shortest = std::min({period[0], period[1], period[2]});
        // One pass where the averages' periods are short (the ring is small)
        // and close together (the lanes' overlap, longest - shortest bars of
        // every 1000, is small); with a value or sum that is not finite, the
        // chunks below.
        if (longest <= 256 && longest - shortest <= kRebuildEvery / 4) {
            const std::size_t spread = longest - shortest;
            const UoShape k{high.data(), low.data(), close.data(), period, longest, spread, longest + 1,
                            {spread - (longest - period[0]), spread - (longest - period[1]), spread - (longest - period[2])}};
            if (uo_one_pass(k, n, out.data())) return out;
        }
        // Chunk by chunk: each chunk is a batch of stretches of every average
        // (stretches start at the average's period, then every kRebuildEvery
        // bars), then the oscillator where all three are done. The chunk
        // starting at bar c keeps its series in buffers of its own, bar c + x
        // at x, so they stay in cache and never go out to memory. An average
        // runs up to longest - shortest bars ahead of the oscillator; those
        // values move down with the next chunk.
        constexpr std::size_t kChunk = kLanes * kGroups * kRebuildEvery;
        const std::size_t span = std::min(n, longest + kChunk);
        Series bp(span), tr(span);
        std::array<Series, 3> avg{Series(span), Series(span), Series(span)};
        for (std::size_t c = 0, done = longest, held = 0; done < n; c += kChunk) {
            if (c > 0)
                for (Series& a : avg) std::copy(a.begin() + kChunk, a.begin() + held, a.begin());
            held = std::min(span, n - c);
            if (c == 0) bp[0] = tr[0] = kNaN;
            const std::size_t from = c == 0 ? 1 : 0;
            press_uo(high.data(), low.data(), close.data(), c + from, c + held, bp.data() + from, tr.data() + from,
                     watch);
            for (std::size_t k = 0; k < 3; ++k) {
                UoRun r{SeriesView(bp.data(), held), SeriesView(tr.data(), held), avg[k].data(), period[k]};
                run_stretches(r, period[k], kRebuildEvery, kRebuildEvery, std::min(held, period[k] + kChunk));
            }
            if (const std::size_t end = std::min(n, shortest + c + kChunk); end > done) {
                const std::size_t x = done - c;
                combine_uo(avg[0].data() + x, avg[1].data() + x, avg[2].data() + x, out.data() + done, end - done);
                done = end;
            }
        }
        return out;
    });
}

namespace {

// out[i] = diff(values[i], values[i - period]) from bar `period` on, NaN before,
// with the input's checks; finiteness is watched in the same pass.
template <class Diff>
void lagged_pass(const double* values, std::size_t period, std::size_t n, double* out, FiniteWatch& watch,
                 Diff diff) {
    FiniteWatch w;  // a local the compiler keeps in a register
    for (std::size_t i = 0; i < period; ++i) {
        w.see(values[i]);
        out[i] = kNaN;
    }
    for (std::size_t i = period; i < n; ++i) {
        w.see(values[i]);
        out[i] = diff(values[i], values[i - period]);
    }
    watch.merge(w);
}

// Momentum's pass in the widest vectors the machine has (chosen at load time).
VORN_WIDEST_VECTORS
void difference_pass(const double* values, std::size_t period, std::size_t n, double* out, FiniteWatch& watch) {
    lagged_pass(values, period, n, out, watch, [](double x, double base) { return x - base; });
}

template <class Pass>
Result<Series> lagged(SeriesView values, std::uint64_t period, Pass pass) {
    const std::size_t n = values.size();
    return check_in_pass(
        n != 0 && !check_period(period, n), [&] { return validate_series_period(values, "values", period); },
        [&](FiniteWatch& watch) {
            Series out(n);
            pass(values.data(), static_cast<std::size_t>(period), n, out.data(), watch);
            return out;
        });
}

}  // namespace

Result<Series> mom(SeriesView values, std::uint64_t period) { return lagged(values, period, difference_pass); }

Result<Series> roc(SeriesView values, std::uint64_t period) {
    return lagged(values, period, [](const double* v, std::size_t p, std::size_t n, double* out, FiniteWatch& w) {
        lagged_pass(v, p, n, out, w,
                    [](double x, double base) { return std::fabs(base) >= kEps ? (x / base - 1.0) * 100.0 : kNaN; });
    });
}

Result<Series> apo(SeriesView close, std::uint64_t fast_period, std::uint64_t slow_period) {
    VORN_TRY_ASSIGN(emas, fast_slow_emas(close, fast_period, slow_period));
    Series out = std::move(emas.first);
    const Series& slow = emas.second;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::isnan(slow[i]) ? kNaN : out[i] - slow[i];
    return out;
}

Result<Series> ppo(SeriesView close, std::uint64_t fast_period, std::uint64_t slow_period) {
    VORN_TRY_ASSIGN(emas, fast_slow_emas(close, fast_period, slow_period));
    Series out = std::move(emas.first);
    const Series& slow = emas.second;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double base = slow[i];
        out[i] = (std::isnan(base) || std::isnan(out[i]) || std::fabs(base) < kEps)
                     ? kNaN
                     : (out[i] - base) / base * 100.0;
    }
    return out;
}

Result<Series> cmo(SeriesView close, std::uint64_t period) {
    return checked_up_down(close, period, [&](FiniteWatch& watch) {
        Series out(close.size());
        std::fill_n(out.begin(), period, kNaN);
        const bool finite = wilder_up_down(close, period, [&](std::size_t i, double u, double d) {
            out[i] = std::fabs(u + d) < kEps ? 0.0 : (u - d) * 100.0 / (u + d);
        });
        if (!finite) watch.see(kNaN);
        return out;
    });
}

}  // namespace vorn
